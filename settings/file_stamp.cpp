#include "settings/file_stamp.h"

#include "settings/file_descriptor.h"
#include "settings/link_rule.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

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

// The hash of the bytes of the regular file open as `fd`; empty when they
// cannot be read.
QByteArray hash_of(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Md5); // to tell changes apart, not against an attacker
    std::vector<char> chunk(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QByteArray();
        if (n == 0)
            return hash.result();
        hash.addData(chunk.data(), int(n));
        at += n;
    }
}

} // namespace

FileStamp FileStamp::of_open(int fd, bool name_is_link, int folder)
{
    return from(fd, name_is_link, true, folder);
}

FileStamp FileStamp::from(int fd, bool name_is_link, bool hash, int folder)
{
    FileStamp stamp;
    struct stat folder_facts;
    if (folder >= 0 && fstat(folder, &folder_facts) == 0) {
        stamp.m_folder_known = true;
        stamp.m_folder_device = uint64_t(folder_facts.st_dev);
        stamp.m_folder_inode = uint64_t(folder_facts.st_ino);
    }
    struct stat facts;
    if (fd < 0 || fstat(fd, &facts) != 0)
        return stamp;
    stamp.m_size = int64_t(facts.st_size);
    stamp.m_modified_ns = modified_ns(facts);
    stamp.m_device = uint64_t(facts.st_dev);
    stamp.m_inode = uint64_t(facts.st_ino);
    stamp.m_name_is_link = name_is_link;
    if (hash && S_ISREG(facts.st_mode) && a_write_may_share_its_time(stamp.m_modified_ns))
        stamp.m_hash = hash_of(fd);
    return stamp;
}

FileStamp FileStamp::look(const QString &path, bool hash)
{
    if (path.isEmpty())
        return FileStamp();
    const QByteArray name = QFile::encodeName(path);
    const Descriptor folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat name_facts
    {};
    if (::lstat(name.constData(), &name_facts) != 0) {
        // No file: the folder it would be made in is remembered.
        return from(-1, false, false, folder.fd());
    }
    const bool link = S_ISLNK(name_facts.st_mode);
    race_point("stamp");
    // The name is looked at as it was seen, a link followed only where it
    // was one (which the stamp remembers), and without opening what it
    // names: a device is never opened, a pipe never waited for. Only a
    // regular file is opened, through the descriptor that looked at it, to
    // read its bytes.
    const Descriptor place(::open(name.constData(), O_PATH | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
    struct stat facts
    {};
    const bool found = place.valid() && fstat(place.fd(), &facts) == 0;
    const bool regular = found && S_ISREG(facts.st_mode);
    const Descriptor readable(
        regular ? ::open(("/proc/self/fd/" + QByteArray::number(place.fd())).constData(),
                         O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                : -1);
    // A file the program may not read still shows its facts.
    FileStamp stamp = readable.valid() ? from(readable.fd(), link, hash, folder.fd())
                                       : from(place.fd(), link, false, folder.fd());
    if (link) {
        stamp.m_name_is_link = true;
        stamp.m_link_device = uint64_t(name_facts.st_dev);
        stamp.m_link_inode = uint64_t(name_facts.st_ino);
        stamp.m_link_trusted = link_may_lead_to(name_facts, found ? &facts : nullptr);
        char text[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), text, sizeof text);
        if (length > 0 && size_t(length) < sizeof text)
            stamp.m_link_text = QByteArray(text, int(length));
    }
    return stamp;
}

FileStamp FileStamp::accepting(const FileStamp &seen) const
{
    FileStamp accepted = seen;
    // A link put in the place of a file that was read is another's deed; a
    // link found under a name that held no file read (a name the text took)
    // is the user's own where the link rule trusts it.
    accepted.m_replaces_link = !m_name_is_link && seen.m_name_is_link && (exists() || !seen.m_link_trusted);
    return accepted;
}

FileStamp FileStamp::of(const QString &path)
{
    return look(path, true);
}

bool FileStamp::changed_in(const QString &path, FileStamp *now) const
{
    const FileStamp current = look(path, !m_hash.isEmpty());
    if (now)
        *now = current;
    return differs(current);
}

bool FileStamp::changed_open(int fd) const
{
    return differs(from(fd, m_name_is_link, !m_hash.isEmpty(), -1));
}

bool FileStamp::differs(const FileStamp &current) const
{
    if (!current.exists())
        return false;
    if (m_size != current.m_size || m_modified_ns != current.m_modified_ns || m_device != current.m_device ||
        m_inode != current.m_inode || m_name_is_link != current.m_name_is_link)
        return true;
    return !m_hash.isEmpty() && !current.m_hash.isEmpty() && current.m_hash != m_hash;
}
