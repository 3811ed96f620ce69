/*
 * Ties a message to its signals and its transmitter and decides which signals a payload holds.
 * insert_signal sets a signal's owner and binds its record to a multiplexor by name;
 * CANdbFrameSelection later follows those bindings, and signal_present and present_signals both go
 * through it. The message and its node point at each other, so a transmitter change goes through
 * set_transmitter. The identifier, extended flag and J1939 mode feed the lookup keys, so changing
 * them calls for a rehash in the network.
 */
#include "core/candb_message.h"

#include "core/candb_default_message_data.h"
#include "core/candb_mux_group.h"
#include "core/candb_network.h"
#include "core/candb_node.h"

#include <algorithm>
#include <cstring>

CANdbMessage::CANdbMessage(const char *message_name)
{
    // Readers construct without a name and set it afterwards: nothing to assign then.
    if (message_name)
        name = message_name;
}

CANdbMessage::~CANdbMessage()
{
    // The data object is not deleted here; its pointer back is cleared so that it does not keep
    // the address of a destroyed message.
    if (default_data)
        default_data->message = nullptr;
    set_transmitter(nullptr);
    signal_list.clear();
}

uint32_t CANdbMessage::j1939_key() const
{
    if (!extended)
        return 0;
    switch (j1939_mode) {
    case CANdbJ1939FrameFormat:
        return candb_j1939_key(id);
    case CANdbJ1939Network:
        // The identifier already holds the group number here, so its low 17 bits are taken
        // unshifted: 0xFEF1 gives 0x4000FEF1, the same key that the full identifier 0x18FEF100
        // gives above.
        return (id & 0x1FFFFu) | kCANdbJ1939KeyBit;
    default:
        return 0;
    }
}

CANdbSignal *CANdbMessage::multiplexor() const
{
    for (CANdbSignal *s : signal_list)
        if (s->is_multiplexor && !s->mux_group())
            return s;
    return nullptr;
}

CANdbSignal *CANdbMessage::plain_multiplexor() const
{
    if (CANdbSignal *mux = multiplexor())
        return mux;
    for (CANdbSignal *s : signal_list)
        if (s->has_dependents() && !s->mux_group() && s->mux_value == -1)
            return s;
    return nullptr;
}

CANdbFrameSelection::CANdbFrameSelection(const CANdbMessage &message, const uint8_t *data, int length)
    : message_(message), data_(data), length_(length), plain_(message.plain_multiplexor())
{
    // A payload from which the multiplexor cannot be decoded leaves this false, and then no signal
    // that depends on the plain value is held.
    plain_read_ = plain_ && plain_->decode_unsigned(data, length, plain_value_) == 0;
}

bool CANdbFrameSelection::holds(const CANdbSignal &signal) const
{
    // Up the chain of records to a signal without one; a chain longer than
    // the message's signals runs in a ring.
    const CANdbSignal *s = &signal;
    for (int hops = 0; s->mux_group() && s->mux_group()->multiplexor; ++hops) {
        if (hops >= message_.signal_list.count())
            return false;
        const CANdbMuxGroup *group = s->mux_group();
        uint64_t value = 0;
        if (group->multiplexor->decode_unsigned(data_, length_, value) != 0)
            return false;
        // Both bounds are inclusive, and a record without ranges matches no value.
        const bool in_range = std::any_of(group->ranges.begin(), group->ranges.end(),
                                          [value](const CANdbMuxRange &r) { return value >= r.low && value <= r.high; });
        if (!in_range)
            return false;
        s = group->multiplexor;
    }
    // s is now the end of the chain, not necessarily the signal asked for. The plain multiplexor
    // itself must pass here, or its own value would be compared with its multiplexer value.
    if (s->mux_value == -1 || !plain_ || s == plain_)
        return true;
    return plain_read_ && plain_value_ == static_cast<uint64_t>(s->mux_value);
}

bool CANdbMessage::signal_present(const CANdbSignal &signal, const uint8_t *data, int length) const
{
    return CANdbFrameSelection(*this, data, length).holds(signal);
}

std::vector<CANdbSignal *> CANdbMessage::present_signals(const uint8_t *data, int length) const
{
    std::vector<CANdbSignal *> present;
    const CANdbFrameSelection selection(*this, data, length);
    for (CANdbSignal *signal : signal_list)
        if (selection.holds(*signal))
            present.push_back(signal);
    return present;
}

CANdbSignal *CANdbMessage::find_signal(const char *signal_name) const
{
    return signal_list.find(signal_name);
}

CANdbSignal *CANdbMessage::first_signal()
{
    return signal_list.start(signal_cursor_);
}

CANdbSignal *CANdbMessage::next_signal()
{
    return signal_list.step(signal_cursor_);
}

CANdbSignal *CANdbMessage::insert_signal(std::unique_ptr<CANdbSignal> owned, int position)
{
    CANdbSignal *signal = signal_list.insert_at(std::move(owned), position);
    if (!signal)
        return nullptr;
    signal->message = this;
    CANdbMuxGroup *group = signal->mux_group();
    // The name is looked up among the signals listed so far, so a multiplexor inserted after its
    // dependents is not bound by this call.
    if (group && !group->multiplexor_name.empty()) {
        if (CANdbSignal *mux = find_signal(group->multiplexor_name.c_str()))
            group->set_multiplexor(mux);
    }
    return signal;
}

void CANdbMessage::set_transmitter(CANdbNode *node)
{
    if (node == transmitter)
        return;
    if (transmitter)
        erase_last_of(transmitter->transmitted, this);
    transmitter = node;
    // A message stands in exactly its transmitter's list, so the new list
    // needs no search.
    if (node)
        node->transmitted.push_back(this);
}

void CANdbMessage::apply_frame_format()
{
    if (!network)
        return;
    const CANdbAttributeDef *format = network->find_attribute_def("VFrameFormat");
    if (!format)
        return;
    // Without a usable value the extended flag stays as it was, while the FD flag and the J1939
    // mode are reset.
    bool fd = false;
    bool ext = extended;
    uint8_t mode = CANdbJ1939None;
    const CANdbAttributeValue *value = attributes.find_by_def(format);
    const char *entry = value ? format->enum_name(value->int_value) : nullptr;
    if (entry) {
        // The FD names contain the shorter ones, so they are tested first; otherwise
        // StandardCAN_FD would match StandardCAN and lose its FD flag.
        if (std::strstr(entry, "StandardCAN_FD")) {
            ext = false;
            fd = true;
        } else if (std::strstr(entry, "ExtendedCAN_FD")) {
            ext = true;
            fd = true;
        } else if (std::strstr(entry, "StandardCAN")) {
            ext = false;
        } else if (std::strstr(entry, "ExtendedCAN")) {
            ext = true;
        } else if (std::strstr(entry, "J1939PG")) {
            ext = true;
            mode = CANdbJ1939FrameFormat;
        }
    }
    can_fd = fd;
    extended = ext;
    j1939_mode = mode;
}
