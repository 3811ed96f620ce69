// The one link rule of every write, on both roads (the save of a whole file
// and the open for writing of a log or an export), as root against links
// that nobody planted in his own folder; and the stamp check that never
// opens what is not the regular file it stamped.
#include "settings/debug_trace.h"
#include "settings/file_stamp.h"
#include "settings/link_rule.h"
#include "settings/open_for_writing.h"
#include "settings/qtb_config.h"
#include "settings/save_file.h"
#include "race_folder.h"
#include "tests/common/child_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vyr_test::kNobody;

class WriteRoadTest : public ::testing::Test, protected vyr_test::RaceFolder
{
protected:
    WriteRoadTest() : RaceFolder(300) {}

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "another user's links need root to write and nobody to own them";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(name("").constData(), 0755), 0);
        ASSERT_TRUE(QDir(dir.path()).mkpath("home") && QDir(dir.path()).mkpath("rootonly") &&
                    QDir(dir.path()).mkpath("state"));
        ASSERT_EQ(chown(name("home").constData(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(name("rootonly").constData(), 0700), 0);
        make_file("rootonly/secret", "root's secret\n", 0600, 0, 0);
        make_file("home/own.txt", "nobody's text\n", 0644, kNobody, kNobody);
        ASSERT_EQ(mkfifo(name("home/pipe").constData(), 0666), 0);
        ASSERT_EQ(lchown(name("home/pipe").constData(), kNobody, kNobody), 0);
        // A device of root's that does nothing: /dev/null's numbers.
        ASSERT_EQ(mknod(name("rootonly/null").constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        qputenv("XDG_STATE_HOME", name("state"));
    }

    // A symbolic link `relative` to `target`, of `owner`'s.
    void link(const QString &relative, const QString &target, uid_t owner) const
    {
        ASSERT_EQ(symlink(name(target).constData(), name(relative).constData()), 0);
        ASSERT_EQ(lchown(name(relative).constData(), owner, owner), 0);
    }
};

// Another user's link is followed only to a regular file or folder of that
// user's; the user's own (root's here) wherever it leads. Both roads judge
// alike, and a refused write leaves every file as it was.
TEST_F(WriteRoadTest, AnotherUsersLinkLeadsAWriteOnlyToAFileOfThatUser)
{
    struct Case
    {
        const char *what;
        const char *written;  // the name the write is given
        const char *lands_in; // where the bytes go; null: refused
    };
    link("home/to-secret", "rootonly/secret", kNobody);
    link("home/to-own", "home/own.txt", kNobody);
    link("home/to-device", "rootonly/null", kNobody);
    link("home/to-pipe", "home/pipe", kNobody);
    link("home/to-link-to-secret", "home/to-secret", kNobody);
    link("home/to-rootonly", "rootonly", kNobody);
    link("roots-link", "rootonly/secret", 0);
    link("roots-link-to-nobodys", "home/to-rootonly", 0);
    ASSERT_TRUE(QDir(dir.path()).mkpath("home/folder"));
    ASSERT_EQ(chown(name("home/folder").constData(), kNobody, kNobody), 0);
    link("home/to-own-folder", "home/folder", kNobody);
    ASSERT_EQ(symlink("own.txt", name("home/relative").constData()), 0);
    ASSERT_EQ(lchown(name("home/relative").constData(), kNobody, kNobody), 0);
    const Case cases[] = {
        {"nobody's link to root's file", "home/to-secret", nullptr},
        {"nobody's link to a device", "home/to-device", nullptr},
        {"nobody's link to his own named pipe", "home/to-pipe", nullptr},
        {"nobody's link to his link to root's file", "home/to-link-to-secret", nullptr},
        {"nobody's link to root's folder on the way", "home/to-rootonly/secret", nullptr},
        {"root's link to nobody's link to root's folder on the way", "roots-link-to-nobodys/secret", nullptr},
        {"nobody's link to his own file", "home/to-own", "home/own.txt"},
        {"nobody's relative link to his own file", "home/relative", "home/own.txt"},
        {"root's own link to root's file", "roots-link", "rootonly/secret"},
        {"nobody's link to his own folder on the way", "home/to-own-folder/new.txt", "home/folder/new.txt"},
    };
    for (const bool whole_save : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (whole_save ? ", saved whole" : ", opened for writing"));
            make_file("rootonly/secret", "root's secret\n", 0600, 0, 0);
            make_file("home/own.txt", "nobody's text\n", 0644, kNobody, kNobody);
            const QString path = dir.filePath(c.written);
            QString reason;
            bool written = false;
            if (whole_save) {
                written = save_file(path, "root's bytes\n", &reason) == 0;
            } else {
                const int fd = open_for_writing(path, WriteOpen::Replace, &reason);
                written = fd >= 0 && ::write(fd, "root's bytes\n", 13) == 13;
                if (fd >= 0)
                    ::close(fd);
            }
            EXPECT_EQ(written, c.lands_in != nullptr) << reason.toStdString();
            if (c.lands_in) {
                EXPECT_EQ(contents(c.lands_in), "root's bytes\n");
                continue;
            }
            EXPECT_TRUE(reason.contains("symbolic link")) << reason.toStdString();
            EXPECT_EQ(contents("rootonly/secret"), "root's secret\n");
            EXPECT_EQ(contents("home/own.txt"), "nobody's text\n");
            EXPECT_EQ(QDir(dir.filePath("rootonly")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                      (QStringList{"null", "secret"}));
        }
    }
}

// A user's own link is followed wherever it leads, also to a file of
// another owner that the user may write: nobody's link to root's open file.
TEST_F(WriteRoadTest, TheUsersOwnLinkIsFollowedToAnotherOwnersFile)
{
    make_file("open.txt", "root's open text\n", 0666, 0, 0);
    link("home/mine", "open.txt", kNobody);
    const QString path = dir.filePath("home/mine");
    EXPECT_EQ(vyr_test::in_child([&] {
                  if (!vyr_test::become_nobody())
                      return std::string("no change to nobody");
                  QString reason;
                  const int fd = open_for_writing(path, WriteOpen::Replace, &reason);
                  const bool written = fd >= 0 && ::write(fd, "nobody's bytes\n", 15) == 15;
                  return written ? std::string("written") : reason.toStdString();
              }),
              "written");
    EXPECT_EQ(contents("open.txt"), "nobody's bytes\n");
}

// The open for writing makes a file, empties it, adds at its end, makes it
// only where no file is, or keeps it; a folder, a socket and a pipe no
// program reads are refused with a word.
TEST_F(WriteRoadTest, AnOpenForWritingDoesAsItsKindSays)
{
    const QString file = dir.filePath("rootonly/log");
    const auto write_through = [](int fd, const char *bytes) {
        const bool written = fd >= 0 && ::write(fd, bytes, strlen(bytes)) == ssize_t(strlen(bytes));
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    QString reason;
    EXPECT_TRUE(write_through(open_for_writing(file, WriteOpen::CreateNew, &reason, 0600), "one\n"));
    struct stat facts
    {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
    EXPECT_EQ(open_for_writing(file, WriteOpen::CreateNew, &reason), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_TRUE(write_through(open_for_writing(file, WriteOpen::Append, &reason), "two\n"));
    EXPECT_EQ(contents("rootonly/log"), "one\ntwo\n");
    EXPECT_TRUE(write_through(open_for_writing(file, WriteOpen::Keep, &reason), "ONE\n"));
    EXPECT_EQ(contents("rootonly/log"), "ONE\ntwo\n");
    EXPECT_TRUE(write_through(open_for_writing(file, WriteOpen::Replace, &reason), "three\n"));
    EXPECT_EQ(contents("rootonly/log"), "three\n");
    // An update reads what stands in the file too.
    const int update = open_for_writing(file, WriteOpen::Update, &reason);
    char read_back[6] = {};
    EXPECT_EQ(update >= 0 ? ::read(update, read_back, 5) : -1, 5) << reason.toStdString();
    EXPECT_STREQ(read_back, "three");
    if (update >= 0)
        ::close(update);
    EXPECT_EQ(open_for_writing(dir.filePath("rootonly/none"), WriteOpen::Update, &reason), -1);
    EXPECT_EQ(errno, ENOENT);
    // A name longer than the file system keeps is refused for that, not as no file.
    EXPECT_EQ(open_for_writing(dir.filePath("rootonly/" + QString(300, 'n')), WriteOpen::Update, &reason), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
    // A link to no file makes the file it names where its maker may be
    // trusted with a new one: the user's own, not another user's.
    link("roots-link-to-no-file", "home/made.txt", 0);
    EXPECT_TRUE(
        write_through(open_for_writing(dir.filePath("roots-link-to-no-file"), WriteOpen::Replace, &reason), "made\n"))
        << reason.toStdString();
    EXPECT_EQ(contents("home/made.txt"), "made\n");
    link("home/to-no-file", "home/nothing.txt", kNobody);
    EXPECT_EQ(open_for_writing(dir.filePath("home/to-no-file"), WriteOpen::Replace, &reason), -1);
    EXPECT_TRUE(reason.contains("symbolic link")) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("home/nothing.txt")));
    // A new file only where no name is, as O_EXCL has it: not through a link.
    link("roots-link-to-none", "home/none.txt", 0);
    EXPECT_EQ(open_for_writing(dir.filePath("roots-link-to-none"), WriteOpen::CreateNew, &reason), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(QFile::exists(dir.filePath("home/none.txt")));

    EXPECT_EQ(open_for_writing(dir.filePath("rootonly"), WriteOpen::Replace, &reason), -1);
    EXPECT_EQ(reason, "The file is a folder: it is not written");
    EXPECT_EQ(open_for_writing(dir.filePath("home/pipe"), WriteOpen::Append, &reason), -1);
    EXPECT_EQ(reason, "No program reads the named pipe");

    // A stream of fopen's modes, the same road.
    std::FILE *stream = open_stream(file, "a+");
    ASSERT_NE(stream, nullptr);
    std::fputs("four\n", stream);
    std::fclose(stream);
    EXPECT_EQ(contents("rootonly/log"), "three\nfour\n");
    EXPECT_EQ(open_stream(dir.filePath("home/to-nowhere"), "q"), nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath("home/to-nowhere")));
    // A new file of a stream gets what fopen gives it: read and write for
    // all, less the umask, and no one may run it.
    const mode_t usual_mask = umask(022);
    stream = open_stream(dir.filePath("rootonly/new"), "w");
    umask(usual_mask);
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    ASSERT_EQ(stat(QFile::encodeName(dir.filePath("rootonly/new")).constData(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0644u);
}

// A name that another file takes at each look, just before the open, is
// given up on after a hundred looks, with a word, and no file is written.
TEST_F(WriteRoadTest, AnOpenGivesUpOnANameSwappedAtEachOfAHundredLooks)
{
    make_file("rootonly/swapped", "first\n", 0644, 0, 0);
    int looks = 0;
    swap_at = [&](const char *point) {
        if (std::strcmp(point, "open") != 0)
            return;
        ++looks;
        // Made while the file looked at still is, so never with its number.
        make_file("rootonly/next", "other\n", 0644, 0, 0);
        ASSERT_EQ(::rename(name("rootonly/next").constData(), name("rootonly/swapped").constData()), 0);
    };
    QString reason;
    EXPECT_EQ(open_for_writing(dir.filePath("rootonly/swapped"), WriteOpen::Replace, &reason), -1);
    swap_at = nullptr;
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(reason, "The name changed at each look");
    EXPECT_EQ(looks, 100);
    EXPECT_EQ(contents("rootonly/swapped"), "other\n");
}

// A stream opens as fopen opens with the same mode, which scripts pass on
// as they were given: made, emptied, added to or kept, and refused where
// fopen refuses; fopen on a twin file is the oracle.
TEST_F(WriteRoadTest, AStreamOpensAsFopenDoesWithTheSameMode)
{
    for (const char *mode : {"w", "wb", "wr", "w+", "a", "ab+", "r+", "rb+", "wx", "w+x"}) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(mode) + (existing ? ", on a file" : ", on no file"));
            const auto open_and_write = [&](const QString &relative, const auto &open) {
                if (existing)
                    make_file(relative, "old text\n", 0644, 0, 0);
                else
                    ::unlink(name(relative).constData());
                std::FILE *stream = open(dir.filePath(relative), mode);
                if (!stream)
                    return std::string("not opened");
                std::fputs("new\n", stream);
                std::fclose(stream);
                return contents(relative);
            };
            EXPECT_EQ(open_and_write("rootonly/ours",
                                     [](const QString &path, const char *how) { return open_stream(path, how); }),
                      open_and_write("rootonly/fopens", [](const QString &path, const char *how) {
                          return std::fopen(QFile::encodeName(path).constData(), how);
                      }));
        }
    }
}

// The state folder that keeps the old bytes of a save in place is used only
// where it is the user's alone: not a link, nor another user's open folder,
// nor root's own folder in a folder of another user's (who could rename it
// and put his own in its place).
TEST_F(WriteRoadTest, AStateFolderNotOfTheUsersAloneRefusesTheSaveInPlace)
{
    const QString program = QString::fromLocal8Bit(program_invocation_short_name);
    make_file("rootonly/two", "old\n", 0644, 0, 0);
    ASSERT_EQ(::link(name("rootonly/two").constData(), name("rootonly/two.second").constData()), 0);
    struct Case
    {
        const char *what;
        const char *state_home;
        std::function<void(const QByteArray &)> make;
    };
    const Case cases[] = {
        {"a link to another folder", "state",
         [&](const QByteArray &copies) { ASSERT_EQ(symlink(name("home").constData(), copies.constData()), 0); }},
        {"another user's open folder", "state",
         [&](const QByteArray &copies) {
             ASSERT_EQ(mkdir(copies.constData(), 0777), 0);
             ASSERT_EQ(chmod(copies.constData(), 0777), 0);
             ASSERT_EQ(chown(copies.constData(), kNobody, kNobody), 0);
         }},
        {"root's folder in another user's folder", "home", [](const QByteArray &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString copies = dir.filePath(QString::fromLatin1(c.state_home) + "/" + program);
        const QByteArray copies_name = QFile::encodeName(copies);
        qputenv("XDG_STATE_HOME", name(c.state_home));
        ::unlink(copies_name.constData());
        ::rmdir(copies_name.constData());
        c.make(copies_name);
        QString reason;
        EXPECT_EQ(save_file(dir.filePath("rootonly/two"), "new\n", &reason), -1);
        EXPECT_EQ(reason, "No copy of the old contents could be made in " + copies + ": it is no folder of this user's alone");
        EXPECT_EQ(contents("rootonly/two"), "old\n");
        EXPECT_EQ(QDir(dir.filePath("home")).entryList(QDir::Files | QDir::Hidden), (QStringList{"own.txt"}));
    }
}

// The state folder swapped for a link to another user's folder once it was
// checked: the copy of the old bytes is made, named and removed in the
// folder that was checked, held by descriptor; none comes into the other.
TEST_F(WriteRoadTest, AStateFolderSwappedAfterItsCheckKeepsTheCopyInTheFolderChecked)
{
    const QByteArray copies = name("state/" + QString::fromLocal8Bit(program_invocation_short_name));
    make_file("rootonly/two", "old\n", 0644, 0, 0);
    ASSERT_EQ(::link(name("rootonly/two").constData(), name("rootonly/two.second").constData()), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, name("home").constData(), IN_CREATE | IN_MOVED_TO), 0);
    swap_at = [&](const char *point) {
        if (std::strcmp(point, "copy") == 0) {
            ASSERT_EQ(::rename(copies.constData(), (copies + ".held").constData()), 0);
            link("state/" + QString::fromLocal8Bit(program_invocation_short_name), "home", kNobody);
        }
    };
    QString reason;
    EXPECT_EQ(save_file(dir.filePath("rootonly/two"), "new\n", &reason), 0) << reason.toStdString();
    swap_at = nullptr;
    EXPECT_EQ(contents("rootonly/two.second"), "new\n");
    char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "a copy was made in nobody's folder";
    ::close(watch);
    EXPECT_TRUE(QDir(QFile::decodeName(copies + ".held")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The stamp of a regular file whose name another user then made a link to
// a device: the check that follows (dax's focus check, vyr's before a save)
// sees the change without opening the device.
TEST_F(WriteRoadTest, AStampCheckNeverOpensADevicePutUnderTheName)
{
    const FileStamp read = FileStamp::of(dir.filePath("home/own.txt"));
    ASSERT_TRUE(read.exists());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, name("rootonly/null").constData(), IN_OPEN), 0);
    ASSERT_EQ(::unlink(name("home/own.txt").constData()), 0);
    link("home/own.txt", "rootonly/null", kNobody);
    FileStamp seen;
    EXPECT_TRUE(read.changed_in(dir.filePath("home/own.txt"), &seen));
    EXPECT_TRUE(seen.name_is_link());
    char events[4096];
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the device was opened";
    ::close(watch);
}

// A folder held open is reached through its name among the process's
// descriptors (/proc/self/fd/N, as a shell's /dev/fd/N gives it), which only
// the kernel can follow: nobody holds a folder of his in root's closed
// folder, whose path he may not walk, and writes into it on both roads.
TEST_F(WriteRoadTest, AFolderReachedThroughItsDescriptorsNameIsTheFolderHeld)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("rootonly/box"));
    ASSERT_EQ(chown(name("rootonly/box").constData(), kNobody, kNobody), 0);
    EXPECT_EQ(vyr_test::in_child([&] {
                  const int held = ::open(name("rootonly/box").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                  // Its descriptors stay readable to the process as nobody.
                  if (held < 0 || !vyr_test::become_nobody() || prctl(PR_SET_DUMPABLE, 1) != 0)
                      return std::string("no folder held as nobody");
                  const QString through = "/proc/self/fd/" + QString::number(held);
                  QString reason;
                  if (save_file(through + "/saved.txt", "saved\n", &reason) != 0)
                      return "saved: " + reason.toStdString();
                  const int fd = open_for_writing(through + "/opened.txt", WriteOpen::CreateNew, &reason);
                  const bool written = fd >= 0 && ::write(fd, "opened\n", 7) == 7;
                  return written ? std::string("written") : "opened: " + reason.toStdString();
              }),
              "written");
    EXPECT_EQ(contents("rootonly/box/saved.txt"), "saved\n");
    EXPECT_EQ(contents("rootonly/box/opened.txt"), "opened\n");
}

// Nobody's link leads to his own file, and nobody renames a file of root's
// alone from his folder over that file just after the link was followed:
// the open, in each of its kinds, judges the file it opened and refuses it;
// root's file keeps every byte. Once deterministically at the point after
// the link was followed, then with nobody swapping the two in a loop.
TEST_F(WriteRoadTest, AnOpenRacedByARenameOverTheLinksTargetLeavesRootsFileUntouched)
{
    link("home/x", "home/own.txt", kNobody);
    const QString path = dir.filePath("home/x");
    const auto write_one = [&](WriteOpen how, QString *reason) {
        const int fd = open_for_writing(path, how, reason);
        const bool written = fd >= 0 && ::write(fd, "!", 1) == 1;
        if (fd >= 0)
            ::close(fd);
        return written;
    };
    // The same with the trace on: a refused open traces the name it was
    // given and the reason it gives.
    const auto write_traced = [&](WriteOpen how, QString *reason) {
        const bool tracing = debug_trace_enabled();
        set_debug_trace_enabled(true);
        testing::internal::CaptureStderr();
        const bool written = write_one(how, reason);
        const std::string trace = testing::internal::GetCapturedStderr();
        set_debug_trace_enabled(tracing);
        EXPECT_NE(trace.find("open_for_writing: \"" + path.toStdString() + "\": " + reason->toStdString()),
                  std::string::npos)
            << trace;
        return written;
    };
    const std::pair<const char *, WriteOpen> kinds[] = {
        {"Replace", WriteOpen::Replace}, {"Append", WriteOpen::Append},
        {"Keep", WriteOpen::Keep},       {"Update", WriteOpen::Update}};
    for (const auto &[what, how] : kinds) {
        SCOPED_TRACE(what);
        make_file("home/own.txt", "nobody's text\n", 0644, kNobody, kNobody);
        make_file("home/roots", "root's secret\n", 0600, 0, 0);
        swap_at = [&](const char *point) {
            if (std::strcmp(point, "followed") == 0)
                ::rename(name("home/roots").constData(), name("home/own.txt").constData());
        };
        QString reason;
        EXPECT_FALSE(write_traced(how, &reason));
        swap_at = nullptr;
        EXPECT_TRUE(reason.contains("symbolic link")) << reason.toStdString();
        EXPECT_EQ(contents("home/own.txt"), "root's secret\n");
    }
    // nobody's file removed once the link was followed: his link, which
    // then leads to no file, makes no file of root's in his folder.
    make_file("home/own.txt", "nobody's text\n", 0644, kNobody, kNobody);
    swap_at = [&](const char *point) {
        if (std::strcmp(point, "followed") == 0)
            ::unlink(name("home/own.txt").constData());
    };
    QString reason;
    EXPECT_FALSE(write_traced(WriteOpen::Append, &reason));
    swap_at = nullptr;
    EXPECT_TRUE(reason.contains("symbolic link")) << reason.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("home/own.txt")));

    // nobody swaps his file and root's under the name the link leads to, as
    // fast as he can, while root opens and writes one byte at each turn.
    make_file("home/own.txt", "nobody's text\n", 0644, kNobody, kNobody);
    make_file("home/roots", "root's secret\n", 0600, 0, 0);
    const pid_t swapper = fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (!vyr_test::become_nobody())
            _exit(1);
        for (;;)
            ::renameat2(AT_FDCWD, name("home/roots").constData(), AT_FDCWD, name("home/own.txt").constData(),
                        RENAME_EXCHANGE);
    }
    int written = 0;
    for (int turn = 0; turn < 3000; ++turn) {
        QString reason;
        written += write_one(kinds[turn % 4].second, &reason) ? 1 : 0;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    // Which of the two names holds root's file is where the loop stopped.
    const bool swapped = contents("home/roots") != "root's secret\n";
    EXPECT_EQ(contents(swapped ? "home/own.txt" : "home/roots"), "root's secret\n");
    EXPECT_GT(written, 0) << "nobody's own file was never written";
}

// A settings file is read only where the link rule leads: through no link
// of nobody's that leads to a file or folder of root's, also as a link of a
// chain that root's own link begins; and from the file judged.
TEST_F(WriteRoadTest, ASettingsFileBehindAnotherUsersLinkIsNotRead)
{
    make_file("rootonly/vyr.conf", "[a]\nb=1\n", 0600, 0, 0);
    link("home/to-settings", "rootonly/vyr.conf", kNobody);
    link("roots-chain", "home/to-settings", 0);
    link("home/to-rootonly", "rootonly", kNobody);
    link("roots-folder", "rootonly", 0);
    link("roots-link", "rootonly/vyr.conf", 0);
    link("home/roots-link", "rootonly/vyr.conf", 0);
    struct Case
    {
        const char *what;
        const char *read;
        const char *refusal; // null: read
    };
    const char *by_link = "it is another user's link";
    const Case cases[] = {
        {"root's link to nobody's link to root's file", "roots-chain", by_link},
        {"nobody's link to root's folder on the way", "home/to-rootonly/vyr.conf", by_link},
        // nobody may replace the link by another.
        {"root's link in nobody's folder to root's file", "home/roots-link", "another user may write its folder"},
        {"root's link to root's file", "roots-link", nullptr},
        {"root's link to root's folder on the way", "roots-folder/vyr.conf", nullptr},
        // Read, a device or a pipe would give no bytes and pass for an empty file.
        {"a device under the name", "rootonly/null", "it is no regular file"},
        {"a named pipe under the name", "home/pipe", "it is no regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool trusted = c.refusal == nullptr;
        QByteArray text;
        QString why;
        EXPECT_EQ(read_settings_file(dir.filePath(c.read), text, nullptr, &why), trusted);
        EXPECT_EQ(settings_file_trusted(dir.filePath(c.read), nullptr), trusted);
        EXPECT_EQ(text, trusted ? QByteArray("[a]\nb=1\n") : QByteArray());
        if (!trusted) {
            EXPECT_EQ(why, dir.filePath(c.read) + " is not read: " + c.refusal);
        }
        // The settings store of a program forgets a file it does not read:
        // no write replaces it.
        QtbConfig config(dir.filePath(c.read));
        EXPECT_EQ(config.read_trusted(&why), trusted ? 0 : -1);
        EXPECT_EQ(config.file_name().isEmpty(), !trusted);
        EXPECT_EQ(config.get_group("a") != nullptr, trusted);
    }
    // A caller that opens no file after the follow takes no chain.
    const Descriptor here(::open(name("").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    Descriptor place;
    QByteArray last;
    EXPECT_EQ(follow_link(here.fd(), "roots-link", place, last, nullptr), 0);
    EXPECT_EQ(last, "vyr.conf");
}

// A settings file swapped after its name was looked at is judged as the file
// that was opened: nobody renaming root's file over his own, which his link
// leads to, just after the link was followed has it refused for his link;
// and a name made a link and a file by turns at each look is given up on
// after a hundred looks. Nothing is read either time.
TEST_F(WriteRoadTest, ASettingsFileSwappedAfterItsLookIsNotRead)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("pub"));
    make_file("pub/own", "[nobody]\n", 0644, kNobody, kNobody);
    make_file("pub/roots", "[root]\n", 0600, 0, 0);
    link("nobodys-link", "pub/own", kNobody);
    swap_at = [&](const char *point) {
        if (std::strcmp(point, "followed") == 0)
            ::rename(name("pub/roots").constData(), name("pub/own").constData());
    };
    QByteArray text;
    QString why;
    EXPECT_FALSE(read_settings_file(dir.filePath("nobodys-link"), text, nullptr, &why));
    swap_at = nullptr;
    EXPECT_EQ(why, dir.filePath("nobodys-link") + " is not read: it is another user's link");
    EXPECT_EQ(text, QByteArray());

    // "flip" a file of root's, or root's link to the file "aside": at each
    // look it turns into the other, and the name it leads to into a link.
    make_file("pub/flip", "[a]\n", 0644, 0, 0);
    make_file("pub/aside", "[a]\n", 0644, 0, 0);
    const auto replace_by_link = [&](const char *entry) {
        ASSERT_EQ(symlink("aside", name("pub/new").constData()), 0);
        ASSERT_EQ(::rename(name("pub/new").constData(), name(entry).constData()), 0);
    };
    const auto replace_by_file = [&](const char *entry) {
        make_file("pub/new", "[a]\n", 0644, 0, 0);
        ASSERT_EQ(::rename(name("pub/new").constData(), name(entry).constData()), 0);
    };
    int looks = 0;
    swap_at = [&](const char *point) {
        if (std::strcmp(point, "followed") != 0)
            return;
        ++looks;
        struct stat facts
        {};
        ASSERT_EQ(lstat(name("pub/flip").constData(), &facts), 0);
        if (S_ISREG(facts.st_mode)) {
            replace_by_file("pub/aside");
            replace_by_link("pub/flip");
        } else {
            replace_by_file("pub/flip");
            replace_by_link("pub/aside");
        }
    };
    EXPECT_FALSE(read_settings_file(dir.filePath("pub/flip"), text, nullptr, &why));
    swap_at = nullptr;
    EXPECT_EQ(why, dir.filePath("pub/flip") + " is not read: it changed at each look");
    EXPECT_EQ(looks, 100);
    EXPECT_EQ(text, QByteArray());
}

} // namespace

namespace {

// A save killed at each point of its road: what it leaves beside the file
// is under a name the next save of the file knows and removes (once older
// than a save under way), and the file holds its old bytes or its new ones.
TEST(KilledSaveTest, ASaveKilledAtAnyPointLeavesNothingTheNextSaveDoesNotRemove)
{
    for (const char *point : {"look", "new file"}) {
        SCOPED_TRACE(point);
        QTemporaryDir folder;
        const QString file = folder.filePath("data.conf");
        ASSERT_EQ(save_file(file, "old\n"), 0);
        static const char *kill_at;
        kill_at = point;
        const pid_t child = fork();
        if (child == 0) {
            set_race_point_hook([](const char *reached) {
                if (std::strcmp(reached, kill_at) == 0)
                    ::raise(SIGKILL);
            });
            _exit(save_file(file, "new\n") == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const QStringList left =
            QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression("^\\.data\\.conf\\.[A-Za-z0-9]{6}\\.new$"));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1 + left.size());
        // Older than any save under way, the leftover goes with the next save.
        for (const QString &name : left) {
            const timespec long_ago[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(folder.filePath(name)).constData(), long_ago, 0), 0);
        }
        ASSERT_EQ(save_file(file, "newer\n"), 0);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"data.conf"});
    }
}

} // namespace
