// The packet trace window on the packet interfaces: a datagram sent to a
// UDP interface on 127.0.0.1 appears with counter, time and the six fields
// of "Received UDP-Packets"; a packet of a USB device (the bulk library's
// socket backend, the device played by this test) with its number and data.
#include "../common/test_paths.h"
#include "tests/common/eventually.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "interfaces/usb/vyr_usb_if.h"
#include "windows/packet/vyr_packet_display.h"
#include "windows/packet/vyr_packet_trace.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using vyr_test::eventually;

QStringList titles_of(VyrPacketDisplay *display)
{
    // Titles are read from the header's model by logical index, so the order in which the sections
    // happen to be shown does not affect the result.
    QStringList titles;
    for (int i = 0; i < display->header()->count(); ++i)
        titles << display->header()->model()->headerData(i, Qt::Horizontal).toString();
    return titles;
}

// Runs the measurement passes of one interface around a packet trace window
// and answers the window's exported rows, split into cells.
template <typename Send> std::vector<QStringList> trace(VyrSignalIf *signal_if, int packets, Send send)
{
    std::unique_ptr<VyrDataWindow> made(VyrPacketTrace::create(nullptr, nullptr));
    auto *window = static_cast<VyrPacketTrace *>(made.get());
    VyrPacketDisplay *display = window->display();
    // The window is given no interface, yet it must have picked signal_if by itself, so a caller
    // has to construct the interface before it calls trace().
    EXPECT_EQ(display->source_interface(), signal_if);
    window->startup();
    // These checks are EXPECT and not ASSERT because gtest's fatal assertions need a function that
    // returns void, and this one returns the rows.
    EXPECT_EQ(signal_if->prepare_start(), 0);
    EXPECT_EQ(signal_if->startup(), 0);
    EXPECT_EQ(signal_if->start(), 0);
    send();
    // Packets arrive asynchronously, so each poll first lets the window take over what has come
    // in. The total must match exactly: a surplus packet that pushes it past the number expected
    // fails the wait.
    EXPECT_TRUE(eventually([&] {
        window->update_signals();
        return display->total() == packets;
    }));
    signal_if->stop();
    window->stop();
    std::vector<QStringList> rows;
    // Dropping empty parts removes the piece after the last line end. Cells are split without that
    // option, so an empty cell still counts and the column indexes stay fixed.
    for (const QString &line : display->export_text(false).split('\n', Qt::SkipEmptyParts))
        rows.push_back(line.split('\t'));
    return rows;
}

} // namespace

TEST(PacketTraceOfPacketInterfaces, UdpDatagramWithItsSixFields)
{
    VyrUdpIf udp(nullptr, nullptr);
    // Port 0 leaves the choice of a free port to the system; the real one has to be asked for with
    // bound_address().
    udp.set_local("127.0.0.1", 0, true);
    std::unique_ptr<VyrDataWindow> probe(VyrPacketTrace::create(nullptr, nullptr));
    const QStringList titles = titles_of(static_cast<VyrPacketTrace *>(probe.get())->display());
    EXPECT_EQ(titles.join(',').toStdString(),
              "Counter,Time,Number,Source IP,Source Port,Destination IP,Destination Port,Data[hex]");
    // The probe window served only to read the titles. It goes before trace() creates the window
    // that is measured.
    probe.reset();

    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // The port stays zero from the initialisation, so bind picks a free one. getsockname then
    // writes it into from, where the Source Port check finds it.
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sender, reinterpret_cast<sockaddr *>(&from), sizeof from), 0);
    socklen_t length = sizeof from;
    ::getsockname(sender, reinterpret_cast<sockaddr *>(&from), &length);
    const std::vector<QStringList> rows = trace(&udp, 1, [&] {
        const uint8_t data[] = {0xCA, 0xFE, 0x01};
        // The address is read inside the lambda, which trace() calls after start(), because the
        // port is not known before the interface has bound its socket.
        sockaddr_in to = udp.bound_address();
        ::sendto(sender, data, sizeof data, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    });
    ::close(sender);
    ASSERT_EQ(rows.size(), 1u);
    // Eight cells are the counter, the time and the six fields, so the fields begin at index 2.
    ASSERT_EQ(rows[0].size(), 8);
    EXPECT_EQ(rows[0][2].trimmed(), "1");
    EXPECT_EQ(rows[0][3].trimmed(), "127.0.0.1");
    EXPECT_EQ(rows[0][4].trimmed().toInt(), ntohs(from.sin_port));
    EXPECT_EQ(rows[0][5].trimmed(), "127.0.0.1");
    EXPECT_EQ(rows[0][6].trimmed().toInt(), ntohs(udp.bound_address().sin_port));
    EXPECT_EQ(rows[0][7].trimmed().toUpper(), "CA FE 01");
}

TEST(PacketTraceOfPacketInterfaces, UsbPacketWithItsNumberAndData)
{
    QTemporaryDir runtime;
    // The socket path below is built from this directory and the device name. Both variables are
    // set before the interface exists, and the final 1 overwrites a value already in the
    // environment.
    setenv("VRBUS_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    setenv("VYR_BULKUSB_DEVICES", "device", 1);
    BulkUsbDriver::set_library_directory(vyr_test::bin_dir());
    // A SOCK_SEQPACKET socket keeps message boundaries, so the two bytes sent in one call arrive
    // as one packet.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = (runtime.path() + "/bulkusb-device").toLocal8Bit();
    // The extra byte copies the terminating zero that QByteArray keeps behind its data.
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The socket must listen before trace() starts the interface. The backlog holds a connection
    // made during the start until the lambda accepts it.
    ASSERT_EQ(::listen(listener, 1), 0);
    {
        // The inner block destroys the interface before the listener is closed and the driver's
        // library directory is changed.
        VyrUsbIf usb(nullptr, nullptr);
        usb.set_device_name("device");
        int device = -1;
        const std::vector<QStringList> rows = trace(&usb, 1, [&] {
            device = ::accept(listener, nullptr, nullptr);
            const uint8_t data[] = {0x12, 0x34};
            ::send(device, data, sizeof data, 0);
        });
        ::close(device);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 4);
        EXPECT_EQ(rows[0][2].trimmed(), "1");
        EXPECT_EQ(rows[0][3].trimmed(), "12 34");
    }
    ::close(listener);
    unsetenv("VYR_BULKUSB_DEVICES");
    BulkUsbDriver::set_library_directory(QString());
}
