/*
 * Tests a list of typed properties, its storage in a configuration file, and the table widget that
 * edits it. The list tests write to a configuration group, read it back and compare values and
 * types. The table tests load a list with set_properties(), alter cells through the real editors
 * or directly, and copy the result back with get_properties(), which reports through a flag
 * whether anything changed. Until that call the edits stay in the table and the list keeps its old
 * values.
 */
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "widgets/propertytable/qpropertytable.h"
#include "core/vyr_property.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One property of each kind, as a settings dialog would list them.
std::unique_ptr<VyrPropertyList> all_kinds()
{
    // The order of the appends matters: the table tests address rows by number, from 0 for
    // baudrate, 1 termination, 2 sample_point, 3 card and 4 mode to 5 channel. Append new kinds at
    // the end or adjust those numbers.
    auto list = std::make_unique<VyrPropertyList>();
    auto baud = VyrProperty::VyrProperty_int("baudrate", 500);
    baud->set_unit("kBit/s");
    baud->set_description("bus speed");
    list->append(std::move(baud));
    list->append(VyrProperty::VyrProperty_bool("termination", true));
    // Nine digits are more than a cell shows (0.123457), so a value that was needlessly read back
    // from its cell would be noticed.
    list->append(VyrProperty::VyrProperty_double("sample_point", 0.123456789));
    list->append(VyrProperty::VyrProperty_string("card", QString::fromUtf8("Kanal \xc3\xa4")));
    // Two choices, the fewest that make a choice; one stays a plain number.
    auto mode = VyrProperty::VyrProperty_int("mode", 2);
    mode->add_choice("silent", 2);
    mode->add_choice("loopback", 4);
    list->append(std::move(mode));
    auto single = VyrProperty::VyrProperty_int("channel", 1);
    single->add_choice("only", 1);
    list->append(std::move(single));
    return list;
}

QString value_text(const QPropertyTable &table, int row)
{
    return table.item(row, 1)->text();
}

// Opens the editor of a row's value cell as a double click would.
QWidget *open_editor(QPropertyTable &table, int row)
{
    const QModelIndex index = table.model()->index(row, 1);
    table.setCurrentIndex(index);
    table.edit(index);
    // While an edit is open, indexWidget() returns its editor, which belongs to the table. The
    // result is null if no editor was opened, so callers check it.
    return table.indexWidget(index);
}

// Types into a row's line editor and finishes the edit with Return.
void type_into(QPropertyTable &table, int row, const QString &text)
{
    auto *line_edit = qobject_cast<QLineEdit *>(open_editor(table, row));
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with the
    // cell unedited.
    ASSERT_NE(line_edit, nullptr);
    // With everything selected, the first accepted key replaces the old text instead of adding to
    // it.
    line_edit->selectAll();
    // The keys arrive one at a time, so a validator can refuse single characters and let the
    // others through.
    QTest::keyClicks(line_edit, text);
    QTest::keyClick(line_edit, Qt::Key_Return);
}

// Picks an entry of a row's combo editor as the user would.
void choose(QPropertyTable &table, int row, const QString &text)
{
    auto *combo = qobject_cast<QComboBox *>(open_editor(table, row));
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    // Setting the index from code does not emit activated(), which Qt reserves for a choice by the
    // user, so the signal is sent by hand.
    emit combo->activated(index);
}

} // namespace

TEST(VyrPropertyList, ConfigurationRoundTripKeepsTypesAndValues)
{
    std::unique_ptr<VyrPropertyList> written = all_kinds();
    QTemporaryDir dir;
    const QString path = dir.filePath("properties.cfg");
    {
        QtbConfig config(path);
        written->write_configuration(config.add_group("dll"));
        ASSERT_EQ(config.write(), 0);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first_save = file.readAll();
    file.close();
    // A bool is stored as a word. The line breaks on both sides make sure the whole line matches,
    // not part of a longer entry.
    EXPECT_TRUE(first_save.contains("\ntermination=true\n")) << first_save.toStdString();

    QtbConfig loaded(path);
    ASSERT_EQ(loaded.read(), 0);
    QtbConfigGroup *group = loaded.get_group("dll");
    ASSERT_NE(group, nullptr);
    // Changes the loaded group in memory and not the file. Reading the group must not add a
    // property for this entry, so find("unlisted") stays null below.
    group->write_int("unlisted", 7); // not a property: ignored

    // A list whose present values differ, and one property the file lacks.
    auto read = std::make_unique<VyrPropertyList>();
    // The starting values differ from the stored ones, so a property that was not read would fail
    // the checks that follow.
    read->append(VyrProperty::VyrProperty_int("baudrate", 0));
    read->append(VyrProperty::VyrProperty_bool("termination", false));
    read->append(VyrProperty::VyrProperty_double("sample_point", 0));
    read->append(VyrProperty::VyrProperty_string("card", ""));
    read->append(VyrProperty::VyrProperty_int("mode", 0));
    read->append(VyrProperty::VyrProperty_int("channel", 0));
    read->read_configuration(group);
    EXPECT_EQ(read->find("baudrate")->int_value(), 500);
    EXPECT_TRUE(read->find("termination")->bool_value());
    // Compared exactly: the file has to hold enough digits to restore the same double, not the
    // shortened text a cell shows.
    EXPECT_EQ(read->find("sample_point")->double_value(), 0.123456789);
    EXPECT_EQ(read->find("card")->string_value(), QString::fromUtf8("Kanal \xc3\xa4"));
    EXPECT_EQ(read->find("mode")->int_value(), 2);
    EXPECT_EQ(read->find("unlisted"), nullptr);
    for (int i = 0; i < read->count(); ++i)
        EXPECT_EQ(read->at(i)->type(), written->at(i)->type()) << i;

    // Saved again from what was read, the file is the same byte for byte.
    QtbConfig again(dir.filePath("again.cfg"));
    // Both files use the group name "dll" and the same property order, which the comparison byte
    // by byte depends on.
    read->write_configuration(again.add_group("dll"));
    ASSERT_EQ(again.write(), 0);
    QFile second(dir.filePath("again.cfg"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), first_save);

    // A property the group does not hold keeps its value; the type never
    // follows the stored entry (an int entry read into a double property).
    VyrPropertyList defaults;
    defaults.append(VyrProperty::VyrProperty_double("missing", 2.5));
    defaults.append(VyrProperty::VyrProperty_double("baudrate", 1.0));
    defaults.read_configuration(group);
    EXPECT_EQ(defaults.find("missing")->double_value(), 2.5);
    // The stored integer 500 replaces 1.0 and arrives as 500.0.
    EXPECT_EQ(defaults.find("baudrate")->double_value(), 500.0);
    EXPECT_EQ(defaults.find("baudrate")->type(), VyrProperty::Double);
}

TEST(VyrPropertyList, BoolsAreReadAsWordsAndKeepTheirValueWhenMissing)
{
    // A file edited by hand: a word the reader does not know keeps its text.
    QTemporaryDir dir;
    const QString path = dir.filePath("hand.cfg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[dll]\nlisten_only=True\n");
    file.close();
    QtbConfig loaded(path);
    ASSERT_EQ(loaded.read(), 0);

    VyrPropertyList list;
    // The two start with opposite values: listen_only has to change from false to true through the
    // word "True", while termination, absent from the file, has to stay true.
    list.append(VyrProperty::VyrProperty_bool("listen_only", false));
    list.append(VyrProperty::VyrProperty_bool("termination", true));
    list.read_configuration(loaded.get_group("dll"));
    EXPECT_TRUE(list.find("listen_only")->bool_value());
    EXPECT_TRUE(list.find("termination")->bool_value());
}

TEST(VyrPropertyList, FindAndDestroy)
{
    // Held by a raw pointer because destroy() deletes the list and also sets the caller's pointer
    // to null.
    auto *list = new VyrPropertyList;
    list->append(VyrProperty::VyrProperty_int("a", 1));
    list->append(VyrProperty::VyrProperty_int("a", 2));
    EXPECT_EQ(list->find("a")->int_value(), 1); // the first of that name
    EXPECT_EQ(list->find("A"), nullptr);        // names compare with case
    auto property = VyrProperty::VyrProperty_int("b", 3);
    // Setting a value of another kind changes the property's type, here from int to String.
    // Reading a configuration, by contrast, keeps the type.
    property->set_string_value("text");
    EXPECT_EQ(property->type(), VyrProperty::String);
    VyrPropertyList::destroy(list);
    EXPECT_EQ(list, nullptr);
}

TEST(QPropertyTable, ColumnsCellTextsAndEditorKinds)
{
    std::unique_ptr<VyrPropertyList> list = all_kinds();
    QPropertyTable table(nullptr, "properties");
    table.resize(400, 300);
    table.show();
    table.set_properties(list.get());

    ASSERT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "Value");
    EXPECT_EQ(table.horizontalHeaderItem(2)->text(), "Unit");
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(table.verticalHeader()->isVisible());
    EXPECT_FALSE(table.horizontalHeader()->sectionsMovable());
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

    ASSERT_EQ(table.rowCount(), 6);
    EXPECT_EQ(table.item(0, 0)->text(), "baudrate");
    EXPECT_EQ(table.item(0, 2)->text(), "kBit/s");
    // Name and unit are fixed texts; the value column is the one that opens an editor.
    EXPECT_FALSE(table.item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(table.item(0, 2)->flags() & Qt::ItemIsEditable);

    struct Row
    {
        const char *text;
        const char *editor; // "combo", "int", "double" or "text"
        QStringList choices;
    };
    // One entry per row, in the order of all_kinds(). A bool appears as "On" or "Off", and a
    // double with six significant digits, so 0.123456789 becomes "0.123457".
    const Row rows[] = {
        {"500", "int", {}},
        {"On", "combo", {"On", "Off"}},
        {"0.123457", "double", {}},
        {"Kanal \xc3\xa4", "text", {}},
        {"silent", "combo", {"silent", "loopback"}},
        {"1", "int", {}}, // one choice: a plain number
    };
    for (int row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(value_text(table, row), QString::fromUtf8(rows[row].text));
        QWidget *editor = open_editor(table, row);
        ASSERT_NE(editor, nullptr);
        // Copied into a std::string so that == compares the characters and not the pointers.
        const std::string kind = rows[row].editor;
        if (kind == "combo") {
            auto *combo = qobject_cast<QComboBox *>(editor);
            ASSERT_NE(combo, nullptr);
            QStringList texts;
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
            EXPECT_EQ(texts, rows[row].choices);
            EXPECT_EQ(combo->currentText(), QString::fromUtf8(rows[row].text));
        } else {
            auto *line_edit = qobject_cast<QLineEdit *>(editor);
            ASSERT_NE(line_edit, nullptr);
            EXPECT_FALSE(line_edit->hasFrame());
            EXPECT_EQ(line_edit->text(), QString::fromUtf8(rows[row].text));
            const QValidator *validator = line_edit->validator();
            if (kind == "int")
                EXPECT_NE(qobject_cast<const QIntValidator *>(validator), nullptr);
            else if (kind == "double")
                EXPECT_NE(qobject_cast<const QDoubleValidator *>(validator), nullptr);
            else
                EXPECT_EQ(validator, nullptr);
        }
        // Closes the editor before the next row is opened; the line below checks that it is really
        // gone.
        table.end_edit();
        EXPECT_EQ(table.indexWidget(table.model()->index(row, 1)), nullptr);
    }

    // A choice value that names none of the choices shows an empty cell.
    list->find("mode")->set_int_value(3);
    // Loading again replaces the rows: the count stays at 6 and does not grow to 12.
    table.set_properties(list.get());
    EXPECT_EQ(table.rowCount(), 6);
    EXPECT_EQ(value_text(table, 4), "");
    table.set_properties(nullptr);
    EXPECT_EQ(table.rowCount(), 0);
}

TEST(QPropertyTable, EditsAreReadBackByType)
{
    std::unique_ptr<VyrPropertyList> list = all_kinds();
    QPropertyTable table;
    table.show();
    table.set_properties(list.get());

    // The "x" and "y" never reach the editor, so the old "500" becomes "125".
    type_into(table, 0, "1x2y5"); // letters are refused
    choose(table, 1, "Off");
    type_into(table, 2, "0.2q5"); // letters are refused here too
    type_into(table, 3, "CAN 2");
    // Picks the second entry, whose value is 4. The check below expects that value in the list,
    // not the entry's index 1.
    choose(table, 4, "loopback");
    EXPECT_EQ(value_text(table, 0), "125");
    EXPECT_EQ(value_text(table, 1), "Off");

    bool changed = false;
    table.get_properties(list.get(), &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(list->find("baudrate")->int_value(), 125);
    EXPECT_FALSE(list->find("termination")->bool_value());
    // 0.25 has an exact binary form, so comparing for equality is sound.
    EXPECT_EQ(list->find("sample_point")->double_value(), 0.25);
    EXPECT_EQ(list->find("card")->string_value(), "CAN 2");
    EXPECT_EQ(list->find("mode")->int_value(), 4);

    // Any text but "On" is false; a text that names no choice changes nothing.
    list->find("termination")->set_bool_value(true);
    table.set_properties(list.get());
    // Writes the cell directly and bypasses the combo box, which could not produce either of these
    // texts.
    table.item(1, 1)->setText("on");
    table.item(4, 1)->setText("fast");
    // Reset, or the true left by the first call would hide a missing report from the second.
    changed = false;
    table.get_properties(list.get(), &changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(list->find("termination")->bool_value());
    EXPECT_EQ(list->find("mode")->int_value(), 4);
}

TEST(QPropertyTable, OpenEditIsTakenByGetProperties)
{
    std::unique_ptr<VyrPropertyList> list = all_kinds();
    QPropertyTable table;
    table.show();
    table.set_properties(list.get());
    auto *line_edit = qobject_cast<QLineEdit *>(open_editor(table, 2));
    ASSERT_NE(line_edit, nullptr);
    line_edit->selectAll();
    // No Return follows, so the new text is still in the editor and not in the cell.
    // get_properties() has to take it from there; "1e3" passes the validator as scientific
    // notation and gives 1000.0.
    QTest::keyClicks(line_edit, "1e3");
    bool changed = false;
    table.get_properties(list.get(), &changed); // OK pressed with the editor still open
    EXPECT_TRUE(changed);
    EXPECT_EQ(list->find("sample_point")->double_value(), 1000.0);
}

TEST(QPropertyTable, NoEditChangesNothing)
{
    std::unique_ptr<VyrPropertyList> list = all_kinds();
    // Both values lose digits in their cells. 12345678901 is shown as "1.23457e+10", which would
    // read back as 12345700000, so a cell nobody edited must not be converted back into the
    // property.
    list->append(VyrProperty::VyrProperty_double("ten_digits", 1234.567891));
    list->append(VyrProperty::VyrProperty_double("large", 12345678901.0));
    QPropertyTable table;
    table.set_properties(list.get());
    EXPECT_EQ(value_text(table, 7), "1.23457e+10");

    // An editor opened and left unchanged counts as no edit.
    table.show();
    // Row 6 is "ten_digits". Its editor is still open when get_properties() runs, so finishing
    // that edit must not count as a change either.
    open_editor(table, 6);
    bool changed = false;
    table.get_properties(list.get(), &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(list->find("sample_point")->double_value(), 0.123456789);
    EXPECT_EQ(list->find("ten_digits")->double_value(), 1234.567891);
    EXPECT_EQ(list->find("large")->double_value(), 12345678901.0);
}

TEST(QPropertyTable, RowWithoutPropertyWritesDebugLine)
{
    std::unique_ptr<VyrPropertyList> list = all_kinds();
    QPropertyTable table;
    table.set_properties(list.get());
    // get_properties() finds the property by the text in the name column. With "gone" there it
    // finds none, and the "9" must not end up in sample_point.
    table.item(2, 0)->setText("gone");
    table.item(2, 1)->setText("9");

    // Tracing is switched on just for this call and off again afterwards, because the setting
    // would otherwise carry over into later tests.
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    bool changed = false;
    table.get_properties(list.get(), &changed);
    const std::string trace = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    EXPECT_NE(trace.find("QPropertyTable::get_properties: Property 'gone' not found"), std::string::npos) << trace;
    EXPECT_FALSE(changed);
    EXPECT_EQ(list->find("sample_point")->double_value(), 0.123456789);
}

TEST(QPropertyTable, DeleteIsSignalledAndF1GoesToTheParent)
{
    // Counts the F1 presses that reach the parent. Qt passes a key event on to the parent widget
    // when the child ignores it, so the count shows that the table left F1 unhandled.
    class HelpCatcher : public QWidget
    {
    public:
        int help_keys = 0;

    protected:
        void keyPressEvent(QKeyEvent *event) override
        {
            if (event->key() == Qt::Key_F1)
                ++help_keys;
        }
    };
    HelpCatcher parent;
    // The parent deletes the table. The list is declared after the parent and is therefore
    // destroyed first, so the table must not use its properties while it is being destroyed.
    auto *table = new QPropertyTable(&parent);
    std::unique_ptr<VyrPropertyList> list = all_kinds();
    table->set_properties(list.get());
    parent.show();
    // The spy has to be connected before the key is sent, since it records nothing that was
    // emitted earlier.
    QSignalSpy deletes(table, &QPropertyTable::delete_key_pressed);
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(deletes.count(), 1);
    QTest::keyClick(table, Qt::Key_F1);
    EXPECT_EQ(parent.help_keys, 1);
    // The Delete key is merely reported; removing a row is left to whoever receives the signal.
    EXPECT_EQ(table->rowCount(), 6);
}
