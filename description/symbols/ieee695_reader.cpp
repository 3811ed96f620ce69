/*
 * Walks through an object module record by record and collects names and values of its I- and
 * N-variables. read() loads the whole file, puts a lexer over it, lets read_header() take MB and
 * AD and then calls read_record() until ME is current. A record method starts with its command
 * token current and, on success, leaves the first token it did not use current, which is how the
 * next record is found. NI and NN records supply names and AS records supply values; both reach
 * the same table entry through its index, so they may come in either order.
 */
#include "description/symbols/ieee695_reader.h"

#include "description/file_bytes.h"
#include "settings/debug_trace.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using Context = Ieee695Lexer::Context;
constexpr Context kName = Ieee695Lexer::kNameContext;
constexpr Context kNumber = Ieee695Lexer::kNumberContext;

bool is_variable(int token)
{
    return token >= kIeeeVariableA && token <= kIeeeVariableZ;
}

bool is_command(int token)
{
    return token >= kIeeeMB && token <= kIeeeF9;
}

// Folds every bit above the low 24 back in, so that long names spread over
// the buckets as well as short ones.
uint32_t name_hash(const std::string &name)
{
    // The fold may have to run twice: a single character FF counts as -1 and gives FFFFFFFF, which
    // folds to 010000FE and then to FF. The cast to signed char gives the same hash whether plain
    // char is signed or not.
    uint32_t hash = 0;
    for (char c : name) {
        hash = 2 * hash + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        while (hash & 0xFF000000u)
            hash = (hash & 0xFFFFFFu) + (hash >> 24);
    }
    return hash;
}

} // namespace

std::vector<uint32_t> &Ieee695Reader::NameIndex::bucket(const std::string &name)
{
    // The bucket depends on the name and the bucket count, so an entry is found again only while
    // both stay as they were when it was entered.
    return m_buckets[name_hash(name) % m_buckets.size()];
}

const std::vector<uint32_t> &Ieee695Reader::NameIndex::bucket(const std::string &name) const
{
    return m_buckets[name_hash(name) % m_buckets.size()];
}

void Ieee695Reader::NameIndex::enter(uint32_t index, const std::string &name)
{
    bucket(name).push_back(index);
}

void Ieee695Reader::NameIndex::remove(uint32_t index, const std::string &name)
{
    // The index must have been entered under exactly this name, since erase() needs an element to
    // remove. The other indexes keep their order.
    std::vector<uint32_t> &chain = bucket(name);
    chain.erase(std::find(chain.begin(), chain.end(), index));
}

const Ieee695Symbol *Ieee695Reader::NameIndex::find(const std::vector<Ieee695Symbol> &symbols,
                                                    const std::string &name) const
{
    // A bucket holds indexes of different names too, so the name itself is compared. With equal
    // names the one entered first wins, not the lowest index: if I7 and then I3 are named x, I7 is
    // found. The returned pointer is good until the table grows.
    for (uint32_t index : bucket(name))
        if (symbols[index].name == name)
            return &symbols[index];
    return nullptr;
}

// A null name is stored as an empty string, and both make read() answer -1 without touching the
// disk.
Ieee695Reader::Ieee695Reader(const char *file_name)
    : m_file_name(file_name ? file_name : "")
    , m_has_file_name(file_name && *file_name)
{
}

int Ieee695Reader::read()
{
    // Only the error text starts afresh; the symbol tables keep what is already in them.
    m_last_error.clear();
    if (!m_has_file_name) {
        fail("No file name");
        return -1;
    }
    FileBytes bytes;
    if (!read_file(m_file_name.c_str(), bytes)) {
        fail(((refused_as_not_regular() ? "Not a regular file \"" : "Cannot open \"") + m_file_name + "\"").c_str());
        return -1;
    }
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data.get());
    Ieee695Lexer lexer(begin, begin + bytes.size);
    // The lexer and the bytes under it are locals of this call, so token() and advance() may be
    // used only from here until m_lexer is reset below.
    m_lexer = &lexer;
    read_header();
    int result = 0;
    // The loop ends even without ME, because a record either moves the lexer on or fails, and
    // kIeeeEof fails. An empty file gets there at once.
    while (token() != kIeeeME) {
        if (!read_record()) {
            result = -1;
            break;
        }
    }
    // Errors leave the loop by break rather than return so that they pass here too and no pointer
    // to the dead lexer remains.
    m_lexer = nullptr;
    return result;
}

// MB and AD: their errors are reported and reading goes on with the records.
void Ieee695Reader::read_header()
{
    // The context matters only for bytes up to 7F, so a command that comes where a string was
    // hoped for is still recognised and stays current.
    if (advance(kName) == kIeeeMB) {
        if (advance(kName) != kIeeeString) {
            report("Expected 'target-machine-configuration' in MB");
        } else {
            debug_trace("Ieee695Reader::read: MB %s", m_lexer->text().c_str());
            if (advance(kName) == kIeeeString) {
                debug_trace("Ieee695Reader::read: module %s", m_lexer->text().c_str());
                advance(kNumber);
            }
        }
    }
    // Without AD the current token is left for the record loop and the three header values stay as
    // they are.
    if (token() != kIeeeAD)
        return;
    if (advance(kNumber) != kIeeeInteger) {
        report("Expected 'bits-per-MAU' in AD");
        return;
    }
    m_bits_per_mau = m_lexer->value();
    // The second number may be missing, omitted with byte 80, or present. In the first two cases
    // m_maus_per_address is not set, and the byte order letter is still looked for.
    if (advance(kNumber) == kIeeeInteger) {
        m_maus_per_address = m_lexer->value();
        advance(kNumber);
    } else if (token() == kIeeeIntegerOmitted) {
        advance(kNumber);
    }
    // The letters M and L name the byte order here, not variables.
    if (token() == ieee695_variable('M') || token() == ieee695_variable('L')) {
        m_byte_order = token() == ieee695_variable('M') ? 1 : 0;
        advance(kNumber);
    }
    debug_trace("Ieee695Reader::read: AD %u bits per MAU, %u MAUs per address, byte order %d", m_bits_per_mau,
                m_maus_per_address, m_byte_order);
}

bool Ieee695Reader::read_record()
{
    const int command = token();
    switch (command) {
    case kIeeeEof:
        return fail("Unexpected end of file");
    case kIeeeAS:
        return read_assignment();
    case kIeeeNN:
        return read_name(false);
    case kIeeeNI:
        return read_name(true);
    case kIeeeAT:
        return read_attribute();
    case kIeeeST:
        return read_section_type();
    case kIeeeSA:
        return read_section_alignment();
    case kIeeeSB:
        if (!expect_integer("Expected section-number in SB"))
            return false;
        // The section number is only checked; no section is kept, as the symbols do not need one.
        advance(kNumber);
        return true;
    case kIeeeTY:
        return read_type();
    case kIeeeLD:
        // The data bytes look like a string with its length byte, so the name context lets the
        // lexer pass over them in one step.
        if (advance(kName) != kIeeeString)
            return fail("Expected byte-stream in LD");
        advance(kNumber);
        return true;
    case kIeeeF8:
        return read_f8();
    case kIeeeF9:
        if (advance(kNumber) == kIeeeInteger)
            advance(kNumber);
        return true;
    default:
        // Other commands have no method of their own: the command and then its fields come by here
        // one token at a time until a known command is reached.
        debug_trace("Ieee695Reader::read: UNEXPECTED TOKEN: %s", ieee695_token_name(command));
        advance(kNumber);
        return true;
    }
}

bool Ieee695Reader::read_assignment()
{
    // For example, E2 C9 05 82 10 00 is AS, the letter I, index 5 and the number 0x1000, which
    // sets the value of I5 to 0x1000.
    const int variable = advance(kNumber);
    if (!is_variable(variable))
        return fail("Expected variable in AS");
    uint32_t index = 0;
    if (ieee695_variable_is_indexed(variable)) {
        if (!expect_integer("Expected variable index in AS"))
            return false;
        index = m_lexer->value();
    }
    // read_expression() expects its first token to be current already.
    advance(kNumber);
    uint32_t value = 0;
    if (!read_expression(value))
        return false;
    debug_trace("Ieee695Reader::read: AS %s %u = 0x%08x", ieee695_token_name(variable), index, value);
    if (variable == ieee695_variable('I')) {
        // Checked before entry(), which would otherwise grow the table to whatever index the file
        // gives. The highest index accepted is 14999.
        if (index >= kMaxIVariables)
            return fail("Index for I-variable too large - increase IEEE_MAX_I and recompile");
        entry(m_i_variables, index).value = value;
    } else if (variable == ieee695_variable('N')) {
        if (index >= kMaxNVariables)
            return fail("Index for N-variable too large - increase IEEE_MAX_N and recompile");
        entry(m_n_variables, index).value = value;
    }
    return true;
}

// NI (external) or NN: an index and its name.
bool Ieee695Reader::read_name(bool external)
{
    if (!expect_integer(external ? "Expected I-variable-index in NI" : "Expected variable index in NN"))
        return false;
    const uint32_t index = m_lexer->value();
    // The name context is needed here: in a number context the length byte would come back as an
    // integer.
    if (advance(kName) != kIeeeString)
        return fail(external ? "Expected ext-def-name in NI" : "Expected string in NN");
    if (external && index >= kMaxIVariables)
        return fail("Index for I-variable too large - increase IEEE_MAX_I and recompile");
    if (!external && index >= kMaxNVariables)
        return fail("Index for N-variable too large - increase IEEE_MAX_N and recompile");
    // The entry may exist already from an AS record; its value is left alone.
    Ieee695Symbol &symbol = entry(external ? m_i_variables : m_n_variables, index);
    NameIndex &names = external ? m_i_names : m_n_names;
    // A module that names an index again renames it.
    if (!symbol.name.empty())
        names.remove(index, symbol.name);
    // Replaced only after the old name has left the index, as the old name is what leads to its
    // bucket.
    symbol.name = m_lexer->text();
    // Empty names are not entered, which matches the test before remove() and means that a search
    // for an empty name finds nothing.
    if (!symbol.name.empty())
        names.enter(index, symbol.name);
    debug_trace("Ieee695Reader::read: %s %u %s", external ? "NI" : "NN", index, symbol.name.c_str());
    advance(kNumber);
    return true;
}

bool Ieee695Reader::read_attribute()
{
    const int variable = advance(kNumber);
    if (!is_variable(variable))
        return fail("Expected variable in AT");
    // These three letters all carry an index, so the integer that follows can be demanded without
    // asking whether there is one.
    if (variable != ieee695_variable('I') && variable != ieee695_variable('N') && variable != ieee695_variable('X'))
        return fail("Expected I-/N-/X-variable in AT");
    if (!expect_integer("Expected variable index in AT") ||
        !expect_integer("Expected integer-type-table-entry in AT"))
        return false;
    debug_trace("Ieee695Reader::read: AT %s %u", ieee695_token_name(variable), m_lexer->value());
    // Further attribute values are passed over; the token that ends the loop is the start of the
    // next record.
    while (advance(kNumber) == kIeeeInteger || token() == kIeeeIntegerOmitted) {
    }
    return true;
}

// ST: a section number, its type letters and an optional name.
bool Ieee695Reader::read_section_type()
{
    if (!expect_integer("Expected section-number in ST"))
        return false;
    debug_trace("Ieee695Reader::read: ST %u", m_lexer->value());
    // Read in the name context because a name may follow the last letter. If none does, the token
    // that ended the loop already belongs to the next record.
    while (is_variable(advance(kName))) {
    }
    if (token() == kIeeeString)
        advance(kNumber);
    return true;
}

// SA: a section number, its boundary and an optional page size.
bool Ieee695Reader::read_section_alignment()
{
    if (!expect_integer("Expected section-number in SA"))
        return false;
    debug_trace("Ieee695Reader::read: SA %u", m_lexer->value());
    advance(kNumber);
    // An expression has no end mark, so with 08 82 01 00 the first call takes both 8 and 256, and
    // the second finds a command and succeeds without reading.
    return optional_expression() && optional_expression();
}

// TY: a type-table entry, then integers, N references and T references.
bool Ieee695Reader::read_type()
{
    if (!expect_integer("Expected type-table-entry in TY"))
        return false;
    debug_trace("Ieee695Reader::read: TY %u", m_lexer->value());
    for (;;) {
        const int field = advance(kNumber);
        // N brings an index that must be consumed with it, whereas T stands alone. Any token that
        // fits neither, the end of the file included, ends the record and is judged by
        // read_record().
        if (field == ieee695_variable('N')) {
            if (!expect_integer("Expected N-variable index in TY"))
                return false;
        } else if (field != kIeeeInteger && field != kIeeeIntegerOmitted && field != ieee695_variable('T')) {
            return true;
        }
    }
}

// F8: two indexes and a string, then parameters up to the next command.
bool Ieee695Reader::read_f8()
{
    if (!expect_integer("Expected index1 in F8") || !expect_integer("Expected index1 in F8"))
        return false;
    if (advance(kName) != kIeeeString)
        return fail("Expected string in F8");
    debug_trace("Ieee695Reader::read: F8 %s", m_lexer->text().c_str());
    // The test for kIeeeEof is what stops this loop in a file that is cut off, since the lexer
    // repeats that token for ever.
    while (!is_command(advance(kNumber)) && token() != kIeeeEof) {
    }
    return true;
}

bool Ieee695Reader::expect_integer(const char *error)
{
    // An omitted integer (byte 80) counts as missing. On success the number is in m_lexer->value()
    // until the next integer is read.
    return advance(kNumber) == kIeeeInteger || fail(error);
}

bool Ieee695Reader::optional_expression()
{
    const int first = token();
    if (first == kIeeeIntegerOmitted) {
        advance(kNumber);
        return true;
    }
    // A token that cannot begin an expression means that the field is absent: the result is true
    // and the token stays current.
    const bool starts_expression = first == kIeeeInteger || (first >= kIeeeF && first <= kIeeeIsDef) ||
                                   first == kIeeeBraceOpen || first == kIeeeBraceClose || is_variable(first);
    uint32_t value;
    return !starts_expression || read_expression(value);
}

bool Ieee695Reader::read_expression(uint32_t &value)
{
    // Evaluates postfix order on a stack: 10 4 SUB 3 MUL holds 10, then 10 4, then 6, then 6 3,
    // and ends as 18. The stack is shared by all expressions, so what the last one left must be
    // dropped first.
    m_depth = 0;
    for (;; advance(kNumber)) {
        const int t = token();
        // The operand count is settled before any operand is touched, so the accesses below the
        // top stay inside the stack: SUM with one value on it fails here.
        const int needed = (t >= kIeeeAbs && t <= kIeeeNot) ? 1 : (t >= kIeeeSum && t <= kIeeeXor) ? 2 : 0;
        if (m_depth < needed)
            return fail("Expression stack underflow");
        uint32_t pushed;
        if (t == kIeeeInteger) {
            pushed = m_lexer->value();
        } else if (t == kIeeeF || t == kIeeeT) {
            pushed = t == kIeeeT ? 1 : 0;
        } else if (is_variable(t)) {
            // Variables have no value while the module is read.
            if (ieee695_variable_is_indexed(t) && !expect_integer("Expected variable index in EXPR"))
                return false;
            pushed = 0;
        } else if (needed == 1) {
            // Changed in place, so the depth stays and the push at the end is skipped. The
            // arithmetic is unsigned, so ABS of 0x80000000 is again 0x80000000.
            uint32_t &top = m_stack[m_depth - 1];
            if (t == kIeeeAbs)
                top = static_cast<int32_t>(top) < 0 ? 0u - top : top;
            else if (t == kIeeeNeg)
                top = 0u - top;
            else
                top = ~top;
            continue;
        } else if (needed == 2) {
            // The first operand is below the second; comparisons are unsigned.
            const uint32_t a = m_stack[m_depth - 2];
            const uint32_t b = m_stack[m_depth - 1];
            if ((t == kIeeeDiv || t == kIeeeMod) && b == 0)
                return fail("Division by zero");
            // Results wrap at 32 bits: 3 minus 5 is 0xFFFFFFFE, which then counts as greater than
            // 1.
            uint32_t result = 0;
            switch (t) {
            case kIeeeSum: result = a + b; break;
            case kIeeeSub: result = a - b; break;
            case kIeeeDiv: result = a / b; break;
            case kIeeeMul: result = a * b; break;
            case kIeeeMax: result = std::max(a, b); break;
            case kIeeeMin: result = std::min(a, b); break;
            case kIeeeMod: result = a % b; break;
            case kIeeeLt: result = a < b; break;
            case kIeeeGt: result = a > b; break;
            case kIeeeEq: result = a == b; break;
            case kIeeeNe: result = a != b; break;
            case kIeeeAnd: result = a & b; break;
            case kIeeeOr: result = a | b; break;
            default: result = a ^ b; break;
            }
            // Two operands become one: from depth 2 the depth drops to 1 and the result overwrites
            // the first operand in slot 0.
            m_stack[--m_depth - 1] = result;
            continue;
        } else if (t >= kIeeeExt && t <= kIeeeIsDef) {
            static const char *const kNames[] = {"EXT", "INS", "ERR", "IF", "ELSE", "END", "ISDEF"};
            // These functions are traced and leave the stack as it is.
            debug_trace("Ieee695Reader::read: UNIMPLEMENTED: %s", kNames[t - kIeeeExt]);
            continue;
        } else if (t == kIeeeBraceOpen || t == kIeeeBraceClose) {
            continue;
        } else {
            // Leaves without the advance in the loop header, so the token that ended the
            // expression stays current for the caller.
            break;
        }
        // Only integers, F, T and variables get here, the tokens that add a value.
        if (m_depth == kStackSize)
            return fail("Expression stack overflow");
        m_stack[m_depth++] = pushed;
    }
    // The value of an expression is the bottom of its stack.
    if (m_depth == 0)
        return fail("Expression stack underflow");
    // Values above the bottom one are ignored. An expression without any value, such as AS
    // directly followed by a command, has failed above.
    value = m_stack[0];
    return true;
}

Ieee695Symbol &Ieee695Reader::entry(std::vector<Ieee695Symbol> &symbols, uint32_t index)
{
    // Index 7 in an empty table makes eight entries, the first seven without a name and with value
    // 0. Growing may move the entries, so references and pointers taken earlier must not be used
    // afterwards.
    if (index >= symbols.size())
        symbols.resize(index + 1);
    return symbols[index];
}

bool Ieee695Reader::fail(const char *message)
{
    // The false result lets a record method report and give up in one return statement;
    // read_header() calls report() itself because it goes on.
    report(message);
    return false;
}

void Ieee695Reader::report(const char *message)
{
    // Only the latest message is kept, so an error in a record replaces one from the header.
    m_last_error = std::string("Error: ") + message;
    debug_trace("Ieee695Reader::read: %s", m_last_error.c_str());
}
