// The diagnostics interface against the real XCP slave on 127.0.0.1: a UDP
// interface as carrier, the slave's own A2L file as description, the
// measurement passes in the shell's order, and the session it opens and ends.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_value.h"
#include "core/vyr_deferred_call.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "settings/qtb_config.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/thread_recording_handler.h"
#include "tests/diag/xcp_peer.h"
#include "tests/interfaces/repeated_uploads.h"
#include "vyr_test_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class DiagOverUdp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!m_slave.start(why))
            GTEST_SKIP() << why;
        // The slave completes its A2L file at the first CONNECT.
        xcp_peer::UdpMaster first;
        ASSERT_TRUE(first.open(m_slave.port()));
        ASSERT_EQ(first.connect(), 0);
        ASSERT_EQ(first.disconnect(), 0);
        ASSERT_TRUE(m_slave.wait_for_a2l());
    }
    void TearDown() override
    {
        for (VyrSignalIf *signal_if : {static_cast<VyrSignalIf *>(diag.get()), static_cast<VyrSignalIf *>(udp.get())})
            if (signal_if)
                signal_if->stop();
    }

    void make_interfaces(int fail_action = 0)
    {
        QtbConfigGroup udp_group;
        udp_group.write_bool("active", true);
        udp_group.write_string("remote_ip_address", QStringLiteral("127.0.0.1"));
        udp_group.write_int("remote_port_number", m_slave.port());
        udp.reset(static_cast<VyrUdpIf *>(create_signal_if("Udp", &udp_group, &shell, &shell.notification).release()));
        udp->set_local(QStringLiteral("127.0.0.1"), 0, true);

        QtbConfigGroup diag_group;
        diag_group.write_bool("active", true);
        diag_group.write_string("channel_name", QString::fromStdString(udp->make_id()));
        diag_group.write_string("db_file_0", m_slave.a2l_path());
        diag_group.write_int("fail_action", fail_action);
        diag_group.write_int("reconnect_time", 1);
        diag.reset(
            static_cast<VyrDiagIf *>(create_signal_if("Diag", &diag_group, &shell, &shell.notification).release()));
    }

    // The shell's passes: every interface's prepare_start, then startup, then
    // start, the carrier (rank 0) before the diagnostics interface (rank 10).
    int start_measurement()
    {
        udp->prepare_start();
        diag->prepare_start();
        diag->set_timer(&shell.wheel, true); // for the reconnect
        if (udp->startup() != 0)
            return -1;
        const int result = diag->startup();
        if (result != 0)
            return result;
        udp->start();
        diag->start();
        return 0;
    }
    void stop_measurement()
    {
        diag->stop();
        udp->stop();
    }

    bool logged(const std::string &part)
    {
        return shell.wait_until([&] { return shell.count_lines(part) > 0; });
    }

    xcp_peer::Slave m_slave;
    vyr_test::VyrTestShell shell;
    std::unique_ptr<VyrUdpIf> udp;
    std::unique_ptr<VyrDiagIf> diag;
};

TEST_F(DiagOverUdp, StartConnectsStopDisconnectsAndASecondStartConnectsAgain)
{
    make_interfaces();
    EXPECT_TRUE(logged("Reading file '" + m_slave.a2l_path().toStdString() + "'.")) << shell.all_lines();
    ASSERT_TRUE(diag->descriptions_loaded());

    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    EXPECT_TRUE(logged("Using XCP on UDP")) << shell.all_lines();
    EXPECT_TRUE(logged("Using CommParam '")) << shell.all_lines();
    EXPECT_TRUE(logged("on hardware interface '" + udp->name() + "'.")) << shell.all_lines();
    ASSERT_TRUE(logged("ECU Identification: 'hello_xcp'")) << shell.all_lines();
    ASSERT_TRUE(diag->master() && diag->master()->is_connected());
    stop_measurement();
    EXPECT_EQ(diag->master(), nullptr);
    EXPECT_TRUE(logged("XCP: DISCONNECT / ")) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("XCP: DISCONNECT / "), 1) << "one disconnect, after the thread ended";

    // The session ended: a master of our own is taken at once.
    xcp_peer::UdpMaster other;
    ASSERT_TRUE(other.open(m_slave.port()));
    ASSERT_EQ(other.connect(), 0);
    ASSERT_EQ(other.disconnect(), 0);
    other.close_socket();

    shell.lines.clear();
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    EXPECT_TRUE(logged("ECU Identification: 'hello_xcp'")) << shell.all_lines();
    stop_measurement();
}

// A stop that comes while the thread's commands wait for their replies (the
// thread reading each reply itself from the carrier's socket) ends the
// thread after the command in flight, with every reply taken by its command,
// and the session after it; the carrier's thread has its socket back, so a
// session of the next measurement is answered.
TEST_F(DiagOverUdp, AStopWhileCommandsWaitEndsThemAndTheSession)
{
    make_interfaces();
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); }))
        << shell.all_lines();
    DescriptionNode *counter =
        diag->selected_layer()->data_list(DescriptionLayer::objects_word)->find_by_name("global_counter");
    ASSERT_NE(counter, nullptr);
    RepeatedUploads uploads(
        diag->master(),
        uint32_t(static_cast<DescriptionValue *>(counter->data_ref(DescriptionObject::address_word))->int_value()),
        uint8_t(static_cast<DescriptionValue *>(counter->data_ref(DescriptionObject::address_extension_word))
                    ->int_value()));
    diag->post_deferred_call(&uploads.call);
    ASSERT_TRUE(shell.wait_until([&] { return uploads.done.load() > 10; }));
    stop_measurement();
    diag->remove_deferred_call(&uploads.call);
    EXPECT_EQ(uploads.failed.load(), 0);
    EXPECT_EQ(uploads.done.load(), RepeatedUploads::count) << "the call ran to its end before the thread did";
    EXPECT_TRUE(logged("XCP: DISCONNECT / ")) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("XCP: DISCONNECT / "), 1);

    shell.lines.clear();
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    EXPECT_TRUE(logged("ECU Identification: 'hello_xcp'")) << shell.all_lines();
    stop_measurement();
}

// The diagnostics thread keeps the carrier's socket across the commands of
// one wake-up; when it goes back to wait, the carrier's own thread reads the
// socket again: a datagram that comes then is handled there, not left in the
// socket for the next command.
TEST_F(DiagOverUdp, TheCarrierReadsItsSocketAgainWhileTheDiagnosticsThreadWaits)
{
    make_interfaces();
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); }))
        << shell.all_lines();
    ThreadRecordingHandler handler(ntohs(udp->bound_address().sin_port));
    udp->add_handler(&handler);
    struct Statuses
    {
        CalProtocolHandler *master;
        std::atomic<int> failed{0};
        std::atomic<bool> done{false};
        std::thread::id thread;
    } statuses{diag->master(), {}, {}, {}};
    VyrDeferredCall call(
        [](VyrDeferredCall *self) {
            auto *to_do = static_cast<Statuses *>(self->context());
            to_do->thread = std::this_thread::get_id();
            for (int i = 0; i < 20; ++i)
                to_do->failed += to_do->master->check_session() != 0;
            to_do->done = true;
        },
        &statuses);
    diag->post_deferred_call(&call);
    ASSERT_TRUE(shell.wait_until([&] { return statuses.done.load(); }));
    diag->remove_deferred_call(&call);
    EXPECT_EQ(statuses.failed.load(), 0);
    const size_t replies = handler.threads().size();
    ASSERT_GE(replies, 20u);
    EXPECT_TRUE(shell.wait_until([&] { return udp->receive_gate().is_open(); }))
        << "the socket stayed with the diagnostics thread";

    // A datagram of no command, from elsewhere, to the carrier's socket.
    const int stray = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = udp->bound_address();
    const uint8_t datagram[] = {2, 0, 0, 0, 0xFC, 0};
    ASSERT_EQ(sendto(stray, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
              ssize_t(sizeof datagram));
    close(stray);
    EXPECT_TRUE(shell.wait_until([&] { return handler.threads().size() > replies; }))
        << "the datagram stayed in the socket";
    const std::vector<std::thread::id> threads = handler.threads();
    EXPECT_EQ(threads[replies - 1], statuses.thread) << "the last reply read by its command's thread";
    if (threads.size() > replies) {
        EXPECT_NE(threads[replies], statuses.thread);
    }
    udp->remove_handler(&handler);
    stop_measurement();
}

// The carrier stops while a command of the diagnostics thread sleeps in its
// read of the carrier's socket (its time-out a minute, the slave answering
// after ten seconds): the stop wakes the command, which fails at once, and
// then closes the socket.
TEST_F(DiagOverUdp, ACarrierStoppedUnderAWaitingCommandEndsItsWait)
{
    make_interfaces();
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); }))
        << shell.all_lines();
    m_slave.stop();
    xcp_peer::LateAnswerer late(m_slave.port());
    ASSERT_TRUE(late.bound());
    struct Upload
    {
        CalProtocolHandler *master;
        std::atomic<int> result{1};
        std::atomic<bool> done{false};
    } upload{diag->master()};
    diag->master()->set_response_timeout(60000);
    VyrDeferredCall call(
        [](VyrDeferredCall *self) {
            auto *to_do = static_cast<Upload *>(self->context());
            uint8_t bytes[4];
            to_do->result = to_do->master->upload(0, 0, 4, bytes);
            to_do->done = true;
        },
        &upload);
    diag->post_deferred_call(&call);
    ASSERT_TRUE(shell.wait_until([&] { return !udp->receive_gate().is_open(); })) << "no command took the socket";
    udp->stop();
    EXPECT_FALSE(late.answered()) << "the stop waited for the command's answer";
    EXPECT_TRUE(shell.wait_until([&] { return upload.done.load(); }));
    diag->remove_deferred_call(&call);
    EXPECT_NE(upload.result.load(), 0);
    EXPECT_EQ(udp->socket_fd(), -1);
    diag->stop();
}

// The slave ended by its process id while the measurement starts: CONNECT
// times out, and the fail action decides what follows.
TEST_F(DiagOverUdp, FailActionsOfALostSlave)
{
    for (int action : {0, 1, 2}) {
        SCOPED_TRACE(action);
        shell.lines.clear();
        shell.events.clear();
        make_interfaces(action);
        m_slave.stop();
        ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
        if (action == 0) {
            EXPECT_TRUE(shell.wait_until([&] { return !shell.events.empty(); }));
            ASSERT_FALSE(shell.events.empty());
            EXPECT_EQ(shell.events[0].text, "Timeout");
        } else {
            EXPECT_TRUE(logged("Communication with target broken, reason: Timeout")) << shell.all_lines();
        }
        std::string why;
        ASSERT_TRUE(m_slave.start(why, m_slave.port())) << why;
        if (action == 2)
            EXPECT_TRUE(logged("ECU Identification: 'hello_xcp'")) << "the reconnect " << shell.all_lines();
        else
            EXPECT_FALSE(
                shell.wait_until([&] { return shell.count_lines("Reconnect - open new connection") > 0; }, 1500))
                << shell.all_lines();
        stop_measurement();
        diag.reset();
        udp.reset();
    }
}

} // namespace
