// The driver access layer and the Vindra channel on the real vrbus daemon,
// which the provider starts for this program: opens and exclusivity across
// two processes, frames between two channels, and the reader of the receive
// queue on entries the test writes into the mapped queue itself.
#include "core/statistic_signal_record.h"
#include "hw_test_support.h"
#include "interfaces/hardware/buslib.h"
#include "interfaces/hardware/can_hw_channel_info.h"
#include "interfaces/hardware/can_hw_channel_vindra.h"
#include "platform/service_manager.h"
#include "platform/wait.h"
#include "test_paths.h"
#include "tests/common/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace vrbus::record;

// The daemon of this program, started by the provider before the tests and
// stopped by it after them. A peer process shares it and only opens the
// access layer.
class VirtualBusEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (hw_test::is_peer_process()) {
            ASSERT_EQ(buslibInitialize(), buslibOK);
            return;
        }
        dirs_ = std::make_unique<hw_test::PrivateDirectories>();
        CANhwProviderVindra *provider = hw_test::vindra_provider();
        ASSERT_NE(provider, nullptr);
        provider->set_program_directory(vyr_test::bin_dir());
        CANhwProviderList::global().initialize_all_providers();
        ASSERT_TRUE(platform::ServiceManager::instance().started_here("vrbus"));
        CANhwProviderList::global().enumerate_all_channels();
        ASSERT_EQ(CANhwChannelInfoList::global().find_channel_info("Virtual #1 (Channel 1)"), 0);
    }
    void TearDown() override
    {
        if (hw_test::is_peer_process())
            return;
        CANhwProviderList::global().uninitialize_all_providers();
        EXPECT_FALSE(platform::ServiceManager::is_running("vrbus"));
    }

private:
    std::unique_ptr<hw_test::PrivateDirectories> dirs_;
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new VirtualBusEnvironment);

// Run as a peer process: opens channel 0 with the flags of the environment,
// reports the result on the socket it was given and holds the handle until
// the socket closes. Disabled, so that a normal run leaves it out rather than
// counting it as skipped.
TEST(PeerProcess, DISABLED_HoldChannel)
{
    if (!hw_test::is_peer_process())
        GTEST_SKIP() << "runs only as the peer of another test";
    const int flags = std::atoi(std::getenv(hw_test::peer_variable));
    const int socket = std::atoi(std::getenv("VYR_HW_TEST_PEER_FD"));
    const int32_t handle = buslibOpen(0, flags);
    ASSERT_EQ(write(socket, &handle, sizeof handle), ssize_t(sizeof handle));
    char c;
    while (read(socket, &c, 1) > 0) {
    }
    if (handle >= 0)
        buslibClose(handle);
}

// Another process holding channel 0 open with given flags.
class Peer
{
public:
    explicit Peer(int flags)
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            return;
        socket_ = pair[0];
        fcntl(socket_, F_SETFD, FD_CLOEXEC);
        setenv(hw_test::peer_variable, std::to_string(flags).c_str(), 1);
        setenv("VYR_HW_TEST_PEER_FD", std::to_string(pair[1]).c_str(), 1);
        const std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=PeerProcess.DISABLED_HoldChannel";
        std::string also_disabled = "--gtest_also_run_disabled_tests";
        char *argv[] = {const_cast<char *>(self.c_str()), filter.data(), also_disabled.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        unsetenv(hw_test::peer_variable);
        unsetenv("VYR_HW_TEST_PEER_FD");
        close(pair[1]);
        pollfd answer{socket_, POLLIN, 0};
        if (pid_ > 0 && poll(&answer, 1, 20000) == 1 && read(socket_, &result_, sizeof result_) == sizeof result_)
            answered_ = true;
    }
    ~Peer()
    {
        if (socket_ >= 0)
            close(socket_); // the peer closes its handle and ends
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    bool answered() const { return answered_; }
    int32_t result() const { return result_; }

private:
    int socket_ = -1;
    pid_t pid_ = -1;
    bool answered_ = false;
    int32_t result_ = 0;
};

TEST(Buslib, OpenFlagsAndExclusivityAcrossProcesses)
{
    using namespace buslib_open;
    constexpr int none = -1; // no peer
    struct Case
    {
        const char *what;
        int peer_flags;
        int flags;
        int expected; // 0: a handle
    };
    const Case cases[] = {
        {"virtual channel without 0x20", none, 0, buslibErrNotUsable},
        {"capability 0x1 present", none, accept_virtual | require_capability, 0},
        {"exclusive", none, accept_virtual | exclusive, 0},
        {"no init access but init required", none, accept_virtual | no_init_access | require_init_access, buslibErrHeld},
        {"shared with a user", accept_virtual, accept_virtual, 0},
        {"shared without init access", accept_virtual, accept_virtual | no_init_access, 0},
        {"exclusive while another uses it", accept_virtual, accept_virtual | exclusive, buslibErrHeld},
        {"init access held by the other", accept_virtual, accept_virtual | require_init_access, buslibErrAccessDenied},
        {"held exclusively", accept_virtual | exclusive, accept_virtual, buslibErrHeld},
        {"override of exclusivity", accept_virtual | exclusive, accept_virtual | override_exclusive, 0},
        {"override, but init access held", accept_virtual | exclusive, accept_virtual | override_exclusive | exclusive,
         buslibErrAccessDenied},
        {"first free channel while one is held: the other", accept_virtual | exclusive, accept_virtual, 0},
        {"first free channel, exclusively, while one is held", accept_virtual | exclusive,
         accept_virtual | exclusive, 0},
        {"first free channel of none that is usable", none, 0, buslibErrNotUsable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Peer> peer;
        if (c.peer_flags != none) {
            peer = std::make_unique<Peer>(c.peer_flags);
            ASSERT_TRUE(peer->answered());
            ASSERT_GE(peer->result(), 0);
        }
        const int channel = std::string(c.what).rfind("first free", 0) == 0 ? -1 : 0;
        const int handle = buslibOpen(channel, c.flags);
        if (c.expected == 0) {
            EXPECT_GE(handle, 0);
        } else {
            EXPECT_EQ(handle, c.expected);
        }
        if (handle >= 0) {
            EXPECT_EQ(buslibClose(handle), buslibOK);
        }
    }
    // The first free channel is the first of the table: the other stays free.
    const int first = buslibOpen(-1, accept_virtual | exclusive);
    EXPECT_EQ(buslibOpen(0, accept_virtual), buslibErrHeld);
    const int second = buslibOpen(1, accept_virtual | exclusive);
    EXPECT_GE(second, 0);
    for (const int handle : {first, second})
        EXPECT_EQ(buslibClose(handle), buslibOK);
}

TEST(Buslib, ThirtyThirdOpenHasNoHandle)
{
    std::vector<int> handles;
    for (int i = 0; i < 32; ++i) {
        handles.push_back(buslibOpen(0, buslib_open::accept_virtual));
        ASSERT_GE(handles.back(), 0) << i;
    }
    EXPECT_EQ(buslibOpen(0, buslib_open::accept_virtual), buslibErrNoHandle);
    for (int handle : handles)
        EXPECT_EQ(buslibClose(handle), buslibOK);
    EXPECT_EQ(buslibClose(handles.front()), buslibErrInvalidHandle);
    EXPECT_EQ(buslibOpen(5, buslib_open::accept_virtual), buslibErrParam);
}

TEST(Buslib, WritesThatAreRefused)
{
    const int handle = buslibOpen(0, buslib_open::accept_virtual);
    ASSERT_GE(handle, 0);
    const uint8_t data[65] = {};
    EXPECT_EQ(buslibWrite(handle, 0x10, data, 2, buslib_msg::standard | buslib_msg::extended), buslibErrParam);
    EXPECT_EQ(buslibWrite(handle, 0x10, data, 65, buslib_msg::standard | buslib_msg::can_fd), buslibErrParam);
    EXPECT_EQ(buslibAccept(handle, 0, 1), buslibErrParam);
    EXPECT_EQ(buslibSetOutputMode(handle, 8), buslibErrOutputMode);
    EXPECT_EQ(buslibSetOutputMode(handle, 2), buslibErrParam);
    EXPECT_EQ(buslibIoControl(handle, 18, nullptr, 0), buslibErrParam);
    uint8_t level[4] = {};
    EXPECT_EQ(buslibIoControl(handle, buslib_ioctl::rx_queue_level, level, 3), buslibErrParam); // needs 4 bytes
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// A handle or a channel number out of range is refused before anything is
// looked up by it, on either side of the range.
TEST(Buslib, HandlesAndChannelsOutOfRange)
{
    const int closed = buslibOpen(0, buslib_open::accept_virtual);
    ASSERT_GE(closed, 0);
    ASSERT_EQ(buslibClose(closed), buslibOK);
    for (const int handle : {-1, -7, 32, 1000, closed}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(buslibBusOn(handle, false), buslibErrInvalidHandle);
        EXPECT_EQ(buslibBusOff(handle), buslibErrInvalidHandle);
        EXPECT_EQ(buslibClose(handle), buslibErrInvalidHandle);
        EXPECT_EQ(buslibSetBitTiming(handle, 500000, 5, 2, 1, 1, 0), buslibErrInvalidHandle);
        EXPECT_EQ(buslibSetBitTimingFd(handle, 2000000, 5, 2, 1), buslibErrInvalidHandle);
        long bitrate = 7;
        EXPECT_EQ(buslibGetBitTiming(handle, &bitrate, nullptr, nullptr, nullptr, nullptr, nullptr),
                  buslibErrInvalidHandle);
        EXPECT_EQ(bitrate, 7);
        EXPECT_EQ(buslibSetOutputMode(handle, 4), buslibErrInvalidHandle);
        int mode = 7;
        EXPECT_EQ(buslibGetOutputMode(handle, &mode), buslibErrInvalidHandle);
        EXPECT_EQ(mode, 7);
        EXPECT_EQ(buslibSetTransceiverMode(handle, 1, 0), buslibErrInvalidHandle);
        EXPECT_EQ(buslibAccept(handle, 0x100, 3), buslibErrInvalidHandle);
        uint8_t value = 1;
        EXPECT_EQ(buslibIoControl(handle, buslib_ioctl::tx_ack, &value, 1), buslibErrInvalidHandle);
        EXPECT_EQ(buslibWrite(handle, 0x100, &value, 1, buslib_msg::standard), buslibErrInvalidHandle);
        const BuslibFrame frame{0x100, &value, 1, buslib_msg::standard};
        unsigned written = 7;
        EXPECT_EQ(buslibWriteFrames(handle, &frame, 1, &written), buslibErrInvalidHandle);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(buslibRead(handle, nullptr, nullptr, nullptr, nullptr, nullptr), buslibErrInvalidHandle);
    }
    const int count = buslibChannelCount();
    for (const int channel : {-1, -2, count, count + 100}) {
        SCOPED_TRACE(channel);
        uint32_t capability = 7;
        EXPECT_EQ(buslibChannelCapability(channel, &capability), buslibErrParam);
        EXPECT_EQ(capability, 0u);
        uint8_t data[8] = {};
        EXPECT_EQ(buslibGetChannelData(channel, 1, data, sizeof data), buslibErrParam);
        if (channel != -1) {
            EXPECT_EQ(buslibOpen(channel, buslib_open::accept_virtual), buslibErrParam);
        }
    }
    uint8_t short_buffer[3] = {};
    EXPECT_EQ(buslibGetChannelData(0, 1, short_buffer, sizeof short_buffer), buslibErrParam);
}

TEST(Buslib, OpenAndCloseAfterAFailedWaitForTheGlobalLock)
{
    const int handle = buslibOpen(0, buslib_open::accept_virtual);
    ASSERT_GE(handle, 0);
    buslib_set_lock_timeout_ms(20);
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder([&] {
        std::lock_guard<std::timed_mutex> lock(buslib_global_lock());
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        cv.wait(l, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return held; });
    }
    EXPECT_EQ(buslibOpen(0, buslib_open::accept_virtual), buslibErrInternal);
    EXPECT_EQ(buslibInitialize(), buslibErrInternal);
    // Close goes on without the lock: the handle and its device go.
    EXPECT_EQ(buslibClose(handle), buslibOK);
    EXPECT_EQ(buslibClose(handle), buslibErrInvalidHandle);
    // Neither released the lock the other thread holds.
    EXPECT_FALSE(buslib_global_lock().try_lock());
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    buslib_set_lock_timeout_ms(5000);
    // The channel is free again: no user mark of the closed handle is left.
    const int exclusive = buslibOpen(0, buslib_open::accept_virtual | buslib_open::exclusive);
    EXPECT_GE(exclusive, 0);
    // Initialising again keeps what is open.
    EXPECT_EQ(buslibInitialize(), buslibOK);
    EXPECT_EQ(buslibClose(exclusive), buslibOK);
}

TEST(Buslib, ChannelData)
{
    char name[64] = {};
    ASSERT_EQ(buslibGetChannelData(0, buslib_item::display_name, name, sizeof name), buslibOK);
    EXPECT_STREQ(name, "Virtual #1 (Channel 1)");
    char shortened[8] = {};
    ASSERT_EQ(buslibGetChannelData(0, buslib_item::display_name, shortened, sizeof shortened), buslibOK);
    EXPECT_STREQ(shortened, "Virtual");
    uint32_t word = 0;
    ASSERT_EQ(buslibGetChannelData(0, buslib_item::capability, &word, sizeof word), buslibOK);
    EXPECT_EQ(word, 0x100D1u & 0x3FFFFu);
    EXPECT_EQ(buslibGetChannelData(0, buslib_item::card_type, &word, sizeof word), buslibOK);
    EXPECT_EQ(word, 1u);
    // The extended card information: item 11 its first two words, 18 and 19
    // its second and third (the virtual card's serial words are 0, the third word all ones).
    uint32_t words[2] = {7, 7};
    ASSERT_EQ(buslibGetChannelData(0, 11, words, sizeof words), buslibOK);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    ASSERT_EQ(buslibGetChannelData(0, 18, &word, sizeof word), buslibOK);
    EXPECT_EQ(word, 0u);
    ASSERT_EQ(buslibGetChannelData(0, 19, &word, sizeof word), buslibOK);
    EXPECT_EQ(word, 0xFFFFFFFFu);
    EXPECT_EQ(buslibGetChannelData(0, 12, &word, sizeof word), buslibErrParam); // needs 8 bytes
    EXPECT_EQ(buslibGetChannelData(0, 40, &word, sizeof word), buslibErrParam);
    EXPECT_EQ(buslibGetChannelData(0, buslib_item::card_type, nullptr, 4), buslibErrParam);
    EXPECT_EQ(buslibGetChannelData(buslibChannelCount(), buslib_item::card_type, &word, sizeof word), buslibErrParam);
}

// Reads the next frame of a handle, trying again while none is there.
int read_buslib_frame(int handle, long *id, void *data, unsigned *length, unsigned *flags, unsigned long *time)
{
    int result = buslibErrNoMsg;
    vyr_test::eventually([&] {
        result = buslibRead(handle, id, data, length, flags, time);
        return result != buslibErrNoMsg;
    });
    return result;
}

// Each output of a read is optional: a caller that wants only the data passes null for the rest.
TEST(Buslib, ReadWithoutTheOutputsItDoesNotWant)
{
    const int sender = buslibOpen(0, buslib_open::accept_virtual);
    const int receiver = buslibOpen(0, buslib_open::accept_virtual);
    ASSERT_GE(sender, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_EQ(buslibBusOn(sender, false), buslibOK);
    ASSERT_EQ(buslibBusOn(receiver, false), buslibOK);
    const uint8_t sent[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(buslibWrite(sender, 0x345, sent, 3, buslib_msg::standard), buslibOK);
    uint8_t data[8] = {};
    EXPECT_EQ(read_buslib_frame(receiver, nullptr, data, nullptr, nullptr, nullptr), buslibOK);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 3), std::vector<uint8_t>(sent, sent + 3));
    EXPECT_EQ(buslibClose(sender), buslibOK);
    EXPECT_EQ(buslibClose(receiver), buslibOK);
}

// Transmit acknowledgements switched from delivered back to not delivered:
// the driver still produces them (the queue fills), but a read skips them.
TEST(Buslib, AcknowledgementsNoLongerDeliveredAreSkipped)
{
    const int handle = buslibOpen(0, buslib_open::accept_virtual);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(buslibBusOn(handle, false), buslibOK);
    uint8_t delivered = 1, not_delivered = 0;
    ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::tx_ack, &delivered, 1), buslibOK);
    ASSERT_EQ(buslibIoControl(handle, buslib_ioctl::tx_ack, &not_delivered, 1), buslibOK);
    while (buslibRead(handle, nullptr, nullptr, nullptr, nullptr, nullptr) == buslibOK) {
    }
    ASSERT_EQ(buslibWrite(handle, 0x346, nullptr, 0, buslib_msg::standard), buslibOK);
    uint32_t level = 0;
    int asked = buslibOK;
    vyr_test::eventually([&] {
        asked = buslibIoControl(handle, buslib_ioctl::rx_queue_level, &level, sizeof level);
        return asked != buslibOK || level > 0;
    });
    ASSERT_EQ(asked, buslibOK);
    ASSERT_GT(level, 0u);
    long id = 0;
    EXPECT_EQ(buslibRead(handle, &id, nullptr, nullptr, nullptr, nullptr), buslibErrNoMsg) << std::hex << id;
    EXPECT_EQ(buslibClose(handle), buslibOK);
}

// Statistics reports as the callback receives them.
struct Report
{
    int32_t kind;
    uint32_t seconds, microseconds;
    int32_t value;
    bool operator==(const Report &o) const
    {
        return kind == o.kind && seconds == o.seconds && microseconds == o.microseconds && value == o.value;
    }
};

void PrintTo(const Report &r, std::ostream *os)
{
    *os << "{kind " << r.kind << ", " << r.seconds << " s " << r.microseconds << " us, " << r.value << "}";
}

void record_report(int32_t kind, void *context, uint32_t seconds, uint32_t microseconds, int32_t value)
{
    static_cast<std::vector<Report> *>(context)->push_back({kind, seconds, microseconds, value});
}

// A channel opened the way a CAN interface opens it, on the virtual channel 0.
std::unique_ptr<CANhwChannelVindra> open_channel(int own_index, std::vector<Report> *reports, bool fd = false,
                                                 bool bus_on = true)
{
    std::unique_ptr<CANhwChannel> made = CANhwChannelInfoList::global().make_channel(0);
    std::unique_ptr<CANhwChannelVindra> channel(static_cast<CANhwChannelVindra *>(made.release()));
    EXPECT_EQ(channel->set_notify_target(record_report, reports), canhwSuccess);
    if (fd) {
        EXPECT_EQ(channel->set_fd_mode(true, 0), canhwSuccess);
    }
    EXPECT_EQ(channel->open(false), canhwSuccess);
    EXPECT_EQ(channel->map_rx_queue(), canhwSuccess);
    EXPECT_EQ(channel->set_channel_index(own_index), canhwSuccess);
    EXPECT_EQ(channel->set_bus_params(500000, 5, 2, 1, 1, 0), canhwSuccess);
    EXPECT_EQ(channel->set_output_mode(false), canhwSuccess);
    EXPECT_EQ(channel->reset_clock(), canhwSuccess);
    if (bus_on) {
        EXPECT_EQ(channel->buson(), canhwSuccess);
        EXPECT_EQ(channel->enable_tx_ack(), canhwSuccess);
    }
    return channel;
}

// Reads the next frame, waiting on the channel's event while none is there.
CANhwStatus read_frame(CANhwChannel &channel, VyrCanMessage *message)
{
    platform::WaitHandle event;
    channel.get_event_handle(&event);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const CANhwStatus status = channel.read_can_message(message);
        if (status != canhwNoMessage)
            return status;
        platform::wait_any({event}, 250);
    }
    return canhwNoMessage;
}

VyrCanMessage message(uint32_t id, uint32_t flags, std::vector<uint8_t> data)
{
    VyrCanMessage m;
    m.id = id;
    m.flags = flags;
    m.dlc = uint8_t(data.size());
    std::copy(data.begin(), data.end(), m.data);
    return m;
}

TEST(VindraChannel, ClassicFramesFromOneChannelToAnother)
{
    std::vector<Report> reports;
    auto sender = open_channel(1, &reports);
    auto receiver = open_channel(2, &reports);

    VyrCanMessage standard = message(0x123, 0, {1, 2, 3});
    VyrCanMessage extended = message(0x1ABCDEF, VyrCanMessage::Extended, {9, 8, 7, 6, 5, 4, 3, 2});
    VyrCanMessage remote = message(0x7FF, VyrCanMessage::Remote, {});
    remote.dlc = 4;
    for (VyrCanMessage *m : {&standard, &extended, &remote})
        ASSERT_EQ(sender->write(*m), canhwSuccess);

    for (const VyrCanMessage *sent : {&standard, &extended, &remote}) {
        VyrCanMessage got;
        ASSERT_EQ(read_frame(*receiver, &got), canhwSuccess);
        EXPECT_EQ(got.id, sent->id);
        EXPECT_EQ(got.flags, sent->flags);
        EXPECT_EQ(got.dlc, sent->dlc);
        EXPECT_EQ(got.channel, 2);
        if (!(sent->flags & VyrCanMessage::Remote)) {
            EXPECT_EQ(std::vector<uint8_t>(got.data, got.data + got.dlc),
                      std::vector<uint8_t>(sent->data, sent->data + sent->dlc));
        }
    }
    // An extended frame goes as one despite an error frame's mark, and keeps its other marks.
    VyrCanMessage marked = message(0x1ABCDE0, VyrCanMessage::Extended | VyrCanMessage::ErrorFrame
                                                  | VyrCanMessage::Remote, {});
    ASSERT_EQ(sender->write(marked), canhwSuccess);
    VyrCanMessage got;
    ASSERT_EQ(read_frame(*receiver, &got), canhwSuccess);
    EXPECT_EQ(got.id, 0x1ABCDE0u);
    EXPECT_EQ(got.flags, uint32_t(VyrCanMessage::Extended | VyrCanMessage::Remote));

    // The sender sees its own frames as transmit acknowledgements.
    VyrCanMessage echo;
    ASSERT_EQ(read_frame(*sender, &echo), canhwSuccess);
    EXPECT_EQ(echo.id, 0x123u);
    EXPECT_EQ(echo.flags, uint32_t(VyrCanMessage::TxAck));
    EXPECT_EQ(echo.channel, 1);

    EXPECT_EQ(sender->busoff(), canhwSuccess);
    EXPECT_EQ(sender->close(), canhwSuccess);
    EXPECT_EQ(sender->busoff(), canhwErrorInvalidHandle);
}

// A channel opened again, or gone without a close, gives its handle back:
// afterwards all 32 handles of the access layer can be opened.
TEST(VindraChannel, AChannelOpenedAgainOrGoneGivesItsHandleBack)
{
    std::vector<Report> reports;
    auto keeper = open_channel(2, &reports, false, false); // so that the others have handles above 0
    for (int i = 0; i < 40; ++i) {
        auto channel = open_channel(1, &reports, false, false);
        EXPECT_EQ(channel->open(false), canhwSuccess) << i;
    }
    keeper.reset();
    std::vector<int> handles;
    for (int i = 0; i < 32; ++i) {
        handles.push_back(buslibOpen(0, buslib_open::accept_virtual));
        EXPECT_GE(handles.back(), 0) << i;
    }
    for (int handle : handles)
        buslibClose(handle);
}

// The handle a closed channel had goes to the next open: the closed
// channel no longer reaches it.
TEST(VindraChannel, AClosedChannelNoLongerReachesTheHandleItHad)
{
    std::vector<Report> reports;
    auto first = open_channel(1, &reports);
    EXPECT_EQ(first->close(), canhwSuccess);
    auto second = open_channel(2, &reports);
    EXPECT_EQ(first->busoff(), canhwErrorInvalidHandle);
    VyrCanMessage frame = message(0x123, 0, {1});
    EXPECT_EQ(first->write(frame), canhwErrorInvalidHandle) << "written on the second channel's handle";
}

// An extended acceptance filter passes the identifiers whose masked bits
// match its code, and leaves standard frames alone.
TEST(VindraChannel, TheExtendedAcceptanceFilterPassesItsCodeUnderItsMask)
{
    std::vector<Report> reports;
    auto sender = open_channel(1, &reports);
    auto receiver = open_channel(2, &reports);
    EXPECT_EQ(receiver->set_acceptance_ext(0x1000000, 0x1FFFFFF0), canhwSuccess);
    for (uint32_t id : {0x1000001u, 0x1000010u, 0x100000Fu}) {
        VyrCanMessage frame = message(id, VyrCanMessage::Extended, {1});
        ASSERT_EQ(sender->write(frame), canhwSuccess);
    }
    VyrCanMessage standard = message(0x10, 0, {2});
    ASSERT_EQ(sender->write(standard), canhwSuccess);
    std::vector<uint32_t> received;
    VyrCanMessage got;
    while (received.size() < 3 && read_frame(*receiver, &got) == canhwSuccess)
        received.push_back(got.id);
    EXPECT_EQ(received, (std::vector<uint32_t>{0x1000001u, 0x100000Fu, 0x10u}));
}

TEST(VindraChannel, WritesTheVirtualBusDoesNotCarry)
{
    std::vector<Report> reports;
    auto fd_channel = open_channel(1, &reports, true);
    // More than 8 bytes make an FD frame; the virtual bus carries classic frames only.
    // A classic channel sends none of them either, rather than their first 8 bytes.
    auto classic_channel = open_channel(3, &reports);
    for (CANhwChannelVindra *channel : {fd_channel.get(), classic_channel.get()}) {
        for (size_t length : {9, 20}) {
            VyrCanMessage long_frame = message(0x100, 0, std::vector<uint8_t>(length, 0xAB));
            EXPECT_EQ(channel->write(long_frame), canhwErrorWrongParameter) << length;
            EXPECT_EQ(long_frame.flags, uint32_t(VyrCanMessage::FdFrame)) << length;
        }
    }

    // A channel that is not on bus takes nothing: the transmit queue counts as full.
    auto off_bus = open_channel(2, &reports, false, false);
    VyrCanMessage classic = message(0x101, 0, {1});
    EXPECT_EQ(off_bus->write(classic), canhwErrorTxQueueFull);
}

// The CAN FD marks of a frame go out only from a channel opened for CAN FD:
// a classic channel sends a frame of up to 8 bytes as a classic one whatever
// its marks. The virtual bus refuses every frame that goes out as CAN FD.
TEST(VindraChannel, CanFdMarksGoOutOnlyFromAChannelOpenedForCanFd)
{
    std::vector<Report> reports;
    auto fd_channel = open_channel(1, &reports, true);
    auto classic_channel = open_channel(2, &reports);
    const struct {
        CANhwChannelVindra *channel;
        uint32_t id, flags;
        CANhwStatus result;
    } cases[] = {
        {classic_channel.get(), 0x100, VyrCanMessage::FdFrame, canhwSuccess},
        {classic_channel.get(), 0x100, VyrCanMessage::BitRateSwitch, canhwSuccess},
        {fd_channel.get(), 0x100, VyrCanMessage::FdFrame, canhwErrorWrongParameter},
        {fd_channel.get(), 0x100, VyrCanMessage::BitRateSwitch, canhwErrorWrongParameter},
        {fd_channel.get(), VyrCanMessage::BitRateSwitch, VyrCanMessage::Extended, canhwSuccess}, // an identifier bit is no mark
    };
    for (const auto &c : cases) {
        VyrCanMessage frame = message(c.id, c.flags, std::vector<uint8_t>(8, 0x11));
        EXPECT_EQ(c.channel->write(frame), c.result) << std::hex << c.id << " " << c.flags;
    }
}

// Frames written together go out in one call to the daemon, in order, up to
// the first that the bus refuses (here an FD frame, which goes alone).
TEST(VindraChannel, FramesWrittenTogetherGoOutInOrderUpToTheFirstRefused)
{
    std::vector<Report> reports;
    auto sender = open_channel(1, &reports, true);
    auto receiver = open_channel(2, &reports);
    std::vector<VyrCanMessage> frames = {message(0x201, 0, {1}), message(0x202, VyrCanMessage::Extended, {2, 2}),
                                         message(0x203, 0, std::vector<uint8_t>(20, 3)), message(0x204, 0, {4})};
    unsigned written = 99;
    EXPECT_EQ(sender->write_frames(frames.data(), unsigned(frames.size()), &written), canhwErrorWrongParameter);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(sender->write_frames(&frames[3], 1, &written), canhwSuccess);
    EXPECT_EQ(written, 1u);
    for (uint32_t id : {0x201u, 0x202u, 0x204u}) {
        VyrCanMessage got;
        ASSERT_EQ(read_frame(*receiver, &got), canhwSuccess);
        EXPECT_EQ(got.id, id);
    }
    VyrCanMessage extra;
    EXPECT_EQ(receiver->read_can_message(&extra), canhwNoMessage);
}

TEST(VindraChannel, FramesReadWithoutTheMappedQueue)
{
    std::vector<Report> reports;
    auto sender = open_channel(1, &reports);
    std::unique_ptr<CANhwChannel> receiver = CANhwChannelInfoList::global().make_channel(0);
    ASSERT_EQ(receiver->open(false), canhwSuccess);
    ASSERT_EQ(receiver->set_channel_index(2), canhwSuccess);
    ASSERT_EQ(receiver->buson(), canhwSuccess);

    VyrCanMessage standard = message(0x321, 0, {4, 5});
    ASSERT_EQ(sender->write(standard), canhwSuccess);
    VyrCanMessage got;
    got.time = 77; // left from an earlier frame
    got.time_fraction = 55;
    got.channel = 9;
    ASSERT_EQ(read_frame(*receiver, &got), canhwSuccess);
    EXPECT_EQ(got.id, 0x321u);
    EXPECT_EQ(got.time_fraction, 0);
    EXPECT_EQ(got.channel, 0);
    EXPECT_EQ(got.dlc, 2);
    EXPECT_EQ(got.flags, 0u); // no mark of a standard identifier that would read as "filtered"
    EXPECT_EQ(got.time, 0u);
    EXPECT_EQ(receiver->read_can_message(&got), canhwNoMessage);

    // Its own frames come back as acknowledgements once it asks for them.
    ASSERT_EQ(receiver->enable_tx_ack(), canhwSuccess);
    VyrCanMessage own = message(0x322, 0, {6});
    ASSERT_EQ(receiver->write(own), canhwSuccess);
    ASSERT_EQ(read_frame(*receiver, &got), canhwSuccess);
    EXPECT_EQ(got.id, 0x322u);
    EXPECT_EQ(got.flags, uint32_t(VyrCanMessage::TxAck));
    EXPECT_EQ(receiver->enable_timer_events(true), canhwSuccess);
    EXPECT_EQ(receiver->flush_rx_queue(), canhwSuccess);
}

// The calls that need the device answer without it on a channel never opened
// and on one closed after its queue was mapped: nothing reaches the device or
// the mapping the channel had.
TEST(VindraChannel, CallsWithoutTheDeviceAnswerWithoutIt)
{
    std::vector<Report> reports;
    std::unique_ptr<CANhwChannelVindra> closed = open_channel(1, &reports);
    ASSERT_EQ(closed->close(), canhwSuccess);
    std::unique_ptr<CANhwChannel> never_opened = CANhwChannelInfoList::global().make_channel(0);
    std::unique_ptr<CANhwChannelVindra> open = open_channel(2, &reports);
    for (CANhwChannel *channel : {static_cast<CANhwChannel *>(closed.get()), never_opened.get()}) {
        EXPECT_EQ(channel->lock_rx_queue(), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->unlock_rx_queue(), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->reset_clock(), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->request_statistic(0), canhwSuccess);
        EXPECT_EQ(channel->request_chip_state(0), canhwSuccess);
        VyrCanMessage got;
        EXPECT_EQ(channel->read_can_message(&got), canhwErrorInvalidHandle);
        bool silent = true;
        EXPECT_EQ(channel->get_output_mode(&silent), canhwErrorInvalidHandle);
        EXPECT_FALSE(silent);
        EXPECT_EQ(channel->get_output_mode(nullptr), canhwErrorInvalidHandle);
        platform::WaitHandle event{5, false};
        EXPECT_EQ(channel->get_event_handle(&event), canhwSuccess);
        EXPECT_LT(event.fd, 0);
        EXPECT_EQ(channel->get_event_handle(nullptr), canhwSuccess);
        EXPECT_EQ(channel->get_connection_handle(nullptr), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->get_transceiver_mode(nullptr), canhwSuccess);
        EXPECT_EQ(channel->set_channel_index(4), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->flush_rx_queue(), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->adjust_clock_offset(5), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->enable_timer_events(true), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->enable_tx_ack(), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->set_clock_offset(open.get()), canhwErrorInvalidHandle);
        EXPECT_EQ(open->set_clock_offset(channel), canhwErrorInvalidHandle);
        EXPECT_EQ(channel->connect_channel(nullptr), canhwErrorWrongParameter);
        EXPECT_EQ(channel->connect_channel(channel), canhwErrorWrongParameter);
        // A connection that fails leaves no link behind.
        EXPECT_EQ(channel->connect_channel(open.get()), canhwErrorDriverFailed);
        EXPECT_EQ(static_cast<CANhwChannelVindra *>(channel)->partner(), nullptr);
        EXPECT_EQ(open->connect_channel(channel), canhwErrorDriverFailed);
        EXPECT_EQ(open->partner(), nullptr);
        EXPECT_EQ(channel->close(), canhwSuccess);
    }
}

// The bit timing and the output mode set on a channel read back as set.
TEST(VindraChannel, BitTimingAndOutputModeReadBackAsSet)
{
    std::vector<Report> reports;
    auto channel = open_channel(1, &reports, false, false);
    ASSERT_EQ(channel->set_bus_params(250000, 13, 4, 3, 1, 0), canhwSuccess);
    long bitrate = 0;
    unsigned tseg1 = 0, tseg2 = 0, sjw = 0, samples = 0, sync_mode = 0;
    ASSERT_EQ(channel->get_bus_params(&bitrate, &tseg1, &tseg2, &sjw, &samples, &sync_mode), canhwSuccess);
    EXPECT_EQ(std::vector<long>({bitrate, long(tseg1), long(tseg2), long(sjw), long(samples)}),
              std::vector<long>({250000, 13, 4, 3, 1}));
    for (bool wanted : {true, false}) {
        ASSERT_EQ(channel->set_output_mode(wanted), canhwSuccess);
        bool silent = !wanted;
        EXPECT_EQ(channel->get_output_mode(&silent), canhwSuccess);
        EXPECT_EQ(silent, wanted);
    }
    int mode = 7;
    EXPECT_EQ(channel->get_transceiver_mode(&mode), canhwSuccess);
    EXPECT_EQ(mode, 0);
}

// A locked receive queue takes no frames: those sent meanwhile are gone, and
// the first frame after the unlock is the next one read.
TEST(VindraChannel, ALockedQueueTakesNoFramesUntilUnlocked)
{
    std::vector<Report> reports;
    auto sender = open_channel(1, &reports);
    auto receiver = open_channel(2, &reports);
    ASSERT_EQ(receiver->lock_rx_queue(), canhwSuccess);
    VyrCanMessage while_locked = message(0x301, 0, {1});
    ASSERT_EQ(sender->write(while_locked), canhwSuccess);
    ASSERT_EQ(receiver->unlock_rx_queue(), canhwSuccess);
    VyrCanMessage after = message(0x302, 0, {2});
    ASSERT_EQ(sender->write(after), canhwSuccess);
    VyrCanMessage got;
    ASSERT_EQ(read_frame(*receiver, &got), canhwSuccess);
    EXPECT_EQ(got.id, 0x302u);
}

// A channel opened and mapped but not on bus, so that only the test writes
// into its queue.
class QueueReaderTest : public ::testing::Test
{
protected:
    void open(bool fd)
    {
        channel = open_channel(3, &reports, fd, false);
        ASSERT_NE(channel->rx_queue(), nullptr);
        filler = std::make_unique<hw_test::QueueFiller>(channel->rx_queue());
    }
    std::vector<Report> reports;
    std::unique_ptr<CANhwChannelVindra> channel;
    std::unique_ptr<hw_test::QueueFiller> filler;
    VyrCanMessage got;
};

TEST_F(QueueReaderTest, TimesComeFromTenMicrosecondUnits)
{
    open(false);
    filler->frame(3, 123456, 0x10, 0, 1, 0);     // 1.23456 s
    filler->frame(3, 345678, 0x11 | kExtendedId, kRemote, 0, 0); // 3.45678 s
    filler->frame(3, 345699, 0x12, kTxAcknowledge | kOverrun | kErrorFrame | kWakeUp | kTransceiverError, 0, 0);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.time, 1234u);
    EXPECT_EQ(got.time_fraction, 56);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.time, 3456u);
    EXPECT_EQ(got.time_fraction, 78);
    EXPECT_EQ(got.id, 0x11u);
    EXPECT_EQ(got.flags, uint32_t(VyrCanMessage::Extended | VyrCanMessage::Remote));
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.time, 3456u);
    EXPECT_EQ(got.time_fraction, 99);
    EXPECT_EQ(got.flags, uint32_t(VyrCanMessage::TxAck | VyrCanMessage::HardwareOverrun | VyrCanMessage::ErrorFrame
                                  | VyrCanMessage::WakeUp | VyrCanMessage::TransceiverError));
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    // The drained queue is marked for the driver.
    EXPECT_NE(filler->word(vrbus::queue::kStatusAt) & vrbus::queue::kDrained, 0u);
    EXPECT_EQ(filler->word(vrbus::queue::kReadIndexAt), filler->word(vrbus::queue::kWriteIndexAt));

    // After a clock reset the time line starts again at the next entry.
    ASSERT_EQ(channel->reset_clock(), canhwSuccess);
    filler->frame(3, 100250, 0x13, 0, 0, 0);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.time, 1002u);
    EXPECT_EQ(got.time_fraction, 50);
}

TEST_F(QueueReaderTest, TimesGoOnAcrossTheWrapOfTheDriverClock)
{
    // The driver's 32-bit count of 10 µs wraps after about 11.9 hours.
    open(false);
    filler->frame(3, 4294900000u, 0x10, 0, 0, 0);          // 42949.00000 s
    filler->frame(3, 67296, 0x11, 0, 0, 0);                // 2^32 + 67296 units: 42950.34592 s
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.time, 42949000u);
    EXPECT_EQ(got.time_fraction, 0);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.time, 42950345u);
    EXPECT_EQ(got.time_fraction, 92);
}

TEST_F(QueueReaderTest, ClassicFrameEndsTheReadAndEntriesOfNoChannelAreDropped)
{
    open(true);
    filler->frame(9, 100, 0x20, 0, 8, 0);  // no channel has own index 9
    filler->frame(3, 200, 0x21, 0, 8, 10); // classic
    filler->frame(3, 300, 0x22, 0, 8, 20);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x21u);
    EXPECT_EQ(got.flags, 0u);
    EXPECT_EQ(got.data[0], 10);
    // The next entry is still there, untouched.
    EXPECT_EQ((filler->word(vrbus::queue::kWriteIndexAt) + filler->word(vrbus::queue::kCapacityAt)
               - filler->word(vrbus::queue::kReadIndexAt)) % filler->word(vrbus::queue::kCapacityAt), 1u);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x22u);
}

TEST_F(QueueReaderTest, CanFdFramesAreAssembledFromContinuations)
{
    open(true);
    // 20 bytes: a frame entry and one continuation; 64 bytes: four continuations.
    filler->frame(3, 100, 0x30, kFdFrame, 20, 1, kBitRateSwitch);
    filler->continuation(3, 9);
    filler->frame(3, 200, 0x31 | kExtendedId, kFdFrame, 64, 1, kErrorStateIndicator);
    for (int i = 0; i < 4; ++i)
        filler->continuation(3, uint8_t(9 + 14 * i));

    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x30u);
    EXPECT_EQ(got.dlc, 20);
    EXPECT_EQ(got.flags, uint32_t(VyrCanMessage::FdFrame | VyrCanMessage::BitRateSwitch));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(got.data[i], i + 1) << i;

    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.dlc, 64);
    EXPECT_EQ(got.flags, uint32_t(VyrCanMessage::Extended | VyrCanMessage::FdFrame
                                  | VyrCanMessage::ErrorStateIndicator));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(got.data[i], uint8_t(i + 1)) << i;
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
}

TEST_F(QueueReaderTest, BrokenRunsStayWithinTheRecord)
{
    open(true);
    // A continuation before any frame is dropped and shifts nothing.
    filler->continuation(3, 100);
    filler->frame(3, 100, 0x40, kFdFrame, 12, 1);
    filler->continuation(3, 9);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x40u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(got.data[i], i + 1) << i;

    // A length byte above 64 reads as 64; further continuations go nowhere.
    VyrCanMessage guarded[2];
    std::memset(static_cast<void *>(&guarded[1]), 0xEE, sizeof guarded[1]);
    filler->frame(3, 200, 0x41, kFdFrame, 200, 1);
    for (int i = 0; i < 6; ++i)
        filler->continuation(3, uint8_t(9 + 14 * i));
    ASSERT_EQ(channel->read_can_message(&guarded[0]), canhwSuccess);
    EXPECT_EQ(guarded[0].dlc, 64);
    EXPECT_EQ(guarded[0].data[63], 64);
    EXPECT_EQ(guarded[1].id, 0xEEEEEEEEu); // nothing written past the record
    // The loop ended at 64 bytes: the two surplus continuations are dropped by the next read.
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);

    // A frame whose continuations are not in the queue yet is read as far as it goes.
    filler->frame(3, 250, 0x46, kFdFrame, 20, 1);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x46u);

    // A frame cut short by another entry ends there; that entry stays for the next read.
    filler->frame(3, 300, 0x42, kFdFrame, 30, 1);
    filler->continuation(3, 9);
    filler->frame(3, 400, 0x43, 0, 1, 50);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x42u);
    EXPECT_EQ(got.data[21], 22);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x43u);
    EXPECT_EQ(got.data[0], 50);
}

// A frame entry stands alone on a channel not opened for CAN FD, and one
// without the CAN FD mark on a channel that is: a continuation after it adds
// nothing and is dropped.
TEST_F(QueueReaderTest, WithoutCanFdTheFrameEntryStandsAlone)
{
    for (const bool fd : {false, true}) {
        open(fd);
        filler->frame(3, 100, 0x50, fd ? 0 : kFdFrame, 20, 1);
        filler->continuation(3, 9);
        ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
        EXPECT_EQ(got.flags, 0u) << fd;
        EXPECT_EQ(got.dlc, 20) << fd;
        EXPECT_EQ(got.data[8], 0) << fd;
        EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage) << fd; // the continuation is dropped
    }
}

// A continuation gives the frame its 14 bytes and nothing of the entry after
// it, and a frame takes only the continuations its length needs.
TEST_F(QueueReaderTest, AContinuationAddsOnlyItsOwnBytes)
{
    open(true);
    filler->frame(3, 100, 0x44, kFdFrame, 12, 1);
    filler->continuation(3, 9);
    filler->continuation(3, 30); // surplus: dropped
    filler->frame(3, 200, 0x45, 0, 8, 0x70);
    std::memset(got.data, 0xEE, sizeof got.data); // left from an earlier frame
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x44u);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(got.data[i], i + 1) << i;
    for (int i = 22; i < VyrCanMessage::max_data; ++i)
        EXPECT_EQ(got.data[i], 0) << i;
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x45u);

    // A CAN FD frame of 8 bytes takes no continuation.
    filler->frame(3, 300, 0x47, kFdFrame, 8, 1);
    filler->continuation(3, 30); // surplus: dropped
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.id, 0x47u);
    EXPECT_EQ(got.data[8], 0);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
}

// CAN FD switched off again before the open: the channel reads as a classic one.
TEST_F(QueueReaderTest, CanFdSwitchedOffBeforeTheOpen)
{
    open(true);
    ASSERT_EQ(channel->set_fd_mode(false, 0), canhwSuccess);
    ASSERT_EQ(channel->open(false), canhwSuccess);
    ASSERT_EQ(channel->map_rx_queue(), canhwSuccess);
    ASSERT_EQ(channel->set_channel_index(3), canhwSuccess);
    hw_test::QueueFiller reopened(channel->rx_queue());
    reopened.frame(3, 100, 0x51, kFdFrame, 20, 1);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.flags, 0u);
}

// The modes of CAN FD that open a channel for CAN FD frames: ISO and non-ISO,
// and neither for a LIN open.
TEST_F(QueueReaderTest, TheFdModesThatOpenForCanFd)
{
    const struct {
        bool enable;
        int mode;
        bool lin;
        bool fd;
    } cases[] = {{true, 0, false, true}, {true, 1, false, true}, {true, 2, false, false},
                 {false, 0, false, false}, {false, 1, false, false}, {true, 0, true, false}};
    for (const auto &c : cases) {
        std::unique_ptr<CANhwChannel> made = CANhwChannelInfoList::global().make_channel(0);
        channel.reset(static_cast<CANhwChannelVindra *>(made.release()));
        ASSERT_EQ(channel->set_fd_mode(c.enable, c.mode), canhwSuccess);
        ASSERT_EQ(channel->open(c.lin), canhwSuccess);
        ASSERT_EQ(channel->map_rx_queue(), canhwSuccess);
        ASSERT_EQ(channel->set_channel_index(3), canhwSuccess);
        hw_test::QueueFiller queue(channel->rx_queue());
        queue.frame(3, 100, 0x53, kFdFrame, 20, 1);
        queue.continuation(3, 9);
        ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
        EXPECT_EQ(got.flags, c.fd ? uint32_t(VyrCanMessage::FdFrame) : 0u) << c.enable << c.mode << c.lin;
        EXPECT_EQ(got.data[19], c.fd ? 20 : 0) << c.enable << c.mode << c.lin;
    }
}

// Overruns the queue had when it was mapped are no frames this reader lost.
TEST_F(QueueReaderTest, LostFramesCountFromTheMapping)
{
    open(false);
    const auto set_overruns = [this](uint32_t count) {
        __atomic_store_n(reinterpret_cast<uint32_t *>(channel->rx_queue() + vrbus::queue::kOverrunCountAt), count,
                         __ATOMIC_RELEASE);
    };
    set_overruns(5);
    ASSERT_EQ(channel->map_rx_queue(), canhwSuccess); // mapped anew
    hw_test::QueueFiller mapped(channel->rx_queue());
    set_overruns(6);
    mapped.frame(3, 50, 0x51, 0, 1, 0); // the loss counts with the frame that carries its mark
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    uint32_t lost = 9;
    ASSERT_TRUE(channel->take_lost_frames(&lost));
    EXPECT_EQ(lost, 0u);
    set_overruns(7);
    mapped.frame(3, 100, 0x52, kOverrun, 1, 0);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    ASSERT_TRUE(channel->take_lost_frames(&lost));
    EXPECT_EQ(lost, 2u);
}

uint8_t *counters(hw_test::QueueFiller &filler, uint8_t type, uint32_t time, uint32_t a, uint32_t b, uint32_t c = 0,
                  uint16_t load = 0)
{
    uint8_t *entry = filler.add(type, 3, time);
    canio_put_u32(entry + 8, a);
    canio_put_u32(entry + 12, b);
    canio_put_u32(entry + 16, c);
    entry[20] = uint8_t(load);
    entry[21] = uint8_t(load >> 8);
    filler.commit();
    return entry;
}

// A channel opened again starts afresh: it owns no channel index until one is
// set, its time line starts at the next entry, its counters take new
// baselines and no frame lost before counts.
TEST_F(QueueReaderTest, AChannelOpenedAgainStartsAfresh)
{
    open(false);
    filler->frame(3, 500000, 0x60, kOverrun, 1, 0); // at 5 s
    __atomic_store_n(reinterpret_cast<uint32_t *>(channel->rx_queue() + vrbus::queue::kOverrunCountAt), 4u,
                     __ATOMIC_RELEASE);
    counters(*filler, kFrameCounters, 500000, 10, 5);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);

    ASSERT_EQ(channel->open(false), canhwSuccess);
    ASSERT_EQ(channel->map_rx_queue(), canhwSuccess);
    hw_test::QueueFiller reopened(channel->rx_queue());
    for (uint8_t index : {3, 0})
        reopened.frame(index, 600000, 0x61, 0, 1, 0);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage) << "an entry of index " << int(got.channel);

    ASSERT_EQ(channel->set_channel_index(3), canhwSuccess);
    reports.clear();
    reopened.frame(3, 100000, 0x62, 0, 1, 0); // at 1 s of the new time line
    counters(reopened, kFrameCounters, 100000, 20, 5);
    ASSERT_EQ(channel->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.time, 1000u);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    EXPECT_EQ(reports, (std::vector<Report>{{canhwStatBusLoad, 1, 0, 0}})) << "a baseline, not a count";
    uint32_t lost = 9;
    ASSERT_TRUE(channel->take_lost_frames(&lost));
    EXPECT_EQ(lost, 0u);
}

TEST_F(QueueReaderTest, StatisticsWithBaselinesAndRates)
{
    open(false);
    // First reports at 1.5 s: baselines; only the bus load is reported.
    counters(*filler, kFrameCounters, 150000, 10, 5, 2, 123);
    counters(*filler, kExtFrameCounters, 150000, 0, 0); // a baseline of no frame is a baseline too
    // Second reports at 3.5 s: counts since the first, and the rate over 2 s.
    counters(*filler, kFrameCounters, 350000, 110, 25, 6, 456);
    counters(*filler, kExtFrameCounters, 350000, 27, 23);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    const std::vector<Report> expected = {
        {canhwStatBusLoad, 1, 500000, 1230},
        {canhwStatBusLoad, 3, 500000, 4560},
        {canhwStatStdFrames, 3, 500000, 120},
        {canhwStatErrorFrames, 3, 500000, 4},
        {canhwStatExtFrames, 3, 500000, 50},
        {canhwStatFrameRate, 3, 500000, 85}, // (120 + 50) frames in 2000 ms
    };
    EXPECT_EQ(reports, expected);

    // A pair 1 ms later gives the rate over that millisecond.
    reports.clear();
    counters(*filler, kFrameCounters, 350100, 111, 25, 6, 0);
    counters(*filler, kExtFrameCounters, 350100, 27, 23);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (Report{canhwStatFrameRate, 3, 501000, 1000}));

    // Reports of different times give no rate; nor does a pair more than
    // 500 s after the last rate.
    reports.clear();
    counters(*filler, kFrameCounters, 400000, 120, 25, 6, 0);
    counters(*filler, kExtFrameCounters, 50400000, 27, 23);
    counters(*filler, kFrameCounters, 50400000, 120, 25, 6, 0);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    ASSERT_FALSE(reports.empty());
    for (const Report &r : reports)
        EXPECT_NE(r.kind, canhwStatFrameRate);

    // The last rate was at 504 s: a pair 499.999 s later gives a rate, one 500 s after that none.
    for (const auto &[units, rated] : {std::pair{100399900u, true}, std::pair{150399900u, false}}) {
        reports.clear();
        counters(*filler, kFrameCounters, units, 120, 25, 6, 0);
        counters(*filler, kExtFrameCounters, units, 27, 23);
        EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().kind == canhwStatFrameRate, rated) << units;
    }
}

// Reports of the extended frames before the first of the standard ones give
// no rate: the first pair is the baseline.
TEST_F(QueueReaderTest, AnExtendedReportBeforeTheStandardOneGivesNoRate)
{
    open(false);
    counters(*filler, kExtFrameCounters, 150000, 7, 3);
    counters(*filler, kFrameCounters, 150000, 10, 5, 2, 0);
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    EXPECT_EQ(reports, (std::vector<Report>{{canhwStatBusLoad, 1, 500000, 0}}));
}

TEST_F(QueueReaderTest, ChipStates)
{
    open(false);
    // The chip's state and the bus state the status signal names.
    const std::pair<uint8_t, std::string> states[] = {
        {1, "BUSOFF"}, {2, "PASSIVE"}, {4, "WARNING"}, {6, "PASSIVE"}, {8, "ACTIVE"}};
    for (const auto &state : states) {
        uint8_t *entry = filler->add(kChipState, 3, 150000);
        entry[8] = state.first;
        entry[9] = 17;
        entry[10] = 42;
        filler->commit();
    }
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    ASSERT_EQ(reports.size(), 15u);
    for (size_t i = 0; i < 5; ++i) {
        const Report status = reports[3 * i];
        EXPECT_EQ(status, (Report{canhwStatBusStatus, 1, 500000, status.value}));
        const char *name = bus_state_name(status.value);
        EXPECT_EQ(name ? name : "", states[i].second);
        EXPECT_EQ(reports[3 * i + 1], (Report{canhwStatTxErrorCounter, 1, 500000, 17}));
        EXPECT_EQ(reports[3 * i + 2], (Report{canhwStatRxErrorCounter, 1, 500000, 42}));
    }
}

// Reports carry the entry's time as seconds and microseconds: a whole second
// is the next second with 0 microseconds.
TEST_F(QueueReaderTest, ReportTimesSplitIntoSecondsAndMicroseconds)
{
    open(false);
    const struct {
        uint32_t units; // of 10 µs
        uint32_t seconds, microseconds;
    } cases[] = {{99999, 0, 999990}, {100000, 1, 0}, {100001, 1, 10}, {200000, 2, 0}, {350000, 3, 500000},
                 // across the wrap of the driver's 32-bit count: 2^32 + 67296 units
                 {4294900000u, 42949, 0}, {67296, 42950, 345920}};
    for (const auto &c : cases) {
        uint8_t *entry = filler->add(kChipState, 3, c.units);
        entry[8] = 8;
        filler->commit();
    }
    EXPECT_EQ(channel->read_can_message(&got), canhwNoMessage);
    ASSERT_EQ(reports.size(), 3 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(reports[3 * i].seconds, cases[i].seconds) << cases[i].units;
        EXPECT_EQ(reports[3 * i].microseconds, cases[i].microseconds) << cases[i].units;
    }
}

TEST(VindraChannel, ConnectedChannelsFollowTheirPartner)
{
    std::vector<Report> partner_reports, connected_reports;
    auto partner = open_channel(4, &partner_reports, false, false);
    std::unique_ptr<CANhwChannel> made = CANhwChannelInfoList::global().make_channel(0);
    std::unique_ptr<CANhwChannelVindra> connected(static_cast<CANhwChannelVindra *>(made.release()));
    connected->set_notify_target(record_report, &connected_reports);
    ASSERT_EQ(connected->open(false), canhwSuccess);
    EXPECT_EQ(connected->connect_channel(nullptr), canhwErrorWrongParameter);
    ASSERT_EQ(connected->connect_channel(partner.get()), canhwSuccess);
    ASSERT_EQ(connected->set_channel_index(5), canhwSuccess);
    EXPECT_EQ(connected->set_clock_offset(partner.get()), canhwSuccess);
    EXPECT_EQ(connected->partner(), partner.get());

    // The partner's reader serves entries of the connected channel.
    hw_test::QueueFiller filler(partner->rx_queue());
    filler.frame(5, 100, 0x60, 0, 1, 0);
    uint8_t *chip = filler.add(kChipState, 5, 100);
    chip[8] = 8;
    filler.commit();
    VyrCanMessage got;
    ASSERT_EQ(partner->read_can_message(&got), canhwSuccess);
    EXPECT_EQ(got.channel, 5);
    EXPECT_EQ(partner->read_can_message(&got), canhwNoMessage);
    EXPECT_EQ(connected_reports.size(), 3u);
    EXPECT_TRUE(partner_reports.empty());

    // The partner closes: the connected channel keeps no reference to it.
    partner.reset();
    EXPECT_EQ(connected->partner(), nullptr);
    EXPECT_EQ(connected->close(), canhwSuccess);
}

// Channels connected to one partner leave it from the middle, the head and
// the tail of its list, and one connects after them: the partner's reader
// serves each channel that is still connected, and only those.
TEST(VindraChannel, ConnectedChannelsLeaveFromAnyPlaceOfTheList)
{
    std::vector<Report> partner_reports;
    auto partner = open_channel(4, &partner_reports, false, false);
    std::map<int, std::vector<Report>> reports;
    std::map<int, std::unique_ptr<CANhwChannelVindra>> connected;
    const auto join = [&](int index) {
        EXPECT_EQ(connected[index]->open(false), canhwSuccess);
        EXPECT_EQ(connected[index]->connect_channel(partner.get()), canhwSuccess);
        EXPECT_EQ(connected[index]->set_channel_index(index), canhwSuccess);
    };
    const auto connect = [&](int index) {
        std::unique_ptr<CANhwChannel> made = CANhwChannelInfoList::global().make_channel(0);
        connected[index].reset(static_cast<CANhwChannelVindra *>(made.release()));
        connected[index]->set_notify_target(record_report, &reports[index]);
        join(index);
    };
    const auto leave = [&](int index) {
        EXPECT_EQ(connected[index]->close(), canhwSuccess);
        EXPECT_EQ(connected[index]->partner(), nullptr);
        connected.erase(index);
    };
    // A chip state for each index; the channels that got its three reports.
    hw_test::QueueFiller filler(partner->rx_queue());
    const auto served = [&](std::vector<int> indexes) {
        for (auto &[index, got] : reports)
            got.clear();
        for (int index : indexes) {
            uint8_t *chip = filler.add(kChipState, uint8_t(index), 100);
            chip[8] = 8;
            filler.commit();
        }
        VyrCanMessage got;
        EXPECT_EQ(partner->read_can_message(&got), canhwNoMessage);
        std::vector<int> reached;
        for (const auto &[index, got_reports] : reports)
            if (got_reports.size() == 3)
                reached.push_back(index);
        return reached;
    };
    for (int index : {5, 6, 7})
        connect(index);
    EXPECT_EQ(served({5, 6, 7}), (std::vector<int>{5, 6, 7}));
    leave(6); // the middle
    EXPECT_EQ(served({5, 6, 7}), (std::vector<int>{5, 7}));
    // The head leaves and joins again, at the end.
    EXPECT_EQ(connected[5]->close(), canhwSuccess);
    EXPECT_EQ(connected[5]->partner(), nullptr);
    EXPECT_EQ(served({5, 7}), (std::vector<int>{7}));
    join(5);
    EXPECT_EQ(served({5, 7}), (std::vector<int>{5, 7}));
    leave(5); // the tail
    EXPECT_EQ(served({5, 7}), (std::vector<int>{7}));
    connect(8);
    EXPECT_EQ(served({7, 8}), (std::vector<int>{7, 8}));
    leave(7);
    leave(8);
    EXPECT_EQ(served({7, 8}), (std::vector<int>{}));
    connect(9);
    EXPECT_EQ(served({9}), (std::vector<int>{9}));
    leave(9);

    // The partner closes: none of the channels connected to it keeps a
    // reference to it, and opened again it serves none of them.
    for (int index : {10, 11, 12})
        connect(index);
    ASSERT_EQ(partner->close(), canhwSuccess);
    for (const auto &[index, channel] : connected)
        EXPECT_EQ(channel->partner(), nullptr) << index;
    ASSERT_EQ(partner->open(false), canhwSuccess);
    ASSERT_EQ(partner->map_rx_queue(), canhwSuccess);
    ASSERT_EQ(partner->set_channel_index(4), canhwSuccess);
    filler = hw_test::QueueFiller(partner->rx_queue());
    EXPECT_EQ(served({10, 11, 12}), (std::vector<int>{}));
    // One of them connected anew takes none of its former neighbours along.
    EXPECT_EQ(connected[11]->connect_channel(partner.get()), canhwSuccess);
    EXPECT_EQ(served({10, 11, 12}), (std::vector<int>{11}));
}

// Reports counted for a waiting test thread.
struct ReportCounter
{
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

void count_report(int32_t, void *context, uint32_t, uint32_t, int32_t)
{
    auto *counter = static_cast<ReportCounter *>(context);
    std::lock_guard<std::mutex> lock(counter->mutex);
    ++counter->count;
    counter->changed.notify_all();
}

TEST(VindraChannel, ConnectedChannelsStopWhileThePartnerReads)
{
    // A connected channel has no reader of its own: its entries and its
    // callback are served by the partner's realtime thread, which goes on
    // reading while the connected channel stops, clears its callback and is
    // deleted on the GUI thread.
    std::vector<Report> partner_reports;
    auto partner = open_channel(4, &partner_reports, false, false);
    hw_test::QueueFiller filler(partner->rx_queue());
    // The partner's realtime thread: chip-state entries for own index 5, read at once.
    struct Reader
    {
        std::atomic<bool> done{false};
        std::thread thread;
        ~Reader()
        {
            done = true;
            thread.join();
        }
    } reader;
    reader.thread = std::thread([&] {
        VyrCanMessage got;
        while (!reader.done) {
            uint8_t *chip = filler.add(kChipState, 5, 100);
            chip[8] = 8;
            filler.commit();
            partner->read_can_message(&got);
        }
    });
    ReportCounter counter;
    const auto reports_so_far = [&] {
        std::lock_guard<std::mutex> lock(counter.mutex);
        return counter.count;
    };
    for (int round = 0; round < 10; ++round) {
        std::unique_ptr<CANhwChannel> connected = CANhwChannelInfoList::global().make_channel(0);
        connected->set_notify_target(count_report, &counter);
        ASSERT_EQ(connected->open(false), canhwSuccess);
        ASSERT_EQ(connected->connect_channel(partner.get()), canhwSuccess);
        const int before = reports_so_far();
        ASSERT_EQ(connected->set_channel_index(5), canhwSuccess);
        // Its set-up goes on while the partner's thread serves its entries.
        ASSERT_EQ(connected->reset_clock(), canhwSuccess);
        {
            std::unique_lock<std::mutex> lock(counter.mutex);
            ASSERT_TRUE(counter.changed.wait_for(lock, vyr_test::patience, [&] { return counter.count > before; }));
        }
        // The stop of a connected channel, while the partner reads on.
        connected->set_notify_target(nullptr, nullptr);
        const int cleared = reports_so_far();
        connected->close();
        connected.reset();
        EXPECT_EQ(reports_so_far(), cleared) << "a report after the callback was cleared";
    }
    EXPECT_TRUE(partner_reports.empty());
}

// A channel of some other provider.
class ForeignChannel : public CANhwChannelVindra
{
public:
    ForeignChannel() : CANhwChannelVindra(0, 0) {}
    const void *provider_data() override { return this; }
};

TEST(VindraChannel, ChannelsOfAnotherProvider)
{
    std::vector<Report> reports;
    auto channel = open_channel(6, &reports, false, false);
    ForeignChannel foreign;
    EXPECT_EQ(channel->set_clock_offset(&foreign), canhwErrorIncompatibleHardware);
    EXPECT_EQ(channel->connect_channel(&foreign), canhwErrorIncompatibleHardware);
    EXPECT_EQ(channel->set_clock_offset(nullptr), canhwErrorWrongParameter);
    EXPECT_EQ(channel->driver_send_block(1, 2, 3), canhwErrorNotImplemented);
    EXPECT_EQ(channel->adjust_clock_offset(1500), canhwSuccess);
}

TEST(VindraChannel, StatusOfAccessLayerResults)
{
    const std::pair<int, CANhwStatus> cases[] = {
        {0, canhwSuccess}, {-1, canhwErrorWrongParameter}, {-2, canhwNoMessage}, {-3, canhwErrorDeviceNotFound},
        {-5, canhwErrorNoHardware}, {-9, canhwErrorOutOfHandles}, {-13, canhwErrorTxQueueFull},
        {-24, canhwErrorDriverFailed}, {-30, canhwErrorInternalError}, {-31, canhwErrorAccessDenied},
        {-4, canhwErrorOutOfMemory}, {-7, canhwErrorTimeout}, {-8, canhwErrorNotInitialized},
        {-10, canhwErrorInvalidHandle}, {-12, canhwErrorDriverModeNotSupported}, {-15, canhwErrorHardwareFailed},
        {-16, canhwErrorDllLoadFailed}, {-17, canhwErrorDllVersion}, {-18, canhwErrorDllInitFailed},
        {-23, canhwErrorDriverLoadFailed}, {-28, canhwErrorRegistryFailed}, {-29, canhwErrorReserved},
        {-6, canhwErrorInternalError}, {-14, canhwErrorInternalError},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CANhwChannelVindra::status_from_result(c.first), c.second) << c.first;
}

} // namespace
