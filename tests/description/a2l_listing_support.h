#pragma once
// Runs the description dump program and the Python listing of A2L files
// (a2l_listing.py) and compares what they list.
#include "tests/common/eventually.h"
#include "tests/common/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace a2l_listing {

inline QByteArray run(const QString &program, const QStringList &arguments, int &exit_code)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(vyr_test::patience_ms)) {
        exit_code = -1;
        return QByteArray();
    }
    exit_code = process.exitCode();
    return process.readAllStandardOutput();
}

// The differing entries of two listings, one line each.
inline std::string differences(const QJsonObject &theirs, const QJsonObject &ours)
{
    std::string out;
    for (const QString &section : theirs.keys()) {
        const QJsonValue a = theirs[section], b = ours[section];
        if (a == b)
            continue;
        if (!a.isArray() || !b.isArray() || a.toArray().size() != b.toArray().size()) {
            out += section.toStdString() + ": listing " + QJsonDocument::fromVariant(a.toVariant()).toJson(QJsonDocument::Compact).toStdString() +
                   "\n  dump " + QJsonDocument::fromVariant(b.toVariant()).toJson(QJsonDocument::Compact).toStdString() + "\n";
            continue;
        }
        for (int index = 0; index < a.toArray().size(); ++index) {
            const QJsonObject x = a.toArray()[index].toObject(), y = b.toArray()[index].toObject();
            if (x != y)
                out += section.toStdString() + "[" + std::to_string(index) + "]: listing " +
                       QJsonDocument(x).toJson(QJsonDocument::Compact).toStdString() + "\n  dump " +
                       QJsonDocument(y).toJson(QJsonDocument::Compact).toStdString() + "\n";
        }
    }
    return out;
}

// The listing of one file as the reader sees it (through the dump program)
// and as the Python listing reads its text, and the listing's XCP part.
struct Listings {
    QJsonObject from_file, from_dump;
};

inline Listings listings(const QString &path, const QTemporaryDir &dir)
{
    Listings out;
    int exit_code;
    const QByteArray dump = run(QCoreApplication::applicationDirPath() + "/description_dump", {path}, exit_code);
    EXPECT_EQ(exit_code, 0) << dump.left(2000).toStdString();
    const QString dump_file = dir.filePath("dump.json");
    QFile out_file(dump_file);
    EXPECT_TRUE(out_file.open(QIODevice::WriteOnly));
    out_file.write(dump);
    out_file.close();
    const QString listing = vyr_test::source_dir() + "/tests/description/a2l_listing.py";
    out.from_file = QJsonDocument::fromJson(run(vyr_test::system_python, {listing, path}, exit_code)).object();
    EXPECT_EQ(exit_code, 0);
    out.from_dump = QJsonDocument::fromJson(run(vyr_test::system_python, {listing, "--dump", dump_file}, exit_code)).object();
    EXPECT_EQ(exit_code, 0);
    return out;
}

} // namespace a2l_listing
