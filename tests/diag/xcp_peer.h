#pragma once
// The real XCP slave of the tests and the benchmark: the `hello_xcp` example
// of the open slave library in the shared test data, built from its C sources
// once per program with the port taken from its first argument, run on
// 127.0.0.1 in a folder of its own (where it writes its A2L file) and stopped
// by its process id. Beside it the UDP carrier of an XCP master: the socket
// that `send` writes and a receive thread that feeds `receive`.
#include "diag/calibration/xcp_master.h"
#include "platform/event.h"
#include "platform/receive_gate.h"
#include "platform/wait.h"
#include "tests/common/eventually.h"
#include "tests/common/test_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace xcp_peer {

// The slave's sources in the shared test data, empty when absent.
inline QString slave_sources()
{
    const QString dir = vyr_test::configured_testdata_dir() + "/xcp-slave";
    return QFile::exists(dir + "/examples/hello_xcp/src/main.c") ? dir : QString();
}

// Builds the slave once per program: the path of the program, or empty with
// the reason in `why`.
inline QString slave_program(std::string &why)
{
    static QTemporaryDir build_dir;
    static QString program;
    static std::string failure;
    static std::once_flag built;
    std::call_once(built, [] {
        const QString sources = slave_sources();
        if (sources.isEmpty()) {
            failure = "the XCP slave's sources are absent from the shared test data";
            return;
        }
        QFile original(sources + "/examples/hello_xcp/src/main.c");
        original.open(QIODevice::ReadOnly);
        QByteArray main = original.readAll();
        // Bound to 127.0.0.1 on the port of the first argument, logging errors only.
        main.replace("#define OPTION_SERVER_PORT 5555", "#define OPTION_SERVER_PORT ((uint16_t)atoi(argv[1]))");
        main.replace("#define OPTION_SERVER_ADDR {0, 0, 0, 0}", "#define OPTION_SERVER_ADDR {127, 0, 0, 1}");
        main.replace("#define OPTION_LOG_LEVEL 4", "#define OPTION_LOG_LEVEL 1");
        QFile patched(build_dir.filePath("main.c"));
        patched.open(QIODevice::WriteOnly);
        patched.write(main);
        patched.close();
        QStringList arguments{"-O2", "-include", "stdlib.h", "-I", sources + "/inc", "-I", sources + "/src"};
        for (const QString &source : QDir(sources + "/src").entryList({"*.c"}, QDir::Files))
            arguments << sources + "/src/" + source;
        arguments << patched.fileName() << "-lpthread"
                  << "-lm"
                  << "-o" << build_dir.filePath("hello_xcp");
        QProcess cc;
        cc.setProcessChannelMode(QProcess::MergedChannels);
        cc.start("cc", arguments);
        if (!cc.waitForFinished(vyr_test::patience_ms) || cc.exitCode() != 0) {
            failure = "building the XCP slave failed: " + cc.readAll().toStdString();
            return;
        }
        program = build_dir.filePath("hello_xcp");
    });
    why = failure;
    return program;
}

// A UDP port on 127.0.0.1 that is free at the moment.
inline uint16_t free_udp_port()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// A UDP socket connected to that port on 127.0.0.1, or -1.
inline int udp_socket_to(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One running slave; stopped (SIGTERM by its process id) when it goes.
class Slave
{
public:
    static constexpr const char *a2l_name = "hello_xcp_200.a2l";

    // False, with the reason in `why`, when it cannot be built or started.
    // Port 0: one that is free now; a slave started again keeps its port.
    bool start(std::string &why, uint16_t port = 0)
    {
        const QString program = slave_program(why);
        if (program.isEmpty())
            return false;
        m_port = port != 0 ? port : free_udp_port();
        m_process.setWorkingDirectory(m_dir.path());
        m_process.setProgram(program);
        m_process.setArguments({QString::number(m_port)});
        m_process.setStandardOutputFile(m_dir.filePath("slave.log"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(vyr_test::patience_ms)) {
            why = "the XCP slave did not start";
            return false;
        }
        // Its socket is bound before it opens its A2L files; it completes
        // the main one (a2l_name) when a master connects.
        QDir dir(m_dir.path());
        vyr_test::eventually([&] { return !dir.entryList({"*.a2l"}, QDir::Files).isEmpty(); });
        if (dir.entryList({"*.a2l"}, QDir::Files).isEmpty()) {
            why = "the XCP slave opened no A2L file";
            return false;
        }
        // It answers a CONNECT as soon as its socket is bound, but its main
        // thread registers the measurements after that, and the CONNECT
        // completes the A2L file: a master connecting in between (on a busy
        // machine) gets a file without them. That thread sleeps only in its
        // main loop, after the registration: wait until it does.
        vyr_test::eventually([this] { return main_thread_sleeps(); });
        return true;
    }
    ~Slave() { stop(); }
    // Ends it by its process id.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(vyr_test::patience_ms))
                m_process.kill();
            m_process.waitForFinished(vyr_test::patience_ms);
        }
    }
    uint16_t port() const { return m_port; }
    QString a2l_path() const { return m_dir.filePath(a2l_name); }
    // The slave writes its main A2L file around the first CONNECT, and may
    // write it more than once; true as soon as the file is whole (it ends
    // with the project's end) and stays the same for 100 ms, false when that
    // does not come within the time, which is generous: on a machine busy
    // with builds the slave can wait seconds to be scheduled.
    bool wait_for_a2l() const
    {
        QByteArray seen;
        return vyr_test::eventually(
            [&] {
                QFile file(a2l_path());
                const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                const bool complete = !text.isEmpty() && text == seen && text.trimmed().endsWith("/end PROJECT");
                seen = text;
                return complete;
            },
            vyr_test::patience, [] { QThread::msleep(100); });
    }

private:
    // Whether the slave's main thread waits in nanosleep or clock_nanosleep.
    bool main_thread_sleeps() const
    {
        const QString pid = QString::number(m_process.processId());
        QFile syscall(QStringLiteral("/proc/%1/task/%1/syscall").arg(pid));
        if (!syscall.open(QIODevice::ReadOnly))
            return true; // nothing to wait for where it cannot be seen
        const QByteArray number = syscall.readAll().split(' ').value(0).trimmed();
        return number == "35" || number == "230";
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    uint16_t m_port = 0;
};

// A slave that answers too late, on the port of one that stopped: it takes
// the first command that comes and answers it with a positive response of
// six bytes once let go, or after ten seconds should no one let it go.
class LateAnswerer
{
public:
    explicit LateAnswerer(uint16_t port)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const timeval limit{30, 0};
        m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                  setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
        if (m_bound)
            m_thread = std::thread([this] { answer_late(); });
    }
    ~LateAnswerer()
    {
        let_go();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool bound() const { return m_bound; }
    void let_go() { m_let_go = true; }
    bool answered() const { return m_answered; }

private:
    void answer_late()
    {
        uint8_t command[64];
        sockaddr_in master{};
        socklen_t size = sizeof master;
        if (recvfrom(m_fd, command, sizeof command, 0, reinterpret_cast<sockaddr *>(&master), &size) <= 0)
            return;
        vyr_test::eventually([this] { return bool(m_let_go); });
        const uint8_t answer[] = {6, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0};
        sendto(m_fd, answer, sizeof answer, 0, reinterpret_cast<const sockaddr *>(&master), size);
        m_answered = true;
    }

    int m_fd = -1;
    bool m_bound = false;
    std::atomic<bool> m_let_go{false};
    std::atomic<bool> m_answered{false};
    std::thread m_thread;
};

// An XCP master on a UDP socket to 127.0.0.1: `send` writes the socket, a
// receive thread feeds every datagram to `receive` with its arrival time.
// On the normal road a waiting command reads its reply itself (the socket is
// its response reader, behind a gate the receive thread waits on); with
// `command_keeps` the commands of the thread that made the master keep the
// socket from one to the next, until release_medium(); with `handed_over`
// the receive thread hands every reply over.
class UdpMaster : public XcpMaster, private CalProtocolHandler::ResponseReader
{
public:
    enum Road { command_reads, command_keeps, handed_over };
    explicit UdpMaster(Road road = command_reads) : XcpMaster(5)
    {
        if (road != handed_over)
            set_response_reader(this);
        if (road == command_keeps)
            keep_medium_on_this_thread();
    }
    ~UdpMaster() override { close_socket(); }

    bool open(uint16_t port)
    {
        m_fd = udp_socket_to(port);
        if (m_fd < 0)
            return false;
        m_gate.attach(m_fd);
        m_thread = std::thread([this] { receive_loop(); });
        return true;
    }
    void close_socket()
    {
        if (m_thread.joinable()) {
            m_stop.set();
            m_thread.join();
        }
        m_gate.attach(-1);
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    int send(const uint8_t *data, int length) override
    {
        if (before_send)
            before_send(data + header_size(), length - header_size());
        return ::send(m_fd, data, size_t(length), 0) == length ? 0 : transmit_error;
    }
    // Called with each command's payload before it is sent.
    std::function<void(const uint8_t *, int)> before_send;

    // Whether a datagram waits in the socket, read by no one yet.
    bool datagram_waiting() const
    {
        pollfd socket{m_fd, POLLIN, 0};
        return poll(&socket, 1, 0) == 1;
    }
    // Datagrams taken by the receive thread and by a waiting command.
    int taken_by_receive_thread() const { return m_taken[0]; }
    int taken_by_command() const { return m_taken[1]; }

    // A slow network: while held, the datagrams that come are kept back, to
    // reach the master when they are released.
    void hold_received()
    {
        std::lock_guard<std::mutex> lock(m_hold_mutex);
        m_holding = true;
    }
    size_t held_count()
    {
        std::lock_guard<std::mutex> lock(m_hold_mutex);
        return m_held.size();
    }
    void release_held()
    {
        std::lock_guard<std::mutex> lock(m_hold_mutex);
        for (std::vector<uint8_t> &datagram : m_held)
            receive(0, datagram.data(), int(datagram.size()));
        m_held.clear();
        m_holding = false;
    }

private:
    bool take_over() override
    {
        m_gate.close();
        return true;
    }
    void hand_back() override { m_gate.open(); }
    bool read_packets(int64_t timeout_us) override
    {
        m_gate.set_read_timeout(timeout_us);
        return take_datagrams(1, 0);
    }

    void receive_loop()
    {
        const std::vector<platform::WaitHandle> handles{m_stop.handle(), m_gate.handle()};
        while (platform::wait_any(handles, platform::wait_infinite) == 1) {
            std::unique_lock<std::mutex> reading(m_gate.reading(), std::try_to_lock);
            if (reading.owns_lock())
                take_datagrams(0, MSG_DONTWAIT);
        }
    }
    // Every datagram that waits, by the holder of the gate's reading lock;
    // with `first_flags` 0 the first read waits up to the read timeout.
    // False when the socket failed.
    bool take_datagrams(int reader, int first_flags)
    {
        for (int flags = first_flags;; flags = MSG_DONTWAIT) {
            const ssize_t length = recv(m_fd, m_datagram.data(), m_datagram.size(), flags);
            // The port refused a datagram while the slave was away: nothing came.
            if (length < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED;
            if (length == 0)
                return true;
            ++m_taken[reader];
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const uint64_t us = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
            set_receive_time(uint32_t(us), uint32_t(us >> 32));
            std::lock_guard<std::mutex> lock(m_hold_mutex);
            if (m_holding)
                m_held.emplace_back(m_datagram.begin(), m_datagram.begin() + length);
            else
                receive(0, m_datagram.data(), int(length));
        }
    }

    int m_fd = -1;
    platform::ReceiveGate m_gate;
    std::vector<uint8_t> m_datagram = std::vector<uint8_t>(65536);
    std::atomic<int> m_taken[2] = {0, 0};
    std::mutex m_hold_mutex;
    bool m_holding = false;
    std::vector<std::vector<uint8_t>> m_held;
    platform::Event m_stop;
    std::thread m_thread;
};

} // namespace xcp_peer
