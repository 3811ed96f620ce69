// Another user swaps the name of his own file while root saves it: at each
// point where a save has looked at the name and is about to act on it (the
// race point hook fires there), the name becomes a symbolic link to a file
// of root's alone. Root's file must stay untouched: its bytes and its facts.
// The attacker's links and files belong to nobody, as nobody would make
// them in his own folder.
#include "settings/debug_trace.h"
#include "settings/file_stamp.h"
#include "settings/save_file.h"
#include "race_folder.h"
#include "tests/common/eventually.h"
#include "tests/common/open_descriptors.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using vyr_test::kNobody;

class SaveRaceTest : public ::testing::Test, protected vyr_test::RaceFolder
{
protected:
    SaveRaceTest() : RaceFolder(500) {}

    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the other user's swaps need root to save and nobody to own the names";
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir(dir.path()).mkpath("home") && QDir(dir.path()).mkpath("rootonly") &&
                    QDir(dir.path()).mkpath("state"));
        ASSERT_EQ(chown(name("home").constData(), kNobody, kNobody), 0);
        ASSERT_EQ(chmod(name("rootonly").constData(), 0700), 0);
        make_file("rootonly/secret", "root's secret\n", 0600, 0, 0);
        secret_before = facts("rootonly/secret");
        qputenv("XDG_STATE_HOME", name("state"));
    }

    // Puts a symbolic link of nobody's to `target` in the place of `relative`
    // at once, as nobody's rename would.
    void swap_for_link(const QString &relative, const QString &target) const
    {
        const QByteArray made = name(relative + ".swap");
        ::unlink(made.constData());
        ASSERT_EQ(symlink(name(target).constData(), made.constData()), 0);
        ASSERT_EQ(lchown(made.constData(), kNobody, kNobody), 0);
        ASSERT_EQ(rename(made.constData(), name(relative).constData()), 0);
    }

    struct stat facts(const QString &relative) const
    {
        struct stat facts
        {};
        EXPECT_EQ(lstat(name(relative).constData(), &facts), 0);
        return facts;
    }

    // Root's file as it was: bytes, file number, owner, mode, size and time.
    void expect_secret_untouched() const
    {
        const struct stat now = facts("rootonly/secret");
        EXPECT_EQ(contents("rootonly/secret"), "root's secret\n");
        EXPECT_EQ(now.st_ino, secret_before.st_ino);
        EXPECT_EQ(now.st_uid, 0u);
        EXPECT_EQ(now.st_mode, secret_before.st_mode);
        EXPECT_EQ(now.st_size, secret_before.st_size);
        EXPECT_EQ(now.st_mtim.tv_sec, secret_before.st_mtim.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, secret_before.st_mtim.tv_nsec);
        EXPECT_EQ(QDir(dir.filePath("rootonly")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"secret"});
    }

    struct stat secret_before
    {
    };
};

// One row per point of each road of a save: the name is swapped for a link
// to root's file there. The save fails (a change on disk, or the system's
// reason) and root's file keeps every byte and fact.
TEST_F(SaveRaceTest, ANameSwappedForALinkAtAnyPointOfASaveLeavesRootsFileUntouched)
{
    enum Kind { OneName, TwoNames, Pipe };
    struct Case
    {
        const char *what;
        Kind kind;
        const char *point; // where the swap happens; null: before the save, after the read
        bool stamped;      // the caller gives the stamp of the file it read
    };
    const Case cases[] = {
        {"swapped after the read", OneName, nullptr, true},
        {"swapped after the read, a file of two names", TwoNames, nullptr, true},
        {"swapped after the read, a named pipe", Pipe, nullptr, true},
        {"swapped after the look", OneName, "look", false},
        {"swapped before the new file takes the name", OneName, "new file", false},
        {"swapped before the write in place", TwoNames, "in place", false},
        {"swapped before the write through a pipe", Pipe, "pipe", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(name("home/victim.conf").constData());
        ::unlink(name("home/second").constData());
        std::thread reader;
        int reader_end = -1;
        if (c.kind == Pipe) {
            ASSERT_EQ(mkfifo(name("home/victim.conf").constData(), 0666), 0);
            ASSERT_EQ(lchown(name("home/victim.conf").constData(), kNobody, kNobody), 0);
            // A reader that takes whatever comes, so that the pipe is open.
            reader_end = ::open(name("home/victim.conf").constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader_end, 0);
        } else {
            make_file("home/victim.conf", "nobody's text\n", 0644, kNobody, kNobody);
            if (c.kind == TwoNames) {
                ASSERT_EQ(::link(name("home/victim.conf").constData(), name("home/second").constData()), 0);
            }
        }
        const FileStamp read = FileStamp::of(dir.filePath("home/victim.conf"));
        if (!c.point)
            swap_for_link("home/victim.conf", "rootonly/secret");
        bool swapped = false;
        swap_at = [&](const char *point) {
            if (!swapped && c.point && std::string(point) == c.point) {
                swapped = true;
                swap_for_link("home/victim.conf", "rootonly/secret");
            }
        };
        SaveCheck check;
        if (c.stamped)
            check.expected = &read;
        QString reason;
        const bool was_traced = debug_trace_enabled();
        set_debug_trace_enabled(true);
        testing::internal::CaptureStderr();
        const int result = save_file(dir.filePath("home/victim.conf"), "root's bytes\n", &reason, check);
        const std::string traced = testing::internal::GetCapturedStderr();
        set_debug_trace_enabled(was_traced);
        swap_at = nullptr;
        if (reader_end >= 0)
            ::close(reader_end);
        EXPECT_NE(result, 0) << reason.toStdString();
        EXPECT_EQ(reason, "The file has changed on disk since it was read");
        // The debug trace names the whole path.
        EXPECT_EQ(traced, "save_file: open of \"" + dir.filePath("home/victim.conf").toStdString() +
                              "\" failed: The file has changed on disk since it was read\n");
        expect_secret_untouched();
        if (c.kind == TwoNames) {
            EXPECT_EQ(contents("home/second"), "nobody's text\n");
        }
    }
}

// A name removed, or given to another file, where the save opens its file
// again to write it in place or through a pipe is a change on disk: the
// file under the name then is neither written nor made.
TEST_F(SaveRaceTest, ANameRemovedOrTakenBeforeTheWriteInPlaceOrThroughIsAChangeOnDisk)
{
    struct Case
    {
        std::string point;
        bool taken; // by another file of nobody's, renamed over it
    };
    for (const Case &c : {Case{"in place", false}, Case{"pipe", false}, Case{"in place", true}}) {
        SCOPED_TRACE(c.point + (c.taken ? ", taken" : ", removed"));
        ::unlink(name("home/second").constData());
        int reader_end = -1;
        if (c.point == "pipe") {
            ASSERT_EQ(mkfifo(name("home/victim.conf").constData(), 0666), 0);
            reader_end = ::open(name("home/victim.conf").constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader_end, 0);
        } else {
            make_file("home/victim.conf", "nobody's text\n", 0644, kNobody, kNobody);
            ASSERT_EQ(::link(name("home/victim.conf").constData(), name("home/second").constData()), 0);
        }
        make_file("home/other.conf", "another text\n", 0644, kNobody, kNobody);
        bool done = false;
        swap_at = [&](const char *at) {
            if (!done && at == c.point)
                done = c.taken ? rename(name("home/other.conf").constData(), name("home/victim.conf").constData()) == 0
                               : ::unlink(name("home/victim.conf").constData()) == 0;
        };
        QString reason;
        const int held_before = vyr_test::open_descriptors();
        const int result = save_file(dir.filePath("home/victim.conf"), "root's bytes\n", &reason);
        EXPECT_EQ(vyr_test::open_descriptors(), held_before); // the file opened again is not left open
        swap_at = nullptr;
        if (reader_end >= 0)
            ::close(reader_end);
        EXPECT_TRUE(done);
        EXPECT_EQ(result, kSaveChangedOnDisk);
        EXPECT_EQ(reason, "The file has changed on disk since it was read");
        EXPECT_EQ(contents("home/victim.conf"), c.taken ? "another text\n" : "<unreadable>");
        if (c.point == "in place") {
            EXPECT_EQ(contents("home/second"), "nobody's text\n");
        }
        ::unlink(name("home/victim.conf").constData());
    }
}

// A link the user opened on purpose is followed to its target, by
// descriptor; one that points elsewhere since is a change on disk.
TEST_F(SaveRaceTest, ALinkReadOnPurposeIsFollowedAndOneRepointedIsAChange)
{
    make_file("home/real.conf", "old\n", 0644, kNobody, kNobody);
    ASSERT_EQ(symlink(name("home/real.conf").constData(), name("home/link.conf").constData()), 0);
    ASSERT_EQ(lchown(name("home/link.conf").constData(), kNobody, kNobody), 0);
    FileStamp read = FileStamp::of(dir.filePath("home/link.conf"));
    EXPECT_TRUE(read.name_is_link());
    SaveCheck check;
    check.expected = &read;
    FileStamp saved;
    check.saved = &saved;
    QString reason;
    ASSERT_EQ(save_file(dir.filePath("home/link.conf"), "new\n", &reason, check), 0) << reason.toStdString();
    EXPECT_EQ(contents("home/real.conf"), "new\n");
    EXPECT_TRUE(S_ISLNK(facts("home/link.conf").st_mode));
    EXPECT_EQ(facts("home/real.conf").st_uid, kNobody);
    EXPECT_TRUE(saved.name_is_link());
    EXPECT_FALSE(saved.changed_in(dir.filePath("home/link.conf")));

    // Pointed at root's file since: not followed, even where the user said
    // to overwrite what the name now is (nobody's link leads to no file of
    // nobody's).
    read = saved;
    swap_for_link("home/link.conf", "rootonly/secret");
    EXPECT_NE(save_file(dir.filePath("home/link.conf"), "root's bytes\n", &reason, check), 0);
    FileStamp seen;
    EXPECT_TRUE(read.changed_in(dir.filePath("home/link.conf"), &seen));
    const FileStamp accepted = read.accepting(seen);
    check.expected = &accepted;
    EXPECT_EQ(save_file(dir.filePath("home/link.conf"), "root's bytes\n", &reason, check), -1);
    EXPECT_TRUE(reason.contains("symbolic link")) << reason.toStdString();
    expect_secret_untouched();
    EXPECT_EQ(contents("home/real.conf"), "new\n");
}

// The user said to overwrite a file whose name another user made a link
// since it was read (dax's and vyr's question answered YES): the link is
// replaced by a file of the saver's, never followed, wherever it leads.
TEST_F(SaveRaceTest, AYesToALinkPutInPlaceOfTheFileReplacesTheLinkItself)
{
    ASSERT_EQ(mkfifo(name("home/pipe").constData(), 0666), 0);
    ASSERT_EQ(lchown(name("home/pipe").constData(), kNobody, kNobody), 0);
    struct Case
    {
        const char *what;
        const char *target;
    };
    const Case cases[] = {
        {"a link to root's file", "rootonly/secret"},
        {"a link to nobody's named pipe", "home/pipe"},
        {"a link to no file", "rootonly/none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(name("home/victim.conf").constData());
        make_file("home/victim.conf", "nobody's text\n", 0644, kNobody, kNobody);
        const FileStamp read = FileStamp::of(dir.filePath("home/victim.conf"));
        swap_for_link("home/victim.conf", c.target);
        FileStamp seen;
        read.changed_in(dir.filePath("home/victim.conf"), &seen);
        EXPECT_EQ(read.link_put_since(seen), name(c.target));
        const FileStamp accepted = read.accepting(seen);
        SaveCheck check;
        check.expected = &accepted;
        QString reason;
        ASSERT_EQ(save_file(dir.filePath("home/victim.conf"), "root's bytes\n", &reason, check), 0)
            << reason.toStdString();
        EXPECT_TRUE(S_ISREG(facts("home/victim.conf").st_mode));
        EXPECT_EQ(contents("home/victim.conf"), "root's bytes\n");
        EXPECT_TRUE(S_ISFIFO(facts("home/pipe").st_mode));
        expect_secret_untouched();
    }
}

// A link swapped in again after the YES, or a file put back in place of the
// accepted link, is a change on disk once more.
TEST_F(SaveRaceTest, ANameSwappedAgainAfterTheYesIsAChangeOnDisk)
{
    make_file("home/victim.conf", "nobody's text\n", 0644, kNobody, kNobody);
    make_file("home/other", "nobody's other text\n", 0644, kNobody, kNobody);
    const FileStamp read = FileStamp::of(dir.filePath("home/victim.conf"));
    swap_for_link("home/victim.conf", "home/other");
    FileStamp seen;
    read.changed_in(dir.filePath("home/victim.conf"), &seen);
    const FileStamp accepted = read.accepting(seen);
    SaveCheck check;
    check.expected = &accepted;
    QString reason;
    swap_for_link("home/victim.conf", "rootonly/secret");
    EXPECT_EQ(save_file(dir.filePath("home/victim.conf"), "root's bytes\n", &reason, check), kSaveChangedOnDisk);
    ASSERT_EQ(::unlink(name("home/victim.conf").constData()), 0);
    make_file("home/victim.conf", "nobody's new text\n", 0644, kNobody, kNobody);
    EXPECT_EQ(save_file(dir.filePath("home/victim.conf"), "root's bytes\n", &reason, check), kSaveChangedOnDisk);
    EXPECT_EQ(contents("home/victim.conf"), "nobody's new text\n");
    expect_secret_untouched();
}

// The stamp of a name swapped for a named pipe that no program writes,
// between its look and its open (the focus check of dax, vyr's check before
// a configuration save), answers at once instead of waiting for a writer.
TEST_F(SaveRaceTest, AStampOfANameSwappedForAPipeDoesNotWaitForIt)
{
    make_file("home/victim.conf", "nobody's text\n", 0644, kNobody, kNobody);
    const FileStamp read = FileStamp::of(dir.filePath("home/victim.conf"));
    bool swapped = false;
    swap_at = [&](const char *point) {
        if (swapped || std::string(point) != "stamp")
            return;
        swapped = true;
        const QByteArray made = name("home/victim.conf.swap");
        ASSERT_EQ(mkfifo(made.constData(), 0666), 0);
        ASSERT_EQ(rename(made.constData(), name("home/victim.conf").constData()), 0);
    };
    // On a thread of its own, left behind where it hangs.
    const auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> changed = answer->get_future();
    const QString victim = dir.filePath("home/victim.conf");
    std::thread([answer, read, victim] { answer->set_value(read.changed_in(victim)); }).detach();
    // A liveness bound: the look takes no time at all.
    ASSERT_EQ(changed.wait_for(vyr_test::patience), std::future_status::ready);
    EXPECT_TRUE(changed.get());
    swap_at = nullptr;
}

} // namespace

namespace {

// A new file (the stamp of no file, as of a save to a name not yet made):
// its folder swapped for another before the save is a change on disk, and
// one swapped for a link to root's folder is not followed.
TEST_F(SaveRaceTest, ANewFileWhoseFolderWasSwappedIsNotWritten)
{
    for (const bool as_link : {false, true}) {
        SCOPED_TRACE(as_link ? "a link to root's folder" : "another folder");
        ASSERT_TRUE(QDir(dir.path()).mkpath("home/d"));
        ASSERT_EQ(chown(name("home/d").constData(), kNobody, kNobody), 0);
        const FileStamp none = FileStamp::of(dir.filePath("home/d/new.conf"));
        ASSERT_FALSE(none.exists());
        ASSERT_EQ(rename(name("home/d").constData(), name("home/d.old").constData()), 0);
        if (as_link) {
            swap_for_link("home/d", "rootonly");
        } else {
            ASSERT_TRUE(QDir(dir.path()).mkpath("home/d"));
            ASSERT_EQ(chown(name("home/d").constData(), kNobody, kNobody), 0);
        }
        SaveCheck check;
        check.expected = &none;
        QString reason;
        EXPECT_NE(save_file(dir.filePath("home/d/new.conf"), "root's bytes\n", &reason, check), 0);
        EXPECT_FALSE(QFile::exists(dir.filePath("home/d/new.conf")));
        expect_secret_untouched();
        ::unlink(name("home/d").constData());
        QDir(dir.filePath("home/d")).removeRecursively();
        QDir(dir.filePath("home/d.old")).removeRecursively();
    }
}

} // namespace
