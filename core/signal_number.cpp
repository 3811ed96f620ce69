#include "core/signal_number.h"

#include "core/signal_record.h"
#include "settings/text_util.h"

#include <algorithm>
#include <cmath>
#include <charconv>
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

WholeNumber power_of_ten(int places)
{
    WholeNumber power = 1;
    for (int i = 0; i < places; ++i)
        power *= 10;
    return power;
}

namespace {

// digits * 10^exponent (digits >= 0, exponent >= 0) where it lies below
// 2^126, the whole numbers a SignalNumber holds.
bool whole_of_digits(WholeNumber digits, long exponent, WholeNumber &whole)
{
    if (exponent < 0 || exponent > 38 || digits > WholeNumber(whole_number_limit) / power_of_ten(int(exponent)))
        return false;
    whole = digits * power_of_ten(int(exponent));
    return true;
}

} // namespace

SignalNumber SignalNumber::of_whole(WholeNumber value)
{
    SignalNumber number;
    number.m_scaled = value;
    return number;
}

SignalNumber SignalNumber::of_decimal(WholeNumber scaled, int places)
{
    // Trailing zeros dropped, so one value has one form.
    while (places > 0 && scaled % 10 == 0) {
        scaled /= 10;
        --places;
    }
    SignalNumber number;
    number.m_scaled = scaled;
    number.m_places = places;
    return number;
}

SignalNumber SignalNumber::of_shortest(double value)
{
    if (!std::isfinite(value))
        return of_double(value);
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    // "d.ddde<exponent>": the digits and the power of ten of the last one.
    const std::string written(text, result.ptr);
    const size_t e = written.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (written[i] >= '0' && written[i] <= '9')
            digits += written[i];
    const int fraction_digits = int(digits.size()) - 1;
    const int places = fraction_digits - std::atoi(written.c_str() + e + 1);
    if (places > max_places)
        return of_double(value);
    WholeNumber scaled = 0;
    for (const char digit : digits)
        scaled = scaled * 10 + (digit - '0');
    if (places < 0) {
        // The digits as written, as a typed "1.23e23" reads, not the
        // double's own whole number.
        WholeNumber whole = 0;
        if (!whole_of_digits(scaled, -places, whole))
            return of_double(value);
        return of_whole(value < 0 ? -whole : whole);
    }
    return of_decimal(value < 0 ? -scaled : scaled, places);
}
SignalNumber SignalNumber::of_double(double value)
{
    if (std::fabs(value) < whole_number_limit && std::trunc(value) == value)
        return of_whole(WholeNumber(value));
    SignalNumber number;
    number.m_exact = false;
    number.m_number = value;
    return number;
}

bool SignalNumber::scaled_to(int places, WholeNumber &scaled) const
{
    constexpr WholeNumber limit = WholeNumber(1) << 120;
    if (!m_exact || places < m_places || places > max_places)
        return false;
    const WholeNumber factor = power_of_ten(places - m_places);
    if (m_scaled > limit / factor || m_scaled < -limit / factor)
        return false;
    scaled = m_scaled * factor;
    return true;
}

double SignalNumber::to_double() const
{
    if (!m_exact)
        return m_number;
    if (m_places == 0)
        return double(m_scaled);
    // Up to 2^53 the quotient of two exact doubles is the nearest double;
    // past it the decimal's digits give it.
    constexpr WholeNumber exact_in_double = WholeNumber(1) << 53;
    if (m_scaled <= exact_in_double && m_scaled >= -exact_in_double)
        return double(m_scaled) / double(power_of_ten(m_places));
    return c_locale_strtod(text().c_str(), nullptr);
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
    return read_decimal(trimmed, number);
}

bool SignalNumber::read_decimal(const std::string &text, SignalNumber &number)
{
    // [sign] digits [. digits] [e|E [sign] digits], with a digit before or
    // after the point. strtod would also take "nan", "inf" and hexadecimal
    // floats, which are no value a signal takes.
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    // The digits up to 10^36 are kept exactly: coefficient * 10^exponent.
    // A digit past them is dropped; `dropped` tells whether one was not 0.
    const WholeNumber kept_below = power_of_ten(36);
    WholeNumber coefficient = 0;
    long exponent = 0;
    bool dropped = false;
    int digits = 0;
    const auto take_digits = [&](bool fraction) {
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            const int digit = text[at] - '0';
            if (coefficient < kept_below) {
                coefficient = coefficient * 10 + digit;
                exponent -= fraction ? 1 : 0;
            } else {
                dropped = dropped || digit != 0;
                exponent += fraction ? 0 : 1;
            }
        }
    };
    take_digits(false);
    if (at < text.size() && text[at] == '.') {
        ++at;
        take_digits(true);
    }
    if (digits == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool exponent_negative = at < text.size() && text[at] == '-';
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        long written = 0;
        const size_t first = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
            written = std::min(written * 10 + (text[at] - '0'), 100000L); // far past any double
        if (at == first)
            return false;
        exponent += exponent_negative ? -written : written;
    }
    if (at != text.size())
        return false;
    char *stop = nullptr;
    const double nearest = c_locale_strtod(text.c_str(), &stop);
    if (!std::isfinite(nearest))
        return false;

    while (coefficient != 0 && coefficient % 10 == 0) {
        coefficient /= 10;
        ++exponent;
    }
    if (coefficient == 0 && !dropped) {
        number = of_whole(0);
        return true;
    }
    WholeNumber whole = 0;
    if (!dropped && whole_of_digits(coefficient, exponent, whole)) {
        number = of_whole(negative ? -whole : whole);
        return true;
    }
    if (!dropped && exponent < 0 && exponent >= -max_places) {
        number = of_decimal(negative ? -coefficient : coefficient, int(-exponent));
        return true;
    }
    // More places than kept, more digits than kept, or too large for a
    // whole number: the nearest double. A number of places beyond those kept
    // (its last digit is not 0) or of digits dropped is told as no whole
    // number, even where its double is one ("1.0000000000000000001").
    number = of_double(nearest);
    if (exponent < 0 || dropped) {
        number.m_exact = false;
        number.m_number = nearest;
    }
    return true;
}

WholeNumber SignalNumber::truncated() const
{
    if (m_exact)
        return m_scaled / power_of_ten(m_places); // toward zero
    if (std::isnan(m_number))
        return 0;
    return WholeNumber(std::clamp(std::trunc(m_number), -whole_number_limit, whole_number_limit));
}

std::string SignalNumber::text() const
{
    if (!m_exact)
        return format_number(m_number);
    std::string text = format_number(m_scaled < 0 ? -m_scaled : m_scaled);
    if (m_places > 0) {
        if (int(text.size()) <= m_places)
            text.insert(0, size_t(m_places + 1) - text.size(), '0');
        text.insert(text.size() - size_t(m_places), 1, '.');
    }
    return m_scaled < 0 ? '-' + text : text;
}

bool DecimalLinear::set(double linear_factor, double linear_offset)
{
    const SignalNumber decimal_factor = SignalNumber::of_shortest(linear_factor);
    const SignalNumber decimal_offset = SignalNumber::of_shortest(linear_offset);
    const int common = std::max(decimal_factor.places(), decimal_offset.places());
    // Coefficients below 2^60 keep a raw value of 64 bits times them within
    // the whole numbers.
    constexpr WholeNumber largest = WholeNumber(1) << 60;
    WholeNumber scaled_factor = 0, scaled_offset = 0;
    if (!decimal_factor.scaled_to(common, scaled_factor) || !decimal_offset.scaled_to(common, scaled_offset) ||
        scaled_factor == 0 || scaled_factor > largest || scaled_factor < -largest || scaled_offset > largest ||
        scaled_offset < -largest)
        return false;
    places = common;
    factor = scaled_factor;
    offset = scaled_offset;
    return true;
}

WholeNumber DecimalLinear::raw_of_scaled(WholeNumber physical) const
{
    const WholeNumber numerator = physical - offset;
    WholeNumber quotient = numerator / factor;
    const WholeNumber remainder = numerator % factor;
    const WholeNumber twice = 2 * (remainder < 0 ? -remainder : remainder);
    if (twice >= (factor < 0 ? -factor : factor))
        quotient += (numerator < 0) != (factor < 0) ? -1 : 1;
    return quotient;
}

bool DecimalLinear::raw_of_number(const SignalNumber &physical, WholeNumber &raw) const
{
    const int common = std::max(places, physical.places());
    WholeNumber scaled = 0;
    if (!physical.scaled_to(common, scaled))
        return false;
    // The coefficients at the decimal's places (raw_of_scaled reads only
    // them): below 2^60 * 10^18, within the whole numbers.
    const WholeNumber step = power_of_ten(common - places);
    DecimalLinear at_common = *this;
    at_common.factor = factor * step;
    at_common.offset = offset * step;
    raw = at_common.raw_of_scaled(scaled);
    return true;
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
