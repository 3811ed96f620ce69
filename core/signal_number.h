#pragma once
// The one road by which a number given to a signal becomes its raw value,
// whoever gives it: a text typed into a cell or an edit field, a double a
// script assigns, the position of a control. A whole number stays exact far
// past 64 bits (2^64 is told from 2^64 - 1), a text that is no number is
// refused where it was typed, and a value beyond what the signal holds is
// held to it with one warning that names both numbers.
#include "core/whole_number.h"

#include <string>

struct SignalValue;

// 10^places for 0 to 18 places.
WholeNumber power_of_ten(int places);

class SignalNumber
{
public:
    // The most decimal places an exact decimal keeps.
    static constexpr int max_places = 18;

    SignalNumber() = default;
    static SignalNumber of_whole(WholeNumber value);
    // The exact decimal scaled / 10^places (0 to max_places places).
    static SignalNumber of_decimal(WholeNumber scaled, int places);
    // The decimal of the fewest significant digits that reads back as the
    // double ("0.1" for the double nearest 0.1): the coefficient a file
    // wrote as that text. A double whose decimal needs more than max_places
    // places stays a double.
    static SignalNumber of_shortest(double value);
    // A whole double is its whole number (exactly: a double that large is
    // whole, and a WholeNumber holds it up to 2^126); another double (a
    // fraction, NaN, an infinity, one past 2^126) stays as it is.
    static SignalNumber of_double(double value);
    // The number of a value record: the whole number that a record of one
    // carries exactly (SignalValue::whole_number), else its double.
    static SignalNumber of_value(const SignalValue &value);
    // Reads a typed text. A whole number as the tune window's field writes
    // it (decimal "-42", hexadecimal "1fh" or "0x1f", binary "101b"), else a
    // decimal number with a point or an exponent ("4660.5", "1e3"), with
    // blanks around it. A decimal is read from its digits, never through a
    // double: "4503599627370497.5" is that decimal exactly, "1e3" the whole
    // number 1000; one of more than max_places places (or more than 36
    // digits) is its nearest double, and no whole number where it has a
    // fraction. False, and nothing read, for any other text: an
    // empty one, a word, trailing characters ("12abc"), NaN and infinities.
    static bool read(const std::string &text, SignalNumber &number);

    bool is_whole() const { return m_exact && m_places == 0; }
    // The whole number (only meaningful where is_whole).
    WholeNumber whole() const { return m_scaled; }
    // An exact decimal (a whole number among them): scaled() / 10^places().
    bool is_exact() const { return m_exact; }
    WholeNumber scaled() const { return m_scaled; }
    int places() const { return m_places; }
    // The exact decimal scaled to `places` places (no fewer than it has);
    // false for a double and where the scaled number would pass 2^120.
    bool scaled_to(int places, WholeNumber &scaled) const;
    double to_double() const;
    // Whether it is a number at all (NaN is not).
    bool is_number() const { return m_exact || m_number == m_number; }
    // The whole part toward zero: a whole number itself, a double truncated
    // and held to +-2^126; NaN has none and gives 0.
    WholeNumber truncated() const;
    // All the digits that tell it apart (format_number).
    std::string text() const;

private:
    // The decimal text left when no whole number reads (blanks trimmed).
    static bool read_decimal(const std::string &text, SignalNumber &number);

    bool m_exact = true;
    WholeNumber m_scaled = 0;
    int m_places = 0;
    double m_number = 0.0;
};

// A linear conversion (physical = raw * factor + offset) whose factor and
// offset are short decimals, as description files write them (0.5, 0.01):
// each raw whole number stands for a decimal of `places` places exactly,
// past 2^53 too, and a decimal goes back to its nearest raw value exactly.
struct DecimalLinear
{
    int places = 0;
    WholeNumber factor = 0; // the coefficients scaled by 10^places
    WholeNumber offset = 0;

    // False where the coefficients have no such decimal (a factor of 0
    // among them, or one too long to keep a 64-bit raw value's product
    // within the whole numbers).
    bool set(double linear_factor, double linear_offset);
    // The physical decimal of a raw whole number, scaled by 10^places.
    WholeNumber physical_scaled(WholeNumber raw) const { return raw * factor + offset; }
    // The raw whole number nearest a physical decimal scaled by 10^places
    // (ties away from zero, as std::round rounds).
    WholeNumber raw_of_scaled(WholeNumber physical) const;
    // The raw whole number nearest an exact physical decimal of any number
    // of places, by the same rule; false for a double and where the decimal
    // scaled to the places of both passes 2^120.
    bool raw_of_number(const SignalNumber &physical, WholeNumber &raw) const;
};

// The number, truncated toward zero, held to the whole numbers lowest to
// highest; `held` tells whether it lay beyond them (NaN, which no range
// holds, gives lowest or 0 as the range allows, held).
WholeNumber held_to_range(const SignalNumber &number, WholeNumber lowest, WholeNumber highest, bool &held);

// What a held value was held to.
enum class HeldTo { raw_range, limits };
// The one warning of a value held: "Value <asked> of signal '<name>' is
// beyond its raw range: sent as <sent>", or "... lies outside its limits:
// sent as <sent>", both numbers with all their digits.
std::string held_value_warning(const std::string &signal_name, const SignalNumber &asked, const SignalNumber &sent,
                               HeldTo held_to = HeldTo::raw_range);
