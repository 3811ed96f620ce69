#pragma once
// What a program remembers of a file it read or wrote, to learn before it
// writes the file again whether another program wrote it meanwhile.
#include <QString>

#include <cstdint>

class FileStamp
{
public:
    // The file at `path` as it is now; the stamp of no file when there is none.
    static FileStamp of(const QString &path);

    bool exists() const { return m_size >= 0; }
    // Whether the file as it is now (`now`) differs from the file this stamp
    // was taken of: it exists and its size, modification time or identity
    // changed. A file that is gone holds nothing a write could lose.
    bool changed_in(const FileStamp &now) const;

    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }

private:
    int64_t m_size = -1;
    // The file system's clock is coarse (a few milliseconds): two writes of
    // the same size may share a time. A safe save (a new file renamed over
    // the old one) still shows as a new file number.
    int64_t m_modified_ns = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
};
