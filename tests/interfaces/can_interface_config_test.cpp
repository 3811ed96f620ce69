// The CAN interface without hardware: its two sets of defaults, the
// configuration keys in their order and read back byte for byte, the older
// forms it still reads, the information text, the statistic signals, the
// registry rows and the global CAN channel table.
#include "settings/qtb_config.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/interface_config_text.h"
#include "vyr_test_shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A null group makes a new interface with its own defaults, while any group, even an empty one, is
// read as a saved configuration. The result is handed out as the CAN class, so that the tests can
// reach its own getters and setters.
std::unique_ptr<VyrCanIf> create(const char *type, QtbConfigGroup *group,
                                 VyrSignalIfNotification *notification = nullptr)
{
    std::unique_ptr<VyrSignalIf> made = create_signal_if(type, group, nullptr, notification);
    auto *can = dynamic_cast<VyrCanIf *>(made.get());
    EXPECT_NE(can, nullptr);
    // The first pointer gives up the object before the second one takes it; otherwise both would
    // delete it.
    made.release();
    return std::unique_ptr<VyrCanIf>(can);
}

TEST(CanInterfaceConfig, NewInterfaceAndEmptyGroupHaveTheirOwnDefaults)
{
    // The two interfaces differ just in the group argument: no group at all against a group
    // without keys. Both stay alive through the loop, so each row compares them side by side.
    QtbConfigGroup empty;
    const std::unique_ptr<VyrCanIf> fresh = create("CAN", nullptr);
    const std::unique_ptr<VyrCanIf> read = create("CAN", &empty);
    struct Field
    {
        const char *name;
        std::function<int(const VyrCanIf &)> get;
        // new_value belongs to the interface made without a group, read_value to the one that read
        // the empty group. Getters that return a flag are compared as 0 or 1.
        int new_value;
        int read_value;
    };
    // Three rows differ between the two ways: tseg1, tseg2 and protocol_mode. Both timings have 8
    // quanta, 1+4+3 and 1+5+2, so the bitrate is the same but the sample point moves from 5/8 to
    // 6/8 of the bit. Making the two sets equal would change how older files without these keys
    // are read.
    const Field fields[] = {
        {"bitrate", &VyrCanIf::bitrate, 1000000, 1000000},
        {"tseg1", &VyrCanIf::tseg1, 4, 5},
        {"tseg2", &VyrCanIf::tseg2, 3, 2},
        {"sjw", &VyrCanIf::sjw, 1, 1},
        {"samples", &VyrCanIf::samples, 1, 1},
        {"silent_mode", &VyrCanIf::silent_mode, 0, 0},
        {"canfd_enabled", &VyrCanIf::canfd_enabled, 0, 0},
        {"canfd_mode", &VyrCanIf::canfd_mode, 0, 0},
        {"brs_clock", &VyrCanIf::brs_clock, 80000000, 80000000},
        {"brs_prescaler", &VyrCanIf::brs_prescaler, 1, 1},
        {"brs_tseg1", &VyrCanIf::brs_tseg1, 2, 2},
        {"brs_tseg2", &VyrCanIf::brs_tseg2, 1, 1},
        {"brs_sjw", &VyrCanIf::brs_sjw, 1, 1},
        {"protocol_mode", &VyrCanIf::protocol_mode, 0, 1},
        {"subsystem_bitrate", &VyrCanIf::subsystem_bitrate, 20000, 20000},
        {"lin_break_length", &VyrCanIf::lin_break_length, 0, 0},
        {"channel_number", &VyrCanIf::channel_number, -1, -1},
        {"transmit_allowed", &VyrCanIf::transmit_allowed, 1, 1},
        {"requests_statistics", &VyrCanIf::requests_statistics, 1, 1},
        {"lin_mode", &VyrCanIf::lin_mode, 0, 0},
    };
    for (const Field &field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.get(*fresh), field.new_value);
        EXPECT_EQ(field.get(*read), field.read_value);
    }
    EXPECT_TRUE(read->database_files().isEmpty());
    EXPECT_TRUE(read->filter_std().active);
    EXPECT_FALSE(read->filter_std().extended_id);
    EXPECT_TRUE(read->filter_ext().extended_id);
    // This one is asked of a LIN interface, because a CAN interface does not read the checksum
    // keys at all and would give false in any case.
    EXPECT_FALSE(create("LIN", &empty)->enable_enhanced_csum());
}

TEST(CanInterfaceConfig, ReadsTheOlderForms)
{
    struct Case
    {
        const char *what;
        // fill writes the saved keys into an empty group, and check looks at the interface made
        // from it. Keys that fill leaves out take their reading defaults.
        std::function<void(QtbConfigGroup &)> fill;
        std::function<void(const VyrCanIf &)> check;
    };
    // Older channel names count from 0 and have no number sign: "PCIcan 11 (Channel 3)" becomes
    // "PCIcan #12 (Channel 4)", with both numbers raised by one. The device number may have
    // several digits, but the channel only one, so "Virtual 0 (Channel 10)" stays as it is.
    const Case cases[] = {
        {"brs_enabled alone switches CAN FD on", [](QtbConfigGroup &g) { g.write_bool("brs_enabled", true); },
         [](const VyrCanIf &can) { EXPECT_TRUE(can.canfd_enabled()); }},
        {"canfd_enabled wins over brs_enabled",
         [](QtbConfigGroup &g) {
             // The two keys contradict each other on purpose. canfd_enabled decides as soon as it
             // is present, also when it says false, so the two must not be joined with an or.
             g.write_bool("brs_enabled", true);
             g.write_bool("canfd_enabled", false);
         },
         [](const VyrCanIf &can) { EXPECT_FALSE(can.canfd_enabled()); }},
        {"canfd_mode and silent_mode as flags",
         [](QtbConfigGroup &g) {
             // Both numbers are odd and above 1; they come back as 1 and true, reduced to flags
             // and not kept as numbers.
             g.write_int("canfd_mode", 5);
             g.write_int("silent_mode", 7);
         },
         [](const VyrCanIf &can) {
             EXPECT_EQ(can.canfd_mode(), 1);
             EXPECT_TRUE(can.silent_mode());
         }},
        {"channel name of the older form",
         [](QtbConfigGroup &g) { g.write_string("channel", "Virtual 0 (Channel 0)"); },
         [](const VyrCanIf &can) { EXPECT_EQ(can.channel_name(), QString("Virtual #1 (Channel 1)")); }},
        {"older form with larger numbers",
         [](QtbConfigGroup &g) { g.write_string("channel", "PCIcan 11 (Channel 3)"); },
         [](const VyrCanIf &can) { EXPECT_EQ(can.channel_name(), QString("PCIcan #12 (Channel 4)")); }},
        {"two-digit channel is no older form",
         [](QtbConfigGroup &g) { g.write_string("channel", "Virtual 0 (Channel 10)"); },
         [](const VyrCanIf &can) { EXPECT_EQ(can.channel_name(), QString("Virtual 0 (Channel 10)")); }},
        {"signal_file when no script file is named",
         [](QtbConfigGroup &g) { g.write_string("signal_file", "old.vys"); },
         [](const VyrCanIf &can) { EXPECT_EQ(can.script_file(), QString("old.vys")); }},
        {"a name without its UTF-8 twin reads as Latin-1, as older files wrote it, even where its bytes would be UTF-8",
         [](QtbConfigGroup &g) { g.write_string("script_file", QString::fromUtf8("\u00c3\u00a4.vys")); },
         [](const VyrCanIf &can) { EXPECT_EQ(can.script_file(), QString::fromUtf8("\u00c3\u00a4.vys")); }},
        {"the UTF-8 twin of the script file wins",
         [](QtbConfigGroup &g) {
             // Three sources are present at once. The UTF-8 twin is taken first; the plain key
             // serves when there is no twin, and signal_file when neither names a script.
             g.write_string("script_file", "a.vys");
             g.write_string_utf8("script_file_utf8", QString::fromUtf8("\u00e4.vys"));
             g.write_string("signal_file", "old.vys");
         },
         [](const VyrCanIf &can) { EXPECT_EQ(can.script_file(), QString::fromUtf8("\u00e4.vys")); }},
        {"candb_file comes first for file 0",
         [](QtbConfigGroup &g) {
             // File 0 can be named by two keys, with and without the number. The one without wins,
             // and the later files use their numbered keys.
             g.write_int("candb_file_count", 2);
             g.write_string("candb_file", "first.dbc");
             g.write_string("candb_file_0", "ignored.dbc");
             g.write_string("candb_file_1", "second.dbc");
         },
         [](const VyrCanIf &can) {
             EXPECT_EQ(can.database_files(), QStringList({"first.dbc", "second.dbc"}));
         }},
        {"empty names are skipped",
         [](QtbConfigGroup &g) {
             // Files 0 and 1 have no entry. They are left out and not kept as empty strings, so
             // the third file becomes the first in the list.
             g.write_int("candb_file_count", 3);
             g.write_string("candb_file_2", "third.dbc");
         },
         [](const VyrCanIf &can) { EXPECT_EQ(can.database_files(), QStringList({"third.dbc"})); }},
        {"file names written on another system get forward slashes",
         [](QtbConfigGroup &g) {
             // The doubled backslash is one character in the text. No candb_file_count is written
             // here, and the unnumbered candb_file is read all the same.
             g.write_string("script_file", "scripts\\body.vys");
             g.write_string("candb_file", "..\\db\\body.dbc");
         },
         [](const VyrCanIf &can) {
             EXPECT_EQ(can.script_file(), QString("scripts/body.vys"));
             EXPECT_EQ(can.database_files(), QStringList({"../db/body.dbc"}));
         }},
        {"a count beyond the entries reads only the entries there",
         [](QtbConfigGroup &g) {
             // The count is the largest 32-bit signed number, so trying every index up to it would
             // take about two billion lookups; the reader has to go by the entries that exist. The
             // order is that of the numbers, not of the text: 7 comes before 2000000000. File 7 is
             // known by its UTF-8 twin alone, which is enough.
             g.write_int("candb_file_count", 2147483647);
             g.write_string("candb_file_0", "first.dbc");
             g.write_string("candb_file_2000000000", "far.dbc");
             g.write_string("candb_file_7_utf8", "seventh.dbc");
         },
         [](const VyrCanIf &can) {
             EXPECT_EQ(can.database_files(), QStringList({"first.dbc", "seventh.dbc", "far.dbc"}));
         }},
        {"entries at or past the count are stale and not read",
         [](QtbConfigGroup &g) {
             // With a count of 2 the valid indexes are 0 and 1. The limit holds for a twin without
             // its plain key too, as entry 10 shows.
             g.write_int("candb_file_count", 2);
             g.write_string("candb_file_0", "first.dbc");
             g.write_string("candb_file_1", "second.dbc");
             g.write_string("candb_file_2", "stale.dbc");
             g.write_string("candb_file_10_utf8", "stale too.dbc");
         },
         [](const VyrCanIf &can) {
             EXPECT_EQ(can.database_files(), QStringList({"first.dbc", "second.dbc"}));
         }},
        {"no databases",
         [](QtbConfigGroup &g) {
             // A count of 0 that is written down also silences the unnumbered key. This differs
             // from a missing count, with which candb_file is read.
             g.write_int("candb_file_count", 0);
             g.write_string("candb_file", "first.dbc");
         },
         [](const VyrCanIf &can) { EXPECT_TRUE(can.database_files().isEmpty()); }},
        {"enhanced checksum keys are read only in LIN mode",
         [](QtbConfigGroup &g) {
             // The keys are well formed, but the interface made below is of type CAN, so both
             // values keep their defaults.
             g.write_string("enhanced_csum_mask", "1");
             g.write_bool("enable_enhanced_csum", true);
         },
         [](const VyrCanIf &can) {
             EXPECT_TRUE(can.enhanced_csum_mask().isEmpty());
             EXPECT_FALSE(can.enable_enhanced_csum());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QtbConfigGroup group;
        c.fill(group);
        // The interface is a temporary that lives to the end of this statement, so the reference
        // given to check stays valid throughout the call.
        c.check(*create("CAN", &group));
    }
}

// A name goes out twice: in Latin-1 under its key, for older readers, and
// whole in UTF-8 under the key's twin, which this program reads first.
TEST(CanInterfaceConfig, NamesAreWrittenInLatin1AndWithTheirUtf8Twin)
{
    QtbConfigGroup group;
    // The two characters are chosen for the difference between the encodings: the first exists in
    // Latin-1, the euro sign does not.
    const QString name = QString::fromUtf8("\u00e4\u20ac.vys");
    write_text_with_twin(&group, QStringLiteral("script_file"), name);
    // The plain key loses the euro sign to a question mark, so reading it alone could not restore
    // the name. The twin keeps both characters, and the reader returns that one.
    EXPECT_EQ(group.read_string("script_file", QString()), QString::fromUtf8("\u00e4?.vys"));
    EXPECT_EQ(group.read_string_utf8("script_file_utf8", QString()), name);
    EXPECT_EQ(read_text_with_twin(&group, QStringLiteral("script_file"), QString()), name);
}

TEST(CanInterfaceConfig, ReportsTheScriptFileItReads)
{
    vyr_test::VyrTestShell shell;
    QtbConfigGroup group;
    group.write_string("script_file", "body.vys");
    create("CAN", &group, &shell.notification);
    EXPECT_TRUE(shell.has_line("CAN 1: Reading script file 'body.vys' ...\n"));
    // The lines are emptied so that the second check sees just what the next interface reports.
    // That one has no group, so there is no script name to read and no line is expected.
    shell.lines.clear();
    create("CAN", nullptr, &shell.notification);
    EXPECT_TRUE(shell.lines.empty());
}

// Every key of a configured interface in the order it is written.
TEST(CanInterfaceConfig, WrittenInOrderAndReadBackByteForByte)
{
    const std::unique_ptr<VyrCanIf> lin = create("LIN", nullptr);
    lin->set_active(true);
    // A LIN interface does not save these values. After the reload tseg1 is therefore 5 and not
    // 11, and tseg2 is 2 and not 4. The bitrate of 500000 alone would not tell, because a LIN
    // interface read without that key has the same one.
    lin->set_bit_timing(500000, 11, 4, 2, 3);
    lin->set_fd_timing(true, 40000000, 2, 7, 3, 2);
    lin->set_silent_mode(true);
    lin->set_channel_name("Virtual #2 (Channel 1)");
    lin->set_channel_user_name(QString::fromUtf8("Motor\u00e4"));
    lin->set_script_file("scripts/lin.vys");
    lin->set_protocol_plugin_name("J1939");
    lin->set_connect_to_channel("CAN1");
    // Two files are needed to see both key patterns, since file 0 is also written under the keys
    // without a number.
    lin->set_database_files({"body.ldf", QString::fromUtf8("k\u00f6rper.dbc")});
    lin->filter_std().code = 0x123;
    lin->filter_std().mask = 0x7F0;
    lin->filter_ext().block_all = true;
    // The text has 64 characters, as many as LIN has frame identifiers. Its halves differ, so a
    // text that was cut or reversed on the way would be noticed.
    const QString enhanced_ids = QString(32, '0') + QString(32, '1');
    lin->set_enhanced_csum_mask(enhanced_ids);
    lin->set_enable_enhanced_csum(true);

    QTemporaryDir dir;
    const QString first_path = dir.filePath("first.cfg");
    QtbConfig written(first_path);
    // This fills the configuration object in memory; the file comes into being with write() below,
    // which returns 0 on success.
    lin->write_configuration(written);
    ASSERT_EQ(written.write(), 0);

    QtbConfigGroup *group = written.get_group("LIN");
    ASSERT_NE(group, nullptr);
    // The keys are gathered in the order of the entries, and the whole list is compared, so an
    // extra, missing or moved key fails as well.
    std::vector<std::string> keys;
    for (const QtbConfigEntry &entry : group->entries())
        keys.push_back(entry.name);
    // File 0 takes four keys, numbered and unnumbered, each with its twin, while file 1 takes two.
    // The script file has a twin as well, but channel_user_name is written without one.
    const std::vector<std::string> expected = {
        // A LIN channel's bit rate is subsystem_bitrate: no CAN timing,
        // silent mode or CAN FD keys.
        "active", "index", "name", "dummy_signals", "channel", "channel_user_name", "script_file",
        "script_file_utf8", "protocol_mode", "subsystem_bitrate", "lin_break_length", "enhanced_csum_mask",
        "enable_enhanced_csum", "protocol_plugin_name", "candb_file_count", "candb_file_0", "candb_file_0_utf8",
        "candb_file", "candb_file_utf8", "candb_file_1", "candb_file_1_utf8", "channel_number",
        "connect_to_channel", "filter_std", "filter_ext"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(group->read_string("enable_enhanced_csum", QString()), QString("true")); // a flag, not a number

    // A second configuration object loads the file, so the values checked from here on have been
    // through the text on disk and are not leftovers in memory.
    QtbConfig read(first_path);
    ASSERT_EQ(read.read(), 0);
    const std::unique_ptr<VyrCanIf> copy = create("LIN", read.get_group("LIN"));
    // The cable's own CAN timing, which its start takes without a warning.
    EXPECT_EQ(copy->bitrate(), 500000);
    // These are the defaults for a group without the keys, as the timing set on the first
    // interface was not saved.
    EXPECT_EQ(copy->tseg1(), 5);
    EXPECT_EQ(copy->tseg2(), 2);
    EXPECT_EQ(copy->connect_to_channel(), QString("CAN1"));
    EXPECT_EQ(copy->protocol_plugin_name(), QString("J1939"));
    EXPECT_EQ(copy->channel_user_name(), QString::fromUtf8("Motor\u00e4"));
    EXPECT_TRUE(copy->filter_ext().block_all);
    EXPECT_EQ(copy->enhanced_csum_mask(), enhanced_ids);
    EXPECT_TRUE(copy->enable_enhanced_csum());
    const QString second_path = dir.filePath("second.cfg");
    QtbConfig rewritten(second_path);
    // Writing the copy again checks the keys that have no check of their own: a value changed by
    // reading, or a key out of order, makes the second file differ from the first.
    copy->write_configuration(rewritten);
    ASSERT_EQ(rewritten.write(), 0);

    QFile first(first_path), second(second_path);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const QByteArray first_bytes = first.readAll();
    // Two empty files would compare as equal, so the first must have content for the comparison to
    // mean anything.
    EXPECT_FALSE(first_bytes.isEmpty());
    EXPECT_EQ(first_bytes, second.readAll());
}

// A CAN channel saves its CAN timing, CAN FD and silent mode keys, and no
// LIN keys, and reads its values back; a LIN group of an older file that has
// them reads them as before.
TEST(CanInterfaceConfig, CanKeysAreSavedForCanAndReadForLin)
{
    QTemporaryDir dir;
    QtbConfig written(dir.filePath("can.cfg"));
    const std::unique_ptr<VyrCanIf> original = create("CAN", nullptr);
    // These timing values differ from the ones a group without keys gives, for example 250000
    // against 1000000 and 13 against 5. A key that was not saved or not read therefore shows up as
    // a default in the copy.
    original->set_bit_timing(250000, 13, 3, 2, 3);
    original->set_fd_timing(true, 40000000, 2, 7, 4, 3);
    original->set_silent_mode(true);
    original->write_configuration(written);
    // The group is used straight from memory; this test does not write the file, and the folder
    // just provides a path for the object.
    QtbConfigGroup *can = written.get_group("CAN");
    ASSERT_NE(can, nullptr);
    std::vector<std::string> keys;
    for (const QtbConfigEntry &entry : can->entries())
        keys.push_back(entry.name);
    for (const char *key : {"bitrate", "silent_mode", "canfd_mode", "brs_enabled", "canfd_enabled", "brs_clock",
                            "brs_prescaler", "brs_tseg1", "brs_tseg2", "brs_sjw"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    // The checksum keys belong to LIN and must be absent here. The list is searched for them
    // because a missing key reads as its default and would not be noticed through the getters.
    for (const char *key : {"enhanced_csum_mask", "enable_enhanced_csum"})
        EXPECT_EQ(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    const std::unique_ptr<VyrCanIf> copy = create("CAN", can);
    // The getters of the copy are compared with those of the original, so the numbers stand in one
    // place, in the setter calls above.
    const std::pair<const char *, std::function<int(const VyrCanIf &)>> fields[] = {
        {"bitrate", &VyrCanIf::bitrate},
        {"tseg1", &VyrCanIf::tseg1},
        {"tseg2", &VyrCanIf::tseg2},
        {"sjw", &VyrCanIf::sjw},
        {"samples", &VyrCanIf::samples},
        {"silent_mode", &VyrCanIf::silent_mode},
        {"canfd_enabled", &VyrCanIf::canfd_enabled},
        {"brs_clock", &VyrCanIf::brs_clock},
        {"brs_prescaler", &VyrCanIf::brs_prescaler},
        {"brs_tseg1", &VyrCanIf::brs_tseg1},
        {"brs_tseg2", &VyrCanIf::brs_tseg2},
        {"brs_sjw", &VyrCanIf::brs_sjw},
    };
    for (const auto &[name, get] : fields)
        EXPECT_EQ(get(*copy), get(*original)) << name;

    // The group is filled by hand because a LIN interface no longer writes these keys itself. The
    // numbers again differ from the defaults, so a reader that skipped the keys for LIN would
    // fail.
    QtbConfigGroup group;
    group.write_bool("silent_mode", true);
    group.write_int("canfd_mode", 1);
    group.write_bool("canfd_enabled", true);
    group.write_int("brs_clock", 40000000);
    group.write_int("brs_prescaler", 2);
    group.write_int("brs_tseg1", 7);
    group.write_int("brs_tseg2", 3);
    group.write_int("brs_sjw", 2);
    const std::unique_ptr<VyrCanIf> lin = create("LIN", &group);
    EXPECT_TRUE(lin->silent_mode());
    EXPECT_EQ(lin->canfd_mode(), 1);
    EXPECT_TRUE(lin->canfd_enabled());
    EXPECT_EQ(lin->brs_clock(), 40000000);
    EXPECT_EQ(lin->brs_prescaler(), 2);
    EXPECT_EQ(lin->brs_tseg1(), 7);
    EXPECT_EQ(lin->brs_tseg2(), 3);
    EXPECT_EQ(lin->brs_sjw(), 2);
}

// Flags are saved as flags and numbers as numbers, as other readers of the
// file expect them, and values that are not the defaults come back.
TEST(CanInterfaceConfig, EachValueIsSavedInItsOwnKindAndReadBack)
{
    const struct
    {
        const char *type;
        bool silent;
        // These are the raw texts under the keys: a flag reads "true" or "false" and a number its
        // digits. canfd_mode is a number and reads "0", although it stands among flags.
        std::vector<std::pair<const char *, QString>> texts;
    } cases[] = {
        {"CAN", false, {{"silent_mode", "false"}, {"canfd_mode", "0"}, {"brs_enabled", "true"},
                        {"canfd_enabled", "true"}}},
        {"CAN", true, {{"silent_mode", "true"}}},
        {"LIN", false, {{"protocol_mode", "2"}, {"subsystem_bitrate", "19200"}, {"lin_break_length", "13"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.silent ? " silent" : ""));
        const std::unique_ptr<VyrCanIf> original = create(c.type, nullptr);
        // Every setter is called for both types, although each type saves just a part of the
        // values. The branch at the end of the loop compares what the type at hand keeps.
        original->set_silent_mode(c.silent);
        original->set_fd_timing(true, 40000000, 2, 7, 4, 3);
        original->set_protocol_mode(2);
        original->set_subsystem_bitrate(19200);
        original->set_lin_break_length(13);
        QTemporaryDir dir;
        QtbConfig config(dir.filePath("interface.cfg"));
        original->write_configuration(config);
        // An interface writes to the group named after its type, so the type doubles as the key to
        // find it again.
        QtbConfigGroup *group = config.get_group(c.type);
        ASSERT_NE(group, nullptr);
        for (const auto &[key, text] : c.texts)
            EXPECT_EQ(group->read_string(key, QString()), text) << key;
        const std::unique_ptr<VyrCanIf> copy = create(c.type, group);
        if (std::string(c.type) == "CAN") {
            EXPECT_EQ(copy->silent_mode(), c.silent);
        } else {
            EXPECT_EQ(copy->protocol_mode(), 2);
            EXPECT_EQ(copy->subsystem_bitrate(), 19200);
            EXPECT_EQ(copy->lin_break_length(), 13);
        }
    }
}

// Description files alone give a compile something to do, as a script does.
TEST(CanInterfaceConfig, EachKindOfFileGivesSomethingToCompile)
{
    const struct
    {
        const char *what;
        // The databases and the script are set separately, to show that either is enough on its
        // own.
        QStringList databases;
        QString script;
        bool has_script_file;
    } cases[] = {
        {"none", {}, {}, false},
        {"description file", {"body.dbc"}, {}, true},
        {"script file", {}, "doors.vys", true},
    };
    for (const auto &c : cases) {
        const std::unique_ptr<VyrCanIf> can = create("CAN", nullptr);
        can->set_database_files(c.databases);
        can->set_script_file(c.script);
        // The answer is wider than the method's name: a description file without any script gives
        // true as well. Code that needs the script itself has to look at script_file().
        EXPECT_EQ(can->has_script_file(), c.has_script_file) << c.what;
    }
}

// A change of the configuration's folder keeps relative file names pointing
// at the same files: a description file's name becomes absolute, the script
// file's is relative to the new folder, and a missing script stays missing.
TEST(CanInterfaceConfig, RelativeFileNamesFollowTheConfigurationsFolder)
{
    const std::unique_ptr<VyrCanIf> with_databases = create("CAN", nullptr);
    // One name is relative and one absolute. The second must come through unchanged, because it
    // does not depend on the folder.
    with_databases->set_database_files({"body.dbc", "/data/common/chassis.dbc"});
    // The old folder comes first and the new one second. "body.dbc" meant /data/bench/body.dbc
    // before the move and has to mean the same file afterwards.
    with_databases->rebase_script_file_path("/data/bench", "/data");
    EXPECT_EQ(with_databases->database_files(), QStringList({"/data/bench/body.dbc", "/data/common/chassis.dbc"}));
    // An empty name stays empty. Joined with the folder it would turn into a path, and the
    // interface would seem to have a script.
    EXPECT_EQ(with_databases->script_file(), QString());

    const std::unique_ptr<VyrCanIf> with_script = create("CAN", nullptr);
    with_script->set_script_file("scripts/doors.vys");
    with_script->rebase_script_file_path("/data/bench", "/data");
    // The file is /data/bench/scripts/doors.vys, and seen from /data that is
    // bench/scripts/doors.vys.
    EXPECT_EQ(with_script->script_file(), QString("bench/scripts/doors.vys"));
}

TEST(CanInterfaceConfig, InformationText)
{
    const QString head = "<h3>Interface \"CAN 1\"</h3><p>No USR script file assigned.</p><ul>"
                         "<li>CAN Channel Name: Virtual #1 (Channel 1)</li>";
    // One text serves every case: the rows that set a bitrate pass 5, 2, 1 and 1 for the rest, the
    // same values that the group gives by default.
    const QString timing = "<li>Tseg1: 5</li><li>Tseg2: 2</li><li>SJW: 1</li><li>Samples: 1</li>";
    struct Case
    {
        const char *what;
        // set runs after the interface has been made from the group, so the information text has
        // to be built from the current state and not from the keys read.
        std::function<void(VyrCanIf &)> set;
        QString databases;
        QString bitrate;
        QString silent;
        QString filters;
    };
    // Code and mask are hexadecimal digits set right in eight columns after one space. A 0
    // therefore has eight spaces before it, 7e0 has six and 18fef100 just one.
    const QString default_filters =
        "<li>Global Filters for Standard CAN:<ul><li>Code:        0</li><li>Mask:        0</li>"
        "<li>Block all: No</li></ul></li>"
        "<li>Global Filters for Extended CAN:<ul><li>Code:        0</li><li>Mask:        0</li>"
        "<li>Block all: No</li></ul></li>";
    // A single database is written on one line, while none or several make an inner list, which is
    // empty for none. Bitrates are in kbit/s with at most six significant digits: 83333 gives
    // 83.333, but 1234567 is rounded to 1234.57, and 1000000 gives plain 1000.
    const Case cases[] = {
        {"no database", [](VyrCanIf &) {}, "<li>CAN Databases: <ul></ul></li>", "1000", "No", default_filters},
        {"one database, 83333 Bit/s",
         [](VyrCanIf &can) {
             can.set_database_files({"body.dbc"});
             can.set_bit_timing(83333, 5, 2, 1, 1);
         },
         "<li>CAN Database(s): body.dbc</li>", "83.333", "No", default_filters},
        {"six digits of a bitrate in kbit/s",
         [](VyrCanIf &can) {
             can.set_database_files({"body.dbc"});
             can.set_bit_timing(1234567, 5, 2, 1, 1);
         },
         "<li>CAN Database(s): body.dbc</li>", "1234.57", "No", default_filters},
        {"two databases, silent, filters",
         [](VyrCanIf &can) {
             can.set_database_files({"a.dbc", "b.dbc"});
             can.set_silent_mode(true);
             can.filter_std().code = 0x7e0;
             can.filter_std().mask = 0x7ff;
             can.filter_ext().code = 0x18fef100;
             can.filter_ext().mask = 0x1fffffff;
             can.filter_ext().block_all = true;
         },
         "<li>CAN Databases: <ul><li>a.dbc</li><li>b.dbc</li></ul></li>", "1000", "Yes",
         "<li>Global Filters for Standard CAN:<ul><li>Code:      7e0</li><li>Mask:      7ff</li>"
         "<li>Block all: No</li></ul></li>"
         "<li>Global Filters for Extended CAN:<ul><li>Code: 18fef100</li><li>Mask: 1fffffff</li>"
         "<li>Block all: Yes</li></ul></li>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QtbConfigGroup group;
        group.write_string("channel", "Virtual #1 (Channel 1)");
        group.write_int("candb_file_count", 0);
        const std::unique_ptr<VyrCanIf> can = create("CAN", &group);
        c.set(*can);
        EXPECT_EQ(can->info_text(),
                  head + c.databases + "<li>Bitrate: " + c.bitrate + " kbit/s</li>" + timing +
                      "<li>Silent Mode: " + c.silent + "</li></ul>" + c.filters);
    }
}

TEST(CanInterfaceConfig, StatisticSignals)
{
    const std::unique_ptr<VyrCanIf> can = create("CAN", nullptr);
    struct Row
    {
        const char *name;
        int type;
        double max;
        int rate;
        uint32_t flags;
    };
    // The rows stand in the order of the list, because the loop steps through both together.
    // BusStatus is the one row whose flags have 0x10000 on top of the 0x13 that the others share.
    const Row rows[] = {
        {"Statistic.BusLoad", SignalValue::Double, 100, 1000, 0x13},
        {"Statistic.MessageRate", SignalValue::Int, 10000, 1000, 0x13},
        {"Statistic.BusStatus", SignalValue::Int, 3, 1, 0x10013},
        {"Statistic.TxErr", SignalValue::Int, 128, 1, 0x13},
        {"Statistic.RxErr", SignalValue::Int, 128, 1, 0x13},
        {"Statistic.StandardMessages", SignalValue::Int, 999999999, 1, 0x13},
        {"Statistic.ExtendedMessages", SignalValue::Int, 999999999, 1, 0x13},
        {"Statistic.ErrorFrames", SignalValue::Int, 999999999, 1, 0x13},
    };
    VyrSignalList *list = can->signal_list();
    // A wrong count ends the test here, before the walk below can run past the signals or leave
    // some of them unchecked.
    ASSERT_EQ(list->count(), 8);
    // The list keeps the position of the walk itself: first() starts it, and every next() at the
    // end of the loop moves on. Another walk over the same list in between would disturb this one.
    SignalRecord *signal = list->first();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(signal, nullptr);
        EXPECT_STREQ(signal->name(), row.name);
        EXPECT_EQ(signal->value_type(), row.type);
        EXPECT_EQ(signal->min(), 0.0);
        EXPECT_EQ(signal->max(), row.max);
        EXPECT_EQ(signal->rate(), row.rate);
        EXPECT_EQ(signal->mode(), SignalRecord::Event);
        EXPECT_EQ(signal->flags(), row.flags);
        EXPECT_EQ(signal->direction(), SignalRecord::Input);
        EXPECT_EQ(signal->characteristic(), SignalRecord::Continuous);
        // The signals point back to the interface that made them, so they must not be used after
        // it is gone.
        EXPECT_EQ(signal->owner(), can.get());
        signal = list->next();
    }
    const SignalRecord *status = can->statistic_signal(VyrCanIf::BusStatus);
    EXPECT_STREQ(status->value_text(0), "BUSOFF");
    EXPECT_STREQ(status->value_text(2), "WARNING");
    // A value without a text gives null and not an empty string, and so does a signal that has no
    // texts, like TxErr. Callers have to check before they use the pointer.
    EXPECT_EQ(status->value_text(4), nullptr);
    EXPECT_EQ(can->statistic_signal(VyrCanIf::TxErr)->value_text(0), nullptr);

    // Reading a signal for a window never counts as a communication error.
    VyrSignalEntry entry;
    // The entry is bound to the signal first, since reading goes through the entry. The read
    // returns 0 although the interface was never started.
    entry.bind(can->statistic_signal(VyrCanIf::BusLoad));
    SignalValue value;
    EXPECT_EQ(can->read_script_signal(&entry, value), 0);

    // An interface that never started is bus off; a bus status report sets
    // the bus state also while no window follows it.
    EXPECT_EQ(can->bus_state(), 0);
    VyrCanIf::notify(6, can.get(), 1, 0, 1);
    EXPECT_EQ(can->bus_state(), 1);
    // The call with 6 made its last argument the bus state. This one, with 8, passes 2 in the same
    // place, and the state must stay at 1, so the first argument decides whether the value counts.
    VyrCanIf::notify(8, can.get(), 1, 0, 2);
    EXPECT_EQ(can->bus_state(), 1);
}

TEST(CanInterfaceTypes, RowsAndChannelTable)
{
    struct Row
    {
        const char *type;
        bool measurement_start_hook;
        bool transmit_allowed;
        int lin_mode;
    };
    // CAN-RX differs from CAN just in that it may not transmit. LIN may, but it has no hook for
    // the start of a measurement and is the one type with lin_mode 1.
    const Row rows[] = {{"CAN", true, true, 0}, {"CAN-RX", true, false, 0}, {"LIN", false, true, 1}};
    // The interfaces are kept alive here because the channel table below is checked against them;
    // an interface leaves the table when it is destroyed.
    std::vector<std::unique_ptr<VyrCanIf>> made;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.type);
        const VyrSignalIfType *type = find_signal_if_type(row.type);
        ASSERT_NE(type, nullptr);
        EXPECT_NE(type->create(), nullptr);
        EXPECT_NE(type->start_up_hook(), nullptr);
        EXPECT_NE(type->exit_hook(), nullptr);
        EXPECT_EQ(type->measurement_start_hook() != nullptr, row.measurement_start_hook);
        made.push_back(create(row.type, nullptr));
        EXPECT_EQ(made.back()->type_name(), row.type);
        EXPECT_EQ(made.back()->transmit_allowed(), row.transmit_allowed);
        EXPECT_EQ(made.back()->lin_mode(), row.lin_mode);
        // Every type offers its frames to the windows, besides transport packets and signals.
        EXPECT_EQ(made.back()->offered_kinds(),
                  VyrSignalIf::offers_can_frames | VyrSignalIf::offers_packets | VyrSignalIf::offers_signals);
        // of() takes the general interface type and gives the CAN view of the same object; for
        // null it gives null, as checked after the loop.
        EXPECT_EQ(VyrCanIf::of(made.back().get()), made.back().get());
    }
    EXPECT_EQ(VyrCanIf::of(nullptr), nullptr);

    // Exactly three means that no interface from outside this test is still in the table. One kept
    // alive elsewhere would shift every index below.
    ASSERT_EQ(can_channel_count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(can_interface_by_channel(i), made[size_t(i)].get());
        // An interface knows its own place, and the two directions must agree: the table gives the
        // interface for a number, and the interface gives that number back.
        EXPECT_EQ(made[size_t(i)]->message_channel_number(), i);
    }
    EXPECT_EQ(can_interface_by_channel(-1), nullptr);
    EXPECT_EQ(can_interface_by_channel(3), nullptr);

    // Destroying the first interface closes the gap: CAN-RX moves from channel 1 to 0 and LIN from
    // 2 to 1. A channel number is thus valid only as long as no earlier interface goes away.
    made.erase(made.begin());
    ASSERT_EQ(can_channel_count(), 2);
    EXPECT_EQ(can_interface_by_channel(0), made[0].get());
    EXPECT_EQ(made[0]->message_channel_number(), 0);
    EXPECT_EQ(made[1]->message_channel_number(), 1);
    made.push_back(create("CAN", nullptr));
    EXPECT_EQ(made.back()->name(), "CAN 1"); // the free instance number again
    // The number in the name and the channel number are separate: the new interface takes the free
    // name "CAN 1" but joins the table at the end, as channel 2.
    EXPECT_EQ(made.back()->message_channel_number(), 2);
}

} // namespace
