/*
 * Shows what one diagnostic interface offers: services and their parameters, measurement objects,
 * memory pages, signal values, flash files and uploads. set_dif binds the interface and rebuilds
 * the views; memory_image and uploading ask DiagMemoryAccess at each use instead of keeping an
 * answer. While measuring, each value row's listener collects values, and update_signals moves
 * them into the list along with raw bytes and upload progress. state_changed derives the buttons'
 * enabled state from the lists. create restores a saved window and has to bind the interface
 * before it applies signals, files and upload settings.
 */
#include "windows/diag/vyr_diag_window.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/memory_image.h"
#include "core/path_util.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "settings/save_file.h"
#include "settings/text_util.h"
#include "widgets/hexedit/qhexedit.h"
#include "windows/diag/diag_memory_access.h"
#include "windows/diag/diag_parameter_text.h"
#include "windows/diag/diag_window_items.h"
#include "windows/diag/interface_window_menu.h"
#include "windows/diag/window_diag.h"
#include "windows/signals/vyr_signal_select.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

#include <array>

namespace {

constexpr int max_raw_bytes = 256;
constexpr int raw_bytes_per_line = 16;
const char *const no_memory_text = "NO MEMORY AVAILABLE";
// A flash container's records: 512 bytes, a data record carries up to 506.
constexpr int container_record_size = 512;
// 512 bytes less the 6 in front of the data: a four-letter tag and a two-byte count.
constexpr int container_data_bytes = 506;

// The pictures of the window, drawn once.
struct DiagIcons
{
    QPixmap window;
    QPixmap measurement;
    QPixmap services;
    QPixmap service;
    QPixmap request;
    QPixmap positive;
    QPixmap negative;
    QPixmap invalid;
};

QPixmap draw_icon(int size, const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter);
    return pixmap;
}

// Built on the first call and not at program start, because pixmaps can exist only once the
// application object does. Later calls return the same set, so the reference stays valid.
const DiagIcons &icons()
{
    static const DiagIcons made = [] {
        DiagIcons set;
        // A chip with its pins.
        set.window = draw_icon(16, [](QPainter &p) {
            p.fillRect(4, 3, 8, 10, QColor(0x40, 0x40, 0x40));
            p.setPen(QColor(0xc0, 0xc0, 0xc0));
            for (int y = 4; y < 13; y += 3) {
                p.drawLine(1, y, 3, y);
                p.drawLine(12, y, 14, y);
            }
            p.fillRect(6, 5, 4, 2, Qt::green);
        });
        // A gauge needle over a scale.
        set.measurement = draw_icon(16, [](QPainter &p) {
            p.setPen(Qt::darkBlue);
            p.drawArc(2, 4, 12, 12, 0, 180 * 16);
            p.setPen(QPen(Qt::red, 2));
            p.drawLine(8, 10, 12, 5);
        });
        set.services = draw_icon(16, [](QPainter &p) {
            p.fillRect(2, 2, 12, 12, QColor(0xff, 0xe0, 0x80));
            p.setPen(Qt::black);
            p.drawRect(2, 2, 11, 11);
        });
        set.service = draw_icon(16, [](QPainter &p) {
            p.setBrush(Qt::darkCyan);
            p.drawEllipse(3, 3, 10, 10);
        });
        // An arrow to the ECU.
        set.request = draw_icon(16, [](QPainter &p) {
            p.setPen(QPen(Qt::blue, 2));
            p.drawLine(2, 8, 13, 8);
            p.drawLine(9, 4, 13, 8);
            p.drawLine(9, 12, 13, 8);
        });
        set.positive = draw_icon(16, [](QPainter &p) {
            p.setPen(QPen(Qt::darkGreen, 2));
            p.drawPolyline(QPolygon({QPoint(2, 8), QPoint(6, 12), QPoint(14, 3)}));
        });
        set.negative = draw_icon(16, [](QPainter &p) {
            p.setPen(QPen(Qt::red, 2));
            p.drawLine(3, 3, 13, 13);
            p.drawLine(13, 3, 3, 13);
        });
        set.invalid = draw_icon(16, [](QPainter &p) {
            p.setBrush(Qt::yellow);
            p.setPen(Qt::black);
            p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 14), QPoint(1, 14)}));
            p.drawLine(8, 5, 8, 10);
            p.drawPoint(8, 12);
        });
        return set;
    }();
    return made;
}

QStringList choose_files(QWidget *parent, const QString &caption, const QString &filter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setObjectName(QStringLiteral("open_memory_files"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

void show_error(QWidget *parent, const QString &caption, const QString &text)
{
    QMessageBox::critical(parent, caption, text);
}

// Asks at the mouse pointer and blocks until the menu closes. exec returns the entry picked, or
// null when the menu is dismissed, so only the second entry gives true.
bool copy_only_selected(QWidget *parent)
{
    QMenu menu(parent);
    menu.addAction(VyrDiagWindow::tr("All values"));
    QAction *selected = menu.addAction(VyrDiagWindow::tr("Only selected values"));
    return menu.exec(QCursor::pos()) == selected;
}

// Null for a null pointer and for an interface of another type, so callers need only one test.
// Type name and dynamic_cast both have to agree.
VyrDiagIf *as_diag_if(VyrSignalIf *signal_if)
{
    return signal_if && signal_if->type_name() == "Diag" ? dynamic_cast<VyrDiagIf *>(signal_if) : nullptr;
}

// The measurement object that a signal maps, or null.
const DescriptionNode *signal_object(const SignalRecord *signal)
{
    // Other kinds of description object count as none; the static_cast in update_value rests on
    // this.
    DescriptionNode *object = signal ? signal->description_ref() : nullptr;
    return object && object->kind() == DescriptionObject::kind_number ? object : nullptr;
}

// Lower-case hexadecimal with an H behind it and no padding: 4096 becomes 1000H, 31 becomes 1fH.
QString hex_h(uint32_t value)
{
    return QString::number(value, 16) + "H";
}

void set_text(QTreeWidgetItem *item, int column, const QString &text)
{
    if (item->text(column) != text)
        item->setText(column, text);
}

// The raw bytes as "%02x " each, a line break after every 16th when more follow.
QString raw_text(const uint8_t *bytes, int count)
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    text.reserve(count * 3 + count / raw_bytes_per_line);
    for (int i = 0; i < count; ++i) {
        // The break goes before a byte, not after one: byte 16 starts a second line, while a text
        // of exactly 16 bytes ends without a break.
        if (i > 0 && i % raw_bytes_per_line == 0)
            text += '\n';
        text += QLatin1Char(digits[bytes[i] >> 4]);
        text += QLatin1Char(digits[bytes[i] & 0xf]);
        text += ' ';
    }
    return text;
}

// Stores value most significant byte first: 12345678 hexadecimal becomes 12 34 56 78. The record
// must already hold the four bytes from at on, since they are overwritten in place.
void put_big_endian(QByteArray &record, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        record[at + i] = char(value >> (24 - 8 * i));
}

// Writes the page as a flash container that read_image_file reads back: a
// "BEG " record with the start address and the length, then the bytes in
// "DATA" records.
bool write_flash_container(const QString &path, const NamedMemoryPage &page)
{
    // A page of 1000 bytes gives three records: BEG, DATA with 506 bytes and DATA with 494, 1536
    // bytes in all. An empty page leaves only the BEG record.
    QByteArray record(container_record_size, '\0');
    record.replace(0, 4, "BEG ");
    put_big_endian(record, 12, page.start());
    put_big_endian(record, 20, page.length());
    QByteArray file = record;
    const QByteArray bytes = page.to_bytes();
    for (int at = 0; at < bytes.size(); at += container_data_bytes) {
        const int count = std::min(container_data_bytes, int(bytes.size()) - at);
        // One buffer serves all records; zeroing it keeps bytes of the previous record out of the
        // tail of a shorter one. fill without a size leaves the length at 512.
        record.fill('\0');
        record.replace(0, 4, "DATA");
        record[4] = char(count >> 8);
        record[5] = char(count);
        record.replace(6, count, bytes.mid(at, count));
        file += record;
    }
    return save_file(path, file.toStdString()) == 0;
}

// The services of the layer, else of the nearest parent layer that has some.
DescriptionList *services_of(const DescriptionLayer *layer)
{
    // The first list found ends the climb, even an empty one; the lists of several layers are not
    // merged. A null layer gives null.
    for (; layer; layer = layer->parent())
        if (DescriptionList *list = layer->data_list(DescriptionLayer::services_word))
            return list;
    return nullptr;
}

} // namespace

// One table for the whole program, returned by reference: replacing an entry changes that dialog
// for every diagnostics window, since they call the three functions through it.
VyrDiagWindow::Desktop &VyrDiagWindow::desktop()
{
    static Desktop functions{&choose_files, &show_error, &copy_only_selected};
    return functions;
}

// Creates the form, wires the lists and buttons, adds the interface combo box to the tool bar and
// then binds the first diagnostic interface. The binding comes after the widgets because set_dif
// writes to the form and the combo box.
VyrDiagWindow::VyrDiagWindow(QWidget *parent) : VyrDataWindow(class_key_text, parent)
{
    setWindowIcon(icons().window);
    set_update_rate(250);
    set_help_key(QStringLiteral("DiagWindow"));
    m_form = new WindowDiag(this, "diag_window");
    setMinimumHeight(30);

    QTreeWidget *values = m_form->lv_values;
    QTreeWidget *uploads = m_form->lv_upload_pages;
    connect(m_form->lv_files, &QTreeWidget::itemSelectionChanged, this, &VyrDiagWindow::state_changed);
    connect(values, &QTreeWidget::itemSelectionChanged, this, &VyrDiagWindow::state_changed);
    connect(uploads, &QTreeWidget::itemSelectionChanged, this, &VyrDiagWindow::state_changed);
    // Ticking a page or typing a file name arrives here as itemChanged, and both decide which
    // upload buttons are enabled.
    connect(uploads, &QTreeWidget::itemChanged, this, &VyrDiagWindow::state_changed);
    connect(uploads, &QTreeWidget::itemActivated, this, &VyrDiagWindow::upload_change_filename);
    // textActivated comes only from the user's choice; setCurrentText and addItem elsewhere in
    // this class do not run select_page.
    connect(m_form->cb_mem_page, &QComboBox::textActivated, this, &VyrDiagWindow::select_page);
    connect(m_form->pb_add_file, &QPushButton::clicked, this, QOverload<>::of(&VyrDiagWindow::add_file));
    connect(m_form->pb_reload_files, &QPushButton::clicked, this, &VyrDiagWindow::reload_files);
    connect(m_form->pb_delete_file, &QPushButton::clicked, this, &VyrDiagWindow::remove_selected_files);
    connect(m_form->pb_add_value, &QPushButton::clicked, this, &VyrDiagWindow::open_signal_dialog);
    connect(m_form->pb_delete_value, &QPushButton::clicked, this, &VyrDiagWindow::remove_selected_values);
    connect(m_form->pb_move_values_up, &QPushButton::clicked, this, &VyrDiagWindow::move_selected_values_up);
    connect(m_form->pb_move_values_down, &QPushButton::clicked, this, &VyrDiagWindow::move_selected_values_down);
    connect(m_form->pb_update_values, &QPushButton::clicked, this, &VyrDiagWindow::update_signals);
    connect(m_form->pb_copy_values_to_clipboard, &QPushButton::clicked, this,
            QOverload<>::of(&VyrDiagWindow::copy_values_to_clipboard));
    connect(m_form->pb_interface_configuration, &QPushButton::clicked, this,
            &VyrDiagWindow::show_sd_diag_configuration);
    connect(m_form->pb_change_upload_filename, &QPushButton::clicked, this, &VyrDiagWindow::upload_change_filename);
    connect(m_form->pb_start_upload, &QPushButton::clicked, this, &VyrDiagWindow::upload_start);
    connect(m_form->pb_cancel_upload, &QPushButton::clicked, this, &VyrDiagWindow::upload_cancel);
    connect(m_form->pb_save_upload, &QPushButton::clicked, this, &VyrDiagWindow::upload_save_to_file);
    connect(m_form->lv_services, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item) { service_selection_changed(item); });
    connect(m_form->table_parameters, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { parameter_selection_changed(row, column); });
    connect(m_form->lv_entities, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item) { entity_selection_changed(item); });

    m_form->table_parameters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (QTreeWidget *list : {m_form->lv_files, values, uploads})
        list->setSortingEnabled(false);
    // Filenames are renamed only through "Change Filename" or Return.
    uploads->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const Qt::Alignment right_middle = Qt::AlignRight | Qt::AlignVCenter;
    for (int column : {int(FileStart), int(FileLength)})
        m_form->lv_files->headerItem()->setTextAlignment(column, right_middle);
    for (int column : {int(UploadStart), int(UploadSize)})
        uploads->headerItem()->setTextAlignment(column, right_middle);
    values->headerItem()->setTextAlignment(ValueName, Qt::AlignLeft | Qt::AlignTop);
    for (int column : {int(ValueAddress), int(ValueSize)})
        values->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignTop);
    // Services and DTCs are shown but not sent: the window has no road to
    // the ECU's diagnostic services, so their controls say so instead of
    // doing nothing.
    const QString not_sent = tr("Not available: the diagnostics window shows services and DTCs but does not "
                                "send diagnostic requests.");
    const QList<QWidget *> unsent_controls{m_form->le_request_data, m_form->pb_execute_service, m_form->pb_read_dtcs,
                                           m_form->pb_clear_dtcs};
    for (QWidget *control : unsent_controls) {
        control->setEnabled(false);
        control->setToolTip(not_sent);
    }

    VyrToolBar *bar = tool_bar();
    m_interface_combo = new QComboBox(bar);
    m_interface_combo->setObjectName(QStringLiteral("interface_combo"));
    m_interface_combo->setToolTip(tr("<p><h3>Select DiagIf Interface</h3>Allows you to select the diagnostic "
                                     "interface from which memory contents should be displayed.</p>"));
    bar->addWidget(m_interface_combo);
    bar->add_separator();
    create_standard_tool_buttons();
    // activated, unlike currentIndexChanged, stays silent when code sets the index. set_dif and
    // update_source_list can therefore move the combo box without binding an interface again.
    connect(m_interface_combo, QOverload<int>::of(&QComboBox::activated), this,
            &VyrDiagWindow::combo_selection_changed);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this,
            [this, bar](const QPoint &position) { show_context_menu(bar->mapToGlobal(position)); });
    insert_tool_widget(m_form);

    // The combo box is still empty here, so set_dif finds no entry to select. update_source_list
    // below fills it and picks the entry of the bound interface.
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next())
        if (VyrDiagIf *dif = as_diag_if(signal_if)) {
            set_dif(dif);
            break;
        }
    m_form->table_parameters->setRowCount(0);
    setGeometry(50, 50, 649, 229);
    state_changed();
    update_source_list();
    update_upload_list();
    // Equal panes; the splitter scales them to its width once it is shown.
    QList<int> sizes = m_form->splitter_services->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // Three panes with 600 pixels together would get 200 each. The lower bound of 1 keeps the
    // panes equal and above size 0, which a splitter takes as hidden, when the total is still 0.
    for (int &size : sizes)
        size = std::max(1, total / std::max(1, int(sizes.size())));
    m_form->splitter_services->setSizes(sizes);
    m_form->splitter_services->setChildrenCollapsible(true);
    m_form->splitter_parameters->setChildrenCollapsible(true);
}

VyrDiagWindow::~VyrDiagWindow()
{
    m_interfaces.clear();
}

// Null without a bound interface, memory access or image. A result that is not null proves that
// m_dif and diag_memory_access() are set, which update_signals and upload_start rely on when they
// use both.
MemoryImage *VyrDiagWindow::memory_image() const
{
    DiagMemoryAccess *access = diag_memory_access();
    return m_dif && access ? access->memory_image(m_dif) : nullptr;
}

bool VyrDiagWindow::uploading() const
{
    DiagMemoryAccess *access = diag_memory_access();
    return m_dif && access && access->uploading(m_dif);
}

// --- Binding ---------------------------------------------------------------------------------------

void VyrDiagWindow::set_dif(VyrDiagIf *dif)
{
    // Binding the same interface again keeps the value rows and the views;
    // interface_configuration_changed rebuilds the views of an interface that stays bound.
    if (dif == m_dif)
        return;
    // Must be set before the update calls below, which read the interface and its memory image
    // through m_dif.
    m_dif = dif;
    if (dif) {
        const int index = m_interface_combo->findText(QString::fromStdString(dif->name()));
        if (index >= 0)
            m_interface_combo->setCurrentIndex(index);
    }
    QTreeWidget *files = m_form->lv_files;
    // The file rows stay, but say that they lie in no page until load_file reads them into the new
    // interface's memory.
    for (int i = 0; i < files->topLevelItemCount(); ++i)
        files->topLevelItem(i)->setText(FilePage, QString::fromLatin1(no_memory_text));
    // The value rows go, since their signals were looked up in the former interface's list;
    // deleting a row also detaches its listener.
    m_form->lv_values->clear();
    update_upload_list();
    build_services_view();
    build_entities_view();
    update_memory_pages();
    state_changed();
}

// Refills the combo box and m_interfaces together, since the map's keys are combo box indices.
// Entry 0 is blank and has no key: looking it up gives null, which means no interface.
void VyrDiagWindow::update_source_list()
{
    m_interface_combo->clear();
    m_interfaces.clear();
    m_interface_combo->addItem(QString());
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next())
        if (VyrDiagIf *dif = as_diag_if(signal_if)) {
            m_interface_combo->addItem(QString::fromStdString(dif->name()));
            // The entry just added is the last one: with the blank entry and one interface, count
            // is 2 and the key 1.
            m_interfaces.insert(m_interface_combo->count() - 1, dif);
        }
    m_interface_combo->setCurrentIndex(
        m_dif ? std::max(0, m_interface_combo->findText(QString::fromStdString(m_dif->name()))) : 0);
    state_changed();
}

// Takes an index into the combo box, from the combo box itself or from the context menu. The blank
// entry finds no interface and so unbinds the present one.
void VyrDiagWindow::combo_selection_changed(int id)
{
    VyrDiagIf *dif = m_interfaces.value(id, nullptr);
    debug_trace("VyrDiagWindow::combo_selection_changed: id=%d, %s %d", id, dif ? dif->name().c_str() : "(null)",
                dif ? 1 : 0);
    set_dif(dif);
}

// A new interface is bound only when none is; one of another type gives null and leaves the window
// unbound. The combo box is refilled either way.
void VyrDiagWindow::add_interface(const QString &interface_id)
{
    if (!m_dif)
        set_dif(as_diag_if(find_signal_if_by_id(interface_id.toLatin1().constData())));
    update_source_list();
}

// When the bound interface goes, set_dif(nullptr) has already emptied the value list and the loop
// finds no rows. Otherwise the loop deletes those whose signal belongs to this interface,
// backwards because a deletion moves the later rows up.
void VyrDiagWindow::remove_interface(const QString &interface_id)
{
    const std::string id = interface_id.toStdString();
    if (m_dif && m_dif->make_id() == id)
        set_dif(nullptr);
    QTreeWidget *values = m_form->lv_values;
    for (int i = values->topLevelItemCount() - 1; i >= 0; --i) {
        auto *item = static_cast<DiagValueItem *>(values->topLevelItem(i));
        VyrSignalIf *owner = item->signal() ? item->signal()->owner() : nullptr;
        if (owner && owner->make_id() == id)
            delete item;
    }
    update_source_list();
}

// The description model may have changed with the configuration, so the service and measurement
// rows, which hold plain pointers into it, are built anew. This happens for any interface id; only
// the marking of value rows is limited to the given one.
void VyrDiagWindow::interface_configuration_changed(const QString &interface_id)
{
    const std::string id = interface_id.toStdString();
    QTreeWidget *values = m_form->lv_values;
    for (int i = 0; i < values->topLevelItemCount(); ++i) {
        auto *item = static_cast<DiagValueItem *>(values->topLevelItem(i));
        SignalRecord *signal = item->signal();
        if (!signal || !signal->owner() || signal->owner()->make_id() != id)
            continue;
        debug_trace("signal changed (If): name=%s, valid=%d", signal->name(),
                    int(signal->has_flag(SignalRecord::DefinedByCompile)));
        mark_validity(item);
    }
    build_services_view();
    build_entities_view();
    update_memory_pages();
    update_source_list();
    update_upload_list();
}

void VyrDiagWindow::show_sd_diag_configuration()
{
    if (m_dif)
        m_dif->configure(this);
}

// --- Services --------------------------------------------------------------------------------------

void VyrDiagWindow::build_services_view()
{
    QTreeWidget *list = m_form->lv_services;
    list->clear();
    // Reset before the early returns below, so that without an interface, layer or services no
    // current node is left from the former model.
    m_current_service = m_current_request = m_current_response = m_current_parameter = nullptr;
    m_form->tb_definition->clear();
    if (!m_dif) {
        debug_trace("build_services_view (): 'dif' missing");
        return;
    }
    DescriptionLayer *group = m_dif->selected_layer();
    if (!group) {
        debug_trace("build_services_view (): 'ph_group' missing");
        return;
    }
    DescriptionList *services = services_of(group);
    if (!services) {
        debug_trace("build_services_view (): 'ph_services' missing");
        return;
    }
    const DiagIcons &pictures = icons();
    auto *root = new QTreeWidgetItem(list, {tr("Services")});
    root->setIcon(0, pictures.services);
    // Name, long name and description go into the three columns. A null pixmap leaves the row
    // without an icon, as for responses that are neither positive nor negative.
    const auto fill = [](QTreeWidgetItem *row, const DescriptionNode *node, const QPixmap &icon) {
        DescriptionString description;
        node->description(description);
        row->setText(0, diag_text::utf8(node->name()));
        row->setText(1, diag_text::utf8(node->long_name()));
        row->setText(2, diag_text::utf8(description));
        if (!icon.isNull())
            row->setIcon(0, icon);
    };
    for (int i = 0; i < services->count(); ++i) {
        DescriptionNode *service = services->at(i);
        if (!service)
            continue;
        DescriptionNode *request = service->data_ref(0);
        // The service's own row carries the request too, so selecting it shows the same parameters
        // as its request row.
        fill(new DiagServiceItem(root, service, request, nullptr), service, pictures.service);
        QTreeWidgetItem *service_row = root->child(root->childCount() - 1);
        if (request)
            fill(new DiagServiceItem(service_row, service, request, nullptr), request, pictures.request);
        if (DescriptionList *responses = service->data_list(1))
            for (int r = 0; r < responses->count(); ++r) {
                DescriptionNode *response = responses->at(r);
                if (!response)
                    continue;
                const int kind = response->data_word(1);
                fill(new DiagServiceItem(service_row, service, nullptr, response), response,
                     kind == DiagServiceItem::positive_response       ? pictures.positive
                         : kind == DiagServiceItem::negative_response ? pictures.negative
                                                                      : QPixmap());
            }
    }
    root->setExpanded(true);
    for (int column = 0; column < list->columnCount(); ++column)
        list->resizeColumnToContents(column);
}

// Remembers the nodes of the chosen row and fills the table with the parameters of its structure.
// The dynamic_cast gives null for the Services root and for no selection; both end with an empty
// table.
void VyrDiagWindow::service_selection_changed(QTreeWidgetItem *item)
{
    auto *row = dynamic_cast<DiagServiceItem *>(item);
    m_current_service = row ? row->service() : nullptr;
    m_current_request = row ? row->request() : nullptr;
    m_current_response = row ? row->response() : nullptr;
    m_current_parameter = nullptr;
    update_parameter_description();
    QTableWidget *table = m_form->table_parameters;
    DescriptionNode *structure = row ? row->structure() : nullptr;
    DescriptionList *parameters = structure ? structure->data_list(DescriptionStructure::parameters_word) : nullptr;
    if (!structure) {
        table->setRowCount(0);
        debug_trace("No PhStructure");
        return;
    }
    const int count = parameters ? parameters->count() : 0;
    table->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        DescriptionNode *parameter = parameters->at(i);
        if (!parameter)
            continue;
        // Column 0 carries the parameter node, which parameter_selection_changed reads back; the
        // other columns are text only. setItem takes ownership of the new item and deletes the one
        // it replaces.
        table->setItem(i, 0, new DiagParameterItem(parameter));
        table->setItem(
            i, 1,
            new QTableWidgetItem(QString::fromLatin1(description_parameter_semantic_text(parameter->data_word(0)))));
        const DescriptionNode *type = parameter->data_ref(3);
        table->setItem(i, 2, new QTableWidgetItem(type ? diag_text::utf8(type->name()) : QString()));
        table->setItem(i, 3, new QTableWidgetItem(diag_text::parameter_position(parameter)));
        table->setItem(i, 4, new QTableWidgetItem(diag_text::parameter_data(parameter)));
    }
}

void VyrDiagWindow::parameter_selection_changed(int row, int column)
{
    debug_trace("par_sel: %d, %d", row, column);
    // The node hangs on column 0, whichever cell of the row is current. Row -1, sent when no cell
    // is, has no item and clears the current parameter.
    auto *item = dynamic_cast<DiagParameterItem *>(m_form->table_parameters->item(row, 0));
    m_current_parameter = item ? item->parameter() : nullptr;
    update_parameter_description();
}

void VyrDiagWindow::update_parameter_description()
{
    m_form->tb_definition->setHtml(diag_text::parameter_definition(m_current_parameter));
}

// --- Measurement objects and memory pages ----------------------------------------------------------

void VyrDiagWindow::build_entities_view()
{
    QTreeWidget *list = m_form->lv_entities;
    list->clear();
    if (!m_dif) {
        debug_trace("build_entities_view (): 'dif' missing");
        return;
    }
    DescriptionLayer *group = m_dif->selected_layer();
    if (!group) {
        debug_trace("build_entities_view (): 'ph_group' missing");
        return;
    }
    DescriptionList *objects = group->data_list(DescriptionLayer::objects_word);
    if (!objects) {
        debug_trace("build_entities_view (): 'ph_entities' missing");
        return;
    }
    for (int column : {1, 2, 3})
        list->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    list->setSortingEnabled(false);
    const QPixmap &icon = icons().measurement;
    auto *root = new QTreeWidgetItem(list, {tr("Measurements")});
    root->setIcon(0, icon);
    for (int i = 0; i < objects->count(); ++i) {
        DescriptionNode *object = objects->at(i);
        if (!object)
            continue;
        auto *row = new DiagEntityItem(root, object);
        row->setIcon(0, icon);
        row->setText(0, diag_text::utf8(object->name()));
        row->setText(1, diag_text::object_address(object));
        row->setText(2, diag_text::object_size(object));
        row->setText(3, diag_text::object_type(object));
        row->setText(4, diag_text::utf8(object->long_name()));
        for (int column : {1, 2, 3})
            row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    root->setExpanded(true);
    for (int column = 0; column < list->columnCount(); ++column)
        list->resizeColumnToContents(column);
}

// Shows the chosen object's bytes in the hex view: finds the page that holds its address, switches
// the view to it and selects the bytes. Without memory, a known address or a page there, the view
// stays as it is.
void VyrDiagWindow::entity_selection_changed(QTreeWidgetItem *item)
{
    auto *row = dynamic_cast<DiagEntityItem *>(item);
    MemoryImage *image = memory_image();
    const VyrDiagIf::ObjectAddress place = VyrDiagIf::object_address(row ? row->object() : nullptr);
    if (!image || !place.known)
        return;
    const uint32_t start = place.address;
    NamedMemoryPage *page = image->find_page_at(start, place.extension);
    if (!page)
        return;
    QHexEdit *hex = m_form->he_mem_buffer;
    if (hex->page() != page)
        hex->set_page(page);
    // Only brings the combo box in line with the view; the page was set above, and this call does
    // not emit textActivated.
    m_form->cb_mem_page->setCurrentText(QString::fromStdString(page->name()));
    // The selection is given by its first and last byte, hence the -1: four bytes at 1000H run
    // from 1000H to 1003H.
    hex->selection_set(start, start + uint32_t(diag_text::object_byte_count(row->object())) - 1);
    hex->selection_ensure_visible();
}

void VyrDiagWindow::update_memory_pages()
{
    m_form->cb_mem_page->clear();
    m_form->he_mem_buffer->set_page(nullptr);
    MemoryImage *image = memory_image();
    if (!image)
        return;
    for (NamedMemoryPage *page = image->first_page(); page; page = page->next())
        m_form->cb_mem_page->addItem(QString::fromStdString(page->name()));
    // The first page added became the combo box's current entry, so view and combo box agree.
    m_form->he_mem_buffer->set_page(image->first_page());
}

void VyrDiagWindow::select_page(const QString &name)
{
    MemoryImage *image = memory_image();
    m_form->he_mem_buffer->set_page(image ? image->find_page(name.toStdString()) : nullptr);
    m_form->he_mem_buffer->viewport()->update();
}

// --- Values ----------------------------------------------------------------------------------------

DiagValueItem *VyrDiagWindow::value_item(int row) const
{
    return static_cast<DiagValueItem *>(m_form->lv_values->topLevelItem(row));
}

void VyrDiagWindow::open_signal_dialog()
{
    if (m_dif)
        open_signal_select_dialog(this, false, m_dif, 1, 0)->show();
}

// Adds a row for a signal of the bound interface, so set_dif has to come first. The name is sought
// in that interface's list; an unknown signal, or one that lacks any of the memory_signal_flags,
// is skipped silently. The same signal may get several rows.
void VyrDiagWindow::insert_signal(const QString &, const QString &signal_name)
{
    VyrSignalList *list = m_dif ? m_dif->signal_list() : nullptr;
    SignalRecord *signal = list ? list->find(signal_name.toLatin1().constData()) : nullptr;
    if (!signal || (signal->flags() & memory_signal_flags) != memory_signal_flags)
        return;
    auto *item = new DiagValueItem(m_form->lv_values, signal);
    item->setText(ValueName, QString::fromLatin1(signal->name()));
    // Added while the measurement runs: followed from now on.
    if (running())
        follow_value(item);
    update_signals();
}

// Registers the row's listener with the signal's interface, which from then on stores values for
// update_value to fetch. A signal without an owner is skipped. The registration ends with the row:
// deleting it destroys the listener, whose destructor detaches.
void VyrDiagWindow::follow_value(DiagValueItem *item)
{
    SignalRecord *signal = item->signal();
    if (!signal || !signal->owner())
        return;
    const int result = signal->owner()->add_signal_listener(item->listener(), signal);
    debug_trace("register db signal: name=%s, mode=%d, flags=%08x -> %d", signal->name(), signal->mode(),
                signal->flags(), result);
}

void VyrDiagWindow::startup()
{
    // Covers the rows that exist when the measurement starts; insert_signal registers those added
    // later.
    QTreeWidget *values = m_form->lv_values;
    for (int i = 0; i < values->topLevelItemCount(); ++i)
        follow_value(static_cast<DiagValueItem *>(values->topLevelItem(i)));
    VyrDataWindow::startup();
}

void VyrDiagWindow::refresh_value_labels(DiagValueItem *item) const
{
    SignalRecord *signal = item->signal();
    set_text(item, ValueName, QString::fromLatin1(signal->name()));
    // In bytes, as the Memory tab gives the size of an object.
    const QString size = diag_text::object_size(signal_object(signal));
    set_text(item, ValueSize, (size.isEmpty() ? QStringLiteral("0 Byte") : size) + "    ");
}

// Refreshes one row. Raw bytes and address come from the memory image and are shown with or
// without a measurement; the value column comes from the listener and changes only while running.
// The image must not be null.
void VyrDiagWindow::update_value(DiagValueItem *item, MemoryImage *image, bool running) const
{
    SignalRecord *signal = item->signal();
    if (!signal)
        return;
    refresh_value_labels(item);
    const DescriptionNode *object = signal_object(signal);
    // A characteristic's bytes are described by its record layout.
    const DescriptionNode *type =
        object ? DiagValueCoding::data_type_of(static_cast<const DescriptionObject *>(object)) : nullptr;
    const VyrDiagIf::ObjectAddress place = VyrDiagIf::object_address(object);
    if (type && place.known) {
        // Bits are rounded up to whole bytes, 12 bits giving (12 + 7) / 8 = 2, and capped at the
        // size of the buffer.
        const int count = std::min(max_raw_bytes, (type->data_word(DescriptionDataType::bit_length_word) + 7) / 8);
        std::array<uint8_t, max_raw_bytes> bytes;
        const uint32_t start = place.address;
        // The buffer has no initial content and is shown only after a successful read. A length of
        // 0 counts as unread and gives dashes.
        const bool read =
            count > 0 && image->read(place.extension, start, bytes.data(), uint32_t(count)) >= 0;
        set_text(item, ValueRaw, read ? raw_text(bytes.data(), count) : QStringLiteral("---"));
        set_text(item, ValueAddress, hex_h(start));
    }
    if (!running)
        return;
    bool changed = false;
    // The listener starts with its change mark set, so the first pass writes the value column even
    // before a value has arrived. Taking the value clears the mark, and later passes without news
    // end here.
    const SignalValue value = item->listener()->take_value(&changed);
    if (!changed)
        return;
    QString text;
    if (signal->value_type() == SignalValue::Double) {
        text = QString::fromStdString(signal->number_text(value, 10));
    } else {
        const char *named =
            signal->has_flag(SignalRecord::HasValueDescriptions) ? signal->value_text_of(value) : nullptr;
        text = named ? QString::fromLatin1(named) : QString::number(value.int_value);
    }
    set_text(item, ValueValue, text);
}

// Refreshes the value rows and the upload progress. While paused nothing is taken from the
// listeners, so the last value they stored appears after the pause.
void VyrDiagWindow::update_signals()
{
    if (is_paused() || !m_dif)
        return;
    MemoryImage *image = memory_image();
    if (!image)
        return;
    QTreeWidget *values = m_form->lv_values;
    const bool measuring = running();
    for (int i = 0; i < values->topLevelItemCount(); ++i)
        update_value(static_cast<DiagValueItem *>(values->topLevelItem(i)), image, measuring);

    DiagMemoryAccess *access = diag_memory_access();
    QTreeWidget *uploads = m_form->lv_upload_pages;
    for (int i = 0; i < uploads->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = uploads->topLevelItem(i);
        NamedMemoryPage *page = image->find_page(row->text(UploadPage).toStdString());
        // -1 stands for no progress to show and leaves the cell blank; a page that has left the
        // image is treated alike.
        const int progress = page ? access->upload_progress(m_dif, page) : -1;
        set_text(row, UploadProgress, progress < 0 ? QString() : QString::number(progress) + " %");
    }
    // Notices an upload that began or ended since the last state_changed, which stores the new
    // state, so the buttons are refreshed once for each change.
    if (uploading() != m_was_uploading)
        state_changed();
}

// DefinedByCompile decides whether the row counts as valid; an invalid row keeps its place and
// gets the warning icon. Needs a row with a signal, which the callers check.
void VyrDiagWindow::mark_validity(DiagValueItem *item)
{
    refresh_value_labels(item);
    item->set_valid(item->signal()->has_flag(SignalRecord::DefinedByCompile));
    // takeChildren hands the child rows over to the caller, so they have to be deleted here.
    qDeleteAll(item->takeChildren());
    item->setIcon(ValueName, item->valid() ? QIcon() : QIcon(icons().invalid));
}

// Name and interface id must both match, as two interfaces may have signals of the same name. The
// loop goes on after a match because a signal can have several rows.
void VyrDiagWindow::signal_changed(const QString &interface_id, const QString &signal_name)
{
    const std::string id = interface_id.toStdString();
    QTreeWidget *values = m_form->lv_values;
    for (int i = 0; i < values->topLevelItemCount(); ++i) {
        auto *item = static_cast<DiagValueItem *>(values->topLevelItem(i));
        SignalRecord *signal = item->signal();
        if (!signal || signal_name != QLatin1String(signal->name()) || !signal->owner() ||
            signal->owner()->make_id() != id)
            continue;
        debug_trace("signal changed: name=%s, valid=%d", signal->name(),
                    int(signal->has_flag(SignalRecord::DefinedByCompile)));
        mark_validity(item);
    }
}

QList<QTreeWidgetItem *> VyrDiagWindow::value_rows() const
{
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < m_form->lv_values->topLevelItemCount(); ++i)
        rows << m_form->lv_values->topLevelItem(i);
    return rows;
}

// Puts the rows back in the given order, which must hold exactly the rows of the list: all are
// taken out first, and one left out would belong to nobody.
void VyrDiagWindow::reorder_values(const QList<QTreeWidgetItem *> &order)
{
    QTreeWidget *values = m_form->lv_values;
    // Taking a row out of the list drops its selection, so the selection is noted before and set
    // again at the end.
    QList<QTreeWidgetItem *> selected = values->selectedItems();
    // With its signals blocked the list does not report the selection changes, so callers run
    // state_changed themselves.
    const QSignalBlocker blocker(values);
    while (values->topLevelItemCount() > 0)
        values->takeTopLevelItem(0);
    values->addTopLevelItems(order);
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);
}

void VyrDiagWindow::remove_selected_values()
{
    // Deleting a row takes it out of the list and, through its listener, ends its registration.
    // selectedItems returns a list of its own, which the deletions do not disturb.
    qDeleteAll(m_form->lv_values->selectedItems());
    state_changed();
}

// Moves each run of selected rows up by one, by putting the unselected row above it behind it.
// From a, b, c, d with b and c selected comes b, c, a, d. Nothing moves when the first row is
// selected.
void VyrDiagWindow::move_selected_values_up()
{
    QList<QTreeWidgetItem *> rows = value_rows();
    if (rows.size() < 2 || rows.first()->isSelected())
        return;
    for (int i = 1; i < rows.size(); ++i) {
        if (!rows[i]->isSelected() || rows[i - 1]->isSelected())
            continue;
        int end = i;
        while (end + 1 < rows.size() && rows[end + 1]->isSelected())
            ++end;
        rows.move(i - 1, end); // the unselected row goes behind the run
        i = end;
    }
    reorder_values(rows);
    for (QTreeWidgetItem *row : rows)
        if (row->isSelected()) {
            m_form->lv_values->scrollToItem(row);
            break;
        }
    state_changed();
}

// The mirror of moving up, working from the bottom: from a, b, c, d with b and c selected comes a,
// d, b, c. Going upwards keeps a run already moved from being met again.
void VyrDiagWindow::move_selected_values_down()
{
    QList<QTreeWidgetItem *> rows = value_rows();
    if (rows.size() < 2 || rows.last()->isSelected())
        return;
    for (int i = rows.size() - 2; i >= 0; --i) {
        if (!rows[i]->isSelected() || rows[i + 1]->isSelected())
            continue;
        int start = i;
        while (start > 0 && rows[start - 1]->isSelected())
            --start;
        rows.move(i + 1, start); // the unselected row goes before the run
        i = start;
    }
    reorder_values(rows);
    state_changed();
}

QString VyrDiagWindow::values_text(bool only_selected) const
{
    QTreeWidget *values = m_form->lv_values;
    QStringList titles;
    for (int column = 0; column < value_columns; ++column)
        titles << values->headerItem()->text(column);
    QString text = titles.join('\t') + '\n';
    for (QTreeWidgetItem *row : value_rows()) {
        if (only_selected && !row->isSelected())
            continue;
        QStringList cells;
        for (int column = 0; column < value_columns; ++column)
            cells << row->text(column);
        text += cells.join('\t') + '\n';
    }
    return text;
}

void VyrDiagWindow::copy_values_to_clipboard()
{
    const bool any_selected = !m_form->lv_values->selectedItems().isEmpty();
    // The question comes only when something is selected; without a selection all rows are copied
    // at once.
    copy_values_to_clipboard(any_selected && desktop().copy_only_selected(this));
}

void VyrDiagWindow::copy_values_to_clipboard(bool selected)
{
    QApplication::clipboard()->setText(values_text(selected));
}

// --- Files -----------------------------------------------------------------------------------------

void VyrDiagWindow::add_file()
{
    const QStringList names =
        desktop().choose_files(this, tr("Select Memory Files"), tr("Flash Container (*.FCT);;All files (*)"));
    for (const QString &name : names) {
        QFile file(name);
        // Opened only to test that it can be read; load_file reads it by path later. A file that
        // fails is reported and the rest are still added.
        if (!file.open(QIODevice::ReadOnly)) {
            desktop().show_error(this, tr("Error"), tr("Unable to open file '%1'.").arg(name));
            continue;
        }
        add_file(stored_chosen_path(name));
    }
}

void VyrDiagWindow::add_file(const QString &name)
{
    // The row has to exist before load_file, which finds it by name to fill in page, start and
    // length. It stays even when the file cannot be loaded, so that reload_files can try again.
    new QTreeWidgetItem(m_form->lv_files, {name, QStringLiteral("FCT")});
    load_file(name);
    state_changed();
}

// Reads the file into the memory image and notes where it lies in every row of that name, since a
// file can be listed more than once. Without memory nothing is read and the rows keep what they
// show.
void VyrDiagWindow::load_file(const QString &name)
{
    MemoryImage *image = memory_image();
    if (!image)
        return;
    uint32_t start = 0;
    uint32_t length = 0;
    const int result = read_image_file(QFile::encodeName(name).constData(), image, &start, &length);
    debug_trace("flash_container_read () -> %d", result);
    // A file that could not be read tells nothing about where it lies.
    if (result == -1 || result == -2)
        return;
    const NamedMemoryPage *page = image->find_page_at(start);
    QTreeWidget *files = m_form->lv_files;
    for (int i = 0; i < files->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = files->topLevelItem(i);
        if (row->text(FileName) != name)
            continue;
        row->setText(FilePage, page ? QString::fromStdString(page->name()) : QString::fromLatin1(no_memory_text));
        row->setText(FileStart, hex_h(start));
        row->setText(FileLength, hex_h(length));
        for (int column : {int(FileStart), int(FileLength)})
            row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The image changed beneath the hex view, which has to be repainted to show the new bytes.
    m_form->he_mem_buffer->viewport()->update();
}

void VyrDiagWindow::reload_files()
{
    QTreeWidget *files = m_form->lv_files;
    for (int i = 0; i < files->topLevelItemCount(); ++i)
        load_file(files->topLevelItem(i)->text(FileName));
}

void VyrDiagWindow::remove_selected_files()
{
    qDeleteAll(m_form->lv_files->selectedItems());
    state_changed();
}

// --- Upload ----------------------------------------------------------------------------------------

void VyrDiagWindow::update_upload_row(QTreeWidgetItem *row, const NamedMemoryPage *page) const
{
    // Writes only what the page itself determines. Tick, file name and progress are left alone, so
    // update_upload_list can refresh a row without losing the user's entries.
    row->setText(UploadPage, QString::fromStdString(page->name()));
    row->setText(UploadType, QString::fromLatin1(memory_type_name(page->type())));
    row->setText(UploadStart, hex_h(page->start()));
    row->setText(UploadSize, hex_h(page->length()));
    for (int column : {int(UploadStart), int(UploadSize)})
        row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

// Brings the rows in line with the image's pages, matched by name: a row whose page is gone is
// deleted, one whose page remains is refreshed, and a page without a row gets a new unticked one.
// Without an image all rows go.
void VyrDiagWindow::update_upload_list()
{
    QTreeWidget *uploads = m_form->lv_upload_pages;
    // Each cell written would otherwise emit itemChanged and run state_changed; the single call at
    // the end replaces them.
    const QSignalBlocker blocker(uploads);
    MemoryImage *image = memory_image();
    for (int i = uploads->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *row = uploads->topLevelItem(i);
        const NamedMemoryPage *page = image ? image->find_page(row->text(UploadPage).toStdString()) : nullptr;
        if (page)
            update_upload_row(row, page);
        else
            delete row;
    }
    if (image)
        for (const NamedMemoryPage *page = image->first_page(); page; page = page->next()) {
            if (!uploads->findItems(QString::fromStdString(page->name()), Qt::MatchExactly, UploadPage).isEmpty())
                continue;
            auto *row = new QTreeWidgetItem(uploads);
            // upload_change_filename needs the editable flag, because editItem opens no editor on
            // an item without it.
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
            row->setCheckState(UploadPage, Qt::Unchecked);
            update_upload_row(row, page);
        }
    state_changed();
}

// Finds the row by page name and does nothing when there is none, so the rows have to exist first:
// an interface with this page must be bound.
void VyrDiagWindow::upload_set_page_property(const QString &page, bool active, const QString &filename)
{
    QTreeWidget *uploads = m_form->lv_upload_pages;
    for (QTreeWidgetItem *row : uploads->findItems(page, Qt::MatchExactly, UploadPage)) {
        row->setText(UploadFilename, filename);
        row->setCheckState(UploadPage, active ? Qt::Checked : Qt::Unchecked);
    }
    state_changed();
}

void VyrDiagWindow::upload_change_filename()
{
    QTreeWidget *uploads = m_form->lv_upload_pages;
    if (QTreeWidgetItem *row = uploads->currentItem())
        uploads->editItem(row, UploadFilename);
}

void VyrDiagWindow::upload_start()
{
    DiagMemoryAccess *access = diag_memory_access();
    MemoryImage *image = memory_image();
    if (!image || uploading())
        return;
    // Marks are kept outside this window and would outlast an earlier upload, so each page is
    // unmarked before the ticked ones are marked.
    for (NamedMemoryPage *page = image->first_page(); page; page = page->next())
        access->set_upload_mark(m_dif, page, false);
    QTreeWidget *uploads = m_form->lv_upload_pages;
    for (int i = 0; i < uploads->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = uploads->topLevelItem(i);
        if (row->checkState(UploadPage) != Qt::Checked)
            continue;
        if (NamedMemoryPage *page = image->find_page(row->text(UploadPage).toStdString()))
            access->set_upload_mark(m_dif, page, true);
    }
    // Comes last, so that the marks are complete when the upload begins.
    access->set_uploading(m_dif, true);
    state_changed();
}

void VyrDiagWindow::upload_cancel()
{
    if (DiagMemoryAccess *access = diag_memory_access(); access && m_dif)
        access->set_uploading(m_dif, false);
    state_changed();
}

// Saves each page that has a file name, ticked or not. A failed write is reported and the
// remaining pages are still saved.
void VyrDiagWindow::upload_save_to_file()
{
    MemoryImage *image = memory_image();
    if (!image)
        return;
    QTreeWidget *uploads = m_form->lv_upload_pages;
    for (int i = 0; i < uploads->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = uploads->topLevelItem(i);
        const QString filename = row->text(UploadFilename);
        const NamedMemoryPage *page = image->find_page(row->text(UploadPage).toStdString());
        if (filename.isEmpty() || !page)
            continue;
        if (!write_flash_container(filename, *page))
            desktop().show_error(this, tr("Error"), tr("Unable to open file '%1'.").arg(filename));
    }
}

// --- Buttons, context menu, configuration ----------------------------------------------------------

void VyrDiagWindow::state_changed()
{
    // The buttons are worked out from scratch at each call, so this can follow any change. Nothing
    // happens while there is no form.
    if (!m_form)
        return;
    const auto any_selected = [](QTreeWidget *list) { return !list->selectedItems().isEmpty(); };
    QTreeWidget *values = m_form->lv_values;
    const int value_count = values->topLevelItemCount();
    const bool value_selected = any_selected(values);
    m_form->pb_delete_file->setEnabled(any_selected(m_form->lv_files));
    m_form->pb_reload_files->setEnabled(m_form->lv_files->topLevelItemCount() > 0 && m_dif);
    m_form->pb_delete_value->setEnabled(value_selected);
    // A selection implies at least one row, so topLevelItem(0) is not null once value_selected
    // holds. The test mirrors the one in move_selected_values_up.
    m_form->pb_move_values_up->setEnabled(value_selected && !values->topLevelItem(0)->isSelected());
    m_form->pb_move_values_down->setEnabled(value_selected && !values->topLevelItem(value_count - 1)->isSelected());
    m_form->pb_add_value->setEnabled(m_dif);
    m_form->pb_interface_configuration->setEnabled(m_dif);

    QTreeWidget *uploads = m_form->lv_upload_pages;
    bool ticked = false;
    bool named = false;
    // One ticked page is enough to start an upload and one file name enough to save; they need not
    // be in the same row.
    for (int i = 0; i < uploads->topLevelItemCount(); ++i) {
        ticked = ticked || uploads->topLevelItem(i)->checkState(UploadPage) == Qt::Checked;
        named = named || !uploads->topLevelItem(i)->text(UploadFilename).isEmpty();
    }
    const bool measuring = running();
    m_was_uploading = uploading();
    m_form->pb_change_upload_filename->setEnabled(measuring && any_selected(uploads));
    m_form->pb_start_upload->setEnabled(measuring && ticked && !m_was_uploading);
    m_form->pb_cancel_upload->setEnabled(m_was_uploading);
    m_form->pb_save_upload->setEnabled(measuring && named);
}

void VyrDiagWindow::contextMenuEvent(QContextMenuEvent *event)
{
    show_context_menu(event->globalPos());
}

// Serves the window and its tool bar; position is in global coordinates. An interface picked in
// the menu ends in combo_selection_changed, as one picked in the combo box does.
void VyrDiagWindow::show_context_menu(const QPoint &position)
{
    exec_interface_window_menu(
        this, "diag_context_menu", m_interface_combo, [this](int index) { combo_selection_changed(index); }, position);
}

// Saves ids, names and paths instead of pointers, so that create can look everything up again.
// Lists are stored as unnamed entries in the order of the rows.
void VyrDiagWindow::write_configuration(QtbConfig *config)
{
    QtbConfigGroup *group = write_base_configuration(config);
    group->write_string("dif", m_dif ? QString::fromStdString(m_dif->make_id()) : QString());

    auto signal_groups = std::make_unique<QtbConfigGroup>();
    for (QTreeWidgetItem *row : value_rows()) {
        SignalRecord *signal = static_cast<DiagValueItem *>(row)->signal();
        auto entry = std::make_unique<QtbConfigGroup>();
        entry->write_string("name", QString::fromLatin1(signal ? signal->name() : ""));
        entry->write_string("sif",
                            signal && signal->owner() ? QString::fromStdString(signal->owner()->make_id()) : QString());
        signal_groups->append_entry(QtbConfigValue(std::move(entry)), nullptr);
    }
    group->append_entry(QtbConfigValue(std::move(signal_groups)), "signals");

    auto file_groups = std::make_unique<QtbConfigGroup>();
    QTreeWidget *files = m_form->lv_files;
    for (int i = 0; i < files->topLevelItemCount(); ++i) {
        auto entry = std::make_unique<QtbConfigGroup>();
        entry->write_string("filename", files->topLevelItem(i)->text(FileName));
        entry->write_string("type", files->topLevelItem(i)->text(FileType));
        file_groups->append_entry(QtbConfigValue(std::move(entry)), nullptr);
    }
    group->append_entry(QtbConfigValue(std::move(file_groups)), "files");

    auto upload_groups = std::make_unique<QtbConfigGroup>();
    QTreeWidget *uploads = m_form->lv_upload_pages;
    for (int i = 0; i < uploads->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = uploads->topLevelItem(i);
        auto entry = std::make_unique<QtbConfigGroup>();
        entry->write_string("page", row->text(UploadPage));
        entry->write_string("filename", row->text(UploadFilename));
        entry->write_bool("active", row->checkState(UploadPage) == Qt::Checked);
        upload_groups->append_entry(QtbConfigValue(std::move(entry)), nullptr);
    }
    group->append_entry(QtbConfigValue(std::move(upload_groups)), "upload");
}

// Makes a window with the constructor's defaults and, given a group, restores what
// write_configuration saved. The parent goes to enter_workspace and not to the constructor.
VyrDataWindow *VyrDiagWindow::create(QWidget *parent, QtbConfigGroup *group)
{
    auto *window = new VyrDiagWindow(nullptr);
    window->enter_workspace(parent);
    if (!group)
        return window;
    window->read_base_configuration(group);
    const QString dif_id = group->read_string("dif", QString());
    // The interface comes first: signals are sought in its list, files are loaded into its memory,
    // and upload rows exist only for its pages. An id that matches nothing leaves the interface
    // the constructor bound.
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next())
        if (VyrDiagIf *dif = as_diag_if(signal_if); dif && QString::fromStdString(dif->make_id()) == dif_id) {
            window->set_dif(dif);
            break;
        }
    if (QtbConfigGroup *signal_groups = group->get_group("signals"))
        for (QtbConfigGroup *entry = signal_groups->first_group(); entry; entry = signal_groups->next_group())
            window->insert_signal(entry->read_string("sif", QString()), entry->read_string("name", QString()));
    if (QtbConfigGroup *file_groups = group->get_group("files"))
        for (QtbConfigGroup *entry = file_groups->first_group(); entry; entry = file_groups->next_group())
            window->add_file(entry->read_string("filename", QString()));
    if (QtbConfigGroup *upload_groups = group->get_group("upload"))
        for (QtbConfigGroup *entry = upload_groups->first_group(); entry; entry = upload_groups->next_group())
            window->upload_set_page_property(entry->read_string("page", QString()), entry->read_bool("active", false),
                                             entry->read_string("filename", QString()));
    return window;
}
