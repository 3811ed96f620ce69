#pragma once
// The display a DaxText draws into: a grid of character cells with a row
// gutter (line numbers, bookmark flags, diff colours), the cursor and the
// message line. The editor window implements it.

#include <QString>
#include <QVector>

class DaxEditorView
{
public:
    virtual ~DaxEditorView() = default;

    // The second cell of a wide character: the character drawn in the cell
    // before covers it.
    static constexpr int CoveredCell = 0x110000;

    // Rows and columns are 0-based.
    virtual void put_char(int column, int row, int character, int colour) = 0;
    // A character of more than one code point (a base with its combining
    // marks, a joined emoji) in its first cell; a view of single code points
    // shows its first.
    virtual void put_joined(int column, int row, const QString &character, int colour)
    {
        put_char(column, row, int(character.toUcs4().value(0, ' ')), colour);
    }
    virtual void set_line_number(int row, int number) = 0;
    virtual void set_bookmark_flag(int row, bool on) = 0;
    virtual void set_line_color(int row, int value) = 0;
    // Message codes: 11 memory exhausted, 23 search starts, 24 hit, 25 no hit, ...
    virtual void message(int code, const char *text) = 0;
    // 1-based within the window.
    virtual void set_cursor(int column, int row) = 0;
    virtual void prepare_display(int what) = 0;
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    virtual void set_insert_mode(bool on) = 0;
    virtual bool display_tabs() const = 0;
};
