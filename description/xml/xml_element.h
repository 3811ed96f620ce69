#pragma once
// The counted nodes of the tree the XML parser builds: elements with their
// children and attributes, texts, and the few scalar kinds. A node is always
// reached through an XmlRef, which counts it (a const handle still changes
// its node, as a pointer would); the last handle frees it and,
// in turn, what it holds. Every operation accepts a null handle.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class XmlElement;

class XmlRef
{
public:
    enum Kind { null_kind = 0, int_kind = 1, double_kind = 2, byte_kind = 3, text_kind = 4, element_kind = 5, reference_kind = 6 };

    XmlRef() = default;
    XmlRef(const XmlRef &other);
    XmlRef(XmlRef &&other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    ~XmlRef() { release(); }
    XmlRef &operator=(XmlRef other) noexcept
    {
        std::swap(m_node, other.m_node);
        return *this;
    }

    // A new node of the kind: integer 0, double 0.0, byte 0, empty text, no
    // children, no referenced node.
    static XmlRef make(Kind kind);
    // A text node with a copy of the text; null gives an empty text.
    static XmlRef make_text(const char *text);
    static XmlRef make_text(std::string_view text);

    Kind kind() const;
    // -1 for a null handle.
    int tag() const;
    void set_tag(int tag) const;
    bool is_null() const { return !m_node; }
    bool is_element() const { return kind() == element_kind; }
    bool is_text() const { return kind() == text_kind; }
    bool is_int() const { return kind() == int_kind; }
    bool is_double() const { return kind() == double_kind; }
    // Reference count of the node (0 for a null handle).
    int ref_count() const;
    // The value of the process-wide creation counter when the node was made.
    uint32_t serial() const;

    // An integer as it is, a double truncated toward zero, a text's leading
    // decimal digits; otherwise 0.
    int32_t to_int() const;
    // The characters of a text node, else null.
    const char *text() const;
    // Text: the same characters; integer or double: the text converted
    // equals the value; any other kind: false.
    bool equals(const char *text) const;

    // The value (a text node) of the attribute, or a null handle.
    XmlRef attribute(int id) const;
    // Finds or appends the attribute and gives it a new text value.
    void set_attribute(int id, std::string_view value) const;
    int attribute_count() const;
    // The attribute at a position in the order of first setting: its id, and
    // its value through `value`.
    int attribute_at(int position, XmlRef &value) const;

    // An element appends the child; a reference node refers to it instead of
    // its node before; a text gets a text child's characters appended. Any
    // other combination, and a null child, change nothing.
    void append(const XmlRef &child) const;
    int child_count() const;
    // An element lets go of its children (each goes with its last handle).
    void release_children() const;
    // The first child whose tag is `id`, else a null handle.
    XmlRef child_by_tag(int id) const;

private:
    friend class XmlChildIterator;
    explicit XmlRef(XmlElement *node) : m_node(node) {}
    void release();

    XmlElement *m_node = nullptr;
};

// Walks the children of an element; on any other node nothing is walked.
class XmlChildIterator
{
public:
    explicit XmlChildIterator(const XmlRef &element) : m_element(element) {}
    XmlRef first();
    XmlRef next();
    // Whether the current child exists.
    bool valid() const;

private:
    XmlRef current() const;

    XmlRef m_element;
    size_t m_position = 0;
};
