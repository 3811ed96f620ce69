// The UDP interface against a peer process on 127.0.0.1 (/usr/bin/python3
// with its standard socket module): datagrams into the script's UdpPacket
// handler and the packet record, both natives byte-equal at the peer, the
// refused lengths, the oversized datagram, bind and broadcast, the address
// texts and the configuration keys with their defaults.
#include "core/signal_record.h"
#include "core/vyr_packet.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/thread_recording_handler.h"
#include "tests/interfaces/packet_rows.h"
#include "vyr_test_shell.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

using vyr_test::hex;
using packet_test::PacketRecorder;

std::string pattern_hex(int length, uint8_t first)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[size_t(i)] = uint8_t(first + i * 7);
    return hex(bytes.data(), length);
}

// The peer process: its port, and one command answered by one line.
class UdpPeer
{
public:
    UdpPeer()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {vyr_test::source_dir() + QStringLiteral("/tests/interfaces/udp_peer.py")});
        port = std::stoi(line());
    }
    ~UdpPeer()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(vyr_test::patience_ms);
    }
    std::string command(const std::string &text)
    {
        m_process.write((text + "\n").c_str());
        return line();
    }
    int port = 0;

private:
    std::string line()
    {
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(vyr_test::patience_ms))
                return "no answer";
        return m_process.readLine().trimmed().toStdString();
    }
    QProcess m_process;
};

// The packets of the source as "number|source ip|port|destination ip|port|hex".
// A UDP packet as its fields joined by "|", the payload in hex.
std::string udp_packet_row(const VyrPacket &packet)
{
    int length = 0;
    std::string row = std::to_string(packet.field_int(0));
    for (int field : {1, 3}) {
        row += "|" + std::string(reinterpret_cast<const char *>(packet.field_data(field, &length)));
        row += "|" + std::to_string(packet.field_int(field + 1));
    }
    const uint8_t *data = packet.field_data(5, &length);
    return row + "|" + hex(data, length);
}

// The handler keeps what it received; a first data byte 'D' answers with
// udpSendData, 'P' with udpSendPacket to the sender's address with
// dest_port 0 (so the remote port), 'Q' to the sender's address and port,
// 'X' tries lengths beyond the arrays.
const char echo_script[] = R"(
variables
{
  int count;
  int src_ip;
  int src_port;
  int dst_ip;
  int dst_port;
  int len;
  int first;
  int last;
  int r_data;
  int r_packet;
  int r_negative;
  int r_beyond_memory;
  int r_long_packet;
  int r_beyond_array;
  int r_long_data;
  int r_whole_array;
  byte small[4];
  byte large[8193];
}

on UdpPacket
{
  count = count + 1;
  src_ip = this.source_ip;
  src_port = this.source_port;
  dst_ip = this.dest_ip;
  dst_port = this.dest_port;
  len = this.length;
  first = this.data[0];
  last = this.data[this.length - 1];
  if (first == 0x44)
    r_data = udpSendData(this.data, this.length);
  if (first == 0x50) {
    this.dest_ip = this.source_ip;
    this.dest_port = 0;
    r_packet = udpSendPacket(this);
  }
  if (first == 0x51) {
    this.dest_ip = this.source_ip;
    this.dest_port = this.source_port;
    r_packet = udpSendPacket(this);
  }
  if (first == 0x58) {
    r_negative = udpSendData(this.data, -1);
    r_beyond_memory = udpSendData(small, 0x7FFFFFF0);
    r_beyond_array = udpSendData(small, 5);
    r_long_data = udpSendData(large, 8193);
    r_whole_array = udpSendData(small, 4);
    this.length = 8193;
    r_long_packet = udpSendPacket(this);
  }
}
)";

class UdpInterface : public ::testing::Test
{
protected:
    ~UdpInterface() override
    {
        for (auto &udp : owned)
            if (udp->thread_running() || udp->socket_fd() >= 0)
                udp->stop();
    }

    VyrUdpIf *make(QtbConfigGroup *group)
    {
        std::unique_ptr<VyrSignalIf> made = create_signal_if("Udp", group, &shell, &shell.notification);
        auto *udp = dynamic_cast<VyrUdpIf *>(made.get());
        EXPECT_NE(udp, nullptr);
        made.release();
        owned.emplace_back(udp);
        return udp;
    }

    // Listening on 127.0.0.1 (port 0: one the system picks), the peer as
    // remote, with the script compiled.
    VyrUdpIf *make_listening(const char *script, bool bounds_check = false)
    {
        VyrUdpIf *udp = make(nullptr);
        udp->set_local(QStringLiteral("127.0.0.1"), 0, true);
        udp->set_remote(QStringLiteral("127.0.0.1"), uint32_t(peer.port), true);
        const QString path = dir.filePath(QStringLiteral("udp.vys"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        udp->set_script_file(path);
        VyrScriptRuntime::of(udp)->context().bounds_check = bounds_check;
        EXPECT_EQ(udp->sclib_init(), 0);
        return udp;
    }

    int start(VyrUdpIf *udp)
    {
        EXPECT_EQ(udp->prepare_start(), 0);
        const int r = udp->startup();
        if (r == 0) {
            EXPECT_EQ(udp->start(), 0);
        }
        return r;
    }

    static int port_of(VyrUdpIf *udp) { return ntohs(udp->bound_address().sin_port); }

    static int32_t script_int(VyrUdpIf *udp, const char *name)
    {
        VyrScriptRuntime *runtime = VyrScriptRuntime::of(udp);
        VyrSignalIf::ScriptRunLock lock(*udp);
        ScriptSymbol *symbol = runtime->symbols()->find(name, 0);
        return symbol && symbol->kind() == SYMBOL_VARIABLE
            ? runtime->machine()->data_int(int32_t(static_cast<ScriptVariable *>(symbol)->address))
            : INT32_MIN;
    }

    bool wait_for_count(VyrUdpIf *udp, int count)
    {
        return vyr_test::eventually([&] { return script_int(udp, "count") >= count; });
    }

    // Lines from the interface thread arrive through the event loop.
    bool logged(const std::string &part)
    {
        return shell.wait_until([&] {
            for (const auto &line : shell.lines)
                if (line.text.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }

    vyr_test::VyrTestShell shell;
    QTemporaryDir dir;
    UdpPeer peer;
    std::vector<std::unique_ptr<VyrUdpIf>> owned;
};

// Datagrams of 1 and 8192 bytes reach the handler with the sender's address
// (127 in the lowest byte), both ports and the data, and the packet record
// holds the six fields.
TEST_F(UdpInterface, DatagramsReachTheHandlerAndThePacketRecord)
{
    VyrUdpIf *udp = make_listening(echo_script);
    PacketRecorder recorder(udp_packet_row);
    udp->packet_source(0)->add_listener(&recorder);
    ASSERT_EQ(start(udp), 0);
    const int port = port_of(udp);
    ASSERT_GT(port, 0);
    const std::string peer_port = std::to_string(peer.port);
    const std::string local_port = std::to_string(port);

    ASSERT_EQ(peer.command("send " + local_port + " 11"), "sent");
    ASSERT_TRUE(wait_for_count(udp, 1));
    EXPECT_EQ(uint32_t(script_int(udp, "src_ip")), 0x0100007Fu);
    EXPECT_EQ(script_int(udp, "src_port"), peer.port);
    EXPECT_EQ(uint32_t(script_int(udp, "dst_ip")), 0x0100007Fu);
    EXPECT_EQ(script_int(udp, "dst_port"), port);
    EXPECT_EQ(script_int(udp, "len"), 1);
    EXPECT_EQ(script_int(udp, "first"), 0x11);

    const std::string full = pattern_hex(8192, 0x11);
    ASSERT_EQ(peer.command("send " + local_port + " " + full), "sent");
    ASSERT_TRUE(wait_for_count(udp, 2));
    EXPECT_EQ(script_int(udp, "len"), 8192);
    EXPECT_EQ(script_int(udp, "last"), int(uint8_t(0x11 + 8191 * 7)));

    udp->stop();
    udp->packet_source(0)->remove_listener(&recorder);
    const std::vector<std::string> rows = recorder.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "1|127.0.0.1|" + peer_port + "|127.0.0.1|" + local_port + "|11");
    EXPECT_EQ(rows[1], "2|127.0.0.1|" + peer_port + "|127.0.0.1|" + local_port + "|" + full);
    const VyrPacketLayout *layout = udp->packet_source(0)->layout();
    EXPECT_EQ(udp->packet_source(0)->name(), "Received UDP-Packets");
    ASSERT_EQ(layout->field_count(), 6);
    EXPECT_EQ(layout->field_name(3), "Destination IP");
    EXPECT_EQ(layout->field_text(5), "Contents of the Packet");
}

// With no window listening no packet is made, but every datagram is counted:
// a window attached later numbers on from the datagrams before it.
TEST_F(UdpInterface, DatagramsWithoutAListenerAreCountedForALaterOne)
{
    VyrUdpIf *udp = make_listening(echo_script);
    ASSERT_EQ(start(udp), 0);
    const std::string local_port = std::to_string(port_of(udp));
    // The handlers of a port run after the datagram's packet is made or passed
    // over: the script's count alone comes before that, so a window attached
    // on it could still be shown the first datagram.
    struct Done : VyrSignalIfHandler
    {
        using VyrSignalIfHandler::VyrSignalIfHandler;
        int on_frame(const uint8_t *, int, const TimeValue &, const void *) override
        {
            ++datagrams;
            return 0;
        }
        std::atomic<int> datagrams{0};
    } done(uint32_t(port_of(udp)));
    udp->add_handler(&done);
    PacketRecorder recorder(udp_packet_row);
    // The interface stops before the handler and the window go, also where an assertion ends the test.
    struct StopFirst
    {
        VyrUdpIf *udp;
        ~StopFirst()
        {
            if (udp->thread_running() || udp->socket_fd() >= 0)
                udp->stop();
        }
    } stop_first{udp};
    const auto wait_for_done = [&](int count) { return shell.wait_until([&] { return done.datagrams >= count; }); };
    ASSERT_EQ(peer.command("send " + local_port + " 11"), "sent");
    ASSERT_TRUE(wait_for_done(1));

    udp->packet_source(0)->add_listener(&recorder);
    ASSERT_EQ(peer.command("send " + local_port + " 22"), "sent");
    ASSERT_TRUE(wait_for_done(2));
    udp->stop();
    udp->packet_source(0)->remove_listener(&recorder);
    const std::vector<std::string> rows = recorder.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "2|127.0.0.1|" + std::to_string(peer.port) + "|127.0.0.1|" + local_port + "|22");
}

// udpSendData goes to the remote address, udpSendPacket with dest_port 0 to
// the remote port; the peer receives the bytes from our port, and each send
// is recorded with our address as its source (before the datagram that the
// handler answered, which is recorded after its handler ran).
TEST_F(UdpInterface, BothNativesArriveByteEqualAtThePeer)
{
    VyrUdpIf *udp = make_listening(echo_script);
    PacketRecorder recorder(udp_packet_row);
    udp->packet_source(0)->add_listener(&recorder);
    ASSERT_EQ(start(udp), 0);
    const std::string local_port = std::to_string(port_of(udp));

    const std::string data = "44" + pattern_hex(99, 1);
    ASSERT_EQ(peer.command("send " + local_port + " " + data), "sent");
    EXPECT_EQ(peer.command("recv"), "127.0.0.1 " + local_port + " " + data);
    EXPECT_EQ(script_int(udp, "r_data"), 100);

    const std::string packet = "50" + pattern_hex(8191, 3);
    ASSERT_EQ(peer.command("send " + local_port + " " + packet), "sent");
    EXPECT_EQ(peer.command("recv"), "127.0.0.1 " + local_port + " " + packet);
    EXPECT_EQ(script_int(udp, "r_packet"), 8192);

    udp->stop();
    udp->packet_source(0)->remove_listener(&recorder);
    const std::vector<std::string> rows = recorder.rows();
    ASSERT_EQ(rows.size(), 4u);
    const std::string peer_port = std::to_string(peer.port);
    EXPECT_EQ(rows[0], "1|127.0.0.1|" + local_port + "|127.0.0.1|" + peer_port + "|" + data);
    EXPECT_EQ(rows[1], "2|127.0.0.1|" + peer_port + "|127.0.0.1|" + local_port + "|" + data);
    EXPECT_EQ(rows[2], "3|127.0.0.1|" + local_port + "|127.0.0.1|" + peer_port + "|" + packet);
}

// Only the UdpPacket hook handles datagrams: a handler of another name the
// interface does not know is no packet handler.
TEST_F(UdpInterface, OnlyTheUdpPacketHookHandlesDatagrams)
{
    VyrUdpIf *udp = make_listening("variables { int count; int other; }\n"
                                   "on Other { other = other + 1; }\n"
                                   "on UdpPacket { count = count + 1; }\n");
    ASSERT_EQ(start(udp), 0);
    ASSERT_EQ(peer.command("send " + std::to_string(port_of(udp)) + " 44"), "sent");
    ASSERT_TRUE(wait_for_count(udp, 1));
    EXPECT_EQ(script_int(udp, "other"), 0);
    udp->stop();
}

// A start leaves every signal of the interface without a value, as the
// measurement's other interfaces do: no value of the last run shows as new.
TEST_F(UdpInterface, AStartClearsTheValuesOfItsSignals)
{
    VyrUdpIf *udp = make_listening("output \"Level\" { int v; v = this; }\n");
    SignalRecord *level = udp->signal_list()->find("Level");
    ASSERT_NE(level, nullptr);
    level->set_int(5);
    ASSERT_EQ(level->state(), SignalRecord::NewValue);
    ASSERT_EQ(udp->startup(), 0);
    EXPECT_EQ(level->state(), SignalRecord::NoValue);
    udp->stop();
}

// Before the start opens the socket ("init" runs in the prepare pass) a send
// answers -1 and puts nothing in the packet trace.
TEST_F(UdpInterface, ASendBeforeTheSocketIsOpenIsRefusedUntraced)
{
    VyrUdpIf *udp = make_listening("variables { int r = 9; byte small[4]; }\n"
                                   "init { r = udpSendData(small, 4); }\n");
    PacketRecorder recorder(udp_packet_row);
    udp->packet_source(0)->add_listener(&recorder);
    EXPECT_EQ(udp->prepare_start(), 0);
    EXPECT_EQ(script_int(udp, "r"), -1);
    udp->packet_source(0)->remove_listener(&recorder);
    EXPECT_TRUE(recorder.rows().empty());
}

// A packet with a destination port of its own goes there, not to the remote port.
TEST_F(UdpInterface, APacketGoesToItsOwnDestinationPort)
{
    VyrUdpIf *udp = make_listening(echo_script);
    UdpPeer elsewhere;
    udp->set_remote(QStringLiteral("127.0.0.1"), uint32_t(elsewhere.port), true);
    ASSERT_EQ(start(udp), 0);
    const std::string local_port = std::to_string(port_of(udp));
    const std::string packet = "51" + pattern_hex(15, 5);
    ASSERT_EQ(peer.command("send " + local_port + " " + packet), "sent");
    EXPECT_EQ(peer.command("recv"), "127.0.0.1 " + local_port + " " + packet);
    EXPECT_EQ(script_int(udp, "r_packet"), 16);
    udp->stop();
}

// Lengths beyond what the data holds answer -1 and send nothing, without a
// run-time error: negative, beyond the data memory, beyond the 8192 bytes of
// a datagram (of a packet or a larger array), and (with bounds checks)
// beyond the array handed in; the whole array is sent.
TEST_F(UdpInterface, LengthsBeyondTheDataAreRefused)
{
    VyrUdpIf *udp = make_listening(echo_script, true);
    PacketRecorder recorder(udp_packet_row);
    udp->packet_source(0)->add_listener(&recorder);
    ASSERT_EQ(start(udp), 0);
    ASSERT_EQ(peer.command("send " + std::to_string(port_of(udp)) + " 58"), "sent");
    ASSERT_TRUE(wait_for_count(udp, 1));
    for (const char *result : {"r_negative", "r_beyond_memory", "r_beyond_array", "r_long_packet", "r_long_data"})
        EXPECT_EQ(script_int(udp, result), -1) << result;
    EXPECT_EQ(script_int(udp, "r_whole_array"), 4);
    EXPECT_EQ(peer.command("recv"), "127.0.0.1 " + std::to_string(port_of(udp)) + " 00000000");
    udp->stop();
    udp->packet_source(0)->remove_listener(&recorder);
    EXPECT_EQ(recorder.rows().size(), 2u); // the received one and the whole array
    // Answered by the natives: no run-time error of the script, which
    // would stop the measurement.
    vyr_test::for_a_while(200);
    for (const auto &line : shell.lines)
        EXPECT_NE(line.level, 4) << line.text;
    EXPECT_TRUE(shell.events.empty());
}

// A packet record that lies outside the data memory (an element of a packet
// array far past its end) is a run-time error of the script, as any access
// there is, and sends nothing. The native checks the whole record, up to
// the end of its data.
TEST_F(UdpInterface, APacketOutsideTheDataMemoryIsARunTimeError)
{
    VyrUdpIf *udp = make_listening("variables { int count; int r = 9; UdpPacket packets[2]; }\n"
                                   "on UdpPacket { count = count + 1; r = udpSendPacket(packets[100000]); }\n");
    ASSERT_EQ(start(udp), 0);
    ASSERT_EQ(peer.command("send " + std::to_string(port_of(udp)) + " 50"), "sent");
    ASSERT_TRUE(wait_for_count(udp, 1));
    EXPECT_TRUE(logged("(8224 bytes) outside the data memory")); // 32 bytes of fields and 8192 of data
    EXPECT_NE(script_int(udp, "r"), 0);
    udp->stop();
}

// A datagram longer than 8192 bytes is dropped with its line, not handed on
// cut; the next one arrives.
TEST_F(UdpInterface, OversizedDatagramIsDropped)
{
    VyrUdpIf *udp = make_listening(echo_script);
    ASSERT_EQ(start(udp), 0);
    const std::string local_port = std::to_string(port_of(udp));
    ASSERT_EQ(peer.command("send " + local_port + " " + pattern_hex(8193, 0)), "sent");
    ASSERT_EQ(peer.command("send " + local_port + " 22"), "sent");
    ASSERT_TRUE(wait_for_count(udp, 1));
    EXPECT_EQ(script_int(udp, "len"), 1);
    udp->stop();
    EXPECT_EQ(script_int(udp, "count"), 1);
    EXPECT_TRUE(logged("Packet too long, length=8193"));
}

// A port another socket holds fails the start with the information line.
TEST_F(UdpInterface, TakenPortFailsTheStart)
{
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr *>(&address), &length), 0);

    VyrUdpIf *udp = make(nullptr);
    udp->set_local(QStringLiteral("127.0.0.1"), ntohs(address.sin_port), true);
    udp->set_remote(QStringLiteral("127.0.0.1"), 9000, false);
    EXPECT_EQ(udp->startup(), -1);
    EXPECT_TRUE(logged("Error in VyrUdpIf: bind() failed (r=98)."));
    udp->stop();
    ::close(holder);
}

// Without a local port the system picks one; when it has none left, the
// start fails. A thread with a network of its own, whose one port for the
// system to pick is taken, starts the interface.
TEST_F(UdpInterface, NoPortLeftForTheSystemToPickFailsTheStart)
{
    VyrUdpIf *udp = make(nullptr);
    udp->set_remote(QStringLiteral("127.0.0.1"), 9000, false);
    std::string unavailable;
    int result = 0;
    std::thread own_network([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            unavailable = "no network of its own for a thread: " + std::string(std::strerror(errno));
            return;
        }
        std::ofstream range("/proc/sys/net/ipv4/ip_local_port_range");
        range << "40000 40000\n";
        range.close();
        if (!range) {
            unavailable = "the network's port range cannot be set";
            return;
        }
        const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(40000);
        if (::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            unavailable = "the one port cannot be taken";
        } else {
            result = udp->startup();
            udp->stop();
        }
        ::close(holder);
    });
    own_network.join();
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("bind() failed (r=98)"));
}

// The default remote address 255.255.255.255 switches broadcasts on; another does not.
TEST_F(UdpInterface, BroadcastAddressSetsTheSocketOption)
{
    for (const char *remote : {"255.255.255.255", "127.0.0.1"}) {
        VyrUdpIf *udp = make(nullptr);
        udp->set_remote(QString::fromLatin1(remote), 9000, true);
        ASSERT_EQ(udp->startup(), 0) << remote;
        int on = -1;
        socklen_t size = sizeof on;
        ASSERT_EQ(::getsockopt(udp->socket_fd(), SOL_SOCKET, SO_BROADCAST, &on, &size), 0);
        EXPECT_EQ(on != 0, std::string(remote) == "255.255.255.255") << remote;
        EXPECT_GT(port_of(udp), 0); // no local port: one the system picked
        udp->stop();
        EXPECT_EQ(udp->socket_fd(), -1);
    }
    EXPECT_TRUE(logged("Broadcast enabled"));
    EXPECT_TRUE(logged("VyrUdpIf: Local address is 0.0.0.0:"));
    EXPECT_TRUE(logged("VyrUdpIf: Connected to 255.255.255.255:9000."));
    EXPECT_TRUE(logged("VyrUdpIf: Connected to 127.0.0.1:9000."));
}

// A command that waits for its reply, as a calibration master does on its
// own thread: it closes the gate before the socket, waits for `go`, reads
// the socket itself and opens the gate again.
class WaitingCommand
{
public:
    WaitingCommand(VyrUdpIf *udp, int64_t timeout_us)
        : m_thread([this, udp, timeout_us] {
              reader = std::this_thread::get_id();
              udp->receive_gate().close();
              closed = true;
              while (!go)
                  std::this_thread::yield();
              result = udp->wait_for_datagrams(timeout_us);
              read_ended = true;
              udp->receive_gate().open();
          })
    {}
    ~WaitingCommand() { join(); }
    void join()
    {
        go = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> closed{false};
    std::atomic<bool> go{false};
    std::atomic<bool> read_ended{false};
    std::atomic<bool> result{false};
    std::thread::id reader;

private:
    std::thread m_thread;
};

// While a command holds the socket, the interface's own reads leave it
// alone: a datagram that came before the command reads is the command's,
// handled once, on the command's thread.
TEST_F(UdpInterface, ADatagramWhileACommandHoldsTheSocketIsTheCommands)
{
    VyrUdpIf *udp = make_listening(echo_script);
    ASSERT_EQ(udp->startup(), 0);
    ThreadRecordingHandler handler(uint32_t(port_of(udp)));
    udp->add_handler(&handler);
    {
        WaitingCommand command(udp, int64_t(vyr_test::patience_ms) * 1000);
        ASSERT_TRUE(vyr_test::eventually([&] { return command.closed.load(); }));
        ASSERT_EQ(peer.command("send " + std::to_string(port_of(udp)) + " 11"), "sent");
        udp->cyclic();
        command.join();
        EXPECT_TRUE(command.result.load());
        const std::vector<std::thread::id> threads = handler.threads();
        ASSERT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads[0], command.reader);
    }
    EXPECT_EQ(script_int(udp, "count"), 1);
    // With the gate open again, the interface reads the socket itself.
    ASSERT_EQ(peer.command("send " + std::to_string(port_of(udp)) + " 22"), "sent");
    udp->cyclic();
    EXPECT_EQ(handler.threads().size(), 2u);
    udp->stop();
    udp->remove_handler(&handler);
}

// A stop wakes a command asleep in its read of the socket: the read ends
// without a datagram, and nothing (no empty datagram of the shut-down
// socket) reaches the script, the handlers or the packet trace.
TEST_F(UdpInterface, AStopWakesACommandReadingTheSocketWithNothingDelivered)
{
    VyrUdpIf *udp = make_listening(echo_script);
    PacketRecorder recorder(udp_packet_row);
    udp->packet_source(0)->add_listener(&recorder);
    ASSERT_EQ(udp->startup(), 0);
    const std::string local_port = std::to_string(port_of(udp));
    ThreadRecordingHandler handler(uint32_t(port_of(udp)));
    udp->add_handler(&handler);
    {
        // An hour: only the stop ends the read.
        WaitingCommand command(udp, int64_t(3600) * 1000 * 1000);
        command.go = true;
        ASSERT_TRUE(vyr_test::eventually([&] { return command.closed.load(); }));
        std::atomic<int> stopped{1};
        std::thread stopping([&] { stopped = udp->stop(); });
        const bool woken = vyr_test::eventually([&] { return command.read_ended.load(); });
        if (!woken) // a datagram ends the read, so that the test ends
            peer.command("send " + local_port + " 11");
        stopping.join();
        command.join();
        EXPECT_TRUE(woken) << "the stop left the command asleep in its read";
        EXPECT_EQ(stopped.load(), 0);
        EXPECT_FALSE(command.result.load());
    }
    EXPECT_EQ(udp->socket_fd(), -1);
    EXPECT_TRUE(handler.threads().empty());
    EXPECT_EQ(script_int(udp, "count"), 0);
    udp->packet_source(0)->remove_listener(&recorder);
    EXPECT_TRUE(recorder.rows().empty());
    udp->remove_handler(&handler);
}

// Once stopped, the interface keeps no hold on its socket's number: the
// gate before it is left without a device (as an interface never started
// is), and a command that waits on it then sets nothing on the socket that
// has the number now (here one the test places there).
TEST_F(UdpInterface, AStoppedInterfaceLeavesItsFormerSocketNumberAlone)
{
    VyrUdpIf *never_started = make(nullptr);
    EXPECT_EQ(never_started->stop(), 0);
    EXPECT_EQ(never_started->receive_gate().device().fd, -1);

    VyrUdpIf *udp = make(nullptr);
    udp->set_remote(QStringLiteral("127.0.0.1"), 9000, false);
    ASSERT_EQ(udp->startup(), 0);
    const int number = udp->socket_fd();
    ASSERT_EQ(udp->stop(), 0);
    EXPECT_EQ(udp->receive_gate().device().fd, -1);
    // The next socket takes the lowest free number, most likely that one.
    const int other = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    if (other != number) {
        ASSERT_EQ(::dup2(other, number), number);
        ::close(other);
    }

    udp->receive_gate().close();
    EXPECT_FALSE(udp->wait_for_datagrams(5000));
    udp->receive_gate().open();
    timeval limit{-1, -1};
    socklen_t size = sizeof limit;
    ASSERT_EQ(::getsockopt(number, SOL_SOCKET, SO_RCVTIMEO, &limit, &size), 0);
    EXPECT_EQ(limit.tv_sec, 0);
    EXPECT_EQ(limit.tv_usec, 0);
    ::close(number);
}

// A process started with its standard input closed gives the first socket
// the number 0: the stop closes that one too, so that the next start binds
// the same local port again.
TEST_F(UdpInterface, ASocketNumberedZeroIsClosedByTheStop)
{
    VyrUdpIf *udp = make(nullptr);
    udp->set_remote(QStringLiteral("127.0.0.1"), 9000, false);
    udp->set_local(QStringLiteral("127.0.0.1"), 0, true);
    const int input = ::dup(0);
    ASSERT_GE(input, 0);
    ::close(0);
    const int started = udp->startup();
    const int number = udp->socket_fd();
    const int port = port_of(udp);
    const int stopped = udp->stop();
    // Standard input comes back only where the number is free: a number 0
    // that another thread took meanwhile stays with it.
    const bool zero_closed = ::fcntl(0, F_GETFD) < 0;
    if (zero_closed)
        ::dup2(input, 0);
    ::close(input);
    ASSERT_EQ(started, 0);
    if (number != 0)
        GTEST_SKIP() << "another thread took the number 0";
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(udp->socket_fd(), -1);
    EXPECT_TRUE(zero_closed);

    udp->set_local(QStringLiteral("127.0.0.1"), uint32_t(port), true);
    EXPECT_EQ(udp->startup(), 0) << shell.all_lines();
    EXPECT_EQ(port_of(udp), port);
    udp->stop();
}

// A stop whose thread does not end leaves the socket open for that thread;
// the stop that ends it closes the socket.
TEST_F(UdpInterface, AStopThatDoesNotEndTheThreadKeepsTheSocket)
{
    VyrUdpIf *udp = make_listening(echo_script);
    std::atomic<bool> thread_stuck{true};
    // The stop waits for the thread with a wait on one handle.
    udp->set_wait_function([&](const std::vector<platform::WaitHandle> &handles, int64_t timeout_us) {
        if (handles.size() == 1 && thread_stuck)
            return platform::wait_timeout;
        return platform::wait_any_us(handles, timeout_us);
    });
    ASSERT_EQ(start(udp), 0);
    EXPECT_EQ(udp->stop(), -1);
    EXPECT_GE(udp->socket_fd(), 0);
    thread_stuck = false;
    EXPECT_EQ(udp->stop(), 0);
    EXPECT_EQ(udp->socket_fd(), -1);
}

// An empty datagram is a datagram: both natives send one (answering 0),
// and it reaches the peer.
TEST_F(UdpInterface, BothNativesSendAnEmptyDatagram)
{
    VyrUdpIf *udp = make_listening("variables { int r_data = 9; int r_packet = 9; }\n"
                                   "on UdpPacket {\n"
                                   "  r_data = udpSendData(this.data, 0);\n"
                                   "  this.dest_ip = this.source_ip;\n"
                                   "  this.dest_port = this.source_port;\n"
                                   "  this.length = 0;\n"
                                   "  r_packet = udpSendPacket(this);\n"
                                   "}\n");
    ASSERT_EQ(start(udp), 0);
    const std::string local_port = std::to_string(port_of(udp));
    ASSERT_EQ(peer.command("send " + local_port + " 11"), "sent");
    EXPECT_EQ(peer.command("recv"), "127.0.0.1 " + local_port);
    EXPECT_EQ(peer.command("recv"), "127.0.0.1 " + local_port);
    EXPECT_EQ(script_int(udp, "r_data"), 0);
    EXPECT_EQ(script_int(udp, "r_packet"), 0);
    udp->stop();
}

// A measurement started again receives as the first one did.
TEST_F(UdpInterface, ARestartedInterfaceReceivesAgain)
{
    VyrUdpIf *udp = make(nullptr);
    udp->set_local(QStringLiteral("127.0.0.1"), 0, true);
    udp->set_remote(QStringLiteral("127.0.0.1"), uint32_t(peer.port), true);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(start(udp), 0);
        ThreadRecordingHandler handler(uint32_t(port_of(udp)));
        udp->add_handler(&handler);
        ASSERT_EQ(peer.command("send " + std::to_string(port_of(udp)) + " 11"), "sent");
        EXPECT_TRUE(vyr_test::eventually([&] { return !handler.threads().empty(); }));
        udp->stop();
        udp->remove_handler(&handler);
    }
}

// Two batches' worth of datagrams that wait when a command reads are all
// taken by its one wait, in the order they came, without waiting for more.
TEST_F(UdpInterface, ACommandsWaitTakesEveryDatagramThatWaits)
{
    VyrUdpIf *udp = make_listening(echo_script);
    ASSERT_EQ(udp->startup(), 0);
    const std::string local_port = std::to_string(port_of(udp));
    struct Firsts : VyrSignalIfHandler
    {
        using VyrSignalIfHandler::VyrSignalIfHandler;
        int on_frame(const uint8_t *data, int length, const TimeValue &, const void *) override
        {
            if (length > 0)
                bytes.push_back(data[0]);
            return 0;
        }
        std::vector<int> bytes;
    } firsts(uint32_t(port_of(udp)));
    udp->add_handler(&firsts);
    const int count = 2 * VyrUdpIf::receive_batch;
    {
        // An hour: only datagrams end the read.
        WaitingCommand command(udp, int64_t(3600) * 1000 * 1000);
        ASSERT_TRUE(vyr_test::eventually([&] { return command.closed.load(); }));
        std::vector<int> sent;
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(peer.command("send " + local_port + " " + hex(reinterpret_cast<const uint8_t *>(&i), 1)),
                      "sent");
            sent.push_back(i);
        }
        command.go = true;
        const bool returned = vyr_test::eventually([&] { return command.read_ended.load(); });
        if (!returned) // one more ends the read, so that the test ends
            peer.command("send " + local_port + " FF");
        command.join();
        EXPECT_TRUE(returned) << "the wait waited for more";
        EXPECT_TRUE(command.result.load());
        EXPECT_EQ(firsts.bytes, sent);
    }
    udp->stop();
    udp->remove_handler(&firsts);
}

// An interface deleted while it runs (with its thread, or with its socket
// alone) stops first: its local port is free again.
TEST_F(UdpInterface, AnInterfaceDeletedWhileRunningFreesItsPort)
{
    for (const bool with_thread : {true, false}) {
        SCOPED_TRACE(with_thread ? "thread" : "socket alone");
        VyrUdpIf *udp = make_listening(echo_script);
        ASSERT_EQ(with_thread ? start(udp) : udp->startup(), 0);
        sockaddr_in address = udp->bound_address();
        ASSERT_GT(ntohs(address.sin_port), 0);
        owned.pop_back();

        const int again = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(again, 0);
        EXPECT_EQ(::bind(again, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0)
            << std::strerror(errno);
        ::close(again);
    }
}

TEST(UdpAddressText, ReadsUpToFourNumbersFirstInTheLowestByte)
{
    const struct
    {
        const char *text;
        uint32_t address;
        const char *shown;
    } cases[] = {
        {"127.0.0.1", 0x0100007Fu, "127.0.0.1"},      {"255.255.255.255", 0xFFFFFFFFu, "255.255.255.255"},
        {"192.168.x1.7", 0x0701A8C0u, "192.168.1.7"}, {" 10 . 2", 0x0000020Au, "10.2.0.0"},
        {"1.2.3.4.5", 0x04030201u, "1.2.3.4"},        {"", 0u, "0.0.0.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(udp_address_from_text(QString::fromLatin1(c.text)), c.address) << c.text;
        EXPECT_EQ(udp_address_text(c.address).toStdString(), c.shown) << c.text;
    }
}

// A new interface has local port 0 and neither port valid; a configuration
// without the keys reads 9000; "listen_mode" alone makes the local port
// valid and the remote one not. Written keys come back through a file.
TEST_F(UdpInterface, ConfigurationKeysAndDefaults)
{
    VyrUdpIf *fresh = make(nullptr);
    EXPECT_EQ(fresh->local_port(), 0u);
    EXPECT_EQ(fresh->remote_port(), 9000u);
    EXPECT_FALSE(fresh->local_port_valid());
    EXPECT_FALSE(fresh->remote_port_valid());
    EXPECT_EQ(fresh->remote_address(), "255.255.255.255");
    EXPECT_EQ(fresh->local_address(), "0.0.0.0");

    QtbConfigGroup empty;
    VyrUdpIf *configured = make(&empty);
    EXPECT_EQ(configured->local_port(), 9000u);
    EXPECT_FALSE(configured->local_port_valid());
    EXPECT_TRUE(configured->remote_port_valid());

    QtbConfigGroup listen;
    listen.write_bool("listen_mode", true);
    VyrUdpIf *listening = make(&listen);
    EXPECT_TRUE(listening->local_port_valid());
    EXPECT_FALSE(listening->remote_port_valid());

    fresh->set_remote(QStringLiteral("10.0.0.2"), 4000, false);
    fresh->set_local(QStringLiteral("127.0.0.1"), 4001, true);
    fresh->set_script_file(QStringLiteral("udp.vys"));
    fresh->set_active(true);
    QtbConfig written;
    fresh->write_configuration(written);
    const QString path = dir.filePath(QStringLiteral("udp.vyr"));
    ASSERT_EQ(written.write_file(path), 0);
    QtbConfig read(path);
    ASSERT_EQ(read.read(), 0);
    QtbConfigGroup *group = read.get_group("Udp");
    ASSERT_NE(group, nullptr);
    VyrUdpIf *copy = make(group);
    EXPECT_TRUE(copy->active());
    EXPECT_EQ(copy->remote_address(), "10.0.0.2");
    EXPECT_EQ(copy->remote_port(), 4000u);
    EXPECT_EQ(copy->local_address(), "127.0.0.1");
    EXPECT_EQ(copy->local_port(), 4001u);
    EXPECT_TRUE(copy->local_port_valid());
    EXPECT_FALSE(copy->remote_port_valid());
    EXPECT_EQ(copy->script_file(), QStringLiteral("udp.vys"));

    // A configured script file is read, and the message window says so.
    QtbConfigGroup scripted;
    scripted.write_string("script_file", "udp.vys");
    shell.lines.clear();
    EXPECT_EQ(make(&scripted)->script_file(), QStringLiteral("udp.vys"));
    EXPECT_TRUE(shell.has_line("Udp 4: Reading script file 'udp.vys' ...\n")) << shell.all_lines();
}

} // namespace
