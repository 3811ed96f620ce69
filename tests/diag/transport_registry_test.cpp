// The registry of transport protocols and the channel around a protocol.
#include "diag/transport/iso_tp_protocol.h"
#include "diag/transport/ivlan_protocol.h"
#include "diag/transport/j1939_tp_protocol.h"
#include "diag/transport/transport_channel.h"
#include "diag/transport/transport_protocol_type.h"
#include "diag/transport/vwtp20_protocol.h"
#include "tests/common/eventually.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

class SilentChannel : public TransportChannel
{
public:
    using TransportChannel::TransportChannel;
    void on_packet_received() override {}
    void on_packet_transmitted() override {}
    int send_frame(uint32_t, const uint8_t *, int) override
    {
        ++frames;
        return 0;
    }
    void report_error(const char *) override {}
    int frames = 0;
};

class TimedChannel : public SilentChannel
{
public:
    TimedChannel(TimerWheel *wheel, const char *protocol)
        : SilentChannel(0x7E8, 0x7E0, protocol, "channel"), m_wheel(wheel)
    {}
    TimerWheel *timer_service() const override { return m_wheel; }

private:
    TimerWheel *m_wheel;
};

// An owner whose channel lives on another thread: a timer that fires is
// marked due and its handler waits for run_due_timers.
class MarkingChannel : public TimedChannel
{
public:
    using TimedChannel::TimedChannel;
    void timer_due() override {}
};

// Whether the thread of that id sleeps (on a lock, here).
bool thread_sleeps(long tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    return name_end != std::string::npos && text.compare(name_end + 2, 1, "S") == 0;
}

} // namespace

// The six rows in their order, each making its protocol; both names of
// ISO 15765-2 make the same one.
TEST(TransportRegistry, HoldsItsRowsInOrder)
{
    const struct
    {
        const char *name;
        const char *short_name;
        const char *description;
        const std::type_info &protocol;
    } rows[] = {
        {"ISO-15765", "ISOTP", "ISO15765-Transport Protocol", typeid(IsoTpProtocol)},
        {"ISO", "ISOTP", "ISO15765-Transport Protocol", typeid(IsoTpProtocol)},
        {"IVLAN", "IVLAN", "GM IVLAN", typeid(IvlanProtocol)},
        {"VWTP-1.6", "VWTP-1.6", "Volkswagen Transport Protocol V1.6", typeid(Vwtp16Protocol)},
        {"VWTP-2.0", "VWTP-2.0", "Volkswagen Transport Protocol V2.0", typeid(Vwtp20Protocol)},
        {"J1939", "J1939", "SAE J1939 Transport Protocol", typeid(J1939TpProtocol)},
    };
    ASSERT_EQ(TransportProtocolType::count(), 6);
    const TransportProtocolType *type = TransportProtocolType::first();
    for (int i = 0; i < 6; ++i, type = type->next()) {
        SCOPED_TRACE(rows[i].name);
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->name(), rows[i].name);
        EXPECT_STREQ(type->short_name(), rows[i].short_name);
        EXPECT_STREQ(type->description(), rows[i].description);
        EXPECT_EQ(type->flags(), 0u);
        EXPECT_EQ(type->index(), i);
        EXPECT_EQ(TransportProtocolType::find(rows[i].name), type);
        SilentChannel channel(0x7E8, 0x7E0, rows[i].name, "channel");
        ASSERT_NE(channel.protocol(), nullptr);
        EXPECT_EQ(typeid(*channel.protocol()), rows[i].protocol);
    }
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(TransportProtocolType::find("isotp"), nullptr);
    EXPECT_EQ(TransportProtocolType::find(nullptr), nullptr);
}

// A new channel of every protocol holds no packet, so starting it sends
// nothing; nor does an empty packet.
TEST(TransportRegistry, AnEmptyPacketSendsNothing)
{
    for (const TransportProtocolType *type = TransportProtocolType::first(); type; type = type->next()) {
        SCOPED_TRACE(type->name());
        SilentChannel channel(0x7E8, 0x7E0, type->name(), "channel");
        ASSERT_NE(channel.protocol(), nullptr);
        EXPECT_EQ(channel.packet_length(), 0);
        channel.start_transmit();
        EXPECT_EQ(channel.frames, 0);
        EXPECT_TRUE(channel.transmit(nullptr, 0));
        channel.start_transmit();
        EXPECT_EQ(channel.frames, 0);
        EXPECT_FALSE(channel.is_busy());
    }
}

// A reset ends the transfer under way and empties the packet.
TEST(TransportRegistry, AResetEmptiesThePacket)
{
    for (const TransportProtocolType *type = TransportProtocolType::first(); type; type = type->next()) {
        SCOPED_TRACE(type->name());
        SilentChannel channel(0x7E8, 0x7E0, type->name(), "channel");
        const std::vector<uint8_t> packet(20, 0x55);
        ASSERT_TRUE(channel.transmit(packet.data(), int(packet.size())));
        channel.start_transmit();
        EXPECT_GT(channel.frames, 0);
        EXPECT_TRUE(channel.is_busy());
        channel.reset();
        EXPECT_FALSE(channel.is_busy());
        EXPECT_EQ(channel.packet_length(), 0);
    }
}

// A channel destroyed in the middle of a transfer takes its timers off the
// wheel, which outlives it.
TEST(TransportRegistry, ADestroyedChannelLeavesNoTimerArmed)
{
    TimerWheel wheel(1024, 0, 1, 0);
    uint32_t slot = 0;
    for (const bool reported : {false, true}) {
        SCOPED_TRACE(reported);
        {
            TimedChannel channel(&wheel, "ISO");
            const std::vector<uint8_t> packet(5000, 0x55);
            if (reported) {
                ASSERT_FALSE(channel.transmit(packet.data(), 5000)); // the report's window opens
            } else {
                ASSERT_TRUE(channel.transmit(packet.data(), 20));
                channel.start_transmit(); // the wait for the flow control and the echo
            }
            ASSERT_TRUE(wheel.next_slot(slot));
        }
        EXPECT_FALSE(wheel.next_slot(slot));
        wheel.advance(wheel.current_time() + 5000);
    }
}

// Arming a channel's timers leaves the wheel free for the thread that
// advances it.
TEST(TransportRegistry, ArmingATimerLeavesTheWheelFree)
{
    TimerWheel wheel(1024, 0, 1, 0);
    TimedChannel channel(&wheel, "ISO");
    const std::vector<uint8_t> packet(20, 0x55);
    ASSERT_TRUE(channel.transmit(packet.data(), int(packet.size())));
    channel.start_transmit();
    std::thread([&wheel] { wheel.advance(10); }).join();
    EXPECT_TRUE(channel.is_busy());
}

// A timer armed again while the wheel's thread fires it keeps its one
// expiry: the arming waits for the wheel, then finds the timer due and
// leaves it unarmed, so its handler runs once and not a second time later.
TEST(TransportRegistry, ATimerFiringWhileItIsArmedAgainFallsDueOnce)
{
    TimerWheel wheel(1024, 0, 1, 0);
    MarkingChannel channel(&wheel, "ISO");
    channel.start_timer_a(5);
    wheel.lock();
    std::atomic<long> arming_tid{0};
    std::thread arming([&] {
        arming_tid = syscall(SYS_gettid);
        channel.start_timer_a(5);
    });
    // Until the arming thread waits for the wheel's mutex.
    vyr_test::eventually([&] { return arming_tid && thread_sleeps(arming_tid); });
    wheel.advance(5);
    wheel.unlock();
    arming.join();
    uint32_t slot = 0;
    EXPECT_FALSE(wheel.next_slot(slot)) << "timer A armed again for " << slot;
}

// Every protocol takes the common parameters, with or without the answer
// whether the name is known; an unknown name reads as 0 and says so. The
// channel answers with its protocol's identifiers, its own name and its
// transmit status.
TEST(TransportRegistry, CommonParametersOfEveryProtocol)
{
    for (const TransportProtocolType *type = TransportProtocolType::first(); type; type = type->next()) {
        SCOPED_TRACE(type->name());
        SilentChannel channel(0x7E8, 0x7E0, type->name(), "channel");
        TransportProtocol &protocol = *channel.protocol();
        EXPECT_EQ(channel.rx_id(), protocol.rx_id());
        EXPECT_EQ(channel.tx_id(), protocol.tx_id());
        EXPECT_EQ(channel.name(), "channel");
        EXPECT_EQ(channel.get_attr_int(nullptr, "tx_status"), TransportChannel::transmit_ok);
        const std::pair<const char *, int> parameters[] = {{"flow_control", 0}, {"listen_only", 1}};
        for (const auto &[name, value] : parameters) {
            channel.set_attr_int(nullptr, name, value);
            EXPECT_EQ(channel.get_attr_int(nullptr, name), value) << name;
        }
        EXPECT_TRUE(channel.is_listen_only());
        channel.set_attr_int(nullptr, "listen_only", 0);
        EXPECT_FALSE(channel.is_listen_only());
        bool ok = true;
        EXPECT_EQ(protocol.get_parameter(&ok, "colour"), 0);
        EXPECT_FALSE(ok);
        ok = true;
        protocol.set_parameter(&ok, "colour", 3);
        EXPECT_FALSE(ok);
    }
}

// A channel of an unknown protocol answers 0, false or null and sends nothing.
TEST(TransportRegistry, UnknownProtocolMakesAnEmptyChannel)
{
    SilentChannel channel(0x7E8, 0x7E0, "isotp", nullptr);
    EXPECT_EQ(channel.protocol(), nullptr);
    EXPECT_EQ(channel.name(), "");
    EXPECT_FALSE(channel.is_busy());
    EXPECT_EQ(channel.tx_id(), 0u);
    EXPECT_EQ(channel.rx_id(), 0u);
    EXPECT_FALSE(channel.is_rx_id(0));
    EXPECT_FALSE(channel.is_tx_id(0));
    EXPECT_FALSE(channel.is_listen_only());
    bool ok = true;
    EXPECT_EQ(channel.get_attr_int(&ok, "txid"), 0);
    EXPECT_FALSE(ok);
    ok = true;
    channel.set_attr_int(&ok, "txid", 5);
    EXPECT_FALSE(ok);
    const uint8_t data[] = {1, 2, 3};
    EXPECT_FALSE(channel.transmit(data, 3));
    channel.start_transmit();
    channel.reset();
    EXPECT_EQ(channel.frames, 0);
    EXPECT_EQ(channel.packet_data(), nullptr);
    EXPECT_EQ(channel.packet_length(), 0);
}
