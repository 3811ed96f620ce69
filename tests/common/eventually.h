#pragma once
// Waiting in a test for what another thread or process brings about: the
// condition is polled until it holds. The bound only ends a wait for what
// never comes, so it is generous: a machine busy with builds and other tests
// may take many times a quiet one's time, and a test must pass there too.
// A wait meant to time out (that something does not happen) gives its own
// short bound and says so: it stands in EXPECT_FALSE, or it is a quiet
// period, for_a_while(ms). tests/layers/test_waits.py finds a wait off this
// road.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace vyr_test {

// Two minutes: a child that computes (a Python peer reading the test data)
// was seen to take more than 30 s on a machine loaded past 40.
constexpr std::chrono::milliseconds patience{120000};
// The same bound for Qt's waits (QTest::qWaitFor, QProcess::waitForFinished,
// QTest::qWaitForWindowExposed...), which take int milliseconds and wait 5 or
// 30 s when given none.
constexpr int patience_ms = int(patience.count());

// True once the condition holds, false when it still fails after `bound`.
// `between` runs between two polls in place of a short sleep (a test that
// needs its Qt events delivered meanwhile does that there).
inline bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds bound = patience,
                       const std::function<void()> &between = {})
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (between)
            between();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A step for `between` in a test whose objects live on its own thread: an
// event loop runs for two milliseconds, delivering what was posted meanwhile
// (queued signals, timers, a child's output, and the deletions deleteLater
// asked for, which only a running loop carries out).
inline void deliver_events()
{
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits with the events delivered between the polls.
inline bool eventually_delivering_events(const std::function<bool()> &condition,
                                         std::chrono::milliseconds bound = patience)
{
    return eventually(condition, bound, deliver_events);
}

// A quiet period: the test lets `ms` milliseconds pass, with the events
// delivered meanwhile where an application object exists, so that what it
// expects NOT to happen (a second log line, a wrong reply) has had its chance
// to show before the test looks. Its end is its purpose: a short bound.
inline void for_a_while(int ms)
{
    if (!QCoreApplication::instance()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vyr_test
