// The order of a received frame's road through a CAN interface on the real
// vrbus daemon: trigger conditions (by identifier, by range with a byte
// test), the DBC decode, the script's handler of its identifier with
// this_message, the catch-all handler, and the listener queue; a frame that
// the catch-all filters and an error frame, which only its own handler sees.
#include "can_test_support.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond_can.h"
#include "core/vyr_trigger_cond_key.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "test_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace can_test;

// What the receive thread did, in order.
class OrderLog
{
public:
    // Called from the receive thread while the test thread polls events(), so both methods take
    // m_mutex.
    void add(const std::string &event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can count and compare entries while later
    // frames are still being logged.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Logs the trigger's name each time it becomes set.
class SetRecorder : public VyrTriggerListener
{
public:
    // The callback is a lambda without captures and gets a base class pointer, so the cast back to
    // SetRecorder is its way to the log. The state test drops the change back to reset, so a pulse
    // leaves one entry.
    SetRecorder(VyrTrigger *trigger, OrderLog &log) : VyrTriggerListener(trigger, "test"), m_log(log)
    {
        set_callback(
            [](VyrTriggerListener *listener, void *) {
                auto *self = static_cast<SetRecorder *>(listener);
                if (self->trigger()->state())
                    self->m_log.add(self->trigger()->name().toStdString());
            },
            nullptr);
    }

private:
    OrderLog &m_log;
};

class DecodeRecorder : public VyrSignalListener
{
public:
    explicit DecodeRecorder(OrderLog &log) : m_log(log) {}
    // Detaches here, while value_changed is still this class's override; in the base destructor
    // the object would no longer be a DecodeRecorder.
    ~DecodeRecorder() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        // std::to_string prints a double with six decimals, so a speed of 1000 becomes the text
        // EngineSpeed=1000.000000.
        m_log.add("EngineSpeed=" + std::to_string(value.double_value));
    }

private:
    OrderLog &m_log;
};

// Registered for one message key: interface handlers are called right after
// the listener queues got the frame, so the entry marks that place.
class ListenerRecorder : public VyrSignalIfHandler
{
public:
    ListenerRecorder(uint32_t key, OrderLog &log) : VyrSignalIfHandler(key), m_log(log) {}
    // The record is read as a VyrCanMessage. Its bare identifier is printed, so the frame
    // registered with extended_key_bit shows up as CF004FE, without that bit.
    int on_frame(const uint8_t *, int, const TimeValue &, const void *record) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "queue %X", static_cast<const VyrCanMessage *>(record)->id);
        m_log.add(text);
        return 0;
    }

private:
    OrderLog &m_log;
};

// CatchAll runs for several frames, so each handler resets its trigger before setting it: the
// recorder logs changes to set, and a trigger left set would have none to report. The globals keep
// what the handlers saw until script_int reads them after the run. Setting flag value 2 on 0x7FF
// is what filters that frame.
const char script[] = R"(
variables {
    int seen_id; int seen_flags; int seen_dlc; int seen_channel; int seen_timestamp; int seen_timestamp_us;
    int seen_byte3; int seen_reserved; int catch_all_flags; int remote_flags; int error_flags; int error_id;
}
on CanMessage EEC1 {
    triggerReset(Handler); triggerSet(Handler);
    seen_id = this.id; seen_flags = this.flags; seen_dlc = this.dlc; seen_channel = this.channel;
    seen_timestamp = this.timestamp; seen_timestamp_us = this.timestamp_us; seen_byte3 = this.data[3];
    this.reserved_2 = 5; seen_reserved = this.reserved_1 + this.reserved_2;
}
on CanMessage * {
    triggerReset(CatchAll); triggerSet(CatchAll);
    if (this.id == 0x0CF004FE) catch_all_flags = this.flags;
    if (this.id == 0x151) remote_flags = this.flags;
    if (this.id == 0x7FF) this.flags = this.flags | 2;
}
on CanMessage ERR {
    triggerReset(ErrorHandler); triggerSet(ErrorHandler);
    error_flags = this.flags; error_id = this.id;
}
)";

class CanDispatch : public CanFixture
{
protected:
    void SetUp() override
    {
        // The fixture's own lists become the current instances, so the triggers and conditions
        // built by the helpers below are the ones in force during the run.
        VyrTriggerList::set_instance(&triggers);
        VyrTriggerCondList::set_instance(&conditions);
    }
    void TearDown() override
    {
        // Recorders point to triggers, so they go first. The owned objects follow while the
        // instances are still set, and the instances are cleared last because the lists die with
        // the fixture.
        recorders.clear();
        owned.clear();
        VyrTriggerCondList::set_instance(nullptr);
        VyrTriggerList::set_instance(nullptr);
    }

    // The name serves twice: the script sets the trigger by it, and the recorder writes it to the
    // log.
    VyrTrigger *watched(const char *name)
    {
        auto *trigger = new VyrTrigger(&triggers, name);
        recorders.push_back(std::make_unique<SetRecorder>(trigger, log));
        return trigger;
    }

    // Identifiers are passed as text, either a DBC message name, a hexadecimal number such as
    // 100h, or ERR; an empty last means a single identifier instead of a range.
    void condition(VyrTrigger *target, const char *can_if, const char *first, const char *last,
                   std::vector<VyrTriggerCondDataCan::ByteTest> tests = {})
    {
        auto *cond = new VyrTriggerCond(&conditions);
        cond->set_target(target);
        cond->set_action(VyrTriggerCond::PulseTrigger);
        auto data = std::make_unique<VyrTriggerCondDataCan>();
        data->can_if = can_if;
        data->message_id_start = first;
        data->message_id_end = last;
        // An entry's place in tests is the data byte it applies to. The copy does not check the
        // size, so tests must not be longer than byte_tests.
        std::copy(tests.begin(), tests.end(), data->byte_tests.begin());
        cond->set_cond_data(std::move(data));
    }

    // Looks the global up by name and reads its value from the script machine's data. An unknown
    // name gives -12345, a value no check expects, so a misspelt name fails the comparison instead
    // of dereferencing null.
    int32_t script_int(VyrCanIf *can, const char *name)
    {
        VyrScriptRuntime *runtime = VyrScriptRuntime::of(can);
        auto *variable = static_cast<ScriptVariable *>(runtime->symbols()->find(name, 0));
        return variable ? runtime->machine()->data_int(int32_t(variable->address)) : -12345;
    }

    // Members are destroyed in reverse order: the recorders before the log they refer to, and the
    // conditions before the triggers they target.
    VyrTriggerList triggers;
    VyrTriggerCondList conditions;
    OrderLog log;
    std::vector<std::unique_ptr<SetRecorder>> recorders;
};

TEST_F(CanDispatch, AFrameGoesThroughTriggersDecodingHandlersAndListenersInOrder)
{
    if (!QFileInfo::exists(j1939_demo_dbc))
        GTEST_SKIP() << "no test data at " << vyr_test::configured_testdata_dir().toStdString();
    QTemporaryDir dir;
    const QString script_path = dir.filePath("dispatch.vys");
    {
        // The inner scope closes the file, so the whole script is on disk before the interface
        // loads it.
        QFile file(script_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(script);
    }
    condition(watched("ByName"), "CAN1", "EEC1", "");
    // The first data byte must be at least 10h: 0x150 with 0x20 and 0x152 with exactly 0x10 pass,
    // while 0x151 with 0x05 does not.
    condition(watched("ByRange"), "CAN1", "100h", "1FFh",
              {{true, 0x10, 0xFF, VyrTriggerCondDataCan::GreaterOrEqual}});
    condition(watched("OtherInterface"), "CAN2", "150h", "");
    // The identifier matches, but byte 1 of the frame is 0x99 and not 0x98, so this trigger must
    // stay out of the log.
    condition(watched("ByteTestFails"), "CAN1", "150h", "", {{}, {true, 0x98, 0xFF, VyrTriggerCondDataCan::Equal}});
    condition(watched("Error"), "CAN1", "ERR", "");
    // A condition of another kind is no frame condition, whatever its data.
    auto *key = new VyrTriggerCond(&conditions);
    key->set_target(watched("KeyCondition"));
    key->set_action(VyrTriggerCond::PulseTrigger);
    key->set_cond_data(std::make_unique<VyrTriggerCondDataKey>());
    watched("Handler");
    watched("CatchAll");
    watched("ErrorHandler");

    VyrCanIf *can = make("CAN", virtual_channel, "", {j1939_demo_dbc});
    can->set_script_file(script_path);
    ASSERT_EQ(can->sclib_init(), 0);
    DecodeRecorder speed(log);
    ASSERT_EQ(can->add_signal_listener(&speed, can->signal_list()->find("CSS-Electronics-SAE-J1939-DEMO.EEC1.EngineSpeed")),
              0);
    VyrMessageQueue queue(0, 64, 1000);
    can->add_message_listener(&queue);
    std::vector<std::unique_ptr<ListenerRecorder>> places;
    // 0x7FF has a recorder too, so the missing entry for it proves the filtering and not a missing
    // registration. Key 0 is for the error frame, which is sent with identifier 0.
    for (uint32_t key : {0x0CF004FEu | VyrCanIf::extended_key_bit, 0x150u, 0x151u, 0x7FFu, 0u, 0x152u}) {
        places.push_back(std::make_unique<ListenerRecorder>(key, log));
        can->add_handler(places.back().get());
    }
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    {
        BusNode node;
        // Bytes 3 and 4 hold the engine speed, low byte first: 0x1F40 is 8000, and at 0.125 rpm
        // per bit that is 1000.
        node.send(0x0CF004FE, VyrCanMessage::Extended, {0x00, 0x00, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x00});
        node.send(0x150, 0, {0x20, 0x99});
        node.send(0x151, VyrCanMessage::Remote, {0x05});
        node.send(0x7FF, 0, {0x01});
        node.send(0, VyrCanMessage::ErrorFrame, {});
        node.send(0x152, 0, {0x10});
    }
    const std::vector<std::string> expected = {
        "ByName", "EngineSpeed=1000.000000", "Handler", "CatchAll", "queue CF004FE",
        "ByRange", "CatchAll", "queue 150",
        "CatchAll", "queue 151",
        "CatchAll", // 0x7FF: filtered
        "Error", "ErrorHandler", "queue 0",
        "ByRange", "CatchAll", "queue 152"};
    // Waits for the number of entries alone. The full comparison comes after the stop, so a wrong
    // order shows up as a readable difference and not as a timeout.
    ASSERT_TRUE(eventually([&] { return log.events().size() >= expected.size(); }));
    measurement.stop();
    EXPECT_EQ(log.events(), expected);

    // The interface holds plain pointers to the recorders in places, so they are taken out before
    // that vector is destroyed.
    for (const auto &place : places)
        can->remove_handler(place.get());
    std::vector<uint32_t> queued;
    VyrCanMessage first, message;
    // The first message is kept apart because its time is compared with the script's timestamps
    // below; the loop then drains the queue until get reports no more.
    ASSERT_EQ(queue.get(first), 0);
    for (queued.push_back(first.id); queue.get(message) == 0;)
        queued.push_back(message.id);
    EXPECT_EQ(queued, (std::vector<uint32_t>{0x0CF004FE, 0x150, 0x151, 0, 0x152}));
    EXPECT_EQ(script_int(can, "seen_id"), 0x0CF004FE);
    EXPECT_EQ(script_int(can, "seen_flags"), 0); // neither the extended nor the filter mark
    // The same frame shows its extended flag to the catch-all handler, although the handler of its
    // identifier read 0.
    EXPECT_EQ(script_int(can, "catch_all_flags"), int(VyrCanMessage::Extended));
    EXPECT_EQ(script_int(can, "remote_flags"), int(VyrCanMessage::Remote));
    EXPECT_EQ(script_int(can, "seen_dlc"), 8);
    EXPECT_EQ(script_int(can, "seen_channel"), can->message_channel_number());
    EXPECT_EQ(script_int(can, "seen_byte3"), 0x40);
    EXPECT_EQ(script_int(can, "seen_reserved"), 5);
    EXPECT_EQ(script_int(can, "seen_timestamp"), int(first.time));
    // The fraction counts hundredths of a time unit, and the sum is scaled by 10 to microseconds:
    // time 12 with fraction 34 gives 1234, then 12340.
    EXPECT_EQ(script_int(can, "seen_timestamp_us"), int((first.time * 100 + first.time_fraction) * 10));
    EXPECT_EQ(script_int(can, "error_flags"), int(VyrCanMessage::ErrorFrame));
    EXPECT_EQ(script_int(can, "error_id"), 0);
    can->clear_signal_listeners();
}

} // namespace
