#pragma once
// The settings dialog of a FlexRay interface: card, script, CHI and
// description files, activation, the bus parameters, the cluster and
// controller parameters (edited in a table or taken from a FIBEX cluster
// and controller, both unless a CHI file sets the controller up) and the
// standard-identifier acceptance filter.
#include "forms/dialog_fr_settings_base.h"
#include "interfaces/flexray/vyr_fr_if.h"
#include "interfaces/widgets/acceptance_filter_fields.h"

class QMenu;

class VyrDialogFrSettings : public DialogFrSettingsBase, public VyrFrSettingsDialog
{
    Q_OBJECT

public:
    explicit VyrDialogFrSettings(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                 Qt::WindowFlags flags = {});

    // VyrFrSettingsDialog.
    void set_caption(const QString &caption) override;
    void set_active(bool active) override;
    void set_card_name(const QString &name) override;
    void set_script_file(const QString &file) override;
    void set_chi_file(const QString &file) override;
    void set_coldstart(bool on) override;
    void set_wakeup(bool on) override;
    void set_monitoring(bool on) override;
    void set_filter(const VyrAcceptanceFilter &filter) override;
    void set_use_chi(bool on) override;
    void set_use_cluster_fibex(bool on) override;
    void set_use_controller_fibex(bool on) override;
    void set_properties(const VyrPropertyList *cluster, const VyrPropertyList *controller) override;
    void set_fibex_names(const QString &cluster, const QString &controller) override;
    void add_description_file(const QString &file) override;
    void fill_fibex_lists(const DescriptionNode *root) override;
    bool run() override;
    bool active() const override;
    QString card_name() const override;
    QString script_file() const override;
    QString chi_file() const override;
    bool coldstart() const override;
    bool wakeup() const override;
    bool monitoring() const override;
    void get_filter(VyrAcceptanceFilter &filter) const override;
    bool use_chi() const override;
    bool cluster_fibex_chosen() const override;
    bool controller_fibex_chosen() const override;
    void get_cluster_properties(VyrPropertyList *list, bool *changed) override;
    void get_controller_properties(VyrPropertyList *list, bool *changed) override;
    QString fibex_cluster_name() const override;
    QString fibex_controller_name() const override;
    QStringList description_files() const override;

    // The path menus, built for the current text or item; the caller runs
    // and deletes them (tests trigger their actions by object name).
    QMenu *make_script_menu();
    QMenu *make_chi_menu();
    // With a FIBEX description the submenu "Attach to Fibex" ("menu_attach_fibex").
    QMenu *make_candb_menu();

signals:
    void activate_help_context(const QString &key);

public slots:
    void active_changed();
    void show_status();
    void show_filter_status();
    void std_filter_changed();
    void std_pass_all();
    void std_extend_by_id();
    void use_cluster_properties();
    void use_cluster_fibex();
    void use_controller_properties();
    void use_controller_fibex();
    void open_script_file_dialog();
    void open_chi_file_dialog();
    void open_candb_file_dialog();
    void open_script_context_menu();
    void open_chi_context_menu();
    void open_candb_context_menu();
    void open_candb_listbox_context_menu(const QPoint &point);
    void help_context();

private:
    AcceptanceFilterFields std_fields() const;
    void update_ok();
    void connect_slots();

    const DescriptionNode *m_fibex_root = nullptr;
};
