// The tune window on the diagnostics interface to the real XCP slave: the
// signal selection lists the slave's variables, their rows follow the polled
// values, and a value committed for a characteristic is downloaded into the
// slave, where the next poll and another master read it back.
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "core/widgets/vyr_signal_select_list_view.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "settings/qtb_config.h"
#include "tests/diag/xcp_peer.h"
#include "vyr_test_shell.h"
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
        if (!m_slave.start(why))
            GTEST_SKIP() << why;
        // The slave completes its A2L file at the first CONNECT.
        xcp_peer::UdpMaster first;
        ASSERT_TRUE(first.open(m_slave.port()));
        ASSERT_EQ(first.connect(), 0);
        ASSERT_EQ(first.disconnect(), 0);

        QtbConfigGroup udp_group;
        udp_group.write_bool("active", true);
        udp_group.write_string("remote_ip_address", QStringLiteral("127.0.0.1"));
        udp_group.write_int("remote_port_number", m_slave.port());
        udp.reset(static_cast<VyrUdpIf *>(create_signal_if("Udp", &udp_group, &shell, &shell.notification).release()));
        udp->set_local(QStringLiteral("127.0.0.1"), 0, true);
        QtbConfigGroup diag_group;
        diag_group.write_bool("active", true);
        diag_group.write_string("channel_name", QString::fromStdString(udp->make_id()));
        diag_group.write_string("db_file_0", m_slave.a2l_path());
        QtbConfigGroup *entities = diag_group.add_group("entity_ref_list");
        for (const char *name : {"global_counter", "params.counter_max"}) {
            QtbConfigGroup *entry = entities->add_group("entity");
            entry->write_string("name", QString::fromLatin1(name));
            entry->write_int("rate", 50);
        }
        diag.reset(
            static_cast<VyrDiagIf *>(create_signal_if("Diag", &diag_group, &shell, &shell.notification).release()));
    }
    void TearDown() override
    {
        delete tune;
        for (VyrSignalIf *signal_if : {static_cast<VyrSignalIf *>(diag.get()), static_cast<VyrSignalIf *>(udp.get())})
            if (signal_if)
                signal_if->stop();
    }
    int start_measurement()
    {
        udp->prepare_start();
        diag->prepare_start();
        diag->set_timer(&shell.wheel, true);
        if (udp->startup() != 0 || diag->startup() != 0)
            return -1;
        udp->start();
        diag->start();
        return 0;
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

    xcp_peer::Slave m_slave;
    vyr_test::VyrTestShell shell;
    std::unique_ptr<VyrUdpIf> udp;
    std::unique_ptr<VyrDiagIf> diag;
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
    ASSERT_EQ(start_measurement(), 0);
    ASSERT_TRUE(shown([&] { return item(max_row)->current_value().int_value == 1024; })) << "the parameter's default";
    const int counted = item(counter_row)->current_value().int_value;
    ASSERT_TRUE(shown([&] { return item(counter_row)->current_value().int_value > counted; })) << "the counter rises";

    tune->view()->display_list()->set_cursor(item(max_row));
    ASSERT_TRUE(tune->edit_field()->isEnabled()) << "an ECU variable can be written";
    tune->edit_field()->setText("555");
    QTest::mouseClick(tune->findChild<QToolButton *>(QStringLiteral("commit_button")), Qt::LeftButton);
    EXPECT_TRUE(shown([&] { return item(max_row)->current_value().int_value == 555; })) << "read back by the poll";
    if (const char *dir = std::getenv("VYR_TEST_PNG_DIR"))
        tune->grab().save(QString::fromLocal8Bit(dir) + "/tune_diag.png");
    tune->stop();
    diag->stop();
    udp->stop();

    xcp_peer::UdpMaster other;
    ASSERT_TRUE(other.open(m_slave.port()));
    ASSERT_EQ(other.connect(), 0);
    uint16_t value = 0;
    ASSERT_EQ(other.upload(0x80010004, 0, 2, reinterpret_cast<uint8_t *>(&value)), 0);
    EXPECT_EQ(value, 555);
    other.disconnect();
}

} // namespace
