#pragma once
// What the CAN and FlexRay tests share: what a test writes to stderr (the
// debug lines), waiting for a condition, recording a signal's values, and
// python3-canmatrix's decoding of payloads (through
// tests/interfaces/canmatrix_decode.py) to compare theirs with.
#include "core/signal_record.h"
#include "core/vyr_signal_listener.h"
#include "test_paths.h"
#include "tests/common/eventually.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace can_test {

// Everything written to stderr while it lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(2);
        m_file = std::tmpfile();
        dup2(fileno(m_file), 2);
    }
    ~StderrCapture() { restore(); }
    std::string restore()
    {
        if (m_saved < 0)
            return m_text;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            m_text.append(buffer, n);
        std::fclose(m_file);
        return m_text;
    }

private:
    int m_saved = -1;
    FILE *m_file = nullptr;
    std::string m_text;
};

using vyr_test::eventually;

class ValueRecorder : public VyrSignalListener
{
public:
    ~ValueRecorder() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values.push_back(value);
    }
    std::vector<SignalValue> taken()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values;
    }

private:
    std::mutex mutex_;
    std::vector<SignalValue> values;
};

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
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0)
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
