// Root logs into a folder of nobody's with "delete empty files" on; while the
// log is open, nobody swaps its folder or its name. When the log closes
// empty, the file it made goes from the folder it was made in, and only
// while the name still is that file: root's files elsewhere are never
// removed, and a name that became another file stays, with the reason.
#include "tests/common/child_process.h"
#include "windows/logging/log_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vyr_test::kNobody;

class LogRemovalRaceTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "nobody's swaps need root to log and nobody to own the folder";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(name("").c_str(), 0755), 0);
    }

    std::string name(const QString &relative) const { return QFile::encodeName(dir.filePath(relative)).toStdString(); }
    bool exists(const QString &relative) const
    {
        struct stat facts
        {};
        return lstat(name(relative).c_str(), &facts) == 0;
    }
    std::string contents(const QString &relative) const
    {
        QFile file(dir.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<none>");
    }
    void make_folder(const QString &relative, mode_t mode, uid_t owner) const
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(relative));
        ASSERT_EQ(chmod(name(relative).c_str(), mode), 0);
        ASSERT_EQ(chown(name(relative).c_str(), owner, owner), 0);
    }
    // A link of `owner`'s to `target` in the place of `relative`, the entry
    // there kept as `relative`.old, as nobody's renames would do it.
    void swap_for_link(const QString &relative, const QString &target, uid_t owner) const
    {
        ASSERT_EQ(rename(name(relative).c_str(), name(relative + ".old").c_str()), 0);
        ASSERT_EQ(symlink(name(target).c_str(), name(relative).c_str()), 0);
        ASSERT_EQ(lchown(name(relative).c_str(), owner, owner), 0);
    }

    QTemporaryDir dir;
};

// One row per swap while the log is open, for each format's way to open its
// file, with nobody's folder `u/proj` owned by root or by nobody.
TEST_F(LogRemovalRaceTest, AnEmptyLogGoesOnlyFromItsFolderAndOnlyWhileItsNameIsIt)
{
    struct Case
    {
        const char *what;
        // While the log is open, given the log's name ("u/proj/capture").
        std::function<void(LogRemovalRaceTest &, const QString &)> swap;
        bool removed;     // the close removes the file it wrote
        const char *kept; // the words of the reason, where kept
    };
    const Case cases[] = {
        {"the folder swapped for nobody's link to a root-only folder",
         [](LogRemovalRaceTest &t, const QString &) { t.swap_for_link("u/proj", "rootonly", kNobody); }, true, nullptr},
        {"the folder swapped for root's link to a root-only folder",
         [](LogRemovalRaceTest &t, const QString &) { t.swap_for_link("u/proj", "rootonly", 0); }, true, nullptr},
        {"the name swapped for nobody's link to root's file",
         [](LogRemovalRaceTest &t, const QString &log) {
             t.swap_for_link(log, "rootonly/" + QFileInfo(log).fileName(), kNobody);
         },
         false, "symbolic link"},
        {"the name taken by another file of nobody's",
         [](LogRemovalRaceTest &t, const QString &log) {
             ASSERT_TRUE(
                 vyr_test::make_owned_file(t.name("u/proj/other").c_str(), "nobody's\n", 0644, kNobody, kNobody));
             ASSERT_EQ(rename(t.name("u/proj/other").c_str(), t.name(log).c_str()), 0);
         },
         false, "no longer is the file that was written"},
        {"nothing swapped", [](LogRemovalRaceTest &, const QString &) {}, true, nullptr},
    };
    const struct
    {
        const char *format;
        int mode;
        const char *opened; // the name the log writes
    } formats[] = {
        {"ASCII (Vector)", LogFile::Overwrite, "capture"},
        {"ASCII", LogFile::Append, "capture"},
        {"ASCII", LogFile::Numbered, "capture000.txt"},
        {"Binary (mdf)", LogFile::Overwrite, "capture"},
    };
    for (const uid_t folder_owner : {uid_t(0), kNobody}) {
        for (const auto &format : formats) {
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << ", " << format.format << " mode " << format.mode
                                                << ", proj owned by " << folder_owner);
                ASSERT_TRUE(QDir(dir.filePath("u")).removeRecursively() || !exists("u"));
                ASSERT_TRUE(QDir(dir.filePath("rootonly")).removeRecursively() || !exists("rootonly"));
                make_folder("u", 0755, kNobody);
                make_folder("u/proj", 0755, folder_owner);
                make_folder("rootonly", 0700, 0);
                const QString opened = QString("proj/") + format.opened;
                ASSERT_TRUE(vyr_test::make_owned_file(name("rootonly/" + QString(format.opened)).c_str(), "root's\n",
                                                      0600, 0, 0));
                ASSERT_TRUE(vyr_test::make_owned_file(name("rootonly/capture").c_str(), "root's\n", 0600, 0, 0));

                std::unique_ptr<LogFile> log = LogFileFormat::create(format.format);
                ASSERT_NE(log, nullptr);
                log->set_file_name(name("u/proj/capture").c_str());
                log->set_write_mode(format.mode);
                log->set_delete_empty_files(true);
                ASSERT_EQ(log->open(), LogFile::Success);
                ASSERT_EQ(log->actual_file_name(), name("u/" + opened));
                c.swap(*this, "u/" + opened);
                const int closed = log->close();

                // Root's files are kept, whatever the swap.
                EXPECT_EQ(contents("rootonly/capture"), "root's\n");
                EXPECT_EQ(contents("rootonly/" + QString(format.opened)), "root's\n");
                // The empty log goes from the folder it was made in, wherever that folder is now.
                const QString made = exists("u/proj.old") ? "u/proj.old/" + QString(format.opened) : "u/" + opened;
                if (c.removed) {
                    EXPECT_EQ(closed, LogFile::Success);
                    EXPECT_EQ(log->kept_reason(), "");
                    EXPECT_FALSE(exists(made));
                } else {
                    EXPECT_EQ(closed, LogFile::Failure);
                    EXPECT_NE(log->kept_reason().find("The empty log file '" + name("u/" + opened) + "' is kept: "),
                              std::string::npos)
                        << log->kept_reason();
                    EXPECT_NE(log->kept_reason().find(c.kept), std::string::npos) << log->kept_reason();
                    // What nobody put under the name stays.
                    EXPECT_TRUE(exists("u/" + opened));
                }
            }
        }
    }
}

} // namespace
