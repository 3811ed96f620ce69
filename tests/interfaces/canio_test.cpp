// The driver access layer without a driver: capability words, the records a
// frame is written as, the drivers' list in the registry and the virtual
// driver's registry entries.
#include "hw_test_support.h"
#include "recording_daemon.h"
#include "interfaces/hardware/buslib.h"
#include "interfaces/hardware/canio_device.h"
#include "interfaces/hardware/canio_driver.h"
#include "platform/device_transport.h"
#include "platform/registry.h"
#include "platform/service_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Drives the translation from the driver's capability bits to the library's capability word, first
// one bit at a time and then in combinations. The two layouts do not follow each other: driver bit
// 7 becomes 0x1 while driver bit 0 becomes 0x10, so the table has to be read pair by pair and
// can't be replaced by a shift.
TEST(Canio, CapabilityWordFromDriverBits)
{
    const std::pair<int, uint32_t> bits[] = {
        {7, 0x1},        {0, 0x10},       {3, 0x2},        {16, 0x4},        {17, 0x8},        {18, 0x40},
        {19, 0x80},      {20, 0x10000},   {21, 0x20000},   {22, 0x40000},    {23, 0x80000},    {24, 0x100000},
        {25, 0x200000},  {26, 0x400000},  {27, 0x800000},  {28, 0x1000000},  {29, 0x2000000},  {30, 0x4000000},
    };
    // One bit per call shows which pair is wrong when the mapping breaks. A test with all bits set
    // at once would not notice two swapped entries.
    for (const auto &[bit, capability] : bits)
        EXPECT_EQ(canio_capability_from_driver(1u << bit), capability) << bit;
    // The virtual driver's channel: bits 0, 1, 7, 18, 19, 20.
    EXPECT_EQ(canio_capability_from_driver(0x001C0083), 0x100D1u);
    // Driver bit 1 has no pair in the table and adds nothing to the word above: bits 0, 7, 18, 19
    // and 20 give 0x10 + 0x1 + 0x40 + 0x80 + 0x10000 = 0x100D1.
    EXPECT_EQ(canio_capability_from_driver(1u << 3), 0x2u);
    // Ties the numbers of the table to the named constants: bits 23 and 24 are 0x80000 and
    // 0x100000, and both must survive in one word.
    EXPECT_EQ(canio_capability_from_driver(1u << 23 | 1u << 24), buslib_capability::can_fd | buslib_capability::can_fd_non_iso);
    EXPECT_EQ(canio_capability_from_driver(1u << 30), buslib_capability::lin);
    // Bits without a counterpart are dropped and not passed through, so a driver that sets them
    // doesn't make up a capability.
    EXPECT_EQ(canio_capability_from_driver(1u << 31 | 1u << 2), 0u);
}

// Gives the bytes 1, 2, 3 ... up to count, which may be at most 64 for the pattern to hold. No
// byte is 0 and no two are alike, so a test can tell data from zero padding and notices a byte
// that has moved.
std::vector<uint8_t> data_bytes(unsigned count)
{
    std::vector<uint8_t> data(64);
    for (unsigned i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i + 1);
    // Cuts the full pattern down to the wanted length; a count above 64 would append zeros here
    // instead.
    data.resize(count);
    return data;
}

TEST(Canio, ClassicFramesAreOneRecord)
{
    using namespace vrbus::record;
    // Five records are the most a frame can need, 8 + 4 * 14 = 64 data bytes, so the buffer has
    // that size even where one record is expected. It starts uninitialised: the zeros checked
    // below have to be written by the encoder.
    uint8_t records[5 * kSize];
    const std::vector<uint8_t> data = data_bytes(8);

    ASSERT_EQ(buslib_encode_frame(0x1ABCDEF, data.data(), 8, buslib_msg::extended | buslib_msg::tx_request, records), 1);
    EXPECT_EQ(records[kKindAt], kTxFrame);
    // The identifier and the mark for the extended format share one word, so a reader has to mask
    // the mark off to get the identifier back.
    EXPECT_EQ(canio_get_u32(records + kIdAt), 0x1ABCDEFu | kExtendedId);
    EXPECT_EQ(records[kFlagsAt], kTxRequest);
    EXPECT_EQ(records[kLengthAt], 8);
    EXPECT_EQ(std::vector<uint8_t>(records + kDataAt, records + kDataAt + 8), data);
    for (int unused : {1, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(records[unused], 0) << unused;

    ASSERT_EQ(buslib_encode_frame(0x123, data.data(), 2, buslib_msg::standard | buslib_msg::remote
                                  | buslib_msg::wake_up | buslib_msg::transceiver_error, records), 1);
    // A standard identifier stands in the word bare, without the extended mark.
    EXPECT_EQ(canio_get_u32(records + kIdAt), 0x123u);
    EXPECT_EQ(records[kFlagsAt], kRemote | kWakeUp | kTransceiverError);
    // Each flag alone gives its own driver flag and no other.
    const std::pair<unsigned, uint8_t> single[] = {{buslib_msg::remote, kRemote},
                                                   {buslib_msg::wake_up, kWakeUp},
                                                   {buslib_msg::transceiver_error, kTransceiverError},
                                                   {buslib_msg::tx_request, kTxRequest},
                                                   {buslib_msg::tx_ack, kTxAcknowledge}};
    // The combined check above would still pass if two flags were exchanged, as their sum stays
    // the same. One flag per call rules that out.
    for (const auto &[flag, driver_flag] : single) {
        ASSERT_EQ(buslib_encode_frame(0x123, data.data(), 2, buslib_msg::standard | flag, records), 1) << flag;
        EXPECT_EQ(records[kFlagsAt], driver_flag) << flag;
    }

    // An error frame carries only its flag and no data.
    ASSERT_EQ(buslib_encode_frame(0, data.data(), 8, buslib_msg::error_frame | buslib_msg::remote, records), 1);
    // The remote flag given along with the error flag is dropped, and the length of 8 given by the
    // caller becomes 0, although a data pointer was passed.
    EXPECT_EQ(records[kFlagsAt], kErrorFrame);
    EXPECT_EQ(records[kLengthAt], 0);

    // The bit-rate switch belongs to CAN FD: a classic frame does not carry it.
    ASSERT_EQ(buslib_encode_frame(0x123, data.data(), 2, buslib_msg::standard | buslib_msg::bit_rate_switch, records),
              1);
    EXPECT_EQ(records[kFdFlagsAt], 0);
}

// A frame given without its data goes out with data bytes of 0.
TEST(Canio, FramesWithoutData)
{
    using namespace vrbus::record;
    // A length of 3 fits the first record; 20 leaves 12 bytes for a continuation, so the null
    // pointer is tried on both ways of filling a record.
    for (const unsigned length : {3u, 20u}) {
        SCOPED_TRACE(length);
        uint8_t records[5 * kSize];
        // The fill makes sure that the zeros found later come from the encoder and not from a
        // buffer that happened to be clear.
        std::memset(records, 0xAA, sizeof records);
        const int count = buslib_encode_frame(0x10, nullptr, length, buslib_msg::standard | buslib_msg::can_fd, records);
        ASSERT_EQ(count, length > 8 ? 2 : 1);
        // The length stays what the caller said even though no data came with it; only the bytes
        // are replaced by zeros.
        EXPECT_EQ(records[kLengthAt], length);
        // Compares up to the end of the record, so with length 3 the bytes after the third are
        // checked too.
        EXPECT_EQ(std::vector<uint8_t>(records + kDataAt, records + kSize), std::vector<uint8_t>(kSize - kDataAt, 0));
        if (count == 2) {
            EXPECT_EQ(std::vector<uint8_t>(records + kSize + kContinuationDataAt, records + 2 * kSize),
                      std::vector<uint8_t>(kSize - kContinuationDataAt, 0));
        }
    }
}

// The encoder returns -1 where it can't form a frame, so callers have to test the result before
// they use it as a record count.
TEST(Canio, WrongFramesAreRefused)
{
    uint8_t records[5 * vrbus::record::kSize];
    const std::vector<uint8_t> data = data_bytes(64);
    // A frame is either standard or extended; both flags at once contradict each other.
    EXPECT_EQ(buslib_encode_frame(1, data.data(), 4, buslib_msg::standard | buslib_msg::extended, records), -1);
    // 64 bytes is the upper limit with CAN FD, so 65 is the first length refused.
    EXPECT_EQ(buslib_encode_frame(1, data.data(), 65, buslib_msg::standard | buslib_msg::can_fd, records), -1);
    // More than 8 bytes need the CAN FD flag; an error frame's length is not sent.
    EXPECT_EQ(buslib_encode_frame(1, data.data(), 9, buslib_msg::standard, records), -1);
    // The remote flag gives no exemption from the limit of 8.
    EXPECT_EQ(buslib_encode_frame(1, data.data(), 9, buslib_msg::extended | buslib_msg::remote, records), -1);
    // Nine bytes without the CAN FD flag pass here, because an error frame is sent with length 0
    // whatever the caller gives.
    EXPECT_EQ(buslib_encode_frame(1, data.data(), 9, buslib_msg::error_frame, records), 1);
}

TEST(Canio, CanFdFramesAreRunsOfRecords)
{
    using namespace vrbus::record;
    struct Case
    {
        unsigned length;
        int records;
    };
    // The lengths sit at the edges where a record is added. 8 fills the first record, 9 spills one
    // byte over, 22 = 8 + 14 fills the continuation, 23 opens the next one, and 64 = 8 + 4 * 14
    // fills all five.
    for (const Case &c : {Case{8, 1}, Case{9, 2}, Case{20, 2}, Case{22, 2}, Case{23, 3}, Case{64, 5}}) {
        SCOPED_TRACE(c.length);
        uint8_t records[5 * kSize];
        std::memset(records, 0xAA, sizeof records); // what the buffer held before
        const std::vector<uint8_t> data = data_bytes(c.length);
        const unsigned flags = buslib_msg::standard | buslib_msg::can_fd | buslib_msg::bit_rate_switch;
        ASSERT_EQ(buslib_encode_frame(0x55, data.data(), c.length, flags, records), c.records);
        EXPECT_EQ(records[kKindAt], kTxFrame);
        EXPECT_EQ(records[kFlagsAt], kFdFrame);
        // The first record holds the length of the whole frame, not of its own share. A reader
        // takes from it how many continuations follow.
        EXPECT_EQ(records[kLengthAt], c.length);
        // The data runs on through the continuations, 8 + 14 + 14 ...
        std::vector<uint8_t> joined(records + kDataAt, records + kDataAt + 8);
        for (int r = 1; r < c.records; ++r) {
            const uint8_t *record = records + r * kSize;
            EXPECT_EQ(record[kKindAt], kContinuation);
            // Byte 3 is missing from this list on purpose: it holds the CAN FD flags, which are
            // checked for all records further down.
            for (int unused : {1, 2, 4, 5, 6, 7})
                EXPECT_EQ(record[unused], 0) << "record " << r << " byte " << unused;
            if (r == c.records - 1) { // the bytes after the frame's last
                // The number of data bytes in the last continuation. For 23 bytes in three records
                // it is (23 - 8) - 1 * 14 = 1, which leaves 13 bytes that must be 0. For 22 and 64
                // it is 14 and nothing is left to compare.
                const unsigned used = (c.length - 8) - (c.records - 2) * kContinuationBytes;
                EXPECT_EQ(std::vector<uint8_t>(record + kContinuationDataAt + used, record + kSize),
                          std::vector<uint8_t>(kContinuationBytes - used, 0));
            }
            joined.insert(joined.end(), record + kContinuationDataAt, record + kContinuationDataAt + kContinuationBytes);
        }
        // The bit-rate switch is repeated in the continuations, so the flag has to be set on the
        // whole run and not just on its first record.
        for (int r = 0; r < c.records; ++r)
            EXPECT_EQ(records[r * kSize + kFdFlagsAt], kBitRateSwitch) << "record " << r;
        // The loop appended full continuations with their padding; this cuts the padding off
        // before the comparison.
        joined.resize(c.length);
        EXPECT_EQ(joined, data);
    }

    // Without the bit-rate switch byte 3 stays 0.
    uint8_t records[5 * kSize];
    const std::vector<uint8_t> data = data_bytes(20);
    ASSERT_EQ(buslib_encode_frame(0x55, data.data(), 20, buslib_msg::standard | buslib_msg::can_fd, records), 2);
    EXPECT_EQ(records[kFdFlagsAt], 0);
    EXPECT_EQ(records[kSize + kFdFlagsAt], 0);
}

// Holds only while nothing in the process has initialised the library. The handle 0 is therefore
// one that was never given out.
TEST(Canio, HandleCallsBeforeInitialisation)
{
    EXPECT_EQ(buslibClose(0), buslibErrNotInitialized);
    EXPECT_EQ(buslibWrite(0, 1, nullptr, 0, buslib_msg::standard), buslibErrNotInitialized);
    // The 7 shows whether a failing call writes to its output. This call clears the value to 0,
    // while the channel data call below leaves its word alone; callers can't count on one
    // behaviour for both.
    uint32_t capability = 7;
    EXPECT_EQ(buslibChannelCapability(0, &capability), buslibErrParam);
    EXPECT_EQ(capability, 0u);
    // A null output pointer is reported as a parameter error and is not written through.
    EXPECT_EQ(buslibChannelCapability(0, nullptr), buslibErrParam);
    uint32_t word = 7;
    EXPECT_EQ(buslibGetChannelData(0, buslib_item::card_type, &word, sizeof word), buslibErrNotInitialized);
    EXPECT_EQ(word, 7u);
}

// A stand-in for the daemon on one connection: it takes the open and
// answers every control request with `reply_length` bytes of 0xAB.
class ShortReplyDaemon
{
public:
    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor has returned. When the socket can't be set up, no thread is started and
    // listening() tells the test.
    explicit ShortReplyDaemon(uint32_t reply_length)
    {
        using namespace platform::device_transport;
        // A sequenced-packet socket keeps message boundaries: one recv gives one whole request,
        // and the loop below needs no framing of its own.
        listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the last byte is left out of the copy, so the path stays
        // terminated even if it had to be cut.
        std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener_, 1) != 0)
            return;
        thread_ = std::thread([this, reply_length] {
            // One connection is taken and no other; a test can open a single device against this
            // daemon.
            const int connection = accept(listener_, nullptr, nullptr);
            uint8_t request[kRequestHeaderSize + 1024];
            // Ends when the client closes its side, as recv then returns 0. This is what lets the
            // thread finish.
            while (recv(connection, request, sizeof request, 0) > 0) {
                // The first word of a request tells its kind. Whatever isn't a control request,
                // such as the open, gets a success without payload.
                const bool control = canio_get_u32(request) == kOpIoctl;
                std::vector<uint8_t> reply(kReplyHeaderSize + (control ? reply_length : 0), 0xAB);
                canio_put_u32(reply.data(), 0); // success
                // The second header word must match the payload that follows, so the client sees a
                // well-formed reply that is merely shorter than it asked for.
                canio_put_u32(reply.data() + 4, control ? reply_length : 0);
                // Without MSG_NOSIGNAL a client that has already gone would end the test process
                // by SIGPIPE.
                send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            close(connection);
        });
    }
    // Joins before the listener is closed, since the thread uses it. The join waits for the client
    // to connect and close again, so a test has to close its device before this object goes out of
    // scope.
    ~ShortReplyDaemon()
    {
        if (thread_.joinable())
            thread_.join();
        close(listener_);
    }
    // A thread exists only if bind and listen succeeded, so its presence serves as the success
    // flag.
    bool listening() const { return thread_.joinable(); }

private:
    int listener_ = -1;
    std::thread thread_;
};

// A driver may answer the 324-byte channel information with fewer bytes; those
// are read in the older layout, which must not run past the 324 bytes kept.
TEST(Canio, ShortChannelInformationStaysInsideItsLayout)
{
    hw_test::PrivateDirectories dirs;
    // The four bytes placed behind the structure catch a copy that runs past its end: any 0xAB
    // found there came from the reply.
    struct
    {
        CanioChannelInfo info;
        uint8_t after[4] = {};
    } guarded;
    {
        // 323 is one byte under the full size, the longest answer that still counts as short and
        // so the one that presses hardest on the end of the layout.
        ShortReplyDaemon daemon(323);
        ASSERT_TRUE(daemon.listening());
        platform::DeviceFile device;
        ASSERT_EQ(device.open("vrbus0a.1"), 0);
        ASSERT_EQ(canio_get_channel_info(device, &guarded.info), 0);
        device.close();
    }
    EXPECT_EQ(guarded.info.raw[40], 0); // the four bytes the older layout lacks
    // The last byte of the layout was filled, so the copy is limited at the end and not cut off
    // early.
    EXPECT_EQ(guarded.info.raw[323], 0xAB);
    for (uint8_t byte : guarded.after)
        EXPECT_EQ(byte, 0);
}

// A map reply that reports success but passes no queue maps nothing and is no success.
TEST(Canio, MapReplyWithoutTheQueueIsAFailure)
{
    hw_test::PrivateDirectories dirs;
    ShortReplyDaemon daemon(4);
    ASSERT_TRUE(daemon.listening());
    platform::DeviceFile device;
    ASSERT_EQ(device.open("vrbus0a.1"), 0);
    // Starts as a pointer that isn't null, so the check below proves that the failing call cleared
    // it.
    void *address = &device;
    EXPECT_NE(device.map_rx_queue(&address), 0);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(device.rx_queue(), nullptr);
    // The wrapper sends a request of its own over the same connection and must come to the same
    // result, reported as a null pointer.
    EXPECT_EQ(canio_map_rx_queue(device), nullptr);
    device.close();
}

// Reads a recorded request as a list of 4-byte words for comparison with the expected numbers. One
// to three bytes left at the end are dropped, so a request whose length isn't a multiple of four
// would not show here.
std::vector<uint32_t> words_of(const std::vector<uint8_t> &bytes)
{
    std::vector<uint32_t> words;
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4)
        words.push_back(canio_get_u32(bytes.data() + at));
    return words;
}

// Builds a driver answer of the given size with the verdict in its fourth word and zeros
// elsewhere. Below 16 bytes there is no room for that word, and the argument has no effect.
std::vector<uint8_t> verdict(uint32_t word3, size_t size)
{
    std::vector<uint8_t> reply(size);
    if (size >= 16)
        canio_put_u32(reply.data() + 12, word3);
    return reply;
}

// The open mode goes as a 48-byte request (mode, action 1 "set"); the driver's
// verdict at byte 12 of its answer decides, and a short answer refuses.
TEST(Canio, OpenModeRequestAndVerdict)
{
    struct Case
    {
        std::vector<uint8_t> reply;
        int result;
    };
    // 16 bytes just reach the end of the verdict and are enough; 12 bytes stop right before it.
    // That last answer is all zeros, so it is refused for its length and not for its content.
    const Case cases[] = {{verdict(0, 48), 0}, {verdict(0, 16), 0}, {verdict(5, 48), -1}, {verdict(0, 12), -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply.size());
        hw_test::PrivateDirectories dirs;
        // A new daemon for each case keeps the recorded input free of requests from the case
        // before.
        hw_test::RecordingDaemon daemon;
        ASSERT_TRUE(daemon.listening());
        daemon.answer(vrbus::code::kSetOpenMode, c.reply);
        daemon.start();
        platform::DeviceFile device;
        ASSERT_EQ(device.open("vrbus0a.1"), 0);
        EXPECT_EQ(canio_set_open_mode(device, 2), c.result);
        device.close();
        // The request is looked at in the refused cases too: what is sent doesn't depend on the
        // answer.
        const std::vector<uint8_t> sent = daemon.input("vrbus0a.1", vrbus::code::kSetOpenMode);
        ASSERT_EQ(sent.size(), 48u);
        EXPECT_EQ(canio_get_u32(sent.data()), 2u);
        EXPECT_EQ(canio_get_u32(sent.data() + 4), 1u);
    }
}

// The values must arrive in the order of the arguments, one word each. The two requests have the
// same size of six words, and those without an argument, one for the classic timing and two for
// CAN FD, go out as 0.
TEST(Canio, BitTimingWords)
{
    hw_test::PrivateDirectories dirs;
    hw_test::RecordingDaemon daemon;
    ASSERT_TRUE(daemon.listening());
    daemon.start();
    platform::DeviceFile device;
    ASSERT_EQ(device.open("vrbus0a.1"), 0);
    EXPECT_EQ(canio_set_bit_timing(device, 500000, 5, 2, 1, 3), 0);
    EXPECT_EQ(canio_set_bit_timing_fd(device, 2000000, 7, 3, 2), 0);
    device.close();
    EXPECT_EQ(words_of(daemon.input("vrbus0a.1", vrbus::code::kSetChipParams)),
              (std::vector<uint32_t>{500000, 5, 2, 1, 3, 0}));
    EXPECT_EQ(words_of(daemon.input("vrbus0a.1", vrbus::code::kSetChipParamsFd)),
              (std::vector<uint32_t>{2000000, 7, 3, 2, 0, 0}));
}

// An older driver's 320-byte channel information: bytes 0-39 and 44-55 stand
// where the new layout has them, the capability word (52-55) whole.
TEST(Canio, OlderChannelInformationKeepsItsCapabilityWord)
{
    hw_test::PrivateDirectories dirs;
    hw_test::RecordingDaemon daemon;
    ASSERT_TRUE(daemon.listening());
    // Neighbouring bytes differ, so a field read from a shifted position gives another value. Byte
    // 52 holds 53 and byte 32 holds 33.
    std::vector<uint8_t> answer(vrbus::channel_info::kSize);
    for (size_t i = 0; i < answer.size(); ++i)
        answer[i] = uint8_t(i + 1);
    daemon.answer(vrbus::code::kGetChannelInfo, answer);
    daemon.start();
    platform::DeviceFile device;
    ASSERT_EQ(device.open("vrbus0a.1"), 0);
    CanioChannelInfo info;
    ASSERT_EQ(canio_get_channel_info(device, &info), 0);
    device.close();
    EXPECT_EQ(info.capability(), canio_get_u32(answer.data() + 52));
    EXPECT_EQ(info.channel_on_card(), canio_get_u32(answer.data() + 32));
    EXPECT_EQ(std::vector<uint8_t>(info.raw + 44, info.raw + 56), std::vector<uint8_t>(answer.begin() + 44, answer.begin() + 56));
}

// The user's name of a channel: asked for by the channel's number; a first
// word other than 0 says that none is stored.
TEST(Canio, UserChannelName)
{
    // The word is a status and not a flag for a name being there: 0 is the case with a name, 1 the
    // case without.
    for (const uint32_t stored : {0u, 1u}) {
        SCOPED_TRACE(stored);
        hw_test::PrivateDirectories dirs;
        hw_test::RecordingDaemon daemon;
        ASSERT_TRUE(daemon.listening());
        std::vector<uint8_t> reply(72);
        canio_put_u32(reply.data(), stored);
        // The text begins at byte 8 and its 10 characters are copied without a terminator; the
        // zeros of the 72-byte reply end it.
        std::memcpy(reply.data() + 8, "Left wheel", 10);
        daemon.answer(vrbus::code::kGetUserChannelName, reply);
        daemon.start();
        platform::DeviceFile device;
        ASSERT_EQ(device.open("vrbus0a.1"), 0);
        // Any text will do here. It shows that the caller's string is left untouched when no name
        // is stored, even though the reply holds one.
        std::string name = "before";
        EXPECT_EQ(canio_get_user_channel_name(device, 3, &name), stored == 0 ? 0 : -1);
        EXPECT_EQ(name, stored == 0 ? "Left wheel" : "before");
        device.close();
        const std::vector<uint8_t> sent = daemon.input("vrbus0a.1", vrbus::code::kGetUserChannelName);
        ASSERT_EQ(sent.size(), 72u);
        // The channel's number goes in the second word of the request, which has the same 72 bytes
        // as the reply.
        EXPECT_EQ(canio_get_u32(sent.data() + 4), 3u);
    }
}

// The clock set back by milliseconds, borrowing a second where the
// microseconds would go negative.
TEST(Canio, ClockAdjustment)
{
    struct Case
    {
        uint32_t seconds, microseconds;
        int milliseconds;
        uint32_t new_seconds, new_microseconds;
    };
    // In the second case 1500 ms are 1 s and 500000 us. 200000 - 500000 is negative, so a second
    // is borrowed: 10 - 1 - 1 = 8 s and 700000 us. The first case lands on exactly 0 us and must
    // not borrow, and 0 ms leaves the clock as it was.
    const Case cases[] = {
        {10, 500000, 1500, 9, 0},     {10, 200000, 1500, 8, 700000}, {10, 500000, 500, 10, 0},
        {10, 0, 999, 9, 1000},        {10, 700000, 0, 10, 700000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.milliseconds);
        hw_test::PrivateDirectories dirs;
        hw_test::RecordingDaemon daemon;
        ASSERT_TRUE(daemon.listening());
        std::vector<uint8_t> clock(8);
        // Seconds come first, then microseconds. The set request is compared in the same order.
        canio_put_u32(clock.data(), c.seconds);
        canio_put_u32(clock.data() + 4, c.microseconds);
        daemon.answer(vrbus::code::kGetClockOffset, clock);
        daemon.start();
        platform::DeviceFile device;
        ASSERT_EQ(device.open("vrbus0a.1"), 0);
        EXPECT_EQ(canio_adjust_clock(device, c.milliseconds), 0);
        device.close();
        EXPECT_EQ(words_of(daemon.input("vrbus0a.1", vrbus::code::kSetClockOffset)),
                  (std::vector<uint32_t>{c.new_seconds, c.new_microseconds}));
    }
}

// A clock that can't be read is not copied: the target keeps its own.
TEST(Canio, ClockCopyNeedsTheSourceClock)
{
    hw_test::PrivateDirectories dirs;
    hw_test::RecordingDaemon daemon;
    ASSERT_TRUE(daemon.listening());
    // The 8 is the size of the clock's two words, so the request the copy depends on fails.
    daemon.refuse(vrbus::code::kGetClockOffset, 8);
    daemon.start();
    platform::DeviceFile target, source;
    ASSERT_EQ(target.open("vrbus0a.1"), 0);
    ASSERT_EQ(source.open("vrbus0b.1"), 0);
    EXPECT_EQ(canio_copy_clock(target, source), -1);
    target.close();
    source.close();
    // The return value alone wouldn't show a target clock set from unread data. No set request may
    // appear for either device.
    for (const auto &request : daemon.requests())
        EXPECT_NE(request.second, vrbus::code::kSetClockOffset) << request.first;
}

// Connecting asks the source for its queue, as a 4-byte reference and, where
// the driver refuses that, as an 8-byte one, and hands it to the target.
TEST(Canio, ConnectWithAWideQueueReference)
{
    hw_test::PrivateDirectories dirs;
    hw_test::RecordingDaemon daemon;
    ASSERT_TRUE(daemon.listening());
    // Refuses the request by its size: 4 bytes fail, while the repeat with 8 bytes gets the answer
    // set in the next line.
    daemon.refuse(vrbus::code::kGetRxQueue, 4);
    daemon.answer(vrbus::code::kGetRxQueue, {1, 2, 3, 4, 5, 6, 7, 8});
    daemon.start();
    platform::DeviceFile target, source;
    ASSERT_EQ(target.open("vrbus0a.1"), 0);
    ASSERT_EQ(source.open("vrbus0b.1"), 0);
    EXPECT_EQ(canio_connect(target, source), 0);
    target.close();
    source.close();
    using Request = std::pair<std::string, uint32_t>;
    // The whole list is compared, so the order matters and an extra request fails the test: two
    // attempts on the source, then one hand-over to the target.
    EXPECT_EQ(daemon.requests(), (std::vector<Request>{{"vrbus0b.1", vrbus::code::kGetRxQueue},
                                                       {"vrbus0b.1", vrbus::code::kGetRxQueue},
                                                       {"vrbus0a.1", vrbus::code::kReuseRxQueue}}));
    // The reference is handed on byte for byte in the width that succeeded; cut to 4 bytes it
    // would no longer name the same queue.
    EXPECT_EQ(daemon.input("vrbus0a.1", vrbus::code::kReuseRxQueue), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Returns the whole file as it stands, white space included. A file that can't be opened gives an
// empty string.
std::string file_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DriverListTest : public ::testing::Test
{
protected:
    // Writes one driver entry below the given list. The driver name is optional; without it the
    // list falls back on the key's own name. The assertions leave only this helper when they fail,
    // and the calling test goes on.
    void add_driver(const std::string &list, const std::string &name, const std::vector<std::pair<const char *, uint32_t>> &numbers,
                    const char *driver_name = nullptr)
    {
        const std::string key = list + "\\" + name;
        ASSERT_EQ(registry.create_key(key), 0);
        for (const auto &number : numbers)
            ASSERT_EQ(registry.write_int(key, number.first, number.second), 0);
        if (driver_name) {
            ASSERT_EQ(registry.write_string(key, "DriverName", driver_name), 0);
        }
    }
    // Reads the list anew on every call, so a test can compare it before and after a change.
    static std::vector<std::string> device_names()
    {
        std::vector<std::string> names;
        for (const CanioChannelDevice &device : canio_read_channel_devices())
            names.push_back(device.name);
        return names;
    }

    // Stands before the registry because members are built in this order: the directories are in
    // place before the registry is constructed and go away after it.
    hw_test::PrivateDirectories dirs;
    platform::Registry registry;
    const std::string maker = "SOFTWARE\\VINDRA AB\\VIVOzozav 1.0\\Drivers";
    const std::string vector = "SOFTWARE\\VECTOR\\VIVOzozav 1.0\\Drivers";
};

TEST_F(DriverListTest, DevicesOfEveryDriverInRegistryOrder)
{
    add_driver(maker, "pcican", {{"MaxCards", 2}, {"ChannelsPerCard", 2}, {"TimerEligibility", 0}});
    // This entry must add no device at all, which the expected list shows by having nothing
    // between the two drivers.
    add_driver(maker, "skipped", {{"ignore", 1}});
    add_driver(vector, "vxl", {}, "VeryLongDriverNameX"); // defaults: 1 card, 5 channels
    // The names keep 15 characters, so the long driver name loses its end along with the card
    // number and channel letter, and its five devices look the same. The short one gives 2 cards *
    // 2 channels, 0a to 1b. The list written last comes first.
    EXPECT_EQ(device_names(), (std::vector<std::string>{"VeryLongDriverN", "VeryLongDriverN", "VeryLongDriverN",
                                                         "VeryLongDriverN", "VeryLongDriverN", "pcican0a", "pcican0b",
                                                         "pcican1a", "pcican1b"}));
    const std::vector<CanioChannelDevice> devices = canio_read_channel_devices();
    // No eligibility was stored for the first driver, so 1 is the default; the stored 0 of the
    // other must not be taken for a missing value.
    EXPECT_EQ(devices.front().timer_eligibility, 1);
    EXPECT_EQ(devices.back().timer_eligibility, 0);
}

TEST_F(DriverListTest, DemoEntriesAreVolatileAndOnlyWhatWasMadeIsRemoved)
{
    std::vector<std::string> made;
    ASSERT_EQ(canio_create_demo_registry_entries("vrbus", &made), 0);
    // Parents come before their children, and the keys above the driver's own are listed too, as
    // none of them existed.
    EXPECT_EQ(made, (std::vector<std::string>{"SOFTWARE\\VINDRA AB", "SOFTWARE\\VINDRA AB\\VIVOzozav 1.0", maker,
                                              maker + "\\vrbus"}));
    // Only the driver's name: the daemon serves its own number of channels,
    // and the list probes a card's usual five devices for them.
    EXPECT_EQ(device_names(), (std::vector<std::string>{"vrbus0a", "vrbus0b", "vrbus0c", "vrbus0d", "vrbus0e"}));
    uint32_t value = 0;
    EXPECT_FALSE(registry.read_int(maker + "\\vrbus", "ChannelsPerCard", &value));
    EXPECT_FALSE(registry.read_int(maker + "\\vrbus", "MaxCards", &value));
    std::string name;
    EXPECT_TRUE(registry.read_string(maker + "\\vrbus", "DriverName", &name));
    EXPECT_EQ(name, "vrbus");

    // Nothing reached the machine file: a new session has no virtual driver.
    platform::Registry next_session(platform::Registry::default_machine_file(), dirs.runtime_dir() + "/none.conf");
    // This registry shares the machine file but reads its volatile keys from a path nothing was
    // written to, so the driver could only turn up if it had been stored for good.
    EXPECT_FALSE(next_session.key_exists(maker + "\\vrbus"));

    // A second creation finds the keys there and makes none.
    std::vector<std::string> again;
    EXPECT_EQ(canio_create_demo_registry_entries("vrbus", &again), 0);
    EXPECT_TRUE(again.empty());
    // Removal goes by the list it is given. With an empty one it does nothing, so a caller that
    // made no keys can't take away those of another.
    canio_remove_demo_registry_entries(again);
    EXPECT_TRUE(registry.key_exists(maker + "\\vrbus"));
    canio_remove_demo_registry_entries(made);
    EXPECT_TRUE(device_names().empty());
    // The topmost key goes as well, since it was in the list of those made.
    EXPECT_FALSE(registry.key_exists("SOFTWARE\\VINDRA AB"));
}

// A maker key the user has, without the driver list below it: only the keys
// made go again, the user's stays with its values.
TEST_F(DriverListTest, AKeyThatWasThereIsNotCountedAsMade)
{
    ASSERT_EQ(registry.create_key("SOFTWARE\\VINDRA AB"), 0);
    ASSERT_EQ(registry.write_string("SOFTWARE\\VINDRA AB", "Owner", "user"), 0);
    std::vector<std::string> made;
    ASSERT_EQ(canio_create_demo_registry_entries("vrbus", &made), 0);
    // One key fewer than when the registry starts empty. The existing one is left out, and that is
    // what protects it in the removal.
    EXPECT_EQ(made, (std::vector<std::string>{"SOFTWARE\\VINDRA AB\\VIVOzozav 1.0", maker, maker + "\\vrbus"}));
    canio_remove_demo_registry_entries(made);
    std::string owner;
    EXPECT_TRUE(registry.read_string("SOFTWARE\\VINDRA AB", "Owner", &owner));
    EXPECT_EQ(owner, "user");
}

// Registry entries that can't be made load nothing: no service is made or started.
TEST_F(DriverListTest, NoVirtualDriverWithoutItsRegistryEntries)
{
    // The volatile keys can't be written: their lock is a folder.
    const std::string lock = dirs.runtime_dir() + "/volatile.conf.lock";
    // The result isn't checked, as the directory may be there already; if it is missing for
    // another reason, the next call fails and stops the test.
    mkdir(dirs.runtime_dir().c_str(), 0700);
    ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
    const std::string daemon = vyr_test::bin_dir().toStdString() + "/vrbus";
    EXPECT_EQ(canio_load_demo_driver(daemon.c_str(), "vrbus"), -10);
    // The entries have to be made before the service: after the failure neither a record nor a
    // running daemon is left to clean up.
    EXPECT_FALSE(platform::ServiceManager::instance().open_service("vrbus"));
    EXPECT_FALSE(platform::ServiceManager::is_running("vrbus"));
    // Unloading with nothing loaded is a success, so a caller may do it without remembering how
    // the load ended.
    EXPECT_EQ(canio_unload_demo_driver(), 0);
}

// A service record that names the daemon's file by another name starts the
// same daemon: it stays as it is.
TEST_F(DriverListTest, AServiceRecordNamingTheSameFileStays)
{
    const std::string daemon = vyr_test::bin_dir().toStdString() + "/vrbus";
    const std::string link = dirs.scratch_path("vrbus-link");
    // Two different paths now lead to one file. Comparing them as text would call the record
    // outdated and replace it.
    ASSERT_EQ(symlink(daemon.c_str(), link.c_str()), 0);
    platform::ServiceConfig recorded;
    recorded.name = "vrbus";
    recorded.display_name = "CAN-Demo Driver for Vyr";
    recorded.binary_path = link;
    // The record must exist before the load, which then has to decide whether to keep it.
    ASSERT_EQ(platform::ServiceManager::instance().create_service(recorded), 0);
    ASSERT_EQ(canio_load_demo_driver(daemon.c_str(), "vrbus"), 0);
    platform::ServiceConfig service;
    EXPECT_TRUE(platform::ServiceManager::instance().open_service("vrbus", &service));
    EXPECT_EQ(service.binary_path, link);
    // The load started the daemon, so the unload has to stop it; the check that follows makes sure
    // that it has.
    EXPECT_EQ(canio_unload_demo_driver(), 0);
    EXPECT_FALSE(platform::ServiceManager::is_running("vrbus"));
}

// A driver key the user stored stays as it is, and so do the keys beside it.
TEST_F(DriverListTest, AStoredDriverKeyIsLeftAsItIs)
{
    // Four channels differ from the default of five, so the device list shows whether the stored
    // numbers are still in use.
    add_driver(maker, "vrbus", {{"MaxCards", 1}, {"ChannelsPerCard", 4}});
    add_driver(maker, "pcican", {{"ChannelsPerCard", 1}});
    // Taken after both drivers are written. The comparison at the end covers the whole text, so
    // even a key rewritten with the same values in another form would be noticed.
    const std::string stored = file_text(platform::Registry::default_machine_file());
    std::vector<std::string> made;
    ASSERT_EQ(canio_create_demo_registry_entries("vrbus", &made), 0);
    // An empty list means that the removal below has nothing to act on, which keeps the user's key
    // in place.
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(device_names(), (std::vector<std::string>{"vrbus0a", "vrbus0b", "vrbus0c", "vrbus0d", "pcican0a"}));
    canio_remove_demo_registry_entries(made);
    EXPECT_EQ(file_text(platform::Registry::default_machine_file()), stored);
}

} // namespace
