#include "settings/save_file.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SaveFileTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    static std::string contents(const QString &file_name)
    {
        QFile file(file_name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); }

    QTemporaryDir dir;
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
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(save_file(path("settings.vyr"), "old\n"), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString reason;
        {
            vyr_test::FileSizeLimit limit(c.file_size_limit);
            EXPECT_EQ(save_file(path(c.target), large, &reason), -1);
        }
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(contents(path("settings.vyr")), "old\n");
        EXPECT_TRUE(QFileInfo(path("folder")).isDir());
        EXPECT_EQ(files(), (QStringList{"folder", "settings.vyr"})); // no temporary file left
    }
}

// Runs body in a child process and answers what it answered: a mount or a
// change of user stays in that process. "skip: ..." when the child could not
// set up what the body needs.
std::string in_child(const std::function<std::string()> &body)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        const std::string answer = body();
        ssize_t written = write(pipe_ends[1], answer.data(), answer.size());
        _exit(written == ssize_t(answer.size()) ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, size_t(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + answer;
    return answer;
}

constexpr uid_t kNobody = 65534;

ino_t inode_of(const QString &path)
{
    struct stat facts
    {};
    return stat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_ino : 0;
}

// Turns this process into the user "nobody", whom folder modes bind, as
// they do not bind root.
bool become_nobody()
{
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
        setresuid(kNobody, kNobody, kNobody) == 0;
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
    ASSERT_EQ(::link(QFile::encodeName(own).constData(), QFile::encodeName(dir.filePath("second name")).constData()),
              0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (as_root) {
        ASSERT_EQ(chown(QFile::encodeName(own).constData(), kNobody, kNobody), 0);
    } else {
        ASSERT_EQ(chmod(QFile::encodeName(foreign).constData(), 0444), 0);
    }
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), as_root ? 0755 : 0555), 0);
    const ino_t inode = inode_of(own);

    const std::string answers = in_child([&] {
        if (as_root && !become_nobody())
            return std::string("skip: no change to the user nobody");
        std::string answer = outcome(own, "new contents, longer than the old\n") + "\n";
        answer += outcome(own, "short\n") + "\n";
        answer += outcome(foreign, "mine now\n") + "\n";
        return answer + outcome(folder + "/new.txt", "new\n");
    });
    chmod(QFile::encodeName(folder).constData(), 0755);
    if (answers.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answers;
    EXPECT_EQ(answers,
              "0 [] new contents, longer than the old\n\n"
              "0 [] short\n\n"
              "-1 [Permission denied] not yours\n\n"
              "-1 [Permission denied] <unreadable>");
    // The same file, written where it stands: its other name sees the bytes.
    EXPECT_EQ(inode_of(own), inode);
    EXPECT_EQ(contents(dir.filePath("second name")), "short\n");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"foreign.txt", "own.txt"}));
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
        mount(nullptr, point.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        answer += outcome(file, "new\n") + "\n";
        answer +=
            QDir(mount_point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
        return answer;
    });
    if (answers.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answers;
    const std::string full = "-1 [No space left on device] old\n\n";
    EXPECT_EQ(answers, full + (geteuid() == 0 ? full : "") + "-1 [Read-only file system] old\n\ndata.txt");
}

} // namespace
