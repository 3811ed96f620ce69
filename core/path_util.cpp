/*
 * Converts file names between absolute, relative and stored forms, working on the text of the
 * path, and finds the program's own directory. The functions keep no state, but stored_chosen_path
 * depends on the working directory at the time of the call.
 */
#include "core/path_util.h"

#include <QDir>
#include <QFile>
#include <QStringList>

int make_path_relative(QFileInfo &file, const QString &base_dir)
{
    if (file.filePath().isEmpty() || file.isRelative())
        return 0;
    QStringList file_parts = QDir::cleanPath(file.absoluteFilePath()).split('/', Qt::SkipEmptyParts);
    const QStringList base_parts = QDir::cleanPath(QDir(base_dir).absolutePath()).split('/', Qt::SkipEmptyParts);
    // The name comes off first so that it never counts as a shared directory: /a/b against base
    // /a/b gives "../b".
    const QString name = file_parts.isEmpty() ? QString() : file_parts.takeLast();

    int common = 0;
    while (common < file_parts.size() && common < base_parts.size() && file_parts[common] == base_parts[common])
        ++common;

    // For /a/b/c.hex against /a/d one directory is shared, which gives "../", then "b/", then
    // "c.hex".
    QString relative;
    for (int i = common; i < base_parts.size(); ++i)
        relative += QStringLiteral("../");
    for (int i = common; i < file_parts.size(); ++i)
        relative += file_parts[i] + '/';
    relative += name;
    file.setFile(relative);
    return 1;
}

QString stored_path(const QString &file, const QString &base_dir)
{
    const QString absolute = QDir::cleanPath(QDir(base_dir).absoluteFilePath(file));
    const QString relative = QDir(QDir::cleanPath(QDir(base_dir).absolutePath())).relativeFilePath(absolute);
    // The slash in the test keeps a folder such as "..data" inside the base.
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")) ||
        QFileInfo(relative).isAbsolute())
        return absolute;
    return relative;
}

QString stored_chosen_path(const QString &file)
{
    return stored_path(file, QDir::currentPath());
}

QString replace_extension(const QString &name, const QString &extension)
{
    QString result = name;
    // Scanning from the end, "a.b.hex" loses only ".hex", while "v1.2/file" stops at the slash and
    // loses nothing.
    for (int i = result.size() - 1; i >= 0; --i) {
        const QChar c = result[i];
        if (c == '.') {
            result.truncate(i);
            break;
        }
        if (c == '/' || c == '\\' || c == ':')
            break;
    }
    return result + '.' + extension;
}

QString application_dir_path()
{
    // On Linux this link names the running executable.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QDir::toNativeSeparators(QFileInfo(program).absolutePath());
}

QString stored_file_name(const QString &name)
{
    QString converted = name;
    return converted.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
