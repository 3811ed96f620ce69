#include "settings/save_file.h"

#include "settings/debug_trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Copies every byte of `from` into `to`, both from offset 0; false with
// errno set when a read or a write fails.
bool copy_bytes(int from, int to)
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
    int error = copy_bytes(from, to_fd) && fsync(to_fd) == 0 ? 0 : errno;
    if (::close(to_fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && !sync_folder_of(to))
        error = errno;
    if (error != 0)
        ::unlink(to.constData());
    return error;
}

// Where a save in place keeps the old bytes while it writes.
QString state_folder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QLatin1Char('/') + QString::fromLocal8Bit(program_invocation_short_name);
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

// A whole copy of the file open as `fd` (named `path`), synced, under a new
// name in `folder`: 0 with that name in `copy`, or the errno of the step
// that failed.
int copy_to_state_folder(int fd, const QString &path, const QString &folder, QString *copy)
{
    if (const int error = make_folder(folder))
        return error;
    QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + QFileInfo(path).fileName()) + ".XXXXXX";
    const int copy_fd = mkostemp(name.data(), O_CLOEXEC); // the user's alone: 0600
    if (copy_fd < 0)
        return errno;
    const int error = fill_copy(fd, copy_fd, name);
    if (error == 0)
        *copy = QFile::decodeName(name);
    return error;
}

// Gives the file open as `fd` the owner, group and mode of `old` as far as
// the saver may: a set-id bit only with the owner or group it was given for.
// The kernel takes such bits from a file that is chowned, or written by a
// user who is not root: written in place, the file gets them back here.
void keep_owner_and_mode(int fd, const struct stat &old)
{
    struct stat now
    {};
    if (fstat(fd, &now) != 0)
        return;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        // Only root may give a file away; a member of the group may give it that.
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0)
            debug_trace("save_file: the new file keeps the saver's owner and group");
        if (fstat(fd, &now) != 0)
            return;
    }
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    if ((now.st_mode & 07777) != mode && fchmod(fd, mode) != 0)
        debug_trace("save_file: the mode %o stays %o", unsigned(mode), unsigned(now.st_mode & 07777));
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
    if (size > facts.st_size) {
        // Claimed before anything is overwritten, the file's size kept: a
        // full disc, or a size over the user's limit, fails here and leaves
        // the old bytes.
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
            return done(fail_errno(path, "fallocate", EFBIG, reason));
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP && errno != EINVAL)
            return done(fail_errno(path, "fallocate", errno, reason));
    }
    QString copy = backup;
    if (copy.isEmpty()) {
        const QString folder = state_folder();
        const int error = copy_to_state_folder(fd, path, folder, &copy);
        if (error != 0)
            return done(fail(path, "copy",
                             "No copy of the old contents could be made in " + folder + ": " + error_text(error),
                             reason));
    }
    // From here on a failure may leave the file cut: the reason names the copy.
    const auto failed = [&](const char *call, int error) {
        return fail(path, call, error_text(error) + "; the old contents are in " + copy, reason);
    };
    if (!write_all(fd, contents.data(), contents.size(), 0))
        return done(failed("write", errno));
    if (ftruncate(fd, size) != 0)
        return done(failed("ftruncate", errno));
    keep_owner_and_mode(fd, facts);
    if (fsync(fd) != 0)
        return done(failed("fsync", errno));
    if (::close(fd) != 0)
        return failed("close", errno);
    if (backup.isEmpty())
        ::unlink(QFile::encodeName(copy).constData());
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
    const bool replaces = ::stat(QFile::encodeName(path).constData(), &old) == 0 && S_ISREG(old.st_mode);
    // A new file under the name would leave the other names the old one.
    if (replaces && old.st_nlink > 1)
        return write_in_place(path, contents, backup, reason);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        if (QFileInfo(path).isFile()) {
            // The file itself refuses (its mode, a read-only file system):
            // the system's reason, not the toolkit's.
            if (access(QFile::encodeName(path).constData(), W_OK) != 0)
                return fail_errno(path, "open", errno, reason);
            // The temporary file was refused by the folder, not by the file.
            if (error == EACCES || error == EPERM)
                return write_in_place(path, contents, backup, reason);
        }
        return fail(path, "open", file.errorString(), reason);
    }
    // Written and synced on the descriptor, so that the reason of a failure
    // is the call's own (QSaveFile also syncs, but does not report a failure).
    if (!write_all(file.handle(), contents.data(), contents.size(), 0))
        return fail_errno(path, "write", errno, reason);
    if (replaces)
        keep_owner_and_mode(file.handle(), old);
    if (fsync(file.handle()) != 0)
        return fail_errno(path, "fsync", errno, reason);
    if (!file.commit())
        return fail(path, "rename", file.errorString(), reason);
    return 0;
}

int copy_to_new_file(const QString &from, const QString &to)
{
    const int from_fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (from_fd < 0)
        return errno;
    struct stat facts
    {};
    int error = 0;
    if (fstat(from_fd, &facts) != 0) {
        error = errno;
    } else {
        const QByteArray name = QFile::encodeName(to);
        const int to_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, facts.st_mode & 0777);
        error = to_fd < 0 ? errno : fill_copy(from_fd, to_fd, name);
    }
    ::close(from_fd);
    return error;
}
