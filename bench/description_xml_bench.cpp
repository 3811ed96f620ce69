// The ODX reading road: the XML parser building the tree of somersault.odx-d
// and of a generated 20 MB ODX file, and the whole read_odx of both into a
// description workspace. bench/description_xml_peer.py sets the parse beside
// Python's xml.etree and xmllint; with --write-files DIR this program only
// writes the two files there for it, and with --files=DIR it reads them;
// --memory FILE prints the memory that reading the file takes.
#include "core/description_kinds.h"
#include "core/description_log_sink.h"
#include "description/odx/odx_importer.h"
#include "description/odx/odx_names.h"
#include "description/xml/xml_name_table.h"
#include "description/xml/xml_parser.h"
#include "tests/common/quiet_sink.h"
#include "tests/common/test_paths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr size_t generated_size = 20u << 20;

std::string number(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%05d", value);
    return text;
}

std::string param(const std::string &name, const char *kind, int byte, const std::string &inner)
{
    return "<PARAM xsi:type=\"" + std::string(kind) + "\" SEMANTIC=\"DATA\">\n <SHORT-NAME>" + name +
           "</SHORT-NAME>\n <LONG-NAME>Parameter " + name + "</LONG-NAME>\n <BYTE-POSITION>" + std::to_string(byte) +
           "</BYTE-POSITION>\n" + inner + "</PARAM>\n";
}

std::string coded_const(int value)
{
    return " <CODED-VALUE>" + std::to_string(value) +
           "</CODED-VALUE>\n <DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\">"
           "<BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE>\n";
}

// A base variant with units, data object properties (linear and text-table
// conversions), structures, and as many requests, responses and services
// referring to them as make the file 20 MB, in the shape of real ODX files.
std::string generated_odx()
{
    std::string dops, structures, requests, responses, services;
    constexpr int dop_count = 2000;
    for (int d = 0; d < dop_count; ++d) {
        const std::string id = "BV.DOP." + number(d);
        dops += "<DATA-OBJECT-PROP ID=\"" + id + "\">\n <SHORT-NAME>dop_" + number(d) +
                "</SHORT-NAME>\n <DESC><p>Value &amp; state " + number(d) + "</p></DESC>\n";
        if (d % 2 == 0) {
            dops += " <COMPU-METHOD><CATEGORY>LINEAR</CATEGORY><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES><COMPU-SCALE>"
                    "<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>-40</V><V>0.5</V></COMPU-NUMERATOR>"
                    "<COMPU-DENOMINATOR><V>1</V></COMPU-DENOMINATOR></COMPU-RATIONAL-COEFFS></COMPU-SCALE>"
                    "</COMPU-SCALES></COMPU-INTERNAL-TO-PHYS></COMPU-METHOD>\n";
        } else {
            dops += " <COMPU-METHOD><CATEGORY>TEXTTABLE</CATEGORY><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>\n";
            for (int s = 0; s < 3; ++s)
                dops += "  <COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"CLOSED\">" + std::to_string(s) +
                        "</LOWER-LIMIT><UPPER-LIMIT INTERVAL-TYPE=\"CLOSED\">" + std::to_string(s) +
                        "</UPPER-LIMIT><COMPU-CONST><VT>state " + std::to_string(s) + "</VT></COMPU-CONST></COMPU-SCALE>\n";
            dops += " </COMPU-SCALES></COMPU-INTERNAL-TO-PHYS></COMPU-METHOD>\n";
        }
        dops += " <DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\" xsi:type=\"STANDARD-LENGTH-TYPE\"><BIT-LENGTH>16"
                "</BIT-LENGTH></DIAG-CODED-TYPE>\n <PHYSICAL-TYPE BASE-DATA-TYPE=\"A_FLOAT64\"/>\n"
                " <UNIT-REF ID-REF=\"BV.UNIT." + std::to_string(d % 20) + "\"/>\n</DATA-OBJECT-PROP>\n";
    }
    for (int s = 0; s < 1000; ++s) {
        structures += "<STRUCTURE ID=\"BV.STRUCT." + number(s) + "\">\n <SHORT-NAME>struct_" + number(s) +
                      "</SHORT-NAME>\n <BYTE-SIZE>8</BYTE-SIZE>\n <PARAMS>\n";
        for (int p = 0; p < 4; ++p)
            structures += param("field_" + std::to_string(p), "VALUE", 2 * p,
                                " <DOP-REF ID-REF=\"BV.DOP." + number((s * 4 + p) % dop_count) + "\"/>\n");
        structures += " </PARAMS>\n</STRUCTURE>\n";
    }
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n"
                             "<ODX MODEL-VERSION=\"2.2.0\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                             "<DIAG-LAYER-CONTAINER ID=\"DLC.generated\">\n<SHORT-NAME>generated</SHORT-NAME>\n"
                             "<BASE-VARIANTS>\n<BASE-VARIANT ID=\"BV\">\n<SHORT-NAME>generated_ecu</SHORT-NAME>\n"
                             "<DIAG-DATA-DICTIONARY-SPEC>\n<DATA-OBJECT-PROPS>\n";
    std::string units = "<UNIT-SPEC><UNITS>\n";
    for (int u = 0; u < 20; ++u)
        units += "<UNIT ID=\"BV.UNIT." + std::to_string(u) + "\"><SHORT-NAME>unit_" + std::to_string(u) +
                 "</SHORT-NAME><DISPLAY-NAME>&#176;u" + std::to_string(u) + "</DISPLAY-NAME></UNIT>\n";
    units += "</UNITS></UNIT-SPEC>\n";
    std::string text = head.substr(0, head.find("<DATA-OBJECT-PROPS>")) + units + "<DATA-OBJECT-PROPS>\n" + dops +
                       "</DATA-OBJECT-PROPS>\n<STRUCTURES>\n" + structures + "</STRUCTURES>\n</DIAG-DATA-DICTIONARY-SPEC>\n";
    const size_t fixed = text.size() + 200;
    for (int n = 0; fixed + requests.size() + responses.size() + services.size() < generated_size; ++n) {
        const std::string id = number(n);
        requests += "<REQUEST ID=\"BV.RQ." + id + "\">\n<SHORT-NAME>rq_" + id + "</SHORT-NAME>\n<PARAMS>\n" +
                    param("sid", "CODED-CONST", 0, coded_const(0x22)) +
                    param("value", "VALUE", 1, " <DOP-REF ID-REF=\"BV.DOP." + number(n % dop_count) + "\"/>\n") +
                    "</PARAMS>\n</REQUEST>\n";
        responses += "<POS-RESPONSE ID=\"BV.PR." + id + "\">\n<SHORT-NAME>pr_" + id + "</SHORT-NAME>\n<PARAMS>\n" +
                     param("sid", "CODED-CONST", 0, coded_const(0x62)) +
                     param("data", "VALUE", 1, " <DOP-REF ID-REF=\"BV.STRUCT." + number(n % 1000) + "\"/>\n") +
                     "</PARAMS>\n</POS-RESPONSE>\n";
        services += "<DIAG-SERVICE ID=\"BV.DS." + id + "\" SEMANTIC=\"DATA\">\n<SHORT-NAME>service_" + id +
                    "</SHORT-NAME>\n<LONG-NAME>Read item " + id + "</LONG-NAME>\n<REQUEST-REF ID-REF=\"BV.RQ." + id +
                    "\"/>\n<POS-RESPONSE-REFS><POS-RESPONSE-REF ID-REF=\"BV.PR." + id +
                    "\"/></POS-RESPONSE-REFS>\n<NEG-RESPONSE-REFS><NEG-RESPONSE-REF ID-REF=\"BV.NR\"/>"
                    "</NEG-RESPONSE-REFS>\n</DIAG-SERVICE>\n";
    }
    text += "<REQUESTS>\n" + requests + "</REQUESTS>\n<POS-RESPONSES>\n" + responses +
            "</POS-RESPONSES>\n<NEG-RESPONSES>\n<NEG-RESPONSE ID=\"BV.NR\"><SHORT-NAME>nr</SHORT-NAME><PARAMS>" +
            param("sid", "CODED-CONST", 0, coded_const(0x7F)) + "</PARAMS></NEG-RESPONSE>\n</NEG-RESPONSES>\n" +
            "<DIAG-COMMS>\n" + services + "</DIAG-COMMS>\n</BASE-VARIANT>\n</BASE-VARIANTS>\n"
            "</DIAG-LAYER-CONTAINER>\n</ODX>\n";
    return text;
}

struct Files {
    std::string somersault;
    std::string generated;
};

// Writes the generated file into `dir` and unpacks somersault.odx-d there
// (left empty when the test data or Python is missing).
Files write_files(const fs::path &dir)
{
    Files files;
    files.generated = (dir / "generated.odx").string();
    std::ofstream(files.generated, std::ios::binary) << generated_odx();
    const std::string pdx =
        vyr_test::configured_testdata_dir().toStdString() + "/odx/odxtools/examples/somersault.pdx";
    const std::string command = "/usr/bin/python3 -c 'import sys, zipfile; "
                                "zipfile.ZipFile(sys.argv[1]).extract(\"somersault.odx-d\", sys.argv[2])' '" +
                                pdx + "' '" + dir.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0)
        files.somersault = (dir / "somersault.odx-d").string();
    return files;
}

// The files of --files=DIR, else files written into a temporary folder that
// goes when the program ends.
std::string files_dir;
char temporary_dir[] = "/tmp/vyr-xml-bench-XXXXXX";

void remove_temporary_dir()
{
    std::error_code ec;
    fs::remove_all(temporary_dir, ec);
}

const Files &files()
{
    static const Files found = [] {
        if (!files_dir.empty()) {
            Files given{files_dir + "/somersault.odx-d", files_dir + "/generated.odx"};
            if (!fs::exists(given.somersault))
                given.somersault.clear();
            return given;
        }
        if (!mkdtemp(temporary_dir))
            std::abort();
        std::atexit(remove_temporary_dir);
        return write_files(temporary_dir);
    }();
    return found;
}

// The parser with the ODX name tables, quiet about names not in them.
class QuietParser : public XmlParser
{
public:
    using XmlParser::XmlParser;

protected:
    void error(const char *, ...) override {}
    void warning(const char *, ...) override {}
};

void parse_tree(benchmark::State &state, const std::string &path)
{
    if (path.empty()) {
        state.SkipWithError("somersault.odx-d could not be unpacked");
        return;
    }
    XmlNameTable attributes(100), elements(500);
    for (size_t i = 0; i < odx_attribute_count; ++i)
        attributes.add(odx_attribute_names[i].data(), int(i) + 1);
    for (size_t i = 0; i < odx_element_count; ++i)
        elements.add(odx_element_names[i].data(), int(i) + 1);
    for (auto _ : state) {
        QuietParser parser(&elements, &attributes, path.c_str());
        const XmlRef root = XmlRef::make(XmlRef::element_kind);
        if (parser.xml_parse(root) != 0 || parser.error_count() != 0)
            state.SkipWithError("the file did not parse");
        benchmark::DoNotOptimize(root.child_count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}

void read_odx(benchmark::State &state, const std::string &path)
{
    if (path.empty()) {
        state.SkipWithError("somersault.odx-d could not be unpacked");
        return;
    }
    QuietSink sink;
    for (auto _ : state) {
        auto *workspace = new DescriptionWorkspace;
        workspace->add_ref();
        OdxImporter importer(path.c_str());
        importer.set_sink(&sink);
        if (importer.read_odx(workspace) != 0)
            state.SkipWithError("read_odx failed");
        DescriptionNode::release(workspace);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}

void BM_XmlParseSomersault(benchmark::State &state)
{
    parse_tree(state, files().somersault);
}
BENCHMARK(BM_XmlParseSomersault)->Unit(benchmark::kMicrosecond);

// The first parse of the process, whose tree takes fresh memory from the
// system, as a program that reads one file does; then the parse repeated.
void BM_XmlParseGenerated20MBFirst(benchmark::State &state)
{
    parse_tree(state, files().generated);
}
BENCHMARK(BM_XmlParseGenerated20MBFirst)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_XmlParseGenerated20MB(benchmark::State &state)
{
    parse_tree(state, files().generated);
}
BENCHMARK(BM_XmlParseGenerated20MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ReadOdxSomersault(benchmark::State &state)
{
    read_odx(state, files().somersault);
}
BENCHMARK(BM_ReadOdxSomersault)->Unit(benchmark::kMicrosecond);

void BM_ReadOdxGenerated20MB(benchmark::State &state)
{
    read_odx(state, files().generated);
}
BENCHMARK(BM_ReadOdxGenerated20MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Kilobytes of a field of /proc/self/status ("VmRSS:", "VmHWM:").
long status_kb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The memory of one read_odx of the file in this process, as the program
// reads a file: the peak while reading and what stays resident with the
// workspace held, both above the process before the reading, in bytes.
int measure_memory(const char *path)
{
    QuietSink sink;
    auto *workspace = new DescriptionWorkspace;
    workspace->add_ref();
    // Writing 5 to clear_refs starts the peak (VmHWM) anew from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS:");
    OdxImporter importer(path);
    importer.set_sink(&sink);
    const int result = importer.read_odx(workspace);
    const long peak = status_kb("VmHWM:") - before;
    const long resident = status_kb("VmRSS:") - before;
    std::printf("%ld %ld %lld\n", peak * 1024, resident * 1024, static_cast<long long>(fs::file_size(path)));
    DescriptionNode::release(workspace);
    return result == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // --memory FILE: prints the peak and resident bytes of reading it, and its size.
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0)
        return measure_memory(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--write-files") == 0) {
        const Files written = write_files(argv[2]);
        std::printf("%s\n%s\n", written.somersault.c_str(), written.generated.c_str());
        return 0;
    }
    // --files=DIR reads the files that --write-files wrote there.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--files=", 8) == 0)
            files_dir = argv[i] + 8;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
