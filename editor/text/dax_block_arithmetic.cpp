// The marked block as data: the sum of the numbers on its lines, a
// least-squares fit of the number pairs on its lines, and the shift of a line
// block by one column. Numbers are read and written with a decimal point
// whatever the process locale is: the GUI toolkit takes the numeric locale
// from the environment, and under a decimal-comma locale "2.5" would read as 2.

#include "editor/text/dax_text.h"

#include "settings/debug_trace.h"
#include "settings/text_util.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool is_space_or_tab(char c)
{
    return c == ' ' || c == '\t';
}

bool starts_number(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool is_c_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value that atof gives for the piece (up to end) in the C locale. Plain
// decimals ("-12.375") with at most 2^53 as their digits and at most 22
// decimals are read here: the digits and the power of ten are then exact
// doubles, and one division rounds as strtod does. Anything else (exponents,
// hexadecimal, "inf", long digit strings) goes to strtod.
double read_number(const char *at, const char *end)
{
    static const double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t exact_limit = uint64_t(1) << 53;
    const char *const start = at;
    while (at < end && is_c_space(*at))
        ++at;
    const bool negative = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+'))
        ++at;
    uint64_t digits = 0;
    int decimals = 0, count = 0;
    bool exact = true, point = false;
    for (; at < end; ++at) {
        if (*at == '.' && !point) {
            point = true;
            continue;
        }
        if (*at < '0' || *at > '9')
            break;
        ++count;
        digits = digits * 10 + uint64_t(*at - '0');
        decimals += point;
        exact = exact && digits <= exact_limit && decimals <= 22;
        if (!exact)
            break;
    }
    const bool plain = exact && count > 0 &&
        (at == end || (*at != 'e' && *at != 'E' && *at != 'x' && *at != 'X'));
    if (!plain)
        return c_locale_atof(std::string(start, end).c_str());
    const double value = double(digits) / powers_of_ten[decimals];
    return negative ? -value : value;
}

// The piece with its thousands points dropped and its decimal comma made a
// point ("1.234,5" gives "1234.5"), at most 200 characters of it.
std::string decimal_comma_copy(const char *text, int length)
{
    std::string copy;
    for (const char *at = text; at < text + length && copy.size() < 200; ++at) {
        if (*at != '.')
            copy += *at == ',' ? '.' : *at;
    }
    return copy;
}

struct Points
{
    std::vector<double> x, y;
};

// A point from a line that starts (after blanks) with a number followed,
// after blanks, by a second one; false for other lines.
bool read_point(const std::string &line, double &x, double &y)
{
    const char *at = line.c_str();
    while (is_space_or_tab(*at))
        ++at;
    const bool has_x = starts_number(*at);
    x = has_x ? c_locale_atof(at) : 0.0;
    while (*at && !is_space_or_tab(*at))
        ++at;
    while (is_space_or_tab(*at))
        ++at;
    const bool has_y = starts_number(*at);
    y = has_y ? c_locale_atof(at) : 0.0;
    if (debug_trace_enabled()) {
        debug_trace("DaxText::fit_curve: s2='%s' x=%s y=%s", at, c_locale_format_lf(x).c_str(),
                    c_locale_format_lf(y).c_str());
    }
    return has_x && has_y;
}

// a + b * x through the points; false when their x do not differ.
bool fit_line(const std::vector<double> &x, const std::vector<double> &y, double &a, double &b)
{
    bool all_equal = true;
    double sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        all_equal = all_equal && x[i] == x[0];
        sx += x[i];
        sxx += x[i] * x[i];
        sy += y[i];
        sxy += x[i] * y[i];
    }
    const double n = double(x.size());
    const double d = n * sxx - sx * sx;
    if (all_equal || d == 0)
        return false;
    b = (n * sxy - sy * sx) / d;
    a = (sxx * sy - sxy * sx) / d;
    return true;
}

// c2 * x^2 + c1 * x + c0 from the normal equations by Cramer's rule; all
// three 0 when their determinant is.
struct Parabola
{
    double c2 = 0, c1 = 0, c0 = 0;
};

Parabola fit_parabola(const std::vector<double> &x, const std::vector<double> &y)
{
    double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double x2 = x[i] * x[i];
        sx += x[i];
        sx2 += x2;
        sx3 += x2 * x[i];
        sx4 += x2 * x2;
        sy += y[i];
        sxy += x[i] * y[i];
        sx2y += x2 * y[i];
    }
    const double n = double(x.size());
    // | n   sx  sx2 |   | c0 |   | sy   |
    // | sx  sx2 sx3 | * | c1 | = | sxy  |
    // | sx2 sx3 sx4 |   | c2 |   | sx2y |
    const double det = n * (sx2 * sx4 - sx3 * sx3) - sx * (sx * sx4 - sx3 * sx2) + sx2 * (sx * sx3 - sx2 * sx2);
    if (det == 0)
        return {};
    Parabola parabola;
    parabola.c0 = (sy * (sx2 * sx4 - sx3 * sx3) - sx * (sxy * sx4 - sx3 * sx2y) + sx2 * (sxy * sx3 - sx2 * sx2y)) / det;
    parabola.c1 = (n * (sxy * sx4 - sx2y * sx3) - sy * (sx * sx4 - sx3 * sx2) + sx2 * (sx * sx2y - sxy * sx2)) / det;
    parabola.c2 = (n * (sx2 * sx2y - sx3 * sxy) - sx * (sx * sx2y - sxy * sx2) + sy * (sx * sx3 - sx2 * sx2)) / det;
    return parabola;
}

// The fitted function as text; empty when the points do not determine one.
std::string fit_text(DaxCurveFit fit, Points &points)
{
    std::vector<double> &x = points.x, &y = points.y;
    if (x.size() < 2 || (fit == DaxFitQuadratic && x.size() < 3))
        return std::string();
    const auto lf = c_locale_format_lf;
    if (fit == DaxFitQuadratic) {
        const Parabola parabola = fit_parabola(x, y);
        return "f(x) = " + lf(parabola.c2) + " * x^2 + " + lf(parabola.c1) + " * x + " + lf(parabola.c0);
    }
    if (fit == DaxFitReciprocal) {
        for (double &value : x)
            value = value == 0 ? 9.9999e+99 : 1 / value;
    }
    if (fit == DaxFitExponential) {
        for (double &value : y) {
            if (!(value > 0))
                return std::string(); // no logarithm
            value = std::log(value);
        }
    }
    double a, b;
    if (!fit_line(x, y, a, b))
        return std::string();
    switch (fit) {
    case DaxFitExponential:
        return "f(x) = " + lf(std::exp(a)) + " * e ^ (" + lf(b) + " * x)";
    case DaxFitReciprocal:
        return "f(x) = " + lf(a) + " + " + lf(b) + " * 1/x";
    default:
        return "f(x) = " + lf(a) + " + " + lf(b) + " * x";
    }
}

} // namespace

int DaxText::insert_result(const std::string &result)
{
    cursor_to_character_start();
    const unsigned char mode = *s_insert_mode;
    *s_insert_mode = 1;
    const int inserted = insert_string(result.c_str(), false);
    *s_insert_mode = mode;
    return inserted;
}

int DaxText::sum_block(bool decimal_comma)
{
    if (!has_block())
        return 0;
    double sum = 0;
    for_each_block_piece([&](const char *text, int length) {
        if (decimal_comma) {
            const std::string copy = decimal_comma_copy(text, length);
            sum += read_number(copy.data(), copy.data() + copy.size());
        } else {
            sum += read_number(text, text + length);
        }
    });
    return insert_result(c_locale_format_lf(sum));
}

int DaxText::fit_curve(DaxCurveFit fit)
{
    int lines = 0;
    Points points;
    for_each_block_piece([&](const char *text, int length) {
        ++lines;
        double x, y;
        if (read_point(std::string(text, size_t(length)), x, y)) {
            points.x.push_back(x);
            points.y.push_back(y);
        }
    });
    if (lines < 2)
        return 0;
    const std::string result = fit_text(fit, points);
    return result.empty() ? 0 : insert_result(result);
}

int DaxText::shift_block(DaxDirection direction)
{
    if (block_kind() != DaxLineBlock || m_read_only)
        return 0;
    if (!commit_line())
        return -1;
    const DaxBlockExtent block = block_extent();
    const bool left = direction == DaxLeft;
    if (left) {
        // Text in column 1 would be lost.
        const DaxTextLine *line = node_at(block.start_line);
        for (int n = block.start_line; n <= block.end_line && line; ++n, line = line->next) {
            if (line->length > 0 && !is_space_or_tab(line->text()[0]))
                return 0;
        }
    }
    const DaxViewPlace place = view_place();
    const unsigned char mode = *s_insert_mode;
    *s_insert_mode = 1;
    m_laying_fill = true; // the whole line moves by one column, TABs with their fill
    begin_change();
    record_position(); // undo brings the cursor back here
    int result = 0;
    for (int n = block.start_line; n <= block.end_line && n <= m_line_count && result == 0; ++n) {
        cursor_line(n);
        cursor_column(1);
        if (!left && current_length() == 0)
            continue; // an empty line gains no blank
        result = left ? delete_chars(1) : insert_string(" ", false);
    }
    m_laying_fill = false;
    *s_insert_mode = mode;
    restore_view(place);
    end_group();
    return result;
}
