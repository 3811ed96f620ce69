// The memory window: its registry row, the interfaces it lists (those with a
// memory image), the pages of the chosen one in the hex view, following
// interfaces that come, go and change, the stored interface, the context
// menu, and the pages of the diagnostics interface on the real XCP slave.
#include "core/memory_image.h"
#include "core/vyr_signal_list.h"
#include "forms/window_memory_base.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/qtb_config.h"
#include "tests/app/form_test_support.h"
#include "tests/common/eventually.h"
#include "tests/diagwin/window_png.h"
#include "tests/interfaces/diag_slave_support.h"
#include "tests/windows/window_test_shell.h"
#include "vyr_test_shell.h"
#include "widgets/hexedit/qhexedit.h"
#include "windows/base/data_window_type_info.h"
#include "windows/diag/vyr_memory_window.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The window is deleted in TearDown, before the two shells it was built on are destroyed as
// members. Interfaces made as locals in a test body are gone by then, so the window must cope with
// outliving them.
class MemoryWindowTest : public ::testing::Test
{
protected:
    void TearDown() override { delete window; }

    // Call this at most once in a test: the fixture keeps one pointer and deletes that one window.
    // Further windows are made with create() and held by the test itself. Interfaces that the
    // window should find on opening must exist before the call.
    VyrMemoryWindow &open_window(QtbConfigGroup *group = nullptr)
    {
        window = static_cast<VyrMemoryWindow *>(VyrMemoryWindow::create(shell_window.workspace, group));
        return *window;
    }
    // A diagnostics interface whose image has these pages, 16 bytes each.
    std::unique_ptr<VyrDiagIf> diag_with_pages(const QStringList &pages)
    {
        auto diag = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
        // Every image starts again at 0x1000, so the first pages of two interfaces share their
        // addresses and bytes, and tests tell them apart by page name.
        uint32_t start = 0x1000;
        for (const QString &name : pages) {
            NamedMemoryPage *page = diag->memory_image()->add_page(name.toStdString(), 1, start, 16);
            for (uint32_t i = 0; i < 16; ++i) {
                // The bytes count up from the high byte of the page's start address, which makes
                // pages distinguishable in the hex view: the first page at 0x1000 holds 10 to 1F,
                // the second at 0x2000 holds 20 to 2F. The cast drops higher bits, so a sixteenth
                // page at 0x10000 would begin with 00.
                const uint8_t byte = uint8_t(start >> 8) + uint8_t(i);
                page->write(start + i, &byte, 1);
            }
            start += 0x1000;
        }
        return diag;
    }
    QStringList pages_listed() const { return form_test::combo_items(window->form()->cb_mem_page); }
    QString shown_page() const
    {
        // The cast is unchecked and relies on the view being given named pages only. A view
        // without a page yields a null string instead of a dereference.
        auto *page = static_cast<NamedMemoryPage *>(window->form()->he_mem_buffer->page());
        return page ? QString::fromStdString(page->name()) : QString();
    }
    bool page_combo_enabled() const { return window->form()->cb_mem_page->isEnabled(); }

    vyr_test::WindowTestShell shell_window;
    vyr_test::VyrTestShell shell;
    VyrMemoryWindow *window = nullptr;
};

} // namespace

TEST(MemoryWindowRegistry, RowMakesTheWindow)
{
    // The loop has no break, so the last row with this key would win. Comparing with a std::string
    // compares the characters, not the addresses of two literals.
    const DataWindowTypeInfo *row = nullptr;
    for (const DataWindowTypeInfo *info = DataWindowTypeInfo::first(); info; info = info->next())
        if (info->class_key() == std::string("MemoryWindow"))
            row = info;
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->menu_name(), "Memory");
    EXPECT_STREQ(row->title(), "Display memory contents");
    EXPECT_STREQ(row->description(), "Display memory contents");
    EXPECT_EQ(row->type_number(), 35);
    EXPECT_EQ(row->icon(), VyrMemoryWindow::icon_xpm);
    // A pixmap that cannot be built from the XPM data is null, so this proves the icon parses,
    // beyond being the expected pointer.
    EXPECT_FALSE(QPixmap(row->icon()).isNull());

    // Declared before the window made from it, so that the window is destroyed first.
    vyr_test::WindowTestShell shell_window;
    std::unique_ptr<VyrDataWindow> made(
        DataWindowTypeInfo::create_window("MemoryWindow", shell_window.workspace, nullptr, &shell_window));
    ASSERT_NE(made, nullptr);
    // The name comes from the run-time class, so a row whose factory built some other window fails
    // here.
    EXPECT_STREQ(made->metaObject()->className(), "VyrMemoryWindow");
    auto *form = made->findChild<WindowMemoryBase *>("memory_window");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->minimumHeight(), 30);
    EXPECT_EQ(made->help_key(), QString("MemoryWindow"));
}

TEST_F(MemoryWindowTest, WithoutAnInterfaceThatHasMemoryOnlyTheEmptyEntry)
{
    vyr_test::TestInterface no_memory("CAN");
    VyrMemoryWindow &w = open_window();
    // The list has one entry with no text. The page list below differs: it has no entries at all.
    EXPECT_EQ(form_test::combo_items(w.interface_combo()), QStringList({""}));
    EXPECT_EQ(w.source(), nullptr);
    EXPECT_FALSE(page_combo_enabled());
    EXPECT_TRUE(pages_listed().isEmpty());
    EXPECT_EQ(w.form()->he_mem_buffer->page(), nullptr);
}

TEST_F(MemoryWindowTest, PagesOfTheChosenInterfaceFollowTheInterfaces)
{
    // Made first, yet it must not appear in the list or be chosen on opening, since it has no
    // memory image.
    vyr_test::TestInterface no_memory("CAN");
    std::unique_ptr<VyrDiagIf> first = diag_with_pages({"epk", "params"});
    std::unique_ptr<VyrDiagIf> second = diag_with_pages({"ram"});
    VyrMemoryWindow &w = open_window();
    const QString first_name = QString::fromStdString(first->name());
    const QString second_name = QString::fromStdString(second->name());
    EXPECT_EQ(form_test::combo_items(w.interface_combo()), QStringList({"", first_name, second_name}));
    // Index 0 is the empty entry, so the first interface with memory sits at 1 and is chosen
    // without any action by the user.
    EXPECT_EQ(w.interface_combo()->currentIndex(), 1);
    EXPECT_EQ(w.source(), first.get());
    EXPECT_TRUE(page_combo_enabled());
    EXPECT_EQ(pages_listed(), QStringList({"epk", "params"}));
    EXPECT_EQ(shown_page(), QString("epk"));

    // Setting the index in code does not emit textActivated, which Qt keeps for a choice by the
    // user. The test therefore moves the combo box and then emits the signal itself.
    w.form()->cb_mem_page->setCurrentIndex(1);
    emit w.form()->cb_mem_page->textActivated("params");
    EXPECT_EQ(shown_page(), QString("params"));
    // params is the second page, starting at 0x2000, so its first row begins with 20 21 22.
    EXPECT_TRUE(w.form()->he_mem_buffer->row_text(0).contains("20 21 22"))
        << w.form()->he_mem_buffer->row_text(0).toStdString();

    // The signal carries the index, and 2 is the second interface, after the empty entry and the
    // first one.
    emit w.interface_combo()->activated(2);
    EXPECT_EQ(w.source(), second.get());
    EXPECT_EQ(pages_listed(), QStringList({"ram"}));

    // A reconfigured interface shows its new pages.
    second->memory_image()->add_page("stack", 1, 0x9000, 16);
    // The window is told by the interface's id, while the combo box shows its name. The same holds
    // for adding and removing below.
    w.interface_configuration_changed(QString::fromStdString(second->make_id()));
    EXPECT_EQ(pages_listed(), QStringList({"ram", "stack"}));
    // Rebuilding the page list must not move the choice of interface.
    EXPECT_EQ(w.interface_combo()->currentIndex(), 2);

    // The empty entry detaches.
    emit w.interface_combo()->activated(0);
    EXPECT_EQ(w.source(), nullptr);
    EXPECT_FALSE(page_combo_enabled());
    EXPECT_EQ(w.form()->he_mem_buffer->page(), nullptr);

    // Removing another interface leaves the source; removing the source
    // (told before it is deleted) clears the view; an added interface
    // becomes the source of a window without one.
    w.set_sif(first.get());
    w.remove_interface(QString::fromStdString(no_memory.make_id()));
    EXPECT_EQ(w.source(), first.get());
    w.remove_interface(QString::fromStdString(first->make_id()));
    EXPECT_EQ(w.source(), nullptr);
    EXPECT_FALSE(page_combo_enabled());
    EXPECT_TRUE(pages_listed().isEmpty());
    EXPECT_EQ(w.form()->he_mem_buffer->page(), nullptr);
    // Only now does the interface go, after the window has let go of it. The rebuilt list below
    // must then no longer offer it.
    first.reset();
    w.update_source_list();
    EXPECT_EQ(form_test::combo_items(w.interface_combo()), QStringList({"", second_name}));
    std::unique_ptr<VyrDiagIf> third = diag_with_pages({"flash"});
    w.add_interface(QString::fromStdString(third->make_id()));
    // The second interface was listed all along but not chosen; the window takes the one it was
    // told about, not the first in the list.
    EXPECT_EQ(w.source(), third.get());
    EXPECT_EQ(form_test::combo_items(w.interface_combo()),
              QStringList({"", second_name, QString::fromStdString(third->name())}));
    EXPECT_EQ(w.interface_combo()->currentIndex(), 2);
    // An interface without memory is not taken.
    w.set_sif(nullptr);
    // The window has no source at this point, so the lack of memory is the only thing that keeps
    // it from taking this one.
    vyr_test::TestInterface other("CAN");
    w.add_interface(QString::fromStdString(other.make_id()));
    EXPECT_EQ(w.source(), nullptr);
}

TEST_F(MemoryWindowTest, StoredInterfaceIsRestoredElseTheFirstWithMemory)
{
    std::unique_ptr<VyrDiagIf> first = diag_with_pages({"epk"});
    std::unique_ptr<VyrDiagIf> second = diag_with_pages({"ram"});
    VyrMemoryWindow &w = open_window();
    // The second interface is chosen because a new window would take the first by default; only a
    // real restore can give the second.
    w.set_sif(second.get());
    QtbConfig config;
    w.write_configuration(&config);
    QtbConfigGroup *group = config.first_group();
    ASSERT_NE(group, nullptr);
    // The id is stored, not the name shown in the combo box.
    EXPECT_EQ(group->read_string("sif", QString()).toStdString(), second->make_id());

    std::unique_ptr<VyrDataWindow> restored(VyrMemoryWindow::create(shell_window.workspace, group));
    EXPECT_EQ(static_cast<VyrMemoryWindow *>(restored.get())->source(), second.get());

    // The same group is reused with an id that matches nothing, so the window has to fall back to
    // its default choice.
    group->write_string("sif", QStringLiteral("no such interface"));
    std::unique_ptr<VyrDataWindow> fallback(VyrMemoryWindow::create(shell_window.workspace, group));
    EXPECT_EQ(static_cast<VyrMemoryWindow *>(fallback.get())->source(), first.get());

    w.set_sif(nullptr);
    QtbConfig empty;
    w.write_configuration(&empty);
    // The default passed here differs from the expected result, so a key that was never written
    // would fail the check.
    EXPECT_EQ(empty.first_group()->read_string("sif", QStringLiteral("x")), QString());
}

TEST_F(MemoryWindowTest, ContextMenuFollowsTheRunningState)
{
    std::unique_ptr<VyrDiagIf> first = diag_with_pages({"epk"});
    std::unique_ptr<VyrDiagIf> second = diag_with_pages({"ram"});
    VyrMemoryWindow &w = open_window();
    // Opens the context menu and returns its entries as text, one per line. A choose of 0 picks
    // nothing; a higher number triggers that entry of the Interface submenu, counted from 1.
    const auto menu_entries = [&](int choose) {
        QStringList entries;
        // The timer is set before the menu opens, because show_context_menu returns only once the
        // menu is closed; the callback runs in the menu's own event loop. That also keeps the
        // captured locals alive while it runs.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            // A failed assertion leaves only this callback, not the test.
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->objectName(), QString("memory_context_menu"));
            for (QAction *action : menu->actions()) {
                // A separator becomes a dash and a disabled entry gets " (off)". Submenu entries
                // follow their parent, indented by two spaces, with the current one marked as
                // ticked.
                entries << (action->isSeparator() ? "-" : action->text()) + (action->isEnabled() ? "" : " (off)");
                if (QMenu *sub = action->menu())
                    for (QAction *inner : sub->actions())
                        entries << "  " + inner->text() + (inner->isChecked() ? " (ticked)" : "");
            }
            // The entries are Properties, Detach, the separator and Interface, so Interface is at
            // 3. Triggering comes after the text is collected, so the returned text still shows
            // the state before the choice.
            if (choose > 0)
                menu->actions().at(3)->menu()->actions().at(choose - 1)->trigger();
            // Without this the menu would stay open and show_context_menu would not return.
            menu->close();
        });
        w.show_context_menu(QPoint(10, 10));
        return entries.join('\n').toStdString();
    };
    // Choosing 2 picks the second interface, but the tick is still on the first, which the window
    // took on opening. Pause is off because nothing runs yet.
    EXPECT_EQ(menu_entries(2), "Properties\nDetach from Workspace\n-\nInterface\n  " + first->name() + " (ticked)\n  " +
                                   second->name() + "\nPause (off)");
    EXPECT_EQ(w.source(), second.get());
    EXPECT_EQ(w.interface_combo()->currentIndex(), 2);

    w.startup();
    w.start();
    // While running, the settings are locked and Pause becomes available. The tick has moved to
    // the second interface through the earlier choice.
    EXPECT_EQ(menu_entries(0), "Properties (off)\nDetach from Workspace\n-\nInterface (off)\n  " + first->name() +
                                   "\n  " + second->name() + " (ticked)\nPause");
    // Ends the running state before TearDown deletes the window.
    w.stop();
}

TEST(MemoryWindowOnSlave, PagesOfTheDiagInterfaceShowWrittenParameters)
{
    vyr_test::WindowTestShell shell_window;
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu(shell);
    std::string why;
    // Where the slave cannot be started the test is skipped with the reason, not failed.
    if (!ecu.start_slave(why))
        GTEST_SKIP() << why;
    ecu.make({{"params.counter_max", 50, nullptr}});
    // A followed signal is polled and may be written.
    struct Follower : VyrSignalListener
    {
        // The follower is declared after ecu and so destroyed before it, which lets it detach
        // while the interface still exists.
        ~Follower() override { detach(); }
        void value_changed(const SignalValue &) override {}
    } follower;
    ASSERT_EQ(ecu.diag->add_signal_listener(&follower, ecu.diag->signal_list()->find("params.counter_max")), 0);
    std::unique_ptr<VyrDataWindow> made(VyrMemoryWindow::create(shell_window.workspace, nullptr));
    auto &w = static_cast<VyrMemoryWindow &>(*made);
    EXPECT_EQ(form_test::combo_items(w.interface_combo()), QStringList({"", QString::fromStdString(ecu.diag->name())}));
    EXPECT_EQ(w.source(), ecu.diag.get());
    // The pages are listed before ecu is started, so no connection is needed to know them.
    EXPECT_EQ(form_test::combo_items(w.form()->cb_mem_page), QStringList({"epk", "params"}));

    w.form()->cb_mem_page->setCurrentIndex(1);
    emit w.form()->cb_mem_page->textActivated("params");
    QHexEdit *hex = w.form()->he_mem_buffer;
    // Kept only for the failure message, to show whether the row changed at all.
    const QString before = hex->row_text(0);
    ASSERT_EQ(ecu.start(), 0);
    // The master may not exist right after the start, so the pointer is tested before it is asked.
    // The write has to wait for the connection.
    ASSERT_TRUE(shell.wait_until([&] { return ecu.diag->master() && ecu.diag->master()->is_connected(); }));
    // counter_max lies at offset 4 of params; 777 is 09 03 least significant first.
    SignalRecord *counter_max = ecu.diag->signal_list()->find("params.counter_max");
    ASSERT_EQ(ecu.diag->post_write_request(counter_max, SignalValue::SignalValue_int(777)), 0);
    // A result of 0 above says only that the request was accepted. The value reaches the view
    // later, through the running interface, so the row is polled until 0x0309 shows up.
    EXPECT_TRUE(shell.wait_until([&] { return hex->row_text(0).contains("09 03"); }))
        << before.toStdString() << " / " << hex->row_text(0).toStdString();
    ecu.stop();
    save_window_png(&w, "memory_window", QSize(760, 320), QSize(700, 280));
}
