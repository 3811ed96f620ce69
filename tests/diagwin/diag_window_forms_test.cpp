// The forms of the diagnostics and memory windows: object names, texts, tab
// and column labels, focus order, layouts, the names both forms share, and a
// second languageChange(). Set VYR_FORM_PNG_DIR to have both rendered there.
#include "forms/window_diag_base.h"
#include "forms/window_memory_base.h"
#include "tests/app/form_test_support.h"
#include "widgets/hexedit/qhexedit.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

using form_test::TextRow;

namespace {

using form_test::save_png;

// Titles come back in column index order, so comparing the joined result checks both the wording
// and the order of the columns. A list without columns gives an empty list.
QStringList header_texts(QTreeWidget *list)
{
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << list->headerItem()->text(column);
    return texts;
}

// The overload for tables reads the horizontal header items instead of one header row item.
// QTableWidget returns null for a column whose header item was never set, so each column of the
// table passed in must have one.
QStringList header_texts(QTableWidget *table)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << table->horizontalHeaderItem(column)->text();
    return texts;
}

// Every list's and table's column titles, with the tab labels.
std::string labels(WindowDiagBase &form)
{
    // Each widget gives one line, its name, an equals sign and its titles joined by a bar, such as
    // "lv_files=Filename|Type|Page|Start|Length". One string then holds all titles, and a failed
    // comparison shows which widget differs.
    QStringList texts;
    // The name is read from the widget itself, so a changed object name fails the comparison just
    // as a changed title does. The order of this list fixes the order of the lines in the expected
    // string.
    for (QTreeWidget *list : {form.lv_services, form.lv_files, form.lv_values, form.lv_entities, form.lv_upload_pages})
        texts << list->objectName() + "=" + header_texts(list).join('|');
    texts << "table_parameters=" + header_texts(form.table_parameters).join('|');
    // Tabs are visited by index and keyed by the object name of their page, so moving a tab,
    // renaming a page and changing a label each alter the result.
    for (int i = 0; i < form.tab_mem_access->count(); ++i)
        texts << form.tab_mem_access->widget(i)->objectName() + "=" + form.tab_mem_access->tabText(i);
    // The newline stands only between lines, so the expected string must not end with one.
    return texts.join('\n').toStdString();
}

} // namespace

TEST(DiagWindowForm, WidgetsTextsColumnsAndLayout)
{
    // A name passed to the constructor replaces the default one, which the form built without
    // arguments below shows.
    WindowDiagBase named(nullptr, "given");
    EXPECT_EQ(named.objectName(), QString("given"));
    WindowDiagBase form;
    EXPECT_EQ(form.objectName(), QString("WindowDiagBase"));
    EXPECT_EQ(form.windowTitle(), QString("Diagnostic Access"));
    form_test::expect_initial_size(&form, QSize(748, 495));
    static const TextRow texts[] = {
        {"textLabel1_3", "Available Services:"},
        {"textLabel2", "Parameters:"},
        {"textLabel1_5", "Parameter Definition:"},
        {"textLabel2_2", "Request Data:"},
        {"pb_execute_service", "Execute Service"},
        {"pb_read_dtcs", "Read DTCs"},
        {"pb_clear_dtcs", "Clear DTCs"},
        {"textLabel8", "Files"},
        {"pb_add_file", "Add Files"},
        {"pb_delete_file", "Delete Files"},
        {"pb_interface_configuration", "Interface Configuration"},
        {"pb_reload_files", "Reload Files"},
        {"textLabel1", "Values:"},
        {"pb_add_value", "Add Value"},
        {"pb_delete_value", "Delete Values"},
        {"pb_copy_values_to_clipboard", "Copy to Clipboard"},
        {"pb_move_values_up", "Move Up"},
        {"pb_move_values_down", "Move Down"},
        {"pb_update_values", "Update"},
        {"textLabel6", "Page:"},
        {"textLabel7", "Memory Contents"},
        {"textLabel1_4", "Objects:"},
        {"textLabel1_2", "Memory Pages & Filenames"},
        {"pb_change_upload_filename", "Change Filename"},
        {"pb_save_upload", "Save to File"},
        {"pb_start_upload", "Start Upload"},
        {"pb_cancel_upload", "Cancel Upload"},
    };
    form_test::expect_texts(&form, texts);
    // The literals join into one string whose lines must follow the order in labels(): the five
    // lists, the parameter table, then the tabs from left to right.
    const std::string expected_labels = "lv_services=Name|Definition|Description\n"
                                        "lv_files=Filename|Type|Page|Start|Length\n"
                                        "lv_values=Name|Address|Size|Comment|Value|Raw Data\n"
                                        "lv_entities=Name|Address|Size|Type|Description\n"
                                        "lv_upload_pages=Page|Type|Start|Size|Filename|Progress\n"
                                        "table_parameters=Name|Semantic|Type|Position|Data\n"
                                        "tab_services=Services\n"
                                        "tab_dtc=DTCs\n"
                                        "tab_files=Files\n"
                                        "tab_values=Values\n"
                                        "tab_memory=Memory\n"
                                        "tab_upload=Upload";
    EXPECT_EQ(labels(form), expected_labels);
    // The table starts with its five titled columns but no rows.
    EXPECT_EQ(form.table_parameters->rowCount(), 0);
    EXPECT_EQ(form.table_parameters->columnCount(), 5);
    EXPECT_EQ(form.table_parameters->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(form.he_mem_buffer->parentWidget(), form.tab_memory);
    EXPECT_EQ(form.he_mem_buffer->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(form.splitter_services->orientation(), Qt::Horizontal);
    EXPECT_EQ(form.splitter_parameters->orientation(), Qt::Vertical);
    EXPECT_TRUE(form.lv_services->isSortingEnabled());
    EXPECT_TRUE(form.lv_services->allColumnsShowFocus());
    EXPECT_TRUE(form.lv_entities->rootIsDecorated());
    EXPECT_EQ(form.lv_values->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_EQ(form.lv_files->selectionMode(), QAbstractItemView::MultiSelection);
    // With auto-repeat a button held down keeps emitting its click, so one long press can act
    // several times.
    EXPECT_TRUE(form.pb_move_values_up->autoRepeat());
    EXPECT_TRUE(form.pb_move_values_down->autoRepeat());
    EXPECT_TRUE(form.le_request_data->isReadOnly());
    // QFont::family() gives the family that was requested, not the one the system matched, so this
    // also holds on a machine without that font installed.
    EXPECT_EQ(form.le_request_data->font().family(), QString("Courier New"));
    EXPECT_TRUE(form.te_dtcs->isReadOnly());
    EXPECT_FALSE(form.cb_mem_page->isEditable());
    form_test::expect_spacing(&form, "WindowDiagBaseLayout", 0, 0);
    form_test::expect_spacing(&form, "tab_servicesLayout", 11, 6);
    form_test::expect_spacing(&form, "tab_dtcLayout", 11, 6);
    form_test::expect_spacing(&form, "layout_parameters", 11, 6);
    form_test::expect_spacing(&form, "layout_request", 0, 0);
    form_test::expect_spacing(&form, "layout13", 1, 6);
    form_test::expect_spacing(&form, "layout9_2", 0, 6);

    // The list serves twice, as the names handed to focus_order() and as the expected result.
    // Comparing string lists is sensitive to order, so a new widget in the focus chain must be
    // entered here at its right place.
    const QStringList order{"tab_mem_access",
                            "lv_services",
                            "table_parameters",
                            "tb_definition",
                            "le_request_data",
                            "pb_execute_service",
                            "te_dtcs",
                            "pb_read_dtcs",
                            "pb_clear_dtcs",
                            "lv_files",
                            "pb_add_file",
                            "pb_delete_file",
                            "pb_interface_configuration",
                            "pb_reload_files",
                            "lv_values",
                            "pb_add_value",
                            "pb_delete_value",
                            "pb_copy_values_to_clipboard",
                            "pb_move_values_up",
                            "pb_move_values_down",
                            "pb_update_values",
                            "cb_mem_page",
                            "he_mem_buffer",
                            "lv_entities",
                            "lv_upload_pages",
                            "pb_change_upload_filename",
                            "pb_save_upload",
                            "pb_start_upload",
                            "pb_cancel_upload"};
    EXPECT_EQ(form_test::focus_order(&form, order), order);

    // The texts have to be taken before the call below, since they are what its result is measured
    // against.
    const QStringList before = form_test::all_texts(&form);
    // The method is found by name through the meta-object, so it must stay a slot or be marked
    // invokable. The form lives in the calling thread, so the call has finished before the next
    // line runs.
    QMetaObject::invokeMethod(&form, "languageChange");
    EXPECT_EQ(form_test::all_texts(&form), before);
    // Setting the titles again must replace them: a call that appended columns or tabs would
    // lengthen this string.
    EXPECT_EQ(labels(form), expected_labels);
    EXPECT_EQ(form.table_parameters->columnCount(), 5);
    // A tab widget shows only its current page, so the page is chosen explicitly before the
    // picture is saved.
    form.tab_mem_access->setCurrentWidget(form.tab_services);
    save_png(&form, "window_diag_base");
}

// Checks the smaller form by itself first, then compares its widgets with those of the diagnostics
// form by name.
TEST(DiagWindowForm, MemoryFormSharesTheMemoryPageNames)
{
    WindowMemoryBase form;
    EXPECT_EQ(form.objectName(), QString("WindowMemoryBase"));
    EXPECT_EQ(form.windowTitle(), QString("Memory Contents"));
    form_test::expect_initial_size(&form, QSize(533, 398));
    static const TextRow texts[] = {{"textLabel6", "Page:"}, {"textLabel7", "Memory Contents"}};
    form_test::expect_texts(&form, texts);
    form_test::expect_spacing(&form, "WindowMemoryBaseLayout", 0, 0);
    form_test::expect_spacing(&form, "layout9", 0, 6);
    EXPECT_EQ(form.he_mem_buffer->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(form_test::focus_order(&form, {"cb_mem_page", "he_mem_buffer"}),
              QStringList({"cb_mem_page", "he_mem_buffer"}));

    // Code that looks the memory widgets up by name serves both forms.
    WindowDiagBase diag_form;
    // For each shared name both forms must hold a widget of the same class; a combo box in one and
    // a line edit in the other would fail.
    for (const char *name : {"textLabel6", "cb_mem_page", "textLabel7", "he_mem_buffer"}) {
        // The search goes through all descendants and accepts any widget class, which is why the
        // class is compared separately below.
        QWidget *in_memory = form.findChild<QWidget *>(name);
        QWidget *in_diag = diag_form.findChild<QWidget *>(name);
        // A missing widget ends the test here, before its meta-object would be read through a null
        // pointer.
        ASSERT_NE(in_memory, nullptr) << name;
        ASSERT_NE(in_diag, nullptr) << name;
        // The class names are plain character pointers, so their contents are compared rather than
        // their addresses.
        EXPECT_STREQ(in_memory->metaObject()->className(), in_diag->metaObject()->className()) << name;
    }
    // Retranslating must leave this form's texts as they were, too.
    const QStringList before = form_test::all_texts(&form);
    QMetaObject::invokeMethod(&form, "languageChange");
    EXPECT_EQ(form_test::all_texts(&form), before);
    save_png(&form, "window_memory_base");
}
