#include "settings/file_lock.h"
#include "tests/common/eventually.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether another process holds the lock of `lock_file`: a lock of its own
// on the file under the name, tried without waiting, is refused.
bool held_elsewhere(const QString &lock_file)
{
    const int fd = ::open(QFile::encodeName(lock_file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool refused = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return refused;
}

// Whether the process `pid` waits for a flock (the kernel lists it with "->").
bool waits_for_a_lock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    const std::string mark = " " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

void on_signal(int)
{
}

} // namespace

// The lock a writer holds keeps out the others; released it is removed
// (Remove) or kept (Keep). A writer that waited for a lock whose file its
// holder removed, interrupted by a signal on the way, takes the lock of the
// file then under the name, the one the next writer waits for.
TEST(FileLock, WritersTakeTurnsAlsoWhereTheHolderRemovesTheLockFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Vyr.conf");
    const QString lock_file = file + ".lock";
    for (const auto kind : {FileLock::LockFile::Keep, FileLock::LockFile::Remove}) {
        SCOPED_TRACE(kind == FileLock::LockFile::Keep ? "kept" : "removed");
        // The child is made before the lock is taken: a child made after
        // would share the holder's descriptor, and with it the lock.
        int report[2], go[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t child = fork();
        if (child == 0) {
            struct sigaction action
            {};
            action.sa_handler = on_signal; // no SA_RESTART: the wait is interrupted
            sigaction(SIGUSR1, &action, nullptr);
            close(go[1]);
            char started;
            if (read(go[0], &started, 1) != 1)
                _exit(1);
            char answer;
            {
                const FileLock waiter(file, kind);
                // Another open of the file under the name is refused a lock:
                // the waiter holds that file's lock, not a removed one's.
                answer = waiter.held() && held_elsewhere(lock_file) ? 'y' : 'n';
            }
            _exit(write(report[1], &answer, 1) == 1 ? 0 : 1);
        }
        close(go[0]);
        auto holder = std::make_unique<FileLock>(file, kind);
        ASSERT_TRUE(holder->held()) << holder->error().toStdString();
        ASSERT_EQ(write(go[1], "g", 1), 1);
        close(go[1]);
        close(report[1]);
        EXPECT_TRUE(held_elsewhere(lock_file));
        ASSERT_TRUE(vyr_test::eventually([&] { return waits_for_a_lock(child); }));
        kill(child, SIGUSR1);
        EXPECT_TRUE(vyr_test::eventually([&] { return waits_for_a_lock(child); })); // waits again
        holder.reset();
        char answer = 0;
        EXPECT_EQ(read(report[0], &answer, 1), 1);
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(answer, 'y');
        EXPECT_EQ(QFile::exists(lock_file), kind == FileLock::LockFile::Keep);
    }
}
