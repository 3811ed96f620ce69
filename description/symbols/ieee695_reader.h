#pragma once
// Reads the external definitions (I-variables) and local symbol names
// (N-variables) of an IEEE-695 object module with the values the module
// assigns them, so that the calibration side can find the new address of a
// measurement object by its name after the target software was rebuilt.
#include "description/symbols/ieee695_lexer.h"

#include <cstdint>
#include <string>
#include <vector>

struct Ieee695Symbol
{
    std::string name;
    uint32_t value = 0;
};

class Ieee695Reader
{
public:
    static constexpr uint32_t kMaxIVariables = 15000; // IEEE_MAX_I
    static constexpr uint32_t kMaxNVariables = 40000; // IEEE_MAX_N

    explicit Ieee695Reader(const char *file_name);

    // 0 once the module's end (ME) is read; -1 without a file name, when the
    // file cannot be opened, at a format error in a record or when the file
    // ends before ME. What was stored before an error stays.
    int read();

    // The last error line ("Error: ..."), empty when there was none. Errors in
    // the module header (MB, AD) are kept here although reading goes on.
    const std::string &last_error() const { return m_last_error; }

    // Indexed by variable index, up to the highest index the module uses;
    // entries the module does not name have an empty name.
    const std::vector<Ieee695Symbol> &i_variables() const { return m_i_variables; }
    const std::vector<Ieee695Symbol> &n_variables() const { return m_n_variables; }
    // The first entry named so, or null.
    const Ieee695Symbol *find_i_variable(const std::string &name) const { return m_i_names.find(m_i_variables, name); }
    const Ieee695Symbol *find_n_variable(const std::string &name) const { return m_n_names.find(m_n_variables, name); }

    // From the AD record; 0 when the module has none.
    uint32_t bits_per_mau() const { return m_bits_per_mau; }
    uint32_t maus_per_address() const { return m_maus_per_address; }
    // 1 when the module says M (most significant first), 0 for L or none.
    int byte_order() const { return m_byte_order; }

private:
    // Indexes of the named entries of one symbol array in 1000 buckets,
    // each bucket in the order the names were entered.
    class NameIndex
    {
    public:
        NameIndex() : m_buckets(1000) {}
        void enter(uint32_t index, const std::string &name);
        void remove(uint32_t index, const std::string &name);
        const Ieee695Symbol *find(const std::vector<Ieee695Symbol> &symbols, const std::string &name) const;

    private:
        std::vector<uint32_t> &bucket(const std::string &name);
        const std::vector<uint32_t> &bucket(const std::string &name) const;
        std::vector<std::vector<uint32_t>> m_buckets;
    };

    // Reports its errors and leaves the first record's token current.
    void read_header();
    // Each returns false after reporting the error that ends the read.
    bool read_record();
    bool read_assignment();
    bool read_name(bool external);
    bool read_attribute();
    bool read_section_type();
    bool read_section_alignment();
    bool read_type();
    bool read_f8();
    bool expect_integer(const char *error);
    // An expression starting at the current token; the token that ends it
    // stays current.
    bool read_expression(uint32_t &value);
    bool optional_expression();

    // The entry of an index below the table's limit, the table grown to it.
    static Ieee695Symbol &entry(std::vector<Ieee695Symbol> &symbols, uint32_t index);
    bool fail(const char *message);
    void report(const char *message);
    int advance(Ieee695Lexer::Context context) { return m_lexer->next(context); }
    int token() const { return m_lexer->token(); }

    std::string m_file_name;
    bool m_has_file_name;
    std::string m_last_error;
    Ieee695Lexer *m_lexer = nullptr;
    uint32_t m_bits_per_mau = 0;
    uint32_t m_maus_per_address = 0;
    int m_byte_order = 0;
    static constexpr int kStackSize = 100;
    uint32_t m_stack[kStackSize];
    int m_depth = 0;
    std::vector<Ieee695Symbol> m_i_variables;
    std::vector<Ieee695Symbol> m_n_variables;
    NameIndex m_i_names;
    NameIndex m_n_names;
};
