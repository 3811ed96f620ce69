#include "description/fibex/fibex_file_io.h"

#include "core/candb_network.h"
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_node.h"
#include "core/description_value.h"

#include <memory>
#include <string>

namespace {

// The value in the word when one is set there.
const DescriptionValue *value_at(const DescriptionNode &node, int word)
{
    const DescriptionNode *value = node.data_ref(word);
    if (!value || value->kind() != DescriptionValue::kind_number)
        return nullptr;
    const auto *set = static_cast<const DescriptionValue *>(value);
    return set->is_set() ? set : nullptr;
}

std::string text_of(const DescriptionString &text)
{
    return text.c_str() ? text.c_str() : "";
}

std::string name_of(const DescriptionNode &node)
{
    return text_of(node.name());
}

// Each node of the list in the word, in list order.
template <typename Visit> void for_each_in(const DescriptionNode &node, int word, Visit visit)
{
    DescriptionListIterator it(node.data_list(word));
    for (DescriptionNode *entry = it.first(); entry; entry = it.next())
        visit(*entry);
}

// The signal of one instance of a frame layout, or null for an instance
// that has no name (nor a signal with one).
std::unique_ptr<CANdbSignal> signal_of(const DescriptionNode &instance)
{
    const DescriptionNode *definition = instance.data_ref(FibexFileIo::kInstanceSignal);
    std::string name = name_of(instance);
    if (definition && !name_of(*definition).empty())
        name = name_of(*definition);
    if (name.empty())
        return nullptr;
    auto signal = std::make_unique<CANdbSignal>(name.c_str());
    if (const DescriptionValue *byte = value_at(instance, FibexFileIo::kInstanceBytePosition))
        signal->start_bit = 8 * byte->to_int();
    else if (const DescriptionValue *bit = value_at(instance, FibexFileIo::kInstanceBitPosition))
        signal->start_bit = bit->to_int();
    const DescriptionValue *length = value_at(instance, FibexFileIo::kInstanceBitLength);
    if (length)
        signal->length = length->to_int();
    const DescriptionNode *coding = definition ? definition->data_ref(FibexFileIo::kSignalCoding) : nullptr;
    if (!coding)
        return signal;
    if (!length)
        signal->length = coding->data_word(FibexFileIo::kCodingBitLength);
    if (instance.data_word(FibexFileIo::kInstanceByteOrder) == FibexFileIo::kMotorola)
        signal->byte_order = CANdbMotorola;
    const int32_t base_type = coding->data_word(FibexFileIo::kCodingBaseType);
    if (base_type >= CANdbRawSigned && base_type <= CANdbRawDouble) {
        signal->value_type = static_cast<uint8_t>(base_type);
        signal->update_value_kind();
    }
    const DescriptionValue *minimum = value_at(*coding, FibexFileIo::kCodingMinimum);
    const DescriptionValue *maximum = value_at(*coding, FibexFileIo::kCodingMaximum);
    if (minimum && maximum) {
        signal->minimum = minimum->to_double();
        signal->maximum = maximum->to_double();
    }
    const DescriptionNode *conversion = coding->data_ref(FibexFileIo::kCodingConversion);
    double factor = 1.0, offset = 0.0;
    if (conversion && conversion->kind() == DescriptionConversion::kind_number &&
        static_cast<const DescriptionConversion *>(conversion)->linear_coefficients(factor, offset)) {
        signal->factor = factor;
        signal->update_value_kind();
        signal->offset = offset;
        signal->update_value_kind();
    }
    if (const DescriptionNode *unit = coding->data_ref(FibexFileIo::kCodingUnit)) {
        const std::string display = text_of(unit->data_text(0));
        if (!display.empty())
            signal->unit = display;
    }
    return signal;
}

} // namespace

FibexFileIo::FibexFileIo(const char *name) : CANdbFileIo(name) {}

int FibexFileIo::write(CANdbNetwork *)
{
    return -1;
}

bool FibexFileIo::names_channel(const DescriptionNode &cluster, const DescriptionNode &channel) const
{
    if (!file_name())
        return false;
    const std::string channel_name = name_of(channel);
    return channel_name == file_name() ||
           fibex_url_prefix() + name_of(cluster) + "::" + channel_name == file_name();
}

std::unique_ptr<CANdbMessage> FibexFileIo::message_of(const DescriptionNode &triggering) const
{
    const DescriptionNode *frame = triggering.data_ref(kTriggeringFrame);
    if (!frame)
        return nullptr;
    auto message = std::make_unique<CANdbMessage>();
    if (!name_of(*frame).empty())
        message->set_name(name_of(*frame).c_str());
    if (const DescriptionNode *layout = frame->data_ref(kFrameLayout)) {
        if (const DescriptionValue *length = value_at(*layout, kLayoutLength))
            message->dlc = length->to_int();
        for_each_in(*layout, kLayoutInstances, [&](const DescriptionNode &instance) {
            if (std::unique_ptr<CANdbSignal> signal = signal_of(instance))
                message->insert_signal(std::move(signal));
        });
    }
    if (const DescriptionValue *slot = value_at(triggering, kTriggeringSlot))
        message->id = static_cast<uint32_t>(slot->to_int());
    if (const DescriptionValue *repetition = value_at(triggering, kTriggeringRepetition))
        message->cycle_repetition = repetition->to_int();
    if (const DescriptionValue *base = value_at(triggering, kTriggeringBaseCycle))
        message->base_cycle = base->to_int();
    return message;
}

void FibexFileIo::read_channel(const DescriptionNode &channel, CANdbNetwork &network)
{
    // Set before the messages go in: they are hashed under slot and cycle.
    if (channel.data_word(kChannelType) == kFlexRayChannel)
        network.flexray = true;
    network.set_source_name(name_of(channel).c_str());
    for_each_in(channel, kChannelTriggerings, [&](const DescriptionNode &triggering) {
        if (std::unique_ptr<CANdbMessage> message = message_of(triggering))
            network.insert_message(std::move(message));
    });
    loaded_ = true;
}

int FibexFileIo::read(CANdbNetwork *network)
{
    if (!root_ || !network || !root_->data_list(kRootClusters))
        return -1;
    for_each_in(*root_, kRootClusters, [&](const DescriptionNode &cluster) {
        DescriptionListIterator it(cluster.data_list(kClusterChannels));
        for (DescriptionNode *channel = it.first(); channel; channel = it.next())
            if (names_channel(cluster, *channel)) {
                read_channel(*channel, *network);
                break;
            }
    });
    return loaded_ ? 0 : -1;
}
