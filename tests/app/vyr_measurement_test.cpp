// The measurement of the real main window over a registered interface type
// that records what the passes do with its interfaces: keys and menus that
// start and stop it, the failed start, the countdowns, the custom events,
// the menus' enabled states, and the global accelerators behind the
// application key filter.
#include "app/shell/vyr_app_state.h"
#include "app/shell/vyr_measurement.h"
#include "app/shell/vyr_workspaces.h"
#include "app/vyr_main.h"
#include "app/vyr_main_widgets.h"
#include "app/vyr_power_events.h"
#include "app/vyr_termination_signals.h"
#include "settings/qtb_config.h"
#include "core/vyr_custom_event.h"
#include "core/vyr_global_accel.h"
#include "core/vyr_question.h"
#include "core/vyr_signal_if_type.h"
#include "core/key_codes.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"
#include "core/vyr_trigger_cond_key.h"
#include "message_window_rows.h"
#include "modal_dialog.h"
#include "stepped_clock.h"
#include "tests/common/eventually.h"
#include "tests/core/signal_if_test_support.h"

#include <QApplication>
#include <QDir>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

// Every RecordingInterface appends to this one log, so its order is the order of calls across all
// interfaces. The fixture empties it before each test, and a test clears it again before a step
// whose calls it wants to compare alone.
std::vector<std::string> g_calls;

// No system bus for this program, also when it runs outside CTest: no power
// events, and no shutdown request could reach a real logind.
class NoSystemBus : public ::testing::Environment
{
public:
    // Googletest runs this before the first test, so the address is in place before any fixture
    // builds a window. qputenv replaces an inherited value, so the caller's environment can't
    // bring the real bus back.
    void SetUp() override { qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vyr-test-system-bus"); }
};
// The variable exists only so that the registration runs during static initialisation, before the
// tests start. Googletest takes ownership of the environment, so nothing here may delete it.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new NoSystemBus);

// A real interface whose rank, check result and hardware failure come from
// its configuration group ("rank", "check", "fail"); without a rank it keeps
// the one every interface has that names none.
class RecordingInterface : public vyr_test::TestInterface
{
public:
    // A null group leaves the interface active with the base class's rank, check result 0 and no
    // failure. With a group, a missing key falls back to the same values, because each read passes
    // them as its default.
    RecordingInterface(QtbConfigGroup *group, QObject *owner, VyrSignalIfNotification *notification)
        : TestInterface(owner, notification, "REC")
    {
        set_active(true);
        // The qualified call asks the base class for its own rank. The virtual start_order() below
        // returns m_rank, which is still 0 at this point.
        m_rank = VyrSignalIf::start_order();
        if (group) {
            m_rank = group->read_int("rank", m_rank);
            m_check = group->read_int("check", 0);
            m_fail = group->read_bool("fail", false);
            set_active(group->read_bool("active", true));
            set_script_file(group->read_string("script_file", QString()));
        }
    }
    int start_order() const override { return m_rank; }
    // The result steers the start: 0 lets it go on, a negative value ends it with an error
    // question, and a positive one ends it silently. reload_script() returns the same number, so
    // one "check" key serves both the start tests and the compile test.
    int check_script_file_modified(QWidget *) override { return note("check", m_check); }
    int reload_script() override { return note("reload", m_check); }
    int prepare_start() override { return note("prepare_start"); }
    void set_timer(TimerWheel *wheel, bool drives) override
    {
        // The base class still gets the wheel; the override only adds a log entry that tells the
        // driving interface ("timer driving 0") from the others ("timer 2").
        VyrSignalIf::set_timer(wheel, drives);
        note(drives ? "timer driving" : "timer");
    }
    // Any result but 0 counts as a failed hardware open. The call is logged either way, so a test
    // can see that the interfaces after a failing one are still opened.
    int startup() override { return note("startup", m_fail ? 1 : 0); }
    int go_online() override { return note("go_online"); }
    int start() override { return note("start"); }
    int stop() override { return m_stopping ? 0 : note("stop"); }
    ~RecordingInterface() override { m_stopping = true; }

private:
    int note(const char *what, int result = 0)
    {
        // An entry is the call and the rank, such as "startup 5". Two interfaces of the same rank
        // leave identical entries, so the log shows how often a rank was called but not which of
        // its interfaces came first.
        g_calls.push_back(std::string(what) + " " + std::to_string(m_rank));
        return result;
    }
    int m_rank = 0;
    int m_check = 0;
    bool m_fail = false;
    bool m_stopping = false;
};

std::unique_ptr<VyrSignalIf> create_recording(QtbConfigGroup *group, QObject *owner,
                                              VyrSignalIfNotification *notification)
{
    return std::make_unique<RecordingInterface>(group, owner, notification);
}

// Constructing this object enters the type in the list that get_first_signal_if_type() walks. The
// name "REC" is the key for create_signal_if(), the section name in a configuration file, and the
// prefix of the menu texts "REC Settings" and "REC Interface".
VyrSignalIfType recording_type("REC", "Recording", "records the measurement passes", create_recording);

// One question or notice the application would have shown. The fixture's replacement function
// fills it in and drops the button texts, which no test compares.
struct Question
{
    QString title;
    QString text;
    VyrQuestionIcon icon;
};

class Measurement : public ::testing::Test
{
protected:
    Measurement()
    {
        // The trigger list, its "Running" trigger and the question function are global to the
        // application code, so they are set before the window is built. The replacement answers 0
        // at once, so no question opens a dialog that would block the test.
        VyrTriggerList::set_instance(&triggers);
        add_running_trigger(&triggers);
        set_vyr_question_function(
            [this](QWidget *, const QString &title, const QString &text, const QStringList &, VyrQuestionIcon icon) {
                questions.push_back({title, text, icon});
                return 0;
            });
        g_calls.clear();
        window = std::make_unique<VyrMain>();
        // The unique_ptr owns the window. If closing also deleted it, the pointer would dangle,
        // and tests that look at the window after the close would read freed memory.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    ~Measurement() override
    {
        // The window goes first, while the trigger list and the question function, which captures
        // this fixture, are still in place. The global pointers are then cleared before the
        // members they refer to are destroyed. The start options are reset too, or the next test
        // to call setup() would inherit them.
        window.reset();
        set_vyr_question_function(nullptr);
        VyrTriggerList::set_instance(nullptr);
        vyr_app_state().options.start = false;
        vyr_app_state().options.start_delay = 0;
        replace_configuration(nullptr);
        QDir::setCurrent(previous_directory);
    }

    // The window's measurement counts down on this clock from now on.
    vyr_test::SteppedClock &stepped_clock()
    {
        // The measurement takes ownership of the clock, so the reference returned here is valid
        // only as long as this window's measurement keeps it. Call this before the countdown under
        // test begins, or that countdown runs on the earlier clock.
        auto *clock = new vyr_test::SteppedClock();
        window->measurement().set_clock(std::unique_ptr<VyrCountdownClock>(clock));
        return *clock;
    }

    // Builds the interface the way a configuration would: the arguments go into a group, and the
    // registered type creates the object from it. Interfaces stand in the interface list in the
    // order of these calls, which is the order of the check pass. An inactive one is left out of
    // every pass, and a non-empty script makes it count for Compile.
    VyrSignalIf *add(int rank, int check = 0, bool fail = false, bool active = true, const char *script = "")
    {
        QtbConfigGroup group;
        group.write_int("rank", rank);
        group.write_int("check", check);
        group.write_bool("fail", fail);
        group.write_bool("active", active);
        group.write_string("script_file", script);
        VyrSignalIf *made = create_signal_if("REC", &group, window.get(), window->signal_if_notification()).release();
        // Menus and buttons depend on which interfaces exist, so they are brought up to date here.
        // Without this, Start could stay disabled and its F5 shortcut would do nothing.
        window->show_state();
        return made;
    }

    // Shortcuts and keyboard focus need an active window, so tests that type keys call this first.
    // A failed ASSERT leaves only this helper; the test itself runs on.
    void show_active()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), vyr_test::patience_ms));
    }

    // Where a typed key goes.
    QWidget *key_target()
    {
        // Right after the window is shown no widget may have the focus. The window itself then
        // takes the key, so the result is never null.
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus : window.get();
    }

    QStringList rows() { return message_window_rows(*window); }

    bool running_set() { return triggers.find("Running")->state() != 0; }

    QTemporaryDir dir;
    // Initialised before the constructor body runs, so it holds the directory from before the
    // window existed. The destructor returns there before the temporary directory is removed.
    const QString previous_directory = QDir::currentPath();
    VyrTriggerList triggers;
    std::vector<Question> questions;
    std::unique_ptr<VyrMain> window;
};

} // namespace

TEST_F(Measurement, F5StartsThePassesByRankAndEscapeAndF6Stop)
{
    // Seven interfaces cover the kinds of rank. Ranks 0, 2, 5 and 5 go through all start passes in
    // ascending order, though they were added as 5, 0, 5, 2. Rank 999 is checked and later stopped
    // but never started, rank -1 is only checked, and the inactive rank 3 appears nowhere.
    add(5);
    add(0);
    add(999);
    add(-1);
    add(3, 0, false, false);
    add(5);
    add(2); // a third rank, between the two before it in the list
    show_active();

    QTest::keyClick(key_target(), Qt::Key_F5);
    ASSERT_TRUE(window->measurement_running());
    EXPECT_TRUE(running_set());
    EXPECT_TRUE(rows().last().endsWith(": measurement started.")) << rows().last().toStdString();
    // The check pass asks every active interface in list order; the passes go by rank,
    // and only the first interface drives the timer wheel.
    EXPECT_EQ(g_calls, std::vector<std::string>(
                           {"check 5",         "check 0",         "check 999",       "check -1",  "check 5",
                            "check 2",         "prepare_start 0", "timer driving 0", "prepare_start 2",
                            "timer 2",         "prepare_start 5", "timer 5",         "prepare_start 5", "timer 5",
                            "startup 0",       "startup 2",       "startup 5",       "startup 5", "go_online 0",
                            "go_online 2",     "go_online 5",     "go_online 5",     "start 0",   "start 2",
                            "start 5",         "start 5"}));
    EXPECT_TRUE(VyrGlobalAccel::instance()->enabled());
    // The system bus address points to a socket that doesn't exist, so there is nothing to watch
    // even while a measurement runs.
    EXPECT_FALSE(window->power_events()->watching());

    g_calls.clear();
    // The window and a service hear of the stop.
    QSignalSpy running_changes(&window->measurement(), &VyrMeasurement::running_changed);
    QTest::keyClick(key_target(), Qt::Key_Escape);
    EXPECT_FALSE(window->measurement_running());
    ASSERT_EQ(running_changes.count(), 1);
    EXPECT_FALSE(running_changes.at(0).at(0).toBool());
    EXPECT_FALSE(running_set());
    EXPECT_FALSE(VyrGlobalAccel::instance()->enabled());
    // Stopping runs in descending rank, the reverse of the start, so rank 0, which started first,
    // stops last. Rank 999 is stopped too although it had no start pass; rank -1 is not.
    EXPECT_EQ(g_calls, std::vector<std::string>({"stop 999", "stop 5", "stop 5", "stop 2", "stop 0"}));
    EXPECT_TRUE(rows().last().endsWith(": measurement stopped."));

    // Outside a measurement Escape does nothing; F6 stops a running one.
    g_calls.clear();
    QTest::keyClick(key_target(), Qt::Key_Escape);
    EXPECT_TRUE(g_calls.empty());
    QTest::keyClick(key_target(), Qt::Key_F5);
    ASSERT_TRUE(window->measurement_running());
    window->start(); // a start while running does nothing
    QTest::keyClick(key_target(), Qt::Key_F6);
    EXPECT_FALSE(window->measurement_running());
    // The log has gathered everything since the clear above, including the extra start() call. A
    // second run through the passes would make this count 2.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "start 0"), 1);
    EXPECT_TRUE(questions.empty());
}

// An interface that names no rank starts with the first rank, in list order,
// before the interfaces that wait for others, and stops last.
TEST_F(Measurement, AnInterfaceWithoutARankStartsWithTheFirst)
{
    add(1);
    // The group is empty but not null, so every key takes its default: active, check result 0, no
    // failure, and the base class's rank.
    QtbConfigGroup unranked;
    create_signal_if("REC", &unranked, window.get(), window->signal_if_notification()).release();
    add(0);
    window->show_state();
    show_active();

    QTest::keyClick(key_target(), Qt::Key_F5);
    ASSERT_TRUE(window->measurement_running());
    std::vector<std::string> startups;
    // rfind with position 0 matches only at the beginning of the string, so this is a prefix test.
    // The trailing space in "startup " keeps the entries of the later "start" pass out.
    std::copy_if(g_calls.begin(), g_calls.end(), std::back_inserter(startups),
                 [](const std::string &call) { return call.rfind("startup ", 0) == 0; });
    // The interfaces were added as 1, unranked, 0. The unranked one is logged with rank 0, so both
    // zeros come before the 1 although the 1 is first in the list.
    EXPECT_EQ(startups, std::vector<std::string>({"startup 0", "startup 0", "startup 1"}));

    g_calls.clear();
    QTest::keyClick(key_target(), Qt::Key_Escape);
    EXPECT_EQ(g_calls, std::vector<std::string>({"stop 1", "stop 0", "stop 0"}));
}

TEST_F(Measurement, AFailedCheckOrHardwareOpenLeavesNothingRunning)
{
    add(0);
    add(1, -1);
    add(2);
    // Set by hand beforehand, so that finding it cleared afterwards shows the failed start reset
    // it. Otherwise it would have been 0 all along.
    triggers.find("Running")->set();
    window->start();
    EXPECT_FALSE(window->measurement_running());
    EXPECT_FALSE(running_set()); // every trigger was reset
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Error");
    EXPECT_EQ(questions[0].text, "Start failed !\nSee the message window for more information.");
    // The interface of rank 1 answers -1, which ends the check pass at once: rank 2 is never
    // asked, and no interface is prepared or stopped.
    EXPECT_EQ(g_calls, std::vector<std::string>({"check 0", "check 1"}));

    // A cancelled reload question (positive) returns silently.
    window.reset();
    // Interfaces that outlive the window would take part in the next start. The loop relies on a
    // deleted interface leaving the list, so that the first entry is in the end null.
    while (VyrSignalIf *left = get_first_signal_if())
        delete left;
    window = std::make_unique<VyrMain>();
    questions.clear();
    g_calls.clear();
    add(0, 1);
    window->start();
    EXPECT_FALSE(window->measurement_running());
    EXPECT_TRUE(questions.empty());

    // A failed hardware open opens every interface, skips bus-on and threads, and stops.
    window.reset();
    while (VyrSignalIf *left = get_first_signal_if())
        delete left;
    window = std::make_unique<VyrMain>();
    g_calls.clear();
    add(0, 0, true);
    add(4);
    window->start();
    EXPECT_FALSE(window->measurement_running());
    EXPECT_EQ(g_calls, std::vector<std::string>({"check 0", "check 4", "prepare_start 0", "timer driving 0",
                                                 "prepare_start 4", "timer 4", "startup 0", "startup 4", "stop 4",
                                                 "stop 0"}));
    EXPECT_TRUE(rows().last().endsWith(": measurement stopped."));
}

TEST_F(Measurement, DelayedStartCountsDownInFiveSecondStepsAndRestartInSeconds)
{
    add(0);
    vyr_test::SteppedClock &clock = stepped_clock();
    // Moves the countdown's clock by whole seconds without waiting, then delivers the events
    // posted meanwhile, so the rows and the running state can be checked straight away.
    auto pass = [&clock](int seconds) {
        clock.advance(seconds * 1000);
        QCoreApplication::sendPostedEvents();
    };
    // With 7 seconds and a period of 5000 ms, the first tick leaves 7 - 5 = 2 seconds. The second
    // tick has less than a full step left and starts the measurement, so it begins after 10
    // seconds on the clock, not 7.
    window->measurement().set_start_delay(7);
    post_vyr_event(window.get(), new VyrCustomEvent(vyr_event_start));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_EQ(rows().last(), "Starting measurement in 7 seconds ....");
    EXPECT_EQ(clock.period_ms(), 5000);
    pass(5);
    EXPECT_EQ(rows().last(), "Remaining time until start of measurement: 2 seconds ....");
    EXPECT_FALSE(window->measurement_running());
    pass(5);
    EXPECT_TRUE(window->measurement_running());
    EXPECT_FALSE(window->measurement().counting_down());
    EXPECT_EQ(window->measurement().start_delay(), 0);

    // A restart stops, then counts down by seconds from at most an hour.
    post_vyr_event(window.get(), new VyrCustomEvent(vyr_event_restart, 5000));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_FALSE(window->measurement_running());
    EXPECT_EQ(rows().last(), "Starting measurement in 3600 seconds ....");
    EXPECT_EQ(clock.period_ms(), 1000);
    pass(1);
    EXPECT_EQ(rows().last(), "Remaining time until start of measurement: 3599 seconds ....");

    // A restart replaces the countdown; delay 0 starts at the first tick.
    post_vyr_event(window.get(), new VyrCustomEvent(vyr_event_restart, 0));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_EQ(rows().last(), "Starting measurement in 0 seconds ....");
    pass(1);
    EXPECT_TRUE(window->measurement_running());
}

// "-startdelayed 7": set-up loads the configuration, then the countdown starts it.
TEST_F(Measurement, StartDelayedCountsDownAfterSetupInFiveSecondSteps)
{
    const QString file = dir.filePath("delayed.vyr");
    {
        QFile config(file);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The [REC] section is what makes set-up create an interface through the registered type.
        // Without an active interface there would be nothing to start.
        config.write("[defaults]\n[REC]\nrank=0\n");
    }
    replace_configuration(new QtbConfig(file));
    vyr_app_state().configuration->read();
    vyr_app_state().options.start = true;
    vyr_app_state().options.start_delay = 7;
    // The clock has to be in place before setup(), because set-up itself leads into the countdown
    // when the start option is set.
    vyr_test::SteppedClock &clock = stepped_clock();
    window->setup();
    QCoreApplication::sendPostedEvents();
    // One jump of 10 seconds covers both five-second ticks: the first leaves 2 seconds, the second
    // starts the measurement.
    clock.advance(10000);
    QCoreApplication::sendPostedEvents();

    ASSERT_TRUE(window->measurement_running());
    const QString text = rows().join('\n');
    int at = 0;
    for (const char *row : {"Setup done.", "Starting measurement in 7 seconds ....",
                            "Remaining time until start of measurement: 2 seconds ....", ": measurement started."}) {
        // Each search begins at the row found before, so a row that exists only earlier in the
        // text is not found. A missing row gives -1, which fails the comparison, while max() keeps
        // the position usable for the next search.
        const int found = text.indexOf(row, at);
        EXPECT_GE(found, at) << row << " not in order in\n" << text.toStdString();
        at = std::max(found, at);
    }
}

TEST_F(Measurement, CustomEventsStopSaveTheLogSwitchWorkspacesAndShutDown)
{
    add(0);
    std::vector<int> shutdowns;
    // Records the modes in place of shutting the system down. The lambda refers to a local vector,
    // so the function is taken out again at the end of the test, before that vector is gone.
    VyrMain::set_shutdown_function([&shutdowns](int mode) {
        shutdowns.push_back(mode);
        return 0;
    });

    window->start();
    // Posting only queues the event, as it would from another thread. sendPostedEvents then
    // handles it at once on this thread, so the checks need no waiting.
    post_vyr_event(window.get(), new VyrCustomEvent(vyr_event_stop));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_FALSE(window->measurement_running());

    const QString saved = dir.filePath("saved.log");
    post_vyr_event(window.get(), new VyrCustomEvent(vyr_event_save_log, 2, 0, saved));
    QCoreApplication::sendPostedEvents(window.get());
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(": measurement stopped."));
    // Saving also empties the message window, so the file is now the only place that holds these
    // rows.
    EXPECT_TRUE(rows().isEmpty());

    // 11000: the workspace of that index.
    window->create_new_workspace("Second", 7);
    // Going back to the first workspace makes the switch visible. The event carries the index 1,
    // not the id: the workspace at index 1 is the one created with id 7.
    window->workspaces().select(0);
    ASSERT_EQ(window->workspace_tab_bar()->currentIndex(), 0);
    post_vyr_event(window.get(), new VyrCustomEvent(vyr_event_select_workspace, 1));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_EQ(window->workspace_tab_bar()->currentIndex(), 1);
    EXPECT_EQ(window->current_workspace_id(), 7);

    // A broken communication stops once and reports once.
    window->start();
    // Both errors are queued before either is handled. The first stops the measurement and asks;
    // the second finds nothing running and must not ask again.
    post_vyr_event(window.get(), new VyrErrorEvent("Timeout"));
    post_vyr_event(window.get(), new VyrErrorEvent("Timeout"));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_FALSE(window->measurement_running());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, "Communication with target broken\nReason: Timeout");

    // Shutdown modes 0 to 2 reach the system; others only stop.
    window->start();
    // The first event already stops the measurement, yet the later ones are still examined.
    // 0xFFFFFFFF becomes -1 when read as a signed number, so it covers the negative modes as well
    // as those above 2.
    for (uint32_t mode : {0u, 1u, 2u, 3u, 9u, 0xFFFFFFFFu})
        post_vyr_event(window.get(), new VyrCustomEvent(vyr_event_shutdown, mode));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_FALSE(window->measurement_running());
    EXPECT_EQ(shutdowns, std::vector<int>({0, 1, 2}));
    EXPECT_EQ(window->shutdown_system(-1), -1);
    VyrMain::set_shutdown_function(nullptr);
}

TEST_F(Measurement, CompileReportsTheFirstFailureOrSuccess)
{
    add(0, 0, false, true, "a.vys");
    VyrSignalIf *failing = add(1, 2, false, true, "b.vys");
    add(2, 0, false, true, "c.vys");
    window->log_message_info("old line\n");
    window->compile();
    // The second interface returns 2, and any result but 0 ends the compile there. That is why
    // "reload 2" is missing although the third interface has a script.
    EXPECT_EQ(g_calls, std::vector<std::string>({"reload 0", "reload 1"}));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, "Reload/Compile failed !\nSee the message window for more information.");
    EXPECT_EQ(questions[0].icon, VyrQuestionIcon::warning);
    EXPECT_TRUE(rows().isEmpty()); // compile clears the message window first

    // With the failing interface gone the other two both return 0, so the same call now reports
    // success.
    delete failing;
    questions.clear();
    window->compile();
    EXPECT_EQ(rows(), QStringList({"Reload/Compile was successful."}));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Info");
    EXPECT_EQ(questions[0].text, "Reload/Compile was successful.");
    EXPECT_EQ(questions[0].icon, VyrQuestionIcon::information); // a notice, not a warning
}

namespace {

// The enabled states of the fixed entries and buttons, in a fixed order.
std::string enabled_states(VyrMain &window)
{
    // The result lists the names of the enabled items, separated by single spaces, in the order of
    // the table below. Tests compare whole strings built from pieces, so moving a table row means
    // changing the expected texts too.
    std::string states;
    const VyrMainMenus &menus = window.menus();
    const VyrMainToolBar &bar = window.tool_bar();
    // clang-format off
    const std::pair<const char *, QObject *> items[] = {
        {"new", menus.id_new},         {"open", menus.id_open},         {"save", menus.id_save},
        {"save_as", menus.id_save_as}, {"describe", menus.id_describe_config},
        {"exit", menus.id_exit},       {"reopen", menus.menu_reopen->menuAction()},
        {"settings", menus.menu_settings->menuAction()}, {"compile", menus.id_compile},
        {"start", menus.id_start},     {"stop", menus.id_stop},         {"b_new", bar.button_new},
        {"b_open", bar.button_open},   {"b_save", bar.button_save},     {"b_interfaces", bar.button_interfaces},
        {"b_compile", bar.button_compile}, {"b_start", bar.button_start}, {"b_stop", bar.button_stop}};
    // clang-format on
    for (const auto &[name, item] : items) {
        // Menu entries are QAction objects and buttons are widgets, with only QObject in common,
        // so each item is tried as both. An item that is neither fails the test by name and is
        // skipped, as neither pointer could be used.
        auto *action = qobject_cast<QAction *>(item);
        auto *widget = qobject_cast<QWidget *>(item);
        if (!action && !widget) {
            ADD_FAILURE() << name << " is neither an action nor a widget";
            continue;
        }
        if (action ? action->isEnabled() : widget->isEnabled())
            states += std::string(states.empty() ? "" : " ") + name;
    }
    return states;
}

QStringList texts(QMenu *menu)
{
    // Flattens a menu to one text per entry: "-" for a separator, and the suffix " (off)" for a
    // disabled entry, so one list comparison checks wording, order and state.
    QStringList list;
    for (QAction *action : menu->actions())
        list << (action->isSeparator() ? QString("-") : action->text() + (action->isEnabled() ? "" : " (off)"));
    return list;
}

} // namespace

TEST_F(Measurement, MenusAndToolBarFollowTheShowStateTable)
{
    const std::string idle = "new open save save_as describe exit reopen settings";
    const std::string buttons_idle = " b_new b_open b_save b_interfaces";
    EXPECT_EQ(enabled_states(*window), idle + buttons_idle); // no active interface: no start, no compile
    add(0, 0, false, false, "x.vys");
    EXPECT_EQ(enabled_states(*window), idle + buttons_idle); // inactive ones count for nothing
    add(0);
    EXPECT_EQ(enabled_states(*window), idle + " start" + buttons_idle + " b_start");
    add(0, 0, false, true, "y.vys");
    // Start needs one active interface; Compile also needs an active one with a script. The
    // inactive interface with "x.vys" enables neither, the one without a script only Start, and
    // the one with "y.vys" brings Compile.
    const std::string ready = idle + " compile start" + buttons_idle + " b_compile b_start";
    EXPECT_EQ(enabled_states(*window), ready);
    window->start();
    EXPECT_EQ(enabled_states(*window), "stop b_stop");
    window->stop();
    EXPECT_EQ(enabled_states(*window), ready);

    EXPECT_EQ(texts(window->menus().menu_file),
              QStringList({"&New Configuration", "&Open Configuration...", "&Reopen...", "-", "&Save Configuration",
                           "Save Configuration &As...", "&Describe Configuration...", "-", "E&xit"}));
    EXPECT_EQ(texts(window->menus().menu_measure), QStringList({"&Compile", "&Start", "Sto&p (off)"}));
    EXPECT_EQ(window->menus().id_start->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(window->menus().id_compile->shortcut(), QKeySequence(Qt::Key_F8));

    // The Settings menu: the Service Control submenu, then one settings
    // submenu per interface type, listing its interfaces with 1000 + their
    // place in the interface list.
    emit window->menus().menu_settings->aboutToShow();
    const QStringList settings = texts(window->menus().menu_settings);
    EXPECT_EQ(
        settings.mid(0, 8),
        QStringList({"&Preferences", "Interface List", "Trigger Settings", "-", "Service Control", "-",
                     "Create new Interface", "-"}));
    QMenu *recording_menu = nullptr;
    for (QAction *action : window->menus().menu_settings->actions())
        if (action->text() == "REC Settings")
            recording_menu = action->menu();
    ASSERT_NE(recording_menu, nullptr);
    // Inactive interfaces are listed too, so the three added above give three entries. The last is
    // at place 2 in the interface list, hence the number 1000 + 2 = 1002.
    ASSERT_EQ(recording_menu->actions().size(), 3);
    EXPECT_EQ(recording_menu->actions()[2]->data().toInt(), 1002);
    QMenu *create_menu = window->findChild<QMenu *>("menu_create_interface");
    ASSERT_NE(create_menu, nullptr);
    bool listed = false;
    int k = 0;
    // The position of the type in the registry depends on which types are registered, so k is
    // counted rather than fixed. The entry that creates this type carries 2000 + k.
    for (const VyrSignalIfType *type = get_first_signal_if_type(); type; type = type->next(), ++k)
        if (type == &recording_type)
            for (QAction *action : create_menu->actions())
                listed = listed || (action->text() == "REC Interface" && action->data().toInt() == 2000 + k);
    EXPECT_TRUE(listed);

    // The Workspace menu: no deleting the default workspace, nothing during a measurement.
    emit window->menus().menu_workspace->aboutToShow();
    EXPECT_EQ(texts(window->menus().menu_workspace),
              QStringList({"&Create New Workspace", "&Rename Current Workspace", "&Delete Current Workspace (off)"}));
    window->start();
    emit window->menus().menu_workspace->aboutToShow();
    EXPECT_EQ(texts(window->menus().menu_workspace),
              QStringList({"&Create New Workspace (off)", "&Rename Current Workspace (off)",
                           "&Delete Current Workspace (off)"}));
    // Window > Create Window opens each window type during a measurement,
    // as the type's tool-bar button does.
    window->build_window_menu();
    auto *create_window = window->menus().menu_window->findChild<QMenu *>("menu_create_window");
    ASSERT_NE(create_window, nullptr);
    // The ten entries match the ten type buttons from Statistics to Memory in the tool bar list
    // further down. A new window type changes this number and that list.
    EXPECT_EQ(create_window->actions().size(), 10);
    for (QAction *action : create_window->actions()) {
        QToolButton *button = nullptr;
        // The fixed buttons share the prefix "button_", so the longer prefix "button_create_" is
        // what limits the search to the buttons of window types.
        for (QToolButton *candidate : window->tool_bar().bar->findChildren<QToolButton *>())
            if (candidate->objectName().startsWith("button_create_") && candidate->text() == action->text())
                button = candidate;
        ASSERT_NE(button, nullptr) << action->text().toStdString();
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        EXPECT_EQ(action->isEnabled(), button->isEnabled()) << action->text().toStdString();
    }
    window->stop();

    // The View menu's first entry is the message dock, which it hides and shows.
    window->show();
    emit window->menus().menu_view->aboutToShow();
    ASSERT_EQ(texts(window->menus().menu_view).mid(0, 2), QStringList({"Message Window", "-"}));
    EXPECT_TRUE(window->menus().menu_view->actions()[0]->isChecked());
    window->menus().menu_view->actions()[0]->trigger();
    EXPECT_FALSE(window->message_dock()->isVisible());

    // The tool bar in its order, with its tool tips; hiding it rebuilds it.
    QStringList labels;
    // The name filter leaves out tool buttons that Qt itself puts in a tool bar, such as the one
    // for overflowing entries.
    for (QToolButton *button : window->tool_bar().bar->findChildren<QToolButton *>())
        if (button->objectName().startsWith("button_"))
            labels << button->text();
    // One button per window type of the registry stands between Interfaces and Clear.
    EXPECT_EQ(labels, QStringList({"New", "Open", "Save", "Interfaces", "Statistics", "CanSend", "CanReplay", "Trace",
                                   "Scope", "Tune", "Panel", "PacketTrace", "Diag", "Memory", "Clear",
                                   "Compile", "Start", "Stop"}));
    EXPECT_EQ(window->tool_bar().button_start->toolTip(),
              "<p><h3>Start</h3>Start measurement and automatic window update.</p>");
    // Kept only to compare addresses. Hiding the bar replaces its buttons, so a pointer taken
    // before that must not be followed afterwards and has to be read again from tool_bar().
    QToolButton *old_start = window->tool_bar().button_start;
    window->tool_bar().bar->hide();
    EXPECT_NE(window->tool_bar().button_start, old_start);
    EXPECT_TRUE(window->tool_bar().button_start->isEnabled());
}

TEST_F(Measurement, KeysTypedIntoALineEditNeverReachTheAccelerators)
{
    add(0);
    auto *edit = new QLineEdit(window.get());
    edit->setObjectName("edit");
    VyrGlobalAccelItem item(VyrGlobalAccel::instance(), 'A');
    int fired = 0;
    QObject::connect(&item, &VyrGlobalAccelItem::activated, [&fired](unsigned) { ++fired; });
    show_active();

    // The accelerator already exists, but accelerators are enabled only while a measurement runs,
    // so this key leaves the count at 0.
    QTest::keyClick(key_target(), Qt::Key_A); // before a measurement
    EXPECT_EQ(fired, 0);
    window->start();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([edit] { return edit->hasFocus(); }, vyr_test::patience_ms));
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(edit->text(), "a");
    // Escape typed into the edit field doesn't stop the measurement either. The same key on the
    // tab bar below does.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(window->measurement_running());

    window->workspace_tab_bar()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->workspace_tab_bar()->hasFocus(); }, vyr_test::patience_ms));
    // The tab bar takes no text, so here the key does reach the accelerator, which shows that the
    // focus and not the item made the difference above.
    QTest::keyClick(window->workspace_tab_bar(), Qt::Key_A);
    EXPECT_EQ(fired, 1);
    QTest::keyClick(window->workspace_tab_bar(), Qt::Key_A, Qt::ShiftModifier); // another key
    EXPECT_EQ(fired, 1);
    QTest::keyClick(window->workspace_tab_bar(), Qt::Key_Escape);
    EXPECT_FALSE(window->measurement_running());
}

TEST_F(Measurement, TheWorkspaceContextMenuOffersNoDeletingOfTheDefaultWorkspace)
{
    show_active();
    QStringList shown;
    // The timer has to be queued before the click, because the open menu holds up mouseClick()
    // until it closes. The callback runs while the menu is open, copies its texts and closes it.
    // If no menu opened, the list stays empty and the comparison fails.
    QTimer::singleShot(0, [&shown] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        shown = texts(popup);
        popup->close();
    });
    QTest::mouseClick(window->current_workspace()->viewport(), Qt::RightButton);
    EXPECT_EQ(shown, QStringList({"Tile", "Cascade", "Standard Layout", "-", "Create new Workspace",
                                  "Rename current Workspace", "Delete current Workspace (off)", "-",
                                  "Create Window"}));
}

// A termination signal, read through the signal descriptor on the GUI
// thread, closes the window as the user's closing does (the measurement
// stops), but asks nothing: not even about the changed configuration.
TEST_F(Measurement, ATerminationSignalClosesWithoutQuestions)
{
    add(0);
    window->show();
    // SIGTERM must be blocked before it is sent, or its default action would end the test program.
    // While blocked it stays pending until the descriptor is read.
    VyrTerminationSignals::block();
    VyrTerminationSignals termination;
    ASSERT_TRUE(termination.watching());
    QObject::connect(&termination, &VyrTerminationSignals::received, window.get(), &VyrMain::close_without_questions);
    window->start();
    ASSERT_TRUE(window->measurement_running());
    // A changed configuration would normally bring up a question on closing, so the empty question
    // list below has something to prove.
    window->configuration().set_modified(true);
    g_calls.clear();

    // The signal goes to this thread, which has it blocked. Sent to the whole process, it could be
    // taken by another thread that doesn't block it.
    ASSERT_EQ(pthread_kill(pthread_self(), SIGTERM), 0);
    // Nothing happens until the event loop reads the descriptor, so the test has to run the loop
    // until the window is hidden.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isVisible(); }, vyr_test::patience_ms));
    EXPECT_FALSE(window->measurement_running());
    EXPECT_EQ(g_calls, std::vector<std::string>({"stop 0"}));
    EXPECT_TRUE(questions.empty());

    // An interface's thread that failed while it stopped reports after the
    // close: the failure is logged, and not asked about.
    post_vyr_event(window.get(), new VyrErrorEvent("Timeout"));
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(rows().contains("Communication with target broken, reason: Timeout")) << rows().join('|').toStdString();
}

TEST_F(Measurement, KeyConditionFiresThroughTheKeyFilterDuringAMeasurementOnly)
{
    VyrTriggerCondList conditions;
    // The global pointer refers to a local list, so the test empties the list and clears the
    // pointer before leaving.
    VyrTriggerCondList::set_instance(&conditions);
    auto *target = new VyrTrigger(&triggers, "Keyed");
    auto *condition = new VyrTriggerCond(&conditions);
    auto data = std::make_unique<VyrTriggerCondDataKey>();
    // The modifier is part of the code, so the condition matches only Ctrl+K. Plain K, typed below
    // during the measurement, leaves the target at 0.
    data->key_code = key_modifier_ctrl | 'K';
    condition->set_cond_data(std::move(data));
    // Toggling makes a second firing visible: one match takes the state from 0 to 1, while
    // another, such as one after the stop, would take it back to 0.
    condition->set_action(VyrTriggerCond::ToggleTrigger);
    condition->set_target(target);
    add(0);
    show_active();

    QTest::keyClick(key_target(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(target->state(), 0);
    window->start();
    QTest::keyClick(key_target(), Qt::Key_K);
    EXPECT_EQ(target->state(), 0);
    QTest::keyClick(key_target(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(target->state(), 1);
    window->stop();
    QTest::keyClick(key_target(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(target->state(), 1);
    conditions.clear();
    VyrTriggerCondList::set_instance(nullptr);
}

TEST_F(Measurement, TriggerSettingsOpenFromTheSettingsMenu)
{
    VyrTriggerCondList conditions;
    VyrTriggerCondList::set_instance(&conditions);
    show_active();
    window->build_settings_menu();
    QAction *entry = nullptr;
    for (QAction *action : window->menus().menu_settings->actions())
        if (action->text() == "Trigger Settings")
            entry = action;
    ASSERT_NE(entry, nullptr);
    bool seen = false;
    // Queued before trigger(), since the modal dialog keeps that call from returning until it is
    // closed. The callback checks the dialog's name, adds a trigger and closes with OK; in any
    // other case the flag stays false and the test fails.
    QTimer::singleShot(0, [&seen] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "trigger_settings")
            return;
        seen = true;
        vyr_test::click_in_dialog(dialog->findChild<QWidget *>("trigger_list"), "pb_new");
        vyr_test::click_in_dialog(dialog, "pb_ok");
    });
    entry->trigger();
    EXPECT_TRUE(seen);
    // The dialog worked on the fixture's own list, which is the global instance, so the new
    // trigger can be found there after OK, and the configuration counts as changed.
    EXPECT_NE(triggers.find("NewTrigger_1"), nullptr);
    EXPECT_TRUE(window->configuration_modified());
    VyrTriggerCondList::set_instance(nullptr);
}
