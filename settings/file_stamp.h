#pragma once
// What a program remembers of a file it read or wrote, to learn before it
// writes the file again whether another program wrote it meanwhile, and to
// let the save itself act only on that file.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <sys/stat.h>

class FileStamp
{
public:
    // The file at `path` as it is now; the stamp of no file when there is
    // none. The file is looked at through one descriptor that neither waits
    // for a pipe nor follows a link the name was not when looked at.
    static FileStamp of(const QString &path);
    // The file open as `fd` (at any offset: it is read with pread), whose
    // name is a symbolic link when `name_is_link`, in the folder open as
    // `folder` (-1: its folder is not remembered).
    static FileStamp of_open(int fd, bool name_is_link, int folder = -1);

    bool exists() const { return m_size >= 0; }
    // Whether the name was a symbolic link, which a save follows on purpose.
    bool name_is_link() const { return m_name_is_link; }
    // What the link says, where the name was one.
    const QByteArray &link_text() const { return m_link_text; }
    // What the name of a file read as this stamp says has become since, seen
    // as `seen` says: the text of the link put in its place, or empty where
    // it was a link when read or is none now.
    QByteArray link_put_since(const FileStamp &seen) const
    {
        return !m_name_is_link && seen.m_name_is_link ? seen.m_link_text : QByteArray();
    }
    // The stamp that the user's word to overwrite the file seen as `seen`
    // gives a file read as this stamp: `seen`, but where a link was put in
    // the place of the name since the read, one by which a save replaces
    // that link by a file of its own: a link that was not there when the
    // file was read is never followed. Where this stamp is of no file (a
    // name the text took, or one that held nothing), a link that the link
    // rule trusts is the user's own and is written through, as a link the
    // file was read by; another is replaced.
    FileStamp accepting(const FileStamp &seen) const;
    // Whether a save that accepts the name seen as `seen` (accepting) writes
    // through the link there rather than replacing it.
    bool writes_through_link(const FileStamp &seen) const
    {
        return seen.m_name_is_link && !accepting(seen).m_replaces_link;
    }
    // Whether a save replaces the link under the name instead of following it.
    bool replaces_link() const { return m_replaces_link; }
    // Whether `facts` (an lstat) are of the link this stamp saw under the name.
    bool same_link(const struct stat &facts) const
    {
        return m_name_is_link && m_link_device == uint64_t(facts.st_dev) && m_link_inode == uint64_t(facts.st_ino);
    }
    // Whether `facts` (a stat) are of the file this stamp was taken of.
    bool same_file(const struct stat &facts) const
    {
        return exists() && m_device == uint64_t(facts.st_dev) && m_inode == uint64_t(facts.st_ino);
    }
    // Whether `facts` (a stat) are of the folder that held the file, or that
    // would have held it where there was none, where the stamp remembers it.
    bool same_folder(const struct stat &facts) const
    {
        return !m_folder_known ||
            (m_folder_device == uint64_t(facts.st_dev) && m_folder_inode == uint64_t(facts.st_ino));
    }
    // Whether the file at `path` now differs from the file this stamp was
    // taken of: it exists and its size, modification time, identity or the
    // kind of its name changed, or, where those are the same, its bytes. A
    // file that is gone holds nothing a write could lose. `now`, when given,
    // receives the stamp of the file as it was compared.
    bool changed_in(const QString &path, FileStamp *now = nullptr) const;
    // The same for the file open as `fd`, held where the name was looked at:
    // a write in place keeps the file, and shows in its size, time or bytes.
    bool changed_open(int fd) const;

private:
    // Whether `current`, taken of the file now, differs from this stamp.
    bool differs(const FileStamp &current) const;
    // The stamp of the file at `path` or open as `fd`: with the hash of its
    // bytes only where `hash` allows it.
    static FileStamp look(const QString &path, bool hash);
    static FileStamp from(int fd, bool name_is_link, bool hash, int folder);

    int64_t m_size = -1;
    // A safe save (a new file renamed over the old one) shows as a new file
    // number; a write in place as a new time, but for a write of the same
    // size within the file system's time step (a second on ext2 and ext3,
    // two on FAT, a few milliseconds on others).
    int64_t m_modified_ns = 0;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    bool m_name_is_link = false;
    // The link itself, where the name was one.
    QByteArray m_link_text;
    uint64_t m_link_device = 0;
    uint64_t m_link_inode = 0;
    // The link rule follows the link (settings/link_rule.h), as it was seen.
    bool m_link_trusted = false;
    bool m_replaces_link = false;
    // The folder the name was in: a save of a file gone since, or of a new
    // file, must not follow its name into another folder put in its place.
    bool m_folder_known = false;
    uint64_t m_folder_device = 0;
    uint64_t m_folder_inode = 0;
    // A hash of the bytes, taken only while a write within the same time
    // step could still follow (empty once the file's time lies further back).
    QByteArray m_hash;
};
