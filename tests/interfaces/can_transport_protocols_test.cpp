// IVLAN, VW TP 1.6, VW TP 2.0 and J1939 from CAN scripts on the vrbus daemon.
// IVLAN and J1939 packets go between the scripts of two interfaces and
// reach the peer's hook byte for byte; tshark names the priority, PGN,
// source and destination of every J1939 frame that a third handle saw. The
// VW TP peer is that handle, answering set-up, parameters, channel tests
// and data as an ECU does, and sending a packet back.
#include "can_test_support.h"
#include "interfaces/can/vyr_can_if.h"
#include "test_support.h"
#include "tests/common/eventually.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using can_test::payload_byte;
using vyr_test::hex;

using can_test::BusNode;
using can_test::Measurement;

// Counts the packets of its hook and the bytes among the first `length`
// that differ from the payload; the tester sends its packet of `length`
// bytes when a frame 100h comes.
std::string script(const std::string &hook, int length, bool tester = true)
{
    const std::string n = std::to_string(length);
    return "variables { byte packet [4096]; int sent = 0; int result = -9; int received = 0; int length = -1;\n"
           "  int mismatches = 0; }\n"
           "on CanTpMessage (" +
        hook +
        ") {\n"
        "  int i;\n"
        "  length = this.length;\n"
        "  for (i = 0; i < " +
        n +
        "; i = i + 1)\n"
        "    if (this.data[i] != ((i * 7 + " +
        n +
        ") & 0xFF))\n"
        "      mismatches = mismatches + 1;\n"
        "  received = received + 1;\n"
        "}\n"
        "on action \"sent\" { sent = sent + 1; }\n"
        "on start {\n"
        "  int i;\n"
        "  for (i = 0; i < 4096; i = i + 1)\n"
        "    packet[i] = (i * 7 + " +
        n +
        ") & 0xFF;\n"
        "  canTpSetTransmitNotification (0, \"sent\");\n"
        "}\n" +
        (tester ? "on CanMessage 100h { result = canTpTransmit (0, " + n + ", packet); }\n" : "");
}

class VwtpEcu;

class TransportOnBus : public can_test::CanFixture
{
protected:
    friend class VwtpEcu;

    void start(const std::string &tester_script, const std::string &ecu_script = std::string())
    {
        log.clear();
        node = std::make_unique<BusNode>(0, true);
        tester = make("CAN");
        ASSERT_EQ(compile(tester, tester_script), 0) << window_text();
        std::vector<VyrCanIf *> interfaces{tester};
        if (!ecu_script.empty()) {
            ecu = make("CAN");
            ASSERT_EQ(compile(ecu, ecu_script), 0) << window_text();
            interfaces.push_back(ecu);
        }
        measurement = std::make_unique<Measurement>(interfaces, true);
        ASSERT_EQ(measurement->start(), 0);
    }
    // The lines of the message window: compile errors and the transport
    // channels' reports.
    std::string window_text() const
    {
        std::string text;
        for (const auto &line : shell.lines)
            text += line.text + "\n";
        return text;
    }
    void stop()
    {
        measurement.reset();
        node.reset();
    }
    // Waits until the script variable has the value, keeping the frames of
    // the bus as candump log lines meanwhile. Echo-paced packets of many
    // frames take seconds on a busy machine.
    bool wait_for(VyrCanIf *can, const char *name, int wanted)
    {
        const auto end = std::chrono::steady_clock::now() + vyr_test::patience;
        for (;;) {
            take_frames();
            if (script_int(can, name) == wanted)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The next frame that the interfaces sent, or false.
    bool next_frame(VyrCanMessage &frame)
    {
        while (node->channel->read_can_message(&frame) == canhwSuccess) {
            if (frame.flags & (VyrCanMessage::TxAck | VyrCanMessage::TxRequest))
                continue;
            char line[64];
            const bool extended = frame.flags & VyrCanMessage::Extended;
            std::snprintf(line, sizeof line, extended ? "(%u.%03u000) can0 %08X#" : "(%u.%03u000) can0 %03X#",
                          frame.time / 1000, frame.time % 1000, frame.id);
            log += line + hex(frame.data, frame.dlc) + "\n";
            return true;
        }
        return false;
    }
    void take_frames()
    {
        VyrCanMessage frame;
        while (next_frame(frame)) {}
    }
    void send(uint32_t id, std::vector<uint8_t> data) { node->send(id, 0, std::move(data)); }

    std::unique_ptr<BusNode> node;
    std::unique_ptr<Measurement> measurement;
    VyrCanIf *tester = nullptr;
    VyrCanIf *ecu = nullptr;
    std::string log;
};

// tshark's "priority pgn source destination" of each J1939 frame of a
// candump log; empty when tshark is missing.
std::vector<std::string> tshark_j1939(const std::string &log, bool *ran)
{
    *ran = false;
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        return {};
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/j1939_XXXXXX.log"));
    if (!file.open())
        return {};
    file.write(log.c_str());
    file.flush();
    QProcess process;
    process.start(tshark,
                  {QStringLiteral("-r"), file.fileName(), QStringLiteral("-d"),
                   QStringLiteral("can.subdissector,j1939"), QStringLiteral("-T"), QStringLiteral("fields"),
                   QStringLiteral("-e"), QStringLiteral("j1939.priority"), QStringLiteral("-e"),
                   QStringLiteral("j1939.pgn"), QStringLiteral("-e"), QStringLiteral("j1939.src_addr"),
                   QStringLiteral("-e"), QStringLiteral("j1939.dst_addr")});
    if (!process.waitForFinished(vyr_test::patience_ms) || process.exitCode() != 0)
        return {};
    *ran = true;
    std::vector<std::string> frames;
    for (QByteArray line : process.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            frames.push_back(line.replace('\t', ' ').toStdString());
    return frames;
}

// Broadcasts and RTS/CTS transfers between SA 37 and 48, up to the 1785
// bytes of the buffer.
TEST_F(TransportOnBus, J1939PacketsReachThePeerAndTsharkNamesTheirFrames)
{
    const std::pair<int, int> cases[] = {{48, 1}, {48, 8}, {48, 1785}, {255, 20}};
    for (const auto &[destination, length] : cases) {
        SCOPED_TRACE(std::to_string(length) + " bytes to " + std::to_string(destination));
        start(
            script("protocol = \"J1939\", rxid = " + std::to_string(destination) + ", txid = 37, PGN = 65226", length),
            script("protocol = \"J1939\", rxid = 37, txid = 48", length, false));
        send(0x100, {});
        ASSERT_TRUE(wait_for(ecu, "received", 1));
        ASSERT_TRUE(wait_for(tester, "sent", 1));
        EXPECT_EQ(script_int(tester, "result"), 0);
        EXPECT_EQ(script_int(ecu, "length"), length);
        EXPECT_EQ(script_int(ecu, "mismatches"), 0);
        take_frames();
        stop();

        bool ran = false;
        const std::vector<std::string> frames = tshark_j1939(log, &ran);
        if (!ran)
            continue;
        const int packets = (length + 6) / 7;
        const int answers = destination == 255 ? 0 : (packets + 2) / 3 + 1; // CTS frames and the acknowledge
        ASSERT_EQ(frames.size(), size_t(1 + packets + answers));
        const std::string to = " 37 " + std::to_string(destination);
        int from_tester = 0;
        for (const std::string &frame : frames) {
            const bool answer = frame == "6 60416 48 37";
            from_tester += !answer;
            EXPECT_TRUE(answer || frame == "6 60416" + to || frame == "6 60160" + to) << frame;
        }
        EXPECT_EQ(from_tester, 1 + packets);
    }
}

// Countdown frames between nodes 16 and 32, acknowledged or not; the
// receiver's packet is whole frames of 6 bytes.
TEST_F(TransportOnBus, IvlanPacketsReachThePeer)
{
    const std::pair<int, bool> cases[] = {{6, true}, {7, true}, {384, true}, {100, false}};
    for (const auto &[length, flow_control] : cases) {
        SCOPED_TRACE(std::to_string(length) + (flow_control ? " acknowledged" : ""));
        const std::string common = ", flow_control = " + std::to_string(flow_control ? 1 : 0);
        start(script("protocol = \"IVLAN\", rxid = 577, txid = 576, node_id_local = 16, node_id_remote = 32" + common,
                     length),
              script("protocol = \"IVLAN\", rxid = 576, txid = 577, node_id_local = 32, node_id_remote = 16" + common,
                     length, false));
        send(0x100, {});
        ASSERT_TRUE(wait_for(ecu, "received", 1));
        ASSERT_TRUE(wait_for(tester, "sent", 1));
        EXPECT_EQ(script_int(ecu, "length"), (length + 5) / 6 * 6);
        EXPECT_EQ(script_int(ecu, "mismatches"), 0);
        stop();
    }
}

// How the test's ECU speaks one VW TP version.
struct VwtpPeer
{
    const char *protocol;
    uint32_t setup_request_id; // the tester's set-up identifier
    uint32_t setup_response_id;
    std::vector<uint8_t> setup_response;
    uint32_t from_tester; // the tester's data transmit identifier
    uint32_t to_tester;   // its data receive identifier
};

bool is_vwtp_data(const VyrCanMessage &frame)
{
    return frame.dlc > 0 && (frame.data[0] & 0xC0) == 0;
}

// The ECU that the raw handle plays: it answers the tester's set-up,
// parameter requests and channel tests, collects the tester's packet and
// acknowledges its last frame. It sends its own packet no further ahead of
// what the tester's interface has taken than its receive loop can lag on
// any machine, and keeps answering meanwhile.
class VwtpEcu
{
public:
    VwtpEcu(TransportOnBus &bus, const VwtpPeer &peer) : bus_(bus), peer_(peer)
    {
        bus_.tester->add_message_listener(&taken_);
    }
    ~VwtpEcu() { bus_.tester->remove_message_listener(&taken_); }

    // Answers every frame that waits on the bus.
    void serve()
    {
        VyrCanMessage frame;
        while (bus_.next_frame(frame)) {
            if (frame.id == peer_.setup_request_id) {
                bus_.send(peer_.setup_response_id, peer_.setup_response);
            } else if (frame.id == peer_.from_tester && frame.dlc > 0) {
                const uint8_t opcode = frame.data[0];
                if (opcode == 0xA0 || opcode == 0xA3) {
                    bus_.send(peer_.to_tester, parameters);
                } else if (is_vwtp_data(frame)) {
                    received.insert(received.end(), frame.data + 1, frame.data + frame.dlc);
                    if (opcode & 0x10) {
                        bus_.send(peer_.to_tester, {uint8_t(0xB0 | ((opcode + 1) & 0x0F))});
                        complete = true;
                    }
                }
            }
        }
    }

    // Sends the packet without asking for an acknowledge before its last
    // frame; false when the tester stopped taking its frames.
    bool send_packet(int length)
    {
        constexpr int window = 32; // frames sent and not yet taken by the tester
        int frames = 0;
        for (int sent = 0; sent < length; ++frames) {
            if (!vyr_test::eventually([&] {
                    serve();
                    return frames - taken_data_frames() < window;
                }))
                return false;
            const int count = std::min(7, length - sent);
            std::vector<uint8_t> data{uint8_t((sent + count == length ? 0x10 : 0x20) | (frames & 0x0F))};
            for (int i = sent; i < sent + count; ++i)
                data.push_back(payload_byte(i, length));
            sent += count;
            bus_.send(peer_.to_tester, data);
        }
        return true;
    }

    // Separation 0, no ack wait.
    const std::vector<uint8_t> parameters{0xA1, 0x0F, 0x00, 0x00, 0x00};
    std::vector<uint8_t> received;
    bool complete = false;

private:
    // The ECU's data frames that the tester's receive loop has handed on
    // (to its transport channel first, then to its listeners).
    int taken_data_frames()
    {
        VyrCanMessage frame;
        while (taken_.get(frame) == 0)
            taken_frames_ +=
                frame.id == peer_.to_tester && !(frame.flags & VyrCanMessage::TxAck) && is_vwtp_data(frame);
        return taken_frames_;
    }

    TransportOnBus &bus_;
    const VwtpPeer &peer_;
    VyrMessageQueue taken_{8192, 1024, 65536}; // room for every frame of both packets
    int taken_frames_ = 0;
};

// The tester sends 4096 bytes to the ECU played by the raw handle, which
// sends 4096 bytes back. The protocol's waits run on the machine's clock
// here, so a busy machine must not end a transfer: no ack wait, no receive
// or acknowledge timeout, a set-up timeout as long as the test's patience,
// and 2.0's channel tests answered at once. The waits are tested on a wheel
// that the tests drive.
TEST_F(TransportOnBus, VwtpPacketsGoBothWaysThroughAnOpenedChannel)
{
    const VwtpPeer peers[] = {
        // 1.6: data on rx id + node_id_remote, answers on rx id + the offset.
        {"VWTP-1.6", 0x2D0, 0x2E1, {0xF0, 0xD0, 0x05}, 0x301, 0x305},
        // 2.0: the set-up response gives the tester's transmit identifier.
        {"VWTP-2.0", 0x200, 0x201, {0x00, 0xD0, 0x00, 0x00, 0x40, 0x07}, 0x740, 0x300},
    };
    constexpr int length = 4096;
    for (const VwtpPeer &peer : peers) {
        SCOPED_TRACE(peer.protocol);
        start(script(std::string("protocol = \"") + peer.protocol +
                         "\", rxid = 768, txid = 291, setup_timeout = 60000, "
                         "receive_timeout = 0, ack_timeout = 0",
                     length));
        {
            VwtpEcu ecu(*this, peer);
            send(0x100, {});
            ASSERT_TRUE(vyr_test::eventually([&] {
                ecu.serve();
                return ecu.complete && script_int(tester, "sent") == 1;
            })) << window_text();
            ASSERT_EQ(ecu.received.size(), size_t(length));
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(ecu.received[size_t(i)], payload_byte(i, length)) << i;

            ASSERT_TRUE(ecu.send_packet(length));
            ASSERT_TRUE(vyr_test::eventually([&] {
                ecu.serve();
                return script_int(tester, "received") == 1;
            })) << window_text();
        }
        EXPECT_EQ(script_int(tester, "length"), length);
        EXPECT_EQ(script_int(tester, "mismatches"), 0);
        stop();
    }
}

} // namespace
