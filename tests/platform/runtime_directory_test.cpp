#include "platform/runtime_directory.h"
#include "tests/common/open_descriptors.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RuntimeDirectory : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(base.isValid()); }
    void TearDown() override { unsetenv("VRBUS_RUNTIME_DIR"); }

    std::string use(const std::string &name)
    {
        const std::string dir = base.path().toStdString() + "/" + name;
        setenv("VRBUS_RUNTIME_DIR", dir.c_str(), 1);
        return dir;
    }

    QTemporaryDir base;
};

TEST_F(RuntimeDirectory, MissingDirectoryIsMadePrivate)
{
    const std::string dir = use("run");
    EXPECT_EQ(platform::runtime_directory(), dir);
    struct stat info;
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RuntimeDirectory, DirectoryOthersCanWriteIsRefused)
{
    const std::string dir = use("shared");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    EXPECT_EQ(platform::runtime_directory(), "");
    ASSERT_EQ(chmod(dir.c_str(), 0750), 0);
    EXPECT_EQ(platform::runtime_directory(), dir);
}

TEST_F(RuntimeDirectory, DirectoryOfAnotherUserIsRefused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "only root can make a directory that another user owns";
    const std::string dir = use("taken");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::runtime_directory(), "");
}

// A link in the runtime folder's place (one another user put in the shared
// temporary folder first) is refused, though it leads to a folder of the
// user's alone: the other user could point it elsewhere at any time.
TEST_F(RuntimeDirectory, ALinkInItsPlaceIsRefused)
{
    const std::string target = base.path().toStdString() + "/private";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string dir = use("linked");
    ASSERT_EQ(symlink(target.c_str(), dir.c_str()), 0);
    EXPECT_EQ(platform::runtime_directory(), "");
}

// The folder named for the daemon comes first, then one in the user's
// runtime folder, then one of the user's own in the shared temporary folder;
// a variable set to nothing counts as unset.
TEST_F(RuntimeDirectory, TheFolderIsChosenFromTheEnvironmentInItsOrder)
{
    const QByteArray had_xdg = qgetenv("XDG_RUNTIME_DIR");
    const bool xdg_was_set = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const std::string named = base.path().toStdString() + "/named", xdg = base.path().toStdString() + "/xdg";
    ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
    const std::string shared = "/tmp/vrbus-" + std::to_string(getuid());
    struct Case
    {
        const char *vrbus, *xdg; // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {named.c_str(), xdg.c_str(), named},
        {"", xdg.c_str(), xdg + "/vrbus"},
        {nullptr, xdg.c_str(), xdg + "/vrbus"},
        {"", "", shared},
        {nullptr, nullptr, shared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.vrbus ? c.vrbus : "unset") + ", " + (c.xdg ? c.xdg : "unset"));
        c.vrbus ? setenv("VRBUS_RUNTIME_DIR", c.vrbus, 1) : unsetenv("VRBUS_RUNTIME_DIR");
        c.xdg ? setenv("XDG_RUNTIME_DIR", c.xdg, 1) : unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(platform::runtime_directory(), c.expected);
    }
    xdg_was_set ? qputenv("XDG_RUNTIME_DIR", had_xdg) : qunsetenv("XDG_RUNTIME_DIR");
}

// A daemon runs with its standard input closed: the folder's descriptor may
// then be 0, which is a descriptor like any other.
TEST_F(RuntimeDirectory, AClosedStandardInputIsNoFailure)
{
    const std::string dir = use("run");
    const int standard_input = dup(0);
    ASSERT_GE(standard_input, 0);
    close(0);
    const std::string answer = platform::runtime_directory();
    dup2(standard_input, 0);
    close(standard_input);
    EXPECT_EQ(answer, dir);
}

// The daemon asks for its folder at each start of a bus and each client at
// each connection: no answer, given or refused, leaves a descriptor open.
TEST_F(RuntimeDirectory, NoAnswerLeavesADescriptorOpen)
{
    const std::string shared = base.path().toStdString() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const int before = vyr_test::open_descriptors();
    for (const char *name : {"run", "run", "shared"}) {
        SCOPED_TRACE(name);
        const std::string dir = use(name);
        EXPECT_EQ(platform::runtime_directory(), std::string(name) == "shared" ? "" : dir);
        EXPECT_EQ(vyr_test::open_descriptors(), before);
    }
}

} // namespace
