/*
 * Gives the ODX vocabulary small integer ids at compile time, so that the importer can compare
 * numbers instead of strings while it walks the tree. The two name arrays are the single source.
 * read_odx adds them to the parser's name tables as index plus one, and odx_id finds the same
 * index plus one when a constant is initialised, so both sides agree without a second list of
 * numbers. Elements and attributes are counted separately, so an id means something only together
 * with its table.
 */
#pragma once
// The element and attribute names of ODX files with their fixed ids: an id is
// the position in its table plus one. The readers select children and
// attributes by these ids, and messages print the tag id of an element they
// reject, so the order is part of the importer's behaviour.
#include <cstddef>
#include <string_view>

// The entries must stay string literals: read_odx hands data() to the parser's name table without
// a length, so the terminating zero behind each literal is needed, and a view cut out of a longer
// text would run on. Counting starts at one, so ADDRESSING is 1, ID is 27 and SI, the last entry,
// is 61.
inline constexpr std::string_view odx_attribute_names[] = {
    "ADDRESSING", "COMM-RELATION-VALUE-TYPE", "COMPU-CATEGORY", "DATAFORMAT-SELECTION", "DATA-TYPE",
    "DIAG-CLASS-TYPE", "DIRECTION", "DOCTYPE", "ENCODING", "ENCRYPT-COMPRESS-METHOD-TYPE", "IDENT-VALUE-TYPE",
    "INTERVAL-TYPE", "PHYSICAL-DATA-TYPE", "PROJ-IDENT-TYPE", "RADIX", "ROW-FRAGMENT", "SESSION-SUB-ELEM-TYPE",
    "STANDARDISATION-LEVEL", "TERMINATION", "UNIT-GROUP-CATEGORY", "VALID-TYPE", "BASE-DATA-TYPE",
    "BASE-TYPE-ENCODING", "DIAGNOSTIC-CLASS", "DISPLAY-RADIX", "DOCREF", "ID", "ID-REF", "IS-AFTERMARKET",
    "IS-AFTERSALES", "IS-CYCLIC", "IS-DEVELOPMENT", "IS-EXECUTABLE", "IS-FINAL", "IS-HIGHLOW-BYTE-ORDER",
    "IS-MANDATORY", "IS-MANUFACTURING", "IS-MULTIPLE", "IS-READ-BEFORE-WRITE", "IS-REDUCED-RESULT-ENABLED",
    "IS-SUPPLIER", "IS-VISIBLE", "MODEL-VERSION", "REVISION", "SECURITY-ACCESS-LEVEL", "SEMANTIC", "SHORT-NAME",
    "TI", "VALIDITY", "VALUE-TYPE", "align", "xmlns:xsi", "xsi:noNamespaceSchemaLocation", "xsi:type",
    "DISPLAY-LEVEL", "PARAM-CLASS", "CPTYPE", "OID", "TYPE", "SYSPARAM", "SI",
};

// The lookup is linear and needs no sorting, so a new name can go at the end, where it leaves the
// existing ids alone. Inserting one in the middle still lets the readers work, because
// registration and constants shift together, but the tag number printed for each later element
// changes. For example, a name put before CASE would turn its id from 14 into 15, the number that
// stood for CASES until then.
inline constexpr std::string_view odx_element_names[] = {
    "ACCESS-LEVEL", "ACCESS-LEVELS", "ADDRDEF-FILTER", "ADDRDEF-PHYS-SEGMENT", "ADMIN-DATA", "ALL-VALUE", "AUDIENCE",
    "AUT-METHOD", "AUT-METHODS", "BASE-VARIANT", "BASE-VARIANT-REF", "BASE-VARIANTS", "BASIC-STRUCTURE", "CASE",
    "CASES", "CHECKSUM", "CHECKSUM-RESULT", "CHECKSUMS", "CODED-CONST", "COMM-RELATION", "COMM-RELATIONS",
    "COMPANY-DATA", "COMPANY-DATAS", "COMPANY-DOC-INFO", "COMPANY-DOC-INFOS", "COMPANY-REVISION-INFO",
    "COMPANY-REVISION-INFOS", "COMPANY-SPECIFIC-INFO", "COMPARAM", "COMPARAM-REF", "COMPARAM-REFS", "COMPARAM-SPEC",
    "COMPARAMS", "COMPLEX-DOP", "COMPLEX-DOP-REFS", "COMPU", "COMPU-CONST", "COMPU-DEFAULT-VALUE",
    "COMPU-DENOMINATOR", "COMPU-INTERNAL-TO-PHYS", "COMPU-INVERSE-VALUE", "COMPU-METHOD", "COMPU-NUMERATOR",
    "COMPU-PHYS-TO-INTERNAL", "COMPU-RATIONAL-COEFFS", "COMPU-SCALE", "COMPU-SCALES", "DATA-OBJECT-PROP",
    "DATA-OBJECT-PROPS", "DATABLOCK", "DATABLOCK-REFS", "DATABLOCKS", "DATAFILE", "DATAFORMAT", "DEFAULT-CASE",
    "DESCRIPTION", "DETERMINE-NUMBER-OF-ITEMS", "DIAG-CODED-TYPE", "DIAG-COMM", "DIAG-COMMS",
    "DIAG-DATA-DICTIONARY-SPEC", "DIAG-LAYER", "DIAG-LAYER-CONTAINER", "DIAG-LAYER-REFS", "DIAG-SERVICE",
    "DIAG-VARIABLE", "DIAG-VARIABLES", "DOC-REVISION", "DOC-REVISIONS", "DOP-BASE", "DTC", "DTC-DOP", "DTC-DOPS",
    "DTC-VALUE", "DTC-VALUES", "DTCS", "DYN-DEFINED-SPEC", "DYN-END-DOP-REF", "DYNAMIC", "DYNAMIC-ENDMARKER-FIELD",
    "DYNAMIC-ENDMARKER-FIELDS", "DYNAMIC-LENGTH-FIELD", "DYNAMIC-LENGTH-FIELDS", "ECU-GROUP", "ECU-GROUPS",
    "ECU-MEM", "ECU-MEM-CONNECTOR", "ECU-MEM-CONNECTORS", "ECU-MEMS", "ECU-PROXY", "ECU-PROXY-REFS",
    "ECU-SHARED-DATA", "ECU-SHARED-DATA-REF", "ECU-SHARED-DATA-REFS", "ECU-SHARED-DATAS", "ECU-VARIANT",
    "ECU-VARIANT-PATTERN", "ECU-VARIANT-PATTERNS", "ECU-VARIANTS", "ENCRYPT-COMPRESS-METHOD", "END-OF-PDU-FIELD",
    "END-OF-PDU-FIELDS", "ENV-DATA", "ENV-DATA-DESC", "ENV-DATA-DESCS", "ENV-DATAS", "EXPECTED-IDENT",
    "EXPECTED-IDENTS", "EXTERN-FLASHDATA", "EXTERNAL-ACCESS-METHOD", "FIELD", "FILTER", "FILTERS", "FLASH",
    "FLASH-CLASS", "FLASH-CLASS-REFS", "FLASH-CLASSS", "FLASHDATA", "FLASHDATAS", "FUNCT-CLASS", "FUNCT-CLASS-REFS",
    "FUNCT-CLASSS", "FUNCTIONAL-GROUP", "FUNCTIONAL-GROUP-REF", "FUNCTIONAL-GROUP-REFS", "FUNCTIONAL-GROUPS",
    "FW-CHECKSUM", "FW-SIGNATURE", "GATEWAY-LOGICAL-LINK", "GATEWAY-LOGICAL-LINK-REFS", "GLOBAL-NEG-RESPONSE",
    "GLOBAL-NEG-RESPONSES", "HIERARCHY-ELEMENT", "IDENT-DESC", "IDENT-DESCS", "IDENT-VALUE", "IDENT-VALUES",
    "IMPORT-REFS", "INFO-COMPONENT", "INFO-COMPONENT-REFS", "INFO-COMPONENTS", "INPUT-PARAM", "INPUT-PARAMS",
    "INTERN-FLASHDATA", "INTERNAL-CONSTR", "LAYER-REFS", "LEADING-LENGTH-INFO-TYPE", "LENGTH-DESCRIPTOR", "LIMIT",
    "LOGICAL-LINK", "LOGICAL-LINK-REFS", "LOGICAL-LINKS", "MATCHING-COMPONENT", "MATCHING-COMPONENTS",
    "MATCHING-PARAMETER", "MATCHING-PARAMETERS", "MATCHING-REQUEST-PARAM", "MEM", "MEMBER-LOGICAL-LINK",
    "MIN-MAX-LENGTH-TYPE", "MODEL-YEAR", "MODIFICATION", "MODIFICATIONS", "MULTIPLE-ECU-JOB",
    "MULTIPLE-ECU-JOB-SPEC", "MULTIPLE-ECU-JOBS", "MUX", "MUXS", "NEG-OFFSET", "NEG-OUTPUT-PARAM",
    "NEG-OUTPUT-PARAMS", "NEG-RESPONSE", "NEG-RESPONSE-REFS", "NEG-RESPONSES", "NOT-INHERITED-DIAG-COMM",
    "NOT-INHERITED-DIAG-COMMS", "NOT-INHERITED-VARIABLE", "NOT-INHERITED-VARIABLES", "ODX", "ODX-CATEGORY",
    "ODXLINK", "OEM", "OUTPUT-PARAM", "OUTPUT-PARAMS", "OWN-IDENT", "OWN-IDENTS", "PARAM", "PARAMS", "PARENT-REF",
    "PARENT-REFS", "PHYS-CONST", "PHYS-MEM", "PHYS-MEMS", "PHYS-SEGMENT", "PHYS-SEGMENTS", "PHYSICAL-DIMENSION",
    "PHYSICAL-DIMENSIONS", "PHYSICAL-TYPE", "PHYSICAL-VEHICLE-LINK", "PHYSICAL-VEHICLE-LINKS", "POS-OFFSET",
    "POS-RESPONSE", "POS-RESPONSE-REFS", "POS-RESPONSES", "POSITIONED-PARAM", "PROG-CODE", "PROG-CODES",
    "PROJECT-IDENT", "PROJECT-IDENTS", "PROJECT-INFO", "PROJECT-INFOS", "PROTOCOL", "PROTOCOL-REF", "PROTOCOL-REFS",
    "PROTOCOL-SNREFS", "PROTOCOLS", "RELATED-DOC", "RELATED-DOCS", "RELATED-SERVICE", "RELATED-SERVICE-REF",
    "RELATED-SERVICE-REFS", "REQUEST", "REQUESTS", "RESERVED", "RESPONSE", "SCALE-CONSTR", "SCALE-CONSTRS", "SD",
    "SDG", "SDG-CAPTION", "SDGS", "SECURITY", "SECURITY-METHOD", "SECURITYS", "SEGMENT", "SEGMENTS",
    "SELECTION-TABLE-REFS", "SESSION", "SESSION-DESC", "SESSION-DESCS", "SESSIONS", "SINGLE-ECU-JOB",
    "SIZEDEF-FILTER", "SIZEDEF-PHYS-SEGMENT", "SNREF", "SOURCE-END-ADDRESS", "SPECIAL-DATA", "STANDARD-LENGTH-TYPE",
    "STATIC-FIELD", "STATIC-FIELDS", "STATIC-LIST", "STATIC-LISTS", "STRUCTURE", "STRUCTURES", "SUPPORTED-DYN-ID",
    "SUPPORTED-DYN-IDS", "SW-VARIABLE", "SW-VARIABLES", "SWITCH-KEY", "SYSTEM", "TABLE", "TABLE-ENTRY", "TABLE-KEY",
    "TABLE-ROW", "TABLE-STRUCT", "TABLES", "TARGET-ADDR-OFFSET", "TEAM-MEMBER", "TEAM-MEMBERS", "TEXT",
    "UNCOMPRESSED-SIZE", "UNION-VALUE", "UNIT", "UNIT-GROUP", "UNIT-GROUPS", "UNIT-REFS", "UNIT-SPEC", "UNITS", "V",
    "VALIDITY-FOR", "VALUE", "VARIABLE-GROUP", "VARIABLE-GROUPS", "VEHICLE-CONNECTOR", "VEHICLE-CONNECTOR-PIN",
    "VEHICLE-CONNECTOR-PIN-REFS", "VEHICLE-CONNECTOR-PINS", "VEHICLE-CONNECTORS", "VEHICLE-INFO-SPEC",
    "VEHICLE-INFORMATION", "VEHICLE-INFORMATIONS", "VEHICLE-MODEL", "VEHICLE-TYPE", "VT", "XDOC", "ADDRESS",
    "BASIC-STRUCTURE-REF", "BIT-LENGTH", "BIT-MASK", "BIT-POSITION", "BYTE-LENGTH", "BYTE-POSITION", "CATEGORY",
    "CHANGE", "CITY", "CODE-FILE", "CODED-VALUE", "COMPANY-DATA-REF", "COMPARAM-SPEC-REF", "COMPLEX-DOP-REF",
    "CURRENT-EXP", "DATA-OBJECT-PROP-REF", "DATE", "DEPARTMENT", "DESC", "DIAG-COMM-SNREF", "DISPLAY-NAME",
    "DOP-BASE-REF", "DOP-REF", "EMAIL", "ENTRYPOINT", "EXPECTED-VALUE", "FACTOR-SI-TO-UNIT", "FUNCT-CLASS-REF",
    "IMPORT-REF", "IN-PARAM-IF-SNREF", "KEY", "KEY-DOP-REF", "LANGUAGE", "LENGTH-EXP", "LONG-NAME", "LOWER-LIMIT",
    "LUMINOUS-INTENSITY-EXP", "MASS-EXP", "MAX-NUMBER-OF-ITEMS", "MIN-NUMBER-OF-ITEMS", "MOLAR-AMOUNT-EXP", "OFFSET",
    "OFFSET-SI-TO-UNIT", "ORIGIN", "OUT-PARAM-IF-SNREF", "PHONE", "PHYSICAL-DEFAULT-VALUE", "PHYSICAL-DIMENSION-REF",
    "POS-RESPONSE-REF", "PRECISION", "PROTOCOL-SNREF", "REASON", "RELATION-TYPE", "REQUEST-BYTE-POS", "REQUEST-REF",
    "REVISION", "REVISION-LABEL", "SELECTION-TABLE-REF", "SHORT-LABEL", "SHORT-NAME", "STATE", "STRUCTURE-REF",
    "SYNTAX", "TEAM-MEMBER-REF", "TEMPERATURE-EXP", "TERMINATION-VALUE", "TIME-EXP", "TOOL", "UNIT-REF",
    "UPPER-LIMIT", "VARIABLE-GROUP-REF", "ZIP", "b", "br", "li", "p", "ul", "BYTE-SIZE", "MIN-LENGTH", "MAX-LENGTH",
    "DOC-LABEL", "TROUBLE-CODE", "PARAM-SNREF", "NEG-RESPONSE-REF", "PHYS-CONSTANT-VALUE", "FAX",
    "DISPLAY-TROUBLE-CODE", "LEVEL", "DOP-SNREF", "TABLE-REF", "TABLE-KEY-REF", "ENCRYPTION", "DIAG-COMM-REF",
};

// Derived from the array, so the registration loop in read_odx and the search in odx_id both cover
// exactly the entries present.
inline constexpr size_t odx_attribute_count = sizeof odx_attribute_names / sizeof odx_attribute_names[0];
inline constexpr size_t odx_element_count = sizeof odx_element_names / sizeof odx_element_names[0];
// Catches an entry added or lost by accident. A forgotten comma is the subtle case: the compiler
// joins two adjacent literals into one name, both originals vanish and the element count drops to
// 388. Two swapped entries or a misspelt name leave the counts as they are and pass this check.
// After a deliberate addition the number here has to be raised as well.
static_assert(odx_attribute_count == 61 && odx_element_count == 389);

// The id of a name, found when compiling; 0 for a name not in the table,
// which the static_asserts of the readers' constants rule out.
constexpr int odx_id(const std::string_view *names, size_t count, std::string_view name)
{
    // The first match wins, so if a name were listed twice, a constant would take the id of its
    // earlier position.
    for (size_t i = 0; i < count; ++i) {
        // The whole name is compared, case included, so names that begin alike do not collide.
        // BASE-VARIANTS passes over BASE-VARIANT at index 9 and BASE-VARIANT-REF at index 10,
        // matches at index 11 and yields 12.
        if (names[i] == name)
            return int(i) + 1;
    }
    // Zero is free to mean "not found" because the first entry already has id 1; known_id relies
    // on this.
    return 0;
}

// Searches the element names only. A name that exists just as an attribute, such as SEMANTIC,
// gives 0 here. Called directly it reports an unknown name by that 0; the compile error comes from
// wrapping the call in known_id.
constexpr int odx_tag(std::string_view name)
{
    return odx_id(odx_element_names, odx_element_count, name);
}

// The counterpart of odx_tag for attribute names. The same text can give a different number in
// each: SHORT-NAME is 47 as an attribute and 356 as an element, so the two lookups must not be
// exchanged.
constexpr int odx_attribute(std::string_view name)
{
    return odx_id(odx_attribute_names, odx_attribute_count, name);
}

// The ids the readers select by; a name missing from a table does not compile.
// ("case_": "case" is a keyword.)
constexpr int known_id(int id)
{
    // A throw is allowed as an operand of the conditional, but a constant expression may not reach
    // it. With an id of 0 the initialiser of a constexpr constant therefore stops being constant
    // and the build fails at that constant. This protection depends on the constants being
    // constexpr: in a call evaluated at run time the same line would throw a const char pointer.
    return id > 0 ? id : throw "not an ODX name";
}

namespace odx_tags {
// The importer creates the root node itself and parses into it, so ODX is looked up as a child of
// that root and not as the root.
inline constexpr int odx = known_id(odx_tag("ODX"));
inline constexpr int diag_layer_container = known_id(odx_tag("DIAG-LAYER-CONTAINER"));
// Has a namesake in odx_attributes with another value. The importer has a using directive for
// odx_tags and qualifies the attribute ids; a second directive for odx_attributes would make the
// plain name ambiguous.
inline constexpr int short_name = known_id(odx_tag("SHORT-NAME"));
inline constexpr int long_name = known_id(odx_tag("LONG-NAME"));
inline constexpr int desc = known_id(odx_tag("DESC"));
// From here on, many constants come in pairs of a list and its item that differ by one letter.
// Both are valid names, so exchanging them compiles; with the list's id given as the accepted tag,
// read_children would reject the real items as invalid elements.
inline constexpr int ecu_shared_datas = known_id(odx_tag("ECU-SHARED-DATAS"));
inline constexpr int ecu_shared_data = known_id(odx_tag("ECU-SHARED-DATA"));
inline constexpr int protocols = known_id(odx_tag("PROTOCOLS"));
inline constexpr int protocol = known_id(odx_tag("PROTOCOL"));
inline constexpr int functional_groups = known_id(odx_tag("FUNCTIONAL-GROUPS"));
inline constexpr int functional_group = known_id(odx_tag("FUNCTIONAL-GROUP"));
inline constexpr int base_variants = known_id(odx_tag("BASE-VARIANTS"));
inline constexpr int base_variant = known_id(odx_tag("BASE-VARIANT"));
// The order of the constants has no effect, but the order of the layer_lists table in
// setup_ph_by_odx does. A parent is searched among the layers already in the workspace, so ECU
// variants come last, after the base variants they can hang under. A layer whose parent is not
// found goes to the root.
inline constexpr int ecu_variants = known_id(odx_tag("ECU-VARIANTS"));
inline constexpr int ecu_variant = known_id(odx_tag("ECU-VARIANT"));
// Without this element a layer goes straight to the workspace root. With it, the first reference
// that resolves decides the parent and the remaining ones are not looked at.
inline constexpr int parent_refs = known_id(odx_tag("PARENT-REFS"));
inline constexpr int parent_ref = known_id(odx_tag("PARENT-REF"));
// read_comparam_refs compares the element's tag with this id and returns -1 for anything else. The
// references inside are reported as messages and not stored in the layer.
inline constexpr int comparam_refs = known_id(odx_tag("COMPARAM-REFS"));
inline constexpr int comparam_ref = known_id(odx_tag("COMPARAM-REF"));
// Read before the messages and services of a layer, since references are resolved at once among
// the nodes read so far.
inline constexpr int diag_data_dictionary_spec = known_id(odx_tag("DIAG-DATA-DICTIONARY-SPEC"));
inline constexpr int requests = known_id(odx_tag("REQUESTS"));
inline constexpr int pos_responses = known_id(odx_tag("POS-RESPONSES"));
inline constexpr int neg_responses = known_id(odx_tag("NEG-RESPONSES"));
inline constexpr int global_neg_responses = known_id(odx_tag("GLOBAL-NEG-RESPONSES"));
// Read after the four message lists, so that the requests and responses a service refers to are
// already in the layer.
inline constexpr int diag_comms = known_id(odx_tag("DIAG-COMMS"));
inline constexpr int unit_spec = known_id(odx_tag("UNIT-SPEC"));
inline constexpr int units = known_id(odx_tag("UNITS"));
inline constexpr int unit = known_id(odx_tag("UNIT"));
inline constexpr int display_name = known_id(odx_tag("DISPLAY-NAME"));
inline constexpr int data_object_props = known_id(odx_tag("DATA-OBJECT-PROPS"));
inline constexpr int data_object_prop = known_id(odx_tag("DATA-OBJECT-PROP"));
inline constexpr int structures = known_id(odx_tag("STRUCTURES"));
inline constexpr int structure = known_id(odx_tag("STRUCTURE"));
inline constexpr int muxs = known_id(odx_tag("MUXS"));
inline constexpr int mux = known_id(odx_tag("MUX"));
inline constexpr int tables = known_id(odx_tag("TABLES"));
inline constexpr int table = known_id(odx_tag("TABLE"));
inline constexpr int end_of_pdu_fields = known_id(odx_tag("END-OF-PDU-FIELDS"));
inline constexpr int end_of_pdu_field = known_id(odx_tag("END-OF-PDU-FIELD"));
inline constexpr int dtc_dops = known_id(odx_tag("DTC-DOPS"));
inline constexpr int dtc_dop = known_id(odx_tag("DTC-DOP"));
inline constexpr int env_data_descs = known_id(odx_tag("ENV-DATA-DESCS"));
inline constexpr int env_data_desc = known_id(odx_tag("ENV-DATA-DESC"));
inline constexpr int request = known_id(odx_tag("REQUEST"));
inline constexpr int pos_response = known_id(odx_tag("POS-RESPONSE"));
inline constexpr int neg_response = known_id(odx_tag("NEG-RESPONSE"));
inline constexpr int global_neg_response = known_id(odx_tag("GLOBAL-NEG-RESPONSE"));
inline constexpr int diag_service = known_id(odx_tag("DIAG-SERVICE"));
inline constexpr int single_ecu_job = known_id(odx_tag("SINGLE-ECU-JOB"));
inline constexpr int diag_comm_ref = known_id(odx_tag("DIAG-COMM-REF"));
// An id stands for a tag wherever it occurs, so this one serves structures, requests and responses
// alike.
inline constexpr int params = known_id(odx_tag("PARAMS"));
inline constexpr int param = known_id(odx_tag("PARAM"));
inline constexpr int cases = known_id(odx_tag("CASES"));
// Traced through the lookup: CASE is at index 13, odx_id returns 14, and known_id passes it on
// because it is above zero.
inline constexpr int case_ = known_id(odx_tag("CASE"));
inline constexpr int table_row = known_id(odx_tag("TABLE-ROW"));
inline constexpr int key_dop_ref = known_id(odx_tag("KEY-DOP-REF"));
inline constexpr int table_ref = known_id(odx_tag("TABLE-REF"));
inline constexpr int compu_internal_to_phys = known_id(odx_tag("COMPU-INTERNAL-TO-PHYS"));
inline constexpr int compu_scales = known_id(odx_tag("COMPU-SCALES"));
inline constexpr int compu_method = known_id(odx_tag("COMPU-METHOD"));
inline constexpr int compu_scale = known_id(odx_tag("COMPU-SCALE"));
inline constexpr int compu_rational_coeffs = known_id(odx_tag("COMPU-RATIONAL-COEFFS"));
inline constexpr int compu_numerator = known_id(odx_tag("COMPU-NUMERATOR"));
inline constexpr int compu_denominator = known_id(odx_tag("COMPU-DENOMINATOR"));
inline constexpr int v = known_id(odx_tag("V"));
inline constexpr int unit_ref = known_id(odx_tag("UNIT-REF"));
inline constexpr int diag_coded_type = known_id(odx_tag("DIAG-CODED-TYPE"));
inline constexpr int bit_length = known_id(odx_tag("BIT-LENGTH"));
inline constexpr int category = known_id(odx_tag("CATEGORY"));
// Shared by COMPU-SCALE and CASE, whose limits go through the same read_limits.
inline constexpr int lower_limit = known_id(odx_tag("LOWER-LIMIT"));
inline constexpr int upper_limit = known_id(odx_tag("UPPER-LIMIT"));
inline constexpr int compu_inverse_value = known_id(odx_tag("COMPU-INVERSE-VALUE"));
inline constexpr int compu_const = known_id(odx_tag("COMPU-CONST"));
inline constexpr int vt = known_id(odx_tag("VT"));
inline constexpr int byte_size = known_id(odx_tag("BYTE-SIZE"));
inline constexpr int complex_dop_ref = known_id(odx_tag("COMPLEX-DOP-REF"));
inline constexpr int structure_ref = known_id(odx_tag("STRUCTURE-REF"));
inline constexpr int byte_position = known_id(odx_tag("BYTE-POSITION"));
inline constexpr int bit_position = known_id(odx_tag("BIT-POSITION"));
inline constexpr int coded_value = known_id(odx_tag("CODED-VALUE"));
inline constexpr int dop_ref = known_id(odx_tag("DOP-REF"));
inline constexpr int dop_snref = known_id(odx_tag("DOP-SNREF"));
inline constexpr int request_ref = known_id(odx_tag("REQUEST-REF"));
inline constexpr int pos_response_refs = known_id(odx_tag("POS-RESPONSE-REFS"));
inline constexpr int pos_response_ref = known_id(odx_tag("POS-RESPONSE-REF"));
inline constexpr int neg_response_refs = known_id(odx_tag("NEG-RESPONSE-REFS"));
inline constexpr int neg_response_ref = known_id(odx_tag("NEG-RESPONSE-REF"));
} // namespace odx_tags

namespace odx_attributes {
inline constexpr int id = known_id(odx_attribute("ID"));
// Holds the id of the target, which is matched against the ID attribute that name_node stored on a
// node. A PARENT-REF without it draws a message and is skipped.
inline constexpr int id_ref = known_id(odx_attribute("ID-REF"));
inline constexpr int short_name = known_id(odx_attribute("SHORT-NAME"));
inline constexpr int semantic = known_id(odx_attribute("SEMANTIC"));
// The prefix is part of the name and case counts: the table has no plain "type", and its "TYPE" is
// a different attribute with id 59, while this one is 54.
inline constexpr int xsi_type = known_id(odx_attribute("xsi:type"));
// Not to be confused with DATA-TYPE (5) or PHYSICAL-DATA-TYPE (13), which are separate entries;
// this one is 22.
inline constexpr int base_data_type = known_id(odx_attribute("BASE-DATA-TYPE"));
inline constexpr int interval_type = known_id(odx_attribute("INTERVAL-TYPE"));
} // namespace odx_attributes
