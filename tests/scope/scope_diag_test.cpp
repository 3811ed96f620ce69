// The scope on the diagnostics interface to the real XCP slave: a polled
// variable and one measured by DAQ, picked in the signal selection, bring
// their samples and leave their curves in the plot.
#include "core/vyr_signal_list.h"
#include "core/widgets/vyr_signal_select_list_view.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/diag_slave_support.h"
#include "windows/scope/qgraph_measured_signal.h"
#include "windows/scope/vyr_graph_window.h"
#include "windows/scope/vyr_scope.h"
#include "windows/scope/vyr_scope_signal_item.h"
#include "windows/signals/vyr_signal_select.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// Runs a real slave process and a scope side by side: the interface is built with its variables,
// the scope and then the measurement are started, and the test waits until both variables have
// enough samples. The slave is started for each test, which is skipped with the reason if that
// fails. The scope is a raw pointer that TearDown() deletes before it stops the slave, so a test
// that breaks off early still cleans up.
class ScopeOnDiag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        delete scope;
        ecu.stop();
    }

    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    VyrScope *scope = nullptr;
};

TEST_F(ScopeOnDiag, APolledAndADaqVariableArePlotted)
{
    // The first variable is polled with the value 20, the second has -1 and an event name and is
    // measured by DAQ; the mode checks below confirm both.
    ecu.make({{"global_counter", 20, nullptr}, {"counter", -1, "mainloop"}});
    scope = static_cast<VyrScope *>(VyrScope::create(nullptr, nullptr));
    scope->resize(640, 360);
    scope->show();
    QApplication::processEvents();
    scope->open_signal_dialog();
    VyrSignalSelect *dialog = signal_select_dialog();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget *list = dialog->signal_list();
    // The outer loop runs over the names, so global_counter becomes item 0 and counter item 1 in
    // whatever order the list shows them. Rows without a signal are passed over.
    for (const char *name : {"global_counter", "counter"})
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            auto *row = static_cast<VyrSignalSelectItem *>(list->topLevelItem(i));
            if (row->signal() && std::string(row->signal()->name()) == name)
                dialog->doubleClicked(row);
        }
    ASSERT_EQ(scope->item_count(), 2);
    EXPECT_EQ(scope->item(0)->signal()->mode(), SignalRecord::Polling);
    EXPECT_EQ(scope->item(1)->signal()->mode(), SignalRecord::Event);

    scope->startup();
    ASSERT_EQ(ecu.start(), 0);
    // At least a few tenths of a second of both, so the curves have a length.
    ASSERT_TRUE(shell.wait_until([&] {
        // Called inside the condition, so each try counts the samples that have arrived by then.
        scope->update_signals();
        return scope->item(0)->samples().record_count() >= 20 && scope->item(1)->samples().record_count() >= 400;
    }));
    // Gives the plot a few rounds to repaint with the latest samples before the picture is taken.
    for (int tick = 0; tick < 3; ++tick) {
        scope->update_signals();
        QApplication::processEvents();
    }
    const QImage picture = scope->grab().toImage();
    if (const char *dir = std::getenv("VYR_TEST_PNG_DIR"))
        picture.save(QString::fromLocal8Bit(dir) + "/scope_diag.png");
    scope->stop();
    ecu.stop();

    const QRect plot = scope->graph()->plot_rect();
    // The plot rectangle is in the graph's coordinates, the picture in the scope's; this offset
    // leads from one to the other.
    const QPoint offset = scope->graph()->mapTo(scope, QPoint(0, 0));
    for (int i = 0; i < 2; ++i) {
        const QRgb colour = scope->item(i)->curve()->color().rgb();
        int pixels = 0;
        // QRect's bottom() and right() still belong to the rectangle, hence <= in both loops.
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x)
                pixels += picture.pixel(offset + QPoint(x, y)) == colour;
        EXPECT_GT(pixels, 0) << i;
    }
}

TEST_F(ScopeOnDiag, AVariableAddedDuringTheMeasurementBringsItsSamples)
{
    ecu.make({{"global_counter", 20, nullptr}, {"counter", -1, "mainloop"}});
    scope = static_cast<VyrScope *>(VyrScope::create(nullptr, nullptr));
    scope->startup();
    // The measurement already runs when the signals are inserted, so they have to be connected
    // without another startup().
    ASSERT_EQ(ecu.start(), 0);
    const QString id = QString::fromStdString(ecu.diag->make_id());
    scope->insert_signal(id, QStringLiteral("global_counter"));
    scope->insert_signal(id, QStringLiteral("counter"));
    ASSERT_EQ(scope->item_count(), 2);
    EXPECT_TRUE(shell.wait_until([&] {
        scope->update_signals();
        return scope->item(0)->samples().record_count() >= 5 && scope->item(1)->samples().record_count() >= 50;
    })) << "polled "
        << scope->item(0)->samples().record_count() << ", by DAQ " << scope->item(1)->samples().record_count();
    scope->stop();
    ecu.stop();
}

} // namespace
