#include "editor/text/dax_backup.h"

#include "settings/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file descriptor, closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes it: 0, or the errno of the close.
    int close()
    {
        const int result = ::close(m_fd) == 0 ? 0 : errno;
        m_fd = -1;
        return result;
    }
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString system_reason(const QString &path, int error)
{
    return path + ": " + QString::fromLocal8Bit(std::strerror(error));
}

// Gives the file or folder open as `fd` the owner and group of `file` as far
// as the saver may (root both, a member of the group that group): whether it
// has the group.
bool give_owner_and_group(int fd, const struct stat &file)
{
    return fchown(fd, file.st_uid, file.st_gid) == 0 || fchown(fd, uid_t(-1), file.st_gid) == 0;
}

// Opens the folder `entry` of the folder open as `parent` without following
// a link: its descriptor, or -1 with the reason in `why` (`shown` names the
// folder). One that is missing is made, and belongs to the owner of `file`
// as far as the saver may give it, so that its later sessions find it their own.
int open_folder_below(int parent, const QByteArray &entry, const QString &shown, const struct stat &file, QString *why)
{
    const auto open_it = [&] {
        return ::openat(parent, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    int fd = open_it();
    if (fd < 0 && errno == ENOENT) {
        const bool made = ::mkdirat(parent, entry.constData(), 0777) == 0;
        if (!made && errno != EEXIST) {
            *why = system_reason(shown, errno);
            return -1;
        }
        fd = open_it();
        if (made && fd >= 0)
            give_owner_and_group(fd, file);
    }
    if (fd >= 0)
        return fd;
    const int error = errno;
    struct stat facts
    {};
    if (::fstatat(parent, entry.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(facts.st_mode))
        *why = shown + " is a symbolic link";
    else
        *why = system_reason(shown, error);
    return -1;
}

// Whether the folder open as `fd` belongs to the saver or to `file_owner`;
// else the reason in `why`.
bool owned_by_saver_or(int fd, uid_t file_owner, const QString &shown, QString *why)
{
    struct stat facts
    {};
    if (fstat(fd, &facts) != 0) {
        *why = system_reason(shown, errno);
        return false;
    }
    if (facts.st_uid == geteuid() || facts.st_uid == file_owner)
        return true;
    *why = shown + " belongs to another user";
    return false;
}

// Gives the copy open as `fd` the owner and group of the file as far as the
// saver may, and the file's permission bits: no set-id bits, and none for
// the saver's group, whose members may not be the file's readers.
void take_owner_and_mode(int fd, const struct stat &file)
{
    const mode_t mode = file.st_mode & (give_owner_and_group(fd, file) ? 0777 : 0707);
    // A copy that keeps the mode it was made with (0600) shows no one more.
    fchmod(fd, mode);
}

} // namespace

QString dax_make_backup(const QString &file, const QString &folder, const QString &name, QString *why)
{
    const Descriptor source(::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat facts
    {};
    if (!source.valid() || fstat(source.fd(), &facts) != 0) {
        *why = system_reason(file, errno);
        return QString();
    }
    if (!S_ISREG(facts.st_mode)) {
        *why = file + " is not a regular file";
        return QString();
    }

    // The path the user named (the file's folder, or an absolute backup
    // folder) is taken as it stands; what lies below it is walked one folder
    // at a time.
    QString shown = QFileInfo(file).absolutePath();
    QStringList below = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (QDir::isAbsolutePath(folder)) {
        shown = QDir::cleanPath(folder);
        QDir().mkpath(shown);
        below.clear();
    }
    Descriptor place(::open(QFile::encodeName(shown).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place.valid()) {
        *why = system_reason(shown, errno);
        return QString();
    }
    if (QDir::isAbsolutePath(folder) && !owned_by_saver_or(place.fd(), facts.st_uid, shown, why))
        return QString();
    for (const QString &part : below) {
        if (part == QLatin1String("."))
            continue;
        shown += QLatin1Char('/') + part;
        const int fd = open_folder_below(place.fd(), QFile::encodeName(part), shown, facts, why);
        if (fd < 0)
            return QString();
        place.reset(fd);
        if (!owned_by_saver_or(place.fd(), facts.st_uid, shown, why))
            return QString();
    }

    const QByteArray entry = QFile::encodeName(name);
    const QString backup = shown + QLatin1Char('/') + name;
    struct stat old
    {};
    if (::fstatat(place.fd(), entry.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        const char *refusal = S_ISLNK(old.st_mode)                     ? " is a symbolic link"
            : !S_ISREG(old.st_mode)                                    ? " is not a regular file"
            : old.st_dev == facts.st_dev && old.st_ino == facts.st_ino ? " is the file itself"
                                                                       : nullptr;
        if (refusal) {
            *why = backup + QLatin1String(refusal);
            return QString();
        }
    } else if (errno != ENOENT) {
        *why = system_reason(backup, errno);
        return QString();
    }

    // The copy is made under a new name and renamed over the backup's, so
    // that the name holds a whole backup at any moment.
    Descriptor copy;
    QByteArray temporary;
    for (int attempt = 0; attempt < 100 && !copy.valid(); ++attempt) {
        temporary = "." + entry + "." + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        copy.reset(
            ::openat(place.fd(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!copy.valid() && errno != EEXIST)
            break;
    }
    if (!copy.valid()) {
        *why = system_reason(backup, errno);
        return QString();
    }
    int error = copy_file_bytes(source.fd(), copy.fd()) ? 0 : errno;
    if (error == 0) {
        take_owner_and_mode(copy.fd(), facts);
        if (fsync(copy.fd()) != 0)
            error = errno;
    }
    if (const int closed = copy.close(); error == 0)
        error = closed;
    if (error == 0 && ::renameat(place.fd(), temporary.constData(), place.fd(), entry.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(place.fd(), temporary.constData(), 0);
        *why = system_reason(backup, error);
        return QString();
    }
    if (fsync(place.fd()) != 0) {
        *why = system_reason(shown, errno);
        return QString();
    }
    return backup;
}
