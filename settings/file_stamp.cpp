#include "settings/file_stamp.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>
#include <time.h>

namespace {

// A write of the same size may share the file's time while the clock has not
// passed that time by the coarsest time step of a file system (FAT's two
// seconds); one more second allows for a file server's clock a little apart.
constexpr int64_t kSharedTimeNs = 3'000'000'000;

int64_t modified_ns(const struct stat &facts)
{
    return int64_t(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec;
}

bool a_write_may_share_its_time(int64_t modified)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec - modified < kSharedTimeNs;
}

// The hash of the file's bytes; empty when it cannot be read.
QByteArray hash_of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5); // to tell changes apart, not against an attacker
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result();
}

} // namespace

FileStamp FileStamp::of(const QString &path)
{
    FileStamp stamp;
    struct stat facts;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return stamp;
    stamp.m_size = int64_t(facts.st_size);
    stamp.m_modified_ns = modified_ns(facts);
    stamp.m_device = uint64_t(facts.st_dev);
    stamp.m_inode = uint64_t(facts.st_ino);
    if (S_ISREG(facts.st_mode) && a_write_may_share_its_time(stamp.m_modified_ns))
        stamp.m_hash = hash_of(path);
    return stamp;
}

bool FileStamp::changed_in(const QString &path) const
{
    struct stat facts;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return false;
    if (m_size != int64_t(facts.st_size) || m_modified_ns != modified_ns(facts) ||
        m_device != uint64_t(facts.st_dev) || m_inode != uint64_t(facts.st_ino))
        return true;
    if (m_hash.isEmpty())
        return false;
    const QByteArray now = hash_of(path);
    return !now.isEmpty() && now != m_hash;
}
