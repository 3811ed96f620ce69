// Behaviours of the editor window that each rest on one line of code: a
// UTF-8 line scrolled sideways, a wide character cut by the window's left
// edge, the cursor after a column block is deleted, the last Latin-1
// character on a Latin-1 line, and the mark that tells this dax's copied
// block from older copies and from other dax processes' copies.

#include "tests/editor/editor_window_support.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QImage>
#include <QMimeData>

namespace {

using namespace dax_test;

struct ShownWindow : EditorWindow
{
    explicit ShownWindow(const std::string &bytes) : EditorWindow(bytes_source(bytes), "shown.txt") {}

    // The characters of a window row's first count cells (a wide
    // character's covered second cell adds none).
    QString row_text(int row, int count) const
    {
        std::u32string cells;
        for (int column = 0; column < count; ++column)
            if (window.cell_character(column, row) != char32_t(DaxEditorView::CoveredCell))
                cells += window.cell_character(column, row);
        return QString::fromUcs4(cells.data(), int(cells.size()));
    }
    // The top left corner of a cell in the window.
    QPoint cell_corner(int column, int row) const
    {
        return {window.margin_width() + window.gap_width() + column * window.character_width(),
                row * window.line_height()};
    }
};

// Scrolled four screen columns to the right, a line of five "é" (two
// bytes each) shows from its fourth é on; a click into the first cell puts
// the cursor on that é, and a typed character goes in before it.
TEST(DaxPinned, AUtf8LineScrolledSidewaysShowsAndEditsItsCharactersAtTheLeftEdge)
{
    set_global("keymap", "Windows");
    ShownWindow editor("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                       "abcdef\n");
    editor.text().set_insert_mode(true);
    editor.text().window_left(4, false);
    editor.window.set_cursor_line(2); // draws the window
    // Row 0 is the begin-of-file line.
    EXPECT_EQ(editor.row_text(1, 8),
              QString::fromUtf8("\xC3\xA9\xC3\xA9"
                                "abcdef"));

    QTest::mouseClick(&editor.window, Qt::LeftButton, Qt::NoModifier, editor.cell_corner(0, 1) + QPoint(1, 1));
    EXPECT_EQ(editor.text().cursor_column(), 7); // the fourth é's first byte
    EXPECT_EQ(editor.text().window_position(10), 1);
    QTest::keyClicks(&editor.window, "Q");
    EXPECT_EQ(std::string(editor.text().current_text()),
              "\xC3\xA9\xC3\xA9\xC3\xA9Q\xC3\xA9\xC3\xA9"
              "abcdef");
}

// "a中bc" scrolled so that the window starts at 中's second cell: that cell
// is blank (no half glyph is painted in it) and the rest of the line follows.
TEST(DaxPinned, AWideCharacterCutByTheLeftEdgeDrawsNothingInItsVisibleHalf)
{
    ShownWindow editor("a\xE4\xB8\xAD"
                       "bc\n"
                       "a\xE4\xB8\xAD"
                       "bc\n");
    editor.text().window_left(3, false);
    editor.window.set_cursor_line(3);
    EXPECT_EQ(editor.window.cell_character(0, 1), U' ');
    EXPECT_EQ(editor.row_text(1, 3), " bc");

    // Painted, the cell holds its background only: every pixel of it is the
    // colour of its top left pixel.
    const QImage image = editor.window.grab().toImage();
    const QPoint corner = editor.cell_corner(0, 1);
    const QRgb background = image.pixel(corner);
    int glyph_pixels = 0;
    for (int y = 0; y < editor.window.line_height(); ++y)
        for (int x = 0; x < editor.window.character_width(); ++x)
            glyph_pixels += image.pixel(corner + QPoint(x, y)) != background;
    EXPECT_EQ(glyph_pixels, 0);
    // The b in the next cell is painted: the check above sees glyphs.
    int b_pixels = 0;
    const QPoint next = editor.cell_corner(1, 1);
    for (int y = 0; y < editor.window.line_height(); ++y)
        for (int x = 0; x < editor.window.character_width(); ++x)
            b_pixels += image.pixel(next + QPoint(x, y)) != image.pixel(next);
    EXPECT_GT(b_pixels, 0);
}

// A column block over screen columns 2 and 3 of three lines ("éé…bc",
// "ébcde", "é€yzw") is deleted with the cursor in different places: inside
// the block on any of its rows the cursor ends at the block's left column,
// behind it the cursor moves left by the block's width, elsewhere it stays.
// The é before the block makes screen and byte columns differ.
TEST(DaxPinned, AfterAColumnBlockIsDeletedTheCursorStandsAtItsLeftColumn)
{
    const std::string lines = "\xC3\xA9\xC3\xA9\xE2\x80\xA6"
                              "bc\n\xC3\xA9"
                              "bcde\n\xC3\xA9\xE2\x82\xAC"
                              "yzw\nlast line\n";
    struct Case
    {
        const char *where;
        int file_line, column; // the cursor before (a byte column)
        int after_line, after_column;
    };
    const Case cases[] = {
        {"top row, right column of the block", 1, 5, 1, 3}, {"top row, left column of the block", 1, 3, 1, 3},
        {"middle row, right column", 2, 4, 2, 3},           {"bottom row, right column", 3, 6, 3, 3},
        {"top row, behind the block", 1, 9, 1, 4},          {"below the block's rows", 4, 6, 4, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        ShownWindow editor(lines);
        editor.text().set_block(2, 2, 2, 3);
        editor.text().set_block_kind(DaxColumnBlock);
        editor.place(c.file_line, c.column);
        ASSERT_EQ(editor.text().delete_block(), 0);
        EXPECT_EQ(editor.contents(),
                  "\xC3\xA9"
                  "bc\n\xC3\xA9"
                  "de\n\xC3\xA9"
                  "zw\nlast line\n");
        EXPECT_EQ(editor.text().cursor_line() - 1, c.after_line);
        EXPECT_EQ(editor.text().cursor_column(), c.after_column);
    }
}

// ÿ (U+00FF), the last character Latin-1 holds, goes into a Latin-1 line
// as its byte, typed or pasted from another program, without a word.
TEST(DaxPinned, TheLastLatin1CharacterGoesIntoALatin1Line)
{
    set_global("keymap", "Windows");
    for (const bool pasted : {false, true}) {
        SCOPED_TRACE(pasted ? "pasted" : "typed");
        Boxes boxes;
        ShownWindow editor("caf\xE9\n");
        editor.text().set_insert_mode(true);
        editor.place(1, 5);
        const QString y_umlaut = QString::fromUtf8("\xC3\xBF");
        if (pasted) {
            dax_block_buffer().reset();
            QApplication::clipboard()->setText(y_umlaut);
            QTest::keyClick(&editor.window, Qt::Key_V, Qt::ControlModifier);
        } else {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_ydiaeresis, Qt::NoModifier, y_umlaut);
            QApplication::sendEvent(&editor.window, &key);
        }
        EXPECT_EQ(std::string(editor.text().current_text()), "caf\xE9\xFF");
        EXPECT_TRUE(boxes.shown.empty()) << boxes.texts();
    }
}

// The clipboard holds this dax's current block only while it holds the
// mark of the last copy: a copy older than that, put back on the clipboard
// (by a clipboard manager), or another dax's copy with the same count, is
// text from elsewhere.
TEST(DaxPinned, OnlyTheLastCopyOfThisDaxIsTakenForItsBlock)
{
    set_global("keymap", "Windows");
    const char *const mark_format = "application/x-dax-block-mark";
    ShownWindow editor("first\nsecond\n");
    editor.window.set_stream_selection(true);
    const auto copy_line = [&](int file_line) {
        editor.place(file_line, 1);
        QTest::keyClick(&editor.window, Qt::Key_End, Qt::ShiftModifier);
        QTest::keyClick(&editor.window, Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->mimeData()->data(mark_format);
    };
    const auto put_on_clipboard = [&](const QString &text, const QByteArray &mark) {
        auto *data = new QMimeData;
        data->setText(text);
        data->setData(mark_format, mark);
        QApplication::clipboard()->setMimeData(data);
    };

    const QByteArray older = copy_line(1);
    EXPECT_TRUE(dax_clipboard_holds_block());
    const QByteArray last = copy_line(2);
    EXPECT_TRUE(dax_clipboard_holds_block());
    EXPECT_NE(older, last);

    put_on_clipboard("first", older);
    EXPECT_FALSE(dax_clipboard_holds_block()) << "an older copy";

    // Another dax marks its copy as this one does, with its own process id.
    QByteArray others = last;
    others.replace(QByteArray::number(QCoreApplication::applicationPid()),
                   QByteArray::number(QCoreApplication::applicationPid() + 1));
    put_on_clipboard("second", others);
    EXPECT_FALSE(dax_clipboard_holds_block()) << "another dax's copy";

    put_on_clipboard("second", last);
    EXPECT_TRUE(dax_clipboard_holds_block());
}

} // namespace
