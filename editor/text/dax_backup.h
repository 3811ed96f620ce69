#pragma once
// The backup of a file that an editing session keeps before its first save.
#include <QString>

// Keeps a whole copy of the regular file `file`, synced to the disc, as
// `name` in the backup folder: the file's own folder when `folder` is empty;
// else `folder` below the file's folder, or `folder` itself when it is an
// absolute path, made when missing. Below the file's folder no symbolic link
// is followed, and each folder must belong to the saver or to the file's
// owner: another user may not lead the copy elsewhere nor swap it. A folder
// made there takes the file's owner and group as far as the saver may.
// The copy is written under a new name beside `name` and then renamed over
// it, so an older backup is replaced whole; one in its way that is no
// regular file (a link, a folder) stays, and no copy is made. The copy takes
// the file's owner and group as far as the saver may give them, and the
// file's permission bits (without set-id bits, and without the group's bits
// when it kept the saver's group). Answers the backup's path, or an empty
// one with what kept it from being made in `why` (its name and the reason).
QString dax_make_backup(const QString &file, const QString &folder, const QString &name, QString *why);
