// The trigger model: state changes and who hears of them, the one-sided lock
// between the realtime and the GUI side, and the trigger and condition groups
// of the configuration.
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"

#include <QSignalSpy>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

// Records the trigger's state at every notification.
struct StateLog
{
    // The callback keeps this object's address as its context, so a log must stay where it was
    // built. The tests declare it as a local after its trigger list, which destroys it, and its
    // listener with it, before the list.
    explicit StateLog(VyrTrigger *trigger) : listener(trigger, "TestConsumer")
    {
        listener.set_callback(
            [](VyrTriggerListener *l, void *context) {
                // The state is read during the callback, so the string shows each value as it was
                // at that moment: a pulse from reset gives "10" although the trigger ends at 0.
                static_cast<StateLog *>(context)->states += std::to_string(l->trigger()->state());
            },
            this);
    }
    VyrTriggerListener listener;
    std::string states;
};

// Runs the action with debug tracing on and returns what reached stderr meanwhile. Tracing is off
// afterwards, whatever it was before. Googletest allows one stderr capture at a time, so the
// action must not call this function itself.
std::string capture_trace(const std::function<void()> &action)
{
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    action();
    std::string trace = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    return trace;
}

} // namespace

TEST(VyrTriggerTest, StateChangesAndTheirNotifications)
{
    struct Case
    {
        const char *what;
        int initial;
        void (VyrTrigger::*change)();
        int state;
        const char *heard; // the state each listener call saw
    };
    // Listeners hear of a change of state, not of a call: a call that leaves the state as it was
    // has an empty string in the last column. A pulse from reset rises and falls, hence "10"; from
    // set it can only fall, hence "0".
    const Case cases[] = {
        {"set on a reset trigger", 0, &VyrTrigger::set, 1, "1"},
        {"set on a set trigger", 1, &VyrTrigger::set, 1, ""},
        {"reset on a set trigger", 1, &VyrTrigger::reset, 0, "0"},
        {"reset on a reset trigger", 0, &VyrTrigger::reset, 0, ""},
        {"toggle from reset", 0, &VyrTrigger::toggle, 1, "1"},
        {"toggle from set", 1, &VyrTrigger::toggle, 0, "0"},
        {"pulse on a reset trigger", 0, &VyrTrigger::pulse, 0, "10"},
        {"pulse on a set trigger", 1, &VyrTrigger::pulse, 0, "0"},
    };
    for (const Case &c : cases) {
        VyrTriggerList list;
        VyrTrigger *trigger = new VyrTrigger(&list, "T");
        // The starting state is set before the log is attached, so this notification stays out of
        // the recorded string.
        if (c.initial)
            trigger->set();
        StateLog log(trigger);
        (trigger->*c.change)();
        EXPECT_EQ(trigger->state(), c.state) << c.what;
        EXPECT_EQ(log.states, c.heard) << c.what;
        // Whichever path the call took, with or without a notification, it must have given back
        // the realtime count; a leftover count would keep gui_lock from succeeding later.
        EXPECT_EQ(trigger->rt_lock_count(), 0) << c.what;
    }
}

TEST(VyrTriggerTest, WhileTheGuiHoldsTheTriggerTheRealtimeSideChangesStateButNotifiesNobody)
{
    VyrTriggerList list;
    VyrTrigger *trigger = new VyrTrigger(&list, "T");
    StateLog log(trigger);
    ASSERT_EQ(trigger->gui_lock(), 0);
    // The trigger is held by this same thread, so set() could not wait for the lock without
    // hanging. It changes the state and drops the notification instead.
    const std::string trace = capture_trace([&] { trigger->set(); });
    EXPECT_EQ(trigger->state(), 1);
    EXPECT_EQ(log.states, "");
    EXPECT_EQ(trace, "VyrTrigger::rt_lock() FAILED\n");
    // A refused rt_lock must leave no count behind, otherwise the GUI side would see a realtime
    // user that is not there.
    EXPECT_EQ(trigger->rt_lock_count(), 0);
    trigger->gui_unlock();
    trigger->reset();
    // The notification missed under the lock is not delivered later: the log holds only the "0" of
    // the reset and no late "1".
    EXPECT_EQ(log.states, "0");
}

TEST(VyrTriggerTest, GuiLockGivesUpWhenTheRealtimeSideStaysInside)
{
    VyrTriggerList list;
    // Declared after the list, the trigger is destroyed before it and so leaves a list that still
    // exists.
    VyrTrigger trigger(&list, "T");
    // The realtime count is held by the thread that is about to ask for the GUI lock, so nobody
    // can release it meanwhile. The test ends only because gui_lock stops waiting by itself and
    // returns -1.
    ASSERT_EQ(trigger.rt_lock(), 0);
    const std::string trace = capture_trace([&] { EXPECT_EQ(trigger.gui_lock(), -1); });
    EXPECT_EQ(trace, "VyrTrigger::gui_lock () FAILED\n");
    // On giving up, gui_lock takes its own count back; if it stayed, the realtime side would go on
    // finding the trigger held.
    EXPECT_EQ(trigger.gui_lock_count(), 0);
    trigger.rt_unlock();
    EXPECT_EQ(trigger.gui_lock(), 0);
    trigger.gui_unlock();
}

// The GUI side waits for the realtime side to leave: a realtime user that
// leaves only once the GUI side asks for the trigger still lets it in.
TEST(VyrTriggerTest, GuiLockWaitsForTheRealtimeSideToLeave)
{
    VyrTriggerList list;
    VyrTrigger trigger(&list, "T");
    ASSERT_EQ(trigger.rt_lock(), 0);
    // Second way out of the thread's loop: a gui_lock that failed would have lowered its count
    // again, and a thread that missed the moment it was raised would spin on while join waits.
    std::atomic<bool> answered{false};
    // The thread leaves only after it has seen the GUI count raised, so gui_lock must announce
    // itself before it waits. The realtime count was taken on the main thread and is released
    // here, which works because the lock is a pair of counts and not bound to a thread.
    std::thread realtime([&] {
        while (trigger.gui_lock_count() == 0 && !answered.load())
            std::this_thread::yield();
        trigger.rt_unlock();
    });
    const int locked = trigger.gui_lock();
    answered = true;
    realtime.join();
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(trigger.rt_lock_count(), 0);
    // Unlocking without having got the lock would lower a count that was not raised.
    if (locked == 0)
        trigger.gui_unlock();
}

// The GUI side changes the listener list inside gui_lock while a realtime
// thread pulses the trigger: the thread sanitizer sees every list access
// ordered by the two counts, and no notification reaches a listener that is
// being removed.
TEST(VyrTriggerTest, RealtimeAndGuiSidesAreNeverInsideAtOnce)
{
    VyrTriggerList list;
    VyrTrigger trigger(&list, "T");
    std::atomic<bool> done{false};
    std::atomic<int> notified{0};
    std::thread realtime([&] {
        while (!done.load())
            trigger.pulse();
    });
    for (int round = 0; round < 300; ++round) {
        ASSERT_EQ(trigger.gui_lock(), 0);
        // The constructor already enters the listener in the trigger's list, so it has to run
        // inside gui_lock, as does the delete below.
        auto *listener = new VyrTriggerListener(&trigger, "Consumer");
        // The callback runs on the realtime thread, hence the atomic counter. Its final value
        // depends on scheduling, since a pulse that meets the GUI lock notifies nobody.
        listener->set_callback([](VyrTriggerListener *, void *count) { ++*static_cast<std::atomic<int> *>(count); },
                               &notified);
        // Releasing the lock between adding and removing gives the realtime thread a chance to
        // notify the listener while it is registered.
        trigger.gui_unlock();
        ASSERT_EQ(trigger.gui_lock(), 0);
        delete listener;
        trigger.gui_unlock();
    }
    done = true;
    // The counts and the listener list are read only after the join, since a pulse still running
    // could hold the realtime count.
    realtime.join();
    EXPECT_TRUE(trigger.listeners().empty());
    EXPECT_EQ(trigger.rt_lock_count(), 0);
    EXPECT_EQ(trigger.gui_lock_count(), 0);
}

// Entries removed during a walk, the current one among them, leave the walk
// on the entry after them: removing the first at the first, one at the
// cursor with one after it, one before the cursor.
TEST(VyrTriggerTest, WalksGoOnAfterTheEntriesRemovedDuringThem)
{
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    std::map<QString, VyrTrigger *> trigger;
    std::map<QString, VyrTriggerCond *> condition;
    for (const char *name : {"A", "B", "C", "D", "E"}) {
        trigger[name] = new VyrTrigger(&triggers, name);
        condition[name] = new VyrTriggerCond(&conditions);
        condition[name]->set_name(name);
    }
    // Traced: A deletes itself and the walk goes on at B; C deletes itself and E, so D follows; D
    // deletes B, which lies behind the cursor. The walk reads "ABCD", E is not reached, and D
    // alone remains, hence the count of 1.
    const std::map<QString, QStringList> removed_at = {{"A", {"A"}}, {"C", {"C", "E"}}, {"D", {"B"}}};
    std::string triggers_walked, conditions_walked;
    for (VyrTrigger *t = triggers.first(); t; t = triggers.next()) {
        // The name is copied first because the body may delete the very entry it came from. After
        // that the entry is not touched again; next() goes on from the list's own cursor.
        const QString name = t->name();
        triggers_walked += name.toStdString();
        // Most names remove nothing, and at() throws for a missing key, so these get an empty
        // list.
        for (const QString &gone : removed_at.count(name) ? removed_at.at(name) : QStringList())
            delete trigger[gone];
    }
    for (VyrTriggerCond *c = conditions.first(); c; c = conditions.next()) {
        const QString name = c->name();
        conditions_walked += name.toStdString();
        for (const QString &gone : removed_at.count(name) ? removed_at.at(name) : QStringList())
            delete condition[gone];
    }
    EXPECT_EQ(triggers_walked, "ABCD");
    EXPECT_EQ(conditions_walked, "ABCD");
    EXPECT_EQ(triggers.count(), 1);
    EXPECT_EQ(conditions.count(), 1);
}

TEST(VyrTriggerTest, DeletedTriggerDetachesItsListenersAndClearsConditionTargets)
{
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    QObject::connect(&triggers, &VyrTriggerList::trigger_removed, &conditions, &VyrTriggerCondList::trigger_removed);
    // The spy shows that one delete is announced exactly once.
    QSignalSpy removed(&triggers, &VyrTriggerList::trigger_removed);
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Gone");
    VyrTriggerListener listener(trigger, "Watcher");
    auto *condition = new VyrTriggerCond(&conditions);
    condition->set_target(trigger);
    delete trigger;
    EXPECT_EQ(removed.count(), 1);
    // The listener outlives its trigger, so its pointer has to be cleared or it would dangle.
    EXPECT_EQ(listener.trigger(), nullptr);
    EXPECT_EQ(condition->target(), nullptr);
    // Without a target fire() returns -1, where a condition with a target returns 0.
    EXPECT_EQ(condition->fire(), -1);
    EXPECT_EQ(triggers.count(), 0);
}

TEST(VyrTriggerTest, TakenOutOfTheirListsTriggersAndConditionsLiveOnAlone)
{
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    QObject::connect(&triggers, &VyrTriggerList::trigger_removed, &conditions, &VyrTriggerCondList::trigger_removed);
    VyrTrigger *trigger = new VyrTrigger(&triggers, "Loose");
    auto *condition = new VyrTriggerCond(&conditions);
    condition->set_target(trigger);

    // Removing does not destroy: the trigger stays usable, and the caller has to delete it, as is
    // done below.
    triggers.remove(trigger);
    EXPECT_EQ(trigger->owner(), nullptr);
    EXPECT_EQ(condition->target(), nullptr) << "the list's announcement cleared the target";
    EXPECT_EQ(triggers.find("Loose"), nullptr);
    // With no owner there is no list whose name lookup must follow the rename, so renaming has to
    // cope with a null owner.
    trigger->set_name("Renamed");
    EXPECT_EQ(trigger->name(), "Renamed");
    delete trigger;

    conditions.remove(condition);
    EXPECT_EQ(condition->owner(), nullptr);
    EXPECT_EQ(conditions.count(), 0);
    delete condition;
    // A condition may also be built without a list, and its destructor must then have nothing to
    // leave.
    delete new VyrTriggerCond(nullptr);
}

TEST(VyrTriggerTest, OnlyTheProgramsConditionListClearsTheInstanceWhenItGoes)
{
    auto program = std::make_unique<VyrTriggerCondList>();
    // The instance is a plain pointer; the unique_ptr remains the owner.
    VyrTriggerCondList::set_instance(program.get());
    // A second list comes and goes at once. Its destructor must clear the instance only if it is
    // the instance itself, or the program's list would be lost here.
    delete new VyrTriggerCondList;
    EXPECT_EQ(VyrTriggerCondList::instance(), program.get());
    program.reset();
    EXPECT_EQ(VyrTriggerCondList::instance(), nullptr);
}

TEST(VyrTriggerTest, FindAnswersTheOldestTriggerOfANameAndFollowsRenames)
{
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    VyrTrigger *first = new VyrTrigger(&triggers, "Same");
    // Names need not be unique; both triggers stay in the list and find() picks the older.
    VyrTrigger *second = new VyrTrigger(&triggers, "Same");
    VyrTrigger *other = new VyrTrigger(&triggers, "Other");
    EXPECT_EQ(triggers.find("Same"), first);
    first->set_name("Renamed");
    EXPECT_EQ(triggers.find("Same"), second);
    EXPECT_EQ(triggers.find("Renamed"), first);
    first->set_name("Same"); // back to the front: it is the older one
    EXPECT_EQ(triggers.find("Same"), first);
    // The third trigger takes the name last and was also created last, so it is found only once
    // the two older ones are gone.
    other->set_name("Same");
    EXPECT_EQ(triggers.find("Other"), nullptr);
    delete first;
    EXPECT_EQ(triggers.find("Same"), second);
    delete second;
    EXPECT_EQ(triggers.find("Same"), other);

    // A deleted condition leaves its target's list; a deleted trigger clears its conditions' targets.
    auto *condition = new VyrTriggerCond(&conditions);
    condition->set_target(other);
    // A target keeps a list of the conditions aimed at it, which lets either side clear the link
    // when it is deleted.
    EXPECT_EQ(other->conditions(), std::vector<VyrTriggerCond *>{condition});
    delete condition;
    EXPECT_TRUE(other->conditions().empty());
    condition = new VyrTriggerCond(&conditions);
    condition->set_target(other);
    // No connect call joins the two lists in this test, so clearing the target does not depend on
    // the caller having made one.
    delete other;
    EXPECT_EQ(condition->target(), nullptr);
}

// Loading and unloading a configuration takes linear time in its triggers
// and conditions: 200,000 of each, every condition aimed at its own trigger,
// finish well within the test's time limit, where a lookup that walked the
// list (or a removal that walked the conditions) took many minutes.
TEST(VyrTriggerTest, ManyTriggersWithConditionsLoadAndUnload)
{
    constexpr int count = 200000;
    QtbConfig config;
    QtbConfigGroup *main = config.add_group("main");
    QtbConfigGroup *trigger_groups = main->add_group("triggers");
    QtbConfigGroup *condition_groups = main->add_group("conditions");
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("T%1").arg(i);
        write_name_and_comment(trigger_groups->add_group(""), name, QString());
        QtbConfigGroup *condition = condition_groups->add_group("");
        write_name_and_comment(condition, QStringLiteral("C%1").arg(i), QString());
        condition->write_string("trigger", name);
        condition->write_int("action", VyrTriggerCond::SetTrigger);
    }

    VyrTriggerList triggers;
    // A condition group holds only its trigger's name, and read_config is handed no trigger list,
    // so the names are looked up through the instance. It must be set, and the triggers read,
    // before the conditions are.
    VyrTriggerList::set_instance(&triggers);
    VyrTriggerCondList conditions;
    QObject::connect(&triggers, &VyrTriggerList::trigger_removed, &conditions, &VyrTriggerCondList::trigger_removed);
    add_running_trigger(&triggers);
    triggers.read_config(main);
    conditions.read_config(main);
    // The extra one is the running trigger, added by the program and not by the configuration.
    ASSERT_EQ(triggers.count(), count + 1);
    ASSERT_EQ(conditions.count(), count);
    int aimed = 0;
    // Condition "C17" must aim at "T17": mid(1) drops the "C" and "T" is put in front. Each match
    // adds 1.
    for (VyrTriggerCond *condition = conditions.first(); condition; condition = conditions.next())
        aimed += condition->target() && condition->target()->name() == "T" + condition->name().mid(1);
    EXPECT_EQ(aimed, count);

    // Only the triggers that came from the configuration go; the running trigger must survive. The
    // conditions stay too, but each loses its target.
    triggers.delete_configured();
    EXPECT_EQ(triggers.count(), 1);
    EXPECT_NE(triggers.find("Running"), nullptr);
    int without_target = 0;
    for (VyrTriggerCond *condition = conditions.first(); condition; condition = conditions.next())
        without_target += condition->target() == nullptr;
    EXPECT_EQ(without_target, count);
    conditions.clear();
    EXPECT_EQ(conditions.count(), 0);
    // The instance must not go on pointing at this local list when later tests run.
    VyrTriggerList::set_instance(nullptr);
}

TEST(VyrTriggerTest, ConditionActionsAndTheirNames)
{
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    VyrTrigger *target = new VyrTrigger(&triggers, "T");
    VyrTriggerCond condition(&conditions);
    condition.set_target(target);
    StateLog log(target);
    // From reset, the two sets give "1", the toggle "0", the reset nothing and the pulse "10". The
    // values 0 and 7 name no action: they leave the trigger alone, yet fire() returns 0, because
    // its result tells whether there was a target and not whether anything changed.
    for (int action : {1, 1, 3, 2, 4, 0, 7}) {
        condition.set_action(action);
        EXPECT_EQ(condition.fire(), 0);
    }
    EXPECT_EQ(log.states, "10" "10"); // set, (set again: nothing), toggle, (reset: nothing), pulse
    EXPECT_EQ(VyrTriggerCond::action_name(3), "ToggleTrigger");
    EXPECT_EQ(VyrTriggerCond::action_name(9), "???");
    EXPECT_TRUE(is_valid_trigger_name("Motor_2"));
    EXPECT_FALSE(is_valid_trigger_name("Motor 2"));
}

namespace {

// A condition kind of the test: one integer.
class CounterData : public VyrTriggerCondData
{
public:
    // The type number must match the one counter_kind is registered with below, since reading a
    // configuration finds the class by its kind.
    CounterData() : VyrTriggerCondData(9) {}
    // The cast is unchecked, so the other object must be a CounterData as well.
    void assign(const VyrTriggerCondData &other) override { count = static_cast<const CounterData &>(other).count; }
    QString description() const override { return QString::number(count); }
    void write_config(QtbConfigGroup *group) const override { group->write_int("count", count); }
    // The default -1 differs from the initial 0, so a missing key cannot pass for a fresh object.
    void read_config(QtbConfigGroup *group) override { count = group->read_int("count", -1); }
    int count = 0;
};
// Constructed before the tests run, this makes the kind known, so that reading a condition group
// can create a CounterData through the factory.
const VyrTriggerCondKind counter_kind(9, "TriggerCondCounter", "Counter", [] { return std::unique_ptr<VyrTriggerCondData>(new CounterData); });

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so the test first asserts that both
    // writes succeeded before it compares them.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(VyrTriggerTest, TriggerAndConditionGroupsReadBackByteForByte)
{
    QTemporaryDir dir;
    VyrTriggerList triggers;
    VyrTriggerList::set_instance(&triggers);
    VyrTriggerCondList conditions;
    add_running_trigger(&triggers);
    VyrTrigger *start = new VyrTrigger(&triggers, "Start");
    start->set_comment(QString::fromUtf8("b\xc3\xa4r \xe2\x82\xac")); // Latin-1 and beyond
    (new VyrTrigger(&triggers, "Stop"))->set_comment("ends it");
    (new VyrTrigger(&triggers, "Edited"))->set_flags(VyrTrigger::Deleted);
    auto *counting = new VyrTriggerCond(&conditions);
    counting->set_name(QString::fromUtf8("c1 \xe2\x82\xac")); // beyond Latin-1
    counting->set_target(start);
    counting->set_action(VyrTriggerCond::ToggleTrigger);
    // The count is filled in before the move, because the condition then owns the object and this
    // pointer is null.
    auto data = std::make_unique<CounterData>();
    data->count = 5;
    counting->set_cond_data(std::move(data));
    (new VyrTriggerCond(&conditions))->set_comment("no target, no data");
    (new VyrTriggerCond(&conditions))->set_flags(VyrTriggerCond::BuiltIn);

    auto write = [](VyrTriggerList &t, VyrTriggerCondList &c, const QString &path) {
        QtbConfig config;
        QtbConfigGroup *main = config.add_group("main");
        t.write_config(main);
        c.write_config(main);
        return config.write_file(path);
    };
    const QString first_path = dir.filePath("first.cfg");
    ASSERT_EQ(write(triggers, conditions, first_path), 0);

    VyrTriggerList read_triggers;
    // The names must now resolve to the triggers read back; with the old instance the conditions
    // would aim at the originals.
    VyrTriggerList::set_instance(&read_triggers);
    VyrTriggerCondList read_conditions;
    QtbConfig input(first_path);
    ASSERT_EQ(input.read(), 0);
    // Of four triggers two are written: the running one and the one flagged Deleted are left out.
    // Of three conditions the BuiltIn one is left out.
    EXPECT_EQ(input.get_group("main")->read_int("trigger_count", 0), 2);
    EXPECT_EQ(input.get_group("main")->read_int("condition_count", 0), 2);
    read_triggers.read_config(input.get_group("main"));
    read_conditions.read_config(input.get_group("main"));

    ASSERT_EQ(read_triggers.count(), 2);
    EXPECT_EQ(read_triggers.find("Start")->comment(), start->comment());
    EXPECT_EQ(read_triggers.find("Start")->flags(), 0u);
    EXPECT_EQ(read_triggers.find("Running"), nullptr);
    ASSERT_EQ(read_conditions.count(), 2);
    VyrTriggerCond *first = read_conditions.first();
    EXPECT_EQ(first->name(), counting->name());
    EXPECT_EQ(first->target(), read_triggers.find("Start"));
    EXPECT_EQ(first->action(), VyrTriggerCond::ToggleTrigger);
    // An assertion rather than an expectation, because the cast on the next line is valid only for
    // this type.
    ASSERT_EQ(first->type(), 9);
    EXPECT_EQ(static_cast<CounterData *>(first->cond_data())->count, 5);
    VyrTriggerCond *second = read_conditions.next();
    EXPECT_EQ(second->target(), nullptr);
    EXPECT_EQ(second->comment(), "no target, no data");

    // Each text also under its plain key, in Latin-1, for readers of the older form.
    QtbConfigGroup *start_group = input.get_group("main")->get_group("triggers")->first_group();
    EXPECT_EQ(start_group->read_string("name", QString()), "Start");
    EXPECT_EQ(start_group->read_string_utf8("name_utf8", QString()), "Start");
    // The a-umlaut exists in Latin-1 and survives; the euro sign does not and becomes "?".
    // Comparing the comments above shows that the full text is read from the UTF-8 form.
    EXPECT_EQ(start_group->read_string("comment", QString()), QString::fromUtf8("b\xc3\xa4r ?"));
    QtbConfigGroup *counting_group = input.get_group("main")->get_group("conditions")->first_group();
    EXPECT_EQ(counting_group->read_string("trigger", QString()), "Start");
    EXPECT_EQ(counting_group->read_string_utf8("trigger_utf8", QString()), "Start");

    const QString second_path = dir.filePath("second.cfg");
    ASSERT_EQ(write(read_triggers, read_conditions, second_path), 0);
    // The second file is written from the objects read back, so a field lost, altered or reordered
    // on the way shows up as a difference.
    EXPECT_EQ(file_bytes(second_path), file_bytes(first_path));
    VyrTriggerList::set_instance(nullptr);
}

TEST(VyrTriggerTest, ConditionReadWithoutActionOrKnownTriggerDoesNothing)
{
    VyrTriggerList triggers;
    VyrTriggerList::set_instance(&triggers);
    VyrTrigger *present = new VyrTrigger(&triggers, "Present");
    VyrTriggerCondList conditions;
    QtbConfig config;
    QtbConfigGroup *list = config.add_group("main")->add_group("conditions");
    // Neither group has a name, an action or condition data, so reading has to fall back on
    // defaults.
    list->add_group("")->write_string("trigger", "Missing");
    list->add_group("")->write_string("trigger", "Present");
    conditions.read_config(config.get_group("main"));
    VyrTriggerCond *missing = conditions.first();
    // An unknown trigger name does not drop the condition: it is created with a null target.
    EXPECT_EQ(missing->target(), nullptr);
    VyrTriggerCond *no_action = conditions.next();
    EXPECT_EQ(no_action->target(), present);
    EXPECT_EQ(no_action->action(), 0);
    EXPECT_EQ(no_action->type(), 0);
    // The target exists, so fire() returns 0, but action 0 leaves its state alone.
    EXPECT_EQ(no_action->fire(), 0);
    EXPECT_EQ(present->state(), 0);
    VyrTriggerList::set_instance(nullptr);
}
