#pragma once
// Every file the program keeps open to write into (a log, an export written
// piece by piece, a lock file) is opened here, and every whole file it saves
// goes through save_file beside it: both reach the file under the one link
// rule (settings/link_rule.h), so that another user's link never leads the
// program's bytes into a file of someone else's, nor opens a device.
#include <QByteArray>
#include <QString>

#include <cstdio>
#include <sys/types.h>

enum class WriteOpen
{
    Replace,   // made, or emptied where it exists
    Append,    // made, or written at its end
    CreateNew, // made; a name that exists fails with EEXIST
    Keep,      // made, or kept as it is (a lock file)
    Update,    // an existing file, read and written where it stands
};

// Opens the file at `path` for writing as `how` says: its descriptor
// (close-on-exec; for reading too with Update or `read_too`), or -1 with
// errno set and the reason in `reason`. A new file gets `mode` less the
// umask. A named pipe or
// a character device is opened to be written to (a pipe no program reads
// fails at once: "No program reads the named pipe"); a folder, a socket and
// a block device are refused with their kind named.
int open_for_writing(const QString &path, WriteOpen how, QString *reason = nullptr, mode_t mode = 0666,
                     bool read_too = false);

// The same for the name `entry` in the folder open as `folder` (a save's
// folder, held by descriptor): a link there is followed under the rule as
// above, and with CreateNew never, as no name that exists is opened.
int open_for_writing_in(int folder, const QByteArray &entry, WriteOpen how, QString *reason = nullptr,
                        mode_t mode = 0666, bool read_too = false);

// The same as a stream, `mode` as fopen() reads it ("w", "ab", "r+", "wx",
// ...); a mode that only reads ("r", "rb") opens the file as fopen() does.
// Null with errno set where it fails.
std::FILE *open_stream(const QString &path, const char *mode, QString *reason = nullptr);
