/*
 * Checks path helpers that work on the text of a path: exchanging an extension, making a path
 * relative to a base directory, and choosing the form in which a path is stored. The tables hold
 * the borders between these cases, such as dots in directory names, the root, and folders whose
 * names begin alike.
 */
#include "core/path_util.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(ReplaceExtension, CutsOnlyAnExtensionOfTheLastComponent)
{
    const struct
    {
        const char *name, *result;
    } cases[] = {
        {"dir.old/file", "dir.old/file.log"}, {"a.txt", "a.log"}, {"a.b\\c", "a.b\\c.log"},
        {"c:x", "c:x.log"},                   {"x.", "x.log"},    {"", ".log"},
        {"/p/q.r.s", "/p/q.r.log"},           {"d.e:x", "d.e:x.log"},
    };
    // A slash, backslash or colon ends a component, so the dots in "dir.old/file" and "d.e:x" are
    // not extensions and ".log" is appended. In "q.r.s" only the last part is exchanged.
    for (const auto &c : cases)
        EXPECT_EQ(replace_extension(c.name, "log"), QString(c.result)) << c.name;
}

TEST(MakePathRelative, DropsCommonDirectoriesAndClimbsOutOfTheBase)
{
    const struct
    {
        const char *base, *file, *relative;
    } cases[] = {
        {"/home/u/proj", "/home/u/proj/sub/a.sig", "sub/a.sig"},
        {"/home/u/proj", "/home/u/other/b.dbc", "../other/b.dbc"},
        {"/home/u/proj", "/home/u/other/deep/b.dbc", "../other/deep/b.dbc"},
        {"/home/u/proj/", "/x/y.z", "../../../x/y.z"},
        {"/home/u/proj", "/home/u/proj/../proj/./c.vyr", "c.vyr"},
        {"/home/U", "/home/u/x", "../u/x"}, // names differing in case are different directories
        {"/", "/a/b", "a/b"},
        {"/a/b", "/a/b", "../b"},
        {"/home", "/", "../"}, // the root: no directory and no name of its own
    };
    for (const auto &c : cases) {
        // The function rewrites this object in place, so each case needs its own.
        QFileInfo file(c.file);
        EXPECT_EQ(make_path_relative(file, c.base), 1) << c.file;
        // The file's last component counts as a name, never as a directory. "/a/b" against the
        // base "/a/b" therefore climbs out of b and gives "../b".
        EXPECT_EQ(file.filePath(), QString(c.relative)) << c.file << " against " << c.base;
    }
    QFileInfo relative("rel/x.sig");
    // A path that is already relative is left as it is and answered with 0 instead of 1.
    EXPECT_EQ(make_path_relative(relative, "/home"), 0);
    EXPECT_EQ(relative.filePath(), QString("rel/x.sig"));
}

// A file beside the configuration or below it is stored relative; one
// outside its folder keeps its absolute path, never "../../...".
TEST(StoredPath, RelativeInsideTheFolderAbsoluteOutsideIt)
{
    const struct
    {
        const char *file;
        const char *base;
        const char *stored;
    } cases[] = {
        {"/home/u/demo/demo.vys", "/home/u/demo", "demo.vys"},
        {"/home/u/demo/sub/../lib/x.so", "/home/u/demo", "lib/x.so"},
        {"scripts/run.vys", "/home/u/demo", "scripts/run.vys"},
        {"/usr/lib/vyr/plugin.so", "/home/u/.local/share/vyr/demo", "/usr/lib/vyr/plugin.so"},
        {"/home/u/demo2/x.dbc", "/home/u/demo", "/home/u/demo2/x.dbc"},
        {"../other/x.dbc", "/home/u/demo", "/home/u/other/x.dbc"},
        {"/home/u", "/home/u/demo", "/home/u"}, // the folder above: absolute, not ".."
        {"x.dbc", "..", "x.dbc"}, // a base given relative
    };
    // Folders are compared by whole names: "/home/u/demo2" is not inside "/home/u/demo". A
    // relative path is taken from the base first, so "../other/x.dbc" turns out to lie outside and
    // becomes "/home/u/other/x.dbc".
    for (const auto &c : cases)
        EXPECT_EQ(stored_path(c.file, c.base), QString(c.stored)) << c.file;
}

TEST(ApplicationDirPath, IsTheDirectoryOfTheRunningProgram)
{
    // Qt determines this directory through the application object, so one must exist when the test
    // runs.
    EXPECT_EQ(application_dir_path(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

} // namespace
