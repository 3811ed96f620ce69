#pragma once
// The printer settings of the editor, group "printer" of its settings store:
// read by every print and by the printer dialog, so both know one default per key.

class QtbConfig;

struct DaxPrintSettings
{
    bool print_page_header = true;
    bool syntax_hl = true;
    bool line_numbers = true;
    bool wrap_long_lines = false;
    bool indent_wrapped_lines = true;
    bool try_line_break_at_whitespace = true;
    // Stored and shown; printing draws no bookmarks.
    bool print_bookmarks = false;
    // Millimetres.
    int top_margin = 15;
    int bottom_margin = 15;
    int left_margin = 20;
    int right_margin = 20;

    // Missing keys (or a missing group) take the defaults above.
    static DaxPrintSettings read(QtbConfig &store);
    // Creates the group when it is missing.
    void write(QtbConfig &store) const;
};
