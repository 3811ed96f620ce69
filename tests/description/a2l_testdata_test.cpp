// The A2L files of the shared test data, read through the description dump
// program and compared with what a standard-library Python listing finds in
// the same files (tests/description/a2l_listing.py): the calibration objects
// and, for the generated files, their IF_DATA XCP settings.
#include "tests/common/test_support.h"
#include "tests/description/a2l_listing_support.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace a2l_listing;


// Both sides of the comparison go through the same Python script: once over the A2L file itself
// and once, with --dump, over the JSON the dump program printed. What is compared is thus two
// listings in one form, and differences() answers an empty text when they agree. Messages of level
// error in the dump fail the file even where the listings match.
TEST(A2lTestData, EveryCompleteFileReadsAsThePythonListingSees)
{
    VYR_REQUIRE_TESTDATA();
    if (!QFileInfo::exists(vyr_test::system_python))
        GTEST_SKIP() << "the listing needs /usr/bin/python3";
    const QString dump_program = QCoreApplication::applicationDirPath() + "/description_dump";
    const QString listing = vyr_test::source_dir() + "/tests/description/a2l_listing.py";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int files = 0, with_xcp = 0;
    QDirIterator it(QString::fromStdString(vyr_test::testdata_dir()) + "/a2l", {"*.a2l"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A fragment for /include, no file of its own (see the importer test).
        if (path.endsWith("/included.a2l"))
            continue;
        SCOPED_TRACE(path.toStdString());
        ++files;
        int exit_code;
        const QByteArray dump = run(dump_program, {path}, exit_code);
        ASSERT_EQ(exit_code, 0) << dump.left(2000).toStdString();
        const QJsonObject dumped = QJsonDocument::fromJson(dump).object();
        for (const QJsonValue &message : dumped["messages"].toArray())
            EXPECT_NE(message.toObject()["level"].toString(), "error") << message.toObject()["text"].toString().toStdString();
        const QString dump_file = dir.filePath("dump.json");
        QFile out(dump_file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(dump);
        // The close flushes what QFile still buffers; the Python process started below opens the
        // file by its name and would otherwise find it short or empty. The name dump.json is used
        // again for the next A2L file, which WriteOnly truncates.
        out.close();

        const QJsonObject from_file = QJsonDocument::fromJson(run(vyr_test::system_python, {listing, path}, exit_code)).object();
        ASSERT_EQ(exit_code, 0);
        const QJsonObject from_dump = QJsonDocument::fromJson(run(vyr_test::system_python, {listing, "--dump", dump_file}, exit_code)).object();
        ASSERT_EQ(exit_code, 0);
        EXPECT_EQ(differences(from_file, from_dump), "");
        if (from_file["xcp"].isObject() && from_file["xcp"]["protocol_layer"].isObject() &&
            !from_file["xcp"]["events"].toArray().isEmpty())
            ++with_xcp;

        // Fixed counts for one known file: two listings that both lost the same objects would
        // still agree with each other.
        if (path.endsWith("/from_source.a2l")) {
            EXPECT_EQ(from_dump["measurements"].toArray().size(), 40);
            EXPECT_EQ(from_dump["characteristics"].toArray().size(), 32);
        }
    }
    // The totals keep the loop from passing on nothing: with an empty or moved folder it would run
    // no round at all and report success.
    EXPECT_EQ(files, 20);
    EXPECT_EQ(with_xcp, 10) << "the generated files with their protocol layer and events";
}

} // namespace
