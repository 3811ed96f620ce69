// The backup that a DaxText keeps of its file before an editing session's
// first save: never through a symbolic link nor in another user's folder,
// with the file's owner, group and mode, and one per session, replacing the
// backup of an earlier one. Where the tests run as root each table runs as
// root and as nobody (in nobody's folders, as another user would set them
// up); else as the user who runs them, and the rows that need a second user
// are skipped with a word.

#include "recording_view.h"
#include "text_support.h"

#include "editor/syntax/dax_syntax_registry.h"
#include "editor/text/dax_backup.h"
#include "settings/file_descriptor.h"
#include "settings/save_file.h"
#include "tests/common/child_process.h"
#include "tests/common/open_descriptors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

// The test's seam for a disc that fails syncs: while failing_sync_path is
// set, an fsync of the file or folder open under that very path fails with
// EIO. Its state is never destroyed: syncs run to the program's very end.
namespace {
std::string &failing_sync_path = *new std::string;
}

extern "C" int fsync(int fd)
{
    if (!failing_sync_path.empty()) {
        char name[4096];
        const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
        if (length > 0 && std::string(name, size_t(length)) == failing_sync_path) {
            errno = EIO;
            return -1;
        }
    }
    return int(syscall(SYS_fsync, fd));
}

using dax_test::read_file;

namespace {

constexpr uid_t kBackupOtherUser = 1001;
constexpr gid_t kBackupOtherGroup = 4242;

// Who edits: the user who runs the tests, or (when that is root) nobody,
// also as a member of the group kBackupOtherGroup.
enum class BackupSaver { Tester, Nobody, NobodyInOtherGroup };

const char *name_of(BackupSaver saver)
{
    switch (saver) {
    case BackupSaver::Tester:
        return geteuid() == 0 ? "root" : "the tester";
    case BackupSaver::Nobody:
        return "nobody";
    case BackupSaver::NobodyInOtherGroup:
        return "nobody in the other group";
    }
    return "";
}

class DaxBackupTest : public dax_test::EditorTest
{
public:
    void SetUp() override
    {
        DaxSyntaxRegistry::build();
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        // Where every saver keeps the copy of a save in place: sticky, as
        // /tmp, so that no saver may rename another's state folder.
        make_folder("state", 01777, 0, 0);
    }

    static bool as_root() { return geteuid() == 0; }
    // Each table runs for these savers.
    static std::vector<BackupSaver> savers()
    {
        if (as_root())
            return {BackupSaver::Tester, BackupSaver::Nobody};
        return {BackupSaver::Tester};
    }
    // Whose folders and files the tables edit: nobody's when the tests run
    // as root, so that root edits another user's.
    static uid_t user() { return as_root() ? vyr_test::kNobody : getuid(); }
    static gid_t group() { return as_root() ? vyr_test::kNobody : getgid(); }

    QString path(const QString &name) const { return dir.filePath(name); }
    static QByteArray native(const QString &name) { return QFile::encodeName(name); }

    void make_folder(const QString &name, mode_t mode, uid_t owner, gid_t owner_group) const
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(name));
        ASSERT_EQ(chmod(native(path(name)).constData(), mode), 0);
        if (as_root()) {
            ASSERT_EQ(chown(native(path(name)).constData(), owner, owner_group), 0);
        }
    }
    void make_file(const QString &name, const std::string &bytes, mode_t mode, uid_t owner, gid_t owner_group) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        ASSERT_EQ(chmod(native(path(name)).constData(), mode), 0);
        if (as_root()) {
            ASSERT_EQ(chown(native(path(name)).constData(), owner, owner_group), 0);
        }
    }
    void make_link(const QString &name, const QString &target) const
    {
        ASSERT_EQ(symlink(native(path(target)).constData(), native(path(name)).constData()), 0);
        if (as_root()) {
            ASSERT_EQ(lchown(native(path(name)).constData(), user(), group()), 0);
        }
    }

    // "uid:gid mode" of a file (not followed when a link), or "none".
    std::string owner_and_mode(const QString &name) const
    {
        struct stat facts
        {};
        if (lstat(native(path(name)).constData(), &facts) != 0)
            return "none";
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(facts.st_mode & 07777));
        return std::to_string(facts.st_uid) + ":" + std::to_string(facts.st_gid) + " " + mode;
    }

    // Every entry below a folder (links not followed), relative to it.
    QStringList entries_below(const QString &name) const
    {
        QStringList found;
        QDirIterator entries(path(name), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            found << QDir(path(name)).relativeFilePath(entries.next());
        found.sort(); // a directory's order is the file system's own
        return found;
    }

    // One editing session of `file` by `saver` in a process of its own
    // (umask 022): the file read, then `saves` times a "+" typed before the
    // first line and the text saved. The saves' results, then each word of a
    // backup not made in brackets, the test's folder written "~".
    std::string edit(const QString &file, const char *mode, const char *place, BackupSaver saver, int saves = 2,
                     rlim_t file_size_limit = RLIM_INFINITY) const
    {
        return vyr_test::in_child([&] {
            umask(022);
            // A write past the limit fails with EFBIG, as on a full disc.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            qputenv("XDG_STATE_HOME", native(path("state")));
            if (saver != BackupSaver::Tester) {
                const gid_t other = kBackupOtherGroup;
                const bool in_other = saver == BackupSaver::NobodyInOtherGroup;
                if (setgroups(in_other ? 1 : 0, in_other ? &other : nullptr) != 0 ||
                    setresgid(vyr_test::kNobody, vyr_test::kNobody, vyr_test::kNobody) != 0 ||
                    setresuid(vyr_test::kNobody, vyr_test::kNobody, vyr_test::kNobody) != 0)
                    return std::string("no change to the user nobody");
            }
            DaxText text;
            RecordingView shown{40, 10};
            text.attach_display(&shown);
            text.set_backup_mode(mode, place);
            text.read_file(native(path(file)).constData());
            std::string answer;
            for (int i = 0; i < saves; ++i) {
                if (text.line_count() == 1) {
                    text.cursor_line(1);
                    text.insert_lines(1, "+", false);
                } else {
                    text.cursor_line(2);
                    text.insert_string("+", false);
                }
                answer += std::to_string(text.save()) + " ";
            }
            for (const auto &message : shown.messages) {
                if (message.first == DaxText::NoBackup)
                    answer += "[" + QString::fromStdString(message.second).replace(dir.path(), "~").toStdString() + "]";
            }
            return answer;
        });
    }

    QTemporaryDir dir;
    uid_t saver_uid = 0; // the row's saver
};

TEST_F(DaxBackupTest, NoBackupIsMadeThroughALinkOrInAnotherUsersFolder)
{
    // Each saver edits evil.conf (0666) in a folder of its owner, in which
    // the owner set up a link or a folder of its own choice; outside is a
    // folder that everyone may write, where a followed link would lead.
    struct Case
    {
        const char *what;
        const char *mode, *place;
        std::function<void(DaxBackupTest &, const QString &)> set_up; // given the row's folder
        const char *answer;                                           // "~" the row's folder
        const char *backup;                                           // in the row's folder, none when null
        bool needs_root;
    };
    const Case cases[] = {
        {"a backup folder that is a link", "subdir", "backup",
         [](DaxBackupTest &t, const QString &row) { t.make_link(row + "/home/backup", row + "/outside"); },
         "0 0 [~/home/backup is a symbolic link]", nullptr, false},
        {"a backup name that is a link", "ext", "bak",
         [](DaxBackupTest &t, const QString &row) {
             t.make_link(row + "/home/evil.conf.bak", row + "/outside/evil.conf.bak");
         },
         "0 0 [~/home/evil.conf.bak is a symbolic link]", nullptr, false},
        // Only a partial copy (a regular file) left by a killed backup is removed from the partial name;
        // whatever else holds it stays, and the copy takes a partial name of its own.
        {"a partial backup name that is a link", "ext", "bak",
         [](DaxBackupTest &t, const QString &row) {
             t.make_link(row + "/home/.evil.conf.bak.partial", row + "/outside/evil.conf.bak");
         },
         "0 0 ", "home/evil.conf.bak", false},
        {"a partial backup name in a shared sticky folder that a third user's link holds", "subdir", "~/shared",
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row + "/shared", 01777, 0, 0);
             ASSERT_EQ(symlink(native(t.path(row + "/outside/evil.conf")).constData(),
                               native(t.path(row + "/shared/.evil.conf.partial")).constData()),
                       0);
             ASSERT_EQ(lchown(native(t.path(row + "/shared/.evil.conf.partial")).constData(), kBackupOtherUser,
                              kBackupOtherGroup),
                       0);
         },
         "0 0 ", "shared/evil.conf", true},
        {"a backup name in the backup folder that is a link", "subdir", "backup",
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row + "/home/backup", 0755, user(), group());
             t.make_link(row + "/home/backup/evil.conf", row + "/outside/evil.conf");
         },
         "0 0 [~/home/backup/evil.conf is a symbolic link]", nullptr, false},
        {"a parent of the backup folder that is a link", "subdir", "nest/backup",
         [](DaxBackupTest &t, const QString &row) { t.make_link(row + "/home/nest", row + "/outside"); },
         "0 0 [~/home/nest is a symbolic link]", nullptr, false},
        {"a backup folder that is a file", "subdir", "backup",
         [](DaxBackupTest &t, const QString &row) { t.make_file(row + "/home/backup", "", 0644, user(), group()); },
         "0 0 [~/home/backup: Not a directory]", nullptr, false},
        {"a backup folder that is the file's own", "subdir", ".", [](DaxBackupTest &, const QString &) {},
         "0 0 [~/home/evil.conf is the file itself]", nullptr, false},
        {"a backup folder of a third user", "subdir", "backup",
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row + "/home/backup", 0777, kBackupOtherUser, kBackupOtherGroup);
         },
         "0 0 [~/home/backup belongs to another user]", nullptr, true},
        // The file's own folder is no folder below it, whoever owns it.
        {"a backup folder named from the file's folder of a third user", "subdir", "./backup",
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row + "/home", 0777, kBackupOtherUser, kBackupOtherGroup);
         },
         "0 0 ", "home/backup/evil.conf", true},
        {"a backup folder of the file's owner", "subdir", "deep/backup",
         [](DaxBackupTest &t, const QString &row) { t.make_folder(row + "/home/deep", 0755, user(), group()); }, "0 0 ",
         "home/deep/backup/evil.conf", false},
        {"an absolute backup folder of the saver", "subdir", "~/kept",
         [](DaxBackupTest &t, const QString &row) { t.make_folder(row + "/kept", 0755, t.saver_uid, t.saver_uid); },
         "0 0 ", "kept/evil.conf", false},
        {"an absolute backup folder of a third user", "subdir", "~/kept",
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row + "/kept", 0755, kBackupOtherUser, kBackupOtherGroup);
         },
         "0 0 [~/kept belongs to another user]", nullptr, true},
        {"an absolute backup folder that others may write", "subdir", "~/kept",
         [](DaxBackupTest &t, const QString &row) { t.make_folder(row + "/kept", 0777, t.saver_uid, t.saver_uid); },
         "0 0 [~/kept may be written by other users]", nullptr, false},
        {"an absolute backup folder through a link in a sticky folder", "subdir", "~/shared/kept",
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row + "/shared", 01777, 0, 0);
             t.make_link(row + "/shared/kept", row + "/outside");
         },
         "0 0 [~/shared/kept is a symbolic link]", nullptr, false},
        // The refusal names the folder on the way that is the link, not the backup folder below it.
        {"an absolute backup folder below a link in a sticky folder", "subdir", "~/shared/kept/deeper",
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row + "/shared", 01777, 0, 0);
             t.make_link(row + "/shared/kept", row + "/outside");
         },
         "0 0 [~/shared/kept is a symbolic link]", nullptr, false},
    };
    QStringList skipped;
    for (const BackupSaver saver : savers()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", saved by " + name_of(saver));
            if (c.needs_root && !as_root()) {
                skipped << c.what;
                continue;
            }
            const QString row = QString("%1-%2").arg(int(saver)).arg(int(&c - cases));
            saver_uid = saver == BackupSaver::Tester ? geteuid() : vyr_test::kNobody;
            make_folder(row + "/outside", 0777, 0, 0);
            make_folder(row + "/home", 0755, user(), group());
            make_file(row + "/home/evil.conf", "version 1\n", 0666, user(), group());
            c.set_up(*this, row);

            const QByteArray place = QString(c.place).replace("~", path(row)).toLocal8Bit();
            EXPECT_EQ(edit(row + "/home/evil.conf", c.mode, place.constData(), saver),
                      QString(c.answer).replace("~", "~/" + row).toStdString());
            EXPECT_EQ(entries_below(row + "/outside"), QStringList());
            EXPECT_EQ(read_file(path(row + "/home/evil.conf")), "++version 1\n");
            QStringList copies; // the files that hold the old bytes
            for (const QString &entry : entries_below(row)) {
                const QFileInfo found(path(row + "/" + entry));
                if (found.isFile() && !found.isSymLink() && read_file(found.filePath()) == "version 1\n")
                    copies << entry;
            }
            EXPECT_EQ(copies, c.backup ? QStringList{c.backup} : QStringList());
            if (c.backup) {
                EXPECT_EQ(read_file(path(row + "/" + c.backup)), "version 1\n");
            }
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "not root: no second user for " << skipped.join(", ").toStdString();
}

TEST_F(DaxBackupTest, ABackupTakesTheFilesOwnerGroupAndMode)
{
    struct Case
    {
        const char *what;
        BackupSaver saver;
        uid_t owner;
        gid_t owner_group;
        mode_t mode;
        const char *backup_mode;
        std::string backup; // "uid:gid mode" of the backup
    };
    const std::string tester = std::to_string(getuid()) + ":" + std::to_string(getgid());
    const std::vector<Case> cases = {
        {"the tester's file", BackupSaver::Tester, getuid(), getgid(), 0664, "ext", tester + " 0664"},
        {"nobody's file saved by root", BackupSaver::Tester, vyr_test::kNobody, vyr_test::kNobody, 0640, "subdir",
         "65534:65534 0640"},
        {"a set-user-id file saved by root", BackupSaver::Tester, kBackupOtherUser, kBackupOtherGroup, 04770, "ext",
         "1001:4242 0770"},
        {"a file of its group saved by a member", BackupSaver::NobodyInOtherGroup, kBackupOtherUser, kBackupOtherGroup,
         0660, "ext", "65534:4242 0660"},
        {"a file of a group the saver is not in", BackupSaver::Nobody, kBackupOtherUser, kBackupOtherGroup, 0666,
         "subdir", "65534:65534 0606"},
        {"a file anyone may run, of a group the saver is not in", BackupSaver::Nobody, kBackupOtherUser,
         kBackupOtherGroup, 0777, "ext", "65534:65534 0707"},
        {"the saver's own file", BackupSaver::Nobody, vyr_test::kNobody, vyr_test::kNobody, 0664, "ext",
         "65534:65534 0664"},
    };
    QStringList skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!as_root() && (c.saver != BackupSaver::Tester || c.owner != getuid())) {
            skipped << c.what;
            continue;
        }
        const QString row = QString::number(&c - cases.data());
        make_folder(row, 0777, 0, 0);
        make_file(row + "/plan.txt", "version 1\n", c.mode, c.owner, c.owner_group);
        const bool in_folder = std::string(c.backup_mode) == "subdir";
        EXPECT_EQ(edit(row + "/plan.txt", c.backup_mode, "", c.saver), "0 0 ");
        const QString backup = row + (in_folder ? "/backup/plan.txt" : "/plan.txt.bak");
        EXPECT_EQ(owner_and_mode(backup), c.backup);
        EXPECT_EQ(read_file(path(backup)), "version 1\n");
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "not root: no second user for " << skipped.join(", ").toStdString();
}

TEST_F(DaxBackupTest, EachSessionReplacesTheBackupOfAnEarlierOne)
{
    // f.txt holds "version 1", its backup "version 0" from an earlier session.
    struct Case
    {
        const char *what;
        const char *mode;
        const char *backup; // relative to the row's folder
        std::vector<BackupSaver> savers;
        std::function<void(DaxBackupTest &, const QString &)> set_up; // given the row's folder
        const char *answer;                                           // of the first session
        const char *kept;                                             // the backup after it, null: none
        const char *saved;                                            // the file after it
        bool needs_root;
    };
    const auto older = [](const char *backup) {
        return [backup](DaxBackupTest &t, const QString &row) {
            t.make_file(row + "/f.txt", "version 1\n", 0644, user(), group());
            t.make_folder(row + "/backup", 0755, user(), group());
            t.make_file(row + "/" + backup, "version 0\n", 0644, user(), group());
        };
    };
    // Root's sticky folder, the file the saver's, the old backup a third user's.
    const auto in_sticky_folder = [](DaxBackupTest &t, const QString &row) {
        t.make_folder(row, 01777, 0, 0);
        t.make_file(row + "/f.txt", "version 1\n", 0644, user(), group());
        t.make_file(row + "/f.txt.bak", "version 0\n", 0644, kBackupOtherUser, kBackupOtherGroup);
    };
    const std::vector<BackupSaver> only_root{BackupSaver::Tester}, only_nobody{BackupSaver::Nobody};
    const std::vector<Case> cases = {
        {"an older backup beside the file", "ext", "f.txt.bak", savers(), older("f.txt.bak"), "0 0 ", "version 1\n",
         "++version 1\n", false},
        {"an older backup in the backup folder", "subdir", "backup/f.txt", savers(), older("backup/f.txt"), "0 0 ",
         "version 1\n", "++version 1\n", false},
        {"a file new in this session", "ext", "f.txt.bak", savers(),
         [](DaxBackupTest &t, const QString &row) {
             t.make_file(row + "/f.txt.bak", "version 0\n", 0644, user(), group());
         },
         "0 0 ", "version 0\n", "++\n", false},
        {"an old backup that is a folder", "ext", "f.txt.bak", savers(),
         [](DaxBackupTest &t, const QString &row) {
             t.make_file(row + "/f.txt", "version 1\n", 0644, user(), group());
             t.make_folder(row + "/f.txt.bak", 0755, user(), group());
         },
         "0 0 [~/f.txt.bak is not a regular file]", nullptr, "++version 1\n", false},
        {"a backup folder that cannot be made", "subdir", "backup/f.txt", only_nobody,
         [](DaxBackupTest &t, const QString &row) {
             t.make_folder(row, 0755, 0, 0);
             t.make_file(row + "/f.txt", "version 1\n", 0666, user(), group());
         },
         "0 0 [~/backup: Permission denied]", nullptr, "++version 1\n", true},
        {"another user's old backup in a sticky folder", "ext", "f.txt.bak", only_nobody, in_sticky_folder,
         "0 0 [~/f.txt.bak: Operation not permitted]", "version 0\n", "++version 1\n", true},
        {"another user's old backup in a sticky folder, which root may replace", "ext", "f.txt.bak", only_root,
         in_sticky_folder, "0 0 ", "version 1\n", "++version 1\n", true},
    };
    QStringList skipped;
    for (const Case &c : cases) {
        for (const BackupSaver saver : c.savers) {
            SCOPED_TRACE(std::string(c.what) + ", saved by " + name_of(saver));
            if (c.needs_root && !as_root()) {
                skipped << c.what;
                continue;
            }
            const QString row = QString("%1-%2").arg(int(saver)).arg(int(&c - cases.data()));
            make_folder(row, 0755, user(), group());
            c.set_up(*this, row);
            const char *place = std::string(c.mode) == "subdir" ? "backup" : "bak";
            EXPECT_EQ(edit(row + "/f.txt", c.mode, place, saver),
                      QString(c.answer).replace("~", "~/" + row).toStdString());
            EXPECT_EQ(read_file(path(row + "/f.txt")), c.saved);
            if (c.kept) {
                EXPECT_EQ(read_file(path(row + "/" + c.backup)), c.kept);
            } else {
                EXPECT_FALSE(QFileInfo(path(row + "/" + c.backup)).isFile());
            }
            // The next session replaces the backup with the file as it was
            // before its own first save, where it may replace it at all.
            if (c.kept && std::string(c.kept) == "version 1\n") {
                const std::string before = read_file(path(row + "/f.txt"));
                EXPECT_EQ(edit(row + "/f.txt", c.mode, place, saver, 1), "0 ");
                EXPECT_EQ(read_file(path(row + "/" + c.backup)), before);
            }
        }
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << "not root: no second user for " << skipped.join(", ").toStdString();
}

TEST_F(DaxBackupTest, ABackupCutByAFullDiscLeavesTheOlderOne)
{
    // The copy of a file larger than the saver may write fails part way: the
    // older backup stays whole, the cut copy goes, and the word names why.
    const std::string large(16384, 'x');
    for (const BackupSaver saver : savers()) {
        SCOPED_TRACE(name_of(saver));
        const QString row = QString::number(int(saver));
        make_folder(row, 0755, user(), group());
        make_file(row + "/f.txt", large, 0644, user(), group());
        make_file(row + "/f.txt.bak", "version 0\n", 0644, user(), group());
        EXPECT_EQ(edit(row + "/f.txt", "ext", "bak", saver, 1, 4096),
                  "-1 [~/" + row.toStdString() + "/f.txt.bak: File too large]");
        EXPECT_EQ(read_file(path(row + "/f.txt.bak")), "version 0\n");
        EXPECT_EQ(read_file(path(row + "/f.txt")), large);
        EXPECT_EQ(entries_below(row), (QStringList{"f.txt", "f.txt.bak"}));
    }
}

// A backup killed part way leaves its partial copy beside the backup's name:
// the next backup removes it, and makes the backup whole.
TEST_F(DaxBackupTest, APartialBackupIsRemovedByTheNextBackup)
{
    for (const BackupSaver saver : savers()) {
        SCOPED_TRACE(name_of(saver));
        const QString row = QString::number(int(saver));
        make_folder(row, 0755, user(), group());
        make_file(row + "/f.txt", "version 1\n", 0644, user(), group());
        make_file(row + "/.f.txt.bak.partial", "vers", 0600, user(), group());
        EXPECT_EQ(edit(row + "/f.txt", "ext", "bak", saver, 1), "0 ");
        EXPECT_EQ(read_file(path(row + "/f.txt.bak")), "version 1\n");
        EXPECT_EQ(entries_below(row), (QStringList{"f.txt", "f.txt.bak"}));
    }
}

// A backup killed part way (here by the signal of a write past the file
// size limit) leaves its partial copy as it was made: for its owner alone,
// whoever may read the file, until the next backup removes it.
TEST_F(DaxBackupTest, APartialCopyLeftByAKilledBackupIsForItsOwnerAlone)
{
    make_file("f.txt", std::string(16384, 'x'), 0644, getuid(), getgid());
    const std::string answer = vyr_test::in_child([&] {
        umask(022);
        std::signal(SIGXFSZ, SIG_DFL);
        SaveCheck check;
        check.make_backup = [&](const SaveTarget &target) {
            const rlimit limit{4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            QString why;
            return dax_make_backup(target, QString(), "f.txt.bak", &why);
        };
        save_file(path("f.txt"), "new\n", nullptr, check);
        return std::string("not killed");
    });
    EXPECT_EQ(answer, "child failed: ");
    EXPECT_EQ(owner_and_mode(".f.txt.bak.partial"),
              std::to_string(geteuid()) + ":" + std::to_string(getegid()) + " 0600");
}

// Backups turned on after a save without one back up the next save: the
// session's first backup is still to be made.
TEST_F(DaxBackupTest, BackupsTurnedOnAfterASaveBackUpTheNextSave)
{
    make_file("f.txt", "version 1\n", 0644, getuid(), getgid());
    DaxText text;
    text.read_file(native(path("f.txt")).constData());
    text.cursor_line(2);
    text.insert_string("+", false);
    EXPECT_EQ(text.save(), 0);
    EXPECT_FALSE(QFileInfo::exists(path("f.txt.bak")));
    text.set_backup_mode("ext", "bak");
    text.insert_string("+", false);
    EXPECT_EQ(text.save(), 0);
    EXPECT_EQ(read_file(path("f.txt.bak")), "+version 1\n");
    EXPECT_EQ(read_file(path("f.txt")), "++version 1\n");
}

// A disc mounted as the backup folder can hold an old backup whose number
// is the file's own on its disc: the device tells it apart, and the backup
// replaces it. Tried in a child with a mount namespace of its own, so that no
// mount outlives it, on one processor (tmpfs numbers its files per processor).
TEST_F(DaxBackupTest, AnOldBackupOnAnotherDiscWithTheFilesNumberIsReplaced)
{
    if (!as_root())
        GTEST_SKIP() << "not root: no mounts";
    make_folder("home", 0755, 0, 0);
    make_folder("kept", 0755, 0, 0);
    const std::string answer = vyr_test::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: no mount namespace");
        cpu_set_t one_processor;
        CPU_ZERO(&one_processor);
        CPU_SET(sched_getcpu(), &one_processor);
        sched_setaffinity(0, sizeof one_processor, &one_processor);
        for (const char *disc : {"home", "kept"}) {
            if (mount("none", native(path(disc)).constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                return std::string("skip: no tmpfs mount");
        }
        // The same first file on two fresh discs: the same number.
        if (!vyr_test::make_owned_file(native(path("home/f.txt")).constData(), "version 1\n", 0644, 0, 0) ||
            !vyr_test::make_owned_file(native(path("kept/f.txt")).constData(), "version 0\n", 0644, 0, 0))
            return std::string("files not made");
        struct stat file
        {};
        struct stat old
        {};
        if (stat(native(path("home/f.txt")).constData(), &file) != 0 ||
            stat(native(path("kept/f.txt")).constData(), &old) != 0 || file.st_ino != old.st_ino ||
            file.st_dev == old.st_dev)
            return std::string("skip: the two discs numbered their files apart");
        const std::string saved =
            edit("home/f.txt", "subdir", native(path("kept")).constData(), BackupSaver::Tester, 1);
        return saved + read_file(path("kept/f.txt"));
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "0 version 1\n");
}

TEST_F(DaxBackupTest, ABackupFolderMadeForAFileBelongsToItsOwner)
{
    // Root's session makes the backup folder beside nobody's file; nobody's
    // next session keeps its backup there.
    if (!as_root())
        GTEST_SKIP() << "not root: no second user";
    make_folder("home", 0755, user(), group());
    make_file("home/f.txt", "version 1\n", 0644, user(), group());
    EXPECT_EQ(edit("home/f.txt", "subdir", "made/backup", BackupSaver::Tester, 1), "0 ");
    EXPECT_EQ(owner_and_mode("home/made"), "65534:65534 0755");
    EXPECT_EQ(owner_and_mode("home/made/backup"), "65534:65534 0755");
    EXPECT_EQ(edit("home/f.txt", "subdir", "made/backup", BackupSaver::Nobody, 1), "0 ");
    EXPECT_EQ(read_file(path("home/made/backup/f.txt")), "+version 1\n");
    // A backup folder that was there keeps its owner.
    make_folder("home/roots", 0755, 0, 0);
    EXPECT_EQ(edit("home/f.txt", "subdir", "roots", BackupSaver::Tester, 1), "0 ");
    EXPECT_EQ(owner_and_mode("home/roots"), "0:0 0755");
}

// A backup leaves no descriptor open, whether it makes the folders on its
// way or finds them there, below the file's folder or from the root, and
// where the program runs without a standard input (a folder it finds is
// then opened as descriptor 0); the reason of a call that failed before it
// (errno) changes nothing.
TEST_F(DaxBackupTest, ABackupLeavesNoDescriptorOpenWhetherItMakesOrFindsItsFolders)
{
    make_file("f.txt", "old\n", 0644, 0, 0);
    const QString absolute = path("absolute/backups");
    for (const bool with_input : {true, false}) {
        QDir(path("made")).removeRecursively();
        QDir(path("absolute")).removeRecursively();
        for (const QString &folder : {QString("."), QString("made/below"), absolute}) {
            for (const char *time : {"made", "found"}) {
                SCOPED_TRACE(folder.toStdString() + ", " + time + (with_input ? "" : ", without a standard input"));
                SaveCheck check;
                QString backup, why;
                int before = 0, after = 0;
                check.make_backup = [&](const SaveTarget &target) {
                    const int input = with_input ? -1 : ::fcntl(0, F_DUPFD_CLOEXEC, 3);
                    if (input >= 0)
                        ::close(0);
                    before = vyr_test::open_descriptors();
                    errno = ENOENT;
                    backup = dax_make_backup(target, folder, "f.txt.bak", &why);
                    after = vyr_test::open_descriptors();
                    if (input >= 0) {
                        ::dup2(input, 0);
                        ::close(input);
                    }
                    return backup;
                };
                ASSERT_EQ(save_file(path("f.txt"), "new\n", nullptr, check), 0);
                EXPECT_EQ(why, "");
                EXPECT_EQ(read_file(backup), "old\n");
                EXPECT_EQ(after, before);
                ASSERT_EQ(save_file(path("f.txt"), "old\n"), 0);
            }
        }
    }
}

// A folder that the backup makes can be opened as descriptor 0 (where the
// program runs without a standard input): it still takes the file's owner
// and holds the backup.
TEST_F(DaxBackupTest, AFolderMadeAsDescriptorZeroBelongsToTheFilesOwnerAndHoldsTheBackup)
{
    if (!as_root())
        GTEST_SKIP() << "not root: no second user";
    make_folder("home", 0755, user(), group());
    make_file("home/f.txt", "old\n", 0644, user(), group());
    const std::string answer = vyr_test::in_child([&] {
        SaveCheck check;
        QString why;
        check.make_backup = [&](const SaveTarget &target) {
            // The file's folder is duplicated onto 0, the first folder below
            // it opened beside it, and the second takes 0 once the first is
            // closed.
            ::close(0);
            return dax_make_backup(target, "made/deeper", "f.txt", &why);
        };
        return std::to_string(save_file(path("home/f.txt"), "new\n", nullptr, check)) + " [" + why.toStdString() +
            "]";
    });
    EXPECT_EQ(answer, "0 []");
    EXPECT_EQ(owner_and_mode("home/made/deeper"), "65534:65534 0755");
    EXPECT_EQ(read_file(path("home/made/deeper/f.txt")), "old\n");
}

// Another program can make a missing folder of the backup between the look
// for it and its making: the backup goes into it as found, and the folder
// keeps the owner that program gave it.
TEST_F(DaxBackupTest, AFolderAnotherProgramMakesMeanwhileHoldsTheBackupAndKeepsItsOwner)
{
    make_folder("home", 0755, user(), group());
    make_file("home/f.txt", "old\n", 0644, user(), group());
    static QByteArray made_meanwhile;
    made_meanwhile = native(path("home/backup"));
    set_race_point_hook([](const char *point) {
        if (std::strcmp(point, "folder") == 0)
            ::mkdir(made_meanwhile.constData(), 0700);
    });
    SaveCheck check;
    QString why;
    check.make_backup = [&](const SaveTarget &target) { return dax_make_backup(target, "backup", "f.txt", &why); };
    const int saved = save_file(path("home/f.txt"), "new\n", nullptr, check);
    set_race_point_hook(nullptr);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(why, "");
    EXPECT_EQ(read_file(path("home/backup/f.txt")), "old\n");
    EXPECT_EQ(owner_and_mode("home/backup"), std::to_string(geteuid()) + ":" + std::to_string(getegid()) + " 0700");
}

// Where the open of a folder fails for want of descriptors (a missing one
// below the file's folder, or the root an absolute folder is walked from),
// the backup fails with that reason and makes no folder.
TEST_F(DaxBackupTest, ABackupOutOfDescriptorsFailsWithThatReasonAndMakesNoFolder)
{
    struct Case
    {
        QString folder;
        int left; // descriptors the backup may still open
        bool with_input;
        QString why;
    };
    const Case cases[] = {
        // The one left is taken by the backup's copy of the file's folder,
        // also where that is descriptor 0 (the program runs without a
        // standard input).
        {"backup", 1, true, path("backup") + ": " + std::strerror(EMFILE)},
        {"backup", 1, false, path("backup") + ": " + std::strerror(EMFILE)},
        {path("absolute"), 0, true, QString("/: ") + std::strerror(EMFILE)},
    };
    make_file("f.txt", "old\n", 0644, getuid(), getgid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + (c.with_input ? "" : ", without a standard input"));
        SaveCheck check;
        QString backup, why;
        check.make_backup = [&](const SaveTarget &target) {
            const int input = c.with_input ? -1 : ::fcntl(0, F_DUPFD_CLOEXEC, 3);
            if (input >= 0)
                ::close(0);
            const int lowest_free = ::fcntl(target.folder.fd(), F_DUPFD, 0);
            ::close(lowest_free);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            const rlimit few_left{rlim_t(lowest_free + c.left), limit.rlim_max};
            setrlimit(RLIMIT_NOFILE, &few_left);
            backup = dax_make_backup(target, c.folder, "f.txt", &why);
            setrlimit(RLIMIT_NOFILE, &limit);
            if (input >= 0) {
                ::dup2(input, 0);
                ::close(input);
            }
            return backup;
        };
        EXPECT_EQ(save_file(path("f.txt"), "new\n", nullptr, check), 0);
        EXPECT_EQ(backup, "");
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(QFileInfo::exists(c.folder.startsWith('/') ? c.folder : path(c.folder)));
        ASSERT_EQ(save_file(path("f.txt"), "old\n"), 0);
    }
}

// A file its owner may write but not read (0200) holds bytes the saver
// cannot copy: the backup fails with the file's name and the reason, and
// leaves no copy, partial or whole (the save fails too, for the same want).
TEST_F(DaxBackupTest, AFileTheSaverMayNotReadGetsNoBackupAndItsReason)
{
    if (!as_root())
        GTEST_SKIP() << "not root: no second user";
    make_folder("home", 0755, user(), group());
    make_file("home/f.txt", "old\n", 0200, user(), group());
    const std::string answer = vyr_test::in_child([&] {
        if (!vyr_test::become_nobody())
            return std::string("no change to nobody");
        SaveCheck check;
        QString backup, why;
        check.make_backup = [&](const SaveTarget &target) {
            backup = dax_make_backup(target, QString(), "f.txt.bak", &why);
            return backup;
        };
        const int saved = save_file(path("home/f.txt"), "new\n", nullptr, check);
        return std::to_string(saved) + " " + backup.toStdString() + "[" + why.toStdString() + "]";
    });
    EXPECT_EQ(answer, "-1 [" + path("home/f.txt").toStdString() + ": " + std::strerror(EACCES) + "]");
    EXPECT_EQ(entries_below("home"), QStringList{"f.txt"});
}

// An absolute backup folder is walked from the root, which must be trusted
// as every folder below it: tried in a child whose root is a folder of the
// test's (chroot).
TEST_F(DaxBackupTest, AnAbsoluteBackupFolderIsMadeOnlyBelowATrustedRoot)
{
    if (!as_root())
        GTEST_SKIP() << "not root: no change of the root";
    struct Case
    {
        mode_t mode;
        uid_t owner;
        const char *answer;
    };
    const Case cases[] = {
        {0755, 0, "/kept/f.txt []"},
        {01777, 0, "/kept/f.txt []"},
        {0777, 0, " [/ may be written by other users]"},
        {0755, kBackupOtherUser, " [/ belongs to another user]"},
    };
    make_file("f.txt", "old\n", 0644, 0, 0);
    for (const Case &c : cases) {
        const QString root = QString("root-%1").arg(int(&c - cases));
        SCOPED_TRACE(root.toStdString());
        make_folder(root, c.mode, c.owner, c.owner);
        const std::string answer = vyr_test::in_child([&] {
            SaveCheck check;
            QString backup, why;
            bool changed_root = false;
            check.make_backup = [&](const SaveTarget &target) {
                changed_root = chroot(native(path(root)).constData()) == 0 && chdir("/") == 0;
                backup = dax_make_backup(target, "/kept", "f.txt", &why);
                return backup;
            };
            // What the save does past the backup, in the changed root, is not this test's.
            save_file(path("f.txt"), "new\n", nullptr, check);
            if (!changed_root)
                return std::string("skip: no change of the root");
            return backup.toStdString() + " [" + why.toStdString() + "]";
        });
        if (answer.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << answer;
        EXPECT_EQ(answer, c.answer);
        const bool made = std::string(c.answer).rfind("/kept", 0) == 0;
        EXPECT_EQ(entries_below(root), made ? QStringList({"kept", "kept/f.txt"}) : QStringList());
        if (made) {
            EXPECT_EQ(read_file(path(root + "/kept/f.txt")), "old\n");
        }
        ASSERT_EQ(save_file(path("f.txt"), "old\n"), 0);
    }
}

// Another program can swap a folder on the way to the backup folder (an
// absolute one, or one below the file's folder) for a link while the backup
// is about to make the missing folder below it: the folder is made in the
// one that was walked, not where the link leads.
TEST_F(DaxBackupTest, AFolderOnTheWaySwappedForALinkMeanwhileIsNotFollowed)
{
    static QByteArray walked, moved, elsewhere;
    walked = native(path("abs"));
    moved = native(path("abs-walked"));
    elsewhere = native(path("elsewhere"));
    make_file("f.txt", "old\n", 0644, getuid(), getgid());
    for (const QString &folder : {path("abs/new"), QString("abs/new")}) {
        SCOPED_TRACE(folder.toStdString());
        make_folder("abs", 0755, geteuid(), getegid());
        make_folder("elsewhere", 0755, geteuid(), getegid());
        set_race_point_hook([](const char *point) {
            if (std::strcmp(point, "folder") == 0 && ::rename(walked.constData(), moved.constData()) == 0)
                ::symlink(elsewhere.constData(), walked.constData());
        });
        SaveCheck check;
        QString why;
        check.make_backup = [&](const SaveTarget &target) { return dax_make_backup(target, folder, "f.txt", &why); };
        const int saved = save_file(path("f.txt"), "new\n", nullptr, check);
        set_race_point_hook(nullptr);
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(why, "");
        EXPECT_EQ(read_file(path("abs-walked/new/f.txt")), "old\n");
        EXPECT_EQ(entries_below("elsewhere"), QStringList());
        ASSERT_EQ(save_file(path("f.txt"), "old\n"), 0);
        for (const char *made : {"abs", "abs-walked", "elsewhere"})
            QDir(path(made)).removeRecursively();
        ::unlink(walked.constData());
    }
}

// A backup kept on a disc that holds no extended attributes (ramfs, in a
// mount namespace of a child's own): a file that has some is backed up for
// its owner alone, as its access list could deny whom its bits let read;
// one that has none keeps its mode.
TEST_F(DaxBackupTest, ABackupOnADiscWithoutAttributesIsForItsOwnerAloneWhereTheFileHasSome)
{
    if (!as_root())
        GTEST_SKIP() << "not root: no mounts";
    make_folder("home", 0755, 0, 0);
    make_folder("kept", 0755, 0, 0);
    make_file("home/plain.txt", "plain\n", 0755, 0, 0);
    make_file("home/noted.txt", "noted\n", 0755, 0, 0);
    if (setxattr(native(path("home/noted.txt")).constData(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the test's disc keeps no attributes of users";
    const std::string answer = vyr_test::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: no mount namespace");
        if (mount("none", native(path("kept")).constData(), "ramfs", 0, "mode=0755") != 0)
            return std::string("skip: no ramfs mount");
        std::string backups;
        for (const QString name : {"plain.txt", "noted.txt"}) {
            backups += edit("home/" + name, "subdir", native(path("kept")).constData(), BackupSaver::Tester, 1);
            backups += owner_and_mode("kept/" + name) + "; ";
        }
        return backups;
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "0 0:0 0755; 0 0:0 0700; ");
}

// A file on a disc that keeps no access lists (ramfs, in a mount namespace
// of a child's own) has none: its backup in a folder whose default access
// list lets nobody read what is made there gets no list either.
TEST_F(DaxBackupTest, ABackupOfAFileFromADiscWithoutAccessListsTakesNoneFromItsFolder)
{
    if (!as_root())
        GTEST_SKIP() << "not root: no mounts";
    // user::rwx, user:nobody:rw-, group::r-x, mask::rwx, other::---.
    struct Entry
    {
        uint16_t tag, permissions;
        uint32_t id;
    };
    struct
    {
        uint32_t version = 2;
        Entry entries[5] = {{0x01, 7, uint32_t(-1)}, {0x02, 6, vyr_test::kNobody}, {0x04, 5, uint32_t(-1)},
                            {0x10, 7, uint32_t(-1)}, {0x20, 0, uint32_t(-1)}};
    } acl;
    make_folder("home", 0755, 0, 0);
    make_folder("kept", 0755, 0, 0);
    if (setxattr(native(path("kept")).constData(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0)
        GTEST_SKIP() << "the test's disc keeps no access lists";
    const std::string answer = vyr_test::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: no mount namespace");
        if (mount("none", native(path("home")).constData(), "ramfs", 0, "mode=0755") != 0)
            return std::string("skip: no ramfs mount");
        if (!vyr_test::make_owned_file(native(path("home/f.txt")).constData(), "hidden\n", 0640, 0, 0))
            return std::string("file not made");
        return edit("home/f.txt", "subdir", native(path("kept")).constData(), BackupSaver::Tester, 1);
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "0 ");
    EXPECT_EQ(read_file(path("kept/f.txt")), "hidden\n");
    char value[256];
    EXPECT_LT(getxattr(native(path("kept/f.txt")).constData(), "system.posix_acl_access", value, sizeof value), 0);
    EXPECT_EQ(vyr_test::in_child([&] {
                  if (!vyr_test::become_nobody())
                      return std::string("no change to nobody");
                  const int fd = ::open(native(path("kept/f.txt")).constData(), O_RDONLY | O_CLOEXEC);
                  return std::string(fd >= 0 ? "read" : std::strerror(errno));
              }),
              "Permission denied");
}

// A backup the disc fails to sync is no backup: a failed sync of the copy or
// of the folder it was renamed in answers no backup and the reason (the save
// goes on, as for every backup that fails); a copy never synced is removed.
TEST_F(DaxBackupTest, ABackupTheDiscFailsToSyncIsNoneAndSaysWhy)
{
    struct Case
    {
        const char *what;
        const char *failing;
        QStringList left; // in the backup folder
    };
    const Case cases[] = {
        {"the copy", "bak/.f.txt.bak.partial", {}},
        {"its folder", "bak", {"f.txt.bak"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        make_file("f.txt", "old\n", 0644, getuid(), getgid());
        QString backup, why;
        SaveCheck check;
        check.make_backup = [&](const SaveTarget &target) {
            backup = dax_make_backup(target, "bak", "f.txt.bak", &why);
            return backup;
        };
        failing_sync_path = native(path(c.failing)).toStdString();
        const int saved = save_file(path("f.txt"), "new\n", nullptr, check);
        failing_sync_path.clear();
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(backup, QString());
        EXPECT_TRUE(why.endsWith(QString(": ") + std::strerror(EIO))) << why.toStdString();
        EXPECT_EQ(entries_below("bak"), c.left);
        QDir(path("bak")).removeRecursively();
    }
}

} // namespace
