/*
 * Checks that log lines, signal notices and custom events raised on a worker thread are handled on
 * the GUI thread, in order and not before that thread processes its events. Workers are joined
 * before the first check, so whatever they sent is already queued, and a result that is still
 * missing proves the delivery was deferred. The shell records lines and events together with the
 * thread they arrived on. A further case covers the list of living hubs.
 */
#include "core/vyr_custom_event.h"
#include "core/vyr_signal_if_notification.h"
#include "vyr_test_shell.h"

#include <gtest/gtest.h>

#include <thread>

using vyr_test::VyrTestShell;

TEST(VyrSignalIfNotification, LogLinesFromOtherThreadsArriveQueuedOnTheGuiThread)
{
    VyrTestShell shell;
    shell.notification.message("direct\n");
    ASSERT_EQ(shell.lines.size(), 1u); // the GUI thread's own lines go straight through
    EXPECT_TRUE(shell.lines[0].on_gui_thread);

    std::thread worker([&] {
        shell.notification.warning("from a thread\n");
        shell.notification.error("second\n");
    });
    worker.join();
    EXPECT_EQ(shell.lines.size(), 1u); // nothing before the GUI thread runs its loop
    // Waiting lets the GUI thread process its queue; the two worker lines then follow the direct
    // one in the order they were sent.
    ASSERT_TRUE(shell.wait_until([&] { return shell.lines.size() == 3; }));
    EXPECT_EQ(shell.lines[1].level, VyrMessageLog::warning);
    EXPECT_EQ(shell.lines[1].text, "from a thread\n");
    EXPECT_EQ(shell.lines[2].level, VyrMessageLog::error);
    EXPECT_TRUE(shell.lines[1].on_gui_thread);
    EXPECT_TRUE(shell.lines[2].on_gui_thread);
}

TEST(VyrSignalIfNotification, PrintfLinesAreCutAt500Characters)
{
    VyrTestShell shell;
    // 100 characters over the limit, so the logged line must hold exactly the first 500.
    const std::string long_text(600, 'x');
    shell.notification.message_printf("%s", long_text.c_str());
    ASSERT_EQ(shell.lines.size(), 1u);
    EXPECT_EQ(shell.lines[0].level, VyrMessageLog::info);
    EXPECT_EQ(shell.lines[0].text, std::string(500, 'x'));

    // A text that cannot be formatted (a lone surrogate has no encoding) logs an empty line.
    shell.notification.message_printf("%ls", L"\xD800");
    ASSERT_EQ(shell.lines.size(), 2u);
    EXPECT_EQ(shell.lines[1].text, "");
}

TEST(VyrSignalIfNotification, SignalNoticesFromAThreadReachGuiReceiversQueued)
{
    VyrTestShell shell;
    // Lives on the test's thread and serves as the context of the connections. Qt therefore queues
    // a signal emitted on the worker instead of calling the lambda there.
    QObject receiver;
    std::vector<QString> changed;
    bool on_gui_thread = true;
    QObject::connect(&shell.notification, &VyrSignalIfNotification::signal_changed, &receiver,
                     [&](const QString &id, const QString &signal) {
                         changed.push_back(id + "." + signal);
                         // The flag is combined with its old value, so one delivery on a wrong
                         // thread keeps it false.
                         on_gui_thread = on_gui_thread && QThread::currentThread() == receiver.thread();
                     });
    QObject::connect(&shell.notification, &VyrSignalIfNotification::signal_reload_start, &receiver,
                     [&](const QString &id) { changed.push_back("start " + id); });
    QObject::connect(&shell.notification, &VyrSignalIfNotification::signal_reload_finished, &receiver,
                     [&](const QString &id) { changed.push_back("finished " + id); });
    std::thread worker([&] {
        shell.notification.notify_signal_reload_start("CAN1");
        shell.notification.notify_signal_changed("CAN1", "Speed");
        shell.notification.notify_signal_reload_finished("CAN1");
    });
    worker.join();
    EXPECT_TRUE(changed.empty());
    // Delivers the queued calls without running an event loop. They share one receiver, so they
    // arrive in the order of emission although they come from three different signals.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changed, (std::vector<QString>{"start CAN1", "CAN1.Speed", "finished CAN1"}));
    EXPECT_TRUE(on_gui_thread);
}

TEST(VyrSignalIfNotification, HubsAreListedWhileTheyLive)
{
    VyrSignalIfNotification kept(nullptr);
    // A copy of the list, so it can be compared after the brief hub has joined at the back and
    // left again.
    const std::vector<VyrSignalIfNotification *> before = VyrSignalIfNotification::hubs();
    {
        VyrSignalIfNotification brief(nullptr);
        EXPECT_EQ(VyrSignalIfNotification::hubs().back(), &brief);
    }
    EXPECT_EQ(VyrSignalIfNotification::hubs(), before);
}

TEST(VyrCustomEvent, EventsPostedFromAThreadReachTheOwnerOnItsThread)
{
    VyrTestShell shell;
    std::thread worker([&] {
        post_vyr_event(&shell, new VyrErrorEvent("Timeout"));
        post_vyr_event(&shell, new VyrCustomEvent(vyr_event_beep, 440, 200));
        post_vyr_event(&shell, new VyrCustomEvent(vyr_event_save_log, 2, 0, "log.txt"));
        // Sent last, so a count of 3 shows that the event without a receiver added nothing.
        post_vyr_event(nullptr, new VyrCustomEvent(vyr_event_stop)); // no receiver: dropped
    });
    worker.join();
    ASSERT_TRUE(shell.wait_until([&] { return shell.events.size() == 3; }));
    // The numeric types are spelled out, which pins the values of the event constants as well as
    // the order of arrival.
    EXPECT_EQ(shell.events[0].type, 10003);
    EXPECT_EQ(shell.events[0].text, "Timeout");
    EXPECT_EQ(shell.events[1].type, 10009);
    EXPECT_EQ(shell.events[1].word1, 440u);
    EXPECT_EQ(shell.events[1].word2, 200u);
    EXPECT_EQ(shell.events[2].type, 10013);
    EXPECT_EQ(shell.events[2].text, "log.txt");
    for (const auto &event : shell.events)
        EXPECT_TRUE(event.on_gui_thread);
}
