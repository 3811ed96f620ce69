#pragma once
// The tokens of an IEEE-695 object module: functions, variable letters,
// commands, strings and integers, each one or a few bytes of the file.
//
// Bytes 00 to 7F are a string (length byte, then the characters) where the
// reader expects a name, and a small integer where it expects a number, so
// the reader names the context of every token it asks for.
#include <cstddef>
#include <cstdint>
#include <string>

enum Ieee695Token : int {
    // A0 to BF: functions, code = byte - A0.
    kIeeeF = 0,
    kIeeeT,
    kIeeeAbs,
    kIeeeNeg,
    kIeeeNot,
    kIeeeSum,
    kIeeeSub,
    kIeeeDiv,
    kIeeeMul,
    kIeeeMax,
    kIeeeMin,
    kIeeeMod,
    kIeeeLt,
    kIeeeGt,
    kIeeeEq,
    kIeeeNe,
    kIeeeAnd,
    kIeeeOr,
    kIeeeXor,
    kIeeeExt,
    kIeeeIns,
    kIeeeErr,
    kIeeeIf,
    kIeeeElse,
    kIeeeEnd,
    kIeeeIsDef,
    kIeeeBraceOpen = 30,
    kIeeeBraceClose = 31,
    // C0 to DF: variable letters, code = byte - C0 + 32 (A is 33).
    kIeeeVariableA = 33,
    kIeeeVariableZ = 58,
    // E0 to FF: commands, code = byte - E0 + 64.
    kIeeeMB = 64,
    kIeeeME,
    kIeeeAS,
    kIeeeIR,
    kIeeeLR,
    kIeeeSB,
    kIeeeST,
    kIeeeSA,
    kIeeeNI,
    kIeeeNX,
    kIeeeCO,
    kIeeeDT,
    kIeeeAD,
    kIeeeLD,
    kIeeeCSSum,
    kIeeeCS,
    kIeeeNN,
    kIeeeAT,
    kIeeeTY,
    kIeeeRI,
    kIeeeWX,
    kIeeeLI,
    kIeeeLX,
    kIeeeRE,
    kIeeeF8,
    kIeeeF9,
    kIeeeString = 96,
    kIeeeInteger = 97,
    kIeeeIntegerOmitted = 98,
    kIeeeEof = 99,
};

// The variable token of a letter ('A' to 'Z').
constexpr int ieee695_variable(char letter)
{
    return kIeeeVariableA + (letter - 'A');
}

// Of the letters A to Z only these carry an index.
bool ieee695_variable_is_indexed(int token);

// "TT_..." for the token codes of the format, "???" for any other.
const char *ieee695_token_name(int token);

class Ieee695Lexer
{
public:
    enum Context { kNameContext, kNumberContext };

    // Lexes [begin, end), which must outlive the lexer.
    Ieee695Lexer(const unsigned char *begin, const unsigned char *end) : m_pos(begin), m_end(end) {}

    // Reads the next token and makes it current; kIeeeEof at the end of the
    // bytes or inside a token cut off by it. Bytes 90 to 9F are no token of
    // the format and are passed over.
    int next(Context context);

    int token() const { return m_token; }
    // Of an integer token: its low 32 bits.
    uint32_t value() const { return m_value; }
    // Of a string token.
    const std::string &text() const { return m_text; }

private:
    const unsigned char *m_pos;
    const unsigned char *m_end;
    int m_token = kIeeeEof;
    uint32_t m_value = 0;
    std::string m_text;
};
