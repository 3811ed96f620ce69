#pragma once
// What the panel tests on the bus share: the shared test data's motohawk
// description, its example message and the payload of a "name:hex" text.
#include "test_paths.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace panel_test {

inline const QString motohawk_dbc =
    vyr_test::configured_testdata_dir() + "/dbc/cantools/tests/files/dbc/motohawk.dbc";

// ExampleMessage's identifier in motohawk.dbc.
constexpr uint32_t example_message = 496;

// The bytes after the first ':' of a payload text, given as hex.
inline std::vector<uint8_t> bytes_of(const QString &payload)
{
    const QByteArray data = QByteArray::fromHex(payload.section(':', 1).toLatin1());
    return std::vector<uint8_t>(data.begin(), data.end());
}

// Writes a file whole; the test fails where it cannot.
inline void write_file(const QString &name, const QByteArray &data)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace panel_test
