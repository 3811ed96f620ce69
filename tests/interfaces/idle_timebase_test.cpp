// An idle measurement on each interface whose thread drives the timer wheel
// with nothing due: two seconds on the test clock pass without a "Timebase
// gained" warning, though every timed wait ends a little late, as a real
// one does on a busy machine. The interface's thread is the test clock's one
// driver: stop() waits through the same function on the stopping thread for
// the interface's thread to end, and a second thread that moved the shared
// clock would put the wheel a whole stop wait behind it.
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_if_type.h"
#include "platform/wait.h"
#include "settings/qtb_config.h"
#include "vyr_test_shell.h"
#include "tests/common/eventually.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(IdleTimebase, TwoIdleSecondsOfMeasurementGiveNoTimebaseWarning)
{
    constexpr int64_t late_us = 3000;
    for (const char *type : {"Serial", "RawSerial", "DLL", "FlexRay", "Udp", "Usb"}) {
        SCOPED_TRACE(type);
        vyr_test::ClockInstaller time;
        vyr_test::VyrTestShell shell;
        QtbConfigGroup group;
        group.write_string("port", "/nonexistent/ttyIDLE"); // the serial ones: no device
        std::unique_ptr<VyrSignalIf> signal_if = create_signal_if(type, &group, nullptr, &shell.notification);
        ASSERT_NE(signal_if, nullptr);
        // A timed wait of the interface's thread with nothing ready spends
        // its time (and a little more) on the test clock; any other thread
        // waits in real time, leaving the clock alone.
        std::atomic<std::thread::id> driver{};
        const std::thread::id test_thread = std::this_thread::get_id();
        signal_if->set_wait_function([&](const std::vector<platform::WaitHandle> &handles, int64_t timeout_us) {
            std::thread::id none{};
            const std::thread::id self = std::this_thread::get_id();
            if (self == test_thread || !(driver.compare_exchange_strong(none, self) || none == self))
                return platform::wait_any_us(handles, timeout_us);
            const int ready = platform::wait_any_us(handles, 0);
            if (ready != platform::wait_timeout || timeout_us <= 0)
                return ready;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            time.clock.set_us(time.clock.counter() + uint64_t(timeout_us + late_us));
            return int(platform::wait_timeout);
        });
        signal_if->prepare_start();
        signal_if->set_timer(&shell.wheel, true);
        signal_if->startup();
        signal_if->start();
        vyr_test::eventually_delivering_events([&] { return shell.wheel.current_time() >= 2000; });
        EXPECT_GE(shell.wheel.current_time(), 2000u);
        signal_if->stop();
        QCoreApplication::processEvents();
        for (const auto &line : shell.lines)
            EXPECT_EQ(line.text.find("Timebase gained"), std::string::npos) << line.text;
    }
}

} // namespace
