// A seeded run of random user commands on two editor windows, one on a
// UTF-8 file and one on a Latin-1 file: typing (wide characters and
// combining marks too), Delete, Backspace, overwriting, stream, column and
// line blocks cut, copied and pasted within and between the two, text with
// TABs from other programs, undo and redo. After each command every line is
// valid in its file's encoding, the lines the command cannot reach are as
// they were, each undo gives back the exact text before its step and each
// redo the text after it; undoing everything gives the opening bytes.
// Beside it a reference model of the same commands holds each line as
// characters with its encoding: every line of dax read in its own encoding
// is the model's line, after every command and every undo and redo.

#include "tests/editor/user_keys_support.h"

#include "editor/text/dax_utf8.h"

#include <QClipboard>
#include <QTextBoundaryFinder>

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
        // (typing or pasting over a marked stream with its deletion).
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

// The commands that move text between lines or change its characters, each
// on a file of a UTF-8 and a Latin-1 line: every line keeps its encoding or
// the command is refused (with a box for a block, a word for a replace)
// with nothing changed; undo gives back the file.
TEST(DaxEditModel, BlockCommandsSearchCaseAndSortOnMixedLines)
{
    using Command = std::function<void(DaxEditorIO &)>;
    const auto keys = [](std::vector<UserKey> pressed) {
        return [pressed](DaxEditorIO &window) { press_keys(window, pressed); };
    };
    const auto replace = [](const char *searched, const char *replacement) {
        return [=](DaxEditorIO &window) { window.replace_text(searched, replacement, true, false, false, false); };
    };
    struct Case
    {
        const char *what;
        std::string bytes;
        Command command;
        std::string saved;
        const char *box; // the box's text, when the command is refused with one
    };
    const std::string mixed = "caf\xC3\xA9 u\ncaf\xE9 l\n"; // a UTF-8 and a Latin-1 line
    const Case cases[] = {
        {"Alt+C of a column é onto the Latin-1 line",
         mixed,
         keys({right_arrow, right_arrow, right_arrow, shift_right, down, end, block_copy}),
         "caf\xC3\xA9 u\ncaf\xE9 l\xE9 \n",
         nullptr},
        {"Alt+C of a column 中 onto the Latin-1 line",
         "\xE4\xB8\xAD u\ncaf\xE9 l\n",
         keys({shift_right, down, end, block_copy}),
         "\xE4\xB8\xAD u\ncaf\xE9 l\n",
         "The characters \"\u4E2D\" cannot be written in the encoding of this line (Latin-1): nothing was inserted.\n"},
        {"Alt+M of a column é from the Latin-1 line onto the UTF-8 line",
         mixed,
         keys({down, right_arrow, right_arrow, right_arrow, shift_right, up, end, block_move}),
         "caf\xC3\xA9 u\xC3\xA9 \ncafl\n",
         nullptr},
        {"Alt+M of a column 中 onto the Latin-1 line and its own line",
         "\xE4\xB8\xAD\n\xE4\xB8\xAD\xE4\xB8\xAD\ncaf\xE9 l\n",
         keys({down, shift_right, down, end, block_move}),
         "\xE4\xB8\xAD\n\xE4\xB8\xAD\xE4\xB8\xAD\ncaf\xE9 l\n",
         "The characters \"\u4E2D\" cannot be written in the encoding of this line (Latin-1): nothing was inserted.\n"},
        {"Replace é by ü, the UTF-8 line's first",
         mixed,
         replace("\xC3\xA9", "\xC3\xBC"),
         "caf\xC3\xBC u\ncaf\xE9 l\n",
         nullptr},
        {"Replace é by ü, the Latin-1 line's once the UTF-8 one's is done",
         mixed,
         [&](DaxEditorIO &window) {
             replace("\xC3\xA9", "\xC3\xBC")(window);
             replace("\xC3\xA9", "\xC3\xBC")(window);
         },
         "caf\xC3\xBC u\ncaf\xFC l\n",
         nullptr},
        {"Replace é by 中: the Latin-1 line refuses alone, and the next replace goes on behind it",
         "caf\xE9 l\ncaf\xC3\xA9 u\n",
         [&](DaxEditorIO &window) {
             replace("\xC3\xA9", "\xE4\xB8\xAD")(window);
             replace("\xC3\xA9", "\xE4\xB8\xAD")(window);
         },
         "caf\xE9 l\ncaf\xE4\xB8\xAD u\n",
         nullptr},
        {"upper case of a Latin-1 line: every Latin-1 letter, ÿ as it is (its capital lies beyond), ß as SS",
         "\xE9t\xE9 \xE0 \xFF\xDF\xE4\n",
         [&](DaxEditorIO &window) {
             keys({shift_end})(window);
             window.convert_selection_to_upper_case();
         },
         "\xC9T\xC9 \xC0 \xFFSS\xC4\n",
         nullptr},
        {"lower case of a Latin-1 line",
         "\xC9T\xC9 \xC0\xC4\n",
         [&](DaxEditorIO &window) {
             keys({shift_end})(window);
             window.convert_selection_to_lower_case();
         },
         "\xE9t\xE9 \xE0\xE4\n",
         nullptr},
        {"sort by characters: a Latin-1 é and a UTF-8 é sort alike, behind z",
         "\xC3\xA9"
         "b\nz\n\xE9"
         "a\n",
         [](DaxEditorIO &window) { window.sort_lines(true); },
         "z\n\xE9"
         "a\n\xC3\xA9"
         "b\n",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        dax_block_buffer().reset();
        BytesEditor editor(c.bytes);
        editor.window.set_persistent_selection(true);
        editor.window.set_stream_selection(false);
        c.command(editor.window);
        EXPECT_EQ(editor.written_bytes(), c.saved);
        EXPECT_EQ(boxes.texts(), c.box ? c.box : "");
        while (editor.text().undo_log().record_count() > 0 && editor.window.modified())
            press_keys(editor.window, {undo});
        EXPECT_EQ(editor.written_bytes(), c.bytes) << "undone";
    }
}

// Characters judged in each line's encoding, in a UTF-8 and a Latin-1 file:
// a case whose other case is longer or shorter (ß and SS, ﬁ and FI) changes
// the block alone, and the block holds the new text; a word's bounds are
// letters of any script, for a whole-word search, the word under the cursor
// and the word a click marks. Each command is undone in its steps to the
// opening bytes and redone to its result.
TEST(DaxEditModel, CaseOfOtherLengthAndWordBoundsByCharacterInEitherEncoding)
{
    using Command = std::function<void(DaxEditorIO &)>;
    const auto stream = [](std::vector<UserKey> pressed) {
        return [pressed](DaxEditorIO &window) {
            window.set_stream_selection(true);
            press_keys(window, pressed);
        };
    };
    const auto columns = [](std::vector<UserKey> pressed) {
        return [pressed](DaxEditorIO &window) { press_keys(window, pressed); };
    };
    const auto then_upper = [](Command mark) {
        return [mark](DaxEditorIO &window) {
            mark(window);
            window.convert_selection_to_upper_case();
        };
    };
    const auto whole_word_replace = [](const char *searched, bool match_case) {
        return [=](DaxEditorIO &window) { window.replace_text(searched, "X", match_case, true, false, false); };
    };
    const auto word_marked_at = [](int column) {
        return [=](DaxEditorIO &window) {
            window.text()->cursor_column(column);
            window.text()->mark_word();
            window.convert_selection_to_upper_case();
        };
    };
    const UserKey search_word = key_press(Qt::Key_W, Qt::ControlModifier);
    struct Case
    {
        const char *what;
        std::string bytes;
        Command command;
        std::string saved;
        int undo_steps;
    };
    const Case cases[] = {
        {"ß of a stream to upper case, UTF-8", "x\xC3\x9Fyz\n", then_upper(stream({right_arrow, shift_right})),
         "xSSyz\n", 1},
        {"ß of a stream to upper case, Latin-1", "x\xDFyz\n", then_upper(stream({right_arrow, shift_right})),
         "xSSyz\n", 1},
        {"ße of a stream to upper case, UTF-8", "Stra\xC3\x9F" "e x\n",
         then_upper(stream({end, left_arrow, left_arrow, shift_left, shift_left})), "StraSSE x\n", 1},
        {"ße of a stream to upper case, Latin-1", "Stra\xDF" "e x\n",
         then_upper(stream({end, left_arrow, left_arrow, shift_left, shift_left})), "StraSSE x\n", 1},
        {"a stream over two lines, UTF-8", "a\xC3\x9F\n\xC3\x9F" "b\n", then_upper(stream({right_arrow, shift_down})),
         "aSS\nSSb\n", 1},
        {"a stream over two lines, Latin-1", "a\xDF\n\xDF" "b\n", then_upper(stream({right_arrow, shift_down})),
         "aSS\nSSb\n", 1},
        {"a column ßb, UTF-8", "a\xC3\x9F" "b c\n", then_upper(columns({right_arrow, shift_right, shift_right})),
         "aSSB c\n", 1},
        {"a column ßb, Latin-1", "a\xDF" "b c\n", then_upper(columns({right_arrow, shift_right, shift_right})),
         "aSSB c\n", 1},
        {"a column over rows that grow apart, UTF-8", "a\xC3\x9F" "b c\naxy z\n",
         then_upper(columns({right_arrow, shift_right, shift_right, shift_down})), "aSSB c\naXY z\n", 1},
        {"a line block, Latin-1", "stra\xDF" "e \xE9\n", then_upper(columns({key_press(Qt::Key_L, Qt::AltModifier)})),
         "STRASSE \xC9\n", 1},
        {"ﬁ to upper case and back: the block holds FI, UTF-8", "x\xEF\xAC\x81Z\n",
         [&](DaxEditorIO &window) {
             stream({right_arrow, shift_right})(window);
             window.convert_selection_to_upper_case();
             window.convert_selection_to_lower_case();
         },
         "xfiZ\n", 2},
        {"a column ßb to upper case and back: the block holds SSB alone, UTF-8", "a\xC3\x9F" "bC d\n",
         [&](DaxEditorIO &window) {
             window.text()->set_block(2, 2, 2, 1); // screen columns 2 and 3 of file line 1: ßb
             window.text()->set_block_kind(DaxColumnBlock);
             window.convert_selection_to_upper_case();
             window.convert_selection_to_lower_case();
         },
         "assbC d\n", 2},
        {"ß to upper case and back: the block holds SS, Latin-1", "x\xDFyz\n",
         [&](DaxEditorIO &window) {
             stream({right_arrow, shift_right})(window);
             window.convert_selection_to_upper_case();
             window.convert_selection_to_lower_case();
         },
         "xssyz\n", 2},
        {"whole word ber: not the end of über, UTF-8", "\xC3\xBC" "ber ber\n", whole_word_replace("ber", true),
         "\xC3\xBC" "ber X\n", 1},
        {"whole word ber: not the end of àber, Latin-1", "\xE0" "ber ber\n", whole_word_replace("ber", true),
         "\xE0" "ber X\n", 1},
        {"whole word ber: not the start of berà, UTF-8", "ber\xC3\xA0 ber\n", whole_word_replace("ber", true),
         "ber\xC3\xA0 X\n", 1},
        {"whole word ét ignoring case: a letter before it counts, a digit does not, UTF-8",
         "\xC3\xA0\xC3\xA9t 2\xC3\xA9T\n", whole_word_replace("\xC3\xA9t", false), "\xC3\xA0\xC3\xA9t 2X\n", 1},
        {"whole word ét ignoring case: not the start of éta, UTF-8", "\xC3\xA9Ta \xC3\xA9T\n",
         whole_word_replace("\xC3\xA9t", false), "\xC3\xA9Ta X\n", 1},
        {"whole word €€ ignoring case, backwards: the hit behind one a letter touches, UTF-8",
         "x\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC y\n",
         [&](DaxEditorIO &window) {
             columns({end})(window);
             window.search_text("\xE2\x82\xAC\xE2\x82\xAC", true, false, true, false, false);
             columns({typed_text("X")})(window);
         },
         "x\xE2\x82\xACX\xE2\x82\xAC\xE2\x82\xAC y\n", 1},
        {"the word under the cursor àb ends before «, UTF-8", "\xC3\xA0" "b\xC2\xAB x \xC3\xA0" "b y\n",
         columns({search_word, typed_text("X")}), "\xC3\xA0" "b\xC2\xAB x X\xC3\xA0" "b y\n", 1},
        {"the word under the cursor starts with à, Latin-1", "\xE0" "ber x \xE0" "ber\n",
         columns({search_word, typed_text("X")}), "\xE0" "ber x X\xE0" "ber\n", 1},
        {"the word marked ends before «, UTF-8", "ab\xC2\xAB" "cd\n", word_marked_at(1), "AB\xC2\xAB" "cd\n", 1},
        {"the word marked starts with à, Latin-1", "\xE0" "bc d\n", word_marked_at(2), "\xC0" "BC d\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        dax_block_buffer().reset();
        BytesEditor editor(c.bytes);
        editor.window.set_persistent_selection(true);
        editor.window.set_stream_selection(false);
        c.command(editor.window);
        EXPECT_EQ(editor.written_bytes(), c.saved);
        EXPECT_EQ(boxes.texts(), "");
        for (int step = 0; step < c.undo_steps; ++step)
            press_keys(editor.window, {undo});
        EXPECT_EQ(editor.written_bytes(), c.bytes) << "undone";
        for (int step = 0; step < c.undo_steps; ++step)
            press_keys(editor.window, {redo});
        EXPECT_EQ(editor.written_bytes(), c.saved) << "redone";
    }
}

// Case conversions over TABs, and on Latin-1 lines whose converted bytes
// read as UTF-8. A TAB is saved as the TAB it is, with no blank the user
// never typed behind it, whatever the block (stream, column, line, two lines
// of either encoding); a Latin-1 line stays Latin-1 through the conversion,
// typing, a second conversion and a join, and through undo and redo. The
// saved bytes are those of Python's str.upper() and str.lower() of each line
// read in its encoding and written back in it (a Latin-1 line keeps what
// Latin-1 cannot hold the other case of). Before their mends the TAB rows
// saved a blank behind a TAB ("STRASSE\t X\t SS"), the Latin-1 rows turned
// the line into UTF-8 ("\xc3\x8a" for a second Ê, é typed as "\xc3\xa9", ï
// joined as "\xc3\xaf"), and the column block of rows that grew apart took
// in D.
TEST(DaxEditModel, CaseOverTabsAndLatin1LinesWhoseBytesReadAsUtf8)
{
    using namespace keys;
    const UserKey upper = key_press(Qt::Key_F6, Qt::ShiftModifier), lower = key_press(Qt::Key_F5, Qt::ShiftModifier),
                  join = key_press(Qt::Key_J, Qt::AltModifier);
    struct Case
    {
        const char *what;
        std::string bytes;
        bool stream;
        std::vector<UserKey> keys;
        std::string saved;
        int undo_steps;
        bool latin1_after; // file line 1 shows as Latin-1 after the keys and after the redo
    };
    const Case cases[] = {
        {"a line over two TABs, UTF-8", "stra\xC3\x9F" "e\tx\t\xC3\x9F\n", false, {mark_line, upper},
         "STRASSE\tX\tSS\n", 1, false},
        {"a line over two TABs, Latin-1", "stra\xDF" "e\tx\t\xDF\n", false, {mark_line, upper}, "STRASSE\tX\tSS\n", 1,
         false},
        {"two TABs in a row, UTF-8", "\xC3\x9F\t\tx\n", false, {mark_line, upper}, "SS\t\tX\n", 1, false},
        {"a column block over ß and its TAB, UTF-8", "a\xC3\x9F\tb\n", false,
         {right_arrow, shift_right, upper}, "aSS\tb\n", 1, false},
        {"a column block over ß and its TAB, Latin-1", "a\xDF\tb\n", false,
         {right_arrow, shift_right, upper}, "aSS\tb\n", 1, false},
        {"a stream from ß over its TAB to the end, UTF-8", "x\xC3\x9F\tyz\n", true, {right_arrow, shift_end, upper},
         "xSS\tYZ\n", 1, false},
        {"\xEF\xAC\x81 before a TAB, UTF-8", "\xEF\xAC\x81\tx\n", false, {mark_line, upper}, "FI\tX\n", 1, false},
        {"ẞ lower-cased between TABs, UTF-8", "STRASSE\t\xE1\xBA\x9E\tX\n", false, {mark_line, lower},
         "strasse\t\xC3\x9F\tx\n", 1, false},
        {"two lines, Latin-1 and UTF-8", "\xDF\tu\n\xC3\x9F\tl\n", false, {mark_line, down, mark_line, upper},
         "SS\tU\nSS\tL\n", 1, false},
        {"Latin-1 \xE3\xAA\xE9\xBB upper-cased twice: its bytes read as UTF-8, it stays Latin-1",
         "\xE3\xAA\xE9\xBB x\n\xEF\n", false, {mark_line, upper, upper}, "\xC3\xAA\xC9\xBB X\n\xEF\n", 1, true},
        {"then é typed goes in as Latin-1", "\xE3\xAA\xE9\xBB x\n\xEF\n", false,
         {mark_line, upper, end, typed_text("\xC3\xA9")}, "\xC3\xAA\xC9\xBB X\xE9\n\xEF\n", 2, true},
        {"then the next Latin-1 line joined keeps its \xC3\xAF", "\xE3\xAA\xE9\xBB x\n\xEF\n", false,
         {mark_line, upper, join}, "\xC3\xAA\xC9\xBB X\xEF\n", 2, true},
        {"Latin-1 Ãªª lower-cased reads as UTF-8 㪪, upper-cased back", "\xC3\xAA\xAA x\n\xEF\n", false,
         {mark_line, lower, upper}, "\xC3\xAA\xAA X\n\xEF\n", 2, true},
        {"a Latin-1 line split where it reads as UTF-8 stays Latin-1 on both lines", "\xE3\xAA\xE3\xAA x\n\xEF\n",
         false, {mark_line, upper, right_arrow, right_arrow, key_press(Qt::Key_Return), end, typed_text("\xC3\xA9")},
         "\xC3\xAA\n\xC3\xAA X\xE9\n\xEF\n", 3, true},
        {"a held line split before its TAB: the new line lays the TAB's fill by bytes", "\xE3\xAA\xE3\xAA\tx\n\xEF\n",
         false, {mark_line, upper, right_arrow, right_arrow, key_press(Qt::Key_Return)}, "\xC3\xAA\n\xC3\xAA\tX\n\xEF\n", 2,
         true},
        {"a held line with a TAB saves the TAB its columns as Latin-1 lay", "\xE3\xAA\tx\n\xEF\n", false,
         {mark_line, upper}, "\xC3\xAA\tX\n\xEF\n", 1, true},
        {"Latin-1 \xC3 with ª typed behind it stays Latin-1 for the é typed next", "\xC3 x\n\xEF\n", false,
         {right_arrow, typed_text("\xC2\xAA"), typed_text("\xC3\xA9")}, "\xC3\xAA\xE9 x\n\xEF\n", 2, true},
        {"a line of ASCII joined by a held line holds it as Latin-1", "ab\n\xE3\xAA x\n\xEF\n", false,
         {down, mark_line, upper, up, join, end, typed_text("\xC3\xA9")}, "ab\xC3\xAA X\xE9\n\xEF\n", 3, true},
        {"a stream up to a TAB converted and back: its end follows the text", "x\xC3\x9F\tyz\n", true,
         {right_arrow, shift_right, upper, lower}, "xss\tyz\n", 2, false},
        {"a held line deleted and the deletion undone is held again", "\xE3\xAA\xE9\xBB x\n\xEF\n", false,
         {mark_line, upper, key_press(Qt::Key_Backspace, Qt::ControlModifier), undo},
         "\xC3\xAA\xC9\xBB X\n\xEF\n", 1, true},
        {"a column block of rows that grow apart covers no character left as it was", "a\xC3\x9Fxyz\nabcDz\n", false,
         {right_arrow, shift_right, shift_down, upper, lower}, "assXyz\nabcDz\n", 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        dax_block_buffer().reset();
        BytesEditor editor(c.bytes);
        editor.window.set_persistent_selection(true);
        editor.window.set_stream_selection(c.stream);
        press_keys(editor.window, c.keys);
        EXPECT_EQ(editor.written_bytes(), c.saved);
        EXPECT_EQ(boxes.texts(), "");
        EXPECT_EQ(!editor.text().shows_utf8(2), c.latin1_after);
        for (int step = 0; step < c.undo_steps; ++step)
            press_keys(editor.window, {undo});
        EXPECT_EQ(editor.written_bytes(), c.bytes) << "undone";
        for (int step = 0; step < c.undo_steps; ++step)
            press_keys(editor.window, {redo});
        EXPECT_EQ(editor.written_bytes(), c.saved) << "redone";
        EXPECT_EQ(!editor.text().shows_utf8(2), c.latin1_after) << "redone";
    }
}

// ---- a reference model of the same commands

// Each line as characters with its encoding, which counts for a line with
// characters above ASCII (a line of ASCII takes the text's); the text's
// encoding stays as it was opened. The commands work on characters as the
// user sees them (a base with its marks), placed by screen cells where a
// column block needs them: 中 and 😀 take two, the others one. The files
// hold no TABs, so a line's bytes are its characters' bytes.
struct ModelLine
{
    QString text;
    bool utf8;
};

struct Model
{
    std::vector<ModelLine> lines;
    bool text_utf8;
};

bool all_ascii(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool beyond_latin1(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// The encoding text goes into that line in.
bool takes_utf8(const Model &model, const ModelLine &line)
{
    return all_ascii(line.text) ? model.text_utf8 : line.utf8;
}

QByteArray encoded(const QString &text, bool utf8)
{
    return utf8 ? text.toUtf8() : text.toLatin1();
}

// The characters the user sees, as (start, length) in UTF-16 units, with their cells.
struct ModelCharacter
{
    int start, length, cells;
};

std::vector<ModelCharacter> characters_of(const QString &text)
{
    std::vector<ModelCharacter> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        const int end = std::max(start + 1, finder.toNextBoundary() < 0 ? int(text.size()) : finder.position());
        const uint code = QString(text.mid(start, end - start)).toUcs4().value(0);
        characters.push_back({start, end - start, (code >= 0x4E00 && code <= 0x9FFF) || code >= 0x1F000 ? 2 : 1});
        start = end;
    }
    return characters;
}

// The places between characters (0 and the end included).
std::vector<int> places_of(const QString &text)
{
    std::vector<int> places = {0};
    for (const ModelCharacter &c : characters_of(text))
        places.push_back(c.start + c.length);
    return places;
}

int cells_before(const QString &text, int place)
{
    int cells = 0;
    for (const ModelCharacter &c : characters_of(text))
        cells += c.start < place ? c.cells : 0;
    return cells;
}

// The characters with a cell in screen columns first to last, as (from, to).
std::pair<int, int> column_range(const QString &text, int first, int last)
{
    int from = int(text.size()), to = int(text.size()), screen = 1;
    bool found = false;
    for (const ModelCharacter &c : characters_of(text)) {
        const bool inside = screen <= last && screen + c.cells - 1 >= first;
        if (inside && !found) {
            from = c.start;
            found = true;
        }
        if (found && !inside) {
            to = c.start;
            break;
        }
        screen += c.cells;
    }
    return found ? std::make_pair(from, to) : std::make_pair(int(text.size()), int(text.size()));
}

// Where a column piece goes in at screen column `screen`: before the character
// that covers it, or behind the blanks that reach it.
void put_at_screen_column(QString &text, int screen, const QString &piece)
{
    int cells = 1;
    for (const ModelCharacter &c : characters_of(text)) {
        if (cells + c.cells > screen) {
            text.insert(c.start, piece);
            return;
        }
        cells += c.cells;
    }
    text += QString(std::max(0, screen - cells), ' ') + piece;
}

struct ModelClip
{
    int kind = DaxNoBlock;
    std::vector<QString> pieces;
};

struct ModelBlock
{
    int kind = DaxNoBlock;
    int first = 0, last = 0; // lines (0-based)
    int from = 0, to = 0;    // stream: places in the first and last line; column: screen columns
};

// Joins the rest of line `last` from place `to` on to line `first` up to
// place `from` (a stream's deletion, a join): the rest in the encoding of
// the first line when that holds characters above ASCII, else its own.
// False when that encoding cannot hold the rest.
bool join_in_model(Model &model, int first, int from, int last, const QString &rest)
{
    ModelLine &line = model.lines[size_t(first)];
    const QString before = line.text.left(from);
    const bool into_utf8 = all_ascii(before) ? model.lines[size_t(last)].utf8 : line.utf8;
    if (!all_ascii(before) && !line.utf8 && beyond_latin1(rest))
        return false;
    const bool utf8 = all_ascii(before) && !all_ascii(rest) ? model.lines[size_t(last)].utf8 : into_utf8;
    line.text = before + rest;
    line.utf8 = all_ascii(line.text) ? model.text_utf8 : utf8;
    model.lines.erase(model.lines.begin() + first + 1, model.lines.begin() + last + 1);
    return true;
}

bool delete_stream_in_model(Model &model, const ModelBlock &block)
{
    if (block.first == block.last) {
        model.lines[size_t(block.first)].text.remove(block.from, block.to - block.from);
        return true;
    }
    return join_in_model(model, block.first, block.from, block.last,
                         model.lines[size_t(block.last)].text.mid(block.to));
}

ModelClip copy_in_model(const Model &model, const ModelBlock &block)
{
    ModelClip clip;
    clip.kind = block.kind;
    for (int n = block.first; n <= block.last; ++n) {
        const QString &text = model.lines[size_t(n)].text;
        if (block.kind == DaxLineBlock) {
            clip.pieces.push_back(text);
        } else if (block.kind == DaxColumnBlock) {
            const auto range = column_range(text, block.from, block.to);
            clip.pieces.push_back(text.mid(range.first, range.second - range.first));
        } else {
            const int from = n == block.first ? block.from : 0;
            const int to = n == block.last ? block.to : int(text.size());
            clip.pieces.push_back(text.mid(from, to - from));
        }
    }
    return clip;
}

void cut_in_model(Model &model, const ModelBlock &block)
{
    if (block.kind == DaxLineBlock) {
        model.lines.erase(model.lines.begin() + block.first, model.lines.begin() + block.last + 1);
    } else if (block.kind == DaxColumnBlock) {
        for (int n = block.first; n <= block.last; ++n) {
            QString &text = model.lines[size_t(n)].text;
            const auto range = column_range(text, block.from, block.to);
            text.remove(range.first, range.second - range.first);
        }
    } else {
        delete_stream_in_model(model, block);
    }
}

// The encodings that count lines from `line` on take (a line still to come the text's).
std::vector<bool> encodings_of(const Model &model, int line, size_t count)
{
    std::vector<bool> encodings;
    for (size_t n = size_t(line); n < size_t(line) + count; ++n)
        encodings.push_back(n < model.lines.size() ? takes_utf8(model, model.lines[n]) : model.text_utf8);
    return encodings;
}

// Column pieces put in at screen column `screen` of the lines from `line`
// on, each in the encoding of its line as it was before the command
// (encodings, see encodings_of; lines added as needed); false, with
// nothing changed, when a line cannot hold its piece.
bool put_column_pieces(Model &model, const std::vector<QString> &pieces, int line, int screen,
                       const std::vector<bool> &encodings)
{
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!encodings[i] && beyond_latin1(pieces[i]))
            return false;
    }
    while (model.lines.size() < size_t(line) + pieces.size())
        model.lines.push_back({QString(), model.text_utf8});
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].isEmpty())
            continue;
        ModelLine &target = model.lines[size_t(line) + i];
        put_at_screen_column(target.text, screen, pieces[i]);
        target.utf8 = encodings[i];
    }
    return true;
}

// A paste at place `place` of line `line`; false when refused.
bool paste_in_model(Model &model, const ModelClip &clip, int line, int place)
{
    if (clip.kind == DaxLineBlock) {
        for (const QString &piece : clip.pieces) {
            if (!model.text_utf8 && beyond_latin1(piece))
                return false;
        }
        for (size_t i = 0; i < clip.pieces.size(); ++i)
            model.lines.insert(model.lines.begin() + line + int(i), ModelLine{clip.pieces[i], model.text_utf8});
        return true;
    }
    if (clip.kind == DaxColumnBlock)
        return put_column_pieces(model, clip.pieces, line, cells_before(model.lines[size_t(line)].text, place) + 1,
                                 encodings_of(model, line, clip.pieces.size()));
    ModelLine &target = model.lines[size_t(line)];
    const bool utf8 = takes_utf8(model, target);
    for (const QString &piece : clip.pieces) {
        if (!utf8 && beyond_latin1(piece))
            return false;
    }
    const QString rest = target.text.mid(place);
    target.text = target.text.left(place) + clip.pieces.front();
    target.utf8 = utf8;
    for (size_t i = 1; i < clip.pieces.size(); ++i)
        model.lines.insert(model.lines.begin() + line + int(i), ModelLine{clip.pieces[i], utf8});
    model.lines[size_t(line) + clip.pieces.size() - 1].text += rest;
    return true;
}

// The character typed at place `place` of line `line`, or in place of the
// character there when overwriting (a combining mark takes no place); false
// when refused.
bool type_in_model(Model &model, int line, int place, const QString &typed, bool overwrite)
{
    ModelLine &target = model.lines[size_t(line)];
    const bool utf8 = takes_utf8(model, target);
    if (!utf8 && beyond_latin1(typed))
        return false;
    int replaced = 0;
    if (overwrite && typed.at(0).category() != QChar::Mark_NonSpacing) {
        for (const ModelCharacter &c : characters_of(target.text))
            replaced = c.start == place ? c.length : replaced;
    }
    target.text.replace(place, replaced, typed);
    target.utf8 = utf8;
    return true;
}

// A column block's pieces as Alt+C and Alt+M take them: each padded with
// blanks to the block's width (or to the widest piece, when a wide
// character at an edge widened one).
std::vector<QString> padded_column_pieces(const Model &model, const ModelBlock &block)
{
    std::vector<QString> pieces = copy_in_model(model, block).pieces;
    int width = block.to - block.from + 1;
    for (const QString &piece : pieces)
        width = std::max(width, cells_before(piece, int(piece.size())));
    for (QString &piece : pieces)
        piece += QString(width - cells_before(piece, int(piece.size())), ' ');
    return pieces;
}

// Alt+C with the cursor at place `place` of line `line`: a column block's
// pieces at the cursor's screen column, a line block's lines below the
// cursor line (in the text's encoding, as pasted lines); false when refused.
bool copy_block_in_model(Model &model, const ModelBlock &block, int line, int place)
{
    if (block.kind == DaxLineBlock)
        return paste_in_model(model, copy_in_model(model, block), line + 1, 0);
    const std::vector<QString> pieces = padded_column_pieces(model, block);
    return put_column_pieces(model, pieces, line, cells_before(model.lines[size_t(line)].text, place) + 1,
                             encodings_of(model, line, pieces.size()));
}

// Alt+M of a column block with the cursor at place `place` of line `line`:
// the pieces leave their lines and go in at the cursor's screen column (one
// block width further left when the cursor stands right of the block on its
// rows), each in the encoding of its line; false when refused.
bool move_column_block_in_model(Model &model, const ModelBlock &block, int line, int place)
{
    const int screen = cells_before(model.lines[size_t(line)].text, place) + 1;
    const int width = block.to - block.from + 1;
    const bool on_block_rows = line >= block.first && line <= block.last;
    if (on_block_rows && screen >= block.from && screen <= block.to)
        return true; // into itself: nothing moves
    const std::vector<QString> pieces = padded_column_pieces(model, block);
    const std::vector<bool> encodings = encodings_of(model, line, pieces.size());
    cut_in_model(model, block);
    return put_column_pieces(model, pieces, line, on_block_rows && screen > block.to ? screen - width : screen,
                             encodings);
}

// Replace with the cursor at place `place` of line `line`: the first hit at
// or behind it gives way to the replacement when its line can hold it;
// false when refused (or nothing is found).
bool replace_in_model(Model &model, int line, int place, const QString &searched, const QString &replacement)
{
    for (size_t n = size_t(line); n < model.lines.size(); ++n) {
        ModelLine &hit_line = model.lines[n];
        const int at = int(hit_line.text.indexOf(searched, n == size_t(line) ? place : 0));
        if (at < 0)
            continue;
        const bool utf8 = takes_utf8(model, hit_line);
        if (!utf8 && beyond_latin1(replacement))
            return false;
        hit_line.text.replace(at, searched.size(), replacement);
        hit_line.utf8 = utf8;
        return true;
    }
    return false;
}

// The other case of the text in the line's encoding, also where it is
// longer or shorter (ß's is SS): all of a UTF-8 line's, each character's of
// a Latin-1 line where Latin-1 holds it (not ÿ's capital).
QString case_converted(const QString &text, bool utf8, bool upper)
{
    const auto other_case = [upper](const QString &t) { return upper ? t.toUpper() : t.toLower(); };
    if (utf8)
        return other_case(text);
    QString converted;
    for (const QChar character : text) {
        const QString other = other_case(QString(character));
        converted += beyond_latin1(other) ? QString(character) : other;
    }
    return converted;
}

void convert_case_in_model(Model &model, const ModelBlock &block, bool upper)
{
    for (int n = block.first; n <= block.last; ++n) {
        ModelLine &line = model.lines[size_t(n)];
        int from = 0, to = int(line.text.size());
        if (block.kind == DaxColumnBlock) {
            std::tie(from, to) = column_range(line.text, block.from, block.to);
        } else if (block.kind == DaxStreamBlock) {
            from = n == block.first ? block.from : 0;
            to = n == block.last ? block.to : to;
        }
        const bool utf8 = takes_utf8(model, line);
        line.text = line.text.left(from) + case_converted(line.text.mid(from, to - from), utf8, upper) +
            line.text.mid(to);
    }
}

// Lines first to last sorted by their characters (in the order of their
// code points), equal ones as they were.
void sort_in_model(Model &model, int first, int last)
{
    std::stable_sort(model.lines.begin() + first, model.lines.begin() + last + 1,
                     [](const ModelLine &a, const ModelLine &b) { return a.text.toUcs4() < b.text.toUcs4(); });
}

// Every line of dax, read in its own encoding, is the model's line; the
// text's encoding is the model's.
void expect_model(DaxText &text, const Model &model, int step, const char *what)
{
    ASSERT_EQ(text.is_utf8(), model.text_utf8) << "step " << step << " (" << what << "): the text's encoding";
    const std::vector<std::string> lines = split_lines(contents(text));
    ASSERT_EQ(lines.size(), model.lines.size()) << "step " << step << " (" << what << "): lines";
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &bytes = lines[i];
        const bool utf8 = dax_valid_utf8(bytes.data(), int(bytes.size()));
        const QString shown = utf8 ? QString::fromUtf8(bytes.data(), int(bytes.size()))
                                   : QString::fromLatin1(bytes.data(), int(bytes.size()));
        const ModelLine &line = model.lines[i];
        ASSERT_EQ(shown.toStdString(), line.text.toStdString())
            << "step " << step << " (" << what << "), line " << i + 1;
        if (!all_ascii(line.text)) {
            ASSERT_EQ(utf8, line.utf8) << "step " << step << " (" << what << "), the encoding of line " << i + 1 << ": "
                                       << line.text.toStdString();
        }
    }
}

Model model_of(const std::string &bytes)
{
    Model model{{}, true};
    for (const std::string &line : split_lines(bytes)) {
        const bool utf8 = dax_valid_utf8(line.data(), int(line.size()));
        model.text_utf8 = model.text_utf8 && utf8;
        model.lines.push_back({utf8 ? QString::fromUtf8(line.data(), int(line.size()))
                                    : QString::fromLatin1(line.data(), int(line.size())),
                               utf8});
    }
    return model;
}

// A UTF-8 file, and a Latin-1 one that holds UTF-8 lines too: a file whose
// lines are not all UTF-8 is a Latin-1 text; its valid UTF-8 lines keep UTF-8.
const std::string model_utf8_opening = "caf\xC3\xA9 \xE4\xB8\xAD\n"
                                       "k\x65\xCC\x81y \xF0\x9F\x98\x80 end\n"
                                       "plain line\n"
                                       "\xC3\xBC"
                                       "ber\n";
const std::string model_latin1_opening = "Ren\xE9 was here\n"
                                         "caf\xC3\xA9 utf\n"
                                         "plain\n"
                                         "caf\xE9 lat\n"
                                         "\xE4\xB8\xAD\xE6\x96\x87 x\n";

struct ModelDocument
{
    std::unique_ptr<BytesEditor> editor;
    Model model;
    std::vector<Model> past, future; // before each undo step, after each undone one
    DaxText &text() { return editor->text(); }
};

// One seeded run of `steps` commands on both documents, each command set
// up by placing the cursor at a character and marking a block through the
// text as the keys would, then pressed as keys; after each, dax and the
// model agree (a failure ends the run).
// block_commands: a third of the commands are Alt+C, Alt+M, Replace, case
// conversion and sorting.
void run_model_session(uint32_t seed, int steps, bool block_commands = false)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    Boxes boxes;
    dax_block_buffer().reset();
    ModelClip clip;
    ModelDocument documents[2];
    const std::string openings[2] = {model_utf8_opening, model_latin1_opening};
    for (int i = 0; i < 2; ++i) {
        documents[i].editor = std::make_unique<BytesEditor>(openings[i], i == 0 ? "utf8.txt" : "latin1.txt");
        documents[i].model = model_of(openings[i]);
        documents[i].editor->window.set_persistent_selection(false);
        documents[i].editor->window.set_stream_selection(true);
    }
    std::mt19937 random(seed);
    auto below = [&](int n) { return int(random() % uint32_t(std::max(n, 1))); };
    const std::vector<QString> typed = {"x", " ", "\u00E9", "\u00FC", "\u4E2D", "\u20AC", "\u0301"};

    for (int step = 0; step < steps; ++step) {
        ModelDocument &document = documents[below(2)];
        DaxText &text = document.text();
        DaxEditorIO &window = document.editor->window;
        Model &model = document.model;
        const Model before = model;
        const int choice = below(100);

        if (choice < 14) { // undo or redo: the model's state on the step's other side
            const bool undoing = choice < 9;
            auto &from = undoing ? document.past : document.future;
            auto &to = undoing ? document.future : document.past;
            press_keys(window, {undoing ? undo : redo});
            if (!from.empty()) {
                to.push_back(model);
                model = from.back();
                from.pop_back();
            }
            expect_model(text, model, step, undoing ? "undo" : "redo");
            if (::testing::Test::HasFatalFailure())
                return;
            continue;
        }

        // Any other command ends the redo path, refused or not.
        text.drop_redo();
        document.future.clear();
        const int records = text.undo_log().record_count();
        // The cursor at a character's place, and maybe a block.
        const int line = below(int(model.lines.size()));
        const std::vector<int> places = places_of(model.lines[size_t(line)].text);
        const int place = places[size_t(below(int(places.size())))];
        auto byte_column = [&](int n, int at) {
            const ModelLine &l = model.lines[size_t(n)];
            return int(encoded(l.text.left(at), takes_utf8(model, l)).size()) + 1;
        };
        ModelBlock block;
        auto mark = [&](int kind) {
            block.kind = kind;
            block.first = below(int(model.lines.size()));
            block.last = std::min(int(model.lines.size()) - 1, block.first + below(3));
            if (kind == DaxColumnBlock) {
                block.from = 1 + below(12);
                block.to = block.from + below(5);
                text.set_block(block.from, block.first + 2, block.to - block.from + 1, block.last - block.first + 1);
            } else if (kind == DaxLineBlock) {
                text.set_block(1, block.first + 2, 1, block.last - block.first + 1);
            } else {
                const std::vector<int> first_places = places_of(model.lines[size_t(block.first)].text);
                const std::vector<int> last_places = places_of(model.lines[size_t(block.last)].text);
                block.from = first_places[size_t(below(int(first_places.size())))];
                block.to = last_places[size_t(below(int(last_places.size())))];
                if (block.first == block.last && block.to <= block.from) {
                    block.kind = DaxNoBlock;
                    return;
                }
                text.set_block(byte_column(block.first, block.from), block.first + 2, byte_column(block.last, block.to),
                               block.last - block.first + 1);
                // Where marking it with the keys leaves the cursor.
                text.cursor_line(block.last + 2);
                text.cursor_column(byte_column(block.last, block.to));
            }
            text.set_block_kind(block.kind);
        };
        text.clear_block();
        text.cursor_line(line + 2);
        text.cursor_column(byte_column(line, place));
        text.set_insert_mode(true);
        const char *what = "";
        bool changed = true; // false when the command is refused: the model stays

        if (block_commands && below(3) == 0) {
            const int command = below(5);
            if (command == 0) { // Alt+C of a column or line block
                mark(below(2) == 0 ? DaxColumnBlock : DaxLineBlock);
                what = block.kind == DaxLineBlock ? "Alt+C of lines" : "Alt+C of a column block";
                changed = copy_block_in_model(model, block, line, place);
                press_keys(window, {block_copy});
            } else if (command == 1) { // Alt+M of a column block
                mark(DaxColumnBlock);
                what = "Alt+M of a column block";
                changed = move_column_block_in_model(model, block, line, place);
                press_keys(window, {block_move});
            } else if (command == 2) { // Replace, as the dialog's button does it
                const QString searches[][2] = {{"\u00E9", "\u00FC"}, {"\u00E9", "\u4E2D"}, {"\u00FC", "\u00E9"},
                                               {"a", "\u00E4"}, {"\u4E2D", "e"}};
                const auto &pair = searches[below(5)];
                what = "Replace";
                changed = replace_in_model(model, line, place, pair[0], pair[1]);
                window.replace_text(pair[0].toUtf8().constData(), pair[1].toUtf8().constData(), true, false, false,
                                    false);
            } else if (command == 3) { // upper or lower case of a block
                const int kinds[] = {DaxStreamBlock, DaxColumnBlock, DaxLineBlock};
                mark(kinds[below(3)]);
                if (block.kind == DaxNoBlock)
                    continue;
                const bool upper = below(2) == 0;
                what = upper ? "upper case" : "lower case";
                convert_case_in_model(model, block, upper);
                if (upper)
                    window.convert_selection_to_upper_case();
                else
                    window.convert_selection_to_lower_case();
            } else { // the text's lines, or a line block's, sorted
                if (below(2) == 0)
                    mark(DaxLineBlock);
                what = "sort";
                if (block.kind == DaxLineBlock)
                    sort_in_model(model, block.first, block.last);
                else
                    sort_in_model(model, 0, int(model.lines.size()) - 1);
                window.sort_lines(true);
            }
        } else if (choice < 40) { // a character typed, maybe over a marked stream, maybe overwriting
            const QString character = typed[size_t(below(int(typed.size())))];
            if (character.at(0).category() == QChar::Mark_NonSpacing && place == 0)
                continue; // a mark joins the character before it
            const bool overwrite = below(4) == 0;
            if (below(3) == 0)
                mark(DaxStreamBlock);
            what = block.kind == DaxStreamBlock ? "typed over a stream" : overwrite ? "overwritten" : "typed";
            if (block.kind == DaxStreamBlock) {
                changed = delete_stream_in_model(model, block) &&
                    type_in_model(model, block.first, block.from, character, false);
            } else {
                changed = type_in_model(model, line, place, character, overwrite);
            }
            text.set_insert_mode(!overwrite || block.kind == DaxStreamBlock);
            press_keys(window, {typed_text(character.toUtf8().constData())});
            text.set_insert_mode(true);
        } else if (choice < 47) { // Delete: a character, or a marked stream
            if (below(3) == 0)
                mark(DaxStreamBlock);
            what = block.kind == DaxStreamBlock ? "Delete of a stream" : "Delete";
            if (block.kind == DaxStreamBlock) {
                changed = delete_stream_in_model(model, block);
            } else {
                for (const ModelCharacter &c : characters_of(model.lines[size_t(line)].text)) {
                    if (c.start == place)
                        model.lines[size_t(line)].text.remove(c.start, c.length);
                }
            }
            press_keys(window, {del});
        } else if (choice < 55) { // BackSpace: the character before, or the line joins the one above
            what = "BackSpace";
            if (place > 0) {
                const std::vector<ModelCharacter> characters = characters_of(model.lines[size_t(line)].text);
                for (const ModelCharacter &c : characters) {
                    if (c.start + c.length == place)
                        model.lines[size_t(line)].text.remove(c.start, c.length);
                }
            } else if (line > 0) {
                changed = join_in_model(model, line - 1, int(model.lines[size_t(line - 1)].text.size()), line,
                                        model.lines[size_t(line)].text);
            }
            press_keys(window, {backspace});
        } else if (choice < 63) { // Enter: the line splits, the new one indented as it is
            what = "Enter";
            ModelLine &split = model.lines[size_t(line)];
            const QString text_before = split.text;
            int indent = 0;
            while (indent < text_before.size() && text_before.at(indent) == ' ')
                ++indent;
            QString moved;
            if (place < text_before.size()) {
                int from = place;
                while (from < text_before.size() && text_before.at(from) == ' ')
                    ++from;
                int cut = place;
                while (cut > 0 && text_before.at(cut - 1) == ' ')
                    --cut;
                moved = QString(indent, ' ') + text_before.mid(from);
                split.text = text_before.left(cut);
            }
            const bool utf8 = split.utf8;
            model.lines.insert(model.lines.begin() + line + 1, ModelLine{moved, utf8});
            press_keys(window, {key_press(Qt::Key_Return)});
        } else if (choice < 69) { // Alt+J: the next line joins, its leading blanks one
            what = "Alt+J";
            if (line + 1 < int(model.lines.size())) {
                QString rest = model.lines[size_t(line) + 1].text;
                if (rest.startsWith(' ')) {
                    int blanks = 0;
                    while (blanks < rest.size() && rest.at(blanks) == ' ')
                        ++blanks;
                    rest = " " + rest.mid(blanks);
                }
                changed = join_in_model(model, line, int(model.lines[size_t(line)].text.size()), line + 1, rest);
            }
            press_keys(window, {key_press(Qt::Key_J, Qt::AltModifier)});
        } else if (choice < 86) { // a block copied or cut
            const int kinds[] = {DaxStreamBlock, DaxColumnBlock, DaxLineBlock};
            mark(kinds[below(3)]);
            if (block.kind == DaxNoBlock)
                continue;
            const bool cutting = choice >= 80 &&
                !(block.kind == DaxLineBlock && block.last - block.first + 1 == int(model.lines.size()));
            what = cutting ? "cut" : "copy";
            clip = copy_in_model(model, block);
            if (cutting) {
                if (block.kind == DaxStreamBlock)
                    changed = delete_stream_in_model(model, block);
                else
                    cut_in_model(model, block);
            }
            press_keys(window, {cutting ? cut : copy});
        } else { // a paste of the last block copied, from either document, maybe over a marked stream
            if (clip.kind == DaxNoBlock)
                continue;
            if (below(3) == 0)
                mark(DaxStreamBlock);
            what = block.kind == DaxStreamBlock ? "paste over a stream" : "paste";
            if (block.kind == DaxStreamBlock) {
                changed = delete_stream_in_model(model, block) && paste_in_model(model, clip, block.first, block.from);
            } else {
                changed = paste_in_model(model, clip, line, place);
            }
            press_keys(window, {paste});
        }
        if (!changed)
            model = before;
        // A step of the undo log is one of the model's.
        if (text.undo_log().record_count() != records)
            document.past.push_back(before);
        expect_model(text, model, step, what);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Sessions of 200 commands. Before their mends, seed 1 typed over a marked
// stream in the encoding of the stream's last line (step 65) and undid
// typing over a stream only down to the stream's deletion (step 137), seed
// 3 found a Latin-1 text turned UTF-8 once its last Latin-1 line went (step
// 35), seed 2 a join that a Latin-1 line cannot hold (step 144) and seed
// 301 a joined line with bytes of both encodings (step 11, "cafÃ©").
TEST(DaxEditModel, EveryLineReadInItsEncodingIsTheReferenceModelsLine)
{
    for (uint32_t seed = 1; seed <= 40; ++seed)
        run_model_session(seed, 200);
    run_model_session(301, 200);
}

// The same with the commands that move text between lines or change its
// characters.
TEST(DaxEditModel, BlockCommandsSearchCaseAndSortKeepEachLinesEncoding)
{
    for (uint32_t seed = 1; seed <= 30; ++seed)
        run_model_session(seed, 200, true);
}

} // namespace edit_model_test
