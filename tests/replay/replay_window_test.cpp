// The replay window as a user meets it: rows added through the file dialog,
// the dialog's filter and its refusals, cell editors, rows moved and
// deleted, columns hidden and shown, interfaces renamed and removed, the
// measurement start and stop, and the configuration group.
#include "../interfaces/can_test_support.h"
#include "replay_test_support.h"
#include "combo_arrow.h"
#include "core/vyr_trigger.h"
#include "settings/qtb_config.h"
#include "test_paths.h"
#include "tests/common/eventually.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

using namespace can_test;
using namespace replay_test;

// Drives a replay window through its widgets and public calls, then checks the table cells, the
// replay object behind each row, the collected log lines and the written configuration. The
// fixture puts stubs in place of the window's dialog functions, so a test sets the chosen file
// first and reads the recorded texts afterwards. Several tests pass the cells of added rows
// through value_changed() before they look at the replay objects. The variable here exists for its
// side effect: its initializer sets the number of listed virtual channels to 2 before the tests
// run, which those with a second interface use.
const bool two_channels = (listed_virtual_channels = 2, true);

// A format that can be written but not replayed.
const LogFileFormat write_only_format("WRITEONLY", "Written only", "Written only\n", "wo", LogFileFormat::Writable,
                                      nullptr);

// Its members are static, so the strings outlive a test. SetUp() clears only the errors; a test
// that opens the dialog must set `chosen` itself, or it gets the path left by an earlier one.
struct DesktopStub
{
    // Path that the next dialog returns. An empty one acts as a cancelled dialog: no row and no
    // error follow.
    static inline QString chosen;
    static inline QString caption;
    static inline QString filter;
    static inline QStringList errors;
    // Returns at once, so a click on the insert button has finished its work when the click call
    // returns. Title and filter are those of the last call only.
    static QString choose(QWidget *, const QString &title, const QString &, const QString &f)
    {
        caption = title;
        filter = f;
        return chosen;
    }
    static void error(QWidget *, const QString &, const QString &text) { errors << text; }
};

class ReplayWindowTest : public CanFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The functions are saved before they are replaced, because desktop() hands out a
        // reference that outlives the test; TearDown() writes them back through it.
        m_saved = VyrCanReplay::desktop();
        VyrCanReplay::desktop() = {&DesktopStub::choose, &DesktopStub::error};
        DesktopStub::errors.clear();
        m_old_dir = QDir::currentPath();
        // The current directory belongs to the whole process, hence the restore in TearDown().
        // Moving it to the temporary directory makes a file there show as its bare name, such as
        // "drive.txt".
        QDir::setCurrent(m_dir.path());
        can1 = make("CAN");
    }
    void TearDown() override
    {
        VyrCanReplay::desktop() = m_saved;
        QDir::setCurrent(m_old_dir);
    }
    // Creates an empty file, or empties an existing one, and returns its path within the temporary
    // directory. That is enough where only existence and extension count; the file is closed when
    // the local object goes.
    QString touch(const QString &name)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        return file.fileName();
    }

    QTemporaryDir m_dir;
    VyrCanReplay::Desktop m_saved{};
    QString m_old_dir;
    VyrCanIf *can1 = nullptr;
};

TEST_F(ReplayWindowTest, InsertAddsARowOfTheChosenFileWithTheDefaults)
{
    ReplayWindow replay;
    DesktopStub::chosen = touch("drive.txt");
    QTest::mouseClick(replay.window.findChild<QToolButton *>("insert_button"), Qt::LeftButton);
    CanReplayTable *table = replay.window.table();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(DesktopStub::caption, "Select File for Replay");
    // Only the ends of the filter are fixed, so further formats may be listed between them. The
    // write-only format registered above must not appear there.
    EXPECT_TRUE(DesktopStub::filter.startsWith("ASCII (*.txt);;"));
    EXPECT_TRUE(DesktopStub::filter.endsWith(";;All files (*)"));
    EXPECT_FALSE(DesktopStub::filter.contains("WRITEONLY"));
    EXPECT_EQ(table->item(0, CanReplayTable::Channel)->text(), "CAN 1");
    EXPECT_EQ(table->item(0, CanReplayTable::File)->text(), "drive.txt") << "relative to the current directory";
    EXPECT_EQ(table->item(0, CanReplayTable::Timing)->text(), "10");
    EXPECT_EQ(table->item(0, CanReplayTable::Mode)->text(), "Endless");
    EXPECT_EQ(table->item(0, CanReplayTable::Progress)->text(), "0");
    // The replay object must agree with the cells without any edit: the cell "10" goes with
    // timing() 10, and "Endless" with the mode Endless.
    CanReplayFile &file = replay.replay(0);
    EXPECT_EQ(file.first_interface(), can1);
    EXPECT_EQ(file.timing(), 10);
    EXPECT_EQ(file.mode(), CanReplayFile::Endless);
    EXPECT_EQ(file.file_name(), "drive.txt");
    EXPECT_EQ(replay.button(0).text(), "Start");
    EXPECT_FALSE(replay.button(0).isEnabled()) << "no measurement runs";
}

TEST_F(ReplayWindowTest, TheFileDialogRefusesWhatCannotBeReplayed)
{
    ReplayWindow replay;
    struct Case
    {
        QString chosen;
        QString error;
    };
    // The list of accepted formats is taken from the window's own function and reused in the
    // expected error, so a newly registered format doesn't break the comparison.
    QString list;
    VyrCanReplay::replay_filter(&list);
    EXPECT_TRUE(list.startsWith("<ul><li>ASCII (*.txt)</li>"));
    // Each case stops at a different check: a known extension without a file, a file of unknown
    // extension, a known format that can't be read, and a cancelled dialog, which must stay
    // silent.
    const Case cases[] = {
        {m_dir.filePath("absent.txt"), "Unable to open file '" + m_dir.filePath("absent.txt") + "' for replay !"},
        {touch("drive.xyz"), "Unknown extension of log-file&nbsp;'.xyz'.<br>Expected one of these: " + list},
        {touch("drive.wo"), "Log-file type 'WRITEONLY' can't be replayed."},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so the comparison below sees the messages of this case alone and
        // also catches a second one.
        DesktopStub::errors.clear();
        DesktopStub::chosen = c.chosen;
        replay.window.add_message();
        EXPECT_EQ(replay.window.table()->rowCount(), 0) << c.chosen.toStdString();
        EXPECT_EQ(DesktopStub::errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
    }
}

TEST_F(ReplayWindowTest, OpeningReportsWhatKeepsARowFromPlaying)
{
    VyrCanIf *active = can1;
    active->set_active(true);
    ReplayWindow replay;
    const QString missing = m_dir.filePath("gone.txt");
    const QString unknown = touch("drive.xyz");
    // Rows 1 and 2 name the same file and differ only in the interface. That is why they end in
    // different messages: the row with an interface gets as far as the file type, the other has no
    // replay object.
    replay.window.add_message(active, nullptr, missing, -2, 2, QString(), nullptr);
    replay.window.add_message(active, nullptr, unknown, -2, 2, QString(), nullptr);
    replay.window.add_message(nullptr, nullptr, unknown, -2, 2, QString(), nullptr);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < CanReplayTable::column_count; ++column)
            replay.window.value_changed(row, column);
    replay.window.startup();
    // The button depends on the interface and the running measurement, not on the file: row 0 is
    // enabled although its file is missing.
    EXPECT_TRUE(replay.button(0).isEnabled());
    EXPECT_FALSE(replay.button(2).isEnabled()) << "no interface";
    QCoreApplication::processEvents();
    // The whole list is compared, so the errors must come in row order and no other line may be
    // among them.
    EXPECT_EQ(replay.lines, (QStringList{"Error in Replay: File '" + missing + "' not found\n",
                                         "Error in Replay: Unable to determine type of logfile '" + unknown + "'\n",
                                         "Error in Replay: Unable to create replay object for file '" + unknown +
                                             "'\n"}));
    replay.window.stop();
    EXPECT_FALSE(replay.button(0).isEnabled());
}

// A row's reader belongs to its file's format: a new name of no known format leaves the row without one.
TEST_F(ReplayWindowTest, AnUnknownExtensionReleasesTheOldReader)
{
    CanReplayFile file(nullptr);
    file.set_first_interface(can1);
    file.set_file_name(touch("first.txt"));
    file.open_file();
    // The file is empty, yet there is a reader: the format follows from the extension ".txt", not
    // from the content.
    ASSERT_NE(file.reader(), nullptr);
    file.set_file_name(touch("second.xyz"));
    file.open_file();
    EXPECT_EQ(file.reader(), nullptr);
    // The interface is still set, so it is the missing reader alone that keeps start() from
    // running.
    file.start();
    EXPECT_FALSE(file.running());
}

TEST_F(ReplayWindowTest, CellEditorsHandTheirValuesToTheRow)
{
    ReplayWindow replay;
    replay.window.show();
    replay.window.add_message(can1, nullptr, "a.txt", 10, 1, QString(), nullptr);
    CanReplayTable *table = replay.window.table();
    CanReplayFile &file = replay.replay(0);
    struct Case
    {
        int column;
        QString entry;
        QString shown;
    };
    // The order matters for the checks after the loop: "File Timing" comes after "One Message", so
    // FileTiming is the value that must remain.
    const Case cases[] = {
        {CanReplayTable::Timing, "One Message", "One Message"},
        {CanReplayTable::Timing, "File Timing", "File Timing"},
        {CanReplayTable::Mode, "One Shot", "One Shot"},
    };
    for (const Case &c : cases) {
        table->setCurrentCell(0, c.column);
        table->editItem(table->item(0, c.column));
        auto *combo = qobject_cast<QComboBox *>(table->open_editor());
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(combo->findText(c.entry));
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the test emits it to play the user's part.
        emit combo->activated(combo->currentIndex());
        EXPECT_EQ(table->open_editor(), nullptr) << "a chosen entry ends the edit";
        EXPECT_EQ(table->item(0, c.column)->text(), c.shown);
    }
    EXPECT_EQ(file.timing(), CanReplayFile::FileTiming);
    EXPECT_EQ(file.mode(), CanReplayFile::OneShot);

    // A typed number is taken; the validator refuses text without one.
    table->editItem(table->item(0, CanReplayTable::Timing));
    auto *combo = qobject_cast<QComboBox *>(table->open_editor());
    ASSERT_NE(combo, nullptr);
    // validate() takes text and position by reference and may change them, so both have to be
    // variables.
    int position = 0;
    QString text = "abc";
    EXPECT_EQ(combo->validator()->validate(text, position), QValidator::Invalid);
    // Setting the text from code ends no edit, unlike a chosen entry. end_edit() is what brings
    // "25" to the cell and the number 25 to the replay object.
    combo->setEditText("25");
    table->end_edit();
    EXPECT_EQ(table->item(0, CanReplayTable::Timing)->text(), "25");
    EXPECT_EQ(file.timing(), 25);
}

// Each combo-box editor, opened by a double click on its cell, opens its
// list when its arrow is clicked and stays open with it; an entry picked
// from the list then ends the edit.
TEST_F(ReplayWindowTest, ComboEditorsOpenTheirListWhenTheirArrowIsClicked)
{
    ReplayWindow replay;
    replay.window.add_message(can1, nullptr, "a.txt", 10, 1, QString(), nullptr);
    // These two columns are hidden in a new window, and a hidden cell has no area to double-click.
    for (int column : {CanReplayTable::Channel2, CanReplayTable::Trigger})
        replay.window.show_column(column, true);
    replay.window.resize(1200, 300);
    replay.window.show();
    // The clicks and the popup list need an active window, so the test stops here if it doesn't
    // become one in time.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&replay.window, vyr_test::patience_ms));
    CanReplayTable *table = replay.window.table();
    for (int column : {CanReplayTable::Channel, CanReplayTable::Channel2, CanReplayTable::Timing,
                       CanReplayTable::Mode, CanReplayTable::Trigger}) {
        SCOPED_TRACE(column);
        table->scrollTo(table->model()->index(0, column));
        // The rectangle is taken after scrolling, since scrolling moves the cell. It is in
        // viewport coordinates and is mapped to the window for the click below.
        const QRect cell = table->visualRect(table->model()->index(0, column));
        QTest::mouseDClick(replay.window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           table->viewport()->mapTo(&replay.window, cell.center()));
        // Turns null once the editor is deleted, so the checks below can tell a closed editor from
        // an open one without touching a dead widget.
        const QPointer<QWidget> editor = table->open_editor();
        auto *combo = qobject_cast<QComboBox *>(editor.data());
        ASSERT_NE(combo, nullptr);

        vyr_test::click_combo_arrow(combo);
        // The wait is longer than the double-click interval, so an editor or list that opens and
        // soon closes again is caught too.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        ASSERT_TRUE(editor) << "the editor closed";
        EXPECT_EQ(table->open_editor(), editor.data());
        EXPECT_TRUE(combo->view()->isVisible()) << "the list did not open";

        // Picks the last entry in every column. For Timing that is "One Message" and for Mode "One
        // Shot", which the checks after the loop expect.
        vyr_test::pick_list_entry(combo, combo->count() - 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor; }, vyr_test::patience_ms)) << "the pick did not end the edit";
        QTest::qWait(QApplication::doubleClickInterval() + 50); // the next double click stands alone
    }
    EXPECT_EQ(table->item(0, CanReplayTable::Mode)->text(), "One Shot");
    EXPECT_EQ(table->item(0, CanReplayTable::Timing)->text(), "One Message");
}

TEST_F(ReplayWindowTest, RowsMoveAndTheButtonsFollowTheirRows)
{
    ReplayWindow replay;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        replay.window.add_message(can1, nullptr, name, 10, 1, QString(), nullptr);
    CanReplayTable *table = replay.window.table();
    auto *up = replay.window.findChild<QToolButton *>("move_up_button");
    auto *down = replay.window.findChild<QToolButton *>("move_down_button");
    auto *remove = replay.window.findChild<QToolButton *>("delete_button");
    // Nothing is selected yet, so there is no row to delete.
    EXPECT_FALSE(remove->isEnabled());
    // Hands the file names to the replay objects, so that the checks below can tell by name which
    // object went with which row.
    for (int row = 0; row < 3; ++row)
        replay.window.value_changed(row, CanReplayTable::File);
    table->selectRow(2);
    EXPECT_FALSE(down->isEnabled()) << "the last row is selected";
    EXPECT_TRUE(up->isEnabled());
    // The rows go from a, b, c to a, c, b. The selection has to move along with c, because the
    // next click on the same button takes c on to the top.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(table->item(1, CanReplayTable::File)->text(), "c.txt");
    EXPECT_EQ(replay.replay(1).file_name(), "c.txt") << "the button moved with its row";
    EXPECT_TRUE(table->row_selected(1));
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_FALSE(up->isEnabled()) << "the first row is selected";
    // Deletes the selected row c from c, a, b. The replay objects of a and b must then be found at
    // rows 0 and 1.
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(replay.replay(0).file_name(), "a.txt");
    EXPECT_EQ(replay.replay(1).file_name(), "b.txt");
    // Row 5 doesn't exist, and the call must change nothing. The next one removes a, which leaves
    // b as the only row.
    replay.window.delete_line(5);
    replay.window.delete_line(0);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(replay.replay(0).file_name(), "b.txt");
}

TEST_F(ReplayWindowTest, InterfacesRenamedAndRemovedReachTheCells)
{
    VyrCanIf *can2 = make("CAN", second_virtual_channel);
    ReplayWindow replay;
    // The second interface stands in the Channel2 column of row 0 and in the Channel column of row
    // 1, so the rename and the removal are checked in both.
    replay.window.add_message(can1, can2, "a.txt", 10, 1, QString(), nullptr);
    replay.window.add_message(can2, nullptr, "b.txt", 10, 1, QString(), nullptr);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < CanReplayTable::column_count; ++column)
            replay.window.value_changed(row, column);
    CanReplayTable *table = replay.window.table();
    can2->set_name("Powertrain");
    // The window is told which interface changed by its id, not by the name; the new name has to
    // be fetched by the window itself.
    replay.window.interface_configuration_changed(QString::fromStdString(can2->make_id()));
    EXPECT_EQ(table->item(0, CanReplayTable::Channel2)->text(), "Powertrain");
    EXPECT_EQ(table->item(1, CanReplayTable::Channel)->text(), "Powertrain");
    // Removal must clear the cells and also the pointers in the replay objects, and only those of
    // this interface: row 0 keeps its first one.
    replay.window.remove_interface(QString::fromStdString(can2->make_id()));
    EXPECT_EQ(table->item(0, CanReplayTable::Channel2)->text(), "");
    EXPECT_EQ(table->item(1, CanReplayTable::Channel)->text(), "");
    EXPECT_EQ(replay.replay(0).second_interface(), nullptr);
    EXPECT_EQ(replay.replay(1).first_interface(), nullptr) << "a row on it no longer sends";
    EXPECT_EQ(replay.replay(0).first_interface(), can1);
}

TEST_F(ReplayWindowTest, HiddenColumnsKeepTheirWidthAndComeBackUsable)
{
    ReplayWindow replay;
    CanReplayTable *table = replay.window.table();
    EXPECT_FALSE(replay.window.column_visible(CanReplayTable::Comment));
    EXPECT_FALSE(replay.window.column_visible(CanReplayTable::Channel2));
    EXPECT_FALSE(replay.window.column_visible(CanReplayTable::Trigger));
    // Set before the column is hidden, because Qt reports a width of 0 for a hidden column. The 77
    // must therefore be remembered apart from the table, both for the configuration and for
    // showing the column again.
    table->setColumnWidth(CanReplayTable::Mode, 77);
    replay.window.show_column(CanReplayTable::Mode, false);
    EXPECT_TRUE(table->isColumnHidden(CanReplayTable::Mode));
    QtbConfig config;
    replay.window.write_configuration(&config);
    QtbConfigGroup *group = config.get_group("CanReplay");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->read_int("col_width_mode", 0), 77);
    EXPECT_FALSE(group->read_bool("col_visible_mode", true));
    replay.window.show_column(CanReplayTable::Mode);
    EXPECT_EQ(table->columnWidth(CanReplayTable::Mode), 77);

    // A stored width of 0 for a visible column would leave it impossible to see or grab; reading
    // it must give 20 instead.
    QtbConfigGroup narrow;
    narrow.write_int("col_width_comment", 0);
    narrow.write_bool("col_visible_comment", true);
    std::unique_ptr<VyrDataWindow> read(VyrCanReplay::create(nullptr, &narrow));
    EXPECT_EQ(static_cast<VyrCanReplay *>(read.get())->table()->columnWidth(CanReplayTable::Comment), 20);

    // A configuration without widths (the demo's) shows Channel2, hidden at
    // creation, as wide as it was: wide enough for its title.
    QtbConfigGroup bare;
    std::unique_ptr<VyrDataWindow> plain(VyrCanReplay::create(nullptr, &bare));
    CanReplayTable *plain_table = static_cast<VyrCanReplay *>(plain.get())->table();
    EXPECT_FALSE(plain_table->isColumnHidden(CanReplayTable::Channel2));
    EXPECT_EQ(plain_table->horizontalHeaderItem(CanReplayTable::Channel2)->text(), "Channel2");
    // Compared with the width of the title in the header's own font, so the check holds whatever
    // font the platform uses.
    EXPECT_GE(plain_table->columnWidth(CanReplayTable::Channel2),
              plain_table->horizontalHeader()->fontMetrics().horizontalAdvance("Channel2"));
}

TEST_F(ReplayWindowTest, TheConfigurationRoundTripsAndFillsDefaults)
{
    VyrTriggerList triggers;
    // Must be set before a configuration is read, because a row stores its trigger by name ("Go")
    // and that name is looked up again on loading.
    VyrTriggerList::set_instance(&triggers);
    auto *go = new VyrTrigger(&triggers, "Go");
    VyrCanIf *can2 = make("CAN", second_virtual_channel);
    // Declared outside the block so that it outlives the window, which is gone before the
    // configuration is read back.
    QtbConfig first;
    {
        ReplayWindow replay;
        // The name holds a letter outside ASCII, to show that it survives writing and reading. The
        // timing -1 is OneMessage, which also changes the button's text from "Start" to "Send".
        replay.window.add_message(can1, can2, QString::fromUtf8("fahrt-\u00fc.txt"), -1, 2, "night run", go);
        // Neither interface nor trigger is set: the row must still be written and come back with
        // an empty channel cell and " --- " as its trigger.
        replay.window.add_message(nullptr, nullptr, "plain.txt", 250, 1, QString(), nullptr);
        replay.window.write_configuration(&first);
    }
    QtbConfigGroup *group = first.get_group("CanReplay");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->read_int("number_of_messages", 0), 2);
    std::unique_ptr<VyrDataWindow> read(VyrCanReplay::create(nullptr, group));
    auto *window = static_cast<VyrCanReplay *>(read.get());
    CanReplayTable *table = window->table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, CanReplayTable::File)->text(), QString::fromUtf8("fahrt-\u00fc.txt"));
    EXPECT_EQ(window->button(0)->replay().first_interface(), can1);
    EXPECT_EQ(window->button(0)->replay().second_interface(), can2);
    EXPECT_EQ(window->button(0)->replay().timing(), CanReplayFile::OneMessage);
    EXPECT_EQ(window->button(0)->text(), "Send");
    EXPECT_EQ(window->button(0)->trigger(), go);
    EXPECT_EQ(table->item(0, CanReplayTable::Comment)->text(), "night run");
    EXPECT_EQ(table->item(1, CanReplayTable::Trigger)->text(), " --- ");
    EXPECT_EQ(table->item(1, CanReplayTable::Channel)->text(), "");
    // Writes the loaded window once more, to show that loading lost nothing: again two rows, with
    // interface, trigger and timing in stored form.
    QtbConfig second;
    window->write_configuration(&second);
    QtbConfigGroup *again = second.get_group("CanReplay");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->get_group("messages")->count(), 2);
    QtbConfigGroup *row0 = again->get_group("messages")->first_group();
    EXPECT_EQ(row0->read_string("canif", ""), "CAN1");
    EXPECT_EQ(row0->read_string("trigger", ""), "Go");
    EXPECT_EQ(row0->read_int("timing", 0), -1);

    // A row with no timing and no mode: "0" behaving as file timing, "Invalid" behaving as one shot.
    QtbConfigGroup bare;
    QtbConfigGroup *messages = bare.add_group("messages");
    messages->append_entry(QtbConfigValue(std::make_unique<QtbConfigGroup>()), nullptr)
        ->group()
        ->write_string("filename", "x.txt");
    std::unique_ptr<VyrDataWindow> defaults(VyrCanReplay::create(nullptr, &bare));
    auto *plain = static_cast<VyrCanReplay *>(defaults.get());
    EXPECT_EQ(plain->table()->item(0, CanReplayTable::Timing)->text(), "0");
    EXPECT_EQ(plain->table()->item(0, CanReplayTable::Mode)->text(), "Invalid");
    EXPECT_EQ(plain->button(0)->replay().mode(), CanReplayFile::OneShot);
    EXPECT_FALSE(plain->column_visible(CanReplayTable::Comment));
    EXPECT_TRUE(plain->column_visible(CanReplayTable::Channel2));
    // Destroys the window whose row refers to the trigger while the list is still the current
    // instance.
    read.reset();
    VyrTriggerList::set_instance(nullptr);
}

// A set trigger presses the row's button on the GUI thread, whichever thread set it.
TEST_F(ReplayWindowTest, ATriggerSetOnAnotherThreadStartsTheRowOnTheGuiThread)
{
    VyrTriggerList triggers;
    VyrTriggerList::set_instance(&triggers);
    auto *go = new VyrTrigger(&triggers, "Go");
    can1->set_active(true);
    ReplayWindow replay;
    const QString file = m_dir.filePath("t.txt");
    // The frames are 5000 ms apart, so the replay is still waiting for the second one while the
    // checks below run and doesn't end by itself.
    ASSERT_TRUE(write_log("ASCII", file.toStdString(), {frame(0, 0x100), frame(5000, 0x101)}));
    replay.window.add_message(can1, nullptr, file, -2, 2, QString(), go);
    for (int column = 0; column < CanReplayTable::column_count; ++column)
        replay.window.value_changed(0, column);
    // The row's button is enabled only during a measurement with an interface set, so this comes
    // before the trigger is set.
    replay.window.startup();
    // join() returns after set() has finished. That the replay still isn't running then shows that
    // the press was queued, not carried out on the other thread.
    std::thread([go] { go->set(); }).join();
    EXPECT_FALSE(replay.replay(0).running()) << "nothing runs before the GUI thread takes the press";
    QCoreApplication::processEvents();
    EXPECT_TRUE(replay.replay(0).running());
    std::thread([go] { go->reset(); }).join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(replay.replay(0).running()) << "a reset trigger does nothing";
    replay.window.stop();
    EXPECT_FALSE(replay.replay(0).running());
    VyrTriggerList::set_instance(nullptr);
}

// While the trigger refuses its GUI lock, the row keeps its listener and tries again.
TEST_F(ReplayWindowTest, ARefusedTriggerLockKeepsTheOldListener)
{
    VyrTriggerList triggers;
    auto *first = new VyrTrigger(&triggers, "First");
    auto *second = new VyrTrigger(&triggers, "Second");
    ReplayWindow replay;
    replay.window.add_message(can1, nullptr, "a.txt", 10, 1, QString(), first);
    ASSERT_EQ(first->listeners().size(), 1u);
    // Returns 0 when the lock was taken. Held here on purpose, so that the change of trigger below
    // can't get at the first trigger's listeners.
    ASSERT_EQ(first->rt_lock(), 0); // a realtime user holds the trigger
    replay.button(0).set_trigger(second);
    EXPECT_EQ(first->listeners().size(), 1u);
    EXPECT_TRUE(replay.button(0).trigger_change_pending());
    first->rt_unlock();
    // The wait keeps the event loop going, which the window needs for its new attempt. Both
    // listener lists are checked afterwards, as the listener has to move and not be doubled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !replay.button(0).trigger_change_pending(); }, vyr_test::patience_ms));
    EXPECT_TRUE(first->listeners().empty());
    EXPECT_EQ(second->listeners().size(), 1u);
    replay.window.delete_line(0);
    EXPECT_TRUE(second->listeners().empty()) << "a deleted row detaches its listener";
}

TEST_F(ReplayWindowTest, TheWindowRendersItsRows)
{
    ReplayWindow replay;
    // The files need not exist, since no measurement is started; the rows differ in timing and
    // mode to show different texts and buttons.
    replay.window.add_message(can1, nullptr, "logs/drive_to_work.txt", -2, 1, QString(), nullptr);
    replay.window.add_message(can1, nullptr, "logs/stop_and_go.txt", 10, 2, QString(), nullptr);
    replay.window.add_message(can1, nullptr, "logs/one_by_one.txt", -1, 2, QString(), nullptr);
    replay.window.resize(640, 200);
    const QImage image = replay.window.grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The picture is written only when the variable names a directory. The test itself asks no
    // more than that one can be drawn.
    if (const char *out = getenv("VYR_RENDER_DIR"))
        image.save(QString::fromLocal8Bit(out) + "/replay_window.png");
}

} // namespace

namespace {

// The demo's drive log reads whole: the replay window of the demo plays it.
TEST(ReplayDemo, TheDemosDriveLogReadsWhole)
{
    std::unique_ptr<LogFile> reader = LogFileFormat::create("ASCII");
    reader->set_file_name((vyr_test::source_dir() + "/demo/demo_drive.txt").toStdString().c_str());
    // Set before open(), which has to know whether the file is read or written.
    reader->set_write_mode(LogFile::ReadMode);
    ASSERT_EQ(reader->open(), LogFile::Success);
    VyrCanMessage message;
    int records = 0;
    int extended = 0;
    int rc = 0;
    uint32_t last_time = 0;
    // Any result but Success ends the loop. The check of rc after it tells the regular end of the
    // file from a record that couldn't be read.
    while ((rc = reader->read_message(message)) == LogFile::Success) {
        ++records;
        last_time = message.time;
        // The id alone doesn't tell an extended frame, so the flag is checked as well.
        if (message.id == 0x18fef100 && (message.flags & VyrCanMessage::Extended))
            ++extended;
    }
    EXPECT_EQ(rc, LogFile::EndOfFile);
    EXPECT_EQ(records, 90);
    EXPECT_EQ(extended, 30);
    EXPECT_EQ(last_time, 2900u);
}

} // namespace
