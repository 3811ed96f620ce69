#pragma once
// A DAQ list: the measured values (DaqOdtEntry) that the ECU sends on one
// event channel, packed by the master's DAQ set-up into ODTs, each ODT one
// DAQ packet. The master owns its lists, a list owns its entries.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CalProtocolHandler;
class DescriptionNode;

// One measured value of a DAQ list. The subclass turns the bytes that arrive
// into its signal.
class DaqOdtEntry
{
public:
    // `extra` is kept for the subclass.
    DaqOdtEntry(uint32_t event_channel, uint32_t address, uint32_t extra, uint32_t size);
    virtual ~DaqOdtEntry();
    DaqOdtEntry(const DaqOdtEntry &) = delete;
    DaqOdtEntry &operator=(const DaqOdtEntry &) = delete;

    // The value's bytes arrived (`flag` is always 0; the time is the master's
    // receive time).
    virtual void on_sample(const uint8_t *data, uint32_t size, int flag, uint32_t time_low, uint32_t time_high) = 0;

    uint32_t event_channel() const { return m_event_channel; }
    uint32_t address() const { return m_address; }
    uint8_t extension() const { return m_extension; }
    // The address extension the master reads the value with (0 unless set).
    void set_extension(uint8_t extension) { m_extension = extension; }
    uint32_t extra() const { return m_extra; }
    uint32_t size() const { return m_size; }
    // Null when unnamed.
    const char *name() const { return m_name.empty() ? nullptr : m_name.c_str(); }
    // Keeps a copy; null clears the name.
    void set_name(const char *name) { m_name = name ? name : ""; }
    uint32_t odt_number() const { return m_odt_number; }
    uint32_t offset() const { return m_offset; }
    // Where the DAQ set-up put the value: its ODT and its byte position in the
    // ODT's data.
    void set_placement(uint32_t odt_number, uint32_t offset)
    {
        m_odt_number = odt_number;
        m_offset = offset;
    }
    DescriptionNode *bound_object() const { return m_bound_object; }
    // Holds a reference on the description node of the value, dropping the one
    // on the node it held before.
    void set_bound_object(DescriptionNode *object);

private:
    uint32_t m_event_channel;
    uint32_t m_address;
    uint32_t m_extra;
    uint32_t m_size;
    uint8_t m_extension = 0;
    std::string m_name;
    uint32_t m_odt_number = 0;
    uint32_t m_offset = 0;
    DescriptionNode *m_bound_object = nullptr;
};

class DaqList
{
public:
    // The receive id that stands for any identifier.
    static constexpr uint32_t any_receive_id = 0xFFFFFFFF;

    DaqList(CalProtocolHandler *master, uint32_t event_channel);
    ~DaqList();
    DaqList(const DaqList &) = delete;
    DaqList &operator=(const DaqList &) = delete;

    CalProtocolHandler *master() const { return m_master; }
    uint32_t event_channel() const { return m_event_channel; }
    void set_event_channel(uint32_t channel) { m_event_channel = channel; }
    // -1 until the DAQ set-up gives the list its number in the slave.
    int32_t daq_number() const { return m_daq_number; }
    void set_daq_number(int32_t number) { m_daq_number = number; }
    uint32_t first_pid() const { return m_first_pid; }
    void set_first_pid(uint32_t pid) { m_first_pid = pid; }
    // A fixed first PID stays as it is through the CCP DAQ set-up.
    bool first_pid_fixed() const { return m_first_pid_fixed; }
    void set_first_pid_fixed(bool fixed) { m_first_pid_fixed = fixed; }
    uint32_t odt_count() const { return m_odt_count; }
    void set_odt_count(uint32_t count) { m_odt_count = count; }
    uint32_t receive_id() const { return m_receive_id; }
    void set_receive_id(uint32_t id) { m_receive_id = id; }
    bool has_receive_id() const { return m_receive_id != any_receive_id; }
    // Whether the list's data come in frames of that identifier.
    bool receives(uint32_t id) const { return !has_receive_id() || m_receive_id == id; }
    // Null when unnamed.
    const char *name() const { return m_name.empty() ? nullptr : m_name.c_str(); }
    // Keeps a copy; null clears the name.
    void set_name(const char *name) { m_name = name ? name : ""; }

    // Sorted by address, ascending.
    const std::vector<std::unique_ptr<DaqOdtEntry>> &entries() const { return m_entries; }
    void clear_entries() { m_entries.clear(); }
    // Takes the entry; it goes in front of the first entry whose address is not smaller.
    void insert_entry(DaqOdtEntry *entry);

    // One DAQ packet whose first byte is the PID and whose data follow it:
    // -1 when longer than the master's max DTO or of 3 bytes or less, else 0
    // (a PID outside the list's ODTs is ignored).
    int dispatch(const uint8_t *packet, int length);
    // Hands every entry of that ODT its bytes out of `data` (the ODT's data,
    // `length` bytes); entries that would reach past the data get nothing.
    void dispatch_odt(uint32_t odt, const uint8_t *data, int length);
    // When the list's last DAQ packet came, in milliseconds of the
    // measurement clock (get_current_time); 0 before the first. The receive
    // thread stamps it, the interface's thread sees whether the list still
    // sends.
    uint64_t last_packet_ms() const { return m_last_packet_ms.load(std::memory_order_relaxed); }

private:
    CalProtocolHandler *m_master;
    uint32_t m_event_channel;
    int32_t m_daq_number = -1;
    uint32_t m_first_pid = 0;
    bool m_first_pid_fixed = false;
    uint32_t m_odt_count = 0;
    uint32_t m_receive_id = 0;
    std::string m_name;
    std::vector<std::unique_ptr<DaqOdtEntry>> m_entries;
    std::atomic<uint64_t> m_last_packet_ms{0};
};
