#pragma once
// Reads one ODX diagnostic description file into a description workspace:
// every ECU-SHARED-DATA, PROTOCOL, FUNCTIONAL-GROUP, BASE-VARIANT and
// ECU-VARIANT becomes a layer, hung under its parent layer or at the root,
// filled with its units, data object properties, structures, requests,
// responses and services. References are resolved as they are read, by
// looking the target up among the nodes read so far; nothing is left for the
// link pass. Every problem is a message and none stops the reading.
#include "description/description_importer.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

class DescriptionLayer;
class DescriptionNode;
class DescriptionString;
class DescriptionValue;
class XmlRef;

class OdxImporter : public DescriptionImporter
{
public:
    explicit OdxImporter(const char *file_name) : DescriptionImporter(file_name) {}

    const char *format_name() const override { return "ODX2"; }
    int read(DescriptionWorkspace *workspace) override { return read_odx(workspace); }

    // 0 once the file was read; -1 without a file name and -2 when it cannot
    // be read (the workspace unchanged); -3 when it has syntax errors, which
    // go to the sink's error with file and line: what was read before them
    // is in the workspace.
    int read_odx(DescriptionWorkspace *workspace);

private:
    // The walk over the DIAG-LAYER-CONTAINER's five layer lists.
    int setup_ph_by_odx(DescriptionWorkspace *workspace, const XmlRef &root);
    int read_odx_layer(DescriptionWorkspace *workspace, const XmlRef &element, int layer_type);
    int read_parent_refs(DescriptionWorkspace *workspace, DescriptionLayer *layer, const XmlRef &element);
    int read_comparam_refs(DescriptionLayer *layer, const XmlRef &element);

    // Calls `read` for each child of the container with the tag `accepted`;
    // the tags `passed_over` are skipped silently and any other child draws
    // "Invalid element within <name>, tag=%d". A missing container is skipped.
    void read_children(const XmlRef &container, int accepted, const char *name,
                       const std::function<void(const XmlRef &)> &read, std::initializer_list<int> passed_over = {});

    // The layer-chain search by id (this layer's list, then the same list of
    // each parent layer; the first node of the id wins), through an index of
    // each list that is made at its first search and kept up to date by
    // append(), so that large files do not search their lists from the front
    // for every reference.
    DescriptionNode *find_id(const DescriptionLayer *layer, int word, const char *id);
    // Appends to a list of the layer (nothing for null) and to its index.
    void append(DescriptionLayer *layer, int word, DescriptionNode *node);

    // A number element's value (null for a missing element, a value without
    // a number for one without text); equal numbers share one counted node.
    DescriptionValue *read_value(const XmlRef &element);
    // The data type of a base type alone (the type a parameter without a
    // data object property has), one per base type code.
    DescriptionNode *base_type_of(int code);
    // Drops the importer's references on the shared nodes (at the end of a read).
    void release_shared_nodes();

    // The element readers of the layer content.
    int read_data_dictionary(DescriptionLayer *layer, const XmlRef &element);
    DescriptionNode *read_unit(const XmlRef &element);
    DescriptionNode *read_dop(DescriptionLayer *layer, const XmlRef &element);
    int read_base_data_type(DescriptionNode *data_type, const char *value);
    // The code of a BASE-DATA-TYPE; -1, said, for a missing or unknown one.
    int base_type_code(const char *value);
    int read_compu_method(DescriptionNode *data_type, const XmlRef &element);
    int read_value_list(DescriptionNode *conversion, int word, const XmlRef &element);
    // The limits and closed flags of a COMPU-SCALE or a CASE.
    void read_limits(DescriptionNode *scale, const XmlRef &element);
    // A STRUCTURE without its parameters, which are read once every
    // structure of the layer is listed.
    DescriptionNode *read_structure(const XmlRef &element);
    DescriptionNode *read_mux(DescriptionLayer *layer, const XmlRef &element);
    DescriptionNode *read_case(DescriptionLayer *layer, const XmlRef &element);
    // With a reference: a case parameter (semantic "Case") holding the
    // structure of that id becomes the row's parameter; no structure of the
    // id draws the message (with the reference and the row's name).
    void link_row_structure(DescriptionLayer *layer, DescriptionNode *scale, const char *reference,
                            const char *not_found);
    DescriptionNode *read_table(DescriptionLayer *layer, const XmlRef &element);
    DescriptionNode *read_table_row(DescriptionLayer *layer, const XmlRef &element);
    void read_params(DescriptionLayer *layer, DescriptionNode *structure, const XmlRef &element);
    // `owner` is the structure, request or response the parameter belongs to.
    DescriptionNode *read_param(DescriptionLayer *layer, DescriptionNode *owner, const XmlRef &element);
    DescriptionNode *read_request(DescriptionLayer *layer, const XmlRef &element);
    DescriptionNode *read_response(DescriptionLayer *layer, const XmlRef &element, bool positive);
    int read_message_list(DescriptionLayer *layer, const XmlRef &element);
    int read_diag_comms(DescriptionLayer *layer, const XmlRef &element);
    DescriptionNode *read_diag_service(DescriptionLayer *layer, const XmlRef &element);

    // Per layer and list word: id -> the first node of that id (the ids are
    // the nodes' own texts, which stay while the workspace holds the nodes).
    using IdIndex = std::unordered_map<std::string_view, DescriptionNode *>;
    std::map<std::pair<const DescriptionLayer *, int>, IdIndex> m_id_indexes;
    // The ids of the END-OF-PDU-FIELDs and ENV-DATA-DESCs, objects the model
    // has no kind for, with their element names; a reference to one is
    // warned about once per kind and file.
    std::map<std::string, const char *> m_unread_ids;
    // The kinds warned about in this file: those element names, the
    // parameter kinds (xsi:type) that are not read and the SEMANTIC values
    // that are not known.
    std::set<std::string> m_kinds_warned;
    // Per table read: the data type of its keys.
    std::map<const DescriptionNode *, DescriptionNode *> m_table_key_types;
    // The shared nodes of this read, each holding one reference of the importer.
    std::unordered_map<int32_t, DescriptionValue *> m_shared_values;
    std::unordered_map<int, DescriptionNode *> m_shared_base_types;
};

// The text helpers of the readers.
// Name, long name (index 0) and id of a node from the SHORT-NAME, LONG-NAME
// and "ID" attribute of its element.
void name_node(DescriptionNode *node, const XmlRef &element);
// The texts of all text nodes at any depth below the element, joined; a
// null text when there are none. -1 for a missing element.
int odx_text(const XmlRef &element, DescriptionString &text);
// The first text child's leading decimal integer into `value` (left as it
// was without a text child). -1 for a missing element.
int odx_int(const XmlRef &element, int32_t &value);
