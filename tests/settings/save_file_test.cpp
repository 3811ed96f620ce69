#include "settings/save_file.h"
#include "settings/debug_trace.h"
#include "settings/file_stamp.h"
#include "child_process.h"
#include "killed_save.h"
#include "save_file_fixture.h"
#include "test_support.h"
#include "tests/common/open_descriptors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <set>
#include <utility>
#include <vector>

// The test's seam for a file system without fallocate: while this holds an
// errno, fallocate fails with it; else the system's fallocate runs.
namespace {
int fallocate_error = 0;
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
    if (fallocate_error != 0) {
        errno = fallocate_error;
        return -1;
    }
    using Fallocate = int (*)(int, int, off_t, off_t);
    static const auto system_fallocate = reinterpret_cast<Fallocate>(dlsym(RTLD_NEXT, "fallocate"));
    return system_fallocate(fd, mode, offset, length);
}

// The test's seam for a disc that fails reads, writes, cuts, syncs, closes
// or the reading of a file's facts: while failing_prefix is set, a call named
// in failing_calls (pread, pwrite, write, ftruncate, fsync, close, fstat)
// on a file whose name begins with it fails with the errno given there. A
// write given errno 0 takes no byte and answers 0, as a device that takes
// nothing may; it sets no errno, which an interrupted call may have left at
// EINTR, as it is here. The seams' state is never destroyed: the calls below are
// made to the program's very end, after its static objects are gone.
namespace {
std::string &failing_prefix = *new std::string;
std::map<std::string, int> &failing_calls = *new std::map<std::string, int>;

// Whether the file open as `fd` has a name that begins with failing_prefix.
bool under_failing_prefix(int fd)
{
    char name[4096];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
    return !failing_prefix.empty() && length > 0 && std::string(name, size_t(length)).rfind(failing_prefix, 0) == 0;
}

bool fails(const char *call, int fd)
{
    const auto failing = failing_calls.find(call);
    if (failing == failing_calls.end() || !under_failing_prefix(fd))
        return false;
    if (failing->second != 0)
        errno = failing->second;
    return true;
}

// A folder that another program makes at the moment this one does: while
// this names a folder, a mkdirat of it makes it first, once its parent exists.
std::string &folder_made_meanwhile = *new std::string;
} // namespace

extern "C" ssize_t pread(int fd, void *data, size_t size, off_t offset)
{
    if (fails("pread", fd))
        return -1;
    return ssize_t(syscall(SYS_pread64, fd, data, size, offset));
}

// While above 0, a pwrite on a file whose name begins with failing_prefix
// takes at most this many bytes, as a disc may that takes them in pieces (a
// network file system, a signal during the write).
namespace {
size_t pwrite_piece = 0;
}

extern "C" ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    if (fails("pwrite", fd))
        return -1;
    if (pwrite_piece > 0 && size > pwrite_piece && under_failing_prefix(fd))
        size = pwrite_piece;
    return ssize_t(syscall(SYS_pwrite64, fd, data, size, offset));
}

extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    if (fails("write", fd)) {
        if (failing_calls["write"] != 0)
            return -1;
        errno = EINTR;
        return 0;
    }
    return ssize_t(syscall(SYS_write, fd, data, size));
}

extern "C" int ftruncate(int fd, off_t length)
{
    if (fails("ftruncate", fd))
        return -1;
    return int(syscall(SYS_ftruncate, fd, length));
}

// "fsync of a folder" fails the syncs of folders alone.
extern "C" int fsync(int fd)
{
    struct stat facts
    {};
    const bool folder = syscall(SYS_fstat, fd, &facts) == 0 && S_ISDIR(facts.st_mode);
    if (fails("fsync", fd) || (folder && fails("fsync of a folder", fd)))
        return -1;
    return int(syscall(SYS_fsync, fd));
}

// A close that fails still frees the descriptor, as the system's does.
extern "C" int close(int fd)
{
    const bool failing = fails("close", fd);
    const int result = int(syscall(SYS_close, fd));
    if (failing) {
        errno = failing_calls["close"];
        return -1;
    }
    return result;
}

// "fstat of a writer" fails the facts of descriptors open for writing alone.
extern "C" int fstat(int fd, struct stat *facts)
{
    const bool writer = (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
    if (fails("fstat", fd) || (writer && fails("fstat of a writer", fd)))
        return -1;
    return int(syscall(SYS_fstat, fd, facts));
}

namespace {
// While not 0, a file asked for unnamed (O_TMPFILE) is refused with this errno,
// as a file system without unnamed files refuses it.
int unnamed_file_error = 0;
// While not 0, a call that makes a file leaves this errno behind on success,
// as the system may: errno tells nothing after a call that succeeded.
int errno_after_success = 0;
// While above 0, that many named new files (O_CREAT with O_EXCL) are
// refused with named_file_error, as where another program holds each name.
int named_file_refusals = 0;
int named_file_error = EEXIST;
// While set, called before each look at a name that does not follow it
// (O_PATH), with the name: it may put another file there, as another
// program would, and an errno it answers fails the look.
int (*before_look)(const char *name) = nullptr;
// The permission bits of each file openat made, as the system gave them.
std::vector<unsigned> &made_file_modes = *new std::vector<unsigned>;
} // namespace

extern "C" int openat(int folder, const char *name, int flags, ...)
{
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    mode_t mode = 0;
    if (unnamed || (flags & O_CREAT)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    if (unnamed && unnamed_file_error != 0) {
        errno = unnamed_file_error;
        return -1;
    }
    if ((flags & O_PATH) && before_look) {
        if (const int error = before_look(name)) {
            errno = error;
            return -1;
        }
    }
    if (!unnamed && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && named_file_refusals > 0) {
        --named_file_refusals;
        errno = named_file_error;
        return -1;
    }
    const int fd = int(syscall(SYS_openat, folder, name, flags, mode));
    struct stat facts
    {};
    const bool made = unnamed || (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    if (fd >= 0 && made && syscall(SYS_fstat, fd, &facts) == 0)
        made_file_modes.push_back(facts.st_mode & 07777);
    if (fd >= 0 && errno_after_success != 0)
        errno = errno_after_success;
    return fd;
}

extern "C" int mkdirat(int folder, const char *name, mode_t mode)
{
    char above[4096];
    const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), above, sizeof above);
    if (!folder_made_meanwhile.empty() && length > 0 && folder_made_meanwhile == std::string(above, size_t(length)) + "/" + name)
        syscall(SYS_mkdirat, folder, name, mode);
    return int(syscall(SYS_mkdirat, folder, name, mode));
}

// A new file takes its name by linkat (from an unnamed temporary file): it
// fails with the errno given for it, for the names that begin with
// failing_prefix.
namespace {
// While above 0, that many links are refused with link_error, as where
// another program holds each name.
int link_refusals = 0;
int link_error = EEXIST;
} // namespace

extern "C" int linkat(int from_folder, const char *from, int to_folder, const char *to, int flags)
{
    if (link_refusals > 0) {
        --link_refusals;
        errno = link_error;
        return -1;
    }
    const auto failing = failing_calls.find("linkat");
    std::string name = to;
    char folder[4096];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(to_folder)).c_str(), folder, sizeof folder);
    if (to_folder != AT_FDCWD && to[0] != '/' && length > 0)
        name = std::string(folder, size_t(length)) + "/" + to;
    if (!failing_prefix.empty() && failing != failing_calls.end() && name.rfind(failing_prefix, 0) == 0) {
        errno = failing->second;
        return -1;
    }
    return int(syscall(SYS_linkat, from_folder, from, to_folder, to, flags));
}

// A rename in a folder whose name begins with failing_prefix fails as
// failing_calls says for "renameat", and one given flags as it says for
// "renameat with flags" (EINVAL: a file system that takes none, as NFS).
extern "C" int renameat2(int from_folder, const char *from, int to_folder, const char *to, unsigned flags) noexcept
{
    if (fails("renameat", from_folder) || (flags != 0 && fails("renameat with flags", from_folder)))
        return -1;
    return int(syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}

extern "C" int renameat(int from_folder, const char *from, int to_folder, const char *to) noexcept
{
    return renameat2(from_folder, from, to_folder, to, 0);
}

// The test's seam for a disc of made-up figures: while told_disc is set,
// fstatvfs of a file whose name begins with failing_prefix tells them; it
// fails as failing_calls says for "fstatvfs".
namespace {
std::optional<struct statvfs> &told_disc = *new std::optional<struct statvfs>;
}

extern "C" int fstatvfs(int fd, struct statvfs *disc)
{
    if (fails("fstatvfs", fd))
        return -1;
    if (told_disc && under_failing_prefix(fd)) {
        *disc = *told_disc;
        return 0;
    }
    using Fstatvfs = int (*)(int, struct statvfs *);
    static const auto system_fstatvfs = reinterpret_cast<Fstatvfs>(dlsym(RTLD_NEXT, "fstatvfs"));
    return system_fstatvfs(fd, disc);
}

// The test's seam for a file system whose map flags only the file's own
// last extent, where ext4's and xfs's flag the last one of the range asked:
// while crafted_map holds runs (start and length in bytes, in order), a map
// request on any file is answered from them as such a file system answers,
// up to the count asked; a request of no length fails as the kernel's does.
namespace {
std::vector<std::pair<uint64_t, uint64_t>> &crafted_map = *new std::vector<std::pair<uint64_t, uint64_t>>;
// While above 0, the map requests are counted down and the one that brings
// it to 0 fails with EIO, as a write-back error that the sync of a map
// reports once does; the requests after it are answered.
int map_requests_to_failure = 0;
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (request == FS_IOC_FIEMAP && map_requests_to_failure > 0 && --map_requests_to_failure == 0) {
        errno = EIO;
        return -1;
    }
    if (request != FS_IOC_FIEMAP || crafted_map.empty())
        return int(syscall(SYS_ioctl, fd, request, argument));
    auto *map = static_cast<fiemap *>(argument);
    if (map->fm_length == 0) {
        errno = EINVAL;
        return -1;
    }
    const uint64_t end = map->fm_start + std::min(map->fm_length, UINT64_MAX - map->fm_start);
    map->fm_mapped_extents = 0;
    for (size_t i = 0; i < crafted_map.size() && map->fm_mapped_extents < map->fm_extent_count; ++i) {
        const auto [start, length] = crafted_map[i];
        if (start + length <= map->fm_start || start >= end)
            continue;
        fiemap_extent &extent = map->fm_extents[map->fm_mapped_extents++];
        extent = {};
        extent.fe_logical = start;
        extent.fe_length = length;
        extent.fe_flags = i + 1 == crafted_map.size() ? FIEMAP_EXTENT_LAST : 0;
    }
    return 0;
}

// The test's seam for the clock in seconds: while fixed_now holds a time,
// time() answers it; else the system's clock runs.
namespace {
std::optional<time_t> &fixed_now = *new std::optional<time_t>;
}

extern "C" time_t time(time_t *now) noexcept
{
    if (!fixed_now) {
        using Time = time_t (*)(time_t *);
        static const auto system_time = reinterpret_cast<Time>(dlsym(RTLD_NEXT, "time"));
        return system_time(now);
    }
    if (now)
        *now = *fixed_now;
    return *fixed_now;
}

namespace {

using vyr_test::become_nobody;
using vyr_test::in_child;
using vyr_test::kNobody;
constexpr gid_t kUsers = 100; // the group "users"

TEST_F(SaveFileTest, ReplacesTheFileAndKeepsItsPermissions)
{
    const QString target = path("settings.vyr");
    ASSERT_EQ(save_file(target, "old\n"), 0);
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    ASSERT_EQ(save_file(target, "new\n"), 0);
    EXPECT_EQ(contents(target), "new\n");
    // User, group and others: read-write, read, nothing.
    EXPECT_EQ(QFile::permissions(target) & 0x0777, QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    EXPECT_EQ(files(), QStringList{"settings.vyr"});
}

// The file a save fills is made unnamed where the file system allows it,
// else under a temporary name. It is the saver's alone while it is to take an
// old file's mode, and a new file's mode is 0666 less the umask, as any
// program's new file; no other errno than those of a file system without
// unnamed files makes a named one, nor an errno left by a call that
// succeeded (with descriptor 0 free, the new file takes it).
TEST_F(SaveFileTest, TheFileASaveFillsIsMadeWithTheModeItsFileIsToHave)
{
    struct Case {
        const char *name;
        bool exists;
        mode_t mask;
        int unnamed_error;
        std::vector<unsigned> made;
        bool on_descriptor_zero = false;
    };
    const Case cases[] = {
        {"a new file, umask 022", false, 022, 0, {0644}},
        {"a new file, umask 0", false, 0, 0, {0666}},
        {"a new file, umask 0, no unnamed files (EOPNOTSUPP)", false, 0, EOPNOTSUPP, {0666}},
        {"an old file, umask 0", true, 0, 0, {0600}},
        {"an old file, no unnamed files (EOPNOTSUPP)", true, 0, EOPNOTSUPP, {0600}},
        {"an old file, no unnamed files (EISDIR)", true, 0, EISDIR, {0600}},
        {"an old file, no unnamed files (EINVAL)", true, 0, EINVAL, {0600}},
        {"an old file, its new file on descriptor 0", true, 0, 0, {0600}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("moded.vyr");
        QFile::remove(target);
        if (c.exists) {
            ASSERT_EQ(save_file(target, "old\n"), 0);
            ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
        }
        const mode_t old_mask = ::umask(c.mask);
        made_file_modes.clear();
        unnamed_file_error = c.unnamed_error;
        const int standard_input = c.on_descriptor_zero ? ::dup(0) : -1;
        if (c.on_descriptor_zero) {
            ::close(0);
            errno_after_success = EOPNOTSUPP;
        }
        const int result = save_file(target, "new\n");
        errno_after_success = 0;
        if (c.on_descriptor_zero) {
            ::dup2(standard_input, 0);
            ::close(standard_input);
        }
        unnamed_file_error = 0;
        ::umask(old_mask);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(made_file_modes, c.made);
        EXPECT_EQ(contents(target), "new\n");
        EXPECT_EQ(files(), QStringList{"moded.vyr"});
    }
}

// A file the caller read and that is gone since holds nothing a save could
// lose: the save makes it anew. But where another folder stands in its
// folder's place, the name leads elsewhere than the caller read: a change on
// disk, and nothing is written there.
TEST_F(SaveFileTest, AFileGoneSinceItWasReadIsMadeAnewUnlessItsFolderWasReplaced)
{
    struct Case
    {
        const char *what;
        bool folder_replaced;
        int result;
        std::string left; // the bytes under the name after the save
    };
    const Case cases[] = {
        {"removed from its folder", false, 0, "new\n"},
        {"its folder moved away and another made in its place", true, kSaveChangedOnDisk, "<unreadable>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = path(c.folder_replaced ? "replaced" : "kept");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString target = folder + "/settings.vyr";
        ASSERT_EQ(save_file(target, "old\n"), 0);
        const FileStamp read = FileStamp::of(target);
        if (c.folder_replaced) {
            ASSERT_TRUE(QDir().rename(folder, folder + ".away"));
            ASSERT_TRUE(QDir().mkpath(folder));
        } else {
            ASSERT_TRUE(QFile::remove(target));
        }
        SaveCheck check;
        check.expected = &read;
        QString reason;
        EXPECT_EQ(save_file(target, "new\n", &reason, check), c.result) << reason.toStdString();
        EXPECT_EQ(contents(target), c.left);
    }
}

// A save's answer as its caller takes it: the editor asks its user about a
// change on disk, and about nothing else.
std::string answer_text(int result)
{
    return result == 0                 ? "saved"
        : result == kSaveChangedOnDisk ? "changed on disk"
        : result == -1                 ? "failed"
                                       : "answer " + std::to_string(result);
}

// A name that held no file when its caller looked is another program's once
// anything takes it: a file, a link to one or a link to nothing yet, each a
// change on disk that is not written over. A folder gone meanwhile is no
// change but a failure.
TEST_F(SaveFileTest, ANameTakenSinceItHeldNoFileIsAChangeOnDisk)
{
    enum Taken { ByFile, ByLink, FolderGone };
    struct Case
    {
        const char *what;
        const char *name;
        Taken taken;
        const char *link_to;
        const char *answer;
    };
    const Case cases[] = {
        {"a file", "file.vyr", ByFile, nullptr, "changed on disk"},
        {"a link to a file", "link.vyr", ByLink, "theirs", "changed on disk"},
        {"a link to nothing", "dangling.vyr", ByLink, "nowhere", "changed on disk"},
        {"its folder gone", "gone/new.vyr", FolderGone, nullptr, "failed"},
    };
    ASSERT_EQ(save_file(path("theirs"), "theirs\n"), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("gone"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FileStamp read = FileStamp::of(path(c.name));
        ASSERT_FALSE(read.exists());
        if (c.taken == ByFile)
            ASSERT_EQ(save_file(path(c.name), "theirs\n"), 0);
        else if (c.taken == ByLink)
            ASSERT_EQ(symlink(c.link_to, QFile::encodeName(path(c.name)).constData()), 0);
        else
            ASSERT_TRUE(QDir(path("gone")).removeRecursively());
        SaveCheck check;
        check.expected = &read;
        QString reason;
        EXPECT_EQ(answer_text(save_file(path(c.name), "mine\n", &reason, check)), c.answer) << reason.toStdString();
    }
    EXPECT_EQ(contents(path("file.vyr")), "theirs\n");
    EXPECT_EQ(contents(path("theirs")), "theirs\n");
    EXPECT_FALSE(QFileInfo::exists(path("nowhere")));
}

TEST_F(SaveFileTest, FailedSaveReportsAndLeavesTheOldFile)
{
    const std::string large(64 * 1024, 'x');
    struct Case
    {
        const char *what;
        const char *target;
        rlim_t file_size_limit; // RLIM_INFINITY: no limit
        const char *reason;
        const char *call; // the call the debug trace names
        int unnamed_file_error = 0; // a file system that makes no unnamed file
    };
    const Case cases[] = {
        {"folder missing", "missing/settings.vyr", RLIM_INFINITY, "No such file or directory", "open"},
        {"target is a folder", "folder", RLIM_INFINITY, "Is a directory", "open"},
        {"write fails part way (disc full)", "settings.vyr", 4096, "File too large", "write"},
        {"write of a named new file fails part way", "settings.vyr", 4096, "File too large", "write", EOPNOTSUPP},
        {"over the size limit, in place", "linked.vyr", 4096, "File too large", "write"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(save_file(path("settings.vyr"), "old\n"), 0);
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString reason;
        const bool was_traced = debug_trace_enabled();
        set_debug_trace_enabled(true);
        testing::internal::CaptureStderr();
        {
            vyr_test::FileSizeLimit limit(c.file_size_limit);
            unnamed_file_error = c.unnamed_file_error;
            EXPECT_EQ(save_file(path(c.target), large, &reason), -1);
            unnamed_file_error = 0;
        }
        const std::string traced = testing::internal::GetCapturedStderr();
        set_debug_trace_enabled(was_traced);
        EXPECT_EQ(reason, c.reason);
        // The debug trace names the call, the file and the reason.
        EXPECT_EQ(traced, std::string("save_file: ") + c.call + " of \"" + path(c.target).toStdString() + "\" failed: " +
                      c.reason + "\n");
        EXPECT_EQ(contents(path("settings.vyr")), "old\n");
        EXPECT_EQ(contents(path("linked.vyr")), "old\n");
        EXPECT_TRUE(QFileInfo(path("folder")).isDir());
        // No temporary file left, nor a copy of old bytes.
        EXPECT_EQ(files(), (QStringList{"folder", "linked.vyr", "second", "settings.vyr"}));
        EXPECT_TRUE(state_copies().empty());
    }
}

// However a save in place fails, before its copy of the old bytes is made
// or after, its debug trace names the call and the file saved (not the
// state folder nor the copy), with the reason the caller is given.
TEST_F(SaveFileTest, EachFailureOfASaveInPlaceNamesTheSavedFileInTheDebugTrace)
{
    const QString file = path("linked.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("second")).constData()), 0);
    ASSERT_EQ(save_file(path("a file"), "x"), 0);
    const std::string opened_as = QFile::encodeName(QFileInfo(file).canonicalFilePath()).toStdString();
    struct Case
    {
        const char *what;
        const char *call;
        std::function<void()> set_up;
    };
    const Case cases[] = {
        {"no state folder", "copy",
         [] {
             qunsetenv("XDG_STATE_HOME");
             qunsetenv("HOME");
         }},
        {"a state folder below a file", "copy",
         [&] { qputenv("XDG_STATE_HOME", QFile::encodeName(path("a file/state"))); }},
        {"no room claimed, and the disc tells no free room", "fstatvfs",
         [&] {
             fallocate_error = EOPNOTSUPP;
             failing_prefix = opened_as;
             failing_calls["fstatvfs"] = EIO;
         }},
        {"a write that fails once the copy is made", "write",
         [&] {
             failing_prefix = opened_as;
             failing_calls["pwrite"] = EIO;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = in_child([&] {
            c.set_up();
            set_debug_trace_enabled(true);
            testing::internal::CaptureStderr();
            QString reason;
            const int result = save_file(file, "new\n", &reason);
            const std::string traced = testing::internal::GetCapturedStderr();
            const std::string named = "save_file: " + std::string(c.call) + " of \"" + file.toStdString() +
                "\" failed: " + reason.toStdString() + "\n";
            return std::to_string(result) + " " + (traced == named ? "traced" : traced);
        });
        EXPECT_EQ(answer, "-1 traced");
    }
    EXPECT_EQ(contents(file), "old\n");
}

// A disc that takes each write in part: the save writes the rest where the
// last part ended, on each road, and the file holds every byte in order.
TEST_F(SaveFileTest, AWriteThatTakesPartOfItsBytesIsGoneOnWhereItEnded)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 100000; ++i)
        bytes += char(i % 251);
    ASSERT_EQ(save_file(path("replaced.vyr"), "old\n"), 0);
    ASSERT_EQ(save_file(path("in place.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("in place.vyr")).constData(),
                     QFile::encodeName(path("second name")).constData()),
              0);
    failing_prefix = QFile::encodeName(dir.path()).toStdString();
    pwrite_piece = 4099;
    for (const char *name : {"new.vyr", "replaced.vyr", "in place.vyr"}) {
        SCOPED_TRACE(name);
        QString reason;
        EXPECT_EQ(save_file(path(name), bytes, &reason), 0) << reason.toStdString();
        EXPECT_TRUE(contents(path(name)) == bytes);
    }
    pwrite_piece = 0;
    failing_prefix.clear();
}

// A limit on the size of files that the new contents stay under holds no
// save back, on each way a save writes.
TEST_F(SaveFileTest, ALimitAboveTheNewSizeLetsEverySaveGrowTheFile)
{
    const std::string grown(8 * 1024, 'g');
    ASSERT_EQ(save_file(path("replaced.vyr"), "old\n"), 0);
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    vyr_test::FileSizeLimit limit(64 * 1024);
    for (const char *name : {"new.vyr", "replaced.vyr", "linked.vyr"}) {
        SCOPED_TRACE(name);
        QString reason;
        EXPECT_EQ(save_file(path(name), grown, &reason), 0);
        EXPECT_EQ(reason, "");
        EXPECT_EQ(contents(path(name)), grown);
    }
    EXPECT_EQ(contents(path("second")), grown);
    // Contents of the limit's size fit as well.
    const std::string full(64 * 1024, 'f');
    EXPECT_EQ(save_file(path("linked.vyr"), full), 0);
    EXPECT_TRUE(contents(path("second")) == full);
}

using vyr_test::open_descriptors;

// A save over the user's file size limit fails before it overwrites a byte,
// also where the file does not grow and a backup holds its old bytes (no
// copy is made then, which would have failed first).
TEST_F(SaveFileTest, ASaveOverTheSizeLimitLeavesTheFileWholeThoughItDoesNotGrow)
{
    const std::string old_bytes(64 * 1024, 'o'), new_bytes(64 * 1024, 'n');
    ASSERT_EQ(save_file(path("linked.vyr"), old_bytes), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    ASSERT_EQ(save_file(path("backup"), old_bytes), 0);
    QString reason;
    int result = 0;
    const int held_before = open_descriptors();
    {
        vyr_test::FileSizeLimit limit(4096);
        SaveCheck check;
        check.make_backup = [this](const SaveTarget &) { return path("backup"); };
        result = save_file(path("linked.vyr"), new_bytes, &reason, check);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(reason, "File too large");
    EXPECT_TRUE(contents(path("linked.vyr")) == old_bytes);
    EXPECT_TRUE(state_copies().empty());
    EXPECT_EQ(open_descriptors(), held_before); // the file is not left open
}

ino_t inode_of(const QString &path)
{
    struct stat facts
    {};
    return stat(QFile::encodeName(path).constData(), &facts) == 0 ? facts.st_ino : 0;
}

// What a save did: its result, the reason, and the file's bytes after it.
std::string outcome(const QString &target, const std::string &contents)
{
    QString reason;
    const int result = save_file(target, contents, &reason);
    QFile file(target);
    const std::string bytes = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<unreadable>";
    return std::to_string(result) + " [" + reason.toStdString() + "] " +
        (bytes.size() > 40 ? std::to_string(bytes.size()) + " bytes" : bytes);
}

// Owner, group, mode with its set-id bits, the link count and whether the
// inode is the one given.
std::string facts_of(const QString &path, ino_t old_inode)
{
    struct stat facts
    {};
    if (stat(QFile::encodeName(path).constData(), &facts) != 0)
        return "missing";
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %o %u %s", unsigned(facts.st_uid), unsigned(facts.st_gid),
                  unsigned(facts.st_mode & 07777), unsigned(facts.st_nlink),
                  facts.st_ino == old_inode ? "same" : "new");
    return text;
}

// A caller's backup of the old bytes (dax's) stands in for the save's own
// copy: a save in place makes none and leaves the backup as it was. A new
// file has no old bytes to back up.
TEST_F(SaveFileTest, ACallersBackupStandsInForTheCopyAndStays)
{
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    ASSERT_EQ(save_file(path("backup"), "old\n"), 0);
    int backups = 0;
    SaveCheck check;
    check.make_backup = [&](const SaveTarget &) {
        ++backups;
        return path("backup");
    };
    EXPECT_EQ(save_file(path("linked.vyr"), "new\n", nullptr, check), 0);
    EXPECT_EQ(contents(path("second")), "new\n");
    EXPECT_EQ(contents(path("backup")), "old\n");
    EXPECT_TRUE(state_copies().empty());
    EXPECT_EQ(save_file(path("new.vyr"), "new\n", nullptr, check), 0);
    EXPECT_EQ(backups, 1);
}

// The extended attributes of a file (its access list among them) go with
// it to the new file that replaces it: each of several, an empty value and
// one longer than the list of their names among them.
TEST_F(SaveFileTest, AReplacedFileKeepsItsExtendedAttributes)
{
    const QString file = path("tagged.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    const QByteArray name = QFile::encodeName(file);
    const std::string long_value(100, 'v');
    const std::vector<std::pair<const char *, std::string>> attributes = {
        {"user.origin", "bench 7"}, {"user.empty", ""}, {"user.long", long_value}};
    for (const auto &[attribute, value] : attributes) {
        if (setxattr(name.constData(), attribute, value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    }
    const ino_t inode = inode_of(file);
    EXPECT_EQ(outcome(file, "new\n"), "0 [] new\n");
    EXPECT_NE(inode_of(file), inode);
    for (const auto &[attribute, value] : attributes) {
        SCOPED_TRACE(attribute);
        char kept[128] = {};
        ASSERT_EQ(getxattr(name.constData(), attribute, kept, sizeof kept), ssize_t(value.size()));
        EXPECT_EQ(std::string(kept, value.size()), value);
    }
}

// A file with an access list of its own, in a folder whose default list
// each new file there takes: the file that replaces it has the old file's
// list, not the folder's, and it does replace it (not a write in place).
TEST_F(SaveFileTest, AReplacedFileKeepsItsAccessListOverTheFoldersDefault)
{
    struct Entry
    {
        uint16_t tag, permissions;
        uint32_t id;
    };
    struct List
    {
        uint32_t version = 2;
        Entry entries[5];
    };
    // user::rw-, user:nobody:r--, group::r--, mask::r--, other::---; the
    // folder's default lets nobody write too.
    const List own{2, {{0x01, 6, uint32_t(-1)}, {0x02, 4, kNobody}, {0x04, 4, uint32_t(-1)}, {0x10, 4, uint32_t(-1)},
                       {0x20, 0, uint32_t(-1)}}};
    const List folder_default{2, {{0x01, 7, uint32_t(-1)}, {0x02, 6, kNobody}, {0x04, 5, uint32_t(-1)},
                                  {0x10, 7, uint32_t(-1)}, {0x20, 0, uint32_t(-1)}}};
    const QString file = path("listed.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    const QByteArray name = QFile::encodeName(file);
    if (setxattr(name.constData(), "system.posix_acl_access", &own, sizeof own, 0) != 0 ||
        setxattr(QFile::encodeName(dir.path()).constData(), "system.posix_acl_default", &folder_default,
                 sizeof folder_default, 0) != 0)
        GTEST_SKIP() << "the test folder's file system keeps no access lists";
    char before[128] = {};
    const ssize_t size = getxattr(name.constData(), "system.posix_acl_access", before, sizeof before);
    ASSERT_GT(size, 0);
    const ino_t inode = inode_of(file);
    EXPECT_EQ(outcome(file, "new\n"), "0 [] new\n");
    EXPECT_NE(inode_of(file), inode);
    char after[128] = {};
    ASSERT_EQ(getxattr(name.constData(), "system.posix_acl_access", after, sizeof after), size);
    EXPECT_EQ(std::memcmp(before, after, size_t(size)), 0);
}

// An attribute the saver may list but not read (another program took his
// leave to read the file once the save held it) could not go to a new file:
// the file is not replaced by one without it.
TEST_F(SaveFileTest, AnAttributeThatCannotBeReadKeepsTheFileFromBeingReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user and a save as him need root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString file = path("tagged.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    const QByteArray name = QFile::encodeName(file);
    if (setxattr(name.constData(), "user.origin", "bench 7", 7, 0) != 0)
        GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    ASSERT_EQ(chown(name.constData(), kNobody, kNobody), 0);
    const ino_t inode = inode_of(file);
    SaveCheck check;
    check.make_backup = [&](const SaveTarget &) {
        chmod(name.constData(), 0200);
        return QString();
    };
    const std::string answer = as_nobody([&] {
        QString reason;
        const int result = save_file(file, "new\n", &reason, check);
        return std::to_string(result) + " [" + reason.toStdString() + "]";
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "-1 [Permission denied]");
    EXPECT_EQ(inode_of(file), inode);
    EXPECT_EQ(contents(file), "old\n");
    char value[16] = {};
    EXPECT_EQ(getxattr(name.constData(), "user.origin", value, sizeof value), 7);
}

TEST_F(SaveFileTest, ASaveKeepsOwnerGroupModeAndOtherNames)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of other users and saves as another user need root";
    // Everyone may make files in the folder, so each save can replace its
    // file; a file of two names (the second beside it) is written in place.
    struct Case
    {
        const char *what;
        bool as_nobody;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool second_name;
        const char *after; // owner:group mode links inode
        // In a set-group-id folder of the group nogroup, whose new files
        // get that group: root's new file has the group of nobody's file
        // but not its owner, the owner of root's file but not its group.
        bool in_folder_of_nogroup = false;
    };
    const Case cases[] = {
        {"root saves nobody's set-user-id file", false, kNobody, kNobody, 04750, false, "65534:65534 4750 1 new"},
        {"root saves nobody's file in a set-group-id folder of group nogroup", false, kNobody, kNobody, 0640, false,
         "65534:65534 640 1 new", true},
        {"root saves its file of group root in a set-group-id folder of group nogroup", false, 0, 0, 0644, false,
         "0:0 644 1 new", true},
        {"root saves nobody's file of group root", false, kNobody, 0, 0640, false, "65534:0 640 1 new"},
        {"root saves nobody's set-user-id file of group root", false, kNobody, 0, 04750, false, "65534:0 4750 1 new"},
        {"root saves its file that no one may read or write", false, 0, 0, 0, false, "0:0 0 1 new"},
        {"root saves its set-group-id file of group nogroup", false, 0, kNobody, 02755, false, "0:65534 2755 1 new"},
        {"root saves nobody's file of two names", false, kNobody, kNobody, 0640, true, "65534:65534 640 2 same"},
        // Another user's file stays his, written in place: the kernel takes
        // the set-id bits from a file written by a user who does not own it.
        {"nobody saves root's file", true, 0, 0, 0666, false, "0:0 666 1 same"},
        {"nobody saves root's set-group-id file of its group", true, 0, kNobody, 02775, false, "0:65534 775 1 same"},
        {"nobody, also in group users, saves root's set-group-id file of that group", true, 0, kUsers, 02775, false,
         "0:100 775 1 same"},
        {"nobody saves root's set-id file of group root: no set-id bit stays", true, 0, 0, 06777, false,
         "0:0 777 1 same"},
        {"nobody saves his file of group root", true, kNobody, 0, 0664, false, "65534:0 664 1 same"},
        {"nobody saves its set-user-id file of two names", true, kNobody, kNobody, 04755, true,
         "65534:65534 4755 2 same"},
        {"nobody saves root's file of two names", true, 0, 0, 0666, true, "0:0 666 2 same"},
    };
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString folder_of_nogroup = path("of nogroup");
    ASSERT_TRUE(QDir(dir.path()).mkdir("of nogroup"));
    ASSERT_EQ(chown(QFile::encodeName(folder_of_nogroup).constData(), 0, kNobody), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder_of_nogroup).constData(), 02777), 0);
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = (c.in_folder_of_nogroup ? folder_of_nogroup : dir.path()) + "/file" +
            QString::number(++number);
        const QString second = file + ".link";
        ASSERT_EQ(save_file(file, "old\n"), 0);
        const QByteArray name = QFile::encodeName(file);
        ASSERT_EQ(chown(name.constData(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(name.constData(), c.mode), 0); // after chown, which clears set-id bits
        if (c.second_name) {
            ASSERT_EQ(::link(name.constData(), QFile::encodeName(second).constData()), 0);
        }
        const ino_t inode = inode_of(file);

        // Nobody is a member of the file's group where it is not his own.
        const gid_t also_in = c.gid == kNobody ? 0 : c.gid;
        const std::string answer =
            c.as_nobody ? as_nobody([&] { return outcome(file, "new\n"); }, also_in) : outcome(file, "new\n");
        EXPECT_EQ(answer, "0 [] new\n");
        EXPECT_EQ(facts_of(file, inode), c.after);
        if (c.second_name) {
            EXPECT_EQ(contents(second), "new\n");
        }
    }
    EXPECT_TRUE(state_copies().empty());
}

// The debug trace tells a mode that the save could not give back (nobody
// may not give root's file its set-id bits again), and nothing where the
// mode was given back.
TEST_F(SaveFileTest, TheDebugTraceTellsAModeThatCouldNotBeGivenBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of other users and saves as another user need root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString given_back = path("given back"), not_given_back = path("not given back");
    ASSERT_EQ(save_file(given_back, "old\n"), 0);
    ASSERT_EQ(save_file(not_given_back, "old\n"), 0);
    ASSERT_EQ(chown(QFile::encodeName(given_back).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(QFile::encodeName(given_back).constData(), 04750), 0);
    ASSERT_EQ(chmod(QFile::encodeName(not_given_back).constData(), 06777), 0);
    const auto traced_save = [](const QString &file) {
        const bool was_traced = debug_trace_enabled();
        set_debug_trace_enabled(true);
        testing::internal::CaptureStderr();
        const std::string answer = outcome(file, "new\n");
        const std::string traced = testing::internal::GetCapturedStderr();
        set_debug_trace_enabled(was_traced);
        return answer + traced;
    };
    EXPECT_EQ(traced_save(given_back), "0 [] new\n");
    const std::string answer = as_nobody([&] { return traced_save(not_given_back); });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "0 [] new\nsave_file: the mode 6777 stays 777\n");
}

TEST_F(SaveFileTest, AFolderThatTakesNoNewFileStillSavesAWritableFileInPlace)
{
    // The folder is root's (mode 0755), one file is the user's: as root the
    // saves run as "nobody", else as the user with the folder's mode 0555.
    const bool as_root = geteuid() == 0;
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString own = folder + "/own.txt", foreign = folder + "/foreign.txt";
    ASSERT_EQ(save_file(own, "old contents\n"), 0);
    ASSERT_EQ(save_file(foreign, "not yours\n"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (as_root) {
        ASSERT_EQ(chown(QFile::encodeName(own).constData(), kNobody, kNobody), 0);
    } else {
        ASSERT_EQ(chmod(QFile::encodeName(foreign).constData(), 0444), 0);
    }
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), as_root ? 0755 : 0555), 0);
    const ino_t inode = inode_of(own);

    const auto saves = [&] {
        std::string answer = outcome(own, "new contents, longer than the old\n") + "\n";
        answer += outcome(own, "short\n") + "\n";
        answer += outcome(foreign, "mine now\n") + "\n";
        answer += outcome(folder + "/new.txt", "new\n") + "\n";
        // No copy of the old bytes can be made: nothing is overwritten. The
        // reason is the first folder's that could not be made.
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder));
        answer += outcome(own, "unsafe\n") + "\n";
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder + "/state"));
        return answer + outcome(own, "unsafe\n");
    };
    const std::string answers = as_root ? as_nobody(saves) : in_child(saves);
    chmod(QFile::encodeName(folder).constData(), 0755);
    if (answers.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answers;
    EXPECT_EQ(answers,
              "0 [] new contents, longer than the old\n\n"
              "0 [] short\n\n"
              "-1 [Permission denied] not yours\n\n"
              "-1 [Permission denied] <unreadable>\n"
              "-1 [No copy of the old contents could be made in " +
                  folder.toStdString() + "/" + program_invocation_short_name + ": Permission denied] short\n\n" +
                  "-1 [No copy of the old contents could be made in " + folder.toStdString() + "/state/" +
                  program_invocation_short_name + ": Permission denied] short\n");
    // The same file, written where it stands; the copies of its old bytes
    // went with the saves that succeeded.
    EXPECT_EQ(inode_of(own), inode);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"foreign.txt", "own.txt"}));
    EXPECT_TRUE(state_copies().empty());
}

// Sets or clears the immutable flag of the folder: it then takes no new
// file and removes none, even for root, while its files stay writable.
bool set_immutable(const QString &folder, bool on)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return set;
}

// A folder that refuses the new file of a safe save otherwise than by its
// mode: an immutable folder (EPERM), or a file name too long for the
// temporary file's name beside it (ENAMETOOLONG). The file, which the user
// may write, is written where it stands.
TEST_F(SaveFileTest, AFolderThatRefusesTheNewFileOtherwiseStillSavesInPlace)
{
    struct Case
    {
        const char *what;
        QString name;
        bool immutable;
    };
    const Case cases[] = {
        {"an immutable folder", QStringLiteral("settings.vyr"), true},
        {"a name of 250 bytes", QString(246, QLatin1Char('n')) + QStringLiteral(".vyr"), false},
    };
    std::string skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString file = folder.filePath(c.name);
        ASSERT_EQ(save_file(file, "old\n"), 0);
        const ino_t inode = inode_of(file);
        if (c.immutable && !set_immutable(folder.path(), true)) {
            skipped +=
                std::string(c.what) + ": the flag could not be set (it needs root and a file system that has it); ";
            continue;
        }
        const std::string answer = outcome(file, "new\n");
        if (c.immutable) {
            ASSERT_TRUE(set_immutable(folder.path(), false));
        }
        EXPECT_EQ(answer, "0 [] new\n");
        EXPECT_EQ(inode_of(file), inode);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{c.name});
    }
    EXPECT_TRUE(state_copies().empty());
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// How the parent ends a child's save: not at all, at a moment after the
// child begins it, or at a moment after the target's first byte changed.
enum class Kill { Never, AfterStart, AfterFirstWrite };

// Saves `contents` into `target` in a child process, as nobody when asked,
// with `state` as its state folder, and kills it `delay` after the moment
// that `kill` names. Answers how long the child's save ran, up to its end.
std::chrono::nanoseconds save_in_killed_child(const QString &target, const std::string &contents, bool nobody,
                                              const QString &state, Kill kill, std::chrono::nanoseconds delay)
{
    using Clock = std::chrono::steady_clock;
    const QByteArray name = QFile::encodeName(target);
    const int reader = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    char old_first = 0;
    EXPECT_EQ(pread(reader, &old_first, 1, 0), 1);
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        if (nobody && !become_nobody())
            _exit(2);
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        if (write(ready[1], "r", 1) != 1)
            _exit(3);
        _exit(save_file(target, contents) == 0 ? 0 : 4);
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the child did not start its save";
    close(ready[0]);
    Clock::time_point from = Clock::now();
    const Clock::time_point start = from;
    int status = 0;
    bool ended = false;
    if (kill == Kill::AfterFirstWrite) {
        for (char first = old_first; first == old_first && !ended;) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (pread(reader, &first, 1, 0) != 1)
                break; // cut to nothing: a change too
        }
        from = Clock::now();
    }
    ::close(reader);
    if (kill != Kill::Never) {
        // Waited for busily: a sleep may last longer than the whole save.
        while (!ended && Clock::now() - from < delay)
            ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended)
            ::kill(child, SIGKILL);
    }
    if (!ended)
        waitpid(child, &status, 0);
    if (kill == Kill::Never) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    return Clock::now() - start;
}

TEST_F(SaveFileTest, ASaveInPlaceKilledAtAnyMomentLeavesTheOldBytesWhole)
{
    // A file in a folder that takes no new file (as nobody in a folder of
    // root's, or in a folder of mode 0555), and a file of two names.
    const bool as_root = geteuid() == 0;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString locked = dir.filePath("locked/data.vyr"), linked = path("linked.vyr");
    std::string old_bytes, new_bytes;
    for (int i = 0; old_bytes.size() < 300 * 1024; ++i) {
        old_bytes += "old line " + std::to_string(i) + "\n";
        new_bytes += "new line " + std::to_string(i) + " of the next save\n";
    }
    const auto reset = [&](const QString &target) {
        QFile file(target); // the same inode
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(old_bytes.data(), qint64(old_bytes.size())), qint64(old_bytes.size()));
        file.close();
        QDirIterator copies(state_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (copies.hasNext())
            QFile::remove(copies.next());
    };
    reset(locked);
    reset(linked);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path("second name")).constData()), 0);
    if (as_root) {
        ASSERT_EQ(chown(QFile::encodeName(locked).constData(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(QFile::encodeName(dir.filePath("locked")).constData(), as_root ? 0755 : 0555), 0);

    struct Kind
    {
        const char *what;
        QString target;
        bool as_nobody;
        QString state;
    };
    const Kind kinds[] = {{"a folder that takes no new file", locked, as_root, state_home.filePath("nobody")},
                          {"a file of two names", linked, false, state_home.path()}};
    std::mt19937 random(125);
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.what);
        // How long a whole save runs here: the kills fall within it.
        const auto whole = save_in_killed_child(kind.target, new_bytes, kind.as_nobody, kind.state, Kill::Never, {});
        ASSERT_EQ(contents(kind.target), new_bytes);
        int mixed = 0;
        for (int round = 0; round < 20; ++round) {
            reset(kind.target);
            const Kill kill = round % 2 ? Kill::AfterFirstWrite : Kill::AfterStart;
            const std::chrono::nanoseconds span = kill == Kill::AfterStart ? whole : std::chrono::microseconds(200);
            const auto delay = std::chrono::nanoseconds(
                std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(span.count(), 1))(random));
            save_in_killed_child(kind.target, new_bytes, kind.as_nobody, kind.state, kill, delay);
            const std::string now = contents(kind.target);
            if (now == old_bytes || now == new_bytes)
                continue;
            ++mixed;
            bool old_copy = false;
            for (const auto &copy : state_copies())
                old_copy = old_copy || copy.second == old_bytes;
            EXPECT_TRUE(old_copy) << "round " << round << ": the file holds " << now.size()
                                  << " bytes of two saves and no copy holds the old ones";
        }
        RecordProperty(std::string("mixed rounds of ") + kind.what, mixed);
    }
    chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0755);
}

TEST_F(SaveFileTest, AFullOrReadOnlyFileSystemSaysWhyAndKeepsTheOldFile)
{
    // A small file system of its own in a child process: a tmpfs of 64 KiB
    // mounted in a mount name space (as root, or in a user name space).
    const QString mount_point = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const QByteArray point = QFile::encodeName(mount_point);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0); // the way in for nobody
    const std::string large(256 * 1024, 'x');
    const bool as_root = geteuid() == 0;
    const std::string answers = in_mount_name_space([&] {
        if (mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return std::string("skip: no tmpfs could be mounted");
        const QString file = mount_point + "/data.txt";
        std::string answer;
        // The safe save: its temporary file fills the disc.
        save_file(file, "old\n");
        answer += outcome(file, large) + "\n";
        // In place (as nobody in a folder of root's): the room is claimed first.
        if (as_root) {
            chown(QFile::encodeName(file).constData(), kNobody, kNobody);
            const std::string in_place = in_child(
                [&] { return become_nobody() ? outcome(file, large) : std::string("no change to the user nobody"); });
            answer += in_place + "\n";
        }
        // In place with the copy of the old bytes on the full disc: nothing
        // is overwritten, and the cut copy goes.
        const QString linked = dir.filePath("linked.txt");
        save_file(linked, large);
        ::link(QFile::encodeName(linked).constData(), QFile::encodeName(dir.filePath("second name")).constData());
        qputenv("XDG_STATE_HOME", point);
        answer += outcome(linked, "new\n") + "\n";
        mount(nullptr, point.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        answer += outcome(file, "new\n") + "\n";
        answer +=
            QDir(mount_point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
        return answer;
    });
    if (answers.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answers;
    const std::string full = "-1 [No space left on device] old\n\n";
    const std::string no_copy = "-1 [No copy of the old contents could be made in " + mount_point.toStdString() + "/" +
        program_invocation_short_name + ": No space left on device] 262144 bytes\n";
    EXPECT_EQ(answers,
              full + (geteuid() == 0 ? full : "") + no_copy + "-1 [Read-only file system] old\n\ndata.txt " +
                  program_invocation_short_name);
}

// A save in place on a full disc claims the blocks of the bytes it writes,
// from the file's start, and no more: one byte into an empty file fails
// before a copy of the old bytes is made, and a file of one whole block
// rewritten at its size needs no block beyond it. Each file has two names,
// so the saves go in place; the copies go to the state folder, on another
// file system.
TEST_F(SaveFileTest, OnAFullDiscASaveInPlaceClaimsTheBlocksOfItsBytesAndNoMore)
{
    const QString mount_point = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const QByteArray point = QFile::encodeName(mount_point);
    const size_t block = size_t(sysconf(_SC_PAGESIZE)); // a tmpfs block
    struct Case
    {
        const char *what;
        const char *name;
        std::string old_bytes, new_bytes;
        const char *answer;
    };
    const Case cases[] = {
        {"an empty file given one byte", "empty", "", "n", "-1 [No space left on device] old bytes"},
        {"a file of one whole block rewritten at its size", "one block", std::string(block, 'o'),
         std::string(block, 'n'), "0 [] new bytes"},
    };
    const std::string answers = in_mount_name_space([&] {
        if (mount("tmpfs", point.constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
            return std::string("skip: no tmpfs could be mounted");
        for (const Case &c : cases) {
            const QByteArray file = QFile::encodeName(mount_point + "/" + c.name);
            if (save_file(QFile::decodeName(file), c.old_bytes) != 0 ||
                ::link(file.constData(), (file + " too").constData()) != 0)
                return std::string("no old file");
        }
        const int filler =
            ::open(QFile::encodeName(mount_point + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string filling(block, 'f');
        while (::write(filler, filling.data(), filling.size()) > 0) {
        }
        while (::write(filler, filling.data(), 1) > 0) {
        }
        ::close(filler);
        std::string answer;
        for (const Case &c : cases) {
            const QString file = mount_point + "/" + c.name;
            QString reason;
            const int result = save_file(file, c.new_bytes, &reason);
            const std::string now = contents(file);
            answer += std::string(c.what) + ": " + std::to_string(result) + " [" + reason.toStdString() + "] " +
                (now == c.new_bytes ? "new bytes" : now == c.old_bytes ? "old bytes" : "bytes of both") + "\n";
        }
        return answer;
    });
    if (answers.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answers;
    std::string expected;
    for (const Case &c : cases)
        expected += std::string(c.what) + ": " + c.answer + "\n";
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(state_copies().empty());
}

std::string kind_name(mode_t mode)
{
    return S_ISFIFO(mode) ? "pipe"
        : S_ISCHR(mode)   ? "character device"
        : S_ISBLK(mode)   ? "block device"
        : S_ISSOCK(mode)  ? "socket"
        : S_ISREG(mode)   ? "file"
                          : "other";
}

// The kind of file at `path` and whether its inode is `old_inode`.
std::string kind_at(const QString &path, ino_t old_inode)
{
    struct stat facts
    {};
    if (lstat(QFile::encodeName(path).constData(), &facts) != 0)
        return "missing";
    return kind_name(facts.st_mode) + (facts.st_ino == old_inode ? ", same" : ", new");
}

TEST_F(SaveFileTest, APipeOrADeviceIsWrittenThroughOrRefusedNeverReplaced)
{
    // Each row saves as root and, where the suite runs as root, as nobody
    // (every node 0666 in a folder where anyone may make files).
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const std::string greeting = "hello, pipe!\n"; // 13 bytes
    const std::string large(1 << 20, 'x');         // more than a pipe holds
    const std::string large_odd((1 << 20) + 1000, 'y'); // and no whole number of pipe fills
    // A reader that reads all takes the bytes whenever the pipe is full, and
    // the rest once the save is over: the save's writes stop where the pipe
    // fills, and its last one is shorter than the pipe's room.
    enum Reader { NoReader, ReadsAll, LeavesEarly };
    struct Case
    {
        const char *what;
        mode_t kind;
        dev_t device;
        Reader reader;
        const std::string &contents;
        const char *answer; // the save's result and reason
    };
    const Case cases[] = {
        {"a named pipe with a reader", S_IFIFO, 0, ReadsAll, greeting, "0 []"},
        {"a named pipe with a reader, more than the pipe holds", S_IFIFO, 0, ReadsAll, large_odd, "0 []"},
        {"a named pipe that no program reads", S_IFIFO, 0, NoReader, greeting, "-1 [No program reads the named pipe]"},
        {"a named pipe whose reader leaves part way", S_IFIFO, 0, LeavesEarly, large, "-1 [Broken pipe]"},
        {"the character device that takes every byte (1,3)", S_IFCHR, makedev(1, 3), NoReader, greeting, "0 []"},
        {"the character device that is always full (1,7)", S_IFCHR, makedev(1, 7), NoReader, greeting,
         "-1 [No space left on device]"},
        {"a character device of no driver", S_IFCHR, makedev(240, 0), NoReader, greeting,
         "-1 [No such device or address]"},
        {"a block device of no driver", S_IFBLK, makedev(240, 0), NoReader, greeting,
         "-1 [The file is a block device: a save writes none]"},
        {"a socket", S_IFSOCK, 0, NoReader, greeting, "-1 [The file is a socket: a save writes none]"},
    };
    const bool as_root = geteuid() == 0;
    int number = 0;
    std::vector<std::string> skipped;
    for (const bool nobody : {false, true}) {
        if (nobody && !as_root) {
            skipped.push_back("saves as nobody need root");
            continue;
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (nobody ? ", saved by nobody" : ", saved by the suite's user"));
            const QString node = path("node") + QString::number(++number);
            const QByteArray name = QFile::encodeName(node);
            int socket_fd = -1;
            if (c.kind == S_IFSOCK) {
                socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.constData());
                ASSERT_EQ(bind(socket_fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            } else if (mknod(name.constData(), c.kind | 0666, c.device) != 0) {
                skipped.push_back(std::string(c.what) + ": mknod is not permitted here");
                continue;
            }
            ASSERT_EQ(chmod(name.constData(), 0666), 0);
            const ino_t inode = inode_of(node);
            const int reader =
                c.reader == NoReader ? -1 : ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            std::thread leaver, taker;
            std::string taken;
            std::atomic<bool> saved{false};
            if (c.reader == ReadsAll) {
                taker = std::thread([&, reader] {
                    const int room = fcntl(reader, F_GETPIPE_SZ);
                    std::vector<char> chunk(size_t(std::max(room, 1)));
                    for (;;) {
                        const bool over = saved;
                        int queued = 0;
                        if (!over && ioctl(reader, FIONREAD, &queued) == 0 && queued < room) {
                            usleep(1000);
                            continue;
                        }
                        ssize_t n;
                        while ((n = read(reader, chunk.data(), chunk.size())) > 0)
                            taken.append(chunk.data(), size_t(n));
                        if (over)
                            break;
                    }
                    ::close(reader);
                });
            } else if (c.reader == LeavesEarly) {
                // Reads a little of what comes and closes its end.
                leaver = std::thread([reader] {
                    pollfd ready{reader, POLLIN, 0};
                    char some[16];
                    poll(&ready, 1, 10000);
                    EXPECT_GT(read(reader, some, sizeof some), 0);
                    ::close(reader);
                });
            }
            const auto save = [&] {
                if (nobody && reader >= 0)
                    ::close(reader); // the child's copy of the reader's end
                QString reason;
                const int result = save_file(node, c.contents, &reason);
                return std::to_string(result) + " [" + reason.toStdString() + "]";
            };
            EXPECT_EQ(nobody ? as_nobody(save) : save(), c.answer);
            saved = true;
            if (leaver.joinable())
                leaver.join();
            if (taker.joinable()) {
                taker.join();
                EXPECT_TRUE(taken == c.contents) << taken.size() << " bytes read of " << c.contents.size();
            }
            EXPECT_EQ(kind_at(node, inode), kind_name(c.kind) + ", same");
            if (socket_fd >= 0)
                ::close(socket_fd);
        }
    }
    EXPECT_TRUE(state_copies().empty());
    if (!skipped.empty()) {
        std::string why;
        for (const std::string &line : skipped)
            why += line + "; ";
        GTEST_SKIP() << why;
    }
}

// A named pipe that the saver may not write is refused with the system's
// reason, not taken for a pipe that no program reads.
// A named pipe whose reader takes no byte: the save waits its bound, and
// then says that no program reads the pipe; a terminal that takes no more
// says that the time ran out. A caller that asks no reason gets the failure.
TEST_F(SaveFileTest, ASaveToAPipeWhoseReaderTakesNothingGivesUpWithAWord)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(path("unread")).constData(), 0600), 0);
    EXPECT_EQ(save_file(path("unread"), "x"), -1);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0) {
        set_pipe_wait_ms(200);
        QString reason;
        const int result = save_file(QString::fromLocal8Bit(ptsname(terminal)), std::string(1 << 20, 't'), &reason);
        set_pipe_wait_ms(5000);
        EXPECT_EQ(std::to_string(result) + " " + reason.toStdString(), "-1 Connection timed out");
    }
    if (terminal >= 0)
        ::close(terminal);

    const QByteArray pipe = QFile::encodeName(path("pipe"));
    ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
    const int reader = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    set_pipe_wait_ms(200);
    // More than the pipe holds: the reader never reads.
    QString reason;
    const int result = save_file(path("pipe"), std::string(1 << 20, 'p'), &reason);
    set_pipe_wait_ms(5000);
    ::close(reader);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(reason, "No program reads the named pipe");
}

TEST_F(SaveFileTest, ANamedPipeTheSaverMayNotWriteIsRefusedWithTheSystemsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a pipe of another user needs root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString pipe = path("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    const ino_t inode = inode_of(pipe);
    const std::string answer = as_nobody([&] {
        set_debug_trace_enabled(true);
        testing::internal::CaptureStderr();
        QString reason;
        const int result = save_file(pipe, "new\n", &reason);
        const std::string traced = testing::internal::GetCapturedStderr();
        return std::to_string(result) + " [" + reason.toStdString() + "] " + traced;
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    // The debug trace names the whole path.
    EXPECT_EQ(answer,
              "-1 [Permission denied] save_file: open of \"" + pipe.toStdString() + "\" failed: Permission denied\n");
    EXPECT_EQ(kind_at(pipe, inode), "pipe, same");
}

// A device whose close fails (its driver could not pass on what it was
// given), or whose write takes no byte, fails the save with a reason, and
// its debug trace names the device.
TEST_F(SaveFileTest, ADeviceWhoseCloseFailsOrThatTakesNoByteFailsTheSave)
{
    struct Case
    {
        const char *what;
        const char *call;
        int error; // 0: the write answers that it took no byte
        const char *reason;
    };
    const Case cases[] = {
        {"a close that fails", "close", EIO, "Input/output error"},
        {"a write that takes no byte", "write", 0, "No space left on device"},
    };
    const QString device = null_device();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        failing_prefix = QFile::encodeName(QFileInfo(device).canonicalFilePath()).toStdString();
        failing_calls = {{c.call, c.error}};
        const std::string answer = in_child([&] {
            alarm(20); // a save that writes again without end ends with its child
            set_debug_trace_enabled(true);
            testing::internal::CaptureStderr();
            const std::string saved = outcome(device, "new\n");
            return saved + testing::internal::GetCapturedStderr();
        });
        failing_prefix.clear();
        // The debug trace names the call and the device.
        EXPECT_EQ(answer, std::string("-1 [") + c.reason + "] save_file: " + c.call + " of \"" + device.toStdString() +
                      "\" failed: " + c.reason + "\n");
    }
}

// Takes the capability from this process (a child's), as a service that
// runs as root with fewer rights does; false when it could not.
bool drop_capability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[capability / 32].effective &= ~(1u << (capability % 32));
    data[capability / 32].permitted &= ~(1u << (capability % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(SaveFileTest, AFolderThatRefusesTheRenameTakesTheSaveInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user and saves as another user need root";
    // A sticky folder lets only the file's owner, the folder's owner or a
    // holder of CAP_FOWNER rename over a file; no one renames over a file
    // that is mounted on its name.
    enum Saver { Nobody, Root, RootWithoutFowner, RootMountingTheFile };
    struct Case
    {
        const char *what;
        Saver saver;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t file_owner;
        const char *after; // owner:group mode links inode
    };
    const Case cases[] = {
        {"nobody saves root's file in a sticky folder of root's", Nobody, 01777, 0, 0, "0:0 666 1 same"},
        {"root without CAP_FOWNER saves nobody's file in a sticky folder of nobody's", RootWithoutFowner, 01777,
         kNobody, kNobody, "65534:65534 666 1 same"},
        // Root could rename there, but goes in place where the folder and
        // the file are another user's alike.
        {"root saves nobody's file in a sticky folder of nobody's", Root, 01777, kNobody, kNobody,
         "65534:65534 666 1 same"},
        {"root saves a file mounted on its name, as a container's /etc/hosts", RootMountingTheFile, 0755, 0, 0,
         "0:0 666 1 same"},
        // Where the folder lets the saver rename, the file is replaced.
        {"nobody saves his file in a sticky folder of root's", Nobody, 01777, 0, kNobody, "65534:65534 666 1 new"},
        {"root saves nobody's file in a sticky folder of root's", Root, 01777, 0, kNobody, "65534:65534 666 1 new"},
        {"root saves nobody's file in a folder of nobody's that is not sticky", Root, 0755, kNobody, kNobody,
         "65534:65534 666 1 new"},
    };
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString mounted = path("mounted.txt");
    ASSERT_EQ(save_file(mounted, "old\n"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(mounted).constData(), 0666), 0);
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = path("folder") + QString::number(++number), file = folder + "/shared.txt";
        ASSERT_TRUE(QDir(dir.path()).mkdir(QFileInfo(folder).fileName()));
        ASSERT_EQ(save_file(file, "old\n"), 0);
        ASSERT_EQ(chown(QFile::encodeName(file).constData(), c.file_owner, c.file_owner), 0);
        ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0666), 0);
        ASSERT_EQ(chown(QFile::encodeName(folder).constData(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.folder_mode), 0);
        const ino_t inode = inode_of(c.saver == RootMountingTheFile ? mounted : file);
        const auto save = [&] { return outcome(file, "new\n"); };
        std::string answer;
        switch (c.saver) {
        case Nobody:
            answer = as_nobody(save);
            break;
        case Root:
            answer = save();
            break;
        case RootWithoutFowner:
            answer = in_child([&] {
                return drop_capability(CAP_FOWNER) ? save() : std::string("skip: CAP_FOWNER could not be dropped");
            });
            break;
        case RootMountingTheFile:
            answer = in_mount_name_space([&] {
                if (mount(QFile::encodeName(mounted).constData(), QFile::encodeName(file).constData(), nullptr,
                          MS_BIND, nullptr) != 0)
                    return std::string("skip: no file could be mounted");
                return save() + facts_of(file, inode);
            });
            break;
        }
        if (answer.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << answer;
        if (c.saver == RootMountingTheFile) {
            EXPECT_EQ(answer, std::string("0 [] new\n") + c.after);
            EXPECT_EQ(contents(mounted), "new\n");
        } else {
            EXPECT_EQ(answer, "0 [] new\n");
            EXPECT_EQ(facts_of(file, inode), c.after);
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"shared.txt"});
    }
    EXPECT_TRUE(state_copies().empty());
}

// A name that is a folder is refused as a folder, also where it stands in a
// sticky folder of another user's, in which his file would be written in
// place.
TEST_F(SaveFileTest, AFolderInAStickyFolderOfAnotherUserIsRefusedAsAFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "folders of another user need root";
    const QString sticky = path("sticky"), folder = sticky + "/folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &made : {sticky, folder})
        ASSERT_EQ(chown(QFile::encodeName(made).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    QString reason;
    EXPECT_EQ(save_file(folder, "new\n", &reason), -1);
    EXPECT_EQ(reason, "Is a directory");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(state_copies().empty());
}

TEST_F(SaveFileTest, WhereNoRoomCanBeClaimedAFullDiscFailsBeforeAnOldByteIsOverwritten)
{
    // A file of two names (so the save goes in place) on a small file system,
    // filled up but for the room that each step frees; the copy of the old
    // bytes goes to the state folder, on another file system. Root may fill
    // the blocks that ext2 keeps for root.
    const QString mount_point = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const QByteArray point = QFile::encodeName(mount_point);
    const QString image = dir.filePath("ext2.img");
    struct Case
    {
        const char *what;
        const char *set_up; // a command that mounts the file system on the mount point
        int fallocate_error;
    };
    const std::string ext2 = "truncate -s 1M " + image.toStdString() + " && mkfs.ext2 -q -F " + image.toStdString() +
        " >/dev/null 2>&1 && mount -o loop " + image.toStdString() + " " + point.toStdString();
    const std::string tmpfs = "mount -t tmpfs -o size=64k tmpfs " + point.toStdString();
    const Case cases[] = {
        {"an ext2 image, whose files take no fallocate", ext2.c_str(), 0},
        {"a tmpfs, its fallocate failing as an NFS client's does", tmpfs.c_str(), EOPNOTSUPP},
        {"a tmpfs, its fallocate refusing the mode", tmpfs.c_str(), EINVAL},
        {"a tmpfs that claims the room", tmpfs.c_str(), 0},
    };
    std::string skipped;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answers = in_mount_name_space([&] {
            // mount(8) needs a root that is not a user name space's.
            if (std::system(c.set_up) != 0)
                return std::string("skip: ") + c.what + " could not be mounted";
            fallocate_error = c.fallocate_error;
            const QString file = mount_point + "/data.vyr", second = mount_point + "/second name";
            std::string old_bytes;
            for (int i = 0; old_bytes.size() < 8 * 1024; ++i)
                old_bytes += "key" + std::to_string(i) + "=old value\n";
            const std::string larger = old_bytes + old_bytes;
            save_file(file, old_bytes);
            ::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData());
            // The caller's backup of the old bytes, on another file system.
            const QString backup = dir.filePath("backup");
            save_file(backup, old_bytes);
            // Files that hold blocks for the later steps to free: one block
            // fewer than the larger contents add, and five blocks more.
            struct statvfs disc
            {};
            statvfs(point.constData(), &disc);
            const size_t block = disc.f_frsize;
            const size_t growth = (larger.size() + block - 1) / block - (old_bytes.size() + block - 1) / block;
            const auto hold = [&](const char *name, size_t blocks) {
                const int fd = ::open(QFile::encodeName(mount_point + "/" + name).constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                const std::string bytes(blocks * block, 'h');
                const bool held = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(fd) == 0;
                ::close(fd);
                return held;
            };
            const auto free_held = [&](const char *name) { ::unlink(QFile::encodeName(mount_point + "/" + name)); };
            if (!hold("short", growth - 1) || !hold("ample", growth + 5))
                return std::string("no room for the held blocks");
            // The disc filled to its last block.
            const int filler = ::open(QFile::encodeName(mount_point + "/filler").constData(),
                                      O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const std::string filling(4096, 'f');
            while (::write(filler, filling.data(), filling.size()) > 0) {
            }
            while (::write(filler, filling.data(), 1) > 0) {
            }
            ::close(filler);
            const auto step = [&](const std::string &bytes) {
                const std::string answer = outcome(file, bytes) + "\n";
                const std::string now = contents(file);
                return answer + (now == bytes ? "new bytes" : now == old_bytes ? "old bytes" : "bytes of both") + "\n";
            };
            // A byte more fits in the blocks the file holds.
            std::string answer = step(old_bytes + "+");
            answer += step(old_bytes);
            answer += step(larger);
            // A save with the caller's backup fails the same way, and the backup stays.
            SaveCheck with_backup;
            with_backup.make_backup = [&](const SaveTarget &) { return backup; };
            const int result = save_file(file, larger, nullptr, with_backup);
            answer += std::to_string(result) + (contents(backup) == old_bytes ? " backup kept\n" : " backup gone\n");
            free_held("short");
            answer += step(larger);
            hold("short", growth - 1);
            free_held("ample");
            answer += step(larger);
            return answer + (contents(second) == larger ? "both names hold the new bytes" : "the names differ");
        });
        if (answers.rfind("skip: ", 0) == 0) {
            skipped += answers + "; ";
            continue;
        }
        EXPECT_EQ(answers, "0 [] 8204 bytes\nnew bytes\n"
                           "0 [] 8203 bytes\nnew bytes\n"
                           "-1 [No space left on device] 8203 bytes\nold bytes\n"
                           "-1 backup kept\n"
                           "-1 [No space left on device] 8203 bytes\nold bytes\n"
                           "0 [] 16406 bytes\nnew bytes\n"
                           "both names hold the new bytes");
        EXPECT_TRUE(state_copies().empty());
    }
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

// Where no room can be claimed, a save in place goes on only with the
// blocks it lacks and four more free, counted in the unit the disc gives
// its free count in: the fragment size, or the block size where the disc
// gives no fragment size. Root may take the blocks kept for root. Each row
// is saved with exactly enough room, then with one block less (a row that
// lacks none saves with either). A row that
// names the blocks the old file holds (its claims beyond its end among
// them) makes it so and has the map tell them, or tell the runs given
// instead, as a compressing file system tells more than it holds: the
// blocks the file holds beyond the data its map tells map that data, and
// a file of more than twelve blocks wants blocks to map them.
TEST_F(SaveFileTest, ASaveInPlaceWithoutAClaimNeedsTheBlocksItLacksAndFourMore)
{
    using Runs = std::vector<std::pair<uint64_t, uint64_t>>; // first block and count
    struct Case
    {
        const char *what;
        unsigned long fragment, block;
        size_t old_size, new_size;
        unsigned long lacking;
        Runs held = {};
        std::optional<Runs> told = {};
        int map_requests_to_failure = 0;
    };
    constexpr size_t kBlock = 4096;
    const Case cases[] = {
        {"three whole blocks", 4096, 4096, 0, 3 * 4096, 3},
        {"fragments smaller than blocks", 1024, 4096, 0, 4096, 4},
        {"no fragment size", 0, 2048, 0, 4096, 2},
        {"a byte short of two blocks", 4096, 4096, 0, 2 * 4096 - 1, 2},
        {"a byte over one block", 4096, 4096, 0, 4096 + 1, 2},
        {"thirteen blocks, the last named in a block of numbers", 1024, 1024, 0, 13 * 1024, 14},
        {"two blocks the file holds", 4096, 4096, 2 * 4096, 3 * 4096, 1},
        {"a disc of one-byte blocks, each block of numbers naming one", 1, 1, 0, 14, 17},
        {"a file of 600 blocks but a hole cut to 13, mapped by none it holds", kBlock, kBlock, 599 * kBlock + 1,
         13 * kBlock, 2, {{1, 599}}},
        {"a file cut to 13 blocks with a hole and a claim beyond its end", kBlock, kBlock, 16 * kBlock, 13 * kBlock, 1,
         {{1, 16}}},
        {"a file grown into its claim beyond its end", kBlock, kBlock, 13 * kBlock, 20 * kBlock, 1, {{0, 20}}},
        {"an empty file with a claim far beyond its end", kBlock, kBlock, 0, 13 * kBlock, 13, {{100, 10}}},
        {"a file of 1100 blocks cut to 1050, one block of the three that map it held", kBlock, kBlock, 1100 * kBlock,
         1050 * kBlock, 2, {{0, 1101}}},
        {"a compressed file whose map tells more than it holds", kBlock, kBlock, 20 * kBlock, 3 * kBlock, 1, {{0, 5}},
         Runs{{0, 20}}},
        {"a map of the range that fails once", kBlock, kBlock, 2 * kBlock, 3 * kBlock, 1, {{0, 2}}, {}, 1},
        {"a map of the whole file that fails once", kBlock, kBlock, 2 * kBlock, 3 * kBlock, 1, {{0, 2}}, {}, 2},
        // Where the map fails the blocks the file holds are taken as data, and
        // those it lacks want blocks to map all of its blocks.
        {"a file of two blocks grown to 1100, no map told", kBlock, kBlock, 2 * kBlock, 1100 * kBlock, 1101, {{0, 2}},
         {}, 1},
        {"a file of 2059 blocks grown by one, no map told", kBlock, kBlock, 2059 * kBlock, 2060 * kBlock, 4,
         {{0, 2059}}, {}, 1},
        {"a disc of one-byte blocks, no map told", 1, 1, 0, 14, 17, {}, {}, 1},
        {"a file that holds every block it needs, no map told", kBlock, kBlock, 20 * kBlock, 14 * kBlock, 0,
         {{0, 20}}, {}, 1},
    };
    fallocate_error = EOPNOTSUPP;
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const unsigned long spare : {4, 3}) {
            const QString file = dir.filePath("room" + QString::number(row++));
            const QByteArray name = QFile::encodeName(file);
            const std::string old_bytes(c.old_size, c.held.empty() ? 'o' : '\0');
            if (c.held.empty()) {
                ASSERT_EQ(save_file(file, old_bytes), 0);
            } else {
                const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                ASSERT_GE(fd, 0);
                uint64_t held = 0;
                for (const auto &[first, count] : c.held) {
                    ASSERT_EQ(syscall(SYS_fallocate, fd, FALLOC_FL_KEEP_SIZE, off_t(first * kBlock),
                                      off_t(count * kBlock)),
                              0);
                    held += count;
                }
                // A cut to the size the file has already would drop the claims beyond it.
                if (c.old_size > 0) {
                    ASSERT_EQ(ftruncate(fd, off_t(c.old_size)), 0);
                }
                struct stat facts
                {};
                ASSERT_EQ(::fstat(fd, &facts), 0);
                ::close(fd);
                ASSERT_EQ(uint64_t(facts.st_blocks) * 512, held * kBlock) << "the file holds its claims alone";
                crafted_map.clear();
                for (const auto &[first, count] : c.told.value_or(c.held))
                    crafted_map.emplace_back(first * kBlock, count * kBlock);
            }
            ASSERT_EQ(::link(name.constData(), (name + ".second").constData()), 0);
            struct statvfs disc
            {};
            disc.f_frsize = c.fragment;
            disc.f_bsize = c.block;
            disc.f_bfree = c.lacking + spare;
            disc.f_bavail = geteuid() == 0 ? 0 : disc.f_bfree;
            told_disc = disc;
            failing_prefix = name.toStdString();
            map_requests_to_failure = c.map_requests_to_failure;
            const std::string answer = outcome(file, std::string(c.new_size, 'n'));
            told_disc.reset();
            failing_prefix.clear();
            crafted_map.clear();
            map_requests_to_failure = 0;
            const auto shown = [](const std::string &bytes) {
                return bytes.size() > 40 ? std::to_string(bytes.size()) + " bytes" : bytes;
            };
            EXPECT_EQ(answer, spare == 4 || c.lacking == 0 ? "0 [] " + shown(std::string(c.new_size, 'n'))
                                         : "-1 [No space left on device] " + shown(old_bytes))
                << spare << " blocks to spare";
        }
    }
    // A disc that tells no figures leaves the file as it was.
    const QString file = path("room of an unknown disc");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".second").constData()), 0);
    failing_prefix = QFile::encodeName(file).toStdString();
    failing_calls = {{"fstatvfs", EIO}};
    const std::string answer = outcome(file, "new\n");
    failing_prefix.clear();
    failing_calls.clear();
    EXPECT_EQ(answer, "-1 [Input/output error] old\n");
    fallocate_error = 0;
    EXPECT_TRUE(state_copies().empty());
}

// The blocks a disc keeps for root are not free for another user: without
// a claim, a save in place by such a user counts those available to all.
TEST_F(SaveFileTest, ASaveInPlaceByAUserButRootCountsOnlyTheBlocksAvailableToAll)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a save as another user needs root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString linked = path("linked.vyr");
    ASSERT_EQ(save_file(linked, ""), 0);
    ASSERT_EQ(chmod(QFile::encodeName(linked).constData(), 0666), 0);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path("second")).constData()), 0);
    const std::string answer = as_nobody([&] {
        fallocate_error = EOPNOTSUPP;
        failing_prefix = QFile::encodeName(linked).toStdString();
        std::string answers;
        // Three blocks lacking, four more wanted: six available to all is
        // one too few, however many root may take.
        for (const fsblkcnt_t available : {6, 7}) {
            struct statvfs disc
            {};
            disc.f_frsize = disc.f_bsize = 4096;
            disc.f_bfree = 100;
            disc.f_bavail = available;
            told_disc = disc;
            answers += outcome(linked, std::string(3 * 4096, 'n')) + "\n";
        }
        return answers;
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "-1 [No space left on device] \n0 [] 12288 bytes\n");
}

// A claim of room that the file system refuses otherwise than by taking no
// claims (a quota, a failing disc) fails the save in place before a copy is
// made or an old byte overwritten.
TEST_F(SaveFileTest, AClaimOfRoomThatFailsLeavesTheFileInPlaceUntouched)
{
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    fallocate_error = EDQUOT;
    const std::string answer = outcome(path("linked.vyr"), "longer than the old\n");
    fallocate_error = 0;
    EXPECT_EQ(answer, "-1 [Disk quota exceeded] old\n");
    EXPECT_EQ(contents(path("second")), "old\n");
    EXPECT_TRUE(state_copies().empty());
}

// A file system with no free inode takes no new file: the save fails with
// the system's reason and leaves the old file, as a full disc does.
TEST_F(SaveFileTest, AFileSystemWithoutAFreeInodeSaysWhyAndKeepsTheOldFile)
{
    const QString mount_point = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const std::string answer = in_mount_name_space([&] {
        // Two inodes: the root folder's and the file's.
        if (mount("tmpfs", QFile::encodeName(mount_point).constData(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0)
            return std::string("skip: no tmpfs could be mounted");
        const QString file = mount_point + "/data.vyr";
        if (save_file(file, "old\n") != 0)
            return std::string("skip: the file could not be made");
        return outcome(file, "new\n") +
            QDir(mount_point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "-1 [No space left on device] old\ndata.vyr");
    EXPECT_TRUE(state_copies().empty());
}

// Saves new bytes into `file`, which gets a second link `second` (so the
// save writes in place and copies the old bytes first), with the write
// failing: the save keeps the old bytes in a copy, whose path its reason
// names and which this gives back.
QString copy_of_a_failed_save(const QString &file, const QString &second, QString &reason)
{
    EXPECT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()), 0);
    failing_prefix = QFile::encodeName(file).toStdString();
    failing_calls = {{"pwrite", EIO}};
    EXPECT_EQ(save_file(file, "new\n", &reason), -1);
    failing_prefix.clear();
    failing_calls.clear();
    return reason.section(QStringLiteral("the old contents are in "), 1);
}

// The copy of the old bytes of a file with a long name keeps as much of
// the name as fits in a folder with the inode, the six characters and the
// partial mark: all of a name that fits exactly, one character less of a
// name one longer. A write that fails names the copy.
TEST_F(SaveFileTest, ACopysNameKeepsAllOfTheFilesNameThatFits)
{
    for (const int over : {0, 1}) {
        SCOPED_TRACE(over);
        ASSERT_EQ(save_file(path("probe"), "old\n"), 0);
        const QString number = "." + QString::number(inode_of(path("probe"))) + ".";
        const int fits = NAME_MAX - 6 - int(number.size()) - int(std::strlen(".partial"));
        const QString file = dir.filePath(QString(fits + over, QLatin1Char('n')));
        ASSERT_EQ(::rename(QFile::encodeName(path("probe")).constData(), QFile::encodeName(file).constData()), 0);
        QString reason;
        const QString copy = QFileInfo(copy_of_a_failed_save(file, path("second"), reason)).fileName();
        EXPECT_EQ(copy.left(fits + int(number.size())), QString(fits, QLatin1Char('n')) + number) << reason.toStdString();
        EXPECT_EQ(copy.size(), fits + number.size() + 6);
        ASSERT_TRUE(QFile::remove(file) && QFile::remove(path("second")));
    }
}

// A long name of characters beyond the 16-bit range (each a pair of UTF-16
// units, four bytes on disc) is cut between characters, never inside one:
// the copy's name is the start of the file's, and the copy is found for the
// file.
TEST_F(SaveFileTest, ACopyOfAFileWhoseLongNameIsCutKeepsWholeCharactersAndIsFound)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a pair of units
    const QString file = dir.filePath(face.repeated(60));
    ASSERT_EQ(save_file(file, "old\n"), 0);
    QString reason;
    const QString copy = copy_of_a_failed_save(file, path("second"), reason);
    const QString kept = QFileInfo(copy).fileName().section(QLatin1Char('.'), 0, 0);
    EXPECT_FALSE(kept.isEmpty()) << reason.toStdString();
    EXPECT_EQ(kept, face.repeated(kept.size() / 2)) << reason.toStdString();
    EXPECT_EQ(older_copies_of(file), QStringList{copy});
}

TEST_F(SaveFileTest, ACopyThatAKilledSaveLeftIsFoundForItsFileAlone)
{
    // Two files of the same name in two folders; a save of the first is
    // killed after its copy of the old bytes was begun.
    ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    const QString first = path("a/demo.vyr"), other = path("b/demo.vyr");
    ASSERT_EQ(save_file(first, "old\n"), 0);
    ASSERT_EQ(save_file(other, "other\n"), 0);
    EXPECT_TRUE(older_copies_of(first).isEmpty());
    ASSERT_TRUE(vyr_test::leave_copy_by_kill(first, state_home.path()));
    const QStringList copies = older_copies_of(first);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(QFileInfo(copies[0]).absolutePath(),
              state_home.filePath(QString::fromLocal8Bit(program_invocation_short_name)));
    EXPECT_TRUE(copies[0].startsWith(QFileInfo(copies[0]).absolutePath() + "/demo.vyr."));
    EXPECT_TRUE(older_copies_of(other).isEmpty());
    EXPECT_TRUE(older_copies_of(path("a/missing.vyr")).isEmpty());
}

// A save in place removes the partial copies of its own file alone. On a
// file system of small inode numbers, another file can be named so that its
// whole copy has the length of a partial copy of the first and starts as
// its copies do ("f.2." and "f.2.abcde.3.Ab12Cd"): that copy stays.
TEST_F(SaveFileTest, ASaveInPlaceLeavesTheWholeCopyOfAnotherFileNamedLikeItsPartialCopies)
{
    const QString mount_point = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const std::string answer = in_mount_name_space([&] {
        if (mount("tmpfs", QFile::encodeName(mount_point).constData(), "tmpfs", 0, "size=64m") != 0)
            return std::string("skip: no tmpfs could be mounted");
        const QString file = mount_point + "/f";
        if (save_file(file, "old\n") != 0 || save_file(mount_point + "/other", "other\n") != 0)
            return std::string("skip: the files could not be made");
        const QString start = "f." + QString::number(inode_of(file)) + ".";
        const int other_digits = int(QString::number(inode_of(mount_point + "/other")).size());
        if (other_digits > 5)
            return std::string("skip: the tmpfs numbers its inodes with more than five digits");
        // The other file's copy: its name, a dot, its inode, a dot and six
        // characters, as long as the first file's start and 14 characters.
        const QString other = mount_point + "/" + start + QString(6 - other_digits, QLatin1Char('x'));
        if (!QFile::rename(mount_point + "/other", other) || !vyr_test::leave_copy_by_kill(other, state_home.path()))
            return std::string("skip: no copy of the other file could be left");
        const QStringList others_copy = older_copies_of(other);
        if (others_copy.size() != 1 || !QFileInfo(others_copy[0]).fileName().startsWith(start) ||
            QFileInfo(others_copy[0]).fileName().size() != start.size() + 14)
            return "the other file's copy is not named like a partial copy: " + others_copy.join(' ').toStdString();
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(file + " second").constData()) != 0)
            return std::string("skip: no second name");
        return outcome(file, "new\n") + older_copies_of(other).join(' ').toStdString();
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    ASSERT_EQ(answer.substr(0, answer.find('\n') + 1), "0 [] new\n") << answer;
    const std::map<QString, std::string> copies = state_copies();
    ASSERT_EQ(copies.size(), 1u) << answer;
    EXPECT_EQ(answer.substr(answer.find('\n') + 1), state_home.filePath(copies.begin()->first).toStdString());
    EXPECT_EQ(copies.begin()->second, "other\n");
}

// A save in place killed while its copy of the old bytes is being written
// leaves a partial copy: it is named at no open (restoring from it would
// lose the rest), and the next save of the file removes it. A whole copy
// is found for a name that holds the characters of a wildcard pattern.
TEST_F(SaveFileTest, APartialCopyIsNeverNamedAndTheNextSaveRemovesIt)
{
    const QString file = path("demo [1]*.vyr");
    ASSERT_EQ(save_file(file, std::string(4 << 20, 'o')), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("second")).constData()), 0);
    const QDir copies(state_home.filePath(QString::fromLocal8Bit(program_invocation_short_name)));
    const auto partial_copies = [&] { return copies.entryList({"*.partial"}, QDir::Files | QDir::Hidden).size(); };
    // The child dies where its copy of the old bytes passes 1 MB: the file
    // size limit's signal ends it there as a kill would, at the same point
    // on an idle machine and on a busy one.
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        const rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(save_file(file, "new\n") == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_EQ(partial_copies(), 1);
    EXPECT_EQ(contents(file), std::string(4 << 20, 'o'));
    EXPECT_TRUE(older_copies_of(file).isEmpty());
    // The next save removes it.
    ASSERT_EQ(save_file(file, "next\n"), 0);
    EXPECT_TRUE(state_copies().empty());
    // A whole copy of this name is found.
    ASSERT_TRUE(vyr_test::leave_copy_by_kill(file, state_home.path()));
    EXPECT_EQ(older_copies_of(file).size(), 1);
}

// A file of the kernel's process file system is refused with what it is,
// not with the "No space left on device" its file system's empty room gives.
TEST_F(SaveFileTest, AKernelProcessFileIsRefusedAsOne)
{
    const std::string answer = in_child([&] { return outcome("/proc/self/comm", "renamed\n"); });
    EXPECT_EQ(answer.substr(0, answer.find(']') + 1),
              "-1 [The file is one of the kernel's process files (/proc): a save writes none]");
}

// Where XDG_STATE_HOME names no absolute folder (unset, empty or relative),
// a save in place keeps its copy below HOME's .local/state, and nothing in
// the folder it runs in.
TEST_F(SaveFileTest, WithoutAnAbsoluteXdgStateHomeTheCopyGoesBelowHome)
{
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("started in"));
    const QString home = path("home");
    const QString kept = home + "/.local/state/" + QString::fromLocal8Bit(program_invocation_short_name);
    // A faulty save that took an empty XDG_STATE_HOME as a folder would make
    // its copy's folder at the root, or in /.local/state: it would stay.
    const QStringList at_root{"/" + QString::fromLocal8Bit(program_invocation_short_name), QStringLiteral("/.local")};
    const bool root_folders_before = QFileInfo::exists(at_root[0]) || QFileInfo::exists(at_root[1]);
    for (const char *state_home_value : {static_cast<const char *>(nullptr), "", "state"}) {
        SCOPED_TRACE(state_home_value ? state_home_value : "(not set)");
        QDir(home).removeRecursively();
        const std::string answer = in_child([&] {
            if (state_home_value)
                qputenv("XDG_STATE_HOME", state_home_value);
            else
                qunsetenv("XDG_STATE_HOME");
            qputenv("HOME", QFile::encodeName(home));
            if (chdir(QFile::encodeName(path("started in")).constData()) != 0)
                return std::string("no change of folder");
            return outcome(path("linked.vyr"), "new\n");
        });
        EXPECT_EQ(answer, "0 [] new\n");
        EXPECT_TRUE(QFileInfo(kept).isDir());
        EXPECT_EQ(QDir(path("started in")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
        ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    }
    for (const QString &made : at_root) {
        if (!root_folders_before && QFileInfo::exists(made)) {
            ADD_FAILURE() << made.toStdString() << " was made";
            QDir(made).removeRecursively();
        }
    }
}

TEST_F(SaveFileTest, WithoutAStateFolderASaveInPlaceIsRefusedWithAWord)
{
    // Root started without HOME (a service, "env -i"): no copy in /.local/state.
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    const bool root_state_before = QFileInfo::exists(QStringLiteral("/.local"));
    // The folder it runs in holds files named as copies of the file would be
    // (by its inode, or by none): they are no copies of it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("started in"));
    for (const QString &number : {QString::number(inode_of(path("linked.vyr"))), QStringLiteral("0")})
        ASSERT_EQ(save_file(path("started in/linked.vyr.") + number + ".Ab12Cd", "not a copy\n"), 0);
    const std::string answer = in_child([&] {
        qunsetenv("XDG_STATE_HOME");
        qunsetenv("HOME");
        if (chdir(QFile::encodeName(path("started in")).constData()) != 0)
            return std::string("no change of folder");
        return outcome(path("linked.vyr"), "new\n") + std::to_string(older_copies_of(path("linked.vyr")).size());
    });
    EXPECT_EQ(answer, "-1 [No copy of the old contents could be made: neither XDG_STATE_HOME nor HOME names a folder "
                      "for it] old\n0");
    EXPECT_FALSE(QFileInfo::exists("/.local/state/" + QString::fromLocal8Bit(program_invocation_short_name)));
    // What a faulty save made there would fail every later run of this test.
    if (!root_state_before)
        QDir(QStringLiteral("/.local")).removeRecursively();
}

// errno keeps the error of the last call that failed: a signal that broke
// off an earlier call leaves EINTR there, and a save after it writes each
// byte once and ends, on each of its ways.
TEST_F(SaveFileTest, ASaveAfterAnInterruptedCallWritesOnceAndEnds)
{
    ASSERT_EQ(save_file(path("replaced.vyr"), "old\n"), 0);
    ASSERT_EQ(save_file(path("linked.vyr"), "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(path("linked.vyr")).constData(), QFile::encodeName(path("second")).constData()),
              0);
    struct Case
    {
        const char *what;
        QString file;
        const char *answer;
    };
    const Case cases[] = {
        {"a new file", path("new.vyr"), "0 [] new\n"},
        {"a file replaced", path("replaced.vyr"), "0 [] new\n"},
        {"a file of two names, its old bytes copied first", path("linked.vyr"), "0 [] new\n"},
        {"a character device written through", null_device(), "0 [] "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = in_child([&] {
            alarm(20); // a save that loops ends with its child
            errno = EINTR;
            return outcome(c.file, "new\n");
        });
        EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(contents(path("second")), "new\n");
    EXPECT_TRUE(state_copies().empty());
}

// The shortest contents on each way a save writes: none and one byte.
TEST_F(SaveFileTest, NoneOrOneByteIsSavedOnEachWay)
{
    for (const std::string bytes : {"", "x"}) {
        SCOPED_TRACE("a save of " + std::to_string(bytes.size()) + " bytes");
        QTemporaryDir folder;
        const QString replaced = folder.filePath("replaced"), linked = folder.filePath("linked");
        ASSERT_EQ(save_file(replaced, "old\n"), 0);
        ASSERT_EQ(save_file(linked, "old\n"), 0);
        ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(linked + ".2").constData()), 0);
        EXPECT_EQ(outcome(folder.filePath("new"), bytes), "0 [] " + bytes);
        EXPECT_EQ(outcome(replaced, bytes), "0 [] " + bytes);
        EXPECT_EQ(outcome(linked, bytes), "0 [] " + bytes);
        EXPECT_EQ(contents(linked + ".2"), bytes);
        EXPECT_EQ(outcome(null_device(), bytes), "0 [] ");
    }
    EXPECT_TRUE(state_copies().empty());
}

// A save to a pipe or a device holds SIGPIPE off while it writes, and gives
// the thread back the signal mask it had, SIGPIPE blocked or not. A SIGPIPE
// that waited for the thread before the save still waits after it, whether
// the save succeeds or fails for another reason than a broken pipe.
TEST_F(SaveFileTest, ASaveThroughADeviceLeavesTheThreadsSignalMask)
{
    const QString null = null_device(), full = device_node("full", makedev(1, 7));
    struct Case
    {
        const char *what;
        const QString &device;
        bool blocked, waiting; // SIGPIPE before the save
        int errno_before;
        const char *answer;
    };
    const Case cases[] = {
        {"SIGPIPE open", null, false, false, 0, "0 [] open"},
        {"SIGPIPE blocked", null, true, false, 0, "0 [] blocked"},
        {"SIGPIPE waiting, a save that succeeds after a broken pipe's errno", null, true, true, EPIPE,
         "0 [] blocked, waiting"},
        {"SIGPIPE waiting, a save to a full device", full, true, true, 0,
         "-1 [No space left on device] blocked, waiting"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = in_child([&] {
            sigset_t pipe_signal, mask, waiting;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(c.blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipe_signal, nullptr);
            if (c.waiting)
                pthread_kill(pthread_self(), SIGPIPE);
            QString reason;
            errno = c.errno_before;
            const int result = save_file(c.device, "bytes\n", &reason);
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            sigpending(&waiting);
            return std::to_string(result) + " [" + reason.toStdString() + "] " +
                (sigismember(&mask, SIGPIPE) ? "blocked" : "open") + (sigismember(&waiting, SIGPIPE) ? ", waiting" : "");
        });
        EXPECT_EQ(answer, c.answer);
    }
}

// Sets every bit of the stack below its caller, so that a variable of a
// later call that is not given a value holds set bits.
__attribute__((noinline)) void fill_stack_with_ones()
{
    volatile unsigned char bytes[256 * 1024];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = 0xff;
}

// A daemon runs with its standard input closed, so a file it opens may get
// descriptor 0: its Descriptor closes that one too, when reset and when it
// ends.
TEST(DescriptorTest, DescriptorZeroIsClosedLikeAnyOther)
{
    const int standard_input = dup(0);
    ASSERT_GE(standard_input, 0);
    for (const bool by_reset : {true, false}) {
        SCOPED_TRACE(by_reset ? "reset" : "end of its scope");
        ::close(0);
        {
            Descriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            EXPECT_EQ(file.fd(), 0);
            if (by_reset)
                file.reset(-1);
        }
        EXPECT_EQ(fcntl(0, F_GETFD), -1);
    }
    dup2(standard_input, 0);
    ::close(standard_input);
}

// A file handed on, by release or by a move, is closed once, by its new
// holder: the Descriptor it left closes nothing when it ends (not the file
// that takes its number next, nor descriptor 0), and one moved over another
// closes the file it held. Descriptor 0 is a file of the child's own here.
TEST(DescriptorTest, AHandedOnFileIsClosedOnceByItsNewHolder)
{
    const std::string answer = in_child([] {
        const auto open_null = [] { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); };
        const auto is_open = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
        ::close(0);
        if (open_null() != 0)
            return std::string("skip: descriptor 0 not taken");
        std::string faults;
        int released = -1;
        {
            Descriptor file(open_null());
            released = file.release();
            if (file.valid())
                faults += " release kept it;";
        }
        if (!is_open(released))
            faults += " the released file closed;";
        ::close(released);

        int opened_later = -1;
        {
            Descriptor from(open_null());
            {
                const Descriptor to(std::move(from));
            }
            opened_later = open_null();
        }
        if (!is_open(opened_later))
            faults += " the moved-from descriptor closed another file;";
        ::close(opened_later);

        {
            Descriptor kept(open_null());
            Descriptor over(open_null());
            const int kept_fd = kept.fd();
            const int over_fd = over.fd();
            over = std::move(kept);
            if (over.fd() != kept_fd)
                faults += " a move over a descriptor did not take the file;";
            if (is_open(over_fd))
                faults += " a move over a descriptor left its file open;";
        }
        if (!is_open(0))
            faults += " descriptor 0 closed;";
        return faults.empty() ? std::string("ok") : faults;
    });
    if (answer.rfind("skip:", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "ok");
}

// The temporary name of a new file is the file's own with six letters or
// digits and ".new", by which the next save knows what a killed one left:
// every one of many saves' names is, whatever its letters drew.
TEST_F(SaveFileTest, EveryTemporaryNameIsTheFilesWithSixLettersOrDigits)
{
    static QString folder;
    static QStringList &names = *new QStringList;
    folder = dir.path();
    names.clear();
    const QString file = path("settings.ini");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    set_race_point_hook([](const char *point) {
        if (std::strcmp(point, "new file") == 0)
            names += QDir(folder).entryList({".settings.ini.*"}, QDir::Files | QDir::Hidden | QDir::System);
    });
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(save_file(file, std::to_string(i)), 0);
    set_race_point_hook(nullptr);
    ASSERT_EQ(names.size(), 200);
    const QRegularExpression form(QStringLiteral("^\\.settings\\.ini\\.[A-Za-z0-9]{6}\\.new$"));
    for (const QString &name : names)
        EXPECT_TRUE(form.match(name).hasMatch()) << name.toStdString();
}

// A save of a file removes what killed saves of it left beside it: the
// saver's own regular files of one name under a temporary name of the
// file's, older than a minute (a save under way renames its new file
// sooner). Anything else under a name like it stays.
// Where the file system makes no unnamed file, the new file takes a
// temporary name: one that another file holds is tried again with other
// letters, up to a hundred names; another refusal is the folder's, and the
// file is saved in place. Nothing is left beside the file, also where the
// new file is descriptor 0.
TEST_F(SaveFileTest, ATemporaryNameAnotherFileHoldsIsTriedAgainAHundredTimesAtMost)
{
    struct Case
    {
        const char *what;
        int refusals, error;
        bool descriptor_zero;
        const char *answer;
        bool same_file;
    };
    const Case cases[] = {
        {"one name taken", 1, EEXIST, false, "0 [] new\n", false},
        {"one name taken, the new file descriptor 0", 1, EEXIST, true, "0 [] new\n", false},
        {"99 names taken", 99, EEXIST, false, "0 [] new\n", false},
        {"100 names taken", 100, EEXIST, false, "-1 [File exists] old\n", true},
        {"a name refused by the folder", 1, EACCES, false, "0 [] new\n", true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("named") + QString::number(row++);
        ASSERT_EQ(save_file(file, "old\n"), 0);
        struct stat before
        {}, after{};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const std::string answer = in_child([&] {
            if (c.descriptor_zero)
                ::close(0);
            unnamed_file_error = EOPNOTSUPP;
            named_file_refusals = c.refusals;
            named_file_error = c.error;
            return outcome(file, "new\n");
        });
        EXPECT_EQ(answer, c.answer);
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.same_file);
        EXPECT_EQ(files(), QStringList{QFileInfo(file).fileName()});
        ASSERT_TRUE(QFile::remove(file));
    }
    EXPECT_TRUE(state_copies().empty());
}

// An unnamed new file takes a temporary name beside the old file before
// it is renamed over it: one that another file holds is tried again with
// other letters, up to a hundred names; a name the folder refuses has the
// file saved in place, and any other failure fails the save.
TEST_F(SaveFileTest, ATemporaryNameOfAnUnnamedNewFileIsTriedAgainAHundredTimesAtMost)
{
    struct Case
    {
        const char *what;
        int refusals, error;
        const char *answer;
        bool same_file;
        bool immutable = false; // a file no one may write, not even root
    };
    const Case cases[] = {
        {"one name taken", 1, EEXIST, "0 [] new\n", false},
        {"99 names taken", 99, EEXIST, "0 [] new\n", false},
        {"100 names taken", 100, EEXIST, "-1 [File exists] old\n", true},
        {"a name the folder does not allow", 1, EACCES, "0 [] new\n", true},
        {"a name the folder does not permit", 1, EPERM, "0 [] new\n", true},
        {"a name too long for the folder", 1, ENAMETOOLONG, "0 [] new\n", true},
        {"a failing disc", 1, EIO, "-1 [Input/output error] old\n", true},
        {"a name the folder does not allow for a file no one may write", 1, EACCES, "-1 [Permission denied] old\n",
         true, true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path("linked") + QString::number(row++);
        ASSERT_EQ(save_file(file, "old\n"), 0);
        struct stat before
        {}, after{};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
        const auto set_immutable = [&](bool on) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
            ::close(fd);
            return set;
        };
        if (c.immutable && !set_immutable(true)) {
            std::printf("skipped: %s (no immutable file here)\n", c.what);
            ASSERT_TRUE(QFile::remove(file));
            continue;
        }
        const std::string answer = in_child([&] {
            link_refusals = c.refusals;
            link_error = c.error;
            return outcome(file, "new\n");
        });
        EXPECT_EQ(answer, c.answer);
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.same_file);
        EXPECT_EQ(files(), QStringList{QFileInfo(file).fileName()});
        if (c.immutable) {
            ASSERT_TRUE(set_immutable(false));
        }
        ASSERT_TRUE(QFile::remove(file));
    }
    EXPECT_TRUE(state_copies().empty());
}

// A new file whose name another program takes while the save writes it is
// a change on disk: the other program's file stays, with or without
// unnamed files, and nothing of the save is left beside it.
TEST_F(SaveFileTest, ANameTakenWhileANewFileIsWrittenIsAChangeOnDisk)
{
    static QString taken;
    for (const int unnamed_error : {0, EOPNOTSUPP}) {
        SCOPED_TRACE(unnamed_error == 0 ? "unnamed new file" : "named new file");
        taken = path("taken") + QString::number(unnamed_error);
        const std::string answer = in_child([&] {
            unnamed_file_error = unnamed_error;
            set_race_point_hook([](const char *point) {
                // The other program's file is written as this one's is.
                static bool written = false;
                if (std::strcmp(point, "new file") == 0 && !written) {
                    written = true;
                    save_file(taken, "theirs\n");
                }
            });
            return outcome(taken, "mine\n");
        });
        EXPECT_EQ(answer, "-2 [The file has changed on disk since it was read] theirs\n");
        EXPECT_EQ(files(), QStringList{QFileInfo(taken).fileName()});
        ASSERT_TRUE(QFile::remove(taken));
    }
}

// The folder is synced once the new file has its name: a sync that fails
// fails the save, though the name holds the new bytes already.
TEST_F(SaveFileTest, AFolderWhoseSyncFailsFailsTheSaveThatNamedTheFileInIt)
{
    const QString file = path("settings.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    failing_prefix = QFile::encodeName(dir.path()).toStdString();
    failing_calls = {{"fsync of a folder", EIO}};
    const std::string answer = outcome(file, "new\n");
    failing_prefix.clear();
    failing_calls.clear();
    EXPECT_EQ(answer, "-1 [Input/output error] new\n");
}

// A named new file on a file system that cannot refuse to rename over a
// file (NFS) still takes its name.
TEST_F(SaveFileTest, ANamedNewFileTakesItsNameWhereARenameCannotRefuseToReplace)
{
    const QString file = path("new.vyr");
    const std::string answer = in_child([&] {
        unnamed_file_error = EOPNOTSUPP;
        failing_prefix = QFile::encodeName(dir.path()).toStdString();
        failing_calls = {{"renameat with flags", EINVAL}};
        return outcome(file, "new\n");
    });
    EXPECT_EQ(answer, "0 [] new\n");
    EXPECT_EQ(files(), QStringList{"new.vyr"});
}

// A new file that cannot take its name fails the save with the rename's
// reason; only a file the saver may write, over which the folder refuses
// the rename, is saved in place, and a file that another program put under
// the name meanwhile stays.
TEST_F(SaveFileTest, ANewFileThatCannotTakeItsNameIsSavedInPlaceOnlyWhereTheFileMayBeWritten)
{
    static QString file;
    struct Case
    {
        const char *what;
        bool old_file, immutable;
        int error;
        const char *answer;
    };
    const Case cases[] = {
        {"a rename over a file refused", true, false, EACCES, "0 [] new\n"},
        {"a rename over a file no one may write refused", true, true, EACCES, "-1 [Permission denied] old\n"},
        {"a failing rename of a new file whose name another program takes", false, false, EIO,
         "-1 [Input/output error] theirs\n"},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        file = path("renamed") + QString::number(row++);
        if (c.old_file) {
            ASSERT_EQ(save_file(file, "old\n"), 0);
        }
        const auto set_immutable = [&](bool on) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            int flags = 0;
            const bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
            ::close(fd);
            return set;
        };
        if (c.immutable && !set_immutable(true)) {
            std::printf("skipped: %s (no immutable file here)\n", c.what);
            continue;
        }
        const std::string answer = in_child([&] {
            // Named new files, each renamed to its name.
            unnamed_file_error = EOPNOTSUPP;
            failing_prefix = QFile::encodeName(dir.path()).toStdString();
            failing_calls = {{"renameat", c.error}};
            if (!c.old_file) {
                set_race_point_hook([](const char *point) {
                    static bool written = false;
                    if (std::strcmp(point, "new file") == 0 && !written) {
                        written = true;
                        const std::string prefix = failing_prefix;
                        failing_prefix.clear();
                        save_file(file, "theirs\n");
                        failing_prefix = prefix;
                    }
                });
            }
            return outcome(file, "new\n");
        });
        if (c.immutable) {
            ASSERT_TRUE(set_immutable(false));
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(files(), QStringList{QFileInfo(file).fileName()});
        ASSERT_TRUE(QFile::remove(file));
    }
    EXPECT_TRUE(state_copies().empty());
}

TEST_F(SaveFileTest, ASaveRemovesOnlyTheOldNewFilesThatKilledSavesOfItLeft)
{
    const QString file = path("data.conf");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    const time_t now = ::time(nullptr);
    struct Left
    {
        const char *name;
        time_t age;  // seconds since it was last written
        mode_t kind; // S_IFREG, S_IFDIR or S_IFLNK
        bool second_name = false;
        bool nobodys = false;
    };
    const bool as_root = geteuid() == 0;
    std::vector<Left> left = {
        {".data.conf.Ab12Cd.new", 61, S_IFREG},
        {".data.conf.Ab12Ce.new", 60, S_IFREG},
        {".data.conf.Ab12C.new", 61, S_IFREG},
        {".data.conf.Ab12Cde.new", 61, S_IFREG},
        {".data.conf-Ab12Cd.new", 61, S_IFREG},
        {"_data.conf.Ab12Cd.new", 61, S_IFREG},
        {".data.conf.Ab12Cd_new", 61, S_IFREG},
        {".data.conf.Ab12Cf.new", 61, S_IFDIR},
        {".data.conf.Ab12Cg.new", 61, S_IFLNK},
        {".data.conf.Ab12Ch.new", 61, S_IFREG, true},
    };
    if (as_root)
        left.push_back({".data.conf.Ab12Ci.new", 61, S_IFREG, false, true});
    for (const Left &l : left) {
        const QByteArray name = QFile::encodeName(path(l.name));
        const bool made = l.kind == S_IFDIR ? ::mkdir(name.constData(), 0700) == 0
            : l.kind == S_IFLNK             ? ::symlink("data.conf", name.constData()) == 0
                                            : save_file(path(l.name), "left\n") == 0;
        ASSERT_TRUE(made) << l.name;
        ASSERT_TRUE(!l.second_name || ::link(name.constData(), (name + " too").constData()) == 0);
        ASSERT_TRUE(!l.nobodys || chown(name.constData(), kNobody, kNobody) == 0);
        const timespec written[2] = {{0, UTIME_OMIT}, {now - l.age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, name.constData(), written, AT_SYMLINK_NOFOLLOW), 0);
    }
    fixed_now = now;
    const int result = save_file(file, "new\n");
    fixed_now.reset();
    EXPECT_EQ(result, 0);
    QStringList expected{"data.conf", ".data.conf.Ab12Ch.new too"};
    for (const Left &l : left)
        if (std::strcmp(l.name, ".data.conf.Ab12Cd.new") != 0)
            expected << l.name;
    expected.sort();
    QStringList found = files();
    found.sort();
    EXPECT_EQ(found, expected);
}

// A file of another file system mounted over the name before the write in
// place is a change on disk, though its inode has the same number (each
// fresh tmpfs numbers its first file alike): it is not written.
// The end of a link made a link itself between the following of the link
// and the look at its end is a change on disk: the save writes no file the
// link did not lead to when it was followed.
TEST_F(SaveFileTest, ALinksEndMadeALinkAsItIsLookedAtIsAChangeOnDisk)
{
    static QByteArray end;
    end = QFile::encodeName(path("end"));
    ASSERT_EQ(save_file(path("end"), "old\n"), 0);
    ASSERT_EQ(save_file(path("other"), "other\n"), 0);
    ASSERT_EQ(::symlink("end", QFile::encodeName(path("link")).constData()), 0);
    const std::string answer = in_child([&] {
        // Its first look is the link's following, the second the look at it.
        before_look = [](const char *name) {
            static int looks = 0;
            if (std::strcmp(name, "end") == 0 && ++looks == 2) {
                ::unlink(end.constData());
                ::symlink("other", end.constData());
            }
            return 0;
        };
        return outcome(path("link"), "new\n");
    });
    EXPECT_EQ(answer, "-2 [The file has changed on disk since it was read] other\n");
}

// A name that cannot be looked at fails the save with the system's reason,
// also where its folder was replaced since the file was read; a name whose
// facts cannot be read fails it as well.
TEST_F(SaveFileTest, ANameThatCannotBeLookedAtFailsTheSaveWithTheSystemsReason)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("a"));
    const QString file = path("a/f");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    const FileStamp read = FileStamp::of(file);
    ASSERT_EQ(::rename(QFile::encodeName(path("a")).constData(), QFile::encodeName(path("b")).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("a"));
    const std::string answer = in_child([&] {
        before_look = [](const char *name) { return std::strcmp(name, "f") == 0 ? EMFILE : 0; };
        SaveCheck check;
        check.expected = &read;
        QString reason;
        const int result = save_file(file, "new\n", &reason, check);
        return std::to_string(result) + " [" + reason.toStdString() + "]";
    });
    EXPECT_EQ(answer, "-1 [Too many open files]");

    const QString kept = path("b/f");
    QString reason;
    failing_prefix = QFile::encodeName(kept).toStdString();
    failing_calls = {{"fstat", EIO}};
    const int result = save_file(kept, "new\n", &reason);
    failing_prefix.clear();
    failing_calls.clear();
    EXPECT_EQ(std::to_string(result) + " [" + reason.toStdString() + "] " + contents(kept),
              "-1 [Input/output error] old\n");
}

// A file removed, made a link or replaced by another file between the look
// at its name and its opening is a change on disk: no backup is asked of
// a file the save did not look at, and the other program's file stays.
TEST_F(SaveFileTest, AFileChangedBetweenTheLookAndItsOpeningIsAChangeOnDiskAndGetsNoBackup)
{
    enum Change { Removed, MadeALink, Replaced };
    static Change change;
    static QByteArray name, other;
    name = QFile::encodeName(path("looked.vyr"));
    other = QFile::encodeName(path("other"));
    for (const Change c : {Removed, MadeALink, Replaced}) {
        SCOPED_TRACE(c == Removed ? "removed" : c == MadeALink ? "made a link" : "replaced");
        change = c;
        ASSERT_EQ(save_file(path("looked.vyr"), "old\n"), 0);
        ASSERT_EQ(save_file(path("other"), "other\n"), 0);
        set_race_point_hook([](const char *point) {
            if (std::strcmp(point, "look") != 0)
                return;
            ::unlink(name.constData());
            if (change == MadeALink)
                ::symlink("other", name.constData());
            else if (change == Replaced)
                ::link(other.constData(), name.constData());
        });
        int backups = 0;
        SaveCheck check;
        check.make_backup = [&](const SaveTarget &) {
            ++backups;
            return QString();
        };
        QString reason;
        const int result = save_file(path("looked.vyr"), "new\n", &reason, check);
        set_race_point_hook(nullptr);
        EXPECT_EQ(std::to_string(result) + " [" + reason.toStdString() + "] " + std::to_string(backups) + " backups",
                  "-2 [The file has changed on disk since it was read] 0 backups");
        EXPECT_EQ(contents(path("other")), "other\n");
        ::unlink(name.constData());
    }
}

// A folder the saver may pass through but not read holds no file he can
// save: the system's reason.
TEST_F(SaveFileTest, AFolderTheSaverMayNotReadRefusesTheSaveWithTheSystemsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("unread"));
    const QString file = path("unread/settings.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(path("unread")).constData(), 0333), 0);
    const std::string answer = as_nobody([&] { return outcome(file, "new\n"); });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "-1 [Permission denied] old\n");
}

// A file the saver may not read is no change on disk: its save fails
// with the system's reason, as no copy of its old bytes can be made.
TEST_F(SaveFileTest, AFileTheSaverMayNotReadFailsWithTheSystemsReasonNotAsAChange)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of nobody's needs root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString file = path("write only.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    ASSERT_EQ(chown(QFile::encodeName(file).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0200), 0);
    const std::string answer = as_nobody([&] { return outcome(file, "new\n"); });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "-1 [Permission denied] <unreadable>");
    EXPECT_EQ(contents(file), "old\n");
}

// A save through a link follows it to its end: the target takes the end's
// folder (a backup is made there), a link to nothing fails the save and
// makes no file, and an end that another file took between the following
// and the look at it is a change on disk where the caller read the file
// through the link; a name read as a link and now the file itself is one.
TEST_F(SaveFileTest, ASaveThroughALinkLooksAtItsEndAsItWasFollowed)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("ends"));
    ASSERT_EQ(save_file(path("ends/end"), "old\n"), 0);
    ASSERT_EQ(::symlink("ends/end", QFile::encodeName(path("link")).constData()), 0);
    SaveCheck check;
    QString backup_folder;
    check.make_backup = [&](const SaveTarget &target) {
        backup_folder = target.folder_path;
        return QString();
    };
    EXPECT_EQ(save_file(path("ends/end"), "new\n", nullptr, check), 0);
    EXPECT_EQ(backup_folder, path("ends"));
    EXPECT_EQ(outcome(path("link"), "new\n"), "0 [] new\n");
    backup_folder.clear();
    EXPECT_EQ(save_file(path("link"), "new\n", nullptr, check), 0);
    EXPECT_EQ(backup_folder, QFileInfo(path("ends")).canonicalFilePath());

    ASSERT_EQ(::symlink("ends/nothing", QFile::encodeName(path("dangling")).constData()), 0);
    EXPECT_EQ(outcome(path("dangling"), "new\n"), "-1 [No such file or directory] <unreadable>");
    EXPECT_FALSE(QFileInfo::exists(path("ends/nothing")));

    static QByteArray end, other;
    end = QFile::encodeName(path("ends/end"));
    other = QFile::encodeName(path("ends/other"));
    ASSERT_EQ(save_file(path("ends/other"), "other\n"), 0);
    const FileStamp read = FileStamp::of(path("link"));
    const std::string answer = in_child([&] {
        // The end's first look is the link's following, the second the look at it.
        before_look = [](const char *name) {
            static int looks = 0;
            if (std::strcmp(name, "end") == 0 && ++looks == 2)
                ::rename(other.constData(), end.constData());
            return 0;
        };
        SaveCheck expected;
        expected.expected = &read;
        QString reason;
        const int result = save_file(path("link"), "mine\n", &reason, expected);
        return std::to_string(result) + " [" + reason.toStdString() + "] " + contents(path("ends/end"));
    });
    EXPECT_EQ(answer, "-2 [The file has changed on disk since it was read] other\n");

    ASSERT_EQ(save_file(path("ends/end"), "old\n"), 0);
    const FileStamp through_link = FileStamp::of(path("link"));
    ASSERT_EQ(::rename(end.constData(), QFile::encodeName(path("link")).constData()), 0);
    SaveCheck link_read;
    link_read.expected = &through_link;
    QString reason;
    EXPECT_EQ(save_file(path("link"), "mine\n", &reason, link_read), kSaveChangedOnDisk);
    EXPECT_EQ(contents(path("link")), "old\n");
}

// Another user's link whose end another file of root's takes between the
// following and the look at it is judged by the rule again: not followed,
// also where it is a link of a chain that root's own link begins.
TEST_F(SaveFileTest, AnotherUsersLinkWhoseEndRootsFileTakesMeanwhileIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's link needs root";
    static QByteArray end, roots;
    end = QFile::encodeName(path("end"));
    roots = QFile::encodeName(path("root's"));
    const QByteArray link = QFile::encodeName(path("link"));
    const QByteArray chain = QFile::encodeName(path("chain"));
    for (const bool through_roots_link : {false, true}) {
        SCOPED_TRACE(through_roots_link ? "root's link to nobody's link" : "nobody's link");
        ::unlink(link.constData());
        ::unlink(chain.constData());
        ASSERT_EQ(save_file(path("end"), "nobody's\n"), 0);
        ASSERT_EQ(chown(end.constData(), kNobody, kNobody), 0);
        ASSERT_EQ(save_file(path("root's"), "root's\n"), 0);
        ASSERT_EQ(::symlink("end", link.constData()), 0);
        ASSERT_EQ(lchown(link.constData(), kNobody, kNobody), 0);
        ASSERT_EQ(::symlink("link", chain.constData()), 0);
        const std::string answer = in_child([&] {
            before_look = [](const char *name) {
                static int looks = 0;
                if (std::strcmp(name, "end") == 0 && ++looks == 2)
                    ::rename(roots.constData(), end.constData());
                return 0;
            };
            return outcome(path(through_roots_link ? "chain" : "link"), "new\n");
        });
        EXPECT_EQ(answer, "-1 [Another user's symbolic link to \"end\" leads to no file of that user's: not followed] "
                          "root's\n");
    }
}

TEST_F(SaveFileTest, AFileOfAnotherFileSystemMountedOverTheNameIsAChangeOnDisk)
{
    // Mounted as the save opens the file it looked at (no backup is asked
    // of it), as a save in place opens the file again, and as a save that
    // replaces the file has made its new one (nothing of which is left).
    static QString file, mounted;
    static const char *race;
    file = dir.filePath("a/f");
    mounted = dir.filePath("b/f");
    ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
    for (const char *point : {"look", "in place", "new file"}) {
        SCOPED_TRACE(point);
        race = point;
        const bool in_place = std::strcmp(point, "in place") == 0;
        const std::string answer = in_mount_name_space([&] {
            for (const char *folder : {"a", "b"}) {
                if (mount("tmpfs", QFile::encodeName(dir.filePath(folder)).constData(), "tmpfs", 0, "size=1m") != 0)
                    return std::string("skip: no tmpfs could be mounted");
            }
            if (save_file(file, "old\n") != 0 || save_file(mounted, "other\n") != 0 ||
                inode_of(file) != inode_of(mounted))
                return std::string("skip: the two files have no inodes of the same number");
            if (in_place)
                ::link(QFile::encodeName(file).constData(), QFile::encodeName(file + "2").constData());
            // Read-only where it is to be replaced: the rename over a mount
            // fails, and a file the saver could not write is no save in place.
            set_race_point_hook([](const char *point) {
                if (std::strcmp(point, race) != 0)
                    return;
                const QByteArray name = QFile::encodeName(file);
                mount(QFile::encodeName(mounted).constData(), name.constData(), nullptr, MS_BIND, nullptr);
                if (std::strcmp(point, "new file") == 0)
                    mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
            });
            int backups = 0;
            SaveCheck check;
            check.make_backup = [&](const SaveTarget &) {
                ++backups;
                return QString();
            };
            QString reason;
            const int result = save_file(file, "new\n", &reason, check);
            const std::string saved = std::to_string(result) + " [" + reason.toStdString() + "] " +
                std::to_string(backups) + " backups " + contents(file);
            set_race_point_hook(nullptr);
            const QStringList names =
                QDir(dir.filePath("a")).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            return saved + names.join(' ').toStdString() + (in_place ? "\n" + contents(file + "2") : "");
        });
        if (answer.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << answer;
        EXPECT_EQ(answer, in_place ? "-2 [The file has changed on disk since it was read] 1 backups other\nf f2\nold\n"
                                   : std::string("-2 [The file has changed on disk since it was read] ") +
                              (std::strcmp(point, "look") == 0 ? "0" : "1") + " backups other\nf");
    }
}

// A daemon runs with its standard input closed: the folder a save opens
// first, or a file it opens (again, to write it in place or through, or to
// look whether the saver may write it), then gets descriptor 0, and the
// save goes on with it as with any other, and frees it again.
TEST_F(SaveFileTest, ASaveWhoseFolderOrFileGetsDescriptorZeroGoesOn)
{
    const QString replaced = path("settings.ini"), in_place = path("linked.ini");
    ASSERT_EQ(save_file(replaced, "old\n"), 0);
    ASSERT_EQ(save_file(in_place, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(in_place).constData(), QFile::encodeName(path("second")).constData()), 0);
    // A file the saver may write in a folder that takes no new file, saved
    // through a link: the folder first opened is given up for the link's
    // end, and the look whether he may write the file gets descriptor 0.
    // As root it is nobody's file and link, in a folder of root's, and
    // nobody saves it.
    const bool as_root = geteuid() == 0;
    const QString locked_folder = path("locked"), locked = path("link to locked");
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    ASSERT_EQ(save_file(locked_folder + "/settings.ini", "old\n"), 0);
    ASSERT_EQ(::symlink("locked/settings.ini", QFile::encodeName(locked).constData()), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    if (as_root) {
        ASSERT_EQ(chown(QFile::encodeName(locked_folder + "/settings.ini").constData(), kNobody, kNobody), 0);
        ASSERT_EQ(lchown(QFile::encodeName(locked).constData(), kNobody, kNobody), 0);
    } else {
        ASSERT_EQ(chmod(QFile::encodeName(locked_folder).constData(), 0555), 0);
    }
    for (const QString &file : {replaced, in_place, null_device(), locked}) {
        SCOPED_TRACE(file.toStdString());
        const FileStamp read = FileStamp::of(file);
        const auto save = [&] {
            ::close(0);
            SaveCheck check;
            check.expected = &read;
            QString reason;
            const int result = save_file(file, "new\n", &reason, check);
            return std::to_string(result) + " [" + reason.toStdString() + "] descriptor 0 " +
                (fcntl(0, F_GETFD) == -1 ? "free" : "held");
        };
        const std::string answer = file == locked && as_root ? as_nobody(save) : in_child(save);
        EXPECT_EQ(answer, "0 [] descriptor 0 free");
        if (file != null_device()) {
            EXPECT_EQ(contents(file), "new\n");
        }
    }
    chmod(QFile::encodeName(locked_folder).constData(), 0755);
}

// A save to a pipe whose reader left takes the SIGPIPE that its write
// raised, and no other signal that was waiting for the thread.
TEST_F(SaveFileTest, ASaveThroughABrokenPipeLeavesTheOtherWaitingSignals)
{
    const QString pipe = path("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const std::string answer = in_child([&] {
        sigset_t waiting;
        sigemptyset(&waiting);
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2})
            sigaddset(&waiting, signal);
        pthread_sigmask(SIG_BLOCK, &waiting, nullptr);
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2})
            pthread_kill(pthread_self(), signal);
        // Reads a little of what comes and leaves.
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::thread leaver([reader] {
            pollfd ready{reader, POLLIN, 0};
            char some[16];
            poll(&ready, 1, 10000);
            EXPECT_GT(read(reader, some, sizeof some), 0);
            ::close(reader);
        });
        fill_stack_with_ones();
        QString reason;
        const int result = save_file(pipe, std::string(1 << 20, 'x'), &reason); // more than a pipe holds
        leaver.join();
        sigset_t pending;
        sigpending(&pending);
        std::string still;
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2})
            still += sigismember(&pending, signal) ? "+" : "-";
        return std::to_string(result) + " [" + reason.toStdString() + "] " + still;
    });
    EXPECT_EQ(answer, "-1 [Broken pipe] +++++");
}

// A write, a cut, a sync or a close that fails once the file is being
// written in place names the copy that holds the old bytes, and the copy
// stays; one that fails on the new file of a safe save leaves the old file
// as it was, and a new file that cannot take its name leaves none. A new
// file that cannot be linked under a temporary name beside the old one (a
// failing disc, not a folder that refuses it) is no reason to write in place.
TEST_F(SaveFileTest, AWriteOrSyncThatFailsSaysWhyAndWhereTheOldBytesAre)
{
    enum Target { TwoNames, Replaced, New };
    struct Case
    {
        const char *what;
        Target target;
        const char *call;
        const char *failing_names; // the start of the names in the folder that fail
    };
    const Case cases[] = {
        {"a write in place", TwoNames, "pwrite", ""},
        {"a cut in place", TwoNames, "ftruncate", ""},
        {"a sync in place", TwoNames, "fsync", ""},
        {"a close in place", TwoNames, "close", ""},
        {"a sync of the new file", Replaced, "fsync", ""},
        {"the link of a new file to its name", New, "linkat", ""},
        {"the link of a new file to a temporary name, its own being taken", Replaced, "linkat", ".data.vyr."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString file = folder.filePath("data.vyr");
        if (c.target != New) {
            ASSERT_EQ(save_file(file, "old\n"), 0);
        }
        if (c.target == TwoNames) {
            ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(file + ".2").constData()), 0);
        }
        // The file, or the new file of a safe save beside it.
        failing_prefix =
            QFile::encodeName(QFileInfo(folder.path()).canonicalFilePath()).toStdString() + "/" + c.failing_names;
        failing_calls = {{c.call, EIO}};
        QString reason;
        const int result = save_file(file, "new\n", &reason);
        failing_prefix.clear();
        EXPECT_EQ(result, -1);
        const QStringList copies = older_copies_of(file);
        if (c.target == TwoNames) {
            ASSERT_EQ(copies.size(), 1);
            EXPECT_EQ(reason, "Input/output error; the old contents are in " + copies[0]);
            EXPECT_EQ(contents(copies[0]), "old\n");
            QFile::remove(copies[0]);
        } else {
            EXPECT_EQ(reason, "Input/output error");
            EXPECT_TRUE(copies.isEmpty());
            EXPECT_EQ(contents(file), c.target == New ? "<unreadable>" : "old\n");
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                      c.target == New ? QStringList() : QStringList{"data.vyr"});
        }
    }
}

// A file whose facts cannot be read once it is opened again to be written
// in place (a network file system's stale handle) refuses the save with
// the system's reason, before a copy is made or a byte overwritten.
TEST_F(SaveFileTest, AFileOpenedAgainWhoseFactsCannotBeReadRefusesTheSaveInPlace)
{
    const QString file = path("data.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("second")).constData()), 0);
    failing_prefix = QFile::encodeName(QFileInfo(file).canonicalFilePath()).toStdString();
    failing_calls = {{"fstat of a writer", ESTALE}};
    const int held_before = open_descriptors();
    const std::string answer = outcome(file, "new\n");
    failing_prefix.clear();
    failing_calls.clear();
    EXPECT_EQ(answer, "-1 [Stale file handle] old\n");
    EXPECT_TRUE(state_copies().empty());
    EXPECT_EQ(open_descriptors(), held_before); // the file is not left open
}

// An old byte that cannot be read (a failing disc) refuses the save in place
// with the system's reason before a byte is overwritten, and leaves no copy.
TEST_F(SaveFileTest, AnOldByteThatCannotBeReadRefusesTheSaveInPlace)
{
    const QString file = path("data.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(path("second")).constData()), 0);
    failing_prefix = QFile::encodeName(QFileInfo(file).canonicalFilePath()).toStdString();
    failing_calls = {{"pread", EIO}};
    const std::string answer = in_child([&] {
        alarm(20); // a copy that loops ends with its child
        return outcome(file, "new\n");
    });
    failing_prefix.clear();
    EXPECT_EQ(answer, "-1 [No copy of the old contents could be made in " +
                          state_home.filePath(program_invocation_short_name).toStdString() +
                          ": Input/output error] old\n");
    EXPECT_TRUE(state_copies().empty());
}

// A file whose bytes cannot be read (a failing disc) is stamped by its facts
// alone, at once (the stamp lives beside the seam that fails the read).
TEST_F(SaveFileTest, AStampOfAFileWhoseBytesCannotBeReadTakesItsFactsAlone)
{
    const QString file = path("fresh.vyr");
    ASSERT_EQ(save_file(file, "fresh\n"), 0);
    failing_prefix = QFile::encodeName(QFileInfo(file).canonicalFilePath()).toStdString();
    failing_calls = {{"pread", EIO}};
    const std::string answer = in_child([&] {
        alarm(10); // a read tried again without end ends with its child
        return std::string(FileStamp::of(file).exists() ? "stamped" : "no stamp");
    });
    failing_prefix.clear();
    EXPECT_EQ(answer, "stamped");
}

// A new file in a sticky folder of another user's (as /tmp) is made as in
// any folder that the saver may write: there is no file whose rename the
// folder could refuse.
TEST_F(SaveFileTest, ANewFileInAStickyFolderOfAnotherUserIsMade)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user and saves as another user need root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString sticky = path("sticky");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sticky"));
    ASSERT_EQ(chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const std::string answer = as_nobody([&] { return outcome(sticky + "/new.txt", "new\n"); });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "0 [] new\n");
}

// A file the user may not write, in a folder that takes no new file (it
// has no free inode), is refused with the file's own reason: a folder with
// room would not let him save it either.
TEST_F(SaveFileTest, AFileTheUserMayNotWriteIsRefusedForItselfWhereItsFolderTakesNoNewFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString file = path("read only.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0644), 0);
    const std::string answer = as_nobody([&] {
        unnamed_file_error = ENOSPC;
        return outcome(file, "new\n");
    });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "-1 [Permission denied] old\n");
}

// A file of two names that the user may not write: the save in place is
// refused with the system's reason and the file keeps its bytes.
TEST_F(SaveFileTest, AFileOfTwoNamesTheUserMayNotWriteIsRefusedWithTheSystemsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString linked = path("linked.vyr");
    ASSERT_EQ(save_file(linked, "old\n"), 0);
    ASSERT_EQ(chmod(QFile::encodeName(linked).constData(), 0644), 0);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path("second")).constData()), 0);
    const std::string answer = as_nobody([&] { return outcome(linked, "new\n"); });
    if (answer.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << answer;
    EXPECT_EQ(answer, "-1 [Permission denied] old\n");
    EXPECT_TRUE(state_copies().empty());
}

// A state folder its user may write but not read: the copy is made, the
// folder cannot be synced, and the save says why before it writes a byte.
TEST_F(SaveFileTest, AStateFolderThatCannotBeReadOrWrittenRefusesTheSaveInPlaceWithItsReason)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the folder's mode binds nobody, not root";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString linked = path("linked.vyr");
    ASSERT_EQ(save_file(linked, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path("second")).constData()), 0);
    ASSERT_EQ(chmod(QFile::encodeName(linked).constData(), 0666), 0);
    const QString folder = state_home.filePath("nobody/") + program_invocation_short_name;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(chown(QFile::encodeName(state_home.filePath("nobody")).constData(), kNobody, kNobody), 0);
    struct Case
    {
        uid_t owner;
        mode_t mode;
        const char *reason;
    };
    const Case cases[] = {
        {kNobody, 0300, "Permission denied"}, // it cannot be opened to be checked and synced
        {kNobody, 0500, "Permission denied"}, // no copy can be made in it
        {0, 0755, "it is no folder of this user's alone"}, // root's, though no other user may write it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        ASSERT_EQ(chown(QFile::encodeName(folder).constData(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        const std::string answer = as_nobody([&] { return outcome(linked, "new\n"); });
        if (answer.rfind("skip: ", 0) == 0)
            GTEST_SKIP() << answer;
        EXPECT_EQ(answer, "-1 [No copy of the old contents could be made in " + folder.toStdString() + ": " + c.reason +
                              "] old\n");
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A copy of the old bytes that cannot be synced, closed or named whole, or
// whose write fails, or whose name the folder cannot sync, or in a folder
// whose facts cannot be read, refuses the save in place
// with the reason of the first step that failed, before an old byte is
// overwritten; the copy goes.
TEST_F(SaveFileTest, ACopyOfTheOldBytesThatCannotBeMadeWholeRefusesTheSaveInPlace)
{
    const QString linked = path("linked.vyr");
    ASSERT_EQ(save_file(linked, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path("second")).constData()), 0);
    const QString folder = state_home.filePath(program_invocation_short_name);
    struct Case
    {
        const char *what;
        const char *failing_names; // after the state folder's name: "/" for its files alone
        std::map<std::string, int> calls;
        const char *reason;
    };
    const Case cases[] = {
        {"the copy's sync", "/", {{"fsync", EIO}}, "Input/output error"},
        {"the copy's close", "/", {{"close", EIO}}, "Input/output error"},
        {"the copy's write, then its close, its rename and the folder's sync",
         "",
         {{"pwrite", ENOSPC}, {"close", EIO}, {"renameat", EXDEV}, {"fsync", EROFS}},
         "No space left on device"},
        {"the folder's sync once the copy has its name", "", {{"fsync of a folder", EROFS}}, "Read-only file system"},
        {"the folder's facts", "", {{"fstat", EIO}}, "Input/output error"},
        {"the copy's rename to its whole name", "", {{"renameat", EIO}}, "Input/output error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        failing_prefix = QFile::encodeName(QFileInfo(state_home.path()).canonicalFilePath()).toStdString() + "/" +
            program_invocation_short_name + c.failing_names;
        failing_calls = c.calls;
        const std::string answer = outcome(linked, "new\n");
        failing_prefix.clear();
        EXPECT_EQ(answer,
                  "-1 [No copy of the old contents could be made in " + folder.toStdString() + ": " + c.reason +
                      "] old\n");
        EXPECT_EQ(contents(path("second")), "old\n");
        EXPECT_TRUE(state_copies().empty());
    }
}

// Two saves in place that make the state folder at the same moment: the one
// that finds it made by the other keeps its copy there. The folders made
// are the user's alone.
TEST_F(SaveFileTest, AStateFolderThatAnotherSaveMakesMeanwhileTakesTheCopy)
{
    const QString linked = path("linked.vyr");
    ASSERT_EQ(save_file(linked, "old\n"), 0);
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path("second")).constData()), 0);
    // Neither the state folder nor the one above it is there yet.
    const QString state = state_home.filePath("fresh");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    folder_made_meanwhile = QFile::encodeName(state + "/" + program_invocation_short_name).toStdString();
    const std::string answer = outcome(linked, "new\n");
    folder_made_meanwhile.clear();
    EXPECT_EQ(answer, "0 [] new\n");
    EXPECT_EQ(contents(path("second")), "new\n");
    EXPECT_TRUE(state_copies().empty());
    for (const QString &made : {state, state + "/" + program_invocation_short_name}) {
        struct stat facts
        {};
        ASSERT_EQ(stat(QFile::encodeName(made).constData(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 07777, 0700u) << made.toStdString();
    }
}

// A new file whose owner and group cannot be read cannot be known to be the
// old file's: the file is written in place, and keeps its owner, group,
// mode with its set-id bits, and inode.
TEST_F(SaveFileTest, ANewFileWhoseFactsCannotBeReadTakesTheSaveInPlace)
{
    const QString file = path("data.vyr");
    ASSERT_EQ(save_file(file, "old\n"), 0);
    const QByteArray name = QFile::encodeName(file);
    const bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(name.constData(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(chmod(name.constData(), as_root ? 04750 : 0640), 0);
    const ino_t inode = inode_of(file);
    const std::string before = facts_of(file, inode);
    // The new file of a safe save has no name yet: its descriptor shows the
    // folder and its number.
    failing_prefix = QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath()).toStdString() + "/#";
    failing_calls = {{"fstat", EIO}};
    const std::string answer = outcome(file, "new\n");
    failing_prefix.clear();
    EXPECT_EQ(answer, "0 [] new\n");
    EXPECT_EQ(facts_of(file, inode), before);
    EXPECT_TRUE(state_copies().empty());
}

// The blocks of numbers that a file system of block lists (ext2) spends on a
// file's data blocks, counted against the layout itself: each data block
// beyond the twelve the inode names needs the list blocks on its way from
// the inode, and a list block is counted once however many blocks it names.
// Small lists reach every depth in a few blocks; 4 KiB blocks give the
// ends of each depth on a real disc.
TEST(MappingBlocks, EachDepthOfTheBlockListsCountsTheListsItsBlocksNeed)
{
    const auto lists_on_the_way = [](uint64_t blocks, uint64_t per_block) {
        std::set<std::pair<int, uint64_t>> lists; // (depth of the list's top, list's number at its level)
        for (uint64_t i = 12; i < blocks; ++i) {
            uint64_t j = i - 12;
            if (j < per_block) {
                lists.insert({1, 0});
                continue;
            }
            j -= per_block;
            if (j < per_block * per_block) {
                lists.insert({2, 0});
                lists.insert({21, j / per_block});
                continue;
            }
            j -= per_block * per_block;
            lists.insert({3, 0});
            lists.insert({32, j / (per_block * per_block)});
            lists.insert({31, j / per_block});
        }
        return uint64_t(lists.size());
    };
    for (const uint64_t per_block : {1, 2, 3, 4, 5}) {
        const uint64_t most = 12 + per_block + per_block * per_block + per_block * per_block * per_block;
        for (uint64_t blocks = 0; blocks <= most; ++blocks)
            EXPECT_EQ(mapping_blocks(blocks, per_block), lists_on_the_way(blocks, per_block))
                << blocks << " blocks of " << per_block << " numbers a list";
    }
    const struct
    {
        uint64_t blocks, mapping;
    } disc_rows[] = {
        {12, 0}, {13, 1}, {12 + 1024, 1}, {12 + 1024 + 1, 3}, {12 + 1024 + 1024 * 1024, 2 + 1024},
        {12 + 1024 + 1024 * 1024 + 1, 2 + 1024 + 3}, {12 + 1024 + 1024 * 1024 + 1024 * 1024 + 1, 2 + 1024 + 2 + 1024 + 2},
    };
    for (const auto &row : disc_rows)
        EXPECT_EQ(mapping_blocks(row.blocks, 1024), row.mapping) << row.blocks << " blocks of 4 KiB";
}

// The data blocks a file holds, counted through the file system's map of it,
// against the layout the test wrote: more runs than one request of the map
// tells, a claimed but unwritten run, and holes, asked in blocks of the
// disc's size, larger, smaller and of sizes it does not divide, for the
// whole file, a part of it and more than it has.
TEST(DataBlocksHeld, EveryBlockWithAByteOfDataOrOfAClaimCountsOnceHolesNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray name = QFile::encodeName(dir.filePath("runs"));
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct statvfs disc
    {};
    ASSERT_EQ(fstatvfs(fd, &disc), 0);
    const uint64_t disc_block = disc.f_frsize;
    // Disc blocks 0, 2, ..., 598 written, 600 to 603 claimed, 608 written.
    std::set<uint64_t> held_blocks;
    const std::string data(disc_block, 'd');
    for (uint64_t at = 0; at < 600; at += 2)
        held_blocks.insert(at);
    held_blocks.insert(608);
    bool made = true;
    for (const uint64_t at : held_blocks)
        made = made && ::pwrite(fd, data.data(), data.size(), off_t(at * disc_block)) == ssize_t(data.size());
    made = made && fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(600 * disc_block), off_t(4 * disc_block)) == 0;
    for (uint64_t at = 600; at < 604; ++at)
        held_blocks.insert(at);
    // Whether the file system maps a file's extents, asked without the code
    // under test.
    fiemap probe{};
    probe.fm_length = FIEMAP_MAX_OFFSET;
    if (!made || ioctl(fd, FS_IOC_FIEMAP, &probe) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system of " << name.constData() << " takes no claim or tells no holes";
    }
    const auto blocks_with_data = [&](uint64_t block, uint64_t blocks) {
        int64_t count = 0;
        for (uint64_t b = 0; b < blocks; ++b) {
            const auto first = held_blocks.lower_bound(b * block / disc_block);
            count += first != held_blocks.end() && *first * disc_block < (b + 1) * block;
        }
        return count;
    };
    const struct
    {
        uint64_t block, blocks;
    } rows[] = {
        {disc_block, 0},          {disc_block, 1},          {disc_block, 301},        {disc_block, 599},
        {disc_block, 609},        {disc_block, 1000},       {2 * disc_block, 305},    {3 * disc_block, 203},
        {disc_block / 4, 3},      {disc_block / 4, 6},      {disc_block / 4, 2436},   {5 * disc_block / 4, 480},
        // Blocks that the disc's do not divide: a run ends a byte into one.
        {disc_block - 1, 700},    {disc_block + 1, 600},
    };
    for (const auto &row : rows)
        EXPECT_EQ(data_blocks_held(fd, row.block, row.blocks), blocks_with_data(row.block, row.blocks))
            << row.blocks << " blocks of " << row.block << " bytes";
    ::close(fd);
    // A file that is one hole: the map answers no extent at all.
    const int hole = ::open(QFile::encodeName(dir.filePath("hole")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(ftruncate(hole, off_t(4 * disc_block)), 0);
    EXPECT_EQ(data_blocks_held(hole, disc_block, 4), 0);
    ::close(hole);
}

// Where the map flags only the file's own last extent, the count ends
// where the range asked ends, whatever runs follow it: a run that ends
// there exactly, a range that ends in a hole, and more runs than one
// request tells.
TEST(DataBlocksHeld, AMapThatFlagsOnlyTheFilesLastExtentIsReadToTheRangesEnd)
{
    constexpr uint64_t block = 4096;
    std::vector<std::pair<uint64_t, uint64_t>> every_other_block;
    for (uint64_t at = 0; at < 600; at += 2)
        every_other_block.emplace_back(at * block, block);
    every_other_block.emplace_back(700 * block, block);
    const std::vector<std::pair<uint64_t, uint64_t>> two_runs{{0, 2 * block}, {3 * block, block}};
    const struct
    {
        const std::vector<std::pair<uint64_t, uint64_t>> &map;
        uint64_t blocks;
        int64_t held;
    } rows[] = {
        {two_runs, 2, 2}, {two_runs, 3, 2}, {two_runs, 4, 3}, {two_runs, 9, 3},
        {every_other_block, 599, 300}, {every_other_block, 600, 300}, {every_other_block, 701, 301},
    };
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    for (const auto &row : rows) {
        crafted_map = row.map;
        EXPECT_EQ(data_blocks_held(file.handle(), block, row.blocks), row.held)
            << row.blocks << " blocks of a map of " << row.map.size() << " runs";
    }
    crafted_map.clear();
}

// The map is asked of a file whose delayed blocks are written first: a file
// system that maps a block only once it is written would count a block just
// saved as a hole. Where the file system maps delayed blocks with their flag
// (ext4 does), no block carries it once they are counted.
TEST(DataBlocksHeld, TheDelayedBlocksOfAFileAreWrittenBeforeTheyAreCounted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int fd = ::open(QFile::encodeName(dir.filePath("fresh")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct statvfs disc
    {};
    ASSERT_EQ(fstatvfs(fd, &disc), 0);
    const std::string data(disc.f_frsize, 'd');
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), ssize_t(data.size()));
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), off_t(2 * data.size())), ssize_t(data.size()));
    // The extents still delayed, asked without a sync.
    const auto delayed_extents = [fd] {
        std::vector<uint64_t> buffer((sizeof(fiemap) + 8 * sizeof(fiemap_extent)) / sizeof(uint64_t) + 1);
        auto *map = reinterpret_cast<fiemap *>(buffer.data());
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_extent_count = 8;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return -1;
        int delayed = 0;
        for (uint32_t i = 0; i < map->fm_mapped_extents; ++i)
            delayed += (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_DELALLOC) != 0;
        return delayed;
    };
    if (delayed_extents() <= 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system maps no delayed block, or wrote them already";
    }
    EXPECT_EQ(data_blocks_held(fd, disc.f_frsize, 3), 2);
    EXPECT_EQ(delayed_extents(), 0);
    ::close(fd);
}

} // namespace
