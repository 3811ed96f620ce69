#pragma once
// What the LDF reader's tests share: reading a file with a fresh reader into a
// collector of its messages, and the file helpers around it.
#include "description/ldf/ldf_file_io.h"
#include "tests/tools/candb_json.h"

#include "core/candb_network.h"

#include <fstream>
#include <sstream>
#include <string>

namespace ldf_test {

// The small file with physical ranges of several kinds, below the source tree.
inline const char piecewise_fixture[] = "/tests/description/fixtures/ldf/piecewise_ranges.ldf";

inline std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void put_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the file with a fresh reader; its messages go to the collector.
inline int read_ldf(const std::string &path, CANdbNetwork &net, candb_json::Collector &log)
{
    LdfFileIo io(path.c_str());
    io.set_reporter(&log);
    return io.read(&net);
}

// The errors, then the warnings, one a line.
inline std::string messages_of(const candb_json::Collector &log)
{
    return (log.errors + log.warnings).join("\n").toStdString();
}

} // namespace ldf_test
