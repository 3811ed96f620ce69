#include "settings/save_file.h"
#include "child_process.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/wait.h>
#include <functional>

#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vyr_test::become_nobody;
using vyr_test::in_child;
using vyr_test::kNobody;
constexpr gid_t kUsers = 100; // the group "users"

class SaveFileTest : public ::testing::Test
{
protected:
    // A save in place keeps its copy of the old bytes in the test's own state
    // folder, which a child that became nobody may write too.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && state_home.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(state_home.path()).constData(), 0777), 0);
        had_state_home = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        saved_state_home = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_home.path()));
    }
    void TearDown() override
    {
        if (had_state_home)
            qputenv("XDG_STATE_HOME", saved_state_home);
        else
            qunsetenv("XDG_STATE_HOME");
    }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    static std::string contents(const QString &file_name)
    {
        QFile file(file_name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    // Runs body in a child process as the user nobody (also a member of the
    // group also_in when given), who keeps his copies of old bytes in a state
    // folder of his own.
    std::string as_nobody(const std::function<std::string()> &body, gid_t also_in = 0) const
    {
        return in_child([&] {
            const bool changed = also_in == 0 ? become_nobody()
                                              : setgroups(1, &also_in) == 0 &&
                    setresgid(kNobody, kNobody, kNobody) == 0 && setresuid(kNobody, kNobody, kNobody) == 0;
            if (!changed)
                return std::string("skip: no change to the user nobody");
            qputenv("XDG_STATE_HOME", QFile::encodeName(state_home.filePath("nobody")));
            return body();
        });
    }

    // The copies of old bytes that saves left in the state folder, with their bytes.
    std::map<QString, std::string> state_copies() const
    {
        std::map<QString, std::string> copies;
        QDirIterator found(state_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (found.hasNext()) {
            const QString name = found.next();
            copies[QDir(state_home.path()).relativeFilePath(name)] = contents(name);
        }
        return copies;
    }

    QTemporaryDir dir, state_home;
    bool had_state_home = false;
    QByteArray saved_state_home;
};

TEST_F(SaveFileTest, ReplacesTheFileAndKeepsItsPermissions)
{
    const QString target = path("settings.vyr");
    ASSERT_EQ(save_file(target, "old\n"), 0);
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    ASSERT_EQ(save_file(target, "new\n"), 0);
    EXPECT_EQ(contents(target), "new\n");
    // User, group and others: read-write, read, nothing.
    EXPECT_EQ(QFile::permissions(target) & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    EXPECT_EQ(files(), QStringList{"settings.vyr"});
}

TEST_F(SaveFileTest, ACopyToANewFileHoldsTheBytesAndLeavesOneInTheWayAlone)
{
    ASSERT_EQ(save_file(path("f.txt"), "old bytes\n"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path("f.txt")).constData(), 0640), 0);
    EXPECT_EQ(copy_to_new_file(path("f.txt"), path("f.txt.bak")), 0);
    EXPECT_EQ(contents(path("f.txt.bak")), "old bytes\n");
    EXPECT_EQ(QFile::permissions(path("f.txt.bak")) & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    ASSERT_EQ(save_file(path("f.txt"), "new\n"), 0);
    EXPECT_EQ(copy_to_new_file(path("f.txt"), path("f.txt.bak")), EEXIST);
    EXPECT_EQ(contents(path("f.txt.bak")), "old bytes\n");
    EXPECT_EQ(copy_to_new_file(path("missing"), path("m.bak")), ENOENT);
    EXPECT_EQ(copy_to_new_file(path("f.txt"), path("no folder/f.bak")), ENOENT);
    EXPECT_EQ(files(), (QStringList{"f.txt", "f.txt.bak"}));
}

TEST_F(SaveFileTest, FailedSaveReportsAndLeavesTheOldFile)
{
    const std::string large(64 * 1024, 'x');
    struct Case
    {
        const char *what;
        const char *target;
        rlim_t file_size_limit; // RLIM_INFINITY: no limit
        const char *reason;
    };
    const Case cases[] = {
        {"folder missing", "missing/settings.vyr", RLIM_INFINITY, "No such file or directory"},
        {"target is a folder", "folder", RLIM_INFINITY, "Filename refers to a directory"},
        {"write fails part way (disc full)", "settings.vyr", 4096, "File too large"},
        {"over the size limit, in place", "linked.vyr", 4096, "File too large"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(save_file(path("settings.vyr"), "old\n"), 0);
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString reason;
        {
            vyr_test::FileSizeLimit limit(c.file_size_limit);
            EXPECT_EQ(save_file(path(c.target), large, &reason), -1);
        }
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(contents(path("settings.vyr")), "old\n");
        EXPECT_EQ(contents(path("linked.vyr")), "old\n");
        EXPECT_TRUE(QFileInfo(path("folder")).isDir());
        // No temporary file left, nor a copy of old bytes.
        EXPECT_EQ(files(), (QStringList{"folder", "linked.vyr", "second", "settings.vyr"}));
        EXPECT_TRUE(state_copies().empty());
    }
}

ino_t inode_of(const QString &path)
{
    struct stat facts
    {};
    return stat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_ino : 0;
}

// What a save did: its result, the reason, and the file's bytes after it.
std::string outcome(const QString &target, const std::string &contents)
{
    QString reason;
    const int result = save_file(target, contents, &reason);
    QFile file(target);
    const std::string bytes = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    return std::to_string(result) + " [" + reason.toStdString() + "] " +
        (bytes.size() > 40 ? std::to_string(bytes.size()) + " bytes" : bytes);
}

// Owner, group, mode with its set-id bits, the link count and whether the
// inode is the one given.
std::string facts_of(const QString &path, ino_t old_inode)
{
    struct stat facts
    {};
    if (stat(QFile::encodeName(path).constData(), &facts) != 0)
        return "missing";
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %o %u %s", unsigned(facts.st_uid), unsigned(facts.st_gid),
                  unsigned(facts.st_mode & 07777), unsigned(facts.st_nlink),
                  facts.st_ino == old_inode ? "same" : "new");
    return text;
}

TEST_F(SaveFileTest, ASaveKeepsOwnerGroupModeAndOtherNames)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of other users and saves as another user need root";
    // Everyone may make files in the folder, so each save can replace its
    // file; a file of two names (the second beside it) is written in place.
    struct Case
    {
        const char *what;
        bool as_nobody;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool second_name;
        const char *after; // owner:group mode links inode
    };
    const Case cases[] = {
        {"root saves nobody's set-user-id file", false, kNobody, kNobody, 04750, false, "65534:65534 4750 1 new"},
        {"root saves nobody's file of group root", false, kNobody, 0, 0640, false, "65534:0 640 1 new"},
        {"root saves its set-group-id file of group nogroup", false, 0, kNobody, 02755, false, "0:65534 2755 1 new"},
        {"root saves nobody's file of two names", false, kNobody, kNobody, 0640, true, "65534:65534 640 2 same"},
        {"nobody saves root's set-group-id file of its group", true, 0, kNobody, 02775, false,
         "65534:65534 2775 1 new"},
        {"nobody, also in group users, saves root's set-group-id file of that group", true, 0, kUsers, 02775, false,
         "65534:100 2775 1 new"},
        {"nobody saves root's set-id file of group root: no set-id bit stays", true, 0, 0, 06777, false,
         "65534:65534 777 1 new"},
        {"nobody saves its set-user-id file of two names", true, kNobody, kNobody, 04755, true,
         "65534:65534 4755 2 same"},
        {"nobody saves root's file of two names", true, 0, 0, 0666, true, "0:0 666 2 same"},
    };
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("file") + QString::number(++number), second = file + ".link";
        ASSERT_EQ(save_file(file, "old\n"), 0);
        const QByteArray name = QFile::encodeName(file);
        ASSERT_EQ(chown(name.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(name.constData(), c.mode), 0); // after chown, which clears set-id bits
        if (c.second_name) {
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(second).constData()), 0);
        }
        const ino_t inode = inode_of(file);

        // Nobody is a member of the file's group where it is not his own.
        const gid_t also_in = c.gid == kNobody ? 0 : c.gid;
        const std::string answer =
            c.as_nobody ? as_nobody([&] { return outcome(file, "new\n"); }, also_in) : outcome(file, "new\n");
        EXPECT_EQ(answer, "0 [] new\n");
        EXPECT_EQ(facts_of(file, inode), c.after);
        if (c.second_name) {
            EXPECT_EQ(contents(second), "new\n");
        }
    }
    EXPECT_TRUE(state_copies().empty());
}

TEST_F(SaveFileTest, AFolderThatTakesNoNewFileStillSavesAWritableFileInPlace)
{
    // The folder is root's (mode 0755), one file is the user's: as root the
    // saves run as "nobody", else as the user with the folder's mode 0555.
    const bool as_root = geteuid() == 0;
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString own = folder + "/own.txt", foreign = folder + "/foreign.txt";
    ASSERT_EQ(save_file(own, "old contents\n"), 0);
    ASSERT_EQ(save_file(foreign, "not yours\n"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (as_root) {
        ASSERT_EQ(chown(QFile::encodeName(own).constData(), kNobody, kNobody), 0);
    } else {
        ASSERT_EQ(chmod(QFile::encodeName(foreign).constData(), 0444), 0);
    }
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), as_root ? 0755 : 0555), 0);
    const ino_t inode = inode_of(own);

    const auto saves = [&] {
        std::string answer = outcome(own, "new contents, longer than the old\n") + "\n";
        answer += outcome(own, "short\n") + "\n";
        answer += outcome(foreign, "mine now\n") + "\n";
        answer += outcome(folder + "/new.txt", "new\n") + "\n";
        // No copy of the old bytes can be made: nothing is overwritten.
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder));
        return answer + outcome(own, "unsafe\n");
    };
    const std::string answers = as_root ? as_nobody(saves) : in_child(saves);
    chmod(QFile::encodeName(folder).constData(), 0755);
    if (answers.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answers;
    EXPECT_EQ(answers,
              "0 [] new contents, longer than the old\n\n"
              "0 [] short\n\n"
              "-1 [Permission denied] not yours\n\n"
              "-1 [Permission denied] <unreadable>\n"
              "-1 [No copy of the old contents could be made in " +
                  folder.toStdString() + "/" + program_invocation_short_name + ": Permission denied] short\n");
    // The same file, written where it stands; the copies of its old bytes
    // went with the saves that succeeded.
    EXPECT_EQ(inode_of(own), inode);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"foreign.txt", "own.txt"}));
    EXPECT_TRUE(state_copies().empty());
}

// How the parent ends a child's save: not at all, at a moment after the
// child begins it, or at a moment after the target's first byte changed.
enum class Kill { Never, AfterStart, AfterFirstWrite };

// Saves `contents` into `target` in a child process, as nobody when asked,
// with `state` as its state folder, and kills it `delay` after the moment
// that `kill` names. Answers how long the child's save ran, up to its end.
std::chrono::nanoseconds save_in_killed_child(const QString &target, const std::string &contents, bool nobody,
                                              const QString &state, Kill kill, std::chrono::nanoseconds delay)
{
    using Clock = std::chrono::steady_clock;
    const QByteArray name = QFile::encodeName(target);
    const int reader = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    char old_first = 0;
    EXPECT_EQ(pread(reader, &old_first, 1, 0), 1);
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        if (nobody && !become_nobody())
            _exit(2);
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        if (write(ready[1], "r", 1) != 1)
            _exit(3);
        _exit(save_file(target, contents) == 0 ? 0 : 4);
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the child did not start its save";
    close(ready[0]);
    Clock::time_point from = Clock::now();
    const Clock::time_point start = from;
    int status = 0;
    bool ended = false;
    if (kill == Kill::AfterFirstWrite) {
        for (char first = old_first; first == old_first && !ended;) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (pread(reader, &first, 1, 0) != 1)
                break; // cut to nothing: a change too
        }
        from = Clock::now();
    }
    ::close(reader);
    if (kill != Kill::Never) {
        // Waited for busily: a sleep may last longer than the whole save.
        while (!ended && Clock::now() - from < delay)
            ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            ::kill(child, SIGKILL);
    }
    if (!ended)
        waitpid(child, &status, 0);
    if (kill == Kill::Never) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    return Clock::now() - start;
}

TEST_F(SaveFileTest, ASaveInPlaceKilledAtAnyMomentLeavesTheOldBytesWhole)
{
    // A file in a folder that takes no new file (as nobody in a folder of
    // root's, or in a folder of mode 0555), and a file of two names.
    const bool as_root = geteuid() == 0;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString locked = dir.filePath("locked/data.vyr"), linked = path("linked.vyr");
    std::string old_bytes, new_bytes;
    for (int i = 0; old_bytes.size() < 300 * 1024; ++i) {
        old_bytes += "old line " + std::to_string(i) + "\n";
        new_bytes += "new line " + std::to_string(i) + " of the next save\n";
    }
    const auto reset = [&](const QString &target) {
        QFile file(target); // the same inode
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(old_bytes.data(), qint64(old_bytes.size())), qint64(old_bytes.size()));
        file.close();
        QDirIterator copies(state_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (copies.hasNext())
            QFile::remove(copies.next());
    };
    reset(locked);
    reset(linked);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path("second name")).constData()), 0);
    if (as_root) {
        ASSERT_EQ(chown(QFile::encodeName(locked).constData(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(QFile::encodeName(dir.filePath("locked")).constData(), as_root ? 0755 : 0555), 0);

    struct Kind
    {
        const char *what;
        QString target;
        bool as_nobody;
        QString state;
    };
    const Kind kinds[] = {{"a folder that takes no new file", locked, as_root, state_home.filePath("nobody")},
                          {"a file of two names", linked, false, state_home.path()}};
    std::mt19937 random(125);
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        // How long a whole save runs here: the kills fall within it.
        const auto whole = save_in_killed_child(kind.target, new_bytes, kind.as_nobody, kind.state, Kill::Never, {});
        ASSERT_EQ(contents(kind.target), new_bytes);
        int mixed = 0;
        for (int round = 0; round < 20; ++round) {
            reset(kind.target);
            const Kill kill = round % 2 ? Kill::AfterFirstWrite : Kill::AfterStart;
            const std::chrono::nanoseconds span = kill == Kill::AfterStart ? whole : std::chrono::microseconds(200);
            const auto delay = std::chrono::nanoseconds(
                std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(span.count(), 1))(random));
            save_in_killed_child(kind.target, new_bytes, kind.as_nobody, kind.state, kill, delay);
            const std::string now = contents(kind.target);
            if (now == old_bytes || now == new_bytes)
                continue;
            ++mixed;
            bool old_copy = false;
            for (const auto &copy : state_copies())
                old_copy = old_copy || copy.second == old_bytes;
            EXPECT_TRUE(old_copy) << "round " << round << ": the file holds " << now.size()
                                  << " bytes of two saves and no copy holds the old ones";
        }
        RecordProperty(std::string("mixed rounds of ") + kind.what, mixed);
    }
    chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0755);
}

TEST_F(SaveFileTest, AFullOrReadOnlyFileSystemSaysWhyAndKeepsTheOldFile)
{
    // A small file system of its own in a child process: a tmpfs of 64 KiB
    // mounted in a mount name space (as root, or in a user name space).
    const QString mount_point = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const QByteArray point = QFile::encodeName(mount_point);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0); // the way in for nobody
    const std::string large(256 * 1024, 'x');
    const std::string answers = in_child([&] {
        const bool as_root = geteuid() == 0;
        if (!as_root) {
            const uid_t uid = getuid();
            const gid_t gid = getgid();
            if (unshare(CLONE_NEWUSER) != 0)
                return std::string("skip: neither root nor a user name space for a mount of its own");
            const auto put = [](const char *file, const std::string &line) {
                QFile map(file);
                return map.open(QIODevice::WriteOnly) && map.write(line.data(), qint64(line.size())) > 0;
            };
            put("/proc/self/setgroups", "deny");
            put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return std::string("skip: no tmpfs could be mounted");
        const QString file = mount_point + "/data.txt";
        std::string answer;
        // The safe save: its temporary file fills the disc.
        save_file(file, "old\n");
        answer += outcome(file, large) + "\n";
        // In place (as nobody in a folder of root's): the room is claimed first.
        if (as_root) {
            chown(QFile::encodeName(file).constData(), kNobody, kNobody);
            const std::string in_place = in_child(
                [&] { return become_nobody() ? outcome(file, large) : std::string("no change to the user nobody"); });
            answer += in_place + "\n";
        }
        // In place with the copy of the old bytes on the full disc: nothing
        // is overwritten, and the cut copy goes.
        const QString linked = dir.filePath("linked.txt");
        save_file(linked, large);
        ::link(QFile::encodeName(linked).constData(), QFile::encodeName(dir.filePath("second name")).constData());
        qputenv("XDG_STATE_HOME", point);
        answer += outcome(linked, "new\n") + "\n";
        mount(nullptr, point.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        answer += outcome(file, "new\n") + "\n";
        answer +=
            QDir(mount_point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
        return answer;
    });
    if (answers.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answers;
    const std::string full = "-1 [No space left on device] old\n\n";
    const std::string no_copy = "-1 [No copy of the old contents could be made in " + mount_point.toStdString() + "/" +
        program_invocation_short_name + ": No space left on device] 262144 bytes\n";
    EXPECT_EQ(answers,
              full + (geteuid() == 0 ? full : "") + no_copy + "-1 [Read-only file system] old\n\ndata.txt " +
                  program_invocation_short_name);
}

} // namespace
