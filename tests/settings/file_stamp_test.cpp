#include "settings/file_stamp.h"
#include "settings/file_descriptor.h"
#include "settings/save_file.h"
#include "child_process.h"
#include "tests/common/eventually.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <functional>
#include <future>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

class FileStampTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    static void write_bytes(const QString &file_name, const std::string &bytes)
    {
        QFile file(file_name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }

    static timespec modified(const QString &file_name)
    {
        struct stat facts
        {};
        EXPECT_EQ(stat(QFile::encodeName(file_name).constData(), &facts), 0);
        return facts.st_mtim;
    }

    static void set_modified(const QString &file_name, timespec when)
    {
        const timespec times[2] = {{0, UTIME_OMIT}, when};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(file_name).constData(), times, 0), 0);
    }

    // An hour back: far past the time step of any file system, so the stamp
    // holds the file's facts alone.
    static timespec an_hour_ago()
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return {now.tv_sec - 3600, 123456789};
    }

    QTemporaryDir dir;
};

// The bytes this process has read so far, through any call.
long long bytes_read_by_process()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// A save over the file as it was read refuses it once another program wrote
// it in place (an editor that keeps the file's number, "printf > file"):
// whether its size, its time or, within the same time, its bytes alone tell
// it. The file keeps the other program's bytes.
TEST_F(FileStampTest, ASaveOverWhatWasReadRefusesAWriteInPlaceSinceTheRead)
{
    const QString file = path("Vyr.conf");
    struct Case
    {
        const char *what;
        std::string other; // what the other program writes; empty: nothing
        bool same_time;    // its write keeps the file's time
        bool long_ago;     // the file was written an hour before the read
    };
    const Case cases[] = {
        {"nothing written", "", false, false},
        {"another size", "[V1]\nEditor=4\n", false, true},
        {"the same size at another time", "[V1]\nA=2\n", false, true},
        {"the same size within the same time", "[V1]\nA=2\n", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file);
        write_bytes(file, "[V1]\nA=1\n");
        if (c.long_ago)
            set_modified(file, an_hour_ago());
        const timespec read_time = modified(file);
        const FileStamp read = FileStamp::of(file);
        if (!c.other.empty()) {
            write_bytes(file, c.other);
            if (c.same_time)
                set_modified(file, read_time);
        }
        SaveCheck check;
        check.expected = &read;
        const int result = save_file(file, "[V1]\nA=3\n", nullptr, check);
        EXPECT_EQ(result, c.other.empty() ? 0 : kSaveChangedOnDisk);
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toStdString(), c.other.empty() ? "[V1]\nA=3\n" : c.other);
    }
}

// Another program's deed on a file written an hour ago, which the stamp took
// before it: each fact of the stamp shows its own kind of change.
TEST_F(FileStampTest, ChangedInSeesEachFactOfAFileWrittenLongAgo)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &file, timespec old_time)> deed;
        bool changed;
    };
    const Case cases[] = {
        {"nothing", [](const QString &, timespec) {}, false},
        {"the same bytes again, the time put back",
         [](const QString &file, timespec old_time) {
             write_bytes(file, "abcd");
             set_modified(file, old_time);
         },
         false},
        {"a longer text, the time put back",
         [](const QString &file, timespec old_time) {
             write_bytes(file, "abcde");
             set_modified(file, old_time);
         },
         true},
        {"an emptied file, the time put back",
         [](const QString &file, timespec old_time) {
             write_bytes(file, "");
             set_modified(file, old_time);
         },
         true},
        {"the same size written now", [](const QString &file, timespec) { write_bytes(file, "ABCD"); }, true},
        {"the time alone moved a second on",
         [](const QString &file, timespec old_time) {
             set_modified(file, {old_time.tv_sec + 1, old_time.tv_nsec});
         },
         true},
        // A copy that keeps its source's time (cp -p, rsync -t, tar) renamed
        // over the file: another file under the name.
        {"a new file of the same size and time renamed over it",
         [](const QString &file, timespec old_time) {
             const QString other = file + ".new";
             write_bytes(other, "wxyz");
             set_modified(other, old_time);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
         },
         true},
        // The same file, its bytes and facts, but the name now leads there
        // through a link: a save would follow a link it was not given.
        {"the name swapped for a link to the same file",
         [](const QString &file, timespec) {
             const QByteArray real = QFile::encodeName(file + ".real"), name = QFile::encodeName(file);
             const QByteArray link = name + ".link";
             ASSERT_EQ(::link(name.constData(), real.constData()), 0);
             ASSERT_EQ(::symlink(real.constData(), link.constData()), 0);
             ASSERT_EQ(::rename(link.constData(), name.constData()), 0);
         },
         true},
        {"removed: nothing a write could lose", [](const QString &file, timespec) { ASSERT_TRUE(QFile::remove(file)); },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("old.txt");
        write_bytes(file, "abcd");
        const timespec old_time = an_hour_ago();
        set_modified(file, old_time);
        const FileStamp stamp = FileStamp::of(file);
        ASSERT_TRUE(stamp.exists());
        EXPECT_FALSE(stamp.changed_in(file));
        c.deed(file, old_time);
        EXPECT_EQ(stamp.changed_in(file), c.changed);
        QFile::remove(file);
        QFile::remove(file + ".real");
    }
}

// Reading a large file's bytes at every check (the editor checks at each
// focus) is kept for files written within the file system's time step.
TEST_F(FileStampTest, AFileWrittenLongAgoIsNotReadForItsStamp)
{
    const QString file = path("large.bin");
    const std::string bytes(4 << 20, 'x');
    write_bytes(file, bytes);
    set_modified(file, an_hour_ago());

    const long long before = bytes_read_by_process();
    ASSERT_GE(before, 0);
    const FileStamp stamp = FileStamp::of(file);
    EXPECT_FALSE(stamp.changed_in(file));
    EXPECT_LT(bytes_read_by_process() - before, 1 << 20);
    // Written again just now: the check that finds it changed has no bytes
    // of the read to compare with, and reads none.
    write_bytes(file, bytes);
    const long long rewritten = bytes_read_by_process();
    EXPECT_TRUE(stamp.changed_in(file));
    EXPECT_LT(bytes_read_by_process() - rewritten, 1 << 20);

    // Written just now, the same size, the stamp reads the file: a second
    // write within the time step could keep its size and time.
    write_bytes(file, bytes);
    const long long just_written = bytes_read_by_process();
    const FileStamp fresh = FileStamp::of(file);
    EXPECT_GE(bytes_read_by_process() - just_written, (long long)bytes.size());
    // One byte changed, the size and time kept: seen wherever it lies, at
    // either end of the file or of a piece it is read in, by the stamp of
    // its name and by that of the file open (as read or saved).
    for (const size_t at : {size_t(0), size_t(65535), size_t(65536), bytes.size() - 1}) {
        SCOPED_TRACE(at);
        std::string other = bytes;
        other[at] = 'y';
        write_bytes(file, bytes);
        const FileStamp before_change = FileStamp::of(file);
        const Descriptor opened(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
        const FileStamp open_before_change = FileStamp::of_open(opened.fd(), false);
        const timespec time = modified(file);
        write_bytes(file, other);
        set_modified(file, time);
        EXPECT_TRUE(before_change.changed_in(file));
        EXPECT_TRUE(open_before_change.changed_in(file));
    }
}

// errno is left as the last failed call set it: an earlier call that a
// signal interrupted must not make the end of a file read look like another
// interrupted read (the stamp would read the end again for good).
TEST_F(FileStampTest, AnInterruptedCallBeforeTheStampDoesNotStallItsRead)
{
    const QString file = path("fresh.txt");
    write_bytes(file, "fresh\n");
    errno = EINTR;
    const FileStamp stamp = FileStamp::of(file);
    const timespec time = modified(file);
    write_bytes(file, "fresH\n");
    set_modified(file, time);
    EXPECT_TRUE(stamp.changed_in(file));
}

// A named pipe just made has a recent time, but its bytes are no file's
// contents: reading them would wait for a writer that may never come.
TEST_F(FileStampTest, TheStampOfANamedPipeDoesNotReadIt)
{
    const QString pipe = path("pipe");
    const QByteArray name = QFile::encodeName(pipe);
    ASSERT_EQ(mkfifo(name.constData(), 0600), 0);
    struct stat facts
    {};
    ASSERT_EQ(stat(name.constData(), &facts), 0);
    auto stamped = std::async(std::launch::async, [&] {
        const FileStamp stamp = FileStamp::of(pipe);
        return stamp.exists() && stamp.same_file(facts) && !stamp.changed_in(pipe);
    });
    if (stamped.wait_for(vyr_test::patience) != std::future_status::ready) {
        ADD_FAILURE() << "the stamp waited for a writer of the pipe";
        // Lets each waiting read go: a writer comes and leaves.
        while (stamped.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            vyr_test::for_a_while(100);
        }
    }
    EXPECT_TRUE(stamped.get());
}

// A character device just made has a recent time too, but its bytes are no
// file's contents: one that never ends (as /dev/zero) would be read for good.
TEST_F(FileStampTest, TheStampOfADeviceDoesNotReadIt)
{
    const QString zero = path("zero");
    if (mknod(QFile::encodeName(zero).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
        GTEST_SKIP() << "mknod is not permitted here";
    const std::string answer = vyr_test::in_child([&] {
        alarm(10); // a read without end ends with its child
        const FileStamp stamp = FileStamp::of(zero);
        // Opened to be read as the editor reads a file: its stamp reads nothing either.
        const Descriptor opened(::open(QFile::encodeName(zero).constData(), O_RDONLY | O_CLOEXEC));
        const FileStamp of_open = FileStamp::of_open(opened.fd(), false);
        return std::string(stamp.exists() && !stamp.changed_in(zero) && of_open.exists() ? "stamped" : "no stamp");
    });
    EXPECT_EQ(answer, "stamped");
}

// A save asks the stamp whether the file and the folder it finds are the
// ones it was taken of: another disc mounted there numbers its files anew,
// so a file or folder is the same only with the same device and number. A
// stamp taken without its folder holds any folder for its own.
TEST_F(FileStampTest, TheSameFileOrFolderHasTheSameDeviceAndNumber)
{
    const QString file = path("f.txt");
    write_bytes(file, "abcd");
    struct stat file_facts
    {};
    struct stat folder_facts
    {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &file_facts), 0);
    ASSERT_EQ(stat(QFile::encodeName(dir.path()).constData(), &folder_facts), 0);
    const FileStamp stamp = FileStamp::of(file);
    const Descriptor opened(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
    const FileStamp without_folder = FileStamp::of_open(opened.fd(), false);
    // A file whose bytes are not read (a pipe) remembers its folder too.
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    const FileStamp pipe = FileStamp::of(path("pipe"));

    struct Case
    {
        const char *what;
        dev_t device_step;
        ino_t number_step;
        bool same;
    };
    const Case cases[] = {
        {"the same", 0, 0, true},
        {"another device", 1, 0, false},
        {"another number", 0, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct stat other_file = file_facts;
        struct stat other_folder = folder_facts;
        other_file.st_dev += c.device_step;
        other_file.st_ino += c.number_step;
        other_folder.st_dev += c.device_step;
        other_folder.st_ino += c.number_step;
        EXPECT_EQ(stamp.same_file(other_file), c.same);
        EXPECT_EQ(stamp.same_folder(other_folder), c.same);
        EXPECT_EQ(without_folder.same_file(other_file), c.same);
        EXPECT_TRUE(without_folder.same_folder(other_folder));
        EXPECT_EQ(pipe.same_folder(other_folder), c.same);
    }
}

// A program started with its standard input closed opens files as
// descriptor 0: a file or folder held there is stamped as at any other.
TEST_F(FileStampTest, AFileOrFolderOpenAsDescriptorZeroIsStampedAsAnyOther)
{
    const QString file = path("f.txt");
    write_bytes(file, "abcd");
    struct stat file_facts
    {};
    struct stat folder_facts
    {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &file_facts), 0);
    ASSERT_EQ(stat(QFile::encodeName(dir.path()).constData(), &folder_facts), 0);
    struct stat other_folder = folder_facts;
    other_folder.st_ino += 1;
    const std::string answer = vyr_test::in_child([&] {
        ::close(0);
        // The folder the stamp opens takes descriptor 0.
        const FileStamp of_name = FileStamp::of(file);
        std::string seen = of_name.same_folder(folder_facts) && !of_name.same_folder(other_folder)
            ? "folder remembered"
            : "folder not remembered";
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
        const FileStamp of_open = FileStamp::of_open(fd, false);
        seen += fd == 0 && of_open.same_file(file_facts) ? ", file stamped" : ", file not stamped";
        return seen;
    });
    EXPECT_EQ(answer, "folder remembered, file stamped");
}

// The name a stamp looks at, removed as it is about to open it.
QByteArray &removed_at_stamp = *new QByteArray;

// Sets every byte of the stack below its caller to `byte`, so that a
// variable of a later call that is not given a value reads as that.
__attribute__((noinline)) void fill_stack_with(unsigned char byte)
{
    volatile unsigned char bytes[64 * 1024];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = byte;
}

void remove_at_stamp(const char *point)
{
    if (std::string(point) == "stamp" && ::unlink(removed_at_stamp.constData()) == 0)
        fill_stack_with(0); // a file of no bytes
}

TEST_F(FileStampTest, NoFileGivesTheStampOfNone)
{
    EXPECT_FALSE(FileStamp::of(QString()).exists());
    EXPECT_FALSE(FileStamp::of(QString()).changed_in(QString()));
    const FileStamp none = FileStamp::of(path("later.txt"));
    EXPECT_FALSE(none.exists());
    EXPECT_FALSE(none.changed_in(path("later.txt")));
    write_bytes(path("later.txt"), "");
    EXPECT_TRUE(none.changed_in(path("later.txt")));
    EXPECT_TRUE(FileStamp::of(path("later.txt")).exists());

    // Removed between the look at its name and its open: none either.
    removed_at_stamp = QFile::encodeName(path("later.txt"));
    set_race_point_hook(remove_at_stamp);
    const FileStamp gone = FileStamp::of(path("later.txt"));
    set_race_point_hook(nullptr);
    EXPECT_FALSE(gone.exists());
}

// What the name of a file read as a stamp became since, as a later look saw
// it: the text of a link put in its place (which the question to overwrite
// names), nothing where it was a link when read. A YES replaces a link put
// in the place of a file that was read, and another user's link that leads
// to no file of that user's; a link of the user's own under a name that held
// no file read (a name the text took) is written through.
TEST_F(FileStampTest, ALinkPutUnderTheNameSinceTheReadIsNamedWithItsText)
{
    struct Case
    {
        const char *what;
        const char *read_as; // "file", "link" or "none"
        const char *link_since; // the text of the link under the name since; nullptr: a file
        uid_t link_owner;
        const char *named;
        bool replaced;
    };
    const uid_t user = geteuid();
    const Case cases[] = {
        {"a file, now a link", "file", "other.txt", user, "other.txt", true},
        {"no file, now the user's link of one character", "none", "x", user, "x", false},
        {"no file, now the user's link to a file", "none", "target.txt", user, "target.txt", false},
        {"no file, now another user's link to the user's file", "none", "target.txt", vyr_test::kNobody,
         "target.txt", true},
        {"no file, now another user's link to that user's file", "none", "nobodys.txt", vyr_test::kNobody,
         "nobodys.txt", false},
        {"a link, now another link", "link", "second.txt", user, "", false},
        {"a file, still a file", "file", nullptr, user, "", false},
    };
    write_bytes(path("target.txt"), "target");
    write_bytes(path("nobodys.txt"), "nobody's");
    if (user == 0) {
        ASSERT_EQ(chown(QFile::encodeName(path("nobodys.txt")).constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
    }
    const QString file = path("read.txt");
    const QByteArray name = QFile::encodeName(file);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link_owner != user && user != 0) {
            std::cout << "skipped: another user's link needs root\n";
            continue;
        }
        ::unlink(name.constData());
        if (std::string(c.read_as) == "file") {
            write_bytes(file, "abcd");
        } else if (std::string(c.read_as) == "link") {
            ASSERT_EQ(symlink("first.txt", name.constData()), 0);
        }
        const FileStamp read = FileStamp::of(file);
        ::unlink(name.constData());
        if (c.link_since) {
            ASSERT_EQ(symlink(c.link_since, name.constData()), 0);
            ASSERT_EQ(lchown(name.constData(), c.link_owner, c.link_owner), 0);
        } else {
            write_bytes(file, "efgh");
        }
        FileStamp seen;
        read.changed_in(file, &seen);
        EXPECT_EQ(read.link_put_since(seen).toStdString(), c.named);
        EXPECT_EQ(read.accepting(seen).replaces_link(), c.replaced);
        EXPECT_EQ(read.writes_through_link(seen), c.link_since && !c.replaced);
    }
}

// The name made a file again between the look that saw a link and the
// reading of the link's text: the stamp holds no text then (not the bytes
// that happened to lie where the text would have been read to).
TEST_F(FileStampTest, ALinkReplacedBeforeItsTextIsReadLeavesNoText)
{
    const QByteArray name = QFile::encodeName(path("name.txt"));
    ASSERT_EQ(symlink("target.txt", name.constData()), 0);
    write_bytes(path("file.txt"), "abcd");
    static QByteArray file, link;
    file = QFile::encodeName(path("file.txt"));
    link = name;
    set_race_point_hook([](const char *point) {
        if (std::string(point) == "stamp")
            ::rename(file.constData(), link.constData());
    });
    fill_stack_with('x');
    const FileStamp stamp = FileStamp::of(path("name.txt"));
    set_race_point_hook(nullptr);
    EXPECT_TRUE(stamp.exists());
    EXPECT_EQ(stamp.link_text().toStdString(), "");
}

// A file its user may no longer read (its mode changed since) holds the
// bytes it held: unread, it is no change.
TEST_F(FileStampTest, AFileThatTurnedUnreadableIsNoChange)
{
    const QString folder = path("nobodys");
    ASSERT_TRUE(QDir(dir.path()).mkdir("nobodys"));
    ASSERT_EQ(chown(QFile::encodeName(folder).constData(), vyr_test::kNobody, vyr_test::kNobody), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    const std::string answer = vyr_test::in_child([&] {
        if (!vyr_test::become_nobody())
            return std::string("skip: no change to the user nobody");
        const QString file = folder + "/f.txt";
        write_bytes(file, "abcd");
        const FileStamp stamp = FileStamp::of(file); // just written: its bytes are read
        if (chmod(QFile::encodeName(file).constData(), 0200) != 0)
            return std::string("chmod failed");
        return std::string(stamp.changed_in(file) ? "changed" : "unchanged");
    });
    if (answer.rfind("skip:", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "unchanged");
}

// A disc mounted on the folder can hold a file of the same name, number, size
// and time: the device tells it apart. Tried in a child with a mount
// namespace of its own, so no mount outlives it, on one processor (tmpfs
// numbers its files per processor).
TEST_F(FileStampTest, AFileOnAnotherFileSystemUnderTheSameNameIsAChange)
{
    const QByteArray mount_point = QFile::encodeName(path("disc"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("disc"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 2: no mounts allowed here; 1: the test failed.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(2);
        cpu_set_t one_processor;
        CPU_ZERO(&one_processor);
        CPU_SET(sched_getcpu(), &one_processor);
        sched_setaffinity(0, sizeof one_processor, &one_processor);
        const QString file = QFile::decodeName(mount_point) + "/f.txt";
        const timespec old_time = an_hour_ago();
        const auto mount_disc_with_file = [&] {
            if (mount("none", mount_point.constData(), "tmpfs", 0, "size=64k") != 0)
                _exit(2);
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write("abcd") != 4)
                _exit(1);
            out.close();
            const timespec times[2] = {{0, UTIME_OMIT}, old_time};
            if (utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) != 0)
                _exit(1);
        };
        mount_disc_with_file();
        struct stat first
        {};
        stat(QFile::encodeName(file).constData(), &first);
        const FileStamp stamp = FileStamp::of(file);
        if (stamp.changed_in(file))
            _exit(1);
        mount_disc_with_file(); // over the first
        struct stat second
        {};
        stat(QFile::encodeName(file).constData(), &second);
        if (first.st_ino != second.st_ino || first.st_dev == second.st_dev)
            _exit(3); // the two files are not the case this test is about
        _exit(stamp.changed_in(file) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no mount namespace and tmpfs mount allowed here";
    ASSERT_NE(WEXITSTATUS(status), 3) << "the two tmpfs files differ in more than their device";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
