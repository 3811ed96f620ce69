// A DaxText read from and written to files: line-end modes, TAB fill and
// folding, every byte kept, the round trip of real files, saving with a
// backup and on a full disc, reloading and the watch on the file.

#include "recording_view.h"
#include "text_support.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_utf8.h"
#include "tests/common/child_process.h"
#include "tests/common/test_support.h"
#include "tests/common/open_descriptors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using dax_test::read_file;

namespace {

void write(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
}

class DaxTextFileTest : public dax_test::EditorTest
{
protected:
    void SetUp() override
    {
        DaxSyntaxRegistry::build();
        ASSERT_TRUE(dir.isValid());
        text.attach_display(&view);
        text.set_insert_mode(true);
    }
    QString path(const char *name) const { return dir.filePath(name); }
    // Writes bytes to a file and reads it into the text.
    void load(const std::string &bytes, const char *name = "f.txt")
    {
        write(path(name), bytes);
        ASSERT_EQ(text.read_file(path(name).toLocal8Bit().constData()), 0);
    }
    std::string saved(const char *name = "f.txt") const { return read_file(path(name)); }

    QTemporaryDir dir;
    DaxText text;
    RecordingView view{40, 10};
};

TEST_F(DaxTextFileTest, LineEndsDecideTheModeAndWhetherSaveWrites)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        const char *mode;
        std::string written; // after save; empty when save refuses
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", "DOS", "a\r\nb\r\n"},
        {"LF", "a\nb\n", "UNIX", "a\nb\n"},
        {"empty first line", "\na\n", "UNIX", "\na\n"},
        {"mixed", "a\r\nb\n", "BINARY", ""},
        {"NUL", std::string("a\0b\n", 4), "BINARY", ""},
        {"empty", "", "UNIX", ""},
        {"no final line end", "a\nb", "UNIX", "a\nb"},
        {"CR LF, no final line end", "a\r\nb", "DOS", "a\r\nb"},
        {"only line without an end", "a", "UNIX", "a"},
        {"lone CR", "a\rb\n", "BINARY", ""},
        {"CR at the end", "a\r\nb\r", "BINARY", ""},
        {"lone CR before clean lines", "a\rb\nc\n", "BINARY", ""},
        {"lone CR before a last line without an end", "a\rb\nc", "BINARY", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText fresh;
        write(path("m.txt"), c.bytes);
        ASSERT_EQ(fresh.read_file(path("m.txt").toLocal8Bit().constData()), 0);
        EXPECT_STREQ(fresh.file_mode_name(), c.mode);
        const bool binary = std::string(c.mode) == "BINARY";
        EXPECT_EQ(fresh.save(), binary ? -1 : 0);
        EXPECT_EQ(read_file(path("m.txt")), binary ? c.bytes : c.written);
    }
}

TEST_F(DaxTextFileTest, TabsGainTheirFillOnReadingAndFoldOnWriting)
{
    text.set_tab_width(4);
    load("a\tb\nx\t\n\tc\n");
    EXPECT_EQ(std::string(text.line_at(2)->text()), "a\t  b");
    EXPECT_EQ(std::string(text.line_at(4)->text()), "\t   c");
    // A non-blank typed into a fill turns its TAB into a space.
    text.cursor_line(4);
    text.cursor_column(3);
    text.set_insert_mode(false);
    text.insert_string("X", false);
    ASSERT_EQ(text.save(), 0);
    // The TAB at the end of "x" keeps its cut fill and stays a TAB.
    EXPECT_EQ(saved(), "a\tb\nx\t\n  X c\n");

    // A TAB typed into another's fill is blank there: the first TAB still
    // reaches its stop and the file gets no space before the second.
    DaxText folded;
    folded.set_tab_width(4);
    write(path("t.txt"), "\tc\n");
    ASSERT_EQ(folded.read_file(path("t.txt").toLocal8Bit().constData()), 0);
    folded.cursor_line(2);
    folded.cursor_column(2);
    folded.insert_string("\t", false);
    EXPECT_EQ(std::string(folded.line_at(2)->text()), "\t\t  c");
    ASSERT_EQ(folded.save(), 0);
    EXPECT_EQ(saved("t.txt"), "\tc\n");

    // On a valid UTF-8 line the fill counts the cells of the characters ("é"
    // takes one, the wide "中" two); on any other line bytes.
    DaxText utf8;
    utf8.set_tab_width(4);
    write(path("u.txt"), "\xC3\xA9\tc\n\xE4\xB8\xAD\tz\n\xE9\t\xE9\n");
    ASSERT_EQ(utf8.read_file(path("u.txt").toLocal8Bit().constData()), 0);
    EXPECT_EQ(std::string(utf8.line_at(2)->text()), "\xC3\xA9\t  c");
    EXPECT_EQ(std::string(utf8.line_at(3)->text()), "\xE4\xB8\xAD\t z");
    EXPECT_EQ(std::string(utf8.line_at(4)->text()), "\xE9\t  \xE9");

    // A Latin-1 line whose bytes before its TAB alone read as UTF-8 ("Ã©"
    // for "é") counts them as the bytes they are shown as, here and on a save.
    DaxText latin1;
    const std::string broken = "\xC3\xA9\tz\xE9\n";
    write(path("l.txt"), broken + "q\n");
    ASSERT_EQ(latin1.read_file(path("l.txt").toLocal8Bit().constData()), 0);
    EXPECT_EQ(std::string(latin1.line_at(2)->text()), "\xC3\xA9\t     z\xE9");
    latin1.cursor_line(3);
    latin1.set_insert_mode(true);
    latin1.insert_string("x", false);
    ASSERT_EQ(latin1.save(), 0);
    EXPECT_EQ(saved("l.txt"), broken + "xq\n");
}

// A NUL byte is held as a blank, also before a TAB whose fill it moves, and
// a save in a mode the user chose writes the blank.
TEST_F(DaxTextFileTest, ANulIsHeldAsABlank)
{
    text.set_tab_width(4);
    load(std::string("a\0b\n\0\tc\n", 8));
    EXPECT_STREQ(text.file_mode_name(), "BINARY");
    EXPECT_EQ(text.blanked_nuls(), 2);
    EXPECT_EQ(std::string(text.line_at(2)->text(), size_t(text.line_at(2)->length)), "a b");
    EXPECT_EQ(std::string(text.line_at(3)->text(), size_t(text.line_at(3)->length)), " \t  c");
    text.set_file_mode("UNIX");
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(saved(), "a b\n \tc\n");
}

TEST_F(DaxTextFileTest, EveryByteIsKept)
{
    // "à" and "À" in UTF-8, a Latin-1 non-breaking space and the euro of cp1252.
    const std::string bytes = "\xC3\xA0 \xC3\x80\n\xA0\x80\n";
    load(bytes);
    EXPECT_EQ(std::string(text.line_at(2)->text()), "\xC3\xA0 \xC3\x80");
    EXPECT_EQ(std::string(text.line_at(3)->text()), "\xA0\x80");
    text.cursor_line(2);
    text.insert_string("x", false);
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(saved(), "x" + bytes);
}

// One line edited: the save writes every other byte as it was read, and
// the edited line keeps its TABs as TABs.
TEST_F(DaxTextFileTest, ASaveChangesOnlyTheEditedLine)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        std::string edited_line; // file line 2 after "X" was typed at its start
    };
    const Case cases[] = {
        {"TSV with empty last columns", "name\tvalue\tnote\nspeed\t12\t\nrpm\t\t\n", "Xspeed\t12\t"},
        {"Makefile", "all: x\n\tcc -o x x.c\t# link\n\n\t@echo done  \n", "X\tcc -o x x.c\t# link"},
        {"typed before a TAB", "a\nab\tc\td\n", "Xab\tc\td"},
        // Every line keeps its trailing blanks, the edited one too.
        {"trailing blanks", "one  \ntwo \t \nthree   \n", "Xtwo \t "},
        {"no final line end", "first\nsecond\nlast", "Xsecond"},
        {"CR LF", "a\tb\r\nc\t\r\nd \r\n", "Xc\t"},
        {"Latin-1 bytes", "caf\xe9\n\xe0 la\t\xfc\n\xa0\n", "X\xe0 la\t\xfc"},
        {"UTF-8 before and between TABs", "\xE2\x82\xAC\n\xC3\xA9t\xC3\xA9\t\xE4\xB8\xAD\tw\t\n",
         "X\xC3\xA9t\xC3\xA9\t\xE4\xB8\xAD\tw\t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaxText edited;
        write(path("e.txt"), c.bytes);
        ASSERT_EQ(edited.read_file(path("e.txt").toLocal8Bit().constData()), 0);
        edited.set_insert_mode(true);
        edited.cursor_line(3);
        edited.cursor_column(1);
        ASSERT_EQ(edited.insert_string("X", false), 0);
        edited.cursor_line(2); // leaves the edited line
        ASSERT_EQ(edited.save(), 0);
        std::string expected = c.bytes;
        const size_t second = expected.find('\n') + 1;
        size_t end = expected.find_first_of("\r\n", second);
        if (end == std::string::npos)
            end = expected.size();
        expected.replace(second, end - second, c.edited_line);
        EXPECT_EQ(saved("e.txt"), expected);
    }
}

TEST_F(DaxTextFileTest, RealFilesSaveToTheirOwnBytes)
{
    struct Counts
    {
        int dos = 0, unix_files = 0, binary = 0;
    };
    const QString copy = path("copy");
    // Each file read from a copy and saved again gives its own bytes.
    const auto round_trip = [&](const QStringList &files) {
        Counts counts;
        for (const QString &file : files) {
            const std::string bytes = read_file(file);
            if (bytes.size() > 20'000'000)
                continue;
            SCOPED_TRACE(file.toStdString());
            write(copy, bytes);
            DaxText round;
            EXPECT_EQ(round.read_file(copy.toLocal8Bit().constData()), 0);
            if (round.file_mode() == DaxModeBinary) {
                ++counts.binary;
                continue;
            }
            EXPECT_EQ(round.save(), 0);
            ++(round.file_mode() == DaxModeDos ? counts.dos : counts.unix_files);
            EXPECT_EQ(read_file(copy), bytes);
            if (::testing::Test::HasFailure())
                break;
        }
        std::printf("round trip: %d DOS, %d UNIX, %d BINARY (not saved)\n", counts.dos, counts.unix_files,
                    counts.binary);
        return counts;
    };

    // The project's own files, as a clone or a source archive holds them.
    EXPECT_GT(round_trip(vyr_test::source_files()).unix_files, 300);

    VYR_REQUIRE_TESTDATA();
    QStringList data;
    QDirIterator it(vyr_test::configured_testdata_dir(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        data << it.next();
    // The CR LF description files of the test data read as DOS.
    EXPECT_GE(round_trip(data).dos, 52);

    // A "…" (E2 80 A6) in a real DBC comes back whole.
    const QString dbc = vyr_test::configured_testdata_dir() +
        "/dbc/css-api-examples/examples/data-processing/dbc_files/CSS-Electronics-SAE-J1939-DEMO.dbc";
    const std::string original = read_file(dbc);
    ASSERT_NE(original.find("\xE2\x80\xA6"), std::string::npos);
    write(copy, original);
    DaxText css;
    ASSERT_EQ(css.read_file(copy.toLocal8Bit().constData()), 0);
    ASSERT_EQ(css.save(), 0);
    EXPECT_EQ(read_file(copy), original);
}

TEST_F(DaxTextFileTest, TheBackupIsMadeOnceAndRetriedAfterAFailure)
{
    text.set_backup_mode("ext", "");
    ASSERT_TRUE(text.backup_enabled());
    ASSERT_TRUE(QDir(dir.path()).mkdir("f.txt.bak")); // in the way: no backup on the first save
    load("first\n");
    text.cursor_line(2);
    text.insert_string("1", false);
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(view.messages.back(),
              std::make_pair(int(DaxText::NoBackup), path("f.txt.bak").toStdString() + " is not a regular file"));
    EXPECT_EQ(text.undo(), 0); // nothing before a save can be undone

    ASSERT_TRUE(QDir(dir.path()).rmdir("f.txt.bak"));
    text.insert_string("2", false);
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(saved("f.txt.bak"), "1first\n");
    text.insert_string("3", false);
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(saved("f.txt.bak"), "1first\n");
    EXPECT_EQ(saved(), "321first\n");

    DaxText other;
    other.set_backup_mode("ext", "orig");
    write(path("g.txt"), "g\n");
    other.read_file(path("g.txt").toLocal8Bit().constData());
    ASSERT_EQ(other.save(), 0);
    EXPECT_EQ(saved("g.txt.orig"), "g\n");
    other.set_backup_mode("off", "bak");
    EXPECT_FALSE(other.backup_enabled());
}

TEST_F(DaxTextFileTest, ABackupHoldsTheOldBytesWhereverTheSaveWrites)
{
    // Files in a folder that takes no new file (root's, mode 0755, for
    // nobody; else mode 0555) beside a backup folder the saver owns, and a
    // file of two names: each is written in place, its backup is a copy, and
    // a backup that cannot be made is said once.
    const bool as_root = geteuid() == 0;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    for (const char *folder : {"locked/backup", "open", "state"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    ASSERT_EQ(chmod(QFile::encodeName(path("open")).constData(), 0777), 0);
    // Sticky, as /tmp: no saver may rename another's state folder.
    ASSERT_EQ(chmod(QFile::encodeName(path("state")).constData(), 01777), 0);
    struct Case
    {
        const char *what;
        const char *file;
        const char *mode;
        const char *backup; // none when it cannot be made
        const char *answer; // the two saves' results, the messages of a backup not made
    };
    const Case cases[] = {
        {"a backup folder in a folder that takes no new file", "locked/f.txt", "subdir", "locked/backup/f.txt", "0 0"},
        {"a backup beside it in a folder that takes no new file", "locked/g.txt", "ext", nullptr,
         "0 0 [locked/.g.txt.bak.partial: Permission denied]"},
        {"a file of two names", "open/h.txt", "ext", "open/h.txt.bak", "0 0"},
    };
    for (const Case &c : cases)
        write(path(c.file), "old\n");
    const QByteArray second_name = QFile::encodeName(path("open/h2.txt"));
    ASSERT_EQ(::link(QFile::encodeName(path("open/h.txt")).constData(), second_name.constData()), 0);
    if (as_root) {
        for (const char *name : {"locked/f.txt", "locked/g.txt", "locked/backup", "open/h.txt"})
            ASSERT_EQ(chown(QFile::encodeName(path(name)).constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
    }
    ASSERT_EQ(chmod(QFile::encodeName(path("locked")).constData(), as_root ? 0755 : 0555), 0);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray name = QFile::encodeName(path(c.file));
        struct stat before
        {};
        ASSERT_EQ(stat(name.constData(), &before), 0);
        const std::string answer = vyr_test::in_child([&] {
            if (as_root && !vyr_test::become_nobody())
                return std::string("no change to the user nobody");
            qputenv("XDG_STATE_HOME", QFile::encodeName(path("state")));
            DaxText saved_text;
            RecordingView shown{40, 10};
            saved_text.attach_display(&shown);
            saved_text.set_backup_mode(c.mode, "");
            saved_text.read_file(name.constData());
            saved_text.cursor_line(2);
            saved_text.insert_string("new ", false);
            std::string results = std::to_string(saved_text.save());
            saved_text.insert_string("newer ", false);
            results += " " + std::to_string(saved_text.save());
            for (const auto &message : shown.messages) {
                if (message.first == DaxText::NoBackup)
                    results += " [" + QDir(dir.path()).relativeFilePath(message.second.c_str()).toStdString() + "]";
            }
            return results;
        });
        EXPECT_EQ(answer, c.answer);
        struct stat after
        {};
        ASSERT_EQ(stat(name.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(saved(c.file), "newer new old\n");
        if (c.backup) {
            EXPECT_EQ(saved(c.backup), "old\n");
        } else {
            EXPECT_FALSE(QFileInfo::exists(path(c.file) + ".bak"));
        }
    }
    EXPECT_EQ(read_file(QFile::decodeName(second_name)), "newer new old\n");
    QDirIterator copies(path("state"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(copies.hasNext()) << "a copy of old bytes stayed: " << copies.next().toStdString();
    chmod(QFile::encodeName(path("locked")).constData(), 0755);
}

// Lines that cross the reader's chunks of 1 MiB come back whole: a CR LF
// cut between two chunks and a line longer than two chunks.
TEST_F(DaxTextFileTest, LinesAcrossTheReadChunksComeBackWhole)
{
    constexpr size_t chunk = 1 << 20;
    std::string bytes;
    while (bytes.size() + 18 < chunk - 1)
        bytes += "0123456789abcdef\r\n";
    bytes += std::string(chunk - 1 - bytes.size(), 'p') + "\r\n"; // the CR ends the first chunk
    const size_t long_line = 2 * chunk + 5;
    bytes += std::string(long_line, 'L') + "\r\n";
    bytes += "last\r\n";
    load(bytes);
    EXPECT_STREQ(text.file_mode_name(), "DOS");
    EXPECT_EQ(text.line_count(), 1 + int((chunk - 1) / 18) + 3);
    EXPECT_EQ(text.line_at(text.line_count() - 1)->length, int(long_line));
    text.cursor_line(2);
    text.insert_string("X", false);
    ASSERT_EQ(text.save(), 0);
    EXPECT_TRUE(saved() == "X" + bytes) << "the saved file differs";
}

// A file larger than the memory left opens read-only with the lines that
// fitted, the file's first ones, after one word about the memory. Its long
// lines come from the heap and run out of it; the short ones between them
// would still find room, and must not be read past the line that failed.
TEST_F(DaxTextFileTest, AFileBeyondTheMemoryOpensReadOnlyWithItsFirstLines)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    std::string bytes;
    // Larger than what the test process freed before, which the limit cannot take back.
    for (int i = 0; bytes.size() < (64u << 20); ++i)
        bytes += std::to_string(i) + std::string(2000, 'x') + "\ns" + std::to_string(i) + "\n";
    write(path("big.txt"), bytes);
    const QByteArray name = QFile::encodeName(path("big.txt"));
    const std::string answer = vyr_test::in_child([&] {
        DaxText big;
        RecordingView seen{40, 10};
        big.attach_display(&seen);
        if (!vyr_test::limit_memory_to_current_and(12u << 20))
            return std::string("no limit on the memory");
        const int result = big.read_file(name.constData());
        vyr_test::lift_memory_limit();
        int exhausted = 0;
        for (const auto &message : seen.messages)
            exhausted += message.first == DaxText::MemoryExhausted;
        const std::string held = dax_test::contents(big);
        return std::to_string(result) + (big.read_only() ? " read-only " : " writable ") + std::to_string(exhausted) +
            (held.size() > 2000 && held.size() < bytes.size() && bytes.compare(0, held.size(), held) == 0
                 ? " the first lines"
                 : " other lines") +
            (big.file_mode_name() ? " mode" : " no mode");
    });
    EXPECT_EQ(answer, "0 read-only 1 the first lines no mode");
}

// Lines put in as a file's lines stop at the first that finds no memory:
// the answer is -1, the user is told, and the lines after it stay out. A
// file read into a fresh text stops there too and opens read-only with the
// lines before it. A line that holds TABs (and a NUL, held as a blank)
// needs its fill laid, and a file's long line runs over the reader's chunks.
TEST_F(DaxTextFileTest, LinesReadIntoTheTextStopAtTheFirstBeyondTheMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const struct
    {
        const char *what;
        std::string head, tail; // around the long line's run of w
        bool from_file;
        std::string expected;
    } cases[] = {
        {"a plain line put in", "", "", false, "-1, told once, writable, first|a|last|"},
        {"a line with TABs put in", "\t", "\tx", false, "-1, told once, writable, first|a|last|"},
        {"a line with a NUL and a TAB put in", std::string("\0\t", 2), "", false,
         "-1, told once, writable, first|a|last|"},
        {"a file's line with TABs", "\t", "\tx", true, "0, told once, read-only, a|"},
    };
    const QByteArray name = QFile::encodeName(path("long.txt"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = vyr_test::in_child([&] {
            // Longer than what the heap holds free, built in place and kept:
            // no memory freed before can take a copy of it.
            const size_t wide = vyr_test::beyond_free_heap(8u << 20);
            std::vector<std::string> hunk(3);
            hunk[0] = "a";
            hunk[1].reserve(c.head.size() + wide + c.tail.size());
            hunk[1].append(c.head).append(wide, 'w').append(c.tail);
            hunk[2] = "b";
            if (c.from_file) {
                std::FILE *file = std::fopen(name.constData(), "wb");
                for (const std::string &line : hunk) {
                    if (!file || std::fwrite(line.data(), 1, line.size(), file) != line.size() ||
                        std::fputc('\n', file) == EOF)
                        return std::string("file not written");
                }
                std::fclose(file);
            }
            DaxText into;
            RecordingView seen{40, 10};
            if (!c.from_file)
                dax_test::fill(into, {"first", "last"});
            into.attach_display(&seen);
            into.cursor_line(2);
            if (!vyr_test::limit_memory_to_current_and(2u << 20))
                return std::string("no limit on the memory");
            const int result = c.from_file ? into.read_file(name.constData()) : into.insert_read_lines(hunk);
            vyr_test::lift_memory_limit();
            int exhausted = 0;
            for (const auto &message : seen.messages)
                exhausted += message.first == DaxText::MemoryExhausted;
            std::string lines = dax_test::contents(into);
            std::replace(lines.begin(), lines.end(), '\n', '|');
            const std::string told =
                exhausted == 1 ? ", told once, " : ", told " + std::to_string(exhausted) + " times, ";
            return std::to_string(result) + told + (into.read_only() ? "read-only, " : "writable, ") + lines;
        });
        EXPECT_EQ(answer, c.expected);
    }
    QFile::remove(path("long.txt"));
}

// A save refused because the file's bytes find no memory to be built in
// gives the reason its box shows.
TEST_F(DaxTextFileTest, ASaveRefusedForWantOfMemorySaysWhy)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const std::string answer = vyr_test::in_child([&] {
        DaxText big;
        RecordingView seen{40, 10};
        big.attach_display(&seen);
        // Lines of 16 MiB in all, which the file's bytes need again in one
        // block; the lines given are kept, so that their memory is not free.
        const std::vector<std::string> lines(4096, std::string(4096, 'x'));
        dax_test::fill(big, lines);
        if (big.set_filename(path("big.txt").toLocal8Bit().constData()) != 0)
            return std::string("no name");
        if (!vyr_test::limit_memory_to_current_and(2u << 20))
            return std::string("no limit on the memory");
        const int result = big.save();
        vyr_test::lift_memory_limit();
        return std::to_string(result) + " " + big.write_error().toStdString();
    });
    EXPECT_EQ(answer, "-1 Cannot allocate memory");
    EXPECT_FALSE(QFile::exists(path("big.txt")));
}

// What a text takes from its file, and what it refuses: a text read-only
// neither reads nor saves, a folder does not read, a text without a name
// does not save; a file gone and read again leaves a text that saves.
TEST_F(DaxTextFileTest, WhatReadingAndSavingTakeAndRefuse)
{
    load("a\n");
    EXPECT_EQ(view.messages.front(), std::make_pair(int(DaxText::Loading), path("f.txt").toStdString()));
    text.set_match(2, 1, 1);
    write(path("g.txt"), "g\n");
    text.set_read_only(true);
    EXPECT_EQ(text.read_file(path("g.txt").toLocal8Bit().constData()), 0);
    EXPECT_EQ(dax_test::contents(text), "a\n");
    EXPECT_STREQ(text.file_name(), path("f.txt").toLocal8Bit().constData());
    EXPECT_EQ(text.match_line(), 2);
    text.set_read_only(false);
    text.cursor_line(2);
    text.insert_string("b", false);
    text.cursor_line(1); // the edit goes into the line
    text.set_read_only(true);
    EXPECT_EQ(text.save(), 0);
    EXPECT_EQ(saved(), "a\n");
    text.set_read_only(false);
    view.messages.clear();
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(view.messages, (std::vector<std::pair<int, std::string>>{{DaxText::Saving, path("f.txt").toStdString()}}));
    EXPECT_EQ(saved(), "ba\n");

    // A read resets the match shown.
    text.set_match(2, 1, 1);
    ASSERT_EQ(text.reload(), 0);
    text.set_match(2, 1, 1);
    ASSERT_EQ(text.read_file(path("g.txt").toLocal8Bit().constData()), 0);
    EXPECT_EQ(text.match_line(), 0);

    DaxText folder;
    RecordingView shown{40, 10};
    folder.attach_display(&shown);
    EXPECT_EQ(folder.read_file(dir.path().toLocal8Bit().constData()), -1);
    EXPECT_EQ(shown.messages.back(), std::make_pair(int(DaxText::ReadFailed), dir.path().toStdString()));
    EXPECT_STREQ(folder.file_name(), dir.path().toLocal8Bit().constData()); // the name is kept all the same

    DaxText unnamed;
    unnamed.attach_display(&shown);
    unnamed.insert_lines(1, "x", false);
    EXPECT_EQ(unnamed.save(), -1);
    EXPECT_EQ(shown.messages.back().first, DaxText::NoFileName);

    // A BINARY file deleted and read again: the empty text saves.
    DaxText gone;
    write(path("b.txt"), "a\rb\n");
    ASSERT_EQ(gone.read_file(path("b.txt").toLocal8Bit().constData()), 0);
    ASSERT_STREQ(gone.file_mode_name(), "BINARY");
    QFile::remove(path("b.txt"));
    ASSERT_EQ(gone.reload(), 0);
    EXPECT_EQ(gone.file_mode_name(), nullptr);
    EXPECT_EQ(gone.save(), 0);
    EXPECT_EQ(saved("b.txt"), "");
}

// The file type comes from the last extension of a file there is, from
// the whole extension of one still to be made.
TEST_F(DaxTextFileTest, TheFileTypeFollowsTheExtension)
{
    DaxText c_file;
    write(path("x.c"), "int x;\n");
    ASSERT_EQ(c_file.read_file(path("x.c").toLocal8Bit().constData()), 0);
    ASSERT_NE(c_file.syntax(), nullptr);
    DaxText dotted;
    write(path("lib.v2.c"), "int x;\n");
    ASSERT_EQ(dotted.read_file(path("lib.v2.c").toLocal8Bit().constData()), 0);
    EXPECT_EQ(dotted.syntax(), c_file.syntax());
    EXPECT_EQ(dax_test::all_runs(dotted), dax_test::all_runs(c_file));
    DaxText missing;
    ASSERT_EQ(missing.read_file(path("new.c").toLocal8Bit().constData()), 0);
    EXPECT_EQ(missing.syntax(), c_file.syntax());
    // A missing file's type is by its complete extension: "v2.c" names none.
    DaxText missing_dotted;
    ASSERT_EQ(missing_dotted.read_file(path("new.v2.c").toLocal8Bit().constData()), 0);
    EXPECT_EQ(missing_dotted.syntax(), nullptr);
}

// Lines put in as a file's lines (the diff window's hunks): TABs with their
// fill, marks behind them moved, highlighted as the text around them, and
// the text modified.
TEST_F(DaxTextFileTest, LinesReadIntoTheTextTakeTheirPlace)
{
    load("int a;\nint b;\n", "f.c");
    text.set_bookmark(3);
    text.cursor_line(2);
    text.cursor_column(7);
    ASSERT_EQ(text.insert_string(" /*", false), 0); // the line being edited opens a comment
    text.render();
    ASSERT_EQ(text.insert_read_lines({"x\ty", "z */"}), 0);
    text.render();
    EXPECT_EQ(view.row(2).substr(0, 10), "x       y ");
    EXPECT_EQ(dax_test::contents(text), "int a; /*\nx\t      y\nz */\nint b;\n");
    EXPECT_EQ(text.cursor_line(), 2);
    EXPECT_TRUE(text.modified());
    int mark = 0;
    text.bookmark_lines(&mark, 1);
    EXPECT_EQ(mark, 5);

    DaxText unedited;
    write(path("u.c"), "u\n");
    ASSERT_EQ(unedited.read_file(path("u.c").toLocal8Bit().constData()), 0);
    ASSERT_EQ(unedited.insert_read_lines({}), 0);
    EXPECT_FALSE(unedited.modified()); // no line read in: nothing changed
    ASSERT_EQ(unedited.insert_read_lines({"v"}), 0);
    EXPECT_TRUE(unedited.modified());

    // A file read into a text that has lines: they follow the cursor's
    // line, and the cursor goes to the top, where the keys then type.
    DaxText added;
    write(path("a.c"), "a\nb\n");
    ASSERT_EQ(added.read_file(path("a.c").toLocal8Bit().constData()), 0);
    added.cursor_line(3);
    ASSERT_EQ(added.read_file(path("u.c").toLocal8Bit().constData()), 0);
    EXPECT_EQ(added.cursor_line(), 1);
    added.cursor_line(2);
    ASSERT_EQ(added.insert_string("X", false), 0);
    EXPECT_EQ(dax_test::contents(added), "Xa\nb\nu\n");

    DaxText whole; // the same lines read from a file
    write(path("g.c"), "int a; /*\nx\ty\nz */\nint b;\n");
    ASSERT_EQ(whole.read_file(path("g.c").toLocal8Bit().constData()), 0);
    EXPECT_EQ(dax_test::all_runs(text), dax_test::all_runs(whole));
}

TEST_F(DaxTextFileTest, AFailedSaveKeepsTheOldFileTheChangesAndTheirUndo)
{
    const std::string old_bytes = "small\n";
    load(old_bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The disc is full after 64 bytes.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        text.cursor_line(2);
        text.insert_lines(50, "a line that will not fit", true);
        const bool failed = text.save() == -1;
        const bool said = !view.messages.empty() && view.messages.back().first == DaxText::WriteFailed &&
            !text.write_error().isEmpty();
        const bool still_modified = text.modified();
        const bool undoable = text.undo() == 1;
        // With room again the save succeeds and no reason of the failed one stays.
        const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &room);
        const bool saved_later = text.save() == 0 && text.write_error().isEmpty();
        _exit((failed ? 1 : 0) | (still_modified ? 2 : 0) | (undoable ? 4 : 0) | (said ? 8 : 0) |
              (saved_later ? 16 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 31) << "1 failed, 2 modified, 4 undoable, 8 said why, 16 saved later";
    EXPECT_EQ(saved(), old_bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"f.txt"}); // no temporary file left
}

TEST_F(DaxTextFileTest, ReloadKeepsCursorAndBookmarks)
{
    load("1\n2\n3\n4\n5\n");
    text.cursor_line(4);
    text.cursor_column(3);
    text.set_bookmark(3);
    text.set_bookmark(5);
    write(path("f.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n");
    EXPECT_EQ(text.reload(), 0);
    EXPECT_EQ(dax_test::contents(text), "one\ntwo\nthree\nfour\nfive\nsix\n");
    EXPECT_EQ(text.cursor_line(), 4);
    EXPECT_EQ(text.cursor_column(), 3);
    int marks[2];
    text.bookmark_lines(marks, 2);
    EXPECT_EQ(marks[0], 3);
    EXPECT_EQ(marks[1], 5);
    EXPECT_FALSE(text.modified());
}

TEST_F(DaxTextFileTest, AChangeBehindTheTextIsNoticed)
{
    load("a\n");
    EXPECT_FALSE(text.file_changed_on_disk());
    write(path("f.txt"), "a longer text\n");
    EXPECT_TRUE(text.file_changed_on_disk());
    EXPECT_FALSE(text.file_changed_on_disk()); // the new facts are kept
    // Moved away and back, the file is the one the text knows.
    ASSERT_TRUE(QFile::rename(path("f.txt"), path("away.txt")));
    EXPECT_FALSE(text.file_changed_on_disk());
    ASSERT_TRUE(QFile::rename(path("away.txt"), path("f.txt")));
    EXPECT_FALSE(text.file_changed_on_disk());
    QFile::remove(path("f.txt"));
    EXPECT_FALSE(text.file_changed_on_disk());
    EXPECT_FALSE(text.write_protection_changed());
}

// A text named after a file that is there (the "name" command) knows that
// file as it is then: the focus check offers no reload, which would put
// the file's lines in the place of the text's, until the file changes.
TEST_F(DaxTextFileTest, ATextNamedAfterAFileKnowsItAsItIsThen)
{
    load("mine\n");
    write(path("other.txt"), "theirs, a longer line\n");
    ASSERT_EQ(text.set_filename(path("other.txt").toLocal8Bit().constData()), 0);
    EXPECT_FALSE(text.file_changed_on_disk());
    write(path("other.txt"), "theirs\n");
    EXPECT_TRUE(text.file_changed_on_disk());
    EXPECT_EQ(dax_test::contents(text), "mine\n");
}

// A file its reader may not write opens read-only, and the text follows a
// change of the file's permission (the file is nobody's, read as nobody).
TEST_F(DaxTextFileTest, AFileTheUserMayNotWriteIsReadOnly)
{
    const QByteArray name = QFile::encodeName(path("r.txt"));
    write(path("r.txt"), "r\n");
    ASSERT_EQ(chmod(name.constData(), 0444), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(name.constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
    }
    const std::string answer = vyr_test::in_child([&] {
        if (geteuid() == 0 && !vyr_test::become_nobody())
            return std::string("no change to the user nobody");
        DaxText read;
        read.read_file(name.constData());
        std::string seen = read.read_only() ? "read-only" : "writable";
        for (const mode_t mode : {0444, 0644, 0644, 0444}) {
            chmod(name.constData(), mode);
            seen += read.write_protection_changed() ? " changed:" : " same:";
            seen += read.read_only() ? "read-only" : "writable";
        }
        return seen;
    });
    EXPECT_EQ(answer, "read-only same:read-only changed:writable same:writable changed:read-only");
}

TEST_F(DaxTextFileTest, AMissingFileOpensEmptyAndSavesUnderItsName)
{
    const QByteArray name = path("new.c").toLocal8Bit();
    EXPECT_EQ(text.read_file(name.constData()), 0);
    EXPECT_EQ(view.messages.back(), std::make_pair(12, std::string(name.constData())));
    EXPECT_EQ(text.line_count(), 1);
    EXPECT_NE(text.syntax(), nullptr);
    EXPECT_FALSE(text.file_changed_on_disk());
    write(path("new.c"), "made meanwhile\n"); // by another program: a change behind the text
    EXPECT_TRUE(text.file_changed_on_disk());
    text.cursor_line(1);
    text.insert_lines(1, "int x;", false);
    // Not written over unasked; once the file on disk is accepted, it is.
    EXPECT_EQ(text.save(), kSaveChangedOnDisk);
    EXPECT_EQ(saved("new.c"), "made meanwhile\n");
    EXPECT_TRUE(text.file_changed_since_read());
    text.accept_file_on_disk();
    EXPECT_EQ(text.save(), 0);
    EXPECT_EQ(saved("new.c"), "int x;\n");
    EXPECT_EQ(text.read_file(nullptr), -1);
    EXPECT_EQ(view.messages.back().first, 18);
}

TEST_F(DaxTextFileTest, FileModeNames)
{
    // Each spelling is set from each mode, so that one not taken shows.
    const std::pair<const char *, const char *> names[] = {
        {"DOS", "DOS"},       {"dos", "DOS"},       {"Dos", "DOS"},       {"UNIX", "UNIX"},     {"unix", "UNIX"},
        {"Unix", "UNIX"},     {"BINARY", "BINARY"}, {"binary", "BINARY"}, {"Binary", "BINARY"},
    };
    for (const auto &[name, mode] : names) {
        for (const char *from : {"DOS", "UNIX", "BINARY"}) {
            text.set_file_mode(from);
            text.set_file_mode(name);
            EXPECT_STREQ(text.file_mode_name(), mode) << name << " set in mode " << from;
        }
    }
    text.set_file_mode("DOS");
    text.set_file_mode("mac");
    EXPECT_STREQ(text.file_mode_name(), "DOS");
    text.set_file_mode("unix");
    EXPECT_STREQ(text.file_mode_name(), "UNIX");
    text.set_file_mode("Binary");
    EXPECT_STREQ(text.file_mode_name(), "BINARY");
    text.set_file_mode(nullptr);
    EXPECT_STREQ(text.file_mode_name(), "BINARY");
    EXPECT_EQ(text.save(), -1);
}

TEST_F(DaxTextFileTest, ANameIsNeededForAFile)
{
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        view.messages.clear();
        EXPECT_EQ(text.set_filename(name), -1);
        EXPECT_EQ(view.messages, (std::vector<std::pair<int, std::string>>{{DaxText::NoFileName, "???"}}));
        EXPECT_EQ(text.file_name(), nullptr);
        view.messages.clear();
        EXPECT_EQ(text.read_file(name), -1);
        EXPECT_EQ(view.messages, (std::vector<std::pair<int, std::string>>{{DaxText::NoFileName, "???"}}));
        EXPECT_EQ(text.file_name(), nullptr);
    }
    // The new name shows at once in the first row.
    text.render();
    ASSERT_EQ(text.set_filename("shown.c"), 0);
    text.render();
    EXPECT_NE(view.row(0).find("[shown.c]"), std::string::npos) << view.row(0);
    // write_file writes the line being edited too, and wants a path.
    load("a\nb\n");
    text.cursor_line(2);
    ASSERT_EQ(text.insert_string("X", false), 0);
    ASSERT_EQ(text.write_file(path("w.txt").toLocal8Bit().constData()), 0);
    EXPECT_EQ(saved("w.txt"), "Xa\nb\n");
    EXPECT_EQ(text.write_file(nullptr), -1);
}

TEST_F(DaxTextFileTest, ReadingLeavesNoFileOpen)
{
    write(path("f.txt"), "a\nb");
    const int before = vyr_test::open_descriptors();
    for (int i = 0; i < 5; ++i) {
        DaxText read;
        ASSERT_EQ(read.read_file(path("f.txt").toLocal8Bit().constData()), 0);
        ASSERT_EQ(read.reload(), 0);
    }
    EXPECT_EQ(vyr_test::open_descriptors(), before);
}

TEST_F(DaxTextFileTest, BackupsFollowTheModeAndANewFileHasNone)
{
    struct Case
    {
        const char *mode, *place;
        const char *backup; // below the case's folder; none when null
    };
    const Case cases[] = {
        {"off", "bak", nullptr},          {nullptr, nullptr, nullptr},        {"ext", nullptr, "f.txt.bak"},
        {"ext", "old", "f.txt.old"},      {"subdir", nullptr, "backup/f.txt"}, {"subdir", "kept", "kept/f.txt"},
        {"subdir", "", "backup/f.txt"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "(none)") + " " + (c.place ? c.place : "(none)"));
        const QString folder = path(std::to_string(++n).c_str());
        ASSERT_TRUE(QDir().mkpath(folder));
        write(folder + "/f.txt", "old\n");
        DaxText saved_text;
        saved_text.set_backup_mode(c.mode, c.place);
        EXPECT_EQ(saved_text.backup_enabled(), c.backup != nullptr);
        ASSERT_EQ(saved_text.read_file((folder + "/f.txt").toLocal8Bit().constData()), 0);
        saved_text.cursor_line(2);
        saved_text.insert_string("new ", false);
        ASSERT_EQ(saved_text.save(), 0);
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        QStringList names;
        while (files.hasNext())
            names << QDir(folder).relativeFilePath(files.next());
        names.sort();
        QStringList expected{"f.txt"};
        if (c.backup)
            expected << c.backup;
        expected.sort();
        EXPECT_EQ(names, expected);
        if (c.backup) {
            EXPECT_EQ(read_file(folder + "/" + c.backup), "old\n");
        }
    }

    // A file new in this session has no earlier version: its second save
    // does not back up its first, and an older backup of the name stays.
    write(path("n.txt.bak"), "older\n");
    DaxText fresh;
    RecordingView shown{40, 10};
    fresh.attach_display(&shown);
    fresh.set_backup_mode("ext", "");
    ASSERT_EQ(fresh.read_file(path("n.txt").toLocal8Bit().constData()), 0);
    fresh.cursor_line(1);
    fresh.insert_lines(1, "one", false);
    ASSERT_EQ(fresh.save(), 0);
    fresh.cursor_line(2);
    fresh.insert_string("first ", false);
    ASSERT_EQ(fresh.save(), 0);
    EXPECT_EQ(saved("n.txt"), "first one\n");
    EXPECT_EQ(saved("n.txt.bak"), "older\n");
    for (const auto &message : shown.messages)
        EXPECT_NE(message.first, DaxText::NoBackup) << message.second;
}

TEST_F(DaxTextFileTest, AnOwnSaveIsNoChangeBehindTheText)
{
    load("a\n");
    EXPECT_FALSE(text.file_changed_since_read());
    text.cursor_line(2);
    text.insert_string("b", false);
    ASSERT_EQ(text.save(), 0);
    EXPECT_FALSE(text.file_changed_since_read());
    EXPECT_FALSE(text.file_changed_on_disk());
    write(path("f.txt"), "another text\n");
    EXPECT_TRUE(text.file_changed_since_read());
}

// A save that fails has looked at the file as it found it: the change behind
// the text that the save was to overwrite (the window asks before saving
// over it) is not reported once more as a change on the disc. The file still
// differs from what was read or saved here.
TEST_F(DaxTextFileTest, AFailedSaveTakesTheFileAsItFoundIt)
{
    load("a\n");
    write(path("f.txt"), "another program's text\n");
    const std::string seen = vyr_test::in_child([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, RLIM_INFINITY}; // the disc is full after 16 bytes
        setrlimit(RLIMIT_FSIZE, &limit);
        text.cursor_line(2);
        text.insert_lines(10, "a line that will not fit", true);
        std::string answer = text.save() == -1 ? "failed" : "saved";
        answer += text.file_changed_on_disk() ? ", changed on the disc" : ", as found";
        answer += text.file_changed_since_read() ? ", changed since read" : ", as read";
        return answer;
    });
    EXPECT_EQ(seen, "failed, as found, changed since read");
    EXPECT_EQ(saved(), "another program's text\n");
}

// A TAB's fill folds back by the columns the line shows: checked against a
// count of every byte's cells over the whole piece, on seeded random pieces
// of lines (blanks, TABs, marks, wide characters and flags, a Latin-1 byte)
// as they come and with the fills a read gives them, from several columns
// and at several tab widths.
TEST_F(DaxTextFileTest, FoldedFillsCountTheColumnsTheLineShows)
{
    auto counted_fold = [](const std::string &stored, int first_column, int tab_width) {
        const int length = int(stored.size());
        const bool utf8 = dax_valid_utf8(stored.data(), length);
        const std::vector<unsigned char> cells = dax_byte_cells(stored.data(), length, utf8);
        std::string bytes;
        int column = first_column;
        for (int i = 0; i < length; column += cells[size_t(i)], ++i) {
            if (stored[size_t(i)] != '\t') {
                bytes += stored[size_t(i)];
                continue;
            }
            const int stop = std::min(i + 1 + dax_tab_fill(column, tab_width), length);
            bool blank = true;
            for (int k = i + 1; blank && k < stop; ++k)
                blank = stored[size_t(k)] == ' ' || stored[size_t(k)] == '\t';
            bytes += blank ? '\t' : ' ';
            if (blank) {
                column += stop - 1 - i;
                i = stop - 1;
            }
        }
        return bytes;
    };
    const char *const pieces[] = {
        "a", " ", " ", "\t", "\t", "\xCC\x81", "\xE4\xB8\xAD", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xE9"};
    std::mt19937 random(136);
    for (int round = 0; round < 3000; ++round) {
        const int count = int(random() % 14);
        const bool latin1 = random() % 8 == 0;
        std::string raw;
        for (int i = 0; i < count; ++i)
            raw += pieces[random() % (latin1 ? 9 : 8)];
        const int first_column = 1 + int(random() % 12);
        const int tab_width = 1 + int(random() % 9);
        text.set_tab_width(tab_width);
        for (const std::string &stored : {raw, text.stored_text(raw.data(), int(raw.size()), first_column)}) {
            SCOPED_TRACE(testing::PrintToString(stored) + " from column " + std::to_string(first_column) +
                         ", TABs of " + std::to_string(tab_width));
            const std::string folded = counted_fold(stored, first_column, tab_width);
            ASSERT_EQ(text.file_text(stored.data(), int(stored.size()), first_column), folded);
            // A piece of a longer line counts on its own: a blank before it joins nothing of it.
            const std::string behind_blank = " " + stored;
            ASSERT_EQ(text.file_text(behind_blank.data() + 1, int(stored.size()), first_column), folded);
        }
    }
}

// A save builds the file's bytes whole before it writes any. A text that
// leaves no memory for them is not saved: the answer is -1, the user is
// told, the file and the text stay as they were, and a save once memory is
// back writes the text, its long line's TAB fills folded.
TEST_F(DaxTextFileTest, ASaveWithNoMemoryForTheFileLeavesItAsItWas)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    write(path("f.txt"), "old\n");
    const QByteArray name = QFile::encodeName(path("f.txt"));
    const std::string answer = vyr_test::in_child([&] {
        // Longer than what the heap holds free, built in place and kept:
        // no memory freed before can take the file's bytes.
        const size_t wide = vyr_test::beyond_free_heap(8u << 20);
        std::string line;
        line.reserve(wide + 16);
        line.append("\t       ").append(wide, 'w').append("\t       x");
        DaxText long_text;
        RecordingView seen{40, 10};
        dax_test::fill(long_text, {"a"});
        long_text.link_new_line(long_text.first_line()->next, line.data(), int(line.size()));
        long_text.set_filename(name.constData());
        // The file under that name, which the text did not read, is to be written over.
        long_text.file_changed_since_read();
        long_text.accept_file_on_disk();
        long_text.attach_display(&seen);
        long_text.set_insert_mode(true);
        long_text.cursor_line(2);
        long_text.insert_string("b", false);
        long_text.cursor_line(1);
        seen.messages.reserve(64);
        if (!vyr_test::limit_memory_to_current_and(2u << 20))
            return std::string("no limit on the memory");
        const int refused = long_text.save();
        vyr_test::lift_memory_limit();
        const bool told = std::any_of(seen.messages.begin(), seen.messages.end(),
                                      [](const auto &message) { return message.first == DaxText::MemoryExhausted; });
        std::string answer = std::to_string(refused) + (told ? ", told, " : ", not told, ");
        answer += read_file(path("f.txt")) == "old\n" ? "file as it was" : "file changed";
        answer += long_text.modified() ? ", modified" : ", unmodified";
        const int saved = long_text.save();
        // The file read back in pieces, so that no copy of it needs memory.
        std::string start(12, '\0'), end(6, '\0');
        struct stat facts = {};
        if (std::FILE *file = std::fopen(name.constData(), "rb")) {
            start.resize(std::fread(&start[0], 1, start.size(), file));
            std::fseek(file, -long(end.size()), SEEK_END);
            end.resize(std::fread(&end[0], 1, end.size(), file));
            std::fclose(file);
        }
        stat(name.constData(), &facts);
        const bool whole = start == "ba\n\twwwwwwww" && end == "www\tx\n" &&
            size_t(facts.st_size) == std::string("ba\n\t\tx\n").size() + wide;
        return answer + "; saved " + std::to_string(saved) + (whole ? ", whole" : ", not whole");
    });
    EXPECT_EQ(answer, "-1, told, file as it was, modified; saved 0, whole");
}

// clear() leaves a fresh text: nothing of what the old one was read as or
// went through stays.
TEST_F(DaxTextFileTest, ClearLeavesAFreshText)
{
    text.set_tab_width(4);
    std::string lines(std::string("caf\xe9\t\0\n", 7));
    for (int i = 0; i < 30; ++i)
        lines += "n\n";
    load(lines);
    ASSERT_FALSE(text.is_utf8());
    ASSERT_EQ(text.blanked_nuls(), 1);
    text.set_block(1, 2, 2, 2);
    text.cursor_line(20);
    text.window_top(15, false);
    text.save_window_origin();
    text.cursor_column(2);
    text.set_match(3, 1, 1);
    ASSERT_EQ(text.insert_string("x", false), 0); // the line is being edited
    text.set_read_only(true);

    EXPECT_EQ(text.clear(), 0);
    EXPECT_EQ(text.line_count(), 1);
    EXPECT_EQ(text.tab_width(), 8);
    EXPECT_TRUE(text.is_utf8());
    EXPECT_EQ(text.blanked_nuls(), 0);
    EXPECT_FALSE(text.has_block());
    EXPECT_FALSE(text.modified());
    EXPECT_FALSE(text.read_only());
    EXPECT_EQ(text.match_line(), 0);
    EXPECT_EQ(std::make_pair(text.cursor_line(), text.cursor_column()), std::make_pair(1, 1));
    EXPECT_EQ(std::make_pair(text.window_top(), text.window_left()), std::make_pair(1, 1));
    EXPECT_EQ(text.undo(), 0);
    ASSERT_EQ(text.insert_lines(1, "new", false), 0);
    EXPECT_EQ(dax_test::contents(text), "new\n");
    text.cursor_line(1);
    EXPECT_FALSE(text.search(0, "caf"));

    // A scroll of the new text keeps its own origin to go back to.
    text.insert_lines(30, "more", false);
    text.cursor_line(1);
    text.save_window_origin();
    text.window_top(20, false);
    EXPECT_TRUE(text.restore_window_origin());
    EXPECT_EQ(text.window_top(), 1);
}

// A cleared text shows at once that it is empty, and ends its lines as a
// new text does, whatever the file read before it did.
TEST_F(DaxTextFileTest, AClearedTextShowsNoLineAndEndsItsLast)
{
    load("x");
    text.render();
    ASSERT_EQ(view.row(1).substr(0, 2), "x ");
    EXPECT_EQ(text.clear(), 0);
    text.render();
    EXPECT_EQ(view.row(1).substr(0, 3), "===") << view.row(1);
    text.insert_lines(1, "y", false);
    ASSERT_EQ(text.set_filename(path("c.txt").toLocal8Bit().constData()), 0);
    ASSERT_EQ(text.save(), 0);
    EXPECT_EQ(saved("c.txt"), "y\n");
}

TEST_F(DaxTextFileTest, ReloadRestoresThePlaceWhileItIsThere)
{
    struct Case
    {
        const char *what;
        std::string before, after;
        int line, top;               // cursor line and window top before the reload
        int line_after, top_after;   // after it
    };
    const Case cases[] = {
        {"same count, on the last line", "1\n2\n3\n", "one\ntwo\nthree\n", 4, 4, 4, 4},
        {"fewer lines, the window still in them", "1\n2\n3\n4\n5\n6\n", "1\n2\n3\n", 6, 2, 4, 2},
        {"fewer lines, cursor and window behind them", "1\n2\n3\n4\n5\n6\n", "1\n2\n", 6, 5, 1, 1},
        {"fewer lines, cursor and window at the new count", "1\n2\n3\n4\n5\n6\n", "1\n2\n", 3, 3, 1, 1},
        {"fewer lines, the window scrolled behind them off the cursor", "1\n2\n3\n4\n5\n6\n", "1\n2\n3\n", 2, 6, 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        load(c.before);
        text.window_top(c.top, false);
        text.cursor_line(c.line);
        ASSERT_EQ(std::make_pair(text.cursor_line(), text.window_top()), std::make_pair(c.line, c.top));
        write(path("f.txt"), c.after);
        ASSERT_EQ(text.reload(), 0);
        EXPECT_EQ(dax_test::contents(text), c.after);
        EXPECT_EQ(std::make_pair(text.cursor_line(), text.window_top()), std::make_pair(c.line_after, c.top_after));
    }

    // The window scrolled to the right stays where it was.
    load(std::string(100, 'w') + "\n");
    text.cursor_line(2);
    text.window_left(45, false);
    text.cursor_column(50);
    ASSERT_EQ(text.reload(), 0);
    EXPECT_EQ(std::make_pair(text.cursor_column(), text.window_left()), std::make_pair(50, 45));
}

} // namespace
