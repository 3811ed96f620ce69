/*
 * Turns the drawing calls of a text into plain memory that a test reads back. Calls for a cell, a
 * row or the cursor overwrite what was there, while messages pile up in call order. Nothing clears
 * the grid between draws, so a cell keeps its last character and colour until it is drawn again.
 */
#pragma once
// A DaxEditorView that keeps what a text draws: the character cells with
// their colours, the row gutter, the cursor and the messages.

#include "editor/text/dax_editor_view.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class RecordingView : public DaxEditorView
{
public:
    // Cells start as '?' with colour -1, and gutter numbers and line colours as -1, to mark what
    // was not drawn yet.
    RecordingView(int columns, int rows)
        : m_columns(columns), m_rows(rows), m_chars(size_t(rows), std::string(size_t(columns), '?')),
          m_colours(size_t(rows), std::vector<int>(size_t(columns), -1)), line_numbers(size_t(rows), -1),
          bookmarks(size_t(rows), false), line_colours(size_t(rows), -1)
    {}

    void put_char(int column, int row, int character, int colour) override
    {
        // A cell outside the grid is a fault of the text's drawing.
        m_chars.at(size_t(row)).at(size_t(column)) = char(character);
        m_colours.at(size_t(row)).at(size_t(column)) = colour;
        // A plain character drawn over a joined one must drop its entry, or the map would still
        // report the old text.
        joined.erase({column, row});
    }
    void put_joined(int column, int row, const QString &character, int colour) override
    {
        // Must come before the map is written, since put_char erases the entry. The cell keeps the
        // low byte of the first code point, so U+0101 leaves 0x01; an empty string leaves a blank.
        put_char(column, row, int(character.toUcs4().value(0, ' ')), colour);
        joined[{column, row}] = character;
    }
    void set_line_number(int row, int number) override { line_numbers[size_t(row)] = number; }
    void set_bookmark_flag(int row, bool on) override { bookmarks[size_t(row)] = on; }
    void set_line_color(int row, int value) override { line_colours[size_t(row)] = value; }
    void message(int code, const char *text) override { messages.emplace_back(code, text ? text : "???"); }
    void set_cursor(int column, int row) override { cursor = {column, row}; }
    void prepare_display(int) override { ++prepared; }
    int columns() const override { return m_columns; }
    int rows() const override { return m_rows; }
    void set_insert_mode(bool on) override { insert_mode = on; }
    bool display_tabs() const override { return tabs; }

    std::string row(int r) const { return m_chars[size_t(r)]; }
    int colour(int column, int row) const { return m_colours[size_t(row)][size_t(column)]; }
    // Unsigned, so byte 0xE9 compares as 233 even where char is signed.
    unsigned char cell(int column, int row) const
    {
        return static_cast<unsigned char>(m_chars[size_t(row)][size_t(column)]);
    }

    bool tabs = false;
    std::vector<std::pair<int, std::string>> messages;
    // The characters of more than one code point, by (column, row).
    std::map<std::pair<int, int>, QString> joined;
    std::pair<int, int> cursor{0, 0};
    int prepared = 0;
    bool insert_mode = true;

private:
    int m_columns, m_rows;
    std::vector<std::string> m_chars;
    std::vector<std::vector<int>> m_colours;

public:
    std::vector<int> line_numbers;
    std::vector<bool> bookmarks;
    std::vector<int> line_colours;
};
