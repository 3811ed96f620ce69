#pragma once
// The folder, state folder and helpers that the tests of saves share: a save
// in place keeps its copy of the old bytes in the test's own state folder.
#include "child_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <grp.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class SaveFileTest : public ::testing::Test
{
protected:
    // A save in place keeps its copy of the old bytes in the test's own state
    // folder, which a child that became nobody may write too: sticky, as
    // /tmp, so that no user may rename another's folder in it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && state_home.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(state_home.path()).constData(), 01777), 0);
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

    // The system's device /dev/<name>, numbered `number`: a node of its own
    // in the test's folder where mknod is permitted, so that a save that
    // wrongly replaced a device by a new file would not replace the system's.
    QString device_node(const char *name, dev_t number) const
    {
        const QString node = path(name);
        const QByteArray node_name = QFile::encodeName(node);
        struct stat facts
        {};
        if (::stat(node_name.constData(), &facts) == 0 || mknod(node_name.constData(), S_IFCHR | 0666, number) == 0)
            return node;
        return QStringLiteral("/dev/") + QLatin1String(name);
    }
    // A device that takes every byte, as /dev/null.
    QString null_device() const { return device_node("null", makedev(1, 3)); }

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
        return vyr_test::in_child([&] {
            const bool changed = also_in == 0 ? vyr_test::become_nobody()
                                              : setgroups(1, &also_in) == 0 &&
                    setresgid(vyr_test::kNobody, vyr_test::kNobody, vyr_test::kNobody) == 0 &&
                    setresuid(vyr_test::kNobody, vyr_test::kNobody, vyr_test::kNobody) == 0;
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

// Runs body in a child process in a mount name space of its own, as root
// or as the root of a user name space; "skip: ..." when neither can be had.
inline std::string in_mount_name_space(const std::function<std::string()> &body)
{
    return vyr_test::in_child([&] {
        if (geteuid() != 0) {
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
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("skip: no mount name space");
        return body();
    });
}
