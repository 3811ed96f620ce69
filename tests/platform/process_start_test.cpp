/*
 * Starts a shell as a detached process and lets it write its ids and working directory to a file,
 * which the test reads back to check them.
 */
#include "platform/process_start.h"
#include "tests/common/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The first line of a file, waited for up to 20 s.
std::string wait_for_line(const std::string &path)
{
    std::string line;
    // The file is opened anew on each try, since it may not exist at the first ones.
    vyr_test::eventually([&] {
        std::ifstream file(path);
        return std::getline(file, line) && !line.empty();
    });
    return line;
}

TEST(ProcessStart, StartsInTheWorkingDirectoryAndReportsWhatCannotStart)
{
    char folder[] = "/tmp/process_start_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The shell writes to place.part and renames it when complete, so a reader that finds place
    // finds both lines in it.
    const pid_t pid = platform::start_detached_process(
        "/bin/sh", {"-c", "echo $$ $PPID > place.part; pwd >> place.part; mv place.part place"}, folder);
    ASSERT_GT(pid, 0);
    const std::string ids = wait_for_line(std::string(folder) + "/place");
    ASSERT_FALSE(ids.empty());
    // Its own id, and not a child of this process.
    EXPECT_EQ(ids.substr(0, ids.find(' ')), std::to_string(pid));
    EXPECT_NE(ids.substr(ids.find(' ') + 1), std::to_string(getpid()));
    std::ifstream written(std::string(folder) + "/place");
    std::string line;
    // Skips the line of ids; the second line holds the output of pwd.
    std::getline(written, line);
    std::getline(written, line);
    EXPECT_EQ(line, folder);

    EXPECT_EQ(platform::start_detached_process(std::string(folder) + "/absent", {}, folder), -1);
    EXPECT_EQ(platform::start_detached_process("/bin/true", {}, std::string(folder) + "/absent"), -1);
    // rmdir removes only an empty folder, so the file goes first.
    std::remove((std::string(folder) + "/place").c_str());
    rmdir(folder);
}

} // namespace
