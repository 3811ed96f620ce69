/*
 * Draws a text editor as a grid of character cells and passes keys, mouse and file questions on to
 * the text object it owns. The text writes into the grid through put_char and its siblings, which
 * mark what changed; refresh then turns those marks into update rectangles, and paintEvent draws
 * the cells from the grid alone. Code that changes the text or its window therefore ends with
 * refresh, and layout must have sized the grid before a cell can be stored. Without a text the
 * widget stays usable: its methods do nothing or return a neutral value.
 */
#include "editor/view/dax_editor_io.h"

#include "editor/syntax/dax_syntax.h"
#include "editor/text/dax_clip_text.h"
#include "editor/text/dax_text.h"
#include "editor/text/dax_utf8.h"
#include "editor/view/dax_keymap.h"
#include "editor/view/dax_message_box.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace {

constexpr int bar_size = 16;

// Stands in for a null name, so that the callers can build a std::string or a message from a file
// name that may not be set.
std::string text_of(const char *name)
{
    return name ? name : "???";
}

// The font of that family, size and weight whose "M" is exactly width
// pixels wide, tried from 20 points down to 4; the text font when none is.
QFont same_width_variant(const QFont &text_font, int width, bool italic, int weight)
{
    // The variant may end up with another point size than the text font, because only the advance
    // of "M" counts. The fallback is the upright text font itself, so a family without a fitting
    // italic or bold shows those styles by colour alone.
    QFont variant(text_font);
    variant.setItalic(italic);
    variant.setWeight(weight);
    for (int size = 20; size >= 4; --size) {
        variant.setPointSize(size);
        if (QFontMetrics(variant).horizontalAdvance('M') == width)
            return variant;
    }
    return text_font;
}

// Pads the font's advance to a whole number of pixels, so that a run of
// characters drawn in one call stays on the cell grid.
void fit_to_cell(QFont &font, int cell_width)
{
    // The spacing is reset first, because a measured advance includes the spacing already set; a
    // second call would otherwise measure its own padding. With an advance of 7.8 and a cell of 8
    // pixels, 0.2 is added to each character, so 80 characters end at pixel 640 and not at 624.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal advance = QFontMetricsF(font).horizontalAdvance('m');
    font.setLetterSpacing(QFont::AbsoluteSpacing, cell_width - advance);
}

QPixmap make_bookmark_icon()
{
    // A pixmap needs a running QApplication, so the icon is made in the widget's constructor and
    // not as a static object. The parts outside the drawing stay transparent and let the margin's
    // grey through.
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setPen(QColor(0, 0, 0));
    painter.setBrush(QColor(0, 0, 160));
    painter.drawRect(3, 1, 9, 13);
    painter.fillRect(5, 3, 6, 3, QColor(255, 255, 255));
    painter.fillRect(5, 8, 6, 2, QColor(0, 200, 255));
    painter.setPen(QColor(255, 0, 0));
    painter.drawLine(7, 11, 7, 15);
    return icon;
}

} // namespace

// One buffer for the whole process, shared by the editors in it. It holds null until a caller
// fills it, and since a reference to the owner is returned, assigning to it destroys the text it
// held before.
std::unique_ptr<DaxClipText> &dax_block_buffer()
{
    static std::unique_ptr<DaxClipText> buffer;
    return buffer;
}

namespace {

// The clipboard format that marks the text of this process's block, and the
// mark of the last copy (process id and a count, so that neither another
// dax nor an older copy matches it).
const char *const block_mark_format = "application/x-dax-block-mark";

// Empty until the first copy of this process; dax_clipboard_holds_block relies on that to tell
// "nothing copied yet" from a match.
QByteArray &current_block_mark()
{
    static QByteArray mark;
    return mark;
}

} // namespace

// Puts the text on the clipboard together with a fresh mark. Process 4711 marks its third copy
// "4711-3", so the mark of its second copy no longer matches once the third is made. The clipboard
// takes ownership of the QMimeData, which must not be deleted here.
void dax_set_clipboard_block_text(const QString &text)
{
    static unsigned copies = 0;
    current_block_mark() =
        QByteArray::number(qint64(QCoreApplication::applicationPid())) + "-" + QByteArray::number(++copies);
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(block_mark_format, current_block_mark());
    QApplication::clipboard()->setMimeData(data);
}

bool dax_clipboard_holds_block()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    // The test for an empty mark is needed: data() gives an empty array for a format that is not
    // there, and that would equal the mark of a process that has copied nothing, so foreign text
    // would pass for a block.
    return data && !current_block_mark().isEmpty() && data->data(block_mark_format) == current_block_mark();
}

// The link sentence is added only when link holds a target. With through set, the question names
// the target as the file that gets written; otherwise it says that the link itself is replaced.
// save_text takes both values from the text.
QString dax_overwrite_question(const QString &name, const QByteArray &link, bool through)
{
    QString question = "File '" + name + "' already exists !!!\n";
    if (!link.isEmpty()) {
        const QString target = QFile::decodeName(link);
        question += through ? "It is a symbolic link to '" + target + "': the save writes to '" + target + "'.\n"
                            : "It is a symbolic link to '" + target + "', another user's: the save replaces the link.\n";
    }
    return question + "Do you want to override ?";
}

DaxEditorIO::DaxEditorIO(QWidget *parent) : QWidget(parent), m_bookmark_icon(make_bookmark_icon())
{
    // Every pixel is painted here: no erase before a paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The crosshair lines are child widgets, so moving them does not touch the cells. They start
    // hidden, and layout stretches them to the widget's full width and height.
    auto make_crosshair = [this](int width, int height, const char *name) {
        auto *line = new QWidget(this);
        line->setObjectName(name);
        line->setAutoFillBackground(true);
        QPalette colours = line->palette();
        colours.setColor(QPalette::Window, Qt::darkRed);
        line->setPalette(colours);
        line->resize(width, height);
        line->hide();
        return line;
    };
    m_hcross = make_crosshair(120, 1, "dax_hcross");
    m_vcross = make_crosshair(1, 120, "dax_vcross");
    // Bars start with the range 1 to 1, which leaves nothing to scroll while there is no text;
    // update_scroll_bars sets the real ranges.
    auto make_bar = [this](Qt::Orientation orientation, const char *name) {
        auto *bar = new QScrollBar(orientation, this);
        bar->setObjectName(name);
        bar->setRange(1, 1);
        bar->setValue(1);
        bar->resize(bar_size, bar_size);
        bar->setTracking(true);
        return bar;
    };
    m_hscroll = make_bar(Qt::Horizontal, "dax_hscroll");
    m_vscroll = make_bar(Qt::Vertical, "dax_vscroll");
    connect(m_hscroll, &QScrollBar::valueChanged, this, &DaxEditorIO::hscroll_set);
    connect(m_vscroll, &QScrollBar::valueChanged, this, &DaxEditorIO::vscroll_set);
    setFocusPolicy(Qt::StrongFocus);
    // Must come after the crosshair lines and the scroll bars are made: it ends in layout, which
    // resizes the crosshair lines through their pointers. It also creates the grid that
    // clear_screen then fills.
    read_configuration();
    clear_screen();
    connect(&m_blink, &QTimer::timeout, this, &DaxEditorIO::blink);
    // Every 350 milliseconds blink gets its chance to swap the cursor phase, so a full on and off
    // cycle takes 700.
    m_blink.start(350);
}

DaxEditorIO::~DaxEditorIO()
{
    m_blink.stop();
    // Sent while this class's members still stand, but the part of any derived class is already
    // gone by now. A receiver may use the pointer to find and drop its entry, not to keep it.
    emit window_closed(this);
}

// ---- configuration and layout

void DaxEditorIO::read_configuration()
{
    // Stands in when the settings have no "global" group, so that the reads below need no null
    // test and fall back to their default arguments.
    static QtbConfigGroup no_settings;
    QtbConfigGroup *found = dax_settings().get_group("global");
    QtbConfigGroup &global = found ? *found : no_settings;
    m_keymap = DaxKeymaps::find_or_fallback(global.read_string("keymap", "Windows"));
    const int font_size = global.read_int("fontsize", 12);
    const int number_size = global.read_int("fontsize_linenumbers", 10);
    const QString family = global.read_string("fontfamily", "Courier");
    m_wheel_page_percent = global.read_int("wheel_mouse_page_percent", 50);
    m_wheel_line_count = global.read_int("wheel_mouse_line_count", 0);

    m_number_font = QFont(family, number_size, QFont::Normal);
    m_text_font = QFont(family, font_size, QFont::Normal);
    // The variants are matched on "M" before any font is padded, so the comparison is between the
    // fonts' own widths. The cell width further down is taken from "m".
    const int width = QFontMetrics(m_text_font).horizontalAdvance('M');
    m_italic_font = same_width_variant(m_text_font, width, true, QFont::Normal);
    m_bold_font = same_width_variant(m_text_font, width, false, QFont::Bold);

    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    // The text font alone sets the cell size and the baseline; the italic and bold variants are
    // drawn into the same cells.
    const QFontMetrics text_metrics(m_text_font);
    m_char_width = text_metrics.horizontalAdvance('m');
    m_line_height = text_metrics.height();
    m_ascent = text_metrics.ascent();
    const QFontMetrics number_metrics(m_number_font);
    m_digit_width = number_metrics.horizontalAdvance('0');
    m_number_height = number_metrics.height();
    m_number_ascent = number_metrics.ascent();
    m_gap = m_line_height / 2;
    // The fonts are fitted before the style table below takes them up, because drawing uses the
    // styles' fonts and an unfitted one would drift off the grid in long runs.
    for (QFont *font : {&m_text_font, &m_italic_font, &m_bold_font})
        fit_to_cell(*font, m_char_width);

    const QColor white(Qt::white), black(Qt::black), gray(Qt::gray);
    // The style for each value of an attribute's low four bits, in order from 1. Entry 0 of this
    // table becomes style 1, the plain black on white that cell_background compares against; entry
    // 1 becomes style 2 with the palette's highlight colour, and entry 2 becomes style 3, grey on
    // grey, which clear_screen uses.
    const struct
    {
        const QFont &font;
        QColor background, foreground;
    } styles[12] = {
        {m_text_font, white, black},
        {m_text_font, palette().color(QPalette::Active, QPalette::Highlight), white},
        {m_text_font, gray, gray},
        {m_text_font, Qt::red, white},
        {m_text_font, white, gray},
        {m_bold_font, white, black},
        {m_text_font, white, Qt::blue},
        {m_text_font, white, Qt::darkBlue},
        {m_text_font, white, Qt::darkGreen},
        {m_italic_font, white, Qt::darkRed},
        {m_text_font, black, white},
        {m_text_font, white, Qt::green},
    };
    for (int i = 0; i < 12; ++i)
        m_styles[size_t(i) + 1] = {styles[i].font, styles[i].background, styles[i].foreground};
    m_columns = m_rows = 0; // a new font makes a new grid
    layout();
    // The new grid starts blank: the text draws itself into it again.
    refresh();
    update();
}

// Fits the grid to the widget's size and keeps the part of the old contents that still fits. It
// does nothing to the grid when its size is unchanged or when not even one cell fits, so a very
// small widget keeps the former grid.
void DaxEditorIO::layout()
{
    m_hcross->resize(width(), 1);
    m_vcross->resize(1, height());
    // The margin is never narrower than one line height, which leaves a square for the bookmark
    // icon; with line numbers on, it widens to hold their digits.
    m_margin = m_line_numbers ? std::max(number_digits * m_digit_width, m_line_height) : m_line_height;
    // Integer division drops a partly visible column or row. With a width of 800, a gap of 8, a
    // margin of 40 and cells 8 wide, (800 - 8 - 16 - 40) / 8 gives 92 columns. The rest of the
    // area is filled by paintEvent.
    const int columns = (width() - m_gap - bar_size - m_margin) / m_char_width;
    const int rows = (height() - bar_size) / m_line_height;
    if (columns < 1 || rows < 1 || (columns == m_columns && rows == m_rows))
        return;
    std::vector<Cell> cells(size_t(columns) * size_t(rows), Cell{' ', 1, {}});
    std::vector<Row> records(static_cast<size_t>(rows), Row());
    // Cells are copied one by one, since the index row * columns + column changes with the number
    // of columns: cell (2, 1) moves from index 82 to 102 when the grid grows from 80 to 100
    // columns. The old m_columns and m_rows must stay in place until the copy is done.
    for (int row = 0; row < std::min(rows, m_rows); ++row) {
        for (int column = 0; column < std::min(columns, m_columns); ++column)
            cells[size_t(row * columns + column)] = m_cells[size_t(row * m_columns + column)];
        records[size_t(row)] = m_row_records[size_t(row)];
        records[size_t(row)].margin_dirty = true;
    }
    m_cells = std::move(cells);
    m_row_records = std::move(records);
    m_columns = columns;
    m_rows = rows;
    // Work space for paint_cells, which collects the code points of one run here. A run never
    // exceeds a row, so this size spares an allocation in each paint.
    m_scratch.assign(size_t(columns) + 2, U' ');
    // Attached again so that the text learns of the new grid; this must come after m_columns and
    // m_rows are set.
    if (m_text)
        m_text->attach_display(this);
}

// Fills the grid with style 3, grey on grey, and marks it dirty as a whole. The cells then differ
// from what a text usually draws, so put_char does not skip them as unchanged. It asks for no
// repaint itself; callers follow it with refresh or update.
void DaxEditorIO::clear_screen()
{
    std::fill(m_cells.begin(), m_cells.end(), Cell{' ', 3, {}});
    for (Row &row : m_row_records) {
        row.text_dirty = row.margin_dirty = true;
        row.first_dirty = 0;
        row.last_dirty = m_columns;
    }
}

void DaxEditorIO::resizeEvent(QResizeEvent *)
{
    m_hscroll->setGeometry(0, height() - bar_size, width() - bar_size, bar_size);
    m_vscroll->setGeometry(width() - bar_size, 0, bar_size, height() - bar_size);
    m_hscroll->setSingleStep(1);
    m_vscroll->setSingleStep(1);
    m_hscroll->setPageStep(std::max(1, m_columns));
    m_vscroll->setPageStep(std::max(1, m_rows));
    layout();
    // The text draws itself into the new cells only now, after layout has made room for them.
    refresh();
}

// ---- the display interface

void DaxEditorIO::put_char(int column, int row, int character, int attribute)
{
    // Cells off the grid are dropped without a word, so the text may draw past the edges of the
    // window. Columns and rows count from 0 here, while set_cursor counts from 1.
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return;
    Cell &cell = m_cells[size_t(row * m_columns + column)];
    // The row tints stay; the shade mark (0x80) follows the text, so that
    // switching shading off clears it.
    const auto value = static_cast<unsigned char>((attribute & 0x8F) | (cell.attribute & 0x70));
    const auto code = static_cast<char32_t>(character);
    // An unchanged cell is not marked, which keeps a full render cheap: only real differences
    // reach the screen. The joined text is tested too, because a joined character may start with
    // the same code point as the plain one replacing it.
    if (cell.character == code && cell.attribute == value && cell.joined.isEmpty())
        return;
    cell = {code, value, {}};
    mark_dirty(row, column);
}

void DaxEditorIO::put_joined(int column, int row, const QString &character, int attribute)
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows)
        return;
    Cell &cell = m_cells[size_t(row * m_columns + column)];
    const auto value = static_cast<unsigned char>((attribute & 0x8F) | (cell.attribute & 0x70));
    if (cell.joined == character && cell.attribute == value)
        return;
    // The first code point is kept beside the full string, so cell_character has something to
    // return for a joined character; cell_text and the painting use the string. An empty string
    // leaves a space.
    cell = {char32_t(character.toUcs4().value(0, ' ')), value, character};
    mark_dirty(row, column);
}

// Widens the row's dirty range to take in the column; both ends are inclusive. Changes in columns
// 5 and 40 give the range 5 to 40, with the unchanged cells between them repainted as well. The
// row must be on the grid, which the callers have checked.
void DaxEditorIO::mark_dirty(int row, int column)
{
    Row &record = m_row_records[size_t(row)];
    if (!record.text_dirty) {
        record.text_dirty = true;
        record.first_dirty = record.last_dirty = column;
    } else {
        record.first_dirty = std::min(record.first_dirty, column);
        record.last_dirty = std::max(record.last_dirty, column);
    }
}

void DaxEditorIO::set_line_number(int row, int number)
{
    // The number is compared first, so scrolling within unchanged rows does not repaint the
    // margin. Margin and text have separate dirty marks, since repaint_changed updates them as
    // separate rectangles.
    if (row < 0 || row >= m_rows || m_row_records[size_t(row)].number == number)
        return;
    m_row_records[size_t(row)].number = number;
    m_row_records[size_t(row)].margin_dirty = true;
}

void DaxEditorIO::set_bookmark_flag(int row, bool on)
{
    if (row < 0 || row >= m_rows || m_row_records[size_t(row)].bookmark == on)
        return;
    m_row_records[size_t(row)].bookmark = on;
    m_row_records[size_t(row)].margin_dirty = true;
}

void DaxEditorIO::set_line_color(int row, int value)
{
    if (row < 0 || row >= m_rows)
        return;
    // The values 1, 2 and 3 become the bits that cell_background shows as rose, yellow and grey;
    // any other value takes the tint away. Only the tint bits are replaced, so style and shade
    // stay as the text drew them.
    const int tint = value == 1 ? 0x10 : value == 2 ? 0x20 : value == 3 ? 0x40 : 0;
    for (int column = 0; column < m_columns; ++column) {
        Cell &cell = m_cells[size_t(row * m_columns + column)];
        const auto tinted = static_cast<unsigned char>((cell.attribute & 0x8F) | tint);
        if (cell.attribute != tinted) {
            cell.attribute = tinted;
            mark_dirty(row, column);
        }
    }
}

// not_done completes the sentence "nothing was ...", so it has to be a participle such as
// "inserted".
void DaxEditorIO::unwritable_box(const QString &characters, const char *not_done)
{
    dax_message_box(this, "Warning",
                    "The characters \"" + characters +
                        "\" cannot be written in the encoding of this line (Latin-1): nothing was " + not_done + ".",
                    {"Ok"});
}

// Turns a code from the text into a sentence and sends it out with the time it should stay
// visible, 3 seconds unless a case sets another. Two refusals open a box instead and return before
// the signal. A code without a case is only written to the debug log.
void DaxEditorIO::message(int code, const char *text)
{
    const std::string bytes = text_of(text);
    const QString name = dax_decode_shown(bytes.data(), int(bytes.size()));
    QString shown;
    int milliseconds = 3000;
    switch (code) {
    case DaxText::FileNotFound:
        shown = "File '" + name + "' not found !!!";
        break;
    case 13:
        shown = "File '" + name + "' is write protected !!!";
        break;
    case DaxText::NoBlock:
        shown = "No block marked";
        break;
    case DaxText::Loading:
        shown = "Loading file '" + name + "'";
        break;
    case DaxText::Saving:
        shown = "Saving file '" + name + "'";
        break;
    case DaxText::SearchStarts:
        shown = "Searching '" + name + "'...";
        milliseconds = 1000;
        break;
    case DaxText::SearchHit:
        shown = "String '" + name + "' found";
        break;
    case DaxText::SearchMiss:
        shown = "String '" + name + "' not found";
        break;
    case DaxText::ReadFailed:
        shown = "Error loading file '" + name + "' !!!";
        break;
    case DaxText::NoPipeWriter:
        shown = "No program writes the named pipe '" + name + "'";
        milliseconds = 5000;
        break;
    case DaxText::StreamTooLong:
        shown =
            "'" + name + "' gives more than " + QString::number(DaxText::kStreamLimit >> 20) + " MB: it was not read";
        milliseconds = 5000;
        break;
    case DaxText::StreamUnended: {
        // The event brings only the name, so the time waited and the bytes received are fetched
        // from the text. Whole seconds are shown: 2999 milliseconds appear as 2.
        const StreamRead read = m_text ? m_text->given_up_stream() : StreamRead();
        shown = "'" + name + "' was given up after " + QString::number(read.waited_ms / 1000) + " seconds: it gave " +
            QString::number(qulonglong(read.bytes)) + " bytes and no end";
        milliseconds = 10000;
        break;
    }
    case DaxText::OlderCopy:
        shown = "A save of this file did not end; its older contents are in " +
            QString::fromLocal8Bit(text_of(text).c_str());
        milliseconds = 10000;
        break;
    case DaxText::Unwritable:
        shown = "The characters \"" + QString::fromUtf8(text_of(text).c_str()) +
            "\" cannot be written in the encoding of this line (Latin-1): nothing was replaced.";
        milliseconds = 5000;
        break;
    case DaxText::Unjoinable: // refused as a paste is, with the box
        unwritable_box(QString::fromUtf8(text_of(text).c_str()), "joined");
        return;
    case DaxText::Uninsertable:
        unwritable_box(QString::fromUtf8(text_of(text).c_str()), "inserted");
        return;
    case DaxText::NoBackup:
        shown = "No backup was made: " + QString::fromLocal8Bit(text_of(text).c_str());
        milliseconds = 5000;
        break;
    default:
        qDebug("DaxEditorIO::message (%d, \"%s\")\n", code, text_of(text).c_str());
        return;
    }
    emit message_display(shown, milliseconds);
}

void DaxEditorIO::set_cursor(int column, int row)
{
    if (column == m_cursor_column && row == m_cursor_row)
        return;
    // The old rectangle must be marked before the position changes, as cursor_rect works from the
    // members; otherwise the former cursor would stay on the screen.
    update(cursor_rect());
    m_cursor_column = column;
    m_cursor_row = row;
    // Column and row count from 1, so m_line_height * row is the lower edge of the cursor's row:
    // the horizontal line runs just beneath it. The vertical line stands at the left edge of the
    // cursor's cell.
    m_hcross->move(m_margin + m_gap, m_line_height * row);
    m_vcross->move((column - 1) * m_char_width + m_margin + m_gap, 0);
    update(cursor_rect());
}

void DaxEditorIO::set_insert_mode(bool on)
{
    m_insert_mark = on;
    update(cursor_rect());
}

void DaxEditorIO::set_cursor_length(int length)
{
    if (length < 1 || length == m_cursor_length)
        return;
    // Marked once with the old length and once with the new one, so that a cursor which gets
    // shorter is also erased from the rows it leaves.
    update(cursor_rect());
    m_cursor_length = length;
    update(cursor_rect());
}

int DaxEditorIO::cursor_lines() const
{
    if (!m_text)
        return 1;
    return std::max(1, std::min(m_cursor_length, m_text->line_count() - m_text->cursor_line() + 1));
}

// ---- status

void DaxEditorIO::update_status()
{
    // Without a text the neutral values are sent on every call, and the remembered status is reset
    // so that the next text is not compared with the values of the last one.
    if (!m_text) {
        emit cursor_y_pos_changed(0);
        emit cursor_x_pos_changed(0);
        emit line_count_changed(0);
        emit filename_changed("", false);
        emit text_status_changed(false);
        emit insert_mode_changed("   ");
        m_status = Status();
        return;
    }
    if (m_text->cursor_line() != m_status.line) {
        m_status.line = m_text->cursor_line();
        emit cursor_y_pos_changed(m_status.line - 1);
    }
    if (m_text->cursor_column() != m_status.column) {
        m_status.column = m_text->cursor_column();
        emit cursor_x_pos_changed(m_status.column);
    }
    if (m_text->line_count() != m_status.count) {
        m_status.count = m_text->line_count();
        emit line_count_changed(m_status.count - 1);
    }
    // The first pass with a text always sends the name, because named is still false. A change of
    // the modified flag sends the name again too, since filename_changed carries both.
    const char *name = m_text->file_name();
    if (!m_status.named || text_of(name) != m_status.name || m_text->modified() != m_status.modified) {
        m_status.named = true;
        m_status.name = name ? name : "";
        m_status.modified = m_text->modified();
        emit text_status_changed(m_status.modified);
        emit filename_changed(m_status.name.c_str(), m_status.modified);
    }
    const QString mode = m_text->insert_mode() ? "INS" : "OVR";
    if (mode != m_status.mode) {
        m_status.mode = mode;
        emit insert_mode_changed(mode);
    }
    if (m_text->block_kind() != m_status.selection) {
        m_status.selection = m_text->block_kind();
        emit selection_type_changed();
    }
}

void DaxEditorIO::update_scroll_bars()
{
    if (!m_text)
        return;
    // Setting a range or a value makes the bars emit valueChanged, which would call hscroll_set or
    // vscroll_set and from there refresh again. The guard makes those calls return at once, so
    // only the user's own scrolling moves the window.
    m_scroll_guard = true;
    m_hscroll->setRange(1, 500);
    m_hscroll->setValue(m_text->window_left());
    m_vscroll->setRange(1, m_text->line_count());
    m_vscroll->setValue(m_text->window_top());
    m_scroll_guard = false;
}

void DaxEditorIO::hscroll_set(int value)
{
    if (m_scroll_guard || !m_text || value == m_text->window_left())
        return;
    m_text->window_left(value, false);
    refresh();
}

void DaxEditorIO::vscroll_set(int value)
{
    if (m_scroll_guard || !m_text || value == m_text->window_top())
        return;
    m_text->window_top(value, false);
    refresh();
}

// ---- painting

QRect DaxEditorIO::cell_rect(int column, int row, int count) const
{
    // The rectangle of count cells in a row, counted from column 0 and row 0.
    return QRect(m_margin + m_gap + column * m_char_width, row * m_line_height, count * m_char_width, m_line_height);
}

QRect DaxEditorIO::cursor_rect() const
{
    // The cursor position counts from 1, hence the two subtractions. The height covers all the
    // lines of the cursor, so one update call takes in a cursor of several lines.
    return QRect(m_margin + m_gap + (m_cursor_column - 1) * m_char_width, (m_cursor_row - 1) * m_line_height,
                 m_char_width, cursor_lines() * m_line_height);
}

// Brings the screen in line with the text; callers run it after a change. The order matters:
// render fills the cells and leaves the dirty marks, and repaint_changed consumes those marks. The
// scroll bars and the status come from the state the text has after rendering.
void DaxEditorIO::refresh()
{
    if (!m_text)
        return;
    m_text->render();
    m_text->update_cursor();
    update_scroll_bars();
    repaint_changed();
    update_status();
}

void DaxEditorIO::repaint_changed()
{
    int dirty_rows = 0;
    for (const Row &row : m_row_records)
        dirty_rows += row.text_dirty ? 1 : 0;
    // Chooses how to join dirty rows into rectangles. With 40 rows and more than 20 of them dirty,
    // neighbours are joined in bands of up to 10 rows whatever their columns; with fewer, only
    // neighbours with the same dirty range are joined, so that a change in a narrow column does
    // not repaint whole lines.
    const bool many = dirty_rows > m_rows / 2;
    const int group = std::max(1, m_rows / 4);
    for (int row = 0; row < m_rows;) {
        Row &first = m_row_records[size_t(row)];
        if (!first.text_dirty) {
            ++row;
            continue;
        }
        int from = first.first_dirty, to = first.last_dirty;
        int end = row + 1;
        for (; end < m_rows && m_row_records[size_t(end)].text_dirty; ++end) {
            const Row &next = m_row_records[size_t(end)];
            if (many ? end - row >= group : next.first_dirty != from || next.last_dirty != to)
                break;
            from = std::min(from, next.first_dirty);
            to = std::max(to, next.last_dirty);
        }
        // The marks are cleared when the update is requested, not when it is painted: Qt keeps the
        // requested region until paintEvent, and later changes mark the rows afresh.
        for (int r = row; r < end; ++r)
            m_row_records[size_t(r)].text_dirty = false;
        const QRect cells = cell_rect(from, row, to - from + 1);
        update(cells.x(), cells.y(), cells.width(), (end - row) * m_line_height);
        row = end;
    }
    // The margin gets its own pass, because a row may have a new number or bookmark with the same
    // text. Here a run of dirty rows makes one rectangle, however long it is.
    for (int row = 0; row < m_rows;) {
        if (!m_row_records[size_t(row)].margin_dirty) {
            ++row;
            continue;
        }
        int end = row;
        for (; end < m_rows && m_row_records[size_t(end)].margin_dirty; ++end)
            m_row_records[size_t(end)].margin_dirty = false;
        update(0, row * m_line_height, m_margin, (end - row) * m_line_height);
        row = end;
    }
}

QColor DaxEditorIO::cell_background(unsigned char attribute) const
{
    // An attribute with no style bits counts as style 1.
    const Style &style = m_styles[size_t(std::max(1, attribute & 0x0F))];
    // A style with a background of its own, such as the selection, wins over any tint. On the
    // plain background the tests go from grey over rose and yellow to the green shade: a cell with
    // 0x91 has both 0x80 and 0x10 and comes out rose.
    if (style.background != m_styles[1].background)
        return style.background;
    if (attribute & 0x40)
        return m_grey;
    if (attribute & 0x10)
        return m_rose;
    if (attribute & 0x20)
        return m_yellow;
    if (attribute & 0x80)
        return m_green;
    return style.background;
}

void DaxEditorIO::paint_margin_row(QPainter &painter, int row)
{
    const Row &record = m_row_records[size_t(row)];
    const int top = row * m_line_height;
    painter.fillRect(0, top, m_margin, m_line_height, m_grey);
    painter.setPen(Qt::black);
    painter.drawLine(m_margin - 1, top, m_margin - 1, top + m_line_height - 1);
    // A row whose number is 0 or less keeps an empty margin.
    if (m_line_numbers && record.number > 0) {
        const QString number = QString::number(record.number);
        painter.setFont(m_number_font);
        // The number is aligned to the right, half a digit away from the dividing line, and uses
        // the text font's ascent so that it shares the baseline of the text beside it.
        const int right = m_margin - m_digit_width / 2;
        painter.drawText(right - QFontMetrics(m_number_font).horizontalAdvance(number), top + m_ascent, number);
    }
    if (record.bookmark)
        painter.drawPixmap(m_margin - m_line_height, top, m_bookmark_icon);
}

// Draws columns first to last of a row, both included, split into runs of equal attributes so that
// each run needs one fill and one set of font and colours. Columns 0 to 9 with another attribute
// in 3 to 5 give three runs: 0 to 2, 3 to 5 and 6 to 9. With cursor_colours set, foreground and
// background change places.
void DaxEditorIO::paint_cells(QPainter &painter, int row, int first, int last, bool cursor_colours)
{
    const Cell *cells = &m_cells[size_t(row * m_columns)];
    // A covered cell is drawn with the wide character that covers it.
    while (first > 0 && cells[first].character == char32_t(DaxEditorView::CoveredCell))
        --first;
    for (int column = first; column <= last;) {
        const unsigned char attribute = cells[column].attribute;
        int end = column;
        while (end < last && cells[end + 1].attribute == attribute)
            ++end;
        const int count = end - column + 1;
        bool latin1 = true;
        for (int i = 0; i < count; ++i) {
            m_scratch[size_t(i)] = cells[column + i].character;
            latin1 = latin1 && cells[column + i].character <= 0xFF && cells[column + i].joined.isEmpty();
        }
        const Style &style = m_styles[size_t(std::max(1, attribute & 0x0F))];
        QColor background = cell_background(attribute);
        QColor foreground = style.foreground;
        if (cursor_colours)
            std::swap(background, foreground);
        const QRect area = cell_rect(column, row, count);
        painter.fillRect(area, background);
        painter.setFont(style.font);
        painter.setPen(foreground);
        // A run of plain Latin-1 characters goes out in a single call; it stays on the grid only
        // because fit_to_cell padded the fonts to the cell width. One wider or joined character
        // sends the whole run through the slower loop below.
        if (latin1) {
            painter.drawText(area.x(), area.y() + m_ascent, QString::fromUcs4(m_scratch.data(), count));
        } else {
            // Glyphs from other fonts (CJK, symbols) may be wider: each keeps its own cell,
            // a wide one its two (the second, covered, draws nothing over it), a
            // joined character its cells with all its code points, composed where
            // Unicode composes them (a monospaced font seldom places a mark over its base).
            for (int i = 0; i < count; ++i) {
                const Cell &cell = cells[column + i];
                const int x = area.x() + i * m_char_width;
                if (!cell.joined.isEmpty())
                    painter.drawText(x, area.y() + m_ascent, cell.joined.normalized(QString::NormalizationForm_C));
                else if (cell.character != char32_t(DaxEditorView::CoveredCell))
                    painter.drawText(x, area.y() + m_ascent, QString::fromUcs4(&cell.character, 1));
            }
        }
        m_painted_cells += count;
        column = end + 1;
    }
}

void DaxEditorIO::paintEvent(QPaintEvent *event)
{
    // The widget is not erased beforehand, so every part of the exposed region has to be filled
    // here: margin, gap, cells, the strip below the last row and the one to the right of the last
    // column. A part left out would show stale pixels.
    QPainter painter(this);
    if (!m_text) {
        painter.fillRect(event->rect(), m_styles[3].background);
        return;
    }
    const QColor normal = m_styles[1].background;
    const int text_left = m_margin + m_gap;
    const int text_right = text_left + m_columns * m_char_width;
    for (const QRect &area : event->region()) {
        // The exposed pixels are turned into rows and columns and clamped to the grid, because the
        // region can reach into the strips beyond it. With text_left at 40 and cells 8 wide, a
        // left edge at 100 gives column 7.
        const int first_row = std::max(0, area.top() / m_line_height);
        const int last_row = std::min(m_rows - 1, area.bottom() / m_line_height);
        if (area.left() < m_margin) {
            for (int row = first_row; row <= last_row; ++row)
                paint_margin_row(painter, row);
        }
        painter.fillRect(QRect(m_margin, 0, m_gap, height()).intersected(area), normal);
        painter.fillRect(QRect(0, m_rows * m_line_height, width(), height()).intersected(area), normal);
        if (area.right() < text_left)
            continue;
        const int first_column = std::max(0, (area.left() - text_left) / m_char_width);
        const int last_column = std::min(m_columns - 1, (area.right() - text_left) / m_char_width);
        for (int row = first_row; row <= last_row && first_column <= last_column; ++row)
            paint_cells(painter, row, first_column, last_column, false);
        if (area.right() >= text_right)
            painter.fillRect(QRect(text_right, 0, width() - text_right, m_rows * m_line_height).intersected(area),
                             normal);
    }
    // The cursor: its cells in swapped colours, a bar in insert mode.
    const int column = m_cursor_column - 1;
    // When the cursor is in its off phase or outside the visible columns, the cells drawn above
    // are all there is to show.
    if (!m_blink_on || column < 0 || column >= m_columns)
        return;
    for (int i = 0; i < cursor_lines(); ++i) {
        const int row = m_cursor_row - 1 + i;
        if (row < 0 || row >= m_rows)
            continue;
        const QRect cell = cell_rect(column, row);
        if (!event->region().intersects(cell))
            continue;
        painter.save();
        // The clip is what turns the swapped cell into a bar 2 pixels wide in insert mode. It also
        // confines the cursor on the second half of a wide character: paint_cells steps back to
        // the character's first cell there, and would recolour both halves.
        painter.setClipRect(m_insert_mark ? QRect(cell.x(), cell.y(), 2, cell.height()) : cell);
        paint_cells(painter, row, column, column, true);
        painter.restore();
    }
}

void DaxEditorIO::blink()
{
    if (!m_text)
        return;
    // Without the focus the cursor stays lit instead of blinking, and the equality test then
    // spares a repaint at each tick of the timer.
    const bool phase = hasFocus() ? !m_blink_on : true;
    if (phase == m_blink_on)
        return;
    m_blink_on = phase;
    update(cursor_rect());
}

char32_t DaxEditorIO::cell_character(int column, int row) const
{
    // The position is not checked: column and row must lie on the grid. For a joined character
    // this gives its first code point only.
    return m_cells[size_t(row * m_columns + column)].character;
}

QString DaxEditorIO::cell_text(int column, int row) const
{
    const Cell &cell = m_cells[size_t(row * m_columns + column)];
    if (!cell.joined.isEmpty())
        return cell.joined;
    // The covered half of a wide character gives no text, so joining the cells of a row yields
    // each character once.
    return cell.character == char32_t(DaxEditorView::CoveredCell) ? QString() : QString::fromUcs4(&cell.character, 1);
}

unsigned char DaxEditorIO::cell_attribute(int column, int row) const
{
    return m_cells[size_t(row * m_columns + column)].attribute;
}

// ---- keys, mouse, wheel, focus

bool DaxEditorIO::event(QEvent *event)
{
    // A key that the keymap binds to a command of the editor's reaches it,
    // also where a shortcut of the windows around has the same key (the
    // sub-window's Close on Ctrl+W, the Window menu's Alt+W, About's
    // Ctrl+H). A key bound to nothing the editor runs goes on to them.
    if (event->type() == QEvent::ShortcutOverride && m_text && m_keymap) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepting the override makes Qt deliver the key as an ordinary key press, which then
        // arrives in keyPressEvent, instead of triggering the shortcut.
        if (runs_key_command(m_keymap->command_for_key(key->key(), int(key->modifiers())))) {
            event->accept();
            return true;
        }
    }
    // Tab and Backtab edit here instead of moving the focus.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void DaxEditorIO::keyPressEvent(QKeyEvent *event)
{
    // Escape is left to the parent widgets, even if the keymap binds it.
    if (event->key() == Qt::Key_Escape || !m_text) {
        event->ignore();
        return;
    }
    const char *command = m_keymap ? m_keymap->command_for_key(event->key(), int(event->modifiers())) : nullptr;
    if (!command) {
        // A typed character goes in as its line holds characters: UTF-8, or
        // Latin-1 (which takes none above U+00FF: it is refused, saying so).
        const QString text = event->text();
        const uint code = text.isEmpty() ? 0 : text.toUcs4().value(0);
        // Only a single printable code point counts as typing; control characters and the delete
        // code 127 fall through. The size is taken after the conversion to UCS-4, so a character
        // that needs two UTF-16 units still counts as one.
        if (code >= 32 && code != 127 && text.toUcs4().size() == 1) {
            if (type_characters(text))
                event->accept();
            else
                event->ignore();
            return;
        }
    }
    if (command && execute_key_command(command))
        event->accept();
    else
        event->ignore();
}

void DaxEditorIO::mousePressEvent(QMouseEvent *event)
{
    if (!m_text || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return;
    // A click in the margin or the gap gives a negative x and counts as column 0.
    const int x = event->pos().x() - m_gap - m_margin;
    const int column = x < 0 ? 0 : x / m_char_width;
    const int row = event->pos().y() / m_line_height;
    // Cleared before the cursor moves. A right click leaves the block alone, so a menu opened by
    // it can still act on the block.
    if (event->button() == Qt::LeftButton && !m_persistent_selection)
        m_text->clear_block();
    if (hasFocus()) {
        m_text->cursor_line(m_text->window_top() + row);
        m_text->cursor_to_screen_column(m_text->window_left() + column);
    }
    // The view is brought up to date before the signal below, so a receiver that opens a menu
    // finds the cursor at the clicked place.
    refresh();
    if (event->button() == Qt::RightButton)
        emit right_button_clicked(event->pos().x(), event->pos().y());
}

void DaxEditorIO::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_text || event->button() != Qt::LeftButton)
        return;
    const int line = m_text->window_top() + event->pos().y() / m_line_height - 1;
    if (line > 0 && line < m_text->line_count())
        emit double_click_on_cursor_line(line, m_text->current_text());
}

void DaxEditorIO::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_text || !(event->buttons() & Qt::LeftButton) || m_text->line_count() <= 1)
        return;
    // Only the first move of a drag starts a selection, and it does so before the cursor is moved
    // below, so the block begins where the button was pressed. Holding Control picks the opposite
    // of the configured kind of selection.
    if (!m_dragging) {
        m_dragging = true;
        const bool control = event->modifiers() & Qt::ControlModifier;
        if (m_text->cursor_line() > 1)
            start_key_selection(m_stream_selection != control);
    }
    const int x = event->pos().x() - m_gap - m_margin;
    const int column = std::max(1, m_text->window_left() + (x < 0 ? 0 : x / m_char_width));
    const int line = std::max(2, m_text->window_top() + event->pos().y() / m_line_height);
    m_text->cursor_line(std::min(line, m_text->line_count()));
    m_text->cursor_to_screen_column(column);
    if (!m_key_selection && m_text->cursor_line() > 1)
        start_key_selection(m_stream_selection != bool(event->modifiers() & Qt::ControlModifier));
    stretch_block();
    refresh();
}

void DaxEditorIO::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
    m_key_selection = false;
    m_mark_mode = false;
}

void DaxEditorIO::wheelEvent(QWheelEvent *event)
{
    if (!m_text)
        return;
    // Qt reports 120 units for one notch of a common wheel, positive when it is turned away from
    // the user, which has to lower the window's top line.
    const int notches = event->angleDelta().y() / 120;
    if (event->modifiers() & Qt::ControlModifier) {
        const int step = m_columns * m_wheel_page_percent / 100 + m_wheel_line_count;
        m_text->window_left(std::max(1, m_text->window_left() - notches * step), false);
    } else {
        const int step = m_rows * m_wheel_page_percent / 100 + m_wheel_line_count;
        const int top = std::clamp(m_text->window_top() - notches * step, 1, m_text->line_count());
        m_text->window_top(top, false);
    }
    refresh();
}

void DaxEditorIO::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    emit window_activated(this);
    // Sent without looking at m_status: a window around several editors has to show this one's
    // values now, although they have not changed since this editor last sent them.
    emit cursor_y_pos_changed(m_text ? m_text->cursor_line() - 1 : 0);
    emit cursor_x_pos_changed(m_text ? m_text->cursor_column() : 0);
    emit line_count_changed(m_text ? m_text->line_count() - 1 : 0);
    if (m_check_on_focus) {
        // The boxes below take the focus and give it back: no second check then.
        m_check_on_focus = false;
        check_file_on_disk();
        m_check_on_focus = true;
    }
}

// ---- file on disk, messages, questions, saving, closing

void DaxEditorIO::show_box(const QString &caption, const QString &text)
{
    dax_message_box(this, caption, text, {"Ok"});
}

int DaxEditorIO::ask(int question, const char *name)
{
    const QString shown = QString::fromLocal8Bit(text_of(name).c_str());
    QString text;
    if (question == SaveBeforeClosing)
        text = "Save Text '" + shown + "' before closing ?";
    else if (question == ReplaceQuestion)
        text = "Replace " + shown + " ?";
    else
        return 0;
    // The box returns the index of the button pressed, in the order of the list given. An unknown
    // question or any other index gives 0.
    switch (dax_message_box(this, "Warning", text, {"YES", "NO", "Cancel"})) {
    case 0:
        return Yes;
    case 1:
        return No;
    case 2:
        return Cancel;
    }
    return 0;
}

// Asks about changes another program made to the file, first to its contents and then to its write
// protection. It runs when the editor gets the focus.
void DaxEditorIO::check_file_on_disk()
{
    if (!m_text)
        return;
    const QString name = QString::fromLocal8Bit(text_of(m_text->file_name()).c_str());
    if (m_text->file_changed_on_disk()) {
        // Unsaved edits are not thrown away by one Return: then NO is the default.
        const int answer = dax_message_box(this, "Warning", "File '" + name + "' has been altered on disk !!\nReload ?",
                                           {"YES", "NO"}, m_text->modified() ? 1 : 0);
        if (answer == 0) {
            // After a reload the screen is blanked and drawn anew, so no cell of the former
            // contents is left over.
            m_text->reload();
            clear_screen();
            refresh();
            update();
        }
    }
    if (m_text->write_protection_changed()) {
        QString text;
        if (m_text->modified() && m_text->read_only())
            text = "File '" + name + "' has been modified and is now READONLY on disk !!!?";
        else if (!m_text->read_only())
            text = "File '" + name + "' attributes have been changed from READONLY to READ/WRITE";
        else
            text = "File '" + name + "' attributes have been changed from READ/WRITE to READONLY";
        show_box("Warning", text);
        refresh();
    }
}

// Returns 0 when the text is saved or had nothing to save, -1 when the save was refused or
// declined, and otherwise the error of the text's own save. closeEvent and save_text_as go on only
// after a 0.
int DaxEditorIO::save_text()
{
    if (!m_text || !m_text->file_name()) {
        dax_message_box(this, "Error", "No text or missing file name for saving`", {"Ok"});
        return -1;
    }
    const QString name = QString::fromLocal8Bit(m_text->file_name());
    if (qstricmp(m_text->file_mode_name(), "BINARY") == 0) {
        dax_message_box(this, "Warning",
                        "Unabe to save BINARY file `" + name + "`.\nChange file mode before saving.", {"Ok"});
        return -1;
    }
    // Write protection set since the focus check last looked counts too.
    const QFileInfo on_disk(name);
    if (!m_text->read_only() && on_disk.exists() && !on_disk.isWritable()) {
        m_text->set_read_only(true);
        refresh();
    }
    if (m_text->read_only()) {
        // Nothing to save without changes (a diff pane, a file opened
        // read-only); changes are not dropped silently: the user learns
        // why and may save them elsewhere.
        if (!m_text->modified())
            return 0;
        // The former value is kept and put back, not simply set to true, because the check may
        // already be switched off when the save starts.
        const bool check_on_focus = m_check_on_focus;
        m_check_on_focus = false;
        const int answer = dax_message_box(
            this, "Warning", "File '" + name + "' is READONLY: it has not been saved !\nSave it under another name ?",
            {"YES", "NO"}, 0);
        m_check_on_focus = check_on_focus;
        if (answer == 0)
            emit save_as_requested();
        // The receiver of save_as_requested may have saved the text elsewhere or closed it, so
        // m_text is tested again. Only a text that is now unmodified and writable counts as saved.
        return m_text && !m_text->modified() && !m_text->read_only() ? 0 : -1;
    }
    m_key_selection = m_mark_mode = false;
    // The backup setting as it stands now, also when changed since the text was opened.
    if (QtbConfigGroup *global = dax_settings().get_group("global")) {
        const QByteArray mode = global->read_string("backup_file_mode", "off").toLocal8Bit();
        // The mode decides which setting names the place: a folder for "subdir", "backup" unless
        // set, and a file extension for the other modes, "bak" unless set.
        const bool in_folder = mode == "subdir";
        const QByteArray place =
            global->read_string(in_folder ? "backup_file_subdir" : "backup_file_ext", in_folder ? "backup" : "bak")
                .toLocal8Bit();
        m_text->set_backup_mode(mode.constData(), place.constData());
    }
    // Another program wrote the file since it was read or saved here, or
    // put another file under its name, also while the save was under way,
    // or the text took a name that a file holds ("name"): that file is not
    // overwritten unasked, and a YES accepts the file as the question saw
    // it. The box takes the focus and gives it back: no focus check then.
    // A name swapped again and again is asked about a few times, then said.
    int result = kSaveChangedOnDisk;
    for (int round = 0; round < 3 && result == kSaveChangedOnDisk; ++round) {
        if (m_text->file_changed_since_read()) {
            const bool check_on_focus = m_check_on_focus;
            m_check_on_focus = false;
            // A link put in the file's place is named: a YES replaces it.
            const QByteArray link = m_text->link_put_since_read();
            const QString now = link.isEmpty() ? QString() : " (is now a link to '" + QString::fromLocal8Bit(link) + "')";
            const QString question = m_text->file_read()
                ? "File '" + name + "' has changed on disk since it was read" + now + ". Overwrite?"
                : dax_overwrite_question(name, link, m_text->save_writes_through_link());
            const int answer = dax_message_box(this, "Warning", question, {"YES", "NO"}, 1);
            m_check_on_focus = check_on_focus;
            if (answer != 0)
                return -1;
            // Without this the text would go on seeing the file as changed, and the save below
            // would be refused again.
            m_text->accept_file_on_disk();
        }
        result = m_text->save();
    }
    if (result != 0) {
        // With the system's reason where there is one ("No space left on device").
        const QString reason = m_text->write_error();
        dax_message_box(
            this, "Error",
            "An error occured during saving file `" + name + "` !" + (reason.isEmpty() ? "" : "\n" + reason), {"Ok"});
    }
    update_status();
    return result;
}

// Gives the text a new name and saves it there; if that fails, the former name and write
// protection come back. Returns 0 on success, otherwise -1 or the result of save_text.
int DaxEditorIO::save_text_as(const char *name)
{
    if (!m_text)
        return -1;
    // A copy, because the text's name is about to be replaced and the old one may be needed
    // afterwards.
    const std::string old_name = m_text->file_name() ? m_text->file_name() : "";
    // The text takes the write protection of the file it is saved to: a
    // read-only text can be saved under another name.
    const bool was_read_only = m_text->read_only();
    // Cleared before the save, because save_text refuses a read-only text. It looks at the new
    // file itself and sets the protection again if that one cannot be written.
    m_text->set_read_only(false);
    if (m_text->set_filename(name) != 0) {
        m_text->set_read_only(was_read_only);
        return -1;
    }
    // The caller asked before it chose a name that a file holds: that file
    // may be written over.
    if (m_text->file_changed_since_read())
        m_text->accept_file_on_disk();
    const int result = save_text();
    if (result != 0) {
        if (!old_name.empty())
            m_text->set_filename(old_name.c_str());
        m_text->set_read_only(was_read_only);
    }
    refresh();
    return result;
}

void DaxEditorIO::closeEvent(QCloseEvent *event)
{
    if (m_text && !m_close_without_asking) {
        m_key_selection = m_mark_mode = false;
        // Asked again as long as the text is modified: a failed save keeps the window open, and an
        // answer that is none of the three repeats the question. No leaves the loop with the
        // changes dropped.
        while (m_text->modified()) {
            const int answer = ask(SaveBeforeClosing, m_text->file_name());
            if (answer == Cancel || (answer == Yes && save_text() != 0)) {
                event->ignore();
                return;
            }
            if (answer == No)
                break;
        }
        m_text.reset();
    }
    // Holds for one close only, so a later one asks again.
    m_close_without_asking = false;
    event->accept();
}

// ---- text access

int DaxEditorIO::open_text(const char *file_name, int tab_width, const std::function<bool()> &answer)
{
    // An editor takes one text in its life until that text is closed; a second open is refused
    // with -1. Otherwise the result is that of read_file, or 0 for a null name, which opens an
    // empty text. The text stays attached even when reading fails.
    if (m_text)
        return -1;
    m_text = std::make_unique<DaxText>();
    m_text->set_shaded_lines(m_shaded_lines);
    m_text->set_tab_width(tab_width);
    // Attached before reading starts, so that messages from the read, such as the loading notice,
    // have a display to go to.
    m_text->attach_display(this);
    m_text->set_stream_answer(answer);
    const int read = file_name ? m_text->read_file(file_name) : 0;
    // A later read of the text (a reload) holds the program.
    m_text->set_stream_answer({});
    clear_screen();
    refresh();
    update();
    return read;
}

void DaxEditorIO::set_display_name(const char *name)
{
    if (m_text) {
        m_text->set_display_name(name);
        refresh();
    }
}

const char *DaxEditorIO::file_name() const
{
    return m_text ? m_text->file_name() : nullptr;
}

const char *DaxEditorIO::file_type_name() const
{
    return m_text && m_text->syntax() ? m_text->syntax()->name().c_str() : "Plain text";
}

const char *DaxEditorIO::file_mode_name() const
{
    return m_text ? m_text->file_mode_name() : nullptr;
}

const char *DaxEditorIO::current_line_text() const
{
    return m_text ? m_text->current_text() : nullptr;
}

// This and the getters for lines and marks below give -1 when there is no text. Lines are in the
// text's own count, one higher than in the status signals.
int DaxEditorIO::cursor_column() const
{
    return m_text ? m_text->cursor_column() : -1;
}

int DaxEditorIO::cursor_line() const
{
    return m_text ? m_text->cursor_line() : -1;
}

void DaxEditorIO::set_cursor_column(int column)
{
    if (m_text) {
        m_text->cursor_column(column);
        refresh();
    }
}

void DaxEditorIO::set_cursor_line(int line)
{
    if (m_text) {
        m_text->cursor_line(line);
        refresh();
    }
}

int DaxEditorIO::line_count() const
{
    return m_text ? m_text->line_count() : -1;
}

int DaxEditorIO::first_bookmark() const
{
    return m_text ? m_text->first_bookmark() : -1;
}

int DaxEditorIO::first_diff_mark() const
{
    return m_text ? m_text->first_diff_mark() : -1;
}

void DaxEditorIO::disable_undo()
{
    if (m_text)
        m_text->undo_log().disable();
}

std::vector<int32_t> DaxEditorIO::bookmarks() const
{
    if (!m_text)
        return {};
    // Sized from the count first, since bookmark_lines writes into the array it is given. The
    // second copy changes the element type to the fixed-width one of the interface.
    std::vector<int> lines(size_t(m_text->bookmark_count()));
    m_text->bookmark_lines(lines.data(), int(lines.size()));
    return std::vector<int32_t>(lines.begin(), lines.end());
}

void DaxEditorIO::set_bookmarks(const std::vector<int32_t> &lines)
{
    if (!m_text)
        return;
    // The marks already in the text are not cleared here. One refresh after the loop draws them
    // all.
    for (int32_t line : lines)
        m_text->set_bookmark(line);
    refresh();
}

bool DaxEditorIO::modified() const
{
    return m_text && m_text->modified();
}

bool DaxEditorIO::savable() const
{
    // Uses the same test for "BINARY" as save_text, regardless of case. Unlike read_only, it
    // leaves m_write_lock out: the lock concerns editing and does not stop a save.
    return m_text && !m_text->read_only() && qstricmp(m_text->file_mode_name(), "BINARY") != 0;
}

int DaxEditorIO::selection_type() const
{
    return m_text ? m_text->block_kind() : DaxNoBlock;
}

bool DaxEditorIO::read_only() const
{
    // True also when there is no text, so a caller that asks before editing is turned away in that
    // case too.
    return !m_text || m_write_lock || m_text->read_only();
}

bool DaxEditorIO::can_undo() const
{
    return m_text && m_text->undo_log().can_undo();
}

void DaxEditorIO::print_to(QPrinter &printer)
{
    if (!m_text)
        return;
    QPainter painter;
    // Starting fails when the printer cannot be opened, for example for an output file that cannot
    // be written; nothing is printed then.
    if (!painter.begin(&printer))
        return;
    const QFont normal("Courier", 10, QFont::Normal);
    QFont comment(normal);
    comment.setItalic(true);
    const QFont keyword("Courier", 10, QFont::Bold);
    m_text->print(painter, printer, normal, keyword, comment);
    // Ends the print job while the printer still exists; a painter must not outlive the device it
    // paints on.
    painter.end();
}

void DaxEditorIO::print_to_printer()
{
    if (!m_text)
        return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        print_to(printer);
}
