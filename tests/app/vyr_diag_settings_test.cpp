// A diagnostics interface made from the interface list as a new user makes
// it, in the real main window beside a CAN and a UDP interface: set up in its
// settings dialog on the A2L file the real XCP slave writes (variant,
// measurements, raster and polling rates, memory pages), and its keys in the
// configuration after OK.
#include "app/vyr_main.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_trigger.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_diag_if_settings.h"
#include "interfaces/widgets/vyr_dialog_module_list.h"
#include "interfaces/widgets/vyr_signal_settings_table.h"
#include "settings/qtb_config.h"
#include "tests/app/form_test_support.h"
#include "tests/app/popup_menu.h"
#include "tests/diag/xcp_peer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Looks at direct children only and compares the text of column 0; the first match wins. A null
// parent ends the loop before it starts, so a missing parent and a missing name both give nullptr,
// and the caller needs just one check.
QTreeWidgetItem *child_named(QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    return nullptr;
}

// Finds an entry one submenu deep by its exact title and text, and returns after the first hit so
// that nothing is triggered twice. A missing entry is recorded with ADD_FAILURE, which marks the
// test as failed but lets it run on to its later checks.
void trigger(QMenu *menu, const QString &submenu, const QString &entry)
{
    for (QAction *action : menu->actions())
        if (action->menu() && action->menu()->title() == submenu)
            for (QAction *inner : action->menu()->actions())
                if (inner->text() == entry) {
                    inner->trigger();
                    return;
                }
    ADD_FAILURE() << submenu.toStdString() << " > " << entry.toStdString();
}

// Holds what each test needs around its window: a running slave, the global trigger list and the
// global file chooser. The window is a local of the test body, so it is gone before TearDown
// clears the globals and before these members are destroyed.
class NewDiag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        // A skip here keeps the test body from running, but TearDown still runs, so TearDown
        // clears the globals without asking whether they were set.
        if (!m_slave.start(why))
            GTEST_SKIP() << why;
        // The slave completes its A2L file at the first CONNECT.
        xcp_peer::UdpMaster first;
        ASSERT_TRUE(first.open(m_slave.port()));
        ASSERT_EQ(first.connect(), 0);
        ASSERT_EQ(first.disconnect(), 0);
        // The test's dialog reads this file, so SetUp may not end before it is complete.
        ASSERT_TRUE(m_slave.wait_for_a2l());
        VyrTriggerList::set_instance(&triggers);
        install_interface_dialogs();
        // Answers every file request with the slave's A2L path, whatever the caption, so a click
        // on a select button opens no file dialog. The lambda captures this fixture, which is why
        // TearDown has to replace it.
        set_interface_file_chooser(
            [this](QWidget *, const QString &, const QString &, const QString &) { return m_slave.a2l_path(); });
    }
    void TearDown() override
    {
        set_interface_file_chooser({});
        VyrTriggerList::set_instance(nullptr);
    }

    // release() ends the unique_ptr's ownership, so the interface outlives this call under the
    // window passed in. Callers use the plain pointer and don't delete it.
    VyrSignalIf *add_interface(VyrMain &window, const char *type)
    {
        QtbConfigGroup group;
        group.write_bool("active", true);
        return create_signal_if(type, &group, &window, window.signal_if_notification()).release();
    }

    xcp_peer::Slave m_slave;
    VyrTriggerList triggers;
};

} // namespace

TEST_F(NewDiag, SetUpInItsDialogFromTheInterfaceList)
{
    VyrMain window;
    // The window lives on the stack; with this attribute set, closing it would make Qt delete an
    // object that was not made with new.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    add_interface(window, "CAN");
    VyrSignalIf *udp = add_interface(window, "Udp");
    const QString udp_id = QString::fromStdString(udp->make_id());

    // Read the nesting from the inside out: each handler is registered before the click that opens
    // what it waits for, because that click returns only when the dialog is closed again.
    form_test::when_modal([&](QWidget *modal) {
        auto *list = qobject_cast<VyrDialogModuleList *>(modal);
        ASSERT_NE(list, nullptr);
        when_popup("Create new Diag Interface", [&] {
            form_test::when_modal([&](QWidget *settings) {
                auto *dialog = qobject_cast<VyrDialogDiagIfSettings *>(settings);
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->objectName(), QString("DiagSettings"));
                dialog->cb_activate->click();
                dialog->pb_select_db_file->click();
                ASSERT_EQ(dialog->description_file(0), m_slave.a2l_path());
                EXPECT_EQ(form_test::text_of(dialog->cb_channel), QString("CAN 1|Udp 1"));
                // The channel is chosen by the identifier kept as item data, not by the text
                // shown. An unknown identifier would give index -1 and no choice, which the
                // channel_name check after the dialog would catch.
                dialog->cb_channel->setCurrentIndex(dialog->cb_channel->findData(udp_id));

                dialog->tab_main->setCurrentWidget(dialog->tab_variants);
                const QList<QTreeWidgetItem *> selected = dialog->lv_groups->selectedItems();
                ASSERT_EQ(selected.size(), 1);
                EXPECT_EQ(selected.front()->text(0), QString("Module"));

                dialog->tab_main->setCurrentWidget(dialog->tab_signal_selection);
                QTreeWidgetItem *root = dialog->lv_entities->topLevelItem(0);
                ASSERT_NE(root, nullptr);
                EXPECT_EQ(root->text(0), QString("Measurements"));
                for (const char *name : {"global_counter", "counter", "heat_energy"}) {
                    QTreeWidgetItem *item = child_named(root, name);
                    ASSERT_NE(item, nullptr) << name;
                    // setSelected() adds to the selection without clearing it, so the three names
                    // together become the three rows of the settings table.
                    item->setSelected(true);
                }

                dialog->tab_main->setCurrentWidget(dialog->tab_signal_settings);
                VyrSignalSettingsTable *table = dialog->signal_settings_table();
                ASSERT_EQ(table->rowCount(), 3);
                // Column 2 is the polling rate. Each new row starts at 1000, and the two rows
                // whose rate isn't changed below must still have it in the configuration.
                for (int row = 0; row < 3; ++row)
                    EXPECT_EQ(table->item(row, 2)->text(), QString("1000"));
                int counter_row = -1;
                // The rows are found by name because their order is not taken for granted. One
                // pass selects global_counter for the first menu and only remembers the row of
                // counter for the second.
                for (int row = 0; row < 3; ++row)
                    if (table->item(row, 0)->text() == "global_counter")
                        table->selectRow(row);
                    else if (table->item(row, 0)->text() == "counter")
                        counter_row = row;
                std::unique_ptr<QMenu> menu(dialog->make_signal_settings_menu());
                trigger(menu.get(), "Set Raster", "mainloop");
                // Menu entries act on the selected rows. Without this step global_counter could
                // stay selected and take the 10ms rate too.
                table->clearSelection();
                table->selectRow(counter_row);
                menu.reset(dialog->make_signal_settings_menu());
                trigger(menu.get(), "Set Polling Rate", "10ms");

                dialog->tab_main->setCurrentWidget(dialog->tab_memory);
                QStringList pages;
                for (int i = 0; i < dialog->lv_memory_list->topLevelItemCount(); ++i)
                    pages << dialog->lv_memory_list->topLevelItem(i)->text(0);
                EXPECT_EQ(pages, QStringList({"epk", "params"}));
                EXPECT_TRUE(dialog->lv_memory_list->topLevelItem(0)->text(1).endsWith("H  "));
                // click() does nothing on a disabled button, so the dialog would stay open; the
                // assertion reports that cause first.
                ASSERT_TRUE(dialog->pb_ok->isEnabled());
                dialog->pb_ok->click();
            });
        });
        // Returns once the settings dialog is closed. Closing the list then lets the tool bar
        // click below return.
        list->pb_new->click();
        list->pb_close->click();
    });
    window.tool_bar().button_interfaces->click();

    VyrDiagIf *diag = nullptr;
    for (VyrSignalIf *signal_if = get_first_signal_if(); signal_if; signal_if = signal_if->next())
        if (signal_if->type_name() == "Diag")
            diag = static_cast<VyrDiagIf *>(signal_if);
    ASSERT_NE(diag, nullptr);
    EXPECT_TRUE(diag->active());
    QtbConfig config;
    diag->write_configuration(config);
    QtbConfigGroup *group = config.first_group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->read_string("channel_name", ""), udp_id);
    EXPECT_EQ(group->read_string("db_file_0", ""), m_slave.a2l_path());
    EXPECT_FALSE(group->read_string("group_name", "").isEmpty());
    QStringList rows;
    QtbConfigGroup *entities = group->get_group("entity_ref_list");
    ASSERT_NE(entities, nullptr);
    for (QtbConfigGroup *entry = entities->first_group(); entry; entry = entities->next_group())
        rows << entry->read_string("name", "") + "/" + entry->read_string("raster", "") + "/" +
                QString::number(entry->read_int("rate", -1));
    rows.sort();
    // Each row reads name/raster/rate, sorted so that the stored order doesn't matter.
    // "counter//10" has no raster and the rate from "10ms"; global_counter got the raster and kept
    // 1000; heat_energy was left alone. A missing rate would show as -1.
    EXPECT_EQ(rows, QStringList({"counter//10", "global_counter/mainloop/1000", "heat_energy//1000"}));
    // The chosen variables are the interface's signals now, bound to the layer's objects.
    for (const char *name : {"counter", "global_counter", "heat_energy"}) {
        const SignalRecord *signal = diag->signal_list()->find(name);
        ASSERT_NE(signal, nullptr) << name;
        EXPECT_TRUE(signal->has_flag(VyrDiagIf::bound_flag)) << name;
    }
}
