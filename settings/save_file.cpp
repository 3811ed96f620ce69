#include "settings/save_file.h"

#include "settings/debug_trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

int fail(const QString &path, const char *call, const QString &why, QString *reason)
{
    debug_trace("save_file: %s of \"%s\" failed: %s", call, qUtf8Printable(path), qUtf8Printable(why));
    if (reason)
        *reason = why;
    return -1;
}

QString error_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int fail_errno(const QString &path, const char *call, int error, QString *reason)
{
    return fail(path, call, error_text(error), reason);
}

// Writes every byte to the descriptor from `offset` on; false with errno set
// when one fails.
bool write_all(int fd, const char *data, size_t size, off_t offset)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Writes every byte to a pipe or a device, where there is no offset; false
// with errno set when a write fails. A pipe whose reader is gone fails with
// EPIPE instead of ending the program by SIGPIPE.
bool write_stream(int fd, const char *data, size_t size)
{
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    bool written = true;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            written = false;
            break;
        }
        done += size_t(n);
    }
    const int error = errno;
    if (!written && error == EPIPE) {
        const timespec no_wait{0, 0};
        sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}


// Syncs the folder that holds `name`, so that the name survives a crash;
// false with errno set.
bool sync_folder_of(const QByteArray &name)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(name)).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

// Fills the new file `to`, open as `to_fd` (closed here), with the bytes of
// `from` and syncs it and its folder to the disc: 0, or the errno of the step
// that failed, after which `to` is removed.
int fill_copy(int from, int to_fd, const QByteArray &to)
{
    int error = copy_file_bytes(from, to_fd) && fsync(to_fd) == 0 ? 0 : errno;
    if (::close(to_fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !sync_folder_of(to))
        error = errno;
    if (error != 0)
        ::unlink(to.constData());
    return error;
}

// Where a save in place keeps the old bytes while it writes; empty where
// neither XDG_STATE_HOME nor HOME names a folder (root started without a
// HOME would otherwise keep them in /.local/state).
QString state_folder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base + QLatin1Char('/') + QString::fromLocal8Bit(program_invocation_short_name));
}

// The start of the names of the copies that saves in place make of the file
// `path`, numbered `inode` (which a save in place keeps): its name and inode.
// A long name is cut so that the copy's name, with mkostemp's six
// characters, still fits in a folder.
QString copy_name_start(const QString &path, ino_t inode)
{
    const QString number = QLatin1Char('.') + QString::number(quint64(inode)) + QLatin1Char('.');
    QString name = QFileInfo(path).fileName();
    while (QFile::encodeName(name + number).size() + 6 > NAME_MAX)
        name.chop(1);
    return name + number;
}

// Makes the folder, and those above it that are missing, for the user
// alone: 0, or the errno of the one that could not be made.
int make_folder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST)
        return 0;
    const int error = errno;
    const QString above = QFileInfo(folder).absolutePath();
    if (error != ENOENT || above == folder)
        return error;
    if (const int above_error = make_folder(above))
        return above_error;
    return ::mkdir(name.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// A whole copy of the file open as `fd` (named `path`, numbered `inode`),
// synced, under a new name in `folder`: 0 with that name in `copy`, or the
// errno of the step that failed.
int copy_to_state_folder(int fd, const QString &path, ino_t inode, const QString &folder, QString *copy)
{
    if (const int error = make_folder(folder))
        return error;
    QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + copy_name_start(path, inode)) + "XXXXXX";
    const int copy_fd = mkostemp(name.data(), O_CLOEXEC); // the user's alone: 0600
    if (copy_fd < 0)
        return errno;
    const int error = fill_copy(fd, copy_fd, name);
    if (error == 0)
        *copy = QFile::decodeName(name);
    return error;
}

// Gives the file open as `fd` the owner and group of `old`: false where the
// saver may not (only root may give a file away, only a member of a group
// may give it that group).
bool keep_owner(int fd, const struct stat &old)
{
    struct stat now
    {};
    if (fstat(fd, &now) != 0)
        return false;
    return (now.st_uid == old.st_uid && now.st_gid == old.st_gid) || fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Gives the file open as `fd` the mode of `old` as far as the saver may: a
// set-id bit only with the owner or group it was given for. The kernel takes
// such bits from a file that is chowned, or written by a user who is not
// root: the file gets them back here.
void keep_mode(int fd, const struct stat &old)
{
    struct stat now
    {};
    if (fstat(fd, &now) != 0)
        return;
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    if ((now.st_mode & 07777) != mode && fchmod(fd, mode) != 0)
        debug_trace("save_file: the mode %o stays %o", unsigned(mode), unsigned(now.st_mode & 07777));
}

// Whether the file system holding the file open as `fd` (`facts`) has room
// for it to grow to `size` bytes, where the room could not be claimed: the
// blocks it lacks, with those that map them (ext2 spends one for each
// block-size / 4 blocks) and a few more. Root may take the blocks kept for
// root. False with errno set.
bool room_for(int fd, const struct stat &facts, off_t size)
{
    struct statvfs disc
    {};
    if (fstatvfs(fd, &disc) != 0)
        return false;
    const uint64_t block = disc.f_frsize ? disc.f_frsize : disc.f_bsize;
    const uint64_t held = uint64_t(facts.st_blocks) * 512;
    const uint64_t wanted = (uint64_t(size) + block - 1) / block * block;
    if (wanted <= held)
        return true;
    const uint64_t lacking = (wanted - held) / block;
    const uint64_t needed = lacking + lacking / std::max<uint64_t>(block / 4, 1) + 4;
    const uint64_t free_blocks = geteuid() == 0 ? disc.f_bfree : disc.f_bavail;
    if (needed <= free_blocks)
        return true;
    errno = ENOSPC;
    return false;
}

// The file written over where it stands: its owner, mode and other names
// stay. The old bytes are whole in `backup`, or in a copy made here first.
int write_in_place(const QString &path, const std::string &contents, const QString &backup, QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    // Opened for reading too: the old bytes are copied from it.
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail_errno(path, "open", errno, reason);
    const auto done = [fd](int result) {
        ::close(fd);
        return result;
    };
    struct stat facts
    {};
    if (fstat(fd, &facts) != 0)
        return done(fail_errno(path, "fstat", errno, reason));
    const off_t size = off_t(contents.size());
    // A size over the user's limit fails here and leaves the old bytes: the
    // writes would stop at the limit, the file cut, whether it grows or not.
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        return done(fail_errno(path, "write", EFBIG, reason));
    bool room_claimed = true;
    if (size > facts.st_size) {
        // Claimed before anything is overwritten, the file's size kept: a
        // full disc fails here and leaves the old bytes.
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
            // Where the file system claims no room (ext2, NFSv3, many FUSE
            // file systems), the free room is checked once the copy is made.
            if (errno != EOPNOTSUPP && errno != EINVAL)
                return done(fail_errno(path, "fallocate", errno, reason));
            room_claimed = false;
        }
    }
    QString copy = backup;
    if (copy.isEmpty()) {
        const QString folder = state_folder();
        if (folder.isEmpty())
            return done(fail(path, "copy",
                             "No copy of the old contents could be made: neither XDG_STATE_HOME nor HOME names a "
                             "folder for it",
                             reason));
        const int error = copy_to_state_folder(fd, path, facts.st_ino, folder, &copy);
        if (error != 0)
            return done(fail(path, "copy",
                             "No copy of the old contents could be made in " + folder + ": " + error_text(error),
                             reason));
    }
    if (!room_claimed && !room_for(fd, facts, size)) {
        const int error = errno;
        if (backup.isEmpty())
            ::unlink(QFile::encodeName(copy).constData());
        return done(fail_errno(path, "fstatvfs", error, reason));
    }
    // From here on a failure may leave the file cut: the reason names the copy.
    const auto failed = [&](const char *call, int error) {
        return fail(path, call, error_text(error) + "; the old contents are in " + copy, reason);
    };
    if (!write_all(fd, contents.data(), contents.size(), 0))
        return done(failed("write", errno));
    if (ftruncate(fd, size) != 0)
        return done(failed("ftruncate", errno));
    keep_mode(fd, facts);
    if (fsync(fd) != 0)
        return done(failed("fsync", errno));
    if (::close(fd) != 0)
        return failed("close", errno);
    if (backup.isEmpty())
        ::unlink(QFile::encodeName(copy).constData());
    return 0;
}

// What a file that is neither a regular file nor a folder is, for the
// reason of a save that refuses it.
const char *kind_of(mode_t mode)
{
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

// A named pipe or a character device (a terminal, /dev/null) is written to,
// as any program writes to it: a new file in its place would take its name
// from it. Any other kind is refused.
int write_through(const QString &path, const std::string &contents, mode_t mode, QString *reason)
{
    if (!S_ISFIFO(mode) && !S_ISCHR(mode))
        return fail(path, "open", QStringLiteral("The file is %1: a save writes none").arg(QLatin1String(kind_of(mode))),
                    reason);
    // Not blocked by a pipe that no program reads, nor made the saver's terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENXIO && S_ISFIFO(mode))
        return fail(path, "open", QStringLiteral("No program reads the named pipe"), reason);
    if (fd < 0)
        return fail_errno(path, "open", errno, reason);
    // Written as fast as the reader takes the bytes.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !write_stream(fd, contents.data(), contents.size())) {
        const int error = errno;
        ::close(fd);
        return fail_errno(path, "write", error, reason);
    }
    if (::close(fd) != 0)
        return fail_errno(path, "close", errno, reason);
    return 0;
}

// Whether the folder of the file `path` (`facts`) is sticky and the saver
// owns neither it nor the file: it refuses the rename over the file (but to
// a holder of CAP_FOWNER), and a new file given to the file's owner could
// not even be removed.
bool sticky_folder_refuses_rename(const QString &path, const struct stat &facts)
{
    const QString folder = QFileInfo(QFileInfo(path).canonicalFilePath()).absolutePath();
    struct stat folder_facts
    {};
    return ::stat(QFile::encodeName(folder).constData(), &folder_facts) == 0 && (folder_facts.st_mode & S_ISVTX) &&
        folder_facts.st_uid != geteuid() && facts.st_uid != geteuid();
}

// The safe save: a new file, written and synced, renamed over the old one
// (`old`, null for none). Sets `in_place` and answers -1, with the new file
// gone, where the file is to be written in place instead: the new file could
// not take the old one's owner and group, or its folder refused a new file
// or the rename over a file that the saver may write (a file mounted on its
// name, as a container's /etc/hosts).
int replace_by_new_file(const QString &path, const std::string &contents, const struct stat *old, bool &in_place,
                        QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        if (QFileInfo(path).isFile()) {
            // The file itself refuses (its mode, a read-only file system):
            // the system's reason, not the toolkit's.
            if (access(name.constData(), W_OK) != 0)
                return fail_errno(path, "open", errno, reason);
            // The temporary file was refused by the folder, not by the file.
            in_place = error == EACCES || error == EPERM;
        }
        return in_place ? -1 : fail(path, "open", file.errorString(), reason);
    }
    if (old && !keep_owner(file.handle(), *old)) {
        in_place = true;
        return -1;
    }
    // Written and synced on the descriptor, so that the reason of a failure
    // is the call's own (QSaveFile also syncs, but does not report a failure).
    if (!write_all(file.handle(), contents.data(), contents.size(), 0))
        return fail_errno(path, "write", errno, reason);
    if (old)
        keep_mode(file.handle(), *old);
    if (fsync(file.handle()) != 0)
        return fail_errno(path, "fsync", errno, reason);
    if (!file.commit()) {
        // The new file could not take the name: the rename over the file was
        // refused, or no temporary name (the file's with seven characters
        // more) fits in the folder. Where the new file could not be linked
        // under a temporary name, the toolkit keeps no reason: errno has it.
        const int error = errno;
        const bool renamed = file.error() == QFileDevice::RenameError;
        const bool refused = renamed || error == ENAMETOOLONG;
        in_place = old && refused && access(name.constData(), W_OK) == 0;
        if (in_place)
            return -1;
        return renamed ? fail(path, "rename", file.errorString(), reason) : fail_errno(path, "link", error, reason);
    }
    return 0;
}

} // namespace

int save_file(const QString &path, const std::string &contents, QString *reason)
{
    return save_file_after_backup(path, contents, QString(), reason);
}

int save_file_after_backup(const QString &path, const std::string &contents, const QString &backup, QString *reason)
{
    struct stat old
    {};
    const bool exists = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode))
        return write_through(path, contents, old.st_mode, reason);
    const bool replaces = exists && S_ISREG(old.st_mode);
    // A new file under the name would leave the other names the old one.
    if (replaces && old.st_nlink > 1)
        return write_in_place(path, contents, backup, reason);
    if (replaces && sticky_folder_refuses_rename(path, old))
        return write_in_place(path, contents, backup, reason);
    bool in_place = false;
    const int result = replace_by_new_file(path, contents, replaces ? &old : nullptr, in_place, reason);
    return in_place ? write_in_place(path, contents, backup, reason) : result;
}

QStringList older_copies_of(const QString &path)
{
    const QString folder = state_folder();
    struct stat facts
    {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return {};
    QStringList copies;
    const QString start = copy_name_start(path, facts.st_ino);
    // mkostemp's six characters follow the start.
    for (const QString &name : QDir(folder).entryList({start + QStringLiteral("??????")}, QDir::Files | QDir::Hidden))
        copies << folder + QLatin1Char('/') + name;
    return copies;
}

bool copy_file_bytes(int from, int to)
{
    std::vector<char> chunk(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all(to, chunk.data(), size_t(n), at))
            return false;
        at += n;
    }
}
