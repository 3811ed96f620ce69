// The files the diagnostics interface writes for other tools, checked from
// outside: the DBC file through python3-canmatrix (and our reader), the
// address table compiled with the machine's C compiler, the supplementary
// file through Python's configparser. Objects come from a small A2L module
// and from the A2L file of the real XCP slave.
#include "core/candb_message.h"
#include "core/candb_network.h"
#include "core/candb_signal.h"
#include "core/description_kinds.h"
#include "core/description_value.h"
#include "core/vyr_signal_list.h"
#include "description/dbc/dbc_file_io.h"
#include "diag/calibration/cal_protocol_handler.h"
#include "diag/calibration/daq_list.h"
#include "interfaces/diag/diag_value_coding.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/diag_slave_support.h"
#include "test_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

namespace {

// Drives the diagnostics interface until its output files exist, then compares what independent
// readers make of them with expected lines. The first fixture needs no slave: make() writes an A2L
// file and builds the interface, and prepare_start() produces the files. The second runs a full
// start and stop on the slave, so the table and the DBC file can also be held against bytes really
// read. The view helpers turn each reader's output into a QStringList, so a test compares whole
// lists and a surplus line fails as well as a lacking one. Settings are read inside make(), so
// paths have to be changed before it is called.
const char output_module_text[] =
    "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
    "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST /end MOD_COMMON\n"
    "/begin COMPU_METHOD speed \"\" LINEAR \"%6.3\" \"km/h\" COEFFS_LINEAR 2 0.5 /end COMPU_METHOD\n"
    "/begin MEASUREMENT a \"first long\" ULONG NO_COMPU_METHOD 0 0 0 100 ECU_ADDRESS 0x1000 /end MEASUREMENT\n"
    "/begin MEASUREMENT b \"\" ULONG NO_COMPU_METHOD 0 0 0 100 ECU_ADDRESS 0x1004 /end MEASUREMENT\n"
    "/begin MEASUREMENT c \"\" ULONG NO_COMPU_METHOD 0 0 0 100 ECU_ADDRESS 0x1008 /end MEASUREMENT\n"
    "/begin MEASUREMENT masked \"\" UWORD NO_COMPU_METHOD 0 0 0 255 ECU_ADDRESS 0x100C BIT_MASK 0x0FF0 "
    "/end MEASUREMENT\n"
    "/begin MEASUREMENT scaled \"Vehicle speed\" UWORD speed 0 0 -10 200 ECU_ADDRESS 0x12345 /end MEASUREMENT\n"
    "/begin MEASUREMENT 2nd.part \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 0x1010 /end MEASUREMENT\n"
    "/begin MEASUREMENT nowhere \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"
    "/begin RECORD_LAYOUT U16 FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
    "/begin CHARACTERISTIC masked_c \"\" VALUE 0x1014 U16 0 NO_COMPU_METHOD 0 255 BIT_MASK 0x0FF0 "
    "/end CHARACTERISTIC\n"
    "/end MODULE\n/end PROJECT\n";

// Goes into the "options" setting. With that setting empty no file is written, even when
// generate_output_files is true.
const char generator_key[] = "generate_script_for_porsche_gateway";

// The DBC signal of an object: a structure member's '.' is not allowed there.
std::string dbc_name(std::string name)
{
    // Only dots are replaced: "params.counter_max" becomes "params_counter_max". A leading digit
    // is left alone, though the interface puts '_' before it in the DBC file, so this suits only
    // names that start with a letter or '_'.
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

// What the compiled address table holds: its declared row count, then one
// line "ADDRESS SIZE" per row (hexadecimal address).
QStringList compiled_table(const QString &table_path, const QString &work_dir, std::string &why)
{
    const QString main_path = work_dir + "/print_table.c";
    QFile main_file(main_path);
    if (!main_file.open(QIODevice::WriteOnly))
        return {};
    // The row count comes from sizeof, thus from the declared dimension and not from the
    // initialisers. Rows the file declares but does not fill are zero by the rules of C and print
    // as "0 0", so they show up in the comparison.
    main_file.write("#include <stdio.h>\n#include \"" + table_path.toLocal8Bit() +
                    "\"\nint main(void) {\n"
                    "  int rows = (int)(sizeof measure_table / sizeof measure_table[0]);\n"
                    "  printf(\"%d\\n\", rows);\n"
                    "  for (int i = 0; i < rows; ++i) printf(\"%x %d\\n\", measure_table[i][0], measure_table[i][1]);\n"
                    "  return 0;\n}\n");
    main_file.close();
    QProcess cc;
    const QString program = work_dir + "/print_table";
    // -Werror turns a warning about the generated table into a failed compilation, so the file has
    // to compile without warnings under -Wall.
    cc.start("cc", {"-Wall", "-Werror", "-o", program, main_path});
    // A compiler that is not found or runs out of time ends here too. The empty list equals no
    // expected table, since each begins with its row count, and the caller prints why.
    if (!cc.waitForFinished(vyr_test::patience_ms) || cc.exitCode() != 0) {
        why = "cc failed: " + cc.readAllStandardError().toStdString();
        return {};
    }
    QProcess run;
    run.start(program, QStringList());
    run.waitForFinished(vyr_test::patience_ms);
    return QString::fromLatin1(run.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// python3-canmatrix's view of the DBC file (canmatrix_describe.py); empty
// when it did not run.
QStringList canmatrix_view(const QString &dbc_path)
{
    QProcess python;
    python.start("/usr/bin/python3",
                 {vyr_test::source_dir() + "/tests/interfaces/canmatrix_describe.py", dbc_path});
    // An empty list has two meanings for callers: the script failed, or the DBC file holds nothing
    // to describe.
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Sections and keys of an INI file as Python's configparser reads them:
// "SECTION.key=value" lines.
QStringList configparser_view(const QString &path)
{
    // ConfigParser lower-cases keys, so the case of a key in the file is not checked here. It
    // raises an error on a repeated section or key, which ends in a non-zero exit code. A file it
    // cannot open is passed over silently and gives an empty list.
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c", "import configparser, sys\n"
                        "c = configparser.ConfigParser()\n"
                        "c.read(sys.argv[1])\n"
                        "for s in c.sections():\n"
                        "    for k, v in c[s].items(): print('%s.%s=%s' % (s, k, v))\n",
                  path});
    // The failure is returned as a line of its own, so it cannot be mistaken for a file without
    // sections.
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0)
        return {"configparser failed"};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Empty parts are kept, so blank lines count and a final newline adds a last "" element: "a\n"
// gives {"a", ""}.
QStringList file_lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"(unreadable)"};
    return QString::fromLatin1(file.readAll()).split('\n');
}

// Fixture for the tests that stop at prepare_start(). Each make() replaces the interface, so one
// test can go through several configurations in the same directory.
class DiagOutputFiles : public ::testing::Test
{
protected:
    // An interface on the module with these entity names and the output settings.
    void make(const QStringList &entities, bool generate = true, const QString &options = generator_key,
              const QByteArray &module = output_module_text)
    {
        const QString a2l = dir.filePath("ecu.a2l");
        QFile file(a2l);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(module);
        file.close();
        QtbConfigGroup group;
        group.write_string("db_file_0", a2l);
        group.write_string("atab_file", table_path);
        group.write_string("dbc_file", dbc_path);
        group.write_string("options", options);
        group.write_bool("generate_output_files", generate);
        // Without names the group is left out altogether instead of being added empty; this is
        // what the "no entity list" case exercises.
        if (!entities.isEmpty()) {
            QtbConfigGroup *list = group.add_group("entity_ref_list");
            for (const QString &name : entities)
                list->add_group("entity")->write_string("name", name);
        }
        // The cast is unchecked and relies on "Diag" creating a VyrDiagIf. A null result stays
        // null through the cast and is caught by the next line. The former interface is destroyed
        // only after the new one has been built.
        diag.reset(static_cast<VyrDiagIf *>(create_signal_if("Diag", &group, &shell, &shell.notification).release()));
        ASSERT_TRUE(diag);
    }
    // Searches the lines collected so far and does not wait, so it suits only messages already
    // delivered when prepare_start() returns.
    bool logged(const std::string &part) const
    {
        for (const auto &line : shell.lines)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Has to stay ahead of the two paths, whose initialisers use it. It is also destroyed after
    // the interface, so the directory outlives it.
    QTemporaryDir dir;
    QString table_path = dir.filePath("table.h");
    QString dbc_path = dir.filePath("vars.dbc");
    // Declared before diag because the interface is given its address: members are destroyed in
    // reverse order, so the interface goes first.
    vyr_test::VyrTestShell shell;
    std::unique_ptr<VyrDiagIf> diag;
};

TEST_F(DiagOutputFiles, PackingMasksAndRowsSeenByCanmatrixAndTheCompiler)
{
    struct Case
    {
        const char *what;
        QStringList entities;
        QStringList table; // row count, rows
        QStringList frames; // canmatrix lines
    };
    // A canmatrix signal line reads: name, start bit, length, factor, offset, minimum, maximum,
    // byte order, sign, unit|comment. Frames hold 64 bits: a takes bits 0 to 31, b 32 to 63, and c
    // opens msg_101. The mask 0x0FF0 has its lowest set bit at 4 and eight bits set, hence "4 8",
    // while the table row keeps the full 2 bytes. The table has one row more than there are
    // entities, so five entities give 6 rows, of which the three ineligible ones and the end row
    // are zero.
    const Case cases[] = {
        {"three 4-byte variables",
         {"a", "b", "c"},
         {"4", "1000 4", "1004 4", "1008 4", "0 0"},
         {"msg_100 100 8 standard", "  a 0 32 1 0 0 100 intel unsigned |first long", "  b 32 32 1 0 0 100 intel unsigned |",
          "msg_101 101 8 standard", "  c 0 32 1 0 0 100 intel unsigned |"}},
        {"a 2-byte variable under the mask 0x0FF0",
         {"masked"},
         {"2", "100c 2", "0 0"},
         {"msg_100 100 8 standard", "  masked 4 8 1 0 0 255 intel unsigned |"}},
        {"a characteristic under the mask 0x0FF0",
         {"masked_c"},
         {"2", "1014 2", "0 0"},
         {"msg_100 100 8 standard", "  masked_c 4 8 1 0 0 255 intel unsigned |"}},
        {"a linear conversion with unit, limits and long name",
         {"scaled"},
         {"2", "12345 2", "0 0"},
         {"msg_100 100 8 standard", "  scaled 0 16 2 0.5 -10 200 intel unsigned km/h|Vehicle speed"}},
        {"five entries, two eligible: the size counts all five",
         {"a", "nowhere", "no_such_object", "b", "also_missing"},
         {"6", "1000 4", "1004 4", "0 0", "0 0", "0 0", "0 0"},
         {"msg_100 100 8 standard", "  a 0 32 1 0 0 100 intel unsigned |first long", "  b 32 32 1 0 0 100 intel unsigned |"}},
        {"a name that is no DBC identifier",
         {"2nd.part"},
         {"2", "1010 1", "0 0"},
         {"msg_100 100 8 standard", "  _2nd_part 0 8 1 0 0 1 intel unsigned |"}},
        {"no entity list", {}, {"1", "0 0"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the previous case would otherwise pass for output of this one if nothing were
        // written.
        QFile::remove(table_path);
        QFile::remove(dbc_path);
        make(c.entities);
        // Cleared after make(), so the two messages expected below can only come from
        // prepare_start().
        shell.lines.clear();
        ASSERT_EQ(diag->prepare_start(), 0);
        EXPECT_TRUE(logged("Writing address table file '" + table_path.toStdString() + "'."));
        EXPECT_TRUE(logged("Writing DBC file '" + dbc_path.toStdString() + "'."));
        diag->stop();

        std::string why;
        const QStringList table = compiled_table(table_path, dir.path(), why);
        EXPECT_EQ(table, c.table) << why;
        const QStringList view = canmatrix_view(dbc_path);
        // An empty view is the right result for the case without entities, so the skip applies
        // only where frames are expected. It ends the whole test, not just this case.
        if (view.isEmpty() && !c.frames.isEmpty())
            GTEST_SKIP() << "python3-canmatrix did not run";
        EXPECT_EQ(view, c.frames);

        // Our own reader gets the same messages back.
        CANdbNetwork network;
        ASSERT_EQ(DbcFileIo(dbc_path.toLocal8Bit().constData()).read(&network), 0);
        QStringList ours;
        for (const auto &message : network.messages) {
            ours << QString("%1 %2").arg(QString::fromStdString(message->name)).arg(message->id);
            for (const auto &signal : message->signal_list)
                ours << QString("  %1 %2 %3").arg(QString::fromStdString(signal->name)).arg(signal->start_bit).arg(signal->length);
        }
        // The expected canmatrix lines are cut down to the fields our reader's lines carry. Split
        // at single spaces, "  a 0 32 1 ..." starts with two empty fields, so fields 0 to 4 give "
        // a 0 32"; a message line keeps fields 0 to 1, "msg_100 100".
        QStringList theirs;
        for (const QString &line : c.frames)
            theirs << line.section(' ', 0, line.startsWith("  ") ? 4 : 1);
        EXPECT_EQ(ours, theirs);
    }
}

// A2L limits at the ends of the double range go into the DBC file with the
// digits that read back as them (they were written as 1.7976931349e+308,
// which reads back as infinity).
TEST_F(DiagOutputFiles, LimitsAtTheEndsOfTheDoubleRangeStayFinite)
{
    const QByteArray module = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
                              "/begin MEASUREMENT wide \"\" ULONG NO_COMPU_METHOD 0 0 -1.7976931348623157E+308 "
                              "1.7976931348623157E+308 ECU_ADDRESS 0x1000 /end MEASUREMENT\n/end MODULE\n/end PROJECT\n";
    make({"wide"}, true, generator_key, module);
    ASSERT_EQ(diag->prepare_start(), 0);
    CANdbNetwork network;
    ASSERT_EQ(DbcFileIo(dbc_path.toLocal8Bit().constData()).read(&network), 0);
    ASSERT_EQ(network.messages.count(), 1);
    const CANdbSignal *wide = network.messages.first()->find_signal("wide");
    ASSERT_NE(wide, nullptr);
    // Exact equality is meant here: the largest finite double has to survive both the writing and
    // the reading without losing a digit.
    EXPECT_EQ(wide->minimum, -std::numeric_limits<double>::max());
    EXPECT_EQ(wide->maximum, std::numeric_limits<double>::max());
    const QStringList view = canmatrix_view(dbc_path);
    if (view.isEmpty())
        GTEST_SKIP() << "python3-canmatrix did not run";
    // This view shows only six digits, so it confirms the layout and that the limits are finite;
    // the exact values are checked through our reader above.
    EXPECT_EQ(view, QStringList({"msg_100 100 8 standard", "  wide 0 32 1 0 -1.79769e+308 1.79769e+308 intel unsigned |"}));
}

TEST_F(DiagOutputFiles, MessagesPast0x7FFAreExtended)
{
    // 3898 variables of 4 bytes fill the messages 100 to 2048.
    constexpr int count = 2 * (2048 - 100 + 1);
    QByteArray module = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n";
    QStringList names;
    // Addresses lie 4 bytes apart from 0x1000 on, so the ULONG variables do not overlap, and each
    // two of them fill one 8-byte message.
    for (int i = 0; i < count; ++i) {
        names << "v" + QString::number(i);
        module += "/begin MEASUREMENT v" + QByteArray::number(i) + " \"\" ULONG NO_COMPU_METHOD 0 0 0 1 ECU_ADDRESS 0x" +
                  QByteArray::number(0x1000 + 4 * i, 16) + " /end MEASUREMENT\n";
    }
    make(names, true, generator_key, module + "/end MODULE\n/end PROJECT\n");
    ASSERT_EQ(diag->prepare_start(), 0);
    const QStringList view = canmatrix_view(dbc_path);
    if (view.isEmpty())
        GTEST_SKIP() << "python3-canmatrix did not run";
    // The filter drops the signal lines, which start with spaces. Message i has the id 100 + i, so
    // index 1946 is id 2046 and the last three messages remain, on both sides of the change.
    EXPECT_EQ(view.filter(QRegularExpression("^msg_")).mid(1946),
              QStringList({"msg_2046 2046 8 standard", "msg_2047 2047 8 standard", "msg_2048 2048 8 extended"}));
    CANdbNetwork network;
    ASSERT_EQ(DbcFileIo(dbc_path.toLocal8Bit().constData()).read(&network), 0);
    // Asserted before the indexed accesses below, which need 1949 messages.
    ASSERT_EQ(network.messages.count(), 2048 - 100 + 1);
    // Index 1947 is id 2047, or 0x7FF, the largest that fits a standard 11-bit CAN identifier; the
    // next one needs the extended format.
    EXPECT_FALSE(network.messages.at(1947)->extended);
    EXPECT_TRUE(network.messages.at(1948)->extended);
    // Our reader gives the plain number back, with the extended format told only by the separate
    // flag.
    EXPECT_EQ(network.messages.at(1948)->id, 2048u);
}

TEST_F(DiagOutputFiles, AddressTableLinesAsWritten)
{
    make({"a", "nowhere", "masked"});
    ASSERT_EQ(diag->prepare_start(), 0);
    // Three entities and the end row make the declared 4, yet only three initialisers are written:
    // "nowhere" has no address and gets no line of its own, but still counts. C fills the
    // remaining row with zeros. Rows follow the order of the entities.
    EXPECT_EQ(file_lines(table_path), QStringList({"", "", "int measure_table [4] [2] = {", "  { 0x001000, 4 }, /* a */",
                                                   "  { 0x00100c, 2 }, /* masked */", "  {        0, 0 },", "};", "", ""}));
}

TEST_F(DiagOutputFiles, NothingWithoutTheSettingOrTheGeneratorKey)
{
    // Each pair lacks one of the two conditions: first the switch is off with the key present,
    // then the switch is on with empty options.
    for (const auto &[generate, options] : {std::make_pair(false, QString(generator_key)), std::make_pair(true, QString())}) {
        make({"a"}, generate, options);
        ASSERT_EQ(diag->prepare_start(), 0);
        EXPECT_FALSE(QFile::exists(table_path)) << generate;
        EXPECT_FALSE(QFile::exists(dbc_path)) << generate;
    }
}

TEST_F(DiagOutputFiles, AnOutputPathThatIsADirectoryIsReportedAndStartGoesOn)
{
    // Opening a directory for writing fails whatever rights the user has, so this works for root
    // too, where a read-only file would not.
    table_path = dir.path();
    make({"a"});
    ASSERT_EQ(diag->prepare_start(), 0);
    EXPECT_TRUE(logged("Unable to write file '" + dir.path().toStdString() + "'."));
    EXPECT_FALSE(QFile::exists(dbc_path)) << "no DBC without the address table";

    // Second round with the roles exchanged: the table can be written and the DBC file cannot.
    // Both paths are set before make(), which copies them into the configuration.
    table_path = dir.filePath("table.h");
    dbc_path = dir.path();
    // Both rounds name the same directory in their message, so the first round's line must be gone
    // before the second is checked.
    shell.lines.clear();
    make({"a"});
    ASSERT_EQ(diag->prepare_start(), 0);
    EXPECT_TRUE(QFile::exists(table_path));
    EXPECT_TRUE(logged("Unable to write file '" + dir.path().toStdString() + "': Is a directory"));
}

// Against the real XCP slave.
class DiagOutputFilesOnSlave : public ::testing::Test
{
protected:
    // A skip in SetUp() keeps the test body from running, so the tests below can count on a
    // started slave.
    void SetUp() override
    {
        std::string why;
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
    }
    void make(const std::vector<diag_test::Entity> &entities, const QString &suppl_path)
    {
        ecu.make(entities, [&](QtbConfigGroup &group) {
            group.write_string("atab_file", table_path);
            group.write_string("dbc_file", dbc_path);
            group.write_string("gen_suppl_file", suppl_path);
            group.write_string("options", generator_key);
            group.write_bool("generate_output_files", true);
        });
        // A borrowed pointer: ecu keeps ownership, and another ecu.make() would have to be
        // followed by fetching it again.
        diag = ecu.diag.get();
        ASSERT_TRUE(diag->descriptions_loaded());
    }
    // Unlike its namesake in the other fixture this waits for the line, since a message may reach
    // the shell only after start() has returned.
    bool logged(const std::string &part)
    {
        return shell.wait_until([&] { return shell.count_lines(part) > 0; });
    }

    QTemporaryDir dir;
    QString table_path = dir.filePath("table.h");
    QString dbc_path = dir.filePath("vars.dbc");
    // Stands before ecu, which is built with a reference to it and therefore has to be destroyed
    // first.
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    VyrDiagIf *diag = nullptr;
};

// Keeps the newest value and the number of updates. The lock allows values to arrive on one thread
// while the test reads them on another.
class LastValue : public VyrSignalListener
{
public:
    // Detaching here, and not in a base destructor, ends the updates while the mutex and the value
    // still exist.
    ~LastValue() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_value = value;
        ++m_count;
    }
    SignalValue value() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_value;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

private:
    // Mutable so that the const getters can take it.
    mutable std::mutex m_lock;
    SignalValue m_value;
    int m_count = 0;
};

TEST_F(DiagOutputFilesOnSlave, TableAndDbcOfTheSlaveObjectsDecodeThePolledBytes)
{
    // Unsigned variables: the DBC declares every signal unsigned.
    const char *const names[] = {"global_counter", "counter", "outside_temperature", "params.counter_max"};
    std::vector<diag_test::Entity> entities;
    for (const char *name : names)
        entities.push_back({name, 50, nullptr});
    make(entities, dir.filePath("suppl.ini"));
    // The interface is handed raw pointers to the listeners, so each lives at a fixed address
    // behind a unique_ptr. As locals they are destroyed, and so detached, before the fixture's
    // interface.
    std::map<std::string, std::unique_ptr<LastValue>> listeners;
    for (const char *name : names) {
        listeners[name] = std::make_unique<LastValue>();
        ASSERT_EQ(diag->add_signal_listener(listeners[name].get(), diag->signal_list()->find(name)), 0) << name;
    }
    MemoryImage *shadow = diag->memory_image();
    ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
    for (const char *name : names)
        ASSERT_TRUE(shell.wait_until([&] { return listeners[name]->count() >= 2; })) << name << shell.all_lines();
    // Stopped before anything is compared: while polling goes on, a counter's bytes in the shadow
    // could be newer than the value its listener holds.
    ecu.stop();

    // Every object's address and byte size, from the description the A2L gave.
    std::string why;
    const QStringList table = compiled_table(table_path, dir.path(), why);
    // Four variables and the closing zero row.
    QStringList expected_table{"5"};
    std::map<std::string, QByteArray> bytes;
    for (const char *name : names) {
        const auto *object = static_cast<DescriptionObject *>(diag->signal_list()->find(name)->description_ref());
        const uint32_t address =
            uint32_t(static_cast<DescriptionValue *>(object->data_ref(DescriptionObject::address_word))->to_int());
        const uint32_t size = DiagValueCoding::of(object, false).size();
        // Hexadecimal without a prefix, as the compiled program prints it with %x.
        expected_table << QString("%1 %2").arg(address, 0, 16).arg(size);
        QByteArray data(int(size), '\0');
        // Each read left its bytes in the shadow, in the variable's own address space.
        const uint8_t extension = VyrDiagIf::object_address(object).extension;
        ASSERT_EQ(shadow->read(extension, address, reinterpret_cast<uint8_t *>(data.data()), size), 0) << name;
        // Stored under the DBC name, since the signals our reader returns below carry '_' where
        // the object has '.'.
        bytes[dbc_name(name)] = data;
    }
    expected_table << "0 0";
    EXPECT_EQ(table, expected_table) << why;

    // Frames packed from the shadow bytes where our reader places each signal,
    // decoded by canmatrix to the values the interface showed.
    CANdbNetwork network;
    ASSERT_EQ(DbcFileIo(dbc_path.toLocal8Bit().constData()).read(&network), 0);
    QStringList payloads;
    for (const auto &message : network.messages) {
        // The signals here are unmasked and fill whole bytes, so the start bit divided by 8 is the
        // byte position: start bit 32 puts the data at byte 4. Each replacement has the length of
        // what it replaces, so the payload stays 8 bytes long as long as the signal lies within
        // the frame.
        QByteArray payload(8, '\0');
        for (const auto &signal : message->signal_list)
            payload.replace(signal->start_bit / 8, bytes[signal->name].size(), bytes[signal->name]);
        // One argument per frame, the message name, a colon and 16 hexadecimal digits.
        payloads << QString::fromStdString(message->name) + ":" + QString::fromLatin1(payload.toHex());
    }
    QProcess python;
    python.start("/usr/bin/python3",
                 QStringList{vyr_test::source_dir() + "/tests/interfaces/canmatrix_decode.py", dbc_path} + payloads);
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0)
        GTEST_SKIP() << "python3-canmatrix did not run";
    const QByteArray decoded = python.readAllStandardOutput();
    for (const char *name : names) {
        const SignalValue value = listeners[name]->value();
        // Going through uint32_t turns a negative int_value into the unsigned number with the same
        // 32 bits, -1 into 4294967295, to match the unsigned signals of the DBC file.
        const double shown = value.type == SignalValue::Int ? double(uint32_t(value.int_value)) : value.double_value;
        const std::string signal_name = dbc_name(name);
        // The leading '.' and the closing quote keep "counter" from being found inside
        // "global_counter" or "params_counter_max".
        const int at = decoded.indexOf(QByteArray(".") + signal_name.c_str() + "\": ");
        ASSERT_GE(at, 0) << name << decoded.toStdString();
        // The 4 skips the characters around the name, which are the dot, the quote, the colon and
        // the space, so strtod starts at the number and stops at the first character that does not
        // belong to it.
        const double by_canmatrix = std::strtod(decoded.constData() + at + int(signal_name.size()) + 4, nullptr);
        EXPECT_DOUBLE_EQ(by_canmatrix, shown) << name;
    }
}

TEST_F(DiagOutputFilesOnSlave, SupplementaryFileNamesTheFirstPidOfEachFilledDaqList)
{
    const QString suppl_path = dir.filePath("suppl.ini");
    // Two default lists, one per event of the slave; only "mainloop" gets an entry.
    make({{"global_counter", -1, "mainloop"}}, suppl_path);
    ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
    ASSERT_TRUE(logged("Writing Supplementary Description File '" + suppl_path.toStdString() + "'.")) << shell.all_lines();
    // A file exists from the moment it is opened, possibly before its text has reached the disk,
    // so the size is awaited as well.
    ASSERT_TRUE(shell.wait_until([&] { return QFile::exists(suppl_path) && QFileInfo(suppl_path).size() > 0; }));
    const auto &lists = diag->master()->daq_lists();
    ASSERT_EQ(lists.size(), 2u);
    // Built from the DAQ lists the running master holds, so the test does not depend on the
    // numbers the slave hands out. Lists without entries are left out and must not appear in the
    // file either.
    QStringList expected;
    for (const auto &list : lists)
        if (!list->entries().empty())
            expected << QString("DAQ%1.first_pid=%2").arg(list->daq_number()).arg(list->first_pid());
    ecu.stop();
    // Makes sure the comparison below is not between two empty lists, which is also what an
    // unreadable file would give.
    EXPECT_EQ(expected.size(), 1);
    EXPECT_EQ(configparser_view(suppl_path), expected);
}

TEST_F(DiagOutputFilesOnSlave, AnUnwritableSupplementaryFileIsReportedAndTheMeasurementRuns)
{
    // The directory itself serves as the path of the supplementary file, so writing it has to fail
    // while the other two outputs keep valid paths.
    make({{"counter", 50, nullptr}}, dir.path());
    LastValue counter;
    ASSERT_EQ(diag->add_signal_listener(&counter, diag->signal_list()->find("counter")), 0);
    ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
    EXPECT_TRUE(logged("Unable to write file '" + dir.path().toStdString() + "'.")) << shell.all_lines();
    // Two updates show that polling goes on after the failure was reported, beyond a single first
    // value.
    EXPECT_TRUE(shell.wait_until([&] { return counter.count() >= 2; })) << shell.all_lines();
    ecu.stop();
}

} // namespace
