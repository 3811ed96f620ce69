/*
 * Turns paths into relative form by comparing folder components, and looks up the login name of
 * the running process; the helpers share no state, and path shortening and shortcut resolving are
 * fixed answers here.
 */
#include "editor/view/dax_file_names.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string get_long_path_name(const std::string &path)
{
    return path;
}

bool resolve_shortcut(QWidget *, const std::string &, std::string &)
{
    return false;
}

namespace {

// The canonical form of a folder, or its cleaned absolute path when it does not exist.
QString folder_path(const QString &path)
{
    const QString canonical = QDir(path).canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace

int make_path_relative(QFileInfo &file, const QDir &base)
{
    if (file.isRelative())
        return 0;
    // Components compare with case: names that differ in case are different files here.
    QStringList from = folder_path(base.absolutePath()).split('/', Qt::SkipEmptyParts);
    QStringList to = folder_path(file.absolutePath()).split('/', Qt::SkipEmptyParts);
    int common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    if (common == 0)
        return -1;
    // One "../" climbs out of each base folder past the common part, then the file's own folders
    // follow: base /a/b/c and file /a/d/x.txt share one component and give ../../d/x.txt.
    QString relative;
    for (int i = common; i < from.size(); ++i)
        relative += "../";
    for (int i = common; i < to.size(); ++i)
        relative += to[i] + '/';
    file.setFile(relative + file.fileName());
    return 1;
}

const char *current_user_name()
{
    static std::string name;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, hence the fallback size.
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry;
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
        // pw_name points into the local buffer, so the name is copied before that goes away.
        name = found->pw_name;
        return name.c_str();
    }
    const char *user = std::getenv("USER");
    if (!user || !*user)
        return nullptr;
    name = user;
    return name.c_str();
}
