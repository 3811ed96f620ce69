#include "editor/text/dax_backup.h"

#include "settings/open_for_writing.h"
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
// (where given) as far as the saver may give it, so that its later sessions
// find it their own.
int open_folder_below(int parent, const QByteArray &entry, const QString &shown, const struct stat *file, QString *why)
{
    const auto open_it = [&] {
        return ::openat(parent, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    int fd = open_it();
    if (fd < 0 && errno == ENOENT) {
        // Another program may make the folder before this one does: then
        // it is opened as found, and keeps its owner.
        race_point("folder");
        const bool made = ::mkdirat(parent, entry.constData(), 0777) == 0;
        if (!made && errno != EEXIST) {
            *why = system_reason(shown, errno);
            return -1;
        }
        fd = open_it();
        if (made && fd >= 0 && file)
            give_owner_and_group(fd, *file);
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

// Gives the copy open as `fd` the owner and group of the file open as
// `source` (`file`) as far as the saver may, its extended attributes, and
// its permission bits: no set-id bits, and none for the saver's group, whose
// members may not be the file's readers. Without the attributes (its access
// list may deny whom its bits let read) the copy is for its owner alone.
void take_owner_and_mode(int fd, int source, const struct stat &file)
{
    mode_t mode = file.st_mode & (give_owner_and_group(fd, file) ? 0777 : 0707);
    if (!copy_extended_attributes(source, fd))
        mode &= 0700;
    // A copy that keeps the mode it was made with (0600) shows no one more.
    fchmod(fd, mode);
}

// Whether the folder open as `fd` may lead a backup of root's: it belongs
// to root or the saver, and no one else may put files in it but where it
// is sticky (as the shared temporary folder); else the reason in `why`.
bool trusted_folder(int fd, const QString &shown, QString *why)
{
    struct stat facts
    {};
    if (fstat(fd, &facts) != 0) {
        *why = system_reason(shown, errno);
        return false;
    }
    if (facts.st_uid != 0 && facts.st_uid != geteuid()) {
        *why = shown + " belongs to another user";
        return false;
    }
    if ((facts.st_mode & (S_IWGRP | S_IWOTH)) && !(facts.st_mode & S_ISVTX)) {
        *why = shown + " may be written by other users";
        return false;
    }
    return true;
}

// Opens the absolute folder `folder` from the root, one folder at a time,
// without following a link; missing folders are made, for the saver. Each
// folder on the way must be trusted. Its descriptor, or -1 with the reason
// in `why`.
int open_absolute_folder(const QString &folder, QString *why)
{
    Descriptor place(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QString shown = QStringLiteral("/");
    if (!place.valid() || !trusted_folder(place.fd(), shown, why)) {
        if (!place.valid())
            *why = system_reason(shown, errno);
        return -1;
    }
    for (const QString &part : QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        shown = QDir::cleanPath(shown + QLatin1Char('/') + part);
        const int fd = open_folder_below(place.fd(), QFile::encodeName(part), shown, nullptr, why);
        if (fd < 0)
            return -1;
        place.reset(fd);
        if (!trusted_folder(place.fd(), shown, why))
            return -1;
    }
    return place.release();
}

// The partial names tried where the usual one is taken.
constexpr int kMostPartialNames = 100;

// `count` letters and digits, drawn anew at each call.
QByteArray random_letters(int count)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray letters;
    for (int i = 0; i < count; ++i)
        letters += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return letters;
}

} // namespace

QString dax_make_backup(const SaveTarget &target, const QString &folder, const QString &name, QString *why)
{
    const struct stat &facts = target.facts;
    if (!target.exists || !S_ISREG(facts.st_mode)) {
        *why = target.path + " is not a regular file";
        return QString();
    }
    if (!target.file.valid()) {
        *why = system_reason(target.path, EACCES);
        return QString();
    }
    const int source = target.file.fd();
    race_point("backup");

    // The folder the save opened, or an absolute backup folder walked from
    // the root; what lies below it is walked one folder at a time.
    QString shown = target.folder_path;
    Descriptor place;
    if (QDir::isAbsolutePath(folder)) {
        shown = QDir::cleanPath(folder);
        place.reset(open_absolute_folder(shown, why));
    } else {
        place.reset(::fcntl(target.folder.fd(), F_DUPFD_CLOEXEC, 0));
        if (!place.valid())
            *why = system_reason(shown, errno);
        for (const QString &part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (!place.valid() || part == QLatin1String("."))
                continue;
            shown += QLatin1Char('/') + part;
            place.reset(open_folder_below(place.fd(), QFile::encodeName(part), shown, &facts, why));
            if (place.valid() && !owned_by_saver_or(place.fd(), facts.st_uid, shown, why))
                place.reset(-1);
        }
    }
    if (!place.valid())
        return QString();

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

    // The copy is made under a partial name and renamed over the backup's,
    // so that the name holds a whole backup at any moment. A partial copy
    // that a killed backup left (a regular file of the saver's or of the
    // file's owner) is removed. Whatever else holds the name stays (another
    // user's link or file in a shared sticky folder among them): the copy
    // then takes a partial name of its own beside it, made anew.
    QByteArray temporary = "." + entry + ".partial";
    struct stat left
    {};
    if (::fstatat(place.fd(), temporary.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(left.st_mode) &&
        (left.st_uid == geteuid() || left.st_uid == facts.st_uid))
        ::unlinkat(place.fd(), temporary.constData(), 0);
    // A new file in the folder held open: whatever stands under the name
    // (a link among them) fails the open rather than being opened.
    Descriptor copy(open_for_writing_in(place.fd(), temporary, WriteOpen::CreateNew, nullptr, 0600));
    for (int tries = 0; !copy.valid() && errno == EEXIST && tries < kMostPartialNames; ++tries) {
        temporary = "." + entry + "." + random_letters(6) + ".partial";
        copy.reset(open_for_writing_in(place.fd(), temporary, WriteOpen::CreateNew, nullptr, 0600));
    }
    if (!copy.valid()) {
        *why = system_reason(shown + QLatin1Char('/') + QFile::decodeName(temporary), errno);
        return QString();
    }
    int error = copy_file_bytes(source, copy.fd()) ? 0 : errno;
    if (error == 0) {
        take_owner_and_mode(copy.fd(), source, facts);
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
