// A panel with real items on a CAN interface of the vrbus daemon: its push
// button runs the interface's script action, whose frame a bus node receives
// with the button's item id, and its gauge on motohawk.dbc's Temperature
// shows the values python3-canmatrix decodes from the node's frames.
#include "../interfaces/can_test_support.h"
#include "script/vyr_script_runtime.h"
#include "test_paths.h"
#include "tests/panel/panel_bus_support.h"
#include "widgets/gauges/qtscale.h"
#include "windows/panel/panel_signal_binding.h"
#include "windows/panel/vyr_panel.h"
#include "windows/panel/vyr_panel_item.h"
#include "windows/panel/vyr_script_activation.h"

#include <QFileInfo>
#include <QPushButton>
#include <QTest>

namespace {

using panel_test::motohawk_dbc;
using panel_test::example_message;
using panel_test::bytes_of;

using namespace can_test;

// The action sends 120h with the id of the item that ran it, low byte first;
// "started" tells that the interface runs the script.
const char *const ping_script = "variables { CanMessage ping; int started; }\n"
                                "on start { started = 1; }\n"
                                "on action \"Ping\"\n"
                                "{\n"
                                "  ping.id = 0x120;\n"
                                "  ping.dlc = 4;\n"
                                "  ping.data[0] = this & 0xFF;\n"
                                "  ping.data[1] = (this >> 8) & 0xFF;\n"
                                "  ping.data[2] = (this >> 16) & 0xFF;\n"
                                "  ping.data[3] = (this >> 24) & 0xFF;\n"
                                "  canSendMessage(ping);\n"
                                "}\n";

using PanelWindowBusTest = CanFixture;

// The order matters: the panel starts first so that its binding finds the signal, then the
// measurement, and traffic begins only once the script reports its start. The click then tests the
// way from panel to bus, and the node's frames test the way back.
TEST_F(PanelWindowBusTest, ButtonActionFrameCarriesTheItemIdAndTheGaugeFollowsTheDecodedTemperature)
{
    if (!QFileInfo::exists(motohawk_dbc))
        GTEST_SKIP() << "no test data at " << vyr_test::configured_testdata_dir().toStdString();
    const QStringList payloads = {"ExampleMessage:8010000000000000", "ExampleMessage:80f0000000000000",
                                  "ExampleMessage:804a0f0000000000"};
    // The expected values come from a separate decoder, so an error in the program's own decoding
    // can't cancel itself out. A result count other than three skips the test instead of failing
    // it.
    const auto decoded = canmatrix_decode(motohawk_dbc, payloads);
    if (decoded.size() != size_t(payloads.size()))
        GTEST_SKIP() << "python3-canmatrix did not run";

    VyrCanIf *can = make("CAN", virtual_channel, "", {motohawk_dbc});
    const QString interface_id = QString::fromStdString(can->make_id());
    ASSERT_EQ(compile(can, ping_script), 0);

    VyrPanel panel(nullptr);
    VyrPanelItem *button = panel.insert_new_item(QStringLiteral("PushButton"));
    VyrPanelItem *gauge = panel.insert_new_item(QStringLiteral("Tacho"));
    ASSERT_TRUE(button && gauge);
    // The entry's last argument is the button's own id, which the script sees as "this". An id of
    // 0x0102, for example, goes out as the bytes 02 01 00 00.
    button->activation_group()->find_list(QStringLiteral("clicked"))->add_entry(
        std::make_unique<VyrScriptActivationEntry>(interface_id, QStringLiteral("Ping"), button->id()));
    gauge->bindings()[0]->set_names(interface_id, QStringLiteral("motohawk.ExampleMessage.Temperature"));
    gauge->widget()->setGeometry(100, 10, 200, 200);
    panel.adopt_items({});
    panel.show();

    panel.startup();
    // The checks below dereference the signal, so an unresolved name has to end the test here.
    ASSERT_NE(gauge->bindings()[0]->signal(), nullptr);
    // The gauge's scale is the signal's range.
    EXPECT_EQ(gauge->widget()->property("rangeMin").toDouble(), gauge->bindings()[0]->signal()->min());
    EXPECT_EQ(gauge->widget()->property("rangeMax").toDouble(), gauge->bindings()[0]->signal()->max());
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    BusNode node;
    // A successful start doesn't show that the script's start handler has run, so wait for the
    // variable it sets before clicking.
    ASSERT_TRUE(eventually([&] { return script_int(can, "started") == 1; }));

    QTest::mouseClick(static_cast<QPushButton *>(button->widget()), Qt::LeftButton);
    VyrCanMessage frame;
    ASSERT_TRUE(node.receive(0x120, frame));
    ASSERT_EQ(frame.dlc, 4);
    // The top byte is widened before its shift because 0x80 or more moved up by 24 bits doesn't
    // fit a signed int. The bytes 02 01 00 00 give 0x0102 again.
    EXPECT_EQ(uint32_t(frame.data[0] | frame.data[1] << 8 | frame.data[2] << 16 | uint32_t(frame.data[3]) << 24),
              button->id());

    for (int i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        node.send(example_message, 0, bytes_of(payloads[i]));
        // The decoder's key has no "motohawk." prefix, unlike the name given to the binding.
        const double expected = decoded[size_t(i)].at("ExampleMessage.Temperature");
        // The frame arrives at its own time, so each try refreshes the panel before comparing. The
        // match is exact, without a tolerance.
        EXPECT_TRUE(eventually([&] {
            panel.update_signals();
            return static_cast<QtScale *>(gauge->widget())->value() == expected;
        })) << static_cast<QtScale *>(gauge->widget())->value() << " for " << expected;
    }
    measurement.stop();
    panel.stop();
    // The interface comes from the fixture while the panel is local to this test, so its listeners
    // are cleared before the panel is destroyed.
    can->clear_signal_listeners();
}

} // namespace
