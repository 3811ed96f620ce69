// Panel items on a CAN interface of the vrbus daemon: signal bindings that
// receive the values python3-canmatrix decodes from the frames of a bus node,
// with the widget's signal name, unit and the signals' use counts (also of
// a binding deleted during a delivery); and the script activation lists that
// run an interface's script actions with the item id, across a recompile and
// from two items at once; and the change mark of a binding's values.
#include "../interfaces/can_test_support.h"
#include "core/time_base.h"
#include "core/vyr_signal_list.h"
#include "script/vyr_script_runtime.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "tests/panel/panel_bus_support.h"
#include "windows/panel/panel_item_type_info.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/vyr_panel_item.h"
#include "windows/panel/vyr_script_activation.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

using panel_test::motohawk_dbc;
using panel_test::example_message;
using panel_test::bytes_of;

using namespace can_test;

const char *const temperature_name = "motohawk.ExampleMessage.Temperature";

// An item with a label that shows a signal's name and unit, or a button whose
// clicks fire the "clicked" list.
class TestItem : public VyrPanelItem
{
public:
    explicit TestItem(QWidget *widget) { set_widget(widget); }

    VyrScriptActivationList *add_clicked_list(QPushButton *button)
    {
        auto group = std::make_unique<VyrScriptActivationGroup>();
        VyrScriptActivationList *list =
            group->add_list(std::make_unique<VyrScriptActivationList>("clicked", "On Button Clicked"));
        QObject::connect(button, &QPushButton::clicked, list, &VyrScriptActivationList::activated);
        set_activation_group(std::move(group));
        return list;
    }
    void refresh_display() override { ++refreshes; }
    int refreshes = 0;
};

QLabel *signal_label()
{
    auto *label = new QLabel;
    label->setProperty("signalName", QString());
    label->setProperty("unit", QString());
    return label;
}

class PanelBusTest : public CanFixture
{
protected:
    int compile(VyrCanIf *can, const std::string &script)
    {
        set_script(can, script);
        // A later script goes the way of the program's recompile.
        return script_files == 1 ? can->sclib_init() : can->after_reload();
    }

    std::string messages() const
    {
        std::string text;
        for (const auto &line : shell.lines)
            text += line.text;
        return text;
    }
};

TEST_F(PanelBusTest, BindingReceivesTheDecodedValuesAndNamesTheSignal)
{
    if (!QFileInfo::exists(motohawk_dbc))
        GTEST_SKIP() << "no test data at " << vyr_test::configured_testdata_dir().toStdString();
    const QStringList payloads = {"ExampleMessage:8010000000000000", "ExampleMessage:80f0000000000000",
                                  "ExampleMessage:80f0000000000000"};
    const auto decoded = canmatrix_decode(motohawk_dbc, payloads);
    if (decoded.size() != size_t(payloads.size()))
        GTEST_SKIP() << "python3-canmatrix did not run";

    VyrCanIf *can = make("CAN", virtual_channel, "", {motohawk_dbc});
    SignalRecord *temperature = can->signal_list()->find(temperature_name);
    ASSERT_NE(temperature, nullptr);
    QLabel *label = signal_label();
    TestItem item(label);
    PanelSignalBinding *binding = item.add_binding(std::make_unique<PanelSignalBinding>(&item));
    binding->set_names("CAN1", temperature_name);
    EXPECT_TRUE(binding->resolve());
    EXPECT_EQ(binding->signal(), temperature);
    EXPECT_EQ(temperature->use_count(), 1);
    EXPECT_EQ(item.refreshes, 1);
    EXPECT_EQ(label->property("signalName").toString(), "Temperature");
    EXPECT_EQ(label->property("unit").toString(), "degK");
    EXPECT_FALSE(binding->resolve()) << "the same signal again";
    EXPECT_EQ(temperature->use_count(), 1);
    EXPECT_EQ(item.refreshes, 1);
    {
        // A widget without the name and unit properties is not given them.
        auto *plain = new QLabel;
        TestItem plain_item(plain);
        PanelSignalBinding *plain_binding = plain_item.add_binding(std::make_unique<PanelSignalBinding>(&plain_item));
        plain_binding->set_names("CAN1", temperature_name);
        EXPECT_TRUE(plain_binding->resolve());
        EXPECT_TRUE(plain->dynamicPropertyNames().isEmpty());
        plain_item.clear_bindings();
    }

    ASSERT_EQ(can->add_signal_listener(binding, temperature), 0);
    Measurement measurement({can});
    set_main_timer_wheel(&measurement.wheel);
    ASSERT_EQ(measurement.start(), 0);
    measurement.wheel.advance(2500);
    BusNode node;
    for (int i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        node.send(example_message, 0, bytes_of(payloads[i]));
        const double expected = decoded[size_t(i)].at("ExampleMessage.Temperature");
        PanelSignalBinding::Values values;
        ASSERT_TRUE(eventually([&] {
            values = binding->values();
            const SignalValue &v = values.current;
            return values.has_value && (v.type == SignalValue::Double ? v.double_value : v.int_value) == expected;
        }));
        if (i == 2) {
            // Two equal frames in a row: a value, but no change.
            ASSERT_TRUE(eventually([&] { return binding->values().time.seconds == 3; }));
            EXPECT_FALSE(binding->take_values().changed);
        } else {
            EXPECT_TRUE(binding->take_values().changed);
            EXPECT_EQ(values.time.seconds, 2u);
            if (i == 1)
                measurement.wheel.advance(3500);
        }
    }
    measurement.stop();
    can->clear_signal_listeners();
    set_main_timer_wheel(nullptr);

    const SignalValue last = binding->values().current;
    binding->reset();
    EXPECT_TRUE(binding->values().changed);
    EXPECT_FALSE(binding->values().has_value);
    // The first value after a reset is a change, even the one held before.
    binding->take_values();
    binding->value_changed(last);
    EXPECT_TRUE(binding->take_values().changed);
    // A signal that does not exist: unbound, and the old one's use given up.
    binding->set_names("CAN1", "motohawk.ExampleMessage.NoSuchSignal");
    EXPECT_TRUE(binding->resolve());
    EXPECT_EQ(binding->signal(), nullptr);
    EXPECT_EQ(temperature->use_count(), 0);
    binding->set_names("CAN1", temperature_name);
    binding->resolve();
    EXPECT_EQ(temperature->use_count(), 1);
    item.clear_bindings();
    EXPECT_EQ(temperature->use_count(), 0) << "a deleted binding gives up its use";
}

// A binding deleted while a value is delivered to its signal's listeners
// leaves them first, waiting for the delivery, and only then gives up its
// use of the signal: the delivery never meets a binding whose parts are
// gone. A listener behind the binding holds the delivery until the
// deletion began and looks at the signal's use meanwhile.
TEST_F(PanelBusTest, ABindingDeletedDuringADeliveryWaitsForItBeforeItGivesUpItsSignal)
{
    VyrCanIf *can = make("CAN", virtual_channel, "", {one_byte_signal_dbc()});
    SignalRecord *value = can->signal_list()->find("byte.Byte.Value");
    ASSERT_NE(value, nullptr);
    TestItem item(signal_label());
    PanelSignalBinding *binding = item.add_binding(std::make_unique<PanelSignalBinding>(&item));
    binding->set_names("CAN1", "byte.Byte.Value");
    ASSERT_TRUE(binding->resolve());
    ASSERT_EQ(can->add_signal_listener(binding, value), 0);

    struct Holder : VyrSignalListener
    {
        void value_changed(const SignalValue &) override { on_value(); }
        std::function<void()> on_value;
    } holder;
    std::atomic<bool> delivering{false};
    std::atomic<bool> deleting{false};
    int use_during_delivery = -1;
    holder.on_value = [&] {
        delivering = true;
        while (!deleting)
            std::this_thread::yield();
        EXPECT_FALSE(vyr_test::eventually([&] { return value->use_count() != 1; }, std::chrono::seconds(1)));
        use_during_delivery = value->use_count();
    };
    ASSERT_EQ(can->add_signal_listener(&holder, value), 0);
    std::thread delivery([&] { value->entry()->notify_listeners(SignalValue::SignalValue_int(7)); });
    while (!delivering)
        std::this_thread::yield();
    deleting = true;
    item.clear_bindings();
    delivery.join();
    EXPECT_EQ(use_during_delivery, 1);
    EXPECT_EQ(value->use_count(), 0);
    holder.detach();
}

TEST_F(PanelBusTest, ListRunsTheLastActionOfTheNameWithTheItemId)
{
    VyrCanIf *can = make("CAN");
    ASSERT_EQ(compile(can, "variables { timer Go; int first = -1; int second = -1; int timer_ran = 0;\n"
                           "  int started = 0; }\n"
                           "on start { started = 1; }\n"
                           "on action \"Go\" { first = this; }\n"
                           "on action \"Go\" { second = this; }\n"
                           "on timer Go { timer_ran = 1; }\n"),
              0);
    QPushButton *button = new QPushButton("Go");
    TestItem item(button);
    VyrScriptActivationList *list = item.add_clicked_list(button);
    VyrScriptActivationEntry *entry =
        list->add_entry(std::make_unique<VyrScriptActivationEntry>("CAN1", "Go", item.id()));
    VyrScriptActivationEntry *unknown =
        list->add_entry(std::make_unique<VyrScriptActivationEntry>("CAN9", "Go", item.id()));
    EXPECT_TRUE(entry->resolved());
    EXPECT_FALSE(unknown->resolved());
    EXPECT_EQ(VyrScriptActivationEntry::find_action("CAN1", "Tick"), nullptr);
    ScriptTrigger *action = VyrScriptActivationEntry::find_action("CAN1", "Go");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->type(), uint32_t(ScriptTrigger::action)) << "the timer of that name is not chosen";

    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_TRUE(eventually([&] { return script_int(can, "started") == 1; }));
    button->show();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return script_int(can, "second") == int32_t(item.id()); }));
    EXPECT_EQ(script_int(can, "first"), -1);
    EXPECT_EQ(script_int(can, "timer_ran"), 0);

    // A list whose only entry names no interface fires nothing.
    VyrScriptActivationList lonely("pressed", "On Button Pressed");
    lonely.add_entry(std::make_unique<VyrScriptActivationEntry>("CAN9", "Go", 12345));
    lonely.activated();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(script_int(can, "second"), int32_t(item.id()));
    measurement.stop();
    // The script's timer is armed on the measurement's wheel, which goes first.
    VyrScriptRuntime::of(can)->remove_script_triggers(~0u);
}

TEST_F(PanelBusTest, ClickAfterARecompileRunsTheNewAction)
{
    VyrCanIf *can = make("CAN");
    ASSERT_EQ(compile(can, "variables { int old_ran = 0; }\non action \"Go\" { old_ran = this; }\n"), 0);
    QPushButton *button = new QPushButton("Go");
    TestItem item(button);
    VyrScriptActivationList *list = item.add_clicked_list(button);
    list->add_entry(std::make_unique<VyrScriptActivationEntry>("CAN1", "Go", item.id()));
    ASSERT_TRUE(list->entries().front()->resolved());

    // The reload deletes the triggers the entry was resolved to.
    ASSERT_EQ(compile(can, "variables { int new_ran = 0; int started = 0; }\non start { started = 1; }\n"
                           "on action \"Go\" { new_ran = this; }\n"), 0)
        << messages();
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_TRUE(eventually([&] { return script_int(can, "started") == 1; }));
    button->show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    ASSERT_TRUE(eventually([&] { return script_int(can, "new_ran") == int32_t(item.id()); }));
    measurement.stop();
}

// A line edit fires its first list as its text changes and its second on
// Return, each with the item's id.
TEST_F(PanelBusTest, ALineEditFiresOneListOnATextAndTheOtherOnReturn)
{
    VyrCanIf *can = make("CAN");
    ASSERT_EQ(compile(can, "variables { int changed = -1; int returned = -1; int started = 0; }\n"
                           "on start { started = 1; }\n"
                           "on action \"Changed\" { changed = this; }\n"
                           "on action \"Returned\" { returned = this; }\n"),
              0);
    const std::unique_ptr<VyrPanelItem> item(PanelItemTypeInfo::find(QStringLiteral("LineEdit"))->create_item(nullptr));
    ASSERT_NE(item, nullptr);
    const int32_t id = int32_t(item->id());
    VyrScriptActivationGroup *group = item->activation_group();
    group->find_list(QStringLiteral("textChanged"))
        ->add_entry(std::make_unique<VyrScriptActivationEntry>("CAN1", "Changed", item->id()));
    group->find_list(QStringLiteral("returnPressed"))
        ->add_entry(std::make_unique<VyrScriptActivationEntry>("CAN1", "Returned", item->id()));
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_TRUE(eventually([&] { return script_int(can, "started") == 1; }));
    item->widget()->show();
    QTest::keyClick(item->widget(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return script_int(can, "returned") == id; }));
    EXPECT_EQ(script_int(can, "changed"), -1);
    QTest::keyClicks(item->widget(), "7");
    ASSERT_TRUE(eventually([&] { return script_int(can, "changed") == id; }));
    measurement.stop();
}

// Two items fire one action as fast as they can: each run sees one of the
// two ids, whole, and nothing races on the argument.
TEST_F(PanelBusTest, TwoItemsFiringOneActionEachRunSeesOneOfTheIds)
{
    VyrCanIf *can = make("CAN");
    TestItem first(new QPushButton);
    TestItem second(new QPushButton);
    const std::string script = "variables { int runs = 0; int bad = 0; int last = 0; int started = 0; }\n"
                               "on start { started = 1; }\n"
                               "on action \"Go\" { runs = runs + 1; last = this;\n"
                               "  if (this != " + std::to_string(first.id()) + " && this != " +
                               std::to_string(second.id()) + ") bad = bad + 1; }\n";
    ASSERT_EQ(compile(can, script), 0);
    VyrScriptActivationList first_list("clicked", "On Button Clicked");
    first_list.add_entry(std::make_unique<VyrScriptActivationEntry>("CAN1", "Go", first.id()));
    VyrScriptActivationList second_list("clicked", "On Button Clicked");
    second_list.add_entry(std::make_unique<VyrScriptActivationEntry>("CAN1", "Go", second.id()));

    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_TRUE(eventually([&] { return script_int(can, "started") == 1; }));
    std::thread other([&] {
        for (int n = 0; n < 5000; ++n)
            second_list.activated();
    });
    for (int n = 0; n < 5000; ++n)
        first_list.activated();
    other.join();
    second_list.activated();
    ASSERT_TRUE(eventually([&] { return script_int(can, "last") == int32_t(second.id()); }));
    EXPECT_GT(script_int(can, "runs"), 0);
    EXPECT_EQ(script_int(can, "bad"), 0);
    measurement.stop();
}

} // namespace

// A value is a change unless it repeats the one before in type and value (a
// NaN repeats a NaN): a repeat leaves the item's display (and what the user
// typed over it) alone.
TEST(PanelSignalBindingValues, ARepeatedValueIsNoChange)
{
    const auto int_value = SignalValue::SignalValue_int;
    const auto double_value = SignalValue::SignalValue_double;
    struct Case
    {
        const char *what;
        SignalValue first, second;
        bool changed;
    } const cases[] = {
        {"same int", int_value(5), int_value(5), false},
        {"other int", int_value(5), int_value(6), true},
        {"same double", double_value(1.5), double_value(1.5), false},
        {"other double", double_value(1.5), double_value(2.5), true},
        {"int then the equal double", int_value(5), double_value(5.0), true},
        {"NaN again", double_value(std::nan("")), double_value(std::nan("")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestItem item(new QLabel);
        PanelSignalBinding *binding = item.add_binding(std::make_unique<PanelSignalBinding>(&item));
        binding->value_changed(c.first);
        EXPECT_TRUE(binding->take_values().changed);
        binding->value_changed(c.second);
        EXPECT_EQ(binding->take_values().changed, c.changed);
    }
}
