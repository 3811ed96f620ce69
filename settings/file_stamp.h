#pragma once
// What a program remembers of a file it read or wrote, to learn before it
// writes the file again whether another program wrote it meanwhile.
#include <QByteArray>
#include <QString>

#include <cstdint>

class FileStamp
{
public:
    // The file at `path` as it is now; the stamp of no file when there is none.
    static FileStamp of(const QString &path);

    bool exists() const { return m_size >= 0; }
    // Whether the file at `path` now differs from the file this stamp was
    // taken of: it exists and its size, modification time or identity
    // changed, or, where those are the same, its bytes. A file that is gone
    // holds nothing a write could lose.
    bool changed_in(const QString &path) const;

private:
    int64_t m_size = -1;
    // A safe save (a new file renamed over the old one) shows as a new file
    // number; a write in place as a new time, but for a write of the same
    // size within the file system's time step (a second on ext2 and ext3,
    // two on FAT, a few milliseconds on others).
    int64_t m_modified_ns = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    // A hash of the bytes, taken only while a write within the same time
    // step could still follow (empty once the file's time lies further back).
    QByteArray m_hash;
};
