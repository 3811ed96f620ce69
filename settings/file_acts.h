#pragma once
// The acts on a file other than a write: the removal of a file the program
// made, and a change of a file's permission bits. Each acts on the very file
// the program means, held by descriptor, and not on whatever the name leads
// to by then: another user who swaps a folder or a name meanwhile cannot
// turn the act on a file of someone else's. Names are reached under the one
// link rule (settings/link_rule.h).
#include "settings/file_descriptor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>

class FileStamp;

// A file the program makes and may remove again (a log that stayed empty):
// the folder its name is in, held open from before the file was opened, its
// name there, and which file it is.
class MadeFile
{
public:
    // Holds the folder of the last part of `path`, the folders on the way
    // reached under the link rule, and forgets the file taken before. 0, or
    // the errno with its reason in `why`.
    int hold_folder_of(const QString &path, QString *why = nullptr);
    // Takes the file open as `fd` as the one made under the name.
    void take_file(int fd);
    // Whether a file was taken since the folder was held.
    bool holds_file() const { return m_taken; }
    // Removes the name from the held folder, while it still is the file
    // taken or a link that leads to it under the link rule. False where it
    // is another file by then, or the removal failed: the name stays, and
    // `why` says which name and why.
    bool remove(QString *why);
    void forget();

private:
    Descriptor m_folder;
    QByteArray m_entry;
    QString m_path; // for messages
    bool m_taken = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// Removes the name `path` (a link itself, never what it leads to; an empty
// folder as remove() does), the
// folders on the way reached under the link rule: another user's link there
// cannot lead the removal into a folder of someone else's. 0, or the errno
// (ENOENT where there is no such name) with its reason in `why`.
int remove_name(const QString &path, QString *why = nullptr);

// Changes the permission bits of the file at `path` to what `change` makes
// of them, acting only on the file `expected` was taken of (the file a text
// was read from), reached under the link rule: a name that leads to another
// file by then (another user's link swapped in, another file renamed over
// it) is refused. True, or false with the name and the reason in `why`.
bool change_permissions(const QString &path, const FileStamp &expected, const std::function<mode_t(mode_t)> &change,
                        QString *why);
