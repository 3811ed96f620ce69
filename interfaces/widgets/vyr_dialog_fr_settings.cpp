/*
 * Edits the settings of a FlexRay interface and keeps the widgets consistent with each other. The
 * caller fills the dialog through the setters, calls run() and reads the values back through the
 * getters; the FIBEX lists have to be filled before the stored FIBEX names are set. State flows
 * one way: active_changed ends in show_status, which starts with show_filter_status, which ends in
 * update_ok, so a handler enters this chain at the first step its change affects. Widgets that do
 * not apply are disabled but keep their contents, so the getters still return them.
 */
#include "interfaces/widgets/vyr_dialog_fr_settings.h"

#include "core/widgets/form_support.h"
#include "forms/vyr_bit_pattern_edit.h"
#include "forms/vyr_help_request.h"
#include "interfaces/can/vyr_acceptance_filter.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <map>
#include <memory>

namespace {

// Checks the first button of a pair and unchecks its partner.
void check_one(QRadioButton *checked, QRadioButton *partner)
{
    // The order matters: Qt refuses to uncheck the checked button of an exclusive group, so the
    // new one has to take over first. Unchecking the partner as well covers a pair that Qt does
    // not treat as one group.
    checked->setChecked(true);
    partner->setChecked(false);
}

// Makes the item of that text current; a text the combo lacks is added, so
// that a stored name the list does not offer is read back unchanged.
void select_or_add(QComboBox *combo, const QString &text)
{
    // An empty name means no choice, and the combo keeps its current entry.
    if (text.isEmpty())
        return;
    if (combo->findText(text) < 0)
        combo->addItem(text);
    // The index is looked up again by text, so it holds for an entry found and for one just added.
    // The comparison is case-sensitive: "card1" does not match "Card1" and gets an entry of its
    // own.
    combo->setCurrentIndex(combo->findText(text));
}

} // namespace

VyrDialogFrSettings::VyrDialogFrSettings(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : DialogFrSettingsBase(parent, name, modal, flags)
{
    if (parent)
        setWindowIcon(parent->windowIcon());
    // Read-only stops typing but not setText, so the two paths change only through the setters,
    // the file dialogs and the path menus.
    le_script_file->setReadOnly(true);
    le_chi_file->setReadOnly(true);
    lb_candb_files->clear();
    cb_channel->addItems(VyrFrIf::enumerate_cards());
    // The filter fields are set up before the slots are connected, so the changes made here do not
    // run the handlers on a half-built dialog.
    std_fields().set_up();
    connect_slots();
    // Every tab in sight: the dialog grows to its row of tabs instead of hiding some behind arrows.
    tab_settings->setUsesScrollButtons(false);
    tab_settings->updateGeometry();
    form::resize(this, size());
    // As wide as the longest FIBEX name.
    for (QComboBox *combo : {combo_cluster_fibex, combo_controller_fibex})
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Both parameter sets start on FIBEX until the caller chooses otherwise. The last of the three
    // calls applies the activation to the remaining widgets.
    use_cluster_fibex();
    use_controller_fibex();
    active_changed();
    connect_help_to_main_widget(this);
}

void VyrDialogFrSettings::connect_slots()
{
    // The cast gives the braced list a single element type, which the loop needs to deduce it; the
    // bit pattern field is of a class derived from QLineEdit.
    for (QLineEdit *field : {static_cast<QLineEdit *>(le_std_bits), le_std_code, le_std_mask})
        connect(field, &QLineEdit::textChanged, this, &VyrDialogFrSettings::std_filter_changed);
    // Toggled, not clicked: the set-up operations update the state as well.
    connect(cb_std_block_all, &QCheckBox::toggled, this, &VyrDialogFrSettings::show_status);
    connect(pb_std_pass_all, &QPushButton::clicked, this, &VyrDialogFrSettings::std_pass_all);
    connect(pb_std_extend, &QPushButton::clicked, this, &VyrDialogFrSettings::std_extend_by_id);
    connect(cb_activate, &QCheckBox::toggled, this, &VyrDialogFrSettings::active_changed);
    connect(cb_monitoring, &QCheckBox::toggled, this, &VyrDialogFrSettings::active_changed);
    connect(cb_use_chi, &QCheckBox::toggled, this, &VyrDialogFrSettings::show_status);
    connect(pb_select_script, &QPushButton::clicked, this, &VyrDialogFrSettings::open_script_file_dialog);
    connect(pb_select_chi, &QPushButton::clicked, this, &VyrDialogFrSettings::open_chi_file_dialog);
    connect(pb_select_candb, &QPushButton::clicked, this, &VyrDialogFrSettings::open_candb_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogFrSettings::open_script_context_menu);
    connect(pb_popup_chi, &QPushButton::clicked, this, &VyrDialogFrSettings::open_chi_context_menu);
    connect(pb_popup_candb, &QPushButton::clicked, this, &VyrDialogFrSettings::open_candb_context_menu);
    // Clicked is right for the radio buttons: their handlers call setChecked themselves, which
    // emits toggled but not clicked, so they do not call each other in turn.
    connect(rb_cluster_properties, &QRadioButton::clicked, this, &VyrDialogFrSettings::use_cluster_properties);
    connect(rb_cluster_fibex, &QRadioButton::clicked, this, &VyrDialogFrSettings::use_cluster_fibex);
    connect(rb_controller_properties, &QRadioButton::clicked, this, &VyrDialogFrSettings::use_controller_properties);
    connect(rb_controller_fibex, &QRadioButton::clicked, this, &VyrDialogFrSettings::use_controller_fibex);
    lb_candb_files->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lb_candb_files, &QListWidget::customContextMenuRequested, this,
            &VyrDialogFrSettings::open_candb_listbox_context_menu);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogFrSettings::help_context);
}

// Builds the bundle of filter widgets anew on each call. The operations called on it act on the
// dialog's own widgets; whatever the temporary itself holds is gone afterwards.
AcceptanceFilterFields VyrDialogFrSettings::std_fields() const
{
    return {cb_std_block_all, le_std_code, le_std_mask, le_std_bits, pb_std_extend, false};
}

// --- Filling and reading back -----------------------------------------------------------

void VyrDialogFrSettings::set_caption(const QString &caption)
{
    setWindowTitle(caption);
}

void VyrDialogFrSettings::set_active(bool active)
{
    cb_activate->setChecked(active);
    // Toggled is emitted only when the check state changes, so this call also covers setting the
    // value the box already has.
    active_changed();
}

void VyrDialogFrSettings::set_card_name(const QString &name)
{
    select_or_add(cb_channel, name);
}

void VyrDialogFrSettings::set_script_file(const QString &file)
{
    le_script_file->setText(file);
}

void VyrDialogFrSettings::set_chi_file(const QString &file)
{
    le_chi_file->setText(file);
}

void VyrDialogFrSettings::set_coldstart(bool on)
{
    cb_coldstart->setChecked(on);
}

void VyrDialogFrSettings::set_wakeup(bool on)
{
    cb_wakeup->setChecked(on);
}

void VyrDialogFrSettings::set_monitoring(bool on)
{
    // A change reaches active_changed through toggled, which disables the cold start and wake-up
    // boxes without clearing them.
    cb_monitoring->setChecked(on);
}

void VyrDialogFrSettings::set_filter(const VyrAcceptanceFilter &filter)
{
    std_fields().show(filter);
    show_status();
}

void VyrDialogFrSettings::set_use_chi(bool on)
{
    cb_use_chi->setChecked(on);
}

void VyrDialogFrSettings::set_use_cluster_fibex(bool on)
{
    if (on)
        use_cluster_fibex();
    else
        use_cluster_properties();
}

void VyrDialogFrSettings::set_use_controller_fibex(bool on)
{
    if (on)
        use_controller_fibex();
    else
        use_controller_properties();
}

void VyrDialogFrSettings::set_properties(const VyrPropertyList *cluster, const VyrPropertyList *controller)
{
    property_table_cluster->set_properties(cluster);
    property_table_controller->set_properties(controller);
}

void VyrDialogFrSettings::set_fibex_names(const QString &cluster, const QString &controller)
{
    // Has to follow fill_fibex_lists, which clears both combos and would drop a name added here.
    // An empty name leaves the entry the combo shows, after filling the first one.
    select_or_add(combo_cluster_fibex, cluster);
    select_or_add(combo_controller_fibex, controller);
}

void VyrDialogFrSettings::add_description_file(const QString &file)
{
    lb_candb_files->addItem(file);
}

void VyrDialogFrSettings::fill_fibex_lists(const DescriptionNode *root)
{
    // Kept without ownership for make_candb_menu, which walks the description again each time a
    // menu is built. The tree must therefore outlive that use.
    m_fibex_root = root;
    combo_cluster_fibex->clear();
    for (const FibexChoice &cluster : fibex_clusters(root))
        combo_cluster_fibex->addItem(cluster.name);
    combo_controller_fibex->clear();
    for (const FibexChoice &controller : fibex_controllers(root))
        combo_controller_fibex->addItem(controller.name);
}

bool VyrDialogFrSettings::run()
{
    return exec() == QDialog::Accepted;
}

bool VyrDialogFrSettings::active() const
{
    return cb_activate->isChecked();
}

QString VyrDialogFrSettings::card_name() const
{
    return cb_channel->currentText();
}

QString VyrDialogFrSettings::script_file() const
{
    return le_script_file->text();
}

// Returns the path even while the CHI option is off, so the caller has to ask use_chi() whether it
// applies.
QString VyrDialogFrSettings::chi_file() const
{
    return le_chi_file->text();
}

bool VyrDialogFrSettings::coldstart() const
{
    return cb_coldstart->isChecked();
}

bool VyrDialogFrSettings::wakeup() const
{
    return cb_wakeup->isChecked();
}

bool VyrDialogFrSettings::monitoring() const
{
    return cb_monitoring->isChecked();
}

void VyrDialogFrSettings::get_filter(VyrAcceptanceFilter &filter) const
{
    std_fields().read(filter);
}

bool VyrDialogFrSettings::use_chi() const
{
    return cb_use_chi->isChecked();
}

// The radio buttons keep their state while a CHI file disables them, so the choice is still there
// when the option is switched off again.
bool VyrDialogFrSettings::cluster_fibex_chosen() const
{
    return rb_cluster_fibex->isChecked();
}

bool VyrDialogFrSettings::controller_fibex_chosen() const
{
    return rb_controller_fibex->isChecked();
}

void VyrDialogFrSettings::get_cluster_properties(VyrPropertyList *list, bool *changed)
{
    property_table_cluster->get_properties(list, changed);
}

void VyrDialogFrSettings::get_controller_properties(VyrPropertyList *list, bool *changed)
{
    property_table_controller->get_properties(list, changed);
}

QString VyrDialogFrSettings::fibex_cluster_name() const
{
    return combo_cluster_fibex->currentText();
}

QString VyrDialogFrSettings::fibex_controller_name() const
{
    return combo_controller_fibex->currentText();
}

QStringList VyrDialogFrSettings::description_files() const
{
    QStringList files;
    for (int i = 0; i < lb_candb_files->count(); ++i)
        files << lb_candb_files->item(i)->text();
    return files;
}

// --- State ------------------------------------------------------------------------------

void VyrDialogFrSettings::active_changed()
{
    const bool is_active = cb_activate->isChecked();
    // Only widgets that depend on the activation alone are listed. Those that also depend on the
    // CHI option or a radio button are left to show_status at the end.
    for (QWidget *widget : std::initializer_list<QWidget *>{lb_candb_files, le_script_file, cb_channel,
                                                            pb_select_script, pb_popup_script, pb_select_candb,
                                                            pb_popup_candb, gb_std, cb_monitoring, cb_use_chi})
        widget->setEnabled(is_active);
    // A monitoring controller neither starts the cluster nor wakes it.
    const bool monitoring = cb_monitoring->isChecked();
    cb_coldstart->setEnabled(is_active && !monitoring);
    cb_wakeup->setEnabled(is_active && !monitoring);
    show_status();
}

void VyrDialogFrSettings::show_status()
{
    // The filter state and OK are refreshed here too, so callers of show_status need not do so.
    show_filter_status();
    const bool is_active = cb_activate->isChecked();
    const bool chi = cb_use_chi->isChecked();
    for (QRadioButton *button :
         {rb_cluster_properties, rb_cluster_fibex, rb_controller_properties, rb_controller_fibex})
        button->setEnabled(is_active && !chi);
    // A CHI file replaces both parameter sets, so each editor needs an active interface, no CHI
    // file and its own radio button. For example, active without CHI, with the cluster on
    // properties and the controller on FIBEX, enables the cluster table and the controller combo
    // and disables the other two. Switching CHI on disables all four and enables the CHI path with
    // its buttons.
    const bool parameters = is_active && !chi;
    property_table_cluster->setEnabled(parameters && rb_cluster_properties->isChecked());
    combo_cluster_fibex->setEnabled(parameters && rb_cluster_fibex->isChecked());
    property_table_controller->setEnabled(parameters && rb_controller_properties->isChecked());
    combo_controller_fibex->setEnabled(parameters && rb_controller_fibex->isChecked());
    for (QWidget *widget : std::initializer_list<QWidget *>{le_chi_file, pb_select_chi, pb_popup_chi})
        widget->setEnabled(is_active && chi);
}

void VyrDialogFrSettings::show_filter_status()
{
    std_fields().show_status();
    update_ok();
}

// An inactive interface can be accepted whatever the filter fields hold, so half-typed numbers do
// not keep the user from switching it off.
void VyrDialogFrSettings::update_ok()
{
    // Code and mask are taken over only while both hold a number; a blocking
    // filter compares neither.
    pb_ok->setEnabled(!cb_activate->isChecked() || cb_std_block_all->isChecked() || std_fields().valid());
}

void VyrDialogFrSettings::std_filter_changed()
{
    // sender() names the edited field only while a signal is being delivered, so this slot must be
    // run by textChanged and not called directly. The field tells follow_change which of the three
    // representations the user edited.
    std_fields().follow_change(sender());
    // The parameter widgets do not depend on the filter text, so the shorter refresh is enough.
    show_filter_status();
}

void VyrDialogFrSettings::std_pass_all()
{
    std_fields().pass_all();
    show_status();
}

void VyrDialogFrSettings::std_extend_by_id()
{
    std_fields().extend_by_id(this);
    show_status();
}

void VyrDialogFrSettings::use_cluster_properties()
{
    // The buttons are set before show_status reads them. After a click Qt has already checked this
    // one and the call changes little; set_use_cluster_fibex(false) comes here without a click and
    // relies on it.
    check_one(rb_cluster_properties, rb_cluster_fibex);
    show_status();
}

void VyrDialogFrSettings::use_cluster_fibex()
{
    check_one(rb_cluster_fibex, rb_cluster_properties);
    show_status();
}

void VyrDialogFrSettings::use_controller_properties()
{
    check_one(rb_controller_properties, rb_controller_fibex);
    show_status();
}

void VyrDialogFrSettings::use_controller_fibex()
{
    check_one(rb_controller_fibex, rb_controller_properties);
    show_status();
}

// --- Files ------------------------------------------------------------------------------

void VyrDialogFrSettings::open_script_file_dialog()
{
    choose_script_file(this, le_script_file);
}

void VyrDialogFrSettings::open_chi_file_dialog()
{
    choose_file_into(this, le_chi_file, tr("Select CHI File"), tr("CHI files (*.chi);;All files (*)"));
}

void VyrDialogFrSettings::open_candb_file_dialog()
{
    choose_description_file(this, lb_candb_files);
}

QMenu *VyrDialogFrSettings::make_script_menu()
{
    return make_path_menu(this, le_script_file, "menu_script", QStringLiteral("dax"));
}

QMenu *VyrDialogFrSettings::make_chi_menu()
{
    return make_path_menu(this, le_chi_file, "menu_chi", QStringLiteral("dax"));
}

QMenu *VyrDialogFrSettings::make_candb_menu()
{
    QMenu *menu = make_description_list_menu(this, lb_candb_files);
    // Without a FIBEX description there is nothing to attach to, and the plain list menu is
    // returned.
    if (!m_fibex_root)
        return menu;
    menu->addSeparator();
    QMenu *attach = menu->addMenu(tr("Attach to Fibex"));
    attach->setObjectName(QStringLiteral("menu_attach_fibex"));
    // Maps each top name to its submenu, so clusters with the same top share one. It serves only
    // for lookup: the submenus appear in the order in which their tops are first met.
    std::map<QString, QMenu *> tops;
    for (const FibexChoice &cluster : fibex_clusters(m_fibex_root)) {
        // operator[] inserts a null pointer for a new top, and the reference lets the new submenu
        // be stored in that entry.
        QMenu *&top = tops[cluster.top];
        if (!top)
            top = attach->addMenu(cluster.top);
        // The list entry carries the full cluster name, although the action shows only its last
        // part.
        const QString file = QStringLiteral("fibex://") + cluster.name;
        // Drops the top and the two characters after it, which relies on each name starting that
        // way: with top "Net", the first 5 characters of "Net::A" go and "A" remains. The lambda
        // copies the entry text, because the loop variable is gone by the time the action is
        // triggered.
        connect(top->addAction(cluster.name.mid(cluster.top.size() + 2)), &QAction::triggered, lb_candb_files,
                [this, file] { lb_candb_files->addItem(file); });
    }
    return menu;
}

void VyrDialogFrSettings::open_script_context_menu()
{
    // exec() returns only after the menu has closed, so the pointer does not delete it while it is
    // in use.
    std::unique_ptr<QMenu> menu(make_script_menu());
    menu->exec(QCursor::pos());
}

void VyrDialogFrSettings::open_chi_context_menu()
{
    std::unique_ptr<QMenu> menu(make_chi_menu());
    menu->exec(QCursor::pos());
}

void VyrDialogFrSettings::open_candb_context_menu()
{
    std::unique_ptr<QMenu> menu(make_candb_menu());
    menu->exec(QCursor::pos());
}

void VyrDialogFrSettings::open_candb_listbox_context_menu(const QPoint &point)
{
    std::unique_ptr<QMenu> menu(make_candb_menu());
    // The list reports the point in the coordinates of its viewport, not of its frame, so the
    // viewport has to do the mapping. The button's menu opens at the cursor instead.
    menu->exec(lb_candb_files->viewport()->mapToGlobal(point));
}

void VyrDialogFrSettings::help_context()
{
    emit activate_help_context(QStringLiteral("FlexRaySettingsDialog"));
}
