// The forms of the DLL, UDP and USB settings dialogs (names, texts, tabs,
// focus order, sizes, a second languageChange()) and the UDP and USB dialogs
// behind their interfaces' configure: the check-box and OK rules, the values
// taken back, the USB device list from the bulk library. Set
// VYR_FORM_PNG_DIR to have the dialogs rendered there.
#include "forms/dialog_dll_if_settings_base.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "interfaces/usb/vyr_usb_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_dll_if_settings.h"
#include "interfaces/widgets/vyr_dialog_udp_settings.h"
#include "interfaces/widgets/vyr_dialog_usb_settings.h"
#include "script/pcode_machine.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "tests/app/form_test_support.h"
#include "tests/app/popup_menu.h"
#include "test_paths.h"
#include "vyr_test_shell.h"
#include "widgets/propertytable/qpropertytable.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using form_test::TextRow;

namespace {

using form_test::save_png;
using form_test::language_change_again;

// Gives one "label=page object name" string per tab, in tab order, so a single list comparison
// checks the number of tabs, their order, their labels and which page sits under which label, as
// in "Global=Widget2".
QStringList tabs_of(QTabWidget *tabs)
{
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels << tabs->tabText(i) + "=" + tabs->widget(i)->objectName();
    return labels;
}

// Shared by the tests of the three forms. The ampersands belong to the expected texts: Qt makes
// the mnemonic from them, so "&OK" answers to Alt+O.
const TextRow button_rows[] = {{"pb_help", "&Help"}, {"pb_ok", "&OK"}, {"pb_cancel", "&Cancel"}};

} // namespace

// Builds the bare form class, without the rules that VyrDialogUdpSettings adds, so a failure here
// points at the form itself and not at the dialog's logic.
TEST(PacketInterfaceForms, UdpForm)
{
    DialogUdpSettingsBase form;
    EXPECT_EQ(form.objectName(), "DialogUdpSettingsBase");
    EXPECT_EQ(form.windowTitle(), "UDP Setting");
    EXPECT_TRUE(form.isSizeGripEnabled());
    form_test::expect_initial_size(&form, QSize(497, 357));
    form_test::expect_spacing(&form, "DialogUdpSettingsBaseLayout", 11, 6);
    form_test::expect_spacing(&form, "Widget3Layout", 11, 6);
    form_test::expect_spacing(&form, "layout7", 0, 6);
    EXPECT_EQ(tabs_of(form.tab_global), QStringList({"Global=Widget2", "UDP Connection=Widget3"}));
    // Object names are case-sensitive, and this form has pairs that differ in nothing else:
    // "TextLabel1" labels the remote IP address while "textLabel1" labels the listen port.
    // Changing the case of a name here picks another label.
    const TextRow rows[] = {
        {"cb_activate", "Activate this Target Connection"},
        {"textLabel1_2", "Script File:"},
        {"pb_select_script", ""},
        {"pb_popup_script", ""},
        {"cb_remote", "Remote Address"},
        {"TextLabel1", "Remote Host IP Address"},
        {"TextLabel2", "Remote UDP Port:"},
        {"cb_local", "Local Port Address"},
        {"textLabel2", "Local Network IP Address:"},
        {"textLabel1", "UDP Listen Port:"},
    };
    form_test::expect_texts(&form, rows);
    form_test::expect_texts(&form, button_rows);
    // The rows above expect an empty text on these two buttons, so the icon is what the user
    // recognises them by.
    EXPECT_FALSE(form.pb_select_script->icon().isNull());
    EXPECT_FALSE(form.pb_popup_script->icon().isNull());
    EXPECT_TRUE(form.pb_ok->isDefault());
    // The order of creation is the focus order.
    const QStringList page = {"le_local_port", "le_remote_port", "le_local_ip",
                              "cb_local",      "le_remote_ip",   "cb_remote"};
    // The list serves both as the widgets asked about and as the expected answer, so two widgets
    // that change places make the comparison fail.
    EXPECT_EQ(form_test::focus_order(&form, page), page);
    language_change_again(&form);
}

TEST(PacketInterfaceForms, UsbForm)
{
    DialogUsbSettingsBase form;
    EXPECT_EQ(form.objectName(), "DialogUsbSettingsBase");
    EXPECT_EQ(form.windowTitle(), "USB Setting");
    form_test::expect_initial_size(&form, QSize(497, 357));
    form_test::expect_spacing(&form, "layout5", 0, 6);
    EXPECT_EQ(tabs_of(form.tab_global), QStringList({"Global=Widget2"}));
    // combo_device is expected without a text because the bare form holds no devices; the dialog
    // fills the list later through set_devices.
    const TextRow rows[] = {
        {"cb_activate", "Activate this Target Connection"},
        {"textLabel1_3", "USB Device:"},
        {"textLabel1_2", "Script File:"},
        {"combo_device", ""},
    };
    form_test::expect_texts(&form, rows);
    form_test::expect_texts(&form, button_rows);
    EXPECT_FALSE(form.combo_device->isEditable());
    const QStringList order = {"cb_activate", "pb_select_script", "combo_device", "pb_popup_script", "le_script_file"};
    EXPECT_EQ(form_test::focus_order(&form, order), order);
    language_change_again(&form);
    // Checked after the second language change, since retranslating the form must not put an entry
    // into the device list.
    EXPECT_EQ(form.combo_device->count(), 0);
}

TEST(PacketInterfaceForms, DllFormWithItsAcceleratorAndPropertyTable)
{
    DialogDllIfSettingsBase form;
    EXPECT_EQ(form.objectName(), "DialogDllIfSettingsBase");
    EXPECT_EQ(form.windowTitle(), "DLL Interface Settings");
    form_test::expect_initial_size(&form, QSize(495, 407));
    EXPECT_EQ(tabs_of(form.tab_global), QStringList({"Global=page_global", "Properties=page_properties"}));
    const TextRow rows[] = {
        {"cb_activate", "Activate this Interface"},
        {"textLabel1_3", "DLL File:"},
        {"textLabel1_2", "Script File:"},
        {"pb_select_dll", ""},
        {"pb_popup_dll", ""},
    };
    form_test::expect_texts(&form, rows);
    form_test::expect_texts(&form, button_rows);
    // findChild matches the class as well as the object name, so another kind of table under the
    // same name would not satisfy this.
    EXPECT_NE(form.findChild<QPropertyTable *>("property_table"), nullptr);
    const QStringList order = {"cb_activate",     "le_dll_file",    "pb_popup_dll",    "pb_select_dll",
                               "pb_popup_script", "le_script_file", "pb_select_script"};
    EXPECT_EQ(form_test::focus_order(&form, order), order);
    language_change_again(&form);
    // Setting a button's text in Qt replaces its shortcut with the mnemonic of the new text. The
    // check therefore comes after the language change, which sets the texts again, and shows that
    // Alt+O is still there.
    EXPECT_EQ(form.pb_ok->shortcut(), QKeySequence("Alt+O"));
    EXPECT_TRUE(form.pb_ok->isDefault());
}

// Each address pair follows the activation and its own check box; OK
// stays off while an active interface names a file that cannot be read.
TEST(PacketInterfaceDialogs, UdpCheckBoxAndOkRules)
{
    // One dialog goes through all the rows, so a row also tests the change from the state the row
    // before it left behind, for example from a blocked OK in the fourth row to a free one in the
    // fifth.
    VyrDialogUdpSettings dialog;
    const struct
    {
        // The first four values are put into the dialog and the last three are the enabled states
        // expected from them. In the first row both address boxes are ticked but the interface is
        // inactive, so both pairs are off, while OK stays on.
        bool active, remote, local;
        const char *script;
        bool remote_on, local_on, ok_on;
    } cases[] = {
        {false, true, true, "", false, false, true},
        {true, true, false, "", true, false, true},
        {true, false, true, "", false, true, true},
        {true, false, false, "/no/such/file.sig", false, false, false},
        {false, false, false, "/no/such/file.sig", false, false, true},
    };
    for (const auto &c : cases) {
        // The states depend on the activation, the boxes and the file together, so the four
        // setters run before anything is checked; in between, the dialog holds a mixture of two
        // rows.
        dialog.set_active(c.active);
        dialog.set_remote("10.0.0.1", 9000, c.remote);
        dialog.set_local("0.0.0.0", 9001, c.local);
        dialog.set_script_file(c.script);
        EXPECT_EQ(dialog.le_remote_ip->isEnabled(), c.remote_on);
        EXPECT_EQ(dialog.le_remote_port->isEnabled(), c.remote_on);
        EXPECT_EQ(dialog.le_local_ip->isEnabled(), c.local_on);
        EXPECT_EQ(dialog.le_local_port->isEnabled(), c.local_on);
        EXPECT_EQ(dialog.pb_ok->isEnabled(), c.ok_on);
        // The script field follows the activation alone; neither the address boxes nor an
        // unreadable file changes it.
        EXPECT_EQ(dialog.le_script_file->isEnabled(), c.active);
    }
}

// Installs the dialogs before each test body, because configure reaches them through installed
// factories and changes nothing without one. The shell is new for each test and supplies the
// notification that the interfaces announce their changes on.
class PacketInterfaceConfigure : public ::testing::Test
{
protected:
    PacketInterfaceConfigure() { install_interface_dialogs(); }
    vyr_test::VyrTestShell shell;
};

// configure fills the dialog from the interface and takes it back on OK.
TEST_F(PacketInterfaceConfigure, UdpSettingsRoundTrip)
{
    // The local side is left as the constructor made it, which is why the dialog shows the local
    // port as 0 below.
    VyrUdpIf udp(&shell, &shell.notification);
    udp.set_remote("192.168.0.9", 7000, true);
    // Has to be registered before configure is called: configure does not return until the dialog
    // is closed, so the handler is what fills the dialog in and ends it with OK or Cancel.
    form_test::when_modal([](QWidget *modal) {
        // An ASSERT inside the handler returns from the handler alone; the test body goes on after
        // it.
        auto *dialog = qobject_cast<VyrDialogUdpSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->le_remote_ip->text(), "192.168.0.9");
        EXPECT_EQ(dialog->le_remote_port->text(), "7000");
        EXPECT_EQ(dialog->le_local_port->text(), "0");
        // The interface starts inactive and without a valid local port, so one click on each of
        // the two boxes switches them on, as active() and local_port_valid() show after OK.
        QTest::mouseClick(dialog->cb_activate, Qt::LeftButton);
        QTest::mouseClick(dialog->cb_local, Qt::LeftButton);
        dialog->le_local_ip->setText("127.0.0.1");
        dialog->le_local_port->setText("9000");
        save_png(dialog, "udp_settings_global");
        // Changes the page for the second picture; the settings do not depend on which page is in
        // front when OK is clicked.
        dialog->tab_global->setCurrentIndex(1);
        save_png(dialog, "udp_settings_connection");
        QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
    });
    EXPECT_TRUE(udp.configure(nullptr));
    EXPECT_TRUE(udp.active());
    EXPECT_TRUE(udp.local_port_valid());
    EXPECT_EQ(udp.local_address(), "127.0.0.1");
    EXPECT_EQ(udp.local_port(), 9000u);
    // The remote port was shown but not edited, so it has to come back from the dialog as the 7000
    // it went in with.
    EXPECT_EQ(udp.remote_port(), 7000u);

    // The Cancel path: port 1 is typed into the dialog, yet configure answers false and the
    // interface keeps 9000.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogUdpSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->le_local_port->setText("1");
        QTest::mouseClick(dialog->pb_cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(udp.configure(nullptr));
    EXPECT_EQ(udp.local_port(), 9000u);
}

// Each connection setting alone is a change; OK on the same values is none.
TEST_F(PacketInterfaceConfigure, EachUdpSettingAloneIsAChange)
{
    // A row is a label for the failure trace, one edit made while the dialog is open, and the
    // answer expected from configure.
    const struct
    {
        const char *what;
        std::function<void(VyrDialogUdpSettings *)> edit;
        bool changed;
    } cases[] = {
        {"nothing", [](VyrDialogUdpSettings *) {}, false},
        {"remote address", [](VyrDialogUdpSettings *d) { d->le_remote_ip->setText("192.168.0.10"); }, true},
        {"remote port", [](VyrDialogUdpSettings *d) { d->le_remote_port->setText("7001"); }, true},
        {"remote port used", [](VyrDialogUdpSettings *d) { d->cb_remote->setChecked(false); }, true},
        {"local address", [](VyrDialogUdpSettings *d) { d->le_local_ip->setText("127.0.0.2"); }, true},
        {"local port", [](VyrDialogUdpSettings *d) { d->le_local_port->setText("9001"); }, true},
        {"local port used", [](VyrDialogUdpSettings *d) { d->cb_local->setChecked(false); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new interface per row, so that the edits do not add up and configure compares against
        // the same starting values each time.
        VyrUdpIf udp(&shell, &shell.notification);
        udp.set_remote("192.168.0.9", 7000, true);
        // Both pairs start with their port marked as used, so unticking either box is a real
        // change and not a repetition of the state already there.
        udp.set_local("127.0.0.1", 9000, true);
        form_test::when_modal([&](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogUdpSettings *>(modal);
            ASSERT_NE(dialog, nullptr);
            c.edit(dialog);
            // The interface is never activated here, so OK is enabled by the rule for inactive
            // interfaces. The edits above still work, since setText and setChecked act on disabled
            // widgets too.
            QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
        });
        EXPECT_EQ(udp.configure(nullptr), c.changed);
    }
}

// OK on a dialog that leaves a compiled script as it is does not compile it
// again: its variables keep their values.
TEST_F(PacketInterfaceConfigure, AnUnchangedScriptIsNotCompiledAgain)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("udp.vys"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("variables { int kept; }\n");
    // Closing flushes the buffered text to disk; without it the compiler could find an empty file
    // and there would be no variable to look up.
    file.close();
    VyrUdpIf udp(&shell, &shell.notification);
    udp.set_script_file(script);
    // Compiles the script before the dialog opens, so that there is a runtime whose data a second
    // compilation would replace.
    ASSERT_EQ(udp.sclib_init(), 0);
    // Looks the variable up from the start on each call: runtime, symbol table, then the machine's
    // data. A pointer kept from before configure could be stale if the script had been compiled
    // again. Null means that there is no runtime or no such variable.
    const auto kept = [&udp]() -> int32_t * {
        VyrScriptRuntime *runtime = VyrScriptRuntime::of(&udp);
        ScriptSymbol *symbol = runtime ? runtime->symbols()->find("kept", 0) : nullptr;
        // The kind is checked before the cast below, because a symbol of another kind is not a
        // ScriptVariable and has no address to read.
        if (!symbol || symbol->kind() != SYMBOL_VARIABLE)
            return nullptr;
        return reinterpret_cast<int32_t *>(runtime->machine()->data_pointer(
            int32_t(static_cast<ScriptVariable *>(symbol)->address), int32_t(sizeof(int32_t))));
    };
    ASSERT_NE(kept(), nullptr);
    *kept() = 7;
    form_test::when_modal([](QWidget *modal) {
        QTest::mouseClick(qobject_cast<VyrDialogUdpSettings *>(modal)->pb_ok, Qt::LeftButton);
    });
    EXPECT_FALSE(udp.configure(nullptr));
    ASSERT_NE(kept(), nullptr);
    // The 7 was written past the script, straight into its data, so it can still be read only if
    // configure left that data in place.
    EXPECT_EQ(*kept(), 7);
}

// The devices alpha and beta of the bulk library's socket backend: sockets
// that listen in a runtime directory of their own.
class UsbDevices
{
public:
    // Prepares the environment, the library directory and the listening sockets, so an object of
    // this class has to exist before an interface asks the library for its devices. The
    // environment belongs to the whole process.
    UsbDevices()
    {
        setenv("VRBUS_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
        setenv("VYR_BULKUSB_DEVICES", "alpha,beta", 1);
        BulkUsbDriver::set_library_directory(vyr_test::bin_dir());
        for (const char *name : {"alpha", "beta"}) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The file name is "bulkusb-" and the device name, so alpha listens at "bulkusb-alpha"
            // inside the runtime directory.
            const QByteArray path = (runtime.path() + "/bulkusb-" + name).toLocal8Bit();
            // The added byte copies the terminating null that QByteArray keeps behind its data.
            // The path and that byte have to fit into sun_path.
            std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
            // EXPECT and not ASSERT, because ASSERT returns from the function and googletest does
            // not allow that in a constructor.
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ::listen(fd, 1);
            // Kept open until the destructor, since closing a descriptor ends the listening on its
            // socket.
            sockets.push_back(fd);
        }
    }
    // The sockets are closed in the body, before the members are destroyed, so the temporary
    // directory is removed after they are.
    ~UsbDevices()
    {
        for (int fd : sockets)
            ::close(fd);
        unsetenv("VYR_BULKUSB_DEVICES");
        BulkUsbDriver::set_library_directory(QString());
    }
    // Public because the tests put their script files into the same directory, which then
    // disappears together with the sockets.
    QTemporaryDir runtime;

private:
    std::vector<int> sockets;
};

// The combo box lists the library's devices with the current one selected;
// the chosen text becomes the device name.
TEST_F(PacketInterfaceConfigure, UsbDeviceList)
{
    UsbDevices devices;
    QTemporaryDir &runtime = devices.runtime;
    {
        VyrUsbIf usb(&shell, &shell.notification);
        // The second device on purpose: if the dialog ignored the stored name, the combo box would
        // stand on alpha and the check of the current text would fail.
        usb.set_device_name("beta");
        form_test::when_modal([](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogUsbSettings *>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(form_test::text_of(dialog->combo_device), "alpha|beta");
            EXPECT_EQ(dialog->combo_device->currentText(), "beta");
            dialog->combo_device->setCurrentIndex(0);
            QTest::mouseClick(dialog->cb_activate, Qt::LeftButton);
            save_png(dialog, "usb_settings");
            QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
        });
        EXPECT_TRUE(usb.configure(nullptr));
        EXPECT_EQ(usb.device_name(), "alpha");
        EXPECT_TRUE(usb.active());
        // The device alone, and the script file alone, are a change.
        form_test::when_modal([](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogUsbSettings *>(modal);
            ASSERT_NE(dialog, nullptr);
            // Back to beta and nothing else, so the true from configure comes from the device
            // alone.
            dialog->combo_device->setCurrentIndex(1);
            QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
        });
        EXPECT_TRUE(usb.configure(nullptr));
        EXPECT_EQ(usb.device_name(), "beta");
        // Written and closed before the dialog opens, as the interface is active by now and takes
        // the path on OK.
        const QString script = runtime.filePath(QStringLiteral("usb.vys"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("variables\n{\n  int a;\n}\n");
        file.close();
        form_test::when_modal([&script](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogUsbSettings *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->le_script_file->setText(script);
            QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
        });
        EXPECT_TRUE(usb.configure(nullptr));
        EXPECT_EQ(usb.script_file(), script);
        // The same values again are no change and tell no window; Cancel keeps all.
        QSignalSpy announced(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);
        form_test::when_modal([](QWidget *modal) {
            QTest::mouseClick(qobject_cast<VyrDialogUsbSettings *>(modal)->pb_ok, Qt::LeftButton);
        });
        EXPECT_FALSE(usb.configure(nullptr));
        EXPECT_EQ(announced.count(), 0);
        form_test::when_modal([](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogUsbSettings *>(modal);
            ASSERT_NE(dialog, nullptr);
            // Picks alpha before cancelling, so the device name can stay beta only if the dialog's
            // choice is dropped.
            dialog->combo_device->setCurrentIndex(0);
            QTest::mouseClick(dialog->pb_cancel, Qt::LeftButton);
        });
        EXPECT_FALSE(usb.configure(nullptr));
        EXPECT_EQ(usb.device_name(), "beta");
    }
}

// The dialog shows the interface's activation. Each setting alone is a
// change, announced once (an interface without notification takes it all
// the same); OK on the same values is none.
TEST_F(PacketInterfaceConfigure, EachUsbSettingAloneIsAChange)
{
    UsbDevices devices;
    const QString script = devices.runtime.filePath(QStringLiteral("usb.vys"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("variables { int a; }\n");
    file.close();
    const struct
    {
        const char *what;
        std::function<void(VyrDialogUsbSettings *)> edit;
        bool changed;
    } cases[] = {
        {"nothing", [](VyrDialogUsbSettings *) {}, false},
        {"device", [](VyrDialogUsbSettings *d) { d->combo_device->setCurrentIndex(0); }, true},
        {"activation", [](VyrDialogUsbSettings *d) { d->cb_activate->setChecked(false); }, true},
        {"script file", [&script](VyrDialogUsbSettings *d) { d->le_script_file->setText(script); }, true},
    };
    // Four edits, each with and without a notification object, make eight runs; the answer of
    // configure must not depend on the notification.
    for (const auto &c : cases)
        for (const bool notified : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (notified ? "" : ", without notification"));
            VyrUsbIf usb(&shell, notified ? &shell.notification : nullptr);
            usb.set_device_name("beta");
            // Active from the start, so that unticking the box in the "activation" row is a
            // change; the handler first checks that the dialog shows it.
            usb.set_active(true);
            // Listens on the shell's notification even when the interface was given none; in that
            // case the count has to stay 0.
            QSignalSpy announced(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);
            form_test::when_modal([&c](QWidget *modal) {
                auto *dialog = qobject_cast<VyrDialogUsbSettings *>(modal);
                ASSERT_NE(dialog, nullptr);
                EXPECT_TRUE(dialog->cb_activate->isChecked());
                c.edit(dialog);
                QTest::mouseClick(dialog->pb_ok, Qt::LeftButton);
            });
            EXPECT_EQ(usb.configure(nullptr), c.changed);
            // The && binds tighter than the conditional operator, so one announcement is expected
            // when there is a notification and a change, and none in the other three combinations.
            EXPECT_EQ(announced.count(), notified && c.changed ? 1 : 0);
            // The activation row is the one that ends inactive. The label goes into a std::string
            // so that the texts are compared and not their addresses.
            EXPECT_EQ(usb.active(), std::string(c.what) != "activation");
        }
}

// Without a settings dialog (a program without windows installs none)
// configure changes nothing and says so.
TEST(PacketInterfaceDialogs, WithoutADialogUsbConfigureChangesNothing)
{
    vyr_test::VyrTestShell shell;
    // The factory is shared by the whole program. This test stays off the fixture, whose
    // constructor would install the dialogs, and puts them back at its end for the tests that
    // follow.
    set_usb_settings_dialog_factory(nullptr);
    VyrUsbIf usb(&shell, &shell.notification);
    usb.set_device_name("beta");
    EXPECT_FALSE(usb.configure(nullptr));
    EXPECT_EQ(usb.device_name(), "beta");
    install_interface_dialogs();
}

// Ticking the box enables the script field, Help asks for the dialog's own
// page, and the script button's menu works on the script field.
template <class Dialog>
void expect_activation_help_and_script_menu(const char *page)
{
    // The three dialogs run through the same lines, so the page name in the trace tells which of
    // them failed.
    SCOPED_TRACE(page);
    Dialog dialog;
    dialog.cb_activate->click();
    EXPECT_TRUE(dialog.le_script_file->isEnabled());
    QStringList pages;
    QObject::connect(&dialog, &Dialog::activate_help_context, [&pages](const QString &key) { pages << key; });
    dialog.pb_help->click();
    // Comparing the whole list also catches a second request from one click.
    EXPECT_EQ(pages, QStringList({page}));
    dialog.set_script_file("/no/such.vys");
    // Armed before the click because the menu opens during it; the entry named "Clear" is the one
    // to choose.
    when_popup("Clear");
    dialog.pb_popup_script->click();
    EXPECT_EQ(dialog.le_script_file->text(), QString());
}

TEST(PacketInterfaceDialogs, ActivationHelpAndScriptMenu)
{
    expect_activation_help_and_script_menu<VyrDialogUdpSettings>("UdpSettingsDialog");
    expect_activation_help_and_script_menu<VyrDialogUsbSettings>("UsbSettingsDialog");
    expect_activation_help_and_script_menu<VyrDialogDllIfSettings>("DllSettingsDialog");
}

// A stored device that is not plugged in leaves the first device chosen.
TEST(PacketInterfaceDialogs, AMissingUsbDeviceLeavesTheFirstChosen)
{
    VyrDialogUsbSettings dialog;
    dialog.set_devices({"alpha", "beta"}, "gamma");
    EXPECT_EQ(dialog.device_name(), QString("alpha"));
    // The same dialog takes a second list, which shows that the first device is a fallback and not
    // a fixed choice.
    dialog.set_devices({"alpha", "beta"}, "beta");
    EXPECT_EQ(dialog.device_name(), QString("beta"));
}

// A script file typed alone is checked for OK at once.
TEST(PacketInterfaceDialogs, AScriptFileTypedAloneIsCheckedForOk)
{
    VyrDialogDllIfSettings dialog;
    // An inactive interface leaves OK on whatever the file is, so the dialog has to be active for
    // the check to show. With no file named yet, OK is still on.
    dialog.set_active(true);
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    // Typing is imitated with setText and no other setter follows, so the rule has to react to the
    // change of the field itself.
    dialog.le_script_file->setText("/no/such.sig");
    EXPECT_FALSE(dialog.pb_ok->isEnabled());
}

// The plug-in dialog's library button has the same menu for the library field.
TEST(PacketInterfaceDialogs, TheLibraryMenuWorksOnTheLibraryField)
{
    VyrDialogDllIfSettings dialog;
    // click() has no effect on a disabled button, so the dialog is made active before its menu
    // button is used.
    dialog.set_active(true);
    dialog.set_dll_name("/no/such.so");
    when_popup("Clear");
    dialog.pb_popup_dll->click();
    EXPECT_EQ(dialog.le_dll_file->text(), QString());
}

TEST(PacketInterfaceForms, DllRenderOnce)
{
    DialogDllIfSettingsBase form;
    form.show();
    save_png(&form, "dll_settings");
    // Grabbing renders the form in memory, so the test checks something even when no directory for
    // pictures is set.
    EXPECT_FALSE(form.grab().isNull());
}
