#include "settings/file_lock.h"

#include "settings/open_for_writing.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each try that finds its lock file removed follows a writer that took the
// lock and was done; so many in a row mean something else removes it.
constexpr int kMostTries = 1000;

} // namespace

FileLock::FileLock(const QString &path, LockFile lock_file)
    : m_path(path + QStringLiteral(".lock")), m_lock_file(lock_file)
{
    const QByteArray name = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < kMostTries; ++attempt) {
        QString why;
        Descriptor lock(open_for_writing(m_path, WriteOpen::Keep, &why, 0600, true));
        if (!lock.valid()) {
            m_error = m_path + QStringLiteral(": ") + why;
            return;
        }
        int locked;
        while ((locked = flock(lock.fd(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            m_error = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        struct stat held
        {}, named{};
        if (fstat(lock.fd(), &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            m_lock = std::move(lock);
            return;
        }
    }
    m_error = m_path + QStringLiteral(": it was removed at each try to lock it");
}

FileLock::~FileLock()
{
    if (!m_lock.valid())
        return;
    // Removed while it is held: no other writer holds it then.
    if (m_lock_file == LockFile::Remove)
        ::unlink(QFile::encodeName(m_path).constData());
    // The descriptor closes after, which drops the lock.
}
