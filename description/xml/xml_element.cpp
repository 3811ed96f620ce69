#include "description/xml/xml_element.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
uint32_t next_serial = 0;
}

// Each kind of node carries only its own parts behind the common head, and
// the attributes, which most nodes lack, are a block of their own: a large
// file's tree is mostly short texts and elements, and a node holding every
// kind's parts took twice their memory.
class XmlElement
{
public:
    using Attributes = std::vector<std::pair<int, XmlRef>>;

    explicit XmlElement(XmlRef::Kind kind) : kind(kind), serial(next_serial++) {}

    XmlRef::Kind kind;
    uint32_t serial;
    int references = 1;
    int tag = 0;
    std::unique_ptr<Attributes> attributes;
};

namespace {

// The integer, double and byte kinds.
struct XmlNumber : XmlElement
{
    using XmlElement::XmlElement;
    int32_t int_value = 0;
    double double_value = 0.0;
};

struct XmlText : XmlElement
{
    XmlText() : XmlElement(XmlRef::text_kind) {}
    std::string text;
};

struct XmlParent : XmlElement
{
    XmlParent() : XmlElement(XmlRef::element_kind) {}
    std::vector<XmlRef> children;
};

struct XmlReference : XmlElement
{
    XmlReference() : XmlElement(XmlRef::reference_kind) {}
    XmlRef reference;
};

const XmlNumber &number_of(const XmlElement *node)
{
    return *static_cast<const XmlNumber *>(node);
}

std::string &text_of(XmlElement *node)
{
    return static_cast<XmlText *>(node)->text;
}

std::vector<XmlRef> &children_of(XmlElement *node)
{
    return static_cast<XmlParent *>(node)->children;
}

// Deletes the node as the kind it was made as.
void delete_node(XmlElement *node)
{
    switch (node->kind) {
    case XmlRef::text_kind:
        delete static_cast<XmlText *>(node);
        break;
    case XmlRef::element_kind:
        delete static_cast<XmlParent *>(node);
        break;
    case XmlRef::reference_kind:
        delete static_cast<XmlReference *>(node);
        break;
    default:
        delete static_cast<XmlNumber *>(node);
        break;
    }
}

} // namespace

namespace {

// Leading decimal digits with an optional sign, saturated to 32 bits.
int32_t leading_int(const char *text)
{
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return int32_t(value);
}

} // namespace

XmlRef::XmlRef(const XmlRef &other) : m_node(other.m_node)
{
    if (m_node)
        ++m_node->references;
}

void XmlRef::release()
{
    if (m_node && --m_node->references == 0)
        delete_node(m_node);
    m_node = nullptr;
}

XmlRef XmlRef::make(Kind kind)
{
    switch (kind) {
    case text_kind:
        return XmlRef(new XmlText);
    case element_kind:
        return XmlRef(new XmlParent);
    case reference_kind:
        return XmlRef(new XmlReference);
    default:
        return XmlRef(new XmlNumber(kind));
    }
}

XmlRef XmlRef::make_text(const char *text)
{
    return make_text(std::string_view(text ? text : ""));
}

XmlRef XmlRef::make_text(std::string_view text)
{
    auto *node = new XmlText;
    node->text.assign(text.data(), text.size());
    return XmlRef(node);
}

XmlRef::Kind XmlRef::kind() const
{
    return m_node ? m_node->kind : null_kind;
}

int XmlRef::tag() const
{
    return m_node ? m_node->tag : -1;
}

void XmlRef::set_tag(int tag) const
{
    if (m_node)
        m_node->tag = tag;
}

int XmlRef::ref_count() const
{
    return m_node ? m_node->references : 0;
}

uint32_t XmlRef::serial() const
{
    return m_node ? m_node->serial : 0;
}

int32_t XmlRef::to_int() const
{
    switch (kind()) {
    case int_kind:
        return number_of(m_node).int_value;
    case double_kind:
        return int32_t(number_of(m_node).double_value);
    case text_kind:
        return leading_int(text_of(m_node).c_str());
    default:
        return 0;
    }
}

const char *XmlRef::text() const
{
    return kind() == text_kind ? text_of(m_node).c_str() : nullptr;
}

bool XmlRef::equals(const char *text) const
{
    if (!text)
        return false;
    switch (kind()) {
    case text_kind:
        return text_of(m_node) == text;
    case int_kind:
        return leading_int(text) == number_of(m_node).int_value;
    case double_kind:
        return std::strtod(text, nullptr) == number_of(m_node).double_value;
    default:
        return false;
    }
}

XmlRef XmlRef::attribute(int id) const
{
    if (m_node && m_node->attributes) {
        for (const auto &attribute : *m_node->attributes) {
            if (attribute.first == id)
                return attribute.second;
        }
    }
    return XmlRef();
}

void XmlRef::set_attribute(int id, std::string_view value) const
{
    if (!m_node)
        return;
    if (!m_node->attributes)
        m_node->attributes = std::make_unique<XmlElement::Attributes>();
    for (auto &attribute : *m_node->attributes) {
        if (attribute.first == id) {
            attribute.second = make_text(value);
            return;
        }
    }
    m_node->attributes->emplace_back(id, make_text(value));
}

int XmlRef::attribute_count() const
{
    return m_node && m_node->attributes ? int(m_node->attributes->size()) : 0;
}

int XmlRef::attribute_at(int position, XmlRef &value) const
{
    if (position < 0 || position >= attribute_count()) {
        value = XmlRef();
        return -1;
    }
    const auto &attribute = (*m_node->attributes)[size_t(position)];
    value = attribute.second;
    return attribute.first;
}

void XmlRef::append(const XmlRef &child) const
{
    if (!m_node || !child.m_node)
        return;
    if (m_node->kind == element_kind)
        children_of(m_node).push_back(child);
    else if (m_node->kind == reference_kind)
        static_cast<XmlReference *>(m_node)->reference = child;
    else if (m_node->kind == text_kind && child.m_node->kind == text_kind)
        text_of(m_node) += text_of(child.m_node);
}

int XmlRef::child_count() const
{
    return kind() == element_kind ? int(children_of(m_node).size()) : 0;
}

void XmlRef::release_children() const
{
    if (kind() == element_kind)
        std::vector<XmlRef>().swap(children_of(m_node));
}

XmlRef XmlRef::child_by_tag(int id) const
{
    if (kind() == element_kind) {
        for (const XmlRef &child : children_of(m_node)) {
            if (child.tag() == id)
                return child;
        }
    }
    return XmlRef();
}

XmlRef XmlChildIterator::current() const
{
    if (m_element.kind() != XmlRef::element_kind || m_position >= children_of(m_element.m_node).size())
        return XmlRef();
    return children_of(m_element.m_node)[m_position];
}

XmlRef XmlChildIterator::first()
{
    m_position = 0;
    return current();
}

XmlRef XmlChildIterator::next()
{
    ++m_position;
    return current();
}

bool XmlChildIterator::valid() const
{
    return m_element.kind() == XmlRef::element_kind && m_position < children_of(m_element.m_node).size();
}
