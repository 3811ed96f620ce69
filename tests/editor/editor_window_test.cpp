// The editor window offscreen: layout, painting and its repaint of changed
// cells, mouse and wheel, status, the file on disk, saving and closing.

#include "tests/editor/editor_window_support.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

using namespace dax_test;

QPoint cell_centre(DaxEditorIO &window, int column, int row)
{
    return {window.margin_width() + window.gap_width() + column * window.character_width() +
                window.character_width() / 2,
            row * window.line_height() + window.line_height() / 2};
}

// Draws the whole window afresh for each call, so the colour is that of the present state. Where
// several pixels of one state are needed, the tests grab one image and read from that.
QColor pixel(DaxEditorIO &window, QPoint at)
{
    return window.grab().toImage().pixelColor(at);
}

TEST(DaxEditorWindow, LayoutFollowsTheSizeAndTheLineNumbers)
{
    // Set before the window is built, so that its font and the metrics computed below are both of
    // size 12.
    set_global("fontsize", "12");
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    const QFontMetrics text(QFont("Courier", 12, 50));
    const QFontMetrics numbers(QFont("Courier", 10, 50));
    EXPECT_EQ(window.character_width(), text.horizontalAdvance('m'));
    EXPECT_EQ(window.line_height(), text.height());
    EXPECT_EQ(window.gap_width(), text.height() / 2);
    // Four layouts are measured. In the first pass the window already is 800 × 600; in the second
    // the line numbers are switched on at 333 × 201, and the window then grows back.
    for (bool line_numbers : {false, true}) {
        window.set_display_line_numbers(line_numbers);
        for (QSize size : {QSize(800, 600), QSize(333, 201)}) {
            window.resize(size);
            QApplication::processEvents();
            const int margin =
                line_numbers ? std::max(6 * numbers.horizontalAdvance('0'), text.height()) : text.height();
            EXPECT_EQ(window.margin_width(), margin);
            // The scroll bars take 16 pixels on the right and at the bottom, and the division
            // drops a cell that would fit only in part. A height of 201 leaves 185 pixels, which
            // at 18 a line makes 10 rows.
            EXPECT_EQ(window.columns(), (size.width() - window.gap_width() - 16 - margin) / window.character_width());
            EXPECT_EQ(window.rows(), (size.height() - 16) / window.line_height());
            auto *vertical = window.findChild<QScrollBar *>("dax_vscroll");
            ASSERT_NE(vertical, nullptr);
            EXPECT_EQ(vertical->geometry(), QRect(size.width() - 16, 0, 16, size.height() - 16));
        }
    }
    // The italic and bold variants keep the cell width.
    EXPECT_EQ(QFontMetrics(window.style_font(10)).horizontalAdvance('M'), text.horizontalAdvance('M'));
    EXPECT_EQ(QFontMetrics(window.style_font(6)).horizontalAdvance('M'), text.horizontalAdvance('M'));
}

TEST(DaxEditorWindow, CellsShowTheirStyleAndRowTints)
{
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    // Style 2, a selected cell: the highlight colour; style 1 white.
    editor.place(8, 5);
    // The two shifted moves start at column 5, so the block begins at cell 4 of row 8, the cell
    // checked below.
    window.set_persistent_selection(true);
    window.execute_key_command("sft-cursor-right() sft-cursor-right()");
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    // Row 8 of the window shows file line 8 (the window starts at the begin-of-file line).
    EXPECT_EQ(window.cell_attribute(4, 8) & 0x0F, 2);
    // The point lies one pixel below the top of the row, where the background is expected and not
    // a stroke of the character.
    EXPECT_EQ(image.pixelColor(cell_centre(window, 4, 8).x(), 8 * window.line_height() + 1),
              window.style_background(2));
    EXPECT_EQ(image.pixelColor(cell_centre(window, 30, 8).x(), 8 * window.line_height() + 1), QColor(Qt::white));
    // A rose row from a diff colour of the text.
    window.text()->cursor_line(4);
    window.text()->set_diff_color(1, 1);
    window.execute_key_command("cursor-up()");
    QApplication::processEvents();
    // A cell attribute packs two things: the low four bits are the style, the high four the marks
    // of the row. Diff colour 1 shows as 0x10, and the shading below as 0x80. Masking with 0xF0
    // also proves that the shading bit is still off here.
    EXPECT_EQ(window.cell_attribute(30, 3) & 0xF0, 0x10);
    EXPECT_EQ(pixel(window, QPoint(cell_centre(window, 30, 3).x(), 3 * window.line_height() + 1)),
              QColor(255, 205, 205));

    // Shaded rows: odd lines get the pale green mark, and lose it again.
    window.set_display_shaded_lines(true);
    QApplication::processEvents();
    EXPECT_EQ(window.cell_attribute(40, 2) & 0x80, 0x80); // file line 1
    EXPECT_EQ(window.cell_attribute(40, 5) & 0x80, 0);
    EXPECT_EQ(pixel(window, QPoint(cell_centre(window, 40, 2).x(), 2 * window.line_height() + 1)),
              QColor(250, 255, 250));
    window.set_display_shaded_lines(false);
    // Read without running events first, so the attributes must lose the mark within the call that
    // switches the shading off, not at the next repaint.
    EXPECT_EQ(window.cell_attribute(40, 2) & 0x80, 0);

    // Without a text the window is gray.
    DaxEditorIO empty;
    empty.resize(200, 100);
    EXPECT_EQ(empty.grab().toImage().pixelColor(50, 30), QColor(Qt::gray));
}

TEST(DaxEditorWindow, TheCrosshairFollowsTheCursor)
{
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    // The two lines of the crosshair are child widgets, found by their object names; renaming them
    // in the window breaks this test.
    auto *across = window.findChild<QWidget *>("dax_hcross");
    auto *down = window.findChild<QWidget *>("dax_vcross");
    ASSERT_TRUE(across && down);
    EXPECT_FALSE(across->isVisible());
    window.set_display_crosshair(true);
    EXPECT_TRUE(across->isVisible() && down->isVisible());
    editor.place(5, 7);
    // place() moves the cursor in the text itself; the key command then goes through the window,
    // and the crosshair is checked after it.
    window.execute_key_command("cursor-right()");
    // Cursor cell column 8, row 6 of the window.
    EXPECT_EQ(across->pos(), QPoint(window.margin_width() + window.gap_width(), window.line_height() * 6));
    EXPECT_EQ(down->pos(), QPoint(7 * window.character_width() + window.margin_width() + window.gap_width(), 0));
    EXPECT_EQ(across->width(), window.width());
}

TEST(DaxEditorWindow, TypingRepaintsAFewCells)
{
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    window.set_display_line_numbers(true);
    QApplication::processEvents();
    // At the end of a line: the new character and the cursor.
    editor.place(9, int(editor.lines[8].size()) + 1);
    // The cursor already stands behind the last character, so this moves nothing in the text. It
    // lets the window catch up with place() before the count starts, or that repaint would be
    // charged to the key.
    window.execute_key_command("cursor-end-line()");
    QApplication::processEvents();
    // painted_cells() is a running total, so only the difference to this value counts.
    long long before = window.painted_cells();
    QTest::keyClicks(&window, "x");
    QApplication::processEvents();
    EXPECT_LE(window.painted_cells() - before, 4);
    // The lower bound matters as well: a window that painted nothing would pass the upper one.
    EXPECT_GE(window.painted_cells() - before, 1);
    // In the middle of a line only the rest of that line moves.
    editor.place(8, 5);
    window.execute_key_command("cursor-left()");
    QApplication::processEvents();
    before = window.painted_cells();
    QTest::keyClicks(&window, "y");
    QApplication::processEvents();
    EXPECT_LE(window.painted_cells() - before, int(editor.lines[7].size()) + 4);
}

TEST(DaxEditorWindow, MouseClicksDragsAndDoubleClicks)
{
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    ASSERT_TRUE(window.hasFocus());
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, cell_centre(window, 6, 9));
    EXPECT_EQ(window.cursor_line(), 10);
    EXPECT_EQ(window.cursor_column(), 7);

    // A plain drag marks a column block, a drag with Control a stream block. The press carries no
    // modifier in either pass, so the kind must be decided by the move or the release.
    for (bool control : {false, true}) {
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, cell_centre(window, 4, 8));
        const Qt::KeyboardModifiers modifiers = control ? Qt::ControlModifier : Qt::NoModifier;
        // Built by hand because QTest::mouseMove takes neither a held button nor modifiers. For a
        // move, the button that caused the event is none, and the left one is listed as held.
        QMouseEvent move(QEvent::MouseMove, cell_centre(window, 9, 10), Qt::NoButton, Qt::LeftButton, modifiers);
        QApplication::sendEvent(&window, &move);
        QTest::mouseRelease(&window, Qt::LeftButton, modifiers, cell_centre(window, 9, 10));
        EXPECT_EQ(window.selection_type(), control ? DaxStreamBlock : DaxColumnBlock);
        const DaxBlockExtent block = window.text()->block_extent();
        EXPECT_EQ(block.start_line, 9);
        EXPECT_EQ(block.start_column, 5);
        EXPECT_EQ(block.end_line, 11);
        EXPECT_EQ(block.end_column, 10);
    }

    std::vector<int> double_clicks;
    std::string shown;
    QObject::connect(&window, &DaxEditorIO::double_click_on_cursor_line, [&](int line, const char *text) {
        double_clicks.push_back(line);
        shown = text;
    });
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, cell_centre(window, 2, 12));
    QTest::mouseDClick(&window, Qt::LeftButton, Qt::NoModifier, cell_centre(window, 2, 12));
    EXPECT_EQ(double_clicks, std::vector<int>{12});
    EXPECT_EQ(shown, editor.lines[11]);

    QSignalSpy right(&window, &DaxEditorIO::right_button_clicked);
    QTest::mouseClick(&window, Qt::RightButton, Qt::NoModifier, QPoint(100, 50));
    ASSERT_EQ(right.count(), 1);
    EXPECT_EQ(right[0][0].toInt(), 100);
}

TEST(DaxEditorWindow, AWheelNotchScrollsHalfTheRows)
{
    // A long source file, so that there is room to scroll several half pages down and to set the
    // scroll bar to 40.
    EditorWindow editor("editor/text/dax_text.cpp", "text.cpp");
    DaxEditorIO &window = editor.window;
    EXPECT_EQ(window.wheel_page_percent(), 50);
    // One notch is a delta of 120, negative towards the end of the text. The event goes straight
    // to the window, with no pixel delta.
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&window, &event);
    };
    const int line = window.cursor_line();
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(window.text()->window_top(), 1 + window.rows() / 2);
    wheel(-240, Qt::NoModifier);
    // Two notches in one event count double and add to the first. With 32 rows the top line goes
    // from 1 to 17 and then to 49.
    EXPECT_EQ(window.text()->window_top(), 1 + 3 * (window.rows() / 2));
    EXPECT_EQ(window.findChild<QScrollBar *>("dax_vscroll")->value(), window.text()->window_top());
    wheel(120 * 100, Qt::NoModifier);
    EXPECT_EQ(window.text()->window_top(), 1);
    // With Control the same notch scrolls sideways, by half the columns.
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(window.text()->window_left(), 1 + window.columns() / 2);
    // Scrolling moves only the view: after all these notches the cursor is still on its old line.
    EXPECT_EQ(window.cursor_line(), line);

    // The vertical scroll bar moves the window.
    window.findChild<QScrollBar *>("dax_vscroll")->setValue(40);
    EXPECT_EQ(window.text()->window_top(), 40);
}

TEST(DaxEditorWindow, StatusSignalsReportOnlyChanges)
{
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    // The spies are connected after the file was opened, so the signals of opening are not
    // counted.
    QSignalSpy lines(&window, &DaxEditorIO::cursor_y_pos_changed);
    QSignalSpy columns(&window, &DaxEditorIO::cursor_x_pos_changed);
    QSignalSpy modes(&window, &DaxEditorIO::insert_mode_changed);
    std::vector<bool> modified;
    QObject::connect(&window, &DaxEditorIO::filename_changed, [&](const char *, bool on) { modified.push_back(on); });
    QSignalSpy messages(&window, &DaxEditorIO::message_display);
    editor.place(3, 1);
    window.execute_key_command("cursor-right()");
    ASSERT_EQ(columns.count(), 1);
    EXPECT_EQ(columns[0][0].toInt(), 2);
    EXPECT_EQ(lines.count(), 1);
    EXPECT_EQ(lines[0][0].toInt(), 3);
    window.execute_key_command("toggle-insert-mode()");
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].toString(), "OVR");
    // Back to insert mode, so that the key below inserts.
    window.execute_key_command("toggle-insert-mode()");
    QTest::keyClicks(&window, "q");
    // Just one report, although several commands ran before the edit: the signal comes when the
    // modified state changes, not with each command.
    EXPECT_EQ(modified, std::vector<bool>{true});
    window.execute_key_command("block-copy()");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0].toString(), "No block marked");
    EXPECT_EQ(messages[0][1].toInt(), 3000);
}

TEST(DaxEditorWindow, AChangedFileIsReloadedOnFocus)
{
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    Boxes boxes;
    QTest::qWait(20); // a modification time the append can change
    ASSERT_EQ(QProcess::execute("sh", {"-c", "printf 'added line\\n' >> '" + editor.path + "'"}), 0);
    // The window looks at the file when it gets the focus. Sending the event directly spares the
    // test a real change of focus, and the same event object serves for the later checks.
    QFocusEvent focus(QEvent::FocusIn);
    QApplication::sendEvent(&window, &focus);
    // No answers are queued, so the box returns its default, here 0 for YES, and the text is read
    // again. Further down the default is 1, and the same empty queue keeps the edits.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "File '" + editor.path + "' has been altered on disk !!\nReload ?");
    EXPECT_EQ(boxes.shown[0].buttons, (QStringList{"YES", "NO"}));
    EXPECT_EQ(boxes.shown[0].default_button, 0);
    auto lines = editor.lines;
    lines.push_back("added line");
    EXPECT_EQ(editor.contents(), joined(lines));

    // Over unsaved edits Return keeps them: NO is the default.
    boxes.shown.clear();
    QTest::keyClicks(&window, "typed ");
    QTest::qWait(20);
    ASSERT_EQ(QProcess::execute("sh", {"-c", "printf 'more\\n' >> '" + editor.path + "'"}), 0);
    QApplication::sendEvent(&window, &focus);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].default_button, 1);
    EXPECT_TRUE(editor.window.modified());
    // rfind() with position 0 can match only at the very start, so this tests that the text begins
    // with the typed words.
    EXPECT_EQ(editor.contents().rfind("typed ", 0), 0u) << editor.contents();
    boxes.shown.clear();
    // Saving brings text and disk together again, so that the boxes below come from the write
    // protection alone.
    ASSERT_EQ(editor.text().save(), 0);

    // The write protection flips, each way with its text.
    boxes.shown.clear();
    set_writable(editor.path, false);
    QApplication::sendEvent(&window, &focus);
    set_writable(editor.path, true);
    QApplication::sendEvent(&window, &focus);
    QTest::keyClicks(&window, "m");
    set_writable(editor.path, false);
    QApplication::sendEvent(&window, &focus);
    // Makes the file writable again, so that the temporary folder can be removed. No focus event
    // follows, hence three texts are expected for four flips.
    set_writable(editor.path, true);
    const QString name = "File '" + editor.path + "' ";
    EXPECT_EQ(boxes.texts(), (name + "attributes have been changed from READ/WRITE to READONLY\n" + name +
                              "attributes have been changed from READONLY to READ/WRITE\n" + name +
                              "has been modified and is now READONLY on disk !!!?\n")
                                 .toStdString());
}

TEST(DaxEditorWindow, TheBackupSettingMakesABackupAtTheFirstSave)
{
    // One backup setting with the file it should produce; an empty backup means that none may
    // appear.
    struct Case
    {
        const char *mode, *place_key, *place;
        QString backup; // relative to the file's folder
    };
    for (const Case &c :
         {Case{"ext", "backup_file_ext", "orig", "clip.cpp.orig"},
          Case{"subdir", "backup_file_subdir", "old", "old/clip.cpp"}, Case{"off", "backup_file_ext", "bak", ""}}) {
        SCOPED_TRACE(c.mode);
        set_global("backup_file_mode", c.mode);
        set_global(c.place_key, c.place);
        EditorWindow editor;
        // Read before typing, as the content the backup must hold after both saves.
        const std::string original = read_file(editor.path);
        editor.place(1, 1);
        QTest::keyClicks(&editor.window, "x");
        ASSERT_EQ(editor.window.save_text(), 0);
        QTest::keyClicks(&editor.window, "y");
        ASSERT_EQ(editor.window.save_text(), 0);
        // Both keys reached the file. The backup must still equal the original without the "x",
        // which shows that the second save did not replace it.
        EXPECT_EQ(read_file(editor.path), "xy" + original);
        if (!c.backup.isEmpty())
            EXPECT_EQ(read_file(editor.folder.filePath(c.backup)), original);
        else
            EXPECT_EQ(QDir(editor.folder.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    }
    // The settings are shared by the whole program, so a mode left on would make backups in later
    // tests too.
    set_global("backup_file_mode", "off");
}

TEST(DaxEditorWindow, FailedSavesSayWhyAndKeepTheTextModified)
{
    // Declared before the windows and so destroyed after them: a box shown while a window goes
    // away is still answered by code.
    Boxes boxes;
    {
        // A NUL makes the file BINARY.
        EditorWindow binary;
        // The length is given because a string built from the literal alone would end at the NUL.
        // The file is rewritten under the first window, and a second one opens it to detect the
        // mode.
        write_bytes(binary.path, std::string("a\0b\n", 4));
        DaxEditorIO other;
        other.open_text(binary.path.toLocal8Bit().constData());
        ASSERT_STREQ(other.file_mode_name(), "BINARY");
        other.text()->cursor_line(2);
        other.execute_key_command("z");
        EXPECT_FALSE(other.savable());
        EXPECT_EQ(other.save_text(), -1);
        EXPECT_TRUE(other.modified());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, "Warning");
        EXPECT_EQ(boxes.shown[0].text,
                  "Unabe to save BINARY file `" + binary.path + "`.\nChange file mode before saving.");
        // The text is still modified and cannot be saved, so the window must close without its
        // question.
        other.set_close_without_asking(true);
    }
    boxes.shown.clear();
    EditorWindow editor;
    QTest::keyClicks(&editor.window, "k");
    // A full disc: no file of this process grows past 64 bytes.
    auto full_disc = std::make_unique<vyr_test::FileSizeLimit>(64);
    // The results are kept and checked only after the limit is lifted, because it holds for the
    // whole process and could also cut off the test's own output if that goes to a file.
    const int saved = editor.window.save_text();
    // The mended fault: a failed "Save As" keeps the old name.
    const QByteArray old_name = editor.window.file_name();
    const int saved_as = editor.window.save_text_as(QDir(editor.folder.path()).filePath("other.cpp").toLocal8Bit());
    const QByteArray name_after = editor.window.file_name();
    full_disc.reset();
    EXPECT_EQ(saved, -1);
    EXPECT_EQ(saved_as, -1);
    EXPECT_EQ(name_after, old_name);
    EXPECT_TRUE(editor.window.modified());
    // The failed "Save As" may add boxes of its own, so only the first one, from the plain save,
    // is examined.
    ASSERT_GE(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Error");
    EXPECT_EQ(boxes.shown[0].text, "An error occured during saving file `" + editor.path + "` !\nFile too large");

    const QString renamed = QDir(editor.folder.path()).filePath("renamed.cpp");
    // The same call as the failed one, now without the limit: only a save that succeeds changes
    // the name and clears the modified state.
    EXPECT_EQ(editor.window.save_text_as(renamed.toLocal8Bit()), 0);
    EXPECT_EQ(QString(editor.window.file_name()), renamed);
    EXPECT_FALSE(editor.window.modified());
    EXPECT_TRUE(QFile::exists(renamed));

    DaxEditorIO nameless;
    EXPECT_EQ(nameless.save_text(), -1);
    EXPECT_EQ(boxes.shown.back().text, "No text or missing file name for saving`");
}

TEST(DaxEditorWindow, CloseAsksAndCancelKeepsTheWindow)
{
    EditorWindow editor;
    DaxEditorIO &window = editor.window;
    QTest::keyClicks(&window, "c");
    Boxes boxes;
    // Answers are indices into the buttons, so 2 is Cancel.
    boxes.answers = {2};
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Save Text '" + editor.path + "' before closing ?");
    EXPECT_EQ(boxes.shown[0].buttons, (QStringList{"YES", "NO", "Cancel"}));
    EXPECT_NE(window.text(), nullptr);

    // YES with a failing save keeps it too; NO closes without saving.
    boxes.answers = {0, 0};
    {
        // The first answer is YES to the closing question, the second is there for the error box
        // of the failed save. The limit ends with this block, before the next close.
        vyr_test::FileSizeLimit full_disc(64);
        EXPECT_FALSE(window.close());
    }
    EXPECT_TRUE(window.isVisible());
    boxes.answers = {1};
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.text(), nullptr);
    // The typed "c" was never stored, and the save that failed under the limit left the file
    // whole.
    EXPECT_EQ(read_file(editor.path), joined(editor.lines));

    // An unknown question number gives 0.
    EXPECT_EQ(window.ask(99, "x"), 0);
    boxes.answers = {1};
    // The window has no text any more, and asking still works. The second argument becomes part of
    // the question.
    EXPECT_EQ(window.ask(DaxEditorIO::ReplaceQuestion, "x"), DaxEditorIO::No);
    EXPECT_EQ(boxes.shown.back().text, "Replace x ?");
}

TEST(DaxEditorWindow, AMissingKeymapNameGivesClassic)
{
    // A name that matches no keymap leads to Classic, whereas a missing entry leads to Windows.
    // The map is chosen when a window is built, so each half of the test makes a new one.
    set_global("keymap", "NoSuchMap");
    DaxEditorIO classic;
    EXPECT_EQ(classic.keymap()->name(), "Classic");
    dax_settings().get_group("global")->remove_value(dax_settings().get_group("global")->find_entry("keymap"));
    DaxEditorIO windows;
    EXPECT_EQ(windows.keymap()->name(), "Windows");
}

// One picture of a highlighted C file with line numbers, a block and a bookmark.
TEST(DaxEditorWindow, RendersAHighlightedFile)
{
    EditorWindow editor("tests/editor/data/clip_source.txt", "clip.c");
    DaxEditorIO &window = editor.window;
    window.set_display_line_numbers(true);
    editor.place(11, 9);
    window.execute_key_command("bookmark-toggle()");
    window.set_persistent_selection(true);
    editor.place(12, 9);
    window.execute_key_command("sft-cursor-down() sft-cursor-down() sft-cursor-right() sft-cursor-right()");
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    const QString png = QDir(vyr_test::bin_dir()).filePath("../editor_window.png");
    EXPECT_TRUE(image.save(png));
    // The margin is light grey; the string of file line 1 is drawn in blue (style 7).
    EXPECT_EQ(image.pixelColor(2, window.line_height() * 3 + 2), QColor(220, 220, 220));
    EXPECT_EQ(window.cell_attribute(12, 1) & 0x0F, 7);
    // The strokes cover only part of the cells and their edges may be blended, so no single pixel
    // can be relied on. One clearly blue pixel in row 1 between cells 10 and 20 is enough; white
    // fails because its red and green are not below 100.
    bool blue = false;
    for (int y = window.line_height(); y < 2 * window.line_height(); ++y) {
        for (int x = cell_centre(window, 10, 1).x(); x < cell_centre(window, 20, 1).x(); ++x) {
            const QColor c = image.pixelColor(x, y);
            blue = blue || (c.blue() > 200 && c.red() < 100 && c.green() < 100);
        }
    }
    EXPECT_TRUE(blue);
}

} // namespace
