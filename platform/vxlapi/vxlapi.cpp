// The stand-in of Vector's XL driver library on the vrbus daemon: each daemon
// channel is one library channel, each port one handle of the daemon on its
// channel, so a port's frames reach every other client of that channel (a
// Vindra channel, another port, a cable emulator of its own process).
//
// VYR_VXLAPI_CHANNELS gives the daemon's channels, in order, a hardware and a
// transceiver type ("1:0,55:23"); a channel without an entry is type 1
// ("Virtual") without a transceiver. VYR_VXLAPI_REFUSE names entry points
// (comma-separated) that answer XL_ERROR, for tests of the callers' error
// roads; "invalid_port" makes xlOpenPort answer success with no port.
#include "platform/vxlapi.h"

#include "platform/device_transport.h"
#include "platform/event.h"
#include "platform/vrbus_contract.h"
#include "platform/vrbus_queue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Entry points get plain C names and default visibility, so a program that loads the library at
// run time can look them up by name even when the build hides symbols by default.
#define VXLAPI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using platform::DeviceFile;
using vrbus::record::get_u32;
using vrbus::record::put_u32;

// A port handle is an index into Library::ports, so usable handles run from 0 to 63.
constexpr int max_ports = 64;
constexpr uint32_t ns_per_unit = 10000; // daemon time is in 10 µs units
// xlOpenPort lowers a larger queue request to this many entries.
constexpr uint32_t max_queue_entries = 0x10000;

// One channel of the daemon. Its place in Library::channels is its channel index and 1 << index
// its access mask, so the order of the list decides which channel a mask means.
struct Channel
{
    std::string device_name; // "vrbus0a"
    uint8_t card = 0;
    uint8_t chip = 0;
    uint8_t hw_type = 1;
    uint16_t transceiver_type = 0;
};

// What stands behind one port handle. xlOpenPort fills it completely before it enters the table,
// so the other entry points never meet a half-opened port.
struct Port
{
    DeviceFile device;
    // Start of the receive queue mapped through device. It is set before the port enters the
    // table, so xlReceive uses it without a null test.
    uint8_t *queue = nullptr;
    // Made by the first xlSetNotification and reused by later calls; null until then.
    std::unique_ptr<platform::Event> notification;
    // Exactly one bit, as channel_of_mask demands; xlReceive turns it back into the channel index.
    XLaccess access = 0;
    // True when the channel's ".init" device could be opened. Without it xlCanSetChannelParams
    // answers XL_ERR_INVALID_ACCESS.
    bool init_access = false;
};

// The process-wide state behind the C functions. The open flag gates xlGetDriverConfig and
// xlOpenPort; functions that take a port handle look in the port table instead, which
// xlCloseDriver empties.
struct Library
{
    std::mutex mutex;
    bool open = false;
    std::vector<Channel> channels;
    std::unique_ptr<Port> ports[max_ports];
};

Library &library()
{
    // A function-local static is constructed on the first call, once even when several threads
    // arrive together, so the library needs no set-up call of its own.
    static Library state;
    return state;
}

// The environment is read again at each call, so a test can switch refusals on and off while the
// process runs.
bool refused(const char *entry)
{
    const char *list = std::getenv("VYR_VXLAPI_REFUSE");
    if (!list)
        return false;
    // Commas around both the list and the name make whole names match: "xlOpenPort" is not found
    // in ",xlOpenPortX,". A blank after a comma in the list prevents a match.
    const std::string names = std::string(",") + list + ",";
    return names.find(std::string(",") + entry + ",") != std::string::npos;
}

// The types of VYR_VXLAPI_CHANNELS for channel n.
void take_types(Channel &channel, size_t n)
{
    const char *spec = std::getenv("VYR_VXLAPI_CHANNELS");
    if (!spec)
        return;
    std::string rest = spec;
    // Walks the list item by item up to number n. With "1:0,55:23" and n = 1, "1:0" is passed over
    // and "55:23" gives hardware type 55 and transceiver type 23. A list that ends earlier leaves
    // the channel's defaults.
    for (size_t i = 0; !rest.empty(); ++i) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        if (i != n)
            continue;
        unsigned hw = 1, transceiver = 0;
        // One number is enough: "55" sets the hardware type and leaves the transceiver at 0. An
        // empty item, as between two commas, converts nothing and keeps both defaults.
        if (std::sscanf(item.c_str(), "%u:%u", &hw, &transceiver) >= 1) {
            channel.hw_type = uint8_t(hw);
            channel.transceiver_type = uint16_t(transceiver);
        }
        return;
    }
}

// The daemon's channels, as its information device lists them.
std::vector<Channel> list_channels()
{
    // An empty list stands for a daemon that cannot be reached as well as for one without
    // channels; callers do not learn which.
    std::vector<Channel> channels;
    DeviceFile info;
    if (info.open("vrbus0.info") != 0)
        return channels;
    // The answer is a 32-bit count followed by two bytes per channel, card then chip, so channel i
    // lies at 4 + 2 * i. The buffer has room for 256 pairs.
    uint8_t list[516] = {};
    if (info.io_control(vrbus::code::kListChannels, nullptr, 0, list, sizeof list) != 0)
        return channels;
    // The limit keeps every channel inside XLdriverConfig::channel and its mask inside the 64 bits
    // of XLaccess.
    const uint32_t count = std::min<uint32_t>(get_u32(list), XL_CONFIG_MAX_CHANNELS);
    for (uint32_t i = 0; i < count; ++i) {
        Channel channel;
        channel.card = list[4 + 2 * i];
        channel.chip = list[5 + 2 * i];
        // The chip number becomes a letter: card 0 with chip 1 gives "vrbus0b".
        channel.device_name = "vrbus" + std::to_string(channel.card) + char('a' + channel.chip);
        take_types(channel, i);
        channels.push_back(channel);
    }
    return channels;
}

// Null stands for a handle out of range as well as for a closed slot. The range is tested first
// because the handle comes straight from the caller and indexes the array.
Port *port_of(Library &l, XLportHandle port)
{
    return port >= 0 && port < max_ports ? l.ports[port].get() : nullptr;
}

// Sends the words as consecutive little-endian 32-bit values, with no output expected. The result
// is that of io_control, 0 for success.
int control_words(DeviceFile &device, uint32_t code, std::initializer_list<uint32_t> words)
{
    // Room for eight words, and the loop does not check it; the longest list in use, in
    // xlCanSetChannelParams, has six.
    uint8_t buffer[32] = {};
    size_t at = 0;
    for (uint32_t word : words) {
        put_u32(buffer + at, word);
        at += 4;
    }
    return device.io_control(code, buffer, uint32_t(at), nullptr, 0);
}

// The channel of an access mask with exactly one bit; -1 otherwise.
int channel_of_mask(const Library &l, XLaccess mask)
{
    // Clearing the lowest set bit must leave nothing: mask 4 gives 4 & 3 = 0 and index 2, while
    // mask 6 gives 6 & 5 = 4 and is refused. Zero is excluded first because __builtin_ctzll(0) is
    // undefined.
    if (mask == 0 || (mask & (mask - 1)) != 0)
        return -1;
    const int index = __builtin_ctzll(mask);
    return index < int(l.channels.size()) ? index : -1;
}

// Opens one of the channel's devices and answers 0 or the error of the last attempt. Init access
// has a single device name; ordinary access tries numbered slots until one opens.
int open_slot(DeviceFile &device, const std::string &name, bool init_access)
{
    if (init_access)
        return device.open(name + ".init");
    int error = 2;
    // Slot 1 is left out because xlGetDriverConfig opens it for its probe. Any error other than
    // "in use" or "not made" ends the search, since another slot number would not help.
    for (int slot = 2; slot <= 127; ++slot) {
        error = device.open(name + "." + std::to_string(slot));
        // A slot in use answers access denied (5), one not made not found (2).
        if (error == 0 || (error != 5 && error != 2))
            break;
    }
    return error;
}

// Translates the flags one by one, because records and library events number them differently in
// type and width; a record flag without a counterpart here is dropped.
uint16_t event_flags(uint8_t record_flags)
{
    using namespace vrbus::record;
    uint16_t flags = 0;
    if (record_flags & kErrorFrame) flags |= XL_CAN_MSG_FLAG_ERROR_FRAME;
    if (record_flags & kTransceiverError) flags |= XL_CAN_MSG_FLAG_NERR;
    if (record_flags & kWakeUp) flags |= XL_CAN_MSG_FLAG_WAKEUP;
    if (record_flags & kRemote) flags |= XL_CAN_MSG_FLAG_REMOTE_FRAME;
    if (record_flags & kTxAcknowledge) flags |= XL_CAN_MSG_FLAG_TX_COMPLETED;
    if (record_flags & kTxRequest) flags |= XL_CAN_MSG_FLAG_TX_REQUEST;
    return flags;
}

} // namespace

VXLAPI_EXPORT XLstatus xlOpenDriver(void)
{
    // A refusal here answers XL_ERR_CANNOT_OPEN_DRIVER, the same code callers get from xlOpenPort
    // when the driver was not opened.
    if (refused("xlOpenDriver"))
        return XL_ERR_CANNOT_OPEN_DRIVER;
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.open = true;
    // Success does not depend on the daemon: without it the list is empty, and xlGetDriverConfig
    // reads it again later.
    l.channels = list_channels();
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlCloseDriver(void)
{
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Opens are not counted, so one close ends all ports whatever the number of xlOpenDriver
    // calls. Handles given out before are then refused by port_of.
    for (auto &port : l.ports)
        port.reset();
    l.open = false;
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlGetDriverConfig(XLdriverConfig *config)
{
    if (!config)
        return XL_ERR_WRONG_PARAMETER;
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.open)
        return XL_ERR_CANNOT_OPEN_DRIVER;
    l.channels = list_channels(); // a daemon started since the driver opened counts
    // Clearing everything first gives unused channels and values that cannot be read a defined
    // zero, and terminates the names.
    std::memset(config, 0, sizeof *config);
    config->channelCount = uint32_t(l.channels.size());
    for (size_t i = 0; i < l.channels.size(); ++i) {
        const Channel &c = l.channels[i];
        XLchannelConfig &out = config->channel[i];
        std::snprintf(out.name, sizeof out.name, "%s", c.device_name.c_str());
        out.hwType = c.hw_type;
        out.hwIndex = c.card;
        out.hwChannel = c.chip;
        out.transceiverType = c.transceiver_type;
        out.channelIndex = uint8_t(i);
        out.channelMask = XLaccess(1) << i;
        if (c.transceiver_type)
            std::snprintf(out.transceiverName, sizeof out.transceiverName, "Transceiver %u", c.transceiver_type);
        // The probe lives for one turn of the loop. When its slot cannot be opened the channel
        // stays in the list with its name, types and mask; just the bus state, bit rate and serial
        // number remain zero.
        DeviceFile probe;
        if (probe.open(c.device_name + ".1") != 0)
            continue;
        uint8_t info[vrbus::channel_info::kSize] = {};
        if (probe.io_control(vrbus::code::kGetChannelInfo, nullptr, 0, info, sizeof info) == 0)
            out.isOnBus = (get_u32(info + vrbus::channel_info::kStatusAt) & 0x08) != 0;
        // The first word of the chip parameters is the bit rate, in the same place where
        // xlCanSetChannelParams sends it.
        uint8_t timing[24] = {};
        if (probe.io_control(vrbus::code::kGetChipParams, nullptr, 0, timing, sizeof timing) == 0)
            out.bitRate = get_u32(timing);
        uint8_t card[vrbus::card_info::kSize] = {};
        if (probe.io_control(vrbus::code::kGetCardInfo, nullptr, 0, card, sizeof card) == 0)
            out.serialNumber = get_u32(card + vrbus::card_info::kSerialNumberAt);
    }
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlOpenPort(XLportHandle *port, const char *user_name, XLaccess access_mask,
                                  XLaccess *permission_mask, unsigned rx_queue_size, unsigned interface_version,
                                  unsigned bus_type)
{
    // The handle is made invalid right after this test, so each later failure leaves the caller
    // with XL_INVALID_PORTHANDLE.
    if (!port || !user_name || !permission_mask)
        return XL_ERR_WRONG_PARAMETER;
    *port = XL_INVALID_PORTHANDLE;
    if (refused("xlOpenPort"))
        return XL_ERROR;
    // Success with an invalid handle lets a test check that callers look at the handle and not
    // just at the status.
    if (refused("invalid_port"))
        return XL_SUCCESS;
    if (interface_version != XL_INTERFACE_VERSION || bus_type != XL_BUS_TYPE_CAN || rx_queue_size < 16)
        return XL_ERR_WRONG_PARAMETER;
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.open)
        return XL_ERR_CANNOT_OPEN_DRIVER;
    const int channel = channel_of_mask(l, access_mask);
    if (channel < 0)
        return XL_ERR_WRONG_PARAMETER;
    // The lowest free slot is taken, so the number of a closed port is given out again by a later
    // open.
    int slot = 0;
    while (slot < max_ports && l.ports[slot])
        ++slot;
    if (slot == max_ports)
        return XL_ERR_QUEUE_IS_FULL;
    // Until it moves into the table the port belongs to this local pointer, so every early return
    // below destroys it with its device.
    auto opened = std::make_unique<Port>();
    const std::string &name = l.channels[size_t(channel)].device_name;
    // Init access (the right to set the bit timing) goes to one port of a
    // channel; the others open without it.
    opened->init_access = (*permission_mask & access_mask) && open_slot(opened->device, name, true) == 0;
    // Losing init access is not an error: the port opens on an ordinary slot, and the zero
    // permission mask tells the caller.
    if (!opened->init_access && open_slot(opened->device, name, false) != 0)
        return XL_ERR_HW_NOT_PRESENT;
    void *queue = nullptr;
    // The short-circuit order matters: the queue gets its size before it is mapped, and the
    // channel mode follows when both have succeeded.
    if (control_words(opened->device, vrbus::code::kSetRxQueueSize,
                      {std::min<uint32_t>(rx_queue_size, max_queue_entries)}) != 0 ||
        opened->device.map_rx_queue(&queue) != 0 ||
        // Frames this port sends come back to it marked as sent.
        control_words(opened->device, vrbus::code::kSetChannelMode, {1u, 0u}) != 0)
        return XL_ERROR;
    opened->queue = static_cast<uint8_t *>(queue);
    opened->access = access_mask;
    *permission_mask = opened->init_access ? access_mask : 0;
    // Moving the port into the table publishes it, so this comes after every step that can fail.
    l.ports[slot] = std::move(opened);
    *port = slot;
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlClosePort(XLportHandle port)
{
    Library &l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Closing a handle twice gives XL_ERR_WRONG_PARAMETER the second time, unless the slot has
    // been given to a new port meanwhile.
    if (!port_of(l, port))
        return XL_ERR_WRONG_PARAMETER;
    l.ports[port].reset();
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlResetClock(XLportHandle port)
{
    Library &l = library();
    Port *p = port_of(l, port);
    if (!p)
        return XL_ERR_WRONG_PARAMETER;
    return p->device.io_control(vrbus::code::kResetClock, nullptr, 0, nullptr, 0) == 0 ? XL_SUCCESS : XL_ERROR;
}

VXLAPI_EXPORT XLstatus xlSetNotification(XLportHandle port, XLhandle *handle, int queue_level)
{
    if (refused("xlSetNotification"))
        return XL_ERROR;
    Library &l = library();
    Port *p = port_of(l, port);
    if (!p || !handle || queue_level < 1)
        return XL_ERR_WRONG_PARAMETER;
    // A second call keeps the same event, so a caller can change the queue level without its
    // descriptor changing.
    if (!p->notification)
        p->notification = std::make_unique<platform::Event>();
    // The caller's handle is written after the driver accepted the event; on failure it keeps its
    // old value. The event itself stays with the port.
    if (!p->notification->is_valid() ||
        control_words(p->device, vrbus::code::kSetNotification,
                      {uint32_t(p->notification->fd()), uint32_t(queue_level)}) != 0)
        return XL_ERROR;
    *handle = p->notification->fd();
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlCanSetChannelAcceptance(XLportHandle port, XLaccess access_mask, uint32_t, uint32_t,
                                                 unsigned id_range)
{
    // The stand-in hands every frame to every port: the acceptance is checked, not applied.
    if (refused(id_range == XL_CAN_STD ? "xlCanSetChannelAcceptance.std" : "xlCanSetChannelAcceptance.ext"))
        return XL_ERROR;
    Library &l = library();
    Port *p = port_of(l, port);
    // Acceptance is checked against the port's own channel: access 4 passes with mask 4 or 6, not
    // with 3.
    if (!p || !(access_mask & p->access) || (id_range != XL_CAN_STD && id_range != XL_CAN_EXT))
        return XL_ERR_WRONG_PARAMETER;
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlCanSetChannelParams(XLportHandle port, XLaccess access_mask, const XLchipParams *params)
{
    if (refused("xlCanSetChannelParams"))
        return XL_ERROR;
    Library &l = library();
    Port *p = port_of(l, port);
    if (!p || !params || !(access_mask & p->access))
        return XL_ERR_WRONG_PARAMETER;
    // Needs the port that got the ".init" device in xlOpenPort, so of two ports on one channel the
    // other cannot change the timing under it.
    if (!p->init_access)
        return XL_ERR_INVALID_ACCESS;
    // The driver's word order is not that of XLchipParams: sjw moves behind the two segments, and
    // a zero word closes the list.
    return control_words(p->device, vrbus::code::kSetChipParams,
                         {params->bitRate, params->tseg1, params->tseg2, params->sjw, params->sam, 0u}) == 0
               ? XL_SUCCESS
               : XL_ERR_WRONG_PARAMETER;
}

VXLAPI_EXPORT XLstatus xlActivateChannel(XLportHandle port, XLaccess access_mask, unsigned bus_type, unsigned flags)
{
    Library &l = library();
    Port *p = port_of(l, port);
    if (!p || !(access_mask & p->access) || bus_type != XL_BUS_TYPE_CAN)
        return XL_ERR_WRONG_PARAMETER;
    if (p->device.io_control(vrbus::code::kBusOn, nullptr, 0, nullptr, 0) != 0)
        return XL_ERROR;
    // The clock is reset after bus-on has succeeded and just when the flag is set. If the reset
    // fails, the answer is XL_ERROR with the channel already on the bus.
    if ((flags & XL_ACTIVATE_RESET_CLOCK) && p->device.io_control(vrbus::code::kResetClock, nullptr, 0, nullptr, 0))
        return XL_ERROR;
    return XL_SUCCESS;
}

VXLAPI_EXPORT XLstatus xlDeactivateChannel(XLportHandle port, XLaccess access_mask)
{
    Library &l = library();
    Port *p = port_of(l, port);
    if (!p || !(access_mask & p->access))
        return XL_ERR_WRONG_PARAMETER;
    return p->device.io_control(vrbus::code::kBusOff, nullptr, 0, nullptr, 0) == 0 ? XL_SUCCESS : XL_ERROR;
}

VXLAPI_EXPORT const char *xlGetErrorString(XLstatus status)
{
    // Answers string literals, so the text needs no freeing and stays valid. A code without a case
    // gives "unknown error", not null.
    switch (status) {
    case XL_SUCCESS: return "XL_SUCCESS";
    case XL_ERR_QUEUE_IS_EMPTY: return "XL_ERR_QUEUE_IS_EMPTY";
    case XL_ERR_QUEUE_IS_FULL: return "XL_ERR_QUEUE_IS_FULL";
    case XL_ERR_WRONG_PARAMETER: return "XL_ERR_WRONG_PARAMETER";
    case XL_ERR_INVALID_ACCESS: return "XL_ERR_INVALID_ACCESS";
    case XL_ERR_PORT_IS_OFFLINE: return "XL_ERR_PORT_IS_OFFLINE";
    case XL_ERR_HW_NOT_PRESENT: return "XL_ERR_HW_NOT_PRESENT";
    case XL_ERR_CANNOT_OPEN_DRIVER: return "XL_ERR_CANNOT_OPEN_DRIVER";
    case XL_ERROR: return "XL_ERROR";
    default: return "unknown error";
    }
}

VXLAPI_EXPORT XLstatus xlCanTransmit(XLportHandle port, XLaccess access_mask, unsigned *count, void *events)
{
    Library &l = library();
    Port *p = port_of(l, port);
    if (!p || !count || !events || !(access_mask & p->access))
        return XL_ERR_WRONG_PARAMETER;
    const auto *event = static_cast<const XLevent *>(events);
    // All records are built before anything is written, so one event with a wrong tag sends none
    // of them. The vector starts zeroed, which leaves length and data of an error frame at 0.
    std::vector<uint8_t> records(size_t(*count) * vrbus::record::kSize);
    for (unsigned i = 0; i < *count; ++i, ++event) {
        using namespace vrbus::record;
        uint8_t *record = records.data() + size_t(i) * kSize;
        if (event->tag != XL_TRANSMIT_MSG)
            return XL_ERR_WRONG_PARAMETER;
        const uint16_t flags = event->msg.flags;
        record[kKindAt] = kTxFrame;
        // The identifier goes over unchanged, including bit 31 that marks an extended one.
        put_u32(record + kIdAt, event->msg.id);
        if (flags & XL_CAN_MSG_FLAG_ERROR_FRAME) {
            record[kFlagsAt] = kErrorFrame;
        } else {
            record[kFlagsAt] = uint8_t((flags & XL_CAN_MSG_FLAG_REMOTE_FRAME ? kRemote : 0) |
                                       (flags & XL_CAN_MSG_FLAG_WAKEUP ? kWakeUp : 0));
            // A length above 8 is cut to 8, the size of the event's data array; a dlc of 12 is
            // sent as 8.
            record[kLengthAt] = uint8_t(std::min<uint16_t>(event->msg.dlc, 8));
            std::memcpy(record + kDataAt, event->msg.data, kDataBytes);
        }
    }
    uint32_t written = 0;
    const int error = p->device.write(records.data(), uint32_t(records.size()), &written);
    *count = written / vrbus::record::kSize;
    // A partial write still counts as success: with five events and three whole records written,
    // *count becomes 3 and the caller has two left to send. XL_ERR_QUEUE_IS_FULL means that not
    // one went out.
    return error == 0 && *count > 0 ? XL_SUCCESS : XL_ERR_QUEUE_IS_FULL;
}

VXLAPI_EXPORT XLstatus xlReceive(XLportHandle port, unsigned *count, XLevent *events)
{
    Library &l = library();
    Port *p = port_of(l, port);
    if (!p || !count || !events || *count == 0)
        return XL_ERR_WRONG_PARAMETER;
    unsigned taken = 0;
    // Copies entries until the caller's array is full or next_entry finds nothing to read, which
    // includes indexes out of range.
    while (taken < *count) {
        using namespace vrbus::record;
        uint32_t read = 0, capacity = 0;
        const uint8_t *entry = vrbus::queue::next_entry(p->queue, &read, &capacity);
        if (!entry)
            break;
        XLevent &event = events[taken];
        std::memset(&event, 0, sizeof event);
        // Widened to 64 bits before the multiplication, since 32 bits would overflow after about
        // 4.3 seconds. A record time of 250 becomes 2,500,000 ns.
        event.timeStamp = uint64_t(get_u32(entry + kTimeAt)) * ns_per_unit;
        event.chanIndex = uint8_t(__builtin_ctzll(p->access));
        switch (entry[kKindAt]) {
        case kFrame:
            event.tag = XL_RECEIVE_MSG;
            event.msg.id = get_u32(entry + kIdAt);
            event.msg.flags = event_flags(entry[kFlagsAt]);
            event.msg.dlc = std::min<uint8_t>(entry[kLengthAt], 8);
            std::memcpy(event.msg.data, entry + kDataAt, kDataBytes);
            ++taken;
            break;
        case kChipState:
            event.tag = XL_CHIP_STATE;
            ++taken;
            break;
        default:
            // Without ++taken the next entry overwrites the same event, so skipped records leave
            // no gap in the caller's array.
            break; // counters, timer ticks and continuations have no library event
        }
        // Comes after the copying, because moving the read index hands the entry back to the
        // driver, which may overwrite it. Skipped records are consumed too; otherwise the loop
        // would read them again forever.
        vrbus::queue::consume_entry(p->queue, read, capacity);
    }
    *count = taken;
    // A lost connection is reported once nothing was taken, so frames still in the queue reach the
    // caller before XL_ERR_PORT_IS_OFFLINE.
    if (taken == 0)
        return p->device.connection_lost() ? XL_ERR_PORT_IS_OFFLINE : XL_ERR_QUEUE_IS_EMPTY;
    return XL_SUCCESS;
}
