/*
 * Checks how settings text becomes a tree of named values and text again, how the values convert,
 * how groups are edited in memory, and which settings files are read at all. Trees are compared
 * through a compact dump, so one expected string covers names, kinds, order and nesting. Tests
 * that need files work in a temporary folder of their own, and a table of sample texts goes
 * through reading, writing and reading again with several line ends. Other tests let two objects,
 * or an object and a plain file write, take turns on one file to see when a change on disk is
 * noticed. The owner checks at the end build files of several users as root and ask their
 * questions in a child process that has given up root.
 */
#include "settings/qtb_config.h"
#include "test_support.h"
#include "tests/common/child_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A compact text of a value tree: s"text", i<int>, b<0|1>, d<double>, (elements)
// with "{name}" before named elements.
std::string dump_value(const QtbConfigValue &value);

// Joins the entries in their stored order as name=value with a blank between, for example "a=i1
// b=(i1 i2)". Each entry adds at least its "=", so a non-empty string means that an entry came
// before. An unnamed entry shows as "=i3". It needs the declaration above because dump_value is
// defined after it.
std::string dump_entries(const QtbConfigGroup &group)
{
    std::string out;
    for (const QtbConfigEntry &entry : group.entries()) {
        if (!out.empty())
            out += ' ';
        out += entry.name + "=" + dump_value(entry.value);
    }
    return out;
}

// Puts the kind in front of the value, so that 1, true, 1.0 and "1" give i1, b1, d1 and s"1" and a
// changed kind fails a comparison. A group calls this function again for its elements, so lists
// show at any depth.
std::string dump_value(const QtbConfigValue &value)
{
    switch (value.type()) {
    case QtbConfigValue::String:
        return "s\"" + value.string_value() + "\"";
    case QtbConfigValue::Int:
        return "i" + std::to_string(value.int_value());
    case QtbConfigValue::Bool:
        return value.bool_value() ? "b1" : "b0";
    case QtbConfigValue::Double:
        // Seventeen significant digits tell any two different doubles apart, which is why 2E-1
        // shows as 0.20000000000000001 in the table below. QByteArray::number writes a point
        // whatever the locale.
        return "d" + QByteArray::number(value.double_value(), 'g', 17).toStdString();
    case QtbConfigValue::Group: {
        std::string out = "(";
        for (const QtbConfigEntry &e : value.group()->entries()) {
            // The opening parenthesis is already in the string, so a size above 1 means an element
            // has been written and a blank is due.
            if (out.size() > 1)
                out += ' ';
            if (!e.name.empty())
                out += "{" + e.name + "}";
            out += dump_value(e.value);
        }
        return out + ")";
    }
    // A value that holds nothing gets a word that no other kind can produce, as the others start
    // with s", i, b, d or a parenthesis.
    default:
        return "empty";
    }
}

// Sections as "[name] entries" separated by " | ".
std::string dump_config(const QtbConfig &config)
{
    std::string out;
    for (const QtbConfigEntry &s : config.entries()) {
        if (!out.empty())
            out += " | ";
        // The group pointer is followed without a check, so every top-level entry has to be a
        // section. A tree with a loose value at the top, as one test below builds, must not come
        // here.
        out += "[" + s.name + "] " + dump_entries(*s.value.group());
    }
    return out;
}

// googletest makes a new fixture object for each test, so every test starts with an empty folder,
// and file names can be used again in other tests. The folder goes away with the fixture.
class QtbConfigFile : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Creates the file, or empties an existing one and writes into it in place, which the tests of
    // changes on disk use to play another program. The file isn't opened in text mode, so CR and
    // LF reach the disk as given. A failed open is reported with EXPECT because the fatal ASSERT
    // macros can't be used in a function that returns a value.
    QString write_text(const char *name, const std::string &text) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
        return file.fileName();
    }

    // Returns the bytes unchanged, line ends included, so that comparisons see exactly what was
    // written.
    static std::string read_text(const QString &file_name)
    {
        QFile file(file_name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    QTemporaryDir dir;
};

// One sample text with the dump expected after reading it. The same dump must come out of the file
// written from that tree. Cases that read without complaint leave the warnings out and get an
// empty list.
struct FileCase
{
    const char *what;
    std::string text;
    std::string tree;
    std::vector<std::string> warnings = {}; // "line: what", without the file name
};

// The lengths 150 and 1500 exceed the limits of 100 and 1000 characters that the cutting case
// expects. Both strings must stay above the table: objects of one source file are initialized from
// top to bottom, and the table copies them while it is built.
const std::string long_name(150, 'k');
const std::string long_text(1500, 'x');

const FileCase file_cases[] = {
    {"escaped quote and equals sign", "[S]\nt=\"x=3dy=22z=0A\"\n", "[S] t=s\"x=y\"z\n\""},
    {"equals sign without hex digits stays", "[S]\nt=\"a=zz=4\"\n", "[S] t=s\"a=zz=4\""},
    {"empty and unclosed strings", "[S]\ne=\"\"\nu=\"abc\nn=5\n", "[S] e=s\"\" u=s\"abc\" n=i5"},
    {"numbers", "[S]\na=12\nb=-3\nc=0.5\nd=1e3\ne=2E-1\n",
     "[S] a=i12 b=i-3 c=d0.5 d=d1000 e=d0.20000000000000001"},
    {"whole numbers past 32 bits are held to their range", "[S]\na=2147483647\nb=2147483648\nc=-2147483649\n",
     "[S] a=i2147483647 b=i2147483647 c=i-2147483648"},
    {"words and bool keywords", "[S]\na=on\nb=yes\nc=ok\nd=true\ne=off\nf=nack\ng=On\nh=C:\\dir/x.txt\n",
     "[S] a=b1 b=b1 c=b1 d=b1 e=b0 f=b0 g=s\"On\" h=s\"C:\\dir/x.txt\""},
    {"comma lists keep each element's kind", "[S]\nn=1,2,3\nm=0.5 , 2\nw=a,b,on\n",
     "[S] n=(i1 i2 i3) m=(d0.5 i2) w=(s\"a\" s\"b\" s\"on\")"},
    {"nested and named groups", "[S]\ng=( 1 {name}\"v\" ( 2 ( 3 ) ) {sub}( true ) {d}-0.25 word )\n",
     "[S] g=(i1 {name}s\"v\" (i2 (i3)) {sub}(b1) {d}d-0.25 s\"word\")"},
    {"empty groups", "[S]\na=()\nb=( )\n", "[S] a=() b=()"},
    {"a name before the closing parenthesis names nothing", "[S]\na=( 1 {n})\nb=1\n", "[S] a=(i1) b=i1"},
    {"lists nest 200 deep, a list deeper still is passed over",
     "[S]\ng=" + std::string(201, '(') + std::string(201, ')') + "\n",
     "[S] g=" + std::string(200, '(') + std::string(200, ')'), {"2: list nested deeper than 200 levels skipped"}},
    {"group continued on the next lines", "[S]\ng=( 1 2\n    3\n  \"x\" )\nh=4\n", "[S] g=(i1 i2 i3 s\"x\") h=i4"},
    {"comments and blanks", "# top\n; also\n[S]\n   # indented\n\tk = 1 ; trailing text\n\r\n", "[S] k=i1"},
    {"duplicate sections and keys", "[CAN]\na=1\na=2\n[CAN]\na=3\n", "[CAN] a=i2 | [CAN] a=i3"},
    {"entries before the first section are dropped", "x=1\n[S]\ny=2\n", "[S] y=i2",
     {"1: entry before the first section dropped"}},
    {"section without closing bracket adds nothing", "[S]\na=1\n[T\nb=2\n", "[S] a=i1",
     {"3: section name without closing \"]\" up to the end of the file: section dropped"}},
    {"long names and strings are cut", "[" + long_name + "]\n" + long_name + "=\"" + long_text + "\"\n",
     "[" + long_name.substr(0, 100) + "] " + long_name.substr(0, 100) + "=s\"" + long_text.substr(0, 1000) + "\"",
     {"1: name longer than 100 characters cut", "2: name longer than 100 characters cut",
      "2: text longer than 1000 characters cut"}},
    {"names take the letters A to Z and a to z and end at any other character", "[S]\nAZz=ZA\nk|x=1\n",
     "[S] AZz=s\"ZA\" x=i1", {"3: text that is no section, entry or comment skipped"}},
    {"names take digits, underscores and dots", "[S]\nchannel_2.bit_rate=500\n", "[S] channel_2.bit_rate=i500"},
    {"unexpected characters are skipped", "[S]\n+-+ a=1\nstray\nb=2\n", "[S] a=i1 b=i2",
     {"2: text that is no section, entry or comment skipped",
      "3: text that is no section, entry or comment skipped"}},
    {"list cut off by the end of the file", "[S]\na=( 1 ?\n  2", "[S] a=(i1 i2)",
     {"2: text that is no list element skipped", "3: list without closing \")\" up to the end of the file"}},
};

// The warnings without the file name in front.
std::vector<std::string> warnings_of(const QtbConfig &config)
{
    const std::string prefix = QFile::encodeName(config.file_name()).toStdString() + ":";
    std::vector<std::string> lines;
    // A warning that doesn't start with the file name is marked instead of passed through, so it
    // can't match an expected text by chance. Calling rfind with position 0 tests the start of the
    // string alone.
    for (const std::string &warning : config.warnings())
        lines.push_back(warning.rfind(prefix, 0) == 0 ? warning.substr(prefix.size()) : "no file name: " + warning);
    return lines;
}

// Adds the table row as test parameter to the fixture, so that the round trip has both GetParam
// and the temporary folder.
class QtbConfigRoundTrip : public QtbConfigFile, public ::testing::WithParamInterface<FileCase>
{
};

// Takes one row through the parser five times: the sample twice with the same object, the file
// written from it, and the sample again with each of two other line ends. The first dump has to
// match before the written file says anything useful, since that file comes from the tree just
// read.
TEST_P(QtbConfigRoundTrip, ReadsWritesAndReadsAgain)
{
    const FileCase &c = GetParam();
    QtbConfig config(write_text("in.vyr", c.text));
    // The return value of a successful read is its number of warnings. A different number stops
    // the case here, as the comparisons after it would only repeat the same failure.
    ASSERT_EQ(config.read(), int(c.warnings.size())) << c.what;
    EXPECT_EQ(dump_config(config), c.tree) << c.what;
    EXPECT_EQ(warnings_of(config), c.warnings) << c.what;
    // Read again, the file gives the same warnings, not twice as many.
    config.clear();
    ASSERT_EQ(config.read(), int(c.warnings.size())) << c.what;
    EXPECT_EQ(warnings_of(config), c.warnings) << c.what;

    // The written file has to read with no warnings even where the sample gave some: what was cut,
    // dropped or skipped is no longer in the tree. The copy gets another name, so the sample file
    // stays as it was.
    ASSERT_EQ(config.write_file(path("out.vyr")), 0);
    QtbConfig again(path("out.vyr"));
    ASSERT_EQ(again.read(), 0);
    EXPECT_EQ(dump_config(again), c.tree) << c.what << "\nwritten:\n" << read_text(path("out.vyr"));

    // Its lines ended by CR LF or by CR alone, the text reads the same.
    for (const std::string end : {"\r\n", "\r"}) {
        std::string text;
        for (const char character : c.text)
            text += character == '\n' ? end : std::string(1, character);
        QtbConfig other(write_text("line_ends.vyr", text));
        EXPECT_EQ(other.read(), int(c.warnings.size())) << c.what;
        // The last character of the line end is printed as its number, 10 for CR LF and 13 for CR
        // alone, because the character itself wouldn't show in a message.
        EXPECT_EQ(dump_config(other), c.tree) << c.what << ", line end " << int(end.back());
        EXPECT_EQ(warnings_of(other), c.warnings) << c.what << ", line end " << int(end.back());
    }
}

// The tests are named by row position, such as
// Files/QtbConfigRoundTrip.ReadsWritesAndReadsAgain/0. The text in "what", added to the messages,
// tells which row failed.
INSTANTIATE_TEST_SUITE_P(Files, QtbConfigRoundTrip, ::testing::ValuesIn(file_cases));

// Pins the file byte for byte, where the round trip would accept any text that reads back alike. A
// change to blanks, line ends or escapes shows here.
TEST_F(QtbConfigFile, WritesTheExactTextFormat)
{
    QtbConfig config(path("out.vyr"));
    QtbConfigGroup *can = config.add_group("CAN");
    // The equals sign and the quote have to be escaped because they would start an escape or end
    // the string. The characters 7f and e4 fall outside printable ASCII and become =7f and =e4.
    // Hex digits are written in lower case, although reading takes =0A as well.
    can->write_string("name", QString::fromLatin1("a=\"b\"\x7f" "\xe4"));
    can->write_int("count", -5);
    can->write_bool("on", true);
    can->write_double("rate", 0.5);
    QtbConfigGroup *list = can->add_group("list");
    list->write_int("x", 1);
    // A null name and an empty name both make an unnamed element, so neither this text nor the
    // inner group gets a {name} in the file. The 2.0 keeps its ".0", without which it would read
    // back as an int.
    list->append_entry(QtbConfigValue("s"), nullptr);
    list->add_group("")->append_entry(QtbConfigValue(2.0), nullptr);
    config.add_group("Empty");
    config.write_int("loose", 3); // a value that is no section has no place in the file
    // The loose value left out of the file doesn't count as a failure: the write still returns 0.
    ASSERT_EQ(config.write(), 0);
    EXPECT_EQ(read_text(path("out.vyr")),
              "[CAN]\nname=\"a=3d=22b=22=7f=e4\"\ncount=-5\non=true\nrate=0.5\nlist=( {x}1 \"s\" ( 2.0 ) )\n\n[Empty]\n\n");
}

TEST_F(QtbConfigFile, BreaksGroupLinesAfterTheElementPassingColumn100)
{
    // "k=( " takes 4 columns. After a break the count goes on from the value's
    // starting column 2 (not the indent 4), so later lines hold more elements.
    struct Case
    {
        int32_t first;                // elements count up from here
        std::vector<int> breaks_after; // indices of the elements that end a line
    };
    const Case cases[] = {
        // 7 digits and a blank: the 13th element ends at column 107, the 26th at
        // 2 + 13 * 8 - 1 = 105.
        {1000000, {12, 25}},
        // 8 digits and a blank: the 11th element ends at column 102; on the next
        // line column 2 + 11 * 9 - 1 = 100 is no break yet, the 12th element is.
        {10000000, {10, 22}},
    };
    for (const Case &c : cases) {
        QtbConfig config(path("out.vyr"));
        QtbConfigGroup *values = config.add_group("S")->add_group("k");
        // The numbers keep their width, for example 1000000 to 1000029, so the columns can be
        // worked out by multiplying. Thirty of them fill two lines and start a third: 13, 13 and 4
        // elements in the first case, 11, 12 and 7 in the second.
        for (int i = 0; i < 30; ++i)
            values->append_entry(QtbConfigValue(int32_t(c.first + i)), nullptr);
        ASSERT_EQ(config.write(), 0);

        std::string expected = "[S]\nk=( ";
        for (int i = 0; i < 30; ++i) {
            expected += std::to_string(c.first + i);
            // At a break, the line end and four blanks take the place of the single blank that
            // would otherwise follow the element, so no line ends in a blank.
            const bool breaks = std::find(c.breaks_after.begin(), c.breaks_after.end(), i) != c.breaks_after.end();
            expected += breaks ? "\n    " : " ";
        }
        expected += ")\n\n";
        EXPECT_EQ(read_text(path("out.vyr")), expected) << c.first;

        QtbConfig again(path("out.vyr"));
        ASSERT_EQ(again.read(), 0);
        EXPECT_EQ(dump_config(again), dump_config(config));
    }
}

// A file that can't be opened gives -1, which no warning count can be. The entry added beforehand
// shows that neither a failed read nor a failed write clears or changes the tree.
TEST_F(QtbConfigFile, UnopenableFilesLeaveTheTreeUntouched)
{
    QtbConfig config(path("missing.vyr"));
    config.add_group("Kept")->write_int("a", 1);
    EXPECT_EQ(config.read(), -1);
    EXPECT_EQ(dump_config(config), "[Kept] a=i1");
    EXPECT_EQ(config.write_file(path("no/such/dir/x.vyr")), -1);
    EXPECT_EQ(dump_config(config), "[Kept] a=i1");
}

TEST_F(QtbConfigFile, SaveThatFailsPartWayKeepsTheOldFile)
{
    QtbConfig config(path("kept.vyr"));
    config.add_group("Old")->write_int("a", 1);
    ASSERT_EQ(config.write(), 0);
    const std::string old_text = read_text(path("kept.vyr"));

    config.clear();
    QtbConfigGroup *section = config.add_group("New");
    // A line such as "key_0=0" takes at least 8 bytes with its line end, so a thousand of them
    // come to 8000 bytes or more, and the limit of 1024 is hit in the middle of the text and not
    // before it.
    for (int i = 0; i < 1000; ++i)
        section->write_int(("key_" + std::to_string(i)).c_str(), i);
    {
        vyr_test::FileSizeLimit disc_full(1024);
        // The limit is held by an object inside this block, so that it is gone again before the
        // old file is read and the last write has to succeed.
        EXPECT_EQ(config.write(), -1);
    }
    EXPECT_EQ(read_text(path("kept.vyr")), old_text);
    EXPECT_FALSE(config.write_error().isEmpty());
    // The file is still the one this object wrote last.
    EXPECT_FALSE(config.file_changed_on_disk());
    ASSERT_EQ(config.write(), 0);
    // A write that succeeds clears the message of the failure before it, so the error text speaks
    // of the latest write.
    EXPECT_EQ(config.write_error(), QString());
}

// A write over what was read refuses another file that a program saved
// under the name meanwhile, until the user accepts it; the warnings of the
// read go with the first write that succeeds.
TEST_F(QtbConfigFile, AWriteOverWhatWasReadRefusesAnotherProgramsFileUntilAccepted)
{
    // The entry in front of the section costs one warning. It serves as a marker: it must survive
    // the refused write and be gone after the accepted one.
    QtbConfig config(write_text("mine.vyr", "a=0\n[S]\na=1\n"));
    ASSERT_EQ(config.read(), 1);
    QtbConfig other(path("mine.vyr"));
    other.add_group("S")->write_int("a", 22);
    ASSERT_EQ(other.write(), 0);
    const std::string others = read_text(path("mine.vyr"));
    // The argument true asks for the refusal. A plain write() goes over a changed file, as the
    // next test does with its second object.
    EXPECT_EQ(config.write(true), kSaveChangedOnDisk);
    EXPECT_EQ(read_text(path("mine.vyr")), others);
    EXPECT_EQ(config.warnings().size(), 1u);
    ASSERT_TRUE(config.file_changed_on_disk());
    config.accept_file_on_disk();
    ASSERT_EQ(config.write(true), 0);
    // The other program's 22 is gone, because accepting the file allows replacing it and doesn't
    // merge it. The a=0 that was dropped while reading doesn't come back either.
    EXPECT_EQ(read_text(path("mine.vyr")), "[S]\na=1\n\n");
    EXPECT_TRUE(config.warnings().empty());
}

// Two objects on one file, as two programs have it: each sees the other's
// write until it reads or writes the file itself.
TEST_F(QtbConfigFile, AnotherObjectsWriteShowsAsAChangeOnDiskUntilTheNextOwnWrite)
{
    QtbConfig first(path("shared.vyr"));
    first.add_group("S")->write_int("a", 1);
    ASSERT_EQ(first.write(), 0);
    QtbConfig second(path("shared.vyr"));
    ASSERT_EQ(second.read(), 0);
    EXPECT_FALSE(first.file_changed_on_disk());
    EXPECT_FALSE(second.file_changed_on_disk());

    // The same size at once, within one tick of the file system's clock.
    first.get_group("S")->write_int("a", 2);
    ASSERT_EQ(first.write(), 0);
    EXPECT_FALSE(first.file_changed_on_disk());
    EXPECT_TRUE(second.file_changed_on_disk());
    // This write replaces the other object's a=2 with the a=1 read earlier, and from then on the
    // roles are swapped: the writer knows the file and the first object sees a stranger's.
    ASSERT_EQ(second.write(), 0);
    EXPECT_FALSE(second.file_changed_on_disk());
    EXPECT_TRUE(first.file_changed_on_disk());

    // Written in place by a third program; read again, it is known.
    write_text("shared.vyr", "[S]\na=3\n\n");
    EXPECT_TRUE(second.file_changed_on_disk());
    ASSERT_EQ(second.read(), 0);
    EXPECT_FALSE(second.file_changed_on_disk());
    // Emptied: an empty file is a file too.
    write_text("shared.vyr", "");
    EXPECT_TRUE(second.file_changed_on_disk());

    // A file that is gone holds nothing a write could lose; another file
    // named is taken as it is now.
    write_text("other.vyr", "[T]\n");
    first.set_file_name(path("other.vyr"));
    EXPECT_FALSE(first.file_changed_on_disk());
    ASSERT_TRUE(QFile::remove(path("shared.vyr")));
    EXPECT_FALSE(second.file_changed_on_disk());
    // One that appears where there was none is another program's.
    QtbConfig fresh(path("later.vyr"));
    // The order matters: the object was made while no file had this name, so that absence is what
    // the file is compared with.
    write_text("later.vyr", "[T]\n");
    EXPECT_TRUE(fresh.file_changed_on_disk());
}

// A file system of one-second times (ext2, ext3) gives a write in place
// within the same second the time of the write before: the other program's
// write here keeps the file's size and time, as such a file system does.
TEST_F(QtbConfigFile, AWriteOfTheSameSizeWithinTheSameSecondIsAChangeOnDisk)
{
    struct Case
    {
        const char *what;
        bool read_last; // else written last
        const char *others; // what the other program writes in place
        bool changed;
    };
    // The texts in the table are all 9 bytes long, like the "[S]", "a=1" and blank line the object
    // writes, so the size never gives a change away. The last row shows that the bytes decide: the
    // same content written again is no change.
    const Case cases[] = {
        {"new bytes after a write", false, "[S]\na=2\n\n", true},
        {"new bytes after a read", true, "[S]\na=2\n\n", true},
        {"the same bytes again after a write", false, "[S]\na=1\n\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("coarse.vyr");
        QtbConfig config(file);
        config.add_group("S")->write_int("a", 1);
        ASSERT_EQ(config.write(), 0);
        if (c.read_last) {
            config.clear();
            ASSERT_EQ(config.read(), 0);
        }
        const QByteArray name = QFile::encodeName(file);
        // The keyword struct is needed because stat is also the name of the function called below.
        struct stat before
        {};
        ASSERT_EQ(stat(name.constData(), &before), 0);
        QFile other(file);
        // ReadWrite keeps the existing content, and the text of equal length then goes over it.
        // WriteOnly would empty the file first.
        ASSERT_TRUE(other.open(QIODevice::ReadWrite));
        ASSERT_EQ(other.write(c.others), qint64(std::strlen(c.others)));
        // The file has to be closed before its time is set back, since QFile buffers, and bytes
        // written out later would move the modification time on again.
        other.close();
        // The first element, the access time, is left as it is, and the second puts the
        // modification time back to the value noted before the write, nanoseconds included.
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        EXPECT_EQ(config.file_changed_on_disk(), c.changed);
    }
}

// Goes to the edges of the type: negative zero, the smallest and the largest finite double, both
// infinities, and whole numbers that could be taken for ints. Each value is stored under its index
// as name, so a failure can be traced to its place in the array.
TEST_F(QtbConfigFile, DoublesReadBackExactly)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.1234567, 999999999.0, 1.0, -0.0, 0.1, 1e20, 123456789012345678.0,
                             1e-300, 5e-324, 1.7976931348623157e308, -2.5, inf, -inf};
    QtbConfig config(path("d.vyr"));
    QtbConfigGroup *section = config.add_group("D");
    for (size_t i = 0; i < std::size(values); ++i)
        section->write_double(std::to_string(i).c_str(), values[i]);
    // NaN stays out of the array because its bits needn't survive the way through text. It is
    // checked with isnan instead.
    section->write_double("nan", std::nan(""));
    ASSERT_EQ(config.write(), 0);

    QtbConfig again(path("d.vyr"));
    ASSERT_EQ(again.read(), 0);
    QtbConfigGroup *read = again.get_group("D");
    ASSERT_NE(read, nullptr);
    for (size_t i = 0; i < std::size(values); ++i) {
        const QtbConfigValue *value = read->find_entry(std::to_string(i).c_str());
        ASSERT_NE(value, nullptr);
        // The kind is checked as well as the value: 999999999.0 would fit an int and must still
        // come back as a double.
        EXPECT_EQ(value->type(), QtbConfigValue::Double) << values[i];
        const double back = value->double_value();
        // Comparing the bytes catches a lost sign of zero, which == would miss because -0.0 equals
        // 0.0.
        EXPECT_EQ(std::memcmp(&values[i], &back, sizeof(double)), 0) << values[i] << " came back as " << back;
    }
    EXPECT_TRUE(std::isnan(read->read_double("nan", 0.0)));
    EXPECT_NE(read_text(path("d.vyr")).find("\nnan=nan\n"), std::string::npos);
}

TEST_F(QtbConfigFile, NumbersIgnoreTheNumericLocale)
{
    // The name is copied into a string because the storage setlocale points to may be overwritten
    // by the next call to it.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!vyr_test::use_decimal_comma_locale(dir.path()))
        GTEST_SKIP() << "no locale with a decimal comma is available";
    QtbConfig config(write_text("in.vyr", "[S]\nd=2.5\n"));
    // The result is kept and checked later. A failing ASSERT between the change of locale and its
    // reset would leave the test at once, with the decimal comma still set for the tests that
    // follow.
    const int result = config.read();
    config.get_group("S")->write_double("e", 0.75);
    config.get_group("S")->write_cstring("t", "1.5");
    // The entry is text, so this also sends the conversion from text to number through the comma
    // locale, where a parser that follows the locale would stop at the point and give 1.
    const double converted = config.get_group("S")->read_double("t", 0.0);
    config.write_file(path("out.vyr"));
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(result, 0);
    EXPECT_EQ(dump_config(config), "[S] d=d2.5 e=d0.75 t=s\"1.5\"");
    EXPECT_DOUBLE_EQ(converted, 1.5);
    EXPECT_EQ(read_text(path("out.vyr")), "[S]\nd=2.5\ne=0.75\nt=\"1.5\"\n\n");
}

TEST_F(QtbConfigFile, Utf8TextRoundTrips)
{
    // The letter e is written as \x65 because a hex escape takes in every hex digit that follows:
    // \x9fe would be read as one number.
    const QString text = QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac");
    QtbConfig config(path("u.vyr"));
    config.add_group("S")->write_string_utf8("t", text);
    ASSERT_EQ(config.write(), 0);
    // Each byte of the UTF-8 form is escaped on its own, so the three bytes of the euro sign
    // become =e2=82=ac, and the file itself stays plain ASCII.
    EXPECT_EQ(read_text(path("u.vyr")), "[S]\nt=\"Gr=c3=bc=c3=9fe =e2=82=ac\"\n\n");
    QtbConfig again(path("u.vyr"));
    ASSERT_EQ(again.read(), 0);
    EXPECT_EQ(again.get_group("S")->read_string_utf8("t", QString()), text);

    // Broken sequences decode leniently: a lead byte without its continuation stands for itself.
    again.get_group("S")->write_cstring("bad", "\xc3" "A");
    // The stored bytes are c3 and 41. The letter A is no continuation byte, so c3 becomes the
    // character with that number and A follows as itself, with nothing lost.
    EXPECT_EQ(again.get_group("S")->read_string_utf8("bad", QString()), QString(QChar(0xc3)) + "A");
}

TEST_F(QtbConfigFile, ATextWithAZeroByteReadsTheSameFromItsUtf8Twin)
{
    // The length 4 has to be given, as the conversion would otherwise stop at the zero byte. The
    // bytes 61, 00, c3 and bc make three characters.
    const QString text = QString::fromUtf8("a\0\xc3\xbc", 4);
    QtbConfig config(path("z.vyr"));
    QtbConfigGroup *group = config.add_group("S");
    group->write_string("t", text);
    group->write_string_utf8("t_utf8", text);
    ASSERT_EQ(config.write(), 0);
    QtbConfig again(path("z.vyr"));
    ASSERT_EQ(again.read(), 0);
    EXPECT_EQ(again.get_group("S")->read_string("t", QString()), text);
    EXPECT_EQ(again.get_group("S")->read_string_utf8("t_utf8", QString()), text);
}

// One value with the result expected from each conversion. The value comes from a function, so the
// table holds recipes and each check starts with a fresh value.
struct ConversionCase
{
    const char *what;
    std::function<QtbConfigValue()> make;
    QString text;
    int32_t as_int;
    double as_double;
    bool as_bool;
};

const ConversionCase conversion_cases[] = {
    {"numeric text", [] { return QtbConfigValue("42abc"); }, "42abc", 42, 42.0, false},
    {"text with blanks and exponent", [] { return QtbConfigValue(" -1.5e2"); }, " -1.5e2", -1, -150.0, false},
    {"yes in any case", [] { return QtbConfigValue("YeS"); }, "YeS", 0, 0.0, true},
    {"ok and on", [] { return QtbConfigValue("Ok"); }, "Ok", 0, 0.0, true},
    {"Latin-1 text", [] { return QtbConfigValue("\xe4"); }, QString(QChar(0xe4)), 0, 0.0, false},
    {"int", [] { return QtbConfigValue(int32_t(-7)); }, "-7", -7, -7.0, true},
    {"zero", [] { return QtbConfigValue(int32_t(0)); }, "0", 0, 0.0, false},
    {"bool", [] { return QtbConfigValue(true); }, "true", 1, 1.0, true},
    {"double", [] { return QtbConfigValue(-2.9); }, "-2.9", -2, -2.9, true},
    {"double shown with six digits", [] { return QtbConfigValue(0.1234567); }, "0.123457", 0, 0.1234567, true},
    {"double beyond int", [] { return QtbConfigValue(1e20); }, "1e+20", std::numeric_limits<int32_t>::max(), 1e20, true},
    {"group", [] { return QtbConfigValue(std::make_unique<QtbConfigGroup>()); }, QString(), 0, 0.0, false},
    {"empty", [] { return QtbConfigValue(); }, QString(), 0, 0.0, false},
};

TEST(QtbConfigConversion, ConvertsEveryKind)
{
    for (const ConversionCase &c : conversion_cases) {
        const QtbConfigValue value = c.make();
        EXPECT_EQ(value.to_string(), c.text) << c.what;
        // Null is checked on its own because QString treats a null and an empty string as equal. A
        // group and an empty value are expected to give null.
        EXPECT_EQ(value.to_string().isNull(), c.text.isNull()) << c.what;
        EXPECT_EQ(value.to_int(), c.as_int) << c.what;
        EXPECT_DOUBLE_EQ(value.to_double(), c.as_double) << c.what;
        EXPECT_EQ(value.to_bool(), c.as_bool) << c.what;
    }
    // NaN can't stand in the table, since EXPECT_DOUBLE_EQ fails even for NaN against NaN. It
    // counts as true, being unequal to zero, and as int it gives 0.
    const QtbConfigValue nan_value(std::nan(""));
    EXPECT_TRUE(nan_value.to_bool());
    EXPECT_EQ(nan_value.to_int(), 0);
}

TEST(QtbConfigGroupTest, TypedReadsTakeTheDefaultOrTheCursor)
{
    QtbConfigGroup group;
    group.write_int("n", 3);
    group.write_cstring("t", "7");
    EXPECT_EQ(group.read_int("missing", -1), -1);
    EXPECT_EQ(group.read_string("missing", "def"), "def");
    EXPECT_TRUE(group.read_bool("missing", true));
    // The asked kind needn't be the stored one: the text "7" reads as 7.0, and the int 3 reads as
    // "3" below. The default is for entries that aren't there.
    EXPECT_DOUBLE_EQ(group.read_double("t", 0.0), 7.0);
    EXPECT_EQ(group.read_string("n", QString()), "3");
    EXPECT_EQ(group.read_string_utf8("n", QString()), "3");

    // A null name reads the entry the cursor stands on.
    ASSERT_NE(group.first_value(), nullptr);
    EXPECT_STREQ(group.current_name(), "n");
    EXPECT_EQ(group.read_int(nullptr, 0), 3);
    group.next_value();
    EXPECT_EQ(group.read_string(nullptr, QString()), "7");
    EXPECT_EQ(group.next_value(), nullptr);
    // The step before went past the last entry, so the cursor stands on nothing, and a null name
    // then gives the default.
    EXPECT_EQ(group.read_int(nullptr, 9), 9);
}

TEST(QtbConfigGroupTest, RectanglesNeedExactlyFourNumbers)
{
    const QRect def(1, 2, 3, 4);
    QtbConfigGroup group;
    // A QRect made from two corners includes both, so the width is 109 - 10 + 1 = 100 and the
    // height 219 - 20 + 1 = 200. The entry stores position and size, not the second corner.
    group.write_rect("r", QRect(QPoint(10, 20), QPoint(109, 219)));
    EXPECT_EQ(dump_entries(group), "r=(i10 i20 i100 i200)");
    EXPECT_EQ(group.read_rect("r", def), QRect(10, 20, 100, 200));

    // Numbers no screen has are held to its coordinates, so the far edges can't overflow.
    QtbConfigGroup *huge = group.add_group("huge");
    for (int32_t number : {10, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 380})
        huge->append_entry(QtbConfigValue(number), nullptr);
    const QRect held = group.read_rect("huge", def);
    EXPECT_EQ(held, QRect(10, -32767, 32767, 380));
    // The right edge is x + width - 1, here 10 + 32767 - 1 = 32776. With the stored width of
    // 2147483647 the sum would pass the range of int.
    EXPECT_EQ(held.right(), 32776);
    EXPECT_EQ(held.bottom(), -32767 + 380 - 1);

    QtbConfigGroup *three = group.add_group("three");
    for (int i = 0; i < 3; ++i)
        three->append_entry(QtbConfigValue(int32_t(5)), nullptr);
    EXPECT_EQ(group.read_rect("three", def), def);

    // Four elements is the right count, so here it is their kinds that turn the rectangle down.
    // The last one is text, even though it looks like a number.
    QtbConfigGroup *text = group.add_group("text");
    text->append_entry(QtbConfigValue(int32_t(0)), nullptr);
    text->append_entry(QtbConfigValue(int32_t(0)), nullptr);
    text->append_entry(QtbConfigValue(2.0), nullptr);
    text->append_entry(QtbConfigValue("3"), nullptr);
    EXPECT_EQ(group.read_rect("text", def), def);
    EXPECT_EQ(group.read_rect("missing", def), def);
}

TEST_F(QtbConfigFile, IntListsReplaceTheirEntryAndReadBackFromTheFile)
{
    QtbConfig config(path("lists.conf"));
    QtbConfigGroup *document = config.add_group("document 0");
    document->write_int_list("bookmarks", {7, 3});
    document->write_int("tabwidth", 12);
    document->write_int_list("bookmarks", {2, -1, 40}); // replaces, keeps its place
    // A null name writes nothing, while the empty list below still makes an entry. The file
    // therefore holds three entries, and "none" reads back as an empty list and not as the
    // default.
    document->write_int_list(nullptr, {1});
    document->write_int_list("none", {});
    ASSERT_EQ(config.write(), 0);
    EXPECT_EQ(read_text(path("lists.conf")), "[document 0]\nbookmarks=( 2 -1 40 )\ntabwidth=12\nnone=( )\n\n");

    QtbConfig again(path("lists.conf"));
    ASSERT_EQ(again.read(), 0);
    QtbConfigGroup *read = again.get_group("document 0");
    ASSERT_NE(read, nullptr);
    const std::vector<int32_t> def{99};
    EXPECT_EQ(read->read_int_list("bookmarks", def), (std::vector<int32_t>{2, -1, 40}));
    EXPECT_EQ(read->read_int_list("none", def), std::vector<int32_t>{});
    EXPECT_EQ(read->read_int_list("tabwidth", def), def); // not a group
    EXPECT_EQ(read->read_int_list("missing", def), def);
}

TEST(QtbConfigGroupTest, WritesReplaceTheFirstMatchAndNullNamesDoNothing)
{
    QtbConfigGroup group;
    group.append_entry(QtbConfigValue(int32_t(1)), "a");
    group.append_entry(QtbConfigValue(int32_t(2)), "a");
    group.append_entry(QtbConfigValue(int32_t(3)), "");
    // Replaces the first "a" where it stands, changing its kind from int to bool, and leaves the
    // second "a" alone.
    group.write_bool("a", false);
    group.write_int(nullptr, 5);
    group.write_cstring(nullptr, "t");
    group.write_string(nullptr, "t");
    group.write_string_utf8(nullptr, "t");
    group.write_double(nullptr, 0.5);
    group.write_bool(nullptr, true);
    group.write_rect(nullptr, QRect(1, 2, 3, 4));
    // Here the text is null and not the name, so an entry is made, with an empty text.
    group.write_cstring("s", nullptr);
    EXPECT_EQ(group.add_group(nullptr), nullptr);
    EXPECT_EQ(dump_entries(group), "a=b0 a=i2 =i3 s=s\"\"");
    EXPECT_EQ(group.count(), 4);
}

TEST(QtbConfigGroupTest, LookupsFindTheFirstEntryOfANameThroughRemovals)
{
    QtbConfigGroup group;
    // The returned pointers are used for the rest of the test, so entries have to stay where they
    // are while others are appended or removed.
    QtbConfigValue *first = group.append_entry(QtbConfigValue(int32_t(1)), "k");
    group.append_entry(QtbConfigValue(int32_t(9)), "other");
    QtbConfigValue *second = group.append_entry(QtbConfigValue(int32_t(2)), "k");
    QtbConfigValue *third = group.append_entry(QtbConfigValue(int32_t(3)), "k");

    EXPECT_EQ(group.remove_value(second), 0); // a later one goes: the first stays first
    EXPECT_EQ(group.find_entry("k"), first);
    EXPECT_EQ(group.remove_value(first), 0); // the first goes: the next of the name follows
    EXPECT_EQ(group.find_entry("k"), third);
    // The new value goes into the entry that "third" points to, so no entry is added and the
    // pointer can still be used for the removal below.
    group.write_int("k", 4);
    EXPECT_EQ(dump_entries(group), "other=i9 k=i4");
    EXPECT_EQ(group.remove_value(third), 0);
    EXPECT_EQ(group.find_entry("k"), nullptr);
    group.write_int("k", 5); // a name that went comes back as a new entry
    EXPECT_EQ(group.read_int("k", 0), 5);
    // An unnamed entry is found by no name, and a null name finds nothing.
    group.append_entry(QtbConfigValue(std::make_unique<QtbConfigGroup>()), "");
    EXPECT_EQ(group.find_entry(""), nullptr);
    EXPECT_EQ(group.find_entry(nullptr), nullptr);
    EXPECT_EQ(group.get_group(nullptr), nullptr);
    group.clear();
    EXPECT_EQ(group.find_entry("other"), nullptr);
}

TEST(QtbConfigGroupTest, GroupWalkAndRemoval)
{
    QtbConfigGroup group;
    QtbConfigGroup *first = group.add_group("g");
    group.write_int("plain", 1);
    QtbConfigGroup *second = group.add_group("g");
    QtbConfigGroup *third = group.add_group("h");

    EXPECT_EQ(group.get_group("g"), first);
    EXPECT_EQ(group.get_group("plain"), nullptr);
    EXPECT_EQ(group.get_or_add_group("h"), third);
    EXPECT_EQ(group.first_group(), first);
    // The walk passes over "plain", which is no group. Asking for the current or next group then
    // leaves the cursor where it is, because it already stands on one.
    EXPECT_EQ(group.next_group(), second);
    EXPECT_EQ(group.current_or_next_group(), second);

    // Removing the entry under the cursor moves the cursor on to the next one.
    EXPECT_EQ(group.remove_value(group.current_value()), 0);
    EXPECT_EQ(group.current_or_next_group(), third);
    EXPECT_EQ(group.next_group(), nullptr);

    // Removing the last entry keeps appending working.
    EXPECT_EQ(group.remove_value(group.find_entry("h")), 0);
    QtbConfigValue stray;
    // A value that isn't in the group is refused with -1, and the dump below shows that nothing
    // was removed for it.
    EXPECT_EQ(group.remove_value(&stray), -1);
    group.write_int("tail", 2);
    EXPECT_EQ(dump_entries(group), "g=() plain=i1 tail=i2");

    group.clear();
    EXPECT_EQ(group.count(), 0);
    EXPECT_EQ(group.first_value(), nullptr);
    // Writing after clear shows that the emptied group is ready for new entries, with no lookup or
    // cursor left over from the old ones.
    group.write_int("again", 1);
    EXPECT_EQ(dump_entries(group), "again=i1");
}

} // namespace

// A settings file that is trusted but whose read fails is not read, with the
// system's reason: /proc/self/mem is a regular file of the process's own
// user, and reading it from its start fails (nothing is mapped at address 0).
TEST(SettingsFileRead, AFileWhoseReadFailsIsNotRead)
{
    const QString mem = QStringLiteral("/proc/self/mem");
    QByteArray text;
    QString why;
    EXPECT_FALSE(read_settings_file(mem, text, nullptr, &why));
    // The reason is the file name, fixed words and the system's text for the error. That text is
    // fetched with strerror, so the comparison doesn't depend on its wording.
    EXPECT_EQ(why, mem + " is not read: " + QString::fromLocal8Bit(std::strerror(EIO)));
    EXPECT_EQ(text, QByteArray());
    // A caller may leave the reason out.
    EXPECT_FALSE(read_settings_file(mem, text, nullptr, nullptr));
    // A program's settings store keeps no name of a file it did not read: no write replaces it.
    QtbConfig config(mem);
    // Here too -1 means not read, as for a file that can't be opened. The object was given a name
    // when it was made, so the empty name below comes from this call.
    EXPECT_EQ(config.read_trusted(&why), -1);
    EXPECT_TRUE(config.file_name().isEmpty());
}

// Whose settings file (and whose link to it) a user who is not root trusts:
// the user's own and root's, never a third user's; the reasons tell a file
// from a link, and a caller may leave the reason out.
TEST(SettingsFileTrust, AUserTrustsTheirOwnAndRootsLinksButNoThirdUsers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of three owners need root";
    constexpr uid_t kThirdUser = 1; // daemon
    QTemporaryDir dir;
    // QTemporaryDir makes a folder that its owner alone may enter. Without this the child, no
    // longer root, couldn't reach the files, and every answer would be a refusal.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray folder = QFile::encodeName(dir.filePath("n"));
    ASSERT_EQ(mkdir(folder.constData(), 0755), 0);
    ASSERT_EQ(chown(folder.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
    const auto name = [&](const char *entry) { return folder + "/" + entry; };
    ASSERT_TRUE(vyr_test::make_owned_file(name("own.ini"), "[a]\n", 0644, vyr_test::kNobody, vyr_test::kNobody));
    ASSERT_TRUE(vyr_test::make_owned_file(name("third.ini"), "[a]\n", 0644, kThirdUser, kThirdUser));
    ASSERT_TRUE(vyr_test::make_owned_file(name("root.ini"), "[a]\n", 0644, 0, 0));
    // The user's own file that the user may not read.
    ASSERT_TRUE(vyr_test::make_owned_file(name("unreadable.ini"), "[a]\n", 0200, vyr_test::kNobody, vyr_test::kNobody));
    // The user's own file in a folder of root's.
    ASSERT_TRUE(vyr_test::make_owned_file(name("../top.ini"), "[a]\n", 0644, vyr_test::kNobody, vyr_test::kNobody));
    const std::tuple<const char *, const char *, uid_t> links[] = {{"root_link", "own.ini", 0},
                                                                   {"own_link", "own.ini", vyr_test::kNobody},
                                                                   {"third_link", "own.ini", kThirdUser},
                                                                   {"dangling_link", "gone.ini", vyr_test::kNobody}};
    for (const auto &[link, target, owner] : links) {
        ASSERT_EQ(symlink(target, name(link).constData()), 0);
        // lchown changes the owner of the link itself. chown would follow it, giving own.ini a new
        // owner and failing for the link whose target doesn't exist.
        ASSERT_EQ(lchown(name(link).constData(), owner, owner), 0);
    }
    // The change of user happens in a child process, so the test program stays root and can remove
    // files of every owner afterwards. The answers come back as one string.
    const std::string seen = vyr_test::in_child([&] {
        if (!vyr_test::become_nobody())
            return std::string("skip: no change of user");
        std::string answer;
        for (const char *entry :
             {"own.ini", "root.ini", "../top.ini", "root_link", "own_link", "third_link", "third.ini", "dangling_link",
              "unreadable.ini"}) {
            QString why;
            const bool trusted = settings_file_trusted(QFile::decodeName(name(entry)), &why);
            // Taking the part after the first ": " drops the text with the path, which differs
            // from run to run, and keeps the reason.
            answer += std::string(entry) + (trusted ? " trusted" : " refused: " + why.section(": ", 1).toStdString());
            answer += '\n';
        }
        answer += settings_file_trusted(QFile::decodeName(name("third.ini")), nullptr) ? "null: trusted" : "null: refused";
        return answer;
    });
    // third_link points to the user's own file, so its refusal comes from the owner of the link
    // alone. dangling_link belongs to the user and fails because its target is missing.
    // unreadable.ini has the right owner too, but its mode 0200 allows writing and not reading,
    // hence the system's reason in parentheses.
    EXPECT_EQ(seen, std::string("own.ini trusted\n"
                                "root.ini trusted\n"
                                "../top.ini trusted\n"
                                "root_link trusted\n"
                                "own_link trusted\n"
                                "third_link refused: it is another user's link\n"
                                "third.ini refused: another user may write it\n"
                                "dangling_link refused: it cannot be looked at\n"
                                "unreadable.ini refused: it cannot be read (") +
                        std::strerror(EACCES) + ")\nnull: refused");
}
