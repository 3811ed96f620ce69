#include "settings/save_file.h"

#include "settings/debug_trace.h"
#include "settings/file_stamp.h"
#include "settings/link_rule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int fail(const QString &path, const char *call, const QString &why, QString *reason)
{
    debug_trace("save_file: %s of \"%s\" failed: %s", call, qUtf8Printable(path), qUtf8Printable(why));
    if (reason)
        *reason = why;
    return -1;
}

QString error_text(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int fail_errno(const QString &path, const char *call, int error, QString *reason)
{
    return fail(path, call, error_text(error), reason);
}

// Writes every byte to the descriptor from `offset` on; false with errno set
// when one fails.
bool write_all(int fd, const char *data, size_t size, off_t offset)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Six letters or digits, to tell the temporary names of a file apart.
QString random_suffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return suffix;
}

// The copy of old bytes that a save in place is writing, before it is whole:
// it takes the name of a copy only then.
const QString kPartial = QStringLiteral(".partial");

// Where a save in place keeps the old bytes while it writes; empty where
// neither XDG_STATE_HOME nor HOME names a folder (root started without a
// HOME would otherwise keep them in /.local/state).
QString state_folder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return QString();
        base = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base + QLatin1Char('/') + QString::fromLocal8Bit(program_invocation_short_name));
}

// The start of the names of the copies that saves in place make of the file
// `path`, numbered `inode` (which a save in place keeps): its name and inode.
// A long name is cut so that the copy's name, with six characters and the
// mark of a partial copy, still fits in a folder. It is cut between
// characters: half of a pair of UTF-16 units would be written as '?', and the
// copy's name would then not start with the file's.
QString copy_name_start(const QString &path, ino_t inode)
{
    const QString number = QLatin1Char('.') + QString::number(quint64(inode)) + QLatin1Char('.');
    QString name = QFileInfo(path).fileName();
    while (QFile::encodeName(name + number + kPartial).size() + 6 > NAME_MAX)
        name.chop(QChar::isLowSurrogate(name.back().unicode()) ? 2 : 1);
    return name + number;
}

// The names in `folder` that are copies starting with `start` (and its six
// characters), compared as they are: a name may hold any character.
QStringList copies_named(int folder, const QString &start, const QString &end)
{
    QStringList names;
    DIR *listing = fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (entry->d_type != DT_DIR && name.size() == start.size() + 6 + end.size() && name.startsWith(start) &&
            name.endsWith(end))
            names << name;
    }
    ::closedir(listing);
    return names;
}

// Makes the folder, and those above it that are missing, for the user
// alone, each in the folder above it held by descriptor and reached under
// the link rule: 0 with the folder above it held in `above` and its name
// there in `entry`, or the errno of the step that failed.
int make_folder(const QString &folder, Descriptor &above, QByteArray &entry)
{
    const QByteArray name = QFile::encodeName(folder);
    int error = open_folder_of(AT_FDCWD, name, above, entry, nullptr);
    const QString outer = QFileInfo(folder).absolutePath();
    if (error == ENOENT && outer != folder) {
        Descriptor outer_above;
        QByteArray outer_entry;
        error = make_folder(outer, outer_above, outer_entry);
        if (error == 0)
            error = open_folder_of(AT_FDCWD, name, above, entry, nullptr);
    }
    if (error != 0)
        return error;
    return ::mkdirat(above.fd(), entry.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// Makes the state folder where it is missing and opens it in `opened`; 0
// where it is the user's alone, as the runtime folder must be: a folder, not
// a link to one, that the user owns and no one else may write (another user
// who could put or swap names in it would steer the copies), in a folder
// from which no other user may rename it to put a folder of his own in its
// place: one of the user's or root's that no one else may write, or a sticky
// one of theirs (as /tmp). Else EPERM, or the errno of the step that failed.
int open_state_folder(const QString &folder, Descriptor &opened)
{
    Descriptor above;
    QByteArray entry;
    if (const int error = make_folder(folder, above, entry))
        return error;
    Descriptor fd(::openat(above.fd(), entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat facts
    {}, above_facts{};
    if (!fd.valid())
        return errno == ELOOP || errno == ENOTDIR ? EPERM : errno;
    if (fstat(fd.fd(), &facts) != 0 || fstat(above.fd(), &above_facts) != 0)
        return errno;
    if (!only_user_may_write(facts, false))
        return EPERM;
    const bool above_of_user_or_root = above_facts.st_uid == geteuid() || above_facts.st_uid == 0;
    if (!only_user_may_write(above_facts, true) && !(above_of_user_or_root && (above_facts.st_mode & S_ISVTX)))
        return EPERM;
    opened = std::move(fd);
    return 0;
}

// A copy of old bytes in the state folder, named, renamed and removed in
// the folder held by descriptor since it was checked, never by its path
// again: a folder swapped on the way since does not lead it elsewhere.
struct StateCopy
{
    Descriptor folder;
    QByteArray name;
    QString path; // for messages
    // Removes it (a save that succeeded needs it no longer); none made: nothing.
    void remove() const
    {
        if (folder.valid())
            ::unlinkat(folder.fd(), name.constData(), 0);
    }
};

// A whole copy of the file open as `fd` (named `path`, numbered `inode`),
// synced, under a new name in the state folder `folder`: 0 with the copy
// in `copy`, or the errno of the step that failed. It is written as a
// partial copy and named a copy only once whole; partial copies of the file
// that a killed save left are removed first.
int copy_to_state_folder(int fd, const QString &path, ino_t inode, const QString &folder, StateCopy &copy)
{
    Descriptor checked;
    if (const int error = open_state_folder(folder, checked))
        return error;
    race_point("copy");
    const int at = checked.fd();
    const QString start = copy_name_start(path, inode);
    for (const QString &left : copies_named(at, start, kPartial))
        ::unlinkat(at, QFile::encodeName(left).constData(), 0);
    QByteArray whole, partial;
    Descriptor made;
    for (int attempt = 0; attempt < 100 && !made.valid(); ++attempt) {
        whole = QFile::encodeName(start + random_suffix());
        partial = whole + kPartial.toLatin1();
        // The user's alone: 0600.
        made.reset(::openat(at, partial.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!made.valid() && errno != EEXIST)
            return errno;
    }
    if (!made.valid())
        return EEXIST;
    int error = copy_file_bytes(fd, made.fd()) && fsync(made.fd()) == 0 ? 0 : errno;
    if (const int closed = made.close(); error == 0)
        error = closed;
    if (error == 0 && ::renameat(at, partial.constData(), at, whole.constData()) != 0)
        error = errno;
    // The copy's name survives a crash once the folder checked above is synced.
    if (error == 0 && fsync(at) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(at, partial.constData(), 0);
        ::unlinkat(at, whole.constData(), 0);
        return error;
    }
    copy.folder = std::move(checked);
    copy.name = whole;
    copy.path = folder + QLatin1Char('/') + QFile::decodeName(whole);
    return 0;
}

// Gives the file open as `fd` the owner and group of `old`: false where the
// saver may not (only root may give a file away, only a member of a group
// may give it that group).
bool keep_owner(int fd, const struct stat &old)
{
    struct stat now
    {};
    if (fstat(fd, &now) != 0)
        return false;
    return (now.st_uid == old.st_uid && now.st_gid == old.st_gid) || fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Gives the file open as `fd` the mode of `old` as far as the saver may: a
// set-id bit only with the owner or group it was given for. The kernel takes
// such bits from a file that is chowned, or written by a user who is not
// root: the file gets them back here.
void keep_mode(int fd, const struct stat &old)
{
    struct stat now
    {};
    if (fstat(fd, &now) != 0)
        return;
    mode_t mode = old.st_mode & 07777;
    if (now.st_uid != old.st_uid)
        mode &= ~mode_t(S_ISUID);
    if (now.st_gid != old.st_gid)
        mode &= ~mode_t(S_ISGID);
    if ((now.st_mode & 07777) != mode && fchmod(fd, mode) != 0)
        debug_trace("save_file: the mode %o stays %o", unsigned(mode), unsigned(now.st_mode & 07777));
}

// Whether the file system holding the file open as `fd` (`facts`) has room
// for it to hold `size` bytes, where the room could not be claimed: the data
// blocks it lacks for them (its holes among them), with the blocks that map
// them which it does not hold yet, and a few more. Root may take the blocks
// kept for root. False with errno set.
bool room_for(int fd, const struct stat &facts, off_t size)
{
    struct statvfs disc
    {};
    if (fstatvfs(fd, &disc) != 0)
        return false;
    const uint64_t block = disc.f_frsize ? disc.f_frsize : disc.f_bsize;
    const uint64_t blocks = (uint64_t(size) + block - 1) / block;
    const uint64_t all_held = uint64_t(facts.st_blocks) * 512 / block;
    const uint64_t old_blocks = (uint64_t(facts.st_size) + block - 1) / block;
    const int64_t data_in_range = data_blocks_held(fd, block, blocks);
    const int64_t data_in_file = data_blocks_held(fd, block, std::max(old_blocks, blocks));
    uint64_t lacking = 0;
    if (data_in_range >= 0 && data_in_file >= 0) {
        // What the file holds beyond its data blocks maps them.
        const uint64_t mapping_held = all_held > uint64_t(data_in_file) ? all_held - uint64_t(data_in_file) : 0;
        const uint64_t mapping_wanted = mapping_blocks(std::max<uint64_t>(blocks, uint64_t(data_in_file)),
                                                       std::max<uint64_t>(block / 4, 1));
        lacking = blocks - uint64_t(data_in_range) +
            (mapping_wanted > mapping_held ? mapping_wanted - mapping_held : 0);
    } else {
        // No holes told: the blocks the file holds are taken as its data.
        const uint64_t lacking_data = blocks > all_held ? blocks - all_held : 0;
        lacking = lacking_data + (lacking_data > 0 ? mapping_blocks(blocks, std::max<uint64_t>(block / 4, 1)) : 0);
    }
    if (lacking == 0)
        return true;
    const uint64_t free_blocks = geteuid() == 0 ? disc.f_bfree : disc.f_bavail;
    if (lacking + 4 <= free_blocks)
        return true;
    errno = ENOSPC;
    return false;
}

int changed_on_disk(const QString &path, QString *reason)
{
    fail(path, "open", QStringLiteral("The file has changed on disk since it was read"), reason);
    return kSaveChangedOnDisk;
}

// Opens the file of `target` again, as `flags` say, without following a
// link: its descriptor, or -1 with the answer of the save in `result` (the
// name that no longer holds the file the save looked at is a change on disk).
int reopen(const SaveTarget &target, int flags, QString *reason, int &result)
{
    const int fd = ::openat(target.folder.fd(), target.entry.constData(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        result = errno == ELOOP || errno == ENOENT ? changed_on_disk(target.path, reason)
                                                   : fail_errno(target.path, "open", errno, reason);
        return -1;
    }
    struct stat facts
    {};
    if (fstat(fd, &facts) != 0) {
        result = fail_errno(target.path, "fstat", errno, reason);
        ::close(fd);
        return -1;
    }
    if (facts.st_dev != target.facts.st_dev || facts.st_ino != target.facts.st_ino) {
        result = changed_on_disk(target.path, reason);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool in_kernel_process_file_system(int fd)
{
    struct statfs facts
    {};
    return fstatfs(fd, &facts) == 0 && facts.f_type == PROC_SUPER_MAGIC;
}

// The file written over where it stands: its owner, mode and other names
// stay. The old bytes are whole in `backup`, or in a copy made here first.
int write_in_place(const SaveTarget &target, const std::string &contents, const QString &backup, const SaveCheck &check,
                   QString *reason)
{
    const QString &path = target.path;
    int result = -1;
    race_point("in place");
    // Opened for reading too: the old bytes are copied from it.
    const int fd = reopen(target, O_RDWR | O_NONBLOCK, reason, result);
    if (fd < 0)
        return result;
    const auto done = [fd](int answer) {
        ::close(fd);
        return answer;
    };
    struct stat facts
    {};
    if (fstat(fd, &facts) != 0)
        return done(fail_errno(path, "fstat", errno, reason));
    // Its files are the kernel's: they hold no bytes a save could keep, and
    // the file system tells no room.
    if (in_kernel_process_file_system(fd))
        return done(fail(path, "open",
                         QStringLiteral("The file is one of the kernel's process files (/proc): a save writes none"),
                         reason));
    const off_t size = off_t(contents.size());
    // A size over the user's limit fails here and leaves the old bytes: the
    // writes would stop at the limit, the file cut, whether it grows or not.
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        return done(fail_errno(path, "write", EFBIG, reason));
    bool room_claimed = true;
    // Claimed before anything is overwritten, the file's size kept, also
    // where it does not grow (its holes take blocks): a full disc fails here
    // and leaves the old bytes.
    if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        // Where the file system claims no room (ext2, NFSv3, many FUSE
        // file systems), the free room is checked once the copy is made.
        if (errno != EOPNOTSUPP && errno != EINVAL)
            return done(fail_errno(path, "fallocate", errno, reason));
        room_claimed = false;
    }
    StateCopy state_copy;
    QString copy = backup;
    if (copy.isEmpty()) {
        const QString folder = state_folder();
        if (folder.isEmpty())
            return done(fail(path, "copy",
                             "No copy of the old contents could be made: neither XDG_STATE_HOME nor HOME names a "
                             "folder for it",
                             reason));
        const int error = copy_to_state_folder(fd, path, facts.st_ino, folder, state_copy);
        if (error != 0)
            return done(fail(path, "copy",
                             "No copy of the old contents could be made in " + folder + ": " +
                                 (error == EPERM ? QStringLiteral("it is no folder of this user's alone")
                                                 : error_text(error)),
                             reason));
        copy = state_copy.path;
    }
    if (!room_claimed && !room_for(fd, facts, size)) {
        const int error = errno;
        state_copy.remove();
        return done(fail_errno(path, "fstatvfs", error, reason));
    }
    // From here on a failure may leave the file cut: the reason names the copy.
    const auto failed = [&](const char *call, int error) {
        return fail(path, call, error_text(error) + "; the old contents are in " + copy, reason);
    };
    if (!write_all(fd, contents.data(), contents.size(), 0))
        return done(failed("write", errno));
    if (ftruncate(fd, size) != 0)
        return done(failed("ftruncate", errno));
    keep_mode(fd, facts);
    if (fsync(fd) != 0)
        return done(failed("fsync", errno));
    if (check.saved)
        *check.saved = FileStamp::of_open(fd, target.through_link, target.folder.fd());
    if (::close(fd) != 0)
        return failed("close", errno);
    state_copy.remove();
    return 0;
}

// What a file that a save refuses to write through is, for its reason: a
// block device or a socket, the kinds left once regular files, folders,
// links (followed or replaced before), pipes and character devices are out.
const char *kind_of(mode_t mode)
{
    return S_ISBLK(mode) ? "a block device" : "a socket";
}

// A named pipe or a character device (a terminal, /dev/null) is written to,
// as any program writes to it: a new file in its place would take its name
// from it. Any other kind is refused.
int write_through(const SaveTarget &target, const std::string &contents, const SaveCheck &check, QString *reason)
{
    const QString &path = target.path;
    const mode_t mode = target.facts.st_mode;
    if (!S_ISFIFO(mode) && !S_ISCHR(mode))
        return fail(path, "open", QStringLiteral("The file is %1: a save writes none").arg(QLatin1String(kind_of(mode))),
                    reason);
    const QString no_reader = S_ISFIFO(mode) ? QStringLiteral("No program reads the named pipe") : QString();
    int result = -1;
    race_point("pipe");
    // Not blocked by a pipe that no program reads, nor made the saver's terminal.
    const int opened = reopen(target, O_WRONLY | O_NONBLOCK | O_NOCTTY, reason, result);
    if (opened < 0) {
        if (!no_reader.isEmpty() && reason && *reason == error_text(ENXIO))
            *reason = no_reader;
        return result;
    }
    Descriptor fd(opened);
    // Written as fast as the reader takes the bytes, as long as it takes some.
    if (!write_to_pipe(fd.fd(), contents.data(), contents.size())) {
        const int error = errno;
        return error == ETIMEDOUT && !no_reader.isEmpty() ? fail(path, "write", no_reader, reason)
                                                          : fail_errno(path, "write", error, reason);
    }
    if (check.saved)
        *check.saved = FileStamp::of_open(fd.fd(), target.through_link, target.folder.fd());
    if (const int error = fd.close())
        return fail_errno(path, "close", error, reason);
    return 0;
}

// Whether the folder of the target is sticky and the saver owns neither it
// nor the file: it refuses the rename over the file (but to a holder of
// CAP_FOWNER), and a new file given to the file's owner could not even be
// removed.
bool sticky_folder_refuses_rename(const SaveTarget &target)
{
    struct stat folder_facts
    {};
    return fstat(target.folder.fd(), &folder_facts) == 0 && (folder_facts.st_mode & S_ISVTX) &&
        folder_facts.st_uid != geteuid() && target.facts.st_uid != geteuid();
}

// Whether the saver may write the file of the target: 0, or the errno.
int writable(const SaveTarget &target)
{
    const int fd =
        ::openat(target.folder.fd(), target.entry.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// The temporary name of a new file beside the file `entry`, before it takes
// that name: hidden, and marked so that a later save finds what a save
// killed before its rename left.
QByteArray temporary_name(const QByteArray &entry)
{
    return "." + entry + "." + QFile::encodeName(random_suffix()) + ".new";
}

bool is_temporary_name_of(const QByteArray &name, const QByteArray &entry)
{
    return name.size() == entry.size() + 12 && name.startsWith("." + entry + ".") && name.endsWith(".new");
}

// A save under way renames its new file within this time.
constexpr time_t kLeftNewFileAge = 60;

// Removes the new files of the target that saves killed before their rename
// left beside it: the saver's own regular files of one name under a
// temporary name of the target's, older than any save under way.
void remove_left_new_files(const SaveTarget &target)
{
    DIR *folder = fdopendir(::openat(target.folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        struct stat facts
        {};
        if (is_temporary_name_of(name, target.entry) &&
            ::fstatat(target.folder.fd(), name.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(facts.st_mode) && facts.st_uid == geteuid() && facts.st_nlink == 1 &&
            now - facts.st_mtime > kLeftNewFileAge)
            ::unlinkat(target.folder.fd(), name.constData(), 0);
    }
    ::closedir(folder);
}

// A new file in the folder of the target, for the save to fill: unnamed
// where the file system allows it, else under a temporary name (set in
// `named`). Made for the saver alone where it is to take an old file's mode.
int make_new_file(const SaveTarget &target, QByteArray &named)
{
    const mode_t mode = target.exists ? 0600 : 0666;
    // Open for reading too: its stamp reads its bytes.
    const int fd = ::openat(target.folder.fd(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        named = temporary_name(target.entry);
        const int made = ::openat(target.folder.fd(), named.constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (made >= 0 || errno != EEXIST)
            return made;
    }
    return -1;
}

// Gives the new file open as `fd` (under `named`, or unnamed) the name
// `entry` in the folder of the target: over the file or link that holds it
// where `over_a_name`, else where no file holds it (EEXIST where one does,
// as a file another program made meanwhile, which stays): 0 or errno. A
// file system that cannot refuse to rename over a file (NFS) renames over
// whatever holds the name.
int name_new_file(const SaveTarget &target, int fd, const QByteArray &named, const QByteArray &entry,
                  bool over_a_name)
{
    const int folder = target.folder.fd();
    if (!named.isEmpty()) {
        if (!over_a_name) {
            if (::renameat2(folder, named.constData(), folder, entry.constData(), RENAME_NOREPLACE) == 0)
                return 0;
            if (errno != EINVAL)
                return errno;
        }
        return ::renameat(folder, named.constData(), folder, entry.constData()) == 0 ? 0 : errno;
    }
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), folder, entry.constData(), AT_SYMLINK_FOLLOW) == 0
        ? 0
        : errno;
}

// The safe save: a new file, written and synced, renamed over the old one
// (where the target exists). Sets `in_place` and answers -1, with the new
// file gone, where the file is to be written in place instead: the new file
// could not take the old one's owner, group and extended attributes, or its
// folder refused a new file or the rename over a file that the saver may
// write (a file mounted on its name, as a container's /etc/hosts).
int replace_by_new_file(const SaveTarget &target, const std::string &contents, const SaveCheck &check, bool &in_place,
                        QString *reason)
{
    const QString &path = target.path;
    const struct stat *old = target.exists ? &target.facts : nullptr;
    // The name is renamed over: an old file's, or a link's that is replaced.
    const bool over_a_name = old || target.replaces_link;
    if (over_a_name)
        remove_left_new_files(target);
    QByteArray named;
    Descriptor file(make_new_file(target, named));
    // Whatever goes wrong from here, the temporary name goes too.
    const auto unlink_named = [&] {
        if (!named.isEmpty())
            ::unlinkat(target.folder.fd(), named.constData(), 0);
        named.clear();
    };
    if (!file.valid()) {
        const int error = errno;
        if (old) {
            // The file itself refuses (its mode, a read-only file system):
            // the system's reason.
            if (const int refused = writable(target))
                return fail_errno(path, "open", refused, reason);
            // The new file was refused by the folder, not by the file.
            in_place = error == EACCES || error == EPERM;
        }
        return in_place ? -1 : fail_errno(path, "open", error, reason);
    }
    const auto to_place = [&] {
        unlink_named();
        in_place = true;
        return -1;
    };
    if (old && !keep_owner(file.fd(), *old))
        return to_place();
    // After the owner, which a change drops some of them for.
    if (old && (!target.file.valid() || !copy_extended_attributes(target.file.fd(), file.fd())))
        return to_place();
    // Written and synced on the descriptor, so that the reason of a failure
    // is the call's own.
    const auto failed = [&](const char *call, int error) {
        unlink_named();
        return fail_errno(path, call, error, reason);
    };
    if (!write_all(file.fd(), contents.data(), contents.size(), 0))
        return failed("write", errno);
    if (old)
        keep_mode(file.fd(), *old);
    if (fsync(file.fd()) != 0)
        return failed("fsync", errno);
    // An unnamed new file is linked to a temporary name beside the old one,
    // then renamed over it; with no old file it takes the name at once,
    // which fails where another file took it meanwhile.
    if (over_a_name && named.isEmpty()) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray temporary = temporary_name(target.entry);
            const int error = name_new_file(target, file.fd(), QByteArray(), temporary, false);
            if (error == 0) {
                named = temporary;
                break;
            }
            if (error != EEXIST) {
                // No temporary name (the file's with twelve characters more)
                // fits in the folder, or the folder takes no new name.
                const bool refused = error == ENAMETOOLONG || error == EACCES || error == EPERM;
                if (refused && writable(target) == 0)
                    return to_place();
                return failed("link", error);
            }
        }
    }
    race_point("new file");
    if (over_a_name) {
        // The name still holds the file the save looked at: else another
        // program put a file there meanwhile. One put there after this look
        // and before the rename is replaced all the same; that takes no more
        // than its mover could take himself: the right to move a file from
        // a folder is the right to remove it there (and the rename takes
        // only this name from it; its other names keep it).
        struct stat now
        {};
        if (::fstatat(target.folder.fd(), target.entry.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != target.facts.st_dev || now.st_ino != target.facts.st_ino) {
            unlink_named();
            return changed_on_disk(path, reason);
        }
    }
    if (const int error = name_new_file(target, file.fd(), named, target.entry, over_a_name)) {
        // The rename over the file was refused.
        const bool renamed = !named.isEmpty();
        if (old && renamed && writable(target) == 0)
            return to_place();
        if (error == EEXIST && !over_a_name) {
            unlink_named();
            return changed_on_disk(path, reason);
        }
        return failed(renamed ? "rename" : "link", error);
    }
    named.clear();
    if (fsync(target.folder.fd()) != 0)
        return fail_errno(path, "fsync", errno, reason);
    if (check.saved)
        *check.saved = FileStamp::of_open(file.fd(), target.through_link, target.folder.fd());
    return 0;
}

// Looks at the name of the target in its folder without following a link:
// 0 with the target set, -1 or kSaveChangedOnDisk. A link is followed where
// `expected` allows it (where it was read through) and `follow` does, under
// the link rule, to the last name that is no link: the target takes its
// folder and name then. A link that the user's word to overwrite accepted is
// the target itself, to be replaced.
int look_at_name(SaveTarget &target, const FileStamp *expected, bool follow, QString *reason)
{
    const QString &path = target.path;
    const Descriptor look(::openat(target.folder.fd(), target.entry.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!look.valid()) {
        const int error = errno;
        // No file: a new one. One the caller read was removed meanwhile,
        // which holds nothing a save could lose; but a folder put in the
        // place of its folder is another program's deed.
        struct stat folder_facts
        {};
        if (error == ENOENT && expected &&
            (fstat(target.folder.fd(), &folder_facts) != 0 || !expected->same_folder(folder_facts)))
            return changed_on_disk(path, reason);
        return error == ENOENT ? 0 : fail_errno(path, "open", error, reason);
    }
    if (fstat(look.fd(), &target.facts) != 0)
        return fail_errno(path, "fstat", errno, reason);
    if (S_ISLNK(target.facts.st_mode)) {
        if (expected && expected->replaces_link()) {
            if (!expected->same_link(target.facts))
                return changed_on_disk(path, reason);
            target.replaces_link = true;
            return 0;
        }
        if (!follow || (expected && !expected->name_is_link()))
            return changed_on_disk(path, reason);
        Descriptor place;
        QByteArray entry;
        QString why;
        LinkChain chain;
        if (const int error = follow_link(target.folder.fd(), target.entry, place, entry, &why, &chain))
            return fail(path, "open", why.isEmpty() ? error_text(error) : why, reason);
        target.folder.reset(::openat(place.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!target.folder.valid())
            return fail_errno(path, "open", errno, reason);
        target.entry = entry;
        target.folder_path = path_of_descriptor(target.folder.fd());
        if (const int result = look_at_name(target, nullptr, false, reason))
            return result;
        if (!target.exists)
            return fail_errno(path, "open", ENOENT, reason);
        // Another file put where the links lead since they were followed is
        // judged by the rule again, each link of the chain; one the caller
        // did not read through the link is a change on disk.
        if (chain.judge(&target.facts, &why) != 0)
            return fail(path, "open", why, reason);
        if (expected && !expected->same_file(target.facts))
            return changed_on_disk(path, reason);
        target.through_link = true;
        return 0;
    }
    if (expected && (expected->name_is_link() || !expected->same_file(target.facts)))
        return changed_on_disk(path, reason);
    target.exists = true;
    if (S_ISREG(target.facts.st_mode)) {
        race_point("look");
        target.file.reset(
            ::openat(target.folder.fd(), target.entry.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat facts
        {};
        // Gone or made a link since the look: another program's deed. A
        // file the saver may not read is written without its old bytes.
        if (!target.file.valid() && (errno == ELOOP || errno == ENOENT))
            return changed_on_disk(path, reason);
        if (target.file.valid() && (fstat(target.file.fd(), &facts) != 0 || facts.st_dev != target.facts.st_dev ||
                                    facts.st_ino != target.facts.st_ino))
            return changed_on_disk(path, reason);
    }
    return 0;
}

// Opens the folder of `path`, every link on the way followed under the link
// rule, and looks at its name there (look_at_name).
int open_target(const QString &path, const SaveCheck &check, SaveTarget &target, QString *reason)
{
    const FileStamp *expected = check.expected;
    target.path = path;
    target.folder_path = QFileInfo(path).absolutePath();
    Descriptor place;
    QString why;
    if (const int error = open_folder_of(AT_FDCWD, QFile::encodeName(path), place, target.entry, &why))
        return fail(path, "open", why.isEmpty() ? error_text(error) : why, reason);
    target.folder.reset(::openat(place.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target.folder.valid())
        return fail_errno(path, "open", errno, reason);
    if (const int result = look_at_name(target, expected, true, reason))
        return result;
    // The file the caller read, written in place by another program since:
    // its size, time or bytes tell it.
    if (expected && check.in_place_write_fails && target.file.valid() && expected->changed_open(target.file.fd()))
        return changed_on_disk(path, reason);
    return 0;
}

} // namespace

int save_file(const QString &path, const std::string &contents, QString *reason, const SaveCheck &check)
{
    SaveTarget target;
    if (const int result = open_target(path, check, target, reason))
        return result;
    const mode_t mode = target.facts.st_mode;
    if (target.exists && S_ISDIR(mode))
        return fail_errno(path, "open", EISDIR, reason);
    if (target.exists && !S_ISREG(mode))
        return write_through(target, contents, check, reason);
    const QString backup = target.exists && check.make_backup ? check.make_backup(target) : QString();
    // A new file under the name would leave the other names the old one.
    if (target.exists && (target.facts.st_nlink > 1 || sticky_folder_refuses_rename(target)))
        return write_in_place(target, contents, backup, check, reason);
    bool in_place = false;
    const int result = replace_by_new_file(target, contents, check, in_place, reason);
    return in_place ? write_in_place(target, contents, backup, check, reason) : result;
}

QStringList older_copies_of(const QString &path)
{
    const QString folder = state_folder();
    struct stat facts
    {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return {};
    const Descriptor listed(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.valid())
        return {};
    QStringList copies;
    for (const QString &name : copies_named(listed.fd(), copy_name_start(path, facts.st_ino), QString()))
        copies << folder + QLatin1Char('/') + name;
    return copies;
}

int64_t data_blocks_held(int fd, uint64_t block, uint64_t blocks)
{
    const uint64_t end = blocks * block;
    // The extents the file system maps, synced first so that delayed
    // allocations show. Each request sets every field the kernel reads; it
    // answers in the count and the extents, and leaves the reserved field 0.
    std::vector<char> buffer(sizeof(fiemap) + 256 * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buffer.data());
    uint64_t held = 0;
    for (uint64_t at = 0; at < end;) {
        map->fm_start = at;
        map->fm_length = end - at;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = 256;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return -1;
        if (map->fm_mapped_extents == 0)
            break;
        bool last = false;
        for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &extent = map->fm_extents[i];
            const uint64_t from = std::max<uint64_t>(extent.fe_logical, at);
            const uint64_t to = std::min<uint64_t>(extent.fe_logical + extent.fe_length, end);
            // Claimed but unwritten blocks are held too.
            if (to > from)
                held += (to + block - 1) / block - from / block;
            at = extent.fe_logical + extent.fe_length;
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
        }
        if (last)
            break;
    }
    return int64_t(std::min(held, blocks));
}

uint64_t mapping_blocks(uint64_t blocks, uint64_t per_block)
{
    uint64_t mapping = 0;
    uint64_t left = blocks > 12 ? blocks - 12 : 0;
    // Once removed: one block of numbers.
    if (left > 0) {
        mapping += 1;
        left -= std::min(left, per_block);
    }
    // Twice removed: one block naming blocks of numbers, and those.
    if (left > 0) {
        const uint64_t here = std::min(left, per_block * per_block);
        mapping += 1 + (here + per_block - 1) / per_block;
        left -= here;
    }
    // Thrice removed.
    if (left > 0) {
        const uint64_t lists = (left + per_block - 1) / per_block;
        mapping += 1 + (lists + per_block - 1) / per_block + lists;
    }
    return mapping;
}

bool copy_file_bytes(int from, int to)
{
    std::vector<char> chunk(1 << 16);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all(to, chunk.data(), size_t(n), at))
            return false;
        at += n;
    }
}

bool copy_extended_attributes(int from, int to)
{
    ssize_t length = flistxattr(from, nullptr, 0);
    if (length < 0)
        return errno == ENOTSUP; // a file system that keeps none
    std::vector<char> names(size_t(length) + 1);
    length = flistxattr(from, names.data(), names.size());
    if (length < 0)
        return false;
    std::vector<char> value;
    for (const char *name = names.data(); name < names.data() + length; name += std::strlen(name) + 1) {
        const ssize_t size = fgetxattr(from, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size_t(size) + 1);
        const ssize_t got = fgetxattr(from, name, value.data(), value.size());
        if (got < 0 || fsetxattr(to, name, value.data(), size_t(got), 0) != 0)
            return false;
    }
    // A file made in a folder with a default access list got that list: it
    // ends with the old file's alone, none where the old one had none or
    // lies on a file system that keeps none (else whom the list names would
    // read the new file, or a backup on another file system, of a file that
    // was never theirs to read). A file system that keeps no attributes
    // holds no list to remove.
    static const char access_list[] = "system.posix_acl_access";
    if (fgetxattr(from, access_list, nullptr, 0) < 0 && fremovexattr(to, access_list) != 0 && errno != ENODATA &&
        errno != ENOTSUP)
        return false;
    return true;
}
