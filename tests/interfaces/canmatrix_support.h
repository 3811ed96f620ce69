#pragma once
// The CAN and FlexRay tests compare their decoding with python3-canmatrix's,
// run through tests/interfaces/canmatrix_decode.py.
#include "test_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace can_test {

// What python3-canmatrix decodes from the payloads ("MESSAGE:HEXDATA"), one
// object of "MESSAGE.SIGNAL": physical (or raw) value per payload; empty when
// it cannot run.
inline std::vector<std::map<std::string, double>> canmatrix_decode(const QString &dbc, const QStringList &payloads,
                                                                   bool raw = false)
{
    // Found from the tests of any folder that include this header.
    QStringList args{vyr_test::source_dir() + "/tests/interfaces/canmatrix_decode.py"};
    if (raw)
        args << QStringLiteral("--raw");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args << dbc << payloads);
    std::vector<std::map<std::string, double>> decoded;
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return decoded;
    for (const QJsonValue &frame : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        std::map<std::string, double> values;
        const QJsonObject object = frame.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            values[it.key().toStdString()] = it.value().toDouble();
        decoded.push_back(values);
    }
    return decoded;
}

} // namespace can_test
