#include "settings/file_acts.h"

#include "settings/file_stamp.h"
#include "settings/link_rule.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The reason of a failed step: the link rule's words where it refused, else
// the system's.
QString reason_of(int error, const QString &rule)
{
    return rule.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : rule;
}

} // namespace

int MadeFile::hold_folder_of(const QString &path, QString *why)
{
    forget();
    m_path = path;
    QString rule;
    const int error = open_folder_of(AT_FDCWD, QFile::encodeName(path), m_folder, m_entry, &rule);
    if (error && why)
        *why = reason_of(error, rule);
    return error;
}

void MadeFile::take_file(int fd)
{
    struct stat facts
    {};
    m_taken = fstat(fd, &facts) == 0;
    m_device = facts.st_dev;
    m_inode = facts.st_ino;
}

void MadeFile::forget()
{
    m_folder.reset(-1);
    m_entry.clear();
    m_path.clear();
    m_taken = false;
}

bool MadeFile::remove(QString *why)
{
    const auto kept = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_folder.valid())
        return kept(QStringLiteral("its folder could not be held when it was made"));
    // A link is a file of its own: it never has the file's number.
    const auto made = [this](const struct stat &facts) { return facts.st_dev == m_device && facts.st_ino == m_inode; };
    struct stat name
    {};
    if (::fstatat(m_folder.fd(), m_entry.constData(), &name, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true; // another program removed it: nothing is left to remove
        return kept(reason_of(errno, QString()));
    }
    bool same = made(name);
    if (!same && S_ISLNK(name.st_mode)) {
        // The name the log was given may be a link to the file it wrote:
        // then the link goes, as long as it is still the one that leads there.
        Descriptor place;
        QByteArray target;
        QString rule;
        if (const int error = follow_link(m_folder.fd(), m_entry, place, target, &rule))
            return kept(reason_of(error, rule));
        struct stat facts
        {
        }, again{};
        same = ::fstatat(place.fd(), target.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && made(facts) &&
            ::fstatat(m_folder.fd(), m_entry.constData(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
            again.st_dev == name.st_dev && again.st_ino == name.st_ino;
    }
    if (!same)
        return kept(QStringLiteral("the name no longer is the file that was written"));
    // The system removes a name whatever file it is: between the look above
    // and the removal another program could put another file under the
    // name. The folder is held, so only one who may write that very folder
    // could, and only with a file he may move into it (a rename needs the
    // right to write the folder it leaves, and a sticky folder keeps even
    // that to the file's owner): a file he could have removed himself.
    if (::unlinkat(m_folder.fd(), m_entry.constData(), 0) != 0)
        return kept(reason_of(errno, QString()));
    return true;
}

int remove_name(const QString &path, QString *why)
{
    Descriptor folder;
    QByteArray entry;
    QString rule;
    int error = open_folder_of(AT_FDCWD, QFile::encodeName(path), folder, entry, &rule);
    // An empty folder goes too, as remove() takes one.
    if (!error && ::unlinkat(folder.fd(), entry.constData(), 0) != 0 &&
        (errno != EISDIR || ::unlinkat(folder.fd(), entry.constData(), AT_REMOVEDIR) != 0))
        error = errno;
    if (error && why)
        *why = reason_of(error, rule);
    return error;
}

bool change_permissions(const QString &path, const FileStamp &expected, const std::function<mode_t(mode_t)> &change,
                        QString *why)
{
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!expected.exists())
        return refuse(QStringLiteral("the text was not read from it"));
    Descriptor folder, place;
    QByteArray entry, name;
    QString rule;
    if (const int error = open_folder_of(AT_FDCWD, QFile::encodeName(path), folder, entry, &rule))
        return refuse(reason_of(error, rule));
    if (const int error = follow_link(folder.fd(), entry, place, name, &rule))
        return refuse(reason_of(error, rule));
    race_point("permissions");
    // Held as it is now, a link not followed: what is held is what changes.
    const Descriptor file(::openat(place.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat facts
    {};
    if (!file.valid() || fstat(file.fd(), &facts) != 0)
        return refuse(reason_of(errno, QString()));
    if (!expected.same_file(facts))
        return refuse(QStringLiteral("it is no longer the file the text was read from"));
    // A descriptor that only holds a file takes no fchmod; its name in the
    // process's descriptor folder leads to that very file.
    const QByteArray held = "/proc/self/fd/" + QByteArray::number(file.fd());
    if (::chmod(held.constData(), change(facts.st_mode & 07777)) != 0)
        return refuse(reason_of(errno, QString()));
    return true;
}
