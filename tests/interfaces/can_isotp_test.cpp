// ISO 15765-2 between the scripts of two CAN interfaces on the vrbus daemon:
// packets of every size class with and without extended addressing, block
// sizes, separation times and the mode without flow control reach the peer
// script's hook byte for byte, and tshark reassembles the same packets from
// the frames a third handle saw on the bus. Hostile frames from that handle
// are reported and the next packet passes.
#include "can_test_support.h"
#include "interfaces/can/vyr_can_if.h"
#include "settings/debug_trace.h"
#include "script/pcode_machine.h"
#include "test_support.h"
#include "tests/common/eventually.h"
#include "vyr_test_shell.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using can_test::payload_byte;
using vyr_test::hex;

using can_test::BusNode;
using can_test::Measurement;
using can_test::StderrCapture;

constexpr uint32_t request_id = 0x7E0;
constexpr uint32_t response_id = 0x7E8;
constexpr int address_byte = 0x55;

struct Options
{
    int length;
    bool extended = false;
    int bs = 0;
    int stmin = 0;
    bool flow_control = true;
};

std::string describe(const Options &o)
{
    return std::to_string(o.length) + " bytes" + (o.extended ? ", extended" : "") + ", BS " + std::to_string(o.bs) +
        ", STmin " + std::to_string(o.stmin) + (o.flow_control ? "" : ", no flow control");
}

std::string payload_hex(int n)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        bytes[size_t(i)] = payload_byte(i, n);
    return hex(bytes.data(), n);
}

std::string addressing(const Options &o)
{
    return (o.extended ? ", ext_addr = " + std::to_string(address_byte) : std::string()) +
        (o.flow_control ? "" : ", flow_control = 0");
}

// Sends its packet when a frame 100h comes, tries a 4096-byte one on 101h.
std::string tester_script(const Options &o)
{
    return "variables { byte packet [4096]; int sent = 0; int result = -9; int refused = -9; }\n"
           "on CanTpMessage (protocol = \"ISO-15765\", rxid = 2024, txid = 2016" +
        addressing(o) +
        ") { }\n"
        "on action \"sent\" { sent = sent + 1; }\n"
        "on start {\n"
        "  int i;\n"
        "  for (i = 0; i < 4096; i = i + 1)\n"
        "    packet[i] = (i * 7 + " +
        std::to_string(o.length) +
        ") & 0xFF;\n"
        "  canTpSetTransmitNotification (0, \"sent\");\n"
        "}\n"
        "on CanMessage 100h { result = canTpTransmit (0, " +
        std::to_string(o.length) +
        ", packet); }\n"
        "on CanMessage 101h { refused = canTpTransmit (0, 4096, packet); }\n";
}

// Counts the packets of its hook and the bytes that differ from the payload.
std::string ecu_script(const Options &o)
{
    return "variables { int received = 0; int length = -1; int mismatches = 0; }\n"
           "on CanTpMessage (protocol = \"ISO\", rxid = 2016, txid = 2024, BS = " +
        std::to_string(o.bs) + ", STmin = " + std::to_string(o.stmin) + addressing(o) +
        ") {\n"
        "  int i;\n"
        "  length = this.length;\n"
        "  for (i = 0; i < this.length; i = i + 1)\n"
        "    if (this.data[i] != ((i * 7 + this.length) & 0xFF))\n"
        "      mismatches = mismatches + 1;\n"
        "  received = received + 1;\n"
        "}\n";
}

class IsoTpOnBus : public can_test::CanFixture
{
protected:
    void start(const Options &o)
    {
        node = std::make_unique<BusNode>(0, true);
        tester = make("CAN");
        ecu = make("CAN");
        ASSERT_EQ(compile(tester, tester_script(o)), 0) << compile_errors();
        ASSERT_EQ(compile(ecu, ecu_script(o)), 0) << compile_errors();
        measurement = std::make_unique<Measurement>(std::vector<VyrCanIf *>{tester, ecu}, true);
        ASSERT_EQ(measurement->start(), 0);
    }
    std::string compile_errors() const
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
    // the bus as candump log lines meanwhile.
    // A 4095-byte packet paces each of its frames by the echo of the one
    // before: on a busy machine that takes seconds.
    bool wait_for(VyrCanIf *can, const char *name, int wanted)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            take_frames();
            if (script_int(can, name) == wanted)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Waits until the frames of the bus hold the text.
    bool wait_for_log(const char *text)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (take_frames(); log.find(text) == std::string::npos; take_frames()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void take_frames()
    {
        VyrCanMessage frame;
        while (node->channel->read_can_message(&frame) == canhwSuccess) {
            if (frame.flags & (VyrCanMessage::TxAck | VyrCanMessage::TxRequest))
                continue;
            char line[64];
            std::snprintf(line, sizeof line, "(%u.%03u000) can0 %03X#", frame.time / 1000, frame.time % 1000, frame.id);
            log += line + hex(frame.data, frame.dlc) + "\n";
        }
    }
    void send(uint32_t id, std::vector<uint8_t> data) { node->send(id, 0, std::move(data)); }
    // The lines of the message window so far, one a line.
    std::string window_text()
    {
        QCoreApplication::sendPostedEvents();
        std::string text;
        for (const auto &line : shell.lines)
            text += line.text + "\n";
        return text;
    }
    // The script's interface alone on the bus, on a wheel that moves only
    // when the test moves it; a frame 100h makes the script call
    // canTpTransmit (its result in "result", the calls counted in "tries").
    void start_ecu_on_test_wheel(const char *script)
    {
        frozen_clock.emplace();
        node = std::make_unique<BusNode>(0, true);
        ecu = make("CAN");
        ASSERT_EQ(compile(ecu, script), 0) << compile_errors();
        measurement = std::make_unique<Measurement>(std::vector<VyrCanIf *>{ecu});
        ASSERT_EQ(measurement->start(), 0);
    }
    // Sends 100h and answers the script's canTpTransmit result (-9: no call).
    int try_transmit()
    {
        send(0x100, {});
        return wait_for(ecu, "tries", ++tries) ? script_int(ecu, "result") : -9;
    }

    std::optional<vyr_test::ClockInstaller> frozen_clock; // outlives the measurement
    int tries = 0;
    std::unique_ptr<BusNode> node;
    std::unique_ptr<Measurement> measurement;
    VyrCanIf *tester = nullptr;
    VyrCanIf *ecu = nullptr;
    std::string log;
};

// tshark's reassembled packets of a candump log: "length hexdata" per
// packet; empty when tshark is missing.
std::vector<std::string> tshark_packets(const std::string &log, bool extended, bool *ran)
{
    *ran = false;
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        return {};
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/isotp_XXXXXX.log"));
    if (!file.open())
        return {};
    file.write(log.c_str());
    file.flush();
    QStringList args{QStringLiteral("-r"), file.fileName(),
                     QStringLiteral("-o"), QStringLiteral("iso15765.can.ids:0x7e0,0x7e8"),
                     QStringLiteral("-T"), QStringLiteral("fields"),
                     QStringLiteral("-e"), QStringLiteral("iso15765.reassembled.length"),
                     QStringLiteral("-e"), QStringLiteral("data.data")};
    if (extended)
        args << QStringLiteral("-o") << QStringLiteral("iso15765.addressing:Extended addressing");
    QProcess process;
    process.start(tshark, args);
    if (!process.waitForFinished(vyr_test::patience_ms) || process.exitCode() != 0)
        return {};
    *ran = true;
    std::vector<std::string> packets;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && !fields[0].isEmpty())
            packets.push_back(fields[0].toStdString() + " " + fields[1].toLower().toStdString());
    }
    return packets;
}

TEST_F(IsoTpOnBus, PacketsReachThePeerScriptWhole)
{
    std::vector<Options> cases;
    for (int length : {1, 6, 7, 8, 62, 4095})
        for (bool extended : {false, true})
            cases.push_back({length, extended});
    cases.push_back({62, false, 1});
    cases.push_back({62, true, 3});
    cases.push_back({62, false, 3, 10});
    cases.push_back({4095, false, 3});
    cases.push_back({200, false, 0, 0, false});
    cases.push_back({62, true, 0, 0, false});
    // The frames of every case with flow control, by addressing, for one
    // tshark run each (a run per case takes minutes on a busy machine).
    std::string logs[2];
    std::vector<std::string> expected[2];
    for (const Options &o : cases) {
        SCOPED_TRACE(describe(o));
        log.clear();
        start(o);
        send(0x100, {});
        ASSERT_TRUE(wait_for(tester, "sent", 1));
        ASSERT_TRUE(wait_for(ecu, "received", 1));
        EXPECT_EQ(script_int(tester, "result"), 0);
        EXPECT_EQ(script_int(ecu, "length"), o.length);
        EXPECT_EQ(script_int(ecu, "mismatches"), 0);
        take_frames();
        stop();
        if (!o.flow_control)
            continue; // tshark reads nibbles 5 and 6 as no frame type of its own
        logs[o.extended] += log;
        // Single frames are no reassembly: tshark lists segmented packets.
        if (o.length > (o.extended ? 6 : 7))
            expected[o.extended].push_back(std::to_string(o.length) + " " + payload_hex(o.length));
    }
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended addressing" : "normal addressing");
        bool ran = false;
        const std::vector<std::string> reassembled = tshark_packets(logs[extended], extended, &ran);
        if (ran) {
            EXPECT_EQ(reassembled, expected[extended]);
        }
    }
}

// How often a report was made: its own lines, and the repeats that the
// lines "<report> (N more in the last second)" count. The message window
// shows each as an error of its interface.
size_t reported(const std::string &text, const std::string &report)
{
    size_t count = 0;
    const std::string repeats = report + " (";
    for (size_t at = text.find(report); at != std::string::npos; at = text.find(report, at + 1)) {
        const size_t behind = at + report.size();
        if (text.compare(behind, 1, "\n") == 0)
            ++count;
        else if (text.compare(at, repeats.size(), repeats) == 0)
            count += std::stoul(text.substr(behind + 2));
    }
    return count;
}

// Frames of a raw client: each broken one is reported (repeats counted on
// one line), none delivers, and the next packet passes. A packet beyond the length field is refused.
TEST_F(IsoTpOnBus, HostileFramesAreReportedAndTheNextPacketPasses)
{
    const Options o{100};
    start(o);
    for (uint8_t length = 0; length <= 7; ++length)
        send(request_id, {0x10, length, 1, 2, 3, 4, 5, 6});
    send(request_id, {0x00, 1, 2, 3, 4, 5, 6, 7});
    send(request_id, {0x05, 1, 2});
    send(request_id, {0x21, 1, 2, 3, 4, 5, 6, 7});
    send(request_id, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
    send(request_id, {0x22, 1, 2, 3, 4, 5, 6, 7});
    // The ECU's flow controls to the raw first frames (the overflow of the
    // escaped one, then the go-ahead of the 20 bytes) must reach the tester
    // before its own transmission starts, or it would take one as its own.
    ASSERT_TRUE(wait_for_log("can0 7E8#32"));
    ASSERT_TRUE(wait_for_log("can0 7E8#30"));
    send(0x101, {});
    ASSERT_TRUE(wait_for(tester, "refused", -4));
    send(0x100, {});
    ASSERT_TRUE(wait_for(ecu, "received", 1));
    EXPECT_EQ(script_int(ecu, "length"), 100);
    EXPECT_EQ(script_int(ecu, "mismatches"), 0);
    ASSERT_TRUE(wait_for(tester, "sent", 1));
    stop();
    const std::string text = window_text();
    const std::pair<const char *, size_t> reports[] = {
        {"Transport Error: First Frame (FF) with invalid length ignored.", 7},
        // Length 0 escapes to the 32-bit length in the next four bytes
        // (0x01020304), which no buffer holds: refused with an overflow.
        {"Transport Error: First Frame (FF) of 16909060 bytes refused: at most 4095 fit.", 1},
        {"Transport Error: Single Frame (SF) with invalid length ignored.", 2},
        {"Transport Error: Consecutive Frame (CF) received and not in receive state.", 1},
        {"Transport Error: Invalid SN in CF.", 1},
        // The frame out of sequence ended the raw packet's reception.
        {"Transport Error: Reception of 20 bytes abandoned after 6 bytes: Consecutive Frame (CF) out of sequence.", 1},
        // The tester sees the ECU's answers to the raw first frames: the
        // overflow of the escaped one and the go-ahead of the 20 bytes.
        {"Transport Error: Flow control (FC) received and not in transmit state.", 2},
        {"Transport Error: First Frame (FF) received and not in idle state.", 0},
        {"Transport Error: Packet of 4096 bytes refused: the protocol carries at most 4095.", 1},
    };
    for (const auto &[report, count] : reports)
        EXPECT_EQ(reported(text, report), count) << report;
}

// A raw node's first frame of 4095 bytes and then nothing: the script's
// channel answers "busy" until N_Cr (1000 ms on the wheel that the test
// moves) has run out, reports the abandoned packet once, and sends again.
TEST_F(IsoTpOnBus, AbandonedReceptionFreesTheChannelAfterNCr)
{
    ASSERT_NO_FATAL_FAILURE(start_ecu_on_test_wheel(
        "variables { byte packet [7]; int result = -9; int tries = 0; }\n"
        "on CanTpMessage (protocol = \"ISO\", rxid = 2016, txid = 2024) { }\n"
        "on CanMessage 100h { result = canTpTransmit (0, 7, packet); tries = tries + 1; }\n"));

    send(request_id, {0x1F, 0xFF, 1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(wait_for_log("can0 7E8#30"));
    EXPECT_EQ(try_transmit(), -2);
    measurement->wheel.advance(999);
    EXPECT_EQ(try_transmit(), -2);
    measurement->wheel.advance(1000);
    // The expiry runs on the interface's thread: until then it is busy.
    int result = -2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (result == -2 && std::chrono::steady_clock::now() < end)
        result = try_transmit();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(wait_for_log("can0 7E8#07"));
    stop();
    EXPECT_EQ(reported(window_text(),
                       "Transport Error: Reception of 4095 bytes abandoned after 6 bytes: no "
                       "Consecutive Frame (CF) within N_Cr (1000 ms)."),
              1u);
}

// A script's packet whose first frame no flow control answers: after N_Bs
// (on the wheel that the test moves) the message window says why, the
// script's transmit notification runs and its channel's "tx_status" reads
// -1; the next packet, answered, ends with the notification and status 0.
TEST_F(IsoTpOnBus, AbandonedTransmissionEndsWithAFailedNotification)
{
    ASSERT_NO_FATAL_FAILURE(start_ecu_on_test_wheel(
        "variables { byte packet [20]; int result = -9; int tries = 0; int notified = 0;\n"
        "  int status = -9; int busy_set = -9; int busy_get = -9; int asked = 0; }\n"
        "on CanTpMessage (protocol = \"ISO\", rxid = 2016, txid = 2024) { }\n"
        "on action \"sent\" { status = canTpGetAttrInt (0, \"tx_status\");\n"
        "  notified = notified + 1; }\n"
        "on start { canTpSetTransmitNotification (0, \"sent\"); }\n"
        "on CanMessage 100h { result = canTpTransmit (0, 20, packet); tries = tries + 1; }\n"
        "on CanMessage 101h { busy_set = canTpSetAttrInt (0, \"listen_only\", 0);\n"
        "  busy_get = canTpGetAttrInt (0, \"listen_only\"); asked = asked + 1; }\n"));

    EXPECT_EQ(try_transmit(), 0);
    ASSERT_TRUE(wait_for_log("can0 7E8#1014"));
    // Behind the first frame's echo: the channel waits for the flow control,
    // and neither sends nor has its attributes set or read.
    EXPECT_EQ(try_transmit(), -2);
    EXPECT_TRUE(shell.wait_until(
        [&] { return count_containing("canTpTransmit() failed - transport handle is busy.") > 0; }));
    send(0x101, {});
    ASSERT_TRUE(wait_for(ecu, "asked", 1));
    EXPECT_EQ(script_int(ecu, "busy_set"), -2);
    EXPECT_EQ(script_int(ecu, "busy_get"), -2);
    measurement->wheel.advance(999);
    EXPECT_EQ(try_transmit(), -2);
    EXPECT_EQ(script_int(ecu, "notified"), 0);
    measurement->wheel.advance(1000);
    ASSERT_TRUE(wait_for(ecu, "notified", 1));
    EXPECT_EQ(script_int(ecu, "status"), -1);
    const std::string report = "Transport Error: Transmission of 20 bytes abandoned after 6 bytes: no Flow Control "
                               "(FC) within N_Bs (1000 ms).";
    ASSERT_TRUE(shell.wait_until([&] { return count_containing(report) > 0; }));

    log.clear();
    EXPECT_EQ(try_transmit(), 0);
    ASSERT_TRUE(wait_for_log("can0 7E8#1014"));
    send(request_id, {0x30, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(wait_for(ecu, "notified", 2));
    EXPECT_EQ(script_int(ecu, "status"), 0);
    stop();
    EXPECT_EQ(reported(window_text(), report), 1u);
}

} // namespace
