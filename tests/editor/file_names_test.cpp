// The file-name helpers on Linux: names made relative to a folder for the
// version-control commands, the user's name, and the two helpers that have
// nothing to do here (no short names, no shortcut files).

#include "editor/view/dax_file_names.h"
#include "tests/common/eventually.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FileNamesTest, MakePathRelative)
{
    QTemporaryDir root;
    for (const char *folder : {"work/proj/src", "work/proj/doc", "Work/proj"})
        ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    const QString r = root.path();
    const struct
    {
        QString file, base;
        int result;
        QString name;
    } cases[] = {
        {r + "/work/proj/src/a.c", r + "/work/proj", 1, "src/a.c"},
        {r + "/work/proj/src/a.c", r + "/work/proj/doc", 1, "../src/a.c"},
        {r + "/work/proj/src/a.c", r + "/work/proj/src", 1, "a.c"},
        {r + "/work/proj/a.c", r + "/work/proj/src", 1, "../a.c"},
        // Names that differ in case are different folders here.
        {r + "/Work/proj/x.c", r + "/work", 1, "../Work/proj/x.c"},
        // No first component in common.
        {r + "/work/proj/src/a.c", "/proc", -1, r + "/work/proj/src/a.c"},
        {"src/a.c", r, 0, "src/a.c"},
        // A folder that does not exist is taken as written.
        {r + "/work/new/b.c", r + "/work/proj", 1, "../new/b.c"},
    };
    for (const auto &c : cases) {
        QFileInfo file(c.file);
        EXPECT_EQ(make_path_relative(file, QDir(c.base)), c.result) << c.file.toStdString();
        EXPECT_EQ(file.filePath(), c.name) << c.file.toStdString();
    }
}

TEST(FileNamesTest, ANameOfAnyLengthIsMadeRelative)
{
    QTemporaryDir root;
    QString deep = "d";
    for (int i = 0; i < 60; ++i)
        deep += "/folder_with_a_rather_long_name_" + QString::number(i);
    ASSERT_TRUE(QDir(root.path()).mkpath(deep));
    QFileInfo file(root.path() + "/" + deep + "/f.c");
    ASSERT_GT(file.filePath().size(), 2000);
    EXPECT_EQ(make_path_relative(file, QDir(root.path())), 1);
    EXPECT_EQ(file.filePath(), deep + "/f.c");
}

TEST(FileNamesTest, TheUserNameIsTheLoggedOnUsers)
{
    QProcess id;
    id.start("id", {"-un"});
    ASSERT_TRUE(id.waitForFinished(vyr_test::patience_ms));
    const char *name = current_user_name();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed().toStdString());
}

TEST(FileNamesTest, NoShortNamesAndNoShortcutsOnLinux)
{
    EXPECT_EQ(get_long_path_name("/home/a~1/PROGRA~1/x.c"), "/home/a~1/PROGRA~1/x.c");
    std::string target = "untouched";
    EXPECT_FALSE(resolve_shortcut(nullptr, "/tmp/link.lnk", target));
    EXPECT_EQ(target, "untouched");
}

} // namespace
