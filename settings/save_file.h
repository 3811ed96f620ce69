#pragma once
// Every save of a whole file goes through here, so that a crash, a full disc
// or a failed write never leaves a cut file in place of the old one, and the
// file stays what it was: its owner, group, mode and other names.
#include <QString>
#include <QStringList>

#include <string>

// Replaces the file at `path` with `contents`: writes a temporary file in
// the same folder, flushes it to the disc (fsync) and renames it over the
// target. The new file keeps the old one's owner, group and mode; a
// set-user-id or set-group-id bit only with the owner or the group it was
// given for. 0 on success; -1 when any step fails,
// in which case the old file stays as it was, no temporary file is left, the
// debug trace names the call that failed and why, and `reason` (when given)
// receives the system's reason ("No space left on device").
//
// A file of more than one name (hard links), a file whose owner and group a
// new file could not be given (another user's, for a saver who is not root),
// and an existing file that the user may write in a folder that takes no new
// file or refuses the rename over it (a sticky folder), are written in
// place: the same file, which every name keeps seeing, with its owner and
// group. Room for the whole new contents is claimed first (or, where the file
// system claims none, the free room is checked before the first old byte is
// overwritten), so a full disc fails before; a whole copy of the old bytes is
// synced to the disc in $XDG_STATE_HOME/<program>/ (default
// ~/.local/state/<program>/), so that a save killed part way leaves the old
// bytes whole in one of the two files. The copy is removed when the save
// succeeds; a save that fails after the first byte was written names it in
// `reason`. A save in place for which no copy can be made (no folder for it:
// neither XDG_STATE_HOME nor HOME is set) fails unwritten.
//
// A named pipe or a character device is written to, never replaced; a save
// to a block device or a socket is refused with its kind named.
int save_file(const QString &path, const std::string &contents, QString *reason = nullptr);

// As save_file, for a caller that has just made `backup`, a whole copy of
// the file's present bytes synced to the disc: a save in
// place keeps the old bytes there and makes no copy of its own.
int save_file_after_backup(const QString &path, const std::string &contents, const QString &backup,
                           QString *reason = nullptr);

// The copies of the file at `path` that saves in place kept in the state
// folder and did not remove: a save that failed, or was killed, left them.
QStringList older_copies_of(const QString &path);

// Copies every byte of the file open as `from` into the one open as `to`,
// both from offset 0; false with errno set when a read or a write fails.
bool copy_file_bytes(int from, int to);
