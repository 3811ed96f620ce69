// The key, signal and timer condition kinds: their configuration groups,
// descriptions and the handlers the measurement builds from them.
#include "core/key_codes.h"
#include "core/vyr_global_accel.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"
#include "core/vyr_trigger_cond_can.h"
#include "core/vyr_trigger_cond_handlers.h"
#include "core/vyr_trigger_cond_key.h"
#include "core/vyr_trigger_cond_signal.h"
#include "core/vyr_trigger_cond_timer.h"
#include "settings/qtb_config.h"
#include "signal_if_test_support.h"
#include "vyr_test_shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <tuple>

namespace {

// A signal whose raw values are scaled by 0.5 with offset 10.
class ScaledSignal : public SignalRecord
{
public:
    // Factor and offset both matter to the result: raw 30 gives 40, but 60 without the offset and
    // 20 without the factor.
    double factor() const override { return 0.5; }
    double offset() const override { return 10.0; }
};

// Names the record before inserting it, because the list stores the name's hash at insertion, and
// hands it over to the list of the interface. The pointer returned stays good only while that list
// keeps the record.
SignalRecord *add_signal(VyrSignalIf &signal_if, SignalRecord *signal, const char *name)
{
    signal->set_name(name);
    signal->set_direction(SignalRecord::Input);
    signal->add_flags(SignalRecord::DefinedByCompile);
    signal_if.signal_list()->insert(signal);
    return signal;
}

// Plays the part of a receiving interface: the listeners run on the calling thread before this
// returns, so a test may check the fire count right after it, or call it from several threads.
void deliver(SignalRecord *signal, double value)
{
    SignalValue record;
    record.set_double(value);
    signal->entry()->notify_listeners(record);
}

// The program's lists with a target trigger whose changes are counted (the
// conditions toggle it, so every fire is one change).
class TriggerConditions : public ::testing::Test
{
protected:
    // Both lists are made current before anything is added, so that the start functions, which
    // take no list as argument, find them.
    TriggerConditions()
    {
        VyrTriggerList::set_instance(&triggers);
        VyrTriggerCondList::set_instance(&conditions);
        add_running_trigger(&triggers);
        target = new VyrTrigger(&triggers, "Target");
        // Counts on the trigger itself and not in the handlers, so a fire is seen only if the
        // condition's action really changed the target.
        counter = std::make_unique<VyrTriggerListener>(target, "counter");
        counter->set_callback(
            [](VyrTriggerListener *, void *context) { static_cast<std::atomic<int> *>(context)->fetch_add(1); }, &fires);
    }
    ~TriggerConditions() override
    {
        // Takes things down from the users to the used: handlers depend on conditions and
        // triggers, and the listener on its target. The stops run even after a test has stopped
        // its own conditions, so a second stop has to be harmless.
        stop_key_trigger_conditions();
        stop_signal_trigger_conditions();
        stop_timer_trigger_conditions();
        counter.reset();
        conditions.clear();
        VyrTriggerCondList::set_instance(nullptr);
        VyrTriggerList::set_instance(nullptr);
    }

    // Makes a condition on the shared target; the constructor enters it into the list, and the
    // data passes into its ownership. The pointer returned lets a test alter the condition before
    // the handlers are started.
    VyrTriggerCond *add_condition(std::unique_ptr<VyrTriggerCondData> data)
    {
        auto *condition = new VyrTriggerCond(&conditions);
        condition->set_action(VyrTriggerCond::ToggleTrigger);
        condition->set_target(target);
        condition->set_cond_data(std::move(data));
        return condition;
    }

    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    VyrTrigger *target;
    std::unique_ptr<VyrTriggerListener> counter;
    // Atomic because conditions may fire on the threads that deliver signals.
    std::atomic<int> fires{0};
};

// Two relations that must hold together: index 0 on Temperature, given as a raw value, and index 1
// on Enable, compared as it stands. The two-thread test relies on this order when it moves Enable
// to another interface.
std::unique_ptr<VyrTriggerCondDataSignal> two_relations(const QString &interface_id)
{
    auto data = std::make_unique<VyrTriggerCondDataSignal>();
    // Raw 30 is (30 - 10) / 0.5 = 40 in the signal's scale.
    data->relations.push_back({interface_id, "Temperature", 30.0, RelationGreaterOrEqual, true});
    data->relations.push_back({interface_id, "Enable", 1.0, RelationEqual, false});
    return data;
}

// A time-out of 100 ms after trigger "Go", cancelled by trigger "Halt".
std::unique_ptr<VyrTriggerCondDataTimer> timer_on_go(int start_event, bool cancel_active, int cancel_event)
{
    auto data = std::make_unique<VyrTriggerCondDataTimer>();
    data->start_trigger = "Go";
    data->start_event = start_event;
    data->timeout_ms = 100;
    data->cancel_active = cancel_active;
    // Set even when cancelling is not active, so that only the flag may decide whether this
    // trigger is heard.
    data->cancel_trigger = "Halt";
    data->cancel_event = cancel_event;
    return data;
}

} // namespace

// Writes one condition of each of four kinds, reads the file into a second list and writes that
// again. Equal bytes show that nothing written was lost or reformatted, but would not show a field
// that neither file contains, so fields are checked as well.
TEST(TriggerCondKinds, EveryKindReadsBackByteForByte)
{
    QTemporaryDir dir;
    VyrTriggerList triggers;
    VyrTriggerList::set_instance(&triggers);
    auto fill = [](VyrTriggerCondList &list) {
        auto can = std::make_unique<VyrTriggerCondDataCan>();
        can->can_if = "CAN1";
        can->message_id_start = "ExampleMessage";
        can->message_id_end = "ExampleMessage";
        can->byte_tests[2] = {true, 0x1f, 0xff, RelationGreater};
        auto key = std::make_unique<VyrTriggerCondDataKey>();
        key->key_code = key_modifier_ctrl | 'A';
        auto signal = std::make_unique<VyrTriggerCondDataSignal>();
        // Seven significant digits, one more than the usual six of a number's text form, so a
        // shortened value would be noticed.
        signal->relations.push_back({"CAN1", "Temperature", 0.1234567, RelationLess, true});
        signal->relations.push_back({"CAN1", "Enable", 1e-300, RelationNotEqual, false});
        auto timer = std::make_unique<VyrTriggerCondDataTimer>();
        timer->start_trigger = "Running";
        timer->timeout_ms = 500;
        timer->start_event = VyrTriggerCondDataTimer::Reset;
        timer->cancel_active = true;
        timer->cancel_trigger = "Stop";
        timer->cancel_event = VyrTriggerCondDataTimer::Changed;
        // The order here is the order in the list and so the order of the type codes 2, 1, 3, 4
        // expected below.
        std::unique_ptr<VyrTriggerCondData> all[] = {std::move(can), std::move(key), std::move(signal), std::move(timer)};
        for (auto &data : all)
            (new VyrTriggerCond(&list))->set_cond_data(std::move(data));
    };
    // Returns the file's bytes, or an empty array if it cannot be opened; the search for 0.1234567
    // in the first text keeps two empty results from passing as equal.
    auto write = [&dir](VyrTriggerCondList &list, const char *name) {
        QtbConfig config;
        list.write_config(config.add_group("main"));
        EXPECT_EQ(config.write_file(dir.filePath(name)), 0);
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    VyrTriggerCondList written;
    fill(written);
    const QByteArray first = write(written, "first.cfg");
    EXPECT_TRUE(first.contains("\"0.1234567\"")) << first.constData(); // not cut to 6 digits

    QtbConfig input(dir.filePath("first.cfg"));
    ASSERT_EQ(input.read(), 0);
    VyrTriggerCondList read;
    read.read_config(input.get_group("main"));
    // Has to be an assertion that ends the test, as the loop below writes one element of a
    // four-element array per condition.
    ASSERT_EQ(read.count(), 4);
    int kinds[4] = {};
    int i = 0;
    for (VyrTriggerCond *condition = read.first(); condition; condition = read.next())
        kinds[i++] = condition->type();
    EXPECT_EQ(std::vector<int>(kinds, kinds + 4), (std::vector<int>{2, 1, 3, 4}));
    // The fields themselves came back, not only the same text.
    read.first();
    // The list was put on its first condition, the CAN one, so each next() here moves on by one:
    // key, signal, timer. The casts depend on that order.
    const auto *key = static_cast<const VyrTriggerCondDataKey *>(read.next()->cond_data());
    EXPECT_EQ(key->key_code, int(key_modifier_ctrl | 'A'));
    const auto *signal = static_cast<const VyrTriggerCondDataSignal *>(read.next()->cond_data());
    ASSERT_EQ(signal->relations.size(), 2u);
    const VyrTriggerCondDataSignal::Relation &relation = signal->relations[0];
    EXPECT_EQ(std::make_tuple(relation.interface_id, relation.signal_name, relation.relation, relation.value, relation.raw),
              std::make_tuple(QString("CAN1"), QString("Temperature"), int(RelationLess), 0.1234567, true));
    EXPECT_EQ(signal->relations[1].signal_name, "Enable");
    EXPECT_FALSE(signal->relations[1].raw);
    EXPECT_TRUE(first.contains("{signal_count}2")) << "for readers that count the relations first";
    const auto *timer = static_cast<const VyrTriggerCondDataTimer *>(read.next()->cond_data());
    EXPECT_EQ(std::make_tuple(timer->start_trigger, timer->timeout_ms, timer->start_event, timer->cancel_active,
                              timer->cancel_trigger, timer->cancel_event),
              std::make_tuple(QString("Running"), 500, int(VyrTriggerCondDataTimer::Reset), true, QString("Stop"),
                              int(VyrTriggerCondDataTimer::Changed)));
    EXPECT_EQ(write(read, "second.cfg"), first);
    VyrTriggerList::set_instance(nullptr);
}

TEST(TriggerCondKinds, ValuesWrittenWithSixDigitsStillRead)
{
    QtbConfig config;
    QtbConfigGroup *group = config.add_group("condition");
    QtbConfigGroup *entry = group->add_group("signal_data")->add_group("");
    entry->write_string("sif", "CAN1");
    entry->write_string("name", "Temperature");
    entry->write_string("value", "0.123457");
    entry->write_bool("raw", true);
    VyrTriggerCondDataSignal data;
    data.read_config(group);
    // Only the groups under "signal_data" were given, without a count, so reading must go by the
    // groups that are there.
    ASSERT_EQ(data.relations.size(), 1u);
    EXPECT_DOUBLE_EQ(data.relations[0].value, 0.123457);
    EXPECT_TRUE(data.relations[0].raw);
}

TEST(TriggerCondKinds, DescriptionsAndCopies)
{
    vyr_test::VyrTestShell shell;
    vyr_test::TestInterface interface(&shell, &shell.notification);
    interface.set_name("Engine");
    const QString id = QString::fromStdString(interface.make_id());

    VyrTriggerCondDataCan can_single;
    can_single.can_if = "CAN9";
    // Equal ends make a single identifier, shown without the range dots.
    can_single.message_id_start = can_single.message_id_end = "100h";
    VyrTriggerCondDataCan can_range;
    can_range.can_if = id;
    can_range.message_id_start = "100h";
    can_range.message_id_end = "1ffh";
    VyrTriggerCondDataKey key;
    key.key_code = key_modifier_shift | key_name_to_code("F5");
    VyrTriggerCondDataSignal signal_one;
    // The description rounds to six significant digits, 12.3457, although the configuration keeps
    // the full value.
    signal_one.relations.push_back({id, "Speed", 12.3456789, RelationLessOrEqual, false});
    auto signal_two = two_relations(id);
    signal_two->relations.push_back({"NOWHERE1", "Gone", 1.0, RelationEqual, false});
    VyrTriggerCondDataSignal signal_empty;
    VyrTriggerCondDataTimer timer;
    timer.start_trigger = "Running";
    timer.timeout_ms = 500;
    VyrTriggerCondDataTimer timer_cancel;
    timer_cancel.assign(timer);
    timer_cancel.cancel_active = true;
    timer_cancel.cancel_trigger = "Stop";
    timer_cancel.cancel_event = VyrTriggerCondDataTimer::Changed;
    VyrTriggerCondDataTimer timer_new;

    const struct
    {
        const VyrTriggerCondData *data;
        QString text;
    } cases[] = {
        {&can_single, "CAN Channel='NONE', CAN ID=100h"},
        {&can_range, "CAN Channel='Engine', CAN ID=100h ... 1ffh"},
        {&key, "Key=SHIFT+F5"},
        {&signal_one, "Engine::Speed <= 12.3457"},
        {signal_two.get(), "(Engine::Temperature >= 30) && (Engine::Enable == 1) && "},
        {&signal_empty, "  <empty>  "},
        {&timer, "Timeout=500ms, after trigger 'Running' has been Set"},
        {&timer_cancel,
         "Timeout=500ms, after trigger 'Running' has been Set; Cancel when Trigger 'Stop' has been Changed."},
        {&timer_new, "Timeout=1000ms, after trigger '' has been Set"}, // a new condition's one second
    };
    for (const auto &row : cases)
        EXPECT_EQ(row.data->description(), row.text);

    // assign copies every field and ignores another kind.
    VyrTriggerCondDataSignal copy;
    copy.assign(*signal_two);
    EXPECT_EQ(copy.description(), signal_two->description());
    // A source of another kind is ignored as a whole, so the three relations copied before remain,
    // the one on the unknown interface among them.
    copy.assign(key);
    EXPECT_EQ(copy.relations.size(), 3u);
    VyrTriggerCondDataCan can_copy;
    can_copy.assign(can_range);
    EXPECT_EQ(can_copy.description(), can_range.description());
    VyrTriggerCondDataKey key_copy;
    key_copy.assign(key);
    EXPECT_EQ(key_copy.key_code, key.key_code);
    key_copy.assign(can_range);
    EXPECT_EQ(key_copy.key_code, key.key_code);
    VyrTriggerCondDataTimer timer_copy;
    timer_copy.assign(timer_cancel);
    EXPECT_EQ(timer_copy.description(), timer_cancel.description());
}

TEST(TriggerCondKinds, RelationsHoldAsTheirSymbolsSay)
{
    // Each relation against 1 < 2, 2 == 2 and 3 > 2.
    const struct
    {
        int relation;
        const char *symbol;
        // Indexed by left - 1, for the left values 1, 2 and 3 against 2 on the right.
        bool holds[3];
    } cases[] = {
        {RelationEqual, "==", {false, true, false}},       {RelationNotEqual, "!=", {true, false, true}},
        {RelationGreater, ">", {false, false, true}},      {RelationLess, "<", {true, false, false}},
        {RelationGreaterOrEqual, ">=", {false, true, true}}, {RelationLessOrEqual, "<=", {true, true, false}},
        {relation_count, "", {false, false, false}},       {-1, "", {false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relation);
        EXPECT_EQ(trigger_relation_symbol(c.relation), c.symbol);
        for (int left = 1; left <= 3; ++left) {
            bool known = false;
            EXPECT_EQ(trigger_relation_holds(c.relation, left, 2, &known), c.holds[left - 1]) << left;
            // Codes outside the range have an empty symbol, hold for none of the values and are
            // reported as unknown. A CAN byte test differs: there an unknown relation passes.
            EXPECT_EQ(known, *c.symbol != 0);
        }
    }
}

TEST(TriggerCondKinds, AKindLeavesTheRegisterWithItsObject)
{
    const int registered = VyrTriggerCondKind::count();
    {
        // Constructing the object registers it and its destruction takes it out, hence the inner
        // block. The factory returns nothing, as no condition of this kind is created.
        const VyrTriggerCondKind passing(77, "TriggerCondPassing", "Passing",
                                         [] { return std::unique_ptr<VyrTriggerCondData>(); });
        EXPECT_EQ(VyrTriggerCondKind::find(77), &passing);
        EXPECT_EQ(VyrTriggerCondKind::count(), registered + 1);
    }
    EXPECT_EQ(VyrTriggerCondKind::find(77), nullptr);
    EXPECT_EQ(VyrTriggerCondKind::count(), registered);
}

TEST(TriggerCondKinds, RenamedTriggersFollowIntoTimerConditions)
{
    VyrTriggerCondList conditions;
    auto timer = std::make_unique<VyrTriggerCondDataTimer>();
    timer->start_trigger = "A";
    timer->cancel_trigger = "B";
    auto *condition = new VyrTriggerCond(&conditions);
    condition->set_cond_data(std::move(timer));
    // Leaves the list's walk position at its end, so the renaming below must start a walk of its
    // own to reach the condition.
    for (VyrTriggerCond *walked = conditions.first(); walked; walked = conditions.next())
        ; // an earlier walk over the list went to its end
    // Two names swapped in one dialog.
    rename_timer_condition_triggers(&conditions, {{"A", "B"}, {"B", "A"}});
    const auto *data = static_cast<VyrTriggerCondDataTimer *>(condition->cond_data());
    // Each name is replaced once, by the old names: A becomes B and stays B. Applying the pairs
    // one after the other would turn it back into A.
    EXPECT_EQ(data->start_trigger, "B");
    EXPECT_EQ(data->cancel_trigger, "A");
}

// A condition fires on the change from not all true to all true, not on every delivery while all
// are true.
TEST_F(TriggerConditions, SignalConditionFiresWhenItsLastRelationBecomesTrue)
{
    vyr_test::VyrTestShell shell;
    vyr_test::TestInterface interface(&shell, &shell.notification);
    SignalRecord *temperature = add_signal(interface, new ScaledSignal, "Temperature");
    SignalRecord *enable = add_signal(interface, new SignalRecord, "Enable");
    add_condition(two_relations(QString::fromStdString(interface.make_id())));
    // Without a target, or of another kind: no handler.
    add_condition(std::make_unique<VyrTriggerCondDataSignal>())->set_target(nullptr);

    start_signal_trigger_conditions();
    ASSERT_EQ(signal_trigger_cond_handlers().size(), 1u);
    const SignalTriggerCondHandler &handler = *signal_trigger_cond_handlers()[0];
    EXPECT_TRUE(handler.watchers()[0]->attached());
    EXPECT_EQ(temperature->use_count(), 1);

    // 39.9 lies just under the 40 that raw 30 stands for, so only Enable holds after these two.
    deliver(temperature, 39.9);
    deliver(enable, 1);
    EXPECT_EQ(fires, 0);
    deliver(temperature, 40.0); // both true now
    EXPECT_EQ(fires, 1);
    deliver(temperature, 45.0); // stays true
    deliver(enable, 1);
    EXPECT_EQ(fires, 1);
    deliver(enable, 0);
    deliver(enable, 1);
    EXPECT_EQ(fires, 2);

    stop_signal_trigger_conditions();
    EXPECT_EQ(temperature->use_count(), 0);
    EXPECT_EQ(enable->use_count(), 0);

    // A relation on a signal that the interface lacks, or on an interface
    // that is not there, has a watcher that is not attached.
    auto missing = std::make_unique<VyrTriggerCondDataSignal>();
    missing->relations.push_back({QString::fromStdString(interface.make_id()), "Gone", 1.0, RelationEqual, false});
    missing->relations.push_back({"NOWHERE1", "Temperature", 1.0, RelationEqual, false});
    add_condition(std::move(missing));
    start_signal_trigger_conditions();
    ASSERT_EQ(signal_trigger_cond_handlers().size(), 2u);
    // Both relations get a watcher although neither signal can be found, so the watchers keep
    // matching the relations in number.
    ASSERT_EQ(signal_trigger_cond_handlers()[1]->watchers().size(), 2u);
    for (const auto &watcher : signal_trigger_cond_handlers()[1]->watchers())
        EXPECT_FALSE(watcher->attached());
    EXPECT_EQ(temperature->use_count(), 1); // the first condition's watcher only
    stop_signal_trigger_conditions();
}

// A signal stored with factor 0: a raw value is compared unscaled.
TEST_F(TriggerConditions, ARawRelationOnASignalWithoutFactorComparesTheOffsetValue)
{
    class UnscaledSignal : public SignalRecord
    {
    public:
        // Division by this factor would give infinity, which no delivered value here equals; with
        // only the offset taken off, raw 30 is compared as 20.
        double factor() const override { return 0.0; }
        double offset() const override { return 10.0; }
    };
    vyr_test::VyrTestShell shell;
    vyr_test::TestInterface interface(&shell, &shell.notification);
    SignalRecord *level = add_signal(interface, new UnscaledSignal, "Level");
    auto data = std::make_unique<VyrTriggerCondDataSignal>();
    data->relations.push_back({QString::fromStdString(interface.make_id()), "Level", 30.0, RelationEqual, true});
    add_condition(std::move(data));
    start_signal_trigger_conditions();
    deliver(level, 20.0); // 30 - 10
    EXPECT_EQ(fires, 1);
    stop_signal_trigger_conditions();
}

// The relations of one condition on two interfaces, delivered by two threads
// at once: the count of true relations stays exact.
TEST_F(TriggerConditions, RelationsServedByTwoThreadsCountTogether)
{
    vyr_test::VyrTestShell shell;
    vyr_test::TestInterface first(&shell, &shell.notification);
    vyr_test::TestInterface second(&shell, &shell.notification);
    SignalRecord *temperature = add_signal(first, new ScaledSignal, "Temperature");
    SignalRecord *enable = add_signal(second, new SignalRecord, "Enable");
    auto data = two_relations(QString::fromStdString(first.make_id()));
    data->relations[1].interface_id = QString::fromStdString(second.make_id());
    add_condition(std::move(data));
    start_signal_trigger_conditions();

    // Even, so that the last delivery in each loop, i = 19999, makes its relation false: Enable
    // gets 20000 % 2 = 0 and Temperature gets 39.
    constexpr int rounds = 20000;
    // Each signal is delivered by one thread at a time, but both feed the same condition, whose
    // count of true relations and whose firing are shared.
    std::thread second_thread([&] {
        for (int i = 0; i < rounds; ++i)
            deliver(enable, (i + 1) % 2);
    });
    for (int i = 0; i < rounds; ++i)
        deliver(temperature, i % 2 ? 39.0 : 41.0);
    second_thread.join();
    // Both relations ended false.
    EXPECT_EQ(signal_trigger_cond_handlers()[0]->true_count(), 0);
    // How often both were true at once depends on the threads' timing, so only the difference from
    // here on is checked. A miscount would make the next two deliveries fire too early or not at
    // all.
    const int before = fires;
    deliver(temperature, 41.0);
    EXPECT_EQ(fires, before);
    deliver(enable, 1);
    EXPECT_EQ(fires, before + 1);
    // As the measurement does: the watchers go before the interfaces and their signals.
    stop_signal_trigger_conditions();
}

TEST_F(TriggerConditions, TimerConditionFiresAfterItsTimeOutUnlessCancelled)
{
    vyr_test::VyrTestShell shell;
    vyr_test::TestInterface interface(&shell, &shell.notification);
    // Declared after the interface and thus destroyed before it, so the interface must let go of
    // it at the end of the test.
    TimerWheel wheel(1024, 0, 1, 200);
    interface.set_timer(&wheel, false);
    VyrTrigger *running = triggers.find("Running");
    VyrTrigger *stop = new VyrTrigger(&triggers, "Stop");
    auto data = std::make_unique<VyrTriggerCondDataTimer>();
    data->start_trigger = "Running";
    data->timeout_ms = 500;
    data->cancel_active = true;
    data->cancel_trigger = "Stop";
    data->cancel_event = VyrTriggerCondDataTimer::Changed;
    add_condition(std::move(data));

    start_timer_trigger_conditions();
    ASSERT_EQ(timer_trigger_cond_consumers().size(), 1u);
    // The wheel stands at time 0, so the time-out of 500 ms is due at 500. advance() takes an
    // absolute time, not a step.
    running->set();
    wheel.advance(499);
    EXPECT_EQ(fires, 0);
    wheel.advance(500);
    EXPECT_EQ(fires, 1);

    // A second set 300 ms after the first re-arms the time-out.
    running->reset();
    running->set();
    wheel.advance(800);
    running->reset(); // not the start event
    running->set();
    // The set at 500 was due at 1000 and the one at 800 moves that to 1300; firing at 1000 would
    // already show here.
    wheel.advance(1299);
    EXPECT_EQ(fires, 1);
    wheel.advance(1300);
    EXPECT_EQ(fires, 2);

    // Any change of the cancel trigger stops it.
    running->reset();
    running->set();
    wheel.advance(1600);
    stop->set();
    // The time-out armed at 1300 was due at 1800 and was cancelled at 1600.
    wheel.advance(3000);
    EXPECT_EQ(fires, 2);

    stop_timer_trigger_conditions();
    EXPECT_TRUE(running->listeners().empty());
    EXPECT_TRUE(stop->listeners().empty());
    interface.set_timer(nullptr, false);
}

TEST_F(TriggerConditions, TimerStartAndCancelEventsDecideWhatArmsAndWhatStops)
{
    using Timer = VyrTriggerCondDataTimer;
    VyrTrigger *go = new VyrTrigger(&triggers, "Go");
    VyrTrigger *halt = new VyrTrigger(&triggers, "Halt");
    // A timeline per case: at each time a change of a trigger ('G' Go set,
    // 'g' Go reset, 'H' Halt set, 'h' Halt reset) or '?' a check of the
    // fires counted so far.
    struct Step
    {
        // Absolute wheel time in milliseconds; the times within a case must not go back.
        uint32_t time;
        char what;
        // Read for '?' only, as the total fired since the case began.
        int fires = 0;
    };
    const struct
    {
        const char *name;
        int start_event;
        bool cancel_active;
        int cancel_event;
        // With start on Changed, the set at 0 is due at 100 and the reset at 50 moves it to 150,
        // so 149 sees none and 150 one. With cancel on Set, Halt set at 0 stops nothing yet; Go at
        // 10 fires at 110, and the time-out armed at 210 is cancelled by Halt at 250.
        std::vector<Step> steps;
    } cases[] = {
        {"start on Reset: the set does not arm",
         Timer::Reset, false, Timer::Set,
         {{0, 'G'}, {10, 'g'}, {99, '?', 0}, {109, '?', 0}, {110, '?', 1}}},
        {"start on Changed: every change arms again",
         Timer::Changed, false, Timer::Set,
         {{0, 'G'}, {50, 'g'}, {149, '?', 0}, {150, '?', 1}}},
        {"start on Set: the reset neither arms nor cancels",
         Timer::Set, false, Timer::Set,
         {{0, 'G'}, {50, 'g'}, {100, '?', 1}}},
        {"cancel not active: the cancel trigger is not heard",
         Timer::Set, false, Timer::Changed,
         {{0, 'G'}, {50, 'H'}, {100, '?', 1}}},
        {"cancel on Set: its reset does not cancel, its set does",
         Timer::Set, true, Timer::Set,
         {{0, 'H'}, {10, 'G'}, {50, 'h'}, {110, '?', 1}, {200, 'g'}, {210, 'G'}, {250, 'H'}, {400, '?', 1}}},
        {"cancel on Reset: its set does not cancel, its reset does",
         Timer::Set, true, Timer::Reset,
         {{0, 'G'}, {50, 'H'}, {100, '?', 1}, {200, 'g'}, {210, 'G'}, {250, 'h'}, {400, '?', 1}}},
    };
    vyr_test::VyrTestShell shell;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings both triggers to the same state for each case. This comes before the start, while
        // no timer condition listens, so the resets arm nothing.
        go->reset();
        halt->reset();
        conditions.clear();
        add_condition(timer_on_go(c.start_event, c.cancel_active, c.cancel_event));
        vyr_test::TestInterface interface(&shell, &shell.notification);
        TimerWheel wheel(1024, 0, 1, 200);
        interface.set_timer(&wheel, false);
        start_timer_trigger_conditions();
        ASSERT_EQ(timer_trigger_cond_consumers().size(), 1u);
        fires = 0;
        for (const Step &step : c.steps) {
            // Time moves first, so a change or check happens at the time of its step and time-outs
            // due by then have already fired.
            wheel.advance(step.time);
            switch (step.what) {
            case 'G': go->set(); break;
            case 'g': go->reset(); break;
            case 'H': halt->set(); break;
            case 'h': halt->reset(); break;
            default: EXPECT_EQ(fires, step.fires) << "at " << step.time;
            }
        }
        // The conditions stop while their wheel still exists, and the interface drops its pointer
        // before the wheel is destroyed.
        stop_timer_trigger_conditions();
        interface.set_timer(nullptr, false);
    }
}

TEST_F(TriggerConditions, TimerConditionsRunOnTheFirstInterfaceWithAWheel)
{
    VyrTrigger *go = new VyrTrigger(&triggers, "Go");
    add_condition(timer_on_go(VyrTriggerCondDataTimer::Set, false, VyrTriggerCondDataTimer::Set));
    vyr_test::VyrTestShell shell;
    vyr_test::TestInterface without(&shell, &shell.notification);
    start_timer_trigger_conditions();
    EXPECT_TRUE(timer_trigger_cond_consumers().empty()) << "no wheel anywhere: nothing to arm";

    // The interface without a wheel comes first and has to be passed over, not end the search.
    vyr_test::TestInterface with(&shell, &shell.notification);
    TimerWheel wheel(1024, 0, 1, 200);
    with.set_timer(&wheel, false);
    start_timer_trigger_conditions();
    ASSERT_EQ(timer_trigger_cond_consumers().size(), 1u);
    go->set();
    wheel.advance(100);
    EXPECT_EQ(fires, 1);
    stop_timer_trigger_conditions();
    with.set_timer(nullptr, false);
}

TEST(TriggerCondKinds, AnEmptyGroupReadsTheTimerDefaults)
{
    VyrTriggerCondDataKey key;
    // Old values are put in first, to show that reading an empty group resets them instead of
    // leaving them alone.
    key.key_code = 5;
    QtbConfigGroup no_key;
    key.read_config(&no_key);
    EXPECT_EQ(key.key_code, 0);
    VyrTriggerCondDataSignal signal;
    // Must be dropped by the read, which replaces the list and does not append to it.
    signal.relations.push_back({"CAN1", "Old", 1.0, RelationEqual, true});
    signal.read_config(&no_key);
    EXPECT_TRUE(signal.relations.empty());
    no_key.add_group("signal_data")->add_group("")->write_string("name", "Speed");
    signal.read_config(&no_key);
    ASSERT_EQ(signal.relations.size(), 1u);
    EXPECT_FALSE(signal.relations[0].raw) << "a relation without the key compares scaled values";

    VyrTriggerCondDataTimer data;
    data.start_trigger = "Go";
    data.timeout_ms = 5;
    data.start_event = data.cancel_event = VyrTriggerCondDataTimer::Changed;
    data.cancel_active = true;
    QtbConfigGroup empty;
    data.read_config(&empty);
    EXPECT_EQ(data.timeout_ms, 1000);
    EXPECT_EQ(data.start_event, VyrTriggerCondDataTimer::Set);
    EXPECT_EQ(data.cancel_event, VyrTriggerCondDataTimer::Set);
    EXPECT_FALSE(data.cancel_active);
    EXPECT_TRUE(data.start_trigger.isEmpty());
    // An event code the program does not write has no word.
    data.start_event = 7;
    EXPECT_EQ(data.description(), "Timeout=1000ms, after trigger '' has been ");
}

TEST_F(TriggerConditions, KeyConditionFiresOnItsKeyWhileTheTableIsEnabled)
{
    VyrGlobalAccel table(VyrGlobalAccel::program_bucket_count);
    // The handlers enter their keys into the current table, so it has to be set before the start.
    VyrGlobalAccel::set_instance(&table);
    auto data = std::make_unique<VyrTriggerCondDataKey>();
    data->key_code = key_modifier_ctrl | 'K';
    add_condition(std::move(data));

    start_key_trigger_conditions();
    ASSERT_EQ(key_trigger_cond_handlers().size(), 1u);
    table.handle_key('K', key_state_ctrl);
    EXPECT_EQ(fires, 0); // disabled outside a measurement
    table.set_enabled(true);
    // The modifier arrives as a state beside the key, and both must match the stored code: K alone
    // does not fire, Ctrl with K does.
    table.handle_key('K', 0);
    EXPECT_EQ(fires, 0);
    table.handle_key('K', key_state_ctrl);
    EXPECT_EQ(fires, 1);
    stop_key_trigger_conditions();
    // The table is still enabled, so silence here shows that the stop took the key out.
    table.handle_key('K', key_state_ctrl);
    EXPECT_EQ(fires, 1);
    VyrGlobalAccel::set_instance(nullptr);
}
