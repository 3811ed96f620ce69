// The DBC files of the shared test data: every one loads, writes and reads
// back to the same network, and agrees with python3-canmatrix as an
// independent reader, in both directions of writing: messages, signals with
// their value texts and float types, and the attribute values GenMsgCycleTime
// and GenSigStartValue.
#include "description/dbc/dbc_file_io.h"
#include "network_dump.h"
#include "test_support.h"
#include "tests/common/eventually.h"
#include "tests/tools/candb_json.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace {


std::vector<std::string> testdata_dbc_files()
{
    std::vector<std::string> files;
    QDirIterator it(QString::fromStdString(vyr_test::testdata_dir() + "/dbc"), {"*.dbc"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(it.next().toStdString());
    std::sort(files.begin(), files.end());
    return files;
}

std::string short_name(const std::string &path)
{
    const size_t at = path.find("/dbc/");
    return at == std::string::npos ? path : path.substr(at + 5);
}

bool path_ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the canmatrix dump script over the files; skips the test when the
// outside reader is not installed.
#define RUN_CANMATRIX(result, files, write_dir)                                                                       \
    QJsonObject result;                                                                                               \
    do {                                                                                                              \
        QString why;                                                                                                  \
        if (!run_canmatrix(files, write_dir, result, why))                                                            \
            GTEST_SKIP() << why.toStdString();                                                                        \
    } while (0)

bool run_canmatrix(const std::vector<std::string> &files, const QString &write_dir, QJsonObject &result, QString &why)
{
    if (!QFileInfo::exists(vyr_test::system_python)) {
        why = "python3-canmatrix needs /usr/bin/python3, which is not installed";
        return false;
    }
    QStringList args{vyr_test::source_dir() + "/tests/description/canmatrix_dump.py"};
    if (!write_dir.isEmpty())
        args << "--write-dir" << write_dir;
    for (const std::string &f : files)
        args << QString::fromStdString(f);
    QProcess python;
    python.start(vyr_test::system_python, args);
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0) {
        why = "canmatrix could not be run (is python3-canmatrix installed?): " +
              QString::fromLocal8Bit(python.readAllStandardError()).left(300);
        return false;
    }
    result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    return true;
}

// Shared files with statements that the grammar refuses: they read in part,
// each skipped statement named in a warning.
const struct {
    const char *file;
    int skipped;
} kFilesReadInPart[] = {
    // "CM_ SG_ 304 "...";": signal comments without the signal's name (canmatrix drops them too).
    {"opendbc/opendbc/dbc/generator/honda/_honda_common.dbc", 2},
};

// Reads through the registry; the reader's messages go to the collector
// (or nowhere) rather than to standard output. A file read in part is read
// when it is one of kFilesReadInPart and says so of each statement skipped.
std::string read_file(const std::string &path, CANdbNetwork &net, candb_json::Collector *collector = nullptr)
{
    candb_json::Collector own;
    candb_json::Collector &log = collector ? *collector : own;
    const int result = candb_json::load(path, net, &log);
    if (result == CANdbFileIo::kReadInPart)
        for (const auto &known : kFilesReadInPart)
            if (path_ends_with(path, known.file))
                return log.warnings.filter("cannot be read; it is skipped").size() == known.skipped
                           ? std::string()
                           : "the statements skipped are not all named";
    return result == 0 ? std::string() : "read returned " + std::to_string(result);
}

// What the comparison with canmatrix leaves out for one file, and why.
struct Leniency {
    bool only_our_messages = false;   // canmatrix reads messages that we do not
    bool only_our_values = false;     // value descriptions differ for a known reason
    bool only_common_signals = false; // signals that one side lacks are not reported
    bool multiplexor_values = true;   // value descriptions of multiplexors are compared
    bool attributes = true;           // the attribute values of messages and signals are compared
    bool network_attributes = true;   // those of the network too
};

struct FileDeviation {
    const char *file;
    const char *reason;
    Leniency leniency;
};

// Files that leave the DBC format; canmatrix reads them line by line and
// passes over what does not fit, our reader keeps to the format.
const FileDeviation kFileDeviations[] = {
    {"opendbc/opendbc/dbc/mazda_2017.dbc",
     "two VAL_ lines lack their ';': canmatrix drops them, our reader takes the values up to the next statement",
     {false, true, false, true}},
    {"opendbc/opendbc/dbc/generator/chrysler/_stellantis_common.dbc",
     "a VAL_ line lacks its ';': canmatrix drops the line, our reader takes the values up to the next statement",
     {false, true, false, true}},
    {"opendbc/opendbc/dbc/generator/gm/gm_global_a_powertrain.dbc",
     "VAL_ lines lack their ';': canmatrix drops them, our reader takes the values up to the next statement",
     {false, true, false, true}},
    {"css-api-examples/examples/data-processing/dbc_files/CSS-Electronics-SAE-J1939-DEMO.dbc",
     "canmatrix drops the network's DatabaseCompiler value, a text with parentheses",
     {false, false, false, true, true, false}},
};

// Where canmatrix's own DBC writer loses or changes what it read.
const FileDeviation kCanmatrixWriterDeviations[] = {
    {"cantools/tests/files/dbc/j1939.dbc",
     "canmatrix writes the value of an EV_ attribute without the variable's name (BA_ \"SystemEnvVarLongSymbol\" "
     "EV_ \"...\";), which our reader skips with a warning (the file is read in part); the rest agrees",
     {}},
    {"cantools/tests/files/dbc/long_names.dbc",
     "canmatrix writes the value of an EV_ attribute without the variable's name, which our reader skips with a "
     "warning, and names a signal whose long name another one begins with by a numbered short name: the signals "
     "are compared where both have them",
     {false, false, true, true}},
    {"opendbc/opendbc/dbc/mazda_2017.dbc",
     "canmatrix writes the signal name 5_SEC_DISABLE_TIMER, which begins with a digit, as _5_SEC_DISABLE_TIMER",
     {false, true, true, true}},
    {"opendbc/opendbc/dbc/chrysler_cusw.dbc",
     "canmatrix writes the signals of a message it refused (standard identifier above 0x7FF) into the message "
     "before it",
     {false, false, true, true}},
    {"opendbc/opendbc/dbc/generator/honda/_bosch_2018.dbc",
     "canmatrix writes the signals of the messages it refused (standard identifiers above 0x7FF) into the message "
     "before them, with numbered names",
     {false, false, true, true}},
};

const FileDeviation *find_deviation(const FileDeviation *begin, const FileDeviation *end, const std::string &path)
{
    for (const FileDeviation *d = begin; d != end; ++d)
        if (path_ends_with(path, d->file))
            return d;
    return nullptr;
}

const FileDeviation *file_deviation(const std::string &path)
{
    return find_deviation(std::begin(kFileDeviations), std::end(kFileDeviations), path);
}

const FileDeviation *writer_deviation(const std::string &path)
{
    return find_deviation(std::begin(kCanmatrixWriterDeviations), std::end(kCanmatrixWriterDeviations), path);
}

// canmatrix names a message or signal after its "System...LongSymbol" attribute.
std::string canmatrix_name(const std::string &name, const CANdbAttributeValueList &attributes, const char *long_name)
{
    const CANdbAttributeValue *v = attributes.find_by_name(long_name);
    return v && v->value_type == CANdbAttrString && !v->string_value.empty() ? v->string_value : name;
}

// The value of the attribute that the list holds as JSON, in the form of
// canmatrix_dump.py: a number, an enumeration's text, or null.
QJsonValue attribute_json(const CANdbAttributeValueList &attributes, const char *name)
{
    const CANdbAttributeValue *v = attributes.find_by_name(name);
    if (!v)
        return QJsonValue();
    switch (v->value_type) {
    case CANdbAttrInt:
    case CANdbAttrHex:
        return double(v->int_value);
    case CANdbAttrFloat:
        return v->double_value;
    case CANdbAttrEnum: {
        const char *entry = v->definition->enum_name(v->int_value);
        return entry ? QJsonValue(candb_json::text(entry)) : QJsonValue(double(v->int_value));
    }
    default:
        return candb_json::text(v->string_value);
    }
}

// Every attribute value that a list holds, by name, in canmatrix's form:
// text, an enumeration's entry by its name, a type of another tool chain as
// the file wrote it. Of a name set twice the last, as canmatrix keeps it.
std::map<QString, QString> attribute_texts(const CANdbAttributeValueList &list)
{
    std::map<QString, QString> texts;
    for (const CANdbAttributeValue *v : list) {
        QString text;
        switch (v->value_type) {
        case CANdbAttrInt:
        case CANdbAttrHex:
            text = QString::fromStdString(whole_number_text(v->int_value));
            break;
        case CANdbAttrFloat:
            text = QString::number(v->double_value, 'g', 17);
            break;
        case CANdbAttrEnum: {
            const char *entry = v->definition->enum_name(static_cast<int>(v->int_value));
            text = entry ? candb_json::text(entry) : QString::fromStdString(whole_number_text(v->int_value));
            break;
        }
        default:
            text = candb_json::text(v->string_value);
        }
        texts[candb_json::text(v->definition->name)] = text;
    }
    return texts;
}

// Our attribute values of an object against canmatrix's, every one: texts
// equal, numbers equal as doubles (canmatrix keeps them as written).
void compare_attributes(const std::string &where, const CANdbAttributeValueList &list, const QJsonObject &theirs,
                        std::vector<std::string> &diffs)
{
    std::map<QString, QString> ours = attribute_texts(list);
    // canmatrix names the object after these and keeps them no longer.
    ours.erase("SystemMessageLongSymbol");
    ours.erase("SystemSignalLongSymbol");
    for (const auto &[name, text] : ours) {
        const QString their_text = theirs[name].toString();
        bool numbers = false, their_number = false;
        const double x = text.toDouble(&numbers), y = their_text.toDouble(&their_number);
        const bool same = theirs.contains(name) &&
                          (numbers && their_number ? x == y || std::fabs(x - y) <= 1e-12 * std::fabs(y)
                                                   : text == their_text);
        if (!same)
            diffs.push_back(where + ": attribute " + name.toStdString() + " ours " + text.toStdString() +
                            " canmatrix " + (theirs.contains(name) ? their_text.toStdString() : "(none)"));
    }
    for (const QString &name : theirs.keys())
        if (!ours.count(name))
            diffs.push_back(where + ": attribute " + name.toStdString() + " only canmatrix has, " +
                            theirs[name].toString().toStdString());
}

bool json_values_close(const QJsonValue &a, const QJsonValue &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.isString() || b.isString())
        return a == b;
    const double x = a.toDouble(), y = b.toDouble();
    return std::fabs(x - y) <= 1e-9 * std::max({1.0, std::fabs(x), std::fabs(y)});
}

std::string json_text(const QJsonValue &value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

const char kPseudoMessageName[] = "VECTOR__INDEPENDENT_SIG_MSG";

// Compares our network with canmatrix's reading of a file; returns the
// differences, one line each. canmatrix's own ways are allowed for:
// - it refuses standard identifiers above 0x7FF: it drops such a message and
//   hands its signals to the message before it;
// - it cuts extended identifiers to 29 bits (ours keep what the file says:
//   4294967295 stays 0x7FFFFFFF with the extended flag);
// - it names messages and signals after their "System...LongSymbol" attributes;
// - it reads "mNM" (a multiplexed multiplexor) as a plain multiplexor;
// - it lists the holder of frameless signals (VECTOR__INDEPENDENT_SIG_MSG) as a frame;
// - it gives an attribute value of an identifier that two messages share to
//   the last of them, ours to the first: their attribute values are not compared.
// Every attribute value of the network, the messages and the signals is
// compared (where leniency.attributes allows).
std::vector<std::string> compare_with_canmatrix(const CANdbNetwork &net, const QJsonObject &theirs,
                                                const Leniency &leniency)
{
    std::vector<std::string> diffs;
    if (leniency.attributes && leniency.network_attributes) {
        QJsonObject their_attributes = theirs["attributes"].toObject();
        // canmatrix takes a BusType of "CAN FD" as its flag of CAN FD networks and drops the value.
        if (const CANdbAttributeValue *bus = net.attributes.find_by_name("BusType"))
            if (bus->value_type == CANdbAttrString && bus->string_value == "CAN FD")
                their_attributes["BusType"] = "CAN FD";
        compare_attributes("network", net.attributes, their_attributes, diffs);
    }
    // Messages are matched by identifier and, for identifiers that a file
    // uses twice, by their order in the file.
    std::map<std::string, int> seen;
    auto key = [&seen](double id, bool extended) {
        const std::string k = std::to_string(static_cast<uint64_t>(id)) + (extended ? "x" : "");
        return k + "#" + std::to_string(seen[k]++);
    };
    std::map<std::string, QJsonObject> their_messages;
    for (const QJsonValue &m : theirs["messages"].toArray()) {
        const QJsonObject o = m.toObject();
        if (o["name"].toString() != kPseudoMessageName)
            their_messages[key(o["id"].toDouble(), o["extended"].toBool())] = o;
    }
    seen.clear();
    auto refused = [](const CANdbMessage *m) { return !m->extended && m->id > 0x7FF; };
    std::set<std::string> refused_signals;
    for (const CANdbMessage *m : net.messages)
        if (refused(m))
            for (const CANdbSignal *s : m->signal_list)
                refused_signals.insert(canmatrix_name(s->name, s->attributes, "SystemSignalLongSymbol"));
    std::map<std::pair<uint32_t, bool>, int> messages_of_id;
    for (const CANdbMessage *m : net.messages)
        ++messages_of_id[{m->id, m->extended}];
    std::set<std::string> compared;
    for (const CANdbMessage *m : net.messages) {
        const bool attributes = leniency.attributes && messages_of_id[{m->id, m->extended}] == 1;
        if (refused(m) || m->name == kPseudoMessageName)
            continue;
        const std::string k = key(m->extended ? m->id & 0x1FFFFFFF : m->id, m->extended);
        compared.insert(k);
        const std::string where = m->name + " (" + k + ")";
        auto it = their_messages.find(k);
        if (it == their_messages.end()) {
            diffs.push_back("canmatrix has no message " + where);
            continue;
        }
        const QJsonObject &them = it->second;
        const std::string name = canmatrix_name(m->name, m->attributes, "SystemMessageLongSymbol");
        if (them["name"].toString() != candb_json::text(name))
            diffs.push_back(where + ": name " + them["name"].toString().toStdString());
        if (them["dlc"].toInt() != m->dlc)
            diffs.push_back(where + ": dlc " + std::to_string(them["dlc"].toInt()));
        const QJsonValue cycle_time = attribute_json(m->attributes, "GenMsgCycleTime");
        if (attributes && !json_values_close(cycle_time, them["cycle_time"]))
            diffs.push_back(where + ": GenMsgCycleTime ours " + json_text(cycle_time) + " canmatrix " +
                            json_text(them["cycle_time"]));
        if (attributes)
            compare_attributes(where, m->attributes, them["attributes"].toObject(), diffs);

        std::map<QString, QJsonObject> their_signals;
        for (const QJsonValue &s : them["signals"].toArray())
            their_signals[s.toObject()["name"].toString()] = s.toObject();
        for (const CANdbSignal *s : m->signal_list) {
            const QString signal_name =
                candb_json::text(canmatrix_name(s->name, s->attributes, "SystemSignalLongSymbol"));
            auto sit = their_signals.find(signal_name);
            if (sit == their_signals.end()) {
                if (!leniency.only_common_signals)
                    diffs.push_back(where + ": canmatrix has no signal " + signal_name.toStdString());
                continue;
            }
            QJsonObject ours = candb_json::signal_json(*s);
            if (attributes)
                ours["start_value"] = attribute_json(s->attributes, "GenSigStartValue");
            const QJsonObject their_signal = sit->second;
            their_signals.erase(sit);
            if (attributes)
                compare_attributes(where + " " + signal_name.toStdString(), s->attributes,
                                   their_signal["attributes"].toObject(), diffs);
            if (s->mux_value != -1 && ours["multiplexer"].toBool())
                ours["multiplex_value"] = QJsonValue();
            for (const QString &field : ours.keys()) {
                if (field == "name")
                    continue;
                if (field == "values" &&
                    (leniency.only_our_values || (!leniency.multiplexor_values && ours["multiplexer"].toBool())))
                    continue;
                const bool numeric = field == "factor" || field == "offset" || field == "min" || field == "max" ||
                    field == "start_value";
                if (numeric ? !json_values_close(ours[field], their_signal[field]) : ours[field] != their_signal[field])
                    diffs.push_back(where + " " + signal_name.toStdString() + ": " + field.toStdString() + " ours " +
                                    json_text(ours[field]) + " canmatrix " + json_text(their_signal[field]));
            }
        }
        if (!leniency.only_common_signals)
            for (const auto &extra : their_signals)
                if (!refused_signals.count(extra.first.toStdString()))
                    diffs.push_back(where + ": only canmatrix has signal " + extra.first.toStdString());
    }
    if (!leniency.only_our_messages)
        for (const auto &m : their_messages)
            if (!compared.count(m.first))
                diffs.push_back("only canmatrix has message " + m.second["name"].toString().toStdString());
    return diffs;
}

// Two numbers canmatrix read, as texts: integers equal to the digit (their
// texts equal), others, or an integer that `approximate` says the file wrote
// with an exponent or fraction, equal as doubles to 12 digits; other texts equal.
bool same_number_or_text(const QJsonValue &a, const QJsonValue &b, bool approximate = false)
{
    if (a.isNull() || b.isNull() || a.toString() == b.toString())
        return a == b;
    bool a_number = false, b_number = false;
    const double x = a.toString().toDouble(&a_number), y = b.toString().toDouble(&b_number);
    const QRegularExpression integer("^-?[0-9]+$");
    if (!a_number || !b_number || (!approximate && integer.match(a.toString()).hasMatch() &&
                                   integer.match(b.toString()).hasMatch()))
        return false;
    return std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
}

// What canmatrix reads of a file we wrote against what it reads of the file
// we read ("kept" of canmatrix_dump.py): no attribute definition, default,
// value table, comment or node attribute value added, lost or changed.
std::vector<std::string> compare_kept(const QJsonObject &read, const QJsonObject &written)
{
    std::vector<std::string> diffs;
    auto json = [](const QJsonValue &v) { return json_text(v); };
    const QJsonObject defines = read["defines"].toObject(), written_defines = written["defines"].toObject();
    for (const QString &name : defines.keys()) {
        if (!written_defines.contains(name)) {
            diffs.push_back("definition " + name.toStdString() + " lost");
            continue;
        }
        const QJsonObject a = defines[name].toObject(), b = written_defines[name].toObject();
        const bool approximate = a["definition"].toString().contains(QRegularExpression("[.eE]"));
        for (const char *field : {"type", "values", "min", "max", "default"}) {
            const bool same = std::strcmp(field, "type") == 0 || std::strcmp(field, "values") == 0
                                  ? a[field] == b[field]
                                  : same_number_or_text(a[field], b[field], approximate && field[0] == 'm');
            if (!same)
                diffs.push_back("definition " + name.toStdString() + ": " + field + " " + json(a[field]) +
                                " written as " + json(b[field]));
        }
    }
    for (const QString &name : written_defines.keys())
        if (!defines.contains(name))
            diffs.push_back("definition " + name.toStdString() + " added");
    // A node that only canmatrix makes (from a transmitter name that the
    // node list lacks) has no comment and no values to lose.
    for (const char *part : {"value_tables", "comments", "node_attributes"}) {
        const QJsonObject a = read[part].toObject(), b = written[part].toObject();
        const QJsonValue none = std::strcmp(part, "node_attributes") == 0 ? QJsonValue(QJsonObject()) : QJsonValue();
        QStringList keys = a.keys() + b.keys();
        keys.removeDuplicates();
        for (const QString &key : keys) {
            const QJsonValue ours = a.contains(key) ? a[key] : none, theirs = b.contains(key) ? b[key] : none;
            if (ours != theirs)
                diffs.push_back(std::string(part) + " " + key.toStdString() + ": " + json(ours) + " written as " +
                                json(theirs));
        }
    }
    return diffs;
}

std::string lines(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += item + "\n";
    return text;
}

class DbcTestData : public ::testing::Test {
protected:
    void SetUp() override
    {
        VYR_REQUIRE_TESTDATA();
        files_ = testdata_dbc_files();
        ASSERT_FALSE(files_.empty());
        ASSERT_TRUE(temp_.isValid());
    }
    std::string temp_path(size_t index) const
    {
        return temp_.filePath(QString::number(index) + ".dbc").toStdString();
    }

    std::vector<std::string> files_;
    QTemporaryDir temp_;
};

TEST_F(DbcTestData, EveryFileLoadsAndReadsBackFromWhatWeWrite)
{
    // Beside the shared files, inputs where this once failed.
    QDirIterator fixtures(vyr_test::source_dir() + "/tests/description/fixtures/dbc_round_trip", {"*.dbc"},
                          QDir::Files);
    while (fixtures.hasNext())
        files_.push_back(fixtures.next().toStdString());
    for (size_t i = 0; i < files_.size(); ++i) {
        SCOPED_TRACE(short_name(files_[i]));
        CANdbNetwork first;
        ASSERT_EQ(read_file(files_[i], first), "");
        DbcFileIo writer(temp_path(i).c_str());
        ASSERT_EQ(writer.write(&first), 0);
        CANdbNetwork second;
        candb_json::Collector collector;
        ASSERT_EQ(read_file(temp_path(i), second, &collector), "");
        EXPECT_TRUE(collector.errors.isEmpty()) << collector.errors.join("\n").toStdString();
        EXPECT_EQ(network_dump::network(second), network_dump::network(first));
    }
}

// vw_mqb.dbc comments on 17 signals it does not define: warnings, no errors.
TEST_F(DbcTestData, CommentsOnSignalsTheFileLacksAreWarnings)
{
    CANdbNetwork net;
    candb_json::Collector collector;
    ASSERT_EQ(read_file(vyr_test::testdata_dir() + "/dbc/opendbc/opendbc/dbc/vw_mqb.dbc", net, &collector), "");
    EXPECT_TRUE(collector.errors.isEmpty()) << collector.errors.join("\n").toStdString();
    EXPECT_EQ(collector.warnings.size(), 17);
    EXPECT_EQ(collector.warnings.value(0).toStdString(),
              "line 1630: Comment on signal 'ACC_Hold_Request' of message 'ACC_07', which the file does not define");
}

// The lines of a shared file with a message line that lacks its ':' before
// the first message, written with each kind of line end: a carriage return
// alone ends a line like a line feed, so the warning names the line and the
// skip ends with it, and every message is read.
TEST_F(DbcTestData, EveryKindOfLineEndReadsAlike)
{
    std::ifstream in(vyr_test::testdata_dir() + "/dbc/opendbc/opendbc/dbc/ford_cgea1_2_ptcan_2011.dbc");
    std::vector<std::string> file_lines;
    for (std::string line; std::getline(in, line);)
        file_lines.push_back(line);
    ASSERT_EQ(file_lines.at(38), "BO_ 65 Global_PATS_Control_Info: 8 XXX");
    file_lines.insert(file_lines.begin() + 37, "BO_ 64 Broken 8 XXX");
    const struct {
        const char *what;
        std::vector<const char *> ends; // taken in turn
    } cases[] = {
        {"LF", {"\n"}}, {"CR LF", {"\r\n"}}, {"CR", {"\r"}}, {"mixed", {"\r", "\r\n", "\n"}}, // no CR before an LF of its own
    };
    std::string expected_network;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (size_t i = 0; i < file_lines.size(); ++i)
            text += file_lines[i] + c.ends[i % c.ends.size()];
        std::ofstream(temp_path(0), std::ios::binary) << text;
        CANdbNetwork net;
        candb_json::Collector collector;
        EXPECT_EQ(candb_json::load(temp_path(0), net, &collector), CANdbFileIo::kReadInPart);
        EXPECT_EQ(collector.warnings.join("\n").toStdString(),
                  "line 38: The BO_ statement of line 38 cannot be read; it is skipped");
        EXPECT_EQ(net.messages.count(), 143);
        if (expected_network.empty())
            expected_network = network_dump::network(net);
        EXPECT_TRUE(network_dump::network(net) == expected_network) << "the network differs from the LF reading";
    }
}

TEST_F(DbcTestData, AgreesWithCanmatrix)
{
    RUN_CANMATRIX(theirs, files_, QString());
    for (const std::string &path : files_) {
        SCOPED_TRACE(short_name(path));
        const QJsonObject their_network = theirs[QString::fromStdString(path)].toObject();
        ASSERT_FALSE(their_network.contains("error")) << their_network["error"].toString().toStdString();
        CANdbNetwork net;
        ASSERT_EQ(read_file(path, net), "");
        const FileDeviation *deviation = file_deviation(path);
        const std::vector<std::string> diffs =
            compare_with_canmatrix(net, their_network, deviation ? deviation->leniency : Leniency());
        EXPECT_TRUE(diffs.empty()) << lines(diffs) << (deviation ? std::string("known: ") + deviation->reason : "");
    }
}

// Files made from the lines of shared files with one statement changed or
// added: each reads with the result and warnings it should, and agrees with
// canmatrix's reading on every value, as does its writing read back.
TEST_F(DbcTestData, ChangedSharedFilesAgreeWithCanmatrix)
{
    const struct {
        const char *what;
        const char *file;
        int line; // replaced (1 the first); 0 to append
        const char *text;
        int result;
        const char *warning; // the first
    } cases[] = {
        {"an enumeration definition without its ';'", "opendbc/opendbc/dbc/FORD_CADS.dbc", 1009,
         "BA_DEF_ SG_ \"CrossOver_InfoCAN\" ENUM \"No\",\"Yes\"", 0,
         "line 1010: ';' expected after the attribute definition of line 1009"},
        {"64-bit value description keys and attribute numbers beyond 32 bits",
         "opendbc/opendbc/dbc/ford_cgea1_2_ptcan_2011.dbc", 0,
         "VAL_ 65 immoControlData_T1 4294967296 \"four G\" 0 \"zero\" 18446744073709551615 \"all ones\" ;\n"
         "BA_DEF_ BO_ \"Big\" INT 0 4294967295;\nBA_DEF_DEF_ \"Big\" 3000000000;\nBA_ \"Big\" BO_ 65 4000000000;",
         0, ""},
        {"2^63 to 2^64 - 1 in every number place: limits, defaults, values, table and description keys",
         "opendbc/opendbc/dbc/ford_cgea1_2_ptcan_2011.dbc", 0,
         "VAL_TABLE_ Wide 9223372036854775808 \"2^63\" 18446744073709551615 \"2^64-1\" ;\n"
         "BA_DEF_ \"NetHex\" HEX 9223372036854775808 18446744073709551615;\n"
         "BA_DEF_ BO_ \"MsgInt\" INT 0 18446744073709551615;\n"
         "BA_DEF_ SG_ \"SigInt\" INT 9223372036854775808 18446744073709551615;\n"
         "BA_DEF_ BU_ \"NodeHex\" HEX 0 18446744073709551615;\n"
         "BA_DEF_ BO_ \"Rounded\" INT 0 1.84467440737096E+019;\n"
         "BA_DEF_DEF_ \"NetHex\" 9223372036854775808;\nBA_DEF_DEF_ \"MsgInt\" 18446744073709551615;\n"
         "BA_DEF_DEF_ \"SigInt\" 9223372036854775809;\nBA_DEF_DEF_ \"NodeHex\" 18446744073709551614;\n"
         "BA_ \"NetHex\" 18446744073709551615;\nBA_ \"MsgInt\" BO_ 65 9223372036854775808;\n"
         "BA_ \"SigInt\" SG_ 65 immoControlData_T1 18446744073709551615;\nBA_ \"NodeHex\" BU_ XXX 9223372036854775810;\n"
         "VAL_ 65 immoControlData_T1 9223372036854775808 \"2^63\" 18446744073709551615 \"2^64-1\" ;",
         0, ""},
        {"a float type without its ':'", "cantools/tests/files/dbc/floating_point.dbc", 55,
         "SIG_VALTYPE_ 1025 Signal1 1;", CANdbFileIo::kReadInPart,
         "line 55: The SIG_VALTYPE_ statement of line 55 cannot be read; it is skipped"},
        {"attribute types of another tool chain", "canmatrix/tests/reference/from_sym/test.dbc", 0, "", 0,
         "line 414: The attribute type 'BOOL' is not known: its definitions and values are kept as written"},
    };
    std::vector<std::string> changed, written;
    std::vector<std::unique_ptr<CANdbNetwork>> networks;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        std::ifstream in(vyr_test::testdata_dir() + "/dbc/" + c.file, std::ios::binary);
        std::vector<std::string> file_lines;
        for (std::string line; std::getline(in, line);)
            file_lines.push_back(line);
        ASSERT_GT(file_lines.size(), size_t(c.line));
        if (c.line)
            file_lines[c.line - 1] = c.text;
        else
            file_lines.push_back(c.text);
        std::string text;
        for (const std::string &line : file_lines)
            text += line + "\n";
        changed.push_back(temp_.filePath("changed" + QString::number(i) + ".dbc").toStdString());
        std::ofstream(changed.back(), std::ios::binary) << text;
        networks.push_back(std::make_unique<CANdbNetwork>());
        candb_json::Collector collector;
        EXPECT_EQ(candb_json::load(changed.back(), *networks.back(), &collector), c.result);
        EXPECT_EQ(collector.warnings.value(0).toStdString(), c.warning);
        written.push_back(temp_.filePath("written" + QString::number(i) + ".dbc").toStdString());
        DbcFileIo writer(written.back().c_str());
        ASSERT_EQ(writer.write(networks.back().get()), 0);
    }
    std::vector<std::string> both = changed;
    both.insert(both.end(), written.begin(), written.end());
    RUN_CANMATRIX(theirs, both, QString());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        for (const std::string &path : {changed[i], written[i]}) {
            const QJsonObject their_network = theirs[QString::fromStdString(path)].toObject();
            ASSERT_FALSE(their_network.contains("error")) << their_network["error"].toString().toStdString();
            EXPECT_EQ(lines(compare_with_canmatrix(*networks[i], their_network, Leniency())), "") << path;
        }
        // canmatrix drops a definition that lacks its ";", which ours reads and writes whole.
        if (!std::strstr(cases[i].warning, "';' expected")) {
            EXPECT_EQ(lines(compare_kept(theirs[QString::fromStdString(changed[i])].toObject()["kept"].toObject(),
                                         theirs[QString::fromStdString(written[i])].toObject()["kept"].toObject())),
                      "");
        }
    }
    // The ends as tools write them: 2^64 - 1 with 15 digits is that number, unsaid.
    const CANdbNetwork &wide = *networks[2];
    EXPECT_EQ(wide.find_attribute_def("Rounded")->int_max, WholeNumber(UINT64_MAX));
    EXPECT_EQ(wide.find_attribute_def("NetHex")->int_min, WholeNumber(1) << 63);
    EXPECT_EQ(wide.find_attribute_def("SigInt")->int_default, (WholeNumber(1) << 63) + 1);
    EXPECT_EQ(wide.find_message_by_id(65)->attributes.find_by_name("MsgInt")->int_value, WholeNumber(1) << 63);
    const CANdbSignal *key_signal = networks[1]->find_message_by_id(65)->find_signal("immoControlData_T1");
    EXPECT_STREQ(key_signal->value_description(4294967296), "four G");
    EXPECT_STREQ(key_signal->value_description(0), "zero");
    EXPECT_STREQ(key_signal->value_description(WholeNumber(UINT64_MAX)), "all ones");
}

TEST_F(DbcTestData, CanmatrixReadsWhatWeWrite)
{
    std::vector<std::string> written;
    std::vector<std::unique_ptr<CANdbNetwork>> networks;
    for (size_t i = 0; i < files_.size(); ++i) {
        networks.push_back(std::make_unique<CANdbNetwork>());
        ASSERT_EQ(read_file(files_[i], *networks.back()), "");
        DbcFileIo writer(temp_path(i).c_str());
        ASSERT_EQ(writer.write(networks.back().get()), 0);
        written.push_back(temp_path(i));
    }
    RUN_CANMATRIX(theirs, written, QString());
    for (size_t i = 0; i < files_.size(); ++i) {
        SCOPED_TRACE(short_name(files_[i]));
        const QJsonObject their_network = theirs[QString::fromStdString(written[i])].toObject();
        ASSERT_FALSE(their_network.contains("error")) << their_network["error"].toString().toStdString();
        // What we write keeps to the format, so only canmatrix's own ways remain.
        Leniency leniency;
        if (const FileDeviation *deviation = file_deviation(files_[i]))
            leniency.network_attributes = deviation->leniency.network_attributes;
        EXPECT_EQ(lines(compare_with_canmatrix(*networks[i], their_network, leniency)), "");
    }
}

// Where canmatrix's reading of a shared file and of the file we wrote of
// it differ for a reason of its own or of the file's.
const FileDeviation kKeptDeviations[] = {
    {"cantools/tests/files/dbc/fd_test_int.dbc",
     "canmatrix refuses the file's definition 'INT  0 15' (two blanks) and reads ours, 'INT 0 15'", {}},
    {"ecubus-pro/test/dbc/testdbc.dbc",
     "the FLOAT limit -1.79769313486232E+308 lies past the doubles: it is minus infinity, written as -1e+309", {}},
};

// Every shared file written back keeps what canmatrix reads of it beside
// messages and signals: no default, value table (also an empty one) or
// comment (also an empty one) added or lost.
TEST_F(DbcTestData, WhatWeWriteKeepsDefinitionsTablesAndComments)
{
    std::vector<std::string> both = files_;
    for (size_t i = 0; i < files_.size(); ++i) {
        CANdbNetwork net;
        ASSERT_EQ(read_file(files_[i], net), "") << short_name(files_[i]);
        DbcFileIo writer(temp_path(i).c_str());
        ASSERT_EQ(writer.write(&net), 0);
        both.push_back(temp_path(i));
    }
    RUN_CANMATRIX(theirs, both, QString());
    for (size_t i = 0; i < files_.size(); ++i) {
        SCOPED_TRACE(short_name(files_[i]));
        const QJsonObject read = theirs[QString::fromStdString(files_[i])].toObject();
        const QJsonObject written = theirs[QString::fromStdString(temp_path(i))].toObject();
        ASSERT_FALSE(read.contains("error") || written.contains("error"));
        const std::vector<std::string> diffs = compare_kept(read["kept"].toObject(), written["kept"].toObject());
        if (const FileDeviation *known =
                find_deviation(std::begin(kKeptDeviations), std::end(kKeptDeviations), files_[i]))
            EXPECT_EQ(diffs.size(), 1u) << known->reason << "\n" << lines(diffs);
        else
            EXPECT_EQ(lines(diffs), "");
    }
}

TEST_F(DbcTestData, WeReadWhatCanmatrixWrites)
{
    RUN_CANMATRIX(theirs, files_, temp_.path());
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::string &path = files_[i];
        SCOPED_TRACE(short_name(path));
        const QJsonObject their_network = theirs[QString::fromStdString(path)].toObject();
        if (path_ends_with(path, "cantools/tests/files/dbc/fd_test_int.dbc")) {
            // canmatrix's writer fails on a VFrameFormat declared as INT and writes no file.
            EXPECT_TRUE(their_network.contains("write_error"));
            continue;
        }
        ASSERT_EQ(their_network["written"].toString().toStdString(), temp_path(i));
        CANdbNetwork net;
        candb_json::Collector collector;
        const std::string read = read_file(temp_path(i), net, &collector);
        const FileDeviation *original = file_deviation(path);
        const FileDeviation *writer = writer_deviation(path);
        if (writer && read == "read returned " + std::to_string(CANdbFileIo::kReadInPart))
            EXPECT_FALSE(collector.warnings.isEmpty()) << "each statement skipped is named";
        else
            ASSERT_EQ(read, "");
        if (!original && !writer) {
            EXPECT_TRUE(collector.errors.isEmpty()) << collector.errors.join("\n").toStdString();
        }
        // canmatrix's file against canmatrix's reading of the original; its
        // writer leaves out the value descriptions of multiplexors.
        // Its writer sets GenMsgCycleTime and GenSigStartValue from what it
        // makes of them (none where they are 0).
        Leniency leniency = writer ? writer->leniency : original ? original->leniency : Leniency();
        leniency.multiplexor_values = false;
        leniency.attributes = false;
        EXPECT_EQ(lines(compare_with_canmatrix(net, their_network, leniency)), "")
            << (writer ? std::string("known: ") + writer->reason : "");
    }
}

TEST_F(DbcTestData, DumpProgramPrintsTheNetworkAsJson)
{
    // The program is built beside the test programs.
    const QString program = QCoreApplication::applicationDirPath() + "/candb_json_dump";
    const std::string path = vyr_test::testdata_dir() + "/dbc/cantools/tests/files/dbc/motohawk.dbc";
    QProcess dump;
    dump.start(program, {QString::fromStdString(path)});
    ASSERT_TRUE(dump.waitForFinished(vyr_test::patience_ms));
    ASSERT_EQ(dump.exitCode(), 0);
    const QJsonObject json = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
    EXPECT_EQ(json["result"].toInt(), 0);
    const QJsonArray messages = json["messages"].toArray();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject message = messages[0].toObject();
    EXPECT_EQ(message["name"].toString(), "ExampleMessage");
    EXPECT_EQ(message["id"].toInt(), 496);
    const QJsonObject temperature = message["signals"].toArray()[0].toObject();
    EXPECT_EQ(temperature["name"].toString(), "Temperature");
    EXPECT_EQ(temperature["start_bit"].toInt(), 21) << "DBC start 0 of a 12-bit Motorola signal";
    EXPECT_EQ(temperature["byte_order"].toString(), "motorola");
    EXPECT_EQ(temperature["unit"].toString(), "degK");
}

TEST(CandbJsonDump, NamesAFileItCannotReadAndExitsWithOne)
{
    const QString program = QCoreApplication::applicationDirPath() + "/candb_json_dump";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        QString path;
        QString why;
    } cases[] = {
        {dir.filePath("missing.dbc"), "no such file"},
        {dir.path(), "is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QProcess dump;
        dump.start(program, {c.path});
        ASSERT_TRUE(dump.waitForFinished(vyr_test::patience_ms));
        EXPECT_EQ(dump.exitCode(), 1);
        EXPECT_EQ(dump.readAllStandardOutput(), QByteArray());
        EXPECT_TRUE(QString::fromLocal8Bit(dump.readAllStandardError()).contains(c.path + ": " + c.why));
    }
}

} // namespace
