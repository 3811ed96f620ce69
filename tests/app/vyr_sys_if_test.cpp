// The system interface object of the main window and the system logs that
// plug-ins show as pages of the message window.
#include "app/vyr_main.h"
#include "app/vyr_sys_if.h"
#include "core/signal_record.h"
#include "core/time_base.h"
#include "core/vyr_signal_list.h"
#include "interfaces/plugin/vyr_dll_if.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/plugin_test_support.h"
#include "tests/core/signal_if_test_support.h"
#include "windows/packet/vyr_packet_display.h"
#include "windows/packet/vyr_rt_log.h"

#include <QHeaderView>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTextStream>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// Reads the titles from the header's model, so the order is that of the model's columns.
QStringList header_titles(VyrRtLog *log)
{
    QStringList titles;
    QAbstractItemModel *model = log->display()->header()->model();
    for (int i = 0; i < model->columnCount(); ++i)
        titles << model->headerData(i, Qt::Horizontal).toString();
    return titles;
}

// Updates the display before its text is written, because the tests call this right after adding
// rows. Dropping empty parts keeps the newline at the end from counting as a row, so size() is the
// number of rows with text.
QStringList rows(VyrRtLog *log)
{
    log->display()->update();
    QString text;
    QTextStream out(&text);
    log->display()->write_text(out, false);
    out.flush();
    return text.split('\n', Qt::SkipEmptyParts);
}

class SysLogTest : public ::testing::Test
{
protected:
    // The window is a member of the fixture and not made with new, so closing it must not delete
    // it.
    SysLogTest() { window.setAttribute(Qt::WA_DeleteOnClose, false); }

    // Answers -1 for a log without an open window, as indexOf() does for a widget that isn't a
    // page.
    int tab_of(VyrSysLog &log) const { return window.message_tabs()->indexOf(log.window()); }

    VyrMain window;
};

} // namespace

// The inner scope ends the window's life while the system interface object lives on. The object
// must forget the window by then, or the calls after the scope would go through a dangling
// pointer.
TEST(SysIf, TheMainWindowMakesTheProgramsObjectAndItsTeardownClearsItsWindow)
{
    {
        VyrMain window;
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_NE(VyrSysIf::instance(), nullptr);
        EXPECT_EQ(VyrSysIf::instance()->main_window(), &window);
        EXPECT_EQ(VyrSysIf::instance()->menu_bar(), window.menuBar());
        EXPECT_EQ(VyrSysIf::instance()->background_color(), QColor(235, 235, 235));
        EXPECT_FALSE(window.under_remote_control());
        // Adding an automation object is what puts the window under remote control; the removal
        // below balances it before the window goes.
        VyrSysIf::instance()->add_automation_object();
        EXPECT_TRUE(window.under_remote_control());
        VyrSysIf::instance()->remove_automation_object();
    }
    EXPECT_EQ(VyrSysIf::instance()->main_window(), nullptr);
    // Without a window the bodies do nothing and succeed, and a log opens nothing.
    QString name = "unchanged";
    // Success with an untouched output: a caller can't tell from the result 0 alone that a
    // configuration name was delivered.
    EXPECT_EQ(VyrSysIf::instance()->getConfiguration(name), 0);
    EXPECT_EQ(name, "unchanged");
    EXPECT_EQ(VyrSysIf::instance()->startMeasurement(), 0);
    VyrSysLog log("plug-in");
    log.open_window();
    EXPECT_EQ(log.window(), nullptr);
}

TEST(SysIf, ValueRecordsCarryTheirTypeAndTheTimeOfTheTimeBase)
{
    const TimeValue before = get_current_time();
    const SignalValue real = SignalValue::SignalValue_double(2.5);
    const SignalValue whole = SignalValue::SignalValue_int(-7);
    const TimeValue after = get_current_time();
    EXPECT_EQ(real.type, uint32_t(SignalValue::Double));
    EXPECT_EQ(real.double_value, 2.5);
    EXPECT_EQ(whole.type, uint32_t(SignalValue::Int));
    EXPECT_EQ(whole.int_value, -7);
    // Joins both parts into one count of microseconds so that times compare across a change of
    // second. The product is formed in 64 bits, since 32 bits would overflow after about 4295
    // seconds.
    const auto us = [](uint32_t s, uint32_t u) { return uint64_t(s) * 1000000 + u; };
    // The two records were made between the two readings of the clock, so their times must lie
    // within them. The records aren't compared with one another.
    EXPECT_LE(us(before.seconds, before.microseconds), us(real.seconds, real.microseconds));
    EXPECT_LE(us(whole.seconds, whole.microseconds), us(after.seconds, after.microseconds));
}

TEST(SysIf, ValueTimesPastFiftyDaysKeepTheirMilliseconds)
{
    // This object has no main window and is never handed the interface below: the reads find the
    // interface by its name and the signal by its name in the interface's list.
    VyrSysIf sys_if(nullptr);
    vyr_test::TestInterface interface(nullptr, nullptr);
    interface.set_name("long run");
    auto list = std::make_unique<VyrSignalList>();
    // The pointer is kept because the list moves into the interface, and the test sets a value on
    // the record later.
    auto *signal = new SignalRecord();
    signal->set_name("speed");
    list->insert(signal);
    interface.set_signal_list(std::move(list));

    // Both start at -1, which no read below should deliver as a time, so an output that was left
    // alone can be told from one that was written.
    double value = -1.0;
    int64_t time_ms = -1;
    // No value yet: the current read leaves the outputs, the latest says so.
    EXPECT_EQ(sys_if.readCurrentValue("long run", "speed", value, time_ms), 0);
    EXPECT_EQ(time_ms, -1);
    EXPECT_EQ(sys_if.readLatestValue("long run", "speed", value, time_ms), VyrSysIf::no_value);

    // 60 days and 123.456 ms: past 2^32 ms, where 32 bits wrapped.
    SignalValue record;
    // 60 days are 5,184,000,000 ms, above 2^32 = 4,294,967,296. Held in 32 bits, the time would
    // come back as 889,032,827 instead of 5,184,000,123. The 456 microseconds below a millisecond
    // are dropped.
    record.seconds = 60u * 86400u;
    record.microseconds = 123456;
    record.set_int(-3);
    signal->set_value(record);
    EXPECT_EQ(sys_if.readLatestValue("long run", "speed", value, time_ms), 0);
    EXPECT_EQ(value, -3.0);
    EXPECT_EQ(time_ms, int64_t(60) * 86400 * 1000 + 123);
    // Reading the latest value uses it up, so a second read without a new value reports no_value.
    // The current value can be read again and again.
    EXPECT_EQ(sys_if.readLatestValue("long run", "speed", value, time_ms), VyrSysIf::no_value);
    EXPECT_EQ(sys_if.readCurrentValue("long run", "speed", value, time_ms), 0);
    EXPECT_EQ(time_ms, int64_t(60) * 86400 * 1000 + 123);

    // The interface is looked up first, and the two failures have different codes: a known
    // interface without the signal, then an unknown interface.
    EXPECT_EQ(sys_if.readCurrentValue("long run", "none", value, time_ms), VyrSysIf::signal_not_found);
    EXPECT_EQ(sys_if.readCurrentValue("elsewhere", "speed", value, time_ms), VyrSysIf::interface_not_found);
    // A signal no one follows has no entry to take a value.
    EXPECT_EQ(sys_if.setSignalValue("long run", "speed", 1.0), VyrSysIf::signal_not_found);
}

TEST_F(SysLogTest, ThePageHasTheLogsColumnsBeforeItShowsAndGoesWhenClosed)
{
    VyrSysLog log("Plug-in log");
    log.add_column("Time", "when", 12);
    log.add_column("Text", "what", 40);
    const int pages = window.message_tabs()->count();
    bool default_columns_seen = false;
    // The page becomes current as it is added: its columns are there by then.
    QObject::connect(window.message_tabs(), &QTabWidget::currentChanged, [&](int index) {
        // Pages that aren't logs give null and are passed over. The flag stays set once a default
        // title was seen, so a later page change can't hide it.
        if (auto *page = qobject_cast<VyrRtLog *>(window.message_tabs()->widget(index)))
            default_columns_seen = default_columns_seen || header_titles(page).contains("Column 1");
    });
    window.message_tabs()->setCurrentIndex(-1);
    log.open_window();
    ASSERT_NE(log.window(), nullptr);
    EXPECT_EQ(window.message_tabs()->count(), pages + 1);
    EXPECT_EQ(window.message_tabs()->tabText(tab_of(log)), "Plug-in log");
    // The row counter and time come first, then the log's own columns.
    EXPECT_EQ(header_titles(log.window()), (QStringList{"Counter", "Time", "Time", "Text"}));
    EXPECT_FALSE(default_columns_seen);

    // The log has two columns, so the third text has no place and is dropped without costing the
    // row.
    log.add_message("12:00", "first", "ignored third");
    EXPECT_EQ(rows(log.window()).size(), 1);
    EXPECT_TRUE(rows(log.window()).at(0).contains("first"));

    window.message_tabs()->setCurrentWidget(log.window());
    window.resize(700, 400);
    window.show();
    // The picture is saved just when the variable names a folder; otherwise the test ends its look
    // at the page without it.
    if (const char *dir = std::getenv("VYR_TEST_PNG_DIR")) {
        EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/vyr_sys_log_page.png")));
    }

    log.close_window();
    EXPECT_EQ(log.window(), nullptr);
    EXPECT_EQ(window.message_tabs()->count(), pages);
    // A closed log drops its rows; closing again does nothing.
    log.add_message("dropped");
    log.close_window();
    EXPECT_EQ(window.message_tabs()->count(), pages);
}

TEST_F(SysLogTest, ALogWithoutColumnsOpensAWindowWithNone)
{
    VyrSysLog log("bare");
    log.open_window();
    ASSERT_NE(log.window(), nullptr);
    // Without columns of its own the log doesn't get the Counter and Time columns either.
    EXPECT_TRUE(header_titles(log.window()).isEmpty());
    log.add_message("nothing to show");
    log.close_window();
}

TEST_F(SysLogTest, APluginThreadOpensFillsAndClosesItsLogOnTheGuiThread)
{
    VyrSysLog log("threaded");
    log.add_column("Text", "", 20);
    // Hands the turn between the threads: 1 means the log is filled, 2 that the GUI thread has
    // checked it, 3 that it is closed.
    std::atomic<int> step{0};
    QThread *gui_thread = QThread::currentThread();
    std::atomic<bool> page_made_on_gui_thread{false};
    std::thread plugin([&] {
        log.open_window();
        // The page must belong to the GUI thread although open_window() was called from this one,
        // as Qt widgets live in the GUI thread.
        page_made_on_gui_thread = log.window() && log.window()->thread() == gui_thread;
        for (int i = 0; i < 100; ++i)
            log.add_message(QByteArray::number(i).constData());
        step = 1;
        // Keeps the log open until the GUI thread has counted its rows.
        while (step != 2)
            std::this_thread::yield();
        log.close_window();
        step = 3;
    });
    // The calls from the thread wait for the GUI thread's event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return step == 1; }, vyr_test::patience_ms));
    EXPECT_TRUE(page_made_on_gui_thread);
    EXPECT_EQ(rows(log.window()).size(), 100);
    step = 2;
    // This wait must process events too, since close_window() needs the GUI thread. A plain join()
    // at this point would leave both threads waiting for one another.
    EXPECT_TRUE(QTest::qWaitFor([&] { return step == 3; }, vyr_test::patience_ms));
    plugin.join();
    EXPECT_EQ(log.window(), nullptr);
}

// The test plug-in in the main window: its menu once in the menu bar (also
// when it asks for it again), an item that calls vyrOnMenuId, its log window
// with its columns and rows, and the caption with its title.
TEST_F(SysLogTest, APluginsMenuLogWindowAndCaption)
{
    plugin_test::TestPlugin plugin;
    // Sets a known caption first: loading the plug-in replaces the part behind "vyr - " with the
    // plug-in's title and version.
    window.setWindowTitle("vyr - demo.vyr");
    VyrDllIf dll(nullptr, nullptr);
    dll.load_library(plugin.path);
    EXPECT_EQ(window.windowTitle(), "vyr - Test Plug-in (V1.05)");
    ASSERT_EQ(plugin.callback<VyrCbMenuCreate>(VYR_CB_MENU_CREATE)(plugin.context(), "Plug-in"), 0);
    // The last argument, 8, is the item's id; it comes back to the plug-in as "vyrOnMenuId 8" when
    // the item is triggered.
    ASSERT_EQ(plugin.callback<VyrCbMenuAddItem>(VYR_CB_MENU_ADD_ITEM)(plugin.context(), "Plug-in", "Open log", "", 8),
              0);
    QList<QAction *> menus;
    for (QAction *action : window.menuBar()->actions())
        if (action->text() == "Plug-in (DLL 1)")
            menus << action;
    ASSERT_EQ(menus.size(), 1);
    ASSERT_EQ(menus.front()->menu()->actions().size(), 1);
    menus.front()->menu()->actions().front()->trigger();
    EXPECT_TRUE(plugin.recorded("vyrOnMenuId 8"));

    // The log's page was added last. Its index also equals the number of pages without it, which
    // is why the count is compared with it after unloading.
    const int page = window.message_tabs()->count() - 1;
    auto *log = qobject_cast<VyrRtLog *>(window.message_tabs()->widget(page));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(window.message_tabs()->tabText(page), "Plug-in Frames");
    EXPECT_EQ(header_titles(log), QStringList({"Counter", "Time", "Channel", "Id", "Data"}));
    auto add_row = plugin.callback<VyrCbLogAddRow>(VYR_CB_LOG_ADD_ROW);
    // The three texts fill the plug-in's own columns Channel, Id and Data; Counter and Time aren't
    // passed. Null stands for the text slots that this log doesn't use.
    EXPECT_EQ(add_row(plugin.context(), 1, "0", "123", "01 02", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rows(log).size(), 1);
    EXPECT_TRUE(rows(log).front().contains("123"));

    // Unloading takes the menu and the log window away.
    dll.unload_library();
    EXPECT_EQ(window.message_tabs()->count(), page);
    for (QAction *action : window.menuBar()->actions())
        EXPECT_FALSE(action->text().startsWith("Plug-in"));
}
