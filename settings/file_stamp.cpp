#include "settings/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

FileStamp FileStamp::of(const QString &path)
{
    FileStamp stamp;
    struct stat facts;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return stamp;
    stamp.m_size = int64_t(facts.st_size);
    stamp.m_modified_ns = int64_t(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
    stamp.m_device = uint64_t(facts.st_dev);
    stamp.m_inode = uint64_t(facts.st_ino);
    return stamp;
}

bool FileStamp::changed_in(const FileStamp &now) const
{
    return now.exists() && now != *this;
}

bool FileStamp::operator==(const FileStamp &other) const
{
    return m_size == other.m_size && m_modified_ns == other.m_modified_ns && m_device == other.m_device &&
        m_inode == other.m_inode;
}
