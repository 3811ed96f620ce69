#pragma once
// What the description readers' fuzz targets share: a reporter that drops
// the network readers' messages (printing them would slow the fuzzer down),
// a network reader run on an input, and a description importer run on an
// input in a fresh workspace.
#include "fuzz_input.h"

#include "core/candb_file_io.h"
#include "core/candb_network.h"
#include "core/description_kinds.h"
#include "description/description_importer.h"
#include "tests/common/quiet_sink.h"

namespace description_fuzz {

class QuietReporter : public CANdbFileIoReporter
{
public:
    void info(int, const char *, const char *) override {}
    void error(int, const char *, const char *) override {}
    void warning(int, const char *, const char *) override {}
};

// Reads the input, written to a file of that extension, into a network with
// a reader of the network file formats; `then`, when given, runs on what
// was read.
template <typename Reader>
void read_network(const char *extension, const uint8_t *data, size_t size, void (*then)(CANdbNetwork &) = nullptr)
{
    static QuietReporter reporter;
    CANdbNetwork network;
    Reader reader(fuzz_input::written(extension, data, size).c_str());
    reader.set_reporter(&reporter);
    reader.read(&network);
    if (then)
        then(network);
}

// Reads the file into a new workspace with the importer and runs the link
// pass over what it read.
template <typename Importer>
void import(const std::string &path)
{
    static ::QuietSink sink;
    auto *workspace = new DescriptionWorkspace;
    workspace->add_ref();
    workspace->set_sink(&sink);
    {
        Importer importer(path.c_str());
        importer.set_sink(&sink);
        importer.read(workspace);
    }
    workspace->resolve_references();
    DescriptionNode::release(workspace);
}

} // namespace description_fuzz
