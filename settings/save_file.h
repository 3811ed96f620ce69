#pragma once
// Every save of a whole file goes through here, so that a crash, a full disc
// or a failed write never leaves a cut file in place of the old one, and the
// file stays what it was: its owner, group, mode, access list, extended
// attributes and other names. A save acts on the file it looked at, held by
// descriptor: another user who swaps the name meanwhile cannot lead it
// elsewhere. The name is reached under the link rule (settings/link_rule.h)
// that every write of the program holds.
#include "settings/file_descriptor.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

class FileStamp;

// The answer of a save that found under the name another file than the one
// its caller read (or accepted): nothing was written.
constexpr int kSaveChangedOnDisk = -2;

// The file a save acts on: its folder, opened once, the name in that folder,
// and the file as it was looked at there without following a link (a link
// that the caller read through is followed to its target, whose folder and
// name these are then).
struct SaveTarget
{
    Descriptor folder;
    QString folder_path;
    QByteArray entry;
    QString path; // the folder's path and the name, for messages
    bool exists = false;
    bool through_link = false; // the name the save was given is a link to it
    // The name is a link that the save replaces by a file of its own (the
    // user's word to overwrite a name made a link since the read).
    bool replaces_link = false;
    struct stat facts
    {
    }; // of the file, where it exists
    // The file open for reading, where it is a regular file the saver may read.
    Descriptor file;
};

// What a caller may add to a save.
struct SaveCheck
{
    // The file as the caller read it or last accepted it: another file (or a
    // link where there was none) under the name fails the save with
    // kSaveChangedOnDisk, and a link is followed only where the name was one;
    // a link accepted in the place of a file (FileStamp::accepting) is
    // replaced, never followed. Without it the save takes the file that is
    // there, following a link under the link rule.
    const FileStamp *expected = nullptr;
    // With `expected`: a write in place since (the same file, its size, time
    // or bytes changed) fails the save with kSaveChangedOnDisk too. A caller
    // that asks the user before it saves over a change behind its text (dax)
    // lets the user's answer stand and turns this off.
    bool in_place_write_fails = true;
    // Receives the stamp of the file as written, taken from its descriptor.
    FileStamp *saved = nullptr;
    // Called once the file is held and before any of its bytes change, with
    // the file the save acts on: makes a whole copy of its present bytes,
    // synced to the disc, and answers its path (empty for none). A save in
    // place then keeps the old bytes there and makes no copy of its own.
    std::function<QString(const SaveTarget &)> make_backup;
};

// Replaces the file at `path` with `contents`: writes a new file in the same
// folder, flushes it to the disc (fsync) and renames it over the target. The
// new file keeps the old one's owner, group, mode and extended attributes
// (its access list among them); a set-user-id or set-group-id bit only with
// the owner or the group it was given for. 0 on success; -1 when any step
// fails (kSaveChangedOnDisk as said above), in which case the old file stays
// as it was, no temporary file is left, the debug trace names the call that
// failed and why, and `reason` (when given) receives the system's reason
// ("No space left on device"). A save killed after its new file was named
// (".<name>.<six characters>.new" beside the file, for the rename over it)
// leaves that name: the next save of the file removes it once it is a
// minute old.
//
// A file of more than one name (hard links), a file whose owner, group or
// extended attributes a new file could not be given (another user's, for a
// saver who is not root), and an existing file that the user may write in a
// folder that takes no new file or refuses the rename over it (a sticky
// folder), are written in place: the same file, which every name keeps
// seeing, with its owner and group. Room for the whole new contents is
// claimed first (or, where the file system claims none, the free room is
// checked before the first old byte is overwritten), so a full disc fails
// before; a whole copy of the old bytes is synced to the disc in
// $XDG_STATE_HOME/<program>/ (default ~/.local/state/<program>/), so that a
// save killed part way leaves the old bytes whole in one of the two files.
// The copy takes its name only once it is whole; it is removed when the save
// succeeds; a save that fails after the first byte was written names it in
// `reason`. A save in place for which no copy can be made (no folder for it:
// neither XDG_STATE_HOME nor HOME is set) fails unwritten.
//
// A named pipe or a character device is written to, never replaced, waiting
// at most pipe_wait_ms() for its reader; a save to a block device, a socket
// or a file of the kernel's /proc is refused with its kind named.
int save_file(const QString &path, const std::string &contents, QString *reason = nullptr,
              const SaveCheck &check = SaveCheck());

// The copies of the file at `path` that saves in place kept in the state
// folder and did not remove: a save that failed, or was killed, left them.
// Only whole copies are named.
QStringList older_copies_of(const QString &path);

// Copies every byte of the file open as `from` into the one open as `to`,
// both from offset 0; false with errno set when a read or a write fails.
bool copy_file_bytes(int from, int to);

// Gives the file open as `to` every extended attribute of the one open as
// `from`, and its access list alone (none where it has none, also where `to`
// took one from its folder's default): false with errno set when one could
// not be read, given or taken away.
bool copy_extended_attributes(int from, int to);

// The blocks that map `blocks` data blocks in a file system of block lists
// (ext2's: twelve blocks named in the inode, then blocks of `per_block`
// block numbers, once, twice and thrice removed); a file system of extents
// needs fewer. The room a save in place checks for counts them.
uint64_t mapping_blocks(uint64_t blocks, uint64_t per_block);

// The data blocks of `block` bytes that the file open as `fd` holds among
// its first `blocks`, holes not counted (a block of which any byte is held
// counts); -1 where the file system tells no holes (the caller then takes
// the file as whole).
int64_t data_blocks_held(int fd, uint64_t block, uint64_t blocks);
