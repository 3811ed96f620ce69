#pragma once
// The port thread of the raw serial interface: it alone reads and writes the
// port. Received bytes go into the receive ring and set the receive
// notification, which the interface's realtime thread waits on; the bytes
// the script sends come through the transmit ring and the transmit request.
// At each wake it reads the modem lines and tells the owner of each change
// of CTS, DSR and RING and of each break.
#include "interfaces/serial/serial_byte_ring.h"
#include "platform/event.h"
#include "platform/serial_port.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// Where the port thread learns the modem lines and breaks and switches the
// output lines. The port's own lines serve by default; a pseudo-terminal has
// none, so tests put in a source they drive.
class VyrSerialLineSource
{
public:
    virtual ~VyrSerialLineSource() = default;
    // A handle the port thread also waits on (none by default): set when the
    // lines changed.
    virtual platform::WaitHandle wait_handle() const { return {}; }
    // The SerialPort::Line bits, or -1 when the lines cannot be read; adds
    // the breaks seen since the last call to `breaks`.
    virtual int read_lines(platform::SerialPort &port, int &breaks) = 0;
    // 0, or -1 when refused.
    virtual int set_output_line(platform::SerialPort &port, platform::SerialPort::Output line, bool level) = 0;
};

// What the port thread reports to its owner, from the port thread.
class VyrRawSerialIoOwner
{
public:
    virtual ~VyrRawSerialIoOwner() = default;
    // A line event: the handler number (1001 break, 1002 CTS, 1003 DSR,
    // 1004 ring) and its value.
    virtual void line_event(int number, int value) = 0;
    virtual void io_message(const std::string &text) = 0;
};

class VyrRawSerialIo
{
public:
    static constexpr int break_event = 1001;
    static constexpr int cts_event = 1002;
    static constexpr int dsr_event = 1003;
    static constexpr int ring_event = 1004;
    // How long stop waits for the thread before it says so.
    static constexpr int stop_wait_ms = 1000;

    explicit VyrRawSerialIo(VyrRawSerialIoOwner *owner);
    ~VyrRawSerialIo();
    VyrRawSerialIo(const VyrRawSerialIo &) = delete;
    VyrRawSerialIo &operator=(const VyrRawSerialIo &) = delete;

    platform::SerialLineSettings settings;
    QString port_name;
    // How long the port thread sleeps when nothing wakes it; it then reads
    // the lines of a port whose line source gives no wake. -1 sleeps until
    // something wakes it, so that a test sees every wake it waits for come.
    // Set while the thread does not run.
    int idle_wait_ms = 1000;

    // Opens the port; false with the error text ("Create File '...' failed:
    // 2") in error_text().
    bool open_port();
    const std::string &error_text() const { return m_error; }
    bool start();
    // Asks the thread to leave and waits for it; it always leaves on its
    // stop event. Closes the port. False when the thread was slower than
    // stop_wait_ms to leave.
    bool stop();
    bool running() const { return m_thread.joinable(); }

    // Null puts the port's own lines back. Set while the thread does not run.
    void set_line_source(std::unique_ptr<VyrSerialLineSource> source);
    // From the interface's thread: switches RTS or DTR; -1 when the port is
    // closed or refused.
    int set_output_line(platform::SerialPort::Output line, bool level);

    // From the script: queues a byte and wakes the thread; -1 when the
    // transmit ring is full.
    int send_byte(uint8_t byte);
    // From the interface's thread: the next received byte, -1 when none.
    int receive_byte() { return m_receive.get(); }
    // From the interface's thread after it took the received bytes: wakes
    // the port thread when it left bytes in the port for want of room.
    void receive_drained()
    {
        if (m_waiting_for_room.exchange(false))
            m_room.set();
    }
    // Set when bytes were put into the receive ring.
    platform::Event &receive_notification() { return m_receive_notification; }

private:
    void run();
    // Moves what the port holds into the receive ring, as far as it has
    // room: the rest waits in the port until the interface took bytes.
    // Traces each byte while the debug output is on. False when the port
    // gave nothing.
    bool read_port();
    void send_queued();
    void check_lines();

    VyrRawSerialIoOwner *m_owner;
    platform::SerialPort m_port;
    std::unique_ptr<VyrSerialLineSource> m_line_source;
    std::string m_error;
    SerialByteRing m_receive;
    SerialByteRing m_transmit;
    platform::Event m_receive_notification;
    platform::Event m_stop{platform::Event::Reset::manual};
    platform::Event m_transmit_request;
    platform::Event m_ended{platform::Event::Reset::manual};
    platform::Event m_room;
    std::atomic<bool> m_waiting_for_room{false};
    // Bytes taken from the transmit ring that the port has not taken yet.
    uint8_t m_pending[256];
    int m_pending_length = 0;
    int m_pending_at = 0;
    unsigned m_lines = 0;
    std::thread m_thread;
};
