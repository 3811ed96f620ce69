/*
 * Runs the settings dialog of a diagnostics interface: its files and options, the variant read
 * from the description files, and the entities to record with their raster or polling rate. The
 * pages share one working set, either handed in by the caller or built here when the user leaves
 * the global page after a file list change. Rows and references hold bare pointers into that set,
 * so they are dropped before it is replaced. The chosen entities live by name in m_references,
 * which carries them from one variant or file list to the next. Tree selections are written back
 * there lazily, before a page or the caller needs them.
 */
#include "interfaces/widgets/vyr_dialog_diag_if_settings.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/path_util.h"
#include "core/vyr_signal_if.h"
#include "forms/vyr_help_request.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_signal_settings_table.h"
#include "settings/debug_trace.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <set>

namespace {

// Column numbers of lv_entities. They index both the header and the rows, so they have to follow
// the column order of the form.
enum EntityColumn { entity_name = 0, entity_address = 1, entity_size = 2, entity_type = 3, entity_description = 4 };

// Names in the description are taken as UTF-8; attach_entities encodes the same way when it looks
// a name up, so the two directions match.
QString text_of(const DescriptionString &text)
{
    return QString::fromUtf8(text.c_str());
}

// The value a reference word holds, or null.
const DescriptionValue *value_at(const DescriptionNode *node, int word)
{
    // The kind is checked before the downcast, because a reference word may hold another node or
    // none. Callers leave the cell blank on null.
    const DescriptionNode *value = node->data_ref(word);
    return value && value->kind() == DescriptionValue::kind_number ? static_cast<const DescriptionValue *>(value)
                                                                   : nullptr;
}

// The cast to 32 bits without sign keeps addresses in the upper half readable: a stored
// -2147467264 prints as 80004000 and not as a negative number. The digits are lower case, without
// prefix or padding, and the pointer must not be null.
QString hex(const DescriptionValue *value)
{
    return QString::number(uint32_t(value->to_int()), 16);
}

// Builds the short type name from base type, bit length and byte order. The node has to be a data
// type, since the word numbers are those of DescriptionDataType.
QString type_text(const DescriptionNode *data_type)
{
    return QString::fromStdString(description_type_short_text(data_type->data_word(DescriptionDataType::base_type_word),
                                                              data_type->data_word(DescriptionDataType::bit_length_word),
                                                              data_type->data_word(DescriptionDataType::byte_order_word)));
}

// Draws the row markers at run time on a transparent 12 by 12 pixmap: a cross of two strokes for a
// missing object, otherwise a filled box with a black outline.
QIcon row_icon(const QColor &colour, bool cross)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (cross) {
        painter.setPen(QPen(colour, 2));
        painter.drawLine(2, 2, 9, 9);
        painter.drawLine(9, 2, 2, 9);
    } else {
        painter.setPen(Qt::black);
        painter.setBrush(colour);
        painter.drawRect(1, 3, 9, 6);
    }
    return QIcon(pixmap);
}

// Clears just the editable flag, so the cell can still be selected and its row still counts for
// the context menu. The table takes ownership once the item is set into it.
QTableWidgetItem *read_only_item(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// An empty path counts as good because the file is optional. A path that does not exist is not
// readable, and a relative one is tested against the current directory of the process.
bool readable_or_empty(const QString &file)
{
    return file.isEmpty() || QFileInfo(file).isReadable();
}

} // namespace

// The item keeps a bare pointer to the layer, which group_selection_changed reads back. It must
// therefore be gone before the working set that holds the layer.
DiagGroupItem::DiagGroupItem(DescriptionLayer *layer) : m_layer(layer)
{
    setText(0, QString::fromLatin1(description_layer_type_text(layer->data_word(0))));
    setText(1, text_of(layer->name()));
}

// The name is kept apart from the cell text because it is the key that apply_selection matches
// with the references. The object is null for a reference that the current variant does not
// contain.
DiagEntitySelectItem::DiagEntitySelectItem(QTreeWidgetItem *parent, const QString &name, DescriptionNode *object)
    : QTreeWidgetItem(parent), m_name(name), m_object(object)
{
    setText(entity_name, name);
}

// Prepares the widgets, connects them and lists the possible carriers. The variant, entity and
// memory pages stay empty here; current_tab_changed fills them when they are first shown.
VyrDialogDiagIfSettings::VyrDialogDiagIfSettings(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : DialogDiagIfSettingsBase(parent, name, modal, flags), m_object_icon(row_icon(QColor(0, 160, 0), false)),
      m_missing_icon(row_icon(Qt::red, true))
{
    setWindowIcon(m_object_icon);
    connect_help_to_main_widget(this);
    table_actions->setRowCount(0);
    // The generated files are not written yet: their fields stay hidden
    // and keep their values.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             cb_generate_output_files, line5, tl_dbc, le_dbc_file, pb_select_dbc, pb_popup_dbc, tl_gen_script,
             le_gen_script_file, pb_select_gen_script, pb_popup_gen_script, tl_gen_suppl, le_gen_suppl_file,
             pb_select_gen_suppl, pb_popup_gen_suppl, line_output_files})
        widget->hide();

    auto *settings_layout = new QVBoxLayout(tab_signal_settings);
    settings_layout->setObjectName(QStringLiteral("tab_signal_settingsLayout"));
    m_table = new VyrSignalSettingsTable(tab_signal_settings);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("Raster"), tr("Rate [ms]"), tr("Description")});
    settings_layout->addWidget(m_table);
    // The validator has no range, so it keeps letters out but lets 0 and negative numbers through;
    // reconnect_time() raises those to 1.
    le_reconnect_time->setValidator(new QIntValidator(le_reconnect_time));
    for (QTreeWidget *list : {lv_entities, lv_memory_list}) {
        list->clear();
        list->setSortingEnabled(false);
    }
    for (int column : {entity_address, entity_size, entity_type})
        lv_entities->headerItem()->setTextAlignment(column, Qt::AlignRight);
    lb_db_files->clear();
    lb_db_files->setContextMenuPolicy(Qt::CustomContextMenu);

    connect(pb_select_script_file, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_script_file_dialog);
    connect(pb_select_symbol_file, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_symbol_file_dialog);
    connect(pb_select_db_file, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_db_file_dialog);
    connect(pb_select_dll, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_dll_file_dialog);
    connect(pb_select_dbc, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_dbc_file_dialog);
    connect(pb_select_gen_script, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_gen_script_file_dialog);
    connect(pb_select_gen_suppl, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_gen_suppl_file_dialog);
    connect(pb_popup_script, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_script_context_menu);
    connect(pb_popup_symbol, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_symbol_context_menu);
    connect(pb_popup_dll, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_dll_context_menu);
    connect(pb_popup_dbc, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_dbc_context_menu);
    connect(pb_popup_gen_script, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_gen_script_context_menu);
    connect(pb_popup_gen_suppl, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_gen_suppl_context_menu);
    connect(pb_popup_db, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::open_db_context_menu);
    connect(lb_db_files, &QListWidget::customContextMenuRequested, this,
            &VyrDialogDiagIfSettings::open_db_listbox_context_menu);
    // The signal clicked comes from the user and not from setChecked(), which is why the setters
    // for these boxes call status_changed() themselves.
    for (QCheckBox *box : {cb_activate, cb_seed_key, cb_generate_output_files})
        connect(box, &QCheckBox::clicked, this, &VyrDialogDiagIfSettings::status_changed);
    for (QLineEdit *field :
         {le_script_file, le_symbol_file, le_dll_file, le_dbc_file, le_gen_script_file, le_gen_suppl_file})
        connect(field, &QLineEdit::textChanged, this, &VyrDialogDiagIfSettings::status_changed);
    // The signal activated likewise reports user picks alone, so set_fail_action() has to refresh
    // the enabling on its own.
    for (QComboBox *combo : {cb_channel, combo_fail_action})
        connect(combo, qOverload<int>(&QComboBox::activated), this, &VyrDialogDiagIfSettings::status_changed);
    connect(lv_memory_list, &QTreeWidget::itemSelectionChanged, this, &VyrDialogDiagIfSettings::status_changed);
    connect(pb_show_all, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::show_all_entities);
    connect(pb_show_selected, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::show_selected_entities);
    connect(le_filter, &QLineEdit::textChanged, this, &VyrDialogDiagIfSettings::filter_text_changed);
    connect(pb_help, &QPushButton::clicked, this, &VyrDialogDiagIfSettings::help_context);
    connect(tab_main, &QTabWidget::currentChanged, this,
            [this](int index) { current_tab_changed(tab_main->widget(index)); });
    // Reduces the selection to its first row, or null when nothing is selected, as after the tree
    // was cleared; group_selection_changed ignores null.
    connect(lv_groups, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem *> selected = lv_groups->selectedItems();
        group_selection_changed(selected.isEmpty() ? nullptr : selected.front());
    });
    connect(lv_entities, &QTreeWidget::itemSelectionChanged, this, &VyrDialogDiagIfSettings::entity_selection_changed);
    connect(m_table, &QWidget::customContextMenuRequested, this,
            &VyrDialogDiagIfSettings::signal_settings_show_context_menu);
    connect(m_table, &VyrKeyboardAwareTable::valueChanged, this,
            &VyrDialogDiagIfSettings::signal_settings_value_changed);

    // The carriers a diagnostics interface can borrow, by name; the
    // identifier is what the interface stores.
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next()) {
        // Interfaces of other types are skipped. The visible text is the name, while the
        // identifier travels as item data, so two carriers with the same name remain distinct.
        const std::string type = signal_if->type_name();
        if (type == "CAN" || type == "Udp")
            cb_channel->addItem(QString::fromStdString(signal_if->name()),
                                QString::fromStdString(signal_if->make_id()));
    }
    // Brings the enabled states in line with the initial boxes, as no signal has reported them
    // yet.
    status_changed();
    // Remembers the page shown at the start, so that the first real change is compared with it.
    m_current_tab = tab_main->currentWidget();
}

VyrDialogDiagIfSettings::~VyrDialogDiagIfSettings()
{
    // The rows point into the working set that goes with the dialog.
    lv_groups->clear();
    // The body of a destructor runs before the members are destroyed, so an own working set still
    // exists while these rows are deleted.
    lv_entities->clear();
    lv_memory_list->clear();
    m_table->clear();
}

// --- Accessors ---------------------------------------------------------------------------------

void VyrDialogDiagIfSettings::set_active(bool active)
{
    cb_activate->setChecked(active);
    status_changed();
}

bool VyrDialogDiagIfSettings::active() const
{
    return cb_activate->isChecked();
}

// Selects the carrier by its stored identifier and not by its visible name. An empty identifier
// that matches no item leaves the present choice alone.
void VyrDialogDiagIfSettings::set_channel_name(const QString &id)
{
    const int index = cb_channel->findData(id);
    if (index >= 0) {
        cb_channel->setCurrentIndex(index);
    } else if (!id.isEmpty()) {
        // A carrier renamed or deleted since stays the configured one
        // unless the user picks another.
        cb_channel->addItem(id, id);
        cb_channel->setCurrentIndex(cb_channel->count() - 1);
    }
}

QString VyrDialogDiagIfSettings::channel_name() const
{
    // Returns the item data, the identifier; it is an empty string when the list has no current
    // item.
    return cb_channel->currentData().toString();
}

// Adds a file once: a name already listed just becomes the current row and leaves the working set
// valid. The comparison is by text, so a relative and an absolute path to the same file count as
// two entries.
void VyrDialogDiagIfSettings::add_description_file(const QString &name)
{
    if (name.isEmpty())
        return;
    const QList<QListWidgetItem *> listed = lb_db_files->findItems(name, Qt::MatchExactly);
    if (!listed.isEmpty()) {
        lb_db_files->setCurrentItem(listed.front());
        return;
    }
    lb_db_files->addItem(name);
    set_db_file_list_changed();
}

QString VyrDialogDiagIfSettings::description_file(int i) const
{
    // An index outside the list yields a null item and with it an empty string.
    QListWidgetItem *item = lb_db_files->item(i);
    return item ? item->text() : QString();
}

// No call of status_changed() is needed here: the field's textChanged signal leads there and
// rechecks whether OK may be enabled. The script and library setters rely on the same connection.
void VyrDialogDiagIfSettings::set_symbol_file(const QString &file)
{
    le_symbol_file->setText(file);
}

QString VyrDialogDiagIfSettings::symbol_file() const
{
    return le_symbol_file->text();
}

void VyrDialogDiagIfSettings::set_script_file(const QString &file)
{
    le_script_file->setText(file);
}

QString VyrDialogDiagIfSettings::script_file() const
{
    return le_script_file->text();
}

void VyrDialogDiagIfSettings::set_dll_file(const QString &file)
{
    le_dll_file->setText(file);
}

QString VyrDialogDiagIfSettings::dll_file() const
{
    return le_dll_file->text();
}

void VyrDialogDiagIfSettings::set_dbc_file(const QString &file)
{
    le_dbc_file->setText(file);
}

QString VyrDialogDiagIfSettings::dbc_file() const
{
    return le_dbc_file->text();
}

void VyrDialogDiagIfSettings::set_gen_script_file(const QString &file)
{
    le_gen_script_file->setText(file);
}

QString VyrDialogDiagIfSettings::gen_script_file() const
{
    return le_gen_script_file->text();
}

void VyrDialogDiagIfSettings::set_gen_suppl_file(const QString &file)
{
    le_gen_suppl_file->setText(file);
}

QString VyrDialogDiagIfSettings::gen_suppl_file() const
{
    return le_gen_suppl_file->text();
}

void VyrDialogDiagIfSettings::set_options(const QString &text)
{
    // Set as plain text, so characters such as < in an option are kept literally and come back
    // unchanged from options().
    te_options->setPlainText(text);
}

QString VyrDialogDiagIfSettings::options() const
{
    return te_options->toPlainText();
}

void VyrDialogDiagIfSettings::set_use_seed_key(bool on)
{
    cb_seed_key->setChecked(on);
    status_changed();
}

bool VyrDialogDiagIfSettings::use_seed_key() const
{
    return cb_seed_key->isChecked();
}

void VyrDialogDiagIfSettings::set_generate_output_files(bool on)
{
    cb_generate_output_files->setChecked(on);
    status_changed();
}

bool VyrDialogDiagIfSettings::generate_output_files() const
{
    return cb_generate_output_files->isChecked();
}

void VyrDialogDiagIfSettings::set_fail_action(int action)
{
    // The combo index is used directly as the action value, so the order of the items has to match
    // the constants of VyrSignalIf. An unknown value falls back to report_to_owner, here and in
    // fail_action().
    combo_fail_action->setCurrentIndex(action == VyrSignalIf::log_only || action == VyrSignalIf::log_and_reconnect
                                           ? action
                                           : VyrSignalIf::report_to_owner);
    status_changed();
}

int VyrDialogDiagIfSettings::fail_action() const
{
    const int index = combo_fail_action->currentIndex();
    return index == VyrSignalIf::log_only || index == VyrSignalIf::log_and_reconnect ? index
                                                                                     : VyrSignalIf::report_to_owner;
}

void VyrDialogDiagIfSettings::set_reconnect_time(int seconds)
{
    le_reconnect_time->setText(QString::number(seconds));
}

int VyrDialogDiagIfSettings::reconnect_time() const
{
    // Text that is no number, as well as anything below 1, becomes 1 second: an empty field, "0"
    // and "-5" give 1, "30" gives 30.
    bool ok = false;
    const int seconds = le_reconnect_time->text().toInt(&ok);
    return ok && seconds >= 1 ? seconds : 1;
}

// The interface is borrowed. rebuild_working_set() needs it to read files and to log, and builds
// no set while it is null.
void VyrDialogDiagIfSettings::set_interface(VyrDiagIf *diag_if)
{
    m_interface = diag_if;
}

// Shows a set that the caller owns. The old rows and any own set go first, then the references are
// looked up in the new one. The caller's set has to outlive its use by the dialog.
void VyrDialogDiagIfSettings::set_working_set(DiagWorkingSet *working_set)
{
    clear_working_set();
    m_working_set = working_set;
    attach_entities();
}

void VyrDialogDiagIfSettings::set_reference_list(const std::vector<VyrDiagSettingsDialog::EntityChoice> &entities)
{
    // Replaces the chosen entities. The objects start as null and are looked up by
    // attach_entities(), so this may be called before or after set_working_set().
    m_references.clear();
    for (const VyrDiagSettingsDialog::EntityChoice &entry : entities)
        m_references.push_back({entry, nullptr});
    attach_entities();
}

bool VyrDialogDiagIfSettings::run()
{
    return exec() == QDialog::Accepted;
}

std::unique_ptr<DiagWorkingSet> VyrDialogDiagIfSettings::take_working_set()
{
    // A half-read set is only shown: the interface reads the files itself
    // and reports the error.
    if (!m_own_working_set_read)
        return nullptr;
    // Passes ownership to the caller, or null when the dialog built no set. m_working_set still
    // points at the moved set, so the caller must keep it alive as long as the dialog is in use.
    return std::move(m_own_working_set);
}

std::vector<VyrDiagSettingsDialog::EntityChoice> VyrDialogDiagIfSettings::reference_list()
{
    // The user may accept the dialog straight from the entity page. Without this step the last
    // selection there would be missing from the result, which is also why the method is not const.
    apply_pending_selection();
    std::vector<VyrDiagSettingsDialog::EntityChoice> entries;
    for (const Reference &reference : m_references)
        entries.push_back(reference.entry);
    return entries;
}

// For use after the list was filled from stored settings. add_description_file() marks the list as
// changed, and with the mark left set the first move away from the global page would replace the
// caller's working set by a newly read one.
void VyrDialogDiagIfSettings::reset_description_list_changed()
{
    m_description_list_changed = false;
}

void VyrDialogDiagIfSettings::set_db_file_list_changed()
{
    // Marks the list for reading on the next page change instead of reading at once, so several
    // edits in a row cost one rebuild. An own set no longer fits the list and is dropped now; a
    // borrowed one stays until the rebuild.
    m_description_list_changed = true;
    if (m_own_working_set)
        clear_working_set();
}

void VyrDialogDiagIfSettings::clear_db_file_list()
{
    lb_db_files->clear();
    set_db_file_list_changed();
}

// --- Enabling ----------------------------------------------------------------------------------

void VyrDialogDiagIfSettings::status_changed()
{
    // Derives the enabled states and the OK button afresh from the current widget values. It keeps
    // no state of its own, so it can be called at any time and in any order with the setters.
    const bool on = cb_activate->isChecked();
    for (QWidget *widget : std::initializer_list<QWidget *>{
             le_script_file, le_symbol_file, lb_db_files, cb_channel, pb_select_script_file, pb_popup_script,
             pb_select_symbol_file, pb_popup_symbol, pb_select_db_file, pb_popup_db, cb_seed_key,
             cb_generate_output_files, combo_fail_action, te_options})
        widget->setEnabled(on);
    // The library fields depend on two boxes: the interface must be active and seed and key
    // switched on.
    for (QWidget *widget : {static_cast<QWidget *>(le_dll_file), static_cast<QWidget *>(pb_select_dll),
                            static_cast<QWidget *>(pb_popup_dll)})
        widget->setEnabled(on && cb_seed_key->isChecked());
    for (QWidget *widget : std::initializer_list<QWidget *>{
             tl_dbc, le_dbc_file, pb_select_dbc, pb_popup_dbc, tl_gen_script, le_gen_script_file, pb_select_gen_script,
             pb_popup_gen_script, tl_gen_suppl, le_gen_suppl_file, pb_select_gen_suppl, pb_popup_gen_suppl})
        widget->setEnabled(on && cb_generate_output_files->isChecked());
    // The waiting time matters for one action alone, so its field follows the combo as well as the
    // activation box.
    le_reconnect_time->setEnabled(on && combo_fail_action->currentIndex() == VyrSignalIf::log_and_reconnect);
    // An inactive interface can be accepted whatever its paths are. An active one needs a symbol
    // file and a script file that are each either empty or readable.
    pb_ok->setEnabled(!on || (readable_or_empty(le_symbol_file->text()) && readable_or_empty(le_script_file->text())));
}

// --- Working set -------------------------------------------------------------------------------

void VyrDialogDiagIfSettings::clear_working_set()
{
    // The rows and the references point into the working set.
    apply_pending_selection();
    // The pending selection was saved just above because it is read from these rows. From here on
    // the choice exists only in m_references.
    lv_groups->clear();
    lv_entities->clear();
    // Clearing the tree deleted both root rows. Null tells entity_rows(), apply_filter_text() and
    // apply_pending_selection() that there are no rows to work on.
    m_measurements = nullptr;
    m_characteristics = nullptr;
    lv_memory_list->clear();
    m_table->clear();
    // Just the pointer is dropped. Name, raster and rate stay, so attach_entities() can find the
    // object again in the next set.
    for (Reference &reference : m_references)
        reference.object = nullptr;
    // Only an own set is deleted and unset. A borrowed one remains in m_working_set, and the
    // callers that replace it assign the pointer themselves.
    if (m_own_working_set) {
        debug_trace("clear_ws ()");
        m_own_working_set.reset();
        m_working_set = nullptr;
    }
}

// Reads the listed files into a new own set. Without an interface or without files no set remains,
// and the references are then treated as missing.
void VyrDialogDiagIfSettings::rebuild_working_set()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    clear_working_set();
    // clear_working_set() leaves a borrowed pointer in place; this drops it, since the caller's
    // set no longer matches the edited list.
    m_working_set = nullptr;
    if (m_interface && lb_db_files->count() > 0) {
        debug_trace("create_own_ws ()");
        m_own_working_set = std::make_unique<DiagWorkingSet>(m_interface->log_sink());
        m_own_working_set_read = true;
        // The flag is part of the loop condition, so reading stops at the first failure. With
        // three files of which the second fails, the third is not read, what was read so far is
        // still shown, and take_working_set() returns null.
        for (int i = 0; i < lb_db_files->count() && m_own_working_set_read; ++i)
            m_own_working_set_read =
                m_interface->read_description_file(*m_own_working_set, lb_db_files->item(i)->text()) == 0;
        // Done once after the loop, so a reference from one file into another does not depend on
        // the order of the list.
        m_own_working_set->workspace()->resolve_references();
        // A layer has to be selected before attach_entities(), which searches the objects of the
        // current layer.
        m_own_working_set->select_default();
        m_working_set = m_own_working_set.get();
    }
    attach_entities();
    QApplication::restoreOverrideCursor();
}

// Looks every reference up by name in the objects of the selected layer. It has to run after each
// change of the set, the layer or the reference list, because the pointers belong to one layer's
// objects.
void VyrDialogDiagIfSettings::attach_entities()
{
    debug_trace("try attach entities (ws=%p)", static_cast<void *>(m_working_set));
    // Cleared ahead of the early return below, so that without a layer no reference keeps a
    // pointer into the previous set.
    for (Reference &reference : m_references)
        reference.object = nullptr;
    DescriptionLayer *layer = m_working_set ? m_working_set->layer() : nullptr;
    DescriptionList *objects = layer ? layer->data_list(DescriptionLayer::objects_word) : nullptr;
    if (!objects)
        return;
    debug_trace("try attach entities (ws=%p,%p)", static_cast<void *>(m_working_set), static_cast<void *>(layer));
    // A name the layer does not know leaves null here. Such references are kept and appear with
    // the red cross.
    for (Reference &reference : m_references)
        reference.object = objects->find_by_name(reference.entry.name.toUtf8().constData());
}

// Null without a working set, so callers have to check before they ask for events.
DescriptionProtocol *VyrDialogDiagIfSettings::protocol() const
{
    return m_working_set ? m_working_set->protocol() : nullptr;
}

// Returns the first entry with this name, or null. The pointer refers into the vector and is valid
// just until an entry is added or removed.
VyrDialogDiagIfSettings::Reference *VyrDialogDiagIfSettings::find_reference(const QString &name)
{
    for (Reference &reference : m_references)
        if (reference.entry.name == name)
            return &reference;
    return nullptr;
}

// --- Pages -------------------------------------------------------------------------------------

void VyrDialogDiagIfSettings::current_tab_changed(QWidget *current)
{
    // A report for the page already shown would otherwise repeat the work below.
    if (current == m_current_tab)
        return;
    // The files are read when the user leaves the global page, since the other pages show their
    // content. This comes before the filling below, which would otherwise use the old set.
    if (current != tab_global && m_description_list_changed) {
        rebuild_working_set();
        m_description_list_changed = false;
    }
    // An empty list means "not filled yet": whoever changes the set or the variant clears the
    // lists, and the next visit fills them. The entity page has its two root rows after filling,
    // so it is not filled again even if the variant has no objects.
    if (current == tab_variants && lv_groups->topLevelItemCount() == 0) {
        fill_groups();
    } else if (current == tab_signal_selection && lv_entities->topLevelItemCount() == 0) {
        fill_entities();
    } else if (current == tab_memory && lv_memory_list->topLevelItemCount() == 0) {
        fill_memory_list();
    } else if (current == tab_signal_settings) {
        // The order matters: a changed selection clears the table, and the test of the row count
        // then fills it from the updated references.
        apply_pending_selection();
        if (m_table->rowCount() == 0)
            fill_signal_settings();
    }
    m_current_tab = current;
}

void VyrDialogDiagIfSettings::fill_groups()
{
    DescriptionWorkspace *workspace = m_working_set ? m_working_set->workspace() : nullptr;
    if (!workspace)
        return;
    // The layer in use is remembered so that its row can be marked once the tree is built.
    DescriptionLayer *selected = m_working_set->layer();
    QTreeWidgetItem *selected_item = nullptr;
    // Keeps the selection made below from running group_selection_changed() as if the user had
    // chosen a variant.
    const QSignalBlocker blocker(lv_groups);
    // A std::function, because the lambda calls itself for the child layers and needs a name it
    // can capture. A null list ends the recursion, so leaf layers need no special case.
    std::function<void(DescriptionList *, QTreeWidgetItem *)> add_layers = [&](DescriptionList *layers,
                                                                               QTreeWidgetItem *parent) {
        for (int i = 0; layers && i < layers->count(); ++i) {
            auto *layer = static_cast<DescriptionLayer *>(layers->at(i));
            auto *item = new DiagGroupItem(layer);
            if (parent)
                parent->addChild(item);
            else
                lv_groups->addTopLevelItem(item);
            if (layer == selected)
                selected_item = item;
            add_layers(layer->data_list(DescriptionLayer::child_layers_word), item);
        }
    };
    add_layers(workspace->data_list(DescriptionWorkspace::layers_word), nullptr);
    lv_groups->resizeColumnToContents(0);
    if (selected_item) {
        selected_item->setSelected(true);
        lv_groups->setCurrentItem(selected_item);
        // The ancestors are opened first; a row under a closed parent could not be seen after
        // scrolling to it.
        for (QTreeWidgetItem *parent = selected_item->parent(); parent; parent = parent->parent())
            parent->setExpanded(true);
        lv_groups->scrollToItem(selected_item);
    }
}

void VyrDialogDiagIfSettings::group_selection_changed(QTreeWidgetItem *item)
{
    if (!item || !m_working_set)
        return;
    // The cast relies on fill_groups() being the one place that puts rows into this tree, and it
    // creates DiagGroupItem for them.
    DescriptionLayer *layer = static_cast<DiagGroupItem *>(item)->layer();
    // Choosing the current variant again would throw the filled pages away for nothing.
    if (layer == m_working_set->layer())
        return;
    // The selection and the signal settings follow the objects of the new
    // variant: what was chosen so far is kept by name.
    apply_pending_selection();
    // The entity rows and the table are cleared after this and filled again when their pages open.
    // The references are attached to the new layer right away, so they are correct even if those
    // pages are not visited.
    m_working_set->select(layer);
    lv_entities->clear();
    m_measurements = nullptr;
    m_characteristics = nullptr;
    m_table->clear();
    attach_entities();
    lv_memory_list->clear();
    fill_memory_list();
}

// Appends one row per memory segment of the selected layer. It does not clear the list itself, so
// the caller has to make sure it is empty or the segments would appear twice.
void VyrDialogDiagIfSettings::fill_memory_list()
{
    DescriptionLayer *layer = m_working_set ? m_working_set->layer() : nullptr;
    DescriptionList *segments = layer ? layer->data_list(DescriptionLayer::memory_segments_word) : nullptr;
    for (int column : {1, 2})
        lv_memory_list->headerItem()->setTextAlignment(column, Qt::AlignRight);
    for (int i = 0; segments && i < segments->count(); ++i) {
        auto *segment = static_cast<DescriptionMemorySegment *>(segments->at(i));
        auto *item = new QTreeWidgetItem(lv_memory_list);
        item->setText(0, text_of(segment->name()));
        // A segment without a number in this word gets a blank cell. An address of 0x80a0 is shown
        // as 80A0H; the two trailing blanks keep the right-aligned text off the next column.
        if (const DescriptionValue *address = value_at(segment, 4))
            item->setText(1, hex(address).toUpper() + QLatin1String("H  "));
        if (const DescriptionValue *size = value_at(segment, 3))
            item->setText(2, hex(size).toUpper() + QLatin1String("H  "));
        // The words are shown in the order 0, 2, 1: memory type, segment type, attribute.
        item->setText(3,
                      QStringLiteral("%1/%2/%3")
                          .arg(QLatin1String(description_memory_type_text(segment->data_word(0))),
                               QLatin1String(description_segment_type_text(segment->data_word(2))),
                               QLatin1String(description_memory_attribute_text(segment->data_word(1)))));
        for (int column : {1, 2})
            item->setTextAlignment(column, Qt::AlignRight);
    }
    for (int column = 0; column < lv_memory_list->columnCount(); ++column)
        lv_memory_list->resizeColumnToContents(column);
}

// --- Signal selection --------------------------------------------------------------------------

void VyrDialogDiagIfSettings::fill_entities()
{
    // The rows are selected from code below. Unblocked, that would set m_selection_changed and
    // m_references_changed though the user changed nothing.
    const QSignalBlocker blocker(lv_entities);
    // Measurements and characteristics each under a root row of their own:
    // an entity names either, and a characteristic is what calibration writes.
    auto root = [this](const QString &text) {
        // The root is created inside the tree before it is expanded, since expansion is kept by
        // the view the item belongs to.
        auto *item = new QTreeWidgetItem(lv_entities, {text});
        item->setIcon(entity_name, m_object_icon);
        item->setExpanded(true);
        return item;
    };
    m_measurements = root(tr("Measurements"));
    m_characteristics = root(tr("Characteristics"));
    DescriptionLayer *layer = m_working_set ? m_working_set->layer() : nullptr;
    DescriptionList *objects = layer ? layer->data_list(DescriptionLayer::objects_word) : nullptr;
    // The list is walked from its end, so that the rows show it in order.
    for (DescriptionList::Entry *entry = objects ? objects->last_entry() : nullptr; entry; entry = entry->previous) {
        // With a list a, b, c the loop meets c first; as each row goes to position 0, the children
        // end up as a, b, c.
        auto *object = static_cast<DescriptionObject *>(entry->node);
        // Type 1 goes under the measurements, any other type under the characteristics.
        const bool measurement = object->data_word(DescriptionObject::object_type_word) == 1;
        const QString name = text_of(object->name());
        // Created without a parent and then handed to its root, which owns it from there on. The
        // insertion has to come before setSelected() below, which has no effect on an item outside
        // a tree.
        auto *item = new DiagEntitySelectItem(nullptr, name, object);
        (measurement ? m_measurements : m_characteristics)->insertChild(0, item);
        item->setIcon(entity_name, m_object_icon);
        if (const DescriptionValue *address = value_at(object, DescriptionObject::address_word)) {
            const DescriptionValue *extension = value_at(object, DescriptionObject::address_extension_word);
            // An address extension is put in front with a dot: extension 1 and address 0x8000 give
            // 1.8000. Both parts are hexadecimal.
            item->setText(entity_address, extension ? hex(extension) + QLatin1Char('.') + hex(address) : hex(address));
        }
        // A characteristic's bytes are described by its record layout.
        if (const DescriptionNode *data_type = DiagValueCoding::data_type_of(object)) {
            // The size column shows bits, not bytes: a 16-bit value appears as 16.
            item->setText(entity_size, QString::number(data_type->data_word(DescriptionDataType::bit_length_word)));
            item->setText(entity_type, type_text(data_type));
        }
        item->setText(entity_description, text_of(object->long_name()));
        for (int column : {entity_address, entity_size, entity_type})
            item->setTextAlignment(column, Qt::AlignRight);
        // The selection is the visible form of m_references, so objects already chosen start out
        // selected.
        item->setSelected(find_reference(name) != nullptr);
    }
    // Chosen entities that the variant lacks get a row of their own with a null object. They must
    // be selected as well: apply_selection() removes references without a selected row, so they
    // would be lost by merely opening this page and changing something.
    for (const Reference &reference : m_references) {
        if (reference.object)
            continue;
        auto *item = new DiagEntitySelectItem(m_measurements, reference.entry.name, nullptr);
        item->setIcon(entity_name, m_missing_icon);
        item->setSelected(true);
    }
    lv_entities->resizeColumnToContents(entity_name);
}

// Collects the entity rows below both roots, hidden ones included. The roots are not part of it,
// so selecting one chooses no entity. Before the page is filled both pointers are null and the
// list is empty.
QList<DiagEntitySelectItem *> VyrDialogDiagIfSettings::entity_rows() const
{
    QList<DiagEntitySelectItem *> rows;
    for (QTreeWidgetItem *root : {m_measurements, m_characteristics})
        for (int i = 0; root && i < root->childCount(); ++i)
            rows << static_cast<DiagEntitySelectItem *>(root->child(i));
    return rows;
}

void VyrDialogDiagIfSettings::entity_selection_changed()
{
    // The change is just noted here, since a drag over many rows reports often.
    // apply_pending_selection() does the work later and clears this flag, but not
    // m_references_changed.
    m_selection_changed = true;
    m_references_changed = true;
}

void VyrDialogDiagIfSettings::filter_text_changed()
{
    // Restarts the wait at each keystroke, so the rows are filtered one second after the last one.
    // An id of 0 stands for no timer running.
    if (m_filter_timer)
        killTimer(m_filter_timer);
    m_filter_timer = startTimer(1000);
}

void VyrDialogDiagIfSettings::timerEvent(QTimerEvent *event)
{
    // Timers of the base class have to be passed on, or they would be swallowed here.
    if (event->timerId() != m_filter_timer) {
        DialogDiagIfSettingsBase::timerEvent(event);
        return;
    }
    // Timers started with startTimer() repeat until they are killed; this makes the delay fire
    // once.
    killTimer(m_filter_timer);
    m_filter_timer = 0;
    apply_filter_text();
}

void VyrDialogDiagIfSettings::apply_filter_text()
{
    // Before the entity page is filled there is nothing to hide.
    if (!m_measurements)
        return;
    const QString filter = le_filter->text();
    for (DiagEntitySelectItem *item : entity_rows()) {
        // A row stays visible if its name or its description contains the text, with upper and
        // lower case distinguished. An empty filter is contained in any text and so shows the rows
        // again. Hidden rows keep their selection.
        item->setHidden(!item->text(entity_name).contains(filter, Qt::CaseSensitive) &&
                        !item->text(entity_description).contains(filter, Qt::CaseSensitive));
    }
}

void VyrDialogDiagIfSettings::show_all_entities()
{
    // A wait still running would filter the rows again shortly after they were shown.
    if (m_filter_timer) {
        killTimer(m_filter_timer);
        m_filter_timer = 0;
    }
    {
        // Clearing the field would emit textChanged and start a new wait. Its empty filter would
        // then show every row one second later and undo what show_selected_entities() has just
        // hidden.
        const QSignalBlocker blocker(le_filter);
        le_filter->clear();
    }
    for (DiagEntitySelectItem *item : entity_rows())
        item->setHidden(false);
}

void VyrDialogDiagIfSettings::show_selected_entities()
{
    // Removes the filter and its timer first, so the result depends on the selection alone. Rows
    // selected later stay hidden until the button is used again.
    show_all_entities();
    for (DiagEntitySelectItem *item : entity_rows())
        item->setHidden(!item->isSelected());
}

void VyrDialogDiagIfSettings::apply_pending_selection()
{
    // The second test protects the references: without entity rows nothing counts as selected, and
    // apply_selection() would remove the whole list.
    if (!m_selection_changed || !m_measurements)
        return;
    // The table shows the old references, so it is emptied and filled again on the next visit to
    // its page.
    m_table->clear();
    apply_selection();
    m_selection_changed = false;
}

void VyrDialogDiagIfSettings::apply_selection()
{
    // Starts with each reference marked for removal, and a selected row with the same name takes
    // the mark away. With references a, b and rows b, c selected, b loses its mark, c is appended
    // unmarked, and a is erased.
    std::vector<bool> marked(m_references.size(), true);
    for (DiagEntitySelectItem *item : entity_rows()) {
        if (!item->isSelected())
            continue;
        bool found = false;
        // The search goes on after a match, so references that share a name are all kept.
        for (size_t r = 0; r < m_references.size(); ++r)
            if (m_references[r].entry.name == item->name()) {
                marked[r] = false;
                found = true;
            }
        if (!found) {
            // A newly chosen entity starts without a raster and is polled every 1000 ms.
            VyrDiagSettingsDialog::EntityChoice entry;
            entry.name = item->name();
            entry.rate = 1000;
            entry.has_rate = true;
            m_references.push_back({entry, item->object()});
            // Keeps the marks the same length as m_references; the loops over both use one index.
            marked.push_back(false);
        }
    }
    // Erasing from the back leaves the positions still to be visited unchanged. The test compares
    // before it decrements, so the unsigned index stops after 0 instead of wrapping around.
    for (size_t r = m_references.size(); r-- > 0;)
        if (marked[r])
            m_references.erase(m_references.begin() + long(r));

    // Takes over what the table cells hold. Rows are matched by name and not by position, because
    // the references may just have moved.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        Reference *reference = find_reference(m_table->item(row, VyrSignalSettingsTable::name_column)->text());
        if (!reference)
            continue;
        auto *raster = static_cast<DiagRasterItem *>(m_table->item(row, VyrSignalSettingsTable::raster_column));
        reference->entry.raster = raster->raster();
        // A raster takes the place of the polling rate, so the rate cell is not read and the
        // stored rate survives for the time the raster is removed.
        if (!raster->raster().isEmpty()) {
            DescriptionList *events = protocol() ? protocol()->events() : nullptr;
            if (!events && m_interface)
                m_interface->warning_printf("Raster '%s' not found\n", raster->raster().toUtf8().constData());
            continue;
        }
        QTableWidgetItem *rate = m_table->item(row, VyrSignalSettingsTable::rate_column);
        bool ok = false;
        const int value = rate ? rate->text().toInt(&ok) : 0;
        // Text that is no number leaves the stored rate as it was.
        if (ok) {
            reference->entry.rate = value;
            reference->entry.has_rate = true;
        }
    }
}

// --- Signal settings ---------------------------------------------------------------------------

void VyrDialogDiagIfSettings::fill_signal_settings()
{
    // Builds one row per reference in their order. A reference without an object still gets its
    // row and its settings, marked by the icon on the name.
    m_table->setRowCount(int(m_references.size()));
    for (int row = 0; row < int(m_references.size()); ++row) {
        const Reference &reference = m_references[size_t(row)];
        QTableWidgetItem *name = read_only_item(reference.entry.name);
        QTableWidgetItem *description = read_only_item(QString());
        if (reference.object)
            description->setText(text_of(reference.object->long_name()));
        else
            name->setIcon(m_missing_icon);
        // The name cell is the key for later edits: the handlers read it to find the reference,
        // which is why it is read-only.
        m_table->setItem(row, VyrSignalSettingsTable::name_column, name);
        m_table->setItem(
            row, VyrSignalSettingsTable::rate_column,
            new QTableWidgetItem(reference.entry.has_rate ? QString::number(reference.entry.rate) : QString()));
        m_table->setItem(row, VyrSignalSettingsTable::description_column, description);
        auto *raster = new DiagRasterItem(reference.entry.raster, protocol());
        m_table->setItem(row, VyrSignalSettingsTable::raster_column, raster);
        raster->set_raster(reference.entry.raster);
    }
    m_table->resizeColumnToContents(VyrSignalSettingsTable::name_column);
}

// Sends an edited cell to its handler. The context menu calls this too, after it has set cells
// from code.
void VyrDialogDiagIfSettings::signal_settings_value_changed(int row, int column)
{
    if (column == VyrSignalSettingsTable::raster_column)
        raster_cell_changed(row);
    else if (column == VyrSignalSettingsTable::rate_column)
        rate_cell_changed(row);
}

void VyrDialogDiagIfSettings::raster_cell_changed(int row)
{
    Reference *reference = find_reference(m_table->item(row, VyrSignalSettingsTable::name_column)->text());
    if (!reference)
        return;
    auto *raster = static_cast<DiagRasterItem *>(m_table->item(row, VyrSignalSettingsTable::raster_column));
    reference->entry.raster = raster->raster();
    m_references_changed = true;
    // Back from a raster to polling: the cell gets the stored rate again, which was kept while the
    // raster was in use.
    if (raster->raster().isEmpty() && reference->entry.has_rate)
        m_table->item(row, VyrSignalSettingsTable::rate_column)->setText(QString::number(reference->entry.rate));
}

void VyrDialogDiagIfSettings::rate_cell_changed(int row)
{
    Reference *reference = find_reference(m_table->item(row, VyrSignalSettingsTable::name_column)->text());
    if (!reference)
        return;
    reference->entry.rate = m_table->item(row, VyrSignalSettingsTable::rate_column)->text().toInt();
    // Marks the rate as given, so fill_signal_settings() and raster_cell_changed() show it from
    // now on.
    reference->entry.has_rate = true;
    m_references_changed = true;
}

// Builds the menu for the table; the caller runs and deletes it. The object names let an action be
// found without its translated text.
QMenu *VyrDialogDiagIfSettings::make_signal_settings_menu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu_signal_settings"));
    // Several selected cells of one row collapse into one entry of the set. The actions hold a
    // copy of this function and call it when triggered, so they act on the selection of that
    // moment.
    auto selected_rows = [this] {
        std::set<int> rows;
        for (const QModelIndex &index : m_table->selectionModel()->selectedIndexes())
            rows.insert(index.row());
        return rows;
    };
    QMenu *polling = menu->addMenu(tr("Set Polling Rate"));
    polling->setObjectName(QStringLiteral("menu_polling_rate"));
    for (int rate : {1000, 500, 100, 50, 10})
        connect(polling->addAction(QStringLiteral("%1ms").arg(rate)), &QAction::triggered, this,
                [this, rate, selected_rows] {
                    for (int row : selected_rows()) {
                        // The raster is removed first because it has precedence over the rate.
                        // Reporting that change writes the old rate into the cell, so the new
                        // number must be set afterwards: going from 500 to 100, the cell briefly
                        // shows 500 and then 100.
                        static_cast<DiagRasterItem *>(m_table->item(row, VyrSignalSettingsTable::raster_column))
                            ->set_raster(QString());
                        signal_settings_value_changed(row, VyrSignalSettingsTable::raster_column);
                        m_table->item(row, VyrSignalSettingsTable::rate_column)->setText(QString::number(rate));
                        signal_settings_value_changed(row, VyrSignalSettingsTable::rate_column);
                    }
                });
    // A temporary item, not placed in the table, that serves just to ask for the event names of
    // the protocol. Without events the raster submenu is left out.
    DiagRasterItem probe(QString(), protocol());
    const QStringList events = probe.event_names();
    if (!events.isEmpty()) {
        QMenu *raster = menu->addMenu(tr("Set Raster"));
        raster->setObjectName(QStringLiteral("menu_raster"));
        for (const QString &event : events)
            connect(raster->addAction(event), &QAction::triggered, this, [this, event, selected_rows] {
                for (int row : selected_rows()) {
                    static_cast<DiagRasterItem *>(m_table->item(row, VyrSignalSettingsTable::raster_column))
                        ->set_raster(event);
                    signal_settings_value_changed(row, VyrSignalSettingsTable::raster_column);
                }
            });
    }
    menu->addSeparator();
    connect(add_named_action(menu, tr("Select All"), "action_select_all", true), &QAction::triggered, m_table,
            &QTableWidget::selectAll);
    return menu;
}

void VyrDialogDiagIfSettings::signal_settings_show_context_menu(const QPoint &)
{
    exec_menu(make_signal_settings_menu());
}

// --- Files -------------------------------------------------------------------------------------

namespace {

// Leaves the field as it is when the result is empty, so a cancelled choice does not erase a path.
void choose_readable_into(QWidget *parent, QLineEdit *field, const QString &caption, const QString &start,
                          const QString &filter)
{
    const QString file = readable_file(parent, choose_interface_file(parent, caption, start, filter));
    if (!file.isEmpty())
        field->setText(file);
}

} // namespace

void VyrDialogDiagIfSettings::open_script_file_dialog()
{
    choose_readable_into(this, le_script_file, tr("Select Signal File"), QString(),
                         tr("Signal files (*.sig);;All files (*)"));
}

void VyrDialogDiagIfSettings::open_symbol_file_dialog()
{
    choose_readable_into(this, le_symbol_file, tr("Select Symbol File"), le_symbol_file->text(),
                         tr("IEEE Files (*.695);;MAP Files (*.map);;All Files (*)"));
}

void VyrDialogDiagIfSettings::open_dll_file_dialog()
{
    choose_readable_into(this, le_dll_file, tr("Select Symbol File"), le_dll_file->text(),
                         tr("Shared Objects (*.so);;DLL Files (*.dll);;All Files (*)"));
}

// Asks for a file to write and completes its suffix. With .sig and .txt accepted, "run" becomes
// "run.sig", "RUN.TXT" stays, and "run.dbc" becomes "run.dbc.sig". The list must not be empty, its
// suffixes must be lower case, and its first one is the default.
void VyrDialogDiagIfSettings::choose_output_file(QLineEdit *field, const QString &caption, const QString &filter,
                                                 const QStringList &kept)
{
    QString file = choose_interface_save_file(this, caption, field->text(), filter);
    if (file.isEmpty())
        return;
    const QString lower = file.toLower();
    if (std::none_of(kept.begin(), kept.end(), [&lower](const QString &suffix) { return lower.endsWith(suffix); }))
        file += kept.front();
    field->setText(file);
}

void VyrDialogDiagIfSettings::open_dbc_file_dialog()
{
    choose_output_file(le_dbc_file, tr("Select DBC File"), tr("DBC Files (*.dbc);;All Files (*)"), {".dbc"});
}

void VyrDialogDiagIfSettings::open_gen_script_file_dialog()
{
    choose_output_file(le_gen_script_file, tr("Select SIG File"), tr("SIG Files (*.sig);;All Files (*)"),
                       {".sig", ".txt"});
}

void VyrDialogDiagIfSettings::open_gen_suppl_file_dialog()
{
    choose_output_file(le_gen_suppl_file, tr("Select Supplementary Description File"),
                       tr("Supplemtary Files (*.sup);;All Files (*)"), {".sup", ".suppl"});
}

void VyrDialogDiagIfSettings::open_db_file_dialog()
{
    // Several files can be chosen at once, starting from the current entry. Each is checked on its
    // own, so an unreadable one does not hold back the others, and add_description_file() sorts
    // out those already listed.
    QListWidgetItem *current = lb_db_files->currentItem();
    const QStringList files =
        choose_interface_files(this, tr("Select Description File"), current ? current->text() : QString(),
                               tr("Description Files (*.odx *.a2l);;All Files (*)"));
    for (const QString &file : files) {
        const QString readable = readable_file(this, file);
        if (!readable.isEmpty())
            add_description_file(readable);
    }
}

// --- Path menus --------------------------------------------------------------------------------

void VyrDialogDiagIfSettings::exec_menu(QMenu *menu)
{
    // Owns the menu for the time it is open. exec() returns after the chosen action has run, so
    // the deletion cannot cut an action short.
    std::unique_ptr<QMenu> owned(menu);
    owned->exec(QCursor::pos());
}

QMenu *VyrDialogDiagIfSettings::make_field_menu(QLineEdit *field)
{
    // The editor opens script and symbol files only.
    const bool editable = field == le_script_file || field == le_symbol_file;
    // Drops the three characters of the prefix: le_dll_file gives menu_dll_file. The array is a
    // local variable because constData() points into it during the call below.
    const QByteArray name = "menu_" + field->objectName().mid(3).toLatin1();
    return make_path_menu(this, field, name.constData(), editable ? QStringLiteral("dax") : QString());
}

// Builds the menu for the current description file. The actions capture the row and its text as
// they are now, so the menu is meant to be run at once and then discarded, before the list
// changes.
QMenu *VyrDialogDiagIfSettings::make_db_menu(bool with_edit)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu_db"));
    QListWidgetItem *item = lb_db_files->currentItem();
    const QString text = item ? item->text() : QString();
    connect(add_named_action(menu, tr("Clear"), "action_clear", lb_db_files->count() > 0), &QAction::triggered, this,
            &VyrDialogDiagIfSettings::clear_db_file_list);
    connect(add_named_action(menu, tr("Remove Item"), "action_remove", item), &QAction::triggered, this, [this, item] {
        // takeItem() releases the row from the list without deleting it, hence the delete.
        delete lb_db_files->takeItem(lb_db_files->row(item));
        set_db_file_list_changed();
    });
    connect(add_named_action(menu, tr("Copy Selected Text to Clipboard"), "action_copy", item), &QAction::triggered,
            this, [text] { QApplication::clipboard()->setText(text); });
    menu->addSeparator();
    // Offered when it would change something: an entry that is already absolute leaves the action
    // disabled.
    connect(add_named_action(menu, tr("Make absolute path"), "action_absolute", item && text != absolute_path(text)),
            &QAction::triggered, this, [this, item, text] {
                // Changing the text of a row is not connected to anything here, so the list is
                // marked as changed by hand. The same holds for the relative path.
                item->setText(absolute_path(text));
                set_db_file_list_changed();
            });
    // An empty result disables the action, which covers both a missing row and a path with no
    // relative form.
    const QString relative = text.isEmpty() ? QString() : relative_path(text);
    connect(add_named_action(menu, tr("Make relative path"), "action_relative", item && !relative.isEmpty()),
            &QAction::triggered, this, [this, item, relative] {
                item->setText(relative);
                set_db_file_list_changed();
            });
    if (with_edit) {
        menu->addSeparator();
        connect(add_named_action(menu, tr("Edit"), "action_edit", item), &QAction::triggered, this,
                [this, text] { edit_file_in_program(QStringLiteral("dax"), text, this); });
    }
    return menu;
}

void VyrDialogDiagIfSettings::open_symbol_context_menu()
{
    exec_menu(make_field_menu(le_symbol_file));
}

void VyrDialogDiagIfSettings::open_script_context_menu()
{
    exec_menu(make_field_menu(le_script_file));
}

void VyrDialogDiagIfSettings::open_dll_context_menu()
{
    exec_menu(make_field_menu(le_dll_file));
}

void VyrDialogDiagIfSettings::open_dbc_context_menu()
{
    exec_menu(make_field_menu(le_dbc_file));
}

void VyrDialogDiagIfSettings::open_gen_script_context_menu()
{
    exec_menu(make_field_menu(le_gen_script_file));
}

void VyrDialogDiagIfSettings::open_gen_suppl_context_menu()
{
    exec_menu(make_field_menu(le_gen_suppl_file));
}

void VyrDialogDiagIfSettings::open_db_context_menu()
{
    exec_menu(make_db_menu(true));
}

void VyrDialogDiagIfSettings::open_db_listbox_context_menu(const QPoint &pos)
{
    // A click on a row makes it current, since the menu works on the current row. A click on the
    // free area keeps the one chosen before.
    if (QListWidgetItem *item = lb_db_files->itemAt(pos))
        lb_db_files->setCurrentItem(item);
    exec_menu(make_db_menu(false));
}

void VyrDialogDiagIfSettings::help_context()
{
    emit activate_help_context(QStringLiteral("DiagIfSettingsDialog"));
}
