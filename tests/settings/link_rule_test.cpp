#include "settings/link_rule.h"
#include "settings/qtb_config.h"
#include "tests/common/child_process.h"
#include "tests/common/group_users.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// Under a umask of 002 the user's files and folders are group-writable:
// they are the user's own where the group has no other user (a user private
// group), and stay refused where it has one, or where others may write them.
TEST(LinkRule, AGroupWritableFileIsTheOwnersWhereTheGroupIsTheOwnersAlone)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString file = dir.filePath("Vyr.conf");
    const QByteArray name = QFile::encodeName(file);
    const QByteArray folder = QFile::encodeName(dir.path());
    struct Case
    {
        const char *what;
        mode_t file_mode;
        mode_t folder_mode;
        bool known_group;
        std::vector<uid_t> group_users;
        const char *refused; // nullptr: trusted
    };
    const uid_t me = geteuid();
    const Case cases[] = {
        {"file of a private group", 0664, 0755, true, {me}, nullptr},
        {"folder of a private group", 0644, 0775, true, {me}, nullptr},
        {"both, the group naming no user", 0664, 0775, true, {}, nullptr},
        {"file of a shared group", 0664, 0755, true, {me, vyr_test::kGroupMate}, "another user may write it"},
        {"folder of a shared group", 0644, 0775, true, {vyr_test::kGroupMate}, "another user may write its folder"},
        {"a member no user has", 0664, 0755, true, {me, uid_t(-1)}, "another user may write it"},
        {"a group the system does not know", 0664, 0755, false, {}, "another user may write it"},
        {"others may write the file", 0666, 0755, true, {me}, "another user may write it"},
        {"others may write the folder", 0644, 0777, true, {me}, "another user may write its folder"},
    };
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_group_users_lookup([&c](gid_t, std::vector<uid_t> &users) {
            users = c.group_users;
            return c.known_group;
        });
        ASSERT_EQ(chmod(name.constData(), c.file_mode), 0);
        ASSERT_EQ(chmod(folder.constData(), c.folder_mode), 0);
        QString why;
        EXPECT_EQ(settings_file_trusted(file, &why), c.refused == nullptr) << why.toStdString();
        if (c.refused) {
            EXPECT_EQ(why, file + " is not read: " + c.refused);
        }
    }
    set_group_users_lookup(nullptr);
    ASSERT_EQ(chmod(folder.constData(), 0700), 0);
}

// A file is the user's own by its owner's number alone (root's too where
// root may be trusted): a group of the same number as the user, or root's
// group, makes no other user's file his. Its group, where it may write, is
// judged by its own number.
TEST(LinkRule, AFileIsTheUsersOwnByItsOwnerNotItsGroup)
{
    struct Case
    {
        const char *what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool root_too;
        bool own;
    };
    const uid_t me = geteuid();
    if (me == vyr_test::kNobody)
        GTEST_SKIP() << "the other user of the cases is nobody";
    const gid_t private_group = 4'200'000, shared_group = 4'200'001;
    const Case cases[] = {
        {"the user's file", me, vyr_test::kNobody, 0644, false, true},
        {"root's file, root trusted", 0, vyr_test::kNobody, 0644, true, true},
        {"another user's file of the group numbered as the user", vyr_test::kNobody, gid_t(me), 0644, false, false},
        {"another user's file of root's group, root trusted", vyr_test::kNobody, 0, 0644, true, false},
        {"the user's file its private group may write", me, private_group, 0664, false, true},
        {"the user's file a shared group may write", me, shared_group, 0664, false, false},
    };
    set_group_users_lookup([&](gid_t group, std::vector<uid_t> &users) {
        users = {group == private_group ? me : vyr_test::kGroupMate};
        return true;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct stat facts
        {};
        facts.st_uid = c.owner;
        facts.st_gid = c.group;
        facts.st_mode = S_IFREG | c.mode;
        EXPECT_EQ(only_user_may_write(facts, c.root_too), c.own);
    }
    set_group_users_lookup(nullptr);
}

// The system's databases: a group that is some user's first group is that
// user's too, though its member list is empty (Debian's "nogroup", the
// first group of "nobody"); a group no entry names is no one's.
TEST(LinkRule, TheSystemsGroupsCountTheirMembersAndTheUsersWhoseFirstGroupTheyAre)
{
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const gid_t nobodys_group = nobody->pw_gid;
    EXPECT_FALSE(group_private_to(nobodys_group, 0));
    gid_t unknown = 4'000'000;
    while (getgrgid(unknown))
        ++unknown;
    EXPECT_FALSE(group_private_to(unknown, geteuid()));
    // A group whose member list names a user is not private to another one.
    gid_t shared = 0;
    uid_t member_uid = 0;
    bool found = false;
    setgrent();
    while (const group *named = getgrent()) {
        const passwd *member = named->gr_mem && named->gr_mem[0] ? getpwnam(named->gr_mem[0]) : nullptr;
        if (member) {
            shared = named->gr_gid;
            member_uid = member->pw_uid;
            found = true;
            break;
        }
    }
    endgrent();
    if (found) {
        EXPECT_FALSE(group_private_to(shared, member_uid == 0 ? 1 : 0)) << "group " << shared;
    }
    // Debian's root group names no member and is no other user's first group.
    const group *roots = getgrgid(0);
    if (roots && roots->gr_mem && !roots->gr_mem[0] && geteuid() == 0) {
        EXPECT_TRUE(group_private_to(0, 0));
    }
}

// A directory service's group may have thousands of members, and a user's
// entry may be longer than the first answer buffer: the lookups then ask
// again with more room. Tried in a child with a mount namespace of its own,
// whose user and group files (bound over the system's) hold such entries,
// and some plain ones whose users are counted by uid, not by name or group.
TEST(LinkRule, GroupsAndUsersLargerThanTheFirstAnswerAreJudged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not root: no mounts";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const gid_t crowd = 4'100'000, solo = 4'100'001, other_first = 4'100'002, ghostly = 4'100'003,
                own_first = 4'100'004;
    const uid_t long_one = 4'100'000;
    QByteArray groups = "crowd:x:" + QByteArray::number(crowd) + ":long";
    for (int member = 0; member < 3000; ++member)
        groups += ",member" + QByteArray::number(member);
    groups += "\nsolo:x:" + QByteArray::number(solo) + ":long\nother:x:" + QByteArray::number(other_first) +
        ":long\nghostly:x:" + QByteArray::number(ghostly) + ":no-such-user\nown:x:" + QByteArray::number(own_first) +
        ":\n";
    // "other" names only "long" among its members, but is the first group
    // of a user whose entry only the walk over all users meets.
    const QByteArray users = "long:x:" + QByteArray::number(long_one) + ":" + QByteArray::number(crowd) + ":" +
        QByteArray(40000, 'L') + ":/:/bin/sh\nother:x:" + QByteArray::number(long_one + 1) + ":" +
        QByteArray::number(other_first) + ":" + QByteArray(100000, 'O') + ":/:/bin/sh\nown:x:" +
        QByteArray::number(long_one + 10) + ":" + QByteArray::number(own_first) + "::/:/bin/sh\n";
    const auto with_system = [](const char *system, const QByteArray &added) {
        QFile file(system);
        return file.open(QIODevice::ReadOnly) ? file.readAll() + added : QByteArray();
    };
    const QString group_file = dir.filePath("group"), passwd_file = dir.filePath("passwd");
    for (const auto &[name, bytes] : {std::pair{group_file, with_system("/etc/group", groups)},
                                      std::pair{passwd_file, with_system("/etc/passwd", users)}}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const std::string answer = vyr_test::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: no mount namespace");
        if (mount(QFile::encodeName(group_file).constData(), "/etc/group", nullptr, MS_BIND, nullptr) != 0 ||
            mount(QFile::encodeName(passwd_file).constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
            return std::string("skip: no bind mount");
        std::string judged;
        for (const gid_t group : {crowd, solo, other_first})
            judged += group_private_to(group, long_one) ? "private " : "shared ";
        // A member name that no user has stands for no one, not for root.
        judged += group_private_to(ghostly, 0) ? "private " : "shared ";
        // A group that names no member is its one user's, whose first group
        // it is, though his uid is not its gid.
        judged += group_private_to(own_first, long_one + 10) ? "private" : "shared";
        return judged;
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "shared private shared shared private");
}

// The walk to a file's folder through the user's own links ends as the
// kernel's own walk does (the oracle): forty links in a row are followed,
// one more, or a loop, is too many, and a link to a missing folder or to a
// file says so.
TEST(LinkRule, AWalkThroughTheUsersLinksEndsAsTheKernelsWalk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto name = [&](const QString &relative) { return QFile::encodeName(dir.filePath(relative)); };
    ASSERT_TRUE(QDir(dir.path()).mkpath("real/inner"));
    ASSERT_TRUE(QFile(dir.filePath("file")).open(QIODevice::WriteOnly));
    // chain-N leads through N links to the folder "real".
    for (int link = 1; link <= 41; ++link) {
        const QByteArray target = link == 1 ? QByteArray("real") : "chain-" + QByteArray::number(link - 1);
        ASSERT_EQ(symlink(target.constData(), name("chain-" + QString::number(link)).constData()), 0);
    }
    ASSERT_EQ(symlink("loop", name("loop").constData()), 0);
    ASSERT_EQ(symlink("missing/deeper", name("to-missing-folder").constData()), 0);
    ASSERT_EQ(symlink("real/missing", name("to-missing-entry").constData()), 0);
    ASSERT_EQ(symlink("file", name("to-file").constData()), 0);
    ASSERT_EQ(symlink("file/x", name("through-file").constData()), 0);
    ASSERT_EQ(symlink(".", name("to-here").constData()), 0);
    ASSERT_EQ(symlink("real/inner", name("to-inner").constData()), 0);
    ASSERT_EQ(symlink("file/.", name("file-itself").constData()), 0);
    struct Case
    {
        const char *folder;
        int error;
        int as_last_name; // followed as the name a write is given
    };
    const Case cases[] = {{"chain-40", 0, 0},
                          {"chain-41", ELOOP, ELOOP},
                          {"loop", ELOOP, ELOOP},
                          {"to-missing-folder", ENOENT, ENOENT},
                          {"to-missing-entry", ENOENT, 0},
                          {"to-file", ENOTDIR, 0},
                          {"through-file", ENOTDIR, ENOTDIR},
                          {"to-here", 0, 0},
                          {"to-inner", 0, 0},
                          {"file-itself", ENOTDIR, ENOTDIR}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const int kernel = ::open(name(c.folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(kernel < 0 ? errno : 0, c.error);
        if (kernel >= 0)
            ::close(kernel);
        Descriptor folder;
        QByteArray entry;
        QString why;
        EXPECT_EQ(open_folder_of(AT_FDCWD, name(QString(c.folder) + "/x"), folder, entry, &why), c.error);
        EXPECT_EQ(folder.valid(), c.error == 0);
        // As the last name a link to no file is followed to that name.
        const Descriptor top(::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        Descriptor last_folder;
        QByteArray last;
        // The answer is the walk's own, not an errno an earlier call left.
        errno = 0;
        EXPECT_EQ(follow_link(top.fd(), c.folder, last_folder, last, &why), c.as_last_name);
        EXPECT_EQ(last_folder.valid(), c.as_last_name == 0);
    }
}

// A process link (/proc/1/cwd) that the kernel will not follow for nobody
// ends the walk with the kernel's own reason.
TEST(LinkRule, AProcessLinkTheKernelWillNotFollowGivesTheKernelsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "nobody's walk needs root to become him";
    const std::string answer = vyr_test::in_child([] {
        if (!vyr_test::become_nobody())
            return std::string("no change to nobody");
        const int kernel = ::open("/proc/1/cwd", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (kernel >= 0)
            return std::string("skip: nobody may follow /proc/1/cwd");
        const int expected = errno;
        Descriptor folder;
        QByteArray entry;
        QString why;
        const int error = open_folder_of(AT_FDCWD, "/proc/1/cwd/x", folder, entry, &why);
        return error == expected ? std::string("the kernel's reason") : std::string(std::strerror(error));
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "the kernel's reason");
}
