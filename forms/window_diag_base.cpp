/*
 * Builds a six-page diagnostics form by hand and puts its captions on it. The constructor creates
 * the widgets page by page, stores them in the pointers inherited from Ui::WindowDiagBase and adds
 * the pages with empty titles; languageChange() then supplies the texts. The two are tied by
 * position: tab numbers, list columns and table columns in languageChange() must follow the order
 * and counts used in the constructor. Nested layouts are created without a parent and join the
 * form when they are added to another layout. No signals are connected here.
 */
#include "forms/window_diag_base.h"

#include "core/widgets/form_support.h"
#include "forms/form_table.h"
#include "widgets/hexedit/qhexedit.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeWidget>

namespace {

QFrame *sunken_line(QWidget *parent, const char *name)
{
    // A QFrame draws no frame by default, so the shape is what makes the line visible; the shadow
    // only gives it the engraved look.
    auto *line = form::named<QFrame>(parent, name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A page of the tab widget with its top layout (margin 11, spacing 6) named
// after the page.
template <class Layout> QWidget *page(QTabWidget *tabs, const char *name, Layout *&layout)
{
    // The layout's class is deduced from the pointer passed in, so the type declared for the
    // member decides how a page is arranged. The caller must still hand the widget to addTab()
    // once the page is filled; being a child of the tab widget does not make it a page.
    auto *widget = form::named<QWidget>(tabs, name);
    // For "tab_dtc" the layout is called "tab_dtcLayout". The joined name is a temporary that
    // lives only until this call returns.
    layout = form::top_layout<Layout>(widget, (QByteArray(name) + "Layout").constData());
    return widget;
}

void set_header(QTreeWidget *list, const QStringList &titles)
{
    // Titles go to columns 0, 1, 2 and so on, so a list of titles must have the order of the
    // columns. With fewer titles than columns, the remaining headers keep their text.
    for (int column = 0; column < titles.size(); ++column)
        list->headerItem()->setText(column, titles.at(column));
}

} // namespace

// Creates the pages in the order in which their tabs appear. setupUi() is not called, so an
// inherited pointer is usable only after the line here that assigns it, and a widget added to the
// form needs its own lines in both this constructor and languageChange().
WindowDiagBase::WindowDiagBase(QWidget *parent, const char *name, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    form::set_object_name(this, name, "WindowDiagBase");
    WindowDiagBaseLayout = form::top_layout<QVBoxLayout>(this, "WindowDiagBaseLayout", 0, 0);
    // Despite its name this is the tab widget that holds all six pages; the memory page is
    // tab_memory.
    tab_mem_access = form::named<QTabWidget>(this, "tab_mem_access");
    WindowDiagBaseLayout->addWidget(tab_mem_access);

    // Page 1: Services.
    tab_services = page(tab_mem_access, "tab_services", tab_servicesLayout);
    splitter_services = form::named<QSplitter>(tab_services, "splitter_services");
    splitter_services->setOrientation(Qt::Horizontal);
    // A QSplitter takes in widgets created as its children, so no addWidget() call is needed and
    // the order of creation is the order of the panes: the service list on the left, the details
    // on the right.
    layout13 = form::named<QWidget>(splitter_services, "layout13");
    // The pane and its layout share the object name "layout13", so a lookup by name has to state
    // the type as well. The same holds for layout53, layout_parameters and layout_definition.
    layout13Layout = form::top_layout<QVBoxLayout>(layout13, "layout13", 1, 6);
    textLabel1_3 = form::named<QLabel>(layout13, "textLabel1_3");
    layout13Layout->addWidget(textLabel1_3);
    lv_services = form::list_view(layout13, "lv_services", 3);
    lv_services->setAllColumnsShowFocus(true);
    // With sorting on, the list places items by the sort column and not in the order they were
    // added. Code that fills it should hold on to item pointers and not to row numbers.
    lv_services->setSortingEnabled(true);
    lv_services->header()->setSortIndicatorShown(true);
    // Shows the expand arrows on top-level rows, which users need to open a row that has children.
    lv_services->setRootIsDecorated(true);
    // The last column keeps its own width instead of filling the rest of the view, so long
    // descriptions can be reached by scrolling sideways.
    lv_services->header()->setStretchLastSection(false);
    layout13Layout->addWidget(lv_services);

    layout53 = form::named<QWidget>(splitter_services, "layout53");
    layout53Layout = form::top_layout<QVBoxLayout>(layout53, "layout53", 1, 6);
    // A second splitter inside the right pane stacks the parameter table above the definition
    // text. The request line below belongs to layout53Layout and not to this splitter, so dragging
    // the handle shares out only the space above it.
    splitter_parameters = form::named<QSplitter>(layout53, "splitter_parameters");
    splitter_parameters->setOrientation(Qt::Vertical);
    layout_parameters_widget = form::named<QWidget>(splitter_parameters, "layout_parameters");
    layout_parameters = form::top_layout<QVBoxLayout>(layout_parameters_widget, "layout_parameters");
    textLabel2 = form::named<QLabel>(layout_parameters_widget, "textLabel2");
    layout_parameters->addWidget(textLabel2);
    table_parameters = form::named<QTableWidget>(layout_parameters_widget, "table_parameters");
    // The five columns start without titles; languageChange() names them by index, so this count
    // and its list of titles must change together.
    for (int column = 0; column < 5; ++column)
        form::append_table_column(table_parameters, QString());
    table_parameters->setRowCount(0);
    table_parameters->setSelectionMode(QAbstractItemView::SingleSelection);
    layout_parameters->addWidget(table_parameters);
    layout_definition_widget = form::named<QWidget>(splitter_parameters, "layout_definition");
    layout_definition = form::top_layout<QVBoxLayout>(layout_definition_widget, "layout_definition");
    textLabel1_5 = form::named<QLabel>(layout_definition_widget, "textLabel1_5");
    layout_definition->addWidget(textLabel1_5);
    tb_definition = form::named<QTextBrowser>(layout_definition_widget, "tb_definition");
    layout_definition->addWidget(tb_definition);
    layout53Layout->addWidget(splitter_parameters);

    layout_request = form::nested_layout<QVBoxLayout>("layout_request");
    // Without spacing the label sits directly on top of the request line.
    layout_request->setSpacing(0);
    textLabel2_2 = form::named<QLabel>(layout53, "textLabel2_2");
    layout_request->addWidget(textLabel2_2);
    layout51 = form::nested_layout<QHBoxLayout>("layout51");
    le_request_data = form::named<QLineEdit>(layout53, "le_request_data");
    // Works on a copy of the edit's current font, so only the family changes and the size and
    // weight stay as they were. A fixed-width family keeps the characters in even columns.
    QFont courier = le_request_data->font();
    courier.setFamily(QStringLiteral("Courier New"));
    le_request_data->setFont(courier);
    le_request_data->setFrame(true);
    // The user can select and copy the request but not type into it; code can still set the text.
    le_request_data->setReadOnly(true);
    layout51->addWidget(le_request_data);
    pb_execute_service = form::named<QPushButton>(layout53, "pb_execute_service");
    layout51->addWidget(pb_execute_service);
    layout_request->addLayout(layout51);
    layout53Layout->addLayout(layout_request);
    tab_servicesLayout->addWidget(splitter_services);
    tab_mem_access->addTab(tab_services, QString());

    // Page 2: DTCs, laid out side by side.
    tab_dtc = page(tab_mem_access, "tab_dtc", tab_dtcLayout);
    te_dtcs = form::named<QTextEdit>(tab_dtc, "te_dtcs");
    // Rich text is refused only for what a user pastes or drops, and read-only likewise stops only
    // the user. Neither setting limits what the program writes into the view.
    te_dtcs->setAcceptRichText(false);
    te_dtcs->setReadOnly(true);
    tab_dtcLayout->addWidget(te_dtcs);
    layout9 = form::nested_layout<QVBoxLayout>("layout9");
    pb_read_dtcs = form::named<QPushButton>(tab_dtc, "pb_read_dtcs");
    layout9->addWidget(pb_read_dtcs);
    pb_clear_dtcs = form::named<QPushButton>(tab_dtc, "pb_clear_dtcs");
    layout9->addWidget(pb_clear_dtcs);
    // The spacer takes up the spare height below the two buttons and so keeps them at the top
    // beside the text. The layout owns it once it has been added.
    spacer_dtcs = form::vertical_spacer(20, 40);
    layout9->addItem(spacer_dtcs);
    tab_dtcLayout->addLayout(layout9);
    tab_mem_access->addTab(tab_dtc, QString());

    // Page 3: Files.
    tab_files = page(tab_mem_access, "tab_files", tab_filesLayout);
    textLabel8 = form::named<QLabel>(tab_files, "textLabel8");
    tab_filesLayout->addWidget(textLabel8);
    layout12 = form::nested_layout<QHBoxLayout>("layout12");
    lv_files = form::list_view(tab_files, "lv_files", 5);
    // In this mode a click toggles a row and leaves the others selected, so several files can be
    // marked without a modifier key. Code that acts on the selection has to expect none, one or
    // many rows.
    lv_files->setSelectionMode(QAbstractItemView::MultiSelection);
    layout12->addWidget(lv_files);
    layout11 = form::nested_layout<QVBoxLayout>("layout11");
    pb_add_file = form::named<QPushButton>(tab_files, "pb_add_file");
    layout11->addWidget(pb_add_file);
    pb_delete_file = form::named<QPushButton>(tab_files, "pb_delete_file");
    layout11->addWidget(pb_delete_file);
    line2 = sunken_line(tab_files, "line2");
    layout11->addWidget(line2);
    pb_interface_configuration = form::named<QPushButton>(tab_files, "pb_interface_configuration");
    layout11->addWidget(pb_interface_configuration);
    // Placed before the reload button, the spacer pushes that button to the bottom of the column
    // while the others stay at the top.
    spacer_files = form::vertical_spacer(20, 190);
    layout11->addItem(spacer_files);
    pb_reload_files = form::named<QPushButton>(tab_files, "pb_reload_files");
    layout11->addWidget(pb_reload_files);
    layout12->addLayout(layout11);
    tab_filesLayout->addLayout(layout12);
    tab_mem_access->addTab(tab_files, QString());

    // Page 4: Values.
    tab_values = page(tab_mem_access, "tab_values", tab_valuesLayout);
    textLabel1 = form::named<QLabel>(tab_values, "textLabel1");
    tab_valuesLayout->addWidget(textLabel1);
    layout10 = form::nested_layout<QHBoxLayout>("layout10");
    lv_values = form::list_view(tab_values, "lv_values", 6);
    // As in the file list, clicks add rows to the selection or remove them, so the delete, copy
    // and move buttons can face several selected values at once.
    lv_values->setSelectionMode(QAbstractItemView::MultiSelection);
    layout10->addWidget(lv_values);
    layout9_2 = form::nested_layout<QVBoxLayout>("layout9_2");
    pb_add_value = form::named<QPushButton>(tab_values, "pb_add_value");
    layout9_2->addWidget(pb_add_value);
    pb_delete_value = form::named<QPushButton>(tab_values, "pb_delete_value");
    layout9_2->addWidget(pb_delete_value);
    pb_copy_values_to_clipboard = form::named<QPushButton>(tab_values, "pb_copy_values_to_clipboard");
    layout9_2->addWidget(pb_copy_values_to_clipboard);
    line1 = sunken_line(tab_values, "line1");
    layout9_2->addWidget(line1);
    pb_move_values_up = form::named<QPushButton>(tab_values, "pb_move_values_up");
    // While the button is held down, clicked() is emitted again and again, so a connected slot
    // runs once for each repeat and should be quick. The button for moving down behaves the same
    // way.
    pb_move_values_up->setAutoRepeat(true);
    layout9_2->addWidget(pb_move_values_up);
    pb_move_values_down = form::named<QPushButton>(tab_values, "pb_move_values_down");
    pb_move_values_down->setAutoRepeat(true);
    layout9_2->addWidget(pb_move_values_down);
    line3 = sunken_line(tab_values, "line3");
    layout9_2->addWidget(line3);
    // The spacer comes after the last separator, which leaves the update button alone at the
    // bottom edge.
    spacer_values = form::vertical_spacer(20, 80);
    layout9_2->addItem(spacer_values);
    pb_update_values = form::named<QPushButton>(tab_values, "pb_update_values");
    layout9_2->addWidget(pb_update_values);
    layout10->addLayout(layout9_2);
    tab_valuesLayout->addLayout(layout10);
    tab_mem_access->addTab(tab_values, QString());

    // Page 5: Memory.
    tab_memory = page(tab_mem_access, "tab_memory", tab_memoryLayout);
    layout10_2 = form::nested_layout<QHBoxLayout>("layout10_2");
    layout9_3 = form::nested_layout<QHBoxLayout>("layout9_3");
    textLabel6 = form::named<QLabel>(tab_memory, "textLabel6");
    layout9_3->addWidget(textLabel6);
    cb_mem_page = form::named<QComboBox>(tab_memory, "cb_mem_page");
    cb_mem_page->setEditable(false);
    layout9_3->addWidget(cb_mem_page);
    layout10_2->addLayout(layout9_3);
    // Takes the spare width to the right, so the page selector stays next to its label instead of
    // stretching across the page.
    spacer_page = form::horizontal_spacer(40, 20);
    layout10_2->addItem(spacer_page);
    tab_memoryLayout->addLayout(layout10_2);
    layout17 = form::nested_layout<QHBoxLayout>("layout17");
    layout15 = form::nested_layout<QVBoxLayout>("layout15");
    textLabel7 = form::named<QLabel>(tab_memory, "textLabel7");
    layout15->addWidget(textLabel7);
    he_mem_buffer = new QHexEdit(tab_memory, "he_mem_buffer");
    // Vertically the size hint is the minimum and the view claims any extra height; horizontally
    // it merely prefers its hint and shares the width with the list of objects beside it.
    he_mem_buffer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    layout15->addWidget(he_mem_buffer);
    layout17->addLayout(layout15);
    layout16 = form::nested_layout<QVBoxLayout>("layout16");
    textLabel1_4 = form::named<QLabel>(tab_memory, "textLabel1_4");
    layout16->addWidget(textLabel1_4);
    lv_entities = form::list_view(tab_memory, "lv_entities", 5);
    // Top-level rows get expand arrows here too, so objects can be grouped under a parent row.
    lv_entities->setRootIsDecorated(true);
    layout16->addWidget(lv_entities);
    layout17->addLayout(layout16);
    tab_memoryLayout->addLayout(layout17);
    tab_mem_access->addTab(tab_memory, QString());

    // Page 6: Upload.
    tab_upload = page(tab_mem_access, "tab_upload", tab_uploadLayout);
    textLabel1_2 = form::named<QLabel>(tab_upload, "textLabel1_2");
    tab_uploadLayout->addWidget(textLabel1_2);
    layout14 = form::nested_layout<QHBoxLayout>("layout14");
    lv_upload_pages = form::list_view(tab_upload, "lv_upload_pages", 6);
    layout14->addWidget(lv_upload_pages);
    layout13_2 = form::nested_layout<QVBoxLayout>("layout13_2");
    pb_change_upload_filename = form::named<QPushButton>(tab_upload, "pb_change_upload_filename");
    layout13_2->addWidget(pb_change_upload_filename);
    pb_save_upload = form::named<QPushButton>(tab_upload, "pb_save_upload");
    layout13_2->addWidget(pb_save_upload);
    // Separates the two buttons that deal with files from the pair below that starts and cancels
    // the upload.
    spacer_upload = form::vertical_spacer(20, 150);
    layout13_2->addItem(spacer_upload);
    pb_start_upload = form::named<QPushButton>(tab_upload, "pb_start_upload");
    layout13_2->addWidget(pb_start_upload);
    pb_cancel_upload = form::named<QPushButton>(tab_upload, "pb_cancel_upload");
    layout13_2->addWidget(pb_cancel_upload);
    layout14->addLayout(layout13_2);
    tab_uploadLayout->addLayout(layout14);
    tab_mem_access->addTab(tab_upload, QString());

    // Must come after the last widget and the last addTab(), since it uses all those pointers and
    // tab numbers. The call is virtual, but during construction it runs this class's version; an
    // override in a derived class is not reached from here.
    languageChange();
    form::resize(this, QSize(748, 495));
}

// Can be called again at any time after construction to renew the captions in the current
// language. It writes only titles, labels and button texts, so rows, selections and the data shown
// in the views stay as they are.
void WindowDiagBase::languageChange()
{
    setWindowTitle(tr("Diagnostic Access"));

    textLabel1_3->setText(tr("Available Services:"));
    // "Definiton" is the column's title as the window has always spelt it.
    set_header(lv_services, {tr("Name"), tr("Definiton"), tr("Description")});
    textLabel2->setText(tr("Parameters:"));
    const QStringList parameter_titles{tr("Name"), tr("Semantic"), tr("Type"), tr("Position"), tr("Data")};
    // The index ties each title to a column made in the constructor: "Name" goes to column 0 and
    // "Data" to column 4.
    for (int column = 0; column < parameter_titles.size(); ++column)
        form::set_column_title(table_parameters, column, parameter_titles.at(column));
    textLabel1_5->setText(tr("Parameter Definition:"));
    textLabel2_2->setText(tr("Request Data:"));
    pb_execute_service->setText(tr("Execute Service"));
    // Tabs are addressed by number, counted in the order of the addTab() calls. Inserting a page
    // before another one shifts the numbers used from there on.
    tab_mem_access->setTabText(0, tr("Services"));

    pb_read_dtcs->setText(tr("Read DTCs"));
    pb_clear_dtcs->setText(tr("Clear DTCs"));
    tab_mem_access->setTabText(1, tr("DTCs"));

    textLabel8->setText(tr("Files"));
    set_header(lv_files, {tr("Filename"), tr("Type"), tr("Page"), tr("Start"), tr("Length")});
    pb_add_file->setText(tr("Add Files"));
    pb_delete_file->setText(tr("Delete Files"));
    pb_interface_configuration->setText(tr("Interface Configuration"));
    pb_reload_files->setText(tr("Reload Files"));
    tab_mem_access->setTabText(2, tr("Files"));

    textLabel1->setText(tr("Values:"));
    // Six titles for the six columns requested when lv_values was created; a new column needs a
    // change in both places.
    set_header(lv_values, {tr("Name"), tr("Address"), tr("Size"), tr("Comment"), tr("Value"), tr("Raw Data")});
    pb_add_value->setText(tr("Add Value"));
    pb_delete_value->setText(tr("Delete Values"));
    pb_copy_values_to_clipboard->setText(tr("Copy to Clipboard"));
    pb_move_values_up->setText(tr("Move Up"));
    pb_move_values_down->setText(tr("Move Down"));
    pb_update_values->setText(tr("Update"));
    tab_mem_access->setTabText(3, tr("Values"));

    textLabel6->setText(tr("Page:"));
    textLabel7->setText(tr("Memory Contents"));
    textLabel1_4->setText(tr("Objects:"));
    set_header(lv_entities, {tr("Name"), tr("Address"), tr("Size"), tr("Type"), tr("Description")});
    tab_mem_access->setTabText(4, tr("Memory"));

    textLabel1_2->setText(tr("Memory Pages & Filenames"));
    set_header(lv_upload_pages, {tr("Page"), tr("Type"), tr("Start"), tr("Size"), tr("Filename"), tr("Progress")});
    pb_change_upload_filename->setText(tr("Change Filename"));
    pb_save_upload->setText(tr("Save to File"));
    pb_start_upload->setText(tr("Start Upload"));
    pb_cancel_upload->setText(tr("Cancel Upload"));
    tab_mem_access->setTabText(5, tr("Upload"));
}
