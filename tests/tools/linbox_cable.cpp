// Plays a LINbox cable on a channel of the vrbus daemon: answers the command
// requests on 0x7FF as the cable's firmware does, keeps its EEPROM, announces
// "LIN BOOT" after command 17, and logs every request it gets on stdout
// ("command <c> seq <s> args <a1> ... <a6>"), after a first line "ready".
//
// Switches: --device <name> (default vrbus0b), --silent (answers nothing),
// --stale (every answer follows one with the previous sequence number),
// --status <n> (non-zero status in every answer), --firmware b3,b4,b5,b6,b7
// (the firmware status bytes), --eeprom mode,low,high, --no-power (the
// reference power check finds none), --early (bus, status and wake-up frames
// before every answer), --debug-text (a firmware debug text before every answer),
// --short (answers cut to command and sequence number), --boot-text <text>
// (another announcement than "LIN BOOT" after command 17), --lose-first <c>
// (the first request of command c goes unanswered, as when its answer comes
// too late on a busy machine), --slave
// <id>:<hex bytes> (a slave that answers the header of LIN identifier <id>
// with those bytes, after the status frames of a frame's timing at 19200
// bit/s; repeatable).
//
// Every LIN frame on the bus (identifiers below 0x7F0) is logged too, with
// the tool's arrival time in microseconds:
// "frame <id> len <n> flags <f> at <us> data <hex>", flags 1 for a header.
#include "platform/device_transport.h"
#include "platform/event.h"
#include "platform/vrbus_contract.h"
#include "platform/vrbus_queue.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using vrbus::record::get_u32;
using vrbus::record::put_u32;

struct Options
{
    std::string device = "vrbus0b";
    bool silent = false;
    bool stale = false;
    int status = 0;
    uint8_t firmware[5] = {129, 1, 0, 0, 0};
    uint8_t eeprom[256] = {};
    bool power = true;
    bool early = false;
    bool debug_text = false;
    bool short_answers = false;
    std::string boot_text = "LIN BOOT";
    int lose_first = -1;
    std::map<uint32_t, std::vector<uint8_t>> slaves;
};

// "<id>:<hex bytes>", as 0x21:0102 or 33:01 02.
bool parse_slave(const char *text, Options &options)
{
    char *end = nullptr;
    const uint32_t id = uint32_t(std::strtoul(text, &end, 0));
    if (*end != ':')
        return false;
    std::vector<uint8_t> bytes;
    std::string digits;
    for (const char *c = end + 1; *c; ++c)
        if (std::isxdigit(static_cast<unsigned char>(*c)))
            digits += *c;
    for (size_t i = 0; i + 1 < digits.size() && bytes.size() < 8; i += 2)
        bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    options.slaves[id & 0x3F] = bytes;
    return true;
}

uint64_t now_us()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void parse_bytes(const char *text, uint8_t *bytes, int count)
{
    for (int i = 0; i < count && text && *text; ++i) {
        char *end = nullptr;
        bytes[i] = uint8_t(std::strtoul(text, &end, 0));
        text = *end == ',' ? end + 1 : end;
    }
}

class Cable
{
public:
    explicit Cable(const Options &options) : options_(options) {}

    bool open()
    {
        int error = 0;
        for (int slot = 2; slot <= 127; ++slot)
            if ((error = device_.open(options_.device + "." + std::to_string(slot))) == 0)
                break;
        if (!device_.is_open()) {
            std::fprintf(stderr, "linbox_cable: channel %s does not open (%d)\n", options_.device.c_str(), error);
            return false;
        }
        void *queue = nullptr;
        uint8_t entries[4] = {};
        put_u32(entries, 1024);
        if ((error = device_.io_control(vrbus::code::kSetRxQueueSize, entries, sizeof entries, nullptr, 0)) != 0 ||
            (error = device_.map_rx_queue(&queue)) != 0) {
            std::fprintf(stderr, "linbox_cable: no receive queue on %s (%d)\n", options_.device.c_str(), error);
            return false;
        }
        queue_ = static_cast<uint8_t *>(queue);
        uint8_t words[8] = {};
        put_u32(words, uint32_t(event_.fd()));
        put_u32(words + 4, 1);
        if ((error = device_.io_control(vrbus::code::kSetNotification, words, sizeof words, nullptr, 0)) != 0 ||
            (error = device_.io_control(vrbus::code::kBusOn, nullptr, 0, nullptr, 0)) != 0) {
            std::fprintf(stderr, "linbox_cable: channel %s does not go on bus (%d)\n", options_.device.c_str(), error);
            return false;
        }
        return true;
    }

    void run()
    {
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            uint32_t read = 0, capacity = 0;
            const uint8_t *entry = vrbus::queue::next_entry(queue_, &read, &capacity);
            if (!entry) {
                if (device_.connection_lost())
                    return; // the daemon is gone
                event_.wait(1000);
                continue;
            }
            take(entry);
            vrbus::queue::consume_entry(queue_, read, capacity);
        }
    }

private:
    void send(uint32_t id, std::vector<uint8_t> data, uint8_t flags = 0)
    {
        using namespace vrbus::record;
        uint8_t record[kSize] = {};
        record[kKindAt] = kTxFrame;
        put_u32(record + kIdAt, id);
        record[kFlagsAt] = flags;
        record[kLengthAt] = uint8_t(data.size());
        if (!data.empty()) // an empty vector's data() may be null, which memcpy must not get
            std::memcpy(record + kDataAt, data.data(), std::min<size_t>(data.size(), kDataBytes));
        uint32_t written = 0;
        device_.write(record, sizeof record, &written);
    }

    void answer(uint8_t command, uint8_t sequence, std::vector<uint8_t> results)
    {
        std::vector<uint8_t> data = {command, sequence, uint8_t(options_.status)};
        data.insert(data.end(), results.begin(), results.end());
        data.resize(options_.short_answers ? 2 : 8, 0);
        if (options_.stale) {
            std::vector<uint8_t> stale = data;
            stale.resize(8, 0);
            stale[1] = uint8_t(sequence - 1);
            stale[2] = 0x55; // would fail the command if it were taken
            send(0x7FE, stale);
        }
        send(0x7FE, data);
    }

    // The status frames of a frame's timing (break, header, synch field and
    // data bytes at 19200 bit/s), then the slave's response.
    void answer_header(uint32_t id, const std::vector<uint8_t> &data)
    {
        auto words = [](std::vector<uint16_t> values) {
            std::vector<uint8_t> bytes;
            for (uint16_t v : values) {
                bytes.push_back(uint8_t(v));
                bytes.push_back(uint8_t(v >> 8));
            }
            return bytes;
        };
        send(0x7FC, words({2708, 0, 0, 0}));
        send(0x7F8, words({1000, 7083}));
        send(0x7F7, words({417, 833, 1250, 1667}));
        send(0x7F6, words({8499, 10582, 0, 0}));
        send(id, data);
    }

    void log_frame(const uint8_t *record)
    {
        using namespace vrbus::record;
        const uint8_t length = std::min<uint8_t>(record[kLengthAt], kDataBytes);
        const bool header = record[kFlagsAt] & kRemote;
        std::string hex;
        for (int i = 0; i < (header ? 0 : length); ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", record[kDataAt + i]);
            hex += byte;
        }
        // "at" is this tool's clock when it read the frame, "bus" the time the
        // bus stamped on it when the sender wrote it (10 us units): a reader
        // that was kept waiting stamps late, the bus does not.
        std::printf("frame %u len %d flags %d at %llu bus %u data %s\n", get_u32(record + kIdAt), length,
                    header ? 1 : 0, static_cast<unsigned long long>(now_us()), get_u32(record + kTimeAt),
                    hex.empty() ? "-" : hex.c_str());
        std::fflush(stdout);
    }

    void take(const uint8_t *record)
    {
        using namespace vrbus::record;
        if (record[kKindAt] != kFrame || (record[kFlagsAt] & kTxAcknowledge))
            return;
        const uint32_t id = get_u32(record + kIdAt);
        if (id < 0x7F0) {
            log_frame(record);
            const auto slave = options_.slaves.find(id & 0x3F);
            if ((record[kFlagsAt] & kRemote) && slave != options_.slaves.end())
                answer_header(id & 0x3F, slave->second);
            return;
        }
        if (id != 0x7FF)
            return;
        const uint8_t *d = record + kDataAt;
        std::printf("command %d seq %d args %d %d %d %d %d %d\n", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
        std::fflush(stdout);
        if (options_.silent)
            return;
        if (options_.early) {
            send(0x100, {1});
            send(0x7F9, {}); // a wake-up
            send(0x101, {2});
        }
        if (options_.debug_text)
            send(0x7F2, {'d', 'e', 'b', 'u', 'g'});
        const uint8_t command = d[0], sequence = d[1];
        if (command == options_.lose_first) {
            options_.lose_first = -1;
            return;
        }
        switch (command) {
        case 0: case 16: case 32:
            break;
        case 17:
            send(0x7FD, std::vector<uint8_t>(options_.boot_text.begin(), options_.boot_text.end()));
            break;
        case 2:
            answer(command, sequence, std::vector<uint8_t>(options_.firmware, options_.firmware + 5));
            break;
        case 80:
            answer(command, sequence, {options_.eeprom[d[2]]});
            break;
        case 81:
            options_.eeprom[d[2]] = d[3];
            answer(command, sequence, {});
            break;
        case 96:
            answer(command, sequence, {uint8_t(options_.power ? 0 : 1), uint8_t(options_.power ? 1 : 0)});
            break;
        default:
            answer(command, sequence, {});
            break;
        }
    }

    Options options_;
    platform::DeviceFile device_;
    platform::Event event_;
    uint8_t *queue_ = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--device" && value) options.device = argv[++i];
        else if (arg == "--silent") options.silent = true;
        else if (arg == "--stale") options.stale = true;
        else if (arg == "--status" && value) options.status = std::atoi(argv[++i]);
        else if (arg == "--firmware" && value) parse_bytes(argv[++i], options.firmware, 5);
        else if (arg == "--eeprom" && value) parse_bytes(argv[++i], options.eeprom + 16, 3);
        else if (arg == "--no-power") options.power = false;
        else if (arg == "--early") options.early = true;
        else if (arg == "--debug-text") options.debug_text = true;
        else if (arg == "--short") options.short_answers = true;
        else if (arg == "--boot-text" && value) options.boot_text = argv[++i];
        else if (arg == "--lose-first" && value) options.lose_first = std::atoi(argv[++i]);
        else if (arg == "--slave" && value && parse_slave(argv[i + 1], options)) ++i;
        else {
            std::fprintf(stderr, "linbox_cable: unknown switch %s\n", arg.c_str());
            return 2;
        }
    }
    Cable cable(options);
    if (!cable.open())
        return 1;
    cable.run();
    return 0;
}
