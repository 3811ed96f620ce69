/*
 * Displays one page of a signal interface's memory image in a hex view, with a tool bar combo for
 * the interface and a second combo for the page. The current interface, m_source, is the shared
 * state: set_sif changes it and then refills the page list and hex view from its image.
 * update_source_list rebuilds the interface combo together with m_interfaces, the map from combo
 * index to interface that combo_selection_changed reads. The handlers for added and removed
 * interfaces adjust m_source before that rebuild, so the combo can select the right entry.
 */
#include "windows/diag/vyr_memory_window.h"

#include "core/memory_image.h"
#include "core/vyr_signal_if.h"
#include "forms/window_memory_base.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "widgets/hexedit/qhexedit.h"
#include "windows/diag/interface_window_menu.h"

#include <QComboBox>
#include <QContextMenuEvent>

namespace {

// Gives null for a null interface as well as for one without memory access, so the result of a
// failed lookup can be passed in directly.
MemoryImage *memory_image_of(VyrSignalIf *signal_if)
{
    return signal_if && signal_if->has_memory_access() ? signal_if->memory_image() : nullptr;
}

// The first interface, in creation order, that has a memory image.
VyrSignalIf *first_with_memory()
{
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next())
        if (memory_image_of(signal_if))
            return signal_if;
    return nullptr;
}

} // namespace

// Two stacked memory chips with a hex row between them.
const char *const VyrMemoryWindow::icon_xpm[] = {
    "16 16 4 1", "  c None", ". c #000000", "d c #404040", "g c #00C000",
    "                ", " .............. ", " .dddddddddddd. ", " .dddddddddddd. ",
    " .............. ", "                ", " g gg g gg g gg ", " gg g gg g gg g ",
    "                ", " .............. ", " .dddddddddddd. ", " .dddddddddddd. ",
    " .............. ", "                ", "                ", "                "};

VyrMemoryWindow::VyrMemoryWindow(QWidget *parent) : VyrDataWindow(class_key_text, parent)
{
    setWindowIcon(QPixmap(icon_xpm));
    set_update_rate(250);
    set_help_key(QStringLiteral("MemoryWindow"));
    m_form = new WindowMemoryBase(this, "memory_window");
    m_form->setMinimumHeight(30);
    // textActivated reports user choices only, so refilling the list in update_memory_pages does
    // not call select_page.
    connect(m_form->cb_mem_page, &QComboBox::textActivated, this, &VyrMemoryWindow::select_page);
    // The hex view has no menu of its own and would swallow the window's.
    m_form->he_mem_buffer->viewport()->installEventFilter(this);

    VyrToolBar *bar = tool_bar();
    m_interface_combo = new QComboBox(bar);
    m_interface_combo->setObjectName(QStringLiteral("interface_combo"));
    m_interface_combo->setToolTip(tr("<p><h3>Select Interface Object</h3>Allows you to select the interface from "
                                     "which memory contents should be displayed.</p>"));
    bar->addWidget(m_interface_combo);
    bar->add_separator();
    create_standard_tool_buttons();
    connect(m_interface_combo, QOverload<int>::of(&QComboBox::activated), this,
            &VyrMemoryWindow::combo_selection_changed);
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this,
            [this, bar](const QPoint &position) { show_context_menu(bar->mapToGlobal(position)); });
    insert_tool_widget(m_form);

    // The form and combo must exist by now because set_sif uses both. The combo is still empty, so
    // the closing update_source_list is what adds the entries and selects the current one.
    set_sif(first_with_memory());
    setGeometry(50, 50, 649, 229);
    state_changed();
    update_source_list();
}

VyrDataWindow *VyrMemoryWindow::create(QWidget *parent, QtbConfigGroup *group)
{
    auto *window = new VyrMemoryWindow(nullptr);
    window->enter_workspace(parent);
    if (!group)
        return window;
    window->read_base_configuration(group);
    // The stored interface when it still exists and has an image, else the first with one.
    const QString stored = group->read_string("sif", QString());
    VyrSignalIf *source = stored.isEmpty() ? nullptr : find_signal_if_by_id(stored.toLatin1().constData());
    // Without a usable stored interface the window takes the first one with an image, so a saved
    // empty id does not bring back an empty window.
    window->set_sif(memory_image_of(source) ? source : first_with_memory());
    return window;
}

void VyrMemoryWindow::write_configuration(QtbConfig *config)
{
    QtbConfigGroup *group = write_base_configuration(config);
    group->write_string("sif", m_source ? QString::fromStdString(m_source->make_id()) : QString());
}

void VyrMemoryWindow::set_sif(VyrSignalIf *source)
{
    // Choosing the current interface again keeps the selected page instead of jumping back to the
    // first.
    if (source == m_source)
        return;
    m_source = source;
    if (source) {
        const int index = m_interface_combo->findText(QString::fromStdString(source->name()));
        if (index >= 0)
            m_interface_combo->setCurrentIndex(index);
    }
    update_memory_pages();
    state_changed();
}

void VyrMemoryWindow::update_memory_pages()
{
    // List and view are emptied before the image is checked, so nothing of the previous interface
    // remains when the new one has no image.
    m_form->cb_mem_page->clear();
    m_form->he_mem_buffer->set_page(nullptr);
    MemoryImage *image = memory_image_of(m_source);
    if (!image)
        return;
    for (NamedMemoryPage *page = image->first_page(); page; page = page->next())
        m_form->cb_mem_page->addItem(QString::fromStdString(page->name()));
    // Matches the page combo, which selects its first entry by itself when filled from empty.
    m_form->he_mem_buffer->set_page(image->first_page());
}

void VyrMemoryWindow::select_page(const QString &name)
{
    MemoryImage *image = memory_image_of(m_source);
    m_form->he_mem_buffer->set_page(image ? image->find_page(name.toStdString()) : nullptr);
    m_form->he_mem_buffer->viewport()->update();
}

void VyrMemoryWindow::update_source_list()
{
    m_interface_combo->clear();
    m_interfaces.clear();
    // The blank entry at index 0 has no key in m_interfaces, so choosing it looks up null and
    // empties the window.
    m_interface_combo->addItem(QString());
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next())
        if (memory_image_of(signal_if)) {
            m_interface_combo->addItem(QString::fromStdString(signal_if->name()));
            // Keys are combo positions: after the blank entry, the first interface with an image
            // makes the count 2 and gets key 1, the next gets key 2. Interfaces without an image
            // use up no index.
            m_interfaces.insert(m_interface_combo->count() - 1, signal_if);
        }
    // findText gives -1 for a source that is not listed, which max turns into 0, the blank entry.
    m_interface_combo->setCurrentIndex(
        m_source ? std::max(0, m_interface_combo->findText(QString::fromStdString(m_source->name()))) : 0);
    state_changed();
}

void VyrMemoryWindow::combo_selection_changed(int index)
{
    VyrSignalIf *source = m_interfaces.value(index, nullptr);
    debug_trace("VyrMemoryWindow::combo_selection_changed: id=%d, %s %d", index,
                source ? source->name().c_str() : "(null)", source ? 1 : 0);
    set_sif(source);
}

void VyrMemoryWindow::state_changed()
{
    if (m_form)
        m_form->cb_mem_page->setEnabled(m_source);
}

void VyrMemoryWindow::add_interface(const QString &interface_id)
{
    // A window that already has an interface keeps it; only an empty one adopts the newcomer, and
    // only if that has an image.
    if (!m_source) {
        VyrSignalIf *added = find_signal_if_by_id(interface_id.toLatin1().constData());
        if (memory_image_of(added))
            set_sif(added);
    }
    update_source_list();
}

void VyrMemoryWindow::remove_interface(const QString &interface_id)
{
    // The interface must still be alive here, as make_id is called on it. Dropping it before the
    // rebuild keeps update_source_list from asking a removed interface for its name.
    if (m_source && m_source->make_id() == interface_id.toStdString())
        set_sif(nullptr);
    update_source_list();
}

void VyrMemoryWindow::interface_configuration_changed(const QString &)
{
    // Pages are reloaded directly because set_sif returns early for an unchanged source. This
    // happens whichever interface changed, and the view goes back to the first page.
    update_memory_pages();
    update_source_list();
}

bool VyrMemoryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu && watched == m_form->he_mem_buffer->viewport()) {
        show_context_menu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return VyrDataWindow::eventFilter(watched, event);
}

void VyrMemoryWindow::contextMenuEvent(QContextMenuEvent *event)
{
    show_context_menu(event->globalPos());
}

void VyrMemoryWindow::show_context_menu(const QPoint &position)
{
    // The callback calls combo_selection_changed itself, since the combo emits activated only for
    // user choices made in the combo.
    exec_interface_window_menu(
        this, "memory_context_menu", m_interface_combo, [this](int index) { combo_selection_changed(index); }, position);
}
