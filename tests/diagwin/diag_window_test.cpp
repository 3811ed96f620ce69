// The diagnostics window on a diagnostics interface: the registry row, the
// services of a real ODX file with their parameters and definitions, the
// measurement objects of the real XCP slave's A2L file, values read from a
// memory image, flash-container files, the upload list, button states and
// the configuration. The window reads the interface's own shadow memory, in
// which the tests make the pages that a description's segments would give.
// On the real XCP slave: values that tick while the measurement runs, and
// the upload of the slave's pages.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/memory_image.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/qtb_config.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"
#include "tests/common/test_support.h"
#include "tests/description/python_peer.h"
#include "tests/diag/xcp_peer.h"
#include "tests/diagwin/window_png.h"
#include "tests/interfaces/diag_slave_support.h"
#include "tests/windows/window_test_shell.h"
#include "vyr_test_shell.h"
#include "widgets/hexedit/qhexedit.h"
#include "windows/base/data_window_type_info.h"
#include "windows/diag/diag_memory_access.h"
#include "windows/diag/diag_parameter_text.h"
#include "windows/diag/diag_window_items.h"
#include "windows/diag/vyr_diag_window.h"
#include "windows/diag/window_diag.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Description nodes made by hand, released when the holder goes.
class Nodes
{
public:
    // Gives back the one reference that keep() took on each node, in the order of keeping. Data
    // types and values hung below a kept object are not in the list; their owner is the node that
    // refers to them.
    ~Nodes()
    {
        for (DescriptionNode *node : m_nodes)
            DescriptionNode::release(node);
    }
    // The template hands back the concrete node type, so a caller can make, keep and fill a node
    // in one go. Each call takes one reference and adds one list entry, so the destructor's
    // releases balance even for a node kept twice.
    template <class Node> Node *keep(Node *node)
    {
        node->add_ref();
        m_nodes.push_back(node);
        return node;
    }
    // A measurement object at the address with a data type of that many bits.
    DescriptionObject *object(const char *name, uint32_t address, int bits, int base_type = 2, int byte_order = 2)
    {
        // The type is reached through the object's data_type_word and is not kept by itself. With
        // the default base type 2 and byte order 2 the window names such an object "UInt/LE".
        auto *type = new DescriptionDataType;
        type->set_data_word(DescriptionDataType::base_type_word, base_type);
        type->set_data_word(DescriptionDataType::byte_order_word, byte_order);
        type->set_data_word(DescriptionDataType::bit_length_word, bits);
        auto *node = keep(new DescriptionObject);
        node->set_name(name);
        node->set_data_ref(DescriptionObject::data_type_word, type);
        // The cast keeps the 32 bits of the address: 0x80010010 is stored as a negative int32_t,
        // and the Values tab still shows it as 80010010H.
        node->set_data_ref(DescriptionObject::address_word, new DescriptionValue(int32_t(address)));
        return node;
    }
    // A signal's description: a node whose word 0 is the object.
    DescriptionNode *entry_for(DescriptionNode *object)
    {
        auto *entry = keep(new DescriptionRaster);
        entry->set_data_ref(0, object);
        return entry;
    }

private:
    std::vector<DescriptionNode *> m_nodes;
};

// Reads the direct children in their present display order, so a test can compare a whole column
// after sorting or moving. Grandchildren are not visited.
QStringList children_texts(QTreeWidgetItem *parent, int column = 0)
{
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
        texts << parent->child(i)->text(column);
    return texts;
}

// The invisible root's children are the top-level rows. The list therefore shows both which
// signals got a row and where the rows stand after a move.
QStringList value_names(VyrDiagWindow &window)
{
    return children_texts(window.form()->lv_values->invisibleRootItem());
}

// A flash container of 512-byte records: "BEG " with the start address and
// the length word, then the bytes in DATA records.
QByteArray flash_container(uint32_t start, const QByteArray &bytes)
{
    // Writes the most significant byte first with the shifts 24, 16, 8 and 0, so 0x80010004
    // becomes 80 01 00 04. It overwrites four bytes in place and relies on the record already
    // being long enough.
    const auto big_endian = [](QByteArray &record, int at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = char(value >> (24 - 8 * i));
    };
    QByteArray file;
    QByteArray record(512, '\0');
    // Four bytes are replaced by four, so the record stays 512 bytes long. The bytes of the first
    // record that are not set here remain zero.
    record.replace(0, 4, "BEG ");
    big_endian(record, 12, start);
    big_endian(record, 20, uint32_t(bytes.size()));
    file += record;
    // 506 is the 512-byte record less the 4 bytes of the tag and the 2 bytes of the count. 1000
    // bytes would give two DATA records with 506 and 494 bytes; an empty array gives the BEG
    // record alone.
    for (int at = 0; at < bytes.size(); at += 506) {
        const QByteArray part = bytes.mid(at, 506);
        // The one buffer serves for all records. Without the refill the first DATA record would
        // carry leftovers of the address and length fields, and a short last record the tail of
        // the one before it.
        record.fill('\0');
        record.replace(0, 4, "DATA");
        // The count goes in with the high byte first: a full record of 506 bytes has 01 FA here,
        // the 3 bytes of the container "inside" have 00 03.
        record[4] = char(part.size() >> 8);
        record[5] = char(part.size());
        // As many bytes are replaced as are put in, which keeps the record at 512 bytes even when
        // the last part is short.
        record.replace(6, part.size(), part);
        file += record;
    }
    return file;
}

// The function returns void because ASSERT_TRUE leaves through a plain return; a failure here is
// recorded, but the calling test goes on. The file is closed when the QFile goes out of scope, so
// the bytes are on disk before the window opens the path.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives each test an interface of its own with two memory pages and a desktop whose error hook
// fills a list. No slave runs: tests put bytes into the pages and values into the listeners by
// hand.
class DiagWindowTest : public ::testing::Test
{
protected:
    // The pages are added before a test opens its window, and the upload list then shows them as
    // rows 0 and 1. A test that adds signals at fixed addresses counts on params covering
    // 0x80010000 to 0x800100FF and epk covering 0x80000000 to 0x80000007.
    void SetUp() override
    {
        install_diag_if_memory_access();
        diag = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
        params = diag->memory_image()->add_page("params", 3, 0x80010000, 0x100);
        epk = diag->memory_image()->add_page("epk", 3, 0x80000000, 8);
        // The hooks outlive a single test, so a copy is taken before the first one is replaced.
        // TearDown puts this copy back, including hooks that a test sets later itself.
        saved_desktop = VyrDiagWindow::desktop();
        // Errors are gathered as "caption: text", so a test can compare the complete list. An
        // empty list then also proves that nothing was reported.
        VyrDiagWindow::desktop().show_error = [this](QWidget *, const QString &caption, const QString &text) {
            errors << caption + ": " + text;
        };
    }
    // The window goes first because it is bound to the interface; the interface goes next, while
    // the nodes its signals describe are still held. The hooks must be restored here as they
    // capture this fixture, which is about to be destroyed. A test that opened no window, or set
    // the pointer to null, is fine, since deleting null does nothing.
    void TearDown() override
    {
        delete window;
        diag.reset();
        VyrDiagWindow::desktop() = saved_desktop;
        set_diag_memory_access(nullptr);
    }

    // The fixture owns the window through a plain pointer that this call overwrites. A test that
    // wants a second window has to delete the first one beforehand, as the configuration test
    // does.
    VyrDiagWindow &open_window(QtbConfigGroup *group = nullptr)
    {
        window = static_cast<VyrDiagWindow *>(VyrDiagWindow::create(shell_window.workspace, group));
        return *window;
    }

    // A diagnostic signal of the interface on the object.
    SignalRecord *add_signal(DescriptionNode *object, uint32_t flags = VyrDiagWindow::memory_signal_flags)
    {
        // The signal takes the object's name, and the tests later pass this same name to
        // insert_signal. The flags decide whether the window accepts it: a signal with the flags
        // 0x1 gets no row in the Values tab. Everything is set before the signal enters the list,
        // so the list does not see it half filled.
        auto *signal = new SignalRecord;
        signal->set_name(object->name().c_str());
        signal->set_flags(flags);
        signal->set_owner(diag.get());
        signal->set_description(nodes.entry_for(object));
        diag->signal_list()->insert(signal);
        return signal;
    }

    // Four values "v1".."v4" in the page params, 4 bytes each.
    void add_four_values(VyrDiagWindow &w)
    {
        // Starting at 1 puts v1 at 0x80010004 and v4 at 0x80010010, so the four values lie next to
        // each other without overlap and inside the page params.
        for (int i = 1; i <= 4; ++i) {
            const QByteArray name = "v" + QByteArray::number(i);
            add_signal(nodes.object(name.constData(), 0x80010000 + 4 * uint32_t(i), 32));
            w.insert_signal(QString::fromStdString(diag->make_id()), QString::fromLatin1(name));
        }
    }

    // Clearing first makes the given rows the whole selection, and an empty list selects nothing.
    // The numbers are display positions at the time of the call, not fixed signals, and must
    // exist, since the item is used without a null check.
    void select_values(VyrDiagWindow &w, std::initializer_list<int> rows)
    {
        w.form()->lv_values->clearSelection();
        for (int row : rows)
            w.form()->lv_values->topLevelItem(row)->setSelected(true);
    }

    // Members are destroyed in reverse order, so the two shells outlast the interface that holds
    // pointers into them and the workspace in which the window was made.
    vyr_test::WindowTestShell shell_window;
    vyr_test::VyrTestShell shell;
    Nodes nodes;
    std::unique_ptr<VyrDiagIf> diag;
    // Borrowed from the interface's memory image. Reading a description file brings in the pages
    // of its segments, so a test that does this has to look the page up again before using the
    // pointer.
    NamedMemoryPage *params = nullptr;
    NamedMemoryPage *epk = nullptr;
    VyrDiagWindow *window = nullptr;
    VyrDiagWindow::Desktop saved_desktop;
    QStringList errors;
};

} // namespace

// Walks the registry for the window's row, then makes the window through the registry's own
// factory with two interfaces present, and follows the binding as the combo and the interface list
// change.
TEST(DiagWindowRegistry, RowOpensTheWindowOnTheFirstDiagInterface)
{
    const DataWindowTypeInfo *row = nullptr;
    // The key is compared by content through std::string, not by pointer. The walk goes on to the
    // end of the list, so if two rows had the key, the last one would be checked.
    for (const DataWindowTypeInfo *info = DataWindowTypeInfo::first(); info; info = info->next())
        if (info->class_key() == std::string("DiagWindow"))
            row = info;
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->menu_name(), "Diag");
    EXPECT_STREQ(row->title(), "Display ECUs services and memory contents");
    EXPECT_STREQ(row->description(), "Display services, memory contents and process values of ECU");
    EXPECT_EQ(row->type_number(), 20);
    EXPECT_EQ(row->flags(), 0u);

    vyr_test::WindowTestShell shell_window;
    vyr_test::VyrTestShell shell;
    // The order of construction fixes the combo: entry 0 is empty, entry 1 is this interface and
    // entry 2 the second one. The window made without a configuration group starts on this one.
    VyrDiagIf first(&shell, &shell.notification);
    VyrDiagIf second(&shell, &shell.notification);
    // Declared after the interfaces so that the window is destroyed before them.
    std::unique_ptr<VyrDataWindow> made(
        DataWindowTypeInfo::create_window("DiagWindow", shell_window.workspace, nullptr, &shell_window));
    auto *window = qobject_cast<VyrDiagWindow *>(made.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->bound_interface(), &first);
    EXPECT_EQ(window->form()->objectName(), QString("diag_window"));
    EXPECT_EQ(window->update_rate(), 250);
    QComboBox *combo = window->interface_combo();
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QString());
    EXPECT_EQ(combo->currentText(), QString::fromStdString(first.name()));
    // Choosing the second entry binds that interface; entry 0 unbinds.
    combo->setCurrentIndex(2);
    // Setting the index from code is not a user's choice, for which QComboBox emits its activated
    // signal, so the test calls the handler itself.
    window->combo_selection_changed(2);
    EXPECT_EQ(window->bound_interface(), &second);
    window->combo_selection_changed(0);
    EXPECT_EQ(window->bound_interface(), nullptr);
    EXPECT_FALSE(window->form()->pb_add_value->isEnabled());
    // A removed interface leaves the combo.
    window->add_interface(QString::fromStdString(first.make_id()));
    // Nothing was bound after entry 0 was chosen, and announcing an interface in that state binds
    // it. This also sets up the next step, which removes the interface while it is bound.
    EXPECT_EQ(window->bound_interface(), &first);
    window->remove_interface(QString::fromStdString(first.make_id()));
    EXPECT_EQ(window->bound_interface(), nullptr);
}

// Reads a real ODX file into the interface and follows one service from the tree through the
// parameter table to the definition text.
TEST_F(DiagWindowTest, ServicesOfTheOdxFileWithParametersAndDefinition)
{
    QTemporaryDir dir;
    QString why;
    if (!vyr_test::unpack_somersault_pdx(QString::fromStdString(vyr_test::testdata_dir()), dir.path(), why))
        GTEST_SKIP() << why.toStdString();
    diag->add_description_file(dir.filePath("somersault.odx-d"));
    // The file is read before the window opens, so the service tree is already complete when the
    // window first fills its lists.
    ASSERT_EQ(diag->read_description_files(), 0);
    VyrDiagWindow &w = open_window();
    QTreeWidget *services = w.form()->lv_services;
    ASSERT_EQ(services->topLevelItemCount(), 1);
    QTreeWidgetItem *root = services->topLevelItem(0);
    EXPECT_EQ(root->text(0), QString("Services"));
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(children_texts(root).contains("do_forward_flips"));

    QTreeWidgetItem *flips = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == "do_forward_flips")
            flips = root->child(i);
    ASSERT_NE(flips, nullptr);
    // Request, positive and negative response, in either sort direction.
    const auto kinds = [&] {
        // A row holds either the request or a response. For a response, data word 1 with the value
        // 1 means positive and other values are counted as negative. The cast relies on the
        // children of a service being DiagServiceItem rows.
        QStringList order;
        for (int i = 0; i < flips->childCount(); ++i) {
            auto *row = static_cast<DiagServiceItem *>(flips->child(i));
            order << (row->request() ? "request" : row->response()->data_word(1) == 1 ? "positive" : "negative");
        }
        return order;
    };
    const QStringList expected{"request", "positive", "negative"};
    services->sortItems(0, Qt::AscendingOrder);
    EXPECT_EQ(kinds(), expected);
    // QTreeWidget sorts downwards by turning the item comparison round, which would put the
    // negative response first. The rows keep their order only if their comparison takes the sort
    // direction into account.
    services->sortItems(0, Qt::DescendingOrder);
    EXPECT_EQ(kinds(), expected);
    for (int i = 0; i < flips->childCount(); ++i)
        EXPECT_FALSE(flips->child(i)->icon(0).isNull());

    // The request's parameters: position from the type's length, the constant as data.
    services->setCurrentItem(flips);
    QTableWidget *table = w.form()->table_parameters;
    // The current item is the service row itself, and the table shows the parameters of its
    // request.
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), QString("sid"));
    // The text is the byte position, a slash and the length in bits. The next row ends in "(T)",
    // which marks a length taken from the data type and not from the parameter.
    EXPECT_EQ(table->item(0, 3)->text().toStdString(), "0 /8");
    EXPECT_EQ(table->item(1, 3)->text().toStdString(), "1 /8 (T)");
    EXPECT_EQ(table->item(0, 4)->text(), QString("baH"));
    EXPECT_EQ(table->item(2, 0)->text(), QString("num_flips"));
    EXPECT_EQ(w.form()->tb_definition->toPlainText(), QString("Select a parameter"));
    // Column 1 is chosen on purpose: the parameter follows from the row, whichever of its cells is
    // current.
    table->setCurrentCell(0, 1);
    ASSERT_NE(w.current_parameter(), nullptr);
    // The HTML is taken from the function and not from the browser, because a QTextBrowser gives
    // back markup it has rewritten. The browser itself is checked through its plain text further
    // down.
    const QString html = diag_text::parameter_definition(w.current_parameter());
    EXPECT_TRUE(html.startsWith("<h2>sid</h2><table border=\"1\">")) << html.toStdString();
    EXPECT_TRUE(html.contains("<tr><td><b>Byte Position:</b></td><td align=\"right\">0</td></tr>"));
    // The definition gives the constant as bare hex digits, while the table above writes the same
    // value with a trailing H.
    EXPECT_TRUE(html.contains("<tr><td><b>Const Value:</b></td><td align=\"right\">ba</td></tr>"));
    EXPECT_TRUE(html.contains("<tr><td><b>Bit Length:</b></td><td align=\"right\">8</td></tr>"));
    EXPECT_TRUE(w.form()->tb_definition->toPlainText().startsWith("sid"));
    save_window_png(&w, "diag_window_services", QSize(1000, 640), QSize(960, 600));

    // A response row shows the response's parameters.
    services->setCurrentItem(flips->child(1));
    // Child 1 is the positive response, because the sorting above left the rows in the order
    // request, positive, negative.
    EXPECT_GT(table->rowCount(), 0);
    // The root holds no structure.
    services->setCurrentItem(root);
    EXPECT_EQ(table->rowCount(), 0);
}

// Checks the text functions on nodes built by hand, without a window or an interface. The words
// filled here show which slot of a parameter feeds which part of the text.
TEST(DiagWindowText, ParameterPositionDataScalesAndValues)
{
    Nodes nodes;
    auto *type = new DescriptionDataType;
    type->set_data_word(DescriptionDataType::bit_length_word, 8);
    auto *bare = nodes.keep(new DescriptionParameter);
    // Word 3 is the parameter's data type. With no position set the text begins with "?", and the
    // 8 bits come from the type, hence "(T)". Without coded values the data text stays empty.
    bare->set_data_ref(3, type);
    EXPECT_EQ(diag_text::parameter_position(bare), QString("? /8 (T)"));
    EXPECT_EQ(diag_text::parameter_data(bare), QString());

    auto *placed = nodes.keep(new DescriptionParameter);
    // Words 8, 9 and 11 give "2:4 /12": byte 2, bit 4, 12 bits. The length is the parameter's own,
    // so no "(T)" follows. Words 6 and 7 are the two data values, written in hex and joined by a
    // comma.
    placed->set_data_ref(8, new DescriptionValue(int32_t(2)));
    placed->set_data_ref(9, new DescriptionValue(int32_t(4)));
    placed->set_data_ref(11, new DescriptionValue(int32_t(12)));
    placed->set_data_ref(6, new DescriptionValue(int32_t(0x1f)));
    placed->set_data_ref(7, new DescriptionValue(int32_t(0x22)));
    EXPECT_EQ(diag_text::parameter_position(placed), QString("2:4 /12"));
    EXPECT_EQ(diag_text::parameter_data(placed), QString("1fH, 22H"));

    struct Case
    {
        const char *lower; // null: no limit
        bool lower_closed;
        const char *upper;
        bool upper_closed;
        const char *expected;
    };
    // With both limits present, a closed end is a bracket facing inwards and an open end one
    // facing outwards, so 0 to 10 without its ends reads "]0 ... 10[". With one limit the text
    // becomes a comparison, where a closed limit adds the equals sign.
    const Case cases[] = {
        {"0", true, "10", true, "[0 ... 10] -> 3"},  {"0", false, "10", false, "]0 ... 10[ -> 3"},
        {"5", true, nullptr, false, ">=5 -> 3"},     {"5", false, nullptr, false, ">5 -> 3"},
        {nullptr, false, "2.5", true, "<=2.5 -> 3"}, {nullptr, false, "2", false, "<2 -> 3"},
    };
    for (const Case &c : cases) {
        DescriptionScale scale;
        DescriptionValue value;
        if (c.lower) {
            // One value object serves for both limits in turn. The lower limit must therefore have
            // taken its content before the text of the upper one overwrites it; otherwise the
            // first case would read "[10 ... 10]".
            value.set_from_text(c.lower);
            scale.set_lower_limit(value);
        }
        if (c.upper) {
            value.set_from_text(c.upper);
            scale.set_upper_limit(value);
        }
        // Byte 0 tells whether the lower end is closed, byte 1 whether the upper one is. They are
        // set for a missing limit too, where the text makes no use of them.
        scale.set_data_byte(0, c.lower_closed);
        scale.set_data_byte(1, c.upper_closed);
        scale.set_value(DescriptionValue(int32_t(3)));
        EXPECT_EQ(diag_text::scale_text(&scale), QString(c.expected)) << c.expected;
    }

    // A conversion's table in the definition.
    auto *conversion = new DescriptionConversion;
    // The kind is set to scale although numerators are appended below as well. The definition
    // shows both lists, so it goes by what the conversion holds and not by the kind alone.
    conversion->set_data_word(0, DescriptionConversion::scale);
    auto *scale = new DescriptionScale;
    scale->set_lower_limit(DescriptionValue(int32_t(0)));
    scale->set_upper_limit(DescriptionValue(int32_t(10)));
    scale->set_data_byte(0, 1);
    scale->set_data_byte(1, 1);
    scale->set_value(DescriptionValue(int32_t(3)));
    conversion->append_to_list(DescriptionConversion::scales_word, scale);
    // The numerator's coefficients, shown from the last to the first.
    for (int32_t coefficient : {2, 5})
        conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(coefficient));
    // The type is still the one that the parameter "bare" refers to in its word 3. Hanging the
    // conversion on the type is enough to make it appear in that parameter's definition.
    type->set_data_ref(DescriptionDataType::conversion_word, conversion);
    const QString html = diag_text::parameter_definition(bare);
    EXPECT_TRUE(html.contains("<tr><td><b>Table:</b></td><td>[0 ... 10] -> 3</td></tr>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<tr><td><b>Numerator:</b></td><td>(5 2)</td></tr>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<tr><td valign=\"top\"><b>Type:</b></td><td><table>"));
    // Null stands for no parameter chosen and gives the same prompt that the definition pane shows
    // before a row is selected.
    EXPECT_EQ(diag_text::parameter_definition(nullptr), QString("<p>Select a parameter</p>"));

    EXPECT_EQ(diag_text::value_text(nullptr), QString("NaN"));
    DescriptionValue infinite;
    // The argument 1 gives negative infinity, as the expected text shows; it is not to be read as
    // a plus sign.
    infinite.set_infinity(1);
    EXPECT_EQ(diag_text::value_text(&infinite), QString("-INF"));
    EXPECT_EQ(diag_text::value_text(nodes.keep(new DescriptionValue(0.125))), QString("0.125"));
}

// Each case makes an object with the given type words and checks the name in front of the slash
// and the byte order behind it.
TEST(DiagWindowText, ObjectTypeNamesItsBaseTypeAndByteOrder)
{
    Nodes nodes;
    // Byte order 1 gives BE, 2 gives LE and 0 nothing. The base types 0, 9 and -1 have no name
    // here and leave the front part empty, but the slash stays. A float of 0 bits falls back to
    // the name its base type stands for, IEEE32.
    const struct
    {
        int base, bits, order;
        const char *text;
    } cases[] = {{1, 8, 1, "Int/BE"},
                 {2, 64, 2, "UInt/LE"},
                 {8, 8, 1, "Bytefield/BE"},
                 {0, 8, 2, "/LE"},
                 {9, 8, 0, "/"},
                 {-1, 8, 1, "/BE"},
                 {3, 32, 1, "IEEE32/BE"},
                 // A float is named by its width: a 16-bit one has the base type of a 32-bit one.
                 {3, 16, 2, "IEEE16/LE"},
                 {4, 64, 2, "IEEE64/LE"},
                 {3, 0, 2, "IEEE32/LE"}};
    for (const auto &c : cases) {
        EXPECT_EQ(diag_text::object_type(nodes.object("x", 0, c.bits, c.base, c.order)), QString(c.text)) << c.text;
    }
}

// Loads the description file of the running slave and checks the object tree against the hex view:
// choosing an object has to bring up its page and select exactly its bytes.
TEST_F(DiagWindowTest, ObjectsOfTheSlavesA2lAndTheirBytesInThePage)
{
    xcp_peer::Slave slave;
    std::string why;
    if (!slave.start(why))
        GTEST_SKIP() << why;
    // A short session of another master comes before the wait for the A2L file. It is closed again
    // at once, as the window needs just the file here and no running measurement.
    xcp_peer::UdpMaster first;
    ASSERT_TRUE(first.open(slave.port()));
    ASSERT_EQ(first.connect(), 0);
    ASSERT_EQ(first.disconnect(), 0);
    ASSERT_TRUE(slave.wait_for_a2l());
    diag->add_description_file(slave.a2l_path());
    ASSERT_EQ(diag->read_description_files(), 0);
    // The shadow memory now holds the pages of the file's segments.
    params = diag->memory_image()->find_page("params");
    ASSERT_NE(params, nullptr);

    VyrDiagWindow &w = open_window();
    QTreeWidget *objects = w.form()->lv_entities;
    ASSERT_EQ(objects->topLevelItemCount(), 1);
    QTreeWidgetItem *root = objects->topLevelItem(0);
    EXPECT_EQ(root->text(0), QString("Measurements"));
    QTreeWidgetItem *counter = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == "global_counter")
            counter = root->child(i);
    ASSERT_NE(counter, nullptr);
    // The address column holds the address extension, a dot and the address in hex. This counter
    // lies in extension 1, apart from the segments of the file.
    EXPECT_TRUE(counter->text(1).startsWith("1.")) << counter->text(1).toStdString();
    EXPECT_EQ(counter->text(2), QString("4 Byte")) << "in bytes, as the Values tab gives sizes";
    EXPECT_EQ(counter->text(3), QString("UInt/LE"));

    // An object inside a page selects its bytes there.
    QTreeWidgetItem *in_page = nullptr;
    // The loop condition ends the search at the first object found in the page. The part after the
    // last dot is the bare hex address, without the H of the Values tab, so toUInt can read it as
    // it stands.
    for (int i = 0; i < root->childCount() && !in_page; ++i) {
        auto *row = static_cast<DiagEntityItem *>(root->child(i));
        const QString address = row->text(1).section('.', -1);
        if (params->contains(address.toUInt(nullptr, 16)))
            in_page = row;
    }
    ASSERT_NE(in_page, nullptr) << "no object of the slave lies in the page params";
    objects->setCurrentItem(in_page);
    const uint32_t start = in_page->text(1).section('.', -1).toUInt(nullptr, 16);
    QHexEdit *hex = w.form()->he_mem_buffer;
    // The hex view and the page combo have to change together, since the combo names the page
    // whose bytes are on show.
    EXPECT_EQ(hex->page(), params);
    EXPECT_EQ(w.form()->cb_mem_page->currentText(), QString("params"));
    w.form()->tab_mem_access->setCurrentWidget(w.form()->tab_memory);
    save_window_png(&w, "diag_window_memory", QSize(1000, 640), QSize(960, 600));
    EXPECT_EQ(hex->selection_start(), start);
    const int bytes = in_page->text(2).section(' ', 0, 0).toInt();
    // The end of the selection is inclusive: 2 bytes at 0x80010000 end at 0x80010001. An object of
    // 0 bytes is counted as one, so its selection ends where it starts and the end does not fall
    // before the start.
    EXPECT_EQ(hex->selection_end(), start + uint32_t(std::max(1, bytes)) - 1);
    // Every object of the page, a typed one of 0 bits among them, selects at least its first byte.
    for (int i = 0; i < root->childCount(); ++i) {
        // Objects outside the page are passed over. As the end is inclusive, an end equal to the
        // address already means one selected byte.
        QTreeWidgetItem *row = root->child(i);
        const uint32_t address = row->text(1).section('.', -1).toUInt(nullptr, 16);
        if (!params->contains(address))
            continue;
        objects->setCurrentItem(row);
        EXPECT_EQ(hex->selection_start(), address) << row->text(0).toStdString();
        EXPECT_GE(hex->selection_end(), address) << row->text(0).toStdString();
    }
}

// Takes signals of various widths through the Values tab: first the bytes from the memory image,
// then values handed to the listeners as a measurement would, then the removal of rows.
TEST_F(DiagWindowTest, ValuesShowRawBytesAndListenerValues)
{
    VyrDiagWindow &w = open_window();
    const QString id = QString::fromStdString(diag->make_id());
    QByteArray bytes(0x100, '\0');
    // Byte i holds the value i, so the raw text tells directly which offsets were read. The
    // counter at offset 0x10, for example, starts with the byte 10.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    params->load(bytes);
    add_signal(nodes.object("sixteen", 0x80010000, 128));
    add_signal(nodes.object("seventeen", 0x80010000, 136));
    add_signal(nodes.object("huge", 0x80010000, 4096));
    add_signal(nodes.object("outside", 0x70000000, 8));
    add_signal(nodes.object("counter", 0x80010010, 32));
    // This signal lies in a page that exists, but its flags are not those of a memory signal.
    // Neither it nor "absent", for which no signal was made, gets a row, so nine names give seven
    // rows.
    add_signal(nodes.object("not_mapped", 0x80010000, 8), 0x1);
    add_signal(nodes.object("twelve", 0x80010000, 12));
    // A value wider than an int travels as a double.
    add_signal(nodes.object("wide", 0x80010000, 64))->set_value_type(SignalValue::Double);
    for (const char *name :
         {"sixteen", "seventeen", "huge", "outside", "counter", "not_mapped", "absent", "twelve", "wide"})
        w.insert_signal(id, name);
    ASSERT_EQ(value_names(w), QStringList({"sixteen", "seventeen", "huge", "outside", "counter", "twelve", "wide"}));

    QString sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += QString::asprintf("%02x ", i);
    EXPECT_EQ(w.value_item(0)->text(VyrDiagWindow::ValueRaw), sixteen);
    // A line of raw data holds 16 bytes, each followed by a space, and the break stands in front
    // of the next line. The 17th byte, with the value 0x10, therefore opens the second line.
    EXPECT_EQ(w.value_item(1)->text(VyrDiagWindow::ValueRaw), sixteen + "\n10 ");
    const QString huge = w.value_item(2)->text(VyrDiagWindow::ValueRaw);
    // The object is 512 bytes wide but the page ends after 256. The raw text has 256 bytes in 16
    // lines, hence 15 breaks, while the size column still gives the full 512.
    EXPECT_EQ(huge.count(' '), 256);
    EXPECT_EQ(huge.count('\n'), 15);
    EXPECT_EQ(w.value_item(2)->text(VyrDiagWindow::ValueSize), QString("512 Byte    "));
    // No page of the image covers 0x70000000, so dashes stand for the bytes. The row itself is
    // kept.
    EXPECT_EQ(w.value_item(3)->text(VyrDiagWindow::ValueRaw), QString("---"));
    EXPECT_EQ(w.value_item(4)->text(VyrDiagWindow::ValueAddress), QString("80010010H"));
    EXPECT_EQ(w.value_item(4)->text(VyrDiagWindow::ValueSize), QString("4 Byte    "));
    EXPECT_EQ(w.value_item(4)->text(VyrDiagWindow::ValueValue), QString());
    // 12 bits occupy two whole bytes.
    EXPECT_EQ(w.value_item(5)->text(VyrDiagWindow::ValueSize), QString("2 Byte    "));
    EXPECT_EQ(w.value_item(5)->text(VyrDiagWindow::ValueRaw), QString("00 01 "));

    // While measuring, a listener's value shows at the next tick.
    w.startup();
    SignalValue value;
    value.type = SignalValue::Int;
    value.int_value = 4711;
    // The listener takes the value in, and the text of the row changes with update_signals. The
    // two steps are called by hand here, so the test does not wait for the window's timer.
    w.value_item(4)->listener()->value_changed(value);
    w.update_signals();
    EXPECT_EQ(w.value_item(4)->text(VyrDiagWindow::ValueValue), QString("4711"));
    // A whole number shows all its digits (the double 2^64 is told from
    // 2^64 - 1); a fraction as printf's %g writes it.
    const struct
    {
        // The limits lie around the integer types: 3000000000 no longer fits a signed 32-bit int,
        // and -2^63 and 2^64 are exact as doubles. 1e30 is a whole number as well, but too large
        // to be written out, and goes the %g way.
        double value;
        const char *text;
    } wide_values[] = {{3000000000.0, "3000000000"},
                       {-9223372036854775808.0, "-9223372036854775808"},
                       {18446744073709551616.0, "18446744073709551616"},
                       {-3000000000.0, "-3000000000"},
                       {-18446744073709551616.0, "-18446744073709551616"},
                       {0.125, "0.125"},
                       {1e30, "1e+30"},
                       {-1e30, "-1e+30"}};
    for (const auto &wide : wide_values) {
        value.type = SignalValue::Double;
        value.double_value = wide.value;
        w.value_item(6)->listener()->value_changed(value);
        w.update_signals();
        EXPECT_EQ(w.value_item(6)->text(VyrDiagWindow::ValueValue), QString(wide.text));
    }
    // A 64-bit value carried exactly shows exactly, past 2^53 too.
    const struct
    {
        // 2^53 + 1 has no exact double and would come out as 9007199254740992. The other values
        // reach past the signed 64-bit range, and the shift by 64 needs a WholeNumber wider than
        // 64 bits.
        WholeNumber value;
        const char *text;
    } whole_values[] = {{(WholeNumber(1) << 53) + 1, "9007199254740993"},
                        {-(WholeNumber(1) << 53) - 1, "-9007199254740993"},
                        {(WholeNumber(1) << 63) + 1, "9223372036854775809"},
                        {(WholeNumber(1) << 64) - 1, "18446744073709551615"}};
    for (const auto &whole : whole_values) {
        value.set_whole_number(whole.value);
        w.value_item(6)->listener()->value_changed(value);
        w.update_signals();
        EXPECT_EQ(w.value_item(6)->text(VyrDiagWindow::ValueValue), QString(whole.text));
    }
    // The bytes follow the image at each tick.
    const uint8_t changed[] = {0xaa};
    diag->memory_image()->write(0x80010010, changed, 1);
    // The button refreshes the rows at once. One changed byte in the image is enough: the
    // counter's first byte turns from 10 to aa.
    QTest::mouseClick(w.form()->pb_update_values, Qt::LeftButton);
    EXPECT_TRUE(w.value_item(4)->text(VyrDiagWindow::ValueRaw).startsWith("aa "));
    w.stop();

    // Removal of the selected rows.
    select_values(w, {0, 3});
    QTest::mouseClick(w.form()->pb_delete_value, Qt::LeftButton);
    // Rows 0 and 3 were "sixteen" and "outside". Removing the first must not shift the second
    // target, which would take "counter" away in its place.
    EXPECT_EQ(value_names(w), QStringList({"seventeen", "huge", "counter", "twelve", "wide"}));
}

// One thread keeps writing records whose fields agree while the test reads them. The listener is
// called from another thread than the window's, so a record has to be handed over as a whole.
TEST_F(DiagWindowTest, ValueListenerNeverHandsOutATornRecord)
{
    Nodes local;
    DiagValueListener listener(nullptr);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t k = 1; !done; ++k) {
            SignalValue value;
            // The four fields carry the same number k, so a mixture of two writes shows as a
            // difference between fields. The double holds a 32-bit number exactly, which makes the
            // comparison below exact too.
            value.seconds = value.microseconds = value.reserved = k;
            value.double_value = double(k);
            listener.value_changed(value);
        }
    });
    // Torn records are counted and not asserted inside the loop. An assertion that left the test
    // early would destroy a thread that was not yet joined, and that ends the program.
    int torn = 0;
    for (int i = 0; i < 200000; ++i) {
        bool changed = false;
        const SignalValue value = listener.take_value(&changed);
        if (value.seconds != value.microseconds || value.reserved != value.seconds ||
            value.double_value != double(value.seconds))
            ++torn;
    }
    done = true;
    // The writer uses the listener and the flag by reference, so it must have finished before the
    // test leaves their scope.
    writer.join();
    EXPECT_EQ(torn, 0);
}

// Checks which buttons a selection enables, then moves a block of rows up and down and copies the
// list. The later steps build on the row order left by the earlier ones.
TEST_F(DiagWindowTest, MovesButtonsAndClipboard)
{
    VyrDiagWindow &w = open_window();
    add_four_values(w);
    WindowDiag *form = w.form();
    struct Case
    {
        std::initializer_list<int> selected;
        bool remove, up, down;
    };
    // Remove needs a selection of at least one row. Up is off as soon as row 0 is selected and
    // down as soon as the last row is, because the block could not move as a whole.
    const Case cases[] = {
        {{}, false, false, false},
        {{0}, true, false, true},
        {{3}, true, true, false},
        {{1, 2}, true, true, true},
    };
    for (const Case &c : cases) {
        select_values(w, c.selected);
        EXPECT_EQ(form->pb_delete_value->isEnabled(), c.remove);
        EXPECT_EQ(form->pb_move_values_up->isEnabled(), c.up);
        EXPECT_EQ(form->pb_move_values_down->isEnabled(), c.down);
    }
    EXPECT_TRUE(form->pb_add_value->isEnabled());
    EXPECT_TRUE(form->pb_interface_configuration->isEnabled());
    EXPECT_FALSE(form->pb_start_upload->isEnabled());
    EXPECT_FALSE(form->pb_cancel_upload->isEnabled());

    // Add opens the signal selection and leaves the values as they are.
    QTest::mouseClick(form->pb_add_value, Qt::LeftButton);
    // The click returns while the dialog is still open, so the dialog can be looked up by its
    // object name among the window's children and closed here.
    auto *select = w.findChild<QDialog *>(QStringLiteral("signal_select"));
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->isVisible());
    select->close();
    EXPECT_EQ(value_names(w), QStringList({"v1", "v2", "v3", "v4"}));

    // The first row selected: up does nothing.
    select_values(w, {0});
    // The method is called directly, past the disabled button, so the guard against moving beyond
    // the top has to lie in the method itself.
    w.move_selected_values_up();
    EXPECT_EQ(value_names(w), QStringList({"v1", "v2", "v3", "v4"}));
    select_values(w, {1, 2});
    w.move_selected_values_up();
    // The selected block v2, v3 passes v1 and keeps its own order. Handling the rows from the
    // wrong end would make them swap with each other.
    EXPECT_EQ(value_names(w), QStringList({"v2", "v3", "v1", "v4"}));
    // The selection travels with the rows. The two moves down that follow rely on it, as they do
    // not select anything again.
    EXPECT_TRUE(form->lv_values->topLevelItem(0)->isSelected());
    EXPECT_TRUE(form->lv_values->topLevelItem(1)->isSelected());
    // Back down twice from there gives 1, 4, 2, 3.
    w.move_selected_values_down();
    EXPECT_EQ(value_names(w), QStringList({"v1", "v2", "v3", "v4"}));
    w.move_selected_values_down();
    EXPECT_EQ(value_names(w), QStringList({"v1", "v4", "v2", "v3"}));

    // Copy: every row without a selection and without asking; the chosen
    // rows when the menu says so.
    int asked = 0;
    // The hook stands in for the question to the user and counts how often it is put. Its answer
    // true limits the copy to the selected rows; TearDown puts the former hook back.
    VyrDiagWindow::desktop().copy_only_selected = [&asked](QWidget *) {
        ++asked;
        return true;
    };
    form->lv_values->clearSelection();
    w.copy_values_to_clipboard();
    EXPECT_EQ(asked, 0);
    const QString all = QApplication::clipboard()->text();
    const QStringList lines = all.split('\n');
    EXPECT_EQ(lines.value(0), QString("Name\tAddress\tSize\tComment\tValue\tRaw Data"));
    EXPECT_EQ(lines.size(), 6); // titles, four rows, the end of the last line
    // The size text carries four padding spaces into the clipboard. The three tabs behind it
    // enclose the empty comment and value columns, and the raw data follows.
    EXPECT_TRUE(lines.value(1).startsWith("v1\t80010004H\t4 Byte    \t\t\t"));
    select_values(w, {2});
    w.copy_values_to_clipboard();
    EXPECT_EQ(asked, 1);
    // Three parts are the titles, the one selected row and the empty rest after the last line
    // break. Row 2 is v2, because the moves above left the order v1, v4, v2, v3.
    EXPECT_EQ(QApplication::clipboard()->text().split('\n').size(), 3);
    EXPECT_TRUE(QApplication::clipboard()->text().contains("\nv2\t"));
}

// Adds four files at once: one that fits a page, one that is missing, one whose address no page
// covers and one that is empty. Each must be dealt with without stopping the others.
TEST_F(DiagWindowTest, FlashContainerFiles)
{
    VyrDiagWindow &w = open_window();
    QTemporaryDir dir;
    const QString inside = dir.filePath("inside.fct");
    const QString outside = dir.filePath("outside.fct");
    const QString empty = dir.filePath("empty.fct");
    // The byte strings are plain C strings, so their length ends at the first zero byte. The test
    // data therefore avoids zeros.
    write_file(inside, flash_container(0x80010004, "\x11\x22\x33"));
    write_file(outside, flash_container(0x10, "\x44"));
    write_file(empty, QByteArray());
    VyrDiagWindow::desktop().choose_files = [&](QWidget *, const QString &caption, const QString &filter) {
        EXPECT_EQ(caption, QString("Select Memory Files"));
        EXPECT_EQ(filter, QString("Flash Container (*.FCT);;All files (*)"));
        return QStringList{inside, dir.filePath("missing.fct"), outside, empty};
    };
    const QByteArray before = params->to_bytes();
    QTest::mouseClick(w.form()->pb_add_file, Qt::LeftButton);
    // The missing file gives the single error and no row. The two files named after it in the list
    // are still added.
    EXPECT_EQ(errors, QStringList({"Error: Unable to open file '" + dir.filePath("missing.fct") + "'."}));
    QTreeWidget *files = w.form()->lv_files;
    ASSERT_EQ(files->topLevelItemCount(), 3);
    const auto row = [files](int i) {
        QStringList texts;
        // Column 0 holds the path, which depends on the temporary directory, so the comparison
        // starts at column 1 with the type, followed by page, start and length.
        for (int column = 1; column < 5; ++column)
            texts << files->topLevelItem(i)->text(column);
        return texts.join('|');
    };
    EXPECT_EQ(row(0), QString("FCT|params|80010004H|3H"));
    EXPECT_EQ(row(1), QString("FCT|NO MEMORY AVAILABLE|10H|1H"));
    // A file without a BEG record leaves start and length at zero but is listed all the same.
    EXPECT_EQ(row(2), QString("FCT|NO MEMORY AVAILABLE|0H|0H"));
    // The container starts at 0x80010004, which is offset 4 of params. Its 3 bytes land there, and
    // the next line checks that the page from offset 7 on is untouched.
    EXPECT_EQ(params->to_bytes().mid(4, 3), QByteArray("\x11\x22\x33"));
    EXPECT_EQ(params->to_bytes().mid(7), before.mid(7));

    // Reload reads the listed files again.
    params->fill(0);
    EXPECT_TRUE(w.form()->pb_reload_files->isEnabled());
    QTest::mouseClick(w.form()->pb_reload_files, Qt::LeftButton);
    // The page was zeroed before the click, so these bytes can come from nothing but a second
    // reading of the file.
    EXPECT_EQ(params->to_bytes().mid(4, 3), QByteArray("\x11\x22\x33"));
    files->topLevelItem(1)->setSelected(true);
    QTest::mouseClick(w.form()->pb_delete_file, Qt::LeftButton);
    EXPECT_EQ(files->topLevelItemCount(), 2);
}

// Goes from ticking a page to starting an upload on an interface that does not measure, and then
// writes a page to a container and reads it back.
TEST_F(DiagWindowTest, UploadListMarksPagesAndSavesAPageAsContainer)
{
    VyrDiagWindow &w = open_window();
    QTreeWidget *uploads = w.form()->lv_upload_pages;
    // One row for each page of the interface's memory image, in the order in which the fixture
    // added them.
    ASSERT_EQ(uploads->topLevelItemCount(), 2);
    EXPECT_EQ(uploads->topLevelItem(0)->text(0), QString("params"));
    EXPECT_EQ(uploads->topLevelItem(0)->text(1), QString("FLASH"));
    EXPECT_EQ(uploads->topLevelItem(0)->text(2), QString("80010000H"));
    EXPECT_EQ(uploads->topLevelItem(0)->text(3), QString("100H"));

    QTemporaryDir dir;
    const QString saved = dir.filePath("params.fct");
    w.upload_set_page_property("params", true, saved);
    w.upload_set_page_property("nowhere", true, "x.fct");
    // A page name that the list does not know is ignored: the call for "nowhere" neither adds a
    // row nor ticks another one.
    EXPECT_EQ(uploads->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(uploads->topLevelItem(1)->checkState(0), Qt::Unchecked);
    // Offline the upload cannot start.
    EXPECT_FALSE(w.form()->pb_start_upload->isEnabled());
    w.startup();
    EXPECT_TRUE(w.form()->pb_start_upload->isEnabled());
    EXPECT_TRUE(w.form()->pb_save_upload->isEnabled());
    // Start marks the ticked pages; an interface whose measurement does not
    // run keeps its flag down, so the upload can be started again.
    epk->set_upload_mark(true);
    // Starting sets the mark of the ticked page and takes it from the others. The mark put on epk
    // beforehand shows this, as it has to be gone after the click.
    QTest::mouseClick(w.form()->pb_start_upload, Qt::LeftButton);
    EXPECT_TRUE(params->upload_mark());
    EXPECT_FALSE(epk->upload_mark());
    EXPECT_FALSE(diag->upload_flag());
    EXPECT_FALSE(diag->raise_upload_flag());
    EXPECT_TRUE(w.form()->pb_start_upload->isEnabled());
    EXPECT_FALSE(w.form()->pb_cancel_upload->isEnabled());

    // Save to File, then Add Files: the same bytes.
    QByteArray bytes(0x100, '\0');
    // The bytes run downwards from 255, so they differ from the zeros with which the page is
    // filled before the file is read back.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(255 - i);
    params->load(bytes);
    QTest::mouseClick(w.form()->pb_save_upload, Qt::LeftButton);
    EXPECT_EQ(errors, QStringList()) << "the page without a file name is left alone";
    w.stop();
    params->fill(0);
    w.add_file(saved);
    // The container carries the page's start address, which is how add_file finds params again
    // without being told the page.
    EXPECT_EQ(params->to_bytes(), bytes);
    EXPECT_EQ(w.form()->lv_files->topLevelItem(0)->text(4), QString("100H"));
}

// Writes the state of one window into a configuration group and opens a second window from it.
// Rows, files and upload settings must come back as they were shown.
TEST_F(DiagWindowTest, ConfigurationRoundTripsInDisplayOrder)
{
    VyrDiagWindow &w = open_window();
    add_four_values(w);
    // Moving v4 up gives v1, v2, v4, v3. Without the move the display order would equal the order
    // of insertion, and the test could not tell which of the two was saved.
    select_values(w, {3});
    w.move_selected_values_up();
    QTemporaryDir dir;
    const QString file = dir.filePath("a.fct");
    write_file(file, flash_container(0x80000000, "\x01"));
    w.add_file(file);
    w.upload_set_page_property("epk", true, "epk.fct");

    QtbConfig config;
    w.write_configuration(&config);
    QtbConfigGroup *group = config.get_group("DiagWindow");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->read_string("dif", QString()), QString::fromStdString(diag->make_id()));
    // The first window must go before open_window overwrites the pointer. Setting it to null keeps
    // TearDown from deleting it twice if the test ends before the new window is made.
    delete window;
    window = nullptr;

    VyrDiagWindow &restored = open_window(group);
    EXPECT_EQ(restored.bound_interface(), diag.get());
    EXPECT_EQ(value_names(restored), QStringList({"v1", "v2", "v4", "v3"}));
    ASSERT_EQ(restored.form()->lv_files->topLevelItemCount(), 1);
    EXPECT_EQ(restored.form()->lv_files->topLevelItem(0)->text(0), file);
    // The file's start address 0x80000000 is the beginning of epk, so the restored row has found
    // its page again and not just its path.
    EXPECT_EQ(restored.form()->lv_files->topLevelItem(0)->text(2), QString("epk"));
    QTreeWidget *uploads = restored.form()->lv_upload_pages;
    EXPECT_EQ(uploads->topLevelItem(1)->text(0), QString("epk"));
    EXPECT_EQ(uploads->topLevelItem(1)->text(4), QString("epk.fct"));
    EXPECT_EQ(uploads->topLevelItem(1)->checkState(0), Qt::Checked);
    EXPECT_EQ(uploads->topLevelItem(0)->checkState(0), Qt::Unchecked);
}

// Drives the context menu to switch the interface, then follows how rows react when a signal loses
// its definition and when the interface goes away.
TEST_F(DiagWindowTest, ContextMenuChoosesTheInterfaceAndRowsMarkInvalidSignals)
{
    VyrDiagIf second(&shell, &shell.notification);
    VyrDiagWindow &w = open_window();
    add_four_values(w);
    QStringList entries;
    // The menu keeps show_context_menu from returning while it is open, so the work is queued
    // beforehand and runs inside the menu's event loop. An ASSERT in here leaves just this
    // function, not the test.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QString("diag_context_menu"));
        for (QAction *action : menu->actions()) {
            // The menu is flattened into text lines: a dash for a separator, "(off)" for a
            // disabled action, and submenu entries indented with their tick. One comparison then
            // covers order, state and nesting.
            entries << (action->isSeparator() ? "-" : action->text()) + (action->isEnabled() ? "" : " (off)");
            if (QMenu *sub = action->menu())
                for (QAction *inner : sub->actions())
                    entries << "  " + inner->text() + (inner->isChecked() ? " (ticked)" : "");
        }
        // Entry 3 is "Interface", counting the separator as entry 2, and its entry 1 is the second
        // interface. The menu is then closed so that the call that opened it can return.
        menu->actions().at(3)->menu()->actions().at(1)->trigger();
        menu->close();
    });
    w.show_context_menu(QPoint(10, 10));
    EXPECT_EQ(entries.join('\n').toStdString(),
              "Properties\nDetach from Workspace\n-\nInterface\n  " + diag->name() + " (ticked)\n  " + second.name() +
                  "\nPause (off)");
    EXPECT_EQ(w.bound_interface(), &second);
    // Binding another interface empties the values list.
    EXPECT_EQ(w.form()->lv_values->topLevelItemCount(), 0);
    // Binding the first interface again does not bring the rows back, so the four values are
    // inserted anew. Their signals still exist in the interface.
    w.set_dif(diag.get());
    for (const char *name : {"v1", "v2", "v3", "v4"})
        w.insert_signal(QString::fromStdString(diag->make_id()), name);

    // A signal that lost its definition shows the invalid icon until it is defined again.
    SignalRecord *signal = diag->signal_list()->find("v2");
    // Taking the flag away changes just the record. The window learns of it through
    // signal_changed, which names the interface and the signal, so the other rows keep their
    // state.
    signal->remove_flags(SignalRecord::DefinedByCompile);
    w.signal_changed(QString::fromStdString(diag->make_id()), "v2");
    EXPECT_FALSE(w.value_item(1)->valid());
    EXPECT_FALSE(w.value_item(1)->icon(0).isNull());
    EXPECT_TRUE(w.value_item(0)->icon(0).isNull());
    signal->add_flags(SignalRecord::DefinedByCompile);
    // This time the news arrives as a change of the whole interface and not of one signal, and the
    // rows are checked again for that as well.
    w.interface_configuration_changed(QString::fromStdString(diag->make_id()));
    EXPECT_TRUE(w.value_item(1)->valid());
    EXPECT_TRUE(w.value_item(1)->icon(0).isNull());
    // A removed interface takes its rows along.
    w.remove_interface(QString::fromStdString(diag->make_id()));
    EXPECT_EQ(w.form()->lv_values->topLevelItemCount(), 0);
    EXPECT_EQ(w.bound_interface(), nullptr);
}

namespace {

// The window on the diagnostics interface of the real XCP slave, as the
// program has it: the interface's own memory access, the measurement's passes.
class DiagWindowOnTheSlave : public ::testing::Test
{
protected:
    // A skip in SetUp leaves out the test body but still runs TearDown, which therefore has to
    // cope with a missing window and a slave that was not started.
    void SetUp() override
    {
        install_diag_if_memory_access();
        std::string why;
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
        // A second call of make gives the fixture a new interface. A test that calls it again must
        // fetch diag anew before it opens its window.
        ecu.make({{"global_counter", 100, nullptr}});
        diag = ecu.diag.get();
        ASSERT_TRUE(diag->descriptions_loaded());
    }
    // The window is deleted while the interface still exists, and the measurement is stopped after
    // that. Some tests have called stop themselves already, so a further call must do no harm.
    void TearDown() override
    {
        delete window;
        ecu.stop();
        set_diag_memory_access(nullptr);
    }

    VyrDiagWindow &open_window()
    {
        window = static_cast<VyrDiagWindow *>(VyrDiagWindow::create(shell_window.workspace, nullptr));
        return *window;
    }
    // In the measurement's order: the window's startup, the interfaces, the
    // window's update timer; true once the master is connected.
    bool start_measurement()
    {
        // Needs open_window first, as the window is used without a check. A start that fails
        // returns at once, without the update timer and without waiting for a connection.
        window->startup();
        if (ecu.start() != 0)
            return false;
        window->start();
        // The interface has no master until the measurement has made one, so the pointer is tested
        // before the connection is asked for.
        return shell.wait_until([this] { return diag->master() && diag->master()->is_connected(); });
    }
    QTreeWidgetItem *upload_row(const char *page) const
    {
        // The name has to match exactly. Null means that the list has no such page; the callers
        // use the result directly, so they must name a page that exists.
        const auto rows = window->form()->lv_upload_pages->findItems(page, Qt::MatchExactly, 0);
        return rows.isEmpty() ? nullptr : rows.first();
    }
    // The page's bytes as another master reads them from the slave.
    QByteArray slave_bytes(const NamedMemoryPage &page)
    {
        // An empty array tells of a failure to open, connect or read. The caller stops the
        // measurement first, so that the slave is free for this master, and compares sizes to
        // notice an empty answer.
        xcp_peer::UdpMaster other;
        QByteArray bytes(int(page.length()), '\0');
        if (!other.open(ecu.slave.port()) || other.connect() != 0 ||
            other.upload(page.start(), 0, page.length(), reinterpret_cast<uint8_t *>(bytes.data())) != 0)
            return {};
        other.disconnect();
        return bytes;
    }

    vyr_test::WindowTestShell shell_window;
    vyr_test::VyrTestShell shell;
    // Built with the shell above it, so it must stay below the shell in this list: members are
    // constructed from top to bottom and destroyed the other way round.
    diag_test::SlaveInterfaces ecu{shell};
    VyrDiagIf *diag = nullptr;
    VyrDiagWindow *window = nullptr;
};

} // namespace

// The signal is in the list before the measurement starts. The value column and the raw bytes take
// different ways into the row and are both checked against the rising counter.
TEST_F(DiagWindowOnTheSlave, ValuesTickTheCounterWhileMeasuring)
{
    VyrDiagWindow &w = open_window();
    w.insert_signal(QString::fromStdString(diag->make_id()), "global_counter");
    ASSERT_EQ(value_names(w), QStringList({"global_counter"}));
    DiagValueItem *row = w.value_item(0);
    const QString address = row->text(VyrDiagWindow::ValueAddress);
    ASSERT_TRUE(address.endsWith('H')) << address.toStdString();
    EXPECT_EQ(row->text(VyrDiagWindow::ValueRaw), QString("---"));
    // No segment holds the counter: the measurement gives it a page of its own.
    ASSERT_TRUE(start_measurement());

    // The window's own 250 ms tick shows the polled values as they rise.
    const auto value = [row] { return row->text(VyrDiagWindow::ValueValue); };
    // The text stays empty until the first poll has arrived. qWaitFor keeps the event loop going,
    // without which the window's timer could not tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !value().isEmpty(); }, vyr_test::patience_ms));
    const qint64 first = value().toLongLong();
    ASSERT_TRUE(QTest::qWaitFor([&] { return value().toLongLong() > first; }, vyr_test::patience_ms))
        << value().toStdString();
    EXPECT_EQ(row->text(VyrDiagWindow::ValueSize), QString("4 Byte    "));
    // Raw data and value come from different polls; the bytes are the
    // counter's, least significant first, so they follow the value closely.
    const QStringList raw = row->text(VyrDiagWindow::ValueRaw).split(' ', Qt::SkipEmptyParts);
    // Asserted, because the loop below reads the elements 3 to 0 and would run past the list if
    // dashes or fewer bytes were shown.
    ASSERT_EQ(raw.size(), 4) << row->text(VyrDiagWindow::ValueRaw).toStdString();
    uint32_t from_raw = 0;
    // Goes from the last byte to the first and shifts each one in: "10 27 00 00" becomes
    // 0x00002710, which is 10000. The raw text was read after the first value, so its number
    // cannot be smaller.
    for (int i = 3; i >= 0; --i)
        from_raw = from_raw << 8 | raw[i].toUInt(nullptr, 16);
    EXPECT_GE(from_raw, uint32_t(first));
    w.form()->tab_mem_access->setCurrentWidget(w.form()->tab_values);
    save_window_png(&w, "diag_window_values_slave", QSize(1000, 640), QSize(960, 600));
}

TEST_F(DiagWindowOnTheSlave, ValueAddedDuringTheMeasurementIsPolled)
{
    VyrDiagWindow &w = open_window();
    // The measurement runs before the window has a single row. The value must then come from a
    // signal that joins the polling while it is under way.
    ASSERT_TRUE(start_measurement());
    w.insert_signal(QString::fromStdString(diag->make_id()), "global_counter");
    ASSERT_EQ(value_names(w), QStringList({"global_counter"}));
    const auto value = [&w] { return w.value_item(0)->text(VyrDiagWindow::ValueValue); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !value().isEmpty(); }, vyr_test::patience_ms)) << "never polled";
    const qint64 first = value().toLongLong();
    EXPECT_TRUE(QTest::qWaitFor([&] { return value().toLongLong() > first; }, vyr_test::patience_ms))
        << value().toStdString();
}

TEST_F(DiagWindowOnTheSlave, CharacteristicShowsItsSizeAndRawBytes)
{
    // Replaces the interface made in SetUp, before the window is opened, so the window binds to
    // the new one. The pointer fetched in SetUp no longer applies.
    ecu.make({{"params.counter_max", 100, nullptr}});
    diag = ecu.diag.get();
    VyrDiagWindow &w = open_window();
    w.insert_signal(QString::fromStdString(diag->make_id()), "params.counter_max");
    ASSERT_EQ(value_names(w), QStringList({"params.counter_max"}));
    DiagValueItem *row = w.value_item(0);
    // Its bytes are described by its record layout, as the Memory tab shows them.
    EXPECT_EQ(row->text(VyrDiagWindow::ValueSize), QString("2 Byte    "));
    const DescriptionNode *object = diag->signal_list()->find("params.counter_max")->description_ref();
    EXPECT_EQ(diag_text::object_size(object), QString("2 Byte"));
    EXPECT_EQ(diag_text::object_type(object), QString("UInt/LE"));
    ASSERT_TRUE(start_measurement());
    // 1024, least significant byte first, polled into the page params.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->text(VyrDiagWindow::ValueRaw) == "00 04 "; }, vyr_test::patience_ms))
        << row->text(VyrDiagWindow::ValueRaw).toStdString();
    EXPECT_EQ(row->text(VyrDiagWindow::ValueValue), QString("1024"));
    w.form()->tab_mem_access->setCurrentWidget(w.form()->tab_values);
    save_window_png(&w, "diag_window_characteristic_slave", QSize(1000, 640), QSize(960, 600));
}

// Uploads two pages from the running slave into the shadow memory, then reads the same pages with
// a second master and compares them byte by byte.
TEST_F(DiagWindowOnTheSlave, UploadReadsTheTickedPagesAsTheSlaveHasThem)
{
    MemoryImage *shadow = diag->memory_image();
    NamedMemoryPage *epk = shadow->find_page("epk");
    NamedMemoryPage *params = shadow->find_page("params");
    ASSERT_NE(epk, nullptr);
    ASSERT_NE(params, nullptr);
    VyrDiagWindow &w = open_window();
    WindowDiag *form = w.form();
    // An upload needs no file name: the bytes go into the shadow page, and a file matters just for
    // saving.
    w.upload_set_page_property("epk", true, QString());
    w.upload_set_page_property("params", true, QString());
    ASSERT_TRUE(start_measurement());

    QTest::mouseClick(form->pb_start_upload, Qt::LeftButton);
    EXPECT_TRUE(epk->upload_mark());
    EXPECT_TRUE(params->upload_mark());
    EXPECT_TRUE(diag->raise_upload_flag()) << "raised again, up or lowered by now";
    // The interface lowers the flag when both pages are read; the next tick
    // shows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !diag->upload_flag(); }, vyr_test::patience_ms));
    // Called by hand so that the progress and the buttons are up to date now and do not depend on
    // when the window's timer last ran.
    w.update_signals();
    EXPECT_EQ(upload_row("epk")->text(VyrDiagWindow::UploadProgress), QString("100 %"));
    EXPECT_EQ(upload_row("params")->text(VyrDiagWindow::UploadProgress), QString("100 %"));
    EXPECT_TRUE(form->pb_start_upload->isEnabled());
    EXPECT_FALSE(form->pb_cancel_upload->isEnabled());
    form->tab_mem_access->setCurrentWidget(form->tab_upload);
    save_window_png(&w, "diag_window_upload_slave", QSize(1000, 640), QSize(960, 600));
    ecu.stop();

    // The shadow pages, zero-filled before, hold what the slave holds.
    const QByteArray slave_epk = slave_bytes(*epk);
    // A failed read gives an empty array, which the size reveals. The next check rules out a page
    // of zeros, for which the comparison would hold even if nothing had been uploaded.
    ASSERT_EQ(slave_epk.size(), int(epk->length()));
    EXPECT_NE(slave_epk, QByteArray(slave_epk.size(), '\0'));
    EXPECT_EQ(epk->to_bytes(), slave_epk);
    EXPECT_EQ(params->to_bytes(), slave_bytes(*params));
}

// First cancels an upload right after its start, then runs one in which the slave refuses a page.
// Both ways must lower the flag and leave the measurement running.
TEST_F(DiagWindowOnTheSlave, CancelLowersTheFlagAndAFailedPieceEndsTheUpload)
{
    // A page past the end of the slave's calibration segment: the slave
    // refuses its bytes.
    NamedMemoryPage *beyond = diag->memory_image()->add_page("beyond", 3, 0x80020000, 16);
    VyrDiagWindow &w = open_window();
    WindowDiag *form = w.form();
    w.upload_set_page_property("params", true, QString());
    ASSERT_TRUE(start_measurement());

    // Start and cancel follow each other without a wait in between, so the cancel meets the upload
    // at its very beginning.
    QTest::mouseClick(form->pb_start_upload, Qt::LeftButton);
    QTest::mouseClick(form->pb_cancel_upload, Qt::LeftButton);
    EXPECT_FALSE(diag->upload_flag());
    EXPECT_TRUE(form->pb_start_upload->isEnabled());
    EXPECT_FALSE(form->pb_cancel_upload->isEnabled());
    // Raised again during the measurement, it answers true.
    EXPECT_TRUE(diag->raise_upload_flag());
    // The flag was raised just to see the answer. It is lowered again so that the next click on
    // Start begins from the same state as the first.
    diag->clear_upload_flag();

    // The tick on params is still set, so this upload covers a page that can be read and one that
    // cannot.
    w.upload_set_page_property("beyond", true, QString());
    QTest::mouseClick(form->pb_start_upload, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !diag->upload_flag(); }, vyr_test::patience_ms));
    // The refused page does not undo the other one. The page "beyond" stays at 0 because its very
    // first piece fails, which agrees with the address 80020000H in the message: that is its first
    // byte.
    EXPECT_EQ(VyrDiagIf::upload_progress(*diag->memory_image()->find_page("params")), 100);
    EXPECT_EQ(VyrDiagIf::upload_progress(*beyond), 0);
    // The message may reach the shell later than the flag goes down, so the test waits for it and
    // searches all lines collected so far.
    EXPECT_TRUE(shell.wait_until([this] {
        for (const auto &line : shell.lines)
            if (line.text.find("Upload of page 'beyond' stopped at 80020000H") != std::string::npos)
                return true;
        return false;
    }));
    // A warning, not a broken communication: the measurement goes on.
    EXPECT_EQ(diag->last_error(), 0);
}

// A MEASUREMENT in another address space than the segments' (extension 1,
// the slave's absolute addresses) has no segment page of its own: its
// polled bytes show all the same, as wide as its type, and never land in a
// segment page that has the same address number in extension 0.
TEST_F(DiagWindowOnTheSlave, RawBytesOfMeasurementsAtAnotherAddressExtension)
{
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    QString a2l = QString::fromUtf8(slave_file.readAll());
    // A dot does not match a line break here, so the whole pattern has to fit on one line of the
    // file and cannot join two measurements. The bracket captures the address with its 0x, which
    // toUInt accepts for base 16.
    const QRegularExpressionMatch counter =
        QRegularExpression(R"(MEASUREMENT global_counter .* ECU_ADDRESS (0x[0-9A-Fa-f]+) ECU_ADDRESS_EXTENSION 1)")
            .match(a2l);
    ASSERT_TRUE(counter.hasMatch());
    const uint32_t address = counter.captured(1).toUInt(nullptr, 16);
    // The added object starts at the counter's address but is 64 bits wide, so its lower four
    // bytes are the counter itself. The upper limit 1.8e19 lies just below 2^64.
    a2l.replace("/end MODULE", "/begin MEASUREMENT wide_counter \"\" A_UINT64 NO_COMPU_METHOD 0 0 0 1.8e19 "
                               "ECU_ADDRESS " + counter.captured(1) + " ECU_ADDRESS_EXTENSION 1 /end MEASUREMENT\n"
                               "/end MODULE");
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("wide.a2l");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(a2l.toUtf8());
    // Closed before make, so that the interface finds the complete text when it reads the path
    // given as db_file_0.
    file.close();
    ecu.make({{"wide_counter", 100, nullptr}, {"global_counter", 100, nullptr}},
             [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
    diag = ecu.diag.get();
    VyrDiagWindow &w = open_window();
    const QString id = QString::fromStdString(diag->make_id());
    w.insert_signal(id, "wide_counter");
    w.insert_signal(id, "global_counter");
    ASSERT_EQ(value_names(w), QStringList({"wide_counter", "global_counter"}));
    EXPECT_EQ(w.value_item(0)->text(VyrDiagWindow::ValueRaw), QString("---"));
    ASSERT_TRUE(start_measurement());

    // The value and the raw bytes agree: the counter's four bytes, least
    // significant first (a later poll: not less), and for the 64-bit object
    // four more.
    const auto agree = [&](int row, int bytes) {
        // The comparison is limited to the lower 32 bits, because the upper four bytes of the wide
        // object are whatever follows the counter in the slave's memory. Dashes count as one part
        // and fail the length check; a page that is still zero fails the test for more than 0.
        const QString value = w.value_item(row)->text(VyrDiagWindow::ValueValue);
        const QStringList raw = w.value_item(row)->text(VyrDiagWindow::ValueRaw).split(' ', Qt::SkipEmptyParts);
        if (value.isEmpty() || raw.size() != bytes)
            return false;
        quint64 from_raw = 0;
        for (int i = bytes - 1; i >= 0; --i)
            from_raw = from_raw << 8 | raw[i].toUInt(nullptr, 16);
        return from_raw > 0 && (from_raw & 0xFFFFFFFFu) >= (value.toULongLong() & 0xFFFFFFFFu);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return agree(0, 8); }, vyr_test::patience_ms))
        << w.value_item(0)->text(VyrDiagWindow::ValueRaw).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return agree(1, 4); }, vyr_test::patience_ms))
        << w.value_item(1)->text(VyrDiagWindow::ValueRaw).toStdString();
    // The Values tab gives the address number alone, in capitals and with an H, without the
    // extension that the object tree puts in front.
    EXPECT_EQ(w.value_item(0)->text(VyrDiagWindow::ValueAddress), QString::number(address, 16).toUpper() + "H");
    w.form()->tab_mem_access->setCurrentWidget(w.form()->tab_values);
    save_window_png(&w, "diag_window_values_extension", QSize(1000, 640), QSize(960, 600));
    // The variable's page is uploaded from its own address space.
    NamedMemoryPage *page = diag->memory_image()->find_page("wide_counter");
    // The page bears the name of the signal, and it came into being with the measurement. It is
    // marked here directly, past the window's upload list.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->extension(), 1);
    page->set_upload_mark(true);
    ASSERT_TRUE(diag->raise_upload_flag());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !diag->upload_flag(); }, vyr_test::patience_ms));
    EXPECT_EQ(VyrDiagIf::upload_progress(*page), 100) << shell.all_lines();
    ecu.stop();

    // A page of extension 0 over the same address numbers is another
    // memory: the polls of the next measurement leave it as it was.
    NamedMemoryPage *other_space = diag->memory_image()->add_page("other_space", 1, address & ~0xFFFu, 0x1000);
    ASSERT_TRUE(start_measurement());
    // Waiting for the value to change proves that polls took place in this second run. Without
    // them the zeros found in the other page would say nothing.
    const QString before = w.value_item(1)->text(VyrDiagWindow::ValueValue);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.value_item(1)->text(VyrDiagWindow::ValueValue) != before; },
                                vyr_test::patience_ms));
    ecu.stop();
    EXPECT_EQ(other_space->to_bytes(), QByteArray(int(other_space->length()), '\0'));
}
