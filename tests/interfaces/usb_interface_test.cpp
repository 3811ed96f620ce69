// The USB interface on the bulk library's socket backend, with a device
// process (/usr/bin/python3) on each device socket: the listed names, an
// unknown name opening the first device, packets both ways, the oversized
// packet, the device vanishing and the reconnect; the library absent, one
// without bulkusbWrite, the libusb road on a machine without a USB bus, the
// library started afresh after its last interface went, a library that records
// the flags it is given and refuses the notification event; the status mapping.
#include "core/vyr_packet.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/usb/vyr_usb_if.h"
#include "core/signal_record.h"
#include "core/vyr_signal_list.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/packet_rows.h"
#include "vyr_test_shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace {

using vyr_test::hex;
using packet_test::PacketRecorder;

// A device process on the socket of that name in the runtime directory.
class UsbDevice
{
public:
    UsbDevice(const QString &runtime_dir, const QString &name)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {vyr_test::source_dir() + QStringLiteral("/tests/interfaces/usb_device.py"),
                         runtime_dir + QStringLiteral("/bulkusb-") + name});
        ready = line() == "ready";
    }
    ~UsbDevice()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(vyr_test::patience_ms);
    }
    std::string command(const std::string &text)
    {
        m_process.write((text + "\n").c_str());
        return line();
    }
    bool ready = false;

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

// A USB packet as its first field and its payload in hex, joined by "|".
std::string usb_packet_row(const VyrPacket &packet)
{
    int length = 0;
    const uint8_t *data = packet.field_data(1, &length);
    return std::to_string(packet.field_int(0)) + "|" + hex(data, length);
}

// 'E' echoes the packet, 'R' reconnects; the Disconnect handler tries to
// send and reconnects.
const char device_script[] = R"(
variables
{
  int count;
  int len;
  int first;
  int endpoint;
  int r_echo;
  int disconnects;
  int r_send_closed;
  int r_reconnect;
  int r_whole;
  int r_empty;
  int r_negative;
  int r_beyond_array;
  int r_beyond_memory;
  byte one[1];
  byte two[2];
}

on UsbPacket
{
  count = count + 1;
  len = this.length;
  first = this.data[0];
  endpoint = this.endpoint;
  if (first == 0x45)
    r_echo = usbSendData(this.data, this.length);
  if (first == 0x46)
  {
    two[0] = 0x46;
    two[1] = 0x47;
    r_whole = usbSendData(two, 2);
    r_empty = usbSendData(two, 0);
  }
  if (first == 0x58)
  {
    r_negative = usbSendData(two, -1);
    r_beyond_memory = usbSendData(two, 0x7FFFFFF0);
  }
  if (first == 0x59)
    r_beyond_array = usbSendData(two, 3);
  if (first == 0x52)
    r_reconnect = usbReconnect();
}

on Disconnect
{
  disconnects = disconnects + 1;
  r_send_closed = usbSendData(one, 1);
  r_reconnect = usbReconnect();
}
)";

class UsbInterface : public ::testing::Test
{
protected:
    UsbInterface()
    {
        setenv("VRBUS_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
        setenv("VYR_BULKUSB_DEVICES", "alpha,beta,gamma", 1);
        BulkUsbDriver::set_library_directory(vyr_test::bin_dir());
    }
    ~UsbInterface() override
    {
        for (auto &usb : owned)
            usb->stop();
        owned.clear();
        unsetenv("VYR_BULKUSB_DEVICES");
        BulkUsbDriver::set_library_directory(QString());
    }

    VyrUsbIf *make(const QString &device_name, const char *script = nullptr, bool bounds_check = false)
    {
        std::unique_ptr<VyrSignalIf> made = create_signal_if("Usb", nullptr, &shell, &shell.notification);
        auto *usb = dynamic_cast<VyrUsbIf *>(made.get());
        EXPECT_NE(usb, nullptr);
        made.release();
        owned.emplace_back(usb);
        usb->set_device_name(device_name);
        if (script) {
            const QString path = runtime.filePath(QStringLiteral("usb.vys"));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(script);
            file.close();
            usb->set_script_file(path);
            VyrScriptRuntime::of(usb)->context().bounds_check = bounds_check;
            EXPECT_EQ(usb->sclib_init(), 0);
        }
        return usb;
    }

    // An interface on the named device that runs the script, started, and
    // accepted by the device; false where a step fails.
    bool start_accepted(UsbDevice &device, const char *name, VyrUsbIf **usb, const char *script = device_script)
    {
        *usb = make(QString::fromLatin1(name), script);
        return start(*usb) == 0 && device.command("accept") == "accepted";
    }

    int start(VyrUsbIf *usb)
    {
        EXPECT_EQ(usb->prepare_start(), 0);
        const int r = usb->startup();
        if (r == 0) {
            EXPECT_EQ(usb->start(), 0);
        }
        return r;
    }

    static int32_t script_int(VyrUsbIf *usb, const char *name)
    {
        VyrScriptRuntime *runtime = VyrScriptRuntime::of(usb);
        VyrSignalIf::ScriptRunLock lock(*usb);
        ScriptSymbol *symbol = runtime->symbols()->find(name, 0);
        return symbol && symbol->kind() == SYMBOL_VARIABLE
            ? runtime->machine()->data_int(int32_t(static_cast<ScriptVariable *>(symbol)->address))
            : INT32_MIN;
    }

    bool wait_for(VyrUsbIf *usb, const char *name, int value)
    {
        return vyr_test::eventually([&] { return script_int(usb, name) >= value; });
    }

    bool logged(const std::string &part)
    {
        return shell.wait_until([&] {
            for (const auto &line : shell.lines)
                if (line.text.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }

    QTemporaryDir runtime;
    vyr_test::VyrTestShell shell;
    std::vector<std::unique_ptr<VyrUsbIf>> owned;
};

// The library lists the named devices whose socket exists; a name it does
// not list opens the first device.
TEST_F(UsbInterface, ListedNamesAndAnUnknownNameOpensTheFirst)
{
    UsbDevice alpha(runtime.path(), "alpha");
    UsbDevice beta(runtime.path(), "beta");
    ASSERT_TRUE(alpha.ready && beta.ready);
    VyrUsbIf *usb = make(QStringLiteral("no such device"), device_script);
    ASSERT_NE(usb->driver(), nullptr);
    EXPECT_EQ(usb->driver()->list_devices(), QStringList({"alpha", "beta"}));
    ASSERT_EQ(start(usb), 0);
    EXPECT_EQ(usb->state(), VyrUsbIf::state_open);
    ASSERT_EQ(alpha.command("accept"), "accepted");
    ASSERT_EQ(alpha.command("send 0102"), "sent");
    EXPECT_TRUE(wait_for(usb, "count", 1));
    // A second interface that comes and goes ends only its own use of the
    // library: the first one's device stays open.
    make(QStringLiteral("beta"));
    owned.pop_back();
    ASSERT_EQ(alpha.command("send 0304"), "sent");
    EXPECT_TRUE(wait_for(usb, "count", 2));
    // The stop closes the device, the first handle too.
    usb->stop();
    EXPECT_EQ(alpha.command("recv"), "");
}

// A device name is listed while it fits the 200-byte name buffer with its
// terminating zero: 199 characters, not 200.
TEST_F(UsbInterface, ANameIsListedWhileItFitsTheNameBuffer)
{
    const std::string fits(199, 'f');
    const std::string over(200, 'o');
    for (const std::string &name : {fits, over}) {
        QFile file(runtime.filePath(QStringLiteral("bulkusb-") + QString::fromStdString(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    setenv("VYR_BULKUSB_DEVICES", (fits + "," + over).c_str(), 1);
    VyrUsbIf *usb = make(QString());
    ASSERT_NE(usb->driver(), nullptr);
    EXPECT_EQ(usb->driver()->list_devices(), QStringList({QString::fromStdString(fits)}));
}

// A write answers the numbers that a script's usbSendData passes on: 0 for
// a packet sent, 1 for an error (here: no device open), 5 once the device
// has gone.
TEST_F(UsbInterface, AWriteAnswersSentErrorOrDisconnected)
{
    UsbDevice alpha(runtime.path(), "alpha");
    ASSERT_TRUE(alpha.ready);
    VyrUsbIf *usb = make(QStringLiteral("alpha"));
    BulkUsbDriver *driver = usb->driver();
    ASSERT_NE(driver, nullptr);
    const uint8_t byte = 0x21;
    EXPECT_EQ(driver->write(&byte, 1), 1);
    ASSERT_EQ(driver->open(QStringLiteral("alpha")), 0);
    ASSERT_EQ(alpha.command("accept"), "accepted");
    EXPECT_EQ(driver->write(&byte, 1), 0);
    EXPECT_EQ(alpha.command("recv"), "21");
    ASSERT_EQ(alpha.command("vanish"), "gone");
    EXPECT_EQ(driver->write(&byte, 1), 5);
    EXPECT_EQ(driver->last_result(), -9);
    driver->close();
}

// A listed name opens that device, also past the first; two interfaces use
// two devices of the library side by side, and each stop closes its own.
TEST_F(UsbInterface, EachInterfaceOpensItsNamedDevice)
{
    UsbDevice alpha(runtime.path(), "alpha");
    UsbDevice beta(runtime.path(), "beta");
    ASSERT_TRUE(alpha.ready && beta.ready);
    VyrUsbIf *second = nullptr, *first = nullptr;
    ASSERT_TRUE(start_accepted(beta, "beta", &second));
    ASSERT_TRUE(start_accepted(alpha, "alpha", &first));
    ASSERT_EQ(beta.command("send 0102"), "sent");
    ASSERT_TRUE(wait_for(second, "count", 1));
    ASSERT_EQ(alpha.command("send 030405"), "sent");
    ASSERT_TRUE(wait_for(first, "count", 1));
    EXPECT_EQ(script_int(second, "len"), 2);
    EXPECT_EQ(script_int(first, "len"), 3);
    // Stopped in the other order than opened: each closes its own device.
    first->stop();
    EXPECT_EQ(alpha.command("recv"), "");
    ASSERT_EQ(beta.command("send 0607"), "sent");
    ASSERT_TRUE(wait_for(second, "count", 2));
    second->stop();
    EXPECT_EQ(beta.command("recv"), "");
}

// The received packets as the interface's handlers of an endpoint see them.
struct EndpointHandler : VyrSignalIfHandler
{
    using VyrSignalIfHandler::VyrSignalIfHandler;
    int on_frame(const uint8_t *data, int length, const TimeValue &, const void *) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        packets.push_back(hex(data, length));
        return 0;
    }
    std::mutex mutex;
    std::vector<std::string> packets;
};

// Packets both ways with the packet record; a packet of 1025 bytes is
// dropped with its line, and a send before the start answers -1. The
// handlers of endpoint 0 see each received packet that is not dropped.
TEST_F(UsbInterface, PacketsBothWaysAndTheOversizedOneDropped)
{
    UsbDevice beta(runtime.path(), "beta");
    ASSERT_TRUE(beta.ready);
    VyrUsbIf *usb = make(QStringLiteral("beta"), device_script);
    const uint8_t byte = 1;
    EXPECT_EQ(usb->send_data(&byte, 1), -1);
    PacketRecorder recorder(usb_packet_row);
    usb->packet_source(0)->add_listener(&recorder);
    EndpointHandler endpoint_0(0);
    usb->add_handler(&endpoint_0);
    ASSERT_EQ(start(usb), 0);
    ASSERT_EQ(beta.command("accept"), "accepted");

    std::string full = "45";
    for (int i = 1; i < 1024; ++i)
        full += hex(reinterpret_cast<const uint8_t *>(&i), 1);
    ASSERT_EQ(beta.command("send " + full), "sent");
    EXPECT_EQ(beta.command("recv"), full);
    EXPECT_EQ(script_int(usb, "len"), 1024);
    EXPECT_EQ(script_int(usb, "r_echo"), 0);
    EXPECT_EQ(script_int(usb, "endpoint"), 0);

    ASSERT_EQ(beta.command("send " + full + "00"), "sent");
    ASSERT_EQ(beta.command("send 07"), "sent");
    ASSERT_TRUE(wait_for(usb, "count", 2));
    EXPECT_TRUE(logged("Packet too long, length=1025"));
    EXPECT_EQ(script_int(usb, "first"), 7);
    usb->stop();
    EXPECT_EQ(usb->state(), VyrUsbIf::state_closed);
    usb->packet_source(0)->remove_listener(&recorder);
    usb->remove_handler(&endpoint_0);
    EXPECT_EQ(recorder.rows(), std::vector<std::string>({"1|" + full, "2|" + full, "3|07"}));
    EXPECT_EQ(endpoint_0.packets, std::vector<std::string>({full, "07"}));
    EXPECT_EQ(usb->packet_source(0)->name(), "Received USB-Packets");
    const VyrPacketLayout *layout = usb->packet_source(0)->layout();
    ASSERT_EQ(layout->field_count(), 2);
    EXPECT_EQ(layout->field_name(0), "Number");
    EXPECT_EQ(layout->field_text(1), "Contents of the Packet");
    // The next start begins with the script's variables cleared.
    EXPECT_EQ(usb->prepare_start(), 0);
    EXPECT_EQ(script_int(usb, "count"), 0);
}

// usbSendData takes a length up to the whole array, also with bounds
// checks; a length of 0 sends an empty packet.
TEST_F(UsbInterface, ASendTakesTheWholeArrayAndAnEmptyOne)
{
    UsbDevice gamma(runtime.path(), "gamma");
    ASSERT_TRUE(gamma.ready);
    VyrUsbIf *usb = make(QStringLiteral("gamma"), device_script, true);
    ASSERT_EQ(start(usb), 0);
    ASSERT_EQ(gamma.command("accept"), "accepted");
    ASSERT_EQ(gamma.command("send 46"), "sent");
    ASSERT_TRUE(wait_for(usb, "count", 1));
    EXPECT_EQ(gamma.command("recv"), "4647");
    EXPECT_EQ(script_int(usb, "r_whole"), 0);
    EXPECT_EQ(script_int(usb, "r_empty"), 0);
}

// Negative lengths, lengths beyond the data memory and (with bounds checks)
// beyond the array answer -1 and send nothing, without a run-time error of
// the script.
TEST_F(UsbInterface, LengthsBeyondTheDataAreRefused)
{
    for (const bool bounds_check : {true, false}) {
        SCOPED_TRACE(bounds_check);
        // A device of its own for each pass: a socket's name is not taken twice.
        const QString name = bounds_check ? QStringLiteral("gamma") : QStringLiteral("alpha");
        UsbDevice gamma(runtime.path(), name);
        ASSERT_TRUE(gamma.ready);
        shell.lines.clear();
        VyrUsbIf *usb = make(name, device_script, bounds_check);
        ASSERT_EQ(start(usb), 0);
        ASSERT_EQ(gamma.command("accept"), "accepted");
        ASSERT_EQ(gamma.command("send 58"), "sent");
        ASSERT_TRUE(wait_for(usb, "count", 1));
        EXPECT_EQ(script_int(usb, "r_negative"), -1);
        EXPECT_EQ(script_int(usb, "r_beyond_memory"), -1);
        if (bounds_check) {
            ASSERT_EQ(gamma.command("send 59"), "sent");
            ASSERT_TRUE(wait_for(usb, "count", 2));
            EXPECT_EQ(script_int(usb, "r_beyond_array"), -1);
        }
        ASSERT_EQ(gamma.command("send 46"), "sent");
        EXPECT_EQ(gamma.command("recv"), "4647"); // the next send is the first to arrive
        usb->stop();
        vyr_test::for_a_while(200);
        for (const auto &line : shell.lines)
            EXPECT_NE(line.level, 4) << line.text;
        owned.clear();
    }
}

// A script without a UsbPacket handler takes the packets into the trace
// only; without a Disconnect handler a vanished device just closes the
// interface.
TEST_F(UsbInterface, WithoutHandlersPacketsAreTracedAndALossCloses)
{
    UsbDevice gamma(runtime.path(), "gamma");
    ASSERT_TRUE(gamma.ready);
    VyrUsbIf *usb = make(QStringLiteral("gamma"), "variables { int a; }\n");
    PacketRecorder recorder(usb_packet_row);
    usb->packet_source(0)->add_listener(&recorder);
    ASSERT_EQ(start(usb), 0);
    ASSERT_EQ(gamma.command("accept"), "accepted");
    ASSERT_EQ(gamma.command("send 0102"), "sent");
    EXPECT_TRUE(vyr_test::eventually([&] { return !recorder.rows().empty(); }));
    ASSERT_EQ(gamma.command("vanish"), "gone");
    EXPECT_TRUE(shell.wait_until([usb] { return usb->state() == VyrUsbIf::state_closed; }));
    usb->stop();
    usb->packet_source(0)->remove_listener(&recorder);
    EXPECT_EQ(recorder.rows(), std::vector<std::string>({"1|0102"}));
}

// A received packet wakes the interface at once: sixty echoes come well
// within the liveness bound, where waiting out the interface's idle second
// for each would not.
TEST_F(UsbInterface, AReceivedPacketWakesTheInterface)
{
    UsbDevice gamma(runtime.path(), "gamma");
    ASSERT_TRUE(gamma.ready);
    VyrUsbIf *usb = make(QStringLiteral("gamma"), device_script);
    ASSERT_EQ(start(usb), 0);
    ASSERT_EQ(gamma.command("accept"), "accepted");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < 60 && std::chrono::steady_clock::now() < deadline; ++i) {
        const std::string packet = "45" + hex(reinterpret_cast<const uint8_t *>(&i), 1);
        ASSERT_EQ(gamma.command("send " + packet), "sent");
        ASSERT_EQ(gamma.command("recv"), packet) << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
}

// The device vanishes: Disconnect runs once, with the interface closed (a
// send answers -1), and usbReconnect opens the device again.
TEST_F(UsbInterface, VanishedDeviceRunsDisconnectOnceAndReconnects)
{
    UsbDevice alpha(runtime.path(), "alpha");
    ASSERT_TRUE(alpha.ready);
    VyrUsbIf *usb = nullptr;
    ASSERT_TRUE(start_accepted(alpha, "alpha", &usb));
    ASSERT_EQ(alpha.command("vanish"), "gone");
    ASSERT_TRUE(wait_for(usb, "disconnects", 1));
    ASSERT_TRUE(wait_for(usb, "r_reconnect", 0));
    EXPECT_EQ(script_int(usb, "r_send_closed"), -1);
    EXPECT_EQ(script_int(usb, "r_reconnect"), 0);
    ASSERT_EQ(alpha.command("accept"), "accepted");
    ASSERT_EQ(alpha.command("send 33"), "sent");
    ASSERT_TRUE(wait_for(usb, "count", 1));
    EXPECT_EQ(usb->state(), VyrUsbIf::state_open);
    EXPECT_EQ(script_int(usb, "disconnects"), 1);
}

// A script's init handler may open the device (usbReconnect) and send before
// the start: the measurement goes on with that connection, so the device's
// packets reach the script and the trace; the packet sent first is number 1.
TEST_F(UsbInterface, ADeviceOpenedByTheInitHandlerStaysInUse)
{
    UsbDevice beta(runtime.path(), "beta");
    ASSERT_TRUE(beta.ready);
    VyrUsbIf *usb = make(QStringLiteral("beta"), "variables { int count; byte two[2]; }\n"
                                                 "init { two[0] = 0x46; two[1] = 0x47; usbReconnect();\n"
                                                 "  usbSendData(two, 2); }\n"
                                                 "on UsbPacket { count = count + 1; }\n");
    PacketRecorder recorder(usb_packet_row);
    usb->packet_source(0)->add_listener(&recorder);
    ASSERT_EQ(start(usb), 0);
    ASSERT_EQ(beta.command("accept"), "accepted");
    EXPECT_EQ(beta.command("recv"), "4647");
    ASSERT_EQ(beta.command("send 0102"), "sent");
    EXPECT_TRUE(wait_for(usb, "count", 1));
    usb->stop();
    usb->packet_source(0)->remove_listener(&recorder);
    const std::vector<std::string> rows = recorder.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "1|4647");
    EXPECT_EQ(rows[1].substr(rows[1].find('|')), "|0102");
}

// Each start numbers the packets of the trace from 1 again.
TEST_F(UsbInterface, EachStartNumbersThePacketsFromOne)
{
    UsbDevice beta(runtime.path(), "beta");
    ASSERT_TRUE(beta.ready);
    VyrUsbIf *usb = make(QStringLiteral("beta"), device_script);
    PacketRecorder recorder(usb_packet_row);
    usb->packet_source(0)->add_listener(&recorder);
    for (const char *packet : {"01", "02"}) {
        ASSERT_EQ(start(usb), 0);
        ASSERT_EQ(beta.command("accept"), "accepted");
        ASSERT_EQ(beta.command(std::string("send ") + packet), "sent");
        ASSERT_TRUE(wait_for(usb, "count", 1));
        usb->stop();
    }
    usb->packet_source(0)->remove_listener(&recorder);
    EXPECT_EQ(recorder.rows(), std::vector<std::string>({"1|01", "1|02"}));
}

// Only UsbPacket and Disconnect are the interface's hooks: a handler of
// another name runs for neither. Disconnect runs once, with 0 for "this",
// and not again while the closed interface idles on.
TEST_F(UsbInterface, DisconnectRunsOnceAndAnUnknownHookNever)
{
    UsbDevice alpha(runtime.path(), "alpha");
    ASSERT_TRUE(alpha.ready);
    VyrUsbIf *usb = nullptr;
    ASSERT_TRUE(start_accepted(alpha, "alpha", &usb,
                               "variables { int count; int other; int disconnects; int argument; }\n"
                               "on Other { other = other + 1; }\n"
                               "on Disconnect { disconnects = disconnects + 1; argument = this + 10; }\n"
                               "on UsbPacket { count = count + 1; }\n"));
    ASSERT_EQ(alpha.command("send 01"), "sent");
    ASSERT_TRUE(wait_for(usb, "count", 1));
    ASSERT_EQ(alpha.command("vanish"), "gone");
    ASSERT_TRUE(wait_for(usb, "disconnects", 1));
    EXPECT_EQ(script_int(usb, "argument"), 10);
    EXPECT_EQ(usb->state(), VyrUsbIf::state_closed);
    const uint8_t byte = 1;
    EXPECT_EQ(usb->send_data(&byte, 1), -1);
    // The idle interface looks at its device about once a second: a few of
    // those pass without a second Disconnect.
    vyr_test::for_a_while(3000);
    EXPECT_EQ(script_int(usb, "disconnects"), 1) << "Disconnect ran again";
    EXPECT_EQ(script_int(usb, "other"), 0);
    EXPECT_EQ(script_int(usb, "count"), 1);
}

// usbReconnect on an open device ends that connection before it opens the
// device again: the device sees the first one close, and packets go on over
// the new one.
TEST_F(UsbInterface, AReconnectEndsTheOpenConnectionFirst)
{
    UsbDevice alpha(runtime.path(), "alpha");
    ASSERT_TRUE(alpha.ready);
    VyrUsbIf *usb = nullptr;
    ASSERT_TRUE(start_accepted(alpha, "alpha", &usb));
    ASSERT_EQ(alpha.command("send 52"), "sent");
    ASSERT_TRUE(wait_for(usb, "count", 1));
    EXPECT_EQ(script_int(usb, "r_reconnect"), 0);
    EXPECT_EQ(alpha.command("recv"), ""); // the end of the first connection
    ASSERT_EQ(alpha.command("accept"), "accepted");
    ASSERT_EQ(alpha.command("send 33"), "sent");
    ASSERT_TRUE(wait_for(usb, "count", 2));
    EXPECT_EQ(usb->state(), VyrUsbIf::state_open);
}

// A stop that cannot end the thread in time (here: a trace window that
// hangs, against its contract) answers -1 and leaves the device open to
// that thread, which ends once it is free; the next stop closes the device.
TEST_F(UsbInterface, AStopThatCannotEndTheThreadLeavesTheDeviceOpen)
{
    struct Hanging : VyrPacketListener
    {
        void on_packet(const VyrPacket &) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        void release()
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    } hanging;
    UsbDevice alpha(runtime.path(), "alpha");
    ASSERT_TRUE(alpha.ready);
    VyrUsbIf *usb = make(QStringLiteral("alpha"), device_script);
    usb->packet_source(0)->add_listener(&hanging);
    // The listener goes free and away before the test ends, whatever failed.
    struct Release
    {
        VyrUsbIf *usb;
        Hanging &hanging;
        ~Release()
        {
            hanging.release();
            usb->stop();
            usb->packet_source(0)->remove_listener(&hanging);
        }
    } release{usb, hanging};
    ASSERT_EQ(start(usb), 0);
    ASSERT_EQ(alpha.command("accept"), "accepted");
    ASSERT_EQ(alpha.command("send 01"), "sent");
    {
        std::unique_lock<std::mutex> lock(hanging.mutex);
        ASSERT_TRUE(hanging.changed.wait_for(lock, vyr_test::patience, [&] { return hanging.entered; }));
    }
    EXPECT_EQ(usb->stop(), -1);
    EXPECT_EQ(usb->state(), VyrUsbIf::state_open);
    hanging.release();
    EXPECT_EQ(usb->stop(), 0);
    EXPECT_EQ(usb->state(), VyrUsbIf::state_closed);
    EXPECT_EQ(alpha.command("recv"), "");
}

// A device that is gone for good: usbReconnect answers -1 and the log has
// the failed reopen, no more.
TEST_F(UsbInterface, AReconnectToADeviceGoneForGoodAnswersMinusOne)
{
    VyrUsbIf *usb = nullptr;
    {
        UsbDevice alpha(runtime.path(), "alpha");
        ASSERT_TRUE(alpha.ready);
        ASSERT_TRUE(start_accepted(alpha, "alpha", &usb));
    } // the device's process ends; its socket file stays, but no one listens
    ASSERT_TRUE(wait_for(usb, "disconnects", 1));
    EXPECT_EQ(script_int(usb, "r_reconnect"), -1);
    EXPECT_EQ(usb->state(), VyrUsbIf::state_error);
    EXPECT_TRUE(logged("Reopen command failed (-12), device_name='alpha'."));
    vyr_test::for_a_while(200);
    for (const auto &line : shell.lines)
        EXPECT_EQ(line.text.find("Notify command failed"), std::string::npos) << line.text;
}

// A read that fails otherwise than by the device going (here: on a handle
// no longer open) leaves the interface in its error state, which refuses
// sends. The interface is driven by hand, without its thread.
TEST_F(UsbInterface, AFailedReadLeavesTheErrorState)
{
    UsbDevice beta(runtime.path(), "beta");
    ASSERT_TRUE(beta.ready);
    VyrUsbIf *usb = make(QStringLiteral("beta"));
    ASSERT_EQ(usb->prepare_start(), 0);
    ASSERT_EQ(usb->startup(), 0);
    ASSERT_EQ(beta.command("accept"), "accepted");
    usb->driver()->close();
    EXPECT_EQ(usb->cyclic(), 0);
    EXPECT_EQ(usb->state(), VyrUsbIf::state_error);
    const uint8_t byte = 1;
    EXPECT_EQ(usb->send_data(&byte, 1), -1);
}

// A start leaves every signal of the interface without a value: no value of
// the last run shows as new.
TEST_F(UsbInterface, AStartClearsTheValuesOfItsSignals)
{
    UsbDevice beta(runtime.path(), "beta");
    ASSERT_TRUE(beta.ready);
    VyrUsbIf *usb = make(QStringLiteral("beta"), "output \"Level\" { int v; v = this; }\n");
    SignalRecord *level = usb->signal_list()->find("Level");
    ASSERT_NE(level, nullptr);
    level->set_int(5);
    ASSERT_EQ(level->state(), SignalRecord::NewValue);
    ASSERT_EQ(usb->startup(), 0);
    EXPECT_EQ(level->state(), SignalRecord::NoValue);
}

// Without the library there is no driver: state 3 and the load text, and
// the script's usbReconnect answers -1. A library without bulkusbWrite is
// refused.
TEST_F(UsbInterface, MissingLibraryOrEntryPoint)
{
    QTemporaryDir empty;
    BulkUsbDriver::set_library_directory(empty.path());
    VyrUsbIf *without = make(QString(), "variables { int r; }\ninit { r = usbReconnect(); }\n");
    EXPECT_EQ(without->driver(), nullptr);
    EXPECT_TRUE(logged("Unable to load DLL 'bulkusb.dll'"));
    EXPECT_EQ(without->prepare_start(), 0);
    EXPECT_EQ(script_int(without, "r"), -1);
    EXPECT_EQ(without->startup(), -1);
    EXPECT_EQ(without->state(), VyrUsbIf::state_no_driver);

    const QString partial_directory = vyr_test::bin_dir() + QStringLiteral("/../tests/bulkusb_without_write");
    BulkUsbDriver::set_library_directory(partial_directory);
    VyrUsbIf *partial = make(QString());
    EXPECT_EQ(partial->driver(), nullptr);
    EXPECT_TRUE(logged("Unable to resolve required function pointers"));
    // The refused library is let go again: it is no longer in the process.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QString refused = QFileInfo(partial_directory + QStringLiteral("/libbulkusb.so")).canonicalFilePath();
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_FALSE(QString::fromLocal8Bit(maps.readAll()).contains(refused));
}

// A vendor's library reads the flags it is given: the open asks for 32 and
// the callback for 2. A library that refuses the notification event fails
// the open with its result, at the start as in the script's usbReconnect:
// "Notify command failed (-4).", state 2, -1.
TEST_F(UsbInterface, TheLibraryGetsItsFlagsAndMayRefuseTheNotificationEvent)
{
    const QString directory = vyr_test::bin_dir() + QStringLiteral("/../tests/bulkusb_recording");
    // Held here, so that the recording outlives each interface's use of it.
    void *library =
        dlopen((directory + QStringLiteral("/libbulkusb.so")).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto open_flags = reinterpret_cast<int (*)()>(dlsym(library, "bulkusbRecordedOpenFlags"));
    const auto callback_flags = reinterpret_cast<int (*)()>(dlsym(library, "bulkusbRecordedCallbackFlags"));
    const auto answer_notification =
        reinterpret_cast<void (*)(int)>(dlsym(library, "bulkusbRecordingAnswerNotification"));
    ASSERT_TRUE(open_flags && callback_flags && answer_notification);
    BulkUsbDriver::set_library_directory(directory);

    VyrUsbIf *accepted = make(QStringLiteral("recorded"));
    ASSERT_NE(accepted->driver(), nullptr);
    EXPECT_EQ(start(accepted), 0);
    EXPECT_EQ(accepted->state(), VyrUsbIf::state_open);
    EXPECT_EQ(open_flags(), 32);
    EXPECT_EQ(callback_flags(), 2);
    accepted->stop();

    answer_notification(-4);
    VyrUsbIf *refused = make(QStringLiteral("recorded"), "variables { int r; }\ninit { r = usbReconnect(); }\n");
    ASSERT_EQ(refused->prepare_start(), 0);
    EXPECT_EQ(script_int(refused, "r"), -1);
    EXPECT_TRUE(logged("Notify command failed (-4)."));
    EXPECT_EQ(refused->state(), VyrUsbIf::state_error);
    EXPECT_EQ(refused->startup(), -1);
    EXPECT_EQ(refused->state(), VyrUsbIf::state_error);
    answer_notification(0);
    owned.clear();
    dlclose(library);
}

// With no device named, the library asks libusb, which lists nothing on a
// machine without a USB bus: the open fails with its line and state 2.
TEST_F(UsbInterface, LibusbWithoutDevicesFailsTheOpen)
{
    unsetenv("VYR_BULKUSB_DEVICES");
    VyrUsbIf *usb = make(QStringLiteral("anything"));
    ASSERT_NE(usb->driver(), nullptr);
    if (!usb->driver()->list_devices().isEmpty())
        GTEST_SKIP() << "this machine has USB bulk devices";
    EXPECT_EQ(usb->startup(), -1);
    EXPECT_EQ(usb->state(), VyrUsbIf::state_error);
    EXPECT_TRUE(logged("Open command failed (-12), device_name='anything'."));
}

// The last interface that goes ends the library's use: one that comes
// later starts it afresh and takes the backend of that time, even with the
// library still loaded (here the test holds it). The libusb backend lists
// no socket device, whatever the environment says later.
TEST_F(UsbInterface, AnInterfaceAfterTheLastOneWentStartsTheLibraryAfresh)
{
    UsbDevice alpha(runtime.path(), "alpha");
    ASSERT_TRUE(alpha.ready);
    void *held = dlopen((vyr_test::bin_dir() + QStringLiteral("/libbulkusb.so")).toLocal8Bit().constData(),
                        RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(held, nullptr) << dlerror();
    VyrUsbIf *on_sockets = make(QStringLiteral("alpha"));
    ASSERT_NE(on_sockets->driver(), nullptr);
    EXPECT_EQ(on_sockets->driver()->list_devices(), QStringList({"alpha"}));
    owned.clear();
    unsetenv("VYR_BULKUSB_DEVICES");
    VyrUsbIf *on_libusb = make(QStringLiteral("alpha"));
    ASSERT_NE(on_libusb->driver(), nullptr);
    setenv("VYR_BULKUSB_DEVICES", "alpha", 1);
    const QStringList listed = on_libusb->driver()->list_devices();
    EXPECT_FALSE(listed.contains(QLatin1String("alpha"))) << listed.join(',').toStdString();
    owned.clear();
    dlclose(held);
}

TEST(BulkUsbStatus, LibraryResultsInTheInterfacesTerms)
{
    const struct
    {
        bool library;
        int result;
        int status;
    } cases[] = {
        {true, 0, BulkUsbDriver::success},       {true, 3, BulkUsbDriver::success},
        {true, -9, BulkUsbDriver::disconnected}, {true, -11, BulkUsbDriver::nothing_to_read},
        {true, -1, BulkUsbDriver::error},        {true, -8, BulkUsbDriver::error},
        {true, -10, BulkUsbDriver::error},       {true, -12, BulkUsbDriver::error},
        {true, INT32_MIN, BulkUsbDriver::error}, {false, 0, BulkUsbDriver::no_library},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BulkUsbDriver::status_of(c.library, c.result), c.status) << c.library << " " << c.result;
}

// device_name and script_file come back from a written configuration, and
// the script is compiled as it is read; without a script file there is no
// reading line.
TEST_F(UsbInterface, ConfigurationRoundTrip)
{
    const QString script = runtime.filePath(QStringLiteral("usb.vys"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("variables { int kept; }\n");
    file.close();
    for (const QString &script_file : {script, QString()}) {
        SCOPED_TRACE(script_file.toStdString());
        shell.lines.clear();
        VyrUsbIf *usb = make(QStringLiteral("beta"));
        usb->set_active(true);
        usb->set_script_file(script_file);
        QtbConfig written;
        usb->write_configuration(written);
        const QString path = runtime.filePath(QStringLiteral("usb.vyr"));
        ASSERT_EQ(written.write_file(path), 0);
        QtbConfig read(path);
        ASSERT_EQ(read.read(), 0);
        std::unique_ptr<VyrSignalIf> copy = create_signal_if("Usb", read.get_group("Usb"), &shell, &shell.notification);
        auto *usb_copy = dynamic_cast<VyrUsbIf *>(copy.get());
        ASSERT_NE(usb_copy, nullptr);
        EXPECT_EQ(usb_copy->device_name(), "beta");
        EXPECT_TRUE(usb_copy->active());
        EXPECT_EQ(usb_copy->script_file(), script_file);
        if (!script_file.isEmpty()) {
            EXPECT_TRUE(logged("Reading script file '" + script.toStdString() + "' ..."));
            EXPECT_NE(script_int(usb_copy, "kept"), INT32_MIN) << "the script is not compiled";
        } else {
            vyr_test::for_a_while(200);
            for (const auto &line : shell.lines)
                EXPECT_EQ(line.text.find("Reading script file"), std::string::npos) << line.text;
        }
    }
}

} // namespace
