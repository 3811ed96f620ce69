#pragma once
// Test support for the FlexRay tests: the card library of the build folder,
// CHI texts with the transmit buffers a test needs, and packet lists built
// for injection.
#include "interfaces/flexray/flexcard_driver.h"
#include "interfaces/flexray/fr_register_script.h"
#include "test_paths.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace fr_test {

inline QString library_path()
{
    return vyr_test::bin_dir() + QStringLiteral("/libfcBase.so");
}

// Points the drivers at the build's card library for the life of the object.
struct UseBuiltLibrary
{
    UseBuiltLibrary() { FlexCardDriver::set_library_path(library_path()); }
    ~UseBuiltLibrary() { FlexCardDriver::set_library_path(QString()); }
};

// A CHI text whose message buffers transmit on the slot_ids, each with room
// for 254 bytes on both channels; buffer n + 1 for the n-th slot.
inline std::string chi_with_transmit_slots(const std::vector<uint32_t> &slot_ids)
{
    std::string text = "SET_CONFIGMODE();\nCHECK_CTRL_TYPE(0x1010);\n";
    write_register(text, 0x300, 0x00FF8080); // no FIFO
    for (size_t n = 0; n < slot_ids.size(); ++n) {
        write_register(text, 0x500, slot_ids[n] | (3u << 24) | (1u << 26));
        write_register(text, 0x504, 127u << 16);
        write_register(text, 0x508, 0);
        write_register(text, 0x510, 1);
        wait_till_cleared(text, 0x514, 0x80000000);
        write_register(text, 0x514, uint32_t(n));
    }
    return text + "CONFIG_COMPLETE();\n";
}

// A packet list for fcTestInjectPackets; the packets keep their data here.
class PacketList
{
public:
    PacketList &time_stamp(uint32_t running_us)
    {
        m_stamps.push_back({0, running_us});
        return add(fcPacketTimeStamp, &m_stamps.back());
    }
    PacketList &frame(uint32_t header, uint32_t status = 1, uint32_t channel = 1, uint32_t crc = 0,
                      std::vector<uint8_t> payload = {})
    {
        m_payloads.push_back(std::move(payload));
        m_payloads.back().resize(254);
        m_frames.push_back({header, crc, m_payloads.back().data(), channel, status});
        return add(fcPacketFrame, &m_frames.back());
    }
    PacketList &tx_ack(uint32_t id, uint8_t cycle, uint8_t flags)
    {
        m_acks.push_back({cycle, flags, 0, id});
        return add(fcPacketTxAck, &m_acks.back());
    }
    PacketList &other(uint32_t type) { return add(type, nullptr); }
    const fcPacket *head() const { return m_packets.empty() ? nullptr : &m_packets.front(); }

private:
    PacketList &add(uint32_t type, void *data)
    {
        m_packets.push_back({type, data, nullptr});
        if (m_packets.size() > 1)
            m_packets[m_packets.size() - 2].next = &m_packets.back();
        return *this;
    }

    // Deques keep the addresses of their elements as they grow at the end.
    std::deque<fcPacket> m_packets;
    std::deque<fcTimeStampPacket> m_stamps;
    std::deque<fcFramePacket> m_frames;
    std::deque<fcTxAckPacket> m_acks;
    std::deque<std::vector<uint8_t>> m_payloads;
};

// The header word of a frame packet.
inline uint32_t frame_header(uint32_t id, uint32_t words, uint32_t cycle, bool null_frame = false)
{
    return id | (null_frame ? 0u : 1u << 13) | (words << 16) | (cycle << 23);
}

} // namespace fr_test
