// The signal selection dialog on a CAN interface of the vrbus daemon with a
// DBC of the public test data and a signal of its script: the rows of both
// lists, their order, the filters, the picks that reach a window, the one
// instance that windows share, and its end when the signal world changes.
#include "../interfaces/can_test_support.h"

#include "core/vyr_signal_list.h"
#include "core/widgets/vyr_signal_select_list_view.h"
#include "test_support.h"
#include "windows/signals/vyr_signal_select.h"

#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window as the dialog sees one: it takes picks through insert_signal.
class PickingWindow : public QWidget
{
    Q_OBJECT
public:
    // Entries read "<interface id>:<signal name>" in the order of the calls. The tests compare the
    // whole list, so each step that expects fresh picks clears it first.
    QStringList picks;
public slots:
    // Being a slot puts it in the class's meta-object, which the moc file included at the end of
    // this source supplies.
    void insert_signal(const QString &interface_id, const QString &signal_name)
    {
        picks << interface_id + QLatin1Char(':') + signal_name;
    }
};

// Looks at direct children only and returns the first whose column 0 matches, or null. The parent
// must not be null, so in a nested lookup the inner call has to find its group.
QTreeWidgetItem *child_named(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    return nullptr;
}

QStringList child_texts(QTreeWidgetItem *parent)
{
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
        texts << parent->child(i)->text(0);
    return texts;
}

// Column texts of the flat list's rows, "Signal Name" first.
QStringList row(QTreeWidget *list, const QString &name)
{
    // The first row with the name wins. Without a match the result is an empty list, which the
    // tests read as "not listed".
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        if (item->text(0) != name)
            continue;
        QStringList texts;
        for (int c = 0; c < list->columnCount(); ++c)
            texts << item->text(c);
        return texts;
    }
    return {};
}

// Keeps the order of the rows, so a test can compare positions as well as presence.
QStringList leaf_names(QTreeWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    return names;
}

class SignalSelect : public can_test::CanFixture
{
protected:
    // This body runs before the members and the base fixture are destroyed, so the dialog goes
    // while its parent window and the records its items point to still exist. It also runs after a
    // skipped SetUp and after tests that end without a dialog.
    ~SignalSelect() override { delete_signal_select_dialog(); }

    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test sees the null can.
        if (!QFile::exists(QString::fromStdString(motohawk())))
            GTEST_SKIP() << "public test data missing";
        can = make("CAN", can_test::virtual_channel, "", {QString::fromStdString(motohawk())});
        const QString path = dir.filePath("select.vys");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An output has a name without dots and the direction Output, unlike the database signals,
        // which gives the filters and the name splitting a second kind of record.
        file.write("output \"TargetTemperature\" {\n"
                   "  CanMessage_ExampleMessage m;\n"
                   "  m.Temperature.Phys = this;\n"
                   "  canSendMessage (m);\n"
                   "}\n");
        // The text has to be on disk before sclib_init compiles the script; an open QFile may
        // still hold it in its buffer.
        file.close();
        can->set_script_file(path);
        ASSERT_EQ(can->sclib_init(), 0);
        // A record that no compile defined: a placeholder, never listed.
        can->signal_list()->insert(can->new_signal("Ghost.Signal", 0));
        // The prefix of every expected pick, and the argument of the notifications sent in the
        // last test.
        id = QString::fromStdString(can->make_id());
    }

    static std::string motohawk() { return vyr_test::testdata_dir() + "/dbc/cantools/tests/files/dbc/motohawk.dbc"; }

    // The fixture makes a single interface, so its item is the first one at top level. An empty
    // tree gives null.
    QTreeWidgetItem *interface_item(VyrSignalSelect *dialog) const
    {
        return dialog->message_tree()->topLevelItem(0);
    }

    QTemporaryDir dir;
    // Borrowed from the base fixture, which frees the interface when its owned list is cleared.
    VyrCanIf *can = nullptr;
    QString id;
    PickingWindow window;
};

} // namespace

TEST_F(SignalSelect, TreeAndListShowEveryDefinedSignalWithItsRowTexts)
{
    // The arguments are the window, whether the dialog is modal, an interface, the value type
    // filter and the direction filter. Value type 1 with direction 0 lets both the database
    // signals and the script's output through.
    VyrSignalSelect *dialog = open_signal_select_dialog(&window, false, nullptr, 1, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "signal_select");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->tab_widget()->tabText(0), "Message Tree");
    EXPECT_EQ(dialog->tab_widget()->tabText(1), "Signal List");
    auto *add = dialog->findChild<QPushButton *>("add_button");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "&Add");

    // Database signals under database and message; the script's under "Script Defined".
    QTreeWidgetItem *top = interface_item(dialog);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(0), QString::fromStdString(can->name()));
    QTreeWidgetItem *message = child_named(child_named(top, "motohawk"), "ExampleMessage");
    ASSERT_NE(message, nullptr);
    // Siblings come in the reverse order of the DBC's signals.
    EXPECT_EQ(child_texts(message), QStringList({"Enable", "AverageRadius", "Temperature"}));
    QTreeWidgetItem *temperature = child_named(message, "Temperature");
    // The item must hold the very record of the interface's signal list, not a copy, so the
    // pointers are compared.
    EXPECT_EQ(static_cast<VyrSignalSelectItem *>(temperature)->signal(),
              can->signal_list()->find("motohawk.ExampleMessage.Temperature"));
    QStringList texts;
    for (int c = 0; c < dialog->message_tree()->columnCount(); ++c)
        texts << temperature->text(c);
    // The tree ends with 250 and then 0.01, while the flat list below has 0.01 before 250, so the
    // two expectations cannot share one list.
    EXPECT_EQ(texts, QStringList({"Temperature", "Input", "Float", "event", "0ms", "229.52", "270.47", "250", "0.01"}));
    // The alignment also carries vertical bits; the mask leaves just the one that matters here.
    EXPECT_EQ(temperature->textAlignment(VyrSignalSelect::TreeRate) & Qt::AlignRight, Qt::AlignRight);
    QTreeWidgetItem *script = child_named(top, "Script Defined");
    ASSERT_NE(script, nullptr);
    QTreeWidgetItem *target = child_named(script, "TargetTemperature");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->text(VyrSignalSelect::TreeDirection), "Output");
    EXPECT_EQ(target->text(VyrSignalSelect::TreeFormat), "Float");
    // Names are grouped by their first part, so a listed "Ghost.Signal" would have made a "Ghost"
    // group. In the flat list it would appear under its last part, "Signal".
    EXPECT_EQ(child_named(top, "Ghost"), nullptr);

    // The flat list splits the name; a name without dots has no message or database.
    QTreeWidget *list = dialog->signal_list();
    EXPECT_EQ(row(list, "Temperature"), QStringList({"Temperature", "ExampleMessage", "motohawk", "CAN 1", "Input",
                                                     "Float", "event", "0ms", "229.52", "270.47", "0.01", "250"}));
    const QStringList script_row = row(list, "TargetTemperature");
    ASSERT_FALSE(script_row.isEmpty());
    // Columns 1 to 4 are message, database, interface and direction.
    EXPECT_EQ(script_row.mid(1, 4), QStringList({"", "", "CAN 1", "Output"}));
    EXPECT_TRUE(row(list, "Signal").isEmpty()) << "the placeholder is listed";
    const QStringList names = leaf_names(list);
    EXPECT_LT(names.indexOf("Enable"), names.indexOf("Temperature")) << "rows in reverse order";

    dialog->resize(760, 360);
    dialog->message_tree()->expandAll();
    dialog->show();
    // The picture is for looking at: no expectation depends on it, and the result of save is not
    // checked.
    const QByteArray folder = qgetenv("VYR_TEST_PNG_DIR");
    dialog->grab().save(QString::fromLocal8Bit(folder.isEmpty() ? QByteArray("/tmp") : folder) + "/signal_select.png");
}

TEST_F(SignalSelect, FiltersTakeValueTypeAndDirectionWithInOutPassingEither)
{
    // Value type 1 passes both signals, 2 only Enable and 3 only TargetTemperature; direction 0
    // passes both, 1 inputs and 2 outputs. A row must pass both filters: with 3 and 1, Enable
    // fails the type and TargetTemperature, an output, fails the direction, so neither is listed.
    const struct {
        int value_type, direction;
        bool enable, target;
    } cases[] = {{1, 0, true, true}, {2, 0, true, false}, {3, 0, false, true}, {1, 1, true, false},
                 {1, 2, false, true}, {3, 1, false, false}};
    for (const auto &c : cases) {
        // Each case differs from the one before, so each call builds a new dialog and the pointer
        // of the previous pass must not be used again.
        VyrSignalSelect *dialog = open_signal_select_dialog(&window, false, nullptr, c.value_type, c.direction);
        const QStringList names = leaf_names(dialog->signal_list());
        EXPECT_EQ(names.contains("Enable"), c.enable) << c.value_type << "/" << c.direction;
        EXPECT_EQ(names.contains("TargetTemperature"), c.target) << c.value_type << "/" << c.direction;
        EXPECT_EQ(dialog->value_type_filter(), c.value_type);
    }
    // An in/out signal passes both direction filters.
    SignalRecord *both = can->signal_list()->find("TargetTemperature");
    both->set_direction(SignalRecord::InputOutput);
    // A dialog reopened with unchanged filters keeps its old rows. Dropping it makes sure that the
    // rows are built after the change of direction, whichever case ran last.
    delete_signal_select_dialog();
    EXPECT_TRUE(leaf_names(open_signal_select_dialog(&window, false, nullptr, 1, 1)->signal_list())
                    .contains("TargetTemperature"));
}

TEST_F(SignalSelect, AddOnTheInterfaceItemPicksEverySignalDepthFirstAndDoubleClickOneLeaf)
{
    VyrSignalSelect *dialog = open_signal_select_dialog(&window, false, nullptr, 1, 0);
    QTreeWidgetItem *top = interface_item(dialog);
    top->setSelected(true);
    QTest::mouseClick(dialog->findChild<QPushButton *>("add_button"), Qt::LeftButton);
    // Depth first in the order shown: the picks follow the tree's leaves.
    QStringList shown;
    // A std::function, because the lambda calls itself. An item with children counts as a group
    // and one without as a signal, which is what makes the cast valid. The full record name is
    // collected, since picks carry that and not the short text of column 0.
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem *child = item->child(i);
            if (child->childCount())
                walk(child);
            else
                shown << id + ":" + QString::fromLatin1(static_cast<VyrSignalSelectItem *>(child)->signal()->name());
        }
    };
    walk(top);
    EXPECT_EQ(window.picks, shown);
    // These two keep the comparison above from passing on two empty lists, and show that script
    // and database signals both arrive.
    EXPECT_TRUE(window.picks.contains(id + ":TargetTemperature"));
    EXPECT_TRUE(window.picks.contains(id + ":motohawk.ExampleMessage.Enable"));
    // Adding clears the selection, which the next step relies on when it expects add_selected to
    // pick nothing.
    EXPECT_TRUE(dialog->message_tree()->selectedItems().isEmpty());

    // Nothing selected: nothing picked. A group double-clicked: nothing; a leaf: its signal.
    window.picks.clear();
    dialog->add_selected();
    QTreeWidgetItem *message = child_named(child_named(top, "motohawk"), "ExampleMessage");
    dialog->doubleClicked(message);
    dialog->doubleClicked(nullptr);
    EXPECT_TRUE(window.picks.isEmpty());
    dialog->doubleClicked(child_named(message, "AverageRadius"));
    EXPECT_EQ(window.picks, QStringList({id + ":motohawk.ExampleMessage.AverageRadius"}));

    // On the flat list "&Add" takes the selected rows in their order.
    window.picks.clear();
    // add_selected works on the list of the current tab, so the tab is switched before rows are
    // selected and added.
    dialog->tab_widget()->setCurrentIndex(1);
    QTreeWidget *list = dialog->signal_list();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "Temperature" || list->topLevelItem(i)->text(0) == "Enable")
            list->topLevelItem(i)->setSelected(true);
    dialog->add_selected();
    EXPECT_EQ(window.picks,
              QStringList({id + ":motohawk.ExampleMessage.Enable", id + ":motohawk.ExampleMessage.Temperature"}));
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

// Follows one dialog from its first window to a second, then to no window, and at last its
// replacement by one with other filters.
TEST_F(SignalSelect, OneInstanceIsReusedTakenOverByASecondWindowAndDetached)
{
    window.setWindowTitle("Scope 1");
    VyrSignalSelect *dialog = open_signal_select_dialog(&window, false, can, 1, 0);
    EXPECT_EQ(dialog->windowTitle(), "Scope 1 Signal Selection");
    const int rows = dialog->signal_list()->topLevelItemCount();
    dialog->signal_list()->topLevelItem(0)->setExpanded(true);

    // The same filters: the same dialog, its lists untouched, now the second window's.
    PickingWindow second;
    second.setWindowTitle("Tune 2");
    // The interface argument changes from can to null here and the dialog is still reused.
    EXPECT_EQ(open_signal_select_dialog(&second, false, nullptr, 1, 0), dialog);
    EXPECT_EQ(dialog->parentWidget(), &second);
    EXPECT_EQ(dialog->signal_list()->topLevelItemCount(), rows);
    EXPECT_EQ(dialog->windowTitle(), "Tune 2 Signal Selection");
    // In Qt, giving a widget a new parent can turn it into an embedded child; the dialog must stay
    // a window of its own.
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_FALSE(dialog->isVisible());
    dialog->doubleClicked(dialog->signal_list()->topLevelItem(0));
    EXPECT_TRUE(window.picks.isEmpty());
    EXPECT_EQ(second.picks.size(), 1);

    // Detaching from another window does nothing; from its owner frees it.
    detach_signal_select_dialog(&window);
    EXPECT_EQ(dialog->parentWidget(), &second);
    detach_signal_select_dialog(&second);
    // Once detached, the dialog lives on as the shared instance but has no window to send picks
    // to, so the double click below adds nothing to the one pick already there.
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    dialog->doubleClicked(dialog->signal_list()->topLevelItem(0));
    EXPECT_EQ(second.picks.size(), 1);
    EXPECT_EQ(signal_select_dialog(), dialog);

    // Other filters make a new one; a window deleted takes its dialog along.
    {
        // The inner scope ends the window's life before the last check. Qt deletes a widget's
        // children with it, and signal_select_dialog must then return null and not the old
        // address.
        PickingWindow third;
        VyrSignalSelect *other = open_signal_select_dialog(&third, true, nullptr, 1, 2);
        EXPECT_NE(other, nullptr);
        EXPECT_TRUE(other->isModal());
        EXPECT_EQ(signal_select_dialog(), other);
    }
    EXPECT_EQ(signal_select_dialog(), nullptr);
}

TEST_F(SignalSelect, ChangesOfTheSignalWorldDropTheDialog)
{
    using Notify = void (VyrSignalIfNotification::*)(const QString &);
    // Qt signals are public member functions, so the table can hold pointers to them and the loop
    // can emit each one by a plain call.
    const std::pair<const char *, Notify> notifications[] = {
        {"signal_reload_start", &VyrSignalIfNotification::signal_reload_start},
        {"interface_created", &VyrSignalIfNotification::interface_created},
        {"interface_removed", &VyrSignalIfNotification::interface_removed},
        {"interface_configuration_changed", &VyrSignalIfNotification::interface_configuration_changed}};
    for (const auto &[name, notify] : notifications) {
        // A QPointer turns null when its object is deleted, so the check does not touch freed
        // memory. No event loop runs in between, so the dialog must be gone by the time the
        // notification returns.
        QPointer<VyrSignalSelect> dialog = open_signal_select_dialog(&window, false, nullptr, 1, 0);
        (shell.notification.*notify)(id);
        EXPECT_TRUE(dialog.isNull()) << name;
        EXPECT_EQ(signal_select_dialog(), nullptr) << name;
    }
    // A database load announces its reload: the dialog goes before its records change.
    QPointer<VyrSignalSelect> dialog = open_signal_select_dialog(&window, false, nullptr, 1, 0);
    ASSERT_EQ(can->load_databases(), 0);
    EXPECT_TRUE(dialog.isNull());

    // An interface deleted while the dialog lists it leaves no item on its freed records.
    dialog = open_signal_select_dialog(&window, false, nullptr, 1, 0);
    // The order matters: the items point to the interface's records, so the dialog has to go on
    // this notification, before the next line frees them. After that can must not be used.
    emit shell.notification.interface_removed(id);
    owned.clear();
    EXPECT_TRUE(dialog.isNull());
    dialog = open_signal_select_dialog(&window, false, nullptr, 1, 0);
    // With no interface left, a new dialog still opens, with an empty tree.
    EXPECT_EQ(dialog->message_tree()->topLevelItemCount(), 0);
}

#include "signal_select_test.moc"
