// The settings of the serial interfaces: their configuration groups (new
// interfaces and missing keys, the older script key, the byte order, a round
// trip through a configuration file) and their settings dialog in both
// shapes, with the values its lists cannot show, the OK rule, the error box
// of a file that cannot be read and the "Edit" entries.
#include "core/vyr_signal_if_type.h"
#include "interfaces/serial/vyr_controller.h"
#include "interfaces/serial/vyr_raw_serial.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_serial_settings.h"
#include "platform/serial_port.h"
#include "settings/qtb_config.h"
#include "tests/app/form_test_support.h"
#include "tests/app/popup_menu.h"
#include "vyr_test_shell.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The tests create the serial interfaces by type name and check them through their getters. The
// configuration tests fill a QtbConfigGroup, build an interface from it and in some cases carry it
// on through write_configuration(), a file and a second QtbConfig. The dialog tests either drive a
// VyrDialogSerialSettings directly or call configure(), which blocks until its modal dialog
// closes, so the callback that operates the dialog must be handed to when_modal() beforehand. The
// fixture installs the dialogs and resets the global file chooser and program starter after each
// test.
template <class Interface> std::unique_ptr<Interface> made(const char *type, QtbConfigGroup *group)
{
    // A null group makes a new interface, while a group, even an empty one, makes a stored one;
    // the two cases have different defaults. The last argument is the notification object, which
    // these tests do without.
    std::unique_ptr<VyrSignalIf> signal_if = create_signal_if(type, group, nullptr, nullptr);
    auto *typed = dynamic_cast<Interface *>(signal_if.get());
    EXPECT_NE(typed, nullptr);
    // The base pointer gives up the object before the typed pointer takes it over; with both
    // holding it, it would be deleted twice.
    signal_if.release();
    return std::unique_ptr<Interface>(typed);
}

// For the controller, no group at all means 19200 baud with echo on, and a group without the keys
// means 9600 with echo off. The raw interface uses 19200 in both cases, so the two types must not
// share one fallback for a missing bit rate.
TEST(SerialConfiguration, NewInterfacesAndMissingKeysHaveTheirOwnDefaults)
{
    auto fresh = made<VyrController>("Serial", nullptr);
    EXPECT_EQ(fresh->line_settings().bitrate, 19200u);
    EXPECT_TRUE(fresh->kline_echo());
    // An empty group stands for a stored interface whose keys are all missing.
    QtbConfigGroup empty;
    auto stored = made<VyrController>("Serial", &empty);
    EXPECT_EQ(stored->line_settings().bitrate, 9600u);
    EXPECT_FALSE(stored->kline_echo());
    // Both controllers are looked at through their common base, since port, stop bits, character
    // size and parity do not depend on whether a group was given.
    for (VyrSerialInterface *serial : std::initializer_list<VyrSerialInterface *>{fresh.get(), stored.get()}) {
        EXPECT_EQ(serial->port_name(), proposed_serial_port());
        EXPECT_EQ(serial->line_settings().stop_bits, 1u);
        EXPECT_EQ(serial->line_settings().char_size, 8u);
        EXPECT_EQ(serial->line_settings().parity, 0u);
    }
    EXPECT_EQ(stored->byte_order(), VyrController::intel);

    auto raw_fresh = made<VyrRawSerial>("RawSerial", nullptr);
    auto raw_stored = made<VyrRawSerial>("RawSerial", &empty);
    EXPECT_EQ(raw_fresh->line_settings().bitrate, 19200u);
    EXPECT_EQ(raw_stored->line_settings().bitrate, 19200u);
    EXPECT_EQ(raw_stored->port_name(), proposed_serial_port());
    EXPECT_EQ(raw_fresh->port_name(), proposed_serial_port());
}

// A new interface proposes the first USB or ACM port the system has, or no
// port at all: never a built-in name or a port such as ttyS0 that may be
// anything.
TEST(SerialConfiguration, ANewInterfaceProposesTheFirstUsbOrAcmPortOrNone)
{
    // The third case lists ttyACM1 before ttyACM0 and still expects ttyACM0, so the choice goes by
    // name and not by the order of creation. In the fourth, ttyUSB1 wins although ttyACM0 sorts
    // before it: a USB port goes before an ACM port, and the lowest name decides among the USB
    // ports.
    const struct
    {
        std::vector<const char *> devices;
        const char *proposed;
    } cases[] = {
        {{}, ""},
        {{"ttyS0", "ttyS1", "null"}, ""},
        {{"ttyS0", "ttyACM1", "ttyACM0"}, "ttyACM0"},
        {{"ttyACM0", "ttyUSB3", "ttyUSB1", "ttyS0"}, "ttyUSB1"},
    };
    for (const auto &c : cases) {
        // Empty files in a directory of their own take the place of the device nodes, so the
        // result does not depend on the ports of the machine running the test.
        QTemporaryDir dev;
        ASSERT_TRUE(dev.isValid());
        for (const char *name : c.devices) {
            QFile file(dev.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name;
        }
        // An empty name in the table means that no port is proposed. Null and empty QStrings
        // compare equal, so either form of "none" passes.
        const QString expected = *c.proposed ? dev.filePath(c.proposed) : QString();
        EXPECT_EQ(proposed_serial_port(dev.path().toStdString()), expected) << c.proposed;
    }
    // Without an argument the function looks at the real system, whose ports are unknown here, so
    // only the built-in name can be ruled out.
    EXPECT_NE(proposed_serial_port(), QString("COM1"));
}

// The byte order text is matched with its case: "Motorola" alone selects motorola, while
// "motorola" and the empty text fall back to intel.
TEST(SerialConfiguration, TheOlderScriptKeyAndTheByteOrderText)
{
    struct Case
    {
        const char *byteorder;
        VyrController::ByteOrder order;
    } cases[] = {{"Motorola", VyrController::motorola},
                 {"Intel", VyrController::intel},
                 {"motorola", VyrController::intel},
                 {"", VyrController::intel}};
    for (const Case &c : cases) {
        QtbConfigGroup group;
        group.write_string("byteorder", c.byteorder);
        // The text holds a single backslash, and the getter is expected to return it as a forward
        // slash, so paths stored with Windows separators still work.
        group.write_string("signal_file", "scripts\\old.sig");
        auto target = made<VyrController>("Serial", &group);
        EXPECT_EQ(target->byte_order(), c.order) << c.byteorder;
        EXPECT_EQ(target->script_file(), QString("scripts/old.sig"));
    }
    // With both keys present script_file wins; signal_file counts only where script_file is
    // missing, as in the group after this one.
    QtbConfigGroup group;
    group.write_string("script_file", "new.vys");
    group.write_string("signal_file", "old.sig");
    EXPECT_EQ(made<VyrRawSerial>("RawSerial", &group)->script_file(), QString("new.vys"));
    QtbConfigGroup older;
    older.write_string("signal_file", "old.sig");
    EXPECT_EQ(made<VyrRawSerial>("RawSerial", &older)->script_file(), QString("old.sig"));
}

TEST(SerialConfiguration, BothInterfacesComeBackFromAConfigurationFile)
{
    QTemporaryDir dir;
    QtbConfig config;
    {
        // This group and the interfaces made from it are gone at the end of the block, so what is
        // checked later can only have come through the configuration.
        QtbConfigGroup group;
        group.write_string("name", "Board 7");
        group.write_bool("active", true);
        group.write_string("port", "ttyUSB3");
        // The line settings, the echo and the byte order all differ from the defaults for missing
        // keys. A key lost on the way would therefore show up as 9600, 0, 1, 8, false or intel
        // instead of passing unnoticed.
        group.write_int("bitrate", 57600);
        group.write_int("parity", 2);
        group.write_int("stopbits", 15);
        group.write_int("charsize", 7);
        group.write_bool("use_kline", true);
        group.write_string("byteorder", "Motorola");
        group.write_string("db_file", "target.sdb");
        group.write_string("map_file", "target.map");
        group.write_string("script_file", "target.vys");
        // The order of these two writes fixes the order of the groups in the file: first_group()
        // below is the controller's and next_group() the raw interface's.
        made<VyrController>("Serial", &group)->write_configuration(config);
        made<VyrRawSerial>("RawSerial", &group)->write_configuration(config);
    }
    const QString path = dir.filePath("serial.vyr");
    ASSERT_EQ(config.write_file(path), 0);
    QtbConfig read(path);
    ASSERT_EQ(read.read(), 0);

    QtbConfigGroup *target_group = read.first_group();
    ASSERT_NE(target_group, nullptr);
    QStringList keys;
    // The value pointer and current_name() move together: the name belongs to the value that
    // first_value() or next_value() has just returned. Values without a name are skipped.
    for (QtbConfigValue *value = target_group->first_value(); value; value = target_group->next_value())
        if (const char *name = target_group->current_name())
            keys << name;
    // indexOf() gives -1 for a missing key, so the test stops here rather than comparing a
    // meaningless tail.
    const int port_at = keys.indexOf("port");
    ASSERT_GE(port_at, 0);
    // Only the keys from "port" onwards are compared, which leaves out those written before it.
    // The comparison fixes their order too, including the _utf8 key that directly follows each
    // file key.
    EXPECT_EQ(keys.mid(port_at),
              QStringList({"port", "bitrate", "parity", "stopbits", "charsize", "use_kline", "byteorder", "script_file",
                           "script_file_utf8", "db_file", "db_file_utf8", "map_file", "map_file_utf8"}));

    auto target = made<VyrController>("Serial", target_group);
    EXPECT_EQ(target->name(), "Board 7");
    EXPECT_TRUE(target->active());
    EXPECT_EQ(target->port_name(), QString("ttyUSB3"));
    EXPECT_EQ(target->line_settings().bitrate, 57600u);
    EXPECT_EQ(target->line_settings().parity, 2u);
    EXPECT_EQ(target->line_settings().stop_bits, 15u);
    EXPECT_EQ(target->line_settings().char_size, 7u);
    EXPECT_TRUE(target->kline_echo());
    EXPECT_EQ(target->byte_order(), VyrController::motorola);
    EXPECT_EQ(target->db_file(), QString("target.sdb"));
    EXPECT_EQ(target->map_file(), QString("target.map"));
    // next_group() continues from the position first_group() left in the configuration, so it must
    // come after that call and must run only once to land on the second group.
    auto raw = made<VyrRawSerial>("RawSerial", read.next_group());
    EXPECT_EQ(raw->port_name(), QString("ttyUSB3"));
    EXPECT_EQ(raw->line_settings().stop_bits, 15u);
    EXPECT_EQ(target->script_file(), QString("target.vys"));
    EXPECT_EQ(raw->script_file(), QString("target.vys"));
}

// Each test gets a fresh fixture, and with it a temporary directory of its own holding one script
// file that can be read.
class SerialDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This must come before any call of configure(), as the tests using it expect a
        // VyrDialogSerialSettings to appear.
        install_interface_dialogs();
        QFile file(readable_script);
        // Opening for writing creates the file, and the QFile closes it at the end of SetUp(). It
        // stays empty, since the dialog's OK rule asks only whether it can be read. A failure here
        // keeps the test body from running.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        // The installed callbacks capture local variables of the test by reference. Left in place,
        // they would refer to variables that no longer exist when a later test opens a chooser or
        // starts a program.
        set_interface_file_chooser({});
        set_program_starter({});
    }

    QTemporaryDir dir;
    // The initialiser uses dir, so dir must stay declared before this member.
    const QString readable_script = dir.filePath("target.vys");
};

// Three setters replace a value out of range by a default: parity 3 becomes none, 0 stop bits
// become one and 9 bits become 8. The connection type and the byte order do not; a 7 there matches
// no button.
TEST_F(SerialDialog, ValuesOutOfRangeShowAsThePartSaysAndUnlistedOnesAreKept)
{
    VyrDialogSerialSettings dialog;
    // The number of ports depends on the machine, so the checks below count from this start value.
    const int listed_ports = dialog.cbox_port->count();
    dialog.set_parity(3);
    dialog.set_stopbits(0);
    dialog.set_charsize(9);
    EXPECT_TRUE(dialog.rb_par_none->isChecked());
    EXPECT_TRUE(dialog.rb_sb_one->isChecked());
    EXPECT_TRUE(dialog.rb_cs_8->isChecked());
    EXPECT_EQ(dialog.parity(), 0);
    EXPECT_EQ(dialog.stopbits(), 1);
    EXPECT_EQ(dialog.charsize(), 8);
    dialog.set_connection_type(7);
    dialog.set_byte_order(7);
    EXPECT_FALSE(dialog.rb_ct_rs232->isChecked() || dialog.rb_ct_kline->isChecked());
    // The getter derives its result from the Intel button alone: 0 when it is checked and 1
    // otherwise, so an unknown order reads as 1.
    EXPECT_EQ(dialog.byte_order(), 1); // Intel is not checked

    // No port chosen: none of the listed ones is proposed.
    dialog.set_port(QString());
    EXPECT_EQ(dialog.port(), QString());

    dialog.set_port("ttyUSB0");
    dialog.set_bitrate(250000);
    dialog.set_stopbits(15);
    EXPECT_EQ(dialog.port(), QString("ttyUSB0"));
    EXPECT_EQ(dialog.cbox_port->count(), listed_ports + 1);
    EXPECT_EQ(dialog.bitrate(), 250000);
    // One and a half stop bits, stored as 15, have no button. The dialog keeps the number and
    // shows "One", so the getter and the checked button differ here on purpose.
    EXPECT_EQ(dialog.stopbits(), 15);
    EXPECT_TRUE(dialog.rb_sb_one->isChecked());
    // Setting the same unlisted port again must find the item added the first time, not append a
    // second one.
    dialog.set_port("ttyUSB0");
    EXPECT_EQ(dialog.cbox_port->count(), listed_ports + 1);
    // Touching the stop-bit group gives up the kept 1.5.
    dialog.set_active(true);
    // "One" is already checked, so this click changes no button state, and yet it must drop the
    // kept 15: a click counts as the user's choice. The dialog has to be active first, because
    // click() does nothing on a disabled button.
    dialog.rb_sb_one->click();
    EXPECT_EQ(dialog.stopbits(), 1);
    dialog.set_stopbits(15);
    dialog.rb_sb_two->click();
    EXPECT_EQ(dialog.stopbits(), 2);
}

TEST_F(SerialDialog, ThePortListHoldsTheSystemsPortsAndATypedPathIsKeptThroughSaveAndLoad)
{
    QTemporaryDir dir;
    QtbConfigGroup group;
    group.write_string("port", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    auto raw = made<VyrRawSerial>("RawSerial", &group);
    const QString typed = "/dev/pts/17";
    // The callback captures by reference, which holds because configure() returns only after the
    // dialog has closed, while these locals still exist.
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        QStringList listed;
        for (int i = 0; i < dialog->cbox_port->count(); ++i)
            listed << dialog->cbox_port->itemText(i);
        // The expected list comes from the same system query instead of fixed names, so the test
        // holds on machines with and without serial ports.
        QStringList system_ports;
        for (const std::string &path : platform::serial_port_paths())
            system_ports << QString::fromStdString(path);
        // The configured path is kept as an added item.
        EXPECT_EQ(listed, system_ports + QStringList{"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"});
        EXPECT_EQ(dialog->port(), listed.last());
        // lineEdit() is null for a combo box that is not editable, and the typing below needs one.
        ASSERT_TRUE(dialog->cbox_port->isEditable());
        dialog->tab_global->setCurrentIndex(1);
        dialog->cb_activate->click();
        // With the whole text selected, the first key typed replaces the configured path instead
        // of adding to it.
        dialog->cbox_port->lineEdit()->selectAll();
        QTest::keyClicks(dialog->cbox_port->lineEdit(), typed);
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(raw->configure(nullptr));
    EXPECT_EQ(raw->port_name(), typed);

    QtbConfig config;
    raw->write_configuration(config);
    const QString path = dir.filePath("typed.vyr");
    ASSERT_EQ(config.write_file(path), 0);
    QtbConfig read(path);
    ASSERT_EQ(read.read(), 0);
    // A new interface is built from the file that was read back, so the typed path has to survive
    // both the writing and the reading.
    EXPECT_EQ(made<VyrRawSerial>("RawSerial", read.first_group())->port_name(), typed);
}

TEST_F(SerialDialog, ABitRateOutsideTheListCanBeTypedAndAnEmptiedOneKeepsTheRate)
{
    QtbConfigGroup group;
    auto raw = made<VyrRawSerial>("RawSerial", &group);
    // Opens the settings of the same interface once, types the rate over the old one and confirms
    // with OK. The three calls build on each other, since each dialog starts from what the one
    // before it stored.
    auto type_rate = [&](const QString &rate) {
        form_test::when_modal([&](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
            dialog->tab_global->setCurrentIndex(1);
            // Only the first call should find the box unchecked. A plain click in the later calls
            // would switch the interface off again.
            if (!dialog->cb_activate->isChecked())
                dialog->cb_activate->click();
            QLineEdit *field = dialog->cbox_bitrate->lineEdit();
            EXPECT_NE(field, nullptr) << "the bit rate cannot be typed";
            // A missing field is reported without leaving the callback, so that OK is still
            // clicked below; otherwise the dialog would stay open and configure() would not
            // return.
            if (field) {
                // Typing over the whole text; an empty text empties the field.
                field->selectAll();
                // The selection is deleted with a key of its own because an empty rate makes
                // keyClicks() send nothing, which would leave the old number in the field.
                QTest::keyClick(field, Qt::Key_Delete);
                QTest::keyClicks(field, rate);
            }
            dialog->pb_ok->click();
        });
        // The result is not checked here, since it is false when the dialog changes nothing, as
        // may happen with the emptied field.
        raw->configure(nullptr);
    };
    // 10400 is not among the ten rates of the list. The emptied field then leaves it as it was,
    // and of "-9x" only the 9 gets into the field.
    type_rate("10400");
    EXPECT_EQ(raw->line_settings().bitrate, 10400u);
    type_rate("");
    EXPECT_EQ(raw->line_settings().bitrate, 10400u);
    type_rate("-9x"); // the field takes digits only
    EXPECT_EQ(raw->line_settings().bitrate, 9u);
}

TEST_F(SerialDialog, HelpAsksForItsPage)
{
    VyrDialogSerialSettings dialog;
    QStringList pages;
    // The dialog does not show the help itself; it emits the name of the page, and whoever is
    // connected opens it.
    QObject::connect(&dialog, &VyrDialogSerialSettings::activate_help_context,
                     [&pages](const QString &page) { pages << page; });
    dialog.pb_help->click();
    EXPECT_EQ(pages, QStringList({"SerialSettingsDialog"}));
}

// OK is blocked only by the combination of an active interface and a script name that cannot be
// read. The steps change one of the two at a time, and an empty name counts as having no script,
// which is allowed.
TEST_F(SerialDialog, OkNeedsAReadableScriptOnlyWhileActive)
{
    VyrDialogSerialSettings dialog;
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    EXPECT_FALSE(dialog.gb_parity->isEnabled());
    dialog.set_script_file(dir.filePath("missing.vys"));
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    // The script name was set while the dialog was inactive, so switching it on must check the
    // name again, not only a later change of the name.
    dialog.set_active(true);
    EXPECT_FALSE(dialog.pb_ok->isEnabled());
    EXPECT_TRUE(dialog.gb_parity->isEnabled());
    EXPECT_TRUE(dialog.le_map_file->isEnabled());
    dialog.set_script_file(readable_script);
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    dialog.set_script_file(QString());
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    dialog.set_script_file(dir.filePath("missing.vys"));
    dialog.cb_activate->click(); // off: OK even with a missing script
    EXPECT_TRUE(dialog.pb_ok->isEnabled());
    // Switching the interface off disables the file buttons as well, while OK remains available to
    // store that state.
    EXPECT_FALSE(dialog.pb_popup_script->isEnabled());
}

TEST_F(SerialDialog, AFileThatCannotBeReadIsRefusedWithAnErrorBox)
{
    QStringList asked;
    const QString missing = dir.filePath("gone.sdb");
    // This replaces the file dialog and notes each request's caption and filter.
    set_interface_file_chooser([&](QWidget *parent, const QString &caption, const QString &, const QString &filter) {
        EXPECT_EQ(parent, nullptr);
        asked << caption + " | " + filter;
        // The request has already been added to the list, so a size of 1 means the first one. That
        // one gets the missing file, and the later ones get the script that can be read.
        return asked.size() == 1 ? missing : readable_script;
    });
    VyrDialogSerialSettings dialog;
    dialog.set_active(true);
    QString box_text;
    // The error box is modal and blocks the click on the select button, so its answer must be in
    // place before that click. Enter closes it.
    form_test::when_modal([&](QWidget *box) {
        EXPECT_EQ(box->windowTitle(), QString("Error"));
        box_text = qobject_cast<QMessageBox *>(box)->text();
        QTest::keyClick(box, Qt::Key_Enter);
    });
    dialog.pb_select_db_file->click();
    EXPECT_EQ(box_text, "Unable to open file `" + missing + "` for reading !\n");
    // The refused name must not reach the field; the choice is checked before it is taken over.
    EXPECT_TRUE(dialog.db_file().isEmpty());
    dialog.pb_select_script_file->click();
    EXPECT_EQ(dialog.script_file(), readable_script); // as chosen, not made relative
    dialog.pb_select_map_file->click();
    EXPECT_EQ(asked,
              QStringList({"Select Signal Database File | Signal files (*.sdb);;All files (*)",
                           "Select Signal File | Signal files (*.sig);;All files (*)",
                           "Select Map File | Map files (*.map);;All files (*)"}));
}

// A chooser left with Cancel keeps the field and shows no box.
TEST_F(SerialDialog, ACancelledChooserKeepsTheField)
{
    // An empty string is what a chooser returns when it is left with Cancel.
    set_interface_file_chooser([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    VyrDialogSerialSettings dialog;
    dialog.set_active(true);
    dialog.set_db_file("target.sdb");
    QString box;
    QTimer answer; // gone with the test, so it cannot fire in a later one
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&box] {
        // An unexpected box is noted and closed, so the test fails on the comparison below instead
        // of hanging in the box's event loop.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            box = modal->windowTitle();
            QTest::keyClick(modal, Qt::Key_Enter);
        }
    });
    // A timer of 0 ms fires as soon as an event loop runs: that of the box, if one opens during
    // the click, or else the processEvents() call after it, which then finds no modal widget.
    answer.start(0);
    dialog.pb_select_db_file->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(box, QString());
    EXPECT_EQ(dialog.db_file(), QString("target.sdb"));
}

// Each file's menu button opens the menu of its own field.
TEST_F(SerialDialog, EachMenuButtonWorksOnItsOwnField)
{
    using Base = DialogTargetSettingsBase;
    // Pointers to members let the table name the widgets before a dialog exists; each is applied
    // to the dialog of its own round.
    const struct
    {
        QPushButton *Base::*button;
        QLineEdit *Base::*field;
    } cases[] = {{&Base::pb_popup_script, &Base::le_script_file},
                 {&Base::pb_popup_db, &Base::le_db_file},
                 {&Base::pb_popup_map, &Base::le_map_file}};
    for (const auto &c : cases) {
        // A new dialog for each round, because the round before has emptied one of the fields.
        VyrDialogSerialSettings dialog;
        dialog.set_active(true);
        dialog.set_script_file(readable_script);
        dialog.set_db_file("target.sdb");
        dialog.set_map_file("target.map");
        SCOPED_TRACE((dialog.*c.button)->objectName().toStdString());
        // The menu runs inside the click on the button, so the choice of its entry has to be
        // prepared first.
        when_popup("Clear");
        (dialog.*c.button)->click();
        // The comparison covers both directions: the button's own field must be empty and the
        // other two must still hold their text.
        for (QLineEdit *field : {dialog.le_script_file, dialog.le_db_file, dialog.le_map_file})
            EXPECT_EQ(field->text().isEmpty(), field == dialog.*c.field) << field->objectName().toStdString();
    }
}

// Each bits-per-char button gives its size, and a stored size checks its button.
TEST_F(SerialDialog, EachCharSizeButtonGivesItsSize)
{
    using Base = DialogTargetSettingsBase;
    const struct
    {
        QRadioButton *Base::*button;
        int size;
    } cases[] = {{&Base::rb_cs_5, 5}, {&Base::rb_cs_6, 6}, {&Base::rb_cs_7, 7}, {&Base::rb_cs_8, 8}};
    VyrDialogSerialSettings dialog;
    dialog.set_active(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        (dialog.*c.button)->click();
        EXPECT_EQ(dialog.charsize(), c.size);
        // The click above has already checked the button, so another size is set in between: 5 for
        // the case of 8, and 8 for the others. Only then does the last call prove that it checks
        // the button itself.
        dialog.set_charsize(c.size == 8 ? 5 : 8);
        dialog.set_charsize(c.size);
        EXPECT_TRUE((dialog.*c.button)->isChecked());
    }
}

// The fields hold relative names, but the programs are given absolute paths, with the current
// directory as working directory.
TEST_F(SerialDialog, EditStartsTheEditorOrTheDatabaseProgramAndTheMapHasNoEdit)
{
    QStringList started;
    set_program_starter([&](const QString &program, const QStringList &arguments, const QString &directory) {
        // Only the last part of the program path is kept, so the expectation does not depend on
        // where the programs lie. An entry reads as program, arguments, "in" and directory.
        started << program.section('/', -1) + " " + arguments.join(' ') + " in " + directory;
        // Returning true reports a successful start, so the database entry has no reason to try a
        // second program.
        return true;
    });
    VyrDialogSerialSettings dialog;
    dialog.set_script_file("target.vys");
    dialog.set_db_file("target.sdb");
    dialog.set_map_file("target.map");
    const QString here = QDir::currentPath();
    // The caller owns the menus that these methods make. They are never shown; the actions are
    // found by object name and triggered directly.
    std::unique_ptr<QMenu> script_menu(dialog.make_script_menu());
    script_menu->findChild<QAction *>("action_edit")->trigger();
    std::unique_ptr<QMenu> db_menu(dialog.make_db_menu());
    db_menu->findChild<QAction *>("action_edit")->trigger();
    std::unique_ptr<QMenu> map_menu(dialog.make_map_menu());
    EXPECT_EQ(map_menu->findChild<QAction *>("action_edit"), nullptr);
    EXPECT_NE(map_menu->findChild<QAction *>("action_absolute"), nullptr);
    // This entry rewrites the field itself, turning the relative name into an absolute path below
    // the current directory.
    map_menu->findChild<QAction *>("action_absolute")->trigger();
    EXPECT_EQ(dialog.map_file(), QDir::current().absoluteFilePath("target.map"));
    EXPECT_EQ(started,
              QStringList({"dax " + QDir::current().absoluteFilePath("target.vys") + " in " + here,
                           "merrow " + QDir::current().absoluteFilePath("target.sdb") + " in " + here}));
}

// "merrow" is no program of this tree: where it cannot be started the
// database opens in dax, and where dax cannot either a box says why.
TEST_F(SerialDialog, EditFallsBackToDaxAndSaysWhyNothingOpens)
{
    QStringList tried;
    // The starter reads this list through a reference, so clearing it further down makes every
    // later start fail without installing a new starter.
    QStringList installed{"dax"};
    set_program_starter([&](const QString &program, const QStringList &, const QString &) {
        tried << program.section('/', -1);
        return installed.contains(program.section('/', -1));
    });
    VyrDialogSerialSettings dialog;
    dialog.set_script_file("target.vys");
    dialog.set_db_file("target.sdb");
    // The temporary menu lives until the end of the whole statement, which is long enough for
    // trigger() to do its work.
    std::unique_ptr<QMenu>(dialog.make_db_menu())->findChild<QAction *>("action_edit")->trigger();
    EXPECT_EQ(tried, QStringList({"merrow", "dax"}));

    // From here on nothing can be started. The list of attempts is emptied too, so that the second
    // comparison sees only the new ones.
    installed.clear();
    tried.clear();
    QString shown;
    // It must be called again before each trigger that is expected to end in a box, since each
    // call prepares for one box.
    const auto read_the_box = [&shown] {
        form_test::when_modal([&shown](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            shown = box->text();
            box->accept();
        });
    };
    read_the_box();
    std::unique_ptr<QMenu>(dialog.make_db_menu())->findChild<QAction *>("action_edit")->trigger();
    EXPECT_EQ(tried, QStringList({"merrow", "dax"}));
    EXPECT_EQ(shown, "Unable to open '" + QDir::current().absoluteFilePath("target.sdb") +
                         "': neither 'merrow' nor 'dax' can be started from '" +
                         QCoreApplication::applicationDirPath() + "'.");
    // The text of the first box must not be left to satisfy the next check.
    shown.clear();
    read_the_box();
    std::unique_ptr<QMenu>(dialog.make_script_menu())->findChild<QAction *>("action_edit")->trigger();
    // The message for a script names dax alone, as there is no other program to fall back on for
    // scripts. Only its end is compared, from the file name onwards.
    EXPECT_TRUE(shown.endsWith("target.vys': 'dax' cannot be started from '" + QCoreApplication::applicationDirPath() +
                               "'."))
        << shown.toStdString();
}

TEST_F(SerialDialog, TheRawSerialShapeHidesTheTargetRowsAndConfigureTakesTheValues)
{
    // Neither the port name nor the rate of 1000000 nor the 15 for the stop bits is offered by the
    // dialog's lists and buttons, so they show whether such values survive an OK.
    QtbConfigGroup group;
    group.write_string("port", "ttyACM0");
    group.write_int("bitrate", 1000000);
    group.write_int("stopbits", 15);
    auto raw = made<VyrRawSerial>("RawSerial", &group);
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QString("Raw Serial Connection"));
        for (int page : {0, 1}) {
            // Widgets on a tab page that is not current are invisible anyway, so every page is
            // brought to the front before its rows are checked.
            dialog->tab_global->setCurrentIndex(page);
            for (QWidget *hidden : std::initializer_list<QWidget *>{
                     dialog->gb_byteorder, dialog->gb_connection_type, dialog->tl_db, dialog->le_db_file,
                     dialog->pb_select_db_file, dialog->pb_popup_db, dialog->tl_map, dialog->le_map_file,
                     dialog->pb_select_map_file, dialog->pb_popup_map})
                EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
            // These two lines make sure that the pages are really on display; without them the
            // checks for hidden rows would also pass on a dialog that shows nothing.
            EXPECT_EQ(dialog->le_script_file->isVisible(), page == 0);
            EXPECT_EQ(dialog->gb_parity->isVisible(), page == 1);
        }
        // The group has no "active" key, so this click switches the interface on. It comes first
        // because the parity and character size buttons cannot be clicked while their groups are
        // disabled.
        dialog->cb_activate->click();
        dialog->rb_par_even->click();
        dialog->rb_cs_7->click();
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(raw->configure(nullptr));
    EXPECT_TRUE(raw->active());
    // What the lists could not show came back as it was.
    EXPECT_EQ(raw->port_name(), QString("ttyACM0"));
    EXPECT_EQ(raw->line_settings().bitrate, 1000000u);
    EXPECT_EQ(raw->line_settings().stop_bits, 15u);
    EXPECT_EQ(raw->line_settings().parity, 1u);
    EXPECT_EQ(raw->line_settings().char_size, 7u);

    // Cancel keeps everything.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->rb_par_odd->click();
        dialog->pb_cancel->click();
    });
    // configure() reports whether anything changed, so it returns false after Cancel, and parity
    // stays at 1 for Even although Odd was clicked.
    EXPECT_FALSE(raw->configure(nullptr));
    EXPECT_EQ(raw->line_settings().parity, 1u);

    form_test::when_modal([](QWidget *modal) { qobject_cast<VyrDialogSerialSettings *>(modal)->pb_ok->click(); });
    EXPECT_FALSE(raw->configure(nullptr)); // the same values again: no change
    form_test::when_modal([this](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        // The interface is active by now, so the name must be that of a file that can be read, or
        // OK would be disabled and the click would not close the dialog.
        dialog->set_script_file(readable_script);
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(raw->configure(nullptr)); // the script file alone is a change
    EXPECT_EQ(raw->script_file(), readable_script);
}

TEST_F(SerialDialog, TheTargetShapeTakesConnectionTypeByteOrderAndFiles)
{
    // The shell supplies the notification object and collects the output lines. It is declared
    // before the interface so that it outlives it, as locals are destroyed in reverse order.
    vyr_test::VyrTestShell shell;
    auto target = std::unique_ptr<VyrController>(
        VyrController::of(create_signal_if("Serial", nullptr, nullptr, &shell.notification).release()));
    ASSERT_NE(target, nullptr);
    // Each change is announced once; a dialog that changes nothing announces none.
    QSignalSpy announced(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed);
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->tab_global->setCurrentIndex(1);
        EXPECT_TRUE(dialog->gb_byteorder->isVisible());
        EXPECT_TRUE(dialog->gb_connection_type->isVisible());
        EXPECT_TRUE(dialog->rb_ct_kline->isChecked()); // a new interface echoes
        EXPECT_TRUE(dialog->rb_bo_intel->isChecked());
        EXPECT_EQ(dialog->bitrate(), 19200);
        dialog->cb_activate->click();
        dialog->rb_ct_rs232->click();
        dialog->rb_bo_motorola->click();
        dialog->cbox_bitrate->setCurrentText("115200");
        // The port box is editable, so the text is taken even when no such port is in the list.
        dialog->cbox_port->setCurrentText("COM4");
        dialog->set_script_file(readable_script);
        dialog->set_db_file("target.sdb");
        dialog->set_map_file("target.map");
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(target->configure(nullptr));
    // One dialog gives one announcement, however many values it changes.
    EXPECT_EQ(announced.count(), 1);
    EXPECT_FALSE(target->kline_echo());
    EXPECT_EQ(target->byte_order(), VyrController::motorola);
    EXPECT_EQ(target->line_settings().bitrate, 115200u);
    EXPECT_EQ(target->port_name(), QString("COM4"));
    EXPECT_EQ(target->script_file(), readable_script);
    EXPECT_EQ(target->db_file(), QString("target.sdb"));
    const std::string reading = "Serial 1: Reading script file '" + readable_script.toStdString() + "' ...";
    // The line may arrive only after configure() has returned, so the test waits for it. It is
    // compared by its start, since more text may follow, and it has to be the first line of the
    // output.
    EXPECT_TRUE(
        shell.wait_until([&] { return !shell.lines.empty() && shell.lines.front().text.rfind(reading, 0) == 0; }));

    // Cancel keeps everything.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
        // The second dialog must open with the stored values, which are the opposite of the
        // defaults seen in the first one.
        EXPECT_TRUE(dialog->rb_ct_rs232->isChecked()); // as stored
        EXPECT_TRUE(dialog->rb_bo_motorola->isChecked());
        dialog->rb_ct_kline->click();
        dialog->pb_cancel->click();
    });
    EXPECT_FALSE(target->configure(nullptr));
    EXPECT_FALSE(target->kline_echo());

    // The connection type alone is a change; the same values again are none.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->rb_ct_kline->click();
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(target->configure(nullptr));
    EXPECT_TRUE(target->kline_echo());
    // The dialog showed the files, which stay.
    EXPECT_EQ(target->db_file(), QString("target.sdb"));
    EXPECT_EQ(target->map_file(), QString("target.map"));
    EXPECT_EQ(target->script_file(), readable_script);
    // The byte order alone, and each file alone, is a change too.
    const std::function<void(VyrDialogSerialSettings *)> single_changes[] = {
        [](VyrDialogSerialSettings *dialog) { dialog->rb_bo_intel->click(); },
        [](VyrDialogSerialSettings *dialog) { dialog->set_db_file("other.sdb"); },
        [](VyrDialogSerialSettings *dialog) { dialog->set_map_file("other.map"); },
    };
    // Each round opens its own dialog and changes a single value, so a comparison that left out
    // the byte order or one of the files would make configure() return false here.
    for (const auto &change : single_changes) {
        form_test::when_modal([&](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogSerialSettings *>(modal);
            ASSERT_NE(dialog, nullptr);
            change(dialog);
            dialog->pb_ok->click();
        });
        EXPECT_TRUE(target->configure(nullptr));
    }
    EXPECT_EQ(target->byte_order(), VyrController::intel);
    EXPECT_EQ(target->db_file(), QString("other.sdb"));
    EXPECT_EQ(target->map_file(), QString("other.map"));
    // The count is made up of one for the first dialog, one for the connection type and three for
    // the single changes; the cancelled dialog added none.
    EXPECT_EQ(announced.count(), 5);
    // OK without a change behaves like Cancel towards the outside: configure() returns false and
    // the count stays at 5.
    form_test::when_modal([](QWidget *modal) { qobject_cast<VyrDialogSerialSettings *>(modal)->pb_ok->click(); });
    EXPECT_FALSE(target->configure(nullptr));
    EXPECT_EQ(announced.count(), 5);
}

} // namespace
