#pragma once
// The settings dialog of a LIN interface: the channel of the LIN cable, a
// partner interface, script and LDF files, master or slave operation, the
// LIN bitrate, the identifiers with the LIN 2.x enhanced checksum and the
// break extension. A second LIN interface on a channel shows the first's
// bitrate and may change neither bitrate nor mode. OK stays disabled while
// an active master has a bitrate outside 1000 ... 20000 bit/s, or a checked
// break extension outside 1 ... 255 bit times, which bus on would refuse.
#include "forms/dialog_lin_bitrate_base.h"
#include "interfaces/can/lin_settings_dialog.h"
#include "interfaces/widgets/channel_choice.h"

#include <array>

class QMenu;
class QTreeWidgetItem;

class VyrDialogLINBitrate : public DialogLINBitrateBase, public VyrLinSettingsDialog
{
    Q_OBJECT

public:
    static constexpr int lin_ids = 64;
    static constexpr int min_bitrate = 1000;
    static constexpr int max_bitrate = 20000;
    static constexpr int max_break_length = 255;

    explicit VyrDialogLINBitrate(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                 Qt::WindowFlags flags = {});

    // VyrLinSettingsDialog.
    void set_caption(const QString &caption) override;
    void set_lin_bitrate(int bitrate) override;
    void set_break_length(int bit_times) override;
    void set_operation_mode(int mode) override;
    void select_channel(const QString &channel, const QString &user_name) override;
    void show_script_file(const QString &file) override;
    void set_enhanced_csum(bool enabled) override;
    void set_enhanced_csum_mask(const QString &mask) override;
    void add_database_file(const QString &file) override;
    void set_interface(VyrCanIf *signal_if) override;
    void set_connect_to(const QString &interface_id) override;
    void set_active(bool active) override;
    bool run() override;
    bool active() const override;
    int lin_bitrate() const override { return m_lin_bitrate; }
    int break_length() const override;
    QString channel(QString &user_name) const override;
    QString script_file() const override;
    QString connect_to() const override;
    int operation_mode() const override;
    QString enhanced_csum_mask() const override;
    bool enhanced_csum_enabled() const override;
    int database_file_count() const override;
    QString database_file(int index) const override;

    bool primary() const { return m_primary; }
    // The check item of the LIN identifier (0 ... 63).
    QTreeWidgetItem *csum_item(int id) const { return m_csum_items[size_t(id)]; }

    // The path menus, built for the current text or item; the caller runs
    // and deletes them (tests trigger their actions by object name).
    QMenu *make_script_menu();
    QMenu *make_candb_menu();

signals:
    void activate_help_context(const QString &key);

public slots:
    void can_channel_changed();
    void check_primary();
    void show_status();
    void bitrate_changed();
    void show_bitrate();
    void open_script_file_dialog();
    void open_candb_file_dialog();
    void open_script_context_menu();
    void open_candb_context_menu();
    void open_candb_listbox_context_menu(const QPoint &point);
    void help_context();

private:
    void fill_partner_list();
    void connect_slots();
    // Whether bus on would take the bitrate and break extension: always
    // while the dialog sets neither (inactive, slave, or not the channel's first).
    bool bus_settings_valid() const;

    bool m_primary = true;
    int m_lin_bitrate = max_bitrate;
    VyrCanIf *m_interface = nullptr;
    VyrPartnerList m_partners;
    std::array<QTreeWidgetItem *, lin_ids> m_csum_items{};
};
