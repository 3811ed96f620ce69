// Cut, copy and paste in an editor window as a user does them: stream texts
// of any number of lines land as they were taken, and text crosses the
// system clipboard as the characters shown.

#include "tests/editor/user_keys_support.h"

#include <QClipboard>
#include <QMimeData>

namespace {

using namespace dax_test;

// A file of the lines "line 1" .. "line 12" and "end", written below folder.
QString numbered_file(const QTemporaryDir &folder)
{
    std::string bytes;
    for (int n = 1; n <= 12; ++n)
        bytes += "line " + std::to_string(n) + "\n";
    bytes += "end\n";
    const QString path = folder.filePath("numbered.txt");
    write_bytes(path, bytes);
    return path;
}

void press_n(QWidget &window, Qt::Key key, Qt::KeyboardModifiers modifiers, int times)
{
    for (int i = 0; i < times; ++i)
        QTest::keyClick(&window, key, modifiers);
}

TEST(DaxPaste, StreamTextsOfAnyLengthLandAsTheyWereTaken)
{
    set_global("keymap", "Windows");
    QTemporaryDir source;
    const QString path = numbered_file(source);
    enum From { CutInStreamSelection, OtherProgramStreamMode, OtherProgramBlockMode };
    for (const From from : {CutInStreamSelection, OtherProgramStreamMode, OtherProgramBlockMode}) {
        for (const int count : {1, 2, 3, 10}) {
            SCOPED_TRACE(testing::Message() << "source " << from << ", " << count << " lines");
            EditorWindow editor(path.toLocal8Bit().constData(), "pasted.txt");
            editor.window.set_stream_selection(from != OtherProgramBlockMode);
            editor.text().set_insert_mode(true);
            std::vector<std::string> expected = editor.lines;
            std::vector<std::string> taken(expected.begin(), expected.begin() + count);
            if (from == CutInStreamSelection) {
                // The whole lines with their breaks, cut and pasted one line further down.
                editor.place(1, 1);
                press_n(editor.window, Qt::Key_Down, Qt::ShiftModifier, count);
                QTest::keyClick(&editor.window, Qt::Key_X, Qt::ControlModifier);
                QTest::keyClick(&editor.window, Qt::Key_Down);
                QTest::keyClick(&editor.window, Qt::Key_V, Qt::ControlModifier);
                expected.erase(expected.begin(), expected.begin() + count);
                expected.insert(expected.begin() + 1, taken.begin(), taken.end());
            } else {
                // Lines from elsewhere, without a final break, at column 3 of "end".
                dax_block_buffer().reset();
                QString copied;
                for (const std::string &line : taken)
                    copied += QString::fromStdString(line) + (&line == &taken.back() ? "" : "\n");
                QApplication::clipboard()->setText(copied);
                editor.place(13, 3);
                QTest::keyClick(&editor.window, Qt::Key_V, Qt::ControlModifier);
                std::vector<std::string> pasted = taken;
                pasted.front() = "en" + pasted.front();
                pasted.back() += "d";
                expected.pop_back();
                expected.insert(expected.end(), pasted.begin(), pasted.end());
            }
            EXPECT_EQ(editor.contents(), joined(expected));
        }
    }
}

TEST(DaxPaste, TheClipboardCarriesCharactersBothWays)
{
    set_global("keymap", "Windows");
    QTemporaryDir folder;
    const QString utf8_path = folder.filePath("utf8.txt");
    const QString latin1_path = folder.filePath("latin1.txt");
    write_bytes(utf8_path, "caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad\n-\n");
    write_bytes(latin1_path, "caf\xe9\n-\n");

    // Out: what is copied is what the line shows.
    struct Copied
    {
        QString file;
        QString shown;
    };
    for (const Copied &c : {Copied{utf8_path, QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad")},
                            Copied{latin1_path, QString::fromUtf8("caf\xc3\xa9")}}) {
        SCOPED_TRACE(c.file.toStdString());
        EditorWindow editor(c.file.toLocal8Bit().constData(), "copied.txt");
        editor.place(1, 1);
        QTest::keyClick(&editor.window, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(&editor.window, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), c.shown);
    }

    // In: the characters in the text's own encoding; Latin-1 has no € or 中,
    // so nothing goes in (no "?" in their place) and the user is told which.
    struct Pasted
    {
        QString file;
        std::string saved;
        std::string told;
    };
    for (const Pasted &p : {Pasted{utf8_path, "x\xe2\x82\xac\xc3\xa9\xe4\xb8\xad-\n", ""},
                            Pasted{latin1_path, "-\n",
                                   "The characters \"\xe2\x82\xac\xe4\xb8\xad\" cannot be written in the encoding of "
                                   "this line (Latin-1): nothing was inserted.\n"}}) {
        SCOPED_TRACE(p.file.toStdString());
        Boxes boxes;
        EditorWindow editor(p.file.toLocal8Bit().constData(), "pasted.txt");
        dax_block_buffer().reset();
        QApplication::clipboard()->setText(QString::fromUtf8("x\xe2\x82\xac\xc3\xa9\xe4\xb8\xad"));
        editor.text().set_insert_mode(true);
        editor.place(2, 1);
        QTest::keyClick(&editor.window, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(editor.text().save(), 0);
        const std::string saved = read_file(editor.path);
        EXPECT_EQ(saved.substr(saved.find('\n') + 1), p.saved);
        EXPECT_EQ(boxes.texts(), p.told);
    }
}

// Other programs on this system read a copy's lines ended by LF, as the
// clipboard's text holds them here, whatever the file's line ends; text they
// put there lands the same with LF and with CR LF, and a copy that comes
// back from the clipboard lands as it was taken.
TEST(DaxPaste, CopiesReachOtherProgramsWithLfLineEnds)
{
    set_global("keymap", "Windows");
    QTemporaryDir folder;
    const QString unix_path = folder.filePath("unix.txt");
    const QString dos_path = folder.filePath("dos.txt");
    write_bytes(unix_path, "caf\xC3\xA9u\nline two\nthree\n");
    write_bytes(dos_path, "caf\xC3\xA9u\r\nline two\r\nthree\r\n");
    const UserKey shift_down = key_press(Qt::Key_Down, Qt::ShiftModifier),
                  shift_end = key_press(Qt::Key_End, Qt::ShiftModifier),
                  shift_right = key_press(Qt::Key_Right, Qt::ShiftModifier),
                  copy = key_press(Qt::Key_C, Qt::ControlModifier), mark_line = key_press(Qt::Key_L, Qt::AltModifier),
                  down = key_press(Qt::Key_Down);
    struct Copied
    {
        const char *what;
        QString file;
        bool stream;
        std::vector<UserKey> keys;
        std::string clipboard; // UTF-8
    };
    const Copied cases[] = {
        {"a stream of two lines", unix_path, true, {shift_down, shift_end, copy}, "caf\xC3\xA9u\nline two"},
        {"a stream from a CR LF file", dos_path, true, {shift_down, shift_end, copy}, "caf\xC3\xA9u\nline two"},
        {"a stream ending at a line's start",
         unix_path,
         true,
         {shift_down, shift_down, copy},
         "caf\xC3\xA9u\nline two\n"},
        {"a column block of three lines",
         unix_path,
         false,
         {shift_right, shift_right, shift_down, shift_down, copy},
         "caf\nlin\nthr"},
        // Whole lines, each with its line end: pasted back they stay whole lines.
        {"a line block", unix_path, false, {mark_line, down, mark_line, copy}, "caf\xC3\xA9u\nline two\n"},
    };
    for (const Copied &c : cases) {
        SCOPED_TRACE(c.what);
        dax_block_buffer().reset();
        EditorWindow editor(c.file.toLocal8Bit().constData(), "copied.txt");
        editor.window.set_stream_selection(c.stream);
        editor.window.set_persistent_selection(true); // the line block stays while the cursor moves
        editor.place(1, 1);
        press_keys(editor.window, c.keys);
        EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain").toStdString(), c.clipboard);

        // Back from the clipboard, as another dax pastes it: the lines as taken.
        dax_block_buffer().reset();
        EditorWindow other(unix_path.toLocal8Bit().constData(), "pasted.txt");
        other.text().set_insert_mode(true);
        other.place(3, 1);
        press_keys(other.window, {key_press(Qt::Key_V, Qt::ControlModifier)});
        std::vector<std::string> expected = other.lines;
        const std::vector<std::string> pasted = split_lines(c.clipboard + "\n");
        expected[2] = pasted.back() + expected[2];
        expected.insert(expected.begin() + 2, pasted.begin(), pasted.end() - 1);
        EXPECT_EQ(other.contents(), joined(expected));
    }

    // From another program, with either line end: the same lines.
    for (const char *from_other : {"one\ntwo\nthree", "one\r\ntwo\r\nthree"}) {
        SCOPED_TRACE(from_other);
        dax_block_buffer().reset();
        QApplication::clipboard()->setText(from_other);
        EditorWindow editor(unix_path.toLocal8Bit().constData(), "pasted.txt");
        editor.text().set_insert_mode(true);
        editor.place(2, 1);
        press_keys(editor.window, {key_press(Qt::Key_V, Qt::ControlModifier)});
        EXPECT_EQ(editor.contents(), "caf\xC3\xA9u\none\ntwo\nthreeline two\nthree\n");
    }
}

TEST(DaxPaste, TabsCrossTheClipboardAsTabs)
{
    set_global("keymap", "Windows");
    QTemporaryDir folder;
    const QString path = folder.filePath("columns.tsv");
    write_bytes(path, "name\tvalue\t\nrpm\t3000\t\n");
    EditorWindow editor(path.toLocal8Bit().constData(), "columns.tsv");
    editor.text().set_insert_mode(true);

    // Out: the TABs without the fill the window shows.
    editor.window.set_stream_selection(true);
    editor.place(1, 1);
    QTest::keyClick(&editor.window, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&editor.window, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(&editor.window, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "name\tvalue\t\nrpm\t3000\t");

    // In: TABs from another program, at column 3 and on a line of their own, stay TABs.
    dax_block_buffer().reset();
    editor.text().clear_block();
    QApplication::clipboard()->setText("x\ty\nspeed\t12\t");
    editor.place(2, 3);
    QTest::keyClick(&editor.window, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(editor.text().save(), 0);
    EXPECT_EQ(read_file(editor.path), "name\tvalue\t\nrpx\ty\nspeed\t12\tm\t3000\t\n");
}

} // namespace
