#pragma once
// A listener that keeps a text row for each packet it hears, for the packet
// interfaces' tests.
#include "core/vyr_packet.h"
#include "test_support.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace packet_test {

// Keeps `row_of(packet)` for every packet, in the order heard, from any thread.
class PacketRecorder : public VyrPacketListener
{
public:
    explicit PacketRecorder(std::function<std::string(const VyrPacket &)> row_of) : m_row_of(std::move(row_of)) {}
    void on_packet(const VyrPacket &packet) override
    {
        std::string row = m_row_of(packet);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rows.push_back(std::move(row));
    }
    std::vector<std::string> rows()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }

private:
    std::function<std::string(const VyrPacket &)> m_row_of;
    std::mutex m_mutex;
    std::vector<std::string> m_rows;
};

} // namespace packet_test
