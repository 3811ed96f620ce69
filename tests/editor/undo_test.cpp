// The undo log of DaxText: groups, undo and redo through the edit
// primitives, and a seeded random script on a real source file.

#include "recording_view.h"
#include "text_support.h"
#include "test_paths.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "tests/common/child_process.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

using dax_test::contents;
using dax_test::fill;

namespace {

void go(DaxText &text, int column, int line)
{
    text.cursor_line(line);
    text.cursor_column(column);
}

TEST(DaxUndo, UndoingAnInsertionRestoresTextCursorAndUnmodified)
{
    DaxText text;
    text.set_insert_mode(true);
    EXPECT_EQ(text.undo(), 0); // fresh text
    EXPECT_EQ(text.redo(), 0);
    fill(text, {"abc"});
    go(text, 2, 2);
    text.insert_string("XY", false);
    go(text, 9, 2);
    ASSERT_TRUE(text.modified());
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "abc\n");
    EXPECT_EQ(text.cursor_column(), 2);
    EXPECT_FALSE(text.modified());
    EXPECT_EQ(text.undo(), 0);
    EXPECT_EQ(text.redo(), 1);
    EXPECT_EQ(contents(text), "aXYbc\n");
    EXPECT_TRUE(text.modified());
    EXPECT_EQ(text.redo(), 0);
}

// Undo and redo bring back the window where the change was made, not only
// the cursor: the user sees the changed place as it was.
TEST(DaxUndo, UndoAndRedoBringBackTheWindowOfTheChange)
{
    DaxText text;
    text.set_insert_mode(true);
    fill(text, std::vector<std::string>(60, std::string(40, 'a')));
    text.window_top(20, false);
    text.window_left(5, false);
    go(text, 10, 30);
    text.insert_string("X", false);
    auto scroll_home = [&] {
        text.window_top(1, false);
        text.window_left(1, false);
        go(text, 1, 2);
    };
    scroll_home();
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        EXPECT_EQ(undo ? text.undo() : text.redo(), 1);
        EXPECT_EQ(text.window_top(), 20);
        EXPECT_EQ(text.window_left(), 5);
        EXPECT_EQ(text.cursor_line(), 30);
        scroll_home();
    }
}

// A step whose undo changes nothing (a case change that found no letters in
// an unmodified text) leaves nothing to redo, and the edits after it are
// undone whole and in order.
TEST(DaxUndo, AnUndoThatChangesNothingLeavesTheStepsAroundItWhole)
{
    DaxText text;
    text.set_insert_mode(true);
    fill(text, {"123", "x"});
    text.set_block(1, 2, 1, 1);
    text.set_block_kind(DaxLineBlock);
    EXPECT_EQ(text.convert_case(true), 0);
    text.undo(); // of a step that recorded only that the text was unmodified
    EXPECT_EQ(contents(text), "123\nx\n");
    EXPECT_EQ(text.redo(), 0);

    go(text, 1, 3);
    text.insert_string("y", false);
    go(text, 2, 3);
    text.insert_string("z", false);
    const std::string states[] = {"123\nx\n", "123\nyx\n", "123\nyzx\n"};
    for (int state = 1; state >= 0; --state) {
        EXPECT_EQ(text.undo(), 1);
        EXPECT_EQ(contents(text), states[state]);
    }
    EXPECT_EQ(text.undo(), 0);
    for (int state = 1; state <= 2; ++state) {
        EXPECT_EQ(text.redo(), 1);
        EXPECT_EQ(contents(text), states[state]);
    }
    EXPECT_EQ(text.redo(), 0);
}

TEST(DaxUndo, NestedGroupsAreOneGroup)
{
    DaxText text;
    text.set_insert_mode(true);
    fill(text, {"abc"});
    go(text, 1, 2);
    text.begin_group(); // a step that records nothing is no step
    text.end_group();
    EXPECT_EQ(text.undo(), 0);
    text.begin_group();
    text.begin_group();
    text.insert_string("1", false);
    text.end_group();
    text.delete_chars(2);
    text.end_group();
    EXPECT_EQ(text.undo_log().nesting(), 0);
    EXPECT_EQ(contents(text), "bc\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "abc\n");
    EXPECT_EQ(text.undo(), 0);

    // An inner group that records nothing leaves the outer one whole.
    EXPECT_EQ(text.redo(), 1);
    text.begin_group();
    text.begin_group();
    text.end_group();
    text.insert_string("2", false);
    text.end_group();
    EXPECT_EQ(contents(text), "2bc\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "bc\n");
}

TEST(DaxUndo, SuspendedAndDisabledLogsRecordNothing)
{
    DaxText text;
    fill(text, {"abc"});
    go(text, 1, 2);
    text.undo_log().set_suspended(true);
    text.insert_string("x", false);
    EXPECT_EQ(text.undo_log().record_count(), 0);
    text.undo_log().set_suspended(false);
    text.insert_string("y", false);
    EXPECT_EQ(text.undo_log().record_count(), 4); // group begin, inserted, position, group end
    text.undo_log().disable();
    text.delete_chars(1);
    EXPECT_EQ(text.undo_log().record_count(), 4);
    EXPECT_EQ(contents(text), "xabc\n");
}

// A disabled log records nothing more but still replays what it holds: each
// step undone before gives its whole change back on a redo, and a change
// made meanwhile drops the steps still undone.
TEST(DaxUndo, ADisabledLogStillRedoesWhatItHolds)
{
    // Two typed steps, both undone, then the log disabled.
    auto undone_twice = [](DaxText &text) {
        text.set_insert_mode(true);
        fill(text, {"abc"});
        for (const char *typed : {"xy", "z"}) {
            go(text, 1, 2);
            text.insert_string(typed, false);
        }
        EXPECT_EQ(text.undo(), 1);
        EXPECT_EQ(text.undo(), 1);
        EXPECT_EQ(contents(text), "abc\n");
        text.undo_log().disable();
    };
    DaxText text;
    undone_twice(text);
    EXPECT_EQ(text.redo(), 1);
    EXPECT_EQ(contents(text), "xyabc\n");
    EXPECT_EQ(text.redo(), 1);
    EXPECT_EQ(contents(text), "zxyabc\n");
    EXPECT_EQ(text.undo(), 0); // the redos were not recorded

    DaxText changed;
    undone_twice(changed);
    EXPECT_EQ(changed.redo(), 1);
    go(changed, 1, 2);
    changed.insert_string("w", false);
    EXPECT_EQ(changed.redo(), 0);
    EXPECT_EQ(contents(changed), "wxyabc\n");
}

// A save ends the steps before it, undone ones too: neither undo nor redo
// reaches past it, and the next change is undone on its own.
TEST(DaxUndo, ASaveLeavesNothingToUndoOrRedo)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("saved.txt").toStdString();
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc\n");
    }
    DaxText text;
    text.set_insert_mode(true);
    ASSERT_EQ(text.read_file(path.c_str()), 0);
    for (const char *typed : {"x", "y"}) {
        go(text, 1, 2);
        text.insert_string(typed, false);
    }
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(text.redo(), 1); // with a step behind it still to redo
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(text.undo_log().record_count(), 0);
    EXPECT_EQ(text.undo(), 0);
    EXPECT_EQ(text.redo(), 0);
    EXPECT_EQ(contents(text), "xabc\n");
    go(text, 1, 2);
    text.insert_string("z", false);
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "xabc\n");
    EXPECT_EQ(text.undo(), 0);
}

TEST(DaxUndo, UndoAndRedoAlternateOverAnySequence)
{
    DaxText text;
    text.set_insert_mode(true);
    fill(text, {"x"});
    go(text, 1, 2);
    const std::string states[] = {"x\n", "ax\n", "bax\n", "cbax\n"};
    for (const char *typed : {"a", "b", "c"})
        text.insert_string(typed, false);
    // Redo with nothing undone does nothing.
    EXPECT_EQ(text.redo(), 0);
    EXPECT_EQ(contents(text), states[3]);
    const struct
    {
        bool undo;
        int state;
    } steps[] = {{true, 2},  {true, 1},  {false, 2}, {true, 1}, {true, 0},
                 {false, 1}, {false, 2}, {false, 3}, {true, 2}, {false, 3}};
    for (const auto &step : steps) {
        EXPECT_EQ(step.undo ? text.undo() : text.redo(), 1);
        EXPECT_EQ(contents(text), states[step.state]);
        EXPECT_EQ(text.modified(), step.state != 0);
    }
    EXPECT_EQ(text.redo(), 0);

    // A change after an undo drops the undone path.
    text.undo();
    text.insert_string("z", false);
    EXPECT_EQ(text.redo(), 0);
    EXPECT_EQ(contents(text), "zbax\n");
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "bax\n");
}

// The lines of a text where one line is longer than the memory the tests
// below leave: "abc", then "y" typed before a run of w longer than all free
// heap blocks together. The run is built in place and kept, so that no
// block freed could hold a copy of it.
struct EditedLongLine
{
    size_t wide = vyr_test::beyond_free_heap(8u << 20);
    std::string run;
    std::string plug;
    DaxText text;
    RecordingView seen{40, 10};

    EditedLongLine()
    {
        run.reserve(wide);
        run.append(wide, 'w');
        text.set_insert_mode(true);
        fill(text, {"abc"});
        text.link_new_line(text.first_line()->next, run.data(), int(wide));
        text.attach_display(&seen);
        go(text, 1, 3);
        text.insert_string("y", false); // the edit buffer holds the long line from now on
        go(text, 1, 2);                 // and the line gets a node of its new length
        // The node it left taken again.
        plug.reserve(wide);
    }
    // Line 3 as it was built: its first character and the run, compared in place.
    bool long_line_whole(char first = 'y')
    {
        const DaxTextLine *line = text.line_at(3);
        return line && size_t(line->length) == wide + 1 && line->text()[0] == first &&
            std::memcmp(line->text() + 1, run.data(), wide) == 0;
    }
    bool told_no_memory() const
    {
        return std::any_of(seen.messages.begin(), seen.messages.end(),
                           [](const auto &message) { return message.first == DaxText::MemoryExhausted; });
    }
};

// A deletion keeps what it removes for its undo. With no memory left for
// that copy the deletion is refused before it begins: the answer is -1, the
// user is told, and the text and the steps to undo and redo are as they
// were. A block deletion ends its step there too.
TEST(DaxUndo, ADeletionWithNoMemoryForItsUndoChangesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const struct
    {
        const char *what;
        std::function<void(EditedLongLine &)> prepare;
        std::function<int(EditedLongLine &)> run;
        std::string expected;
    } cases[] = {
        {"a long run of characters", [](EditedLongLine &the) { go(the.text, 2, 3); },
         [](EditedLongLine &the) { return the.text.delete_chars(int(the.wide)); },
         "-1, told, text as it was, redo 1, undo 2, all back"},
        {"a long line", [](EditedLongLine &the) { go(the.text, 1, 3); },
         [](EditedLongLine &the) { return the.text.delete_lines(1); },
         "-1, told, text as it was, redo 1, undo 2, all back"},
        {"the lines from the second on", [](EditedLongLine &the) { go(the.text, 1, 2); },
         [](EditedLongLine &the) { return the.text.delete_lines(2); },
         "-1, told, text as it was, redo 1, undo 2, all back"},
        // A block deletion's step begins before its first deletion finds no
        // memory: as after any step, nothing is left to redo, and its undo
        // marks the block again.
        {"a stream block in a long line",
         [](EditedLongLine &the) {
             the.text.set_block(2, 3, int(the.wide) + 1, 1);
             the.text.set_block_kind(DaxStreamBlock);
         },
         [](EditedLongLine &the) { return the.text.delete_block(); },
         "-1, told, text as it was, redo 0, undo 2, all back"},
        {"a line block of a long line",
         [](EditedLongLine &the) {
             the.text.set_block(1, 3, 1, 1);
             the.text.set_block_kind(DaxLineBlock);
         },
         [](EditedLongLine &the) { return the.text.delete_block(); },
         "-1, told, text as it was, redo 0, undo 2, all back"},
        // While nothing is recorded a deletion needs no copy.
        {"a long run while the log is suspended",
         [](EditedLongLine &the) {
             go(the.text, 2, 3);
             the.text.undo_log().set_suspended(true);
         },
         [](EditedLongLine &the) { return the.text.delete_chars(int(the.wide)); },
         "0, not told, text changed, redo 0, undo 1, not all back"},
        {"a long run while the log is disabled",
         [](EditedLongLine &the) {
             go(the.text, 2, 3);
             the.text.undo_log().disable();
         },
         [](EditedLongLine &the) { return the.text.delete_chars(int(the.wide)); },
         "0, not told, text changed, redo 0, undo 1, not all back"},
        // Typed over from its start, a Latin-1 line gives up a byte for each
        // byte typed. The run typed and deleted again leaves room in the edit
        // buffer for it.
        {"a long run typed over a long run",
         [](EditedLongLine &the) {
             go(the.text, 1, 3);
             the.text.set_insert_mode(false);
             the.text.insert_string("\xE9", false);
             the.text.set_insert_mode(true);
             go(the.text, 2, 3);
             the.text.insert_string(the.run.c_str(), false);
             the.text.delete_chars(int(the.wide));
             the.text.set_insert_mode(false);
             go(the.text, 1, 3);
         },
         [](EditedLongLine &the) { return the.text.insert_string(the.run.c_str(), false); },
         "-1, told, text as it was, redo 0, undo 4, all back"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = vyr_test::in_child([&] {
            EditedLongLine the;
            DaxText &text = the.text;
            go(text, 1, 2);
            text.insert_string("z", false);
            text.undo(); // a step to redo
            c.prepare(the);
            const char first = text.char_at(1, 3);
            the.seen.messages.reserve(64);
            if (!vyr_test::limit_memory_to_current_and(2u << 20))
                return std::string("no limit on the memory");
            const int result = c.run(the);
            vyr_test::lift_memory_limit();
            std::string answer = std::to_string(result) + (the.told_no_memory() ? ", told, " : ", not told, ");
            const bool kept = text.line_count() == 3 && std::string(text.line_at(2)->text()) == "abc";
            answer += kept && the.long_line_whole(first) ? "text as it was" : "text changed";
            const int redone = text.redo();
            answer += ", redo " + std::to_string(redone);
            int undone = 0;
            while (undone < 10 && text.undo() == 1)
                ++undone;
            answer += ", undo " + std::to_string(undone);
            const bool back = text.line_count() == 3 && std::string(text.line_at(2)->text()) == "abc" &&
                size_t(text.line_at(3)->length) == the.wide && text.line_at(3)->text()[0] == 'w';
            return answer + (back ? ", all back" : ", not all back");
        });
        EXPECT_EQ(answer, c.expected);
    }
}

// An undo or a redo replays its step whole: a deletion it makes whose own
// record finds no memory is made all the same, and the user is told. The
// steps that no longer fit the text then go: after an undo those to redo
// (the earlier steps still undo), after a redo all of them.
TEST(DaxUndo, AReplayWithNoMemoryForItsRecordIsMadeWhole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const struct
    {
        const char *what;
        bool undo;
        std::string expected;
    } cases[] = {
        {"undoing a long run typed", true, "1, told, abc|yw.., redo 0, undo 1, abc|w.., undo 1 redo 1, qabc|w.."},
        {"redoing a long run deleted", false, "1, told, abc|y, redo 0, undo 0, abc|y, undo 1 redo 1, qabc|y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = vyr_test::in_child([&] {
            EditedLongLine the;
            DaxText &text = the.text;
            std::string plug;
            if (c.undo) {
                go(text, 4, 2);
                text.insert_string(the.run.c_str(), false);
                go(text, 1, 3); // the line gets a node of its new length
            } else {
                go(text, 2, 3);
                text.delete_chars(int(the.wide));
                text.undo();
                plug.reserve(the.wide); // the memory of the undone record taken again
            }
            the.seen.messages.reserve(64);
            if (!vyr_test::limit_memory_to_current_and(2u << 20))
                return std::string("no limit on the memory");
            const int replayed = c.undo ? text.undo() : text.redo();
            vyr_test::lift_memory_limit();
            // Each line shown by its start: a run of w as "w..".
            auto lines = [&] {
                std::string shown;
                for (int n = 2; n <= text.line_count(); ++n) {
                    const std::string line(text.line_at(n)->text(), size_t(std::min(text.line_at(n)->length, 4)));
                    shown += (n > 2 ? "|" : "") +
                        (line.size() == 4 && line.back() == 'w' ? line.substr(0, line.find('w') + 1) + ".." : line);
                }
                return shown;
            };
            std::string answer =
                std::to_string(replayed) + (the.told_no_memory() ? ", told, " : ", not told, ") + lines();
            answer += ", redo " + std::to_string(text.redo());
            answer += ", undo " + std::to_string(text.undo());
            answer += ", " + lines();
            // With memory back, undo and redo go as ever.
            go(text, 1, 2);
            text.insert_string("q", false);
            answer += ", undo " + std::to_string(text.undo());
            answer += " redo " + std::to_string(text.redo());
            return answer + ", " + lines();
        });
        EXPECT_EQ(answer, c.expected);
    }
}

// A deletion of lines lists the copies of them all before any goes. With no
// memory even for that list (a text of many short lines, all of them to
// go) none goes either, and the steps before stay.
TEST(DaxUndo, ADeletionOfMoreLinesThanMemoryCanListChangesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        const int count = int(vyr_test::beyond_free_heap(8u << 20) / sizeof(void *)) + 1;
        DaxText text;
        RecordingView seen{40, 10};
        text.set_insert_mode(true);
        DaxTextLine *last = text.first_line();
        for (int i = 0; i < count && last; ++i)
            last = text.link_new_line(last, "x", 1);
        text.attach_display(&seen);
        go(text, 1, 2);
        text.insert_string("y", false);
        go(text, 1, 2);
        seen.messages.reserve(64);
        if (!vyr_test::limit_memory_to_current_and(2u << 20))
            return std::string("no limit on the memory");
        const int result = text.delete_lines(count);
        vyr_test::lift_memory_limit();
        const bool told = std::any_of(seen.messages.begin(), seen.messages.end(),
                                      [](const auto &message) { return message.first == DaxText::MemoryExhausted; });
        std::string answer = std::to_string(result) + (told ? ", told, " : ", not told, ");
        answer += text.line_count() == count + 1 ? "lines kept" : "lines gone";
        answer += ", undo " + std::to_string(text.undo());
        return answer + ", line 2 " + text.line_at(2)->text();
    });
    EXPECT_EQ(answer, "-1, told, lines kept, undo 1, line 2 x");
}

TEST(DaxUndo, ADeletedLineComesBackWithItsBlock)
{
    DaxText text;
    fill(text, {"first", "second", "third"});
    text.set_block(1, 2, 1, 3);
    text.set_block_kind(DaxLineBlock);
    go(text, 3, 2); // the first line of the file
    text.delete_lines(2);
    EXPECT_EQ(contents(text), "third\n");
    EXPECT_EQ(text.block_extent().end_line, 2);
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "first\nsecond\nthird\n");
    const DaxBlockExtent block = text.block_extent();
    EXPECT_EQ(block.kind, DaxLineBlock);
    EXPECT_EQ(block.start_line, 2);
    EXPECT_EQ(block.end_line, 4);
    EXPECT_EQ(text.cursor_line(), 2);
    EXPECT_EQ(text.cursor_column(), 3);

    // The last line: the cursor goes up, and comes back with the undo.
    go(text, 1, 4);
    text.delete_lines(1);
    EXPECT_EQ(text.cursor_line(), 3);
    text.undo();
    EXPECT_EQ(contents(text), "first\nsecond\nthird\n");
    EXPECT_EQ(text.cursor_line(), 4);
}

// Undoing inserted lines brings back the cursor and the block as they were
// before, though another block was marked since.
TEST(DaxUndo, InsertedLinesGoWithTheCursorAndBlockTheyFound)
{
    DaxText text;
    fill(text, {"first", "second", "third"});
    text.set_block(1, 2, 1, 1);
    text.set_block_kind(DaxLineBlock);
    go(text, 3, 2);
    text.insert_lines(1, "new", false);
    text.clear_block();
    go(text, 1, 4); // "second"
    text.mark_line();
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "first\nsecond\nthird\n");
    EXPECT_EQ(text.cursor_line(), 2);
    EXPECT_EQ(text.cursor_column(), 3);
    const DaxBlockExtent block = text.block_extent();
    EXPECT_EQ(block.kind, DaxLineBlock);
    EXPECT_EQ(block.start_line, 2);
    EXPECT_EQ(block.end_line, 2);
}

TEST(DaxUndo, ReorderedLinesGoBackAndTheirBookmarksFollow)
{
    DaxText text;
    fill(text, {"c", "a", "b", "end"});
    text.set_bookmark(2); // on "c"
    const int32_t keys[] = {3, 1, 2};
    text.reorder_lines(2, 3, keys);
    EXPECT_EQ(contents(text), "a\nb\nc\nend\n");
    EXPECT_EQ(text.first_bookmark(), 4);
    go(text, 2, 5); // on "end": the reordering recorded no place, so its undo leaves the cursor here
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(contents(text), "c\na\nb\nend\n");
    EXPECT_EQ(text.first_bookmark(), 2);
    EXPECT_EQ(std::make_pair(text.cursor_column(), text.cursor_line()), std::make_pair(2, 5));
    EXPECT_FALSE(text.modified());
    EXPECT_EQ(text.redo(), 1);
    EXPECT_EQ(contents(text), "a\nb\nc\nend\n");

    // A line being typed in moves with its line.
    go(text, 1, 3);
    text.set_insert_mode(true);
    text.insert_string("x", false);
    EXPECT_EQ(text.reorder_lines(2, 2, keys), 0); // keys 3, 1: "xb" first
    EXPECT_EQ(contents(text), "xb\na\nc\nend\n");

    // Nothing to reorder: a single line, the first line's sentinel, lines past
    // the end, no keys, a read-only text.
    const struct
    {
        int first, count;
        const int32_t *keys;
        bool read_only;
    } refused[] = {{2, 1, keys, false}, {1, 2, keys, false}, {4, 3, keys, false}, {2, 2, nullptr, false},
                   {2, 2, keys, true}};
    for (const auto &r : refused) {
        DaxText lines;
        fill(lines, {"c", "a", "b"});
        lines.set_read_only(r.read_only);
        EXPECT_EQ(lines.reorder_lines(r.first, r.count, r.keys), 0) << r.first << "," << r.count;
        EXPECT_EQ(contents(lines), "c\na\nb\n") << r.first << "," << r.count;
        EXPECT_FALSE(lines.modified()) << r.first << "," << r.count;
    }
}

// After reordering, the cursor's line number stays and typing goes into the
// line now there; the marks stay in line order, so lines inserted later move
// exactly those below.
TEST(DaxUndo, ReorderedLinesLeaveTheCursorLineAndTheMarksInOrder)
{
    DaxText text;
    text.set_insert_mode(true);
    fill(text, {"c", "a", "b", "end"});
    text.set_bookmark(2); // "c"
    text.set_bookmark(3); // "a"
    text.set_diff_mark(2);
    text.set_diff_mark(4); // "b"
    go(text, 1, 3);
    const int32_t keys[] = {3, 1, 2};
    ASSERT_EQ(text.reorder_lines(2, 3, keys), 0);
    EXPECT_TRUE(text.modified());
    text.insert_string("x", false);
    go(text, 1, 2);
    text.insert_lines(1, "new", false);
    EXPECT_EQ(contents(text), "a\nnew\nxb\nc\nend\n");
    int lines[2];
    text.bookmark_lines(lines, 2);
    EXPECT_EQ(std::vector<int>(lines, lines + 2), (std::vector<int>{2, 5}));
    text.diff_mark_lines(lines, 2);
    EXPECT_EQ(std::vector<int>(lines, lines + 2), (std::vector<int>{4, 5}));
}

TEST(DaxUndo, UndoingATabWidthChangeRestoresWidthAndFillsAboveEight)
{
    const std::vector<std::string> raw = {"a\tb", "\tx\ty", "  \tz", "no tab"};
    std::vector<std::string> at12, at4;
    for (const std::string &line : raw) {
        at12.push_back(dax_test::with_tab_fill(line, 12));
        at4.push_back(dax_test::with_tab_fill(line, 4));
    }
    auto joined = [](const std::vector<std::string> &lines) {
        std::string all;
        for (const std::string &line : lines)
            all += line + "\n";
        return all;
    };
    DaxText text;
    text.set_tab_width(12); // as a workspace restores it
    text.set_tab_width(0);  // a damaged workspace's widths are refused
    text.set_tab_width(101);
    ASSERT_EQ(text.tab_width(), 12);
    fill(text, at12);
    go(text, 5, 3);
    EXPECT_EQ(text.change_tab_width(4), 0);
    EXPECT_EQ(text.tab_width(), 4);
    EXPECT_EQ(contents(text), joined(at4));
    EXPECT_EQ(text.cursor_line(), 3);
    EXPECT_EQ(text.undo(), 1);
    EXPECT_EQ(text.tab_width(), 12);
    EXPECT_EQ(contents(text), joined(at12));
    EXPECT_FALSE(text.modified());
    EXPECT_EQ(text.redo(), 1);
    EXPECT_EQ(text.tab_width(), 4);
    EXPECT_EQ(contents(text), joined(at4));

    EXPECT_EQ(text.change_tab_width(0), -1);
    EXPECT_EQ(text.change_tab_width(101), -1);
    EXPECT_EQ(text.change_tab_width(100), 0);
    EXPECT_EQ(text.tab_width(), 100);

    // A TAB whose fill was typed over becomes a space (as saving writes it),
    // so that the text behind it stays where it was.
    DaxText typed_over;
    fill(typed_over, {"a\tx     b"});
    EXPECT_EQ(typed_over.change_tab_width(4), 0);
    EXPECT_EQ(contents(typed_over), "a x     b\n");
    EXPECT_EQ(typed_over.undo(), 1);
    EXPECT_EQ(contents(typed_over), "a\tx     b\n");

    // After the change, typing before a TAB lays its fill by the new width.
    DaxText relaid;
    fill(relaid, {dax_test::with_tab_fill("a\tb", 8)});
    EXPECT_EQ(relaid.change_tab_width(4), 0);
    go(relaid, 1, 2);
    relaid.insert_string("x", false);
    EXPECT_EQ(contents(relaid), dax_test::with_tab_fill("xa\tb", 4) + "\n");

    // Without a TAB to lay anew the change is still a step of its own.
    DaxText plain;
    fill(plain, {"no tab"});
    // The width it has, or a read-only text: no change at all.
    EXPECT_EQ(plain.change_tab_width(8), 0);
    plain.set_read_only(true);
    EXPECT_EQ(plain.change_tab_width(4), 0);
    EXPECT_EQ(plain.tab_width(), 8);
    EXPECT_FALSE(plain.modified());
    EXPECT_EQ(plain.undo(), 0);
    plain.set_read_only(false);
    EXPECT_EQ(plain.change_tab_width(4), 0);
    EXPECT_TRUE(plain.modified());
    EXPECT_EQ(plain.undo(), 1);
    EXPECT_EQ(plain.tab_width(), 8);
    EXPECT_FALSE(plain.modified());
}

// A seeded random script of edits, blocks and marks on one of our own source
// files: undoing all of it gives the file's bytes back, unmodified and with
// the runs of a fresh highlighting; redoing all of it gives the edited text.
TEST(DaxUndo, RandomScriptOnARealSourceFileUndoesAndRedoesWhole)
{
    DaxSyntaxRegistry::build();
    const std::string original = dax_test::read_file(vyr_test::source_dir() + "/settings/qtb_config.cpp");
    ASSERT_GT(original.size(), 10000u);
    DaxText text;
    text.set_file_type("C/C++");
    fill(text, dax_test::split_lines(original));
    text.highlight_from(1, -1);
    ASSERT_EQ(contents(text), original);
    const auto original_runs = dax_test::all_runs(text);

    std::mt19937 random(20261211);
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    const char *const pieces[] = {"x", "/*", "*/", "\"", "'", "if (a)", "  ", "#define Y \\", "//", "}"};
    for (int step = 0; step < 400; ++step) {
        go(text, 1 + below(90), 2 + below(text.line_count() - 1));
        text.set_insert_mode(below(4) != 0);
        switch (below(11)) {
        case 0:
        case 1:
        case 2:
            text.insert_string(pieces[below(10)], below(2) == 0);
            break;
        case 3:
        case 4:
            text.delete_chars(1 + below(12));
            break;
        case 5:
            if (text.line_count() > 10)
                text.delete_lines(1 + below(3));
            break;
        case 6:
            text.insert_lines(1 + below(3), pieces[below(10)], false);
            break;
        case 7: {
            const int first = 2 + below(text.line_count() - 6);
            const int count = 2 + below(4);
            std::vector<int32_t> keys(static_cast<size_t>(count));
            for (int32_t &key : keys)
                key = below(5);
            text.reorder_lines(first, count, keys.data());
            break;
        }
        case 8:
            if (below(2))
                text.mark_line();
            else
                text.mark_edge();
            break;
        case 9:
            text.mark_word();
            text.toggle_bookmark();
            break;
        case 10:
            text.clear_block();
            break;
        }
        // What the edit re-highlighted equals highlighting the text whole.
        const auto incremental = dax_test::all_runs(text);
        text.highlight_from(1, -1);
        ASSERT_EQ(incremental, dax_test::all_runs(text)) << "step " << step;
    }
    const std::string edited = contents(text);
    const auto edited_runs = dax_test::all_runs(text);
    ASSERT_NE(edited, original);

    int undos = 0;
    while (text.undo() == 1)
        ++undos;
    EXPECT_GT(undos, 100);
    EXPECT_EQ(contents(text), original);
    EXPECT_FALSE(text.modified());
    EXPECT_EQ(dax_test::all_runs(text), original_runs);

    int redos = 0;
    while (text.redo() == 1)
        ++redos;
    // Undoing typed trailing spaces changes nothing kept (a committed line
    // drops them), so such a step leaves nothing to redo.
    EXPECT_GT(redos, undos * 9 / 10);
    EXPECT_LE(redos, undos);
    EXPECT_EQ(contents(text), edited);
    EXPECT_TRUE(text.modified());
    EXPECT_EQ(dax_test::all_runs(text), edited_runs);

    // An edit after an undo drops the redo.
    text.undo();
    go(text, 1, 2);
    text.insert_string("new", false);
    EXPECT_EQ(text.redo(), 0);
}

} // namespace
