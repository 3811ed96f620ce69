#pragma once
// What the DBC reader and writer share of the format.
#include "settings/text_util.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace dbc_detail {

// The node name that stands for no node.
constexpr char no_node[] = "Vector__XXX";

// Division and remainder rounding toward minus infinity, so that start bits
// beyond byte 7 (CAN FD) convert like the others.
inline int64_t floor_div(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

inline int64_t floor_mod(int64_t a, int64_t b)
{
    return a - b * floor_div(a, b);
}

// Appends a double as DBC text that reads back as the same double, in the
// "C" locale's form whatever the process locale: the 11 significant digits
// of "%.11g" where they carry the value, else as many more (up to 17) as it
// takes, so that 1.7976931348623157e+308 stays finite. An infinity, which
// no digits reach, is written as a number beyond the double range, which
// reads back as that infinity; NaN, which no number reads as, as 0.
inline void append_number(std::string &out, double value)
{
    if (std::isnan(value)) {
        out += '0';
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "1e+309" : "-1e+309";
        return;
    }
    char buffer[32];
    for (int precision = 11;; ++precision) {
        char *end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision).ptr;
        double read_back = 0.0;
        const bool exact = std::from_chars(buffer, end, read_back).ec == std::errc() && read_back == value;
        if (exact || precision == 17) {
            out.append(buffer, end);
            return;
        }
    }
}

// Appends a text as a DBC string: in double quotes, with the escapes the
// reader turns back into the bytes.
inline void append_quoted(std::string &out, const std::string &text)
{
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A backslash at the end would escape the closing quote and run
        // the string on into the statements after it; it is written like
        // a control byte and reads back as those three characters.
        if (c == '\\' && i + 1 == text.size()) {
            out += "\\5c";
            continue;
        }
        switch (c) {
        case '\n':
            out += '\n';
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (c < 0x20)
                out += '\\' + hex_string(c, 2);
            else
                out += static_cast<char>(c);
        }
    }
    out += '"';
}

} // namespace dbc_detail
