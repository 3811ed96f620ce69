// The statistics window's cells between measurements: the text a value
// gives, the blank cells of a new start, a paused window, which interfaces
// get a line, and what its context menu offers online and offline. Values
// are handed to the cells as the interface's thread hands them.
#include "../interfaces/can_test_support.h"
#include "../windows/window_test_shell.h"
#include "core/statistic_signal_record.h"
#include "windows/statistics/vyr_bus_statistic.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>

namespace {

using namespace can_test;

// Drives the statistics window with hand-made values, without a measurement or bus traffic. A
// value given to a cell through deliver shows in the tree only after update_signals, and startup,
// stop and the pause button decide whether it gets there. The menu tests send a context menu event
// and work the popup from zero timers, which have to be armed before the event is sent because
// sendEvent returns only after the menu has closed.
class StatisticCells : public CanFixture
{
protected:
    // Hands the value to the window's cell of the column on the interface's line.
    static void deliver(VyrBusStatistic &window, const QString &id, int column, int value)
    {
        // The interface must already have a line. A column without a cell, such as Name, takes no
        // value and reports nothing.
        SignalValue record;
        record.set_int(value);
        for (const auto &cell : window.line(id)->cells())
            if (cell->kind() == column)
                cell->value_changed(record);
    }
    static QString text(VyrBusStatistic &window, const QString &id, int column)
    {
        return window.line(id)->text(column);
    }
};

TEST_F(StatisticCells, CellTextFollowsTypeFlagAndValueText)
{
    VyrCanIf *can = make("CAN");
    SignalRecord *status = can->statistic_signal(VyrCanIf::BusStatus);
    SignalRecord *load = can->statistic_signal(VyrCanIf::BusLoad);
    // The third case clears this bit to get a number instead of a word, which would prove nothing
    // if the bit were not set at first.
    ASSERT_TRUE(status->flags() & 0x1);
    const uint32_t status_flags = status->flags();
    const struct
    {
        const char *name;
        SignalRecord *signal;
        uint32_t flags;
        // Set on the signal, and also picks the setter that fills the value. The last case's 9 is
        // filled as an integer, yet must give an empty text.
        int type;
        // A double holds both kinds of case; the integer ones are cast back exactly, -12.0 to -12.
        double value;
        const char *text;
    } cases[] = {
        {"word of the state", status, status_flags, SignalValue::Int, 0, "BUSOFF"},
        {"no word for the value", status, status_flags, SignalValue::Int, 7, "7"},
        {"flag clear: the number", status, status_flags & ~1u, SignalValue::Int, 3, "3"},
        {"negative integer", load, 0, SignalValue::Int, -12, "-12"},
        {"double", load, 0, SignalValue::Double, 0.25, "0.25"},
        {"small double", load, 0, SignalValue::Double, 1e-7, "1e-07"},
        {"other type: empty", load, 0, 9, 5, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The load signal serves as Int, Double and type 9 in turn, so its own type is kept and
        // put back in each pass.
        const int type = c.signal->value_type();
        c.signal->set_flags(c.flags);
        c.signal->set_value_type(c.type);
        SignalValue value;
        if (c.type == SignalValue::Double)
            value.set_double(c.value);
        else
            value.set_int(int32_t(c.value));
        EXPECT_EQ(VyrBusStatistic::cell_text(*c.signal, value), c.text);
        c.signal->set_value_type(type);
    }
    // The third case left bit 0 clear on the interface's own record.
    status->set_flags(status_flags);
}

TEST_F(StatisticCells, EachColumnShowsItsOwnStatisticSignal)
{
    VyrCanIf *can = make("CAN");
    VyrBusStatistic window(nullptr);
    const struct
    {
        int column;
        VyrCanIf::Statistic signal;
    } cases[] = {
        {VyrBusStatistic::BusStatus, VyrCanIf::BusStatus},
        {VyrBusStatistic::BusLoad, VyrCanIf::BusLoad},
        {VyrBusStatistic::Rate, VyrCanIf::MessageRate},
        {VyrBusStatistic::TxErrors, VyrCanIf::TxErr},
        {VyrBusStatistic::RxErrors, VyrCanIf::RxErr},
        {VyrBusStatistic::StdMessages, VyrCanIf::StandardMessages},
        {VyrBusStatistic::ExtMessages, VyrCanIf::ExtendedMessages},
        {VyrBusStatistic::ErrorFrames, VyrCanIf::ErrorFrames},
    };
    StatisticChannelItem *line = window.line(QStringLiteral("CAN1"));
    ASSERT_NE(line, nullptr);
    // Eight cells for eight different columns, each found below, leave none over for Name or Info.
    ASSERT_EQ(line->cells().size(), std::size(cases));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        const auto cell = std::find_if(line->cells().begin(), line->cells().end(),
                                       [&c](const auto &listener) { return listener->kind() == c.column; });
        ASSERT_NE(cell, line->cells().end());
        // Compares addresses: the cell must refer to the interface's own record, not to one with
        // equal content.
        EXPECT_EQ((*cell)->signal(), can->statistic_signal(c.signal));
    }
}

TEST_F(StatisticCells, ANewStartBlanksTheCellsAndPauseHoldsNewValues)
{
    make("CAN");
    VyrBusStatistic window(nullptr);
    window.startup();
    deliver(window, "CAN1", VyrBusStatistic::StdMessages, 5);
    window.update_signals();
    EXPECT_EQ(text(window, "CAN1", VyrBusStatistic::StdMessages), "5");
    window.stop();
    EXPECT_EQ(text(window, "CAN1", VyrBusStatistic::StdMessages), "5") << "the last values stay";

    // A value left from before the start is not shown.
    deliver(window, "CAN1", VyrBusStatistic::ExtMessages, 9);
    window.startup();
    for (int column : {VyrBusStatistic::StdMessages, VyrBusStatistic::ExtMessages}) {
        EXPECT_EQ(text(window, "CAN1", column), "-") << column;
    }
    // The 9 was delivered before the start and never drawn. Had startup only blanked the texts and
    // kept the value, this refresh would bring it up.
    window.update_signals();
    EXPECT_EQ(text(window, "CAN1", VyrBusStatistic::ExtMessages), "-");

    auto *pause = window.findChild<QToolButton *>(QStringLiteral("pause_button"));
    ASSERT_NE(pause, nullptr);
    pause->setChecked(true);
    // The 7 arrives during the pause. The refresh leaves the dash, and the first one after the
    // pause shows 7 without a new delivery, so a pause delays a value and does not drop it.
    deliver(window, "CAN1", VyrBusStatistic::StdMessages, 7);
    window.update_signals();
    EXPECT_EQ(text(window, "CAN1", VyrBusStatistic::StdMessages), "-");
    pause->setChecked(false);
    window.update_signals();
    EXPECT_EQ(text(window, "CAN1", VyrBusStatistic::StdMessages), "7");
    window.stop();
}

TEST_F(StatisticCells, OnlyCanAndReceiveOnlyInterfacesGetALine)
{
    VyrBusStatistic window(nullptr);
    const struct
    {
        const char *type;
        bool line;
    } cases[] = {{"LIN", false}, {"CAN-RX", true}, {"CAN", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        VyrCanIf *made = make(c.type);
        const QString id = QString::fromStdString(made->make_id());
        // A line can come about in two ways, and both must choose alike: by add_interface on an
        // open window, and by the constructor of a new one for the interfaces that already exist.
        window.add_interface(id);
        EXPECT_EQ(window.line(id) != nullptr, c.line);
        VyrBusStatistic fresh(nullptr);
        EXPECT_EQ(fresh.line(id) != nullptr, c.line);
    }
}

TEST_F(StatisticCells, ContextMenuOffersPropertiesOfflineAndPauseOnline)
{
    make("CAN");
    VyrBusStatistic window(nullptr);
    window.show();
    // The entries' enabled states as the menu shows them; the menu is closed then.
    const auto entries = [&window] {
        std::map<QString, bool> enabled;
        // Fires inside the menu's own event loop while sendEvent is still running, so the captured
        // map is still alive.
        QTimer::singleShot(0, [&enabled] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // Without a popup the map stays empty and the comparison with the expected entries
            // fails.
            if (!menu)
                return;
            // Separators have no text and are left out.
            for (QAction *action : menu->actions())
                if (!action->text().isEmpty())
                    enabled[action->text()] = action->isEnabled();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), window.mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&window, &event);
        return enabled;
    };
    const std::map<QString, bool> offline = entries();
    // Whole maps are compared, so an extra or missing entry fails as well as a wrong state.
    EXPECT_EQ(offline, (std::map<QString, bool>{{"Properties", true}, {"Detach from Workspace", true}, {"Pause", false}}));
    window.startup();
    const std::map<QString, bool> online = entries();
    EXPECT_EQ(online, (std::map<QString, bool>{{"Properties", false}, {"Detach from Workspace", true}, {"Pause", true}}));
    window.stop();
}

// Each entry of the context menu does what it says, in a workspace of a
// shell: "Properties" opens the window's properties dialog.
TEST_F(StatisticCells, ContextMenuEntriesDoWhatTheySay)
{
    make("CAN");
    vyr_test::WindowTestShell window_shell;
    // Declared after the shell, so the window is destroyed before the workspace it was created in.
    std::unique_ptr<VyrDataWindow> window(VyrBusStatistic::create(window_shell.workspace, nullptr));
    ASSERT_NE(window, nullptr);
    window_shell.show();
    // Picks the entry from the menu as a user does; what it opens is
    // recorded by its object name and closed, and whether the entry showed a
    // check mark.
    bool checked = false;
    const auto choose = [&window, &checked](const QString &entry) {
        QString opened;
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QAction *action = nullptr;
            for (QAction *candidate : menu ? menu->actions() : QList<QAction *>())
                if (candidate->text() == entry)
                    action = candidate;
            if (!action) {
                ADD_FAILURE() << "no entry " << entry.toStdString();
                // An open menu would keep sendEvent from returning, so it is closed on failure
                // too.
                if (menu)
                    menu->close();
                return;
            }
            // Armed before the key press, because a modal dialog runs its own loop inside it; this
            // timer then notes the dialog's name and closes it. An entry that opens nothing leaves
            // the text empty.
            QTimer::singleShot(0, [&opened] {
                if (QWidget *modal = QApplication::activeModalWidget()) {
                    opened = modal->objectName();
                    modal->close();
                }
            });
            // Read before the entry is triggered, so it tells the state the menu showed: false for
            // the first Pause, true for the second, each the opposite of the button afterwards.
            checked = action->isChecked();
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), window->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(window.get(), &event);
        return opened;
    };
    EXPECT_EQ(choose("Properties"), "window_properties");
    EXPECT_FALSE(window->detached());
    EXPECT_EQ(choose("Detach from Workspace"), "");
    EXPECT_TRUE(window->detached());
    // The entry's text changes with the state, and choose looks it up by text, so this also proves
    // that "Detach" has become "Attach".
    EXPECT_EQ(choose("Attach to Workspace"), "");
    EXPECT_FALSE(window->detached());

    // Online, Pause pauses the window and shows its check mark then.
    window->startup();
    auto *pause = window->findChild<QToolButton *>(QStringLiteral("pause_button"));
    ASSERT_NE(pause, nullptr);
    choose("Pause");
    EXPECT_FALSE(checked);
    EXPECT_TRUE(pause->isChecked());
    choose("Pause");
    EXPECT_TRUE(checked);
    EXPECT_FALSE(pause->isChecked());
    window->stop();
}

} // namespace
