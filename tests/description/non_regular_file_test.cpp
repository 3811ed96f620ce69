// Every description-file reader reads regular files only: a device such as
// /dev/zero would never end (the reader grew its buffer until the program
// died) and a FIFO would block the open until a writer came. Each is refused
// with a message naming the file, whether it is named directly, through a
// link or by an A2L /include.
#include "recording_sink.h"
#include "description/a2l/asap2_importer.h"
#include "description/dbc/dbc_file_io.h"
#include "description/ldf/ldf_file_io.h"
#include "description/odx/odx_importer.h"
#include "description/symbols/ieee695_reader.h"
#include "description/symbols/map_file_reader.h"
#include "tests/tools/candb_json.h"

#include "core/candb_network.h"
#include "core/description_kinds.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Joins the messages without a separator, both for searching them as one text and for printing
// them when a check fails.
std::string refused_text(const std::vector<std::string> &texts)
{
    std::string all;
    for (const std::string &text : texts)
        all += text;
    return all;
}

// Every test gets a folder of its own, so the same file names can be made again in the next test.
class NonRegularFileTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running with paths in a folder that does not
    // exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A FIFO (no writer ever comes) and a link to /dev/zero, both with the
    // reader's extension.
    std::vector<std::string> inputs(const std::string &extension)
    {
        const std::string fifo = path("fifo." + extension);
        const std::string link = path("zero." + extension);
        // mkfifo and symlink fail when the name exists, so a test may call inputs() only once per
        // extension. The owner may read the FIFO, so a refusal is due to the kind of file and not
        // to its permissions.
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(symlink("/dev/zero", link.c_str()), 0);
        return {fifo, link};
    }

    std::string path(const std::string &name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }

    // Removes the folder with the FIFO and the link when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(NonRegularFileTest, NetworkReadersRefuseThem)
{
    for (const std::string extension : {"ldf", "dbc"}) {
        for (const std::string &name : inputs(extension)) {
            SCOPED_TRACE(name);
            CANdbNetwork net;
            candb_json::Collector log;
            EXPECT_EQ(candb_json::load(name, net, &log), -1);
            EXPECT_EQ(net.first_message(), nullptr);
            // Comparing the joined list with a single line also proves that nothing else was
            // reported.
            EXPECT_EQ(log.errors.join("\n").toStdString(), "line 1: File '" + name + "' is not a regular file");
        }
    }
}

TEST_F(NonRegularFileTest, DiagnosticDescriptionReadersRefuseThem)
{
    for (const std::string extension : {"a2l", "odx"}) {
        for (const std::string &name : inputs(extension)) {
            SCOPED_TRACE(name);
            RecordingSink sink;
            // The workspace is counted: add_ref() takes the reference that release() gives back at
            // the end of the loop, and nothing deletes it directly.
            DescriptionWorkspace *workspace = new DescriptionWorkspace;
            workspace->add_ref();
            std::unique_ptr<DescriptionImporter> importer;
            if (extension == "a2l")
                importer = std::make_unique<Asap2Importer>(name.c_str());
            else
                importer = std::make_unique<OdxImporter>(name.c_str());
            importer->set_sink(&sink);
            EXPECT_EQ(importer->read(workspace), -2);
            // Infos and errors are searched as one text, so the check holds whichever of the two
            // levels an importer uses.
            EXPECT_NE((refused_text(sink.infos) + refused_text(sink.errors)).find("File '" + name + "' is not a regular file"),
                      std::string::npos)
                << refused_text(sink.infos) << refused_text(sink.errors);
            DescriptionNode::release(workspace);
        }
    }
}

TEST_F(NonRegularFileTest, SymbolReadersRefuseThem)
{
    // The two symbol readers differ in return value and wording, -1 for the first and -2 for the
    // map reader, so each has its own loop.
    for (const std::string &name : inputs("695")) {
        Ieee695Reader reader(name.c_str());
        EXPECT_EQ(reader.read(), -1) << name;
        EXPECT_EQ(reader.last_error(), "Error: Not a regular file \"" + name + "\"");
    }
    for (const std::string &name : inputs("map")) {
        MapFileReader reader(name.c_str());
        EXPECT_EQ(reader.read(), -2) << name;
        EXPECT_EQ(reader.last_error(), "Error: Cannot open \"" + name + "\" (not a regular file)");
    }
}

// An include of one is warned about and the including file reads on.
TEST_F(NonRegularFileTest, A2lIncludesOfThemAreWarnedAboutAndSkipped)
{
    // Only the files are needed here, not the returned paths: the includes below name them
    // relative to the folder that holds main.a2l.
    inputs("a2l");
    const std::string main = path("main.a2l");
    std::ofstream(main) << "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
                           "/include \"fifo.a2l\"\n/include \"zero.a2l\"\n/include \"/dev/zero\"\n"
                           "/begin MEASUREMENT after \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"
                           "/end MODULE\n/end PROJECT\n";
    RecordingSink sink;
    DescriptionWorkspace *workspace = new DescriptionWorkspace;
    workspace->add_ref();
    Asap2Importer importer(main.c_str());
    importer.set_sink(&sink);
    // Success is part of the check: a refused include gives a warning and does not turn the read
    // of the main file into a failure.
    EXPECT_EQ(importer.read_a2l(workspace), 0) << refused_text(sink.errors);
    EXPECT_EQ(sink.warnings, (std::vector<std::string>{
                                 "File '" + main + "', Line 4: Included file 'fifo.a2l' is not a regular file\n",
                                 "File '" + main + "', Line 5: Included file 'zero.a2l' is not a regular file\n",
                                 "File '" + main + "', Line 6: Included file '/dev/zero' is not a regular file\n",
                             }));
    DescriptionNode::release(workspace);
}

} // namespace
