#pragma once
// The backup of a file that an editing session keeps before its first save.
#include <QString>

struct SaveTarget;

// Keeps a whole copy of the regular file that the save holds as `target`,
// synced to the disc, as `name` in the backup folder: the file's own folder
// (the one the save opened) when `folder` is empty; else `folder` below it,
// or `folder` itself when it is an absolute path, made when missing. Below
// the file's folder no symbolic link is followed, and each folder must
// belong to the saver or to the file's owner: another user may not lead the
// copy elsewhere nor swap it. An absolute folder is walked from the root
// without following a link, and each folder on the way must belong to root
// or the saver and take no one else's files (unless it is sticky). A folder
// made takes the file's owner and group as far as the saver may.
// The copy is written under a partial name beside `name` (one that an
// earlier backup left is removed first) and then renamed over it, so an
// older backup is replaced whole; one in its way that is no regular file (a
// link, a folder) stays, and no copy is made. The copy takes the file's
// owner and group as far as the saver may give them, its extended
// attributes (its access list) and its permission bits (without set-id bits,
// and without the group's bits when it kept the saver's group); a copy that
// cannot take the attributes is left to its owner alone. Answers the
// backup's path, or an empty one with what kept it from being made in `why`
// (its name and the reason).
QString dax_make_backup(const SaveTarget &target, const QString &folder, const QString &name, QString *why);
