// The description files of the diagnostics interface: which importer reads
// which name, what a missing or broken file does, the reload questions at
// measurement start, and its settings group written back byte for byte.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/memory_image.h"
#include "core/vyr_question.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_message_log.h"
#include "interfaces/diag/diag_adapters.h"
#include "interfaces/diag/diag_detail.h"
#include "interfaces/diag/diag_entity.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "tests/common/eventually.h"
#include "tests/description/python_peer.h"
#include "bus_test_support.h"
#include "diag_settings_support.h"
#include "test_paths.h"
#include "vyr_test_shell.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <unistd.h>
#include <utime.h>

// A variable of this program: nm lists its address, and a measurement linked
// to it by name moves there.
extern "C" {
// C linkage keeps the name unmangled, so nm prints exactly the word that the SYMBOL_LINK entries
// below carry. Renaming the variable means changing those entries and the check of the map as
// well.
int diag_files_linked_variable = 7;
}

namespace {

// The smallest module the tests read without an error. %1 takes the module name, which becomes the
// name of the layer, so a test can tell by selected_layer() which file was taken.
const char files_module_text[] = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE %1 \"\"\n"
                           "/begin IF_DATA XCP /begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" "
                           "/end XCP_ON_UDP_IP /end IF_DATA\n/end MODULE\n/end PROJECT\n";

// Shared ground of the tests: a shell that collects the message lines, a temporary folder for the
// files, and a question function that records what it is asked. The interfaces are locals of the
// test bodies, so they are gone before the shell they point to.
class DiagFiles : public ::testing::Test
{
protected:
    // Both hooks are set through free or static functions and outlast a test. The question
    // function captures this fixture, so leaving it set would let a later test call into a
    // destroyed object.
    ~DiagFiles() override { set_vyr_question_function({}); VyrDiagIf::set_automation_check({}); }

    // Creates the file or replaces its content, and returns its path in the temporary folder. The
    // QFile closes when the function returns, so the bytes are on disk before an interface opens
    // the path.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Writes a readable description with one module. Calling it again with the same name gives the
    // same content, which lets loops make a fresh interface per case.
    QString module(const QString &name, const char *module_name)
    {
        return write(name, QString::fromLatin1(files_module_text).arg(QLatin1String(module_name)).toLatin1());
    }
    // Moves the file's time forward, as an edit does.
    static void touch_later(const QString &path, int seconds)
    {
        // Held in a variable because utime takes a bare pointer: the bytes must live until the
        // call returns.
        const QByteArray name = path.toLocal8Bit();
        // The offset counts from now and not from the file's present time. Successive calls on one
        // file therefore need growing offsets, such as 10, 20 and 30, to be seen as separate
        // changes. Setting the time outright also spares the tests from waiting for the clock to
        // move on.
        const time_t when = time(nullptr) + seconds;
        utimbuf times{when, when};
        utime(name.constData(), &times);
    }
    // Gives an interface that knows its files but has read none of them. The test calls
    // read_description_files() itself, or leaves the reading to reload_script(), and can change
    // settings in between.
    std::unique_ptr<VyrDiagIf> make(const QStringList &files)
    {
        auto diag = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
        for (const QString &file : files)
            diag->add_description_file(file);
        return diag;
    }
    // Searches every line collected since shell.lines was last cleared. Tests clear the lines
    // before a step whose messages they check, or else a message of an earlier step could satisfy
    // the check.
    bool has_part(const std::string &part) const
    {
        for (const auto &line : shell.lines)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    // Answers every question with `answer` and counts them.
    void answer_questions(int answer)
    {
        // The answer is the index of the button: 0 is Yes, 1 is No and 2 is Cancel in the reload
        // questions. A new call replaces the function and its answer, but the recorded questions
        // go on adding up until a test clears them.
        set_vyr_question_function([this, answer](QWidget *, const QString &, const QString &text,
                                                 const QStringList &, VyrQuestionIcon) {
            questions << text;
            return answer;
        });
    }

    // Declared before the other members and so destroyed after them. Its lines hold text and level
    // of each message.
    vyr_test::VyrTestShell shell;
    // Removed with its files when the fixture goes, so each test starts with an empty folder.
    QTemporaryDir dir;
    // Texts of the questions in the order they were asked. An empty list proves that a step ran
    // without asking.
    QStringList questions;
};

// Tells apart two kinds of trouble: a file that is missing or of a type not read is reported and
// passed over with result 0, while a file that breaks off inside its content ends the reading with
// an error.
TEST_F(DiagFiles, NamesChooseTheImporterAndErrorsStopTheList)
{
    const QString upper = module("UPPER.A2L", "upper");
    // The text ends right after the MODULE keyword, so the importer is chosen by the name and then
    // fails in the content.
    const QString broken = write("broken.a2l", "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE");
    const QString after = module("after.a2l", "after");
    const QString other = write("notes.txt", "nothing to read");
    const QString container = write("ecu.pdx", "PK");

    // The missing file stands first on purpose: the layer taken from the second file shows that
    // the list went on after it.
    auto diag = make({dir.filePath("missing.a2l"), upper, other, container});
    EXPECT_EQ(diag->read_description_files(), 0);
    EXPECT_TRUE(has_part("Unable to open description file '" + dir.filePath("missing.a2l").toStdString() + "'"));
    EXPECT_TRUE(has_part("Reading file '" + upper.toStdString() + "'."));
    EXPECT_TRUE(has_part("Description file '" + other.toStdString() + "' is of no type that is read"))
        << "a name no importer takes is said";
    EXPECT_TRUE(has_part("Description file '" + container.toStdString() + "' is a PDX container, which is not read"));
    // The file exists, so the complaint must be about its type and not about opening it.
    EXPECT_FALSE(has_part("Unable to open description file '" + other.toStdString() + "'"));
    ASSERT_NE(diag->selected_layer(), nullptr);
    EXPECT_STREQ(diag->selected_layer()->name().c_str(), "upper");
    EXPECT_TRUE(diag->descriptions_loaded());

    shell.lines.clear();
    // The readable file comes second here, so that a missing "Reading file" line for it shows
    // where the reading stopped.
    auto stopped = make({broken, after});
    EXPECT_NE(stopped->read_description_files(), 0);
    EXPECT_TRUE(has_part("Description file read error ("));
    EXPECT_FALSE(has_part("Reading file '" + after.toStdString() + "'.")) << "the error ends the list";
    EXPECT_FALSE(stopped->descriptions_loaded());
}

TEST_F(DiagFiles, AFailedReadLeavesSignalsUnboundAndTheStartRefused)
{
    // The first measurement is well formed and the second names an unknown data type. The reader
    // has thus passed a usable object before it fails, which is the case where a half-filled
    // description could leak into the signals.
    const QString half = write(
        "half.a2l",
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
        "/begin MEASUREMENT good \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x1000 /end MEASUREMENT\n"
        "/begin MEASUREMENT bad \"\" NO_SUCH_TYPE NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x1002 /end MEASUREMENT\n"
        "/begin IF_DATA XCP /begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" /end XCP_ON_UDP_IP /end IF_DATA\n"
        "/end MODULE\n/end PROJECT\n");
    QtbConfigGroup group;
    group.write_string("db_file_0", half);
    group.write_string("group_name", QStringLiteral("ecu"));
    // The entity asks for the measurement that precedes the error, the one most likely to be bound
    // by mistake.
    group.add_group("entity_ref_list")->add_group("entity")->write_string("name", QStringLiteral("good"));
    // The factory applies the settings group and reads the files it names, so the messages and the
    // state checked next exist without a further call.
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    // The unique_ptr keeps the ownership; this pointer only reaches the members of the derived
    // class and is valid as long as made holds the object.
    auto *diag = static_cast<VyrDiagIf *>(made.get());
    EXPECT_TRUE(has_part("Description file read error (")) << "the factory's read";
    EXPECT_FALSE(diag->descriptions_loaded());
    EXPECT_EQ(diag->selected_layer(), nullptr) << "not even the group the settings name";
    // Either outcome is accepted: no record of that name, or a record without the bound flag. What
    // must not happen is a record that is bound to an object of the failed file.
    const SignalRecord *good = diag->signal_list()->find("good");
    EXPECT_TRUE(!good || !good->has_flag(VyrDiagIf::bound_flag)) << "no signal bound from a half-read file";

    // The start runs in its usual order, prepare_start() before startup(), and stop() follows
    // although startup() refused.
    diag->prepare_start();
    shell.lines.clear();
    EXPECT_EQ(diag->startup(), -1);
    EXPECT_TRUE(has_part("No working set available."));
    diag->stop();
}

TEST_F(DiagFiles, OdxFileOfTheStandardsNameIsRead)
{
    QString why;
    // Without the test data there is nothing to check, so the test is skipped with the reason the
    // helper gave and not failed.
    if (!vyr_test::unpack_somersault_pdx(vyr_test::configured_testdata_dir(), dir.path(), why))
        GTEST_SKIP() << why.toStdString();
    // The name inside the container is not fixed here: the first file with the ending .odx-d is
    // taken, and the assertion stops the test before first() would be called on an empty list.
    const QStringList found = QDir(dir.path()).entryList({"*.odx-d"}, QDir::Files);
    ASSERT_FALSE(found.isEmpty());
    auto diag = make({dir.filePath(found.first())});
    EXPECT_EQ(diag->read_description_files(), 0);
    EXPECT_TRUE(has_part("Reading file '" + dir.filePath(found.first()).toStdString() + "'."));
    EXPECT_GT(diag->working_set()->workspace()->data_list(DescriptionWorkspace::layers_word)->count(), 0);
    // No line with nothing after the interface's name.
    for (const auto &line : shell.lines) {
        std::string text = line.text;
        // Trailing blanks and line ends are cut first, so that a line such as the name, a colon
        // and a space is caught too. The cast to unsigned char is needed because isspace is
        // undefined for negative values.
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        EXPECT_NE(text, diag->name() + ":");
    }
}

// Of an ODX file's layers only the base variants are taken by default: the
// protocol and ECU variant layers beside them are passed over.
TEST_F(DiagFiles, OdxBaseVariantIsTheLayerTakenByDefault)
{
    // Builds one list with one layer whose ID and short name are the same word. With
    // "BASE-VARIANTS", "BASE-VARIANT" and "base" it gives a BASE-VARIANTS element around a
    // BASE-VARIANT whose SHORT-NAME is base.
    const auto layers = [](const char *list, const char *tag, const char *id) {
        return std::string("<") + list + "><" + tag + " ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME></" + tag +
               "></" + list + ">\n";
    };
    // The protocol layer precedes the base variant in the file, so a rule that simply took the
    // first layer would give "proto" and fail the test.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ODX MODEL-VERSION=\"2.2.0\">\n"
                             "<DIAG-LAYER-CONTAINER ID=\"DLC\"><SHORT-NAME>C</SHORT-NAME>\n" +
                             layers("PROTOCOLS", "PROTOCOL", "proto") +
                             layers("BASE-VARIANTS", "BASE-VARIANT", "base") +
                             layers("ECU-VARIANTS", "ECU-VARIANT", "variant") + "</DIAG-LAYER-CONTAINER></ODX>\n";
    auto diag = make({write("layers.odx", QByteArray::fromStdString(text))});
    ASSERT_EQ(diag->read_description_files(), 0) << shell.all_lines();
    ASSERT_NE(diag->selected_layer(), nullptr);
    EXPECT_STREQ(diag->selected_layer()->name().c_str(), "base");
    // One of the three layers can be selected; the other two are not offered either.
    EXPECT_EQ(diag->working_set()->selectable_count(), 1);
}

// A communication parameter file names tags beyond the reader's table: they
// go to the debug trace, as the description dump files them at debug level,
// and the message window says only that the file holds no layer.
TEST_F(DiagFiles, TagsBeyondTheTableOfAComparamFileGoToTheDebugTrace)
{
    const QString file = vyr_test::configured_testdata_dir() +
                         "/odx/ecubus-pro/test/odx/UDS-ExampleEcu-5.2.1/ISO_15765_2.odx-cs";
    // The file comes from test data shared outside this folder, which may not be present on every
    // machine.
    if (!QFile::exists(file))
        GTEST_SKIP() << "no shared test data";
    auto diag = make({file});
    // The trace is a switch for the whole process. It is turned on before the reading and off
    // again right after it, ahead of the checks, so that a failed check does not leave it on for
    // other tests.
    set_debug_trace_enabled(true);
    can_test::StderrCapture capture;
    EXPECT_EQ(diag->read_description_files(), 0);
    // Ends the capture and gives stderr back before the checks run, so their own output is not
    // swallowed.
    const std::string trace = capture.restore();
    set_debug_trace_enabled(false);
    EXPECT_TRUE(has_part("File '" + file.toStdString() + "' holds no diagnostic layer"));
    // The other half of the rule: the unknown tags must not show up in the message window, where a
    // user would take them for faults.
    EXPECT_FALSE(has_part("not defined"));
    // The trace can be long, so a failure prints just its first 2000 characters.
    EXPECT_NE(trace.find("Tag '"), std::string::npos) << trace.substr(0, 2000);
    EXPECT_NE(trace.find("' not defined"), std::string::npos);
}

// Walks one file through the answers No, Cancel and Yes and then through an automation client. The
// result of the check is 0 when the start may go on and 1 when it was cancelled.
TEST_F(DiagFiles, AlteredDescriptionAsksOnceAndCancelStopsTheStart)
{
    const QString path = module("ecu.a2l", "ecu");
    auto diag = make({path});
    ASSERT_EQ(diag->read_description_files(), 0);
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    EXPECT_TRUE(questions.isEmpty()) << "an unchanged file asks nothing";

    // The time is moved without changing the content: the question depends on the file's time, not
    // on what is in it.
    touch_later(path, 10);
    answer_questions(1); // No
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Description file '" + path + "' has been altered on disk.\nDo you want to reload ?");
    // The file was not touched since the No, so the answer must have been remembered together with
    // the time it was given for.
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    EXPECT_EQ(questions.size(), 1) << "No is not asked again until the file changes once more";

    // The offset is larger than the 10 used before. With the same offset the time could equal the
    // one already answered, and no question would come.
    touch_later(path, 20);
    answer_questions(2); // Cancel
    // Cancel settles nothing about the file: the next check, without another change on disk, asks
    // again, and that is where the Yes below gets its question.
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 1);

    // Yes reads it again.
    answer_questions(0);
    shell.lines.clear();
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    EXPECT_TRUE(has_part("Reading file '" + path.toStdString() + "'."));

    // An automation client: read again without a question.
    touch_later(path, 30);
    // Emptied because the earlier answers left their questions here, and the check below wants to
    // see none at all.
    questions.clear();
    // The question function stays in place and would record a question, so the empty list proves
    // the automation path asked nothing.
    VyrDiagIf::set_automation_check([] { return true; });
    shell.lines.clear();
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(has_part("Reading file '" + path.toStdString() + "'."));
}

// A symbol file that was set but cannot be read gives -1, a result of its own beside the 1 of a
// cancelled question.
TEST_F(DiagFiles, MissingOrBrokenSymbolFileFailsTheStartCheck)
{
    // Each case pairs a symbol file with the message expected for it: one file does not exist, the
    // other has a name that picks the IEEE-695 reader and content that reader refuses.
    const std::pair<QString, std::string> cases[] = {
        {dir.filePath("absent.map"), "Unable to open symbol file '" + dir.filePath("absent.map").toStdString() + "'."},
        {write("broken.695", "not an IEEE-695 module"), "IEEE file read error ("},
    };
    for (const auto &[symbol_file, said] : cases) {
        SCOPED_TRACE(said);
        // A fresh interface per case, so that no state of the first symbol file carries over to
        // the second.
        auto diag = make({module("ecu.a2l", "ecu")});
        ASSERT_EQ(diag->read_description_files(), 0);
        diag->set_symbol_file(symbol_file);
        // Cleared after the file is set, so the message found below comes from the check itself.
        shell.lines.clear();
        EXPECT_EQ(diag->check_script_file_modified(nullptr), -1);
        EXPECT_TRUE(has_part(said)) << shell.all_lines();
        EXPECT_FALSE(diag->symbols_loaded());
    }
}

// A symbol file altered on disk since it was read: Yes reads it again, No
// keeps the symbols read and is not asked again until the file changes once
// more, Cancel stops the start.
TEST_F(DiagFiles, AlteredSymbolFileAsksOnceAndCancelStopsTheStart)
{
    auto diag = make({module("ecu.a2l", "ecu")});
    ASSERT_EQ(diag->read_description_files(), 0);
    // The map form the tests use: a title, an empty line, then one line per symbol with its name,
    // its address in hexadecimal and the module that defines it.
    const QString map = write("ecu.map", "Symbols\n\nengine_speed 00001000 defined in engine.o\n");
    diag->set_symbol_file(map);
    // The first check reads the symbol file for the first time, which needs no question. The
    // second finds it unchanged.
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    EXPECT_TRUE(questions.isEmpty()) << "an unchanged file asks nothing";
    ASSERT_NE(diag->symbol_table().find("engine_speed"), nullptr);

    // The new content has another symbol and lacks the old one, so a lookup by name tells which
    // version is loaded.
    write("ecu.map", "Symbols\n\nidle_speed 00002000 defined in engine.o\n");
    touch_later(map, 10);
    answer_questions(1); // No
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Symbol file '" + map + "' has been altered on disk.\nDo you want to reload ?");
    // After No the old table stays whole, although the file on disk no longer has this symbol.
    EXPECT_NE(diag->symbol_table().find("engine_speed"), nullptr) << "kept";
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    EXPECT_EQ(questions.size(), 1) << "No is not asked again until the file changes once more";

    touch_later(map, 20);
    answer_questions(2); // Cancel
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 1);

    // The file is not touched between Cancel and Yes: the change is still open after Cancel, so
    // the check asks once more.
    answer_questions(0); // Yes
    EXPECT_EQ(diag->check_script_file_modified(nullptr), 0);
    // The three are No, Cancel and Yes, since the list was not cleared in between.
    EXPECT_EQ(questions.size(), 3) << "Cancel and Yes asked once each";
    // The reload replaces the table and does not add to it: a symbol gone from the file is gone
    // from the lookup.
    EXPECT_EQ(diag->symbol_table().find("engine_speed"), nullptr);
    EXPECT_NE(diag->symbol_table().find("idle_speed"), nullptr);
}

// The linker map of this program, made from nm's listing: "name address
// defined in module".
QByteArray map_of_this_program()
{
    // readlink does not end the text with a zero, so the length it returns is passed on when the
    // path is turned into a string.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // Every failure in this function gives an empty map. The caller's check for the variable then
    // fails with a hint at nm, before any address is compared.
    if (length <= 0)
        return {};
    QProcess nm;
    nm.start("nm", {"--defined-only", QString::fromLocal8Bit(self, int(length))});
    // A missing nm ends here as well, because waitForFinished() returns false for a process that
    // did not start.
    if (!nm.waitForFinished(vyr_test::patience_ms) || nm.exitCode() != 0)
        return {};
    // The title and the empty line match the form the map reader expects. They also put a line end
    // before the first symbol, so a search for a line end and a name works for every entry.
    QByteArray map = "Symbols of the test program\n\n";
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        // A line of nm has address, type letter and name. For example "0000000000004010 D
        // diag_files_linked_variable" becomes "diag_files_linked_variable 0000000000004010 defined
        // in test.o". Lines with another number of fields, such as the empty last one, are left
        // out.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            map += fields[2] + ' ' + fields[0] + " defined in test.o\n";
    }
    return map;
}

// Reads the address from the description object the signal is bound to, not from a copy, so it
// shows what a symbol file changed there. It gives 0 when the signal is not in the list or its
// object has no address; the tests expect addresses other than 0.
uint32_t object_address(VyrDiagIf &diag, const char *signal_name)
{
    const SignalRecord *signal = diag.signal_list()->find(signal_name);
    const DescriptionValue *address =
        signal ? diag_detail::number_value_at(diag_entity::object(signal->description()),
                                              DescriptionObject::address_word)
               : nullptr;
    return address ? uint32_t(address->to_int()) : 0;
}

// Covers the whole path of a symbol address: from the map into the table, from there into the
// linked objects, and once more after the description was read again.
TEST_F(DiagFiles, SymbolFileMovesLinkedObjectsToTheirSymbols)
{
    const QByteArray map = map_of_this_program();
    // Checked first, so that a machine without nm fails here with a clear text and not later at an
    // address. The line end and the blank around the name keep a longer name from matching.
    ASSERT_TRUE(map.contains("\ndiag_files_linked_variable ")) << "nm (binutils) could not list this program";
    // Four objects for four cases: a linked measurement, one without a link that must stay put, a
    // linked characteristic, and one whose record layout starts with a reserved word. That last
    // one has its value at 0x3000 plus 2, which is 0x3002.
    const QString a2l = write(
        "ecu.a2l",
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
        "/begin RECORD_LAYOUT U16 FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
        "/begin MEASUREMENT linked \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x1000 "
        "SYMBOL_LINK \"diag_files_linked_variable\" 0 /end MEASUREMENT\n"
        "/begin MEASUREMENT unlinked \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x1002 /end MEASUREMENT\n"
        "/begin CHARACTERISTIC tuned \"\" VALUE 0x2000 U16 0 NO_COMPU_METHOD 0 500 "
        "SYMBOL_LINK \"diag_files_linked_variable\" 0 /end CHARACTERISTIC\n"
        // The symbol names the record; its value lies two bytes behind it.
        "/begin RECORD_LAYOUT R16 RESERVED 1 WORD FNC_VALUES 2 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
        "/begin CHARACTERISTIC behind \"\" VALUE 0x3000 R16 0 NO_COMPU_METHOD 0 500 "
        "SYMBOL_LINK \"diag_files_linked_variable\" 0 /end CHARACTERISTIC\n"
        "/end MODULE\n/end PROJECT\n");
    auto diag = make({a2l});
    auto entities = std::make_unique<DescriptionList>();
    // The signals come from the entity list, so each object whose address is looked up needs an
    // entry here.
    for (const char *name : {"linked", "unlinked", "tuned", "behind"})
        entities->append(diag_entity::make(QString::fromLatin1(name), -1, QString()));
    // Set before the reading, because the signals are bound to their objects when the description
    // is read.
    diag->set_entity_list(std::move(entities));
    ASSERT_EQ(diag->read_description_files(), 0);
    // The addresses of the description itself, taken before any symbol file. Without them the
    // later checks could not show a move.
    ASSERT_EQ(object_address(*diag, "linked"), 0x1000u);
    ASSERT_EQ(object_address(*diag, "behind"), 0x3002u);

    diag->set_symbol_file(write("ecu.map", map));
    ASSERT_EQ(diag->check_script_file_modified(nullptr), 0);
    const VyrNamedValue *symbol = diag->symbol_table().find("diag_files_linked_variable");
    ASSERT_NE(symbol, nullptr);
    // Should the symbol lie at the very address the description gives, nothing would move and the
    // update messages would not come. The test stops here in that case.
    ASSERT_NE(symbol->value, 0x1000u);
    // The messages show addresses with eight hexadecimal digits and leading zeros, so a value of
    // 0x4010 is written as 00004010.
    const QString moved = QStringLiteral("%1").arg(symbol->value, 8, 16, QLatin1Char('0'));
    EXPECT_EQ(object_address(*diag, "linked"), symbol->value);
    EXPECT_EQ(object_address(*diag, "tuned"), symbol->value);
    EXPECT_EQ(object_address(*diag, "unlinked"), 0x1002u);
    // The link gives the start of the record, so the two reserved bytes are added to the symbol's
    // address just as they were added to 0x3000.
    EXPECT_EQ(object_address(*diag, "behind"), symbol->value + 2);
    EXPECT_TRUE(has_part(
        "Updating address of signal 'linked': Old address=00001000, New address=" + moved.toStdString() + "."));
    EXPECT_TRUE(
        has_part("Updating address of signal 'tuned': Old address=00002000, New address=" + moved.toStdString() + "."));

    // Read again, the description gives the old addresses; the symbols hold.
    shell.lines.clear();
    // A new reading builds the objects with the addresses in the file, 0x1000 for "linked". The
    // symbols already loaded must be applied again, which the update message confirms.
    ASSERT_EQ(diag->read_description_files(), 0);
    EXPECT_EQ(object_address(*diag, "linked"), symbol->value);
    EXPECT_TRUE(has_part("Updating address of signal 'linked'"));

    // Already there: nothing to say.
    shell.lines.clear();
    // Called directly, since the start check would not read an unchanged file. The objects already
    // lie at their symbols, so no address changes and no line is due.
    ASSERT_EQ(diag->read_symbol_file(), 0);
    EXPECT_FALSE(has_part("Updating address"));
}

TEST_F(DiagFiles, SymbolFileOfAnUnknownTypeIsSaidAndFailsTheStartCheck)
{
    auto diag = make({module("ecu.a2l", "ecu")});
    ASSERT_EQ(diag->read_description_files(), 0);
    // The lines would do for a map; it is the ending .sym that no reader takes.
    diag->set_symbol_file(write("ecu.sym", "engine_speed 00001000 defined in engine.o\n"));
    EXPECT_EQ(diag->check_script_file_modified(nullptr), -1);
    EXPECT_TRUE(has_part("Unknown symbol file type '" + dir.filePath("ecu.sym").toStdString() + "'."));
    EXPECT_FALSE(diag->symbols_loaded());
    // Each start tries the file again; it is said once.
    EXPECT_EQ(diag->check_script_file_modified(nullptr), -1);
    // The lines were not cleared between the two checks, so the count covers both: the result is
    // -1 each time, but the message comes once.
    EXPECT_EQ(
        std::count_if(shell.lines.begin(), shell.lines.end(),
                      [](const auto &line) { return line.text.find("Unknown symbol file type") != std::string::npos; }),
        1);
}

// Reload/Compile reads the description files, then the symbol file, then
// compiles the script: the first that fails is its result, and what comes
// after it is not read.
TEST_F(DiagFiles, ReloadReadsDescriptionSymbolsAndScriptAndStopsAtTheFirstFailure)
{
    // The files of the cases below: a good and a broken description, a script that compiles, and
    // two names for which no file is written.
    const QString good = module("ecu.a2l", "ecu");
    const QString broken = write("broken.a2l", "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE");
    const QString script = write("diag.vys", "variables { int counter = 0; }\n");
    const QString absent_map = dir.filePath("absent.map");
    const QString absent_script = dir.filePath("absent.vys");
    const std::string description_error = "Description file read error (";
    const std::string symbol_error = "Unable to open symbol file";
    const std::string script_error = "Unable to open script file";
    // Each row gives the files, whether the reload fails, a message that must appear and one that
    // must not. In the first two rows the later files are bad too, so the missing message of the
    // next step shows that the step was not reached.
    const struct
    {
        const char *what;
        QString description, symbols, script;
        bool fails;
        // For the third row the absent text is the description error, which shows that the failure
        // came from the script and not from an earlier step.
        std::string said, unsaid;
    } cases[] = {
        {"a description that does not read", broken, absent_map, absent_script, true, description_error, symbol_error},
        {"a symbol file that is missing", good, absent_map, absent_script, true, symbol_error, script_error},
        {"a script file that is missing", good, QString(), absent_script, true, script_error, description_error},
        {"everything read", good, QString(), script, false, "Reading file '" + good.toStdString() + "'.", script_error},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto diag = make({c.description});
        // An empty name means that there is no symbol file: the step is passed over without an
        // error, as the last two rows need.
        diag->set_symbol_file(c.symbols);
        diag->set_script_file(c.script);
        shell.lines.clear();
        // Just zero or not zero is compared, because the failing steps are not bound to one value
        // here.
        EXPECT_EQ(diag->reload_script() != 0, c.fails);
        EXPECT_TRUE(has_part(c.said));
        EXPECT_FALSE(has_part(c.unsaid));
    }
}

// Writes the settings, reads them back into a second interface and writes them again. The two
// written files are compared with each other and not with the starting group, which holds an older
// key and a reconnect time that is not kept.
TEST_F(DiagFiles, SettingsGroupRoundTripsByteForByte)
{
    const QString first = module("first.a2l", "first");
    const QString second = module("second.a2l", "second");
    QtbConfigGroup group;
    group.write_bool("active", true);
    group.write_string("can_channel", QStringLiteral("Udp1")); // the older key alone
    group.write_string("db_file_0", first);
    group.write_string("db_file_1", second);
    group.write_int("db_file_count", 2);
    // Names the second file's module, so a layer called "first" would mean the name was ignored
    // and the first layer taken.
    group.write_string("group_name", QStringLiteral("second"));
    group.write_string("options", QStringLiteral("generate_script_for_porsche_gateway"));
    // A zero is not accepted as a time: the interface stays at 30, the value checked below.
    group.write_int("reconnect_time", 0);
    group.write_int("fail_action", 2);
    QtbConfigGroup *entities = group.add_group("entity_ref_list");
    QtbConfigGroup *entity = entities->add_group("entity");
    entity->write_string("name", QStringLiteral("global_counter"));
    entity->write_int("rate", 100);
    entities->add_group("entity")->write_string("name", QStringLiteral("params.counter_max"));

    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    auto *diag = static_cast<VyrDiagIf *>(made.get());
    EXPECT_EQ(diag->channel_name(), "Udp1");
    EXPECT_EQ(diag->reconnect_time(), 30) << "0 keeps the previous value";
    ASSERT_NE(diag->selected_layer(), nullptr);
    EXPECT_STREQ(diag->selected_layer()->name().c_str(), "second");
    EXPECT_TRUE(diag->generator_flag());

    QtbConfig written;
    // The interface adds its own group to the configuration; it is fetched below by the name
    // "Diag".
    diag->write_configuration(written);
    const QString once = dir.filePath("once.vyr");
    ASSERT_EQ(written.write_file(once), 0);
    QtbConfig read(once);
    ASSERT_EQ(read.read(), 0);
    // The copy is made from the file on disk, so a setting lost in writing or in reading is
    // missing from the second file as well.
    std::unique_ptr<VyrSignalIf> copy = create_signal_if("Diag", read.get_group("Diag"), &shell, &shell.notification);
    QtbConfig rewritten;
    copy->write_configuration(rewritten);
    const QString twice = dir.filePath("twice.vyr");
    ASSERT_EQ(rewritten.write_file(twice), 0);
    QFile a(once), b(twice);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray first_bytes = a.readAll();
    EXPECT_EQ(first_bytes, b.readAll());
    // Equal files could both lack a setting. These two checks make sure that the layer name and
    // the entity's rate were written at all.
    EXPECT_TRUE(first_bytes.contains("group_name")) << first_bytes.constData();
    EXPECT_TRUE(first_bytes.contains("rate")) << first_bytes.constData();
}

// Any of its files makes the interface one that the compile command
// reads again: a symbol file, a description file or a script file.
TEST_F(DiagFiles, EachKindOfFileGivesSomethingToCompile)
{
    // The three names are set one at a time, and the first row sets none, so each kind of file is
    // seen to be enough by itself.
    struct Case
    {
        const char *what;
        QString symbol_file, description_file, script_file;
        bool has_script_file;
    } cases[] = {
        {"none", {}, {}, {}, false},
        {"symbol file", "ecu.map", {}, {}, true},
        {"description file", {}, "ecu.a2l", {}, true},
        {"script file", {}, {}, "ecu.vys", true},
    };
    for (const Case &c : cases) {
        // None of these files exists. The answer depends on a name being set, not on a file being
        // read.
        auto diag = make(c.description_file.isEmpty() ? QStringList() : QStringList{c.description_file});
        diag->set_symbol_file(c.symbol_file);
        diag->set_script_file(c.script_file);
        EXPECT_EQ(diag->has_script_file(), c.has_script_file) << c.what;
    }
}

// Each setting read from the group is written back under its own key, text
// settings with their UTF-8 twin: the interface holds what the file said,
// not what another copy of it wrote.
TEST_F(DiagFiles, EverySettingReadIsWrittenBackUnderItsKey)
{
    const QString a2l = module("ecu.a2l", "ecu");
    const QString map = write("ecu.map", "Symbols\n\nengine_speed 00001000 defined in engine.o\n");
    // Key and value of every text setting that must come back unchanged. The description and the
    // symbol map are real files because the factory reads them; the other paths are names without
    // a file behind them.
    const std::pair<const char *, QString> texts[] = {
        {"channel_name", QStringLiteral("Can2")},
        {"symbol_file", map},
        {"dll_file", dir.filePath("seed.so")},
        {"dbc_file", dir.filePath("out.dbc")},
        {"atab_file", dir.filePath("out.atab")},
        {"gen_suppl_file", dir.filePath("out.sup")},
        {"options", QStringLiteral("generate_script_for_porsche_gateway")},
        {"script_file", dir.filePath("ecu.vsc")},
        {"db_file_0", a2l},
    };
    QtbConfigGroup group;
    for (const auto &[key, value] : texts)
        group.write_string(key, value);
    group.write_int("db_file_count", 1);
    // Must come before the next step, which fetches the entity list this helper adds. It supplies
    // the two switches, the reconnect time, the fail action and the entities "engine_speed" and
    // "idle".
    diag_test::write_switches_and_entities(group);
    // A rate of 0 ms is a rate set (the settings dialog takes it), not none.
    QtbConfigGroup *zero_rate = group.get_group("entity_ref_list")->add_group("entity");
    zero_rate->write_string("name", QStringLiteral("flag"));
    zero_rate->write_int("rate", 0);

    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    auto *diag = static_cast<VyrDiagIf *>(made.get());
    EXPECT_TRUE(diag->symbols_loaded());
    EXPECT_TRUE(has_part("Reading symbol file '" + map.toStdString() + "' ..."));
    // The message comes before the file is opened, so it appears although no such script was
    // written.
    EXPECT_TRUE(has_part("Reading script file '" + dir.filePath("ecu.vsc").toStdString() + "' ..."));

    QtbConfig written;
    diag->write_configuration(written);
    QtbConfigGroup *out = written.get_group("Diag");
    ASSERT_NE(out, nullptr);
    for (const auto &[key, value] : texts) {
        SCOPED_TRACE(key);
        EXPECT_EQ(out->read_string(key, QString()).toStdString(), value.toStdString());
        // The twin's key is the plain key with _utf8 behind it, so channel_name is also stored as
        // channel_name_utf8.
        const QByteArray twin = QByteArray(key) + "_utf8";
        EXPECT_EQ(out->read_string_utf8(twin.constData(), QString()).toStdString(), value.toStdString());
    }
    // One setting under two keys: the value given as atab_file is written as gen_script_file too,
    // where the older key is looked for.
    EXPECT_EQ(out->read_string("gen_script_file", QString()).toStdString(), dir.filePath("out.atab").toStdString())
        << "the older key";
    EXPECT_EQ(out->read_int("db_file_count", 0), 1);
    EXPECT_TRUE(out->read_bool("use_seed_key", false));
    EXPECT_TRUE(out->read_bool("generate_output_files", false));
    EXPECT_EQ(out->read_int("reconnect_time", 0), 7);
    EXPECT_EQ(out->read_int("fail_action", 0), VyrSignalIf::log_and_reconnect);
    EXPECT_EQ(out->read_string("group_name", QString()), "ecu") << "the layer read";

    QtbConfigGroup *written_entities = out->get_group("entity_ref_list");
    ASSERT_NE(written_entities, nullptr);
    // first_group() and next_group() walk the list with a position kept in the group itself, so
    // the order of the calls matters. The entities must come back in the order in which they were
    // stored.
    QtbConfigGroup *first = written_entities->first_group();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->read_string("name", QString()), "engine_speed");
    EXPECT_EQ(first->read_int("rate", 0), 250);
    EXPECT_EQ(first->read_string("raster", QString()), "fast");
    QtbConfigGroup *second = written_entities->next_group();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->read_string("name", QString()), "idle");
    // The entry itself is looked up, because a read with a default would return the default and
    // hide whether the key is there.
    EXPECT_EQ(second->find_entry("rate"), nullptr) << "no rate was set";
    EXPECT_EQ(second->find_entry("raster"), nullptr);
    QtbConfigGroup *third = written_entities->next_group();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->read_string("name", QString()), "flag");
    EXPECT_NE(third->find_entry("rate"), nullptr);
    // The default is -1, so the 0 can come from nothing but the stored entry.
    EXPECT_EQ(third->read_int("rate", -1), 0);
    // The end of the list after three entries: no entity was added or written twice.
    EXPECT_EQ(written_entities->next_group(), nullptr);
}

// A stored group without the switches (an older configuration, a new
// interface) leaves seed and key and the output files off, and writes them
// back off.
TEST_F(DiagFiles, SwitchesAbsentFromTheGroupAreOff)
{
    QtbConfigGroup group;
    group.write_int("db_file_count", 0);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    QtbConfig written;
    made->write_configuration(written);
    QtbConfigGroup *out = written.get_group("Diag");
    ASSERT_NE(out, nullptr);
    for (const char *key : {"use_seed_key", "generate_output_files"}) {
        SCOPED_TRACE(key);
        ASSERT_NE(out->find_entry(key), nullptr);
        // The default given is true, so false can come from the stored entry alone. The check
        // above it makes sure the entry is there.
        EXPECT_FALSE(out->read_bool(key, true));
    }
}

// Only the files the count names are read: a file name left behind it (by
// a list that was longer) is not.
TEST_F(DiagFiles, FilesPastTheCountAreNotRead)
{
    QtbConfigGroup group;
    group.write_string("db_file_0", module("first.a2l", "first"));
    group.write_string("db_file_1", module("second.a2l", "second"));
    // Two file names are stored but the count is 1, so db_file_1 lies behind the end of the list.
    group.write_int("db_file_count", 1);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    auto *diag = static_cast<VyrDiagIf *>(made.get());
    // Asserted, since the next line takes element 0.
    ASSERT_EQ(diag->description_files().size(), 1u);
    EXPECT_EQ(diag->description_files()[0].name, dir.filePath("first.a2l"));
}

// The group the settings name is the layer the signals and shadow pages come
// from: none stays bound to an object of the layer read first.
TEST_F(DiagFiles, TheSettingsGroupIsTheLayerOfSignalsAndPages)
{
    // Template for both files: %1 is the module name, %2 the address of the measurement and of the
    // memory segment, %3 an optional further measurement and %4 the length of the segment.
    const char text[] =
        "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE %1 \"\"\n"
        "/begin MEASUREMENT both \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS %2 /end MEASUREMENT\n"
        "%3"
        "/begin MOD_PAR \"\"\n"
        "/begin MEMORY_SEGMENT ram \"\" DATA RAM INTERN %2 %4 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
        "/end MOD_PAR\n"
        "/begin IF_DATA XCP /begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" /end XCP_ON_UDP_IP /end IF_DATA\n"
        "/end MODULE\n/end PROJECT\n";
    // The first file has "both" at 0x1000, a measurement the second file lacks, and a segment of
    // 16 bytes. Whatever stays behind from this layer is recognised by these values.
    const QString first = write(
        "first.a2l",
        QString::fromLatin1(text)
            .arg("first", "0x1000",
                 "/begin MEASUREMENT only_first \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x1002 "
                 "/end MEASUREMENT\n",
                 "16")
            .toLatin1());
    // The same measurement lies at 0x2000 here and the segment is 8 bytes long, so address and
    // page length each tell the two layers apart.
    const QString second = write("second.a2l", QString::fromLatin1(text).arg("second", "0x2000", "", "8").toLatin1());
    QtbConfigGroup group;
    group.write_string("db_file_0", first);
    group.write_string("db_file_1", second);
    group.write_int("db_file_count", 2);
    group.write_string("group_name", QStringLiteral("second"));
    QtbConfigGroup *entities = group.add_group("entity_ref_list");
    for (const char *name : {"both", "only_first"})
        entities->add_group("entity")->write_string("name", QString::fromLatin1(name));

    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    auto *diag = static_cast<VyrDiagIf *>(made.get());
    ASSERT_NE(diag->selected_layer(), nullptr);
    EXPECT_STREQ(diag->selected_layer()->name().c_str(), "second");
    // Both modules have this name. The address 0x2000 shows that the signal was bound anew to the
    // object of the chosen layer.
    EXPECT_EQ(object_address(*diag, "both"), 0x2000u);
    EXPECT_EQ(diag->signal_list()->find("only_first"), nullptr) << "no object of its name in the group";
    MemoryImage *shadow = diag->memory_image();
    // One page and not two: the page of the layer read first was dropped when the settings' layer
    // was selected.
    ASSERT_EQ(shadow->page_count(), 1);
    EXPECT_EQ(shadow->first_page()->start(), 0x2000u);
    EXPECT_EQ(shadow->first_page()->length(), 8u);

    // A group the files do not have leaves no layer: nothing bound, no pages.
    group.write_string("group_name", QStringLiteral("absent"));
    // The new interface is built first and the former one destroyed by the assignment. From here
    // on the old diag and shadow pointers are dead, so diag is fetched again before it is used.
    made = create_signal_if("Diag", &group, &shell, &shell.notification);
    diag = static_cast<VyrDiagIf *>(made.get());
    // An unknown name does not fall back to the first layer, which would measure a different
    // module than the settings ask for.
    EXPECT_EQ(diag->selected_layer(), nullptr);
    EXPECT_EQ(diag->signal_list()->count(), 0);
    EXPECT_EQ(diag->memory_image()->page_count(), 0);
}

// Each memory type word of the standard's MEMORY_SEGMENT gives its shadow
// page the memory kind of the same name: the kind names of the memory image
// are the standard's words.
TEST_F(DiagFiles, EachMemoryTypeOfTheStandardGivesItsPageTheKindOfItsName)
{
    const char *const standard_memory_types[] = {"EEPROM", "EPROM", "FLASH", "RAM", "ROM", "REGISTER"};
    QString segments;
    // The segments are 16 bytes long and lie 0x100 apart, from 0x1000 to 0x1500, so no two pages
    // overlap.
    uint32_t address = 0x1000;
    for (const char *type : standard_memory_types) {
        // The type word is used for the segment's name as well, which lets the loop below find
        // each page by its type.
        segments += QStringLiteral("/begin MEMORY_SEGMENT %1 \"\" DATA %1 INTERN 0x%2 16 -1 -1 -1 -1 -1"
                                   " /end MEMORY_SEGMENT\n")
                        .arg(QLatin1String(type))
                        .arg(address, 0, 16);
        address += 0x100;
    }
    const QString file = write("segments.a2l", QStringLiteral("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n"
                                                              "/begin MODULE m \"\"\n/begin MOD_PAR \"\"\n%1"
                                                              "/end MOD_PAR\n/end MODULE\n/end PROJECT\n")
                                                   .arg(segments)
                                                   .toLatin1());
    QtbConfigGroup group;
    group.write_string("db_file_0", file);
    group.write_int("db_file_count", 1);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    MemoryImage *shadow = static_cast<VyrDiagIf *>(made.get())->memory_image();
    // One page per segment: a type word the interface did not know would show here or in the
    // comparison of the kinds.
    ASSERT_EQ(shadow->page_count(), int(std::size(standard_memory_types)));
    for (const char *type : standard_memory_types) {
        SCOPED_TRACE(type);
        const NamedMemoryPage *page = shadow->first_page();
        // The pages form a linked list, so the search walks it until the name matches; a null page
        // at the end means there is none for this type.
        while (page && page->name() != type)
            page = page->next();
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(memory_type_name(page->type()), type);
    }
}

} // namespace

// A configuration saved in another folder keeps its relative file names
// pointing at the same files: relative inside the new folder, absolute
// outside it (never a climb of "../" out of it). An empty script name stays
// empty.
TEST_F(DiagFiles, RelativeFileNamesFollowTheConfigurationsFolder)
{
    // The files need not exist: the move works on the names alone.
    auto diag = make({"ecu/ecu.a2l"});
    diag->set_symbol_file("ecu/ecu.map");
    // The first folder is the old one and the second the new one. "ecu/ecu.a2l" means
    // /data/bench/ecu/ecu.a2l, which seen from /data is bench/ecu/ecu.a2l.
    diag->rebase_script_file_path("/data/bench", "/data");
    EXPECT_EQ(diag->description_files()[0].name.toStdString(), "bench/ecu/ecu.a2l");
    EXPECT_EQ(diag->symbol_file().toStdString(), "bench/ecu/ecu.map");
    // Without a script of its own, the interface gets none from the move.
    EXPECT_EQ(diag->script_file().toStdString(), "");
    // Starts from the names left by the first move. bench/ecu/ecu.a2l under /data is again
    // /data/bench/ecu/ecu.a2l, and that lies outside /data/other, so it becomes absolute.
    diag->rebase_script_file_path("/data", "/data/other");
    EXPECT_EQ(diag->description_files()[0].name.toStdString(), "/data/bench/ecu/ecu.a2l");
    EXPECT_EQ(diag->symbol_file().toStdString(), "/data/bench/ecu/ecu.map");
    // A script of its own moves with the others.
    diag->set_script_file("ecu/ecu.vsc");
    diag->rebase_script_file_path("/data/bench", "/data");
    EXPECT_EQ(diag->script_file().toStdString(), "bench/ecu/ecu.vsc");
}

// What the description readers report reaches the message window at its own
// level: information, warning or error; the debug level stays in the trace.
TEST_F(DiagFiles, ReadersReportAtTheirOwnLevel)
{
    auto diag = make({});
    // The sink is given the bare pointer of the interface. It is declared after it and so goes
    // first.
    DiagLogSink sink(diag.get());
    shell.lines.clear();
    sink.info("an %s", "info");
    sink.warning("a %s", "warning");
    sink.error("an %s", "error");
    sink.debug("a %s", "debug line");
    // One pair per report: the level of its line and whether there was such a line at all. Level
    // -1 stands for a report that did not reach the window.
    std::vector<std::pair<int, bool>> seen;
    for (const char *part : {"an info", "a warning", "an error", "a debug line"}) {
        const auto line = std::find_if(shell.lines.begin(), shell.lines.end(),
                                       [&](const auto &l) { return l.text.find(part) != std::string::npos; });
        // The end of the list is tested before the level is read, as no line may be looked at
        // behind the end.
        seen.emplace_back(line == shell.lines.end() ? -1 : line->level, line != shell.lines.end());
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{VyrMessageLog::info, true},
                                                        {VyrMessageLog::warning, true},
                                                        {VyrMessageLog::error, true},
                                                        {-1, false}}));
}

// A report longer than the sink's text buffer reaches the debug trace cut to
// the buffer, its end dropped: a name a description file makes as long as it
// likes neither overruns the buffer nor loses the report. (The message window
// cuts its lines shorter still.)
TEST_F(DiagFiles, AReportLongerThanTheSinksBufferReachesTheTraceCut)
{
    auto diag = make({});
    DiagLogSink sink(diag.get());
    // Twice the buffer's size, so the text overflows whatever the message around it adds. The Z
    // marks the end of the name and shows by its absence that the end was cut off.
    const std::string name = "A" + std::string(2 * DiagLogSink::max_text, 'x') + "Z";
    set_debug_trace_enabled(true);
    // The trace goes to stderr, so it is captured there. The capture ends before the trace is
    // switched off and before anything is checked.
    testing::internal::CaptureStderr();
    sink.debug("unknown name %s", name.c_str());
    const std::string traced = testing::internal::GetCapturedStderr();
    set_debug_trace_enabled(false);
    // A buffer of 1024 holds 1023 characters and the closing zero. "unknown name A" takes 14 of
    // them, which leaves 1009 for the x.
    const std::string kept = "unknown name A" + std::string(1024 - 1 - 14, 'x');
    // The line end is part of the search, so the text must stop exactly there: one x more or less
    // would not match.
    EXPECT_NE(traced.find(kept + "\n"), std::string::npos) << traced.size();
    EXPECT_EQ(traced.find("Z"), std::string::npos);
}
