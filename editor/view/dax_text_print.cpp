// DaxText::print: one text on a printer, page by page, with the optional
// header and footer, line-number column, fonts by attribute class and
// wrapping of long lines that the group "printer" of the settings chooses.

#include "editor/syntax/dax_syntax.h"
#include "editor/text/dax_text.h"
#include "editor/text/dax_utf8.h"
#include "editor/view/dax_file_names.h"
#include "editor/view/dax_print_settings.h"
#include "editor/view/dax_settings.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A font with the advance of every byte looked up once: the fitting of a
// run is a sum of these, not a measurement per prefix.
struct PrintFont
{
    PrintFont(const QFont &font, QPaintDevice *device) : font(font), metrics(font, device)
    {
        for (int c = 0; c < 256; ++c)
            advance[size_t(c)] = metrics.horizontalAdvance(QChar(c == '\t' ? ' ' : c));
    }
    QFont font;
    QFontMetrics metrics;
    std::array<int, 256> advance;
};

// Points to the printer's device units: a margin in millimetres is
// mm * 100 / 35 points, as the settings always counted it.
int margin_units(int millimetres, const QPrinter &printer)
{
    return millimetres * 100 / 35 * printer.resolution() / 72;
}

// The text of the bytes with a TAB shown as a blank: the characters of a
// piece of a UTF-8 line, else one character per byte.
QString printable(const char *bytes, int count, bool utf8)
{
    QString text = utf8 ? QString::fromUtf8(bytes, count) : QString::fromLatin1(bytes, count);
    text.replace('\t', ' ');
    return text;
}

class PagePrinter
{
public:
    PagePrinter(QPainter &painter, QPrinter &printer, const DaxPrintSettings &settings, const QFont &normal,
                const QFont &keyword, const QFont &comment, const char *file_name, int line_count)
        : m_painter(painter), m_printer(printer), m_settings(settings), m_normal(normal, &printer),
          m_keyword(keyword, &printer), m_comment(comment, &printer), m_header_font("Times", 12, QFont::Normal),
          m_file_name(file_name ? QString::fromLocal8Bit(file_name) : QString())
    {
        const char *user = current_user_name();
        m_user = user ? QString::fromLocal8Bit(user) : QString();
        m_w = m_normal.metrics.horizontalAdvance('M');
        m_h = m_normal.metrics.height();
        m_ascent = m_normal.metrics.ascent();
        if (settings.line_numbers)
            m_number_width = (int(std::log10(double(line_count)) + 1) + 1) * m_w;
        m_top = margin_units(settings.top_margin, printer);
        m_left = margin_units(settings.left_margin, printer);
        m_page_width = printer.width();
        m_page_height = printer.height();
        int bottom = margin_units(settings.bottom_margin, printer);
        int right = margin_units(settings.right_margin, printer);
        const int rows = (m_page_height - bottom - m_top + 1) / m_h;
        const int columns = (m_page_width - m_number_width - right - m_left + 1) / m_w;
        if (rows >= 5 && columns >= 10) {
            bottom = m_page_height - rows * m_h - m_top + 1;
            right = m_page_width - columns * m_w - m_number_width - m_left + 1;
        }
        m_bottom = bottom;
        // A page whose margins leave no row still prints one.
        m_rows = std::max(1, rows);
        m_text_left = m_left + m_number_width;
        m_text_right = m_page_width - right;
    }

    // utf8: the line shows as UTF-8 (DaxText::shows_utf8).
    void print_line(const char *text, int length, bool utf8, const uint32_t *runs, int number)
    {
        m_line_utf8 = utf8;
        start_row();
        if (m_settings.line_numbers) {
            m_painter.setFont(m_normal.font);
            const QString digits = QString::number(number);
            m_painter.drawText(m_text_left - m_w - m_normal.metrics.horizontalAdvance(digits), m_baseline, digits);
        }
        static const uint32_t whole_line[] = {0};
        if (!m_settings.syntax_hl || !runs)
            runs = whole_line;
        const int indent = m_settings.indent_wrapped_lines ? wrap_indent(text, length) : 0;
        int x = m_text_left;
        bool row_empty = true;
        int at = 0;
        int run = 0;
        while (at < length) {
            // Neighbouring runs in the same font print as one piece; bytes
            // past the last run are normal text.
            const PrintFont &font = font_of(runs[run] ? dax_run_class(runs[run]) : DaxNormal);
            int run_length = 0;
            while (at + run_length < length && &font_of(runs[run] ? dax_run_class(runs[run]) : DaxNormal) == &font) {
                if (!runs[run]) {
                    run_length = length - at;
                    break;
                }
                run_length += int(dax_run_length(runs[run++]));
            }
            run_length = std::min(run_length, length - at);
            m_painter.setFont(font.font);
            int done = 0;
            while (done < run_length) {
                int width = 0;
                int fit = 0;
                while (done + fit < run_length && x + width + advance(font, text, at + done + fit) <= m_text_right)
                    width += advance(font, text, at + done + fit++);
                if (done + fit == run_length) {
                    draw(font, x, text + at + done, fit);
                    x += width;
                    row_empty = row_empty && fit == 0;
                    break;
                }
                if (!m_settings.wrap_long_lines) {
                    // The cut line keeps room for "..." by dropping its last fitting character.
                    int kept = std::max(0, fit - 1);
                    while (kept > 0 && inside_character(text, at + done + kept))
                        --kept;
                    int kept_width = width;
                    for (int dropped = kept; dropped < fit; ++dropped)
                        kept_width -= advance(font, text, at + done + dropped);
                    draw(font, x, text + at + done, kept);
                    m_painter.drawText(x + kept_width, m_baseline, "...");
                    return;
                }
                // Every row takes at least one byte, or a text area narrower
                // than one character would add rows for ever.
                if (fit == 0 && row_empty) {
                    fit = 1;
                    while (done + fit < run_length && inside_character(text, at + done + fit))
                        ++fit;
                }
                draw(font, x, text + at + done, fit);
                done += fit;
                start_row();
                m_painter.setFont(font.font);
                x = m_text_left + indent;
                row_empty = true;
            }
            at += run_length;
        }
    }

    int pages() const { return m_page; }

private:
    // The continuation rows' start: the line's indentation, at most half the text width.
    int wrap_indent(const char *text, int length) const
    {
        int blanks = 0;
        while (blanks < length && (text[blanks] == ' ' || text[blanks] == '\t'))
            ++blanks;
        return std::max(0, std::min(blanks * m_w, (m_text_right - m_text_left) / 2));
    }

    const PrintFont &font_of(uint32_t run_class) const
    {
        if (run_class == DaxKeyword)
            return m_keyword;
        if (run_class == DaxLineComment || run_class == DaxBlockComment)
            return m_comment;
        return m_normal;
    }

    // True for a byte of a UTF-8 line that continues a character.
    bool inside_character(const char *text, int at) const
    {
        return m_line_utf8 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    }

    // The width a byte of the line takes: on a UTF-8 line the first byte of
    // a character takes the character's and the others none.
    int advance(const PrintFont &font, const char *text, int at) const
    {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (!m_line_utf8 || byte < 0x80)
            return font.advance[byte];
        if (inside_character(text, at))
            return 0;
        int length = 1; // the line is valid UTF-8: its character is whole
        while (inside_character(text, at + length))
            ++length;
        return font.metrics.horizontalAdvance(QString::fromUtf8(text + at, length));
    }

    // Leading blanks are skipped: they only move the text to the right.
    void draw(const PrintFont &font, int x, const char *bytes, int count)
    {
        int blanks = 0;
        while (blanks < count && (bytes[blanks] == ' ' || bytes[blanks] == '\t'))
            x += font.advance[static_cast<unsigned char>(bytes[blanks++])];
        if (blanks < count)
            m_painter.drawText(x, m_baseline, printable(bytes + blanks, count - blanks, m_line_utf8));
    }

    // The next row: on a new page after the last row of one.
    void start_row()
    {
        if (m_page == 0 || m_row == m_rows) {
            if (m_page > 0)
                m_printer.newPage();
            ++m_page;
            m_row = 0;
            m_baseline = m_top + m_ascent;
            draw_page_frame();
        } else {
            m_baseline += m_h;
        }
        ++m_row;
    }

    void draw_page_frame()
    {
        if (m_settings.line_numbers)
            m_painter.fillRect(m_left, m_top, m_number_width - m_w / 2, m_rows * m_h, Qt::lightGray);
        if (!m_settings.print_page_header)
            return;
        m_painter.setPen(Qt::black);
        m_painter.setFont(m_header_font);
        const QFontMetrics header(m_header_font, &m_printer);
        m_painter.drawLine(m_left, m_top - m_h / 2, m_text_right, m_top - m_h / 2);
        const int footer_line = m_page_height - m_bottom + m_h / 2 + 1;
        m_painter.drawLine(m_left, footer_line, m_text_right, footer_line);
        const int header_row = m_top - m_h;
        m_painter.drawText(m_left, header_row, QDateTime::currentDateTime().toString());
        const QString page = "Page " + QString::number(m_page);
        m_painter.drawText((m_left + m_text_right - header.horizontalAdvance(page)) / 2, header_row, page);
        m_painter.drawText(m_text_right - header.horizontalAdvance(m_user), header_row, m_user);
        m_painter.drawText(m_left, m_page_height - m_bottom + m_ascent + m_h, "File: " + m_file_name);
    }

    QPainter &m_painter;
    QPrinter &m_printer;
    const DaxPrintSettings &m_settings;
    PrintFont m_normal, m_keyword, m_comment;
    QFont m_header_font;
    QString m_file_name, m_user;
    int m_w, m_h, m_ascent;
    int m_number_width = 0;
    int m_top, m_left, m_bottom;
    int m_page_width, m_page_height;
    int m_rows;
    int m_text_left, m_text_right;
    int m_page = 0, m_row = 0, m_baseline = 0;
    bool m_line_utf8 = false; // the line being printed shows as UTF-8
};

} // namespace

void DaxText::print(QPainter &painter, QPrinter &printer, const QFont &normal, const QFont &keyword,
                    const QFont &comment)
{
    if (line_count() <= 1)
        return;
    commit_line();
    const DaxPrintSettings settings = DaxPrintSettings::read(dax_settings());
    PagePrinter pages(painter, printer, settings, normal, keyword, comment, file_name(), line_count());
    int number = 1;
    for (DaxTextLine *line = node_at(2); line; line = line->next, ++number)
        pages.print_line(line->text(), line->length, shows_utf8(line), line->attributes, number);
}
