#pragma once
// The settings dialog of a diagnostics interface: the carrier and the
// description, symbol and script files; the variant (layer) of the
// description; the measurement objects to follow with their raster or
// polling rate; the memory pages; the protocol options. Until the file
// list changes it shows the interface's working set; after a change the
// next page change reads the listed files into a working set of its own.
#include "forms/dialog_diag_if_settings_base.h"
#include "interfaces/diag/diag_settings_dialog.h"

#include <QIcon>
#include <QTreeWidgetItem>

class DescriptionLayer;
class DescriptionNode;
class DescriptionProtocol;
class QListWidgetItem;
class QMenu;
class VyrSignalSettingsTable;

// A row of "Variants": one layer of the description.
class DiagGroupItem : public QTreeWidgetItem
{
public:
    DiagGroupItem(DescriptionLayer *layer);
    DescriptionLayer *layer() const { return m_layer; }

private:
    DescriptionLayer *m_layer;
};

// A row of "Signal Selection": a measurement object, or only the name of a
// followed object that the description lacks (no object).
class DiagEntitySelectItem : public QTreeWidgetItem
{
public:
    DiagEntitySelectItem(QTreeWidgetItem *parent, const QString &name, DescriptionNode *object);
    const QString &name() const { return m_name; }
    DescriptionNode *object() const { return m_object; }

private:
    QString m_name;
    DescriptionNode *m_object;
};

class VyrDialogDiagIfSettings : public DialogDiagIfSettingsBase, public VyrDiagSettingsDialog
{
    Q_OBJECT

public:
    explicit VyrDialogDiagIfSettings(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                     Qt::WindowFlags flags = {});
    ~VyrDialogDiagIfSettings() override;

    // VyrDiagSettingsDialog.
    void set_active(bool active) override;
    bool active() const override;
    void set_channel_name(const QString &id) override;
    QString channel_name() const override;
    void add_description_file(const QString &name) override;
    QString description_file(int i) const override;
    void set_symbol_file(const QString &file) override;
    QString symbol_file() const override;
    void set_script_file(const QString &file) override;
    QString script_file() const override;
    void set_dll_file(const QString &file) override;
    QString dll_file() const override;
    void set_dbc_file(const QString &file) override;
    QString dbc_file() const override;
    void set_gen_script_file(const QString &file) override;
    QString gen_script_file() const override;
    void set_gen_suppl_file(const QString &file) override;
    QString gen_suppl_file() const override;
    void set_options(const QString &text) override;
    QString options() const override;
    void set_use_seed_key(bool on) override;
    bool use_seed_key() const override;
    void set_generate_output_files(bool on) override;
    bool generate_output_files() const override;
    void set_fail_action(int action) override;
    int fail_action() const override;
    void set_reconnect_time(int seconds) override;
    int reconnect_time() const override;
    void set_interface(VyrDiagIf *diag_if) override;
    void set_working_set(DiagWorkingSet *working_set) override;
    void set_reference_list(const std::vector<VyrDiagSettingsDialog::EntityChoice> &entities) override;
    bool run() override;
    std::unique_ptr<DiagWorkingSet> take_working_set() override;
    bool references_changed() const override { return m_references_changed; }
    std::vector<VyrDiagSettingsDialog::EntityChoice> reference_list() override;

    DiagWorkingSet *working_set() const { return m_working_set; }
    bool description_list_changed() const { return m_description_list_changed; }
    VyrSignalSettingsTable *signal_settings_table() const { return m_table; }
    // The menus that the pop-up buttons and the right click run (the caller
    // runs and deletes them): of a file field, of the description list
    // ("menu_db", with "Edit" from the button only) and of the signal
    // settings ("menu_signal_settings").
    QMenu *make_field_menu(QLineEdit *field);
    QMenu *make_db_menu(bool with_edit);
    QMenu *make_signal_settings_menu();

signals:
    void activate_help_context(const QString &key);

public slots:
    void show_all_entities();
    void show_selected_entities();
    void filter_text_changed();
    void apply_filter_text();
    void open_symbol_file_dialog();
    void open_script_file_dialog();
    void open_db_file_dialog();
    void open_dll_file_dialog();
    void open_dbc_file_dialog();
    void open_gen_script_file_dialog();
    void open_gen_suppl_file_dialog();
    void open_symbol_context_menu();
    void open_db_listbox_context_menu(const QPoint &pos);
    void open_db_context_menu();
    void open_dll_context_menu();
    void open_script_context_menu();
    void open_dbc_context_menu();
    void open_gen_script_context_menu();
    void open_gen_suppl_context_menu();
    void status_changed();
    void current_tab_changed(QWidget *current);
    void set_db_file_list_changed();
    void reset_description_list_changed() override;
    void clear_db_file_list();
    void group_selection_changed(QTreeWidgetItem *item);
    void entity_selection_changed();
    void signal_settings_show_context_menu(const QPoint &pos);
    void signal_settings_value_changed(int row, int column);
    void help_context();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // An object followed by the interface: its entity entry and, once the
    // dialog found it in the selected variant, its object.
    struct Reference
    {
        VyrDiagSettingsDialog::EntityChoice entry;
        DescriptionNode *object = nullptr;
    };

    void rebuild_working_set();
    void clear_working_set();
    void attach_entities();
    void fill_groups();
    void fill_memory_list();
    void fill_entities();
    // The object rows below both root rows of the signal selection.
    QList<DiagEntitySelectItem *> entity_rows() const;
    void fill_signal_settings();
    void apply_selection();
    void apply_pending_selection();
    Reference *find_reference(const QString &name);
    DescriptionProtocol *protocol() const;
    // Runs the menu at the cursor and deletes it.
    void exec_menu(QMenu *menu);
    // The save-file choice of a generated file: `suffix` appended unless
    // the name ends with one of `kept` (lower-cased).
    void choose_output_file(QLineEdit *field, const QString &caption, const QString &filter, const QStringList &kept);
    void rate_cell_changed(int row);
    void raster_cell_changed(int row);

    VyrDiagIf *m_interface = nullptr;
    DiagWorkingSet *m_working_set = nullptr;
    std::unique_ptr<DiagWorkingSet> m_own_working_set;
    // Every file of the own working set was read without an error.
    bool m_own_working_set_read = false;
    std::vector<Reference> m_references;
    bool m_references_changed = false;
    bool m_selection_changed = false;
    bool m_description_list_changed = false;
    QWidget *m_current_tab = nullptr;
    int m_filter_timer = 0;
    VyrSignalSettingsTable *m_table;
    // The root rows of the signal selection; null until it is filled.
    QTreeWidgetItem *m_measurements = nullptr;
    QTreeWidgetItem *m_characteristics = nullptr;
    QIcon m_object_icon;
    QIcon m_missing_icon;
};
