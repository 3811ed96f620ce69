#pragma once
// The settings dialog of the serial target and raw serial interfaces: port,
// line parameters, and for the target the connection type, byte order and
// the signal database and map files; both use the script file and the
// activation. The port list holds the serial devices the system has and
// takes a typed path. A port, bitrate or 1.5 stop bits that its lists cannot
// show are kept: the port and bitrate as added items, the stop bits while the
// user does not touch their group.
#include "forms/dialog_target_settings_base.h"
#include "interfaces/serial/serial_settings_dialog.h"

class QLineEdit;
class QMenu;

class VyrDialogSerialSettings : public DialogTargetSettingsBase, public VyrSerialSettingsDialog
{
    Q_OBJECT

public:
    explicit VyrDialogSerialSettings(QWidget *parent = nullptr, const char *name = nullptr);

    // VyrSerialSettingsDialog.
    void hide_target_settings() override;
    void set_script_file(const QString &file) override;
    void set_db_file(const QString &file) override;
    void set_map_file(const QString &file) override;
    void set_active(bool active) override;
    void set_bitrate(int bitrate) override;
    void set_parity(int parity) override;
    void set_stopbits(int stopbits) override;
    void set_charsize(int charsize) override;
    void set_port(const QString &port) override;
    void set_connection_type(int type) override;
    void set_byte_order(int order) override;
    bool run() override;
    bool active() const override;
    int bitrate() const override;
    int parity() const override;
    int stopbits() const override;
    int charsize() const override;
    QString port() const override;
    int connection_type() const override;
    int byte_order() const override;
    QString script_file() const override;
    QString db_file() const override;
    QString map_file() const override;

    // The path menus for the fields' current texts; the caller runs and
    // deletes them (tests trigger their actions by object name).
    QMenu *make_script_menu();
    QMenu *make_db_menu();
    QMenu *make_map_menu();

signals:
    void activate_help_context(const QString &key);

public slots:
    void help_context();
    void open_script_file_dialog();
    void open_db_file_dialog();
    void open_map_file_dialog();
    void open_script_context_menu();
    void open_db_context_menu();
    void open_map_context_menu();
    void status_changed();

private:
    // Makes current the item with the text, adding it when the list lacks it.
    static void select_or_add(QComboBox *combo, const QString &text);
    void choose_file(QLineEdit *field, const QString &caption, const QString &filter);

    // A stop-bit code the radio buttons cannot show (15 for 1.5), kept until
    // the user picks one; 0 when none.
    int m_kept_stopbits = 0;
};
