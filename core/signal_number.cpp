#include "core/signal_number.h"

#include "core/signal_record.h"
#include "settings/text_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// 2^126: every double this large or larger is whole, and a WholeNumber
// holds every whole number below it with its sign.
constexpr double whole_number_limit = 85070591730234615865843651857942052864.0;

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

SignalNumber SignalNumber::of_whole(WholeNumber value)
{
    SignalNumber number;
    number.m_whole = value;
    return number;
}

SignalNumber SignalNumber::of_double(double value)
{
    if (std::fabs(value) < whole_number_limit && std::trunc(value) == value)
        return of_whole(WholeNumber(value));
    SignalNumber number;
    number.m_is_whole = false;
    number.m_number = value;
    return number;
}

SignalNumber SignalNumber::of_value(const SignalValue &value)
{
    WholeNumber whole = 0;
    return value.whole_number(whole) ? of_whole(whole) : of_double(value.to_double());
}

bool SignalNumber::read(const std::string &text, SignalNumber &number)
{
    size_t first = 0, end = text.size();
    while (first < end && is_blank(text[first]))
        ++first;
    while (end > first && is_blank(text[end - 1]))
        --end;
    const std::string trimmed = text.substr(first, end - first);
    if (trimmed.empty() || trimmed.find_first_of(" \t") != std::string::npos)
        return false;
    // A whole number held at the reader's end (2^127 - 1) is no longer the
    // one typed: it is read as a double below.
    constexpr unsigned __int128 held_magnitude = ~(unsigned __int128)0 >> 1;
    WholeNumberText whole;
    if (parse_whole_number_text(trimmed.c_str(), whole) && whole.magnitude != held_magnitude) {
        const WholeNumber magnitude = WholeNumber(whole.magnitude);
        number = of_whole(whole.negative ? -magnitude : magnitude);
        return true;
    }
    // A decimal number with a point or an exponent, read whole; strtod
    // would also take "nan", "inf" and hexadecimal floats, which are no
    // value a signal takes.
    if (trimmed.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return false;
    char *stop = nullptr;
    const double value = c_locale_strtod(trimmed.c_str(), &stop);
    if (stop != trimmed.c_str() + trimmed.size() || !std::isfinite(value))
        return false;
    number = of_double(value);
    return true;
}

WholeNumber SignalNumber::truncated() const
{
    if (m_is_whole)
        return m_whole;
    if (std::isnan(m_number))
        return 0;
    return WholeNumber(std::clamp(std::trunc(m_number), -whole_number_limit, whole_number_limit));
}

std::string SignalNumber::text() const
{
    return m_is_whole ? format_number(m_whole) : format_number(m_number);
}

WholeNumber held_to_range(const SignalNumber &number, WholeNumber lowest, WholeNumber highest, bool &held)
{
    const WholeNumber whole = number.truncated();
    held = !number.is_number() || whole < lowest || whole > highest;
    return std::clamp(whole, lowest, highest);
}

std::string held_value_warning(const std::string &signal_name, const SignalNumber &asked, const SignalNumber &sent,
                               HeldTo held_to)
{
    const char *what = held_to == HeldTo::limits ? "lies outside its limits" : "is beyond its raw range";
    return "Value " + asked.text() + " of signal '" + signal_name + "' " + what + ": sent as " + sent.text();
}
