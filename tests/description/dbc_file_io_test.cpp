// The DBC reader and writer on small files made for one rule each.
#include "description/dbc/dbc_file_io.h"
#include "description/dbc/dbc_format_detail.h"
#include "network_dump.h"
#include "test_support.h"
#include "tests/tools/candb_json.h"
#include "killed_save.h"

#include "core/candb_file_format.h"
#include "core/candb_mux_group.h"
#include "core/candb_network.h"
#include "description/file_bytes.h"
#include "tests/common/eventually.h"
#include "tests/description/python_peer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>

namespace {

const char kHeader[] = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\nBS_:\n\nBU_: Engine Gateway\n";

// Each test has a folder, a network and a message log of its own. Text goes to the reader by way
// of a file: read() fills the members, read_case() a network and log of the caller for tests that
// read several inputs. For the way back a test writes out.dbc, looks at its text with get(), and
// reads it again with read_written(); round_trip() does both steps and answers the result as text,
// to be compared with network_dump::network() of the network written.
class DbcFile : public ::testing::Test {
protected:
    std::string path(const char *name) const { return dir_.filePath(name).toStdString(); }

    void put(const std::string &name, const std::string &text) const
    {
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // is complete before a reader opens it. Binary mode keeps CR LF pairs and bytes such as
        // 0xFF as the test gives them. An existing file of the name is replaced.
        std::ofstream(path(name.c_str()), std::ios::binary) << text;
    }

    std::string get(const std::string &name) const
    {
        std::ifstream in(path(name.c_str()), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Reads the text as a DBC file into net_; the reader's messages go to log_.
    int read(const std::string &text)
    {
        // in.dbc stays in the folder after the read; the comparison with canmatrix hands that same
        // file to Python.
        put("in.dbc", text);
        DbcFileIo io(path("in.dbc").c_str());
        io.set_reporter(&log_);
        return io.read(&net_);
    }

    // Reads the text as a DBC file into `net` with its messages going to
    // `log`; true when the file was read, errors reported on the way or not.
    bool read_case(const std::string &text, CANdbNetwork &net, candb_json::Collector &log)
    {
        put("case.dbc", text);
        DbcFileIo io(path("case.dbc").c_str());
        io.set_reporter(&log);
        // kReadInPart is no failure here: a file with skipped statements still answers true, and a
        // test that cares about the difference calls read() on the reader itself. A negative
        // result or a reader that did not load gives false.
        return io.read(&net) >= 0 && io.loaded();
    }

    // Reads the written out.dbc into `again`, expecting no reported error;
    // answers the read's result.
    int read_written(CANdbNetwork &again)
    {
        DbcFileIo reader(path("out.dbc").c_str());
        candb_json::Collector log;
        reader.set_reporter(&log);
        // The log is local, so the errors are checked here and the caller sees the result alone.
        // The check is an EXPECT, which does not leave the function; an ASSERT could not stand
        // here, because it returns without a value and this method owes its caller an int.
        const int result = reader.read(&again);
        EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
        return result;
    }

    // The network written and read again.
    std::string round_trip(CANdbNetwork &net)
    {
        // Answers a dump of what was read back, not a verdict: the caller compares it with the
        // dump of `net`. out.dbc is left in the folder, and some callers go on to read it once
        // more or search its text.
        DbcFileIo writer(path("out.dbc").c_str());
        EXPECT_EQ(writer.write(&net), 0);
        CANdbNetwork again;
        EXPECT_EQ(read_written(again), 0);
        return network_dump::network(again);
    }

    QTemporaryDir dir_;
    CANdbNetwork net_;
    candb_json::Collector log_;
};

TEST_F(DbcFile, MessagesAndSignals)
{
    // Four BO_ lines make two messages. The id 3221225472 marks the holder of signals that belong
    // to no frame, which is kept apart in pseudo_message and not in the message list; the second
    // line with that id is dropped. 2147483748 is 2^31 + 100, an extended frame of id 100.
    ASSERT_EQ(read(std::string(kHeader) +
                   "BO_ 100 Std: 8 Engine\n"
                   " SG_ Speed : 0|16@1+ (0.5,-40) [-40|32727.5] \"km/h\" Gateway,Engine\n"
                   " SG_ Temp : 12|10@0- (1,0) [-512|511] \"\" Vector__XXX\n"
                   " SG_ Blanks : 24|8@1+ (1,0) [0|0] \"\" Engine Gateway\n"
                   "BO_ 2147483748 Ext: 2 Vector__XXX\n"
                   " SG_ Wide : 7|16@0+ (1,0) [0|4294967295] \"\" Gateway\n"
                   "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                   " SG_ Loose : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                   "BO_ 3221225472 Second: 0 Vector__XXX\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    ASSERT_EQ(net_.messages.count(), 2);
    CANdbMessage *std_msg = net_.find_message("Std");
    EXPECT_EQ(std_msg->id, 100u);
    EXPECT_FALSE(std_msg->extended);
    EXPECT_EQ(std_msg->dlc, 8);
    EXPECT_EQ(std_msg->transmitter, net_.find_node("Engine"));
    CANdbSignal *speed = std_msg->find_signal("Speed");
    EXPECT_EQ(speed->start_bit, 0);
    EXPECT_EQ(speed->byte_order, CANdbIntel);
    EXPECT_EQ(speed->value_type, CANdbRawUnsigned);
    EXPECT_EQ(speed->value_kind, CANdbKindDouble);
    EXPECT_EQ(speed->factor, 0.5);
    EXPECT_EQ(speed->offset, -40);
    EXPECT_EQ(speed->maximum, 32727.5);
    EXPECT_EQ(speed->unit, "km/h");
    EXPECT_EQ(speed->receivers.size(), 2u);
    EXPECT_EQ(net_.find_node("Gateway")->received.front(), speed);
    CANdbSignal *temp = std_msg->find_signal("Temp");
    EXPECT_EQ(temp->byte_order, CANdbMotorola);
    // The file numbers a Motorola signal by its most significant bit, the network by its least
    // significant one. From bit 12 the ten bits run 12 down to 8 in byte 1 and on from 23 down to
    // 19 in byte 2, so the stored start is 19.
    EXPECT_EQ(temp->start_bit, 19) << "Motorola start 12 of a 10-bit signal";
    EXPECT_EQ(temp->value_type, CANdbRawSigned);
    EXPECT_TRUE(temp->receivers.empty()) << "Vector__XXX is no node";
    EXPECT_EQ(std_msg->find_signal("Blanks")->receivers.size(), 2u) << "receivers separated by blanks alone";

    // The message carries its id without the flag, but the lookup needs it: the file holds a
    // standard and an extended frame of id 100, and the top bit tells them apart.
    CANdbMessage *ext = net_.find_message_by_id(100 | kCANdbExtendedBit);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->id, 100u);
    EXPECT_TRUE(ext->extended);
    EXPECT_EQ(ext->transmitter, nullptr);
    EXPECT_EQ(ext->find_signal("Wide")->start_bit, 8) << "Motorola start 7 of a 16-bit signal";
    EXPECT_EQ(ext->find_signal("Wide")->maximum, 4294967295.0) << "integers keep 64 bits in double fields";

    ASSERT_NE(net_.pseudo_message, nullptr);
    EXPECT_EQ(net_.pseudo_message->name, "VECTOR__INDEPENDENT_SIG_MSG");
    EXPECT_EQ(net_.pseudo_message->signal_list.first()->name, "Loose");
    EXPECT_EQ(net_.find_message("Second"), nullptr) << "a second pseudo-message is dropped";
    EXPECT_EQ(net_.find_message_by_id(kCANdbPseudoMessageId), net_.pseudo_message.get());
}

TEST_F(DbcFile, MotorolaStartBitsConvertWithFloorDivision)
{
    // For each start and length, the start bit the network should hold. 0|12 takes bit 0, then 15
    // to 8, then 23 to 21, which gives 21. The damaged row 2147483647|2147483647 works out as
    // 4294967281, and the low 32 bits of that, taken as signed, are -15.
    struct {
        int dbc_start, length, stored;
    } cases[] = {{7, 16, 8}, {12, 10, 19}, {0, 12, 21}, {7, 1, 7},
                 // CAN FD beyond byte 7: a truncating division would give 57.
                 {76, 4, 73}, {79, 8, 72}, {503, 16, 504},
                 // Damaged fields convert without overflow (in both directions)
                 // to start bits that the coder refuses.
                 {2147483647, 2147483647, -15}, {-2147483647 - 1, 64, -2147483583},
                 {5, -2147483647 - 1, -2147483642}};
    std::string text = kHeader;
    text += "BO_ 1 M: 64 Vector__XXX\n";
    for (auto &c : cases)
        text += " SG_ S" + std::to_string(c.dbc_start) + "_" + std::to_string(c.length) + " : " +
                std::to_string(c.dbc_start) + "|" + std::to_string(c.length) + "@0+ (1,0) [0|0] \"\" Vector__XXX\n";
    ASSERT_EQ(read(text), 0);
    for (auto &c : cases) {
        // The name has to be put together as in the text above. For negative fields it contains a
        // minus sign, as in S5_-2147483648, which the lexer takes as part of the word.
        const std::string name = "S" + std::to_string(c.dbc_start) + "_" + std::to_string(c.length);
        const CANdbSignal *s = net_.find_message("M")->find_signal(name.c_str());
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->start_bit, c.stored) << name;
    }
    // The writer turns them back into the DBC numbering.
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net_), 0);
    const std::string written = get("out.dbc");
    // The way back has to undo the conversion for the damaged rows too: each pair of start and
    // length must stand in the written file with its own digits, although the network may hold
    // another start bit, as 19 for 12|10.
    for (auto &c : cases) {
        const std::string line = " : " + std::to_string(c.dbc_start) + "|" + std::to_string(c.length) + "@0+";
        EXPECT_NE(written.find(line), std::string::npos) << line;
    }
}

TEST_F(DbcFile, MultiplexIndicators)
{
    // The word between a signal's name and its colon: "M" marks the multiplexor, "m5" gives a
    // value, and -1 stands for no value. "m5M" keeps its value 5 without the plain flag, "m" alone
    // counts as value 0, and an unknown word such as "x7" is passed over while the rest of its
    // line is still read.
    ASSERT_EQ(read(std::string(kHeader) + "BO_ 1 M: 8 Vector__XXX\n"
                                          " SG_ Mux M : 0|4@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                                          " SG_ A m5 : 8|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                                          " SG_ B m5M : 16|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                                          " SG_ C m : 24|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                                          " SG_ D x7 : 32|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"),
              0);
    const CANdbMessage *m = net_.find_message("M");
    EXPECT_TRUE(m->find_signal("Mux")->is_multiplexor);
    EXPECT_EQ(m->find_signal("Mux")->mux_value, -1);
    EXPECT_EQ(m->find_signal("A")->mux_value, 5);
    EXPECT_EQ(m->find_signal("B")->mux_value, 5);
    EXPECT_FALSE(m->find_signal("B")->is_multiplexor);
    EXPECT_EQ(m->find_signal("C")->mux_value, 0);
    EXPECT_EQ(m->find_signal("D")->mux_value, -1) << "other words are no indicator";
    EXPECT_FALSE(m->find_signal("D")->is_multiplexor) << "other words are no indicator";
}

TEST_F(DbcFile, IntegerFieldsAndValueKinds)
{
    // The large numbers here are 2^32, 2^32 + 1 and 2^64 - 1, put where a small code or an
    // identifier is expected. A reader that kept 64 bits would find no byte order or type of that
    // number and refuse the line.
    ASSERT_EQ(read(std::string(kHeader) + "BO_ 1 M: 8 Vector__XXX\n"
                                          " SG_ Moto : 7|8@4294967296+ (1,0) [0|0] \"\" Vector__XXX\n"
                                          " SG_ Single : 8|32@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                                          " SG_ Temp : 40|8@1+ (1,-40) [-40|215] \"\" Vector__XXX\n"
                                          " SG_ Count : 48|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"
                                          "EV_ Level: 4294967297 [-5|1] \"V\" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;\n"
                                          "EV_ Wide: 0 [0|10] \"\" 2.5 18446744073709551615 DUMMY_NODE_VECTOR0 Vector__XXX;\n"
                                          "SIG_VALTYPE_ 1 Single : 4294967297;\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    // Integer fields take the low 32 bits of the token: 2^32 is 0, 2^32 + 1 is 1.
    const CANdbMessage *m = net_.find_message("M");
    // The byte order 4294967296 is cut to 0, which is Motorola, as @0 is. The start shows that the
    // conversion ran as well: from bit 7 the eight bits go down to bit 0.
    EXPECT_EQ(m->find_signal("Moto")->byte_order, CANdbMotorola);
    EXPECT_EQ(m->find_signal("Moto")->start_bit, 0);
    // The type 4294967297 is cut to 1, the code of a 32-bit float.
    EXPECT_EQ(m->find_signal("Single")->value_type, CANdbRawFloat);
    EXPECT_EQ(net_.find_env_var("Level")->type, CANdbEnvVarFloat);
    EXPECT_EQ(net_.find_env_var("Level")->minimum, -5.0);
    EXPECT_EQ(net_.find_env_var("Level")->maximum, 1.0);
    EXPECT_EQ(net_.find_env_var("Level")->unit, "V");
    EXPECT_EQ(net_.find_env_var("Wide")->identifier, 4294967295u) << "the low 32 bits of 2^64 - 1";
    EXPECT_EQ(net_.find_env_var("Wide")->initial_value, 2.5) << "a start value keeps its fraction";
    EXPECT_EQ(m->find_signal("Count")->start_bit, 48);
    // The kind of an unsigned signal follows its minimum.
    EXPECT_EQ(m->find_signal("Temp")->value_kind, CANdbKindSigned);
    // Temp above is written with '+' as Count is; its minimum of -40 alone makes it signed.
    EXPECT_EQ(m->find_signal("Count")->value_kind, CANdbKindUnsigned);
}

// The lexer reads the usual layout of a signal line in one scan; a control
// character before it (a blank to the tokens) makes the reader take it token
// by token. Both ways give the same fields, bit for bit.
TEST_F(DbcFile, SignalLayoutsReadAlikeInOneScanAndTokenByToken)
{
    // The forms of number a signal line may hold: a point without digits after or before it, a
    // negative zero, leading zeros, more digits than a double carries, exponents, hexadecimal, a
    // bit position beyond 32 bits, and blanks inside the brackets. Whichever of them the one scan
    // takes itself, the outcome has to be the same as by tokens.
    std::vector<std::string> layouts = {
        "0|8@1+ (0.1,-40) [-40|215]",
        "7|12@0- (1.,-0) [-0.0|00.5]",
        "3|4@1+(3.14159265358979,2.5)[0|1]",
        "63|64@0+ (0.000001,123456789012345678) [1.7976931348623157|9007199254740993.5]",
        "8|16@1- ( 0.0000000000000000000001 , +2.25 ) [ -1234.5678 | 99999999999999999999 ]",
        "1|2@1+ (1e-3,0) [0|1E2]",
        "4294967296|8@1+ (0x10,.5) [0|1]",
        "0|8@1+ (10,20) [10|255]",
        "5|1@1+ (0.00000000000000001,1.5) [0|1]", // 17 digits after the point
    };
    // Every count of digits after the point that the scan converts itself.
    for (int digits = 1; digits <= 17; ++digits)
        layouts.push_back("0|8@1+ (0." + std::string(size_t(digits - 1), '0') + "3,-2.5) [0|1]");
    // The two inputs differ in one byte, the one after the colon. Each goes into a network and a
    // log of its own, so that nothing of one reading can stand in for the other. The rows added
    // above put the digit 3 behind growing runs of zeros, from 0.3 to sixteen zeros and a 3.
    for (const std::string &layout_text : layouts) {
        const char *layout = layout_text.c_str();
        CANdbNetwork scanned;
        CANdbNetwork tokens;
        candb_json::Collector scanned_log;
        candb_json::Collector tokens_log;
        const std::string message = std::string(kHeader) + "BO_ 1 M: 8 Engine\n SG_ S :";
        ASSERT_TRUE(read_case(message + " " + layout + " \"\" Gateway\n", scanned, scanned_log)) << layout;
        // "\x01" is a literal of its own, joined at run time: written into one literal with a
        // layout, the hex escape would take the layout's leading digits into itself.
        ASSERT_TRUE(read_case(message + "\x01" + layout + " \"\" Gateway\n", tokens, tokens_log)) << layout;
        ASSERT_TRUE(scanned_log.errors.isEmpty() && tokens_log.errors.isEmpty()) << layout;
        const CANdbSignal *a = scanned.find_message("M")->find_signal("S");
        const CANdbSignal *b = tokens.find_message("M")->find_signal("S");
        EXPECT_EQ(network_dump::network(scanned), network_dump::network(tokens)) << layout;
        const double fields_a[] = {a->factor, a->offset, a->minimum, a->maximum};
        const double fields_b[] = {b->factor, b->offset, b->minimum, b->maximum};
        // Compared as bytes because == takes -0.0 and 0.0 for equal; the layout with the offset -0
        // and the minimum -0.0 would pass with its sign lost in one of the two ways.
        EXPECT_EQ(std::memcmp(fields_a, fields_b, sizeof fields_a), 0) << layout;
        EXPECT_EQ(a->receivers.size(), 1u) << layout;
    }
    // A field the scan does not take is refused alike both ways: a sign or a
    // point without digits, a missing sign.
    for (const char *layout : {"0|8@1+ (-,0) [0|1]", "0|8@1+ (1,.) [0|1]", "0|8@1 (1,0) [0|1]", "0|8@1+ (1,0) [+|1]",
                               "0|8@1+ (,0) [0|1]", "0|8@1+ (1,0 [0|1]", "0|8@1+ (1,0) [|1]"}) {
        CANdbNetwork scanned;
        CANdbNetwork tokens;
        candb_json::Collector scanned_log;
        candb_json::Collector tokens_log;
        const std::string message = std::string(kHeader) + "BO_ 1 M: 8 Engine\n SG_ S :";
        // The results of these reads are not looked at: what counts is that the error texts, line
        // numbers included, are the same list in both logs, and that it is not empty.
        read_case(message + " " + layout + " \"\" Gateway\n", scanned, scanned_log);
        read_case(message + "\x01" + layout + " \"\" Gateway\n", tokens, tokens_log);
        EXPECT_FALSE(scanned_log.errors.isEmpty()) << layout;
        EXPECT_EQ(scanned_log.errors, tokens_log.errors) << layout;
    }
}

TEST_F(DbcFile, NumbersAndStrings)
{
    const std::string long_text(1200, 'c');
    // The message id is written 0x1F, while the comment line names message 31; the comment arrives
    // only if both read as the same number. The limits -0x1F and 1E2 come out as -31 and 100. In
    // the unit a doubled quote gives one quote, \n, \t and \" are turned into their characters,
    // and \q, which is no escape, keeps its backslash.
    ASSERT_EQ(read(std::string(kHeader) +
                   "BO_ 0x1F M: 8 Vector__XXX\n"
                   " SG_ A : 0|8@1+ (.5,+7) [-0x1F|1E2] \"say \"\"hi\"\" \\q\\n\\t\\\"\" Vector__XXX\n"
                   "CM_ BO_ 31 \"" + long_text + "\";\n"),
              0);
    const CANdbMessage *m = net_.find_message("M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id, 31u);
    const CANdbSignal *a = m->find_signal("A");
    EXPECT_EQ(a->factor, 0.5);
    EXPECT_EQ(a->offset, 7);
    EXPECT_EQ(a->minimum, -31);
    EXPECT_EQ(a->maximum, 100);
    EXPECT_EQ(a->unit, "say \"hi\" \\q\n\t\"");
    // Of the 1200 characters 999 are kept and the rest is dropped; the statement still ends at its
    // closing quote and semicolon, and the read counts as whole.
    EXPECT_EQ(m->comment, std::string(999, 'c')) << "strings keep 999 characters";
}

// Switches LC_NUMERIC to a locale with a decimal comma: an installed one, or
// one made with localedef in dir. False when neither works.
bool use_decimal_comma_locale(const QString &dir)
{
    // setlocale() answers null and changes nothing when a locale is not installed, so the first
    // name that works is already in force when the loop returns.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name))
            return true;
    // localedef compiles the locale into the folder. A program that cannot be started makes
    // waitForFinished() false, as does one that runs past the time limit, so a machine without
    // localedef ends in a skipped test and not a failed one.
    QProcess localedef;
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    if (!localedef.waitForFinished(vyr_test::patience_ms) || localedef.exitCode() != 0)
        return false;
    // The C library looks for locales in the folder of LOCPATH; the variable must be set before
    // setlocale() asks for the name, and it stays set for the caller to remove.
    qputenv("LOCPATH", dir.toLocal8Bit());
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_F(DbcFile, NumbersIgnoreTheProcessLocale)
{
    // A copy, because the text setlocale() points to may be overwritten by the next call to it.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    QTemporaryDir locale_dir;
    if (!use_decimal_comma_locale(locale_dir.path()))
        GTEST_SKIP() << "no locale with a decimal comma could be installed or made";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // The read and the write both run while the decimal point is a comma: a strtod() in the reader
    // would stop at the point of 0.25, and a printf() in the writer would put "0,25" into the
    // file.
    const int result = read(std::string(kHeader) + "BO_ 1 M: 8 Vector__XXX\n"
                                                   " SG_ A : 0|8@1+ (0.25,1.5e1) [0|0] \"\" Vector__XXX\n");
    DbcFileIo writer(path("out.dbc").c_str());
    const int written = writer.write(&net_);
    // The locale is put back before the results are asserted, since a failed ASSERT leaves the
    // test at once and the comma would stay in force for the tests that run after it in this
    // process.
    std::setlocale(LC_NUMERIC, saved.c_str());
    qunsetenv("LOCPATH");
    ASSERT_EQ(result, 0);
    ASSERT_EQ(written, 0);
    const CANdbSignal *a = net_.find_message("M")->find_signal("A");
    EXPECT_EQ(a->factor, 0.25);
    EXPECT_EQ(a->offset, 15);
    EXPECT_NE(get("out.dbc").find("(0.25,15)"), std::string::npos);
}

TEST_F(DbcFile, CrLfLineEndsAndHighBytes)
{
    // The unit's literal is split after \xB0, because the C that follows is a hexadecimal digit
    // and would be read into the escape. The byte 0xFF held in a signed char equals EOF; the
    // comment and the message behind it show that the lexer does not take it for the end of the
    // file.
    std::string text = std::string(kHeader) + "BO_ 1 M: 8 Vector__XXX\n"
                                               " SG_ A : 0|8@1+ (1,0) [0|0] \"\xB0" "C\xFF\" Vector__XXX\n"
                                               "CM_ SG_ 1 A \"two\nlines\";\n"
                                               "BO_ 2 N\x80: 8 Vector__XXX\n";
    std::string crlf;
    // Each line feed gets a CR before it, the one inside the comment string too; the comment is
    // expected back with the line feed alone.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(read(crlf), 0);
    EXPECT_TRUE(log_.errors.isEmpty());
    const CANdbSignal *a = net_.find_message("M")->find_signal("A");
    EXPECT_EQ(a->unit, "\xB0" "C\xFF") << "0xFF is an ordinary byte";
    EXPECT_EQ(a->comment, "two\nlines");
    EXPECT_NE(net_.find_message("N"), nullptr) << "reading goes on after the 0xFF byte; 0x80 is a blank";
}

// Names that begin with a digit, which peer readers take: names with one
// warning each, wherever they stand; numbers with letters stay numbers.
TEST_F(DbcFile, NamesThatBeginWithADigitAreNamesWithAWarning)
{
    // 3ECU stands at four places and 5_SEC_TIMER at three, but each name is warned of once, where
    // it first stands. The numbers 1e1, 0x10, 2E2 and 1E-1 also start with a digit and go on with
    // letters; they must come out as 10, 16, 200 and 0.1 and draw no warning.
    ASSERT_EQ(read("BU_: 3ECU\n"
                   "BO_ 1275 2017_5: 8 3ECU\n"
                   " SG_ 5_SEC_TIMER : 0|8@1+ (1e1,0x10) [0|2E2] \"\" 3ECU\n"
                   " SG_ Level : 8|8@1+ (1E-1,0) [0|1e+2] \"\" 3ECU\n"
                   "CM_ SG_ 1275 5_SEC_TIMER \"five seconds\";\n"
                   "VAL_ 1275 5_SEC_TIMER 0 \"off\" 1 \"on\";\n"
                   "BO_ 9 After: 8 Vector__XXX\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.join("\n").toStdString(),
              "line 1: The name '3ECU' begins with a digit; it is read as a name\n"
              "line 2: The name '2017_5' begins with a digit; it is read as a name\n"
              "line 3: The name '5_SEC_TIMER' begins with a digit; it is read as a name");
    const CANdbMessage *message = net_.find_message("2017_5");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->id, 1275u);
    ASSERT_NE(message->transmitter, nullptr);
    EXPECT_EQ(message->transmitter->name, "3ECU");
    const CANdbSignal *timer = message->find_signal("5_SEC_TIMER");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->comment, "five seconds");
    EXPECT_STREQ(timer->value_description(1), "on");
    EXPECT_EQ(timer->factor, 10.0);
    EXPECT_EQ(timer->offset, 16.0);
    EXPECT_EQ(timer->maximum, 200.0);
    const CANdbSignal *level = message->find_signal("Level");
    ASSERT_NE(level, nullptr);
    EXPECT_DOUBLE_EQ(level->factor, 0.1);
    EXPECT_EQ(level->maximum, 100.0);
    EXPECT_NE(net_.find_message("After"), nullptr);
}

// Decimal integers beyond 64 bits keep their value where a double takes them.
TEST_F(DbcFile, WideIntegersDoNotWrap)
{
    // The maximum is above 2^64 - 1 and does not fit 64 bits; wrapped, it would come out as 384.
    // The field is a double, and there the number rounds to 2^64.
    ASSERT_EQ(read("BO_ 1 M: 8 Vector__XXX\n SG_ S : 0|64@1+ (1,0) [0|18446744073709552000] \"\" Vector__XXX\n"), 0);
    EXPECT_EQ(net_.find_message("M")->find_signal("S")->maximum, 18446744073709552000.0);

    // A HEX attribute's limits are 32-bit patterns: an integer up to
    // 0xFFFFFFFF keeps its bits, with no warning.
    CANdbNetwork net;
    candb_json::Collector log;
    ASSERT_TRUE(read_case("BA_DEF_ BO_ \"Id\" HEX 0 4294967295;\n", net, log));
    EXPECT_EQ(static_cast<uint32_t>(net.find_attribute_def("Id")->int_max), 0xFFFFFFFFu);
    EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join("\n").toStdString();

    // One past either end of the numbers of 64 bits (-2^63 to 2^64 - 1) is
    // held at that end with a warning, never wrapped to the other; written
    // with an exponent, -2^63 is within, 2^64 is the end as rounded, 1e20 past.
    // An end as rounded may lie up to 1e-12 of it beyond: the last double
    // within that says nothing, the next one is beyond.
    CANdbNetwork edge;
    candb_json::Collector edge_log;
    // Above 2^64 neighbouring doubles lie 4096 apart, and beyond 2^63 in size 2048 apart.
    // 1.8446744073728E19 and 1.8446744073728004E19 are therefore neighbours, as are the two minima
    // of these lines: the step from "Rounded" to "Beyond" is the smallest there is, and it takes
    // the limit over the edge of what passes without a word.
    ASSERT_TRUE(read_case("BA_DEF_ BO_ \"Edge\" INT -9223372036854775809 18446744073709551616;\n"
                          "BA_DEF_ BO_ \"Exponent\" INT -9.223372036854775808E18 1.8446744073709551616E19;\n"
                          "BA_DEF_ BO_ \"Past\" INT -1E20 1E20;\n"
                          "BA_DEF_ BO_ \"Rounded\" INT -9.223372036864E18 1.8446744073728E19;\n"
                          "BA_DEF_ BO_ \"Beyond\" INT -9.223372036864002E18 1.8446744073728004E19;\n",
                          edge, edge_log));
    // WholeNumber has to hold both -2^63 and 2^64 - 1, which neither 64-bit integer type does; the
    // limits are compared without a conversion to one of them.
    const WholeNumber lowest = INT64_MIN, highest = UINT64_MAX;
    for (const char *name : {"Edge", "Exponent", "Past", "Rounded", "Beyond"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(edge.find_attribute_def(name)->int_min, lowest);
        EXPECT_EQ(edge.find_attribute_def(name)->int_max, highest);
    }
    EXPECT_EQ(edge_log.warnings.join("\n").toStdString(),
              "line 1: The minimum -9223372036854775809 of attribute 'Edge' is beyond 64 bits: held at "
              "-9223372036854775808\n"
              "line 1: The maximum 18446744073709551616 of attribute 'Edge' is beyond 64 bits: held at "
              "18446744073709551615\n"
              "line 3: The minimum -1e+20 of attribute 'Past' is beyond 64 bits: held at -9223372036854775808\n"
              "line 3: The maximum 1e+20 of attribute 'Past' is beyond 64 bits: held at 18446744073709551615\n"
              "line 5: The minimum -9.223372036864002e+18 of attribute 'Beyond' is beyond 64 bits: held at "
              "-9223372036854775808\n"
              "line 5: The maximum 1.8446744073728004e+19 of attribute 'Beyond' is beyond 64 bits: held at "
              "18446744073709551615");
}

// Value description keys and attribute integers keep 64 bits where the file
// has them, and are written back whole (they wrapped to 32 bits: the key
// 4294967296 became 0, the limit 4294967295 -1, the default 3000000000
// -1294967296). Keys reach from -2^63 to 2^64 - 1, the raw values of signed
// and unsigned 64-bit signals; one past them fits no raw value: dropped, said.
TEST_F(DbcFile, SixtyFourBitKeysAndLimitsReadAndWriteWhole)
{
    // The answer is kReadInPart although no statement was skipped: two of the eight value
    // descriptions are lost, and that counts as well. The number that loses its fraction, -1.5, is
    // warned of too; -6.5535E4 is the whole number -65535 and is not.
    ASSERT_EQ(read("BU_: A\nBO_ 1 M: 8 A\n SG_ W : 0|64@1- (1,0) [0|0] \"\" A\n"
                   "VAL_ 1 W 4294967296 \"four G\" 0 \"zero\" -9223372036854775808 \"least\" "
                   "9223372036854775807 \"most\" 18446744073709551615 \"all ones\" 18446744073709551616 \"beyond\" "
                   "-1 \"minus one\" -9223372036854775809 \"below\";\n"
                   "BA_DEF_ \"Big\" INT 0 4294967295;\nBA_DEF_ BO_ \"Mask\" HEX -9223372036854775808 9223372036854775807;\n"
                   "BA_DEF_DEF_ \"Big\" 3000000000;\nBA_DEF_DEF_ \"Mask\" -9007199254740993;\n"
                   "BA_ \"Big\" 4000000000;\nBA_ \"Mask\" BO_ 1 9007199254740993;\n"
                   "BA_DEF_ \"Negative\" INT -6.5535E4 -1.5;\n"),
              CANdbFileIo::kReadInPart);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.join("\n").toStdString(),
              "line 4: The value 18446744073709551616 of 'beyond' is beyond 64 bits: its description is dropped\n"
              "line 4: The value -9223372036854775809 of 'below' is beyond 64 bits: its description is dropped\n"
              "line 11: The maximum -1.5 of attribute 'Negative' is not a whole number: read as -1");
    const CANdbSignal *wide = net_.find_message("M")->find_signal("W");
    EXPECT_STREQ(wide->value_description(4294967296), "four G");
    EXPECT_STREQ(wide->value_description(0), "zero");
    EXPECT_STREQ(wide->value_description(INT64_MIN), "least");
    EXPECT_STREQ(wide->value_description(INT64_MAX), "most");
    EXPECT_STREQ(wide->value_description(-1), "minus one");
    // -1 and 2^64 - 1 have the same 64 bits but are two keys with two texts; a table keyed by a
    // 64-bit integer would hold them as one.
    EXPECT_STREQ(wide->value_description(WholeNumber(UINT64_MAX)), "all ones");
    EXPECT_EQ(wide->value_table.descriptions.count(), 6);
    const CANdbAttributeDef *big = net_.find_attribute_def("Big");
    EXPECT_EQ(big->int_max, 4294967295);
    EXPECT_EQ(big->int_default, 3000000000);
    EXPECT_EQ(net_.attributes.find_by_name("Big")->int_value, 4000000000);
    const CANdbAttributeDef *mask = net_.find_attribute_def("Mask");
    EXPECT_EQ(mask->int_min, INT64_MIN);
    EXPECT_EQ(mask->int_max, INT64_MAX);
    EXPECT_EQ(mask->int_default, -9007199254740993) << "below -2^53: no double between";
    EXPECT_EQ(net_.find_message("M")->attributes.find_by_name("Mask")->int_value, 9007199254740993)
        << "above 2^53: no double between";
    EXPECT_EQ(net_.find_attribute_def("Negative")->int_min, -65535) << "a limit with an exponent by its integer part";
    EXPECT_EQ(net_.find_attribute_def("Negative")->int_max, -1);

    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net_), 0);
    const std::string written = get("out.dbc");
    // The lines carry the writer's layout, with two blanks after some keywords and one before the
    // closing ";" of VAL_, and not that of the input. The two dropped descriptions do not come
    // back, the six others keep their order.
    for (const char *line : {"VAL_ 1 W 4294967296 \"four G\" 0 \"zero\" -9223372036854775808 \"least\" "
                             "9223372036854775807 \"most\" 18446744073709551615 \"all ones\" -1 \"minus one\" ;\n",
                             "BA_DEF_  \"Big\" INT 0 4294967295;\n",
                             "BA_DEF_ BO_  \"Mask\" HEX -9223372036854775808 9223372036854775807;\n",
                             "BA_DEF_DEF_  \"Big\" 3000000000;\n", "BA_DEF_DEF_  \"Mask\" -9007199254740993;\n",
                             "BA_ \"Big\" 4000000000;\n", "BA_ \"Mask\" BO_ 1 9007199254740993;\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    CANdbNetwork again;
    // The written file reads whole, where the input was read in part: nothing of what was dropped
    // is in it.
    EXPECT_EQ(read_written(again), 0);
    EXPECT_EQ(network_dump::network(again), network_dump::network(net_));
}

// Attribute types of other tool chains (BOOL, STR, ...) keep their
// definitions, defaults and values as the file wrote them, with one warning
// per type, and are written back as read.
TEST_F(DbcFile, AttributeTypesOfOtherToolChainsAreKeptAsWritten)
{
    // The tokens of an unknown type are put together again: texts keep their quotes and escapes,
    // but numbers are rendered anew, so DOUBLE 0 1.5e3 becomes "DOUBLE 0 1500", and the comma in
    // the SET list gets blanks around it. BOOL defines two attributes and is warned of once.
    ASSERT_EQ(read("BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" A\n"
                   "BA_DEF_ BO_ \"Receivable\" BOOL False True;\n"
                   "BA_DEF_ BO_ \"Sendable\" BOOL False True;\n"
                   "BA_DEF_ SG_ \"LongName\" STR;\n"
                   "BA_DEF_ \"Ratio\" DOUBLE 0 1.5e3;\nBA_DEF_ BU_ \"Kinds\" SET \"a\",\"b\" BO_;\n"
                   "BA_DEF_DEF_ \"Receivable\" True;\nBA_DEF_DEF_ \"LongName\" \"\";\n"
                   "BA_ \"Receivable\" BO_ 1 False;\nBA_ \"LongName\" SG_ 1 S \"a \\\"long\\\" one\";\n"
                   "BA_ \"Ratio\" 2.5;\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.join("\n").toStdString(),
              "line 4: The attribute type 'BOOL' is not known: its definitions and values are kept as written\n"
              "line 6: The attribute type 'STR' is not known: its definitions and values are kept as written\n"
              "line 7: The attribute type 'DOUBLE' is not known: its definitions and values are kept as written\n"
              "line 8: The attribute type 'SET' is not known: its definitions and values are kept as written");
    const CANdbAttributeDef *receivable = net_.find_attribute_def("Receivable");
    EXPECT_EQ(receivable->value_type, CANdbAttrNone);
    EXPECT_EQ(receivable->other_type, "BOOL False True");
    EXPECT_EQ(receivable->default_string, "True");
    EXPECT_EQ(net_.find_attribute_def("LongName")->other_type, "STR");
    // An empty STR default is the two quote characters, not an empty text: default_string holds
    // the token as written, and an empty default_string means that there is no default, for which
    // the writer puts out no line.
    EXPECT_EQ(net_.find_attribute_def("LongName")->default_string, "\"\"");
    EXPECT_EQ(net_.find_attribute_def("Ratio")->other_type, "DOUBLE 0 1500");
    EXPECT_EQ(net_.find_attribute_def("Kinds")->other_type, "SET \"a\" , \"b\" BO_") << "characters and keywords too";
    const CANdbMessage *m = net_.find_message("M");
    EXPECT_EQ(m->attributes.find_by_name("Receivable")->string_value, "False");
    EXPECT_EQ(m->find_signal("S")->attributes.find_by_name("LongName")->string_value, "\"a \\\"long\\\" one\"");
    EXPECT_EQ(net_.attributes.find_by_name("Ratio")->string_value, "2.5");

    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net_), 0);
    const std::string written = get("out.dbc");
    for (const char *line : {"BA_DEF_ BO_  \"Receivable\" BOOL False True;\n", "BA_DEF_ SG_  \"LongName\" STR;\n",
                             "BA_DEF_DEF_  \"Receivable\" True;\n", "BA_DEF_DEF_  \"LongName\" \"\";\n",
                             "BA_ \"Receivable\" BO_ 1 False;\n", "BA_ \"LongName\" SG_ 1 S \"a \\\"long\\\" one\";\n",
                             "BA_ \"Ratio\" 2.5;\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
    EXPECT_EQ(written.find("Sendable\";"), std::string::npos) << "no default line where the file had none";
    CANdbNetwork again;
    DbcFileIo reader(path("out.dbc").c_str());
    candb_json::Collector log;
    reader.set_reporter(&log);
    EXPECT_EQ(reader.read(&again), 0);
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
    EXPECT_EQ(network_dump::network(again), network_dump::network(net_));

    // A default whose line ends before its value, with its ";" on the next
    // line or cut by the end of the file, gives the definition none: no byte
    // stands in for the line end, in the network or in a file written.
    for (const char *cut : {"BA_DEF_DEF_ \"Receivable\"\n;\n", "BA_DEF_DEF_ \"Receivable\""}) {
        SCOPED_TRACE(cut);
        CANdbNetwork net;
        candb_json::Collector cut_log;
        read_case(std::string("BA_DEF_ BO_ \"Receivable\" BOOL False True;\n") + cut, net, cut_log);
        EXPECT_EQ(net.find_attribute_def("Receivable")->default_string, "");
        DbcFileIo cut_writer(path("out.dbc").c_str());
        ASSERT_EQ(cut_writer.write(&net), 0);
        EXPECT_EQ(get("out.dbc").find("BA_DEF_DEF_  \"Receivable\""), std::string::npos);
    }

    // Integers keep every digit and their sign, also where a double would
    // round them (past 2^53, an unsigned 64-bit one past what a signed one
    // holds, and beyond 64 bits, without its leading zeros), and keywords at
    // both ends of the table keep their names.
    CANdbNetwork wide;
    candb_json::Collector wide_log;
    // The last number is 2^64 with a minus sign and two leading zeros: past what 64 bits hold, so
    // its digits have to be kept as they are. -0 keeps its sign, which an integer would lose. NS_
    // and SG_MUL_VAL_ are keywords within the statement, not at the start of a line, and are
    // therefore part of it.
    read_case("BA_DEF_ \"Id\" UINT64 -0 18446744073709551615 -0018446744073709551616 NS_ SG_MUL_VAL_;\n"
              "BA_DEF_DEF_ \"Id\" -1;\nBA_ \"Id\" 9007199254740993;\n",
              wide, wide_log);
    EXPECT_EQ(wide.find_attribute_def("Id")->other_type, "UINT64 -0 18446744073709551615 -18446744073709551616 NS_ SG_MUL_VAL_");
    EXPECT_EQ(wide.find_attribute_def("Id")->default_string, "-1");
    EXPECT_EQ(wide.attributes.find_by_name("Id")->string_value, "9007199254740993");
    DbcFileIo wide_writer(path("out.dbc").c_str());
    ASSERT_EQ(wide_writer.write(&wide), 0);
    for (const char *line : {"BA_DEF_  \"Id\" UINT64 -0 18446744073709551615 -18446744073709551616 NS_ SG_MUL_VAL_;\n",
                             "BA_DEF_DEF_  \"Id\" -1;\n", "BA_ \"Id\" 9007199254740993;\n"})
        EXPECT_NE(get("out.dbc").find(line), std::string::npos) << line;
}

// The end of the file ends its last line: a message without its sender is
// read there as at a line end.
TEST_F(DbcFile, TheFileEndEndsTheLastLine)
{
    ASSERT_EQ(read("BU_: A\nBO_ 1 M: 8"), 0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    ASSERT_NE(net_.find_message("M"), nullptr);
    EXPECT_EQ(net_.find_message("M")->transmitter, nullptr);
}

TEST_F(DbcFile, NodeListEndsWithItsLine)
{
    // C and D stand on a line of their own, after the list has ended, and are stray words there:
    // they define no nodes and do not spoil the read, which answers 0. Message M then names C as
    // its sender and gets none.
    ASSERT_EQ(read("BU_: A B\n C D\nBO_ 1 M: 8 C\n"), 0);
    EXPECT_EQ(net_.nodes.count(), 2);
    EXPECT_EQ(net_.find_node("C"), nullptr);
    EXPECT_EQ(net_.find_message("M")->transmitter, nullptr) << "an unknown transmitter is none";
}

struct ErrorCase {
    const char *what;
    std::string text;
    std::string error; // "line N: text"
    bool message_kept; // the message of line 2 survives
    bool whole;        // the read answers 0, not kReadInPart
    bool read_on;      // the message after the error is read
};

// Each error costs its statement alone: a signal line its line, a message
// header its message, a node list its line; the message after it is read
// unless the error ran to the end of the file. A word the lexer refuses is
// an error of its own, passed over where no statement parser took it.
TEST_F(DbcFile, ErrorsReportTheirTextAndLine)
{
    const std::string tail = "BO_ 9 After: 8 Vector__XXX\n";
    const ErrorCase cases[] = {
        {"message without ':'", "BU_: A\nBO_ 1 M 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\n" + tail,
         "line 2: ':' expected after message name", false, false, true},
        {"signal without its unit", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] X\n" + tail,
         "line 3: Signal unit expected", true, false, true},
        {"sign missing", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1 (1,0) [0|1] \"\"\n" + tail,
         "line 3: '+' or '-' expected", true, false, true},
        {"node list without ':'", "BU_ A\nBO_ 1 M: 8 A\n" + tail, "line 1: ':' expected", true, false, true},
        {"message without its id", "BU_: A\nBO_ M: 8 A\n" + tail, "line 2: CAN id expected", false, false, true},
        {"message without its name", "BU_: A\nBO_ 1 : 8 A\n" + tail, "line 2: Message name expected", false, false,
         true},
        {"sender that is no name", "BU_: A\nBO_ 1 M: 8 5\n" + tail, "line 2: Sender name expected", false, false,
         true},
        {"signal without its bit position", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : |8@1+ (1,0) [0|1] \"\" A\n" + tail,
         "line 3: Signal bit position expected", true, false, true},
        {"signal without its length", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|@1+ (1,0) [0|1] \"\" A\n" + tail,
         "line 3: Signal length expected", true, false, true},
        {"signal without its '@'", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8 1+ (1,0) [0|1] \"\" A\n" + tail,
         "line 3: '@' expected after signal length", true, false, true},
        {"signal without its byte order", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@+ (1,0) [0|1] \"\" A\n" + tail,
         "line 3: Signal number expected", true, false, true},
        {"signal without its name", "BU_: A\nBO_ 1 M: 8 A\n SG_ : 0|8@1+ (1,0) [0|1] \"\" A\n" + tail,
         "line 3: Signal name expected", true, false, true},
        {"signal without ':' after its name", "BU_: A\nBO_ 1 M: 8 A\n SG_ S 0|8@1+ (1,0) [0|1] \"\" A\n" + tail,
         "line 3: ':' expected after signal name", true, false, true},
        {"variable without its name", "BU_: A\nBO_ 1 M: 8 A\nEV_ : 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Variable name expected", true, false, true},
        {"variable without ':'", "BU_: A\nBO_ 1 M: 8 A\nEV_ V 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: ':' expected after variable name", true, false, true},
        {"variable without its type", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Variable type expected", true, false, true},
        {"variable of an unknown type", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 2 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Unknown environment variable type", true, false, true},
        {"variable without '['", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: '[' expected after variable type", true, false, true},
        {"variable without '|' between its limits", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [0 1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: '|' expected in variable min/max", true, false, true},
        {"variable without its maximum", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [0|] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Max value expected", true, false, true},
        {"variable without ']'", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [0|1 \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: ']' expected after variable min/max", true, false, true},
        {"variable without its unit", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [0|1] 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Variable unit expected", true, false, true},
        {"variable without its start value", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [0|1] \"\" DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Start value expected", true, false, true},
        {"variable without its id", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [0|1] \"\" 0 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Num id expected", true, false, true},
        {"variable without its access word", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [0|1] \"\" 0 1 ;\n" + tail,
         "line 3: Dummy place holder expected", true, false, true},
        {"string variable declared as a float", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 1 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR8001 A;\n" + tail,
         "line 3: Inconsistent environment variable type", true, false, true},
        {"variable without its minimum", "BU_: A\nBO_ 1 M: 8 A\nEV_ V: 0 [|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n" + tail,
         "line 3: Min value expected", true, false, true},
        {"'|' missing after the bit position", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0 8@1+ (1,0) [0|1] \"\"\n" + tail,
         "line 3: '|' expected after bit position", true, false, true},
        {"'[' missing after the offset", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (10,20) 10|255] \"\"\n" + tail,
         "line 3: '[' expected after factor and offset", true, false, true},
        {"',' missing after the factor", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1 0) [0|1] \"\"\n" + tail,
         "line 3: ',' expected after factor", true, false, true},
        {"value type without ':'",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\nSIG_VALTYPE_ 1 S 1;\n" + tail,
         "line 4: ':' expected after signal name", true, false, true},
        {"value table entry without its text", "BU_: A\nBO_ 1 M: 8 A\nVAL_TABLE_ T 0 1 ;\n" + tail,
         "line 3: String expected for table value", true, false, true},
        {"comment without its string", "BU_: A\nBO_ 1 M: 8 A\nCM_ BO_ 1 ;\n" + tail,
         "line 3: String expected for message comment", true, false, true},
        {"value line for a missing signal", "BU_: A\nBO_ 1 M: 8 A\nVAL_ 1 S 0 \"x\";\n" + tail,
         "line 3: Signal not found", true, true, true},
        {"value type of an unknown kind",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\nSIG_VALTYPE_ 1 S : 3;\n" + tail,
         "line 4: Unknown signal type 3", true, true, true},
        {"attribute value of an undefined attribute", "BU_: A\nBO_ 1 M: 8 A\nBA_ \"Nothing\" BO_ 1 3;\n" + tail,
         "line 3: Attribute 'Nothing' not found", true, true, true},
        {"unterminated comment", "BU_: A\nBO_ 1 M: 8 A\n/* open\n\n", "line 5: Unexpected eof in comment", true, true,
         false},
        {"unterminated string", "BU_: A\nBO_ 1 M: 8 A\nCM_ \"open\n", "line 4: EOF in string detected", true, true,
         false},
        {"exponent without digits", "BU_: A\nBO_ 1 M: 8 A\n1.5e\n" + tail, "line 3: Exponent digits expected", true,
         true, true},
        {"identifier longer than the token buffer", "BU_: A\nBO_ 1 M: 8 A\nCM_ " + std::string(1500, 'x') + "\n" + tail,
         "line 3: Identifier too long", true, true, true},
        {"number longer than the token buffer", "BU_: A\nBO_ 1 M: 8 A\nCM_ " + std::string(1500, '7') + "\n" + tail,
         "line 3: Number too long", true, true, true},
        {"identifier one past the longest", "BU_: A\nBO_ 1 M: 8 A\nCM_ " + std::string(1010, 'x') + "\n" + tail,
         "line 3: Identifier too long", true, true, true},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.what);
        put("case.dbc", c.text);
        DbcFileIo io(path("case.dbc").c_str());
        CANdbNetwork net;
        candb_json::Collector log;
        io.set_reporter(&log);
        EXPECT_EQ(io.read(&net), c.whole ? 0 : CANdbFileIo::kReadInPart);
        EXPECT_TRUE(io.loaded());
        // value(0) answers an empty text when the list is empty, so a missing error shows up as a
        // difference and not as an access past the end; the size check after it catches a second
        // error.
        EXPECT_EQ(log.errors.value(0).toStdString(), c.error);
        EXPECT_EQ(log.errors.size(), 1) << log.errors.join("\n").toStdString();
        EXPECT_EQ(net.find_message("M") != nullptr, c.message_kept);
        EXPECT_EQ(net.find_message("After") != nullptr, c.read_on);
        EXPECT_EQ(log.warnings.size(), c.whole ? 0 : 1) << log.warnings.join("\n").toStdString();
    }
    // A number cut short in a signal's factor costs the signal's line as any
    // other error in it does: no value is made up from the digits before it.
    put("cut.dbc", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1.5e,0) [0|1] \"\" A\n" + tail);
    // The same kind of broken number on a line of its own, as in the table above, costs no
    // statement and leaves the read whole.
    DbcFileIo io(path("cut.dbc").c_str());
    CANdbNetwork net;
    candb_json::Collector log;
    io.set_reporter(&log);
    io.read(&net);
    EXPECT_EQ(log.errors.value(0).toStdString(), "line 3: Exponent digits expected");
    const CANdbMessage *m = net.find_message("M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->find_signal("S"), nullptr);
    EXPECT_NE(net.find_message("After"), nullptr);
}

// Comments and variable data: an error is said with its line; a statement
// the grammar refuses is skipped up to its ";" with a warning and makes the
// read one in part, one that names an object the file lacks is read; a
// comment on each kind of object is taken whole.
TEST_F(DbcFile, CommentAndVariableDataErrorsEndAtTheirSemicolon)
{
    const std::string head = "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\n"
                             "EV_ V: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n";
    // Two outcomes are told apart. A statement whose grammar breaks is skipped, with a warning and
    // kReadInPart; one that is well formed but names something the file lacks reports its error
    // and the read still answers 0. Variable data is a third matter: without its ':' or its ';' it
    // is reported, and the size 4 is taken all the same.
    const struct {
        const char *statement;
        std::string errors;
        int data_size; // of V
        bool skipped;  // the grammar refuses the statement: skipped with a warning
    } cases[] = {
        {"ENVVAR_DATA_ ;", "line 5: Variable name expected for variable data", 0, true},
        {"ENVVAR_DATA_ V 4;", "line 5: ':' expected after variable name", 4, false},
        {"ENVVAR_DATA_ W: 4;", "line 5: No variable found for data line", 0, false},
        {"ENVVAR_DATA_ V: ;", "line 5: Value expected", 0, true},
        {"ENVVAR_DATA_ V: 4 5;", "line 5: ';' expected after variable data", 4, false},
        {"ENVVAR_DATA_ V: 4 BO_ 7 Same: 8 A", "line 5: ';' expected after variable data", 4, false},
        {"CM_ BU_ ;", "line 5: Name expected for module comment", 0, true},
        {"CM_ BU_ Z \"x\";", "line 5: No node found for comment line", 0, false},
        {"CM_ BU_ A 5;", "line 5: String expected for node comment", 0, true},
        {"CM_ BO_ ;", "line 5: Id expected for message comment", 0, true},
        {"CM_ SG_ ;", "line 5: Id expected for signal comment", 0, true},
        {"CM_ SG_ 1 ;", "line 5: Signal name expected for signal comment", 0, true},
        {"CM_ SG_ 1 S 5;", "line 5: String expected for signal comment", 0, true},
        {"CM_ EV_ ;", "line 5: Name expected for variable comment", 0, true},
        {"CM_ EV_ W \"x\";", "line 5: No variable found for comment line", 0, false},
        {"CM_ EV_ V 5;", "line 5: String expected for variable comment", 0, true},
        {"CM_ \"net\"; CM_ BU_ A \"node\"; CM_ BO_ 1 \"message\"; CM_ SG_ 1 S \"signal\"; CM_ EV_ V \"variable\";", "",
         0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        CANdbNetwork net;
        candb_json::Collector log;
        put("case.dbc", head + c.statement + "\nBO_ 9 After: 8 A\n");
        DbcFileIo io(path("case.dbc").c_str());
        io.set_reporter(&log);
        EXPECT_EQ(io.read(&net), c.skipped ? CANdbFileIo::kReadInPart : 0);
        EXPECT_EQ(log.errors.join("\n").toStdString(), c.errors);
        const std::string keyword(c.statement, std::strcspn(c.statement, " "));
        EXPECT_EQ(log.warnings.join("\n").toStdString(),
                  c.skipped ? "line 5: The " + keyword + " statement of line 5 cannot be read; it is skipped" : "");
        EXPECT_NE(net.find_message("After"), nullptr) << "the statement after it is read";
        // This row has no ';' and a BO_ behind it on the same line. The data statement ends at the
        // keyword, which is then read as the message it begins.
        if (std::strstr(c.statement, "Same")) {
            EXPECT_NE(net.find_message("Same"), nullptr) << "the statement on its line is read";
        }
        EXPECT_EQ(net.find_env_var("V")->data_size, c.data_size);
    }
    CANdbNetwork net;
    candb_json::Collector log;
    // Takes the last row, the one that reads without an error, once more and looks at the texts it
    // left. A row added to the table has to go before it. The five comments stand on one line,
    // each read up to its own ';'.
    ASSERT_TRUE(read_case(head + cases[std::size(cases) - 1].statement, net, log));
    EXPECT_EQ(net.comment, "net");
    EXPECT_EQ(net.find_node("A")->comment, "node");
    EXPECT_EQ(net.find_message("M")->comment, "message");
    EXPECT_EQ(net.find_message("M")->find_signal("S")->comment, "signal");
    EXPECT_EQ(net.find_env_var("V")->comment, "variable");
}

// A statement that recovered from its error at its ";" leaves nothing behind:
// a refused word that ends the message after it is no failure of that
// message, which is not warned about as skipped.
TEST_F(DbcFile, AnErrorRecoveredFromIsNoFailureOfTheNextStatement)
{
    const std::string head = "BU_: A\nEV_ V: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n";
    const std::string next = "BO_ 2 N: 8 A\n" + std::string(1500, 'x') + "\nBO_ 9 After: 8 A\n";
    const struct {
        const char *statement;
        const char *error;
        const char *warning;
    } cases[] = {
        {"CM_ BU_ ;", "line 3: Name expected for module comment",
         "line 3: The CM_ statement of line 3 cannot be read; it is skipped"},
        {"CM_ SG_ ;", "line 3: Id expected for signal comment",
         "line 3: The CM_ statement of line 3 cannot be read; it is skipped"},
        {"ENVVAR_DATA_ V 4;", "line 3: ':' expected after variable name", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        put("case.dbc", head + c.statement + "\n" + next);
        DbcFileIo io(path("case.dbc").c_str());
        CANdbNetwork net;
        candb_json::Collector log;
        io.set_reporter(&log);
        // The first two statements are skipped and make the read one in part. ENVVAR_DATA_ without
        // its ':' reports an error but is read to its end, has no warning, and the read stays
        // whole.
        EXPECT_EQ(io.read(&net), *c.warning ? CANdbFileIo::kReadInPart : 0);
        EXPECT_EQ(log.errors.join("\n").toStdString(), std::string(c.error) + "\nline 5: Identifier too long");
        EXPECT_EQ(log.warnings.join("\n").toStdString(), c.warning) << "the statement's own skip alone";
        EXPECT_NE(net.find_message("N"), nullptr);
        EXPECT_NE(net.find_message("After"), nullptr);
    }
}

// Each error of attribute definitions, defaults and values, value
// descriptions, signal types and multiplexor ranges is said once with its
// line. A statement that cannot be read is skipped with a warning; the
// others are read as far as they go. The statement after it is read.
TEST_F(DbcFile, DescriptionStatementErrorsCostTheirStatementAlone)
{
    const std::string head = "BU_: A\nBO_ 1 M: 8 A\n SG_ S M : 0|8@1+ (1,0) [0|1] \"\" A\n"
                             " SG_ F : 8|32@1+ (1,0) [0|0] \"\" A\n"
                             "EV_ V: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n"
                             "BA_DEF_ BO_ \"Cycle\" INT 0 100;\nBA_DEF_ \"Ratio\" FLOAT -1 1;\n"
                             "BA_DEF_ \"Kind\" ENUM \"a\",\"b\";\nBA_DEF_ \"Text\" STRING ;\n";
    // `skipped` parts broken grammar from unknown names. An unknown name is an error in VAL_,
    // SIG_VALTYPE_ and BA_DEF_DEF_, but only a warning in SG_MUL_VAL_, where such rows have an
    // empty error text. A range bound takes no sign: -1-2 fails at its lower value and 0--1 at its
    // upper one.
    const struct {
        const char *statement; // on line 10
        const char *error;
        const char *warning; // other than the skip
        bool skipped;
    } cases[] = {
        {"BA_DEF_ BO_ ;", "Attribute name expected", "", true},
        {"BA_DEF_ \"X\" ;", "Attribute type expected", "", true},
        {"BA_DEF_ \"X\" INT ;", "Attribute min value expected", "", true},
        {"BA_DEF_ \"X\" FLOAT ;", "Attribute min value expected", "", true},
        {"BA_DEF_ \"X\" FLOAT 0 ;", "Attribute max value expected", "", true},
        {"BA_DEF_ \"X\" STRING \"s\";", "';' expected after STRING", "", true},
        {"BA_DEF_DEF_ ;", "Attribute name expected", "", true},
        {"BA_DEF_DEF_ \"Nope\" 1;", "Attribute 'Nope' not found", "", false},
        {"BA_DEF_DEF_ \"Text\" 5;", "String expected", "", true},
        {"BA_DEF_DEF_ \"Kind\" 5;", "String expected", "", true},
        {"BA_DEF_DEF_ \"Ratio\" \"x\";", "Float value expected", "", true},
        {"BA_DEF_DEF_ \"Cycle\" 5 6;", "';' expected after attribute default value", "", true},
        {"BA_ ;", "Attribute name expected", "", true},
        {"BA_ \"Cycle\" BO_ ;", "Message id expected", "", true},
        {"BA_ \"Cycle\" SG_ 1 ;", "Signal name expected", "", true},
        {"BA_ \"Cycle\" EV_ ;", "Variable name expected", "", true},
        {"BA_ \"Cycle\" BU_ ;", "Node name expected", "", true},
        {"BA_ \"Text\" 5;", "String expected", "", true},
        {"BA_ \"Ratio\" \"x\";", "Float value expected", "", true},
        {"VAL_ 1 S \"a\";", "Number expected for signal value", "", true},
        {"VAL_ 1 S 0 5;", "String expected for signal value", "", true},
        {"VAL_ W 0 \"a\";", "Variable not found", "", false},
        {"VAL_ 5 S 0 \"a\";", "No message (id=5) found for signal value", "", false},
        {"VAL_ 1 ;", "Signal name expected for signal value", "", true},
        {"VAL_ \"x\";", "Unsupported VAL record", "", true},
        {"VAL_TABLE_ ;", "Unsupported VAL_TABLE_ record", "", true},
        {"SIG_VALTYPE_ ;", "Id expected for signal type", "", true},
        {"SIG_VALTYPE_ 5 S : 1;", "No message (id=5) found for signal type", "", false},
        {"SIG_VALTYPE_ 1 ;", "Signal name expected for signal type", "", true},
        {"SIG_VALTYPE_ 1 T : 1;", "Signal not found", "", false},
        {"SIG_VALTYPE_ 1 S 1;", "':' expected after signal name", "", true},
        {"SIG_VALTYPE_ 1 S : ;", "Number expected for signal type", "", true},
        {"SG_MUL_VAL_ ;", "CAN message id expected", "", true},
        {"SG_MUL_VAL_ 1 ;", "Signal name expected in SG_MUL_VAL_", "", true},
        {"SG_MUL_VAL_ 5 S S 0-1;", "", "Message 5 not found (SG_MUL_VAL_)", false},
        {"SG_MUL_VAL_ 1 T S 0-1;", "", "Signal not found", false},
        {"SG_MUL_VAL_ 1 S ;", "Multiplexor name expected in SG_MUL_VAL_", "", true},
        {"SG_MUL_VAL_ 1 S X 0-1;", "", "Multiplexor signal not found", false},
        {"SG_MUL_VAL_ 1 S S x-1;", "Lower value expected for range", "", true},
        {"SG_MUL_VAL_ 1 S S -1-2;", "Lower value expected for range", "", true},
        {"SG_MUL_VAL_ 1 S S 0 1;", "'-' expected within multiplexor range", "", true},
        {"SG_MUL_VAL_ 1 S S 0-;", "Upper value expected for range", "", true},
        {"SG_MUL_VAL_ 1 S S 0--1;", "Upper value expected for range", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        CANdbNetwork net;
        candb_json::Collector log;
        put("case.dbc", head + c.statement + "\nBO_ 9 After: 8 A\n");
        DbcFileIo io(path("case.dbc").c_str());
        io.set_reporter(&log);
        EXPECT_EQ(io.read(&net), c.skipped ? CANdbFileIo::kReadInPart : 0);
        EXPECT_EQ(log.errors.join("\n").toStdString(), *c.error ? std::string("line 10: ") + c.error : "");
        const std::string skip = std::string("line 10: The ") + std::string(c.statement).substr(0, std::strcspn(c.statement, " ")) +
                                 " statement of line 10 cannot be read; it is skipped";
        // The skip text comes first: no row has both a skip and a warning of its own, so one
        // expected text is enough.
        EXPECT_EQ(log.warnings.join("\n").toStdString(),
                  c.skipped ? skip : *c.warning ? std::string("line 10: ") + c.warning : "");
        EXPECT_NE(net.find_message("After"), nullptr) << "the statement after it is read";
        // "SIG_VALTYPE_ 1 S 1;" is a row this guards: type 1 would make S a float, had the
        // statement taken effect without its ':'.
        EXPECT_EQ(net.find_message("M")->find_signal("S")->value_type, CANdbRawUnsigned)
            << "a statement that fails changes no signal's type";
    }
    ASSERT_EQ(read(head), 0);
    EXPECT_EQ(net_.find_attribute_def("Ratio")->float_min, -1.0);
    // A value description entry without its text adds nothing.
    CANdbNetwork described;
    candb_json::Collector log;
    ASSERT_TRUE(read_case(head + "VAL_ 1 S 0 5;\n", described, log));
    EXPECT_EQ(described.find_message("M")->find_signal("S")->value_description(0), nullptr);
    // Extended multiplexing ranges without their ';' are dropped.
    CANdbNetwork unended;
    // The ranges are put into the network only at their ';'. Here the next line begins first, so S
    // is left without a group, while the message on that line is read.
    ASSERT_TRUE(read_case(head + "SG_MUL_VAL_ 1 S S 0-1\nBO_ 9 After: 8 A\n", unended, log));
    EXPECT_EQ(unended.find_message("M")->find_signal("S")->mux_group(), nullptr);
    EXPECT_NE(unended.find_message("After"), nullptr);
    // A minus sign after the ranges is a character of its own, not the sign
    // of a number: the word behind it is lexed apart and is no broken number.
    CANdbNetwork signed_end;
    candb_json::Collector signed_log;
    // Were the minus taken as the sign of a number, "-1e" would add an error about missing
    // exponent digits to the one expected.
    ASSERT_TRUE(read_case(head + "SG_MUL_VAL_ 1 S S 0-1 -1e;\nBO_ 9 After: 8 A\n", signed_end, signed_log));
    EXPECT_EQ(signed_log.errors.join("\n").toStdString(), "line 10: ';' expected after multiplexor ranges");
    EXPECT_EQ(signed_end.find_message("M")->find_signal("S")->mux_group(), nullptr);
    EXPECT_NE(signed_end.find_message("After"), nullptr);
}

TEST_F(DbcFile, StatementsThatLoseTextWarnWithTheirLine)
{
    const std::string tail = "BO_ 9 After: 8 Vector__XXX\n";
    const struct {
        const char *what;
        std::string text;
        std::string warning;
    } cases[] = {
        {"comment without its ';'", "BU_: A\nBO_ 1 M: 8 A\nCM_ BO_ 1 \"no end\"\n" + tail,
         "line 4: ';' expected after the comment of line 3"},
        {"second holder of signals without a frame",
         "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\nBO_ 3221225472 Second: 0 Vector__XXX\n" + tail,
         "line 2: Second message of id 3221225472 ('Second') dropped"},
        {"comment on a signal of a message the file does not define",
         "BU_: A\nBO_ 1 M: 8 A\nCM_ SG_ 7 S \"x\";\n" + tail,
         "line 3: Comment on a signal of message 7, which the file does not define"},
        {"comment on a signal the message does not have",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\nCM_ SG_ 1 T \"x\";\nCM_ SG_ 1 S \"y\";\n" + tail,
         "line 4: Comment on signal 'T' of message 'M', which the file does not define"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CANdbNetwork net;
        candb_json::Collector log;
        EXPECT_TRUE(read_case(c.text, net, log));
        EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
        EXPECT_EQ(log.warnings.join("\n").toStdString(), c.warning);
        EXPECT_NE(net.find_message("After"), nullptr) << "the statement after it is read";
    }
}

// A fixture with a statement of each kind that cannot be parsed before the
// value descriptions, float types and attribute values: each costs itself
// alone (a signal line its line, a message its signal lines), each is
// warned about with its line, and the read says that it was in part. INT
// limits with a fraction or exponent are read by their integer part; the
// ends -2^63 and 2^64 - 1 written with 15 digits are those ends.
TEST_F(DbcFile, AStatementThatCannotBeParsedCostsItselfAlone)
{
    // The line numbers in the warnings below are those of this fixture file; a line added to it or
    // taken from it shifts them.
    const std::string file =
        (vyr_test::source_dir() + "/tests/description/fixtures/dbc_unparsed/unparsed_statements.dbc").toStdString();
    DbcFileIo io(file.c_str());
    io.set_reporter(&log_);
    ASSERT_EQ(io.read(&net_), CANdbFileIo::kReadInPart);
    // Ten statements are skipped and ten warnings given, each with the line on which its statement
    // begins. A skipped SG_ costs one signal, a skipped BO_ a whole message, as the counts after
    // this show.
    EXPECT_EQ(log_.warnings.join("\n").toStdString(),
              "line 15: The SG_ statement of line 15 cannot be read; it is skipped\n"
              "line 18: The BO_ statement of line 18 cannot be read; it is skipped\n"
              "line 21: The BU_ statement of line 21 cannot be read; it is skipped\n"
              "line 26: The EV_ statement of line 26 cannot be read; it is skipped\n"
              "line 32: The BA_DEF_ statement of line 32 cannot be read; it is skipped\n"
              "line 33: The BA_DEF_DEF_ statement of line 33 cannot be read; it is skipped\n"
              "line 35: The BA_ statement of line 35 cannot be read; it is skipped\n"
              "line 36: The BA_ statement of line 36 cannot be read; it is skipped\n"
              "line 38: The BA_ statement of line 38 cannot be read; it is skipped\n"
              "line 40: The SG_MUL_VAL_ statement of line 40 cannot be read; it is skipped");

    EXPECT_EQ(net_.nodes.count(), 2);
    ASSERT_EQ(net_.messages.count(), 2);
    EXPECT_EQ(net_.find_message("Bad"), nullptr);
    const CANdbMessage *status = net_.find_message("Status");
    const CANdbMessage *after = net_.find_message("After");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(status->signal_list.count(), 2) << "Mode and Level; Broken is skipped";
    const CANdbSignal *mode = status->find_signal("Mode");
    const CANdbSignal *level = status->find_signal("Level");
    const CANdbSignal *ratio = after->find_signal("Ratio");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(ratio, nullptr);
    EXPECT_STREQ(mode->value_description(1), "On");
    EXPECT_STREQ(mode->value_description(0), "Off");
    EXPECT_STREQ(ratio->value_description(0), "Zero");
    EXPECT_EQ(mode->mux_group(), nullptr);
    // The float types after the skipped statements: 1.5 is written and read as 1.5.
    for (const CANdbSignal *f : {level, ratio}) {
        SCOPED_TRACE(f->name);
        EXPECT_EQ(f->value_type, CANdbRawFloat);
        uint8_t data[8] = {};
        // 1.5 has an exact single-precision form, so it must come back without a difference. A
        // signal whose SIG_VALTYPE_ had been lost with the skipped statements would still be an
        // integer, and an integer of factor 1 cannot carry the half.
        ASSERT_EQ(f->encode_double(data, 8, 1.5), 0);
        double read_back = 0;
        ASSERT_EQ(f->decode_float(data, 8, read_back), 0);
        EXPECT_EQ(read_back, 1.5);
    }
    // Status has no value of its own: the attribute is absent there, not filled in from the
    // definition's default. The message After has one, 20.
    EXPECT_EQ(status->attributes.find_by_name("GenMsgCycleTime"), nullptr);
    ASSERT_NE(after->attributes.find_by_name("GenMsgCycleTime"), nullptr);
    EXPECT_EQ(after->attributes.find_by_name("GenMsgCycleTime")->int_value, 20);
    ASSERT_NE(mode->attributes.find_by_name("GenSigStartValue"), nullptr);
    EXPECT_EQ(mode->attributes.find_by_name("GenSigStartValue")->double_value, 3.0);
    EXPECT_EQ(net_.find_attribute_def("GenMsgCycleTime")->int_max, 65535);
    EXPECT_EQ(net_.find_attribute_def("GenSigMissingSourceValue")->int_max, 1000000000);
    EXPECT_EQ(net_.find_attribute_def("Wide")->int_min, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(net_.find_attribute_def("Wide")->int_max, WholeNumber(std::numeric_limits<uint64_t>::max()))
        << "1.84467440737096E+019, 2^64 - 1 as tools write it";
    EXPECT_EQ(net_.find_attribute_def("Broken"), nullptr);

    // What was read is written whole and reads back whole.
    EXPECT_EQ(round_trip(net_), network_dump::network(net_));
    // round_trip() left the written file in the folder. It is read again here with the result in
    // view: 0, no longer kReadInPart, since the writer puts out what the network holds and the
    // skipped statements did not come into it.
    CANdbNetwork again;
    EXPECT_EQ(read_written(again), 0);
    // A quiet read skips the same statements.
    CANdbNetwork quiet;
    DbcFileIo quiet_io(file.c_str());
    EXPECT_EQ(quiet_io.read_quiet(&quiet), CANdbFileIo::kReadInPart);
    EXPECT_EQ(quiet.messages.count(), 2);
    EXPECT_EQ(quiet.attribute_defs.count(), 0) << "a quiet read keeps no attribute definitions";
}

// Tools write the default and the values of an INT attribute in E notation
// as well ("1E+3"), as its limits: python3-canmatrix reads each, and so does
// the reader, a whole number as it is and one with a fraction by its integer
// part with a word.
TEST_F(DbcFile, IntegerAttributeNumbersInENotationAreRead)
{
    const std::string text = std::string(kHeader) +
        "BO_ 1 M: 8 Engine\n"
        " SG_ S : 0|8@1+ (1,0) [0|255] \"\" Gateway\n"
        "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 1E+4;\n"
        "BA_DEF_ BO_ \"Delay\" INT -1E+3 1E+3;\n"
        "BA_DEF_ SG_ \"Mask\" HEX 0 2.55E+2;\n"
        "BA_DEF_DEF_ \"GenMsgCycleTime\" 1E+3;\n"
        "BA_DEF_DEF_ \"Delay\" -2.5E+0;\n"
        "BA_DEF_DEF_ \"Mask\" 1.6e1;\n"
        "BA_ \"GenMsgCycleTime\" BO_ 1 2E+2;\n"
        "BA_ \"Delay\" BO_ 1 12.5;\n"
        "BA_ \"Mask\" SG_ 1 S 2.4E1;\n";
    ASSERT_EQ(read(text), 0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.join("\n").toStdString(),
              "line 16: The default -2.5 of attribute 'Delay' is not a whole number: read as -2\n"
              "line 19: The value 12.5 of attribute 'Delay' is not a whole number: read as 12");
    const CANdbMessage *message = net_.find_message("M");
    ASSERT_NE(message, nullptr);
    // The keys are spelled as the Python program prints them, the name alone for a value and the
    // name with " default" for a definition's default, so that the two maps can be compared whole.
    const std::map<std::string, WholeNumber> read_here = {
        {"GenMsgCycleTime default", net_.find_attribute_def("GenMsgCycleTime")->int_default},
        {"Delay default", net_.find_attribute_def("Delay")->int_default},
        {"Mask default", net_.find_attribute_def("Mask")->int_default},
        {"GenMsgCycleTime", message->attributes.find_by_name("GenMsgCycleTime")->int_value},
        {"Delay", message->attributes.find_by_name("Delay")->int_value},
        {"Mask", message->signal_list.first()->attributes.find_by_name("Mask")->int_value},
    };

    // canmatrix's texts, as numbers toward zero.
    QByteArray output;
    QString why;
    // Python reads in.dbc, the file read() above wrote. Each line it prints is name=number, cut
    // toward zero by math.trunc as the reader cuts fractions. Where the program cannot be run, the
    // test is skipped at this point; the warnings above have been checked by then.
    if (!vyr_test::run_python(
            {"-c",
             "import sys, logging, math\n"
             "logging.disable(logging.CRITICAL)\n"
             "import canmatrix.formats\n"
             "db = canmatrix.formats.loadp_flat(sys.argv[1])\n"
             "f = db.frames[0]\n"
             "out = {n + ' default': d.defaultValue for n, d in db.frame_defines.items()}\n"
             "out.update({n + ' default': d.defaultValue for n, d in db.signal_defines.items()})\n"
             "out.update(f.attributes)\n"
             "out.update(f.signals[0].attributes)\n"
             "for name, value in sorted(out.items()):\n"
             "    print(name + '=' + str(math.trunc(float(value))))\n",
             QString::fromStdString(path("in.dbc"))},
            output, why))
        GTEST_SKIP() << why.toStdString();
    std::map<std::string, WholeNumber> canmatrix;
    // trimmed() takes off the last line feed, which would otherwise give an empty last line and an
    // entry with an empty name. The first '=' parts the name from the number; a name such as
    // "Delay default" holds a blank but no '='.
    for (const QByteArray &line : output.trimmed().split('\n')) {
        const int equals = line.indexOf('=');
        canmatrix[line.left(equals).toStdString()] = line.mid(equals + 1).toLongLong();
    }
    EXPECT_TRUE(canmatrix == read_here);
    EXPECT_EQ(canmatrix.size(), 6u);
    EXPECT_TRUE(read_here.at("GenMsgCycleTime default") == 1000);
    EXPECT_TRUE(read_here.at("Mask") == 24);
}

// Inputs where a file read, written and read again gave another network:
// each keeps what the first reading made of it.
TEST_F(DbcFile, FuzzFindingsReadBackAsRead)
{
    const struct {
        const char *file;
        std::string warning;
    } cases[] = {
        {"attribute_defined_twice.dbc",
         "line 13: Attribute 'GenMsgCycleTime' defined again; the first definition is kept"},
        {"enum_without_values.dbc", ""},
        {"multiplexor_missing.dbc", "line 13: Multiplexor signal not found"},
    };
    CANdbNetwork nets[3];
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].file);
        const QString file = vyr_test::source_dir() + "/tests/description/fixtures/dbc_round_trip/" + cases[i].file;
        DbcFileIo io(file.toStdString().c_str());
        candb_json::Collector log;
        io.set_reporter(&log);
        ASSERT_EQ(io.read(&nets[i]), 0);
        EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
        EXPECT_EQ(log.warnings.join("\n").toStdString(), cases[i].warning);
        // The dump of the network read back must equal the dump of the first reading. The warning
        // belongs to the first reading; round_trip() checks that the written file draws no error.
        EXPECT_EQ(round_trip(nets[i]), network_dump::network(nets[i]));
    }
    // The first definition keeps its range, up to 1000, but the default comes in a statement of
    // its own, and there the last one wins: 20.
    ASSERT_EQ(nets[0].attribute_defs.count(), 1);
    EXPECT_EQ(nets[0].attribute_defs.first()->int_max, 1000);
    EXPECT_EQ(nets[0].attribute_defs.first()->int_default, 20) << "the last default of the name";
    // int_default is an index into the enumeration. 0 is what a definition has when no default is
    // given, and -1 says that one was given which is none of its entries; the two are kept apart.
    EXPECT_EQ(nets[1].find_attribute_def("Mode")->int_default, 0) << "no default given";
    EXPECT_EQ(nets[1].find_attribute_def("Kind")->int_default, -1) << "a default that is no entry";
    // The group is kept although its multiplexor does not exist: the pointer is null and the name
    // stays as text, from which the writer can put the SG_MUL_VAL_ line together again. Code that
    // uses a group must therefore expect a null multiplexor.
    const CANdbMuxGroup *group = nets[2].find_message("Mux")->find_signal("Value")->mux_group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->multiplexor, nullptr);
    EXPECT_EQ(group->multiplexor_name, "Missing");
}

TEST_F(DbcFile, WithoutReporterErrorsGoToStandardOutput)
{
    // A comment on message 5 and a value of the attribute Nothing: both name what the file lacks.
    // They are reported as errors, but the statements are well formed, and the read answers 0.
    put("e.dbc", "BU_: A\n\nBO_ 1 M: 8 A\nCM_ BO_ 5 \"x\";\nBA_ \"Nothing\" 1;\n");
    DbcFileIo io(path("e.dbc").c_str());
    CANdbNetwork net;
    testing::internal::CaptureStdout();
    EXPECT_EQ(io.read(&net), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error (line 4): No message found for comment line\n"
                                                      "Error (line 5): Attribute 'Nothing' not found\n");

    // Nothing may be printed during the quiet read. The capture has to start before the read and
    // is closed by GetCapturedStdout(); a new one is opened for the message after it, because
    // quiet covers that one read and not the reader as a whole.
    DbcFileIo quiet(path("e.dbc").c_str());
    CANdbNetwork quiet_net;
    testing::internal::CaptureStdout();
    EXPECT_EQ(quiet.read_quiet(&quiet_net), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Once the quiet read is over, the reader's messages are printed again.
    testing::internal::CaptureStdout();
    quiet.info("%d messages", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 messages\n");
}

// One reader reads file after file: each read numbers its lines from 1,
// counts only its own skipped statements and is quiet only when asked.
TEST_F(DbcFile, AReaderReadAgainStartsAfresh)
{
    // The reader is kept, and the file under its name is replaced between the reads. The quiet
    // read comes first, so that a quiet flag, a line count or a count of skipped statements left
    // over from it would show in the loud read: the line would not be 3, or no warning would come.
    put("again.dbc", "BU_: A\n\nBO_ x M: 8 A\n");
    DbcFileIo io(path("again.dbc").c_str());
    io.set_reporter(&log_);
    CANdbNetwork quiet, loud, clean;
    EXPECT_EQ(io.read_quiet(&quiet), CANdbFileIo::kReadInPart);
    EXPECT_TRUE(log_.warnings.isEmpty()) << log_.warnings.join("\n").toStdString();
    EXPECT_EQ(io.read(&loud), CANdbFileIo::kReadInPart);
    EXPECT_EQ(log_.warnings.join("\n").toStdString(), "line 3: The BO_ statement of line 3 cannot be read; it is skipped");
    put("again.dbc", "BU_: A\n\nBO_ 1 M: 8 A\n");
    EXPECT_EQ(io.read(&clean), 0);
    EXPECT_EQ(clean.messages.count(), 1);
    // Each read names an attribute type it does not know once, as the first read did.
    put("again.dbc", "BA_DEF_ \"Flag\" BOOL False True;\n");
    // Types are named once per read, not once per reader: a list of known names kept from the
    // first round would leave the second without its warning.
    for (int round = 0; round < 2; ++round) {
        log_.warnings.clear();
        CANdbNetwork net;
        EXPECT_EQ(io.read(&net), 0);
        EXPECT_EQ(log_.warnings.join("\n").toStdString(),
                  "line 1: The attribute type 'BOOL' is not known: its definitions and values are kept as written")
            << "read " << round + 1;
    }
}

// The keyword list of NS_ is passed over up to the node list, whatever it
// holds: a word too long for the lexer, or the end of the file.
TEST_F(DbcFile, NewSymbolsAreListedUpToTheNodes)
{
    const std::string long_word(1200, 'X');
    EXPECT_EQ(read("NS_ :\n\tNS_DESC_\n\t" + long_word + "\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: A\n\n"
                   "BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" A\n"),
              0);
    EXPECT_EQ(log_.errors.join("\n").toStdString(), "line 3: Identifier too long");
    EXPECT_TRUE(log_.warnings.isEmpty()) << log_.warnings.join("\n").toStdString();
    ASSERT_EQ(net_.messages.count(), 1);
    EXPECT_EQ(net_.messages.first()->signal_list.count(), 1);

    CANdbNetwork cut;
    candb_json::Collector log;
    // The text ends inside the list; with no node list to come, the end of the file closes it
    // without an error.
    EXPECT_TRUE(read_case("VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n", cut, log));
    EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
}

// A statement that cannot be read is passed over to its ";", to a statement
// keyword that starts a line, or to the end of the file; a signal line to its
// line's end. What follows is read.
TEST_F(DbcFile, SkippedStatementsEndWhereTheNextBegins)
{
    const std::string long_word(1500, 'x');
    // Each row leaves message M in the network; nodes and signal_count tell how far the skip went.
    // In the third row the line " 7 BU_: B;" starts with a number, so its BU_ is inside the
    // skipped statement and B is no node: one node is left. In the SIG_VALTYPE_ row the BU_ stands
    // where the ';' is missing, and B becomes the second node.
    const struct {
        const char *what;
        std::string text;
        std::string warning;
        int nodes;
        int signal_count; // of message M
    } cases[] = {
        {"next statement behind the ';' on the same line", "BU_: A\nBA_DEF_ BO_ 5;  BO_ 1 M: 8 A\n",
         "line 2: The BA_DEF_ statement of line 2 cannot be read; it is skipped", 1, 0},
        {"statement cut by the end of the file", "BU_: A\nBO_ 1 M: 8 A\nBA_DEF_ BO_ 5",
         "line 3: The BA_DEF_ statement of line 3 cannot be read; it is skipped", 1, 0},
        {"statement going on over a line that starts with no keyword",
         "BU_: A\nBA_DEF_ BO_ 5\n 7 BU_: B;\nBO_ 1 M: 8 A\n",
         "line 2: The BA_DEF_ statement of line 2 cannot be read; it is skipped", 1, 0},
        {"signal line cut by the end of the file", "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] X",
         "line 3: The SG_ statement of line 3 cannot be read; it is skipped", 1, 0},
        {"signal line skipped before a message ended by a refused word",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] X\n SG_ T : 8|8@1+ (1,0) [0|1] \"\" A\n" + long_word +
             "\n",
         "line 3: The SG_ statement of line 3 cannot be read; it is skipped", 1, 1},
        {"signal line with an error before a good one",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : |8@1+ (1,0) [0|1] \"\" A\n SG_ T : 8|8@1+ (1,0) [0|1] \"\" A\n",
         "line 3: The SG_ statement of line 3 cannot be read; it is skipped", 1, 1},
        {"signal line with an error far down the file",
         "BU_: A\n" + std::string(253, '\n') +
             "BO_ 1 M: 8 A\n SG_ S : |8@1+ (1,0) [0|1] \"\" A\n SG_ T : 8|8@1+ (1,0) [0|1] \"\" A\n",
         "line 256: The SG_ statement of line 256 cannot be read; it is skipped", 1, 1},
        {"signal type without its ';' before a statement on its line",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\nSIG_VALTYPE_ 1 S : 1 BU_: B\n", "", 2, 1},
        {"passed-over statement cut by the end of the file", "BU_: A\nBO_ 1 M: 8 A\nCAT_ 1", "", 1, 0},
        {"enum list cut by the end of the file", "BU_: A\nBO_ 1 M: 8 A\nBA_DEF_ \"X\" ENUM \"a\"",
         "line 3: ';' expected after the attribute definition of line 3", 1, 0},
        {"enum list ended by a refused word", "BU_: A\nBA_DEF_ \"X\" ENUM \"a\"," + long_word + "\nBO_ 1 M: 8 A\n", "", 1, 0},
        {"passed-over statement ended by a refused word", "BU_: A\nCAT_ " + long_word + "\nBO_ 1 M: 8 A\n", "", 1, 0},
        {"enum list without its ';' before the next line's statement",
         "BU_: A\nBA_DEF_ BO_ \"F\" ENUM \"a\",\"b\"\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\n",
         "line 3: ';' expected after the attribute definition of line 2", 1, 1},
        {"passed-over statement without its ';'", "BU_: A\nCAT_ 1 2\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\n",
         "", 1, 1},
        // The first and the last statement keyword end it as well as any other.
        {"enum list without its ';' before the next line's NS_",
         "BU_: A\nBA_DEF_ BO_ \"F\" ENUM \"a\",\"b\"\nNS_ :\nBU_: B\nBO_ 1 M: 8 A\n",
         "line 3: ';' expected after the attribute definition of line 2", 2, 0},
        {"enum list without its ';' before the next line's SG_MUL_VAL_",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\nBA_DEF_ BO_ \"F\" ENUM \"a\",\"b\"\n"
         "SG_MUL_VAL_ 1 S S 0-0;\n",
         "line 5: ';' expected after the attribute definition of line 4", 1, 1},
        {"value descriptions without their ';' before the next line's statement",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\nVAL_ 1 S 0 \"off\"\n 1 \"on\"\nBO_ 2 N: 8 A\n",
         "line 6: ';' expected after the value descriptions of line 4", 1, 1},
        {"value descriptions cut by the end of the file",
         "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\nVAL_ 1 S 0 \"off\" 1 \"on\"",
         "line 4: ';' expected after the value descriptions of line 4", 1, 1},
        {"value of an unknown attribute without its ';'",
         "BU_: A\nBA_ \"Nope\" 5\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|1] \"\" A\n", "", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CANdbNetwork net;
        candb_json::Collector log;
        EXPECT_TRUE(read_case(c.text, net, log));
        EXPECT_EQ(log.warnings.join("\n").toStdString(), c.warning);
        EXPECT_EQ(net.nodes.count(), c.nodes);
        const CANdbMessage *m = net.find_message("M");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->signal_list.count(), c.signal_count);
        // Picks its rows by the words "value descriptions" in their title, so a title that is
        // changed can take its row out of this check. In these rows 0 is "off" and 1 "on"; in one
        // of them the second pair stands on a line that starts with a number.
        if (const CANdbSignal *described = m->find_signal("S"); described && std::strstr(c.what, "value descriptions")) {
            EXPECT_STREQ(described->value_description(0), "off");
            EXPECT_STREQ(described->value_description(1), "on") << "the pairs go on over the line end";
        }
    }
}

// The definitions after an enumeration that lacks its ";" keep their
// values: the enumeration ends at the next line's keyword.
TEST_F(DbcFile, AnEnumerationWithoutItsSemicolonLosesNoDefinition)
{
    ASSERT_EQ(read("BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" A\n"
                   "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\"\n"
                   "BA_DEF_ SG_ \"GenSigStartValue\" INT 0 10000;\n"
                   "BA_DEF_DEF_ \"GenSigStartValue\" 5;\n"
                   "BA_ \"GenSigStartValue\" SG_ 1 S 7;\n"
                   "BA_ \"VFrameFormat\" BO_ 1 1;\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.join("\n").toStdString(), "line 5: ';' expected after the attribute definition of line 4");
    const CANdbAttributeDef *format = net_.find_attribute_def("VFrameFormat");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->enum_values.size(), 2u);
    const CANdbAttributeDef *start = net_.find_attribute_def("GenSigStartValue");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->int_max, 10000);
    EXPECT_EQ(start->int_default, 5);
    const CANdbMessage *m = net_.find_message("M");
    ASSERT_NE(m->find_signal("S")->attributes.find_by_name("GenSigStartValue"), nullptr);
    EXPECT_EQ(m->find_signal("S")->attributes.find_by_name("GenSigStartValue")->int_value, 7);
    ASSERT_NE(m->attributes.find_by_name("VFrameFormat"), nullptr);
    // The value 1 is an index: the second of the two names kept from the unended list.
    EXPECT_STREQ(format->enum_name(m->attributes.find_by_name("VFrameFormat")->int_value), "ExtendedCAN");
}

// Every word of the new-symbols list begins a statement: an attribute
// definition without its ";" (an enumeration, or a type of another tool
// chain that is kept as written) ends where a line begins with one, gains
// nothing of it, and the statements after it are read.
TEST_F(DbcFile, EveryNewSymbolEndsAStatementThatLacksItsSemicolon)
{
    // The same 28 words, in the same order, that the test of the writer's format expects under
    // NS_. Each is paired with a statement that begins with it and adds no error or warning of its
    // own, so that what is reported comes from the missing ';' before it. A word added to the
    // writer's list needs a row here.
    const struct {
        const char *keyword;
        const char *statement;
    } statements[] = {
        {"NS_DESC_", "NS_DESC_ ;"},
        {"CM_", "CM_ BO_ 1 \"c\";"},
        {"BA_DEF_", "BA_DEF_ \"X\" INT 0 1;"},
        {"BA_", "BA_ \"N\" 3;"},
        {"VAL_", "VAL_ 1 S 0 \"zero\";"},
        {"CAT_DEF_", "CAT_DEF_ 1 Cat 0;"},
        {"CAT_", "CAT_ BO_ 1 1;"},
        {"FILTER", "FILTER 0 BO_ 1;"},
        {"BA_DEF_DEF_", "BA_DEF_DEF_ \"N\" 2;"},
        {"EV_DATA_", "EV_DATA_ V: 4;"},
        {"ENVVAR_DATA_", "ENVVAR_DATA_ V: 4;"},
        {"SGTYPE_", "SGTYPE_ T : 8@1+ (1,0) [0|1] \"\" 0, Tab;"},
        {"SGTYPE_VAL_", "SGTYPE_VAL_ T 0 \"a\";"},
        {"BA_DEF_SGTYPE_", "BA_DEF_SGTYPE_ \"G\" INT 0 1;"},
        {"BA_SGTYPE_", "BA_SGTYPE_ \"G\" SGTYPE_ T 1;"},
        {"SIG_TYPE_REF_", "SIG_TYPE_REF_ 1 S : T;"},
        {"VAL_TABLE_", "VAL_TABLE_ Tab 0 \"a\";"},
        {"SIG_GROUP_", "SIG_GROUP_ 1 G 1 : S;"},
        {"SIG_VALTYPE_", "SIG_VALTYPE_ 1 S : 1;"},
        {"SIGTYPE_VALTYPE_", "SIGTYPE_VALTYPE_ T : 1;"},
        {"BO_TX_BU_", "BO_TX_BU_ 1 : A;"},
        {"BA_DEF_REL_", "BA_DEF_REL_ BU_SG_REL_ \"GenSigTimeoutTime\" INT 0 65535;"},
        {"BA_REL_", "BA_REL_ \"GenSigTimeoutTime\" BU_SG_REL_ A SG_ 1 S 5;"},
        {"BA_DEF_DEF_REL_", "BA_DEF_DEF_REL_ \"GenSigTimeoutTime\" 0;"},
        {"BU_SG_REL_", "BU_SG_REL_ ;"},
        {"BU_EV_REL_", "BU_EV_REL_ ;"},
        {"BU_BO_REL_", "BU_BO_REL_ ;"},
        {"SG_MUL_VAL_", "SG_MUL_VAL_ 1 S Sel 0-0;"},
    };
    const std::string head = "BU_: A\nBO_ 1 M: 8 A\n SG_ S : 0|32@1+ (1,0) [0|255] \"\" A\n"
                             " SG_ Sel M : 32|8@1+ (1,0) [0|255] \"\" A\n"
                             "EV_ V: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\nBA_DEF_ \"N\" INT 0 9;\n";
    for (const auto &statement : statements) {
        for (const bool enumeration : {true, false}) {
            SCOPED_TRACE(std::string(statement.keyword) + (enumeration ? " after ENUM" : " after BOOL"));
            CANdbNetwork net;
            candb_json::Collector log;
            ASSERT_TRUE(read_case(head +
                                      (enumeration ? "BA_DEF_ BO_ \"E\" ENUM \"a\",\"b\"\n"
                                                   : "BA_DEF_ BO_ \"E\" BOOL FALSE TRUE\n") +
                                      statement.statement + "\nBA_ \"E\" BO_ 1 1;\n",
                                  net, log));
            EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
            // BOOL is warned of where it stands, before the rest of its definition is read.
            if (!enumeration) {
                EXPECT_EQ(log.warnings.value(0).toStdString(),
                          "line 7: The attribute type 'BOOL' is not known: its definitions and values are kept as written");
            }
            EXPECT_EQ(log.warnings.value(enumeration ? 0 : 1).toStdString(),
                      "line 8: ';' expected after the attribute definition of line 7");
            EXPECT_EQ(log.warnings.size(), enumeration ? 1 : 2);
            const CANdbAttributeDef *def = net.find_attribute_def("E");
            ASSERT_NE(def, nullptr);
            if (enumeration)
                EXPECT_EQ(def->enum_values.size(), 2u);
            else
                EXPECT_EQ(def->other_type, "BOOL FALSE TRUE");
            const CANdbAttributeValue *value = net.find_message("M")->attributes.find_by_name("E");
            ASSERT_NE(value, nullptr) << "the statement after it is read";
            // The value 1 is an enumeration index in int_value, but for the unknown type BOOL it
            // is kept as the text "1" in string_value; both are brought to text for one
            // comparison.
            EXPECT_EQ(enumeration ? whole_number_text(value->int_value) : value->string_value, "1");
        }
    }
}

// Statements the reader does not keep (CAT_, and the words of the
// new-symbols list from NS_DESC_ to BU_BO_REL_) are passed over up to their
// ";", keywords within them too.
TEST_F(DbcFile, CategoryStatementsArePassedOver)
{
    // The BO_ in these statements stands in the middle of a line. Were it taken for the start of a
    // message, an error about its missing name would be reported; the log stays empty and M, on
    // the next line, is read.
    for (const char *keyword : {"CAT_", "NS_DESC_", "BU_BO_REL_"}) {
        SCOPED_TRACE(keyword);
        CANdbNetwork net;
        candb_json::Collector log;
        ASSERT_TRUE(read_case("BU_: A\n" + std::string(keyword) + " BO_ 1 2;\nBO_ 1 M: 8 A\n", net, log));
        EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
        EXPECT_NE(net.find_message("M"), nullptr);
    }
    // A stray word is passed over alone: a statement after it on its line is read.
    EXPECT_EQ(read("BU_: A\nstray BO_ 1 M: 8 A\n"), 0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_NE(net_.find_message("M"), nullptr);
}

// FILTER begins a statement only at the start of a line: elsewhere it is a
// name like any other, of a node, a transmitter or a signal; and another word
// at the start of a line, within a statement that goes on over lines, is no
// FILTER.
TEST_F(DbcFile, FilterIsAStatementOnlyWhereItBeginsALine)
{
    EXPECT_EQ(read("BU_: A FILTER\nBO_ 1 M: 8 FILTER\n SG_ FILTER : 0|8@1+ (1,0) [0|255] \"\" A\nFILTER 0 BO_ 1;\n"
                   "BA_DEF_ BO_ \"E\" BOOL\nFalse True;\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.join("\n").toStdString(),
              "line 5: The attribute type 'BOOL' is not known: its definitions and values are kept as written");
    ASSERT_NE(net_.find_attribute_def("E"), nullptr);
    EXPECT_EQ(net_.find_attribute_def("E")->other_type, "BOOL False True");
    EXPECT_NE(net_.find_node("FILTER"), nullptr);
    const CANdbMessage *m = net_.find_message("M");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->transmitter, nullptr);
    EXPECT_EQ(m->transmitter->name, "FILTER");
    EXPECT_NE(m->find_signal("FILTER"), nullptr);
}

// Breaks the reading of a file at the first problem reported: the
// descriptor that reads the file is made to read a folder, so the reads
// after that fail as a disk's read error would.
class ReadBreakingReporter : public CANdbFileIoReporter {
public:
    // The path has to be canonical, because it is compared with the targets of the links under
    // /proc/self/fd, which carry the resolved path of an open file.
    explicit ReadBreakingReporter(std::string path) : path_(std::move(path)) {}
    void info(int, const char *, const char *) override {}
    void error(int, const char *, const char *) override { break_reads(); }
    void warning(int, const char *, const char *) override { break_reads(); }
    bool broken = false;

private:
    // Finds the reader's descriptor among those of this process by its link target, opens the root
    // folder and puts that in its place with dup2(). The number stays the same, so the reader
    // notices nothing until its next read(), which fails because a folder cannot be read as a
    // file. `broken` turns true only if both calls worked; the test checks it, so a descriptor
    // that was not found cannot pass for a handled read error.
    void break_reads()
    {
        // One break is enough; a second problem reported by the reader need not search again for a
        // path that the replaced descriptor no longer shows.
        if (broken)
            return;
        for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget().toStdString() != path_)
                continue;
            const int folder = ::open("/", O_RDONLY | O_DIRECTORY);
            broken = folder >= 0 && ::dup2(folder, fd.fileName().toInt()) >= 0;
            ::close(folder);
        }
    }
    std::string path_;
};

TEST_F(DbcFile, AReadErrorPartWayFailsTheRead)
{
    std::string text = "BU_: A\nCM_ BO_ 5 \"x\";\n";
    for (int id = 1; text.size() < 4 * FileWindow::kCapacity; ++id)
        text += "BO_ " + std::to_string(id) + " M" + std::to_string(id) + ": 8 A\n";
    put("large.dbc", text);
    DbcFileIo io(path("large.dbc").c_str());
    ReadBreakingReporter reporter(QFileInfo(QString::fromStdString(path("large.dbc"))).canonicalFilePath().toStdString());
    io.set_reporter(&reporter);
    // -1 and not kReadInPart, and loaded() is false with it: a file that cannot be read to its end
    // is a failure, not a file with skipped statements.
    EXPECT_EQ(io.read(&net_), -1);
    EXPECT_TRUE(reporter.broken);
    EXPECT_FALSE(io.loaded());
}

TEST_F(DbcFile, UnreadableFiles)
{
    // Three reads that cannot start: a reader without a file name, a read without a network to
    // fill, and a name with no file behind it. Each answers -1, and the network stays empty.
    DbcFileIo no_name;
    EXPECT_EQ(no_name.read(&net_), -1);
    put("nodes.dbc", "BU_: A\n");
    DbcFileIo no_network(path("nodes.dbc").c_str());
    EXPECT_EQ(no_network.read(nullptr), -1);
    DbcFileIo missing(path("missing.dbc").c_str());
    missing.set_reporter(&log_);
    EXPECT_EQ(missing.read(&net_), -1);
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(net_.messages.count(), 0);
    EXPECT_TRUE(log_.errors.isEmpty()) << "a missing file is not called irregular: "
                                       << log_.errors.join("\n").toStdString();
}

// The pseudo-message is written only while it holds signals: without them
// it has nothing that belongs to no frame, and no line of it goes out.
TEST_F(DbcFile, APseudoMessageWithoutSignalsIsNotWritten)
{
    ASSERT_EQ(read(std::string(kHeader) + "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                                          "BO_ 1 M: 8 Engine\n"
                                          " SG_ S : 0|8@1+ (1,0) [0|1] \"\" Gateway\n"),
              0);
    // The pseudo-message is in the network even without signals; it is the writer that leaves it
    // out.
    ASSERT_NE(net_.pseudo_message, nullptr);
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net_), 0);
    const std::string written = get("out.dbc");
    EXPECT_EQ(written.find("3221225472"), std::string::npos) << written;
    EXPECT_NE(written.find("BO_ 1 M: 8 Engine\n"), std::string::npos) << written;
}

TEST_F(DbcFile, AttributesCommentsValuesAndEnvironmentVariables)
{
    ASSERT_EQ(read(std::string(kHeader) +
                   "VAL_TABLE_ Gear 0 \"P\" 1 \"R\" ;\n"
                   "VAL_TABLE_ Gear 1 \"Again\" 2 \"N\" ;\n"
                   "BO_ 1 M: 8 Engine\n"
                   " SG_ S : 0|8@1+ (1,0) [0|1] \"\" Gateway\n"
                   " SG_ F : 8|32@1- (1,0) [0|0] \"\" Gateway\n"
                   " SG_ D : 0|64@1- (1,0) [0|0] \"\" Gateway\n"
                   "BO_ 3221225472 VECTOR__INDEPENDENT_SIG_MSG: 0 Vector__XXX\n"
                   " SG_ Loose : 0|32@1- (1,0) [0|0] \"\" Vector__XXX\n"
                   "EV_ Mode: 0 [0|3] \"\" 1 7 DUMMY_NODE_VECTOR2 Engine,Gateway;\n"
                   "EV_ Name: 0 [0|0] \"\" 0 8 DUMMY_NODE_VECTOR8001 Vector__XXX;\n"
                   "EV_ Ratio: 1 [0.5|2.5] \"\" 1.25 9 DUMMY_NODE_VECTOR0 Gateway Engine;\n"
                   "ENVVAR_DATA_ Mode: 4;\n"
                   "ENVVAR_DATA_ Ratio: 0;\n"
                   "CM_ \"The bus\";\n"
                   "CM_ BU_ Engine \"The engine\";\n"
                   "CM_ BO_ 1 \"A message\";\n"
                   "CM_ SG_ 1 S \"A signal\";\n"
                   "CM_ EV_ Mode \"A variable\";\n"
                   "BA_DEF_ \"BusType\" STRING ;\n"
                   "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 65535;\n"
                   "BA_DEF_ SG_ \"Scale\" FLOAT -1.5 1e3;\n"
                   "BA_DEF_ BU_ \"Kind\" ENUM \"Ecu\",\"Gateway\";\n"
                   "BA_DEF_ EV_ \"Mask\" HEX 0 255;\n"
                   "BA_DEF_DEF_ \"BusType\" \"CAN\";\n"
                   "BA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n"
                   "BA_DEF_DEF_ \"Scale\" 2;\n"
                   "BA_DEF_DEF_ \"Kind\" \"Gateway\";\n"
                   "BA_ \"BusType\" \"CAN FD\";\n"
                   "BA_ \"GenMsgCycleTime\" BO_ 1 20;\n"
                   "BA_ \"GenMsgCycleTime\" BO_ 77 20;\n"
                   "BA_ \"Scale\" SG_ 1 S 0.5;\n"
                   "BA_ \"Kind\" BU_ Engine 0;\n"
                   "BA_ \"Mask\" EV_ Mode 15;\n"
                   "VAL_ 1 S 0 \"Off\" 1 \"On\" 1 \"Twice\" ;\n"
                   "VAL_ Mode 0 \"Idle\" 3 \"Run\" ;\n"
                   "SIG_VALTYPE_ 1 F : 1;\n"
                   "SIG_VALTYPE_ 1 D : 2;\n"
                   "BA_ \"Scale\" SG_ 3221225472 Loose 0.25;\n"
                   "VAL_ 3221225472 Loose 0 \"Zero\" ;\n"
                   "SIG_VALTYPE_ 3221225472 Loose : 1;\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.value(0).toStdString(), "line 39: Message 77 not found");

    EXPECT_EQ(net_.comment, "The bus");
    EXPECT_EQ(net_.find_node("Engine")->comment, "The engine");
    CANdbMessage *m = net_.find_message("M");
    EXPECT_EQ(m->comment, "A message");
    CANdbSignal *s = m->find_signal("S");
    EXPECT_EQ(s->comment, "A signal");
    EXPECT_STREQ(s->value_description(1), "On");
    EXPECT_EQ(m->find_signal("F")->value_type, CANdbRawFloat);
    EXPECT_EQ(m->find_signal("F")->value_kind, CANdbKindSingle);
    EXPECT_EQ(m->find_signal("D")->value_type, CANdbRawDouble);
    // The declared type makes a signal a double whatever its length, even one
    // whose values would fit 32 bits.
    CANdbNetwork short_double;
    candb_json::Collector short_log;
    ASSERT_TRUE(read_case("BU_: A\nBO_ 1 M: 8 A\n SG_ W : 0|32@1- (1,0) [0|0] \"\" A\nSIG_VALTYPE_ 1 W : 2;\n",
                          short_double, short_log));
    EXPECT_EQ(short_double.find_message("M")->find_signal("W")->value_kind, CANdbKindDouble);

    CANdbValueTable *gear = net_.find_value_table("Gear");
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(net_.value_tables.count(), 1);
    EXPECT_STREQ(gear->description(1), "R") << "the first text of a value stays";
    EXPECT_STREQ(gear->description(2), "N") << "a second statement adds to the same table";

    CANdbEnvVar *mode = net_.find_env_var("Mode");
    EXPECT_EQ(mode->type, CANdbEnvVarInt);
    // The access word gives both: the digit at its end plus one is the code, so VECTOR2 gives 3,
    // and the prefix 800 makes a string variable, as for Name, whose declared type 0 is that of an
    // integer.
    EXPECT_EQ(mode->access_code, 3);
    EXPECT_EQ(mode->access_nodes.size(), 2u);
    EXPECT_EQ(mode->identifier, 7u);
    EXPECT_EQ(mode->initial_value, 1);
    // Kept apart from the size: Ratio has a data line of size 0, Name has none, and the writer
    // must tell the two apart.
    EXPECT_TRUE(mode->has_data);
    EXPECT_EQ(mode->data_size, 4);
    EXPECT_EQ(mode->comment, "A variable");
    EXPECT_STREQ(mode->value_description(3), "Run");
    EXPECT_EQ(net_.find_env_var("Name")->type, CANdbEnvVarString);
    EXPECT_EQ(net_.find_env_var("Name")->access_code, 2);
    const CANdbEnvVar *ratio = net_.find_env_var("Ratio");
    EXPECT_EQ(ratio->type, CANdbEnvVarFloat);
    EXPECT_EQ(ratio->minimum, 0.5);
    EXPECT_EQ(ratio->initial_value, 1.25);
    ASSERT_EQ(ratio->access_nodes.size(), 2u) << "access nodes separated by a blank alone";
    EXPECT_EQ(ratio->access_nodes[0], net_.find_node("Gateway"));
    EXPECT_EQ(ratio->access_nodes[1], net_.find_node("Engine"));

    CANdbAttributeDef *kind = net_.find_attribute_def("Kind");
    EXPECT_EQ(kind->object_kind, CANdbObjectNode);
    // The default "Gateway" is stored as its index in the list "Ecu","Gateway".
    EXPECT_EQ(kind->int_default, 1);
    EXPECT_EQ(net_.find_attribute_def("Scale")->float_max, 1000);
    EXPECT_EQ(net_.find_attribute_def("Scale")->float_default, 2);
    EXPECT_EQ(net_.find_attribute_def("BusType")->default_string, "CAN");
    EXPECT_EQ(net_.find_attribute_def("GenMsgCycleTime")->int_default, 100);
    EXPECT_EQ(m->attributes.find_by_name("GenMsgCycleTime")->int_value, 20);
    EXPECT_EQ(s->attributes.find_by_name("Scale")->double_value, 0.5);
    EXPECT_EQ(net_.find_node("Engine")->attributes.find_by_name("Kind")->int_value, 0);
    EXPECT_EQ(mode->attributes.find_by_name("Mask")->int_value, 15);
    EXPECT_TRUE(net_.can_fd) << "the post-load passes ran";
    // A signal of no frame has what a framed one has.
    const CANdbSignal *loose = net_.pseudo_message->find_signal("Loose");
    EXPECT_EQ(loose->attributes.find_by_name("Scale")->double_value, 0.25);
    EXPECT_STREQ(loose->value_description(0), "Zero");
    EXPECT_EQ(loose->value_type, CANdbRawFloat);

    // Everything of it is written and read back; only the variable that had
    // a data line gets one.
    EXPECT_EQ(round_trip(net_), network_dump::network(net_));
    EXPECT_NE(get("out.dbc").find("ENVVAR_DATA_ Mode: 4;\n"), std::string::npos);
    EXPECT_NE(get("out.dbc").find("ENVVAR_DATA_ Ratio: 0;\n"), std::string::npos) << "a data line of size 0 too";
    EXPECT_EQ(get("out.dbc").find("ENVVAR_DATA_ Name"), std::string::npos);
    EXPECT_EQ(get("out.dbc").find("VAL_ Name"), std::string::npos) << "no value line without values";
}

// A variable made in code with its name alone goes out as an integer
// variable of identifier 0 with the first access word and no data line.
TEST_F(DbcFile, AVariableMadeInCodeIsWrittenAsAPlainInteger)
{
    // What the variable starts with decides the line: type integer, range 0 to 0, no unit, start
    // value 0, identifier 0, and no access nodes, for which Vector__XXX stands.
    CANdbNetwork net;
    net.add_env_var(std::make_unique<CANdbEnvVar>("Plain"));
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net), 0);
    const std::string written = get("out.dbc");
    EXPECT_NE(written.find("EV_ Plain: 0 [0|0] \"\" 0 0 DUMMY_NODE_VECTOR0  Vector__XXX;\n"), std::string::npos)
        << written;
    EXPECT_EQ(written.find("ENVVAR_DATA_ Plain"), std::string::npos);
}

// A variable made in code has no word as read: its word comes from its
// access code (1 to 4 give the digits 0 to 3, any other code the first) and
// the string type's own prefix.
TEST_F(DbcFile, AVariableMadeInCodeGetsTheAccessWordOfItsCodeAndType)
{
    // Code 4 gives VECTOR3, and the codes 0, 5 and -1, which lie outside 1 to 4, give VECTOR0. A
    // string variable has 800 before the digit, so code 3 gives 8002 and the stray code 5 gives
    // 8000. A float goes out with the same words as an integer, for the word does not tell those
    // two apart.
    const struct {
        int type;
        int access_code;
        const char *word;
    } cases[] = {
        {CANdbEnvVarInt, 0, "DUMMY_NODE_VECTOR0"},      {CANdbEnvVarInt, 1, "DUMMY_NODE_VECTOR0"},
        {CANdbEnvVarFloat, 4, "DUMMY_NODE_VECTOR3"},    {CANdbEnvVarInt, 5, "DUMMY_NODE_VECTOR0"},
        {CANdbEnvVarInt, -1, "DUMMY_NODE_VECTOR0"},     {CANdbEnvVarString, 3, "DUMMY_NODE_VECTOR8002"},
        {CANdbEnvVarString, 5, "DUMMY_NODE_VECTOR8000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        CANdbNetwork net;
        auto var = std::make_unique<CANdbEnvVar>("Var");
        var->type = c.type;
        var->access_code = c.access_code;
        net.add_env_var(std::move(var));
        DbcFileIo writer(path("out.dbc").c_str());
        ASSERT_EQ(writer.write(&net), 0);
        const std::string written = get("out.dbc");
        // The two zeros before the word are the start value and the identifier, and two blanks
        // stand between the word and the node list. With both ends in the search text, a longer
        // word that begins alike cannot match.
        EXPECT_NE(written.find(std::string(" 0 0 ") + c.word + "  Vector__XXX;\n"), std::string::npos)
            << c.type << " " << c.access_code << "\n" << written;
    }
}

TEST_F(DbcFile, EnvironmentVariableAccessWords)
{
    // The access code is the last digit plus one, and only the digits 0 to 3 count, alone or
    // behind 800. The other words here give code 0, and the type stays what the statement
    // declares, an integer: VECTOR8004 is no string, and neither is a longer word such as
    // VECTOR80012.
    const struct {
        const char *word;
        int access_code;
        int type;
    } cases[] = {
        {"DUMMY_NODE_VECTOR0", 1, CANdbEnvVarInt},    {"DUMMY_NODE_VECTOR1", 2, CANdbEnvVarInt},
        {"DUMMY_NODE_VECTOR2", 3, CANdbEnvVarInt},    {"DUMMY_NODE_VECTOR3", 4, CANdbEnvVarInt},
        {"DUMMY_NODE_VECTOR8000", 1, CANdbEnvVarString}, {"DUMMY_NODE_VECTOR8003", 4, CANdbEnvVarString},
        {"DUMMY_NODE_VECTOR4", 0, CANdbEnvVarInt},    {"DUMMY_NODE_VECTOR8004", 0, CANdbEnvVarInt},
        {"DUMMY_NODE_VECTOR12", 0, CANdbEnvVarInt},   {"DUMMY_NODE_VECTOR80012", 0, CANdbEnvVarInt},
        {"DUMMY_NODE_VECTOR9001", 0, CANdbEnvVarInt},
        // "-" continues a word and lies below the digits.
        {"DUMMY_NODE_VECTOR-", 0, CANdbEnvVarInt},    {"DUMMY_NODE_VECTOR800-", 0, CANdbEnvVarInt},
        // Another word of the same length ends in the same digits.
        {"OTHER_NODE_VECTOR2", 0, CANdbEnvVarInt},    {"OTHER_NODE_VECTOR8002", 0, CANdbEnvVarInt},
    };
    std::string text = kHeader;
    // The access word also serves as the name of its variable, so the loop below can look the
    // variable up by it.
    for (const auto &c : cases)
        text += std::string("EV_ ") + c.word + ": 0 [0|1] \"\" 0 1 " + c.word + " Vector__XXX;\n";
    ASSERT_EQ(read(text), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        const CANdbEnvVar *var = net_.find_env_var(c.word);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(var->access_code, c.access_code);
        EXPECT_EQ(var->type, c.type);
    }
    // Each word is written back as it was read, whatever code it gave.
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net_), 0);
    const std::string written = get("out.dbc");
    // The words of code 0 are the ones to watch: a word made from the code would be VECTOR0 for
    // each of them. The variable keeps the word it was read with, and that goes out.
    for (const auto &c : cases)
        EXPECT_NE(written.find(std::string(" ") + c.word + "  Vector__XXX;\n"), std::string::npos) << c.word << written;
}

TEST_F(DbcFile, ExtendedMultiplexingAndFrameFormats)
{
    // Sel selects Sub, and Sub, itself a multiplexed signal of value 1, selects Leaf. The marks M
    // and m1M cannot say which multiplexor a signal depends on; the SG_MUL_VAL_ lines do, with
    // ranges of values. The last of them names message 9, which does not exist, and is warned of
    // without failing the read.
    ASSERT_EQ(read(std::string(kHeader) +
                   "BO_ 2566844926 Mux: 8 Vector__XXX\n"
                   " SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                   " SG_ Sub m1M : 8|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                   " SG_ Leaf m2 : 16|8@1+ (1,0) [0|0] \"\" Vector__XXX\n"
                   "BO_ 2364540158 Pg: 8 Vector__XXX\n"
                   "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\n"
                   "BA_ \"VFrameFormat\" BO_ 2364540158 2;\n"
                   "SG_MUL_VAL_ 2566844926 Sub Sel 1-1;\n"
                   "SG_MUL_VAL_ 2566844926 Leaf Sub 2-2, 4-6;\n"
                   "SG_MUL_VAL_ 9 Leaf Sub 2-2;\n"),
              0);
    EXPECT_TRUE(log_.errors.isEmpty()) << log_.errors.join("\n").toStdString();
    EXPECT_EQ(log_.warnings.value(0).toStdString(), "line 19: Message 9 not found (SG_MUL_VAL_)");
    CANdbMessage *m = net_.find_message("Mux");
    CANdbSignal *sel = m->find_signal("Sel");
    CANdbSignal *sub = m->find_signal("Sub");
    CANdbSignal *leaf = m->find_signal("Leaf");
    EXPECT_FALSE(sel->is_multiplexor) << "a multiplexor of extended multiplexing loses its plain flag";
    EXPECT_TRUE(sel->has_dependents());
    ASSERT_NE(leaf->mux_group(), nullptr);
    EXPECT_EQ(leaf->mux_group()->multiplexor, sub);
    uint32_t low, high;
    ASSERT_TRUE(leaf->mux_group()->range_at(1, low, high));
    EXPECT_EQ(low, 4u);
    EXPECT_EQ(high, 6u);
    EXPECT_EQ(net_.mux_group_count, 2);

    CANdbMessage *pg = net_.find_message("Pg");
    EXPECT_EQ(pg->j1939_mode, CANdbJ1939FrameFormat);
    EXPECT_TRUE(net_.j1939_frames);
    // The id 2364540158 without its extended bit is 0x0CF004FE. Without the lowest byte, the
    // source address, and the priority bits above, 0xF004 is left: the parameter group number,
    // which is the same whatever node sends the frame.
    EXPECT_EQ(net_.find_message_by_j1939_key(0xF004), pg);

    // Written back: " M" for the multiplexor, " m1M" for the multiplexed one.
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net_), 0);
    const std::string written = get("out.dbc");
    // Sel has lost its is_multiplexor flag, so the writer has to put its M there because other
    // signals depend on it.
    EXPECT_NE(written.find(" SG_ Sel M : "), std::string::npos);
    EXPECT_NE(written.find(" SG_ Sub m1M : "), std::string::npos);
    const std::string last_line = "SG_MUL_VAL_ 2566844926 Leaf Sub 2-2, 4-6;\n\n";
    EXPECT_EQ(written.rfind(last_line), written.size() - last_line.size()) << "the records end with a blank line";
    EXPECT_EQ(round_trip(net_), network_dump::network(net_));
}

// A record bound to a nameless multiplexor names it UNDEF; a record with
// neither a multiplexor nor its name has nothing to name and is left out.
TEST_F(DbcFile, MultiplexingRecordsWithoutAMultiplexorName)
{
    CANdbNetwork net;
    auto message = std::make_unique<CANdbMessage>("M");
    message->id = 1;
    // The message takes over the signal and insert_signal() answers a plain pointer to it. The
    // group of Bound is given that pointer, so the signal it names has to be in the message before
    // the groups are made.
    CANdbSignal *nameless = message->insert_signal(std::make_unique<CANdbSignal>(""));
    for (const char *name : {"Bound", "Unbound"}) {
        auto group = std::make_unique<CANdbMuxGroup>(&net);
        group->add_range(1, 1);
        if (std::string(name) == "Bound")
            group->set_multiplexor(nameless);
        message->insert_signal(std::make_unique<CANdbSignal>(name))->set_mux_group(std::move(group));
    }
    net.insert_message(std::move(message));
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net), 0);
    const std::string written = get("out.dbc");
    EXPECT_NE(written.find("SG_MUL_VAL_ 1 Bound UNDEF 1-1;\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("SG_MUL_VAL_ 1 Unbound"), std::string::npos) << written;
}

// A magnitude signal names its sign signal by either attribute; the reader
// links them and makes the magnitude signed.
TEST_F(DbcFile, SignSignalAttributesLinkTheirSignals)
{
    // Both attribute names have to lead to the same links. Magnitude is declared unsigned from 0
    // to 100; with the sign signal it becomes signed and its minimum is the negated maximum, -100.
    // Sign itself has no attribute and stays unlinked.
    for (const char *attribute : {"VorzeichenSignal", "SignSignal"}) {
        SCOPED_TRACE(attribute);
        CANdbNetwork net;
        candb_json::Collector log;
        ASSERT_TRUE(read_case(std::string(kHeader) +
                                  "BO_ 100 Speed: 8 Vector__XXX\n"
                                  " SG_ Magnitude : 0|8@1+ (1,0) [0|100] \"\" Vector__XXX\n"
                                  " SG_ Sign : 8|1@1+ (1,0) [0|1] \"\" Vector__XXX\n"
                                  "BA_DEF_ SG_ \"" + attribute + "\" STRING;\n"
                                  "BA_ \"" + attribute + "\" SG_ 100 Magnitude \"Sign\";\n",
                              net, log));
        EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join("\n").toStdString();
        CANdbMessage *m = net.find_message("Speed");
        CANdbSignal *magnitude = m->find_signal("Magnitude");
        EXPECT_EQ(magnitude->sign_signal, m->find_signal("Sign"));
        EXPECT_EQ(magnitude->value_type, CANdbRawSigned);
        EXPECT_EQ(magnitude->minimum, -100.0);
        EXPECT_EQ(m->find_signal("Sign")->sign_signal, nullptr);
    }
}

// A network built in code, as the diagnostics interface builds one to export.
void build_small_network(CANdbNetwork &net)
{
    // The node belongs to the network from here on; `ecu` is a plain pointer to it, good as long
    // as the network holds the node, and serves to name the receiver of Single.
    CANdbNode *ecu = net.insert_node(std::make_unique<CANdbNode>("Ecu"));
    auto m = std::make_unique<CANdbMessage>("Status");
    m->id = 100;
    m->extended = true;
    m->dlc = 8;
    // Characters the writer has to treat in three ways: tab, CR and quote get a backslash escape,
    // the line feed goes out as it is, and the control characters 0x1b, 0x02 and 0x1f go out as
    // two hexadecimal digits behind a backslash.
    m->set_comment("Tab\there, CR\r, line\nbreak, quote \" and \x1b\x02\x1f");
    auto motorola = std::make_unique<CANdbSignal>("Moto");
    motorola->byte_order = CANdbMotorola;
    // The network's start bit, the least significant one: the sixteen bits from 7 to 0 and 15 to 8
    // end at 8, and the file has 7.
    motorola->start_bit = 8;
    motorola->length = 16;
    motorola->value_type = CANdbRawUnsigned;
    motorola->factor = 0.1;
    motorola->offset = -40;
    motorola->maximum = 1e-12;
    m->insert_signal(std::move(motorola));
    auto single = std::make_unique<CANdbSignal>("Single");
    single->start_bit = 32;
    single->length = 32;
    single->value_type = CANdbRawFloat;
    single->add_receiver(ecu);
    m->insert_signal(std::move(single));
    net.insert_message(std::move(m));
    net.add_value_table(std::make_unique<CANdbValueTable>("Empty"));
}

TEST_F(DbcFile, WriterFormat)
{
    CANdbNetwork net;
    build_small_network(net);
    net.add_value_table(std::make_unique<CANdbValueTable>("Gear"))->add_description(0, "P");
    CANdbAttributeDef *kind =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("Kind", CANdbAttrEnum, CANdbObjectNode));
    kind->add_enum_value("Ecu", 0);
    kind->add_enum_value("Gateway", 1);
    kind->int_default = 1;
    kind->has_default = true;
    // A definition made in code starts with an empty range and a default of 0,
    // and without a default until one is given.
    net.add_attribute_def(std::make_unique<CANdbAttributeDef>("Limit", CANdbAttrInt, CANdbObjectMessage))
        ->has_default = true;
    // Note has no default set, so it gets its BA_DEF_ line and no BA_DEF_DEF_ line.
    net.add_attribute_def(std::make_unique<CANdbAttributeDef>("Note", CANdbAttrString, CANdbObjectNode));
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net), 0);
    std::string expected = "VERSION \"\"\n\n\nNS_ : \n";
    for (const char *word :
         {"NS_DESC_", "CM_", "BA_DEF_", "BA_", "VAL_", "CAT_DEF_", "CAT_", "FILTER", "BA_DEF_DEF_", "EV_DATA_",
          "ENVVAR_DATA_", "SGTYPE_", "SGTYPE_VAL_", "BA_DEF_SGTYPE_", "BA_SGTYPE_", "SIG_TYPE_REF_", "VAL_TABLE_",
          "SIG_GROUP_", "SIG_VALTYPE_", "SIGTYPE_VALTYPE_", "BO_TX_BU_", "BA_DEF_REL_", "BA_REL_", "BA_DEF_DEF_REL_",
          "BU_SG_REL_", "BU_EV_REL_", "BU_BO_REL_", "SG_MUL_VAL_"})
        expected += std::string("\t") + word + "\n";
    // The whole file is compared, blanks and empty lines included. Status goes out with id
    // 2147483748, that is 100 with the top bit for an extended frame, and Moto with start 7 for
    // the stored 8. Single is written as a signed signal, @1-; that it is a float stands in the
    // SIG_VALTYPE_ line alone.
    expected += "\nBS_:\n\n"
                "BU_: Ecu\n\n\n"
                "VAL_TABLE_ Empty ;\n"
                "VAL_TABLE_ Gear 0 \"P\" ;\n"
                "\n\n\n"
                "BO_ 2147483748 Status: 8 Vector__XXX\n"
                " SG_ Moto : 7|16@0+ (0.1,-40) [0|1e-12] \"\" Vector__XXX\n"
                " SG_ Single : 32|32@1- (1,0) [0|0] \"\"  Ecu\n"
                "\n"
                "\n"
                "\n"
                "CM_ BO_ 2147483748 \"Tab\\there, CR\\r, line\nbreak, quote \\\" and \\1b\\02\\1f\";\n"
                "BA_DEF_ BU_  \"Kind\" ENUM  \"Ecu\",\"Gateway\";\n"
                "BA_DEF_ BO_  \"Limit\" INT 0 0;\n"
                "BA_DEF_ BU_  \"Note\" STRING ;\n"
                "BA_DEF_DEF_  \"Kind\" \"Gateway\";\n"
                "BA_DEF_DEF_  \"Limit\" 0;\n"
                "SIG_VALTYPE_ 2147483748 Single : 1;\n"
                "\n";
    EXPECT_EQ(get("out.dbc"), expected);

    // Read back: the same network, except that the escapes \1b, \02 and \1f stay as written.
    CANdbNetwork again;
    DbcFileIo reader(path("out.dbc").c_str());
    ASSERT_EQ(reader.read(&again), 0);
    const CANdbMessage *m = again.find_message_by_id(100 | kCANdbExtendedBit);
    ASSERT_NE(m, nullptr);
    // The reader undoes \t, \r and \" but has no rule for the hexadecimal form, so each of the
    // three control characters comes back as three characters of text.
    EXPECT_EQ(m->comment, "Tab\there, CR\r, line\nbreak, quote \" and \\1b\\02\\1f");
    EXPECT_EQ(m->find_signal("Moto")->start_bit, 8);
    EXPECT_EQ(m->find_signal("Single")->value_type, CANdbRawFloat);
    ASSERT_NE(again.find_attribute_def("Kind"), nullptr);
    EXPECT_EQ(again.find_attribute_def("Kind")->int_default, 1);
    ASSERT_NE(again.find_value_table("Gear"), nullptr);
}

// A transmitter without a name is written as no node, and a network
// without value tables has no blank lines for them.
TEST_F(DbcFile, ANamelessTransmitterIsWrittenAsNoNode)
{
    CANdbNetwork net;
    auto m = std::make_unique<CANdbMessage>("M");
    m->id = 1;
    m->dlc = 8;
    // The node is in the network, but its empty name leaves nothing to write: the BU_ line ends
    // with a blank, and the message gets Vector__XXX, the word the reader takes as no node.
    m->set_transmitter(net.insert_node(std::make_unique<CANdbNode>("")));
    net.insert_message(std::move(m));
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net), 0);
    EXPECT_NE(get("out.dbc").find("\nBU_: \n\n\nBO_ 1 M: 8 Vector__XXX\n"), std::string::npos) << get("out.dbc");
}

TEST_F(DbcFile, TextEndingInABackslashKeepsItsClosingQuote)
{
    CANdbNetwork net;
    build_small_network(net);
    // Written as it is, the last backslash would stand before the closing quote and make it a
    // quote inside the text; the string would run on over the statements that follow. The writer
    // puts \5c there, the hexadecimal code of the backslash. The one after C: stands before a
    // plain letter and stays.
    net.set_comment("Files in C:\\data\\");
    net.messages.first()->set_comment("a\\\"b, a\\\tc");
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net), 0);
    EXPECT_NE(get("out.dbc").find("CM_ \"Files in C:\\data\\5c\";\n"), std::string::npos);

    CANdbNetwork again;
    ASSERT_EQ(read_written(again), 0);
    // The text does not come back the same: \5c is read as three characters. What is kept is the
    // end of the string, and with it the rest of the file.
    EXPECT_EQ(again.comment, "Files in C:\\data\\5c");
    ASSERT_NE(again.messages.first(), nullptr);
    EXPECT_EQ(again.messages.first()->comment, "a\\\"b, a\\\tc") << "a backslash before an escape stays";
    EXPECT_EQ(again.messages.first()->find_signal("Single")->value_type, CANdbRawFloat) << "what follows is read";
}

// Every double is written with the digits that read back as it: the 11 of
// before where they carry it, more where they do not (the largest double
// went out as 1.7976931349e+308, which reads back as infinity).
TEST_F(DbcFile, WrittenNumbersReadBackEqual)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 0.1 and 1e-12 read back from at most eleven digits and stay short; 1/3 needs sixteen and 0.1
    // + 0.2 seventeen. Infinity has no form of its own in the file: 1e+309 is beyond the largest
    // double, so that reading it gives infinity again. The smallest double reads back from eleven
    // digits already, as its neighbours are far away in proportion.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.1, "0.1"},
        {-40, "-40"},
        {1e-12, "1e-12"},
        {100000, "100000"},
        {4294967295.0, "4294967295"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.9406564584e-324"},
        {inf, "1e+309"},
        {-inf, "-1e+309"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        CANdbNetwork net;
        auto message = std::make_unique<CANdbMessage>("M");
        message->id = 1;
        auto signal = std::make_unique<CANdbSignal>("S");
        signal->length = 8;
        signal->factor = 1;
        signal->maximum = c.value;
        message->insert_signal(std::move(signal));
        net.insert_message(std::move(message));
        CANdbAttributeDef *def =
            net.add_attribute_def(std::make_unique<CANdbAttributeDef>("Ratio", CANdbAttrFloat, CANdbObjectNetwork));
        // The same number goes out in four places: the maximum of the signal, and the two limits
        // and the default of the attribute. Signal lines and attribute lines are different
        // statements to the reader, so both are checked.
        def->float_min = c.value;
        def->float_max = c.value;
        def->float_default = c.value;
        def->has_default = true;
        DbcFileIo writer(path("out.dbc").c_str());
        ASSERT_EQ(writer.write(&net), 0);
        EXPECT_NE(get("out.dbc").find(std::string("(1,0) [0|") + c.text + "]"), std::string::npos);
        CANdbNetwork again;
        ASSERT_EQ(read_written(again), 0);
        EXPECT_EQ(again.find_message("M")->find_signal("S")->maximum, c.value);
        const CANdbAttributeDef *ratio = again.find_attribute_def("Ratio");
        ASSERT_NE(ratio, nullptr);
        EXPECT_EQ(ratio->float_min, c.value);
        EXPECT_EQ(ratio->float_max, c.value);
        EXPECT_EQ(ratio->float_default, c.value);
    }
    // NaN, which no number reads as, is written as 0.
    std::string nan_text;
    dbc_detail::append_number(nan_text, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan_text, "0");
}

TEST_F(DbcFile, WriterLeavesOutWhatTheReaderWouldRefuse)
{
    CANdbNetwork net;
    // A definition of type CANdbAttrNone without the type text of another tool chain has nothing
    // to write as its type. It is left out together with its default and the value below that
    // refers to it, because lines naming an undefined attribute are errors to the reader.
    CANdbAttributeDef *none =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("Untyped", CANdbAttrNone, CANdbObjectNetwork));
    none->default_string = "7"; // no BA_DEF_DEF_ line either: it would name a definition the file lacks
    none->has_default = true;
    // A type number no file gives: left out, also with another tool chain's type text.
    CANdbAttributeDef *unknown =
        net.add_attribute_def(std::make_unique<CANdbAttributeDef>("Unknown", CANdbAttrString + 1, CANdbObjectNetwork));
    unknown->other_type = "BOOL";
    net.attributes.append(std::make_unique<CANdbAttributeValue>(none));
    net.attributes.append(std::make_unique<CANdbAttributeValue>(nullptr)); // a value made without its definition
    auto var = std::make_unique<CANdbEnvVar>("Text");
    var->type = CANdbEnvVarString;
    var->access_code = 2;
    var->maximum = std::numeric_limits<double>::infinity();
    var->identifier = 0xFFFFFFFF; // written whole
    net.add_env_var(std::move(var));
    DbcFileIo writer(path("out.dbc").c_str());
    ASSERT_EQ(writer.write(&net), 0);
    const std::string written = get("out.dbc");
    EXPECT_EQ(written.find("Untyped"), std::string::npos);
    EXPECT_EQ(written.find("Unknown"), std::string::npos);
    // Access code 2 of a string variable gives the digit 1 behind 800. The declared type is 0, the
    // same as for an integer; the word alone makes the variable a string when it is read back.
    EXPECT_NE(written.find("EV_ Text: 0 [0|1e+309] \"\" 0 4294967295 DUMMY_NODE_VECTOR8001  Vector__XXX;\n"),
              std::string::npos);
    CANdbNetwork again;
    ASSERT_EQ(read_written(again), 0);
    EXPECT_EQ(again.find_env_var("Text")->type, CANdbEnvVarString);
    EXPECT_EQ(again.find_env_var("Text")->maximum, std::numeric_limits<double>::infinity());
    EXPECT_EQ(again.find_env_var("Text")->identifier, 0xFFFFFFFFu);
}

TEST_F(DbcFile, FailedWritesLeaveTheOldFile)
{
    // Each failed write has to leave these bytes in place; they are compared after each kind of
    // failure.
    put("out.dbc", "old contents");
    CANdbNetwork net;
    build_small_network(net);

    // An object kind the format does not know: nothing is written.
    CANdbAttributeDef *odd = net.add_attribute_def(std::make_unique<CANdbAttributeDef>("Odd", CANdbAttrInt, 9));
    DbcFileIo writer(path("out.dbc").c_str());
    // 1 and not -1: here the content of the network is refused, while the -1 of the calls below
    // stands for a write that could not be carried out or had no network or file name.
    EXPECT_EQ(writer.write(&net), 1);
    EXPECT_EQ(get("out.dbc"), "old contents");
    // Mended here, or the writes below would stop at the object kind and not reach the disk.
    odd->object_kind = CANdbObjectMessage;

    // A full disk, made by a file size limit: the write fails and the old file stays.
    {
        // 100 bytes are fewer than the NS_ list alone takes, so the write must break off part way.
        // The block bounds the life of the limit, which has to be gone before the last write, the
        // one that succeeds.
        vyr_test::FileSizeLimit disc_full(100);
        EXPECT_EQ(writer.write(&net), -1);
    }
    EXPECT_EQ(get("out.dbc"), "old contents");
    // The folder held out.dbc alone before the writes, so any other entry would be a leftover of
    // the failed one.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"out.dbc"}) << "no temporary file is left";

    DbcFileIo nowhere("/nonexistent-dir/out.dbc");
    EXPECT_EQ(nowhere.write(&net), -1);
    EXPECT_EQ(writer.write(nullptr), -1);
    EXPECT_EQ(DbcFileIo().write(&net), -1);
    EXPECT_EQ(get("out.dbc"), "old contents");
    EXPECT_EQ(writer.write(&net), 0);
    EXPECT_NE(get("out.dbc"), "old contents");
    EXPECT_TRUE(writer.write_error().isEmpty()) << "no reason of an earlier failure is left";
}

TEST_F(DbcFile, RegistryRowReadsAndWritesDbc)
{
    // The cast shows that the registry makes the DBC reader itself and not a general one. The
    // object lives to the end of the statement only, and the pointer is just compared with null.
    ASSERT_NE(dynamic_cast<DbcFileIo *>(CANdbFileFormat::create_io("DBC").get()), nullptr);
    for (const char *name : {"LDF", "FIBEX"}) {
        // Their readers are not built yet: the rows answer -1.
        std::unique_ptr<CANdbFileIo> stand_in = CANdbFileFormat::create_io(name);
        stand_in->set_file_name(path("in.dbc").c_str());
        EXPECT_EQ(stand_in->read(&net_), -1) << name;
        EXPECT_EQ(stand_in->write(&net_), -1) << name;
    }
}

// A save of the file that was killed left a copy of its older contents: the
// read names it, as a configuration's load does.
TEST_F(DbcFile, AReadNamesTheCopyThatAnUnfinishedSaveLeft)
{
    QTemporaryDir state;
    // The variable belongs to the whole process, so its value is kept and put back once the read
    // is over. It has to point to the test's folder before the copy is left and until the read has
    // ended, since the same place is used for leaving the copy and for finding it.
    const QByteArray saved_state = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    put("cut.dbc", "BO_ 1 M: 8 Vector__XXX\n");
    ASSERT_TRUE(vyr_test::leave_copy_by_kill(QString::fromStdString(path("cut.dbc")), state.path()));
    const QStringList copies = older_copies_of(QString::fromStdString(path("cut.dbc")));
    ASSERT_EQ(copies.size(), 1);
    DbcFileIo io(path("cut.dbc").c_str());
    io.set_reporter(&log_);
    io.read(&net_);
    qputenv("XDG_STATE_HOME", saved_state);
    EXPECT_TRUE(log_.warnings.join("\n").contains(QString::fromStdString(path("cut.dbc")) +
                                                  ": a save of it did not end; its older contents are in " + copies[0]))
        << log_.warnings.join("\n").toStdString();
}

} // namespace
