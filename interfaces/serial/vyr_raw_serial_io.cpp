/*
 * Runs the thread that moves bytes between a serial port and two rings and watches the modem
 * lines. The loop in run sleeps in one poll on the stop event, transmit request, port, line source
 * and room event, then checks the lines, reads and writes. When the receive ring is full, the
 * thread leaves further bytes in the port until receive_drained wakes it. Bytes the port did not
 * take stay in m_pending for the next pass. open_port comes before start, and stop joins the
 * thread before it touches the port or the rings.
 */
#include "interfaces/serial/vyr_raw_serial_io.h"

#include "core/vyr_signal_if.h"
#include "settings/debug_trace.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// The port's own modem lines; breaks are not seen.
class PortLineSource : public VyrSerialLineSource
{
public:
    // Leaves the break count untouched, so with this source no break event is reported.
    int read_lines(platform::SerialPort &port, int &) override { return port.modem_lines(); }
    int set_output_line(platform::SerialPort &port, platform::SerialPort::Output line, bool level) override
    {
        return port.set_output_line(line, level);
    }
};

// Other bits a source may return are masked out with this and cause no event.
constexpr unsigned all_lines = platform::SerialPort::cts | platform::SerialPort::dsr | platform::SerialPort::ring;
// How long the thread waits after the other end of the line hung up (the
// port then stays readable without data).
constexpr int hung_up_wait_ms = 20;

} // namespace

VyrRawSerialIo::VyrRawSerialIo(VyrRawSerialIoOwner *owner)
    : m_owner(owner), m_line_source(std::make_unique<PortLineSource>())
{}

VyrRawSerialIo::~VyrRawSerialIo()
{
    stop();
}

void VyrRawSerialIo::set_line_source(std::unique_ptr<VyrSerialLineSource> source)
{
    m_line_source = source ? std::move(source) : std::make_unique<PortLineSource>();
}

bool VyrRawSerialIo::open_port()
{
    // Cleared first so that an earlier failure's text does not outlive a later success.
    m_error.clear();
    const std::string name = port_name.toStdString();
    if (name.empty()) {
        m_error = platform::no_port_chosen;
        return false;
    }
    // An opened port may still carry a warning, which goes to the owner and does not make the call
    // fail.
    if (m_port.open(name, settings)) {
        if (!m_port.warning_text().empty())
            m_owner->io_message(m_port.warning_text());
        return true;
    }
    switch (m_port.failure()) {
    case platform::SerialPort::Failure::open:
        m_error = "Create File '" + platform::SerialPort::device_path(name) +
            "' failed: " + std::to_string(m_port.error_number());
        break;
    case platform::SerialPort::Failure::bitrate:
        m_error = m_port.bitrate_refusal();
        break;
    default:
        m_error = "SetCommConfig() failed";
        break;
    }
    return false;
}

bool VyrRawSerialIo::start()
{
    // A thread that left by itself after a poll error still counts as running until stop joins it,
    // so start refuses until then.
    if (!m_port.is_open() || m_thread.joinable())
        return false;
    // Both events are manual-reset and stay set from the last run. A stale m_stop would end the
    // new thread at its first wait, and a stale m_ended would make the next stop believe it had
    // already left.
    m_stop.reset();
    m_ended.reset();
    m_thread = std::thread(&VyrRawSerialIo::run, this);
    return true;
}

bool VyrRawSerialIo::stop()
{
    bool in_time = true;
    if (m_thread.joinable()) {
        m_stop.set();
        in_time = m_ended.wait(stop_wait_ms);
        if (!in_time)
            debug_trace("RawSerialIo-Thread NOT terminated !!");
        // The thread polls its stop event at every wait, so it leaves.
        m_thread.join();
    }
    // Done after the join because the thread uses the port and the pending buffer without a lock.
    // Bytes not yet sent or fetched are discarded.
    m_port.close();
    m_receive.clear();
    m_transmit.clear();
    m_pending_length = m_pending_at = 0;
    return in_time;
}

int VyrRawSerialIo::set_output_line(platform::SerialPort::Output line, bool level)
{
    if (!m_port.is_open())
        return -1;
    return m_line_source->set_output_line(m_port, line, level);
}

int VyrRawSerialIo::send_byte(uint8_t byte)
{
    // The byte goes in before the request is set, so the woken thread finds it.
    if (m_transmit.put(byte) != 0)
        return -1;
    m_transmit_request.set();
    return 0;
}

void VyrRawSerialIo::run()
{
    if (VyrSignalIf::set_thread_priority(true) != 0)
        debug_trace("VyrRawSerialIo: SetThreadPriority() failed, stat=0x%08x", unsigned(errno));
    // Starting from all lines on, the first check reports each line that is off: with only CTS on,
    // DSR and RING are reported with 0 and CTS is not reported.
    m_lines = all_lines;
    // Set while the other end of the line is closed: the port then reports
    // a hang-up at every wait, so the thread waits a little without it.
    bool hung_up = false;
    check_lines();
    // Sends what was queued before the thread ran.
    send_queued();
    for (;;) {
        pollfd fds[5];
        const platform::WaitHandle line_handle = m_line_source->wait_handle();
        const bool ring_full = m_receive.room() == 0;
        // Set before the room is looked at again below. If the interface emptied the ring just
        // before the flag was set, it sent no wake, and the second look turns the wait into a
        // timeout of 0.
        if (ring_full)
            m_waiting_for_room = true;
        // Input is not asked for while the ring is full, and output only while bytes are pending;
        // otherwise a readable or writable port would end every wait at once.
        const short port_events = short((ring_full ? 0 : POLLIN) | (m_pending_length > 0 ? POLLOUT : 0));
        fds[0] = pollfd{m_stop.fd(), POLLIN, 0};
        fds[1] = pollfd{m_transmit_request.fd(), POLLIN, 0};
        // poll skips an entry with a negative descriptor, which keeps a hung-up port from ending
        // the wait.
        fds[2] = pollfd{hung_up ? -1 : m_port.fd(), port_events, 0};
        fds[3] = pollfd{line_handle.fd, POLLIN, 0};
        fds[4] = pollfd{m_room.fd(), POLLIN, 0};
        // The room may have come before the flag was seen.
        const int timeout = ring_full && m_receive.room() > 0 ? 0 : hung_up ? hung_up_wait_ms : idle_wait_ms;
        const int ready = ::poll(fds, 5, timeout);
        // An interrupted wait goes on with all revents still 0, so it acts like a timeout.
        if (ready < 0 && errno != EINTR)
            break;
        if (m_stop.is_set())
            break;
        // Reading the counter clears the handle, so that the next wait can sleep again.
        if ((fds[3].revents & POLLIN) && line_handle.auto_reset) {
            uint64_t count;
            [[maybe_unused]] const ssize_t taken = ::read(line_handle.fd, &count, sizeof count);
        }
        if (fds[4].revents & POLLIN)
            m_room.reset();
        check_lines();
        // The port is left out for one wait only, then polled again in case the other end came
        // back.
        hung_up = false;
        // Data still in the port after a hang-up is read first: only a read that gives nothing
        // marks the line as hung up.
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) || (ring_full && m_receive.room() > 0))
            hung_up = !read_port() && (fds[2].revents & (POLLHUP | POLLERR));
        // Reset before sending, so a byte queued during send_queued sets the request again and is
        // not missed.
        if (fds[1].revents & POLLIN)
            m_transmit_request.reset();
        send_queued();
    }
    m_ended.set();
}

bool VyrRawSerialIo::read_port()
{
    uint8_t bytes[512];
    // Never reads more than the ring can hold: with room for 100 bytes at most 100 are taken, so
    // no put below can lose one. This thread alone fills the ring.
    const int room = int(std::min<uint32_t>(m_receive.room(), sizeof bytes));
    if (room == 0)
        return true;
    const int count = m_port.read(bytes, room, 0);
    if (count <= 0)
        return false;
    const bool tracing = debug_trace_enabled();
    for (int i = 0; i < count; ++i) {
        if (tracing)
            debug_trace("Received: %02x, '%c'", bytes[i], bytes[i] >= 32 && bytes[i] < 127 ? bytes[i] : ' ');
        m_receive.put(bytes[i]);
    }
    // Set once for the block, after its bytes are in the ring.
    m_receive_notification.set();
    return true;
}

void VyrRawSerialIo::send_queued()
{
    for (;;) {
        // Refills only when the last block is fully written, which keeps the bytes in order. If
        // the port takes 100 of 256 bytes, m_pending_at becomes 100 and the next pass writes the
        // other 156.
        if (m_pending_at == m_pending_length) {
            m_pending_at = m_pending_length = 0;
            int byte;
            while (m_pending_length < int(sizeof m_pending) && (byte = m_transmit.get()) >= 0)
                m_pending[m_pending_length++] = uint8_t(byte);
            if (m_pending_length == 0)
                return;
        }
        const int written = m_port.write(m_pending + m_pending_at, m_pending_length - m_pending_at, 0);
        if (written <= 0)
            return; // the port takes no more now: the thread waits until it can write
        m_pending_at += written;
    }
}

void VyrRawSerialIo::check_lines()
{
    int breaks = 0;
    const int lines = m_line_source->read_lines(m_port, breaks);
    for (int i = 0; i < breaks; ++i)
        m_owner->line_event(break_event, 0);
    // Unreadable lines keep the last known state, so no change is made up.
    if (lines < 0)
        return;
    // Going from CTS and DSR on to DSR and RING on leaves CTS and RING in changed; they are
    // reported with 0 and 1.
    const unsigned changed = (unsigned(lines) ^ m_lines) & all_lines;
    m_lines = unsigned(lines) & all_lines;
    static const struct
    {
        unsigned line;
        int event;
    } events[] = {{platform::SerialPort::cts, cts_event},
                  {platform::SerialPort::dsr, dsr_event},
                  {platform::SerialPort::ring, ring_event}};
    for (const auto &entry : events)
        if (changed & entry.line)
            m_owner->line_event(entry.event, (m_lines & entry.line) ? 1 : 0);
}
