#pragma once
// Channels of any transport protocol on a bus of the test's own: every
// frame a channel sends reaches the other channels that take its
// identifier and comes back to its sender as the echo. The timers run on a
// timer wheel that the test advances by hand. Every frame and packet reaches a
// channel at the end of a readable page, so reading past it faults.
#include "diag/transport/transport_channel.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

namespace transport_test {

using Bytes = std::vector<uint8_t>;

struct Frame
{
    uint32_t id;
    Bytes data;
    uint32_t time; // of the wheel when it was sent
};

inline std::string hex(const Bytes &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline Bytes counting(int length)
{
    Bytes bytes(static_cast<size_t>(length));
    std::iota(bytes.begin(), bytes.end(), uint8_t(1));
    return bytes;
}

// The bytes copied to the end of a page that no one may read: code that
// reads a byte beyond the length it is given faults. Each
// call reuses the place, so the bytes are good until the next call.
inline const uint8_t *at_page_end(const Bytes &frame)
{
    static uint8_t *const guard = [] {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        void *pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED || mprotect(static_cast<uint8_t *>(pages) + page, page, PROT_NONE) != 0)
            std::abort();
        return static_cast<uint8_t *>(pages) + page;
    }();
    uint8_t *start = guard - frame.size();
    std::copy(frame.begin(), frame.end(), start); // an empty frame has no data() to copy from
    return start;
}

class TestChannel : public TransportChannel
{
public:
    TestChannel(const char *protocol, uint32_t rx_id, uint32_t tx_id, TimerWheel *wheel)
        : TransportChannel(rx_id, tx_id, protocol, "test"), m_wheel(wheel)
    {}
    TimerWheel *timer_service() const override { return m_wheel; }
    void on_packet_received() override { received.emplace_back(packet_data(), packet_data() + packet_length()); }
    void on_packet_transmitted() override { ++transmitted; }
    void on_packet_transmit_failed() override { ++failed; }
    int send_frame(uint32_t id, const uint8_t *data, int length) override
    {
        sent.push_back({id, Bytes(data, data + length), m_wheel ? m_wheel->current_time() : 0});
        outbox.push_back(sent.back());
        return 0;
    }
    void report_error(const char *text) override { errors.push_back(text); }

    void set(const char *name, int value)
    {
        bool ok = false;
        set_attr_int(&ok, name, value);
        EXPECT_TRUE(ok) << name;
    }
    int get(const char *name)
    {
        bool ok = false;
        const int value = get_attr_int(&ok, name);
        EXPECT_TRUE(ok) << name;
        return value;
    }
    bool send_packet(const Bytes &packet)
    {
        if (!transmit(at_page_end(packet), int(packet.size())))
            return false;
        start_transmit();
        return true;
    }
    // A frame from the bus that no channel of the test sent.
    void inject(uint32_t id, const Bytes &data) { on_frame_received(at_page_end(data), int(data.size()), id); }
    // The frames waiting to go out reach the bus, whose echo confirms them,
    // but no other channel: a peer that is there and does not answer.
    void echo_unheard()
    {
        while (!outbox.empty()) {
            const Frame frame = outbox.front();
            outbox.pop_front();
            if (is_tx_id(frame.id))
                on_tx_confirmed(frame.id);
        }
    }
    // The frames sent since the last call, as "ID:HEX" lines.
    std::string take_sent()
    {
        std::string text;
        for (const Frame &frame : sent) {
            char id[16];
            std::snprintf(id, sizeof id, "%X:", frame.id);
            text += id + hex(frame.data) + "\n";
        }
        sent.clear();
        outbox.clear();
        return text;
    }

    std::vector<Frame> sent;
    std::deque<Frame> outbox;
    std::vector<Bytes> received;
    std::vector<std::string> errors;
    int transmitted = 0;
    int failed = 0;

private:
    TimerWheel *m_wheel;
};

class TestBus
{
public:
    explicit TestBus(std::vector<TestChannel *> channels) : m_channels(std::move(channels)) {}

    // Passes every waiting frame on, then echoes it to its sender, until
    // no frame waits.
    void pump()
    {
        for (bool moved = true; moved;) {
            moved = false;
            for (TestChannel *from : m_channels) {
                while (!from->outbox.empty()) {
                    const Frame frame = from->outbox.front();
                    from->outbox.pop_front();
                    for (TestChannel *to : m_channels)
                        if (to != from && to->is_rx_id(frame.id))
                            to->on_frame_received(at_page_end(frame.data), int(frame.data.size()), frame.id);
                    if (from->is_tx_id(frame.id))
                        from->on_tx_confirmed(frame.id);
                    moved = true;
                }
            }
        }
    }
    // Moves the wheel on by ms, a millisecond at a time, passing frames.
    void run_for(TimerWheel &wheel, uint32_t ms)
    {
        for (uint32_t i = 0; i < ms; ++i) {
            wheel.advance(wheel.current_time() + 1);
            pump();
        }
    }

private:
    std::vector<TestChannel *> m_channels;
};

} // namespace transport_test
