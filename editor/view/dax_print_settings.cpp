/*
 * Moves the printer settings between a DaxPrintSettings and the group "printer" of a store. read()
 * starts from the struct's defaults and lets stored values replace them; write() puts back every
 * field under the same key names, so the two lists of keys must match.
 */
#include "editor/view/dax_print_settings.h"

#include "settings/qtb_config.h"

DaxPrintSettings DaxPrintSettings::read(QtbConfig &store)
{
    DaxPrintSettings settings;
    QtbConfigGroup *group = store.get_group("printer");
    if (!group)
        return settings;
    // The field still holds its default here and is passed as the fallback, so the initialisers in
    // the struct are the one place to change a default.
    settings.print_page_header = group->read_bool("print_page_header", settings.print_page_header);
    settings.syntax_hl = group->read_bool("syntax_hl", settings.syntax_hl);
    // The key differs from the field's name. write() uses the same spelling; changing it in one
    // place alone would lose the stored value.
    settings.line_numbers = group->read_bool("print_line_numbers", settings.line_numbers);
    settings.wrap_long_lines = group->read_bool("wrap_long_lines", settings.wrap_long_lines);
    settings.indent_wrapped_lines = group->read_bool("indent_wrapped_lines", settings.indent_wrapped_lines);
    settings.try_line_break_at_whitespace =
        group->read_bool("try_line_break_at_whitespace", settings.try_line_break_at_whitespace);
    settings.print_bookmarks = group->read_bool("print_bookmarks", settings.print_bookmarks);
    settings.top_margin = group->read_int("top_margin", settings.top_margin);
    settings.bottom_margin = group->read_int("bottom_margin", settings.bottom_margin);
    settings.left_margin = group->read_int("left_margin", settings.left_margin);
    settings.right_margin = group->read_int("right_margin", settings.right_margin);
    return settings;
}

void DaxPrintSettings::write(QtbConfig &store) const
{
    QtbConfigGroup &group = *store.get_or_add_group("printer");
    group.write_int("top_margin", top_margin);
    group.write_int("bottom_margin", bottom_margin);
    group.write_int("left_margin", left_margin);
    group.write_int("right_margin", right_margin);
    group.write_bool("print_page_header", print_page_header);
    group.write_bool("syntax_hl", syntax_hl);
    group.write_bool("print_line_numbers", line_numbers);
    group.write_bool("print_bookmarks", print_bookmarks);
    group.write_bool("wrap_long_lines", wrap_long_lines);
    group.write_bool("indent_wrapped_lines", indent_wrapped_lines);
    group.write_bool("try_line_break_at_whitespace", try_line_break_at_whitespace);
}
