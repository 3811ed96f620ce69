/*
 * Turns a loaded CANdbNetwork into plain text in three forms: network() writes the full DBC view,
 * while lin_network() and fibex_network() write narrower views whose layout is shared with Python
 * scripts. The small helpers each format one field or one list and put a space before every item,
 * so callers join the pieces without separators of their own. network() passes the pseudo message
 * and the ordinary messages to message(), which adds the signals and their mux groups. Nothing is
 * sorted, so two networks holding the same items in another order give different texts.
 */
#pragma once
// Everything a DBC file can carry of a network, as text, one item a line, so
// that two networks compare with one EXPECT_EQ and a difference shows as the
// lines that differ. Attribute definitions without a value type are left out
// with their values, unless they keep the type of another tool chain, which a
// DBC file holds as it was written.
#include "core/candb_mux_group.h"
#include "core/candb_network.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace network_dump {

// At 11 significant digits.
inline std::string number(double value)
{
    // The longest text this format can give has 18 characters (sign, 11 digits, point and an
    // exponent such as e+308), so 32 bytes are enough with the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.11g", value);
    return buffer;
}

// " comment=none", or the text in quotes (an empty comment is one too).
inline std::string comment(const std::optional<std::string> &text)
{
    // The text goes in unescaped, so a comment with a line break spreads over several lines of the
    // dump.
    return text ? " comment=\"" + *text + "\"" : std::string(" comment=none");
}

// Writes each value as " [name=value]". The type of the value, not that of its definition, selects
// the field to print, and the definition must be set because its name is read.
inline std::string attributes(const CANdbAttributeValueList &list)
{
    std::string out;
    for (const CANdbAttributeValue *v : list) {
        // Both conditions are needed: a value without a type stays in when its definition keeps a
        // foreign type. network() applies the same test to definitions, so the two should change
        // together.
        if (v->value_type == CANdbAttrNone && v->definition->other_type.empty())
            continue;
        out += " [" + v->definition->name + "=";
        switch (v->value_type) {
        case CANdbAttrFloat:
            out += number(v->double_value);
            break;
        case CANdbAttrString:
            out += "\"" + v->string_value + "\"";
            break;
        // Written without quotes, which keeps such a value apart from a string attribute with the
        // same text: [a=5] against [a="5"].
        case CANdbAttrNone:
            out += v->string_value;
            break;
        default:
            out += whole_number_text(v->int_value);
        }
        out += "]";
    }
    return out;
}

// The values 0 and 1 with the texts off and on give ' 0="off" 1="on"'; an empty list gives an
// empty string.
inline std::string descriptions(const CANdbValueDescriptionList &list)
{
    std::string out;
    for (const CANdbValueDescription &d : list)
        out += " " + whole_number_text(d.value) + "=\"" + d.text + "\"";
    return out;
}

// A template, so that it takes any container of node pointers. A null entry is printed as
// "(null)", so a reference that was not resolved shows in the comparison.
template <typename NodeList> std::string nodes(const NodeList &list)
{
    std::string out;
    for (const CANdbNode *node : list)
        out += " " + (node ? node->name : std::string("(null)"));
    return out;
}

// One line for the message, one indented line per signal, and below a signal with a mux group a
// further line for that group. Enumerations and flags appear as their numbers.
inline std::string message(const CANdbMessage &m)
{
    std::string out = "message " + m.name + " id=" + std::to_string(m.id) + " ext=" + std::to_string(m.extended) +
                      " dlc=" + std::to_string(m.dlc) + " fd=" + std::to_string(m.can_fd) +
                      " brs=" + std::to_string(m.bit_rate_switch) + " j1939=" + std::to_string(m.j1939_mode) +
                      " tx=" + (m.transmitter ? m.transmitter->name : std::string("-")) + comment(m.comment) +
                      attributes(m.attributes) + "\n";
    for (const CANdbSignal *s : m.signal_list) {
        out += "  signal " + s->name + " start=" + std::to_string(s->start_bit) + " length=" + std::to_string(s->length) +
               " order=" + std::to_string(s->byte_order) + " type=" + std::to_string(s->value_type) +
               " kind=" + std::to_string(s->value_kind) + " factor=" + number(s->factor) + " offset=" +
               number(s->offset) + " min=" + number(s->minimum) + " max=" + number(s->maximum) + " unit=\"" + s->unit +
               "\" mux=" + std::to_string(s->mux_value) + " multiplexor=" + std::to_string(s->is_multiplexor) +
               " sign=" + (s->sign_signal ? s->sign_signal->name : std::string("-")) + comment(s->comment) +
               " receivers:" + nodes(s->receivers) + " values:" + descriptions(s->value_table.descriptions) +
               attributes(s->attributes) + "\n";
        if (const CANdbMuxGroup *g = s->mux_group()) {
            // A group whose multiplexor pointer is not set prints the name it carries, marked as
            // unbound, so a lost link differs from a bound one of the same name.
            out += "    mux_group of " +
                   (g->multiplexor ? g->multiplexor->name : "(unbound " + g->multiplexor_name + ")") + ":";
            // A range is written with both ends even when they are equal: a single value 5 gives
            // "5-5".
            for (const CANdbMuxRange &r : g->ranges)
                out += " " + std::to_string(r.low) + "-" + std::to_string(r.high);
            out += "\n";
        }
    }
    return out;
}

inline std::string network(const CANdbNetwork &net)
{
    // The two J1939 flags stand side by side without a separator: "j1939=10" means j1939_network
    // is 1 and j1939_frames is 0.
    std::string out = "network" + comment(net.comment) + " fd=" + std::to_string(net.can_fd) +
                      " j1939=" + std::to_string(net.j1939_network) + std::to_string(net.j1939_frames) +
                      attributes(net.attributes) + "\n";
    for (const CANdbNode *n : net.nodes)
        out += "node " + n->name + comment(n->comment) + attributes(n->attributes) + "\n";
    for (const CANdbValueTable *t : net.value_tables)
        out += "table " + t->name + descriptions(t->descriptions) + "\n";
    for (const CANdbAttributeDef *d : net.attribute_defs) {
        if (d->value_type == CANdbAttrNone && d->other_type.empty())
            continue;
        // Integer, float and string fields are all written whatever the type of the definition, so
        // a stray value in a field that the type does not use also counts as a difference.
        out += "definition " + d->name + " type=" + std::to_string(d->value_type) +
               " kind=" + std::to_string(d->object_kind) + " int=" + whole_number_text(d->int_min) + "," +
               whole_number_text(d->int_max) + "," + whole_number_text(d->int_default) +
               " default=" + std::to_string(d->has_default) + " float=" + number(d->float_min) +
               "," + number(d->float_max) + "," + number(d->float_default) + " string=\"" + d->default_string + "\"" +
               " other=\"" + d->other_type + "\"";
        for (const CANdbEnumValue &e : d->enum_values)
            out += " " + std::to_string(e.index) + ":" + e.name;
        out += "\n";
    }
    if (net.pseudo_message)
        out += "pseudo " + message(*net.pseudo_message);
    for (const CANdbMessage *m : net.messages)
        out += message(*m);
    for (const CANdbEnvVar *v : net.env_vars)
        out += "envvar " + v->name + " type=" + std::to_string(v->type) + " access=" + v->access_text + "/" +
               std::to_string(v->access_code) + " min=" + number(v->minimum) + " max=" + number(v->maximum) +
               " initial=" + number(v->initial_value) + " id=" + std::to_string(v->identifier) + " unit=\"" + v->unit +
               "\" data=" + std::to_string(v->has_data) + ":" + number(v->data_size) + comment(v->comment) +
               " nodes:" + nodes(v->access_nodes) + " values:" + descriptions(v->values) + attributes(v->attributes) +
               "\n";
    return out;
}

// What a LIN description file gives a network, in the text that
// ldf_extract.py prints for the file.
inline std::string lin_network(const CANdbNetwork &net)
{
    // Names, order and spacing have to match the script's output exactly, so a change here needs
    // the same change there.
    std::string out;
    for (const CANdbNode *n : net.nodes)
        out += "node " + n->name + " master=" + std::to_string(n->is_master) + "\n";
    for (const CANdbMessage *m : net.messages) {
        // "none" keeps a message without LIN frame data apart from one whose send value is 0.
        out += "message " + m->name + " id=" + std::to_string(m->id) + " dlc=" + std::to_string(m->dlc) +
               " tx=" + (m->transmitter ? m->transmitter->name : std::string("-")) +
               " send=" + (m->lin_frame ? std::to_string(m->lin_frame->send) : std::string("none")) + "\n";
        for (const CANdbSignal *s : m->signal_list)
            out += "  signal " + s->name + " start=" + std::to_string(s->start_bit) +
                   " length=" + std::to_string(s->length) + " factor=" + number(s->factor) +
                   " offset=" + number(s->offset) + " min=" + number(s->minimum) + " max=" + number(s->maximum) +
                   " unit=\"" + s->unit + "\" values:" + descriptions(s->value_table.descriptions) + "\n";
    }
    for (const LinScheduleTable *t : net.schedule_tables) {
        out += "schedule " + t->name + ":";
        for (const LinScheduleEntry &e : t->entries) {
            // An entry with a frame prints that frame's name. Any other prints its command and the
            // request bytes in hex, so the bytes 0x3c and 0x01 give "[3c01]". The delay follows in
            // both cases.
            if (e.frame) {
                out += " " + e.frame->name;
            } else {
                out += " " + e.command + "[";
                for (uint8_t byte : e.request) {
                    // Room for exactly two hex digits and the terminator, which a uint8_t cannot
                    // exceed.
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02x", byte);
                    out += hex;
                }
                out += "]";
            }
            out += "@" + number(e.delay);
        }
        out += "\n";
    }
    for (const LinEncodingType *e : net.encoding_types) {
        out += "encoding " + e->name + " unit=\"" + e->unit + "\" logical:" + descriptions(e->logical_values) +
               " physical:";
        // The plus sign is fixed text, so a range 0 to 100 with scale 0.5 and offset -40 reads
        // "0..100*0.5+-40".
        for (const LinPhysicalRange &r : e->physical_ranges)
            out += " " + std::to_string(r.minimum) + ".." + std::to_string(r.maximum) + "*" + number(r.scale) + "+" +
                   number(r.offset);
        out += "\n";
    }
    return out;
}

// What a FIBEX channel gives a network, in the text that fibex_extract.py
// prints for the file.
inline std::string fibex_network(const CANdbNetwork &net)
{
    std::string out;
    for (const CANdbMessage *m : net.messages) {
        out += "message " + m->name + " id=" + std::to_string(m->id) + " dlc=" + std::to_string(m->dlc) + "\n";
        // The order is the result of a comparison, 1 for Motorola and 0 otherwise, whereas
        // message() prints the number of the enumeration itself.
        for (const CANdbSignal *s : m->signal_list)
            out += "  signal " + s->name + " start=" + std::to_string(s->start_bit) +
                " length=" + std::to_string(s->length) + " order=" + std::to_string(s->byte_order == CANdbMotorola) +
                " factor=" + number(s->factor) + " offset=" + number(s->offset) + " min=" + number(s->minimum) +
                " max=" + number(s->maximum) + " unit=\"" + s->unit + "\"\n";
    }
    return out;
}

} // namespace network_dump
