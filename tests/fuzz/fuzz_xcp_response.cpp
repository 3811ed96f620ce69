// libFuzzer target of the XCP master's receiver: the input plays the slave.
// Each command the master sends is answered by the next pieces of the input:
// a control byte (bits 0-5 the length of the piece, bit 6 another piece
// before the answer, as a DAQ packet comes between, bit 7 the piece as a
// whole datagram instead of the payload behind a header of the master's
// sizes), then the piece. An input that runs out leaves the master waiting
// for its time-out. The master runs a session: connect, upload, download,
// status, a DAQ set-up with one entry, disconnect. Every sample must lie
// within its entry, and the master must end idle.
#include "diag/calibration/daq_list.h"
#include "diag/calibration/xcp_master.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

class FuzzEntry : public DaqOdtEntry
{
public:
    FuzzEntry() : DaqOdtEntry(1, 0x2000, 0, 4) {}
    void on_sample(const uint8_t *data, uint32_t size, int, uint32_t, uint32_t) override
    {
        if (size != this->size())
            std::abort();
        // Read every byte, so that a sample beyond the packet is found.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < size; ++i)
            sum = uint8_t(sum + data[i]);
    }
};

class FuzzMaster : public XcpMaster
{
public:
    FuzzMaster(const uint8_t *data, size_t size) : XcpMaster(5), m_data(data), m_size(size) {}

    int send(const uint8_t *, int) override
    {
        while (m_at < m_size) {
            const uint8_t control = m_data[m_at++];
            const size_t length = std::min<size_t>(control & 0x3F, m_size - m_at);
            std::vector<uint8_t> packet;
            if (!(control & 0x80))
                packet = {uint8_t(length), 0, 0, 0};
            packet.insert(packet.end(), m_data + m_at, m_data + m_at + length);
            m_at += length;
            receive(0, packet.data(), int(packet.size()));
            if (!(control & 0x40))
                break;
        }
        return ok;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzMaster master(data, size);
    master.set_response_timeout(1);
    if (master.connect() == CalProtocolHandler::ok) {
        std::vector<uint8_t> buffer(512);
        master.upload(0x1000, 0, 300, buffer.data());
        master.download(0x1000, 1, 20, buffer.data());
        master.get_status();
        auto *list = new DaqList(&master, 1);
        list->insert_entry(new FuzzEntry);
        master.insert_daq_list(list);
        master.setup_daq();
        master.disconnect();
    }
    if (master.is_busy())
        std::abort();
    return 0;
}
