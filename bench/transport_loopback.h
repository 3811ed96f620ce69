#pragma once
// Two transport channels of a loopback owner: every frame goes to the other
// channel (whose protocol picks its own frames by identifier) and is echoed
// to its sender at once. The channels have no timer service, so the echoes
// pace the frames.
#include "diag/transport/transport_channel.h"

#include <array>
#include <cstring>
#include <initializer_list>

class Loopback;

class LoopbackChannel : public TransportChannel
{
public:
    LoopbackChannel(Loopback &bus, const char *protocol, uint32_t rx_id, uint32_t tx_id)
        : TransportChannel(rx_id, tx_id, protocol, "loopback"), m_bus(bus)
    {}
    void on_packet_received() override { ++received; }
    void on_packet_transmitted() override { ++transmitted; }
    int send_frame(uint32_t id, const uint8_t *data, int length) override;
    void report_error(const char *) override { ++errors; }
    void inject(uint32_t id, std::initializer_list<uint8_t> data)
    {
        on_frame_received(data.begin(), int(data.size()), id);
    }

    int received = 0;
    int transmitted = 0;
    int errors = 0;

private:
    Loopback &m_bus;
};

// Frames wait in a fixed ring; pump() hands each to the other channel and
// echoes it to its sender, until none waits.
class Loopback
{
public:
    struct Frame
    {
        LoopbackChannel *from;
        uint32_t id;
        int length;
        uint8_t data[8];
    };

    void attach(LoopbackChannel *a, LoopbackChannel *b)
    {
        m_a = a;
        m_b = b;
    }
    void put(LoopbackChannel *from, uint32_t id, const uint8_t *data, int length)
    {
        Frame &frame = m_ring[m_write++ % m_ring.size()];
        frame.from = from;
        frame.id = id;
        frame.length = length;
        std::memcpy(frame.data, data, size_t(length));
    }
    uint64_t pump()
    {
        uint64_t frames = 0;
        while (m_read != m_write) {
            const Frame frame = m_ring[m_read++ % m_ring.size()];
            LoopbackChannel *to = frame.from == m_a ? m_b : m_a;
            to->on_frame_received(frame.data, frame.length, frame.id);
            if (frame.from->is_tx_id(frame.id))
                frame.from->on_tx_confirmed(frame.id);
            ++frames;
        }
        return frames;
    }

private:
    std::array<Frame, 64> m_ring{};
    uint64_t m_read = 0;
    uint64_t m_write = 0;
    LoopbackChannel *m_a = nullptr;
    LoopbackChannel *m_b = nullptr;
};

int LoopbackChannel::send_frame(uint32_t id, const uint8_t *data, int length)
{
    m_bus.put(this, id, data, length);
    return 0;
}
