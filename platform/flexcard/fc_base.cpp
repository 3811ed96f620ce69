// The FlexCard library over a virtual FlexRay cluster in the loading process:
// VYR_FLEXCARD_COUNT cards (default 2) on one bus. A card runs the CHI text of
// its controller line by line into a register file and takes a message buffer
// from the input buffer registers at each write of its number to the command
// register. A frame sent from a transmit buffer reaches every other card whose
// monitoring runs as a frame packet and the sender as a transmit
// acknowledge, each after a time-stamp packet; a card signals its event when
// packets wait.
#include "platform/flexcard_api.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the names unmangled and default visibility keeps them exported, so that a
// program loading the library can look them up by name.
#define FC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Registers of the controller that the library reads.
constexpr uint32_t header_section_1 = 0x500; // identifier, channels, transmit flag, mode
constexpr uint32_t header_section_2 = 0x504; // header CRC, payload length in words
constexpr uint32_t header_section_3 = 0x508; // data pointer
constexpr uint32_t buffer_command = 0x514;   // the buffer number to commit
constexpr uint32_t buffer_config = 0x300;    // first FIFO buffer (bits 8-15), last buffer (16-23)
constexpr uint32_t controller_type = 0x1010;
constexpr uint32_t cycle_us = 5000;
// The most a 7-bit length field can say; at two bytes a word it is 254 bytes, the size of
// QueuedPacket::payload.
constexpr uint32_t max_words = 127;

// A message buffer as taken from the registers. Its place in Card::buffers is the controller's
// number, counted from 0, while callers of the library pass that number plus 1. Places skipped by
// the CHI text exist too, with committed still false.
struct Buffer
{
    bool committed = false;
    fcMessageBuffer description{};
    uint32_t channel = 0;
    uint32_t header_crc = 0;
};

// A packet waiting in a card's receive queue.
struct QueuedPacket
{
    uint32_t type = 0;
    // The type tells which member is valid. The payload bytes lie outside the union so that
    // copying a packet copies them as well; the frame's own payload pointer is only made good in
    // fcbReceive.
    union {
        fcTimeStampPacket time_stamp;
        fcFramePacket frame;
        fcTxAckPacket tx_ack;
    };
    uint8_t payload[254];
};

// What fcbReceive hands out: the list entry first, so the entry's address is the node's.
struct PacketNode
{
    // Must stay the first member: fcFreeMemory casts the entry's address back to the node to
    // delete it.
    fcPacket packet;
    QueuedPacket content;
};

// The state of one card, touched only with the cluster's mutex held. Everything but the identifier
// lasts from one fcbOpen to the matching fcbClose.
struct Card
{
    uint32_t id = 0;
    bool open = false;
    bool configured = false;
    bool running = false;
    // Belongs to the caller, who must keep it open while it is set here; the card writes to it but
    // does not close it.
    int event_fd = -1;
    std::map<uint32_t, uint32_t> registers;
    std::vector<Buffer> buffers;
    std::vector<QueuedPacket> queue;

    void reset()
    {
        open = configured = running = false;
        event_fd = -1;
        registers.clear();
        buffers.clear();
        queue.clear();
    }
    // Adds 1 to the eventfd's counter. Several signals may merge into one wake-up, so a reader has
    // to take everything that waits, as fcbReceive does.
    void signal() const
    {
        if (event_fd < 0)
            return;
        const uint64_t one = 1;
        ssize_t written;
        do
            written = write(event_fd, &one, sizeof one);
        while (written < 0 && errno == EINTR);
    }
};

// The one bus shared by all cards of the process. The mutex guards the cards and the error texts.
// The card list keeps its size after construction, so pointers to its elements stay valid.
struct Cluster
{
    std::mutex mutex;
    std::vector<Card> cards;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // The text of the latest failure for each code, shared by all cards: a later failure with the
    // same code replaces it.
    std::map<fcError, std::string> error_texts;

    Cluster()
    {
        int count = 2;
        // Text that is no number counts as 0 and leaves the cluster without cards; "40" is cut to
        // 16.
        if (const char *text = std::getenv("VYR_FLEXCARD_COUNT"))
            count = std::clamp(std::atoi(text), 0, 16);
        cards.resize(size_t(count));
        // Identifiers start at 1 and double as handles, so handle 0 matches no card.
        for (int i = 0; i < count; ++i)
            cards[size_t(i)].id = uint32_t(i + 1);
    }
    // Microseconds since the cluster was built; the 32-bit value wraps to 0 after about 71
    // minutes.
    uint32_t now_us() const
    {
        return uint32_t(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    Card *card(fcHandle handle)
    {
        for (Card &c : cards)
            if (c.id == handle && c.open)
                return &c;
        return nullptr;
    }
    // Stores the text and gives the code back, so that callers can return it in one statement. The
    // mutex must be held. Texts are cut at 255 characters. The format attribute says 3 and 4
    // because the hidden object pointer counts as the first argument.
    fcError fail(fcError code, const char *format, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        error_texts[code] = text;
        return code;
    }
};

// Built at the first library call, which is when VYR_FLEXCARD_COUNT is read; later changes of the
// variable have no effect.
Cluster &cluster()
{
    static Cluster instance;
    return instance;
}

// The card of an open handle; sets the error otherwise.
#define OPEN_CARD(name, handle)                  \
    Cluster &net = cluster();                    \
    std::lock_guard<std::mutex> lock(net.mutex); \
    Card *name = net.card(handle);               \
    if (!name)                                   \
        return net.fail(fcErrInvalidHandle, "Invalid card handle %u", handle);

// Dropping the carriage return as well lets CHI texts with Windows line ends parse. A line of
// blanks only becomes empty.
std::string trimmed(const std::string &line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// Parses "NAME(a, b);" into the name and its numbers; false when malformed.
bool parse_call(const std::string &line, std::string &name, std::vector<uint32_t> &args)
{
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    // The line has to end in exactly ");", so a blank before the semicolon or a remark behind it
    // makes the line malformed.
    if (open == std::string::npos || close == std::string::npos || close < open || line.substr(close) != ");")
        return false;
    name = trimmed(line.substr(0, open));
    const std::string inner = trimmed(line.substr(open + 1, close - open - 1));
    args.clear();
    size_t at = 0;
    // Empty parentheses skip the loop and give no arguments, as in "CONFIG_COMPLETE();".
    while (at < inner.size()) {
        const size_t comma = inner.find(',', at);
        const std::string item = trimmed(inner.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        char *end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero: "0x10" is 16,
        // "010" is 8.
        const unsigned long value = std::strtoul(item.c_str(), &end, 0);
        if (item.empty() || *end != '\0' || errno != 0 || value > 0xFFFFFFFFul)
            return false;
        args.push_back(uint32_t(value));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
        // A comma at the very end would otherwise pass unnoticed, because the loop stops there:
        // "1," is refused.
        if (at == inner.size())
            return false;
    }
    return true;
}

// Takes buffer `number` from the input buffer registers, as the buffer set-up asks.
void commit_buffer(Card &card, uint32_t number)
{
    // Has to come before the reference to the buffer is taken, since growing moves the elements.
    // The caller's 7-bit mask limits the list to 128 buffers.
    if (card.buffers.size() <= number)
        card.buffers.resize(number + 1);
    const uint32_t section1 = card.registers[header_section_1];
    const uint32_t section2 = card.registers[header_section_2];
    const uint32_t config = card.registers[buffer_config];
    // A first FIFO buffer of 128 or more means that there is none. A register value of 0x00070500
    // makes buffers 5 to 7 FIFO buffers, whatever their transmit flag says.
    const uint32_t first_fifo = (config >> 8) & 0xFF;
    const uint32_t last_buffer = (config >> 16) & 0xFF;
    const uint32_t id = section1 & 0x7FF;
    const uint32_t words = (section2 >> 16) & 0x7F;
    Buffer &buffer = card.buffers[number];
    buffer.committed = true;
    buffer.channel = (section1 >> 24) & 3;
    buffer.header_crc = section2 & 0x7FF;
    fcMessageBuffer &d = buffer.description;
    d = {};
    if (first_fifo < 128 && number >= first_fifo && number <= last_buffer) {
        d.type = fcBufferFifo;
        d.header = id | (words << 22);
    } else if (section1 & (1u << 26)) {
        d.type = fcBufferTransmit;
        const uint32_t ppi = (section1 >> 27) & 1;
        // The length goes in twice, at bits 11 and 18. Identifier 16 with 8 words and no ppi gives
        // 0x10 | 0x4000 | 0x200000 | 0x10000000 = 0x10204010. FIFO and receive buffers hold it
        // once, at bit 22 and bit 18.
        d.header = id | (words << 11) | (words << 18) | (ppi << 25) | (1u << 28);
        d.tx_mode = (section1 >> 28) & 1;
    } else {
        d.type = fcBufferReceive;
        d.header = id | (words << 18);
    }
}

// Queues a time stamp and the packet on the card, then signals it.
void deliver(Card &card, uint32_t now_us, const QueuedPacket &packet)
{
    QueuedPacket stamp;
    stamp.type = fcPacketTimeStamp;
    // Whole cycles since the start, then the time itself: 12345 us gives 2 and 12345. Unlike the
    // cycle in a frame, this count does not wrap at 64.
    stamp.time_stamp = {now_us / cycle_us, now_us};
    card.queue.push_back(stamp);
    card.queue.push_back(packet);
    card.signal();
}

} // namespace

// An error code is a type above the low four bits and a number within them: 0x23 splits into type
// 2 and code 3.
FC_EXPORT uint32_t fcGetErrorType(fcError code)
{
    return code >> 4;
}

FC_EXPORT uint32_t fcGetErrorCode(fcError code)
{
    return code & 0xF;
}

// Gives a null text for a code that has not failed yet. The pointer leads into the stored string,
// so it holds only until the next failure with the same code.
FC_EXPORT fcError fcGetErrorText(fcError code, const char **text)
{
    Cluster &net = cluster();
    std::lock_guard<std::mutex> lock(net.mutex);
    const auto found = net.error_texts.find(code);
    *text = found == net.error_texts.end() ? nullptr : found->second.c_str();
    return fcErrNone;
}

// The kind must name the call the list came from, since it decides which node type is deleted. A
// null list is fine, and an unknown kind frees nothing. No lock is needed because the lists belong
// to the caller.
FC_EXPORT fcError fcFreeMemory(uint32_t kind, void *memory)
{
    if (kind == fcMemoryEnumeration) {
        for (auto *entry = static_cast<fcFlexCardInfo *>(memory); entry;) {
            // Read before the delete, as the entry is gone afterwards.
            fcFlexCardInfo *next = entry->next;
            delete entry;
            entry = next;
        }
    } else if (kind == fcMemoryPacketList) {
        for (auto *packet = static_cast<fcPacket *>(memory); packet;) {
            fcPacket *next = packet->next;
            delete reinterpret_cast<PacketNode *>(packet);
            packet = next;
        }
    }
    return fcErrNone;
}

FC_EXPORT fcError fcbGetEnumFlexCards(fcFlexCardInfo **list)
{
    Cluster &net = cluster();
    std::lock_guard<std::mutex> lock(net.mutex);
    fcFlexCardInfo *head = nullptr;
    // Walking backwards while putting each entry in front leaves the list in ascending order. Open
    // cards are listed too.
    for (auto card = net.cards.rbegin(); card != net.cards.rend(); ++card)
        head = new fcFlexCardInfo{card->id, card->id, head};
    *list = head;
    return fcErrNone;
}

// A card has one owner at a time. The handle is the card's identifier, and it is 0 whenever the
// call fails.
FC_EXPORT fcError fcbOpen(fcHandle *handle, uint32_t id)
{
    Cluster &net = cluster();
    std::lock_guard<std::mutex> lock(net.mutex);
    *handle = 0;
    for (Card &card : net.cards) {
        if (card.id != id)
            continue;
        if (card.open)
            return net.fail(fcErrCardBusy, "FlexCard #%u is already open", id);
        card.reset();
        card.open = true;
        *handle = id;
        return fcErrNone;
    }
    return net.fail(fcErrUnknownCard, "No FlexCard with identifier %u", id);
}

FC_EXPORT fcError fcbClose(fcHandle handle)
{
    // The macro declares net, lock and card in this scope: the mutex stays held until the function
    // returns, and a handle that is not open returns from here. Code below it must not lock the
    // mutex again.
    OPEN_CARD(card, handle)
    card->reset();
    return fcErrNone;
}

FC_EXPORT fcError fcbMonitoringStart(fcHandle handle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    OPEN_CARD(card, handle)
    if (!card->configured)
        return net.fail(fcErrNotConfigured, "The controller of FlexCard #%u is not configured", handle);
    // Packets left from an earlier run are dropped, so the first fcbReceive sees only what arrived
    // after this start.
    card->queue.clear();
    card->running = true;
    return fcErrNone;
}

// The configuration and the packets already queued remain: they can still be received, and
// monitoring can start again without a new CHI text.
FC_EXPORT fcError fcbMonitoringStop(fcHandle handle)
{
    OPEN_CARD(card, handle)
    card->running = false;
    return fcErrNone;
}

FC_EXPORT fcError fcbGetCcState(fcHandle handle, uint32_t *state)
{
    OPEN_CARD(card, handle)
    *state = card->running ? 2 : card->configured ? 1 : 0;
    return fcErrNone;
}

// Only stores the value. Buffers are committed by WRITE32 lines of the CHI text, not by a write to
// the command register through this call.
FC_EXPORT fcError fcbSetCcRegister(fcHandle handle, uint32_t address, uint32_t value)
{
    OPEN_CARD(card, handle)
    card->registers[address] = value;
    return fcErrNone;
}

// A register that was never written reads as 0.
FC_EXPORT fcError fcbGetCcRegister(fcHandle handle, uint32_t address, uint32_t *value)
{
    OPEN_CARD(card, handle)
    *value = card->registers[address];
    return fcErrNone;
}

FC_EXPORT fcError fcbConfigureMessageBuffer(fcHandle handle, uint32_t *, const fcMessageBuffer *)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Message buffers are set up by the CHI text only");
}

FC_EXPORT fcError fcbReconfigureMessageBuffer(fcHandle handle, uint32_t, const fcMessageBuffer *)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Message buffers are set up by the CHI text only");
}

// The index counts from 1: index 1 is the buffer that the CHI text committed as number 0. Numbers
// the text skipped are reported as missing.
FC_EXPORT fcError fcbGetCcMessageBuffer(fcHandle handle, uint32_t index, fcMessageBuffer *buffer)
{
    OPEN_CARD(card, handle)
    if (index == 0 || index > card->buffers.size() || !card->buffers[index - 1].committed)
        return net.fail(fcErrNoBuffer, "No message buffer %u", index);
    *buffer = card->buffers[index - 1].description;
    return fcErrNone;
}

// The card stays configured and may keep running, but fcbTransmit finds no buffer until another
// CHI text commits some.
FC_EXPORT fcError fcbResetCcMessageBuffer(fcHandle handle)
{
    OPEN_CARD(card, handle)
    card->buffers.clear();
    return fcErrNone;
}

FC_EXPORT fcError fcbCanDbCcConfiguration(fcHandle handle, const char *)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Only CHI configurations are supported");
}

// Runs the text while reading it, so a failing line leaves the effects of the lines before it in
// the registers and buffers. The card counts as unconfigured until the whole text has passed,
// which keeps fcbMonitoringStart from using a partial set-up.
FC_EXPORT fcError fcbChiCcConfiguration(fcHandle handle, const char *text)
{
    OPEN_CARD(card, handle)
    card->configured = card->running = false;
    card->registers.clear();
    card->buffers.clear();
    const std::string chi = text ? text : "";
    bool any_line = false;
    bool complete = false;
    int line_number = 0;
    size_t at = 0;
    // With <= an empty text still makes one pass, as one empty line. After the last line the
    // position is one past the size, which ends the loop.
    while (at <= chi.size()) {
        const size_t end = std::min(chi.find('\n', at), chi.size());
        const std::string raw = chi.substr(at, end - at);
        const std::string line = trimmed(raw);
        at = end + 1;
        ++line_number;
        if (line.empty() || line.compare(0, 2, "//") == 0)
            continue;
        any_line = true;
        std::string name;
        std::vector<uint32_t> args;
        if (!parse_call(line, name, args))
            return net.fail(fcErrChiSyntax, "CHI line %d is malformed: '%s'", line_number, line.c_str());
        // Blank lines and remarks may still follow CONFIG_COMPLETE, as they were skipped above.
        if (complete)
            return net.fail(fcErrChiSyntax, "CHI line %d follows CONFIG_COMPLETE: '%s'", line_number, line.c_str());
        // Unknown names also get 0 here; the next line tells them from the commands that take no
        // argument.
        const size_t want = name == "WRITE32" || name == "WAIT_TILL_CLEARED32" ? 2 : name == "CHECK_CTRL_TYPE" ? 1 : 0;
        const bool known = want > 0 || name == "SET_CONFIGMODE" || name == "CONFIG_COMPLETE";
        if (!known || args.size() != want)
            return net.fail(fcErrChiSyntax, "CHI line %d is not a controller command: '%s'", line_number, line.c_str());
        if (name == "CHECK_CTRL_TYPE" && args[0] != controller_type)
            return net.fail(fcErrChiSyntax, "CHI line %d checks for controller type 0x%x, the card has 0x%x",
                            line_number, args[0], controller_type);
        if (name == "WRITE32") {
            // The value comes first, the address second: "WRITE32(0x3, 0x514);" stores 3 in the
            // command register and commits buffer 3. The header registers must be written before
            // that line, because the commit reads them as they are then.
            card->registers[args[1]] = args[0];
            if (args[1] == buffer_command)
                commit_buffer(*card, args[0] & 0x7F);
        }
        // WAIT_TILL_CLEARED32: the virtual controller finishes every command at once.
        complete = complete || name == "CONFIG_COMPLETE";
    }
    if (!any_line)
        return net.fail(fcErrChiEmpty, "The CHI text holds no configuration");
    if (!complete)
        return net.fail(fcErrChiSyntax, "The CHI text ends without CONFIG_COMPLETE");
    card->configured = true;
    return fcErrNone;
}

FC_EXPORT fcError fcbTrigger(fcHandle handle, uint32_t)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Triggers are not supported");
}

FC_EXPORT fcError fcbFilter(fcHandle handle, uint32_t)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Filters are not supported");
}

FC_EXPORT fcError fcbSetEventHandle(fcHandle handle, int event, uint32_t)
{
    OPEN_CARD(card, handle)
    if (event < 0)
        return net.fail(fcErrInvalidEvent, "Invalid event handle %d", event);
    // Setting an event does not signal it for packets already queued; the next delivery does.
    card->event_fd = event;
    return fcErrNone;
}

FC_EXPORT fcError fcbSetTimer(fcHandle handle, uint32_t)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Timers are not supported");
}

FC_EXPORT fcError fcbNotificationPacket(fcHandle handle, uint32_t)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Notification packets are not supported");
}

// Hands over the whole queue in order of arrival as a list that the caller frees with fcFreeMemory
// and fcMemoryPacketList. An empty queue gives a null list and still succeeds.
FC_EXPORT fcError fcbReceive(fcHandle handle, fcPacket **list)
{
    OPEN_CARD(card, handle)
    fcPacket *head = nullptr;
    // Points at the link to fill next, so the first entry needs no special case and the order is
    // kept.
    fcPacket **tail = &head;
    for (const QueuedPacket &queued : card->queue) {
        auto *node = new PacketNode;
        node->content = queued;
        node->packet = {queued.type, nullptr, nullptr};
        switch (queued.type) {
        case fcPacketTimeStamp:
            node->packet.data = &node->content.time_stamp;
            break;
        case fcPacketFrame:
            // Has to point at the node's own copy: the queue's bytes go away with the clear below,
            // while the node lives until the caller frees it.
            node->content.frame.payload = node->content.payload;
            node->packet.data = &node->content.frame;
            break;
        case fcPacketTxAck:
            node->packet.data = &node->content.tx_ack;
            break;
        default:
            break;
        }
        *tail = &node->packet;
        tail = &node->packet.next;
    }
    card->queue.clear();
    *list = head;
    return fcErrNone;
}

// Puts one frame on the bus at once, without waiting for a slot. The payload must hold two bytes
// for each word. The length sent is the caller's, not the one configured for the buffer.
FC_EXPORT fcError fcbTransmit(fcHandle handle, uint32_t index, const void *payload, uint32_t words)
{
    OPEN_CARD(card, handle)
    if (!card->running)
        return net.fail(fcErrNotRunning, "FlexCard #%u is not on the bus", handle);
    if (index == 0 || index > card->buffers.size() || !card->buffers[index - 1].committed ||
        card->buffers[index - 1].description.type != fcBufferTransmit)
        return net.fail(fcErrNoBuffer, "Message buffer %u is no transmit buffer", index);
    // Keeps the copy below within the 254 payload bytes and the length within its 7 header bits.
    if (words > max_words)
        return net.fail(fcErrPayloadTooLong, "A payload of %u words is longer than %u", words, max_words);
    const Buffer &buffer = card->buffers[index - 1];
    const uint32_t now = net.now_us();
    // The cycle counter runs from 0 to 63: at 1000000 us 200 cycles have passed, which gives cycle
    // 8.
    const uint32_t cycle = (now / cycle_us) % 64;
    const uint32_t id = buffer.description.header & 0x7FF;
    const uint32_t ppi = (buffer.description.header >> 25) & 1;

    QueuedPacket frame;
    frame.type = fcPacketFrame;
    // Identifier 16 with 8 words in cycle 8 and no ppi gives 0x10 | 0x2000 | 0x80000 | 0x4000000 =
    // 0x4082010. The payload pointer stays null until fcbReceive sets it, and a buffer without a
    // channel sends as channel 1.
    frame.frame = {id | (1u << 13) | (ppi << 14) | (words << 16) | (cycle << 23), buffer.header_crc, nullptr,
                   buffer.channel ? buffer.channel : 1u, 1u};
    std::memcpy(frame.payload, payload, words * 2);
    QueuedPacket ack;
    ack.type = fcPacketTxAck;
    ack.tx_ack = {uint8_t(cycle), uint8_t((1u << 5) | (ppi << 6)), 0, id};
    // The sender is running, as checked above, so it is met in this loop and gets the acknowledge
    // in place of the frame. All cards share one time, and cards that are not running miss the
    // frame for good.
    for (Card &other : net.cards)
        if (other.running)
            deliver(other, now, &other == card ? ack : frame);
    return fcErrNone;
}

FC_EXPORT fcError fcbTransmitSymbol(fcHandle handle, uint32_t)
{
    OPEN_CARD(card, handle)
    return net.fail(fcErrNotSupported, "Symbols are not supported");
}

// Puts ready-made packets into the queue of an open card, which need not be running. The packets
// are copied, so the caller keeps the list.
FC_EXPORT fcError fcTestInjectPackets(uint32_t card_id, const fcPacket *list)
{
    OPEN_CARD(card, card_id)
    for (const fcPacket *packet = list; packet; packet = packet->next) {
        QueuedPacket queued;
        queued.type = packet->type;
        if (packet->type == fcPacketTimeStamp) {
            queued.time_stamp = *static_cast<const fcTimeStampPacket *>(packet->data);
        } else if (packet->type == fcPacketFrame) {
            queued.frame = *static_cast<const fcFramePacket *>(packet->data);
            // The length comes from the frame header, two bytes for each word, and at most 254
            // bytes are copied: 8 words copy 16 bytes.
            const size_t bytes = std::min<size_t>(((queued.frame.header >> 16) & 0x7F) * 2, sizeof queued.payload);
            if (queued.frame.payload)
                std::memcpy(queued.payload, queued.frame.payload, bytes);
        } else if (packet->type == fcPacketTxAck) {
            queued.tx_ack = *static_cast<const fcTxAckPacket *>(packet->data);
        }
        card->queue.push_back(queued);
    }
    // One signal covers the whole list, since a single fcbReceive takes all of it.
    card->signal();
    return fcErrNone;
}
