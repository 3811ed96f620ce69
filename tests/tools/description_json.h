#pragma once
// A description workspace as JSON, for comparing what a reader built with
// other readers of the same file. Each node gives what the model keeps:
// {"kind", "name", "id", "long_name", "description", "placeholder",
//  "bytes": [six flag bytes], "value": {...} (value nodes), "values": [lower,
//  upper, value, fourth] (scales), "words": {"<number>": ...}}
// Keys whose text was never given, an all-zero byte array and a false
// placeholder flag are left out. A number word is a number, a text word a
// text (null when not given), a list word an array of nodes (null before its
// first append), a reference word the node it holds; a node printed once
// appears again as {"ref": name, "kind": kind}. Plain pointer words (the
// parent layer, the message sink) are left out.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_node.h"
#include "core/description_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <set>

namespace description_json {

// UTF-8 where the bytes are UTF-8, else Latin-1 (A2L files are often written so).
inline QString text(const DescriptionString &string)
{
    const char *bytes = string.c_str();
    const QString utf8 = QString::fromUtf8(bytes);
    return utf8.contains(QChar::ReplacementCharacter) ? QString::fromLatin1(bytes) : utf8;
}

inline QJsonValue text_or_null(const DescriptionString &string)
{
    return string.is_empty() ? QJsonValue() : QJsonValue(text(string));
}

class Printer
{
public:
    QJsonValue node(const DescriptionNode *node)
    {
        if (!node)
            return QJsonValue();
        if (!m_printed.insert(node).second)
            return QJsonObject{{"ref", text_or_null(node->name())}, {"kind", node->kind()}};
        QJsonObject json{{"kind", node->kind()}};
        if (!node->name().is_empty())
            json.insert("name", text(node->name()));
        if (!node->id().is_empty())
            json.insert("id", text(node->id()));
        const DescriptionString long_name = node->long_name(0);
        if (long_name.length())
            json.insert("long_name", text(long_name));
        DescriptionString description;
        node->description(description, 0);
        if (description.length())
            json.insert("description", text(description));
        if (node->is_placeholder())
            json.insert("placeholder", true);
        QJsonArray bytes;
        bool any_byte = false;
        for (int index = 0; index < 6; ++index) {
            bytes.append(node->data_byte(index));
            any_byte = any_byte || node->data_byte(index);
        }
        if (any_byte)
            json.insert("bytes", bytes);
        if (node->kind() == DescriptionValue::kind_number)
            json.insert("value", value(static_cast<const DescriptionValue &>(*node)));
        if (node->kind() == DescriptionScale::kind_number) {
            const auto &scale = static_cast<const DescriptionScale &>(*node);
            json.insert("values", QJsonArray{value(scale.lower_limit()), value(scale.upper_limit()),
                                             value(scale.value()), value(scale.fourth_value())});
        }
        QJsonObject words;
        for (int word = 0; word < node->word_count(); ++word) {
            const QString key = QString::number(word);
            switch (node->word_role(word)) {
            case DescriptionNode::number_word:
                words.insert(key, node->data_word(word));
                break;
            case DescriptionNode::text_word:
                words.insert(key, text_or_null(node->data_text(word)));
                break;
            case DescriptionNode::reference_word:
                words.insert(key, this->node(node->data_ref(word)));
                break;
            case DescriptionNode::list_word:
                words.insert(key, list(node->data_list(word)));
                break;
            case DescriptionNode::pointer_word:
                break;
            }
        }
        json.insert("words", words);
        return json;
    }

    QJsonValue list(const DescriptionList *list)
    {
        if (!list)
            return QJsonValue();
        QJsonArray nodes;
        for (const DescriptionList::Entry *entry = list->first_entry(); entry; entry = entry->next)
            nodes.append(node(entry->node));
        return nodes;
    }

    // {"int"}, {"double"}, {"string"}, {"data", "count"}, {"list"},
    // {"infinity": 1 or -1}; {} when nothing is set.
    QJsonObject value(const DescriptionValue &value)
    {
        QJsonObject json;
        if (value.is_int())
            json.insert("int", value.int_value());
        if (value.is_double())
            json.insert("double", value.double_value());
        if (value.is_string())
            json.insert("string", text(value.string_value()));
        if (value.is_data()) {
            QJsonArray bytes;
            for (uint8_t byte : value.data_bytes())
                bytes.append(byte);
            json.insert("data", bytes);
            json.insert("count", qint64(value.data_count()));
        }
        if (value.is_list())
            json.insert("list", list(value.list_value()));
        if (value.is_plus_inf())
            json.insert("infinity", 1);
        if (value.is_minus_inf())
            json.insert("infinity", -1);
        return json;
    }

private:
    std::set<const DescriptionNode *> m_printed;
};

inline QJsonValue workspace_json(const DescriptionWorkspace *workspace)
{
    return Printer().node(workspace);
}

} // namespace description_json
