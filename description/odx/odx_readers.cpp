// The readers of a layer's content: units, data object properties with their
// computation methods, structures, multiplexers, tables, requests, responses
// and services. A reference finds only what was read before it, in this
// layer or a parent layer; one that does not resolve is reported and left out.
#include "description/odx/odx_importer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "description/odx/odx_names.h"
#include "description/xml/xml_element.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace odx_tags;
namespace attribute = odx_attributes;

namespace {

// Whether `target` is reached from the structure `from` through its
// parameters' structures and its cases' and rows' structures. A reference
// that closes such a loop is not followed: the model's counted references
// would keep the loop alive for ever, and every walk through it would not end.
bool leads_to(const DescriptionNode *from, const DescriptionNode *target)
{
    // An explicit stack replaces recursion, so the depth of nesting costs heap memory and not call
    // stack. The search starts with the structure itself, so a parameter that refers directly to
    // its own structure already counts as a loop.
    std::vector<const DescriptionNode *> pending{from};
    std::unordered_set<const DescriptionNode *> seen;
    while (!pending.empty()) {
        const DescriptionNode *node = pending.back();
        pending.pop_back();
        // Null entries are normal here: the structure word of each parameter is pushed unchecked,
        // and a parameter with a plain data type has null there.
        if (!node)
            continue;
        if (node == target)
            return true;
        // A structure shared by several parameters is expanded once. The set also ends the walk if
        // the nodes already contain a loop that does not pass through the target.
        if (!seen.insert(node).second)
            continue;
        DescriptionListIterator parameters(node->data_list(DescriptionStructure::parameters_word));
        for (const DescriptionNode *parameter = parameters.first(); parameter; parameter = parameters.next())
            pending.push_back(parameter->data_ref(DescriptionParameter::structure_word));
        DescriptionListIterator rows(node->data_list(DescriptionStructure::rows_word));
        for (const DescriptionNode *row = rows.first(); row; row = rows.next()) {
            // A row holds its structure through a parameter of its own, made by
            // link_row_structure, so the walk takes two steps here. A row whose reference was
            // absent or unresolved has no such parameter.
            if (const DescriptionNode *parameter = row->data_ref(DescriptionScale::row_parameter_word))
                pending.push_back(parameter->data_ref(DescriptionParameter::structure_word));
        }
    }
    return false;
}

// What the readers store where, in the words of the model's records.
constexpr int requests_word = DescriptionLayer::id_list_a_word;
// Positive and negative responses share this one list; word 1 of each response tells them apart.
constexpr int responses_word = DescriptionLayer::id_list_b_word;
// Structure w0: the kind (0 request or response); w1: the response kind; w6 the byte size.
enum StructureKind { plain_structure = 1, table_structure = 4, mux_structure = 5 };
// Starts at 1, so that a response's word 1 differs from the 0 that stands for no response kind.
enum ResponseKind { positive_response = 1, negative_response = 2 };
// Holds a reference to a DescriptionValue, not a plain number, so a structure without a BYTE-SIZE
// differs from one whose size is 0.
constexpr int structure_byte_size_word = 6;
// A plain number, unlike the bit length of a parameter, which is kept as a referenced value.
constexpr int data_type_bit_length_word = 2;
// Parameter w1 is 1 for a RESERVED parameter, which expects no type.
constexpr int parameter_reserved_word = 1;
// The type reference sits beside the structure reference of the same parameter. Either can be
// null, and both are written by read_param in every case.
constexpr int parameter_data_type_word = 3;
// This word and the three position and length words below are written with set_data_ref from the
// result of read_value, so they must be read as references and not as numbers.
constexpr int parameter_constant_value_word = 7;
constexpr int parameter_byte_position_word = 8;
constexpr int parameter_bit_position_word = 9;
constexpr int parameter_bit_length_word = 11;
// Word 0 of a service refers to a single request, while word 1 is a list, since a service can name
// several responses.
constexpr int service_request_word = 0;
constexpr int service_responses_word = 1;

// Makes a text fit for a %s argument, which must not be a null pointer. The result points into the
// given string, so it is valid only while that string lives unchanged.
const char *printable(const DescriptionString &text)
{
    return text.is_empty() ? "" : text.c_str();
}

// The overload for attribute texts, which are null when the attribute is absent.
const char *printable(const char *text)
{
    return text ? text : "";
}

// The "ID-REF" of an element's child, or null.
const char *id_ref(const XmlRef &element, int child)
{
    return element.child_by_tag(child).attribute(attribute::id_ref).text();
}

// The code of a text in a table of {text, code}, or -1.
template <size_t size>
int code_of(const char *text, const std::pair<std::string_view, int> (&table)[size])
{
    // The whole text must match, with case. The text must not be null, because comparing builds a
    // string_view from it; callers test for that first. Since 0 is a valid code in some tables,
    // callers must test for a result below 0 and not for 0.
    for (const auto &entry : table) {
        if (entry.first == text)
            return entry.second;
    }
    return -1;
}

} // namespace

DescriptionNode *OdxImporter::find_id(const DescriptionLayer *layer, int word, const char *id)
{
    // Goes from the layer outwards through its parents and stops at the first hit, so an id
    // defined in a layer hides the same id in a parent. The id must not be null; the callers check
    // this before they call.
    for (; layer; layer = layer->parent()) {
        const auto key = std::make_pair(layer, word);
        auto index = m_id_indexes.find(key);
        // The index of a layer's list is built on the first search in it, and later searches reuse
        // it. From then on the list must grow through append, which keeps the index in step; a
        // node added to the list directly would not be found.
        if (index == m_id_indexes.end()) {
            index = m_id_indexes.emplace(key, IdIndex()).first;
            const DescriptionList *list = layer->data_list(word);
            for (const DescriptionList::Entry *entry = list ? list->first_entry() : nullptr; entry; entry = entry->next) {
                // Nodes without an id stay out of the index, as no reference can name them. With
                // emplace the first node of a duplicate id wins, which is the same outcome as a
                // search from the head of the list.
                if (const char *node_id = entry->node->id().c_str())
                    index->second.emplace(node_id, entry->node);
            }
        }
        const auto found = index->second.find(id);
        if (found != index->second.end())
            return found->second;
    }
    return nullptr;
}

void OdxImporter::append(DescriptionLayer *layer, int word, DescriptionNode *node)
{
    // The readers return null for an element with the wrong tag, so their results can be passed on
    // here without a check.
    if (!node)
        return;
    layer->append_to_list(word, node);
    // With no index yet there is nothing to update, because find_id will build it from the list,
    // this node included. If one exists, emplace leaves an earlier node with the same id in place,
    // as the building loop does.
    const auto index = m_id_indexes.find(std::make_pair(layer, word));
    if (index != m_id_indexes.end() && node->id().c_str())
        index->second.emplace(node->id().c_str(), node);
}

int OdxImporter::read_data_dictionary(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != diag_data_dictionary_spec)
        return -1;
    // Returns a function that appends to one fixed list. The inner lambda copies the word, since
    // the parameter it came from is gone once the outer call returns.
    const auto append_to = [this, layer](int word) {
        return [this, layer, word](DescriptionNode *node) { append(layer, word, node); };
    };
    // Units come first because read_dop looks up its unit reference while it reads. Data types
    // must in turn precede the tables, whose key type is looked up in the same way.
    const auto append_units = append_to(DescriptionLayer::units_word);
    read_children(element.child_by_tag(unit_spec).child_by_tag(units), unit, "<UNITS>",
                  [&](const XmlRef &child) { append_units(read_unit(child)); });
    const auto append_data_types = append_to(DescriptionLayer::data_types_word);
    read_children(element.child_by_tag(data_object_props), data_object_prop, "<DATA-OBEJECT-PROPS>",
                  [&](const XmlRef &child) { append_data_types(read_dop(layer, child)); });
    // A DTC-DOP codes its trouble codes as a data object property does.
    read_children(element.child_by_tag(dtc_dops), dtc_dop, "<DTC-DOPS>",
                  [&](const XmlRef &child) { append_data_types(read_dop(layer, child)); });
    // Remembers ids of elements that are seen but not turned into nodes. When read_param meets a
    // reference to one, it can name the kind once instead of reporting each reference as not
    // found. The map is keyed by the id alone, without the layer.
    const auto note_unread = [this](const XmlRef &child, const char *kind) {
        if (const char *id = child.attribute(attribute::id).text())
            m_unread_ids.emplace(id, kind);
    };
    read_children(element.child_by_tag(env_data_descs), env_data_desc, "<ENV-DATA-DESCS>",
                  [&](const XmlRef &child) { note_unread(child, "ENV-DATA-DESC"); });
    // Structures, multiplexers and tables share one list, so a single search by id covers all
    // three; word 0 of the node tells them apart.
    const auto append_structures = append_to(DescriptionLayer::structures_word);
    // Every structure, multiplexer and table is listed before the parameters
    // of any structure are read, so that a parameter finds one defined after
    // its own structure.
    std::vector<std::pair<DescriptionNode *, XmlRef>> listed_structures;
    read_children(element.child_by_tag(structures), structure, "<STRUCTURES>", [&](const XmlRef &child) {
        DescriptionNode *node = read_structure(child);
        append_structures(node);
        // The node is kept with its XML element, because the parameters are read from that element
        // only after the later sections are done.
        listed_structures.emplace_back(node, child);
    });
    // Must follow the structures, since each case looks up its structure at once. A case can also
    // reach a multiplexer that stands earlier in the list, but not one that follows it, nor a
    // table of the same layer.
    read_children(element.child_by_tag(muxs), mux, "<MUXS>",
                  [&](const XmlRef &child) { append_structures(read_mux(layer, child)); });
    read_children(element.child_by_tag(tables), table, "<TABLES>",
                  [&](const XmlRef &child) { append_structures(read_table(layer, child)); });
    read_children(element.child_by_tag(end_of_pdu_fields), end_of_pdu_field, "<END-OF-PDU-FIELDS>",
                  [&](const XmlRef &child) {
                      DescriptionString name;
                      odx_text(child.child_by_tag(short_name), name);
                      message("END-OF-PDU-FIELD: '%s'\n", printable(name));
                      note_unread(child, "END-OF-PDU-FIELD");
                  });
    // Runs last, when the data types, all listed structures and the unread ids are known. Loops
    // are caught here by order: if A refers to B and B to A, the parameter of A is linked first,
    // as B is still empty; when B is read, leads_to finds B from A and the second link is refused.
    for (const auto &[node, child] : listed_structures)
        read_params(layer, node, child);
    return 0;
}

DescriptionNode *OdxImporter::read_unit(const XmlRef &element)
{
    if (element.tag() != unit)
        return nullptr;
    auto *node = new DescriptionUnit;
    name_node(node, element);
    // The display name is what the unit shows, and is stored apart from the names that name_node
    // sets.
    DescriptionString shown;
    odx_text(element.child_by_tag(display_name), shown);
    node->set_data(shown);
    return node;
}

DescriptionNode *OdxImporter::read_dop(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != data_object_prop && element.tag() != dtc_dop)
        return nullptr;
    auto *data_type = new DescriptionDataType;
    name_node(data_type, element);
    if (const char *reference = id_ref(element, unit_ref)) {
        // Finds units of this layer and its parents. If there is none, the null is still stored,
        // so the data type stays usable without a unit.
        DescriptionNode *target = find_id(layer, DescriptionLayer::units_word, reference);
        if (!target)
            message("Warning: Unit '%s' not resolved\n", reference);
        data_type->set_data_ref(DescriptionDataType::unit_word, target);
    }
    const XmlRef coded_type = element.child_by_tag(diag_coded_type);
    read_base_data_type(data_type, coded_type.attribute(attribute::base_data_type).text());
    // Starts at 0, so the word has a defined value even if no length is read from the coded type.
    int32_t length = 0;
    odx_int(coded_type.child_by_tag(bit_length), length);
    data_type->set_data_word(data_type_bit_length_word, length);
    const XmlRef compu = element.child_by_tag(compu_method);
    // A data object property without a COMPU-METHOD gets no conversion at all, which differs from
    // one with an IDENTICAL conversion.
    if (compu.is_element())
        read_compu_method(data_type, compu);
    return data_type;
}

int OdxImporter::read_base_data_type(DescriptionNode *data_type, const char *value)
{
    const int code = base_type_code(value);
    // For a missing or unknown base type the message has already been given by base_type_code;
    // word 0 is then left as the constructor made it.
    if (code < 0)
        return -1;
    data_type->set_data_word(0, code);
    return 0;
}

int OdxImporter::base_type_code(const char *value)
{
    // The codes start at 1, which leaves 0 free for a type that is not known; read_param relies on
    // this when it turns -1 into 0. As an example, A_UINT32 gives 2.
    static const std::pair<std::string_view, int> base_types[] = {
        {"A_INT32", 1},      {"A_UINT32", 2},     {"A_FLOAT32", 3},        {"A_FLOAT64", 4},
        {"A_ASCIISTRING", 5}, {"A_UTF8STRING", 6}, {"A_UNICODE2STRING", 7}, {"A_BYTEFIELD", 8},
    };
    if (!value) {
        message("BaseType attribute missing\n");
        return -1;
    }
    const int code = code_of(value, base_types);
    if (code < 0)
        message("Invalid BaseType '%s'\n", value);
    return code;
}

int OdxImporter::read_compu_method(DescriptionNode *data_type, const XmlRef &element)
{
    if (element.tag() != compu_method)
        return -1;
    auto *conversion = new DescriptionConversion;
    // Attached before anything is read into it, so the data type keeps its conversion even if the
    // category is missing or invalid or there are no scales.
    data_type->set_data_ref(DescriptionDataType::conversion_word, conversion);

    // Two pairs of texts do not map one to one: SCALE-LINEAR and SCALE-RAT-FUNC both become the
    // scale kind, so the original category cannot be told from the code afterwards.
    static const std::pair<std::string_view, int> categories[] = {
        {"IDENTICAL", DescriptionConversion::identity}, {"LINEAR", DescriptionConversion::linear},
        {"SCALE-LINEAR", DescriptionConversion::scale}, {"TEXTTABLE", DescriptionConversion::table},
        {"COMPUCODE", DescriptionConversion::code},     {"TAB-INTP", DescriptionConversion::interpolation},
        {"RAT-FUNC", DescriptionConversion::rational},  {"SCALE-RAT-FUNC", DescriptionConversion::scale},
    };
    DescriptionString category_text;
    odx_text(element.child_by_tag(category), category_text);
    if (category_text.is_empty()) {
        message("Conversion category missing\n");
    } else {
        const int code = code_of(category_text.c_str(), categories);
        if (code < 0)
            message("Invalid conversion category '%s'\n", category_text.c_str());
        else
            conversion->set_data_word(0, code);
    }

    const XmlRef internal_to_phys = element.child_by_tag(compu_internal_to_phys);
    const XmlRef scales = internal_to_phys.child_by_tag(compu_scales);
    // No scales is not an error, as an IDENTICAL conversion needs none. The return value is 0 here
    // too.
    if (!internal_to_phys.is_element() || !scales.is_element())
        return 0;
    read_children(scales, compu_scale, "<COMPU_SCALESS>", [&](const XmlRef &child) {
        auto *scale = new DescriptionScale;
        read_limits(scale, child);
        DescriptionString inverse;
        odx_text(child.child_by_tag(compu_inverse_value).child_by_tag(v), inverse);
        DescriptionValue fourth;
        fourth.set_from_text(inverse.c_str());
        scale->set_fourth_value(fourth);
        const XmlRef text_value = child.child_by_tag(compu_const).child_by_tag(vt);
        // Only a scale with a text constant gets a value. The element is tested rather than the
        // text, so an empty VT still sets one.
        if (!text_value.is_null()) {
            DescriptionString text;
            odx_text(text_value, text);
            DescriptionValue value;
            value.set_string(text);
            scale->set_value(value);
        }
        const XmlRef coefficients = child.child_by_tag(compu_rational_coeffs);
        const XmlRef numerator = coefficients.child_by_tag(compu_numerator);
        // The coefficients go to the lists of the conversion, not of the scale, in document order.
        // A numerator with the V elements 0 and 1 appends two values, and those of a following
        // scale come after them in the same list.
        if (numerator.is_element())
            read_value_list(conversion, DescriptionConversion::numerators_word, numerator);
        const XmlRef denominator = coefficients.child_by_tag(compu_denominator);
        if (denominator.is_element())
            read_value_list(conversion, DescriptionConversion::denominators_word, denominator);
        conversion->append_to_list(DescriptionConversion::scales_word, scale);
    });
    return 0;
}

int OdxImporter::read_value_list(DescriptionNode *conversion, int word, const XmlRef &element)
{
    read_children(element, v, "VLIST", [&](const XmlRef &child) {
        DescriptionString text;
        odx_text(child, text);
        // Each V becomes a value object of its own, because the list links nodes. The order
        // matters, as a coefficient is known only by its place in the list.
        auto *value = new DescriptionValue;
        value->set_from_text(text.c_str());
        conversion->append_to_list(word, value);
    });
    return 0;
}

void OdxImporter::read_limits(DescriptionNode *node, const XmlRef &element)
{
    // The cast is unchecked, so the node must be a DescriptionScale. Both users, the scales of a
    // conversion and the cases of a multiplexer, pass one they have just created.
    auto *scale = static_cast<DescriptionScale *>(node);
    struct Interval {
        bool closed = false;
        bool infinite = false;
    };
    // The two flags are never both set, so an infinite limit is not closed. The message text is a
    // parameter so that a bad type can be reported for the right end of the range.
    const auto interval = [this](const XmlRef &limit, const char *invalid) {
        Interval result;
        const char *type = limit.attribute(attribute::interval_type).text();
        if (!type || std::strcmp(type, "OPEN") == 0)
            return result;
        if (std::strcmp(type, "CLOSED") == 0)
            result.closed = true;
        else if (std::strcmp(type, "INFINITE") == 0)
            result.infinite = true;
        else
            message(invalid, type);
        return result;
    };
    const auto limit_value = [](const XmlRef &limit, const Interval &interval, int infinity_sign, DescriptionValue &value) {
        // The interval type goes before the text: an infinite limit ignores any number in the
        // element. A limit that is absent leaves the value as it was constructed.
        if (interval.infinite) {
            value.set_infinity(infinity_sign);
        } else if (!limit.is_null()) {
            DescriptionString text;
            odx_text(limit, text);
            value.set_from_text(text.c_str());
        }
    };
    const XmlRef lower = element.child_by_tag(lower_limit);
    const XmlRef upper = element.child_by_tag(upper_limit);
    const Interval lower_interval = interval(lower, "Invalid lower interval type '%s'\n");
    const Interval upper_interval = interval(upper, "Invalid upper interval type '%s'\n");
    DescriptionValue lower_value, upper_value;
    // The sign argument is the only thing that tells the infinity of the lower end from that of
    // the upper one: 1 here, 0 below.
    limit_value(lower, lower_interval, 1, lower_value);
    limit_value(upper, upper_interval, 0, upper_value);
    scale->set_lower_limit(lower_value);
    scale->set_upper_limit(upper_value);
    // Byte 0 belongs to the lower end and byte 1 to the upper, 1 meaning that the limit itself is
    // in the range. For a CLOSED lower limit of 10 and an OPEN upper limit of 20 the bytes are 1
    // and 0, so 10 is inside and 20 is not.
    scale->set_data_byte(0, lower_interval.closed);
    scale->set_data_byte(1, upper_interval.closed);
}

void OdxImporter::read_params(DescriptionLayer *layer, DescriptionNode *structure, const XmlRef &element)
{
    read_children(element.child_by_tag(params), param, "<PARAMS>", [&](const XmlRef &child) {
        // Parameters keep their document order. Each is attached as soon as it is read, which
        // leads_to depends on: it can see only links that are already in the lists.
        structure->append_to_list(DescriptionStructure::parameters_word, read_param(layer, structure, child));
    });
}

DescriptionNode *OdxImporter::read_structure(const XmlRef &element)
{
    auto *node = new DescriptionStructure;
    // The node is left without parameters here; read_data_dictionary fills them in once all
    // structures are listed.
    node->set_data_word(0, plain_structure);
    name_node(node, element);
    const XmlRef byte_size_element = element.child_by_tag(byte_size);
    if (!byte_size_element.is_null()) {
        int32_t size = 0;
        odx_int(byte_size_element, size);
        // Set only if the element exists, so a null reference means that no size was given.
        node->set_data_ref(structure_byte_size_word, new DescriptionValue(size));
    }
    return node;
}

DescriptionNode *OdxImporter::read_mux(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != mux)
        return nullptr;
    auto *node = new DescriptionStructure;
    node->set_data_word(0, mux_structure);
    name_node(node, element);
    read_children(element.child_by_tag(cases), case_, "<CASESS>", [&](const XmlRef &child) {
        // The cases go to the row list, as the rows of a table do, so that code such as leads_to
        // can walk both without asking for the kind.
        node->append_to_list(DescriptionStructure::rows_word, read_case(layer, child));
    });
    return node;
}

void OdxImporter::link_row_structure(DescriptionLayer *layer, DescriptionNode *scale, const char *reference,
                                     const char *not_found)
{
    // A case or row may have no structure. It then stays in the list without a parameter, and
    // nothing is reported.
    if (!reference)
        return;
    DescriptionNode *structure_node = find_id(layer, DescriptionLayer::structures_word, reference);
    if (!structure_node) {
        // The format takes the reference first and the name of the row second. The row must
        // therefore be named before this is called, or the message cannot say where the reference
        // stands.
        message(not_found, reference, printable(scale->name()));
        return;
    }
    // The structure is wrapped in a parameter because a row refers to a parameter and not to a
    // structure. leads_to follows exactly these two links, so both must be set for a loop through
    // the row to be seen.
    auto *parameter = new DescriptionParameter;
    parameter->set_data_word(0, 1); // "Case"
    parameter->set_data_ref(DescriptionParameter::structure_word, structure_node);
    scale->set_data_ref(DescriptionScale::row_parameter_word, parameter);
}

DescriptionNode *OdxImporter::read_case(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != case_)
        return nullptr;
    auto *scale = new DescriptionScale;
    name_node(scale, element);
    read_limits(scale, element);
    link_row_structure(layer, scale, id_ref(element, complex_dop_ref),
                       "Warning: <COMPLEX-DOP-REF> '%s' not found in <CASE> '%s'.\n");
    return scale;
}

DescriptionNode *OdxImporter::read_table(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != table)
        return nullptr;
    auto *node = new DescriptionStructure;
    node->set_data_word(0, table_structure);
    name_node(node, element);
    // The type of the table's keys, which its TABLE-KEY parameters take.
    if (const char *reference = id_ref(element, key_dop_ref)) {
        // Kept outside the node, under its address, for read_param to look up. A table whose key
        // type is not resolved has no entry, so a TABLE-KEY for it falls back to the type of its
        // own coded type.
        if (DescriptionNode *key_type = find_id(layer, DescriptionLayer::data_types_word, reference))
            m_table_key_types[node] = key_type;
    }
    // The rows stand directly in the TABLE element among children of other kinds, so the loop
    // picks them by tag and passes over the rest in silence.
    XmlChildIterator children(element);
    for (XmlRef child = children.first(); children.valid(); child = children.next()) {
        if (child.tag() == table_row)
            node->append_to_list(DescriptionStructure::rows_word, read_table_row(layer, child));
    }
    return node;
}

DescriptionNode *OdxImporter::read_table_row(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != table_row)
        return nullptr;
    auto *scale = new DescriptionScale;
    name_node(scale, element);
    // Only structures listed before this table, or in a parent layer, can be found, as the lookup
    // happens at once.
    link_row_structure(layer, scale, id_ref(element, structure_ref),
                       "Warning: <STRUCTURE-REF> '%s' not found in <TABLE-ROW> '%s'.\n");
    return scale;
}

DescriptionNode *OdxImporter::read_param(DescriptionLayer *layer, DescriptionNode *owner, const XmlRef &element)
{
    if (element.tag() != param)
        return nullptr;
    auto *parameter = new DescriptionParameter;
    name_node(parameter, element);
    // Points into the name of the parameter, so the parameter must not be renamed while the
    // messages below still use it.
    const char *name = printable(parameter->name());

    const char *type = element.attribute(attribute::xsi_type).text();
    const bool reserved = type && std::strcmp(type, "RESERVED") == 0;
    // The kinds the reader reads; a TABLE-KEY takes its table's key type (below).
    static const std::pair<std::string_view, int> accepted_types[] = {
        {"VALUE", 0}, {"CODED-CONST", 0}, {"PHYS-CONST", 0}, {"SYSTEM", 0}, {"TABLE-KEY", 0}};
    const bool unread_type = !reserved && (!type || code_of(type, accepted_types) < 0);
    // The texts put before the type keep the different warnings apart in the one set, so that an
    // unknown type is reported once here and can still be reported once more below for having no
    // type.
    if (reserved)
        parameter->set_data_word(parameter_reserved_word, 1);
    else if (unread_type && m_kinds_warned.insert(std::string("xsi:type ") + printable(type)).second)
        message("Warning: Unknown xsi:type attribute '%s' in PARAM '%s'.\n", printable(type), name);

    const XmlRef coded_type = element.child_by_tag(diag_coded_type);
    parameter->set_data_ref(parameter_byte_position_word, read_value(element.child_by_tag(byte_position)));
    parameter->set_data_ref(parameter_bit_position_word, read_value(element.child_by_tag(bit_position)));
    parameter->set_data_ref(parameter_constant_value_word, read_value(element.child_by_tag(coded_value)));
    // A length given on the parameter itself wins; otherwise that of the coded type is taken.
    XmlRef bits = element.child_by_tag(bit_length);
    if (bits.is_null())
        bits = coded_type.child_by_tag(bit_length);
    parameter->set_data_ref(parameter_bit_length_word, read_value(bits));

    DescriptionNode *data_type = nullptr;
    DescriptionNode *structure_node = nullptr;
    bool unread_kind = false;
    bool refused_loop = false;
    if (const char *reference = id_ref(element, dop_ref)) {
        // Data types are tried before structures, and the structures only if no data type matched,
        // so at most one of the two is set by this lookup.
        data_type = find_id(layer, DescriptionLayer::data_types_word, reference);
        if (!data_type)
            structure_node = find_id(layer, DescriptionLayer::structures_word, reference);
        // The test must come before the link is stored. For structure A, a reference to a
        // multiplexer with a case that leads to A is refused just like a direct reference to A.
        if (structure_node && leads_to(structure_node, owner)) {
            message("Warning: <DOP-REF> '%s' in <PARAM> '%s' leads back to the parameter's own structure and is "
                    "not followed.\n",
                    reference, name);
            structure_node = nullptr;
            // Remembered so that a refused reference is neither looked up again by short name nor
            // reported below as a missing type.
            refused_loop = true;
        }
        const auto unread = m_unread_ids.find(reference);
        // Counts only when nothing was found, so a node that was read goes before a noted id of
        // the same text.
        unread_kind = !refused_loop && !data_type && !structure_node && unread != m_unread_ids.end();
        if (unread_kind) {
            if (m_kinds_warned.insert(unread->second).second)
                message("Warning: references to %s are not read (the first: <DOP-REF> '%s' in <PARAM> '%s').\n",
                        unread->second, reference, name);
        } else if (!refused_loop && !data_type && !structure_node) {
            message("Warning: <DOP-REF> '%s' not found in <PARAM> '%s'.\n", reference, name);
        }
    }
    // The short name is tried only if the reference by id gave nothing. It is searched through the
    // layer chain in the same order, data types first.
    if (!data_type && !structure_node && !refused_loop) {
        if (const char *short_name = element.child_by_tag(dop_snref).attribute(attribute::short_name).text()) {
            data_type = layer->find_in_chain(DescriptionLayer::data_types_word, short_name);
            if (!data_type)
                structure_node = layer->find_in_chain(DescriptionLayer::structures_word, short_name);
            if (!data_type && !structure_node)
                message("Warning: <DOP-SNREF> '%s' not found in <PARAM> '%s'.\n", short_name, name);
        }
    }
    if (!data_type && !structure_node && type && std::strcmp(type, "TABLE-KEY") == 0) {
        // A table key has the type of its table's keys.
        if (const char *reference = id_ref(element, table_ref)) {
            // If the table is not found the search key is null, which is never in the map, since
            // read_table enters only nodes it has created.
            const auto key = m_table_key_types.find(find_id(layer, DescriptionLayer::structures_word, reference));
            if (key != m_table_key_types.end())
                data_type = key->second;
        }
    }
    // Also runs for a parameter that has a structure, so such a parameter can carry both. For an
    // unknown base type code_of gives -1, which max turns into 0, and the parameter still gets a
    // type object.
    if (!data_type) {
        // A type of its own, in no layer list, from the coded type's base type.
        if (const char *base = coded_type.attribute(attribute::base_data_type).text())
            data_type = base_type_of(std::max(base_type_code(base), 0));
    }
    parameter->set_data_ref(parameter_data_type_word, data_type);
    parameter->set_data_ref(DescriptionParameter::structure_word, structure_node);
    // Silent where the lack of a type is expected or already explained: reserved parameters,
    // references to unread kinds and refused loops. Known parameter types are reported for each
    // parameter, unknown ones once per type.
    if (!data_type && !structure_node && !reserved && !unread_kind && !refused_loop) {
        // Of a kind the reader does not read (a TABLE-STRUCT, whose type
        // follows the key's value) said once per kind.
        if (!unread_type)
            message("Warning: PARAM '%s' does not have a type.\n", name);
        else if (m_kinds_warned.insert(std::string("untyped ") + printable(type)).second)
            message("Warning: PARAMs of xsi:type '%s' do not have a type (the first: PARAM '%s').\n", printable(type),
                    name);
    }

    static const std::pair<std::string_view, int> semantics[] = {
        {"SERVICE-ID", 5}, {"SERVICEIDRQ", 6}, {"DATA", 7},    {"LOCAL-ID", 2},    {"DATA-ID", 3},
        {"DATAPACKAGE-ID", 4}, {"ACCESSMODE", 8}, {"UNDEF", 0}, {"SUBFUNCTION", 10}, {"PARAMETER-ID", 11},
    };
    // The semantic goes into word 0 of the parameter. Without the attribute, or with an unknown
    // text, the word keeps its value from construction.
    if (const char *semantic = element.attribute(attribute::semantic).text()) {
        const int code = code_of(semantic, semantics);
        if (code < 0) {
            if (m_kinds_warned.insert(std::string("SEMANTIC ") + semantic).second)
                message("Warning: Unknown SEMANTIC attribute '%s'\n", semantic);
        } else
            parameter->set_data_word(0, code);
    }
    return parameter;
}

DescriptionNode *OdxImporter::read_request(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != request)
        return nullptr;
    auto *node = new DescriptionStructure;
    name_node(node, element);
    // Parameters can be read at once, unlike those of a structure in the dictionary, because they
    // refer to data types and structures and not to other requests. The data dictionary must be in
    // the layer by then.
    read_params(layer, node, element);
    return node;
}

DescriptionNode *OdxImporter::read_response(DescriptionLayer *layer, const XmlRef &element, bool positive)
{
    const int tag = element.tag();
    // Groups as a choice between two tests: a positive response must have the one positive tag,
    // while a negative one may have either the plain or the global tag.
    if (positive ? tag != pos_response : tag != neg_response && tag != global_neg_response)
        return nullptr;
    auto *node = new DescriptionStructure;
    name_node(node, element);
    // A global negative response gets the same kind as a plain one, so the two cannot be told
    // apart afterwards.
    node->set_data_word(1, positive ? positive_response : negative_response);
    read_params(layer, node, element);
    return node;
}

int OdxImporter::read_message_list(DescriptionLayer *layer, const XmlRef &element)
{
    const auto append_request = [this, layer](const XmlRef &child) {
        append(layer, requests_word, read_request(layer, child));
    };
    const auto append_response = [&](bool positive) {
        // Copies the flag, because the returned function is called after this one has ended.
        return [this, layer, positive](const XmlRef &child) {
            append(layer, responses_word, read_response(layer, child, positive));
        };
    };
    // The element may be any of four containers, one per call. The result -1 tells the caller that
    // it was none of them and that nothing was read.
    switch (element.tag()) {
    case requests:
        read_children(element, request, "<REQUESTS>", append_request);
        return 0;
    case pos_responses:
        read_children(element, pos_response, "<POS-RESPONSES>", append_response(true));
        return 0;
    case neg_responses:
        read_children(element, neg_response, "<NEG-RESPONSES>", append_response(false));
        return 0;
    case global_neg_responses:
        read_children(element, global_neg_response, "<GLOBAL-NEG-RESPONSES>", append_response(false));
        return 0;
    default:
        return -1;
    }
}

int OdxImporter::read_diag_comms(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != diag_comms)
        return -1;
    // Requests and responses must have been read before the services, since each service resolves
    // its references as it is read and is not visited again.
    read_children(
        element, diag_service, "<DIAG-COMMS>",
        [&](const XmlRef &child) {
            append(layer, DescriptionLayer::services_word, read_diag_service(layer, child));
        },
        {single_ecu_job, diag_comm_ref});
    return 0;
}

DescriptionNode *OdxImporter::read_diag_service(DescriptionLayer *layer, const XmlRef &element)
{
    if (element.tag() != diag_service)
        return nullptr;
    auto *service = new DescriptionService;
    name_node(service, element);
    const char *name = printable(service->name());

    // Without a reference there is nothing to look for: the warning stays,
    // and no request without an id is linked by chance.
    const char *request_id = id_ref(element, request_ref);
    // Searches the parents too, so a service can use a request that is defined in a parent layer.
    DescriptionNode *request_node =
        request_id ? find_id(layer, requests_word, request_id) : nullptr;
    if (request_node)
        service->set_data_ref(service_request_word, request_node);
    else
        message("Warning: <ID-REF> '%s' not found in <REQUEST-REF> '%s'.\n", printable(request_id), name);

    // One function serves both reference lists; the caller supplies the tags and the warning,
    // whose format takes the id first and the service name second.
    const auto read_response_refs = [&](int list, int reference_tag, const char *list_name, const char *warning) {
        read_children(element.child_by_tag(list), reference_tag, list_name, [&](const XmlRef &reference) {
            const char *id = reference.attribute(attribute::id_ref).text();
            // An unresolved response is reported and left out, and the others are still linked, so
            // the list can be shorter than the one in the document.
            DescriptionNode *response = id ? find_id(layer, responses_word, id) : nullptr;
            if (response)
                service->append_to_list(service_responses_word, response);
            else
                message(warning, printable(id), name);
        });
    };
    // Positive references are read first, so in the shared list of the service they stand before
    // the negative ones.
    read_response_refs(pos_response_refs, pos_response_ref, "<POS-RESPONSE-REFS>",
                       "Warning: <ID-REF> '%s' not found in <POS-REQUEST-REFS> '%s'.\n");
    read_response_refs(neg_response_refs, neg_response_ref, "<NEG-RESPONSE-REFS>",
                       "Warning: <ID-REF> '%s' not found in <NEG-REQUEST-REFS> '%s'.\n");
    return service;
}
