/*
 * Cuts the bytes of a module into tokens and gives token codes their printable names. A call of
 * next() takes one token's bytes, moves m_pos past them and leaves the code in m_token. Integers
 * also set m_value and strings m_text, which otherwise keep what an earlier token left there. The
 * named codes of a group run without gaps, so a subtraction turns a code into a table index.
 */
#include "description/symbols/ieee695_lexer.h"

namespace {

// Kept in the order of the enum, as the code is the index: kIeeeSum is 5 and finds TT_F_SUM.
const char *const kFunctionNames[] = {
    "TT_F_F",   "TT_F_T",   "TT_F_ABS", "TT_F_NEG", "TT_F_NOT", "TT_F_SUM", "TT_F_SUB", "TT_F_DIV", "TT_F_MUL",
    "TT_F_MAX", "TT_F_MIN", "TT_F_MOD", "TT_F_LT",  "TT_F_GT",  "TT_F_EG",  "TT_F_NE",  "TT_F_AND", "TT_F_OR",
    "TT_F_XOR", "TT_F_EXT", "TT_F_INS", "TT_F_ERR", "TT_F_IF",  "TT_F_ELS", "TT_F_END", "TT_F_ISDEF",
};

const char *const kVariableNames[] = {
    "TT_I_A", "TT_I_B", "TT_I_C", "TT_I_D", "TT_I_E", "TT_I_F", "TT_I_G", "TT_I_H", "TT_I_I",
    "TT_I_J", "TT_I_K", "TT_I_L", "TT_I_M", "TT_I_N", "TT_I_O", "TT_I_P", "TT_I_Q", "TT_I_R",
    "TT_I_S", "TT_I_T", "TT_I_U", "TT_I_V", "TT_I_W", "TT_I_X", "TT_I_Y", "TT_I_Z",
};

const char *const kCommandNames[] = {
    "TT_C_MB", "TT_C_ME", "TT_C_AS", "TT_C_IR", "TT_C_LR", "TT_C_SB",     "TT_C_ST", "TT_C_SA", "TT_C_NI",
    "TT_C_NX", "TT_C_CO", "TT_C_DT", "TT_C_AD", "TT_C_LD", "TT_C_CS_SUM", "TT_C_CS", "TT_C_NN", "TT_C_AT",
    "TT_C_TY", "TT_C_RI", "TT_C_WX", "TT_C_LI", "TT_C_LX", "TT_C_RE",     "TT_C_F8", "TT_C_F9",
};

} // namespace

bool ieee695_variable_is_indexed(int token)
{
    // The reader takes an index integer after these letters only, so a change here shifts where it
    // looks for the next token.
    for (char letter : {'I', 'L', 'N', 'P', 'R', 'S', 'W', 'X'})
        if (token == ieee695_variable(letter))
            return true;
    return false;
}

const char *ieee695_token_name(int token)
{
    if (token >= kIeeeF && token <= kIeeeIsDef)
        return kFunctionNames[token - kIeeeF];
    if (token == kIeeeBraceOpen)
        return "TT_F_BRACE_OPEN";
    if (token == kIeeeBraceClose)
        return "TT_F_BRACE_CLOSE";
    if (token >= kIeeeVariableA && token <= kIeeeVariableZ)
        return kVariableNames[token - kIeeeVariableA];
    if (token >= kIeeeMB && token <= kIeeeF9)
        return kCommandNames[token - kIeeeMB];
    if (token == kIeeeString)
        return "TT_STRING";
    if (token == kIeeeInteger)
        return "TT_INTEGER";
    if (token == kIeeeIntegerOmitted)
        return "TT_INTEGER_OMITTED";
    return "???";
}

int Ieee695Lexer::next(Context context)
{
    for (;;) {
        if (m_pos >= m_end)
            return m_token = kIeeeEof;
        const unsigned byte = *m_pos++;
        if (byte <= 0x7F) {
            // Byte 05 is the integer 5 here, but in a name context it announces five characters.
            if (context == kNumberContext) {
                m_value = byte;
                return m_token = kIeeeInteger;
            }
            // The string's characters follow its length byte; a string cut
            // off by the end of the file is the end of the file.
            if (static_cast<size_t>(m_end - m_pos) < byte) {
                // With m_pos at the end, later calls keep answering kIeeeEof.
                m_pos = m_end;
                return m_token = kIeeeEof;
            }
            m_text.assign(reinterpret_cast<const char *>(m_pos), byte);
            m_pos += byte;
            return m_token = kIeeeString;
        }
        if (byte == 0x80)
            return m_token = kIeeeIntegerOmitted;
        if (byte <= 0x8F) {
            // 82 12 34 has a length of 2 and gives 0x1234, most significant byte first.
            const size_t length = byte - 0x80;
            if (static_cast<size_t>(m_end - m_pos) < length) {
                m_pos = m_end;
                return m_token = kIeeeEof;
            }
            uint32_t value = 0;
            for (size_t i = 0; i < length; ++i)
                value = (value << 8) | *m_pos++; // only the low 32 bits stay
            m_value = value;
            return m_token = kIeeeInteger;
        }
        if (byte <= 0x9F)
            continue;
        if (byte <= 0xBF)
            return m_token = static_cast<int>(byte - 0xA0);
        if (byte <= 0xDF)
            return m_token = static_cast<int>(byte - 0xC0 + 32);
        // FF gives 95, so no command byte reaches kIeeeString at 96.
        return m_token = static_cast<int>(byte - 0xE0 + 64);
    }
}
