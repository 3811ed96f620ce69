#include "settings/save_file.h"

#include "settings/debug_trace.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail(const QString &path, const char *call, const QString &why, QString *reason)
{
    debug_trace("save_file: %s of \"%s\" failed: %s", call, qUtf8Printable(path), qUtf8Printable(why));
    if (reason)
        *reason = why;
    return -1;
}

int fail_errno(const QString &path, const char *call, int error, QString *reason)
{
    return fail(path, call, QString::fromLocal8Bit(std::strerror(error)), reason);
}

// Writes every byte to the descriptor from offset 0; false with errno set
// when one fails.
bool write_all(int fd, const std::string &contents)
{
    for (size_t done = 0; done < contents.size();) {
        const ssize_t n = ::pwrite(fd, contents.data() + done, contents.size() - done, off_t(done));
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

// The file written over where it stands: its owner, mode and links stay.
int write_in_place(const QString &path, const std::string &contents, QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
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
    if (off_t(contents.size()) > facts.st_size) {
        // Claimed before anything is overwritten: a full disc, or a size
        // over the user's limit, fails here and leaves the old bytes.
        const int error = posix_fallocate(fd, 0, off_t(contents.size()));
        if (error != 0 && error != EOPNOTSUPP && error != EINVAL)
            return done(fail_errno(path, "fallocate", error, reason));
    }
    if (!write_all(fd, contents))
        return done(fail_errno(path, "write", errno, reason));
    if (ftruncate(fd, off_t(contents.size())) != 0)
        return done(fail_errno(path, "ftruncate", errno, reason));
    if (fsync(fd) != 0)
        return done(fail_errno(path, "fsync", errno, reason));
    if (::close(fd) != 0)
        return fail_errno(path, "close", errno, reason);
    return 0;
}

} // namespace

int save_file(const QString &path, const std::string &contents, QString *reason)
{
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
                return write_in_place(path, contents, reason);
        }
        return fail(path, "open", file.errorString(), reason);
    }
    // Written and synced on the descriptor, so that the reason of a failure
    // is the call's own (QSaveFile also syncs, but does not report a failure).
    if (!write_all(file.handle(), contents))
        return fail_errno(path, "write", errno, reason);
    if (fsync(file.handle()) != 0)
        return fail_errno(path, "fsync", errno, reason);
    if (!file.commit())
        return fail(path, "rename", file.errorString(), reason);
    return 0;
}
