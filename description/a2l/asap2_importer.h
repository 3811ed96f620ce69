#pragma once
// The reader of A2L (ASAP2) calibration description files: one project layer
// with its modules, and in each module the memory segments, units,
// conversions, record layouts, measurements and characteristics. The grammar
// is read by recursive descent over the tokens of next_token; blocks that
// carry nothing for the model are read for their nesting only.
//
// The file is read whole into memory; a carriage return before a line feed is
// dropped and numbers are read without the process locale. A file named by
// /include is read in place, relative to the file that names it.
#include "description/description_importer.h"
#include "description/file_bytes.h"

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DescriptionLayer;
class DescriptionList;
class DescriptionNode;
class DescriptionObject;
class DescriptionProtocol;
class DescriptionProtocolParams;
class DescriptionTransport;
class DescriptionValue;
class KeywordTable;

// The layer code of a MODULE node in the model.
constexpr int32_t asap2_module_layer = 8;

// One token as next_token read it; the text stays valid until the next token.
struct A2lToken {
    // Of an integer token.
    int32_t integer = 0;
    // Of a real token.
    double real = 0.0;
    // The characters of a word, number or string.
    const char *text = "";
};

class Asap2Importer : public DescriptionImporter
{
public:
    // Token codes besides the keyword codes of the current table (1 and up)
    // and single characters (their byte, sign-extended).
    enum TokenCode : int {
        integer_token = 300,
        real_token = 301,
        string_token = 302,
        identifier_token = 303,
        end_of_file_token = 304,
        // The reader has already reported it.
        error_token = 305,
        malformed_token = -1,
    };
    // The alignments a record's elements follow: the format's ALIGNMENT_
    // keywords, the 16-bit float's of version 1.71 among them.
    enum Alignment : int {
        align_byte,
        align_word,
        align_long,
        align_int64,
        align_float16,
        align_float32,
        align_float64,
        alignment_count
    };
    // Deepest nesting of /include files below the file being read.
    static constexpr int max_include_depth = 8;

    explicit Asap2Importer(const char *file_name);
    ~Asap2Importer() override;

    const char *format_name() const override { return "ASAP2"; }
    int read(DescriptionWorkspace *workspace) override { return read_a2l(workspace); }
    // 0 success, -1 error (the first error ends the read; nodes built before
    // it stay), -2 the file cannot be read.
    int read_a2l(DescriptionWorkspace *workspace);

    // With the line number: through the sink's warning or error as
    // "File '%s', Line %d: %s\n", else printed through message().
    virtual void warning(const char *format, ...) __attribute__((format(printf, 2, 3)));
    virtual void error(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // Parse trace lines through message(); the detail switch prints default
    // values of verbal tables.
    void set_trace(bool on) { m_flags[0] = on; }
    void set_detail(bool on) { m_flags[1] = on; }

    // Opens the file for next_token: 0, -1 without a file name, -2 when it
    // cannot be read.
    int open_file();
    // The next token's code. In raw mode a word is read as a string without
    // keyword lookup (formats and units).
    int next_token(A2lToken &token, bool raw = false);
    // A token the grammar does not allow, as an error (returns error_token)
    // or as a warning.
    int report_unexpected(const A2lToken &token, int code);
    void warn_unexpected(const A2lToken &token, int code);
    // Entered after /begin A2ML: skips to /end A2ML, returns the token after it.
    int skip_a2ml(A2lToken &token);
    // Entered after /begin <keyword>: skips the block with the blocks nested
    // in it, returns the token after its /end <keyword>.
    int skip_block(A2lToken &token, int keyword);
    // `code` must be /end and the next token the keyword; returns the token after it.
    int expect_end(int code, int keyword, A2lToken &token);
    // Reads the next token, which must be one of `wanted`: answers its code,
    // else error_token with `missing` reported as an error.
    int read_expected(A2lToken &token, std::initializer_list<int> wanted, const char *missing, bool raw = false);

    const KeywordTable &current_table() const { return *m_table; }
    void set_current_table(const KeywordTable &table) { m_table = &table; }
    // Of the file being read (the included one while it is read).
    int line() const;

private:
    // One file being read: the including files stay below the included one.
    struct Source {
        std::string file_name;
        FileBytes bytes;
        const char *position = nullptr;
        const char *end = nullptr;
        int line = 1;
        int tokens = 0; // read from it, counted up to 2
    };
    enum : int { end_of_input = -1 };

    // One element of a record layout that stands at a position.
    struct LayoutElement
    {
        int32_t position = 0;
        bool has_position = false;
        // Bytes of one value; 0 where the data type word names none.
        int32_t size = 0;
        int alignment = align_byte;
        // Axis points: a count of values that the layout does not give.
        bool axis_points = false;
    };
    // What a record layout says about the place of its values.
    struct LayoutPlan
    {
        std::vector<LayoutElement> elements; // every element but FNC_VALUES
        LayoutElement values;
        int value_elements = 0;                   // FNC_VALUES entries
        int32_t alignments[alignment_count] = {}; // the layout's own, 0 where it gives none
    };
    // Where a characteristic was read: its warnings at the end of the module name that line.
    struct CharacteristicPlace
    {
        DescriptionObject *object;
        std::string file_name;
        int line;
    };

    void report(bool is_error, const char *file_name, int line, const char *format, va_list arguments);
    void warning_at(const CharacteristicPlace &place, const char *format, ...) __attribute__((format(printf, 3, 4)));
    int read_token(A2lToken &token, bool raw);
    // The text of an unexpected token: not its own when it is the first
    // word of an included file (which is then no A2L text, a password file
    // say): the message names the file and the line only.
    void unexpected_token_text(const A2lToken &token, int code, char *text, size_t size) const;
    bool push_source(const std::string &file_name);
    int get_byte();
    void unget_byte(int byte);
    int read_number(int first, A2lToken &token);
    int read_string(A2lToken &token);
    int continue_as_identifier(A2lToken &token);
    int skip_nested(A2lToken &token, int code, const std::string &identifier);
    int skip_params(A2lToken &token, int count);
    int skip_identifiers(A2lToken &token);
    int skip_identifier_block(A2lToken &token, int keyword);
    int skip_unknown_block(A2lToken &token);
    void include_file(const char *name);

    int read_project(DescriptionWorkspace *workspace, A2lToken &token);
    int read_header(A2lToken &token);
    int read_module(DescriptionLayer *project, A2lToken &token);
    // The blocks of a module up to its /end MODULE; returns the token after it.
    int read_module_blocks(DescriptionLayer *module, A2lToken &token);
    // Gives the module's MOD_COMMON byte order to its objects that set none.
    void apply_module_defaults(DescriptionLayer *module);
    // Moves the address of each characteristic of the module to its value:
    // past the elements its record layout puts before FNC_VALUES. A
    // characteristic whose value cannot be placed so is reported and taken
    // out of the module, as are the other refused objects.
    void place_values(DescriptionLayer *module);
    // BIT_MASK and its number, of up to 64 bits, onto the data type.
    int read_bit_mask(DescriptionObject *object, DescriptionNode *data_type, A2lToken &token);
    // The bytes from a record at `address` to its value, or the reason why
    // its layout does not give them.
    struct ValuePlace
    {
        const char *refusal = nullptr;
        uint32_t offset = 0;
    };
    ValuePlace value_place(const LayoutPlan &plan, uint32_t address) const;
    // Position and data type (or RESERVED's size) of a layout element;
    // answers the token after them.
    int read_layout_element(LayoutElement &element, bool reserved, A2lToken &token);
    // An ALIGNMENT_ word's border (a number above 0, else reported and
    // left); answers the token after it.
    int read_alignment(int32_t &alignment, A2lToken &token);
    int read_mod_par(DescriptionLayer *module, A2lToken &token);
    int read_memory_segment(DescriptionLayer *module, A2lToken &token);
    int read_mod_common(DescriptionLayer *module, A2lToken &token);
    int read_unit(DescriptionLayer *module, A2lToken &token);
    int read_record_layout(DescriptionLayer *module, A2lToken &token);
    int read_compu_method(DescriptionLayer *module, A2lToken &token);
    int read_coeffs(DescriptionNode *conversion, A2lToken &token);
    int read_formula(A2lToken &token);
    int read_compu_table(DescriptionLayer *module, int keyword, A2lToken &token);
    int read_measurement(DescriptionLayer *module, A2lToken &token);
    int read_measurement_body(DescriptionLayer *module, DescriptionObject *object, A2lToken &token, int32_t sizes[3],
                              bool &has_matrix, int32_t &array_size);
    int read_characteristic(DescriptionLayer *module, A2lToken &token);
    int read_group(A2lToken &token);
    int read_function(A2lToken &token);
    int read_frame(A2lToken &token);
    int read_user_rights(A2lToken &token);
    int read_annotation(A2lToken &token);
    int read_bit_operation(A2lToken &token);
    int read_dependent_characteristic(int keyword, A2lToken &token);
    int read_virtual(DescriptionObject *object, A2lToken &token);
    // SYMBOL_LINK name offset: the name goes to the object.
    int read_symbol_link(DescriptionObject *object, A2lToken &token);
    // Interface data: entered after /begin IF_DATA, returns the token after
    // its /end IF_DATA (asap2_if_data.cpp).
    int parse_if_data(DescriptionNode *owner, A2lToken &token);

    // A word of an interface block's optional part, bare or after /begin. A
    // bare word is followed by `params` values; after /begin the block holds
    // `params` values before its /end, or with skip_whole_block anything. The
    // block's own reader reads the words marked read_here.
    struct OptionalWord {
        int word;
        bool after_begin;
        int params;
    };
    static constexpr int read_here = -1;
    static constexpr int skip_whole_block = -2;
    // Reads an optional part from `code` up to its /end (returned, or
    // error_token); `read(word, after_begin)` reads a read_here word and
    // returns the token after it. Identifiers are skipped as unknown words. A
    // bare part (no /begin of its own) ends at the first token it does not list.
    template <typename Read>
    int walk_optional(A2lToken &token, int code, std::initializer_list<OptionalWord> words, Read read,
                      bool bare = false);
    // Reads one value token: an integer (or string) goes to `store`, another
    // kind is warned about and stores nothing. Returns the value's code.
    template <typename Store>
    int read_integer(A2lToken &token, Store store);
    // Reads a CAN identifier, a ULONG: in decimal above 2^31 (an extended
    // identifier has bit 31 set) it is the same bit pattern as in hex.
    template <typename Store>
    int read_can_id(A2lToken &token, Store store);
    template <typename Store>
    int read_string(A2lToken &token, Store store);
    // The token after a value just read, or error_token.
    int after_value(int code, A2lToken &token) { return code == error_token ? code : next_token(token); }
    // A valid byte order taking the parameter node's place, with a warning
    // when it changes one already set.
    void change_byte_order(DescriptionProtocolParams *params, int32_t order, const char *where);

    int read_xcp(DescriptionNode *owner, A2lToken &token);
    int read_xcp_protocol_layer(DescriptionProtocolParams *params, A2lToken &token);
    int read_xcp_communication_mode(DescriptionProtocolParams *params, A2lToken &token);
    int read_xcp_daq(DescriptionProtocolParams *params, A2lToken &token);
    int read_xcp_stim(DescriptionProtocolParams *params, A2lToken &token);
    int read_xcp_timestamp(DescriptionProtocolParams *params, A2lToken &token);
    int read_xcp_daq_list(DescriptionProtocolParams *params, A2lToken &token);
    int read_xcp_odt(A2lToken &token);
    int read_xcp_event(DescriptionProtocolParams *params, A2lToken &token);
    int read_xcp_daq_list_can_id(DescriptionProtocolParams *capabilities, A2lToken &token);
    int read_xcp_transport(DescriptionTransport *transport, int keyword, A2lToken &token);
    int read_xcp_flexray_buffer(DescriptionTransport *transport, int keyword, A2lToken &token);
    int read_xcp_lpdu_id(DescriptionNode *buffer, int32_t buffer_kind, DescriptionTransport *transport, A2lToken &token);
    int read_xcp_packet(DescriptionNode *buffer, A2lToken &token);
    int read_ccp(DescriptionNode *owner, A2lToken &token);
    int read_ccp_kp_blob(DescriptionNode *owner, A2lToken &token);
    int read_ccp_source(DescriptionProtocolParams *params, A2lToken &token);
    int read_ccp_qp_blob(DescriptionList *source, DescriptionNode *daq_list, bool block, A2lToken &token);
    int read_ccp_raster(DescriptionProtocolParams *params, A2lToken &token);
    int read_ccp_event_group(DescriptionProtocolParams *params, A2lToken &token);
    int read_ccp_library_names(DescriptionProtocolParams *params, int keyword, A2lToken &token);
    int read_ccp_tp_blob(DescriptionProtocol *protocol, A2lToken &token);
    int read_gmlan(DescriptionNode *owner, A2lToken &token);
    int read_gmlan_tp_blob(DescriptionProtocol *protocol, A2lToken &token);
    int read_gmlan_can(DescriptionTransport *transport, A2lToken &token);
    int read_gmlan_source(DescriptionProtocolParams *params, A2lToken &token);
    // Of the interface blocks: `code` must be /end and the next token the
    // keyword, else "Keyword '<name>' expected after /end".
    int expect_end_named(int code, int keyword, const char *name, A2lToken &token);
    // /end IF_DATA, read in the main table.
    int expect_end_if_data(int code, A2lToken &token);
    // An identifier in an optional part: warns and skips to the next word of
    // the current table; after /begin the block of that name is skipped.
    int skip_unknown_word(A2lToken &token, bool after_begin);
    // Reads the next token: true for an integer; another kind is warned
    // about (an error passes on in `code`).
    bool next_integer(A2lToken &token, int &code);
    bool next_string(A2lToken &token, int &code, const char *what = "String expected");

    DescriptionObject *new_object(DescriptionLayer *module, A2lToken &token, int &code);
    int read_data_type_word(DescriptionNode *data_type, A2lToken &token, bool &known);
    int read_conversion_reference(DescriptionLayer *module, DescriptionNode *data_type, A2lToken &token);
    int read_limits(DescriptionObject *object, A2lToken &token);
    int read_byte_order(DescriptionObject *object, A2lToken &token);
    // The word after CALIBRATION_ACCESS: an access that forbids online
    // calibration becomes a flag of the object. Returns the token after it.
    int read_calibration_access(DescriptionObject *object, A2lToken &token);
    int read_matrix_dim(A2lToken &token, int32_t sizes[3]);
    // A 32-bit address, or a word of 32 bits: false for a token that is no
    // such number (a number beyond 32 bits is an error).
    bool read_address(const A2lToken &token, int code, int32_t &address);
    // Reads the next token as such a number into the node's word (a bad one
    // is reported and skipped); answers the token after it.
    int read_address_word(DescriptionNode *node, int word, A2lToken &token);
    // Reports a number out of range for its place, naming it as written; the
    // read goes on and ends with -1.
    void out_of_range(const A2lToken &token);
    // The real number of a number token's text, or error_token (reported)
    // for one beyond a double.
    int finite_real(A2lToken &token);
    DescriptionValue *number_value(const A2lToken &token, int code);

    std::vector<std::unique_ptr<Source>> m_sources;
    // Set when a comment ran to the end of the input: every later read
    // answers error_token, so that no reader reports the end of the file
    // after the lexer's message.
    bool m_input_refused = false;
    std::string m_text;
    const KeywordTable *m_table;
    // The byte order of the current module's MOD_COMMON, 0 while it gives none.
    int32_t m_default_byte_order = 0;
    // The alignments of the current module's MOD_COMMON, 0 where it gives none.
    int32_t m_module_alignments[alignment_count] = {};
    std::map<const DescriptionNode *, LayoutPlan> m_layout_plans;
    // The current module's.
    std::vector<CharacteristicPlace> m_characteristics;
    // Objects of the module read in part that are left out at its end
    // (place_values): a record layout that does not place the value, a bit
    // mask beyond 64 bits.
    std::vector<const DescriptionNode *> m_refused_objects;
    int m_aborted_measurements = 0;
    int m_out_of_range_numbers = 0;
};
