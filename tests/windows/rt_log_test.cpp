/*
 * Tests a log window that any thread may add rows to and whose display takes them over when
 * update() is called on the GUI side. Between start_logging_to_file() and stop_logging_to_file()
 * the same rows also go to a text file, so the tests compare the exported display with that file.
 * The fixture supplies a log with two applied columns and a temporary directory. Columns have to
 * be applied before rows are added, and update() has to run before the display is inspected. Other
 * tests cover replacing the columns, saving the display settings and the context menu.
 */
#include "settings/qtb_config.h"
#include "tests/common/eventually.h"
#include "windows/packet/vyr_packet_display.h"
#include "windows/packet/vyr_rt_log.h"

#include <QFile>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A log with the columns "Source" (16 bytes) and "Message" (250 bytes).
class RtLogTest : public ::testing::Test
{
protected:
    RtLogTest()
    {
        // The count comes first, then each column's title, tip and byte size; apply_columns() puts
        // the set into effect. A log that skips this drops its rows, as a later test shows.
        log.set_column_count(2);
        log.set_column(0, "Source", "Where the row comes from", 16);
        log.set_column(1, "Message", "Output Message", 250);
        log.apply_columns();
    }

    // The display's rows as exported, without their line ends.
    QStringList rows()
    {
        // Rows wait in the log until update() hands them to the display. The export ends with a
        // line end, so the split leaves an empty last piece to remove.
        log.display()->update();
        QStringList lines = log.display()->export_text(false).split('\n');
        lines.removeLast();
        return lines;
    }

    QStringList file_lines(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // This both checks that the file ends with a line end and removes the empty piece behind
        // it, so the call must stay even if the check is not wanted.
        EXPECT_EQ(lines.takeLast(), "");
        return lines;
    }

    // Declared before log and so destroyed after it: the directory outlives a log that is still
    // writing a file in it.
    QTemporaryDir dir;
    VyrRtLog log{nullptr};
};

TEST_F(RtLogTest, RowsFromFourThreadsArriveOnceInOrderAndInTheFile)
{
    const QString path = dir.filePath("rows.log");
    ASSERT_TRUE(log.start_logging_to_file(path));
    const int threads = 4;
    const int rows_per_thread = 5000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([this, t] {
            // Each thread has its own source text and sends its own count as the message, so order
            // can be checked for each thread whatever the interleaving.
            const std::string source = "thread " + std::to_string(t);
            for (int i = 0; i < rows_per_thread; ++i)
                log.add_message(0, source.c_str(), std::to_string(i).c_str());
        });
    for (int i = 0; i < 20; ++i)
        log.display()->update(); // the GUI side takes rows over meanwhile
    for (std::thread &writer : writers)
        writer.join();
    // Stopping adds a row of its own, both to the display and to the file. It comes after the
    // joins so that this row is the last one: 4 * 5000 rows plus 1 make 20001.
    log.stop_logging_to_file();

    const QStringList shown = rows();
    const QStringList written = file_lines(path);
    ASSERT_EQ(shown.size(), threads * rows_per_thread + 1);
    ASSERT_EQ(written.size(), shown.size());
    std::map<std::string, int> next;
    for (int row = 0; row < threads * rows_per_thread; ++row) {
        const QStringList cells = shown[row].split('\t');
        ASSERT_EQ(cells.size(), 4);
        EXPECT_EQ(cells[0].trimmed().toInt(), row + 1);
        const std::string source = cells[2].toStdString();
        // A new map entry starts at 0, and each row must carry exactly its thread's next number. A
        // lost, repeated or swapped row breaks the sequence.
        EXPECT_EQ(cells[3].toInt(), next[source]++) << source;
        // No time source is set, so the time cell is seven blanks, the width a time such as "
        // 83.456" takes in the file.
        const QString line = QString::asprintf("%6d\t       \t", row + 1) + cells[2] + "\t" + cells[3];
        ASSERT_EQ(written[row].toStdString(), line.toStdString());
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next["thread " + std::to_string(t)], rows_per_thread);
    // The file keeps this text whole, while the display cuts it to the 15 characters that fit the
    // 16-byte first column. The check on the display therefore looks only at the first 13.
    const QString stopped = "Log to File '" + path + "' stopped";
    EXPECT_EQ(written.last().toStdString(),
              QString::asprintf("%6d\t       \t", shown.size()).toStdString() + stopped.toStdString());
    EXPECT_TRUE(shown.last().split('\t')[2].startsWith("Log to File '")) << "cut to the first column";
}

TEST_F(RtLogTest, FileLinesCarryTimeAndEveryText)
{
    uint32_t now = 0;
    // The lambda holds now by reference, so assigning to it sets the clock for the rows that
    // follow. It counts milliseconds: 83456 is written as 83.456.
    log.set_time_source([&now] { return now; });
    const QString path = dir.filePath("texts.log");
    ASSERT_TRUE(log.start_logging_to_file(path));
    now = 83456;
    log.add_message(0, "a", "b");
    now = 1001;
    // A null first text keeps its empty cell, hence two tabs in a row. In the next call the null
    // second text leaves no cell, and the third text is written although the log has only two
    // columns.
    log.add_message(0x08, nullptr, "second only");
    log.add_message(0, "x", nullptr, "third column");
    log.clear();
    log.add_message(0, "again");
    log.stop_logging_to_file();

    const QStringList lines = file_lines(path);
    // Four messages and the stop row make five lines: clear() empties the display and restarts the
    // numbers but leaves the lines already in the file.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0].toStdString(), "     1\t 83.456\ta\tb");
    EXPECT_EQ(lines[1].toStdString(), "     2\t  1.001\t\tsecond only");
    EXPECT_EQ(lines[2].toStdString(), "     3\t  1.001\tx\tthird column");
    EXPECT_EQ(lines[3].toStdString(), "     1\t  1.001\tagain") << "numbering starts again after clear";

    const QStringList shown = rows();
    ASSERT_EQ(shown.size(), 2);
    // The display pads wider than the file, 9 characters for the number and 12 for the time, and
    // keeps the tab before an empty message.
    EXPECT_EQ(shown[0].toStdString(), "        1\t       1.001\tagain\t");
}

TEST_F(RtLogTest, RowsBeforeTheColumnsAndLongTextsAreCutOrDropped)
{
    VyrRtLog fresh(nullptr);
    fresh.add_message(0, "dropped");
    fresh.display()->update();
    EXPECT_EQ(fresh.display()->total(), 0);

    log.add_message(0, "a source name longer than sixteen", "m");
    const QStringList cells = rows()[0].split('\t');
    EXPECT_EQ(cells[2].toStdString(), "a source name l") << "15 characters and the terminating zero";
    const QHeaderView *header = log.display()->header();
    // Sections 0 and 1 are the counter and the time, so the log's column 0 is section 2 and its
    // column 1 is section 3.
    EXPECT_EQ(header->model()->headerData(2, Qt::Horizontal).toString(), "Source");
    const int char_width = log.display()->char_width();
    EXPECT_EQ(header->sectionSize(2), 16 * char_width); // the source's 16 bytes

    // The message column, the last, reaches the right edge, and grows to a
    // long text once it is shown: nothing of it is cut.
    log.resize(1500, 300);
    log.show();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return header->sectionPosition(3) + header->sectionSize(3) == log.display()->viewport()->width(); },
        vyr_test::patience_ms));
    const QByteArray long_text = "Loading config file \"/home/someone/.local/share/vyr/demo/demo.vyr\" ...can not find "
                                 "it - using built-in defaults, with more than a hundred and eighty characters.";
    log.add_message(0, "app", long_text.constData());
    log.display()->update();
    // The text is measured while painting and the column grows afterwards, so the events must be
    // processed before the section's size is read.
    log.display()->grab(); // paints the rows
    QApplication::processEvents();
    EXPECT_GT(header->sectionSize(3), long_text.size() * char_width);
    // The text is shorter than the message column's 250 bytes, so it is stored whole; index 1 is
    // the second row added.
    EXPECT_EQ(log.display()->export_text(false).split('\n')[1].split('\t')[3], QString::fromLatin1(long_text));
}

// Replacing the columns while another thread adds rows: each row is built
// whole on the columns it started with.
TEST_F(RtLogTest, ColumnsChangeWhileRowsArrive)
{
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The writer yields after each row: a loop that takes the log's lock
        // again at once can keep the GUI thread from it for minutes on a
        // machine with fewer free cores than threads.
        while (!stop) {
            log.add_message(0, "writer", "row", "third");
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 200; ++round) {
        // The rounds cycle through one to three columns of 8 to 12 bytes. Even the narrowest holds
        // "writer" with its terminating zero, so the final check can expect it uncut in each row.
        const int columns = 1 + round % 3;
        log.set_column_count(columns);
        for (int c = 0; c < columns; ++c)
            log.set_column(c, QString("C%1").arg(c), "", 8 + round % 5);
        log.apply_columns();
        log.display()->update();
    }
    stop = true;
    // Joining before the last update() ensures that no row arrives between that update and the
    // checks.
    writer.join();
    log.display()->update();
    // The last round is 199, and 199 % 3 is 1, so two log columns stand beside the counter and the
    // time: four sections.
    EXPECT_EQ(log.display()->header()->count(), 2 + 1 + 199 % 3);
    for (const QString &row : rows())
        EXPECT_TRUE(row.contains("writer")) << row.toStdString();
}

TEST_F(RtLogTest, DisplaySettingsLiveInTheirSubGroup)
{
    log.display()->set_font_size(14);
    QtbConfigGroup group;
    log.write_configuration(&group);
    EXPECT_EQ(group.count(), 0) << "no key name: nothing kept";

    log.set_config_key("rt_log");
    log.write_configuration(&group);
    log.write_configuration(&group);
    EXPECT_EQ(group.count(), 1) << "the sub-group is replaced";
    ASSERT_NE(group.get_group("rt_log"), nullptr);

    VyrRtLog again(nullptr);
    // One column here against two in the log that was saved: the three sections expected below
    // show that reading the configuration left this log's own column in place.
    again.set_column_count(1);
    again.apply_columns();
    again.set_config_key("rt_log");
    again.read_configuration(&group);
    EXPECT_EQ(again.display()->font_size(), 14);
    EXPECT_EQ(again.display()->header()->count(), 3) << "the columns stay: the log has no packet source";
}

TEST_F(RtLogTest, ContextMenuOffersClearFontSizesAndCopies)
{
    log.display()->set_font_size(12);
    log.add_message(0, "a", "b");
    log.display()->update();
    QStringList entries;
    QStringList sizes;
    QString checked;
    // The menu runs its own event loop inside sendEvent(), so the code that inspects it must be
    // queued beforehand. The timer fires once the menu is open, and closing the menu lets
    // sendEvent() return.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions()) {
            entries << (action->isSeparator() ? "-" : action->text());
            // Font Size is an entry with a submenu; its actions are collected separately, with the
            // checked one, which must match the size set at the start.
            if (action->menu())
                for (QAction *size : action->menu()->actions()) {
                    sizes << size->text();
                    if (size->isChecked())
                        checked = size->text();
                }
        }
        menu->actions().first()->trigger(); // Clear
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 30), log.display()->mapToGlobal(QPoint(5, 30)));
    QApplication::sendEvent(log.display()->viewport(), &event);
    EXPECT_EQ(entries,
              (QStringList{"Clear", "-", "Font Size", "-", "Copy Selected Messages to Clipboard",
                           "Copy All Messages to Clipboard", "Clear Selection", "-"}));
    EXPECT_EQ(sizes, (QStringList{"5", "6", "7", "8", "10", "11", "12", "14", "16"}));
    EXPECT_EQ(checked, "12");
    EXPECT_EQ(log.display()->total(), 0) << "Clear ran";
}

} // namespace
