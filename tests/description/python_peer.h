#pragma once
// Runs Debian's Python (/usr/bin/python3, where the outside readers the tests
// compare with are installed) and hands back what it printed.
#include "tests/common/eventually.h"

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vyr_test {

// The standard output of `python3 arguments...`; false with a reason in `why`
// when Python is missing or the run fails.
inline bool run_python(const QStringList &arguments, QByteArray &output, QString &why)
{
    const QString python = "/usr/bin/python3";
    if (!QFileInfo::exists(python)) {
        why = python + " is not installed";
        return false;
    }
    QProcess process;
    process.start(python, arguments);
    if (!process.waitForFinished(vyr_test::patience_ms) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        why = "python failed: " + QString::fromLocal8Bit(process.readAllStandardError()).left(500);
        return false;
    }
    output = process.readAllStandardOutput();
    return true;
}

// Unpacks the files of the shared somersault.pdx (a zip) into `into` with
// Python's zipfile.
inline bool unpack_somersault_pdx(const QString &testdata, const QString &into, QString &why)
{
    QByteArray output;
    return run_python({"-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                       testdata + "/odx/odxtools/examples/somersault.pdx", into},
                      output, why);
}

} // namespace vyr_test
