/*
 * Builds nodes whose record is a row of tagged words, one for each character of a layout string.
 * The word readers and setters go through word_of(), which checks position and role, so a wrong
 * request reads as empty and stores nothing. Reference words hold a count on their node and list
 * words own their list; destroying a node gives up both, which can delete further nodes in turn.
 * Name and id searches start from the list in word 0, and one process-wide pointer names the FIBEX
 * root.
 */
#include "core/description_node.h"

#include "core/description_kinds.h"
#include "core/description_list.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace {
std::atomic<DescriptionNode *> fibex_database{nullptr};
// Every node takes the next serial; the importers run on one thread.
uint32_t next_serial = 0;
}

DescriptionNode::DescriptionNode(int kind, const char *layout) : m_serial(next_serial++), m_kind(kind)
{
    // One block of the layout's size: grown word by word, a node of many
    // words took several blocks, each copied into the next.
    m_words.reserve(std::strlen(layout));
    // "NNRL" makes words 0 and 1 numbers holding 0, word 2 a null reference and word 3 a list not
    // yet made.
    for (const char *role = layout; *role; ++role)
        m_words.emplace_back(WordRole(*role));
}

DescriptionNode::Word::Word(WordRole role) : role(role)
{
    // A union does not construct its text member by itself, so the role decides what is brought to
    // life here and what ~Word() must destroy.
    if (role == text_word)
        new (&text) DescriptionString();
    else if (role == number_word)
        number = 0;
    else
        pointer = nullptr;
}

DescriptionNode::Word::Word(Word &&other) noexcept : role(other.role)
{
    // The source keeps its role and is still destroyed later; its pointer is set to null so that
    // only one word holds the node or list.
    if (role == text_word)
        new (&text) DescriptionString(std::move(other.text));
    else if (role == number_word)
        number = other.number;
    else
        pointer = std::exchange(other.pointer, nullptr);
}

DescriptionNode::Word::~Word()
{
    // Nodes and lists are not given up here but in ~DescriptionNode(), whose body runs before the
    // words are destroyed.
    if (role == text_word)
        text.~DescriptionString();
}

DescriptionNode::~DescriptionNode()
{
    for (Word &word : m_words) {
        if (word.role == reference_word)
            release(static_cast<DescriptionNode *>(word.pointer));
        else if (word.role == list_word)
            delete static_cast<DescriptionList *>(word.pointer);
    }
}

void DescriptionNode::drop_ref()
{
    // A count brought to 0 here leaves the node alive; unless a reference is added first, the next
    // release() deletes it.
    if (m_references > 0)
        --m_references;
}

void DescriptionNode::release(DescriptionNode *node)
{
    if (!node)
        return;
    if (node->m_references > 0)
        --node->m_references;
    if (node->m_references == 0)
        delete node;
}

DescriptionNode::Word *DescriptionNode::word_of(int word, WordRole role)
{
    // A role mismatch is treated like a position out of range, so no caller reads a union member
    // other than the live one.
    if (word < 0 || word >= word_count() || m_words[size_t(word)].role != role)
        return nullptr;
    return &m_words[size_t(word)];
}

const DescriptionNode::Word *DescriptionNode::word_of(int word, WordRole role) const
{
    return const_cast<DescriptionNode *>(this)->word_of(word, role);
}

int32_t DescriptionNode::data_word(int word) const
{
    const Word *w = word_of(word, number_word);
    return w ? w->number : 0;
}

DescriptionNode *DescriptionNode::data_ref(int word) const
{
    const Word *w = word_of(word, reference_word);
    return w ? static_cast<DescriptionNode *>(w->pointer) : nullptr;
}

void DescriptionNode::set_data_word(int word, int32_t value)
{
    if (Word *w = word_of(word, number_word))
        w->number = value;
}

void DescriptionNode::set_data_ref(int word, DescriptionNode *node)
{
    Word *w = word_of(word, reference_word);
    if (!w)
        return;
    // Referenced before the old one goes: storing the node already there keeps it.
    if (node)
        node->add_ref();
    DescriptionNode *old = static_cast<DescriptionNode *>(w->pointer);
    // Replaced before the release, which may delete the old node, so the word never points to a
    // deleted one.
    w->pointer = node;
    release(old);
}

DescriptionList *DescriptionNode::data_list(int word) const
{
    const Word *w = word_of(word, list_word);
    return w ? static_cast<DescriptionList *>(w->pointer) : nullptr;
}

void DescriptionNode::append_to_list(int word, DescriptionNode *node)
{
    Word *w = word_of(word, list_word);
    if (!w)
        return;
    // A null node still makes the list, though append() then adds nothing: data_list() answers an
    // empty list from then on.
    if (!w->pointer)
        w->pointer = new DescriptionList;
    static_cast<DescriptionList *>(w->pointer)->append(node);
}

DescriptionString DescriptionNode::data_text(int word) const
{
    const Word *w = word_of(word, text_word);
    return w ? w->text : DescriptionString();
}

void DescriptionNode::set_data_text(int word, const DescriptionString &text)
{
    if (Word *w = word_of(word, text_word))
        w->text = text;
}

uint8_t DescriptionNode::data_byte(int index) const
{
    return index >= 0 && index < int(sizeof m_bytes) ? m_bytes[index] : 0;
}

void DescriptionNode::set_data_byte(int index, uint8_t value)
{
    if (index >= 0 && index < int(sizeof m_bytes))
        m_bytes[index] = value;
}

void DescriptionNode::set_plain_pointer(int word, void *pointer)
{
    if (Word *w = word_of(word, pointer_word))
        w->pointer = pointer;
}

void *DescriptionNode::plain_pointer(int word) const
{
    const Word *w = word_of(word, pointer_word);
    return w ? w->pointer : nullptr;
}

DescriptionNode *DescriptionNode::find_child(const char *name) const
{
    const DescriptionList *list = data_list(0);
    return list ? list->find_by_name(name) : nullptr;
}

namespace {
// Depth-first through each entry's child layers before the next entry.
template <typename Matches>
DescriptionNode *find_recursive(const DescriptionList *list, const Matches &matches)
{
    if (!list)
        return nullptr;
    // Walks the entries instead of using a name index, so the present names count and the first
    // match in order wins. With layer A holding C, followed by B, the order is A, C, B.
    for (DescriptionList::Entry *entry = list->first_entry(); entry; entry = entry->next) {
        if (matches(entry->node))
            return entry->node;
        if (entry->node->kind() == DescriptionLayer::kind_number) {
            if (DescriptionNode *found = find_recursive(entry->node->data_list(DescriptionLayer::child_layers_word), matches))
                return found;
        }
    }
    return nullptr;
}
}

DescriptionNode *DescriptionNode::find_by_name_recursive(const char *name) const
{
    return find_recursive(data_list(0), [name](const DescriptionNode *node) { return node->name() == name; });
}

DescriptionNode *DescriptionNode::find_by_id_recursive(const char *id) const
{
    return find_recursive(data_list(0), [id](const DescriptionNode *node) { return node->id() == id; });
}

bool is_fibex_url(const char *path)
{
    const char *prefix = fibex_url_prefix();
    return path && std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

const char *fibex_url_prefix()
{
    return "fibex://";
}

DescriptionNode *get_fibex_database()
{
    return fibex_database.load();
}

void set_fibex_database(DescriptionNode *root)
{
    // Only the pointer is stored: no reference is taken on the new root and none is released on
    // the old one.
    fibex_database.store(root);
}
