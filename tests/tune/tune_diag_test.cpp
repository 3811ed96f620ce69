// The tune window on the diagnostics interface to the real XCP slave: the
// signal selection lists the slave's variables, their rows follow the polled
// values, and a value committed for a characteristic is downloaded into the
// slave, where the next poll and another master read it back.
#include "core/vyr_signal_list.h"
#include "core/widgets/vyr_signal_select_list_view.h"
#include "tests/interfaces/diag_slave_support.h"
#include "windows/signals/vyr_signal_select.h"
#include "windows/tune/vyr_signal_view.h"
#include "windows/tune/vyr_tune.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class TuneOnDiag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
        ecu.make({{"global_counter", 50, nullptr}, {"params.counter_max", 50, nullptr}});
        diag = ecu.diag.get();
    }
    void TearDown() override
    {
        delete tune;
        ecu.stop();
    }
    VyrSignalViewItem *item(int i) const { return tune->view()->item(i); }
    // Runs the window's update ticks until the condition holds.
    bool shown(const std::function<bool()> &condition)
    {
        return shell.wait_until(
            [&] {
                tune->update_signals();
                return condition();
            },
            10000);
    }

    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    VyrDiagIf *diag = nullptr;
    VyrTune *tune = nullptr;
    int counter_row = 0;
    int max_row = 1;
};

TEST_F(TuneOnDiag, SelectedVariablesFollowThePollAndACommittedValueReachesTheSlave)
{
    tune = static_cast<VyrTune *>(VyrTune::create(nullptr, nullptr));
    tune->view()->on_popup_menu_command(VyrSignalView::InsertSignals);
    VyrSignalSelect *dialog = signal_select_dialog();
    ASSERT_NE(dialog, nullptr);
    QTreeWidget *list = dialog->signal_list();
    // A dotted name shows its last part, the part before it as the message.
    QStringList listed;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        if (row->text(VyrSignalSelect::ListIface) != QString::fromStdString(diag->name()))
            continue;
        listed << row->text(VyrSignalSelect::ListMessage) + "/" + row->text(VyrSignalSelect::ListName);
        dialog->doubleClicked(row);
    }
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"/global_counter", "params/counter_max"}));
    delete_signal_select_dialog();
    ASSERT_EQ(tune->view()->item_count(), 2);
    if (item(0)->signal() != diag->signal_list()->find("global_counter"))
        std::swap(counter_row, max_row);
    ASSERT_EQ(item(counter_row)->signal(), diag->signal_list()->find("global_counter"));
    ASSERT_EQ(item(max_row)->signal(), diag->signal_list()->find("params.counter_max"));
    tune->resize(420, 220);
    tune->show();

    tune->startup();
    ASSERT_EQ(ecu.start(), 0);
    ASSERT_TRUE(shown([&] { return item(max_row)->current_value().int_value == 1024; })) << "the parameter's default";
    const int counted = item(counter_row)->current_value().int_value;
    ASSERT_TRUE(shown([&] { return item(counter_row)->current_value().int_value > counted; })) << "the counter rises";

    tune->view()->display_list()->set_cursor(item(max_row));
    ASSERT_TRUE(tune->edit_field()->isEnabled()) << "an ECU variable can be written";
    tune->edit_field()->setText("555");
    QTest::mouseClick(tune->findChild<QToolButton *>(QStringLiteral("commit_button")), Qt::LeftButton);
    EXPECT_EQ(item(max_row)->current_value().int_value, 555);
    // The write leaves its bytes in the shadow page before it downloads them;
    // the thread ends the download before it stops.
    NamedMemoryPage *params = diag->memory_image()->find_page("params");
    ASSERT_NE(params, nullptr);
    EXPECT_TRUE(shown([&] {
        uint8_t bytes[2] = {};
        return params->read(0x80010004, bytes, 2) == 0 && (bytes[0] | bytes[1] << 8) == 555;
    }));
    if (const char *dir = std::getenv("VYR_TEST_PNG_DIR"))
        tune->grab().save(QString::fromLocal8Bit(dir) + "/tune_diag.png");
    tune->stop();
    ecu.stop();

    EXPECT_EQ(ecu.word_read_by_another_master(0x80010004), 555);
}

TEST_F(TuneOnDiag, AVariableInsertedDuringTheMeasurementFollowsThePoll)
{
    tune = static_cast<VyrTune *>(VyrTune::create(nullptr, nullptr));
    tune->startup();
    ASSERT_EQ(ecu.start(), 0);
    tune->insert_signal(QString::fromStdString(diag->make_id()), QStringLiteral("global_counter"));
    ASSERT_EQ(tune->view()->item_count(), 1);
    ASSERT_TRUE(shown([&] { return item(0)->current_value().int_value > 0; })) << "never polled";
    const int counted = item(0)->current_value().int_value;
    EXPECT_TRUE(shown([&] { return item(0)->current_value().int_value > counted; })) << "the counter rises";
    tune->stop();
}

} // namespace
