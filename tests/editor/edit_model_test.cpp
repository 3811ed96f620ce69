// A seeded run of random user commands on two editor windows, one on a
// UTF-8 file and one on a Latin-1 file: typing (wide characters and
// combining marks too), Delete, Backspace, overwriting, stream, column and
// line blocks cut, copied and pasted within and between the two, text with
// TABs from other programs, undo and redo. After each command every line is
// valid in its file's encoding, the lines the command cannot reach are as
// they were, each undo gives back the exact text before its step and each
// redo the text after it; undoing everything gives the opening bytes.

#include "tests/editor/user_keys_support.h"

#include "editor/text/dax_utf8.h"

#include <QClipboard>

#include <random>

// Named, not unnamed: the folder's test files compile in batches, where
// unnamed namespaces of several files meet.
namespace edit_model_test {

using namespace dax_test;
using namespace dax_test::keys;

// The file's first line is never reached by a command (the cursor stays
// below it), so each text keeps its encoding: the Latin-1 file's first line
// is not UTF-8.
const std::string utf8_opening = "caf\xC3\xA9 \xE4\xB8\xAD\n"
                                 "\tk\x65\xCC\x81y\t\xF0\x9F\x98\x80 end\n"
                                 "plain line\n"
                                 "a\tb\tc\n"
                                 "\xE4\xB8\xAD\xE6\x96\x87\tx\n"
                                 "\n"
                                 "trailing  \n";
const std::string latin1_opening = "caf\xE9 latin\n"
                                   "\t\xFC"
                                   "ber\ty\n"
                                   "plain line\n"
                                   "a\tb\tc\n"
                                   "\xE9t\xE9\n"
                                   "\n"
                                   "more\n";
// The bytes above ASCII that Latin-1 lines get: é and ü, and those of the file.
const std::string latin1_high_bytes = "\xE9\xFC";

// One document of the run with what the model knows of it.
struct Document
{
    std::unique_ptr<BytesEditor> editor;
    bool utf8;
    // The text before each undoable step, oldest first, and after each undone
    // step, the next redo last; each with the number of the step that made it.
    std::vector<std::pair<std::string, int>> past, future;

    DaxText &text() { return editor->text(); }
    std::string stored() { return contents(text()); }
};

// Every line valid in the document's encoding: UTF-8, or Latin-1 with no
// UTF-8 sequence put in as bytes.
void expect_lines_in_encoding(Document &document, int step)
{
    const std::vector<std::string> lines = split_lines(document.stored());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (document.utf8) {
            ASSERT_TRUE(dax_valid_utf8(line.data(), int(line.size())))
                << "step " << step << ", UTF-8 line " << i + 1 << ": " << line;
            continue;
        }
        for (const char c : line) {
            ASSERT_TRUE((c & 0x80) == 0 || latin1_high_bytes.find(c) != std::string::npos)
                << "step " << step << ", Latin-1 line " << i + 1 << ": " << line;
        }
    }
}

// The lines before file line `first` and those behind file line `last` (as
// the text was before a command) are as they were.
void expect_unreached_lines_kept(const std::string &before, const std::string &after, int first, int last, int step)
{
    const std::vector<std::string> old_lines = split_lines(before), new_lines = split_lines(after);
    for (int i = 0; i + 1 < first && i < int(old_lines.size()); ++i)
        ASSERT_EQ(new_lines.at(size_t(i)), old_lines[size_t(i)]) << "step " << step << ", line " << i + 1;
    for (int behind = 1; int(old_lines.size()) - behind >= last; ++behind) {
        ASSERT_GE(int(new_lines.size()) - behind, 0) << "step " << step;
        ASSERT_EQ(new_lines[new_lines.size() - size_t(behind)], old_lines[old_lines.size() - size_t(behind)])
            << "step " << step << ", line " << behind << " from the end";
    }
}

TEST(DaxEditModel, SeededCommandsKeepEveryLineAndUndoGivesBackEveryByte)
{
    Boxes boxes; // characters a Latin-1 line cannot hold are refused with a box
    dax_block_buffer().reset();
    Document documents[2];
    documents[0].editor = std::make_unique<BytesEditor>(utf8_opening, "utf8.txt");
    documents[0].utf8 = true;
    documents[1].editor = std::make_unique<BytesEditor>(latin1_opening, "latin1.txt");
    documents[1].utf8 = false;
    for (Document &document : documents)
        document.editor->place(2, 1);

    std::mt19937 random(20261213);
    auto below = [&](int n) { return int(random() % uint32_t(n)); };
    // One character a command: a combining acute joins what it is typed behind.
    const std::vector<const char *> typed = {"x", " ", "e", "\xC3\xA9", "\xC3\xBC", "\xE4\xB8\xAD", "\xCC\x81"};
    const std::vector<const char *> other_programs = {"a\tb", "\t\xC3\xA9\nx\ty", "\xE4\xB8\xAD\t", "1\n2\n"};
    const UserKey shifted[] = {shift_right, shift_left, shift_down};
    const UserKey moves[] = {right_arrow, left_arrow, tab, end};

    for (int step = 0; step < 3000; ++step) {
        Document &document = documents[below(2)];
        DaxText &text = document.text();
        DaxEditorIO &window = document.editor->window;
        const std::string before = document.stored();
        const int choice = below(100);

        if (choice < 12) { // undo or redo: the exact text of the step's other side
            const bool undoing = choice < 8;
            auto &from = undoing ? document.past : document.future;
            auto &to = undoing ? document.future : document.past;
            press_keys(window, {undoing ? undo : redo});
            if (from.empty()) {
                ASSERT_EQ(document.stored(), before)
                    << "step " << step << ": nothing to " << (undoing ? "undo" : "redo");
            } else {
                ASSERT_EQ(document.stored(), from.back().first)
                    << "step " << step << (undoing ? ": undo of step " : ": redo of step ") << from.back().second;
                to.push_back({before, from.back().second});
                from.pop_back();
            }
            expect_lines_in_encoding(document, step);
            continue;
        }

        // Any other command ends the redo path; it records one step at most
        // (a marked stream goes first, as a step of its own).
        text.drop_redo();
        document.future.clear();
        if (choice < 30) { // the cursor somewhere below the first file line, and maybe a mode
            text.cursor_line(3 + below(text.line_count() - 2));
            text.cursor_to_screen_column(1 + below(dax_screen_width(text.current_text(), text.current_length()) + 3));
            press_keys(window, {moves[below(4)]});
            if (below(4) == 0)
                window.set_stream_selection(below(2) == 0);
            if (below(6) == 0)
                press_keys(window, {insert});
            continue;
        }
        if (text.cursor_line() < 3) // a cut or an undo leaves it on the line above
            text.cursor_line(3);
        const DaxBlockExtent block = text.block_extent();
        const bool stream_marked = block.kind == DaxStreamBlock;
        UserKey command = del;
        int rows = 1; // the lines a paste may add
        if (choice < 45) {
            command = typed_text(typed[size_t(below(int(typed.size())))]);
        } else if (choice < 52) { // joins the line to the one above at its start: not to the first file line
            if (text.cursor_line() > 3 || text.cursor_column() > 1)
                command = backspace;
        } else if (choice < 66) { // mark: never up into the first file line
            if (below(5) == 0)
                command = mark_line;
            else
                command = shifted[below(3)];
        } else if (choice < 72) {
            command = copy;
        } else if (choice < 78) {
            command = cut;
        } else { // paste dax's own block, or another program's text
            if (below(4) == 0) {
                dax_block_buffer().reset();
                QApplication::clipboard()->setText(QString::fromUtf8(other_programs[size_t(below(4))]));
            }
            rows = dax_block_buffer() ? dax_block_buffer()->line_count() : 3;
            command = paste;
        }
        const bool deletes_stream_first = stream_marked && (command.typed || command.key == Qt::Key_V);
        if (deletes_stream_first)
            command = del;
        // What the command can reach: the cursor line, the marked lines, and
        // the lines a paste adds.
        const int cursor = text.cursor_line() - 1;
        int first = cursor - 1, last = cursor + rows;
        if (block.kind != DaxNoBlock) {
            first = std::min(first, block.start_line - 1);
            last = std::max(last, block.end_line - 1 + rows);
        }
        const int records = text.undo_log().record_count();
        press_keys(window, {command});
        const std::string after = document.stored();
        if (text.undo_log().record_count() != records)
            document.past.push_back({before, step});
        else
            ASSERT_EQ(after, before) << "step " << step << ": a change no undo step records";
        expect_lines_in_encoding(document, step);
        expect_unreached_lines_kept(before, after, std::max(first, 1), last, step);
        ASSERT_EQ(split_lines(after).front(), split_lines(before).front()) << "step " << step;
    }

    for (Document &document : documents) {
        SCOPED_TRACE(document.utf8 ? "UTF-8 file" : "Latin-1 file");
        document.text().drop_redo();
        while (!document.past.empty()) {
            press_keys(document.editor->window, {undo});
            ASSERT_EQ(document.stored(), document.past.back().first) << "undo of step " << document.past.back().second;
            document.past.pop_back();
        }
        EXPECT_FALSE(document.editor->window.modified());
        EXPECT_EQ(document.editor->written_bytes(), document.utf8 ? utf8_opening : latin1_opening);
    }
}

// What the run above found, one case each: a key that changes nothing is no
// undo step (an undo of it did nothing and cost the next undo its redo), and
// no cut or paste splits a character whose bytes moved under a block's edge
// or the cursor.
TEST(DaxEditModel, FoundCasesKeepCharactersWholeAndUndoSteps)
{
    struct FoundCase
    {
        const char *what;
        std::string bytes;
        std::vector<UserKey> keys;
        const char *other_program; // UTF-8 text on the clipboard before the last key, when given
        std::string saved;
        bool persistent_selection;
    };
    const FoundCase cases[] = {
        {"Backspace past the line end, then undo",
         "ab\n",
         {end, typed_text("x"), right_arrow, right_arrow, backspace, undo},
         nullptr,
         "ab\n",
         false},
        {"a stream cut whose end é moved under",
         "ab\ncd\n",
         {shift_down, shift_right, home, typed_text("\xC3\xA9"), cut},
         nullptr,
         "\xC3\xA9"
         "cd\n",
         true},
        {"a stream cut whose end the line's last character é moved under",
         "ab\nc\n",
         {shift_down, shift_right, home, del, typed_text("\xC3\xA9"), cut},
         nullptr,
         "\xC3\xA9\n",
         true},
        {"a paste where a line cut left the cursor inside 中",
         "\xE4\xB8\xAD\xE4\xB8\xAD\nabcdef\n",
         {down, right_arrow, right_arrow, mark_line, cut, paste},
         "x",
         "x\xE4\xB8\xAD\xE4\xB8\xAD\n",
         false},
    };
    for (const FoundCase &c : cases) {
        SCOPED_TRACE(c.what);
        dax_block_buffer().reset();
        BytesEditor editor(c.bytes);
        editor.window.set_stream_selection(true);
        editor.window.set_persistent_selection(c.persistent_selection);
        std::vector<UserKey> keys = c.keys;
        const UserKey last = keys.back();
        keys.pop_back();
        press_keys(editor.window, keys);
        if (c.other_program) {
            dax_block_buffer().reset();
            QApplication::clipboard()->setText(QString::fromUtf8(c.other_program));
        }
        press_keys(editor.window, {last});
        EXPECT_EQ(editor.written_bytes(), c.saved);
    }
}

} // namespace edit_model_test
