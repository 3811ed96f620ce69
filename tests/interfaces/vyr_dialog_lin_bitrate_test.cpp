// The LIN settings dialog driven as a user drives it: its defaults, slave
// mode, the checksum mask, the break extension, a second LIN interface on a
// channel, the rule that keeps OK from a bitrate or break length that bus on
// refuses, and configure's round trip from the interface through the
// dialog, back and through the configuration file.
#include "core/vyr_signal_if_type.h"
#include "interfaces/can/lin_settings_dialog.h"
#include "interfaces/can/vyr_lin_if.h"
#include "interfaces/widgets/interface_dialog_services.h"
#include "interfaces/widgets/vyr_dialog_lin_bitrate.h"
#include "settings/qtb_config.h"
#include "tests/app/form_test_support.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Every identifier on but those of the master request and slave response.
const QString default_mask = QString(60, '1') + "0011";

// The interfaces are declared ahead of the dialog because members are destroyed in reverse order:
// the dialog goes first, so the raw interface pointers a case hands it stay valid for its whole
// life.
struct Setting
{
    std::vector<std::unique_ptr<VyrCanIf>> interfaces;
    VyrDialogLINBitrate dialog;
};

} // namespace

// Each row runs act on a fresh Setting and then check on the same one, so a row may leave the
// dialog in any state without touching the next. A row that creates interfaces must move them into
// the Setting, as locals of act are gone by the time check runs.
TEST(LinBitrateDialog, EdgeCases)
{
    const struct
    {
        const char *what;
        std::function<void(Setting &)> act;
        std::function<void(Setting &)> check;
    } cases[] = {
        {"a new dialog: 20000 bit/s, master, every identifier but 60 and 61", [](Setting &) {},
         [](Setting &s) {
             VyrDialogLINBitrate &d = s.dialog;
             EXPECT_TRUE(d.rb_20000b->isChecked());
             EXPECT_EQ(d.lin_bitrate(), 20000);
             EXPECT_FALSE(d.le_other_bitrate->isEnabled());
             EXPECT_EQ(d.operation_mode(), 0);
             // An ASSERT inside these lambdas leaves only the lambda, not the test. It is needed
             // here because the next line dereferences item 63.
             ASSERT_EQ(d.lv_enhanced_csum->topLevelItemCount(), 64);
             EXPECT_EQ(d.lv_enhanced_csum->topLevelItem(63)->text(0), QString("63"));
             // The mask has one character for each identifier, and its position is the identifier.
             // Positions 0 to 59 are '1', 60 and 61 are '0', 62 and 63 are '1' again.
             EXPECT_EQ(d.enhanced_csum_mask(), default_mask);
             EXPECT_FALSE(d.enhanced_csum_enabled());
             EXPECT_EQ(d.break_length(), 0);
             EXPECT_EQ(d.cb_can_channel->itemText(0), QString("--- Not Assigned ---"));
             EXPECT_EQ(d.database_file_count(), 0);
             EXPECT_TRUE(d.primary());
             EXPECT_TRUE(d.pb_ok->isEnabled());
         }},
        {"slave mode unchecks and disables the break extension and disables the bitrate",
         [](Setting &s) {
             s.dialog.set_active(true);
             s.dialog.set_break_length(13);
             // Looked at before the switch, so that the disabled field found in check is an effect
             // of slave mode and not the state the dialog started in.
             EXPECT_TRUE(s.dialog.le_break_length->isEnabled());
             s.dialog.rb_slave->click();
         },
         [](Setting &s) {
             VyrDialogLINBitrate &d = s.dialog;
             EXPECT_FALSE(d.cb_break_length->isChecked());
             EXPECT_FALSE(d.cb_break_length->isEnabled());
             EXPECT_FALSE(d.le_break_length->isEnabled());
             EXPECT_FALSE(d.gb_bitrate->isEnabled());
             // The mode box has to stay enabled in slave mode, or there would be no way back to
             // master.
             EXPECT_TRUE(d.gb_mode->isEnabled());
             // The 13 set in act no longer counts, since the getter gives 0 while the break box is
             // unchecked.
             EXPECT_EQ(d.break_length(), 0);
             EXPECT_EQ(d.operation_mode(), 1);
         }},
        {"a short mask changes only the first identifiers", [](Setting &s) { s.dialog.set_enhanced_csum_mask("0101"); },
         [](Setting &s) { EXPECT_EQ(s.dialog.enhanced_csum_mask(), "0101" + default_mask.mid(4)); }},
        {"a long mask is read up to identifier 63",
         [](Setting &s) { s.dialog.set_enhanced_csum_mask(QString(70, '0')); },
         [](Setting &s) { EXPECT_EQ(s.dialog.enhanced_csum_mask(), QString(64, '0')); }},
        {"the checksum list follows its switch",
         [](Setting &s) {
             s.dialog.set_active(true);
             s.dialog.cb_enhanced_csum->click();
             s.dialog.csum_item(7)->setCheckState(0, Qt::Unchecked);
         },
         [](Setting &s) {
             EXPECT_TRUE(s.dialog.lv_enhanced_csum->isEnabled());
             EXPECT_TRUE(s.dialog.enhanced_csum_enabled());
             // Item 7 of the list is character 7 of the mask, so unchecking the one clears the
             // other.
             EXPECT_EQ(s.dialog.enhanced_csum_mask()[7], QChar('0'));
             // Clicked a second time to see the list go off again. The mask has to be read before
             // this, while the switch is still on.
             s.dialog.cb_enhanced_csum->click();
             EXPECT_FALSE(s.dialog.lv_enhanced_csum->isEnabled());
         }},
        {"a break length beyond 255 is read back as 255", [](Setting &s) { s.dialog.set_break_length(300); },
         [](Setting &s) {
             // The field keeps the number it was given and only the getter limits it: 300 stays
             // visible while 255 is returned. The next test relies on this, because OK is refused
             // for a stored 300 although break_length() alone would look acceptable.
             EXPECT_EQ(s.dialog.le_break_length->text(), QString("300"));
             EXPECT_EQ(s.dialog.break_length(), 255);
         }},
        {"a negative break length is none", [](Setting &s) { s.dialog.set_break_length(-4); },
         [](Setting &s) {
             EXPECT_FALSE(s.dialog.cb_break_length->isChecked());
             EXPECT_EQ(s.dialog.le_break_length->text(), QString());
             EXPECT_EQ(s.dialog.break_length(), 0);
         }},
        {"an unchecked break box gives 0 whatever its field holds",
         [](Setting &s) {
             // Setting 40 checks the box as well, so the click that follows unchecks it and leaves
             // a length that must be ignored.
             s.dialog.set_break_length(40);
             s.dialog.cb_break_length->click();
         },
         [](Setting &s) { EXPECT_EQ(s.dialog.break_length(), 0); }},
        {"a bitrate no button has is shown under Other:", [](Setting &s) { s.dialog.set_lin_bitrate(10417); },
         [](Setting &s) {
             // 10417 lies inside the accepted range but matches none of the eight fixed buttons,
             // so the dialog has to fall back to the free field.
             EXPECT_TRUE(s.dialog.rb_other_bitrate->isChecked());
             EXPECT_EQ(s.dialog.le_other_bitrate->text(), QString("10417"));
             EXPECT_EQ(s.dialog.lin_bitrate(), 10417);
         }},
        {"a second LIN interface on the channel shows the first's bitrate and sets neither bitrate nor mode",
         [](Setting &s) {
             // A CAN interface on the channel has no LIN bitrate to give.
             auto can = std::make_unique<VyrCanIf>("CAN", nullptr, nullptr);
             can->set_channel_name("Bench channel");
             // 1200 is a bitrate with a button of its own, so a dialog that wrongly took it from
             // the CAN interface would show 1200 and fail the check for 9600.
             can->set_subsystem_bitrate(1200);
             auto first = std::make_unique<VyrLinIf>(nullptr, nullptr);
             first->set_channel_name("Bench channel");
             first->set_subsystem_bitrate(9600);
             auto second = std::make_unique<VyrLinIf>(nullptr, nullptr);
             second->set_channel_name("Bench channel");
             s.dialog.set_active(true);
             s.dialog.select_channel("Bench channel", QString());
             // Only the second interface is handed to the dialog. It finds the first by itself
             // through the common channel name, so both names must be set before this call.
             s.dialog.set_interface(second.get());
             // The owners are released into plain pointers because a unique_ptr can't be moved out
             // of an initializer list, and the casts give the list one element type. The order
             // matters: check expects the CAN interface at index 0, the first LIN interface at 1
             // and the second at 2.
             for (auto *made :
                  {can.release(), static_cast<VyrCanIf *>(first.release()), static_cast<VyrCanIf *>(second.release())})
                 s.interfaces.emplace_back(made);
         },
         [](Setting &s) {
             VyrDialogLINBitrate &d = s.dialog;
             EXPECT_FALSE(d.primary());
             // 9600 can only come from the first LIN interface: the CAN interface has 1200 and a
             // new dialog shows 20000.
             EXPECT_EQ(d.lin_bitrate(), 9600);
             EXPECT_TRUE(d.rb_9600b->isChecked());
             EXPECT_FALSE(d.gb_bitrate->isEnabled());
             EXPECT_FALSE(d.gb_mode->isEnabled());
             // Its partners are the CAN and LIN interfaces but itself.
             EXPECT_EQ(form_test::combo_items(d.combo_connect_channel_list),
                       QStringList({QString::fromStdString(s.interfaces[0]->name()),
                                    QString::fromStdString(s.interfaces[1]->name())}));
             // The first interface of the channel sets its own.
             d.set_interface(s.interfaces[1].get());
             EXPECT_TRUE(d.primary());
             EXPECT_TRUE(d.gb_bitrate->isEnabled());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Setting setting;
        c.act(setting);
        c.check(setting);
    }
}

// OK is taken only with what bus on accepts: an active master needs a
// bitrate of 1000 ... 20000 bit/s and, with the break box checked, 1 ... 255
// bit times.
TEST(LinBitrateDialog, OkOnlyWithWhatBusOnTakes)
{
    // Other chosen and the bitrate typed into it.
    const auto other = [](const char *typed) {
        // The returned lambda copies the pointer, which stays valid because the callers pass
        // string literals. The radio button is clicked first since the field is disabled while a
        // fixed bitrate is chosen. The digits are sent as key events, so they take the same path
        // through the field as a user's typing.
        return [typed](VyrDialogLINBitrate &d) {
            d.rb_other_bitrate->click();
            QTest::keyClicks(d.le_other_bitrate, typed);
        };
    };
    const struct
    {
        const char *what;
        std::function<void(VyrDialogLINBitrate &)> act;
        // The state expected of the OK button after act. The bitrate rows sit on both sides of
        // each limit: 999 and 1000, 20000 and 20001.
        bool ok;
    } cases[] = {
        {"a fixed bitrate", [](VyrDialogLINBitrate &d) { d.rb_1200b->click(); }, true},
        {"Other: left empty", [](VyrDialogLINBitrate &d) { d.rb_other_bitrate->click(); }, false},
        {"Other: 999", other("999"), false},
        {"Other: 1000", other("1000"), true},
        {"Other: 20000", other("20000"), true},
        {"Other: 20001", other("20001"), false},
        {"Other: 25000", other("25000"), false},
        {"a stored bitrate of 0", [](VyrDialogLINBitrate &d) { d.set_lin_bitrate(0); }, false},
        {"a stored bitrate of 0, slave",
         [](VyrDialogLINBitrate &d) {
             d.set_lin_bitrate(0);
             // A slave follows the master's bitrate, so the 0 that blocks OK for a master no
             // longer matters.
             d.rb_slave->click();
         },
         true},
        {"a stored bitrate of 0, inactive",
         [](VyrDialogLINBitrate &d) {
             d.set_lin_bitrate(0);
             // The loop has already activated the dialog, so this click turns it off, and an
             // inactive interface isn't held to the limits.
             d.cb_activate->click();
         },
         true},
        {"a checked break box left empty", [](VyrDialogLINBitrate &d) { d.cb_break_length->click(); }, false},
        {"a break length of 0",
         [](VyrDialogLINBitrate &d) {
             // The box comes before the typing because it is what enables the field.
             d.cb_break_length->click();
             QTest::keyClicks(d.le_break_length, "0");
         },
         false},
        {"a break length of 1",
         [](VyrDialogLINBitrate &d) {
             d.cb_break_length->click();
             QTest::keyClicks(d.le_break_length, "1");
         },
         true},
        {"a stored break length of 300", [](VyrDialogLINBitrate &d) { d.set_break_length(300); }, false},
        {"a stored break length of 255", [](VyrDialogLINBitrate &d) { d.set_break_length(255); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VyrDialogLINBitrate dialog;
        // Must come before act: the limits hold only for an active interface, and the row that
        // clicks the activation box counts on it being checked.
        dialog.set_active(true);
        c.act(dialog);
        EXPECT_EQ(dialog.pb_ok->isEnabled(), c.ok);
    }
}

// Runs the dialog three times on one interface: cancelled, accepted with changes, and accepted
// untouched. The return value of configure tells whether anything changed, so only the second run
// gives true. Between the last two runs the settings go through a file into a second interface and
// are compared by the same check.
TEST(LinBitrateDialog, ConfigureRoundTripsThroughTheConfigurationFile)
{
    VYR_REQUIRE_TESTDATA();
    // The factory is shared by the whole program and an earlier test may have installed one, so it
    // is removed before the case without a dialog is tried.
    set_lin_settings_dialog_factory(nullptr);
    VyrLinIf lin(nullptr, nullptr);
    EXPECT_FALSE(lin.configure(nullptr)); // no dialog installed: nothing changes
    install_interface_dialogs();

    // The partner only has to exist for the dialog to offer it, and it must outlive the checks,
    // which compare its id with the stored connection.
    VyrCanIf partner("CAN", nullptr, nullptr);
    lin.set_channel_name("VN1610 0 (Channel 1)");
    lin.set_channel_user_name("left bench");
    QTemporaryDir dir;
    const QString script = dir.filePath("lin.vys");
    {
        // The inner scope closes the file, so its text is on disk before its path is used.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("variables { int seen; }\n");
    }
    const QString ldf = QString::fromStdString(vyr_test::testdata_dir()) + "/ldf/ldfparser/tests/ldf/lin22.ldf";
    QStringList asked;
    // Stands in for the file selection and answers by caption, so the script and the description
    // file come through one function. It holds references to locals of this test and is therefore
    // cleared at the end.
    set_interface_file_chooser([&](QWidget *, const QString &caption, const QString &, const QString &filter) {
        asked << caption + " | " + filter;
        return caption == "Select Script File" ? script : ldf;
    });
    QStringList started;
    set_program_starter([&](const QString &program, const QStringList &, const QString &) {
        // Keeps only the part after the last slash, so a path such as "/a/b/dax" is noted as "dax"
        // wherever the program lies. No program is really started.
        started << program.section('/', -1);
        return true;
    });

    // Cancel keeps everything.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogLINBitrate *>(modal);
        ASSERT_NE(dialog, nullptr);
        // Changes something first, so that Cancel has an edit to throw away.
        dialog->cb_activate->click();
        dialog->pb_cancel->click();
    });
    EXPECT_FALSE(lin.configure(nullptr));
    EXPECT_FALSE(lin.active());

    const QString title = QString::fromStdString("LIN Interface Configuration - " + lin.name());
    form_test::when_modal([&](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogLINBitrate *>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), title);
        EXPECT_EQ(dialog->objectName(), QString("LINBitrate"));
        // A new LIN interface is a slave at 20000 bit/s.
        EXPECT_TRUE(dialog->rb_slave->isChecked());
        EXPECT_TRUE(dialog->rb_20000b->isChecked());
        EXPECT_EQ(dialog->cb_can_channel->currentText(), QString("VN1610 0 (Channel 1) [left bench]"));
        dialog->cb_activate->click();
        dialog->rb_master->click();
        dialog->rb_9600b->click();
        dialog->TabWidget2->setCurrentWidget(dialog->TabPage);
        dialog->cb_break_length->click();
        QTest::keyClicks(dialog->le_break_length, "20");
        dialog->cb_enhanced_csum->click();
        dialog->csum_item(5)->setCheckState(0, Qt::Unchecked);
        // Both files are chosen before the connection is made, because connecting disables the
        // description file button and a click on a disabled button does nothing.
        dialog->pb_select_script->click();
        dialog->pb_select_candb->click();
        dialog->cb_connect_to_can_channel->click();
        // The files of the partner serve while connected; the path menus still open.
        EXPECT_FALSE(dialog->pb_select_candb->isEnabled());
        dialog->lb_candb_files->setCurrentRow(0);
        // The caller owns the menu that is made. The temporary unique_ptr lives to the end of the
        // statement, so the action runs before the menu is deleted.
        std::unique_ptr<QMenu>(dialog->make_candb_menu())->findChild<QAction *>("action_edit")->trigger();
        std::unique_ptr<QMenu>(dialog->make_script_menu())->findChild<QAction *>("action_edit")->trigger();
        ASSERT_TRUE(dialog->pb_ok->isEnabled());
        dialog->pb_ok->click();
    });
    EXPECT_TRUE(lin.configure(nullptr));
    EXPECT_EQ(started, QStringList({"quillan", "dax"}));
    EXPECT_EQ(asked,
              QStringList({"Select Script File | Script files (*.sig *.vys);;All files (*)",
                           "Select LIN Description File | LIN Description Files (*.dbc *.ldf *.fibex);;"
                           "All Files (*)"}));
    // Identifier 5 was unchecked: five characters for 0 to 4, a "0" for 5, and the default from 6
    // on, which makes 5 + 1 + 58 = 64.
    const QString mask = default_mask.left(5) + "0" + default_mask.mid(6);
    // Takes the base class so that the same check serves the configured interface and the copy
    // read from the file.
    const auto expect_settings = [&](const VyrCanIf &got) {
        EXPECT_TRUE(got.active());
        EXPECT_EQ(got.protocol_mode(), 0);
        EXPECT_EQ(got.subsystem_bitrate(), 9600);
        EXPECT_EQ(got.lin_break_length(), 20);
        EXPECT_TRUE(got.enable_enhanced_csum());
        EXPECT_EQ(got.enhanced_csum_mask(), mask);
        EXPECT_EQ(got.channel_name(), QString("VN1610 0 (Channel 1)"));
        EXPECT_EQ(got.channel_user_name(), QString("left bench"));
        EXPECT_EQ(got.connect_to_channel(), QString::fromStdString(partner.make_id()));
        // Canonical paths are compared because the same file can be spelled in several ways, for
        // example relative to another directory or through a symbolic link.
        EXPECT_EQ(QFileInfo(got.script_file()).canonicalFilePath(), QFileInfo(script).canonicalFilePath());
        ASSERT_EQ(got.database_files().size(), 1);
        EXPECT_EQ(QFileInfo(got.database_files().front()).canonicalFilePath(), QFileInfo(ldf).canonicalFilePath());
    };
    expect_settings(lin);
    EXPECT_EQ(lin.lin_schedule().count(), 5); // a master builds the tables of the file

    // Every key the dialog set survives the configuration file.
    const QString path = dir.filePath("lin.vyr");
    QtbConfig written(path);
    lin.write_configuration(written);
    ASSERT_EQ(written.write(), 0);
    // A second object reads the file, so the values found can only have come from disk.
    QtbConfig read(path);
    ASSERT_EQ(read.read(), 0);
    std::unique_ptr<VyrSignalIf> copy = create_signal_if("LIN", read.get_group("LIN"), nullptr, nullptr);
    auto *lin_copy = dynamic_cast<VyrLinIf *>(copy.get());
    ASSERT_NE(lin_copy, nullptr);
    expect_settings(*lin_copy);

    // Accepting what the dialog was filled with changes nothing: an active
    // interface keeps its connection.
    form_test::when_modal([](QWidget *modal) {
        auto *dialog = qobject_cast<VyrDialogLINBitrate *>(modal);
        ASSERT_NE(dialog, nullptr);
        // The connection shows as it was left: the partner list on, the own files off.
        EXPECT_TRUE(dialog->combo_connect_channel_list->isEnabled());
        EXPECT_FALSE(dialog->pb_select_candb->isEnabled());
        dialog->pb_ok->click();
    });
    EXPECT_FALSE(lin.configure(nullptr));
    // The chooser and the starter refer to locals of this test, so both are emptied before those
    // go out of scope.
    set_interface_file_chooser({});
    set_program_starter({});
}

// One setting changed alone is a change, and the tables follow the file list
// and the mode: a master of lin22.ldf (five tables), or a slave made master,
// with one thing changed.
TEST(LinBitrateDialog, OneSettingChangedAloneIsAChange)
{
    VYR_REQUIRE_TESTDATA();
    install_interface_dialogs();
    const QString ldf_dir = QString::fromStdString(vyr_test::testdata_dir()) + "/ldf/ldfparser/tests/ldf/";
    // Gives a file other than the one each case starts with, so the click adds a second entry to
    // the list. Its single table makes the 5 + 1 expected below.
    set_interface_file_chooser(
        [&](QWidget *, const QString &, const QString &, const QString &) { return ldf_dir + "lin20.ldf"; });
    const struct
    {
        const char *what;
        std::function<void(VyrDialogLINBitrate &)> change;
        int tables;
        // The mode the interface starts in, 0 for master. Only the last row starts as a slave, so
        // that choosing master is a change.
        int mode = 0;
    } cases[] = {
        {"the bitrate", [](VyrDialogLINBitrate &d) { d.rb_9600b->click(); }, 5},
        {"a second description file", [](VyrDialogLINBitrate &d) { d.pb_select_candb->click(); }, 5 + 1},
        {"slave mode: no tables", [](VyrDialogLINBitrate &d) { d.rb_slave->click(); }, 0},
        {"master mode: the tables", [](VyrDialogLINBitrate &d) { d.rb_master->click(); }, 5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VyrLinIf lin(nullptr, nullptr);
        lin.set_active(true);
        // Set before the files are loaded, because the mode decides whether loading builds tables:
        // five for a master, none for a slave.
        lin.set_protocol_mode(c.mode);
        lin.set_database_files({ldf_dir + "lin22.ldf"});
        ASSERT_EQ(lin.load_databases(), 0);
        ASSERT_EQ(lin.lin_schedule().count(), c.mode == 0 ? 5 : 0);
        // The first OK takes what the dialog fills in (the channel, the checksum mask).
        for (int ok = 0; ok < 2; ++ok) {
            form_test::when_modal([](QWidget *modal) { qobject_cast<VyrDialogLINBitrate *>(modal)->pb_ok->click(); });
            // The first OK reports a change and the second none. That proves the dialog and the
            // interface agree, so the change reported further down comes from the one edit alone.
            EXPECT_EQ(lin.configure(nullptr), ok == 0);
        }
        form_test::when_modal([&](QWidget *modal) {
            auto *dialog = qobject_cast<VyrDialogLINBitrate *>(modal);
            ASSERT_NE(dialog, nullptr);
            c.change(*dialog);
            dialog->pb_ok->click();
        });
        EXPECT_TRUE(lin.configure(nullptr));
        EXPECT_EQ(lin.lin_schedule().count(), c.tables);
    }
    set_interface_file_chooser({});
}

TEST(LinBitrateDialog, HelpAsksForItsPage)
{
    VyrDialogLINBitrate dialog;
    QStringList pages;
    // A connection to a lambda without a context object is direct, so the page is in the list as
    // soon as click() returns.
    QObject::connect(&dialog, &VyrDialogLINBitrate::activate_help_context,
                     [&pages](const QString &page) { pages << page; });
    dialog.pb_help->click();
    EXPECT_EQ(pages, QStringList({"LinBitrateDialog"}));
}

// Each fixed bitrate's button gives its bitrate, and a stored bitrate checks
// its button.
TEST(LinBitrateDialog, FixedBitrateButtons)
{
    const struct
    {
        // A pointer to member lets one loop reach each button by name. It is typed on the base
        // class, where the buttons are declared, and works on the derived dialog too.
        QRadioButton *DialogLINBitrateBase::*button;
        int bitrate;
    } cases[] = {
        {&DialogLINBitrateBase::rb_1000b, 1000},   {&DialogLINBitrateBase::rb_1200b, 1200},
        {&DialogLINBitrateBase::rb_2400b, 2400},   {&DialogLINBitrateBase::rb_4800b, 4800},
        {&DialogLINBitrateBase::rb_9600b, 9600},   {&DialogLINBitrateBase::rb_10000b, 10000},
        {&DialogLINBitrateBase::rb_19200b, 19200}, {&DialogLINBitrateBase::rb_20000b, 20000},
    };
    VyrDialogLINBitrate dialog;
    dialog.set_active(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bitrate);
        (dialog.*c.button)->click();
        EXPECT_EQ(dialog.lin_bitrate(), c.bitrate);
        // Moves the choice to the free field first. Without this the button would still be checked
        // from the click above, and the check after the next call would prove nothing.
        dialog.set_lin_bitrate(10417);
        dialog.set_lin_bitrate(c.bitrate);
        EXPECT_TRUE((dialog.*c.button)->isChecked());
        // The 10417 had switched this field on, so finding it off shows that going back to a fixed
        // bitrate disables it again.
        EXPECT_FALSE(dialog.le_other_bitrate->isEnabled());
    }
}
