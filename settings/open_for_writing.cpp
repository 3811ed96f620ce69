#include "settings/open_for_writing.h"

#include "settings/debug_trace.h"
#include "settings/file_descriptor.h"
#include "settings/link_rule.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail(const QString &path, int error, QString why, QString *reason)
{
    if (why.isEmpty())
        why = QString::fromLocal8Bit(std::strerror(error));
    debug_trace("open_for_writing: \"%s\": %s", qUtf8Printable(path), qUtf8Printable(why));
    if (reason)
        *reason = why;
    errno = error;
    return -1;
}

// What a file that is neither a regular file, a named pipe nor a character
// device is, for the reason of an open that refuses it.
QString refused_kind(mode_t mode)
{
    const char *kind = S_ISDIR(mode) ? "a folder" : S_ISBLK(mode) ? "a block device" : S_ISSOCK(mode) ? "a socket"
                                                                                                      : "no file";
    return QStringLiteral("The file is %1: it is not written").arg(QLatin1String(kind));
}

// A name swapped at each of so many looks is given up on.
constexpr int kMostLooks = 100;

// Opens `entry` of the folder open as `folder` (shown as `path` in
// messages) as open_for_writing() says.
int open_in_folder(int folder, const QByteArray &entry, const QString &path, WriteOpen how, QString *reason,
                   mode_t mode, bool read_too)
{
    QString why;
    const int access = (how == WriteOpen::Update || read_too ? O_RDWR : O_WRONLY) |
        (how == WriteOpen::Append ? O_APPEND : 0) | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    for (int look = 0; look < kMostLooks; ++look) {
        // The name as it is now; a link followed under the rule to the name
        // it ends in, which is then opened without following one. The links
        // are judged again by the file the write will use: another file may
        // be put where they lead after they were followed.
        Descriptor place;
        QByteArray name = entry;
        LinkChain chain;
        struct stat facts
        {};
        bool exists = ::fstatat(folder, entry.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return fail(path, errno, QString(), reason);
        if (exists && S_ISLNK(facts.st_mode)) {
            if (how == WriteOpen::CreateNew)
                return fail(path, EEXIST, QString(), reason);
            if (const int error = follow_link(folder, entry, place, name, &why, &chain))
                return fail(path, error, why, reason);
            race_point("followed");
            exists = ::fstatat(place.fd(), name.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0;
            if (!exists && errno != ENOENT)
                return fail(path, errno, QString(), reason);
        } else {
            place.reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        }
        race_point("open");
        if (!exists) {
            if (how == WriteOpen::Update)
                return fail(path, ENOENT, QString(), reason);
            // A file made here is the program's own: the links must be
            // ones that may lead to a new file.
            if (const int error = chain.judge(nullptr, &why))
                return fail(path, error, why, reason);
            const int made = ::openat(place.fd(), name.constData(), access | O_CREAT | O_EXCL, mode);
            if (made >= 0)
                return made;
            // Another program took the name meanwhile: it is looked at again.
            if (errno == EEXIST && how != WriteOpen::CreateNew)
                continue;
            return fail(path, errno, QString(), reason);
        }
        if (how == WriteOpen::CreateNew)
            return fail(path, EEXIST, QString(), reason);
        if (!S_ISREG(facts.st_mode) && !S_ISFIFO(facts.st_mode) && !S_ISCHR(facts.st_mode))
            return fail(path, S_ISDIR(facts.st_mode) ? EISDIR : EINVAL, refused_kind(facts.st_mode), reason);
        // The links are judged by the file under the last name as it is
        // now, before it is opened (no device they may not lead to is
        // opened); the descriptor is then held to that same file.
        if (const int error = chain.judge(&facts, &why))
            return fail(path, error, why, reason);
        // Not blocked by a pipe that no program reads.
        Descriptor file(::openat(place.fd(), name.constData(), access | O_NONBLOCK));
        if (!file.valid() && (errno == ELOOP || errno == ENOENT))
            continue;
        if (!file.valid() && errno == ENXIO && S_ISFIFO(facts.st_mode))
            return fail(path, ENXIO, QStringLiteral("No program reads the named pipe"), reason);
        struct stat now
        {};
        if (!file.valid() || fstat(file.fd(), &now) != 0)
            return fail(path, errno, QString(), reason);
        // Another file put under the name since the look: looked at again.
        // The same file keeps the owner and kind it was judged by (only root
        // gives a file away), so no byte is cut (a Replace) before the file
        // the descriptor holds has been judged.
        if (now.st_dev != facts.st_dev || now.st_ino != facts.st_ino)
            continue;
        const int flags = ::fcntl(file.fd(), F_GETFL);
        if (flags < 0 || ::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail(path, errno, QString(), reason);
        if (how == WriteOpen::Replace && S_ISREG(now.st_mode) && ::ftruncate(file.fd(), 0) != 0)
            return fail(path, errno, QString(), reason);
        return file.release();
    }
    return fail(path, EAGAIN, QStringLiteral("The name changed at each look"), reason);
}

} // namespace

int open_for_writing(const QString &path, WriteOpen how, QString *reason, mode_t mode, bool read_too)
{
    Descriptor folder;
    QByteArray entry;
    QString why;
    if (const int error = open_folder_of(AT_FDCWD, QFile::encodeName(path), folder, entry, &why))
        return fail(path, error, why, reason);
    return open_in_folder(folder.fd(), entry, path, how, reason, mode, read_too);
}

int open_for_writing_in(int folder, const QByteArray &entry, WriteOpen how, QString *reason, mode_t mode,
                        bool read_too)
{
    const QString path = path_of_descriptor(folder) + QLatin1Char('/') + QFile::decodeName(entry);
    return open_in_folder(folder, entry, path, how, reason, mode, read_too);
}

std::FILE *open_stream(const QString &path, const char *mode, QString *reason)
{
    const QByteArray how(mode ? mode : "");
    const bool plus = how.contains('+');
    if (how.startsWith('r') && !plus)
        return std::fopen(QFile::encodeName(path).constData(), mode);
    if (!how.startsWith('a') && !how.startsWith('r') && !how.startsWith('w')) {
        errno = EINVAL;
        return nullptr;
    }
    const WriteOpen open = how.startsWith('a') ? WriteOpen::Append
        : how.startsWith('r')                  ? WriteOpen::Update
        : how.contains('x')                    ? WriteOpen::CreateNew
                                               : WriteOpen::Replace;
    const int fd = open_for_writing(path, open, reason, 0666, plus);
    if (fd < 0)
        return nullptr;
    QByteArray stream_mode = how;
    stream_mode.replace("x", "");
    std::FILE *stream = ::fdopen(fd, stream_mode.constData());
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}
