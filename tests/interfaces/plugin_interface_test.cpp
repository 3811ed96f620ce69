// The plug-in interface with the C test plug-ins: loading from a configuration
// (hand-over order, state word, version, caption), plug-ins without required
// entry points, channel names and their binding to CAN interfaces, frames of
// a daemon peer delivered on the CAN interface's thread and frames sent back,
// timers on the wheel, properties, environment variables, actions, signals,
// and the configuration written and read back.
#include "can_test_support.h"
#include "core/env_var_record.h"
#include "core/vyr_env_var_list.h"
#include "core/vyr_signal_list.h"
#include "interfaces/plugin/vyr_dll_if.h"
#include "plugin_test_support.h"
#include "tests/common/eventually.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <sstream>

using plugin_test::TestHost;
using plugin_test::TestPlugin;

namespace {

// Gives each test an environment variable list of its own, a recording host for menus, log windows
// and the caption, and the interfaces it makes. Loading a plug-in reaches the list and the host,
// so both have to be in place before make_dll.
class PluginInterface : public can_test::CanFixture
{
protected:
    // The members are already built when this body runs, so the list can be made the global
    // instance here, before a plug-in defines its first variable.
    PluginInterface() { VyrEnvVarList::set_instance(&variables); }
    // The interfaces go first, while the list is still the global instance, because unloading a
    // plug-in removes its variables from it. Resetting the instance before that would leave the
    // unloading without its list.
    ~PluginInterface() override
    {
        dlls.clear();
        VyrEnvVarList::set_instance(nullptr);
    }

    // Creates the interface through the factory, as reading a configuration does. Without a group
    // it writes one that holds just the file name; with a group the file argument is ignored. The
    // fixture owns the result, so the returned pointer is good until dlls is cleared.
    VyrDllIf *make_dll(const QString &file, QtbConfigGroup *group = nullptr)
    {
        // Lives on this call's stack, so a group made here is gone once the interface has been
        // returned.
        QtbConfigGroup own;
        if (!group) {
            group = &own;
            group->write_string("dllname", file);
        }
        std::unique_ptr<VyrSignalIf> made = create_signal_if("DLL", group, nullptr, &shell.notification);
        auto *dll = dynamic_cast<VyrDllIf *>(made.get());
        EXPECT_NE(dll, nullptr);
        // Ownership passes from the base pointer to the list of derived pointers; without the
        // release both would delete the same interface.
        made.release();
        dlls.emplace_back(dll);
        return dll;
    }

    VyrEnvVarList variables;
    TestHost host;
    // Declared after the list and the host, and so destroyed before them.
    std::vector<std::unique_ptr<VyrDllIf>> dlls;
};

using vyr_test::eventually;

// Builds the expected start of the plug-in's record: the internal open with state 0, one line for
// each function pointer, then the open call with state 1. The loops below bring the 23 listed
// numbers to 44, so the text has 46 lines.
std::string hand_over_order()
{
    std::ostringstream expected;
    expected << "vyrOnOpenInternal state=0\n";
    // The order is not ascending: 40 to 47 are handed over before 0. Sorting this list would break
    // the comparison.
    std::vector<int> numbers = {40, 41, 42, 43, 44, 45, 46, 47, 0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 30, 31};
    for (int n = 60; n <= 68; ++n)
        numbers.push_back(n);
    for (int n : {80, 81, 100})
        numbers.push_back(n);
    for (int n = 101; n <= 109; ++n)
        numbers.push_back(n);
    for (int n : numbers)
        expected << "vyrOnSetFunPtr " << n << "\n";
    expected << "vyrOnOpen state=1\n";
    return expected.str();
}

} // namespace

TEST_F(PluginInterface, LoadsInHandOverOrderAndKeepsTheStateWord)
{
    TestPlugin plugin;
    VyrDllIf *dll = make_dll(plugin.path);
    ASSERT_NE(dll->context(), nullptr);
    // Compares the beginning only, as the plug-in goes on recording after it was opened. If the
    // record is too short, substr returns what there is and the comparison fails without an
    // exception.
    EXPECT_EQ(plugin.record().substr(0, hand_over_order().size()), hand_over_order());
    EXPECT_TRUE(plugin.recorded("message=0"));
    EXPECT_TRUE(plugin.recorded("reserved=0"));
    // The plug-in was handed the interface's own context, so both sides read the same state word.
    EXPECT_EQ(plugin.context(), dll->context());
    // The state numbers are part of the contract that plug-ins were built against.
    EXPECT_EQ(vyr_plugin_state(dll->context()), 6u); // VYR_STATE_IDLE
    EXPECT_TRUE(shell.has_line("DLL 1: Plug-in opened\n"));
    EXPECT_TRUE(shell.has_line("DLL 1: DLL Version: 1.05\n"));
    EXPECT_EQ(host.window_caption, "vyr - Test Plug-in (V1.05)");

    // One full cycle: prepare_start, startup, stop. The state goes from idle to running and back
    // to idle, so the plug-in could be started again.
    EXPECT_EQ(dll->prepare_start(), 0);
    EXPECT_EQ(dll->startup(), 0);
    EXPECT_EQ(vyr_plugin_state(dll->context()), 4u); // VYR_STATE_RUNNING
    EXPECT_EQ(dll->stop(), 0);
    EXPECT_EQ(vyr_plugin_state(dll->context()), 6u);
    // Destroying the interface closes the plug-in, so this comes before the check for vyrOnClose.
    // The record is read through the TestPlugin object, which is still there.
    dlls.clear();
    // The states seen inside the calls, 3, 5 and 2, differ from the 4 and 6 between them: the
    // state word is changed before the entry point is called.
    EXPECT_TRUE(plugin.recorded("vyrOnStart state=3"));
    EXPECT_TRUE(plugin.recorded("vyrOnStop state=5"));
    EXPECT_TRUE(plugin.recorded("vyrOnClose state=2"));
}

// One error each: a library without all entry points is no code DLL; one
// that does not load says the loader's reason and nothing more.
// A title that fills the plug-in's buffer without an end is cut to the
// buffer: the caption takes no byte from beyond it.
TEST_F(PluginInterface, ATitleThatFillsItsBufferIsCutToIt)
{
    TestPlugin plugin;
    *plugin.symbol<int *>("vyr_test_title_fill") = 256;
    VyrDllIf *dll = make_dll(plugin.path);
    ASSERT_NE(dll->context(), nullptr);
    // Of the 256 filled bytes 255 letters remain, as the last place is needed for the end of the
    // text.
    EXPECT_EQ(host.window_caption, "vyr - " + QString(255, QLatin1Char('T')) + " (V1.05)");
}

// Goes through the broken plug-ins one by one and takes each interface through start, stop and
// unload, where a call to an entry point that is not there would crash the test.
TEST_F(PluginInterface, IncompletePluginIsReportedOnceAndNotCalledThroughNull)
{
    const struct
    {
        QString file;
        // Searched for as a part of the output. The row for the file that does not exist stops
        // before the loader's reason, which is checked in a test of its own.
        std::string error;
    } cases[] = {
        {plugin_test::plugin_path("_incomplete"),
         "File '" + plugin_test::plugin_path("_incomplete").toStdString() + "' is not a valid code DLL !"},
        // Each of the six required entry points missing alone.
        {plugin_test::plugin_path("_without_vyrOnOpenInternal"), "is not a valid code DLL !"},
        {plugin_test::plugin_path("_without_vyrOnSetFunPtr"), "is not a valid code DLL !"},
        {plugin_test::plugin_path("_without_vyrOnOpen"), "is not a valid code DLL !"},
        {plugin_test::plugin_path("_without_vyrOnClose"), "is not a valid code DLL !"},
        {plugin_test::plugin_path("_without_vyrOnStart"), "is not a valid code DLL !"},
        {plugin_test::plugin_path("_without_vyrOnStop"), "is not a valid code DLL !"},
        {QStringLiteral("/nonexistent/plugin.so"), "Loading DLL '/nonexistent/plugin.so' failed: "},
    };
    for (const auto &c : cases) {
        const QString &file = c.file;
        SCOPED_TRACE(file.toStdString());
        // Emptied for each row, so that the counts below belong to this plug-in alone.
        shell.lines.clear();
        VyrDllIf *dll = make_dll(file);
        EXPECT_EQ(count_containing(c.error), 1u);
        // Counts the error lines of any kind, so a second message with another wording would be
        // noticed as well.
        EXPECT_EQ(count_containing("Error in "), 1u);
        // An unusable plug-in does not keep the rest from starting: the calls answer 0, as if
        // there were nothing to do.
        EXPECT_EQ(dll->prepare_start(), 0);
        EXPECT_EQ(dll->startup(), 0);
        EXPECT_EQ(dll->stop(), 0);
        // Called by hand because the interface stays in the fixture's list until the test ends;
        // unloading must not call the plug-in's close either when that is the missing entry point.
        dll->unload_library();
    }
}

// "Make relative path" stores a bare name: it is found beside the
// configuration (the current directory), and a file that does not load is
// reported with the loader's reason.
TEST_F(PluginInterface, ABareNameLoadsBesideTheConfigurationAndAFailedLoadSaysWhy)
{
    QTemporaryDir configuration_dir;
    ASSERT_TRUE(QFile::copy(plugin_test::plugin_path(), configuration_dir.filePath("beside.so")));
    const QString previous = QDir::currentPath();
    // The current directory belongs to the whole process. It is put back before the first ASSERT
    // on the results, since a failing one leaves the test at once and would strand later tests in
    // a directory that has been removed.
    ASSERT_TRUE(QDir::setCurrent(configuration_dir.path()));
    VyrDllIf *dll = make_dll("beside.so");
    VyrDllIf *missing = make_dll("not-there.so");
    QDir::setCurrent(previous);

    ASSERT_NE(dll->context(), nullptr);
    EXPECT_TRUE(dll->context()->entry.complete());
    // The messages put the file name in single quotes, so this finds any complaint about the
    // plug-in that did load.
    EXPECT_EQ(count_containing("'beside.so'"), 0u);
    EXPECT_EQ(dll->dll_name(), QString("beside.so")); // stored as the user gave it
    ASSERT_NE(missing->context(), nullptr);
    // A failed load still leaves a context, but one without its entry points. An interface without
    // a file name has no context at all.
    EXPECT_FALSE(missing->context()->entry.complete());
    EXPECT_EQ(count_containing("Loading DLL 'not-there.so' failed: "), 1u);
    // This wording comes from the system's dynamic loader and is passed on unchanged.
    EXPECT_EQ(count_containing("not-there.so: cannot open shared object file"), 1u);
}

// A bare name is looked up beside the configuration first and in the
// program's folder after that: a complete plug-in beside the configuration
// wins over an incomplete one of the same name in the program's folder, and
// a name found only there loads from there.
TEST_F(PluginInterface, ABareNameBesideTheConfigurationComesBeforeTheProgramFolder)
{
    // The program's folder is shared with other runs of the test program, so the process number
    // keeps the copies of two simultaneous runs apart.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString both = "both_" + pid + ".so", program_only = "program_only_" + pid + ".so";
    const QDir program_dir(QCoreApplication::applicationDirPath());
    QTemporaryDir configuration_dir;
    ASSERT_TRUE(QFile::copy(plugin_test::plugin_path(), configuration_dir.filePath(both)));
    // The incomplete plug-in goes into the program's folder under the same name. Were that folder
    // searched first, the entry points would be incomplete and the check below would fail.
    ASSERT_TRUE(QFile::copy(plugin_test::plugin_path("_incomplete"), program_dir.filePath(both)));
    ASSERT_TRUE(QFile::copy(plugin_test::plugin_path(), program_dir.filePath(program_only)));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(configuration_dir.path()));
    VyrDllIf *beside = make_dll(both);
    VyrDllIf *in_program_dir = make_dll(program_only);
    QDir::setCurrent(previous);
    // Removed before the first ASSERT on the results, so that a failure leaves no copies behind.
    // On Linux a loaded library stays usable after its file has been deleted.
    QFile::remove(program_dir.filePath(both));
    QFile::remove(program_dir.filePath(program_only));

    ASSERT_NE(beside->context(), nullptr);
    EXPECT_TRUE(beside->context()->entry.complete()) << "the program folder's incomplete one was taken";
    ASSERT_NE(in_program_dir->context(), nullptr);
    EXPECT_TRUE(in_program_dir->context()->entry.complete());
    EXPECT_EQ(count_containing("is not a valid code DLL"), 0u);
}

TEST_F(PluginInterface, ChannelNamesAndTheirBinding)
{
    VyrCanIf *can1 = make("CAN");
    VyrCanIf *can2 = make("CAN");
    ASSERT_EQ(can1->name(), "CAN 1");
    ASSERT_EQ(can2->name(), "CAN 2");
    // 64 letters fill the name buffer and leave no room for the end, so 63 of them are expected
    // back.
    const std::string long_name(64, 'N');
    struct Case
    {
        const char *label;
        const char *variant;
        // The number of channels the plug-in claims; names, below, are what it answers when asked
        // for them.
        int count;
        std::vector<std::string> names;
        // With 2 the plug-in fails to name channel #1; 0 lets it name them all.
        int failing;
        // Differs from the claimed number in two rows: 12 is cut to the maximum of 10, and a
        // plug-in that cannot give names gets 10 default channels although it claims 2.
        int expected_count;
        std::vector<VyrCanIf *> bound; // channels 0 and 1
        // Each of these has to appear exactly once while loading and preparing the start.
        std::vector<std::string> lines;
    } cases[] = {
        {"twelve",
         "",
         12,
         {"CAN 1", "CAN 2"},
         0,
         10,
         {can1, can2},
         {"DLL is using too many CAN channels (12). Max count = 10"}},
        {"none", "", 0, {}, 0, 0, {nullptr, nullptr}, {"DLL returned invalid number of CAN channels (0)."}},
        {"default names",
         "_without_names",
         2,
         {},
         0,
         10,
         {can1, can2},
         {"DLL did not return channel names - using default names !"}},
        {"named", "", 2, {"CAN 2", "CAN 1"}, 0, 2, {can2, can1}, {"DLL CAN channel count: 2."}},
        {"no match",
         "",
         2,
         {"Other", "Else"},
         0,
         2,
         {can1, can2},
         {"No CAN channels found - assigning all available channels"}},
        {"twice", "", 2, {"CAN 2", "CAN 2"}, 0, 2, {can2, nullptr}, {"CAN channel 'CAN 2' can't be assignes twice"}},
        {"failing name", "", 2, {"CAN 1", "CAN 2"}, 2, 2, {can1, nullptr}, {"No channel name for channel #1 (r=5)."}},
        {"unterminated", "", 1, {long_name}, 0, 1, {can1, nullptr}, {"No CAN channels found"}},
    };
    // Each row sets the plug-in up, loads it, binds its channels with prepare_start and compares.
    // In the row "named" the plug-in asks for "CAN 2" first, so channel 0 gets can2 and channel 1
    // gets can1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        TestPlugin plugin(c.variant);
        // The count, the names and the failure are set before make_dll, because the plug-in is
        // asked for them from loading onwards.
        plugin.channel_count() = c.count;
        for (size_t i = 0; i < c.names.size(); ++i)
            plugin.set_name(int(i), c.names[i].c_str());
        plugin.failing_names() = c.failing;
        shell.lines.clear();
        VyrDllIf *dll = make_dll(plugin.path);
        EXPECT_EQ(dll->channel_count(), c.expected_count);
        // The binding is made here and not while loading. If no name matches an interface, the
        // channels take the CAN interfaces in their order; if at least one matches, a channel
        // without a match stays empty, as in "twice" and "failing name".
        EXPECT_EQ(dll->prepare_start(), 0);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(dll->assigned_interface(i), c.bound[size_t(i)]) << "channel " << i;
        for (const std::string &line : c.lines)
            EXPECT_EQ(count_containing(line), 1u) << line;
        // No name is asked for past the channels the plug-in has.
        EXPECT_EQ(count_containing("for channel #" + std::to_string(c.expected_count)), 0u);
        // Ends the prepared start, so that the "no match" row can prepare a second one.
        EXPECT_EQ(dll->stop(), 0);
        if (std::string(c.label) == "unterminated") {
            EXPECT_EQ(dll->channel_name(0).toStdString(), long_name.substr(0, 63));
        }
        if (std::string(c.label) == "no match") {
            // Warned once until a binding by name succeeds again.
            EXPECT_EQ(dll->prepare_start(), 0);
            EXPECT_EQ(dll->stop(), 0);
            EXPECT_EQ(count_containing("assigning"), 1u);
        }
        // The plug-in is unloaded before this row's TestPlugin object goes, and the next row
        // begins without an interface.
        dlls.clear();
    }
}

// The binding goes by name and is worked out again at each prepare_start, so moving a name to
// another CAN interface moves the channel as well.
TEST_F(PluginInterface, ChangedBindingIsTold)
{
    VyrCanIf *can1 = make("CAN");
    make("CAN");
    TestPlugin plugin;
    plugin.channel_count() = 1;
    VyrDllIf *dll = make_dll(plugin.path);
    EXPECT_EQ(dll->prepare_start(), 0);
    EXPECT_EQ(dll->stop(), 0);
    // The first start already reports an assignment, so the later count of 2 means one line from
    // each start.
    EXPECT_EQ(count_containing("CAN channel 'CAN 1' will be assigned to simulation channel #0"), 1u);
    // The old interface gives the name up before a new one takes it, so exactly one is called "CAN
    // 1" at the second start.
    can1->set_name("Renamed");
    make("CAN")->set_name("CAN 1");
    EXPECT_EQ(dll->prepare_start(), 0);
    EXPECT_EQ(dll->stop(), 0);
    EXPECT_EQ(count_containing("CAN channel 'CAN 1' removed from simulation channel #0"), 1u);
    EXPECT_EQ(count_containing("will be assigned to simulation channel #0"), 2u);
}

TEST_F(PluginInterface, FramesOfThePeerReachThePluginAndItsFramesThePeer)
{
    VyrCanIf *can = make("CAN");
    TestPlugin plugin;
    plugin.channel_count() = 1;
    VyrDllIf *dll = make_dll(plugin.path);
    // The channels are bound before the CAN interfaces begin to run, so the first frames already
    // have a plug-in to go to.
    ASSERT_EQ(dll->prepare_start(), 0);
    can_test::Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_EQ(dll->assigned_interface(0), can);
    ASSERT_EQ(dll->startup(), 0);
    can_test::BusNode peer;
    // Sent first on purpose: when the frames after it have arrived, its absence from the record
    // means that it was held back and not that it is still on its way.
    peer.send(0x1FF, VyrCanMessage::ErrorFrame, {});
    peer.send(0x123, 0, {1, 2, 3});
    peer.send(0x1ABCDEF, VyrCanMessage::Extended, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22});
    const std::string extended = "frame ch=0 id=1ABCDEF flags=4 len=8 data=AA BB CC DD EE FF 11 22 state=4";
    // The frames arrive on another thread, so the test has to wait. It waits for the last frame
    // sent, after which the earlier one can be checked without waiting.
    EXPECT_TRUE(eventually([&] { return plugin.recorded(extended); })) << plugin.record();
    EXPECT_TRUE(plugin.recorded("frame ch=0 id=123 flags=0 len=3 data=01 02 03 state=4"));
    EXPECT_EQ(plugin.record().find("id=1FF"), std::string::npos);
    // The frames reach the plug-in's log window too.
    EXPECT_TRUE(host.logs.at("Plug-in Frames")->rows.contains("0|123|01 02 03"));

    auto send = plugin.callback<VyrCbCanSend>(VYR_CB_CAN_SEND);
    // Twelve bytes, so that the refused call with length 12 still points at enough data.
    const uint8_t data[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xFE, 0xFD};
    // More than 8 bytes is refused, not sent cut short.
    EXPECT_EQ(send(plugin.context(), 0, 0, 0x321, 12, data), -1);
    // Starts one byte further in, so this frame begins with 8 and the refused one would have begun
    // with 9. If the refused frame had been sent after all, the peer would receive it first and
    // the comparison would fail.
    EXPECT_EQ(send(plugin.context(), 0, 0, 0x321, 8, data + 1), 0);
    VyrCanMessage frame;
    ASSERT_TRUE(peer.receive(0x321, frame));
    EXPECT_EQ(frame.dlc, 8);
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + 8), std::vector<uint8_t>(data + 1, data + 9));
    // 10 is one past the highest possible channel, -1 is below the first, 1 is in range but the
    // plug-in has a single channel, and the two extremes would show an index calculation that
    // overflows.
    for (int channel : {10, -1, 1, INT32_MAX, INT32_MIN})
        EXPECT_EQ(send(plugin.context(), channel, 0, 0x321, 1, data), -1) << channel;
    EXPECT_EQ(send(nullptr, 0, 0, 0x321, 1, data), -1);
    // A negative length, and bytes without their data, are refused; no
    // bytes need no data.
    EXPECT_EQ(send(plugin.context(), 0, 0, 0x322, -1, data), -1);
    EXPECT_EQ(send(plugin.context(), 0, 0, 0x322, 1, nullptr), -1);
    // The counterpart of the refusals above: length 0 with no data is a valid frame, and the peer
    // receives it with dlc 0.
    EXPECT_EQ(send(plugin.context(), 0, 0, 0x323, 0, nullptr), 0);
    ASSERT_TRUE(peer.receive(0x323, frame));
    EXPECT_EQ(frame.dlc, 0);
    // The frame goes with the plug-in's flags: an extended identifier stays one.
    EXPECT_EQ(send(plugin.context(), 0, VyrCanMessage::Extended, 0x1ABCDE0, 2, data), 0);
    ASSERT_TRUE(peer.receive(0x1ABCDE0, frame));
    EXPECT_TRUE(frame.flags & VyrCanMessage::Extended);
    measurement.stop();
    EXPECT_EQ(dll->stop(), 0);
}

namespace {
// Shared by the whole file, so each run sets it back to 0 before starting the timer.
std::atomic<int> fired{0};
void count_firing(void *)
{
    ++fired;
}
} // namespace

TEST_F(PluginInterface, TimersFireRepeatPlusOneTimesOrUntilStopped)
{
    TestPlugin plugin;
    make_dll(plugin.path);
    VyrPluginContext *context = plugin.context();
    auto create = plugin.callback<VyrCbTimerCreate>(VYR_CB_TIMER_CREATE);
    auto start = plugin.callback<VyrCbTimerStart>(VYR_CB_TIMER_START);
    auto stop = plugin.callback<VyrCbTimerStop>(VYR_CB_TIMER_STOP);
    auto remove = plugin.callback<VyrCbTimerDelete>(VYR_CB_TIMER_DELETE);
    // The answer is the timer's number; valid ones are above zero, which keeps them apart from the
    // negative error codes.
    const int timer = create(context, count_firing, nullptr);
    EXPECT_GT(timer, 0);
    // No timer wheel has been set yet, which answers -2. A timer that no longer exists answers -1,
    // as the last check shows.
    EXPECT_EQ(start(context, timer, 10, 0), -2);
    EXPECT_EQ(stop(context, timer), -2);
    // From here on the timers hang on the shell's wheel, which moves only when the test advances
    // it, so the counts do not depend on real time.
    dlls.back()->set_timer(&shell.wheel, false);
    uint32_t now = 0;
    // Advances the wheel one millisecond at a time. The time carries on from run to run, as the
    // wheel is driven by a clock that does not go back.
    auto run_ms = [&](uint32_t ms) {
        for (uint32_t end = now + ms; now < end;)
            shell.wheel.advance(++now);
    };
    // A repeat of 0 fires once and a repeat of 2 fires three times. At 10 ms these are done after
    // 30 ms at the latest; the rest of the 200 ms would show a firing too many.
    for (auto [repeat, expected] : {std::pair<uint32_t, int>{0, 1}, {2, 3}}) {
        fired = 0;
        EXPECT_EQ(start(context, timer, 10, repeat), 0);
        run_ms(200);
        EXPECT_EQ(fired.load(), expected) << repeat;
    }
    fired = 0;
    // The largest value means until stopped. It cannot follow the rule of repeat plus one, which
    // would wrap to 0 in 32 bits.
    EXPECT_EQ(start(context, timer, 10, 0xFFFFFFFF), 0);
    run_ms(1000);
    // 1000 ms at one firing per 10 ms.
    EXPECT_EQ(fired.load(), 100);
    EXPECT_EQ(stop(context, timer), 0);
    run_ms(100);
    EXPECT_EQ(fired.load(), 100);
    EXPECT_EQ(remove(context, timer), 0);
    // Deleting a timer that is already gone is no error, but starting it is.
    EXPECT_EQ(remove(context, timer), 0);
    EXPECT_EQ(start(context, timer, 10, 0), -1);
}

TEST_F(PluginInterface, PropertiesAndCopiedTextsStayInTheirBuffers)
{
    TestPlugin plugin;
    make_dll(plugin.path);
    VyrPluginContext *context = plugin.context();
    int i = 0;
    double d = 0;
    int b = 0;
    // The number selects the function and the template argument gives its type. The two have to
    // match, because the compiler cannot check one against the other.
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetInt>(44)(context, "Gain", &i), 0);
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetDouble>(45)(context, "Ratio", &d), 0);
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetBool>(46)(context, "Enabled", &b), 0);
    EXPECT_EQ(std::tuple(i, d, b), std::tuple(3, 0.5, 1));
    // Asked as another type, a property answers that type's empty value.
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetInt>(44)(context, "Ratio", &i), 0);
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetBool>(46)(context, "Gain", &b), 0);
    // i and b held 3 and 1 from the calls before, so the zeros were really written and are not
    // leftovers.
    EXPECT_EQ(std::tuple(i, b), std::tuple(0, 0));
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetInt>(44)(context, "Missing", &i), -1);
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetInt>(44)(nullptr, "Gain", &i), -1);
    // Each property keeps its unit and text as the plug-in gave them.
    for (const auto &[name, unit, text] : {std::tuple("Gain", "dB", "Amplification"), std::tuple("Ratio", "", "Share"),
                                           std::tuple("Enabled", "", "Switch"), std::tuple("Label", "", "Text")}) {
        const VyrProperty *property = context->properties.find(QString::fromLatin1(name));
        ASSERT_NE(property, nullptr) << name;
        EXPECT_EQ(property->unit(), QString::fromLatin1(unit)) << name;
        EXPECT_EQ(property->description(), QString::fromLatin1(text)) << name;
    }
    // A property needs a context and a name.
    const int properties = context->properties.count();
    EXPECT_EQ(plugin.callback<VyrCbPropertyInt>(VYR_CB_PROPERTY_INT)(context, nullptr, "", "", 1), -1);
    EXPECT_EQ(plugin.callback<VyrCbPropertyBool>(VYR_CB_PROPERTY_BOOL)(context, nullptr, "", "", 1), -1);
    EXPECT_EQ(plugin.callback<VyrCbPropertyInt>(VYR_CB_PROPERTY_INT)(nullptr, "Other", "", "", 1), -1);
    EXPECT_EQ(plugin.callback<VyrCbPropertyBool>(VYR_CB_PROPERTY_BOOL)(nullptr, "Other", "", "", 1), -1);
    // The refused calls must not leave a property behind, not even one without a name.
    EXPECT_EQ(context->properties.count(), properties);

    char buffer[8];
    // The filler shows exactly which bytes a call writes.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(plugin.callback<VyrCbPropertyGetString>(47)(context, "Label", buffer, 4), 0);
    // A size of 4 leaves room for three letters and the end, and the fifth byte is still the
    // filler. The length is given to std::string because the text contains a null character.
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0#", 5));

    // Type 3 makes a text variable; 2, used further down, makes one for a double.
    const int id = plugin.callback<VyrCbEnvVarDefine>(60)(context, "Text", 3);
    EXPECT_EQ(plugin.callback<VyrCbEnvVarSetString>(65)(context, id, "abcdef"), 0);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(plugin.callback<VyrCbEnvVarGetString>(68)(context, id, buffer, 4), 0);
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0#", 5));
    EXPECT_EQ(plugin.callback<VyrCbEnvVarGetString>(68)(context, id, nullptr, 4), -1);
    // A buffer of no bytes has no room even for the end: nothing is written.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(plugin.callback<VyrCbEnvVarGetString>(68)(context, id, buffer, 0), -1);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(plugin.callback<VyrCbEnvVarGetDouble>(VYR_CB_ENVVAR_GET_DOUBLE)(context, id, nullptr), -1);
    EXPECT_EQ(plugin.callback<VyrCbEnvVarGetString>(68)(context, -5, buffer, 4), -1); // no such variable
    // A double goes in and comes back.
    const int real = plugin.callback<VyrCbEnvVarDefine>(60)(context, "Real", 2);
    EXPECT_EQ(plugin.callback<VyrCbEnvVarSetDouble>(VYR_CB_ENVVAR_SET_DOUBLE)(context, real, 2.5), 0);
    EXPECT_EQ(plugin.callback<VyrCbEnvVarGetDouble>(VYR_CB_ENVVAR_GET_DOUBLE)(context, real, &d), 0);
    // 2.5 has an exact binary form, so the values can be compared without a tolerance.
    EXPECT_EQ(d, 2.5);
}

TEST_F(PluginInterface, EnvironmentVariablesActionsAndSignals)
{
    TestPlugin plugin;
    VyrDllIf *dll = make_dll(plugin.path);
    VyrPluginContext *context = plugin.context();
    auto define = plugin.callback<VyrCbEnvVarDefine>(VYR_CB_ENVVAR_DEFINE);
    // The plug-in defined this variable itself while it was being loaded, as type 1.
    EnvVarRecord *variable = variables.find_by_name("PluginVar");
    ASSERT_NE(variable, nullptr);
    // A second definition gives back the existing variable's number, even if the type differs; the
    // message is what tells the two cases apart.
    EXPECT_EQ(define(context, "PluginVar", 2), variable->id());
    EXPECT_EQ(count_containing("EnvVar 'PluginVar' already defined with different type."), 1u);
    EXPECT_EQ(define(context, "PluginVar", 1), variable->id());
    // The full stop after "defined" matters: it keeps the message about the different type out of
    // this count.
    EXPECT_EQ(count_containing("EnvVar 'PluginVar' already defined."), 1u);
    EXPECT_EQ(plugin.callback<VyrCbEnvVarFind>(VYR_CB_ENVVAR_FIND)(context, "PluginVar"), variable->id());
    EXPECT_EQ(plugin.callback<VyrCbEnvVarFind>(VYR_CB_ENVVAR_FIND)(context, "None"), -1);
    // A variable that nobody defines yet (one a window asked for) is no double definition.
    variables.insert(std::make_unique<EnvVarRecord>(1, "Loose", nullptr));
    EXPECT_GE(define(context, "Loose", 1), 0);
    EXPECT_EQ(count_containing("EnvVar 'Loose' already defined"), 0u);
    // A type the plug-in interface does not know defines an int variable.
    for (const int type : {4, -1}) {
        // Gives the two rows names of their own, "OddType4" and "OddType-1"; with one name the
        // second row would just get the first variable back.
        const std::string name = "OddType" + std::to_string(type);
        ASSERT_GE(define(context, name.c_str(), type), 0);
        ASSERT_NE(variables.find_by_name(name.c_str()), nullptr);
        // Kind 0 is the record's own number for an int, which the plug-in interface calls type 1.
        EXPECT_EQ(variables.find_by_name(name.c_str())->kind(), 0) << type;
    }

    // Actions and changes run on the interface's thread.
    dll->set_timer(&shell.wheel, false);
    // Starts the interface's thread. Until it runs there is nobody to carry out the actions and
    // changes posted below.
    ASSERT_EQ(dll->start(), 0);
    // As a panel's activation list fires an action by its name; posted again
    // until the thread, which empties its queue as it starts, has run it.
    ScriptTrigger *action = VyrScriptRuntime::of(dll)->find_script_action("PluginAction");
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(eventually([&] {
        dll->post_output(action, 9);
        return plugin.recorded("action ctx=act arg=9");
    }));
    EXPECT_EQ(plugin.callback<VyrCbEnvVarSetInt>(VYR_CB_ENVVAR_SET_INT)(context, variable->id(), 5), 0);
    // The value is set on the test's thread while the plug-in hears of it on the interface's
    // thread, hence the wait.
    EXPECT_TRUE(eventually([&] { return plugin.recorded("variable ctx=var value=5"); }));
    EXPECT_EQ(plugin.callback<VyrCbActionRegister>(VYR_CB_ACTION_REGISTER)(context, 99, nullptr, nullptr), -1);
    EXPECT_EQ(dll->stop(), 0);

    SignalRecord *signal = dll->signal_list()->find("PluginSignal");
    ASSERT_NE(signal, nullptr);
    // Both bits of 0x201 have to be set; the other flags are not looked at.
    EXPECT_EQ(signal->flags() & 0x201, 0x201u);
    EXPECT_EQ(signal->direction(), int(SignalRecord::InputOutput));
    EXPECT_EQ(signal->value_type(), int(SignalValue::Double));
    auto define_signal = plugin.callback<VyrCbSignalDefine>(VYR_CB_SIGNAL_DEFINE);
    // Unlike a variable, a signal that is defined a second time is refused with -1.
    EXPECT_EQ(define_signal(context, "PluginSignal", 1), -1);
    EXPECT_EQ(count_containing("Signal 'PluginSignal' is already defined."), 1u);
    SignalRecord *predefined = dll->new_signal("Fixed", SignalRecord::Predefined);
    dll->signal_list()->insert(predefined);
    EXPECT_EQ(define_signal(context, "Fixed", 1), -1);
    EXPECT_EQ(count_containing("Signal 'Fixed' is pre defined."), 1u);
    // A signal kept from the configuration keeps the mode it was saved with.
    SignalRecord *kept = dll->new_signal("Kept", 0);
    kept->set_mode(SignalRecord::Event);
    dll->signal_list()->insert(kept);
    // The definition succeeds because a signal read from a configuration has not yet been defined
    // by a plug-in.
    EXPECT_EQ(define_signal(context, "Kept", 2), 0);
    EXPECT_EQ(kept->mode(), int(SignalRecord::Event));

    // Unloading lets go of the variables and actions.
    dll->unload_library();
    // Both are looked up by name again, because the pointers fetched earlier are no longer valid
    // after the unloading.
    EXPECT_EQ(VyrScriptRuntime::of(dll)->find_script_action("PluginAction"), nullptr);
    EXPECT_EQ(variables.find_by_name("PluginVar"), nullptr);
}

// Two plug-ins asking for the same menu title get a menu each, named after
// their interfaces.
TEST_F(PluginInterface, TwoPluginsGetTwoMenusNamedByTheirInterfaces)
{
    // Two files are needed: the dynamic loader gives the same library back when one file is loaded
    // twice, and both interfaces would then share the plug-in's global data.
    QTemporaryDir copies;
    for (const char *name : {"first.so", "second.so"})
        ASSERT_TRUE(QFile::copy(plugin_test::plugin_path(), copies.filePath(name)));
    VyrDllIf *first = make_dll(copies.filePath("first.so"));
    VyrDllIf *second = make_dll(copies.filePath("second.so"));
    ASSERT_EQ(first->name(), "DLL 1");
    ASSERT_EQ(second->name(), "DLL 2");
    EXPECT_EQ(host.menus.count("Plug-in (DLL 1)"), 1u);
    EXPECT_EQ(host.menus.count("Plug-in (DLL 2)"), 1u);
    // The plain title must not appear beside the two that carry an interface name.
    EXPECT_EQ(host.menus.count("Plug-in"), 0u);
}

TEST_F(PluginInterface, MenusAndLogWindows)
{
    TestPlugin plugin;
    make_dll(plugin.path);
    ASSERT_EQ(host.menus.count("Plug-in (DLL 1)"), 1u);
    plugin_test::TestMenu *menu = host.menus.at("Plug-in (DLL 1)");
    EXPECT_EQ(menu->items, (std::map<int, QString>{{7, "Say hello"}, {8, "Open log"}}));
    // A second menu of the same title replaces the first.
    auto create = plugin.callback<VyrCbMenuCreate>(VYR_CB_MENU_CREATE);
    auto add = plugin.callback<VyrCbMenuAddItem>(VYR_CB_MENU_ADD_ITEM);
    // Replaces the menu that the variable menu points to, so from here on the menu is looked up in
    // the host again.
    EXPECT_EQ(create(plugin.context(), "Plug-in"), 0);
    // The host counts how often a title was made, which shows the replacement although the map
    // holds a single menu of that title.
    EXPECT_EQ(host.menus_made.at("Plug-in (DLL 1)"), 2);
    EXPECT_EQ(add(plugin.context(), "Nowhere", "Item", "", 1), -1);
    // Imitates the user's choice: the number of the entry reaches the plug-in, which answers with
    // a message in the shell.
    host.menus.at("Plug-in (DLL 1)")->picked(7);
    EXPECT_TRUE(plugin.recorded("vyrOnMenuId 7"));
    EXPECT_TRUE(shell.has_line("DLL 1: Hello from the plug-in\n"));

    plugin_test::TestLog *log = host.logs.at("Plug-in Frames");
    EXPECT_EQ(log->columns, QStringList({"Channel", "Id", "Data"}));
    host.menus.at("Plug-in (DLL 1)")->picked(8);
    EXPECT_TRUE(log->open);
    auto exists = plugin.callback<VyrCbLogId>(VYR_CB_LOG_EXISTS);
    // Log 1 is the window the plug-in made while loading; 2 was never given out.
    EXPECT_EQ(exists(plugin.context(), 1), 0);
    EXPECT_EQ(exists(plugin.context(), 2), -1);
    // A row takes its eight texts in their order.
    auto add_row = plugin.callback<VyrCbLogAddRow>(VYR_CB_LOG_ADD_ROW);
    EXPECT_EQ(add_row(plugin.context(), 1, "a", "b", "c", "d", "e", "f", "g", "h"), 0);
    EXPECT_TRUE(log->rows.contains("a|b|c|d|e|f|g|h")) << log->rows.join(' ').toStdString();
    // An unknown log, and a context without interface (as in the settings
    // dialog), answer -1; so does a message without text.
    auto add_column = plugin.callback<VyrCbLogAddColumn>(VYR_CB_LOG_ADD_COLUMN);
    auto close = plugin.callback<VyrCbLogId>(VYR_CB_LOG_CLOSE);
    EXPECT_EQ(add_column(plugin.context(), 2, "X", "", 10), -1);
    EXPECT_EQ(close(plugin.context(), 2), -1);
    EXPECT_EQ(add_row(plugin.context(), 2, "a", "b", "c", "d", "e", "f", "g", "h"), -1);
    EXPECT_EQ(plugin.callback<VyrCbLogCreate>(VYR_CB_LOG_CREATE)(nullptr, "Elsewhere"), -1);
    EXPECT_EQ(plugin.callback<VyrCbWriteMessage>(VYR_CB_WRITE_MESSAGE)(plugin.context(), nullptr), -1);
}

TEST_F(PluginInterface, ConfigurationRoundTripsWithProperties)
{
    VyrCanIf *can = make("CAN");
    TestPlugin plugin;
    plugin.channel_count() = 1;
    VyrDllIf *dll = make_dll(plugin.path);
    dll->set_script_file(QStringLiteral("plugin.vys"));
    // Both values differ from what the plug-in sets itself, 3 for the gain, so finding them again
    // proves that they came from the file.
    dll->context()->properties.find("Gain")->set_int_value(42);
    dll->context()->properties.find("Label")->set_string_value("changed");
    // Binds channel 0 to the CAN interface; the written configuration names the interface of each
    // channel, so there has to be a binding to write.
    EXPECT_EQ(dll->prepare_start(), 0);
    EXPECT_EQ(dll->stop(), 0);
    QTemporaryDir dir;
    const QString file = dir.filePath("plugin.vyr");
    {
        // The written configuration ends with this block, so the one read below gets its contents
        // from the file alone.
        QtbConfig config;
        dll->write_configuration(config);
        ASSERT_EQ(config.write_file(file), 0);
    }
    QtbConfig config(file);
    ASSERT_EQ(config.read(), 0);
    QtbConfigGroup *group = config.get_group("DLL");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->read_string("sif0", ""), QString::fromStdString(can->make_id()));
    // A slot without an interface is written as "NONE" and not left out.
    EXPECT_EQ(group->read_string("sif1", ""), "NONE");
    // The first interface has to go, so that the plug-in is loaded anew and creates its properties
    // with their starting values.
    dlls.clear();
    // The empty file name is ignored because a group is given; the name checked next comes from
    // the configuration.
    VyrDllIf *again = make_dll(QString(), group);
    EXPECT_EQ(again->dll_name(), plugin.path);
    ASSERT_NE(again->context(), nullptr);
    // The plug-in defines Gain as 3 when it is loaded, and the stored 42 has to win over that.
    EXPECT_EQ(again->context()->properties.find("Gain")->int_value(), 42);
    EXPECT_EQ(again->context()->properties.find("Label")->string_value(), "changed");
    EXPECT_EQ(again->script_file(), QStringLiteral("plugin.vys"));

    // A plug-in without properties writes none either.
    TestPlugin bare_plugin;
    *bare_plugin.symbol<int *>("vyr_test_without_properties") = 1;
    dlls.clear();
    VyrDllIf *plain = make_dll(bare_plugin.path);
    ASSERT_NE(plain->context(), nullptr);
    EXPECT_EQ(plain->context()->properties.count(), 0);
    QtbConfig plain_config;
    plain->write_configuration(plain_config);
    ASSERT_NE(plain_config.get_group("DLL"), nullptr);
    // A missing group, not an empty one.
    EXPECT_EQ(plain_config.get_group("DLL")->get_group("properties"), nullptr);

    // Without a plugin there are no properties to write.
    VyrDllIf *without = make_dll(QString());
    ASSERT_EQ(without->context(), nullptr);
    QtbConfig bare;
    without->write_configuration(bare);
    QtbConfigGroup *bare_group = bare.get_group("DLL");
    ASSERT_NE(bare_group, nullptr);
    EXPECT_EQ(bare_group->get_group("properties"), nullptr);
}
