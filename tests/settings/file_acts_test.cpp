// The acts on a file other than a write, as root while nobody swaps names in
// his own folder: a removal of a file the program made, a removal by name,
// and a permission change each act on the file meant, or on none and say
// why. Root's files elsewhere keep every byte and their mode.
#include "settings/file_acts.h"
#include "settings/file_stamp.h"
#include "settings/open_for_writing.h"
#include "tests/common/race_folder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vyr_test::kNobody;

class FileActsTest : public ::testing::Test, public vyr_test::RaceFolder
{
public:
    FileActsTest() : RaceFolder(300) {}

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "nobody's swaps need root to act and nobody to own the folder";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(name("").constData(), 0755), 0);
    }

    // A fresh folder `u` of nobody's with his file `u/f`, and root's file
    // `rootonly/secret` of the mode `secret_mode` in a folder of root's alone.
    void set_up(mode_t secret_mode)
    {
        // A link put in the place of a folder goes itself: its target stays.
        for (const char *folder : {"u", "u.old", "rootonly"}) {
            if (unlink(name(folder).constData()) != 0)
                QDir(dir.filePath(folder)).removeRecursively();
        }
        ASSERT_TRUE(QDir(dir.path()).mkpath("u") && QDir(dir.path()).mkpath("rootonly"));
        ASSERT_EQ(chown(name("u").constData(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(name("rootonly").constData(), 0700), 0);
        make_file("u/f", "nobody's\n", 0644, kNobody, kNobody);
        make_file("rootonly/f", "root's\n", secret_mode, 0, 0);
        make_file("rootonly/secret", "root's\n", secret_mode, 0, 0);
    }

    // nobody's (or root's) link to `target` in the place of `relative`, the
    // entry there kept as `relative`.old.
    void swap_for_link(const QString &relative, const QString &target, uid_t owner = kNobody) const
    {
        ASSERT_EQ(rename(name(relative).constData(), name(relative + ".old").constData()), 0);
        ASSERT_EQ(symlink(name(target).constData(), name(relative).constData()), 0);
        ASSERT_EQ(lchown(name(relative).constData(), owner, owner), 0);
    }

    bool exists(const QString &relative) const
    {
        struct stat facts
        {};
        return lstat(name(relative).constData(), &facts) == 0;
    }
    mode_t mode(const QString &relative) const
    {
        struct stat facts
        {};
        EXPECT_EQ(lstat(name(relative).constData(), &facts), 0);
        return facts.st_mode & 07777;
    }
    void expect_root_files_kept(mode_t secret_mode) const
    {
        for (const char *file : {"rootonly/f", "rootonly/secret"}) {
            EXPECT_EQ(contents(file), "root's\n") << file;
            EXPECT_EQ(mode(file), secret_mode) << file;
        }
    }
};

// A file made in nobody's folder and removed after a swap: from the folder
// it was made in, and only while its name is that file.
TEST_F(FileActsTest, AMadeFileGoesOnlyFromItsFolderAndOnlyWhileItsNameIsIt)
{
    struct Case
    {
        const char *what;
        std::function<void(FileActsTest &)> swap; // after the file was made
        bool removed;
        const char *why; // where kept
    };
    const Case cases[] = {
        {"nothing swapped", [](FileActsTest &) {}, true, ""},
        {"the folder swapped for nobody's link to root's folder",
         [](FileActsTest &t) { t.swap_for_link("u", "rootonly"); }, true, ""},
        {"the folder swapped for root's link to root's folder",
         [](FileActsTest &t) { t.swap_for_link("u", "rootonly", 0); }, true, ""},
        {"the name swapped for nobody's link to root's file",
         [](FileActsTest &t) { t.swap_for_link("u/made", "rootonly/secret"); }, false,
         "Another user's symbolic link to"},
        {"the name swapped for root's link to root's file",
         [](FileActsTest &t) { t.swap_for_link("u/made", "rootonly/secret", 0); }, false,
         "the name no longer is the file that was written"},
        {"the name taken by nobody's file",
         [](FileActsTest &t) { ASSERT_EQ(rename(t.name("u/f").constData(), t.name("u/made").constData()), 0); }, false,
         "the name no longer is the file that was written"},
        {"the name removed", [](FileActsTest &t) { ASSERT_EQ(unlink(t.name("u/made").constData()), 0); }, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_up(0600);
        MadeFile made;
        ASSERT_EQ(made.hold_folder_of(dir.filePath("u/made")), 0);
        const Descriptor file(open_for_writing(dir.filePath("u/made"), WriteOpen::CreateNew));
        ASSERT_TRUE(file.valid());
        made.take_file(file.fd());
        ASSERT_TRUE(made.holds_file());
        c.swap(*this);
        QString why;
        EXPECT_EQ(made.remove(&why), c.removed) << why.toStdString();
        EXPECT_TRUE(*c.why ? why.startsWith(c.why) : why.isEmpty()) << why.toStdString();
        expect_root_files_kept(0600);
        // Made in `u`, wherever that folder is now.
        EXPECT_FALSE(c.removed && exists((exists("u.old") ? "u.old" : "u") + QString("/made")));
        EXPECT_EQ(exists("u/made"), !c.removed);
        // Holding a folder anew forgets the file taken before.
        ASSERT_EQ(made.hold_folder_of(dir.filePath("next")), 0);
        EXPECT_FALSE(made.holds_file());
    }
}

// A removal by name walks the folders under the link rule and removes a
// link itself, never what it leads to.
TEST_F(FileActsTest, ARemovalByNameFollowsNoOtherUsersFolderLinkAndRemovesALinkItself)
{
    set_up(0600);
    swap_for_link("u", "rootonly");
    QString why;
    EXPECT_EQ(remove_name(dir.filePath("u/f"), &why), EPERM);
    EXPECT_TRUE(why.startsWith("Another user's symbolic link to")) << why.toStdString();
    expect_root_files_kept(0600);

    set_up(0600);
    swap_for_link("u/f", "rootonly/f");
    EXPECT_EQ(remove_name(dir.filePath("u/f")), 0);
    EXPECT_FALSE(exists("u/f"));
    expect_root_files_kept(0600);
    EXPECT_EQ(remove_name(dir.filePath("u/f"), &why), ENOENT);
    // An empty folder goes too, as remove() takes one.
    ASSERT_TRUE(QDir(dir.path()).mkpath("u/empty"));
    EXPECT_EQ(remove_name(dir.filePath("u/empty")), 0);
    EXPECT_FALSE(exists("u/empty"));
}

// A permission change of nobody's file read before the swap, as "Make file
// READONLY" and "WRITABLE" make it: before the change or at its last moment.
TEST_F(FileActsTest, APermissionChangeActsOnlyOnTheFileThatWasRead)
{
    const auto read_only = [](mode_t mode) { return mode & ~mode_t(0222); };
    const auto writable = [](mode_t mode) { return mode | S_IWUSR; };
    struct Case
    {
        const char *what;
        std::function<void(FileActsTest &)> swap;
        const char *point; // where the swap comes; null: before the change
        const char *why;   // empty where the change is made
    };
    const Case cases[] = {
        {"nothing swapped", [](FileActsTest &) {}, nullptr, ""},
        {"nobody's link to root's file", [](FileActsTest &t) { t.swap_for_link("u/f", "rootonly/secret"); }, nullptr,
         "Another user's symbolic link to"},
        {"root's link to root's file", [](FileActsTest &t) { t.swap_for_link("u/f", "rootonly/secret", 0); }, nullptr,
         "it is no longer the file the text was read from"},
        {"the folder swapped for nobody's link to root's folder",
         [](FileActsTest &t) { t.swap_for_link("u", "rootonly"); }, nullptr, "Another user's symbolic link to"},
        {"the folder swapped for root's link to root's folder",
         [](FileActsTest &t) { t.swap_for_link("u", "rootonly", 0); }, nullptr,
         "it is no longer the file the text was read from"},
        {"nobody's link to root's file at the last moment",
         [](FileActsTest &t) { t.swap_for_link("u/f", "rootonly/secret"); }, "permissions",
         "it is no longer the file the text was read from"},
        {"the name removed", [](FileActsTest &t) { ASSERT_EQ(unlink(t.name("u/f").constData()), 0); }, nullptr,
         "No such file or directory"},
        {"the folder removed",
         [](FileActsTest &t) { ASSERT_TRUE(QDir(QFile::decodeName(t.name("u"))).removeRecursively()); }, nullptr,
         "No such file or directory"},
    };
    for (const bool make_writable : {false, true}) {
        const mode_t secret_mode = make_writable ? 0400 : 0600;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (make_writable ? ", made writable" : ", made read-only"));
            set_up(secret_mode);
            ASSERT_EQ(chmod(name("u/f").constData(), make_writable ? 0444 : 0644), 0);
            const FileStamp read = FileStamp::of(dir.filePath("u/f"));
            bool swapped = false;
            if (c.point) {
                swap_at = [&](const char *point) {
                    if (!swapped && std::string(point) == c.point) {
                        swapped = true;
                        c.swap(*this);
                    }
                };
            } else {
                c.swap(*this);
            }
            QString why;
            const bool changed = change_permissions(dir.filePath("u/f"), read,
                                                    make_writable ? std::function<mode_t(mode_t)>(writable)
                                                                  : std::function<mode_t(mode_t)>(read_only),
                                                    &why);
            swap_at = nullptr;
            EXPECT_EQ(changed, std::string(c.why).empty()) << why.toStdString();
            EXPECT_TRUE(*c.why ? why.startsWith(c.why) : why.isEmpty()) << why.toStdString();
            expect_root_files_kept(secret_mode);
            if (changed) {
                EXPECT_EQ(mode("u/f"), make_writable ? 0644u : 0444u);
            }
        }
    }
    // The change gets every mode bit of the file, the ones it leaves alone
    // (execute, set-group-id) kept as they are.
    set_up(0600);
    ASSERT_EQ(chmod(name("u/f").constData(), 02757), 0);
    EXPECT_TRUE(change_permissions(dir.filePath("u/f"), FileStamp::of(dir.filePath("u/f")), read_only, nullptr));
    EXPECT_EQ(mode("u/f"), 02555u);
    // A text read from no file changes none.
    QString why;
    EXPECT_FALSE(change_permissions(dir.filePath("u/f"), FileStamp(), read_only, &why));
    EXPECT_EQ(why, "the text was not read from it");
}

} // namespace
