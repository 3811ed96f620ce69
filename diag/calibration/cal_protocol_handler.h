#pragma once
// The base of the calibration masters (XCP, CCP): how a master waits for the
// response to a command, its DAQ lists and the settings that every master
// shares. A master knows no medium: the interface's subclass sends each
// command packet (`send`) and feeds every packet from the ECU to `receive`,
// on the thread that receives them.
//
// Handing a response over: the command path arms the hand-over before it
// sends (send_command), the receive path copies a response in and marks it
// ready only while a command waits for one, and a wait that times out
// disarms it. So a response that comes after its command gave up is dropped
// and never releases the next command with stale bytes.
//
// The reply should wake one thread, the one that waits for it. A medium
// that offers a ResponseReader lets the waiting command read the reply
// itself, sleeping inside the read: the command keeps the medium's receive
// thread off it (without waking that thread) from the send until its reply
// came, and hands it back then; DAQ packets read meanwhile are dispatched by
// the command's thread. Without one, the receive thread hands the reply over
// and wakes the command sleeping on a condition variable.
//
// A thread that sends commands back to back (a poll cycle) may keep the
// medium between them (keep_medium_on_this_thread): its commands then take
// the medium once and leave it taken until release_medium(), which that
// thread calls before it goes to sleep. Taking and handing back cost a system
// call each, as much as the send; packets that come between two commands
// wait in the medium for the next command's wait, in their order, or for
// the receive thread once the medium is handed back.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class DaqList;
class DescriptionLogSink;
class SeedKeyHandler;

class CalProtocolHandler
{
public:
    // One row of a master's table of outcome codes: the code, its name in the
    // trace and the master result it maps to.
    struct OutcomeRow
    {
        int code;
        const char *name;
        int result;
    };
    // The row of that code, else null.
    template <size_t count> static const OutcomeRow *find_outcome(const OutcomeRow (&rows)[count], int code)
    {
        for (const OutcomeRow &row : rows)
            if (row.code == code)
                return &row;
        return nullptr;
    }

    // Results of the master operations (connect, disconnect, upload, download,
    // setup_daq).
    enum Result {
        ok = 0,
        busy = -1,
        not_connected = -2,
        protocol_error = -3,
        timed_out = -4,
        access_denied = -5,
        out_of_range = -6,
        transmit_error = -7
    };
    static constexpr int default_response_timeout_ms = 1000;

    CalProtocolHandler();
    virtual ~CalProtocolHandler();
    CalProtocolHandler(const CalProtocolHandler &) = delete;
    CalProtocolHandler &operator=(const CalProtocolHandler &) = delete;

    // A medium whose packets the waiting command reads itself.
    class ResponseReader
    {
    public:
        virtual ~ResponseReader() = default;
        // Keeps the packets from the receive thread without waking it, and
        // gives them back (waking it when one waits). Both on the command's
        // thread; between the two, that thread alone reads the medium. False
        // when the medium cannot be taken now (a carrier whose frames reach
        // the master only on its receive thread): the receive thread then
        // hands the reply over, and hand_back() is not called.
        virtual bool take_over() = 0;
        virtual void hand_back() = 0;
        // Waits up to timeout_us for a packet and feeds it, and every one
        // behind it, to receive(). False when the medium closed: no packet
        // comes any more.
        virtual bool read_packets(int64_t timeout_us) = 0;
    };
    // The medium's reader, or null (the receive thread hands replies over).
    void set_response_reader(ResponseReader *reader)
    {
        release_medium();
        m_reader = reader;
    }
    // Commands sent on the calling thread from now on keep the medium after
    // their reply, until release_medium(); other threads' commands hand it
    // back at once.
    void keep_medium_on_this_thread() { m_keeping_thread = std::this_thread::get_id(); }
    // Hands the medium back to the receive thread when a command kept it.
    void release_medium();

    // Bytes in front of a packet's first byte (the transport header).
    virtual int header_size() const = 0;
    // Bytes of a DAQ packet's identification field.
    virtual int identification_size() const = 0;
    // A packet from the ECU: a response or DAQ data. 0 when taken or ignored,
    // -3 when refused.
    virtual int receive(uint32_t id, const uint8_t *data, int length) = 0;
    // Sends one command packet: 0, or negative on failure (-7 transmit error).
    virtual int send(const uint8_t *data, int length) = 0;
    virtual bool is_busy() const { return m_busy; }
    // Waits for the response of the command sent last: 0 when it came, -4
    // when it did not within timeout_ms (0: the response timeout).
    virtual int wait_response(int timeout_ms);
    // Wakes the waiting command to look for its response (the receive path,
    // after handing one over).
    virtual void signal_response();
    virtual void clear_daq_lists();
    // Takes the list; it goes in front of the first list whose event channel
    // is not smaller, so the lists stay sorted and a tie goes first.
    virtual void insert_daq_list(DaqList *list);

    virtual int connect() = 0;
    virtual int disconnect() = 0;
    virtual int upload(uint32_t address, uint8_t extension, uint32_t length, uint8_t *buffer) = 0;
    virtual int download(uint32_t address, uint8_t extension, uint32_t length, const uint8_t *data) = 0;
    virtual int setup_daq() = 0;
    // Asks the slave for its status (the protocol's status command) to learn
    // whether it still answers: ok, or the master result of the failure.
    // Nothing is traced but the frame.
    virtual int check_session() = 0;
    // The slave's identification text of that index, or null.
    virtual const char *identification(int index) const;

    // The first list of that event channel, else null.
    DaqList *find_daq_list(uint32_t event_channel) const;
    const std::vector<std::unique_ptr<DaqList>> &daq_lists() const { return m_daq_lists; }

    DescriptionLogSink *log_sink() const { return m_log_sink; }
    void set_log_sink(DescriptionLogSink *sink) { m_log_sink = sink; }
    SeedKeyHandler *seed_key_handler() const { return m_seed_key; }
    void set_seed_key_handler(SeedKeyHandler *handler) { m_seed_key = handler; }
    int response_timeout() const { return m_response_timeout_ms; }
    void set_response_timeout(int timeout_ms) { m_response_timeout_ms = timeout_ms; }

    // The time of the packet being received, handed to every DAQ sample.
    void set_receive_time(uint32_t low, uint32_t high)
    {
        m_receive_time[0] = low;
        m_receive_time[1] = high;
    }
    uint32_t receive_time_low() const { return m_receive_time[0]; }
    uint32_t receive_time_high() const { return m_receive_time[1]; }

    uint32_t max_cto() const { return m_max_cto; }
    uint32_t max_dto() const { return m_max_dto; }
    bool is_connected() const { return m_connected; }
    bool trace_daq() const { return m_trace_daq; }
    void set_trace_daq(bool on) { m_trace_daq = on; }
    bool trace_frames() const { return m_trace_frames; }
    void set_trace_frames(bool on) { m_trace_frames = on; }
    // Frame trace lines to the debug trace instead of the log sink: while a
    // session runs, each polled variable would write a line per poll.
    void set_frames_to_debug_trace(bool on) { m_frames_to_debug_trace = on; }
    // With dry run on, a master sends its commands without waiting for
    // responses (the CCP master).
    bool dry_run() const { return m_dry_run; }
    void set_dry_run(bool on) { m_dry_run = on; }

protected:
    // Writes the low `count` bytes of the value: high byte first (Motorola)
    // when asked, else low byte first (Intel).
    static void put_ordered(uint8_t *into, int count, uint32_t value, bool high_first);
    // What became of one command: `sent` is send()'s result, and when that is
    // 0 and the command waited, `waited` is wait_response()'s.
    struct Exchange
    {
        int sent = ok;
        int waited = ok;
    };
    // The one road of every command: arms the hand-over, sends the packet
    // and, when asked, waits for its response (response timeout).
    Exchange send_command(const uint8_t *packet, int length, bool wait);
    // The receive path: copies the response (at most `capacity` bytes) into
    // `into` and releases the waiting command. False, and nothing copied,
    // while no command waits.
    bool hand_over_response(const uint8_t *packet, int length, uint8_t *into, int capacity, int *stored_length);
    // Prints a trace text to the log sink, when there is one.
    void log(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The frame trace of one command: "<protocol>: <command> / ", its first
    // `count` bytes as "%02x ", " -> " and the outcome's name.
    void log_command(const char *protocol, const char *command, const uint8_t *bytes, int count, const char *outcome);

    uint32_t m_max_cto = 0;
    uint32_t m_max_dto = 0;
    bool m_trace_daq = false;
    bool m_trace_frames = false;
    bool m_frames_to_debug_trace = false;
    bool m_connected = false;
    bool m_busy = false;
    bool m_dry_run = false;

private:
    std::vector<std::unique_ptr<DaqList>> m_daq_lists;
    DescriptionLogSink *m_log_sink = nullptr;
    SeedKeyHandler *m_seed_key = nullptr;
    int m_response_timeout_ms = default_response_timeout_ms;
    // Waits on the condition variable for the receive thread's hand-over.
    int wait_handed_over(std::chrono::steady_clock::time_point deadline);
    // Reads the medium on this thread until the response is there.
    int wait_reading(std::chrono::steady_clock::time_point deadline);
    // Under the lock: true when the response is there (and taken).
    bool take_response_locked();

    ResponseReader *m_reader = nullptr;
    // Taken from the receive thread by a command and not yet handed back.
    bool m_medium_taken = false;
    std::thread::id m_keeping_thread;
    std::mutex m_response_lock;
    std::condition_variable m_response_came;
    bool m_awaiting_response = false;
    bool m_response_ready = false;
    uint32_t m_receive_time[2] = {0, 0};
};
