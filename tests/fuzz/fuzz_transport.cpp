// libFuzzer target of the transport protocols' receivers. The input picks a
// protocol and then is a run of steps: a frame on one of the identifiers the
// protocol listens to (taken when the channel takes its identifier then), a
// move of the timer wheel, a packet to send, or the echo of the channel's
// frames. Every delivered packet must lie within the protocol's buffer. Then
// the idle check: once the peer has fallen silent for two minutes, the
// channel must be idle again, whatever the frames left it in; the first byte
// also picks whether the bus still echoes the channel's own frames then or
// confirms none of them (no node acknowledges).
#include "diag/transport/transport_channel.h"
#include "diag/transport/transport_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

struct ProtocolCase
{
    const char *protocol;
    uint32_t rx_id;
    uint32_t tx_id;
    std::vector<uint32_t> ids; // the identifiers the frames come on
    // How much longer than the silence a transmission paced by the channel
    // alone may take: a channel still busy after the silence gets that long
    // to become idle. VW TP sends its data frames as far apart as the peer's
    // parameter response asks, up to 6300 ms: 4096 bytes in 586 frames take
    // 62 minutes.
    uint32_t paced_transmission_ms;
};

const ProtocolCase protocol_cases[] = {
    {"ISO", 0x7E0, 0x7E8, {0x7E0}, 0},
    {"IVLAN", 0x241, 0x240, {0x241}, 0},
    {"VWTP-1.6", 0x300, 0x740, {0x2E1, 0x301, 0x302}, 3800000},
    {"VWTP-2.0", 0x300, 0x740, {0x201, 0x300}, 3800000},
    {"J1939", 0x25, 0x30, {0x98EC3025, 0x98EB3025, 0x98ECFF25, 0x98EBFF25, 0x98EC3125}, 0},
};

// The silence after which every transfer must have ended, in milliseconds:
// longer than the slowest transfer that needs no more from the peer (ISO-TP,
// 4095 bytes after one flow control frame of BS 0 and STmin 127 ms: 75 s).
constexpr uint32_t silence_ms = 120000;

class FuzzChannel : public TransportChannel
{
public:
    FuzzChannel(const ProtocolCase &c, TimerWheel *wheel)
        : TransportChannel(c.rx_id, c.tx_id, c.protocol, "fuzz"), m_wheel(wheel)
    {}
    TimerWheel *timer_service() const override { return m_wheel; }
    void on_packet_received() override
    {
        if (packet_length() < 0 || packet_length() > protocol()->buffer_size())
            std::abort();
    }
    void on_packet_transmitted() override {}
    int send_frame(uint32_t id, const uint8_t *, int) override
    {
        unconfirmed.push_back(id);
        return 0;
    }
    void report_error(const char *) override {}

    // The bus echoes the frames sent so far (and those their echoes send).
    void echo()
    {
        for (int i = 0; i < 1000 && !unconfirmed.empty(); ++i) {
            const uint32_t id = unconfirmed.front();
            unconfirmed.pop_front();
            on_tx_confirmed(id);
        }
        unconfirmed.clear();
    }

    std::deque<uint32_t> unconfirmed;

private:
    TimerWheel *m_wheel;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    constexpr size_t case_count = sizeof protocol_cases / sizeof protocol_cases[0];
    const ProtocolCase &c = protocol_cases[data[0] % case_count];
    const bool bus_echoes = (data[0] / case_count) % 2 == 0;
    TimerWheel wheel(1024, 0, 1, 0);
    FuzzChannel channel(c, &wheel);
    std::vector<uint8_t> packet(4096, 0xA5);
    size_t at = 1;
    while (at < size) {
        const uint8_t step = data[at++];
        switch (step >> 6) {
        case 0:
        case 1: { // a frame: identifier and length from the step byte
            const uint32_t id = c.ids[(step >> 4 & 3) % c.ids.size()];
            const int length = int(std::min<size_t>(step & 15, size - at));
            // As the owner's receive loop routes them, with a CAN FD frame's
            // whole length (up to 15 bytes here).
            if (channel.is_rx_id(id))
                channel.on_frame_received(data + at, length, id);
            at += size_t(length);
            break;
        }
        case 2: // the wheel moves on
            wheel.advance(wheel.current_time() + uint32_t(step & 63) * 25);
            break;
        default: // a packet of the length the next byte gives, or the echoes
            if (step & 1) {
                channel.echo();
            } else if (at < size) {
                const int length = data[at++] * 16 % (channel.protocol()->buffer_size() + 1);
                if (!channel.is_busy() && channel.transmit(packet.data(), length))
                    channel.start_transmit();
            }
            break;
        }
    }
    // Without echoes no paced transmission goes on: its next frame waits for
    // the echo of the last.
    const uint32_t longest_ms = silence_ms + (bus_echoes ? c.paced_transmission_ms : 0);
    uint32_t waited = 0;
    const auto settle = [&channel, bus_echoes] {
        if (bus_echoes)
            channel.echo();
        else
            channel.unconfirmed.clear();
    };
    for (; waited < silence_ms || (channel.is_busy() && waited < longest_ms); waited += 10) {
        settle();
        wheel.advance(wheel.current_time() + 10);
    }
    settle();
    if (channel.is_busy()) {
        std::fprintf(stderr, "%s: still busy (state %d) after %u ms of silence%s\n", c.protocol,
                     channel.protocol()->state(), waited, bus_echoes ? "" : " without echoes");
        std::abort();
    }
    return 0;
}
