/*
 * Runs a registry over two files in a temporary folder: a machine file that lasts and a volatile
 * file laid over it. Reads see both files merged, while a write goes to the file that holds the
 * key, which therefore has to be created first. The tests look at the files directly as well as
 * through the registry, to see what is stored and where. Later ones check whose files are
 * accepted, by links and by group, and that several processes can write at once. Some of these
 * need root or change state of the whole process, such as the umask.
 */
#include "platform/registry.h"
#include "settings/passed_over_files.h"
#include "test_support.h"
#include "tests/common/group_users.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::Registry;

// Gives each test a folder and a registry of its own. The files do not exist at first: a test
// writes the machine file as text or lets create_key make it.
class RegistryFiles : public ::testing::Test
{
protected:
    std::string path(const char *name) const { return dir.path().toStdString() + "/" + name; }
    void write_machine(const std::string &text) { std::ofstream(path("machine.conf")) << text; }
    std::string file_text(const char *name) const
    {
        std::ifstream in(path(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Must stay above registry, whose initialiser calls path() and so needs the folder already
    // made.
    QTemporaryDir dir;
    Registry registry{path("machine.conf"), path("volatile.conf")};
};

constexpr const char *kDrivers = "Software\\VINDRA AB\\VIVOzozav 1.0\\Drivers";

TEST_F(RegistryFiles, ReadsValuesByKindWithoutRegardToCase)
{
    write_machine("[Software\\VINDRA AB\\VIVOzozav 1.0\\Drivers\\vrbus]\n"
                  "ChannelsPerCard=4\nDriverName=\"vrbus\"\nMaxCards=-1\nEmpty=\n");
    uint32_t number = 0;
    std::string text;
    EXPECT_TRUE(registry.read_int("software\\vindra ab\\VIVozozav 1.0\\drivers\\VRBUS", "channelspercard", &number));
    EXPECT_EQ(number, 4u);
    EXPECT_TRUE(registry.read_int(std::string(kDrivers) + "\\vrbus", "MaxCards", &number));
    // The stored -1 comes back as its 32-bit pattern, 0xFFFFFFFF, since the result is unsigned.
    EXPECT_EQ(number, 0xFFFFFFFFu); // a 32-bit number as stored
    EXPECT_TRUE(registry.read_string(std::string(kDrivers) + "\\vrbus", "DriverName", &text));
    // The quotes in the file mark a string and are not part of the value. The number 4, stored
    // without them, is refused by read_string below.
    EXPECT_EQ(text, "vrbus");
    // Missing, empty and of the other kind: not read.
    EXPECT_FALSE(registry.read_int(std::string(kDrivers) + "\\vrbus", "DriverName", &number));
    EXPECT_FALSE(registry.read_string(std::string(kDrivers) + "\\vrbus", "ChannelsPerCard", &text));
    EXPECT_FALSE(registry.read_int(std::string(kDrivers) + "\\vrbus", "Empty", &number));
    EXPECT_FALSE(registry.read_int(std::string(kDrivers) + "\\vrbus", "ignore", &number));
    EXPECT_FALSE(registry.read_int(std::string(kDrivers) + "\\other", "ChannelsPerCard", &number));
}

TEST_F(RegistryFiles, VolatileKeysLieOnTopAndGoWithTheirFile)
{
    write_machine("[Software\\VINDRA AB\\VIVOzozav 1.0\\Drivers\\card]\nMaxCards=1\n");
    const std::string demo = std::string(kDrivers) + "\\vrbus";
    ASSERT_EQ(registry.create_key(demo, true), 0);
    ASSERT_EQ(registry.write_int(demo, "MaxCards", 2), 0);
    ASSERT_EQ(registry.write_int(demo, "ChannelsPerCard", 1), 0);
    // Quotes and an equals sign are also part of the file's own syntax, so this value shows that
    // they survive writing and reading.
    ASSERT_EQ(registry.write_string(demo, "DriverName", "vrbus \"demo\"=1"), 0);
    // Only create_key was told that the key is volatile; the writes after it found the right file
    // by themselves.
    EXPECT_EQ(file_text("machine.conf").find("vrbus"), std::string::npos);

    // card comes from the machine file and vrbus from the volatile one.
    EXPECT_EQ(registry.subkeys(kDrivers), (std::vector<std::string>{"card", "vrbus"}));
    // Both files have keys below this one, yet the name they share is listed once.
    EXPECT_EQ(registry.subkeys("Software\\VINDRA AB"), std::vector<std::string>{"VIVOzozav 1.0"});
    // No section is named so in either file; a key also exists by having keys below it.
    EXPECT_TRUE(registry.key_exists("SOFTWARE\\VINDRA AB"));
    uint32_t number = 0;
    std::string text;
    EXPECT_TRUE(registry.read_int(demo, "MaxCards", &number));
    EXPECT_EQ(number, 2u);
    EXPECT_TRUE(registry.read_string(demo, "DriverName", &text));
    EXPECT_EQ(text, "vrbus \"demo\"=1");

    // A restart drops the volatile file and with it the key.
    std::remove(path("volatile.conf").c_str());
    // The same registry object is asked again, so it must notice that the file has gone and not
    // answer from what it read before.
    EXPECT_FALSE(registry.key_exists(demo));
    EXPECT_EQ(registry.subkeys(kDrivers), std::vector<std::string>{"card"});
}

TEST_F(RegistryFiles, WritesNeedAKeyAndAStorableName)
{
    const std::string key = std::string(kDrivers) + "\\vrbus";
    // A write does not create the missing key; it fails with -1.
    EXPECT_EQ(registry.write_int(key, "MaxCards", 2), -1);
    ASSERT_EQ(registry.create_key(key), 0);
    EXPECT_EQ(registry.create_key(key), 0); // exists: created
    EXPECT_EQ(registry.write_int(key, "Max Cards", 2), -1);
    // A closing bracket would end the section header early, so such a key cannot be stored.
    EXPECT_EQ(registry.create_key("bad]key"), -1);
    ASSERT_EQ(registry.write_int(key, "MaxCards", 2), 0);
    ASSERT_EQ(registry.write_int(key, "maxcards", 3), 0); // the same value
    uint32_t number = 0;
    EXPECT_TRUE(registry.read_int(key, "MaxCards", &number));
    EXPECT_EQ(number, 3u);
    // The second write replaced the number but kept the spelling of the name from the first, and
    // left one entry, not two.
    EXPECT_EQ(file_text("machine.conf"), "[" + key + "]\nMaxCards=3\n\n");
}

TEST_F(RegistryFiles, WriteThatFailsKeepsTheFile)
{
    const std::string key = std::string(kDrivers) + "\\vrbus";
    ASSERT_EQ(registry.create_key(key), 0);
    ASSERT_EQ(registry.write_int(key, "MaxCards", 2), 0);
    const std::string before = file_text("machine.conf");
    {
        // Leaves room for 10 bytes more than the file has now, far too few for the 500 characters.
        // The block ends the limit before the file is read again.
        vyr_test::FileSizeLimit disc_full(before.size() + 10);
        // A failed write to the file gives -2, unlike the -1 for a missing key or a bad name.
        EXPECT_EQ(registry.write_string(key, "Description", std::string(500, 'd')), -2);
    }
    EXPECT_EQ(file_text("machine.conf"), before);
}

// A machine file reached through another user's link to a file or folder
// of root's is no hive of root's: it is neither read nor written, also as
// a link of a chain that root's own link begins.
TEST_F(RegistryFiles, AMachineFileBehindAnotherUsersLinkIsNeitherReadNorWritten)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's link needs root";
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(mkdir(path("rootonly").c_str(), 0700), 0);
    const std::string roots = path("rootonly/machine.conf");
    const std::string text = "[" + std::string(kDrivers) + "\\vrbus]\nMaxCards=5\n";
    std::ofstream(roots) << text;
    ASSERT_EQ(mkdir(path("nobody").c_str(), 0755), 0);
    ASSERT_EQ(chown(path("nobody").c_str(), kNobody, kNobody), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away root's
    // file.
    const auto nobodys_link = [&](const std::string &target, const char *name) {
        ASSERT_EQ(symlink(target.c_str(), path(name).c_str()), 0);
        ASSERT_EQ(lchown(path(name).c_str(), kNobody, kNobody), 0);
    };
    nobodys_link(roots, "nobody/hop");
    // Root's own link chain leads to nobody's link hop, which leads to root's file. Checking only
    // the first link or the final file would find root both times and miss the hop between.
    ASSERT_EQ(symlink(path("nobody/hop").c_str(), path("chain").c_str()), 0);
    // Here the link is a folder on the way and the last part of the path is a plain file of
    // root's.
    nobodys_link(path("rootonly"), "nobody/folder");
    for (const std::string &machine : {path("chain"), path("nobody/folder/machine.conf")}) {
        SCOPED_TRACE(machine);
        Registry behind_link(machine, path("volatile.conf"));
        const std::string key = std::string(kDrivers) + "\\vrbus";
        uint32_t number = 0;
        EXPECT_FALSE(behind_link.read_int(key, "MaxCards", &number));
        EXPECT_NE(behind_link.write_int(key, "MaxCards", 6), 0);
        // Read by its real path, to see that the refused write did not reach root's file through
        // the link.
        std::ifstream in(roots);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), text);
    }
    // The message window learns why.
    QStringList reasons;
    // The refusals happened before a receiver was set, so they must have been kept and are handed
    // over now. The receiver is removed again at once because it refers to the local list.
    set_passed_over_receiver([&reasons](const QString &reason) { reasons << reason; });
    set_passed_over_receiver(nullptr);
    EXPECT_TRUE(reasons.contains(QString::fromStdString(path("chain")) + " is not read: it is another user's link"))
        << reasons.join('\n').toStdString();
    // Root's own file is read, also where the reader skips a line of it.
    std::ofstream(path("machine.conf")) << text << "a line of no entry\n";
    uint32_t number = 0;
    EXPECT_TRUE(registry.read_int(std::string(kDrivers) + "\\vrbus", "MaxCards", &number));
    EXPECT_EQ(number, 5u);
}

TEST_F(RegistryFiles, DeletesValuesAndKeysWithoutSubkeys)
{
    const std::string key = std::string(kDrivers) + "\\vrbus";
    ASSERT_EQ(registry.create_key(key, true), 0);
    ASSERT_EQ(registry.write_int(key, "MaxCards", 2), 0);
    // kDrivers has no section of its own, but vrbus lies below it, and a key with subkeys is not
    // deleted.
    EXPECT_EQ(registry.delete_key(kDrivers), -1); // it has a subkey
    EXPECT_EQ(registry.delete_value(key, "MAXCARDS"), 0);
    // The value went with the call above, which spelled it differently; deleting what is not there
    // fails.
    EXPECT_EQ(registry.delete_value(key, "MaxCards"), -1);
    EXPECT_EQ(registry.delete_key(key), 0);
    EXPECT_FALSE(registry.key_exists(key));
    EXPECT_EQ(registry.delete_key(key), -1);
}

// Under a umask of 002 (user private groups) machine.conf is made 0664:
// where its group is the user's alone the hive is read and written; where
// another user shares the group it is neither.
TEST_F(RegistryFiles, TheUsersOwnHiveUnderUmask002IsReadWhereItsGroupIsTheUsersAlone)
{
    const std::string key = std::string(kDrivers) + "\\vrbus";
    const mode_t old_umask = umask(002);
    for (const bool private_group : {true, false}) {
        SCOPED_TRACE(private_group ? "private group" : "shared group");
        // Each round needs a new file, as the umask only acts when a file is made: 0666 without
        // 002 gives 0664.
        std::remove(path("machine.conf").c_str());
        const vyr_test::ScopedGroupUsers users(private_group ? std::vector<uid_t>{geteuid()}
                                                             : std::vector<uid_t>{geteuid(), vyr_test::kGroupMate});
        // Succeeds in both rounds, since there is no file yet whose group could be refused. The
        // refusal starts with the next access.
        ASSERT_EQ(registry.create_key(key), 0);
        struct stat facts
        {};
        ASSERT_EQ(stat(path("machine.conf").c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0664u);
        EXPECT_EQ(registry.key_exists(key), private_group);
        EXPECT_EQ(registry.write_int(key, "MaxCards", 2), private_group ? 0 : -1);
        uint32_t number = 0;
        EXPECT_EQ(registry.read_int(key, "MaxCards", &number), private_group);
        // A read that fails leaves number as it was, so 0 remains in the shared round.
        EXPECT_EQ(number, private_group ? 2u : 0u);
    }
    // The umask belongs to the whole process and would otherwise change the files of later tests.
    umask(old_umask);
}

// Processes that write the hive at once take turns at it: every value each
// wrote is there afterwards.
TEST_F(RegistryFiles, ProcessesWritingAtOnceKeepEachOthersValues)
{
    const std::string key = std::string(kDrivers) + "\\vrbus";
    // Created before the fork, because the children only write values and a write needs an
    // existing key.
    ASSERT_EQ(registry.create_key(key), 0);
    constexpr int kProcesses = 4;
    constexpr int kValues = 50;
    // Starting signal for the children: each blocks in read until every write end of the pipe is
    // closed, then gets 0 for end of file.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            // The child inherited this end too. Kept open, it would hold back the end of file the
            // child itself waits for.
            close(gate[1]);
            char go;
            bool written = read(gate[0], &go, 1) == 0;
            for (int v = 0; v < kValues; ++v)
                written = written && registry.write_int(key, "P" + std::to_string(p) + "V" + std::to_string(v), v) == 0;
            // Leaves without running destructors, so a child does not delete the temporary folder
            // the others still use.
            _exit(written ? 0 : 1);
        }
        children.push_back(child);
    }
    close(gate[0]);
    // The last write end closes here, and all children start writing together.
    close(gate[1]);
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int kept = 0;
    for (int p = 0; p < kProcesses; ++p) {
        for (int v = 0; v < kValues; ++v) {
            uint32_t number = 0;
            // The result of read_int counts as well as the number: for v = 0 a missing value would
            // otherwise match the initial 0.
            kept += registry.read_int(key, "P" + std::to_string(p) + "V" + std::to_string(v), &number) &&
                number == uint32_t(v);
        }
    }
    EXPECT_EQ(kept, kProcesses * kValues);
}

} // namespace
