#include "description/odx/odx_importer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_log_sink.h"
#include "description/odx/odx_names.h"
#include "description/xml/xml_name_table.h"
#include "description/xml/xml_parser.h"

#include <algorithm>
#include <malloc.h>
#include <cstdarg>
#include <cstdio>
#include <string>

using namespace odx_tags;

namespace {

// Sends the parser's errors to the sink's error and its warnings (names not
// in the tables) to the sink's debug, each with file and line.
class OdxXmlParser : public XmlParser
{
public:
    OdxXmlParser(const XmlNameTable *elements, const XmlNameTable *attributes, const char *file_name,
                 DescriptionLogSink *sink)
        : XmlParser(elements, attributes, file_name), m_sink(sink)
    {
    }

protected:
    void error(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        forward(true, format, arguments);
        va_end(arguments);
    }
    void warning(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        forward(false, format, arguments);
        va_end(arguments);
    }

private:
    void forward(bool is_error, const char *format, va_list arguments)
    {
        char text[301];
        std::vsnprintf(text, sizeof text, format, arguments);
        if (!m_sink)
            is_error ? XmlParser::error("%s", text) : XmlParser::warning("%s", text);
        else if (is_error)
            m_sink->error("Error (%s:%d): %s\n", file_name(), line(), text);
        else
            m_sink->debug("Warning (%s:%d): %s\n", file_name(), line(), text);
    }

    DescriptionLogSink *m_sink;
};

void collect_text(const XmlRef &node, std::string &text, bool &found)
{
    if (node.is_text()) {
        text += node.text();
        found = true;
        return;
    }
    XmlChildIterator children(node);
    for (XmlRef child = children.first(); children.valid(); child = children.next())
        collect_text(child, text, found);
}

XmlRef first_text_child(const XmlRef &element)
{
    XmlChildIterator children(element);
    for (XmlRef child = children.first(); children.valid(); child = children.next()) {
        if (child.is_text())
            return child;
    }
    return XmlRef();
}

} // namespace

int odx_text(const XmlRef &element, DescriptionString &text)
{
    if (element.is_null())
        return -1;
    std::string joined;
    bool found = false;
    collect_text(element, joined, found);
    text = found ? DescriptionString(joined.c_str()) : DescriptionString();
    return 0;
}

int odx_int(const XmlRef &element, int32_t &value)
{
    if (element.is_null())
        return -1;
    const XmlRef text = first_text_child(element);
    if (!text.is_null())
        value = text.to_int();
    return 0;
}

int OdxImporter::read_odx(DescriptionWorkspace *workspace)
{
    XmlNameTable attributes(100);
    XmlNameTable elements(500);
    for (size_t i = 0; i < odx_attribute_count; ++i)
        attributes.add(odx_attribute_names[i].data(), int(i) + 1);
    for (size_t i = 0; i < odx_element_count; ++i)
        elements.add(odx_element_names[i].data(), int(i) + 1);

    m_id_indexes.clear();
    m_unread_ids.clear();
    m_kinds_warned.clear();
    m_table_key_types.clear();
    int errors = 0;
    {
        OdxXmlParser parser(&elements, &attributes, file_name(), sink());
        const XmlRef root = XmlRef::make(XmlRef::element_kind);
        const int result = parser.xml_parse(root);
        if (result != 0)
            return result;
        setup_ph_by_odx(workspace, root);
        errors = parser.error_count();
    }
    m_id_indexes.clear();
    m_table_key_types.clear();
    release_shared_nodes();
    // The file's tree is gone, in many small pieces that the allocator would
    // keep for the process's life: a large file's tree is several times the
    // size of what was read from it, so its memory goes back to the system.
    malloc_trim(0);
    return errors > 0 ? -3 : 0;
}

DescriptionValue *OdxImporter::read_value(const XmlRef &element)
{
    if (element.is_null())
        return nullptr;
    const XmlRef text = first_text_child(element);
    if (text.is_null())
        return new DescriptionValue();
    // Equal numbers share one counted value: a large file repeats a few
    // positions, lengths and constants in every parameter.
    const int32_t number = text.to_int();
    DescriptionValue *&shared = m_shared_values[number];
    if (!shared) {
        shared = new DescriptionValue(number);
        shared->add_ref();
    }
    return shared;
}

DescriptionNode *OdxImporter::base_type_of(int code)
{
    DescriptionNode *&shared = m_shared_base_types[code];
    if (!shared) {
        shared = new DescriptionDataType;
        shared->set_data_word(0, code);
        shared->add_ref();
    }
    return shared;
}

void OdxImporter::release_shared_nodes()
{
    for (const auto &[number, value] : m_shared_values)
        DescriptionNode::release(value);
    m_shared_values.clear();
    for (const auto &[code, type] : m_shared_base_types)
        DescriptionNode::release(type);
    m_shared_base_types.clear();
}

void OdxImporter::read_children(const XmlRef &container, int accepted, const char *name,
                                const std::function<void(const XmlRef &)> &read, std::initializer_list<int> passed_over)
{
    XmlChildIterator children(container);
    for (XmlRef child = children.first(); children.valid(); child = children.next()) {
        const int tag = child.tag();
        if (tag == accepted)
            read(child);
        else if (std::find(passed_over.begin(), passed_over.end(), tag) == passed_over.end())
            message("Invalid element within %s, tag=%d\n", name, tag);
    }
}

namespace {

// An absent text is stored as "" where a node keeps texts per language.
DescriptionString text_or_empty(const XmlRef &element)
{
    DescriptionString text;
    odx_text(element, text);
    return text.is_empty() ? DescriptionString("") : text;
}

} // namespace

void name_node(DescriptionNode *node, const XmlRef &element)
{
    DescriptionString name;
    odx_text(element.child_by_tag(short_name), name);
    node->set_name(name);
    node->set_long_name(text_or_empty(element.child_by_tag(long_name)), 0);
    node->set_id(element.attribute(odx_attributes::id).text());
}

int OdxImporter::setup_ph_by_odx(DescriptionWorkspace *workspace, const XmlRef &root)
{
    const XmlRef container = root.child_by_tag(odx).child_by_tag(diag_layer_container);
    if (container.is_null()) {
        // A communication parameter file (.odx-cs, .odx-c) or any other ODX
        // part: read without error, said so that it does not pass for a
        // description.
        message("File '%s' holds no diagnostic layer\n", file_name());
        return 0;
    }
    DescriptionString name;
    odx_text(container.child_by_tag(short_name), name);
    workspace->set_name(name);
    workspace->set_long_name(text_or_empty(container.child_by_tag(long_name)), 0);
    workspace->set_description(text_or_empty(container.child_by_tag(desc)), 0);

    static const struct {
        int list;
        int layer;
        const char *name;
        int layer_type;
    } layer_lists[] = {
        {ecu_shared_datas, ecu_shared_data, "<ECU-SHARED-DATAS>", 2},
        {protocols, protocol, "<PROTOCOLS>", 5},
        {functional_groups, functional_group, "<FUNCTIONAL-GROUPS>", 6},
        {base_variants, base_variant, "<BASE-VARIANTS>", 4},
        {ecu_variants, ecu_variant, "<ECU-VARIANTS>", 3},
    };
    for (const auto &list : layer_lists) {
        read_children(container.child_by_tag(list.list), list.layer, list.name,
                      [&](const XmlRef &element) { read_odx_layer(workspace, element, list.layer_type); });
    }
    return 0;
}

int OdxImporter::read_odx_layer(DescriptionWorkspace *workspace, const XmlRef &element, int layer_type)
{
    auto *layer = new DescriptionLayer;
    layer->set_data_word(0, layer_type);
    name_node(layer, element);
    // Attached before its content is read, so that the content's references
    // can reach the parent layers.
    const XmlRef parents = element.child_by_tag(parent_refs);
    if (parents.is_null())
        workspace->append_to_list(DescriptionWorkspace::layers_word, layer);
    else
        read_parent_refs(workspace, layer, parents);

    // Each part of the file's tree goes once it is read (nothing is looked up
    // in the tree afterwards: references resolve among the nodes read), so
    // that the nodes made from the next part take the memory it held.
    const auto read_and_release = [](const XmlRef &part, const std::function<void(const XmlRef &)> &read) {
        read(part);
        part.release_children();
    };
    read_and_release(element.child_by_tag(diag_data_dictionary_spec),
                     [&](const XmlRef &part) { read_data_dictionary(layer, part); });
    for (const int list : {requests, pos_responses, neg_responses, global_neg_responses})
        read_and_release(element.child_by_tag(list), [&](const XmlRef &part) { read_message_list(layer, part); });
    read_and_release(element.child_by_tag(diag_comms), [&](const XmlRef &part) { read_diag_comms(layer, part); });
    read_comparam_refs(layer, element.child_by_tag(comparam_refs));
    return 0;
}

int OdxImporter::read_parent_refs(DescriptionWorkspace *workspace, DescriptionLayer *layer, const XmlRef &element)
{
    DescriptionNode *parent = nullptr;
    XmlChildIterator children(element);
    for (XmlRef child = children.first(); children.valid() && !parent; child = children.next()) {
        if (child.tag() != parent_ref) {
            message("Invalid element within <PARENT-REFS>, tag=%d\n", child.tag());
            continue;
        }
        const char *id = child.attribute(odx_attributes::id_ref).text();
        if (!id) {
            message("Attribute 'ID-REF' missing within <PARENT-REF>\n");
            continue;
        }
        parent = workspace->find_by_id_recursive(id);
    }
    if (parent) {
        parent->append_to_list(DescriptionLayer::child_layers_word, layer);
    } else {
        message("No ID-REF found, insert into root\n");
        workspace->append_to_list(DescriptionWorkspace::layers_word, layer);
    }
    return 0;
}

int OdxImporter::read_comparam_refs(DescriptionLayer *, const XmlRef &element)
{
    if (element.tag() != comparam_refs)
        return -1;
    read_children(element, comparam_ref, "<COMPARAM-REFS>", [this](const XmlRef &reference) {
        DescriptionString name;
        odx_text(reference.child_by_tag(short_name), name);
        // A reference of ODX 2.2 carries no SHORT-NAME: it is named by the
        // parameter it refers to.
        const char *id_ref = reference.attribute(odx_attributes::id_ref).text();
        message("COMPARAM-REF: '%s'\n", !name.is_empty() ? name.c_str() : id_ref ? id_ref : "");
    });
    return 0;
}
