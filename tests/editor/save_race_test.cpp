// dax's saves of another user's file, as root, while that user swaps names
// in his own folder: the text is read, nobody's name or folder becomes a
// link to root's own, and the save (with its backup) must leave root's
// files untouched. Also the files a save must not leak (an access list)
// and the named pipes dax must not hang on.

#include "recording_view.h"
#include "text_support.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "settings/file_descriptor.h"
#include "tests/common/child_process.h"
#include "tests/common/eventually.h"
#include "tests/common/race_folder.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

using vyr_test::kNobody;

class DaxSaveRaceTest : public dax_test::EditorTest, protected vyr_test::RaceFolder
{
protected:
    DaxSaveRaceTest() : RaceFolder(300) {}

    void SetUp() override
    {
        DaxSyntaxRegistry::build();
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(name("").constData(), 0755), 0);
        ASSERT_TRUE(QDir(dir.path()).mkpath("home/etc") && QDir(dir.path()).mkpath("rootonly") &&
                    QDir(dir.path()).mkpath("state"));
        qputenv("XDG_STATE_HOME", name("state"));
    }

    // The folders and files of nobody's (when root runs the tests) and of
    // root's alone.
    void set_up_owners()
    {
        ASSERT_EQ(chown(name("home").constData(), kNobody, kNobody), 0);
        ASSERT_EQ(chown(name("home/etc").constData(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(name("rootonly").constData(), 0700), 0);
        make_file("home/etc/evil.conf", "nobody's text\n", 0644, kNobody, kNobody);
        make_file("rootonly/secret", "root's secret\n", 0600, 0, 0);
    }

    // Puts a symbolic link of nobody's to `target` in the place of
    // `relative` at once (the old entry kept as `relative`.old), as nobody's
    // renames would.
    void swap_for_link(const QString &relative, const QString &target) const
    {
        ASSERT_EQ(rename(name(relative).constData(), name(relative + ".old").constData()), 0);
        ASSERT_EQ(symlink(name(target).constData(), name(relative).constData()), 0);
        ASSERT_EQ(lchown(name(relative).constData(), kNobody, kNobody), 0);
    }

    QStringList root_only_entries() const
    {
        QStringList found;
        QDirIterator entries(dir.filePath("rootonly"), QDir::AllEntries | QDir::Hidden | QDir::System |
                                 QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (entries.hasNext())
            found << QDir(dir.filePath("rootonly")).relativeFilePath(entries.next());
        found.sort();
        return found;
    }

    void read_and_edit(DaxText &text, const QString &relative)
    {
        ASSERT_EQ(text.read_file(name(relative).constData()), 0);
        text.cursor_line(1);
        text.insert_lines(1, "root's line", false);
    }
};

// The name of the file, or its folder, made a link to root's since the text
// was read: the save writes nothing, and says the file changed on disk, or
// that nobody's link is not followed.
TEST_F(DaxSaveRaceTest, ANameOrFolderSwappedSinceTheReadIsNotWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the other user's swaps need root to save and nobody to own the names";
    struct Case
    {
        const char *what;
        const char *swapped, *to;
        int result;
        QString reason;
    };
    const QString refused = "Another user's symbolic link to \"" + dir.filePath("rootonly") +
        "\" leads to no file of that user's: not followed";
    const Case cases[] = {
        {"the file made a link to root's file", "home/etc/evil.conf", "rootonly/secret", kSaveChangedOnDisk,
         "The file has changed on disk since it was read"},
        {"the folder made a link to root's folder", "home/etc", "rootonly", -1, refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_up_owners();
        DaxText text;
        read_and_edit(text, "home/etc/evil.conf");
        swap_for_link(c.swapped, c.to);
        EXPECT_EQ(text.save(), c.result);
        EXPECT_EQ(text.write_error(), c.reason);
        EXPECT_EQ(contents("rootonly/secret"), "root's secret\n");
        EXPECT_EQ(root_only_entries(), QStringList{"secret"});
        ::unlink(name(c.swapped).constData());
        ::rename(name(QString(c.swapped) + ".old").constData(), name(c.swapped).constData());
    }
}

// The backup, with the file's folder swapped for a link to root's folder
// once the save held the file: each backup mode keeps the copy in the
// folder the save opened, or makes none; root's folder gets nothing.
TEST_F(DaxSaveRaceTest, ABackupGoesWhereTheSaveHoldsTheFileThoughItsFolderIsSwapped)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the other user's swaps need root to save and nobody to own the names";
    struct Case
    {
        const char *mode, *place;
        const char *backup; // below home/etc.old, where the save's folder went
    };
    const Case cases[] = {
        {"ext", "bak", "evil.conf.bak"},
        {"subdir", "backup", "backup/evil.conf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        set_up_owners();
        DaxText text;
        text.set_backup_mode(c.mode, c.place);
        read_and_edit(text, "home/etc/evil.conf");
        bool swapped = false;
        swap_at = [&](const char *point) {
            if (!swapped && std::string(point) == "backup") {
                swapped = true;
                swap_for_link("home/etc", "rootonly");
            }
        };
        EXPECT_EQ(text.save(), 0) << text.write_error().toStdString();
        swap_at = nullptr;
        EXPECT_TRUE(swapped);
        EXPECT_EQ(root_only_entries(), QStringList{"secret"});
        EXPECT_EQ(contents("rootonly/secret"), "root's secret\n");
        EXPECT_EQ(contents(QString("home/etc.old/") + c.backup), "nobody's text\n");
        EXPECT_EQ(contents("home/etc.old/evil.conf"), "root's line\nnobody's text\n");
        ::unlink(name("home/etc").constData());
        QDir(dir.filePath("home/etc.old")).removeRecursively();
        QDir(dir.path()).mkpath("home/etc");
    }
}

// A file whose access list denies nobody what its group lets him read
// (root:nogroup 0640, nobody in nogroup): after a save, and in its backup,
// nobody still reads nothing, and the list is the same.
TEST_F(DaxSaveRaceTest, ASaveAndItsBackupKeepTheFilesAccessList)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "reading as nobody needs root";
    make_file("home/etc/secret.conf", "hidden\n", 0640, 0, kNobody);
    // The access list as its extended attribute holds it: user::rw-,
    // user:nobody:---, group::r--, mask::r--, other::---.
    struct Entry
    {
        uint16_t tag, permissions;
        uint32_t id;
    };
    struct
    {
        uint32_t version = 2;
        Entry entries[5] = {{0x01, 6, uint32_t(-1)}, {0x02, 0, kNobody}, {0x04, 4, uint32_t(-1)},
                            {0x10, 4, uint32_t(-1)}, {0x20, 0, uint32_t(-1)}};
    } acl;
    const char *const list = "system.posix_acl_access";
    if (setxattr(name("home/etc/secret.conf").constData(), list, &acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "the test's file system keeps no access list";
    ASSERT_EQ(setxattr(name("home/etc/secret.conf").constData(), "user.origin", "kept", 4, 0), 0);
    const auto nobody_reads = [&](const QString &relative) {
        return vyr_test::in_child([&] {
            if (!vyr_test::become_nobody())
                return std::string("no change to nobody");
            const int fd = ::open(name(relative).constData(), O_RDONLY | O_CLOEXEC);
            return std::string(fd >= 0 ? "read" : std::strerror(errno));
        });
    };
    ASSERT_EQ(nobody_reads("home/etc/secret.conf"), "Permission denied");
    DaxText text;
    text.set_backup_mode("ext", "bak");
    read_and_edit(text, "home/etc/secret.conf");
    ASSERT_EQ(text.save(), 0) << text.write_error().toStdString();
    EXPECT_EQ(contents("home/etc/secret.conf"), "root's line\nhidden\n");
    for (const char *file : {"home/etc/secret.conf", "home/etc/secret.conf.bak"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(nobody_reads(file), "Permission denied");
        char value[256];
        const ssize_t size = getxattr(name(file).constData(), list, value, sizeof value);
        ASSERT_EQ(size, ssize_t(sizeof acl));
        EXPECT_EQ(std::memcmp(value, &acl, sizeof acl), 0);
        EXPECT_EQ(getxattr(name(file).constData(), "user.origin", value, sizeof value), 4);
    }
}

// A folder whose default access list lets nobody read what is made in it
// holds root's file (root:root 0640) that has no list of its own: the new
// file a save makes there, and the backup, get no list either, and nobody
// reads neither.
TEST_F(DaxSaveRaceTest, ASaveAndItsBackupTakeNoDefaultAccessListOfTheirFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "reading as nobody needs root";
    // user::rwx, user:nobody:rw-, group::r-x, mask::rwx, other::---.
    struct Entry
    {
        uint16_t tag, permissions;
        uint32_t id;
    };
    struct
    {
        uint32_t version = 2;
        Entry entries[5] = {{0x01, 7, uint32_t(-1)}, {0x02, 6, kNobody}, {0x04, 5, uint32_t(-1)},
                            {0x10, 7, uint32_t(-1)}, {0x20, 0, uint32_t(-1)}};
    } acl;
    make_file("home/etc/plain.conf", "hidden\n", 0640, 0, 0);
    if (setxattr(name("home/etc").constData(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "the test's file system keeps no access list";
    const auto nobody_reads = [&](const QString &relative) {
        return vyr_test::in_child([&] {
            if (!vyr_test::become_nobody())
                return std::string("no change to nobody");
            const int fd = ::open(name(relative).constData(), O_RDONLY | O_CLOEXEC);
            return std::string(fd >= 0 ? "read" : std::strerror(errno));
        });
    };
    ASSERT_EQ(nobody_reads("home/etc/plain.conf"), "Permission denied");
    DaxText text;
    text.set_backup_mode("ext", "bak");
    read_and_edit(text, "home/etc/plain.conf");
    ASSERT_EQ(text.save(), 0) << text.write_error().toStdString();
    EXPECT_EQ(contents("home/etc/plain.conf"), "root's line\nhidden\n");
    for (const char *file : {"home/etc/plain.conf", "home/etc/plain.conf.bak"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(nobody_reads(file), "Permission denied");
        char value[256];
        EXPECT_LT(getxattr(name(file).constData(), "system.posix_acl_access", value, sizeof value), 0);
    }
}

// A name is read as it was looked at: a link is followed to its file, and
// a file swapped for a link (to root's file) between the look and the open
// is not followed: the read finds no file and shows nothing of the target.
TEST_F(DaxSaveRaceTest, ALinkIsFollowedOnlyWhereTheNameWasOne)
{
    make_file("rootonly/secret", "root's secret\n", 0600, geteuid(), getegid());
    make_file("home/plain.txt", "plain\n", 0644, geteuid(), getegid());
    ASSERT_EQ(symlink(name("home/plain.txt").constData(), name("home/link.txt").constData()), 0);
    DaxText through_link;
    ASSERT_EQ(through_link.read_file(name("home/link.txt").constData()), 0);
    EXPECT_EQ(dax_test::contents(through_link), "plain\n");

    swap_at = [this](const char *point) {
        if (std::strcmp(point, "read") != 0)
            return;
        ASSERT_EQ(rename(name("home/plain.txt").constData(), name("home/plain.old").constData()), 0);
        ASSERT_EQ(symlink(name("rootonly/secret").constData(), name("home/plain.txt").constData()), 0);
    };
    DaxText swapped;
    RecordingView seen{40, 10};
    swapped.attach_display(&seen);
    EXPECT_EQ(swapped.read_file(name("home/plain.txt").constData()), 0);
    swap_at = nullptr;
    EXPECT_EQ(dax_test::contents(swapped), "");
    ASSERT_FALSE(seen.messages.empty());
    EXPECT_EQ(seen.messages.back(), std::make_pair(DaxText::FileNotFound, std::string(name("home/plain.txt"))));
}

// A named pipe that no program writes, opened as a text (dax p, File >
// Load): the read gives up after its bound and says why; dax lives on.
TEST_F(DaxSaveRaceTest, APipeNoProgramWritesIsGivenUpWithAWord)
{
    ASSERT_EQ(mkfifo(name("home/pipe").constData(), 0644), 0);
    const auto answer = std::make_shared<std::promise<int>>();
    std::future<int> read = answer->get_future();
    const QByteArray pipe = name("home/pipe");
    // On a thread of its own, left behind where it hangs.
    auto *reader = new DaxText;
    auto *seen = new RecordingView{40, 10};
    reader->attach_display(seen);
    std::thread([answer, pipe, reader] { answer->set_value(reader->read_file(pipe.constData())); }).detach();
    ASSERT_EQ(read.wait_for(vyr_test::patience), std::future_status::ready);
    EXPECT_EQ(read.get(), DaxText::kStreamGivenUp);
    EXPECT_EQ(seen->messages.back(), std::make_pair(DaxText::NoPipeWriter, std::string(pipe.constData())));
    delete reader;
    delete seen;
}

// The clock of the reads of a pipe or a device below: still until the
// source has given what it will give (a busy machine's writer is never
// outwaited), then a second a look at it.
std::atomic<bool> source_settled{false};
std::atomic<int64_t> looks_since_settled{0};
int64_t second_a_look_once_settled()
{
    return source_settled ? ++looks_since_settled * 1000 : 0;
}

// Opens and closes the terminal of each terminal controller this process
// holds open (as /dev/ptmx): a read of the controller then fails (EIO).
void close_terminals_of_open_controllers()
{
    for (const QString &fd : QDir("/proc/self/fd").entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
        if (::readlink(link.constData(), target, sizeof target - 1) <= 0 || std::strcmp(target, "/dev/ptmx") != 0)
            continue;
        if (::unlockpt(fd.toInt()) != 0)
            continue;
        const int terminal = ::ioctl(fd.toInt(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal >= 0)
            ::close(terminal);
    }
}

// A pipe or a device given up on says why, by what it is and what it gave:
// only a named pipe that gave no byte in its wait has no writer; a silent
// terminal, a pipe that stopped, or one the user gave up (the window
// closed) before its first byte went unended; a device whose read fails (a
// terminal controller whose terminal closed) failed the read. The text
// stays as it was.
TEST_F(DaxSaveRaceTest, APipeOrADeviceGivenUpSaysWhy)
{
    set_pipe_clock(second_a_look_once_settled);
    struct Restore
    {
        ~Restore() { set_pipe_clock(nullptr); }
    } restore;
    enum Source { Fifo, Terminal, Controller };
    struct Case
    {
        const char *what;
        Source source;
        std::string given;  // written before the source goes silent (held open)
        bool user_gives_up; // the stream answer gives the read up at once
        int said;
        size_t bytes;
    };
    const Case cases[] = {
        {"a pipe nobody opened", Fifo, "", false, DaxText::NoPipeWriter, 0},
        {"a pipe that stopped", Fifo, "ab", false, DaxText::StreamUnended, 2},
        {"a pipe given up before its first byte", Fifo, "", true, DaxText::StreamUnended, 0},
        {"a silent terminal", Terminal, "", false, DaxText::StreamUnended, 0},
        {"a terminal that stopped", Terminal, "ab\n", false, DaxText::StreamUnended, 3},
        {"a controller whose terminal closed", Controller, "", false, DaxText::ReadFailed, 0},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A source that gives nothing is settled from the start; the clock
        // stands still where only the user ends the read.
        source_settled = c.given.empty() && !c.user_gives_up;
        looks_since_settled = 0;
        QByteArray path;
        int controller = -1, terminal = -1;
        std::thread writer;
        std::promise<void> silence_ends;
        if (c.source == Terminal) {
            char device[256] = {};
            ASSERT_EQ(::openpty(&controller, &terminal, device, nullptr, nullptr), 0);
            path = device;
            ASSERT_EQ(::write(controller, c.given.data(), c.given.size()), ssize_t(c.given.size()));
            source_settled = !c.user_gives_up;
        } else if (c.source == Controller) {
            // The clock stands still: only the read's failure ends it.
            path = "/dev/ptmx";
            source_settled = false;
        } else {
            path = name("home/fifo" + QString::number(row++));
            ASSERT_EQ(mkfifo(path.constData(), 0644), 0);
            if (!c.given.empty())
                writer = std::thread([&c, path, silent = silence_ends.get_future()] {
                    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
                    EXPECT_EQ(::write(fd, c.given.data(), c.given.size()), ssize_t(c.given.size()));
                    source_settled = true;
                    silent.wait();
                    ::close(fd);
                });
        }
        DaxText text;
        RecordingView seen{40, 10};
        text.attach_display(&seen);
        if (c.user_gives_up)
            text.set_stream_answer([] { return false; });
        // The controller the read opened loses its terminal while the read waits.
        if (c.source == Controller)
            text.set_stream_answer([] {
                close_terminals_of_open_controllers();
                return true;
            });
        EXPECT_EQ(text.read_file(path.constData()), DaxText::kStreamGivenUp);
        silence_ends.set_value();
        if (writer.joinable())
            writer.join();
        if (controller >= 0) {
            ::close(terminal);
            ::close(controller);
        }
        ASSERT_FALSE(seen.messages.empty());
        EXPECT_EQ(seen.messages.back(), std::make_pair(c.said, std::string(path.constData())));
        EXPECT_EQ(text.given_up_stream().bytes, c.bytes);
        EXPECT_EQ(text.line_count(), 1);
        EXPECT_EQ(dax_test::contents(text), "");
    }
}

// A named pipe read whole: the writes that gave its bytes are no change on
// disk, which would ask to read the pipe again (and take the keys typed).
TEST_F(DaxSaveRaceTest, APipesOwnWritesAreNoChangeOnDisk)
{
    ASSERT_EQ(mkfifo(name("home/given").constData(), 0644), 0);
    const QByteArray pipe = name("home/given");
    std::thread writer([&] {
        const int fd = ::open(pipe.constData(), O_WRONLY | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // after the reader has looked at the pipe
        const std::string line = "from pipe\n";
        EXPECT_EQ(::write(fd, line.data(), line.size()), ssize_t(line.size()));
        ::close(fd);
    });
    DaxText text;
    EXPECT_EQ(text.read_file(pipe.constData()), 0);
    writer.join();
    EXPECT_EQ(dax_test::contents(text), "from pipe\n");
    EXPECT_FALSE(text.file_changed_on_disk());
}

// A named pipe that a program writes without end: the read gives up once
// the pipe gave more than its bound, says so and leaves the text as it
// was, in a process that has room for little more than three bounds; in
// one that has room for less than a bound, it gives up when the memory
// runs out, saying that.
TEST_F(DaxSaveRaceTest, APipeWrittenWithoutEndIsGivenUpAtItsBound)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not return null when memory runs out";
#endif
    const struct
    {
        const char *what;
        rlim_t room;
        int said;
    } cases[] = {
        {"room for three bounds", 3 * DaxText::kStreamLimit + (64u << 20), DaxText::StreamTooLong},
        {"room for a sixteenth of a bound", DaxText::kStreamLimit / 16, DaxText::MemoryExhausted},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray pipe = name("home/endless" + QString::number(row++));
        ASSERT_EQ(mkfifo(pipe.constData(), 0644), 0);
        const std::string answer = vyr_test::in_child([&] {
            signal(SIGPIPE, SIG_IGN); // the writer learns of the reader's end by EPIPE
            std::thread writer([&] {
                const int fd = ::open(pipe.constData(), O_WRONLY | O_CLOEXEC);
                const std::string line = std::string(4095, 'x') + "\n";
                while (fd >= 0 && ::write(fd, line.data(), line.size()) > 0) {
                }
                ::close(fd);
            });
            DaxText text;
            RecordingView seen{40, 10};
            text.attach_display(&seen);
            if (!vyr_test::limit_memory_to_current_and(c.room))
                return std::string("no limit on the memory");
            const int result = text.read_file(pipe.constData());
            vyr_test::lift_memory_limit();
            writer.join();
            return std::to_string(result) + ", message " + std::to_string(seen.messages.back().first) + ", lines " +
                std::to_string(text.line_count());
        });
        EXPECT_EQ(answer, std::to_string(DaxText::kStreamGivenUp) + ", message " + std::to_string(c.said) +
                              ", lines 1");
    }
}

} // namespace
