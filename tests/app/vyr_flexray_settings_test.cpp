// Two FlexRay interfaces made from the interface list as a new user makes
// them, in the real main window: each set up in its settings dialog (card,
// script, a CHI file for the sender), one sending from its script to the other on the
// library's virtual cluster, the receiver's packet trace showing the frames,
// and the settings kept through a save and a reopen.
#include "app/vyr_main.h"
#include "core/vyr_trigger.h"
#include "interfaces/flexray/vyr_fr_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_fr_settings.h"
#include "interfaces/widgets/vyr_dialog_module_list.h"
#include "message_window_rows.h"
#include "tests/app/form_test_support.h"
#include "tests/app/popup_menu.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/flexray_test_support.h"
#include "windows/packet/vyr_packet_display.h"
#include "windows/packet/vyr_packet_trace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Gives each test a temporary current directory with the scripts and the CHI file, a trigger list,
// and a file chooser that answers from a queue. The directory, the chooser and the trigger list
// are process-wide, so TearDown has to undo them before the members they refer to are destroyed.
class NewFlexRay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VyrTriggerList::set_instance(&triggers);
        add_running_trigger(&triggers);
        // Remembered before the change so that TearDown can leave the temporary folder before it
        // is deleted. Working inside it lets the tests use plain relative file names.
        previous_directory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        install_interface_dialogs();
        // Stands in for the file dialog: each call takes the next name from chosen, and an
        // exhausted queue gives an empty string.
        set_interface_file_chooser([this](QWidget *, const QString &, const QString &, const QString &) {
            return chosen.isEmpty() ? QString() : chosen.takeFirst();
        });
        // The printed line is what the test later looks for in the message window: a received
        // frame with id 18 gives "Frame 18".
        write("receiver.vys", "variables { int frames; }\n"
                              "on FrMessage * { frames = frames + 1; printf(\"Frame %d\\n\", this.id); }\n");
        QFile chi(dir.filePath("sender.chi"));
        ASSERT_TRUE(chi.open(QIODevice::WriteOnly));
        // Slot 18 must match m.id in the sender's script below, as the transmit buffer comes from
        // this file. The file is closed when chi goes out of scope at the end of SetUp.
        chi.write(fr_test::chi_with_transmit_slots({18}).c_str());
        // Sets only the first and last of the four data bytes, so the trace is expected to show 55
        // 00 00 77.
        write("sender.vys", "variables { FrMessage m; }\n"
                            "on start { m.id = 18; m.dlc = 4; m.data[0] = 0x55; m.data[3] = 0x77;"
                            " frSendMessage(m); }\n");
    }
    void TearDown() override
    {
        set_interface_file_chooser({});
        QDir::setCurrent(previous_directory);
        VyrTriggerList::set_instance(nullptr);
    }

    void write(const char *name, const char *text)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Interfaces > "Create new FlexRay Interface": active, on the card, with
    // the script and, when one is named, the CHI file.
    void create(VyrMain &window, const QString &card, const QString &script, const QString &chi = QString())
    {
        // The order must follow the clicks below, where the CHI file is selected before the
        // script.
        chosen = chi.isEmpty() ? QStringList{script} : QStringList{chi, script};
        // The callbacks are nested like the dialogs: the module list opens the popup, and the
        // popup entry opens the settings dialog. Each is registered before the click that needs
        // it.
        form_test::when_modal([card, chi](QWidget *modal) {
            auto *list = qobject_cast<VyrDialogModuleList *>(modal);
            ASSERT_NE(list, nullptr);
            when_popup("Create new FlexRay Interface", [card, chi] {
                form_test::when_modal([card, chi](QWidget *settings) {
                    auto *dialog = qobject_cast<VyrDialogFrSettings *>(settings);
                    ASSERT_NE(dialog, nullptr);
                    // A click toggles the box, so one that is already checked must be left alone.
                    if (!dialog->cb_activate->isChecked())
                        dialog->cb_activate->click();
                    // findText gives -1 for an unknown card, which clears the selection instead of
                    // choosing another card.
                    dialog->cb_channel->setCurrentIndex(dialog->cb_channel->findText(card));
                    if (!chi.isEmpty()) {
                        dialog->cb_use_chi->click();
                        dialog->pb_select_chi->click();
                    }
                    dialog->pb_select_script->click();
                    ASSERT_TRUE(dialog->pb_ok->isEnabled());
                    dialog->pb_ok->click();
                });
            });
            // Returns once the popup and the settings dialog are done; only then is the list
            // itself closed.
            list->pb_new->click();
            list->pb_close->click();
        });
        window.tool_bar().button_interfaces->click();
    }

    fr_test::UseBuiltLibrary library;
    VyrTriggerList triggers;
    QTemporaryDir dir;
    QString previous_directory;
    // Refilled by each create() call and emptied from the front by the chooser.
    QStringList chosen; // by the file dialogs, in turn
};

} // namespace

TEST_F(NewFlexRay, TwoInterfacesSendTraceSaveAndReopen)
{
    VyrMain window;
    // The window lives on the stack, so Qt must not delete it when it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    create(window, "FlexCard #1", "receiver.vys");
    // Without CHI the generated register script sets up receive buffers only:
    // the sender's transmit buffer comes from its CHI file.
    create(window, "FlexCard #2", "sender.vys", "sender.chi");
    // The list keeps the order of creation: the receiver was made first, and next() leads to the
    // sender.
    auto *receiver = dynamic_cast<VyrFrIf *>(get_first_signal_if());
    ASSERT_NE(receiver, nullptr);
    auto *sender = dynamic_cast<VyrFrIf *>(receiver->next());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(receiver->channel(), QString("FlexCard #1"));
    EXPECT_EQ(sender->channel(), QString("FlexCard #2"));
    EXPECT_TRUE(sender->active());
    EXPECT_FALSE(receiver->use_chi());
    EXPECT_TRUE(sender->use_chi());
    EXPECT_EQ(sender->chi_file(), QString("sender.chi"));
    EXPECT_EQ(receiver->script_file(), QString("receiver.vys"));

    std::unique_ptr<VyrDataWindow> made(VyrPacketTrace::create(nullptr, nullptr));
    VyrPacketDisplay *display = static_cast<VyrPacketTrace *>(made.get())->display();
    // No source was chosen for the trace, so it is expected to take the first interface, the
    // receiver.
    EXPECT_EQ(display->source_interface(), receiver);
    // The sender transmits once, from "on start", so the trace is started before the measurement.
    made->startup();
    window.menus().id_start->trigger();
    ASSERT_TRUE(window.measurement_running()) << message_window_rows(window).join('\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll updates the trace by hand, so the wait does not depend on a window
            // refreshing itself.
            made->update_signals();
            return display->total() > 0;
        },
        vyr_test::patience_ms))
        << message_window_rows(window).join('\n').toStdString();
    window.stop();
    made->stop();
    // The first row: time, then channel, flags, slot, cycle, length and data.
    const QString rows = display->export_text(false);
    QStringList cells = rows.section('\n', 0, 0).split('\t');
    for (QString &cell : cells)
        cell = cell.trimmed();
    // Must hold before the cells are indexed; an assertion failure here prints the whole export.
    ASSERT_EQ(cells.size(), 7) << rows.toStdString();
    EXPECT_EQ(cells[3], QString("18"));
    EXPECT_EQ(cells[5], QString("4"));
    EXPECT_EQ(cells[6], QString("55 00 00 77"));
    EXPECT_FALSE(message_window_rows(window).filter("Frame 18").isEmpty());
    // Destroys the trace before another configuration is loaded. display belongs to it and must
    // not be used from here on.
    made.reset();

    const QString path = dir.filePath("flexray.vyr");
    window.configuration().set_file_name(path);
    ASSERT_TRUE(window.save_configuration());
    window.load_configuration(path.toLocal8Bit().constData());
    // Looked up again, so that the checks read the interfaces after loading and not the earlier
    // pointers.
    auto *reopened = dynamic_cast<VyrFrIf *>(get_first_signal_if());
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened->next(), nullptr);
    auto *second = dynamic_cast<VyrFrIf *>(reopened->next());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(reopened->channel(), QString("FlexCard #1"));
    EXPECT_EQ(reopened->script_file(), QString("receiver.vys"));
    EXPECT_TRUE(reopened->active());
    EXPECT_EQ(second->channel(), QString("FlexCard #2"));
    EXPECT_EQ(second->script_file(), QString("sender.vys"));
    EXPECT_EQ(second->chi_file(), QString("sender.chi"));
    EXPECT_TRUE(second->use_chi());
}
