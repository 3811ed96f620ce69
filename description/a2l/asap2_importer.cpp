// The block readers of the A2L importer: project, module and the objects the
// calibration side reads. Each reader is entered after its /begin KEYWORD and
// returns the first token after its /end KEYWORD, or error_token at once when
// it or a nested reader reported an error.
#include "description/a2l/asap2_importer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "description/a2l/keyword_table.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The layer codes of the model.
constexpr int32_t project_layer = 7;
// Where a module keeps its MOD_PAR values.
constexpr int module_param_set_word = 2;

// Base type and bit length of an enumeration word, false for a word that
// names no data type. FLOAT16_IEEE (version 1.71, no keyword of the table)
// is an IEEE float of 16 bits.
bool data_type_of(int code, const A2lToken &token, int32_t &base_type, int32_t &bit_length)
{
    // The word has to be compared as text before the switch, because it arrives as a plain
    // identifier and no case below would match it.
    if (code == Asap2Importer::identifier_token && std::strcmp(token.text, "FLOAT16_IEEE") == 0) {
        base_type = 3, bit_length = 16;
        return true;
    }
    // Base type 1 stands for signed and 2 for unsigned integers, 3 for floats of up to 32 bits and
    // 4 for the 64-bit float; the width is told by the bit length alone. A word without a case
    // leaves both outputs as the caller set them, so the caller has to give them starting values.
    switch (code) {
    case a2l_enum::kw_UBYTE: base_type = 2, bit_length = 8; return true;
    case a2l_enum::kw_SBYTE: base_type = 1, bit_length = 8; return true;
    case a2l_enum::kw_UWORD: base_type = 2, bit_length = 16; return true;
    case a2l_enum::kw_SWORD: base_type = 1, bit_length = 16; return true;
    case a2l_enum::kw_ULONG: base_type = 2, bit_length = 32; return true;
    case a2l_enum::kw_SLONG: base_type = 1, bit_length = 32; return true;
    case a2l_enum::kw_A_UINT64: base_type = 2, bit_length = 64; return true;
    case a2l_enum::kw_A_INT64: base_type = 1, bit_length = 64; return true;
    case a2l_enum::kw_FLOAT32_IEEE: base_type = 3, bit_length = 32; return true;
    case a2l_enum::kw_FLOAT64_IEEE: base_type = 4, bit_length = 64; return true;
    default: return false;
    }
}

// 1 big endian, 2 little endian; 0 for a word that names no byte order.
// LITTLE_ENDIAN gives the order of MSB_FIRST as the format's tools read it.
int32_t byte_order_of(int code)
{
    // Callers use the 0 as their test for an unknown word. The same 0 in a stored byte order word
    // means that no order was given yet, so it must not become the code of a real order.
    switch (code) {
    case a2l_enum::kw_MSB_FIRST:
    case a2l_enum::kw_LITTLE_ENDIAN: return 1;
    case a2l_enum::kw_MSB_LAST:
    case a2l_enum::kw_BIG_ENDIAN: return 2;
    default: return 0;
    }
}

// Bytes and alignment of one value of an element's data type word (read in
// the enumeration table), or of RESERVED's size word; false for a word that
// names neither.
bool element_type_of(int code, const A2lToken &token, bool reserved, int32_t &size, int &alignment)
{
    using Importer = Asap2Importer;
    // RESERVED is followed by a plain size word (BYTE, WORD, LONG) instead of a data type, so it
    // needs its own word list. In both lists an unknown word leaves size and alignment untouched,
    // and the values already in the caller's element stay in force.
    if (reserved) {
        switch (code) {
        case a2l_enum::kw_BYTE: size = 1, alignment = Importer::align_byte; return true;
        case a2l_enum::kw_WORD: size = 2, alignment = Importer::align_word; return true;
        case a2l_enum::kw_LONG: size = 4, alignment = Importer::align_long; return true;
        default: return false;
        }
    }
    // Types of equal size can have different alignment slots: ULONG and FLOAT32_IEEE both take 4
    // bytes, but a file may set ALIGNMENT_LONG and ALIGNMENT_FLOAT32_IEEE to different borders.
    // That is why the size alone is not enough and the slot is returned with it.
    switch (code) {
    case a2l_enum::kw_UBYTE:
    case a2l_enum::kw_SBYTE: size = 1, alignment = Importer::align_byte; return true;
    case a2l_enum::kw_UWORD:
    case a2l_enum::kw_SWORD: size = 2, alignment = Importer::align_word; return true;
    case a2l_enum::kw_ULONG:
    case a2l_enum::kw_SLONG: size = 4, alignment = Importer::align_long; return true;
    case a2l_enum::kw_A_UINT64:
    case a2l_enum::kw_A_INT64: size = 8, alignment = Importer::align_int64; return true;
    case a2l_enum::kw_FLOAT32_IEEE: size = 4, alignment = Importer::align_float32; return true;
    case a2l_enum::kw_FLOAT64_IEEE: size = 8, alignment = Importer::align_float64; return true;
    default:
        if (code == Importer::identifier_token && std::strcmp(token.text, "FLOAT16_IEEE") == 0) {
            size = 2, alignment = Importer::align_float16;
            return true;
        }
        return false;
    }
}

// The alignment a file that gives none means: a value's own size.
constexpr int32_t natural_alignments[Asap2Importer::alignment_count] = {1, 2, 4, 8, 2, 4, 8};

// The alignment an ALIGNMENT_ word of MOD_COMMON or RECORD_LAYOUT sets (the
// 16-bit float's is no keyword of the table); -1 for another word.
int alignment_of_keyword(int code, const A2lToken &token)
{
    // The result is an index that fits both the module's alignments and those of a single record
    // layout, so MOD_COMMON and RECORD_LAYOUT share this lookup. Both readers call it for keywords
    // none of their cases took and treat -1 as an unexpected token.
    switch (code) {
    case a2l_main::kw_ALIGNMENT_BYTE: return Asap2Importer::align_byte;
    case a2l_main::kw_ALIGNMENT_WORD: return Asap2Importer::align_word;
    case a2l_main::kw_ALIGNMENT_LONG: return Asap2Importer::align_long;
    case a2l_main::kw_ALIGNMENT_INT64: return Asap2Importer::align_int64;
    case a2l_main::kw_ALIGNMENT_FLOAT32_IEEE: return Asap2Importer::align_float32;
    case a2l_main::kw_ALIGNMENT_FLOAT64_IEEE: return Asap2Importer::align_float64;
    default:
        return code == Asap2Importer::identifier_token && std::strcmp(token.text, "ALIGNMENT_FLOAT16_IEEE") == 0
            ? Asap2Importer::align_float16
            : -1;
    }
}

bool is_number(int code)
{
    return code == Asap2Importer::integer_token || code == Asap2Importer::real_token;
}

// An absent coefficient counts as zero, so the choice of the inverse in read_coeffs is the same
// whether the file wrote a 0 or the number could not be read.
bool is_zero(const DescriptionValue *value)
{
    return !value || value->is_zero();
}

// The value to store where a coefficient was absent: the integer 0.
DescriptionValue *or_zero(DescriptionValue *value)
{
    return value ? value : new DescriptionValue(int32_t(0));
}

// Changes the sign in the value itself and returns that same value, not a copy. A caller that
// still needs the original number has to copy it first, as read_coeffs does, and must not negate
// one value twice.
DescriptionValue *negated(DescriptionValue *value)
{
    value = or_zero(value);
    value->negate();
    return value;
}

// The node of that name in the layer's list or a parent's, else a new
// placeholder of the kind that the link pass resolves later.
template <typename Kind>
DescriptionNode *find_or_placeholder(DescriptionLayer *module, int list_word, const char *name)
{
    // A placeholder is returned to the caller but not added to the list. Each reference made
    // before the definition therefore gets a placeholder of its own, and the node defined later is
    // a different object with the same name.
    if (DescriptionNode *found = module->find_in_chain(list_word, name))
        return found;
    auto *placeholder = new Kind;
    placeholder->set_name(name);
    placeholder->set_placeholder();
    return placeholder;
}

// Appends to one of the lists the readers and the link pass look names up in,
// with a name index that is rebuilt as the list doubles, so that a lookup
// stays a short probe in files of many thousand conversions.
void append_named(DescriptionLayer *module, int word, DescriptionNode *node)
{
    module->append_to_list(word, node);
    DescriptionList *list = module->data_list(word);
    const int count = list->count();
    // The first node builds the index; after that it is rebuilt when the count is a power of two
    // from 128 on. At 128, count & (count - 1) is 128 & 127 = 0 and the index is rebuilt; at 192
    // it is 192 & 191 = 128 and nothing happens. The total cost of rebuilding so stays in
    // proportion to the list's length.
    if (!list->has_index() || (count >= 128 && (count & (count - 1)) == 0))
        list->build_index();
}

// Switches the importer to another keyword table and back to the main table
// when the reader leaves, on every path.
class TableSwitch
{
public:
    // The table decides how the words read from now on are recognised; a token that was already
    // read keeps its code. The scope must therefore open before the enumeration word is read and
    // close before the next main keyword is.
    TableSwitch(Asap2Importer &importer, const KeywordTable &table) : m_importer(importer)
    {
        m_importer.set_current_table(table);
    }
    // Goes back to the main table, not to the one that was active before. Switches must not be
    // nested: the end of the inner one would leave the rest of the outer scope reading main
    // keywords.
    ~TableSwitch() { m_importer.set_current_table(KeywordTable::main_table()); }
    // A copy would put the main table back at its own end, while the original scope is still
    // reading enumeration words.
    TableSwitch(const TableSwitch &) = delete;
    TableSwitch &operator=(const TableSwitch &) = delete;

private:
    Asap2Importer &m_importer;
};

} // namespace

// Constructing the importer opens nothing. The file is opened by read_a2l through open_file, which
// also sets the table and the source stack back, so one importer can be run more than once.
Asap2Importer::Asap2Importer(const char *file_name)
    : DescriptionImporter(file_name), m_table(&KeywordTable::main_table())
{
    m_text.reserve(1024);
}

Asap2Importer::~Asap2Importer() = default;

// Puts a file on top of the source stack, where include_file looks for the including file. The
// source is pushed only after its bytes were read, so a file that cannot be read leaves the stack
// as it was and the caller can read on.
bool Asap2Importer::push_source(const std::string &file_name)
{
    auto source = std::make_unique<Source>();
    source->file_name = file_name;
    if (!read_file(file_name.c_str(), source->bytes))
        return false;
    // Both pointers point into the buffer that the source owns. The source lives on the heap
    // behind a unique_ptr, so growth of the stack moves the pointer to it but not the source
    // itself.
    source->position = source->bytes.data.get();
    source->end = source->position + source->bytes.size;
    m_sources.push_back(std::move(source));
    return true;
}

// Drops what an earlier run left, then opens the main file. The result is 0 on success, -1 when no
// file name was given and -2 when the file could not be read; read_a2l hands the negative codes on
// unchanged.
int Asap2Importer::open_file()
{
    m_sources.clear();
    m_input_refused = false;
    m_table = &KeywordTable::main_table();
    if (!file_name())
        return -1;
    if (push_source(file_name()))
        return 0;
    if (refused_as_not_regular())
        message("File '%s' is not a regular file\n", file_name());
    return -2;
}

// Reads one file into the workspace. It returns 0 on success, the code of open_file when the file
// did not open, and -1 for a missing workspace or a file read with errors. The counters and plans
// of an earlier run are cleared first.
int Asap2Importer::read_a2l(DescriptionWorkspace *workspace)
{
    m_aborted_measurements = 0;
    m_out_of_range_numbers = 0;
    m_default_byte_order = 0;
    // The plans are keyed by the address of their layout node. An entry kept from an earlier run
    // could match a new layout that happens to be allocated at the same address.
    m_layout_plans.clear();
    if (!workspace)
        return -1;
    if (const int opened = open_file())
        return opened;
    A2lToken token;
    int code = next_token(token);
    // Each branch leaves in code the first token it did not consume, and the loop judges that one
    // next. A /begin that is not followed by PROJECT falls through with the block's keyword in
    // code, so the message names that word and not the /begin.
    while (code != end_of_file_token && code != error_token) {
        if (code == a2l_main::kw_ASAP2_VERSION) {
            code = skip_params(token, 2);
            continue;
        }
        if (code == a2l_main::kw_begin) {
            code = next_token(token);
            if (code == a2l_main::kw_PROJECT) {
                code = read_project(workspace, token);
                continue;
            }
        }
        code = report_unexpected(token, code);
    }
    m_sources.clear();
    // An out-of-range number does not stop the reading, so only its counter can turn the result
    // into a failure here. What was read up to then stays in the workspace even when the result is
    // -1.
    return code == error_token || m_aborted_measurements || m_out_of_range_numbers ? -1 : 0;
}

// Passes over count tokens of whatever kind and returns the one after them, so a count of 2 reads
// three tokens. The count has to match the keyword's values exactly: one too few and a value is
// judged as a keyword, one too many and the next keyword is lost.
int Asap2Importer::skip_params(A2lToken &token, int count)
{
    for (int param = 0; param < count; ++param) {
        if (next_token(token) == error_token)
            return error_token;
    }
    return next_token(token);
}

// Passes over a list of names of any length, also an empty one. The token that ends the list is
// already read when this returns: its code is the result and its contents are in token, so the
// caller must not read another before judging it.
int Asap2Importer::skip_identifiers(A2lToken &token)
{
    int code;
    do
        code = next_token(token);
    while (code == identifier_token);
    return code;
}

// The token that ended the names has to be the /end of the same keyword. The nested call fills
// token before expect_end looks at it, because both take it by reference.
int Asap2Importer::skip_identifier_block(A2lToken &token, int keyword)
{
    return expect_end(skip_identifiers(token), keyword, token);
}

// Puts the named file on the source stack, so that reading continues in it. A file that cannot be
// read gives a warning only, and the module is then read on behind the include line.
void Asap2Importer::include_file(const char *name)
{
    std::string path = name;
    const std::string &including = m_sources.back()->file_name;
    const size_t slash = including.rfind('/');
    // A relative name counts from the directory of the including file: "parts/units.a2l" named in
    // "/data/main.a2l" becomes "/data/parts/units.a2l". If the including name has no slash, the
    // path stays as written and the working directory applies.
    if (!path.empty() && path[0] != '/' && slash != std::string::npos)
        path = including.substr(0, slash + 1) + path;
    // The main file counts in the size of the stack, so up to max_include_depth included files can
    // be open on top of it. The limit ends chains that the comparison of paths below does not
    // catch.
    bool readable = int(m_sources.size()) <= max_include_depth;
    // A file that includes itself, directly or through others, is not read again.
    if (char *resolved = realpath(path.c_str(), nullptr)) {
        // Resolved paths are compared, so "a.a2l", "./a.a2l" and a symbolic link to it count as
        // one file. The check covers the sources on the stack. realpath allocates both results,
        // hence the two calls to free.
        for (const auto &source : m_sources) {
            char *open = realpath(source->file_name.c_str(), nullptr);
            readable = readable && !(open && std::strcmp(open, resolved) == 0);
            std::free(open);
        }
        std::free(resolved);
    }
    if (!readable)
        warning("Included file '%s' not read", name);
    else if (!push_source(path))
        warning(refused_as_not_regular() ? "Included file '%s' is not a regular file" : "Included file '%s' not read", name);
}

// Reads the project's name and long name, then its HEADER and MODULE blocks in whatever order and
// number they come. The layer is added to the workspace before the rest is read, so after an error
// the part read so far stays there.
int Asap2Importer::read_project(DescriptionWorkspace *workspace, A2lToken &token)
{
    if (read_expected(token, {identifier_token, string_token}, "Identifier expected") == error_token)
        return error_token;
    auto *project = new DescriptionLayer;
    workspace->append_to_list(DescriptionWorkspace::layers_word, project);
    // Word 0 of a layer holds its layer code; read_module sets the same word to the code of a
    // module.
    project->set_data_word(0, project_layer);
    project->set_name(token.text);
    // The first flag switches on the progress messages of the block readers; it has no influence
    // on what is read.
    if (m_flags[0])
        message("  Parse PROJECT '%s'\n", token.text);
    if (read_expected(token, {identifier_token, string_token}, "String expected") == error_token)
        return error_token;
    project->set_long_name(token.text);
    int code = next_token(token);
    // On each pass code is the token after the last block. Only /begin and /end can stand here,
    // and after /begin only the two block keywords; anything else ends the project with an error.
    for (;;) {
        if (code == a2l_main::kw_end)
            return expect_end(code, a2l_main::kw_PROJECT, token);
        if (code != a2l_main::kw_begin)
            return report_unexpected(token, code);
        code = next_token(token);
        if (code == a2l_main::kw_HEADER)
            code = read_header(token);
        else if (code == a2l_main::kw_MODULE)
            code = read_module(project, token);
        else
            return report_unexpected(token, code);
        if (code == error_token)
            return error_token;
    }
}

// Checks the form of the block and keeps nothing of it: the comment, the version and the project
// number are read only to get past them.
int Asap2Importer::read_header(A2lToken &token)
{
    if (read_expected(token, {string_token}, "String expected") == error_token)
        return error_token;
    if (m_flags[0])
        message("  Parse HEADER '%s'\n", token.text);
    int code = next_token(token);
    // An error from skip_params needs no test of its own. It matches no case, reaches the default
    // on the next pass and ends the block there.
    for (;;) {
        switch (code) {
        case a2l_main::kw_VERSION:
        case a2l_main::kw_PROJECT_NO:
            code = skip_params(token, 1);
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_HEADER, token);
        default:
            return report_unexpected(token, code);
        }
    }
}

// Reads one module and then runs two passes over what it holds. Both passes need the whole module,
// since MOD_COMMON and record layouts may follow the objects that depend on them. Byte orders are
// filled in first, then the values are placed.
int Asap2Importer::read_module(DescriptionLayer *project, A2lToken &token)
{
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
        return error_token;
    auto *module = new DescriptionLayer;
    project->append_to_list(DescriptionLayer::child_layers_word, module);
    module->set_data_word(0, asap2_module_layer);
    module->set_name(token.text);
    if (m_flags[0])
        message("  Parse MODULE '%s'\n", token.text);
    if (read_expected(token, {string_token}, "String expected") == error_token)
        return error_token;
    module->set_long_name(token.text);
    // The module's defaults are its own: those of an earlier module do not
    // hold here.
    m_default_byte_order = 0;
    // A 0 means that the module gives no border for that type; value_place then goes on to the
    // type's natural alignment.
    std::fill(std::begin(m_module_alignments), std::end(m_module_alignments), 0);
    // The result is held back until both passes have run, also when it is error_token.
    // place_values empties the lists of characteristics and refused objects, which would otherwise
    // reach the next module with pointers from this one.
    const int code = read_module_blocks(module, token);
    apply_module_defaults(module);
    place_values(module);
    return code;
}

void Asap2Importer::apply_module_defaults(DescriptionLayer *module)
{
    // MOD_COMMON may stand anywhere in the module: its byte order holds for
    // every object that gives none of its own, also those read before it.
    if (!m_default_byte_order)
        return;
    // Reaches measurements and characteristics alike, since new_object puts both into this one
    // list and gives each its own data type.
    DescriptionListIterator objects(module->data_list(DescriptionLayer::objects_word));
    for (DescriptionNode *node = objects.first(); node; node = objects.next()) {
        auto *object = static_cast<DescriptionObject *>(node);
        // A word other than 0 was set by the object's own BYTE_ORDER in read_byte_order and wins
        // over the module's.
        if (object->data_word(DescriptionObject::byte_order_word))
            continue;
        object->set_data_word(DescriptionObject::byte_order_word, m_default_byte_order);
        // The order is held twice, in the object and in its data type. read_byte_order writes the
        // same pair, and the two have to stay equal.
        object->data_type()->set_data_word(DescriptionDataType::byte_order_word, m_default_byte_order);
    }
}

// Finds how many bytes after the object's address its values start, by laying out the elements
// that stand before FNC_VALUES. With natural borders, address 0x1000 and UBYTE, ULONG, UBYTE
// before FLOAT32 values, the offset runs 1, 4, 8, 9 and is aligned to 12. When the place cannot be
// worked out, the result holds the reason, worded to follow the layout's name in the warning of
// place_values.
Asap2Importer::ValuePlace Asap2Importer::value_place(const LayoutPlan &plan, uint32_t address) const
{
    // Without FNC_VALUES the object's own data type describes the bytes at its address.
    if (plan.value_elements == 0)
        return {};
    // With two FNC_VALUES the plan holds only the later one, as read_record_layout overwrites
    // position and type, so there is no single place to work out.
    if (plan.value_elements > 1)
        return {"gives FNC_VALUES more than once"};
    std::vector<const LayoutElement *> before;
    // Elements at or behind the position of the values do not move them and are left out, so their
    // size does not matter. A missing position refuses the layout wherever the element stands,
    // because its order cannot be told. Without other elements the loop does not run, and values
    // without a position are accepted at offset 0.
    for (const LayoutElement &element : plan.elements) {
        if (!element.has_position || !plan.values.has_position)
            return {"gives an element no position"};
        if (element.position < plan.values.position)
            before.push_back(&element);
    }
    // The elements are stored in file order, while their position numbers give the order in
    // memory. The stable sort keeps the file's order for elements that share a position.
    std::stable_sort(before.begin(), before.end(),
                     [](const LayoutElement *a, const LayoutElement *b) { return a->position < b->position; });
    // An element after the first starts at the next address its alignment
    // allows: the layout's own, else the module's, else its size.
    const auto aligned = [&](uint32_t at, int alignment) {
        // The first border that is not 0 wins. read_alignment stores positive numbers only and the
        // natural ones are all at least 1, so the remainder below never divides by 0.
        const int32_t border = plan.alignments[alignment] ? plan.alignments[alignment]
            : m_module_alignments[alignment]              ? m_module_alignments[alignment]
                                                          : natural_alignments[alignment];
        // The border applies to the address in memory, not to the offset in the record. With
        // border 2 and offset 1, address 0x1000 gives place 0x1001 and offset 2, while address
        // 0x1001 gives place 0x1002 and leaves the offset at 1. The sum is built in 64 bits so
        // that it does not wrap at the end of the address range.
        const uint64_t place = uint64_t(address) + at;
        // The outer remainder turns a full border into 0 when the place is already aligned: with
        // border 4 and place 0x1004 it is (4 - 0) % 4 = 0 bytes, not 4.
        return at + uint32_t((uint64_t(border) - place % uint64_t(border)) % uint64_t(border));
    };
    uint32_t offset = 0;
    for (const LayoutElement *element : before) {
        // The plan keeps no number of axis points, so the bytes they take before the values cannot
        // be added up.
        if (element->axis_points)
            return {"puts axis points before FNC_VALUES"};
        // The size is still 0 when the type word of the element was not recognised.
        if (!element->size)
            return {"puts an element of no known size before FNC_VALUES"};
        // The first element starts exactly at the object's address, even where its own alignment
        // would ask for another place.
        if (element != before.front())
            offset = aligned(offset, element->alignment);
        offset += uint32_t(element->size);
    }
    // The values are aligned only when something stands before them. When they come first they
    // start at the object's address and the offset stays 0.
    if (!before.empty())
        offset = aligned(offset, plan.values.alignment);
    return {nullptr, offset};
}

// Works out for each characteristic of the module where its values start and stores the result,
// then removes the refused objects. Removal comes last because the first loop still reads name,
// layout and address of objects that read_bit_mask may already have refused.
void Asap2Importer::place_values(DescriptionLayer *module)
{
    // Both lists are the module's: taken here, they start empty for the next.
    std::vector<const DescriptionNode *> refused;
    refused.swap(m_refused_objects);
    for (const CharacteristicPlace &place : std::exchange(m_characteristics, {})) {
        DescriptionObject *object = place.object;
        // The layout is null when the characteristic broke off before its layout was named. It
        // then has no plan, and the object is passed over.
        const DescriptionNode *layout = object->record_layout();
        // A layout defined after the characteristic is still a placeholder here.
        if (layout && layout->is_placeholder())
            layout = module->find_in_chain(DescriptionLayer::record_layouts_word, layout->name().c_str());
        // Plans exist only for layouts that read_record_layout has read. A name that no layout
        // defines finds none, and its object keeps the address as the file gave it.
        const auto plan = m_layout_plans.find(layout);
        if (plan == m_layout_plans.end())
            continue;
        DescriptionNode *address = object->data_ref(DescriptionObject::address_word);
        // The address is missing when read_address could not take the number. The layout is still
        // checked, with 0 in its place, so that one which is not supported is refused all the
        // same; no address is written then.
        const bool has_address = address && address->kind() == DescriptionValue::kind_number;
        const uint32_t record = has_address ? uint32_t(static_cast<DescriptionValue *>(address)->to_int()) : 0;
        const ValuePlace value = value_place(plan->second, record);
        if (value.refusal) {
            // The characteristic's own file and line go into the message, because by now the
            // reader stands at the end of the module and perhaps in another file.
            warning_at(place, "CHARACTERISTIC '%s' is not read: its record layout '%s' %s, which is not supported",
                       object->name().c_str(), layout->name().c_str(), value.refusal);
            refused.push_back(object);
        } else if (value.offset && has_address) {
            // From here on the address word points at the first value instead of the start of the
            // record, and the offset word keeps the difference. Address 0x1000 with offset 12
            // becomes 0x100C and 12, so the start of the record can be worked out again by
            // subtraction. With offset 0 neither word is written.
            object->set_data_ref(DescriptionObject::address_word, new DescriptionValue(int32_t(record + value.offset)));
            object->set_data_ref(DescriptionObject::value_offset_word, new DescriptionValue(int32_t(value.offset)));
        }
    }
    DescriptionListIterator objects(module->data_list(DescriptionLayer::objects_word));
    for (DescriptionNode *node = objects.first(); node;) {
        // Only the pointers are compared, so it does no harm that a node in the refused list is
        // already gone from the module or stands there twice.
        const bool out = std::find(refused.begin(), refused.end(), node) != refused.end();
        // remove_current returns the node that follows the removed one; calling next as well would
        // skip a node.
        node = out ? objects.remove_current() : objects.next();
    }
}

// Reads the blocks of a module up to its /end and hands each to its reader. Each reader returns
// the token after its own /end, which the loop judges next, so the blocks may come in any order
// and be repeated.
int Asap2Importer::read_module_blocks(DescriptionLayer *module, A2lToken &token)
{
    int code = next_token(token);
    for (;;) {
        if (code == a2l_main::kw_end)
            return expect_end(code, a2l_main::kw_MODULE, token);
        if (code == a2l_main::kw_include) {
            if (read_expected(token, {string_token}, "Filename expected") == error_token)
                return error_token;
            // The include only changes where the next token comes from. The blocks of the included
            // file are read by this same loop, as if they stood in the module itself.
            include_file(token.text);
            code = next_token(token);
            continue;
        }
        if (code != a2l_main::kw_begin)
            return report_unexpected(token, code);
        code = next_token(token);
        // The readers get the module only when they store something in it. Groups, functions,
        // frames and user rights are read without it, since nothing of them is kept.
        switch (code) {
        case a2l_main::kw_A2ML: code = skip_a2ml(token); break;
        case a2l_main::kw_GROUP: code = read_group(token); break;
        case a2l_main::kw_RECORD_LAYOUT: code = read_record_layout(module, token); break;
        case a2l_main::kw_UNIT: code = read_unit(module, token); break;
        case a2l_main::kw_COMPU_METHOD: code = read_compu_method(module, token); break;
        case a2l_main::kw_COMPU_TAB:
        case a2l_main::kw_COMPU_VTAB:
        case a2l_main::kw_COMPU_VTAB_RANGE: code = read_compu_table(module, code, token); break;
        case a2l_main::kw_CHARACTERISTIC: code = read_characteristic(module, token); break;
        // Axis points and variant coding are passed over whole, so the model holds no objects for
        // them.
        case a2l_main::kw_AXIS_PTS:
        case a2l_main::kw_VARIANT_CODING: code = skip_block(token, code); break;
        case a2l_main::kw_FUNCTION: code = read_function(token); break;
        case a2l_main::kw_MEASUREMENT: code = read_measurement(module, token); break;
        case a2l_main::kw_MOD_COMMON: code = read_mod_common(module, token); break;
        case a2l_main::kw_MOD_PAR: code = read_mod_par(module, token); break;
        case a2l_main::kw_FRAME: code = read_frame(token); break;
        case a2l_main::kw_USER_RIGHTS: code = read_user_rights(token); break;
        case a2l_main::kw_IF_DATA: code = parse_if_data(module, token); break;
        // After /begin a name, or a code above 0 and below integer_token, opens a block that can
        // be passed over. A number, a string or the end of the file opens none, and the module
        // ends with an error.
        default:
            // Blocks of later versions of the format (TYPEDEF_*, INSTANCE,
            // BLOB, ...) carry nothing for the model: the rest of the module
            // is read on.
            if (code == identifier_token || (code > 0 && code < integer_token))
                code = skip_unknown_block(token);
            else
                return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// Stores the version, the EPK, the ECU name and the EPK address under fixed "mod_par/" names and
// adds the memory segments to the module. The other values are passed over.
int Asap2Importer::read_mod_par(DescriptionLayer *module, A2lToken &token)
{
    // The set is created only when the module has none, so a second MOD_PAR adds to the values of
    // the first, and the later one wins for the same name.
    auto *params = static_cast<DescriptionParamSet *>(module->data_ref(module_param_set_word));
    if (!params) {
        params = new DescriptionParamSet;
        module->set_data_ref(module_param_set_word, params);
    }
    if (read_expected(token, {string_token}, "String expected") == error_token)
        return error_token;
    if (m_flags[0])
        message("  Parse MOD_PAR '%s'\n", token.text);
    int code = next_token(token);
    for (;;) {
        switch (code) {
        case a2l_main::kw_VERSION:
        case a2l_main::kw_EPK:
        case a2l_main::kw_ECU: {
            // The name is chosen first, because the next line overwrites code with the token of
            // the value.
            const char *name = code == a2l_main::kw_VERSION ? "mod_par/version" : code == a2l_main::kw_EPK ? "mod_par/epk" : "mod_par/ecu";
            code = next_token(token);
            if (code == error_token)
                return error_token;
            // A value that is not a string is passed over without a message and leaves no entry in
            // the set.
            if (code == string_token)
                params->set_string(name, token.text);
            code = next_token(token);
            break;
        }
        case a2l_main::kw_ADDR_EPK: {
            code = next_token(token);
            int32_t address;
            if (code == error_token)
                return error_token;
            // read_address reports a bad number itself. The entry is then missing, and reading
            // goes on with the next keyword.
            if (read_address(token, code, address))
                params->set_int("mod_par/addr_epk", address);
            code = next_token(token);
            break;
        }
        case a2l_main::kw_SUPPLIER:
        case a2l_main::kw_CUSTOMER:
        case a2l_main::kw_CUSTOMER_NO:
        case a2l_main::kw_USER:
        case a2l_main::kw_PHONE_NO:
        case a2l_main::kw_CPU_TYPE:
        case a2l_main::kw_ECU_CALIBRATION_OFFSET:
        case a2l_main::kw_NO_OF_INTERFACES:
            code = skip_params(token, 1);
            break;
        case a2l_main::kw_SYSTEM_CONSTANT:
            code = skip_params(token, 2);
            break;
        case a2l_main::kw_begin:
            code = next_token(token);
            if (code == a2l_main::kw_MEMORY_SEGMENT)
                code = read_memory_segment(module, token);
            else if (code == a2l_main::kw_CALIBRATION_METHOD)
                code = skip_block(token, code);
            else
                continue;
            if (code == error_token)
                return error_token;
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_MOD_PAR, token);
        default:
            return report_unexpected(token, code);
        }
    }
}

// Turns an integer or a whole real into a 32-bit pattern. It returns false and leaves address
// unset when the token is no such number; the message is already given then, so callers only test
// the result.
bool Asap2Importer::read_address(const A2lToken &token, int code, int32_t &address)
{
    // A decimal beyond 32 bits arrives as a real; up to 32 bits it is the
    // same bit pattern as the hexadecimal form.
    if (code == integer_token) {
        address = token.integer;
        return true;
    }
    // A real with a fraction is refused rather than rounded. The limits take in negative numbers
    // down to INT32_MIN as well as unsigned ones up to UINT32_MAX, so both ways of writing a
    // pattern are accepted.
    if (code == real_token && token.real == std::floor(token.real) && token.real >= INT32_MIN && token.real <= UINT32_MAX) {
        // The number passes through int64_t because a direct conversion of a negative real to an
        // unsigned type is undefined. 3000000000 becomes 0xB2D05E00 and is stored as -1294967296,
        // the same 32 bits.
        address = int32_t(uint32_t(int64_t(token.real)));
        return true;
    }
    // A whole number that is too large counts as an error and makes read_a2l return -1. A fraction
    // or a token of another kind is only warned about.
    if (code == real_token && token.real == std::floor(token.real))
        out_of_range(token);
    else
        warn_unexpected(token, code);
    return false;
}

// Stores the number after a keyword in a word of the node and returns the token behind it. If the
// number cannot be used, the word stays as it was and reading goes on.
int Asap2Importer::read_address_word(DescriptionNode *node, int word, A2lToken &token)
{
    int32_t number;
    if (read_address(token, next_token(token), number))
        node->set_data_ref(word, new DescriptionValue(number));
    return next_token(token);
}

// Stores the mask in the data type it is given. A token that is no number leaves the data type
// without a mask; a mask that does not fit takes the object out of the module.
int Asap2Importer::read_bit_mask(DescriptionObject *object, DescriptionNode *data_type, A2lToken &token)
{
    const int code = next_token(token);
    if (code == integer_token) {
        // The cast keeps bit 31 from spreading. 0x80000000 is held as a negative int32_t, and
        // widening that to 64 bits would give 0xFFFFFFFF80000000 instead of 0x80000000.
        data_type->set_data_ref(DescriptionDataType::bit_mask_word,
                                DescriptionDataType::new_bit_mask(uint32_t(token.integer)));
        return next_token(token);
    }
    if (code != real_token) {
        warn_unexpected(token, code);
        return next_token(token);
    }
    // Past 32 bits the number arrives as a real: read from its text, so
    // that every one of 64 bits stays. A mask that 64 bits cannot hold
    // (or no whole number) leaves its object out, not the file.
    const char *text = token.text;
    // The base is chosen here and not left to strtoull: with base 0 a decimal written with a
    // leading zero would be read as octal.
    const bool hexadecimal = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    char *end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for a failure of this number.
    errno = 0;
    const uint64_t mask = std::strtoull(text, &end, hexadecimal ? 16 : 10);
    // The minus sign has to be tested by itself, since strtoull accepts it and returns the wrapped
    // positive number. A character left over at end catches texts such as "1.5", which are no
    // whole number.
    if (text[0] == '-' || errno == ERANGE || end == text || *end) {
        warning("BIT_MASK %s of '%s' is beyond 64 bits: the object is not read", text, object->name().c_str());
        // The object stays in the module's list while the rest of its block is read, and
        // place_values removes it at the end of the module. Removing it here would pull it away
        // from the reader that is still filling it.
        m_refused_objects.push_back(object);
    } else {
        data_type->set_data_ref(DescriptionDataType::bit_mask_word, DescriptionDataType::new_bit_mask(mask));
    }
    return next_token(token);
}

// Reports the number and counts it without stopping the reader. The count makes read_a2l return -1
// at the end, so all such numbers of a file are reported in one run.
void Asap2Importer::out_of_range(const A2lToken &token)
{
    error("Number %s out of range", token.text);
    ++m_out_of_range_numbers;
}

// Keeps integers and reals apart in the new value. The null for another token is already reported;
// the callers decide what it means, a coefficient of 0 in read_coeffs and a dropped pair for
// COEFFS_LINEAR.
DescriptionValue *Asap2Importer::number_value(const A2lToken &token, int code)
{
    if (code == integer_token)
        return new DescriptionValue(token.integer);
    if (code == real_token)
        return new DescriptionValue(token.real);
    warn_unexpected(token, code);
    return nullptr;
}

// Reads a segment's fixed values in the order of the format, then its IF_DATA blocks. An
// enumeration word that is not known gives a warning and leaves its word as the segment was
// created.
int Asap2Importer::read_memory_segment(DescriptionLayer *module, A2lToken &token)
{
    int code = next_token(token);
    if (code == error_token)
        return error_token;
    auto *segment = new DescriptionMemorySegment;
    segment->set_name(token.text);
    if (read_expected(token, {string_token}, "String expected") == error_token) {
        // The segment belongs to no list yet, so it has to be released by hand. After this point
        // there is no way out of the function before the module takes it over.
        DescriptionNode::release(segment);
        return error_token;
    }
    segment->set_long_name(token.text);
    {
        // One switch covers the three words for use, memory type and attribute, and ends before
        // the numbers behind them are read.
        TableSwitch enumeration(*this, KeywordTable::enumeration_table());
        code = next_token(token);
        switch (code) {
        // Several words share a code: SERAM and CODE are both stored as 2, DATA and
        // EXCLUDE_FROM_FLASH both as 4, so the word in the file cannot be told from the model
        // afterwards.
        case a2l_enum::kw_SERAM:
        case a2l_enum::kw_CODE: segment->set_data_word(2, 2); break;
        case a2l_enum::kw_DATA:
        case a2l_enum::kw_EXCLUDE_FROM_FLASH: segment->set_data_word(2, 4); break;
        case a2l_enum::kw_OFFLINE_DATA:
        case a2l_enum::kw_VARIABLES:
        case a2l_enum::kw_CALIBRATION_VARIABLES: segment->set_data_word(2, 3); break;
        case a2l_enum::kw_RESERVED: segment->set_data_word(2, 1); break;
        default: warn_unexpected(token, code);
        }
        code = next_token(token);
        switch (code) {
        case a2l_enum::kw_RAM: segment->set_data_word(0, 1); break;
        case a2l_enum::kw_ROM: segment->set_data_word(0, 2); break;
        case a2l_enum::kw_EPROM: segment->set_data_word(0, 3); break;
        case a2l_enum::kw_EEPROM: segment->set_data_word(0, 4); break;
        case a2l_enum::kw_FLASH: segment->set_data_word(0, 5); break;
        case a2l_enum::kw_REGISTER: segment->set_data_word(0, 6); break;
        default: warn_unexpected(token, code);
        }
        code = next_token(token);
        switch (code) {
        case a2l_enum::kw_INTERN: segment->set_data_word(1, 1); break;
        case a2l_enum::kw_EXTERN: segment->set_data_word(1, 2); break;
        default: warn_unexpected(token, code);
        }
    }
    constexpr int address_word = 4, size_word = 3;
    // The order of this list is the order in the file, address first and size second, not the
    // order of the word numbers.
    for (int word : {address_word, size_word}) {
        code = next_token(token);
        int32_t number;
        if (!read_address(token, code, number))
            continue;
        // A size is no bit pattern: written negative it is none.
        if (word == size_word && token.text[0] == '-')
            out_of_range(token);
        else
            segment->set_data_ref(word, new DescriptionValue(number));
    }
    // From here the module owns the segment, so an error in the rest of the block leaves it in the
    // module with what it has.
    module->append_to_list(DescriptionLayer::memory_segments_word, segment);
    // The five values after the size are not kept. They have to be passed over before the optional
    // blocks can be judged.
    code = skip_params(token, 5);
    for (;;) {
        if (code == a2l_main::kw_end)
            return expect_end(code, a2l_main::kw_MEMORY_SEGMENT, token);
        if (code != a2l_main::kw_begin)
            return report_unexpected(token, code);
        code = next_token(token);
        if (code != a2l_main::kw_IF_DATA)
            return report_unexpected(token, code);
        code = parse_if_data(segment, token);
    }
}

// Collects the module's default byte order and alignments in the importer, not in the module.
// apply_module_defaults and value_place use them when the module is at its end.
int Asap2Importer::read_mod_common(DescriptionLayer *module, A2lToken &token)
{
    if (read_expected(token, {string_token}, "String expected") == error_token)
        return error_token;
    if (m_flags[0])
        message("  Parse MOD_COMMON '%s'\n", token.text);
    int code = next_token(token);
    for (;;) {
        switch (code) {
        case a2l_main::kw_BYTE_ORDER: {
            {
                // The inner block ends before the next keyword is read, since that one belongs to
                // the main table again.
                TableSwitch enumeration(*this, KeywordTable::enumeration_table());
                code = next_token(token);
                if (const int32_t order = byte_order_of(code))
                    m_default_byte_order = order;
                else
                    warn_unexpected(token, code);
            }
            // Protocols read before MOD_COMMON take the module's order too.
            DescriptionListIterator protocols(module->data_list(DescriptionLayer::protocols_word));
            for (DescriptionNode *node = protocols.first(); node; node = protocols.next())
                static_cast<DescriptionProtocol *>(node)->params()->set_data_word(
                    DescriptionProtocolParams::byte_order_word, m_default_byte_order);
            code = next_token(token);
            break;
        }
        case a2l_main::kw_S_REC_LAYOUT:
        case a2l_main::kw_DATA_SIZE:
        case a2l_main::kw_DEPOSIT:
            code = skip_params(token, 1);
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_MOD_COMMON, token);
        default: {
            // A border given here holds for layouts that set none for the same type, also for
            // layouts read before MOD_COMMON, because the places are worked out at the end of the
            // module.
            const int alignment = alignment_of_keyword(code, token);
            if (alignment < 0)
                return report_unexpected(token, code);
            code = read_alignment(m_module_alignments[alignment], token);
            break;
        }
        }
    }
}

// Builds the unit completely before the module gets it, so a reference by name cannot find a unit
// without its display text.
int Asap2Importer::read_unit(DescriptionLayer *module, A2lToken &token)
{
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
        return error_token;
    auto *unit = new DescriptionUnit;
    unit->set_name(token.text);
    // Long name, display text and the unit's type word.
    bool whole = read_expected(token, {string_token}, "String expected") != error_token;
    if (whole) {
        unit->set_long_name(token.text);
        whole = read_expected(token, {string_token}, "String expected") != error_token;
    }
    if (whole) {
        unit->set_data(token.text);
        whole = read_expected(token, {identifier_token}, "Identifier expected") != error_token;
    }
    if (!whole) {
        DescriptionNode::release(unit);
        return error_token;
    }
    append_named(module, DescriptionLayer::units_word, unit);
    int code = next_token(token);
    for (;;) {
        switch (code) {
        // The counts are the numbers of values behind each keyword; none of these values is kept.
        case a2l_main::kw_REF_UNIT: code = skip_params(token, 1); break;
        case a2l_main::kw_SI_EXPONENTS: code = skip_params(token, 7); break;
        case a2l_main::kw_UNIT_CONVERSION: code = skip_params(token, 2); break;
        case a2l_main::kw_end: return expect_end(code, a2l_main::kw_UNIT, token);
        default: return report_unexpected(token, code);
        }
    }
}

// Reads a layout into two places: the node, which keeps the data type of FNC_VALUES, and a plan in
// the importer, which keeps the elements and borders that value_place needs. The order of the
// keywords in the file does not matter, as each element carries its position number.
int Asap2Importer::read_record_layout(DescriptionLayer *module, A2lToken &token)
{
    if (m_flags[0])
        message("  Parse RECORD_LAYOUT\n");
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
        return error_token;
    auto *layout = new DescriptionRecordLayout;
    layout->set_name(token.text);
    append_named(module, DescriptionLayer::record_layouts_word, layout);
    // The reference stays good while the layout is read, because none of the readers called from
    // here adds another plan.
    LayoutPlan &plan = m_layout_plans[layout];
    int code = next_token(token);
    for (;;) {
        switch (code) {
        case a2l_main::kw_FNC_VALUES: {
            LayoutElement &values = plan.values;
            code = next_token(token);
            if (code == error_token)
                return error_token;
            // A position that is no integer does not stop the layout. The flag records that it is
            // missing, and value_place refuses the layout only if it has other elements to put in
            // order.
            values.has_position = code == integer_token;
            values.position = token.integer;
            auto *data_type = new DescriptionDataType;
            layout->set_data_ref(0, data_type);
            // A word that names no data type is reported and reading goes
            // on, base type and bit length left 0 and the values aligned as
            // bytes. Only the alignment of the values places them.
            bool known;
            // This call returns the code of the type word itself, not of the token after it, so
            // the same word can be looked up again below for its size and alignment.
            code = read_data_type_word(data_type, token, known);
            if (code == error_token)
                return error_token;
            element_type_of(code, token, false, values.size, values.alignment);
            // The count tells value_place whether the layout gives its values not at all, once or
            // several times; the node alone would only show the last of them.
            ++plan.value_elements;
            // The two words behind the data type are not kept.
            code = skip_params(token, 2);
            break;
        }
        case a2l_main::kw_IDENTIFICATION:
        case a2l_main::kw_NO_AXIS_PTS_X: case a2l_main::kw_NO_AXIS_PTS_Y: case a2l_main::kw_NO_AXIS_PTS_Z:
        case a2l_main::kw_NO_AXIS_PTS_4: case a2l_main::kw_NO_AXIS_PTS_5:
        case a2l_main::kw_SRC_ADDR_X: case a2l_main::kw_SRC_ADDR_Y: case a2l_main::kw_SRC_ADDR_Z:
        case a2l_main::kw_SRC_ADDR_4: case a2l_main::kw_SRC_ADDR_5:
        case a2l_main::kw_RIP_ADDR_W: case a2l_main::kw_RIP_ADDR_X: case a2l_main::kw_RIP_ADDR_Y: case a2l_main::kw_RIP_ADDR_Z:
        case a2l_main::kw_RIP_ADDR_4: case a2l_main::kw_RIP_ADDR_5:
        case a2l_main::kw_RESERVED:
        case a2l_main::kw_NO_RESCALE_X: case a2l_main::kw_NO_RESCALE_Y: case a2l_main::kw_NO_RESCALE_Z:
        case a2l_main::kw_NO_RESCALE_4: case a2l_main::kw_NO_RESCALE_5:
        case a2l_main::kw_SHIFT_OP_X: case a2l_main::kw_SHIFT_OP_Y: case a2l_main::kw_SHIFT_OP_Z:
        case a2l_main::kw_SHIFT_OP_4: case a2l_main::kw_SHIFT_OP_5:
        case a2l_main::kw_DIST_OP_X: case a2l_main::kw_DIST_OP_Y: case a2l_main::kw_DIST_OP_Z:
        case a2l_main::kw_DIST_OP_4: case a2l_main::kw_DIST_OP_5:
        case a2l_main::kw_OFFSET_X: case a2l_main::kw_OFFSET_Y: case a2l_main::kw_OFFSET_Z:
        case a2l_main::kw_OFFSET_4: case a2l_main::kw_OFFSET_5:
            // The element goes into the plan before it is read and is filled in place. Its number
            // in the list is the order in the file; the order in memory comes later from the
            // positions.
            plan.elements.emplace_back();
            // RESERVED has to be told apart while code still holds the keyword, because its second
            // word is a size and not a data type.
            code = read_layout_element(plan.elements.back(), code == a2l_main::kw_RESERVED, token);
            break;
        // Axis points: increment and addressing follow their data type, and
        // the rescale pairs' largest count comes before those.
        case a2l_main::kw_AXIS_PTS_X: case a2l_main::kw_AXIS_PTS_Y: case a2l_main::kw_AXIS_PTS_Z:
        case a2l_main::kw_AXIS_PTS_4: case a2l_main::kw_AXIS_PTS_5:
        case a2l_main::kw_AXIS_RESCALE_X: case a2l_main::kw_AXIS_RESCALE_Y: case a2l_main::kw_AXIS_RESCALE_Z:
        case a2l_main::kw_AXIS_RESCALE_4: case a2l_main::kw_AXIS_RESCALE_5: {
            // The kind is worked out here because the next reader overwrites code, and the number
            // of words to pass over depends on it.
            const bool rescale = code == a2l_main::kw_AXIS_RESCALE_X || code == a2l_main::kw_AXIS_RESCALE_Y ||
                code == a2l_main::kw_AXIS_RESCALE_Z || code == a2l_main::kw_AXIS_RESCALE_4 ||
                code == a2l_main::kw_AXIS_RESCALE_5;
            plan.elements.emplace_back();
            plan.elements.back().axis_points = true;
            code = read_layout_element(plan.elements.back(), false, token);
            // read_layout_element has already read one token past the data type. For axis points
            // that is the increment, so one word is left; for rescale pairs it is the count, so
            // two are left.
            if (code != error_token)
                code = skip_params(token, rescale ? 2 : 1);
            break;
        }
        // A fixed number of axis points takes no bytes in the record, so it adds no element to the
        // plan.
        case a2l_main::kw_FIX_NO_AXIS_PTS_X: case a2l_main::kw_FIX_NO_AXIS_PTS_Y: case a2l_main::kw_FIX_NO_AXIS_PTS_Z:
        case a2l_main::kw_FIX_NO_AXIS_PTS_4: case a2l_main::kw_FIX_NO_AXIS_PTS_5:
            code = skip_params(token, 1);
            break;
        case a2l_main::kw_STATIC_RECORD_LAYOUT:
            code = next_token(token);
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_RECORD_LAYOUT, token);
        default: {
            // A border set here is kept in the plan of this layout alone and goes before the
            // module's for the same type.
            const int alignment = alignment_of_keyword(code, token);
            if (alignment < 0)
                return report_unexpected(token, code);
            code = read_alignment(plan.alignments[alignment], token);
            break;
        }
        }
        if (code == error_token)
            return error_token;
    }
}

// Reads the position and the type word that start every element, and returns the token after them.
// Only an error token stops it; a missing position or an unknown type is left in the element, for
// value_place to judge if it matters there.
int Asap2Importer::read_layout_element(LayoutElement &element, bool reserved, A2lToken &token)
{
    int code = next_token(token);
    if (code == error_token)
        return error_token;
    element.has_position = code == integer_token;
    element.position = token.integer;
    {
        // The block ends before the token after the type is read, which may already be the next
        // main keyword.
        TableSwitch enumeration(*this, KeywordTable::enumeration_table());
        code = next_token(token);
    }
    if (code == error_token)
        return error_token;
    // A word that names no type leaves the new element's size 0.
    element_type_of(code, token, reserved, element.size, element.alignment);
    return next_token(token);
}

// Stores a positive border only. Another number must not get in, since 0 means "not given" in both
// tables and value_place divides by the border. A refused number leaves an earlier setting as it
// was.
int Asap2Importer::read_alignment(int32_t &alignment, A2lToken &token)
{
    const int code = next_token(token);
    if (code == integer_token && token.integer > 0)
        alignment = token.integer;
    else
        warn_unexpected(token, code);
    return after_value(code, token);
}

// Returns the code of the type word and not the token after it, unlike most readers. The
// enumeration table is active until the function returns, so the next token has to be read by the
// caller, in the main table.
int Asap2Importer::read_data_type_word(DescriptionNode *data_type, A2lToken &token, bool &known)
{
    // The word is read in the enumeration table, and a word that names no
    // data type is reported there, so that the message names it.
    TableSwitch enumeration(*this, KeywordTable::enumeration_table());
    const int code = next_token(token);
    // A word that names no data type leaves base type and bit length 0.
    int32_t base_type = 0, bit_length = 0;
    // On failure the lookup leaves both zeros, which are then stored. The flag lets each caller
    // decide: a record layout reads on, a measurement breaks off.
    known = data_type_of(code, token, base_type, bit_length);
    if (!known)
        report_unexpected(token, code);
    data_type->set_data_word(DescriptionDataType::base_type_word, base_type);
    data_type->set_data_word(DescriptionDataType::bit_length_word, bit_length);
    return code;
}

// Reads a conversion whose fixed part is name, text, type, format and unit, followed by optional
// keywords. It is put into the module right after its name, so an error later leaves it there with
// the part that was read.
int Asap2Importer::read_compu_method(DescriptionLayer *module, A2lToken &token)
{
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
        return error_token;
    if (m_flags[0])
        message("  Parse COMPU_METHOD '%s'\n", token.text);
    auto *conversion = new DescriptionConversion;
    conversion->set_name(token.text);
    append_named(module, DescriptionLayer::conversions_word, conversion);
    if (read_expected(token, {string_token}, "String expected") == error_token)
        return error_token;
    conversion->set_long_name(token.text);
    int code;
    {
        TableSwitch enumeration(*this, KeywordTable::enumeration_table());
        code = next_token(token);
        switch (code) {
        case a2l_enum::kw_IDENTICAL: conversion->set_data_word(0, DescriptionConversion::identity); break;
        case a2l_enum::kw_RAT_FUNC: conversion->set_data_word(0, DescriptionConversion::rational); break;
        case a2l_enum::kw_LINEAR: conversion->set_data_word(0, DescriptionConversion::linear); break;
        // Both table words give one kind. The rows come from the table that COMPU_TAB_REF names,
        // not from this block.
        case a2l_enum::kw_TAB_NOINTP:
        case a2l_enum::kw_TAB_VERB: conversion->set_data_word(0, DescriptionConversion::table); break;
        case a2l_enum::kw_FORM: conversion->set_data_word(0, DescriptionConversion::formula); break;
        case a2l_enum::kw_TAB_INTP: conversion->set_data_word(0, DescriptionConversion::interpolation); break;
        // The error needs its own case: in the default it would be reported as an unknown word and
        // the reading would go on.
        case error_token: return error_token;
        default: warn_unexpected(token, code);
        }
    }
    // The token after the conversion type is read and dropped.
    if (next_token(token, true) == error_token)
        return error_token;
    if (read_expected(token, {string_token}, "String expected (Unit)", true) == error_token)
        return error_token;
    // Each conversion first gets a nameless unit of its own with the text given here. A REF_UNIT
    // further down replaces it with the named unit.
    auto *unit = new DescriptionUnit;
    unit->set_data(token.text);
    conversion->set_data_ref(DescriptionConversion::unit_word, unit);
    code = next_token(token);
    for (;;) {
        switch (code) {
        case a2l_main::kw_COEFFS:
            code = read_coeffs(conversion, token);
            break;
        case a2l_main::kw_COEFFS_LINEAR: {
            // Two statements fix the order of reading, factor before offset; as arguments of one
            // call the order would not be certain.
            DescriptionValue *factor = number_value(token, next_token(token));
            DescriptionValue *offset = number_value(token, next_token(token));
            // Half a line is no mapping: stored only when both are numbers.
            if (factor && offset) {
                // The factor goes in before the offset, highest power first as in read_coeffs. The
                // pair 0.5 and 10 is stored as {0.5, 10}, and 4 then gives 0.5 * 4 + 10 = 12.
                conversion->append_to_list(DescriptionConversion::numerators_word, factor);
                conversion->append_to_list(DescriptionConversion::numerators_word, offset);
            } else {
                // At least one of the two is null here. The other one was not given to a list, so
                // it has to be released.
                DescriptionNode::release(factor);
                DescriptionNode::release(offset);
            }
            code = next_token(token);
            break;
        }
        case a2l_main::kw_REF_UNIT:
            if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
                return error_token;
            // The unit may be defined further down in the module; the reference then holds a
            // placeholder with its name.
            conversion->set_data_ref(DescriptionConversion::unit_word,
                                     find_or_placeholder<DescriptionUnit>(module, DescriptionLayer::units_word, token.text));
            code = next_token(token);
            break;
        case a2l_main::kw_COMPU_TAB_REF: {
            if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
                return error_token;
            // Tables and conversions share one list. The prefix, the same as in read_compu_table,
            // keeps a COMPU_VTAB "Gear", stored as "TAB::Gear", apart from a COMPU_METHOD "Gear".
            const std::string name = std::string("TAB::") + token.text;
            DescriptionNode *table =
                find_or_placeholder<DescriptionConversion>(module, DescriptionLayer::conversions_word, name.c_str());
            // The search also covers the conversion being read, which is already in the list. One
            // that found itself would refer to itself without end, so that link is not stored.
            if (table != conversion)
                conversion->set_data_ref(DescriptionConversion::sub_conversion_word, table);
            code = next_token(token);
            break;
        }
        case a2l_main::kw_STATUS_STRING_REF:
            code = skip_params(token, 1);
            break;
        case a2l_main::kw_begin:
            code = next_token(token);
            if (code != a2l_main::kw_FORMULA)
                return report_unexpected(token, code);
            // The formula is read but not stored; the conversion keeps only its kind from the type
            // word.
            code = read_formula(token);
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_COMPU_METHOD, token);
        default:
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// Stores the six coefficients as given and, where the function can be turned round with linear
// terms, its inverse as numerators and denominators. The first three branches are tested in this
// order, and each relies on those before it having failed.
int Asap2Importer::read_coeffs(DescriptionNode *conversion, A2lToken &token)
{
    // y = (a x² + b x + c) / (d x² + e x + f) maps the physical x to the
    // internal y; the model keeps the inverse, x as numerator and denominator
    // coefficients in y, highest power first.
    DescriptionValue *coefficient[6];
    // The extra reference keeps all six values usable to the end of the function, whether a branch
    // hands them to a list or not. The loop at the end gives these references back.
    for (DescriptionValue *&value : coefficient) {
        value = number_value(token, next_token(token));
        if (value)
            value->add_ref();
    }
    // The function itself, kept whole (absent coefficients as 0): the
    // calibration code applies it where the inverse below has no form.
    for (const DescriptionValue *value : coefficient) {
        // Copies are stored because the branches below may change the sign of the originals in
        // place. All six are stored, also the absent ones, so the place in the list tells which
        // coefficient a value is.
        auto *kept = new DescriptionValue(int32_t(0));
        if (value)
            kept->copy_from(*value);
        conversion->append_to_list(DescriptionConversion::internal_coefficients_word, kept);
    }
    DescriptionValue *a = coefficient[0], *b = coefficient[1], *c = coefficient[2];
    DescriptionValue *d = coefficient[3], *e = coefficient[4], *f = coefficient[5];
    auto numerator = [conversion](DescriptionValue *value) {
        conversion->append_to_list(DescriptionConversion::numerators_word, value);
    };
    auto denominator = [conversion](DescriptionValue *value) {
        conversion->append_to_list(DescriptionConversion::denominators_word, value);
    };
    // Covers y = (b x + c) / f. With b = 2, c = 10 and f = 1 the lists are {1, -10} and {2}, so y
    // = 30 gives x = (30 - 10) / 2 = 10, and 2 * 10 + 10 is 30 again.
    if (is_zero(a) && is_zero(d) && is_zero(e)) {
        // x = (f y - c) / b
        numerator(or_zero(f));
        numerator(negated(c));
        denominator(or_zero(b));
    } else if (is_zero(a) && is_zero(b) && is_zero(d)) {
        // x = (c - f y) / (e y)
        numerator(negated(f));
        numerator(or_zero(c));
        denominator(or_zero(e));
        // The closing 0 is the constant term; without it the list {e} would mean e alone and not e
        // y. With c = 100, e = 2 and f = 4 the lists are {-4, 100} and {2, 0}, so y = 10 gives x =
        // 60 / 20 = 3.
        denominator(new DescriptionValue(int32_t(0)));
    } else if (!is_zero(a) || !is_zero(d) || !is_zero(f)) {
        // Only the inverse is missing then: both of its lists stay empty, while the six
        // coefficients above are stored and the conversion stays in the module.
        warning("Unable to compute inverse function in conversion '%s'", conversion->name().c_str());
    } else {
        // x = c / (e y - b)
        numerator(or_zero(c));
        // What is left has b and e other than 0 and a, d and f equal to 0. With b = 2, c = 10 and
        // e = 1 the lists are {10} and {1, -2}, so y = 4 gives x = 10 / (4 - 2) = 5.
        denominator(or_zero(e));
        denominator(negated(b));
    }
    for (DescriptionValue *value : coefficient)
        DescriptionNode::release(value);
    return next_token(token);
}

// Checks the form only: an optional formula text and any number of FORMULA_INV, each with one
// string. None of the texts is kept.
int Asap2Importer::read_formula(A2lToken &token)
{
    int code = next_token(token);
    if (code == string_token)
        code = next_token(token);
    while (code == a2l_main::kw_FORMULA_INV) {
        if (read_expected(token, {string_token}, "String expected") == error_token)
            return error_token;
        code = next_token(token);
    }
    return expect_end(code, a2l_main::kw_FORMULA, token);
}

// One reader serves the three kinds of table, told apart by keyword. They differ in the type word,
// in having one or two limits and in a result that is a number or a text; all become conversions
// of the kind table with one scale for each row.
int Asap2Importer::read_compu_table(DescriptionLayer *module, int keyword, A2lToken &token)
{
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
        return error_token;
    if (m_flags[0])
        message(keyword == a2l_main::kw_COMPU_TAB    ? "  Parse COMPU_TAB '%s'\n"
                : keyword == a2l_main::kw_COMPU_VTAB ? "  Parse COMPU_VTAB '%s'\n"
                                                  : "  Parse COMPU_VTAB_RANGE '%s'\n",
                token.text);
    auto *conversion = new DescriptionConversion;
    conversion->set_name((std::string("TAB::") + token.text).c_str());
    conversion->set_data_word(0, DescriptionConversion::table);
    append_named(module, DescriptionLayer::conversions_word, conversion);
    if (read_expected(token, {string_token}, "String expected") == error_token)
        return error_token;
    conversion->set_long_name(token.text);
    // COMPU_VTAB_RANGE has no type word; its row count follows the long name directly.
    if (keyword != a2l_main::kw_COMPU_VTAB_RANGE) {
        TableSwitch enumeration(*this, KeywordTable::enumeration_table());
        const int code = next_token(token);
        // A numeric table goes with TAB_INTP or TAB_NOINTP and a text table with TAB_VERB. Another
        // word is only warned about, and the rows are read by the block's own keyword.
        const bool fits = keyword == a2l_main::kw_COMPU_TAB ? code == a2l_enum::kw_TAB_INTP || code == a2l_enum::kw_TAB_NOINTP
                                                         : code == a2l_enum::kw_TAB_VERB;
        if (code == error_token)
            return error_token;
        if (!fits)
            warn_unexpected(token, code);
    }
    if (read_expected(token, {integer_token}, "Integer value (element count) expected") == error_token)
        return error_token;
    const int32_t count = token.integer;
    // A count of 0 or below reads no rows, and the table stays in the module without scales. If
    // the count is smaller than the real number of rows, the first row left over is judged as a
    // keyword below.
    for (int32_t element = 0; element < count; ++element) {
        DescriptionValue lower, upper, result;
        int code = read_expected(token, {integer_token, real_token}, "Double or integer value expected");
        if (code == error_token)
            return error_token;
        const double in = code == integer_token ? double(token.integer) : token.real;
        // Both limits start out as the same number, so a row with a single input value is a range
        // of one point. Only COMPU_VTAB_RANGE replaces the upper one with its second number.
        lower.set_double(in);
        upper.set_double(in);
        // A text table's value is an integer, the nearest on either side of
        // zero (-3.0 is -3): a real that rounds beyond 32 bits has none, and
        // its row is left out.
        bool in_range = true;
        if (keyword == a2l_main::kw_COMPU_VTAB) {
            // std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The
            // range is checked on the double, because converting one beyond 32 bits to int32_t is
            // undefined.
            const double rounded = code == integer_token ? in : std::round(token.real);
            in_range = rounded >= INT32_MIN && rounded <= INT32_MAX;
            if (in_range) {
                lower.set_int(int32_t(rounded));
                upper.set_int(int32_t(rounded));
            } else {
                out_of_range(token);
            }
        } else if (keyword == a2l_main::kw_COMPU_VTAB_RANGE) {
            code = read_expected(token, {integer_token, real_token}, "Double or integer value expected");
            if (code == error_token)
                return error_token;
            upper.set_double(code == integer_token ? double(token.integer) : token.real);
        }
        if (keyword == a2l_main::kw_COMPU_TAB) {
            code = read_expected(token, {integer_token, real_token}, "Double or integer value expected");
            if (code == error_token)
                return error_token;
            result.set_double(code == integer_token ? double(token.integer) : token.real);
        } else {
            if (read_expected(token, {string_token}, "String value expected") == error_token)
                return error_token;
            result.set_string(token.text);
        }
        // The row is dropped only now, because its text had to be read first for the next row to
        // start at the right token.
        if (!in_range)
            continue;
        auto *scale = new DescriptionScale;
        scale->set_data_byte(0, 1);
        scale->set_data_byte(1, 1);
        scale->set_lower_limit(lower);
        scale->set_upper_limit(upper);
        scale->set_value(result);
        conversion->append_to_list(DescriptionConversion::scales_word, scale);
    }
    int code = next_token(token);
    for (;;) {
        // The default is read and checked but not stored in the conversion. The loop allows it to
        // be repeated; any other token has to be the /end of the table.
        if (code == a2l_main::kw_DEFAULT_VALUE) {
            code = next_token(token);
            if (code == error_token)
                return error_token;
            // Only COMPU_VTAB insists on a string here; the other two kinds accept any token.
            if (keyword == a2l_main::kw_COMPU_VTAB && code != string_token) {
                error("String expected");
                return error_token;
            }
            // The second flag switches on these messages, for the two kinds of text table only.
            if (m_flags[1] && keyword != a2l_main::kw_COMPU_TAB)
                message("T_DEFAULT_VALUE: '%s'\n", token.text);
            code = next_token(token);
            continue;
        }
        return expect_end(code, keyword, token);
    }
}

// Starts both measurements and characteristics. It returns null with code set to error_token, or
// the object with code 0. The object joins the module right after its name, so it stays there even
// when the long name is missing and null is returned.
DescriptionObject *Asap2Importer::new_object(DescriptionLayer *module, A2lToken &token, int &code)
{
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token) {
        code = error_token;
        return nullptr;
    }
    auto *object = new DescriptionObject;
    object->set_name(token.text);
    module->append_to_list(DescriptionLayer::objects_word, object);
    // Type 1 is a measurement. read_characteristic replaces it with the code of its storage type.
    object->set_data_word(DescriptionObject::object_type_word, 1);
    // Its byte order stays open until the object or the module gives one
    // (apply_module_defaults).
    auto *data_type = new DescriptionDataType;
    // Each object gets a data type of its own, so its byte order, bit mask and conversion do not
    // reach other objects.
    object->set_data_ref(DescriptionObject::data_type_word, data_type);
    if (read_expected(token, {string_token}, "String expected") == error_token) {
        code = error_token;
        return nullptr;
    }
    object->set_long_name(token.text);
    code = 0;
    return object;
}

// The 0 it returns means success and is no token: the caller has to read the next one itself. A
// conversion not defined yet is linked as a placeholder, so the order of the blocks does not
// matter.
int Asap2Importer::read_conversion_reference(DescriptionLayer *module, DescriptionNode *data_type, A2lToken &token)
{
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
        return error_token;
    // The format's word for "no conversion" names no conversion to look for.
    if (std::strcmp(token.text, "NO_COMPU_METHOD") != 0)
        data_type->set_data_ref(DescriptionDataType::conversion_word, find_or_placeholder<DescriptionConversion>(
                                                                          module, DescriptionLayer::conversions_word, token.text));
    return 0;
}

// Reads the lower limit, then the upper one, and returns 0 without reading further. A limit that
// is no number gives a warning and stays unset; the other one is still taken.
int Asap2Importer::read_limits(DescriptionObject *object, A2lToken &token)
{
    for (int word : {DescriptionObject::lower_limit_word, DescriptionObject::upper_limit_word}) {
        const int code = next_token(token);
        if (code == error_token)
            return error_token;
        // Integers are stored as integers and reals as reals, so a limit keeps the type it has in
        // the file.
        if (is_number(code))
            object->set_data_ref(word, code == integer_token ? new DescriptionValue(token.integer)
                                                             : new DescriptionValue(token.real));
        else
            warning(word == DescriptionObject::lower_limit_word ? "Unexpected type for lower limit."
                                                                 : "Unexpected type for upper limit.");
    }
    return 0;
}

// Returns 0 and not the next token, since the enumeration table is active until the function ends
// and the next word is a main keyword. Callers read it afterwards.
int Asap2Importer::read_byte_order(DescriptionObject *object, A2lToken &token)
{
    TableSwitch enumeration(*this, KeywordTable::enumeration_table());
    const int code = next_token(token);
    if (code == error_token)
        return error_token;
    if (const int32_t order = byte_order_of(code)) {
        object->set_data_word(DescriptionObject::byte_order_word, order);
        object->data_type()->set_data_word(DescriptionDataType::byte_order_word, order);
    } else {
        warn_unexpected(token, code);
    }
    return 0;
}

int Asap2Importer::read_calibration_access(DescriptionObject *object, A2lToken &token)
{
    // The words are no keywords of any table: they arrive as identifiers.
    // CALIBRATION and NOT_IN_MCD_SYSTEM leave the object as it is.
    const int code = next_token(token);
    if (code == error_token)
        return error_token;
    int32_t flag = 0;
    if (code == identifier_token && std::strcmp(token.text, "NO_CALIBRATION") == 0)
        flag = DescriptionObject::no_calibration_flag;
    else if (code == identifier_token && std::strcmp(token.text, "OFFLINE_CALIBRATION") == 0)
        flag = DescriptionObject::offline_calibration_flag;
    // The flag is added to those already set, since READ_ONLY or DISCRETE may stand before this
    // keyword. Adding 0 changes nothing.
    object->set_data_word(DescriptionObject::flags_word, object->data_word(DescriptionObject::flags_word) | flag);
    return next_token(token);
}

int Asap2Importer::read_matrix_dim(A2lToken &token, int32_t sizes[3])
{
    // One to three sizes (version 1.71 writes only those it needs); the
    // missing ones are 1. Returns the token after the last size.
    sizes[0] = sizes[1] = sizes[2] = 1;
    int code = next_token(token);
    if (code != integer_token)
        warn_unexpected(token, code);
    // The first token that is no integer ends the sizes and goes back to the caller as its next
    // keyword. "4 3" followed by BYTE_ORDER gives {4, 3, 1} and returns BYTE_ORDER. A fourth
    // number is not taken and is unexpected for the caller.
    for (int index = 0; index < 3 && code == integer_token; ++index) {
        sizes[index] = token.integer;
        code = next_token(token);
    }
    return code;
}

// Reads a measurement and then settles its dimensions. An error at any point is counted, which
// makes read_a2l return -1, and the object stays in the module with what was read.
int Asap2Importer::read_measurement(DescriptionLayer *module, A2lToken &token)
{
    int code;
    DescriptionObject *object = new_object(module, token, code);
    if (!object) {
        ++m_aborted_measurements;
        return code;
    }
    if (m_flags[0])
        message("  Parse MEASUREMENT '%s'\n", object->name().c_str());
    // The sizes are collected first and stored after the body, because ARRAY_SIZE and MATRIX_DIM
    // may stand in either order and the result depends on both.
    int32_t sizes[3] = {1, 1, 1};
    bool has_matrix = false;
    int32_t array_size = 1;
    code = read_measurement_body(module, object, token, sizes, has_matrix, array_size);
    if (code == error_token) {
        ++m_aborted_measurements;
        return code;
    }
    if (has_matrix) {
        // The last size that is not 1 gives the number of dimensions: {4, 1, 1} has one, {1, 3, 1}
        // has two with the leading 1 kept, and {1, 1, 1} has none and stays a single value.
        const int dimensions = sizes[2] != 1 ? 3 : sizes[1] != 1 ? 2 : sizes[0] != 1 ? 1 : 0;
        for (int index = 0; index < dimensions; ++index)
            object->set_data_word(DescriptionObject::first_dimension_word + index, sizes[index]);
        // MATRIX_DIM wins over ARRAY_SIZE, and a contradiction is only warned about. The product
        // is built in 64 bits, since 70000 * 70000 is already too large for 32.
        if (array_size != 1 && int64_t(sizes[0]) * sizes[1] * sizes[2] != array_size)
            warning("Array-size mismatch (%d).", array_size);
    } else if (array_size != 1) {
        // ARRAY_SIZE alone makes a one-dimensional array.
        object->set_data_word(DescriptionObject::first_dimension_word, array_size);
    }
    return code;
}

// Reads the fixed values, which must come in this order, and then the optional keywords in any
// order. Sizes go back through the last three parameters; everything else is stored in the object
// directly.
int Asap2Importer::read_measurement_body(DescriptionLayer *module, DescriptionObject *object, A2lToken &token,
                                         int32_t sizes[3], bool &has_matrix, int32_t &array_size)
{
    DescriptionNode *data_type = object->data_type();
    bool known;
    // The returned code is not needed, as known is false for an error token too. Without a known
    // type the measurement is given up.
    read_data_type_word(data_type, token, known);
    if (!known)
        return error_token;
    if (read_conversion_reference(module, data_type, token) == error_token)
        return error_token;
    // Resolution and accuracy.
    if (skip_params(token, 1) == error_token)
        return error_token;
    // The skip above has read two tokens, resolution and accuracy, because skip_params also reads
    // the one after those it passes over. The next token is the lower limit.
    if (read_limits(object, token) == error_token)
        return error_token;
    int code = next_token(token);
    for (;;) {
        switch (code) {
        case a2l_main::kw_ECU_ADDRESS:
            code = read_address_word(object, DescriptionObject::address_word, token);
            break;
        case a2l_main::kw_ECU_ADDRESS_EXTENSION:
            code = read_address_word(object, DescriptionObject::address_extension_word, token);
            break;
        case a2l_main::kw_BIT_MASK:
            code = read_bit_mask(object, data_type, token);
            break;
        case a2l_main::kw_BYTE_ORDER:
            if (read_byte_order(object, token) == error_token)
                return error_token;
            code = next_token(token);
            break;
        case a2l_main::kw_ARRAY_SIZE:
            code = next_token(token);
            if (code == integer_token)
                array_size = token.integer;
            else
                warn_unexpected(token, code);
            code = next_token(token);
            break;
        case a2l_main::kw_MATRIX_DIM:
            has_matrix = true;
            code = read_matrix_dim(token, sizes);
            break;
        case a2l_main::kw_LAYOUT: {
            code = next_token(token);
            if (code == error_token)
                return error_token;
            const bool row = code == identifier_token && std::strcmp(token.text, "ROW_DIR") == 0;
            const bool column = code == identifier_token && std::strcmp(token.text, "COLUMN_DIR") == 0;
            if (!row && !column)
                warning("Unexpected LAYOUT '%s'", token.text);
            // 1 stands for rows and 2 for columns. An unknown word stores 0, which also replaces
            // an earlier LAYOUT of the same object.
            object->set_data_word(DescriptionObject::layout_word, row ? 1 : column ? 2 : 0);
            code = next_token(token);
            break;
        }
        case a2l_main::kw_DISCRETE:
        case a2l_main::kw_READ_WRITE:
            // The keyword is still in code here and selects the flag. It is added to the word, so
            // both keywords can hold for one measurement.
            object->set_data_word(DescriptionObject::flags_word,
                                  object->data_word(DescriptionObject::flags_word) |
                                      (code == a2l_main::kw_DISCRETE ? DescriptionObject::discrete_flag
                                                                  : DescriptionObject::read_write_flag));
            code = next_token(token);
            break;
        case a2l_main::kw_FORMAT:
        case a2l_main::kw_ERROR_MASK:
        case a2l_main::kw_DISPLAY_IDENTIFIER:
        case a2l_main::kw_REF_MEMORY_SEGMENT:
        case a2l_main::kw_PHYS_UNIT:
            code = skip_params(token, 1);
            break;
        case a2l_main::kw_EXTENDED_LIMITS:
        case a2l_main::kw_MAX_REFRESH:
            code = skip_params(token, 2);
            break;
        case a2l_main::kw_SYMBOL_LINK:
            code = read_symbol_link(object, token);
            break;
        // Without /begin the list has no end mark of its own; the first token that is no
        // identifier closes it. The form with /begin is handled further down.
        case a2l_main::kw_FUNCTION_LIST:
            code = skip_identifiers(token);
            break;
        case a2l_main::kw_begin:
            // Each nested reader returns the token after its own /end, so the outer loop goes on
            // with it directly. A block that is not listed here ends the measurement with an
            // error.
            code = next_token(token);
            switch (code) {
            case a2l_main::kw_IF_DATA: code = parse_if_data(object, token); break;
            case a2l_main::kw_ANNOTATION: code = read_annotation(token); break;
            case a2l_main::kw_BIT_OPERATION: code = read_bit_operation(token); break;
            case a2l_main::kw_FUNCTION_LIST: code = skip_identifier_block(token, code); break;
            case a2l_main::kw_VIRTUAL: code = read_virtual(object, token); break;
            default: return report_unexpected(token, code);
            }
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_MEASUREMENT, token);
        default:
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

int Asap2Importer::read_symbol_link(DescriptionObject *object, A2lToken &token)
{
    // The symbol's name is kept for the address update from a symbol file;
    // the offset after it is not used.
    const int code = next_token(token);
    if (code == error_token)
        return error_token;
    // The name is accepted in quotes or as a bare word; for another token the object keeps no
    // symbol link.
    if (code == string_token || code == identifier_token)
        object->set_data_text(DescriptionObject::symbol_link_word, token.text);
    else
        warn_unexpected(token, code);
    return skip_params(token, 1);
}

// Adds one placeholder for each name, in the order of the file, without looking for an object that
// exists already. The placeholders hang on this object only and do not appear in the module's
// list.
int Asap2Importer::read_virtual(DescriptionObject *object, A2lToken &token)
{
    int code = next_token(token);
    for (; code == identifier_token; code = next_token(token)) {
        auto *source = new DescriptionObject;
        source->set_name(token.text);
        source->set_placeholder();
        object->append_to_list(DescriptionObject::virtual_sources_word, source);
    }
    return expect_end(code, a2l_main::kw_VIRTUAL, token);
}

// Reads the fixed values in the order of the format: storage type, address, record layout, maximum
// difference, conversion and limits. The layout may still be unknown here, so the address stored
// is that of the record until place_values moves it to the values.
int Asap2Importer::read_characteristic(DescriptionLayer *module, A2lToken &token)
{
    int code;
    DescriptionObject *object = new_object(module, token, code);
    if (!object)
        return code;
    // The object is noted before the rest is read, together with its file and line, for the
    // warnings that place_values gives at the end of the module.
    m_characteristics.push_back({object, m_sources.back()->file_name, line()});
    if (m_flags[0])
        message("  Parse CHARACTERISTIC '%s'\n", object->name().c_str());
    // The order of the names fixes the code, index + 2, because 1 is the measurement: VALUE is 2,
    // MAP is 4, CUBE_5 is 9. A new name may only be added at the end, and the limit of the loop
    // below has to grow with it.
    static const char *const storage_types[] = {"VALUE", "CURVE", "MAP", "CUBOID", "VAL_BLK", "ASCII", "CUBE_4", "CUBE_5"};
    code = next_token(token);
    if (code == error_token)
        return error_token;
    bool known = false;
    // The words are no keywords and are compared as text. An unknown one gives a warning, and the
    // object keeps type 1 from new_object.
    for (int index = 0; index < 8 && !known; ++index) {
        known = code == identifier_token && std::strcmp(token.text, storage_types[index]) == 0;
        if (known)
            object->set_data_word(DescriptionObject::object_type_word, index + 2);
    }
    if (!known)
        warning("Unexpected storage type '%s'.", token.text);
    code = next_token(token);
    int32_t address;
    // Without a usable address the characteristic stays in the module, and place_values later
    // writes neither address nor offset.
    if (read_address(token, code, address))
        object->set_data_ref(DescriptionObject::address_word, new DescriptionValue(address));
    code = next_token(token);
    if (code != identifier_token)
        return report_unexpected(token, code);
    // A layout defined further down is stored as a placeholder. place_values searches for the name
    // again once all layouts of the module are read.
    object->set_data_ref(DescriptionObject::record_layout_word,
                         find_or_placeholder<DescriptionRecordLayout>(module, DescriptionLayer::record_layouts_word, token.text));
    // MaxDiff.
    if (next_token(token) == error_token)
        return error_token;
    if (read_conversion_reference(module, object->data_type(), token) == error_token)
        return error_token;
    if (read_limits(object, token) == error_token)
        return error_token;
    // MATRIX_DIM has to be read to find the next keyword, but its sizes are not stored for a
    // characteristic.
    int32_t ignored_sizes[3];
    code = next_token(token);
    for (;;) {
        switch (code) {
        case a2l_main::kw_BYTE_ORDER:
            if (read_byte_order(object, token) == error_token)
                return error_token;
            code = next_token(token);
            break;
        case a2l_main::kw_READ_ONLY:
        case a2l_main::kw_GUARD_RAILS:
        case a2l_main::kw_DISCRETE:
            // The three keywords share one step, since code still tells which was read; flags set
            // earlier are kept.
            object->set_data_word(DescriptionObject::flags_word,
                                  object->data_word(DescriptionObject::flags_word) |
                                      (code == a2l_main::kw_READ_ONLY     ? DescriptionObject::read_only_flag
                                       : code == a2l_main::kw_GUARD_RAILS ? DescriptionObject::guard_rails_flag
                                                                       : DescriptionObject::discrete_flag));
            code = next_token(token);
            break;
        case a2l_main::kw_CALIBRATION_ACCESS:
            code = read_calibration_access(object, token);
            break;
        case a2l_main::kw_ECU_ADDRESS_EXTENSION:
            code = read_address_word(object, DescriptionObject::address_extension_word, token);
            break;
        case a2l_main::kw_BIT_MASK:
            // On the object's own data type: the record layout's is shared.
            code = read_bit_mask(object, object->data_type(), token);
            break;
        case a2l_main::kw_FORMAT:
        case a2l_main::kw_NUMBER:
        case a2l_main::kw_DISPLAY_IDENTIFIER:
        case a2l_main::kw_REF_MEMORY_SEGMENT:
        case a2l_main::kw_COMPARISON_QUANTITY:
        case a2l_main::kw_PHYS_UNIT:
        case a2l_main::kw_STEP_SIZE:
            code = skip_params(token, 1);
            break;
        case a2l_main::kw_EXTENDED_LIMITS:
        case a2l_main::kw_MAX_REFRESH:
            code = skip_params(token, 2);
            break;
        case a2l_main::kw_SYMBOL_LINK:
            code = read_symbol_link(object, token);
            break;
        case a2l_main::kw_MATRIX_DIM:
            code = read_matrix_dim(token, ignored_sizes);
            break;
        case a2l_main::kw_FUNCTION_LIST:
        case a2l_main::kw_MAP_LIST:
            code = skip_identifiers(token);
            break;
        case a2l_main::kw_begin:
            code = next_token(token);
            switch (code) {
            // Without a target node the block is parsed only to get past it, unlike the IF_DATA of
            // a measurement, which goes to the object.
            case a2l_main::kw_IF_DATA: code = parse_if_data(nullptr, token); break;
            // Axis descriptions are passed over, so the model holds no axes for curves and maps.
            case a2l_main::kw_AXIS_DESCR: code = skip_block(token, code); break;
            case a2l_main::kw_ANNOTATION: code = read_annotation(token); break;
            case a2l_main::kw_DEPENDENT_CHARACTERISTIC:
            case a2l_main::kw_VIRTUAL_CHARACTERISTIC: code = read_dependent_characteristic(code, token); break;
            case a2l_main::kw_FUNCTION_LIST:
            case a2l_main::kw_MAP_LIST: code = skip_identifier_block(token, code); break;
            default: return report_unexpected(token, code);
            }
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_CHARACTERISTIC, token);
        default:
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// Checks the form of a group and keeps nothing, neither its members nor its place below other
// groups. Reading it strictly still matters, as its end has to be found for the next block.
int Asap2Importer::read_group(A2lToken &token)
{
    // Name and long identifier.
    if (next_token(token) == error_token)
        return error_token;
    if (m_flags[0])
        message("  Parse GROUP '%s'\n", token.text);
    int code = skip_params(token, 1);
    for (;;) {
        switch (code) {
        // ROOT has no value, so the next token is already the next keyword.
        case a2l_main::kw_ROOT:
            code = next_token(token);
            break;
        case a2l_main::kw_begin:
            code = next_token(token);
            switch (code) {
            case a2l_main::kw_ANNOTATION: code = read_annotation(token); break;
            case a2l_main::kw_IF_DATA: code = parse_if_data(nullptr, token); break;
            case a2l_main::kw_REF_CHARACTERISTIC:
            case a2l_main::kw_REF_MEASUREMENT:
            case a2l_main::kw_FUNCTION_LIST:
            case a2l_main::kw_SUB_GROUP: code = skip_identifier_block(token, code); break;
            default: return report_unexpected(token, code);
            }
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_GROUP, token);
        default:
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// Passes over a function with its version, its lists and its nested blocks; the model gets nothing
// from it.
int Asap2Importer::read_function(A2lToken &token)
{
    if (read_expected(token, {identifier_token}, "Identifier expected") == error_token)
        return error_token;
    if (m_flags[0])
        message("  Parse FUNCTION '%s'\n", token.text);
    int code = skip_params(token, 1);
    for (;;) {
        switch (code) {
        case a2l_main::kw_FUNCTION_VERSION:
            code = skip_params(token, 1);
            break;
        // The lists may stand with or without /begin. This form ends at the first token that is no
        // name, while the one under /begin has to be closed by its own /end.
        case a2l_main::kw_DEF_CHARACTERISTIC:
        case a2l_main::kw_IN_MEASUREMENT:
        case a2l_main::kw_OUT_MEASUREMENT:
        case a2l_main::kw_LOC_MEASUREMENT:
        case a2l_main::kw_SUB_FUNCTION:
        case a2l_main::kw_REF_CHARACTERISTIC:
            code = skip_identifiers(token);
            break;
        case a2l_main::kw_begin:
            code = next_token(token);
            switch (code) {
            case a2l_main::kw_DEF_CHARACTERISTIC:
            case a2l_main::kw_IN_MEASUREMENT:
            case a2l_main::kw_OUT_MEASUREMENT:
            case a2l_main::kw_LOC_MEASUREMENT:
            case a2l_main::kw_SUB_FUNCTION:
            case a2l_main::kw_REF_CHARACTERISTIC: code = skip_identifier_block(token, code); break;
            case a2l_main::kw_ANNOTATION: code = read_annotation(token); break;
            case a2l_main::kw_IF_DATA: code = parse_if_data(nullptr, token); break;
            default: return report_unexpected(token, code);
            }
            break;
        case a2l_main::kw_end:
            return expect_end(code, a2l_main::kw_FUNCTION, token);
        default:
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// Checks a frame and keeps nothing of it. Only IF_DATA may stand as a nested block; the list of
// measurements has no /begin and ends at the first token that is no name.
int Asap2Importer::read_frame(A2lToken &token)
{
    // Name, long identifier, scaling unit and rate.
    if (next_token(token) == error_token)
        return error_token;
    if (m_flags[0])
        message("  Parse FRAME '%s'\n", token.text);
    int code = skip_params(token, 3);
    for (;;) {
        if (code == a2l_main::kw_FRAME_MEASUREMENT) {
            code = skip_identifiers(token);
        } else if (code == a2l_main::kw_begin) {
            code = next_token(token);
            if (code != a2l_main::kw_IF_DATA)
                return report_unexpected(token, code);
            code = parse_if_data(nullptr, token);
        } else if (code == a2l_main::kw_end) {
            return expect_end(code, a2l_main::kw_FRAME, token);
        } else {
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// Passes over the level, READ_ONLY and the REF_GROUP blocks. The rights are not stored, so they
// have no effect on the objects read.
int Asap2Importer::read_user_rights(A2lToken &token)
{
    if (m_flags[0])
        message("  Parse USER_RIGHTS\n");
    // The user level.
    int code = skip_params(token, 1);
    for (;;) {
        if (code == a2l_main::kw_READ_ONLY) {
            code = next_token(token);
        } else if (code == a2l_main::kw_begin) {
            code = next_token(token);
            if (code != a2l_main::kw_REF_GROUP)
                return report_unexpected(token, code);
            code = skip_identifier_block(token, a2l_main::kw_REF_GROUP);
        } else if (code == a2l_main::kw_end) {
            return expect_end(code, a2l_main::kw_USER_RIGHTS, token);
        } else {
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// Shared by measurements, characteristics, groups and functions. Label, origin and text are passed
// over, in whatever order they come.
int Asap2Importer::read_annotation(A2lToken &token)
{
    int code = next_token(token);
    for (;;) {
        if (code == a2l_main::kw_ANNOTATION_LABEL || code == a2l_main::kw_ANNOTATION_ORIGIN) {
            code = skip_params(token, 1);
        } else if (code == a2l_main::kw_begin) {
            code = next_token(token);
            if (code != a2l_main::kw_ANNOTATION_TEXT)
                return report_unexpected(token, code);
            // The text may have any number of strings, also none: the loop has then read just the
            // /end, which the check below it expects.
            do
                code = next_token(token);
            while (code == string_token);
            code = expect_end(code, a2l_main::kw_ANNOTATION_TEXT, token);
        } else if (code == a2l_main::kw_end) {
            return expect_end(code, a2l_main::kw_ANNOTATION, token);
        } else {
            return report_unexpected(token, code);
        }
        if (code == error_token)
            return error_token;
    }
}

// The two shifts take one value each and SIGN_EXTEND none. None of them is stored, so the
// measurement does not show that the block was there.
int Asap2Importer::read_bit_operation(A2lToken &token)
{
    int code = next_token(token);
    for (;;) {
        if (code == a2l_main::kw_LEFT_SHIFT || code == a2l_main::kw_RIGHT_SHIFT)
            code = skip_params(token, 1);
        else if (code == a2l_main::kw_SIGN_EXTEND)
            code = next_token(token);
        else if (code == a2l_main::kw_end)
            return expect_end(code, a2l_main::kw_BIT_OPERATION, token);
        else
            return report_unexpected(token, code);
        if (code == error_token)
            return error_token;
    }
}

// Serves the dependent and the virtual characteristic, which have the same form. The keyword is
// passed in because the /end has to name the block that was opened. Formula and names are not
// kept.
int Asap2Importer::read_dependent_characteristic(int keyword, A2lToken &token)
{
    // The formula, then the characteristics it reads.
    if (next_token(token) == error_token)
        return error_token;
    return expect_end(skip_identifiers(token), keyword, token);
}
