// The interface dialogs' "Edit" reaches the real editor: the default starter
// starts bin/dax with the absolute name of the file as its one argument,
// and dax opens it highlighted by its type. dax reports its first painted
// window (DAX_TEST_REPORT) and closes it.

#include "interfaces/widgets/interface_dialog_services.h"
#include "tests/common/test_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(EditInDax, TheDefaultStarterOpensTheScriptInDax)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("home");
    const QString script = dir.filePath("demo.vys");
    ASSERT_TRUE(QFile::copy(vyr_test::source_dir() + "/demo/demo.vys", script));
    const QString report = dir.filePath("report");
    // The started editor inherits this environment.
    qputenv("HOME", dir.filePath("home").toLocal8Bit());
    qputenv("DAX_TEST_REPORT", report.toLocal8Bit());

    ASSERT_TRUE(start_program(vyr_test::bin_dir() + "/dax", {script}, dir.path()));
    QString text;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QFile file(report);
            text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return text.endsWith("document_list 1\n");
        },
        60000));
    qunsetenv("DAX_TEST_REPORT");
    EXPECT_TRUE(text.contains("documents 1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("document " + script + " line 0 column 1 tab 8 ")) << text.toStdString();
    EXPECT_TRUE(text.contains(" type Vyr Signal\n")) << text.toStdString();
}

} // namespace
