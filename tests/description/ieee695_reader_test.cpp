// The IEEE-695 reader on modules that tests/description/ieee695_fixtures.py
// writes byte by byte from the format's token table (no tool of this system
// writes the format any more), and on random and cut-off bytes.
#include "description/symbols/ieee695_reader.h"
#include "settings/debug_trace.h"

#include "tests/common/eventually.h"
#include "tests/common/test_support.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {


// The folder the script wrote every module into, made once per program.
class Ieee695ReaderTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once before the first test of the suite, so one run of the script
    // serves every test on this fixture. Nothing is asserted here: the outcome goes into s_written
    // and s_why, and SetUp turns a failure into a failed test.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QProcess python;
        python.start(vyr_test::system_python, {vyr_test::source_dir() + "/tests/description/ieee695_fixtures.py", s_dir->path()});
        // waitForFinished answers false both when the process did not start and when the time ran
        // out, so the exit status and code are asked only of a process that ended. A crash shows
        // in the status, an error raised by the script in the code.
        s_written = python.waitForFinished(vyr_test::patience_ms) && python.exitStatus() == QProcess::NormalExit &&
            python.exitCode() == 0;
        // Standard error explains a script that ran and failed; errorString() explains one that
        // did not start or did not end in time.
        if (!s_written)
            s_why = QString::fromLocal8Bit(python.readAllStandardError()).toStdString() + python.errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the folder and the modules in it, so path() must not
        // be used after this.
        delete s_dir;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to read
    // modules that were not written.
    void SetUp() override { ASSERT_TRUE(s_written) << "the fixture script failed: " << s_why; }

    // Turns the bare name of a module into its file: "module" becomes module.695 in the script's
    // folder. It needs s_dir, so it works only between the suite's set-up and tear-down.
    static std::string path(const std::string &module) { return s_dir->filePath(QString::fromStdString(module)).toStdString() + ".695"; }

    static QTemporaryDir *s_dir;
    static bool s_written;
    static std::string s_why;
};

QTemporaryDir *Ieee695ReaderTest::s_dir = nullptr;
bool Ieee695ReaderTest::s_written = false;
std::string Ieee695ReaderTest::s_why;

TEST_F(Ieee695ReaderTest, ModuleGivesItsNamesValuesAndAddressing)
{
    Ieee695Reader reader(path("module").c_str());
    // The tables are looked at only after read() has succeeded; the assertion stops the test
    // before it indexes a table that was not filled.
    ASSERT_EQ(reader.read(), 0) << reader.last_error();
    EXPECT_EQ(reader.last_error(), "");
    EXPECT_EQ(reader.bits_per_mau(), 8u);
    EXPECT_EQ(reader.maus_per_address(), 4u);
    EXPECT_EQ(reader.byte_order(), 1);

    EXPECT_EQ(reader.i_variables()[0].name, "engine_speed");
    EXPECT_EQ(reader.i_variables()[0].value, 0x1000u);
    const Ieee695Symbol *idle = reader.find_i_variable("idle_target");
    ASSERT_NE(idle, nullptr);
    // Addresses are compared, not contents: the lookup has to give the table's own element, and
    // with it the index under which the module stored the name.
    EXPECT_EQ(idle, &reader.i_variables()[1]);
    EXPECT_EQ(idle->value, 0x2000u); // + L1, which has no value while reading
    const Ieee695Symbol *local = reader.find_n_variable("local_counter");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local, &reader.n_variables()[32]);
    EXPECT_EQ(local->value, 0x40u);

    // Each name is found in its own table only.
    EXPECT_EQ(reader.find_n_variable("engine_speed"), nullptr);
    EXPECT_EQ(reader.find_i_variable("local_counter"), nullptr);
    // The stored name less its last letter: a lookup that accepted a prefix would find
    // engine_speed here.
    EXPECT_EQ(reader.find_i_variable("engine_spee"), nullptr);

    // A module without an AD record gives no addressing.
    Ieee695Reader no_header(path("no_mb").c_str());
    ASSERT_EQ(no_header.read(), 0) << no_header.last_error();
    EXPECT_EQ(std::make_tuple(no_header.bits_per_mau(), no_header.maus_per_address(), no_header.byte_order()),
              std::make_tuple(0u, 0u, 0));
}

// With the debug trace on, the records that are only passed over are traced.
TEST_F(Ieee695ReaderTest, PassedOverRecordsAreTraced)
{
    Ieee695Reader reader(path("module").c_str());
    // The trace switch outlives this test, so it is on only around read(). Capture and switch are
    // both ended before the first assertion, since a failing ASSERT returns at once and would
    // leave them on for the tests that follow.
    set_debug_trace_enabled(true);
    testing::internal::CaptureStderr();
    const int result = reader.read();
    const std::string traced = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    ASSERT_EQ(result, 0);
    // Each expected line includes its newline, so that "ST 1" is not satisfied by a longer number
    // such as "ST 10".
    for (const char *line : {"Ieee695Reader::read: ST 1\n", "Ieee695Reader::read: SA 1\n", "Ieee695Reader::read: TY 7\n"})
        EXPECT_NE(traced.find(line), std::string::npos) << line << traced;
    EXPECT_EQ(traced.find("UNEXPECTED TOKEN: TT_INTEGER"), std::string::npos) << "every record takes its numbers";
}

TEST_F(Ieee695ReaderTest, RenamedIndexIsFoundByItsNewNameOnly)
{
    Ieee695Reader reader(path("renamed").c_str());
    ASSERT_EQ(reader.read(), 0);
    EXPECT_EQ(reader.find_i_variable("old_name"), nullptr);
    ASSERT_NE(reader.find_i_variable("new_name"), nullptr);
    // The new name must stand at index 6 of the table, which shows that the rename changed that
    // entry and did not add another.
    EXPECT_EQ(reader.find_i_variable("new_name"), &reader.i_variables()[6]);
}

// One module and what reading it must give. With i_index -1 no variable is looked at and the two
// fields after it are unused. An empty i_name is still compared with the entry's name, but is not
// looked up.
struct ModuleCase
{
    const char *module;
    int result;
    // Compared whole, also when the result is 0: mb_without_configuration succeeds and still
    // leaves a message.
    const char *error; // last_error(), "" for none
    int i_index;       // the I-variable to look at, -1 for none
    const char *i_name;
    uint32_t i_value;
};

const char kIndexI[] = "Error: Index for I-variable too large - increase IEEE_MAX_I and recompile";
const char kIndexN[] = "Error: Index for N-variable too large - increase IEEE_MAX_N and recompile";
const char kUnderflow[] = "Error: Expression stack underflow";

// The limits come in pairs, one module on each side: index 14999 is stored and 15000 refused,
// 39999 is taken and 40000 refused, 100 stack entries fit and 101 overflow. Most expression rows
// leave their result as the value of the nameless variable 0; bit_operations ends in NOT 3, which
// is 0xFFFFFFFC in 32 bits.
const ModuleCase kModuleCases[] = {
    {"no_mb", 0, "", 2, "no_header", 0x30},
    {"mb_without_configuration", 0, "Error: Expected 'target-machine-configuration' in MB", 3, "after_mb", 0x44},
    {"ad_without_bits", 0, "Error: Expected 'bits-per-MAU' in AD", 0, "x", 0},
    {"i_14999", 0, "", 14999, "last_i", 7},
    {"i_15000", -1, kIndexI, -1, nullptr, 0},
    {"as_i_15000", -1, kIndexI, -1, nullptr, 0},
    {"n_39999", 0, "", -1, nullptr, 0},
    {"n_40000", -1, kIndexN, -1, nullptr, 0},
    // An index with the top bit set is a large index, not a negative one.
    {"i_negative", -1, kIndexI, -1, nullptr, 0},
    {"nn_negative", -1, kIndexN, -1, nullptr, 0},
    {"sub", 0, "", 0, "", 2},
    {"lt", 0, "", 0, "", 0},
    {"gt", 0, "", 0, "", 1},
    {"max", 0, "", 0, "", 5},
    {"max_second", 0, "", 0, "", 5},
    {"lt_true", 0, "", 0, "", 1},
    {"min_unsigned", 0, "", 0, "", 3},
    {"neg_abs", 0, "", 0, "", 5},
    {"div_by_zero", -1, "Error: Division by zero", -1, nullptr, 0},
    {"mod_by_zero", -1, "Error: Division by zero", -1, nullptr, 0},
    {"number_prefix", 0, "", 0, "", 0x12345678},
    {"long_number", 0, "", 0, "", 0x11223344},
    {"unimplemented_and_braces", 0, "", 0, "", 9},
    {"variable_in_expression", 0, "", 0, "", 9},
    {"variable_without_index", 0, "", 0, "", 9},
    {"true_false", 0, "", 0, "", 6},
    {"false_first", 0, "", 0, "", 6},
    {"eq_ne", 0, "", 0, "", 5},
    // ((12 AND 10) OR 1) XOR 3 = 10, * 6 / 7 = 8, MOD 5 = 3, NOT 3
    {"bit_operations", 0, "", 0, "", 0xFFFFFFFCu},
    {"f8_wide_index", 0, "", 4, "after_f8", 0x10},
    {"f9_without_number", 0, "", 4, "after_f9", 0x10},
    {"sub_underflow", -1, kUnderflow, -1, nullptr, 0},
    {"neg_underflow", -1, kUnderflow, -1, nullptr, 0},
    {"empty_expression", -1, kUnderflow, -1, nullptr, 0},
    {"stack_100", 0, "", 0, "", 1},
    {"stack_101", -1, "Error: Expression stack overflow", -1, nullptr, 0},
    {"sa_stack_100", 0, "", -1, nullptr, 0},
    {"as_without_variable", -1, "Error: Expected variable in AS", -1, nullptr, 0},
    {"unexpected_token", 0, "", 4, "after_nx", 0},
    // What was stored before the error stays.
    {"no_me", -1, "Error: Unexpected end of file", 5, "unfinished", 0},
    {"nn_without_string", -1, "Error: Expected string in NN", -1, nullptr, 0},
    {"at_wrong_variable", -1, "Error: Expected I-/N-/X-variable in AT", -1, nullptr, 0},
    {"at_without_index", -1, "Error: Expected variable index in AT", -1, nullptr, 0},
};

TEST_F(Ieee695ReaderTest, ModuleCases)
{
    for (const ModuleCase &c : kModuleCases) {
        SCOPED_TRACE(c.module);
        // A reader of its own for each module, so no name, value or message of the case before can
        // satisfy this one.
        Ieee695Reader reader(path(c.module).c_str());
        EXPECT_EQ(reader.read(), c.result);
        EXPECT_EQ(reader.last_error(), c.error);
        if (c.i_index >= 0) {
            // The bound is checked before the table is indexed. A failure here leaves the whole
            // test, so the modules after it are not tried.
            ASSERT_LT(size_t(c.i_index), reader.i_variables().size());
            EXPECT_EQ(reader.i_variables()[c.i_index].name, c.i_name);
            EXPECT_EQ(reader.i_variables()[c.i_index].value, c.i_value);
            if (*c.i_name) {
                EXPECT_EQ(reader.find_i_variable(c.i_name), &reader.i_variables()[c.i_index]);
            }
        }
    }
}

TEST_F(Ieee695ReaderTest, MissingFileOrNameFails)
{
    Ieee695Reader missing(path("not_written").c_str());
    EXPECT_EQ(missing.read(), -1);
    // The message has to name the file, not just say that opening failed.
    EXPECT_NE(missing.last_error().find("not_written"), std::string::npos) << missing.last_error();
    EXPECT_EQ(Ieee695Reader(nullptr).read(), -1);
    EXPECT_EQ(Ieee695Reader("").read(), -1);
}

// A file in memory, rewritten for every input without touching the disc.
class MemoryFile
{
public:
    // memfd_create gives a file without a directory entry; opening its /proc/self/fd path gives
    // the reader a descriptor and an offset of its own. m_path is built from m_fd, which works
    // because members are initialised in the order of their declaration, m_fd first.
    MemoryFile() : m_fd(memfd_create("ieee695_input", 0)), m_path("/proc/self/fd/" + std::to_string(m_fd)) {}
    ~MemoryFile() { close(m_fd); }
    // Replaces the whole contents and returns the path to read them from. The pointer belongs to
    // m_path and stays good as long as this object lives.
    const char *write(const unsigned char *bytes, size_t size)
    {
        // Cut to nothing first, or a shorter input would keep the tail of a longer one before it.
        // pwrite at offset 0 does not depend on where the last write ended.
        EXPECT_EQ(ftruncate(m_fd, 0), 0);
        EXPECT_EQ(pwrite(m_fd, bytes, size, 0), ssize_t(size));
        return m_path.c_str();
    }

private:
    int m_fd;
    std::string m_path;
};

// A file that cannot be opened gives an empty vector, which is why the caller asserts that the
// module is not empty before cutting it.
std::vector<unsigned char> file_bytes(const std::string &name)
{
    std::ifstream file(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every cut of every module, and random bytes, read without a crash (the
// sanitizer builds also see no read or write outside the tables).
TEST_F(Ieee695ReaderTest, CutAndRandomBytesEndTheReadCleanly)
{
    MemoryFile input;
    for (const char *module : {"module", "number_prefix", "long_number", "stack_101", "i_negative"}) {
        const std::vector<unsigned char> whole = file_bytes(path(module));
        ASSERT_FALSE(whole.empty()) << module;
        // The lengths run from 0, an empty file, to one byte short of the whole; the whole module
        // is not among them.
        for (size_t length = 0; length < whole.size(); ++length) {
            Ieee695Reader reader(input.write(whole.data(), length));
            EXPECT_EQ(reader.read(), -1) << module << " cut to " << length; // no ME: never a success
        }
    }
    // A fixed seed makes every run try the same 2000 inputs, each of 0 to 399 bytes, so a failure
    // can be repeated.
    std::mt19937 random(695);
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> bytes(random() % 400);
        for (unsigned char &byte : bytes)
            byte = static_cast<unsigned char>(random());
        Ieee695Reader reader(input.write(bytes.data(), bytes.size()));
        const int result = reader.read();
        // Random bytes may happen to form a module, so either answer is accepted; what counts is
        // that read() returns.
        EXPECT_TRUE(result == 0 || result == -1);
    }
}

// Input bytes and the tokens they must give, in order. The same context is passed for every token
// of a row, since it decides how a byte is taken: 0x05 is the number 5 among numbers, while 0x02
// among names opens a string of two characters.
struct TokenCase
{
    std::vector<unsigned char> bytes;
    Ieee695Lexer::Context context;
    std::vector<int> tokens;
    uint32_t last_value; // of the last integer token
};

TEST(Ieee695LexerTest, BytesGiveTokens)
{
    const auto name = Ieee695Lexer::kNameContext;
    const auto number = Ieee695Lexer::kNumberContext;
    const TokenCase cases[] = {
        {{0x84, 0x12, 0x34, 0x56, 0x78}, number, {kIeeeInteger}, 0x12345678},
        {{0x80}, number, {kIeeeIntegerOmitted}, 0},
        {{0x05}, number, {kIeeeInteger}, 5},
        {{0x7F}, number, {kIeeeInteger}, 0x7F}, // the largest one-byte number
        {{0x02, 'a', 'b', 0xE1}, name, {kIeeeString, kIeeeME}, 0},
        {{0x90, 0x9F, 0x07}, number, {kIeeeInteger}, 7}, // no tokens of the format: passed over
        {{0x83, 0x01, 0x02}, number, {kIeeeEof}, 0},     // cut off
        {{0x03, 'a'}, name, {kIeeeEof}, 0},
        {{0xA0, 0xB9, 0xBE, 0xBF, 0xC1, 0xDA, 0xE0, 0xF9}, number,
         {kIeeeF, kIeeeIsDef, kIeeeBraceOpen, kIeeeBraceClose, kIeeeVariableA, kIeeeVariableZ, kIeeeMB, kIeeeF9}, 0},
    };
    for (const TokenCase &c : cases) {
        // The lexer gets the first byte and the one past the last; there is no end mark in the
        // bytes, so it has to stop at the second pointer.
        Ieee695Lexer lexer(c.bytes.data(), c.bytes.data() + c.bytes.size());
        for (int expected : c.tokens)
            EXPECT_EQ(lexer.next(c.context), expected) << ieee695_token_name(expected);
        // One call more than the row lists. Rows that already end in kIeeeEof thus check that the
        // end is given again when asked again.
        EXPECT_EQ(lexer.next(c.context), kIeeeEof);
        if (c.tokens.back() == kIeeeInteger) {
            // Asked after the call that met the end, so reaching the end must leave the last
            // number in place.
            EXPECT_EQ(lexer.value(), c.last_value);
        }
    }
}

TEST(Ieee695LexerTest, TokenNames)
{
    EXPECT_STREQ(ieee695_token_name(kIeeeEq), "TT_F_EG");
    EXPECT_STREQ(ieee695_token_name(kIeeeElse), "TT_F_ELS");
    EXPECT_STREQ(ieee695_token_name(kIeeeBraceClose), "TT_F_BRACE_CLOSE");
    EXPECT_STREQ(ieee695_token_name(ieee695_variable('N')), "TT_I_N");
    EXPECT_STREQ(ieee695_token_name(kIeeeCSSum), "TT_C_CS_SUM");
    EXPECT_STREQ(ieee695_token_name(kIeeeIntegerOmitted), "TT_INTEGER_OMITTED");
    // Numbers on no token, among them ones that lie between the groups of tokens, must give the
    // placeholder.
    for (int gap : {-1, 26, 29, 32, 59, 63, 90, 95})
        EXPECT_STREQ(ieee695_token_name(gap), "???") << gap;
    // Every token of the format has a name of its own.
    std::vector<int> tokens{kIeeeBraceOpen, kIeeeBraceClose, kIeeeString, kIeeeInteger, kIeeeIntegerOmitted};
    // The loops walk each group from its first to its last constant, so they rely on the constants
    // within a group being numbered without gaps.
    for (int token = kIeeeF; token <= kIeeeIsDef; ++token)
        tokens.push_back(token);
    for (int token = kIeeeVariableA; token <= kIeeeVariableZ; ++token)
        tokens.push_back(token);
    for (int token = kIeeeMB; token <= kIeeeF9; ++token)
        tokens.push_back(token);
    std::set<std::string> names;
    for (int token : tokens) {
        const std::string name = ieee695_token_name(token);
        EXPECT_NE(name, "???") << token;
        // insert() reports false in its second member when the name is already in the set, which
        // is how two tokens with one name are caught.
        EXPECT_TRUE(names.insert(name).second) << name << " names two tokens";
    }
}

} // namespace
