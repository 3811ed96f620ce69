// The interface list and the CAN settings dialog in the real main window on
// the vrbus daemon, driven through their object names as a user drives
// them: a CAN interface made from the list, measured, saved and reopened;
// renaming, configuring and deleting from the list.
#include "app/vyr_main.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_trigger.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_can_bitrate.h"
#include "interfaces/widgets/vyr_dialog_module_list.h"
#include "message_window_rows.h"
#include "test_paths.h"
#include "tests/app/form_test_support.h"
#include "tests/app/popup_menu.h"
#include "tests/common/eventually.h"
#include "tests/core/signal_if_test_support.h"
#include "tests/interfaces/can_test_support.h" // runs the vrbus daemon around the program
#include "windows/trace/vyr_message_view.h"
#include "windows/trace/vyr_trace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using can_test::virtual_channel;

// The file may be absent, as the test data is configured from outside; the test that needs its
// content checks for it and skips.
QString motohawk_dbc()
{
    return vyr_test::configured_testdata_dir() + "/dbc/cantools/tests/files/dbc/motohawk.dbc";
}

// Gives one string for each column, and an empty one where the table has no item. A cell without
// an item therefore equals a cell with empty text, and an expected list must name every column.
QStringList row(QTableWidget *table, int index)
{
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << (table->item(index, column) ? table->item(index, column)->text() : QString());
    return cells;
}

// Fills the new CAN interface's dialog as the user does.
void set_up_can_dialog(QWidget *modal)
{
    // The assertions in this function return from it alone, not from the test that registered it,
    // so a failure here leaves the dialog open.
    auto *dialog = qobject_cast<VyrDialogCANBitrate *>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->cb_activate->click();
    const int channel = dialog->cb_can_channel->findText(virtual_channel);
    ASSERT_GE(channel, 0);
    dialog->cb_can_channel->setCurrentIndex(channel);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it to reach whatever the dialog does on a real choice.
    emit dialog->cb_can_channel->activated(channel);
    dialog->rb_500kb->click();
    // Both buttons go to the fixture's file chooser, which tells them apart by the caption and
    // answers at once.
    dialog->pb_select_candb->click();
    dialog->pb_select_script->click();
    // A disabled button ignores click(), so this reports an incomplete form before the dialog is
    // left waiting.
    ASSERT_TRUE(dialog->pb_ok->isEnabled());
    dialog->pb_ok->click();
}

// Sets up three things that are global to the process: the trigger list, the current directory and
// the file chooser. TearDown puts them back, after the test body has destroyed its window and
// before the members here go.
class ModuleList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VyrTriggerList::set_instance(&triggers);
        add_running_trigger(&triggers);
        // Saved before the change so that TearDown can return to it. The script is chosen by the
        // bare name "example.vys", which is only found while the temporary directory is the
        // current one.
        previous_directory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        install_interface_dialogs();
        set_interface_file_chooser([](QWidget *, const QString &caption, const QString &, const QString &) {
            return caption == "Select Signal File" ? QStringLiteral("example.vys") : motohawk_dbc();
        });
        // The handler prints the raw values behind the word Example, and the measuring test looks
        // for that word in the message window. The file is closed when SetUp ends, so the text is
        // on disk before a test loads it.
        QFile script(dir.filePath("example.vys"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("on CanMessage ExampleMessage {\n"
                     "  printf(\"Example %d %d %d\\n\", this.Temperature.Raw, this.AverageRadius.Raw,"
                     " this.Enable.Raw);\n"
                     "}\n");
    }
    void TearDown() override
    {
        set_interface_file_chooser({});
        // Leaves the temporary directory before its member removes it; some platforms refuse to
        // delete a current directory.
        QDir::setCurrent(previous_directory);
        VyrTriggerList::set_instance(nullptr);
    }

    // Opens the list from the tool bar and runs `act` in it.
    void in_list(VyrMain &window, std::function<void(VyrDialogModuleList *)> act)
    {
        // The handler is registered first because the tool bar click below returns only when the
        // list is closed. So `act` has finished when in_list() returns, and it may use the
        // caller's locals by reference. A failed assertion inside `act` returns from `act` alone,
        // and the list is still closed.
        form_test::when_modal([act](QWidget *modal) {
            auto *list = qobject_cast<VyrDialogModuleList *>(modal);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->objectName(), QString("module_list"));
            act(list);
            list->pb_close->click();
        });
        window.tool_bar().button_interfaces->click();
    }

    // A new CAN interface from the list's create menu.
    void create_can_interface(VyrMain &window)
    {
        in_list(window, [](VyrDialogModuleList *list) {
            // Two steps are prepared ahead of one click: the popup entry is picked, and just
            // before that the handler for the settings dialog is registered. The click on pb_new
            // returns after that dialog has closed, so the row count is final. It expects one row,
            // so the window must start without interfaces.
            when_popup("Create new CAN Interface", [] { form_test::when_modal(set_up_can_dialog); });
            list->pb_new->click();
            ASSERT_EQ(list->table_module_list->rowCount(), 1);
        });
    }

    VyrTriggerList triggers;
    QTemporaryDir dir;
    QString previous_directory;
};

} // namespace

TEST_F(ModuleList, ANewCanInterfaceMeasuresSavesAndReopens)
{
    if (!QFileInfo::exists(motohawk_dbc()))
        GTEST_SKIP() << "no test data at " << vyr_test::configured_testdata_dir().toStdString();
    VyrMain window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    create_can_interface(window);
    // The cast gives null both for an empty interface list and for an interface of another kind,
    // so one assertion covers the two.
    auto *can = dynamic_cast<VyrCanIf *>(get_first_signal_if());
    ASSERT_NE(can, nullptr);
    EXPECT_TRUE(window.configuration_modified());
    in_list(window, [can](VyrDialogModuleList *list) {
        EXPECT_EQ(row(list->table_module_list, 0),
                  QStringList({"CAN", "CAN1", QString::fromStdString(can->name()), "CAN Interface"}));
    });
    EXPECT_TRUE(can->active());
    EXPECT_EQ(can->channel_name(), QString(virtual_channel));
    EXPECT_EQ(can->bitrate(), 500000);
    EXPECT_EQ(can->script_file(), QString("example.vys"));

    // F5: frames of the database message decode as canmatrix decodes them,
    // in the interface's signals and in the script's handler.
    const std::vector<QString> payloads = {"C0FE123456789ABC", "3F01000000000000"};
    QStringList frames;
    for (const QString &payload : payloads)
        frames << "ExampleMessage:" + payload;
    // The call with true gives the raw numbers, which the script prints; the one without gives the
    // physical values, which the signal listener receives.
    const auto expected = can_test::canmatrix_decode(motohawk_dbc(), frames, true);
    const auto expected_phys = can_test::canmatrix_decode(motohawk_dbc(), frames);
    // The results are indexed by payload further down, so a short answer must stop the test here.
    if (expected.size() != payloads.size() || expected_phys.size() != payloads.size())
        GTEST_SKIP() << "python3-canmatrix did not run";
    SignalRecord *temperature = nullptr;
    // The list itself keeps the position for next(), so nothing in this loop may start another
    // walk over it. The name is matched by its end because something stands before the message
    // name.
    for (SignalRecord *s = can->signal_list()->first(); s; s = can->signal_list()->next())
        if (QString::fromStdString(s->name()).endsWith(".ExampleMessage.Temperature"))
            temperature = s;
    ASSERT_NE(temperature, nullptr);
    can_test::ValueRecorder recorder;
    // Registered before the measurement starts so that the first frame is not missed. The recorder
    // is a local, so it has to be taken off again before the test ends.
    ASSERT_EQ(can->add_signal_listener(&recorder, temperature), 0);
    window.menus().id_start->trigger(); // Measure > Start, F5
    ASSERT_TRUE(window.measurement_running()) << message_window_rows(window).join('\n').toStdString();
    {
        // The node exists only in this block and is gone before the measurement stops; the wait
        // for the handler's output is inside the block for that reason.
        can_test::BusNode node;
        for (const QString &payload : payloads) {
            std::vector<uint8_t> data;
            // Two hex digits make one byte, so each payload gives eight. The cast matters where
            // char is signed: C0 arrives as -64 and becomes 192.
            for (const char byte : QByteArray::fromHex(payload.toLatin1()))
                data.push_back(uint8_t(byte));
            node.send(0x1F0, 0, data);
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return message_window_rows(window).filter(QRegularExpression(": Example ")).size() == 2; },
            vyr_test::patience_ms));
    }
    window.stop();
    // The blank after Example in the pattern keeps out rows that speak of ExampleMessage.
    const QStringList handled = message_window_rows(window).filter(QRegularExpression(": Example "));
    ASSERT_EQ(handled.size(), 2) << message_window_rows(window).join('\n').toStdString();
    const std::vector<SignalValue> values = recorder.taken();
    ASSERT_GE(values.size(), 2u);
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE(payloads[i].toStdString());
        // section() drops the text before the first ": ", so only what the script printed is
        // compared.
        EXPECT_EQ(handled[int(i)].section(": ", 1),
                  QString("Example %1 %2 %3")
                      .arg(expected[i].at("ExampleMessage.Temperature"))
                      .arg(expected[i].at("ExampleMessage.AverageRadius"))
                      .arg(expected[i].at("ExampleMessage.Enable")));
        // Counted from the end, since the recorder may hold values from before the frames. With
        // three values and two payloads, i = 0 reads index 3 - 2 + 0 = 1 and i = 1 reads index 2.
        const SignalValue &value = values[values.size() - payloads.size() + i];
        const double decoded = value.type == SignalValue::Double ? value.double_value : value.int_value;
        EXPECT_NEAR(decoded, expected_phys[i].at("ExampleMessage.Temperature"), 1e-9);
    }
    // Done before the configuration is loaded again and before the recorder goes out of scope.
    can->clear_signal_listeners();

    // Saved and reopened, Settings > CAN Settings shows the same dialog.
    const QString path = dir.filePath("made.vyr");
    window.configuration().set_file_name(path);
    ASSERT_TRUE(window.save_configuration());
    // From here on the test asks get_first_signal_if() again and no longer uses `can`, which was
    // made before the load.
    window.load_configuration(path.toLocal8Bit().constData());
    ASSERT_NE(get_first_signal_if(), nullptr);
    EXPECT_NE(get_first_signal_if(), nullptr);
    // The submenu for CAN is looked up only after this call, which fills the settings menu from
    // the interfaces now loaded. One CAN interface gives one entry.
    window.build_settings_menu();
    QMenu *can_settings = nullptr;
    for (QMenu *menu : window.menus().menu_settings->findChildren<QMenu *>())
        if (menu->title() == "CAN Settings")
            can_settings = menu;
    ASSERT_NE(can_settings, nullptr);
    ASSERT_EQ(can_settings->actions().size(), 1);
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogCANBitrate *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->cb_activate->isChecked());
        EXPECT_EQ(dialog->cb_can_channel->currentText(), QString(virtual_channel));
        EXPECT_TRUE(dialog->rb_500kb->isChecked());
        EXPECT_EQ(dialog->l_tseg1->text(), QString("11"));
        EXPECT_EQ(dialog->database_file_count(), 1);
        // Only the end of the path is compared, so the test does not fix how the directory is
        // stored.
        EXPECT_TRUE(dialog->database_file(0).endsWith("motohawk.dbc"));
        EXPECT_EQ(dialog->script_file(), QString("example.vys"));
        dialog->pb_cancel->click();
    });
    can_settings->actions().first()->trigger();
}

TEST_F(ModuleList, RenameConfigureAndDelete)
{
    VyrMain window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.create_default_interfaces();
    // Called twice on purpose: each call adds one interface, and the test needs two to tell the
    // selected one from its neighbour.
    window.create_default_interfaces();
    ASSERT_NE(get_first_signal_if(), nullptr);
    VyrSignalIf *second = get_first_signal_if()->next();
    ASSERT_NE(second, nullptr);
    VyrDataWindow *trace = window.create_data_window(QStringLiteral("Trace"), nullptr);
    ASSERT_NE(trace, nullptr);
    auto *trace_window = qobject_cast<VyrTrace *>(trace);
    ASSERT_NE(trace_window, nullptr);
    // One trace shows the second interface and the other the first, so each deletion below can be
    // seen to clear its own trace and leave the other.
    trace_window->view()->set_interface(VyrCanIf::of(second));
    ASSERT_NE(trace_window->view()->interface(), nullptr);
    auto *first_trace = qobject_cast<VyrTrace *>(window.create_data_window(QStringLiteral("Trace"), nullptr));
    ASSERT_NE(first_trace, nullptr);
    first_trace->view()->set_interface(VyrCanIf::of(get_first_signal_if()));
    ASSERT_NE(first_trace->view()->interface(), nullptr);

    ASSERT_NE(second->notification(), nullptr);
    // The spy must exist before the list opens, because it has to catch changes made by the
    // opening itself.
    QSignalSpy changed(second->notification(), &VyrSignalIfNotification::interface_configuration_changed);
    in_list(window, [&](VyrDialogModuleList *list) {
        QTableWidget *table = list->table_module_list;
        ASSERT_EQ(table->rowCount(), 2);
        EXPECT_EQ(changed.count(), 0) << "opening the list changes no interface";
        EXPECT_FALSE(list->pb_configure->isEnabled());
        EXPECT_FALSE(list->pb_delete->isEnabled());
        EXPECT_EQ(row(table, 1)[0], QString::fromStdString(second->type_name()));
        EXPECT_EQ(row(table, 1)[1], QString::fromStdString(second->make_id()));
        // The name, which the user edits, takes the width the fixed texts leave.
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
        // Only the name can be edited, and typing it renames at once.
        EXPECT_FALSE(table->item(0, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(table->item(0, 1)->flags() & Qt::ItemIsEditable);
        // Setting the item's text reports a change of the item just as typing does, so the rename
        // is tested without an editor.
        table->item(1, 2)->setText("Body bus");
        EXPECT_EQ(second->name(), "Body bus");

        // A double click on the name edits it; elsewhere it configures.
        // The settings dialogs opened are told apart by their titles.
        QStringList configured;
        QTimer cancel_settings;
        // Each call that opens a settings dialog blocks, so this timer closes it from within the
        // dialog's event loop. It notes the title first, as that tells which interface was being
        // configured. The list is modal too, but the cast gives null for it and it stays open.
        QObject::connect(&cancel_settings, &QTimer::timeout, [&configured] {
            if (auto *dialog = qobject_cast<VyrDialogCANBitrate *>(QApplication::activeModalWidget())) {
                configured << dialog->windowTitle();
                dialog->pb_cancel->click();
            }
        });
        cancel_settings.start(10);
        const QString first_title = "CAN Interface Configuration - " + QString::fromStdString(get_first_signal_if()->name());
        const QString second_title = "CAN Interface Configuration - Body bus";
        // Column 2 is the name, so no settings dialog may open and the titles stay empty. The next
        // signal uses column 0 of the same row and must open exactly one.
        emit table->cellDoubleClicked(1, 2);
        EXPECT_EQ(configured, QStringList());
        emit table->cellDoubleClicked(1, 0);
        EXPECT_EQ(configured, QStringList({second_title}));
        // The button configures the selected row, the first one too.
        table->selectRow(0);
        list->pb_configure->click();
        table->selectRow(1);
        list->pb_configure->click();
        // The titles add up over the steps: the first is from the double click, the next two are
        // from the button on rows 0 and 1.
        EXPECT_EQ(configured, QStringList({second_title, first_title, second_title}));

        // A new interface cancelled in its dialog leaves the list as it was,
        // the selected row included.
        configured.clear();
        when_popup("Create new CAN Interface");
        list->pb_new->click();
        EXPECT_EQ(configured.size(), 1);
        // One title shows that the dialog did open and was cancelled. No later step opens a
        // settings dialog, so the timer can stop.
        cancel_settings.stop();
        EXPECT_EQ(table->rowCount(), 2);
        // value(0) on an empty selection gives an invalid index whose row is -1, so a lost
        // selection fails the check and does not crash.
        EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), 1);
        EXPECT_TRUE(list->pb_configure->isEnabled());

        // Deleting tells the windows which interface went: the second, then the first.
        EXPECT_TRUE(list->pb_delete->isEnabled());
        list->pb_delete->click();
        EXPECT_EQ(table->rowCount(), 1);
        EXPECT_EQ(trace_window->view()->interface(), nullptr);
        EXPECT_NE(first_trace->view()->interface(), nullptr);
        table->selectRow(0);
        list->pb_delete->click();
        EXPECT_EQ(table->rowCount(), 0);
    });
    EXPECT_EQ(get_first_signal_if(), nullptr);
    EXPECT_EQ(first_trace->view()->interface(), nullptr);
    EXPECT_TRUE(window.configuration_modified());
}

TEST_F(ModuleList, InfoColumnAndHelp)
{
    // Types registered after the built-in ones; the last of all has a display name.
    auto create_none = [](QtbConfigGroup *, QObject *, VyrSignalIfNotification *) {
        return std::unique_ptr<VyrSignalIf>();
    };
    // The types are declared before the window, so they are destroyed after it and after the
    // interfaces that carry their names. The creator returns an empty pointer because the test
    // makes its interfaces directly.
    VyrSignalIfType unnamed("LATE-A", nullptr, nullptr, create_none);
    VyrSignalIfType named("LATE-B", "Late Interface", nullptr, create_none);
    ASSERT_EQ(named.next(), nullptr);
    VyrMain window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    // Linked on construction; the window deletes them with its interfaces.
    new vyr_test::TestInterface(&window, window.signal_if_notification(), "LATE-A");
    new vyr_test::TestInterface(&window, window.signal_if_notification(), "LATE-B");
    VyrDialogModuleList list(&window, "module_list");
    ASSERT_EQ(list.table_module_list->rowCount(), 2);
    // A type without a display name must give an empty info cell; the second row shows the text
    // where there is one.
    EXPECT_EQ(row(list.table_module_list, 0), QStringList({"LATE-A", "LATE-A1", "LATE-A 1", ""}));
    EXPECT_EQ(row(list.table_module_list, 1), QStringList({"LATE-B", "LATE-B1", "LATE-B 1", "Late Interface"}));

    QSignalSpy help(&list, &VyrDialogModuleList::activate_help_context);
    list.pb_help->click();
    EXPECT_EQ(help.count(), 1);
    // Reads the first argument of the first emission. value() gives an empty default if there was
    // none, so a missing signal shows as a failed comparison.
    EXPECT_EQ(help.value(0).value(0).toString(), "InterfaceList");
}

TEST_F(ModuleList, CreateMenuCountsEveryTypeAndRefusesChangesWhileMeasuring)
{
    VyrMain window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    VyrSignalIfType *can_rx = find_signal_if_type("CAN-RX");
    ASSERT_NE(can_rx, nullptr);
    // The flag belongs to the registered type and not to this list, so it holds until it is set
    // back further down.
    can_rx->set_in_menu(false);
    VyrDialogModuleList list(&window, "module_list");
    int can_index = 0;
    int rx_index = 0;
    int index = 0;
    // The index counts hidden types as well. If CAN were the third type, its entry would carry
    // 2000 + 2 = 2002 whether or not an earlier type is hidden, so a hidden type leaves a gap and
    // moves no other number.
    for (VyrSignalIfType *type = get_first_signal_if_type(); type; type = type->next(), ++index) {
        if (type->type_name() == "CAN")
            can_index = index;
        if (type == can_rx)
            rx_index = index;
    }
    QMenu *menu = list.create_menu();
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text() + "=" + QString::number(action->data().toInt());
    EXPECT_TRUE(entries.contains(QString("Create new CAN Interface=%1").arg(2000 + can_index)));
    EXPECT_FALSE(entries.join(' ').contains(QString("=%1").arg(2000 + rx_index)));
    can_rx->set_in_menu(true);
    EXPECT_EQ(list.create_menu(), menu); // made once, refilled
    // The texts were copied before the refill, so the old count can be compared: the type shown
    // again adds exactly one entry, and no old entry is left behind.
    EXPECT_EQ(menu->actions().size(), entries.size() + 1);

    window.create_default_interfaces();
    // The interface was made outside the list, so the table has to be built again before a row can
    // be selected.
    list.build();
    list.table_module_list->selectRow(0);
    EXPECT_TRUE(list.pb_delete->isEnabled());
    // The window's query: no measurement runs, the buttons stay on.
    list.set_measurement_running_query([] { return false; });
    // The query is only asked when the state is worked out, so show_state() follows each new
    // query.
    list.show_state();
    EXPECT_TRUE(list.pb_delete->isEnabled());
    EXPECT_TRUE(list.pb_configure->isEnabled());
    // A measurement started from outside while the list is open: the
    // buttons go off, and the slots refuse as well.
    list.set_measurement_running_query([] { return true; });
    list.show_state();
    EXPECT_FALSE(list.pb_delete->isEnabled());
    EXPECT_FALSE(list.pb_configure->isEnabled());
    // Called directly because a disabled button would swallow the click and the refusal in the
    // slots would not be tested. Row 0 is still selected, so only the running measurement stands
    // in the way.
    list.delete_selected_module();
    list.configure_selected_module();
    EXPECT_NE(get_first_signal_if(), nullptr);
}
