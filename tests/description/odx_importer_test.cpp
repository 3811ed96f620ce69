// The ODX reader: somersault.odx-d layer by layer against a Python reading
// of the same file that resolves the references by itself, the comparam files
// as empty descriptions, and small hand-written files for the cases
// somersault lacks.
#include "recording_sink.h"
#include "description/odx/odx_importer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_log_sink.h"
#include "description/odx/odx_names.h"

#include "tests/common/test_support.h"
#include "tests/description/python_peer.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A workspace with its sink, released at the end.
struct Workspace {
    // The node is created by its member initializer before this body runs, so the first reference
    // can be taken here. The destructor's body gives it back while the sink still exists, because
    // members are destroyed only after that body.
    Workspace()
    {
        node->add_ref();
        node->set_sink(&sink);
    }
    ~Workspace() { DescriptionNode::release(node); }
    // Builds a new importer for each call but keeps the workspace and the sink. Several reads
    // therefore add to one description and one log, while anything an importer remembers ends with
    // its file. The result is the status of read_odx(): the tests below expect 0 on success, -2
    // for a missing file and -3 for a damaged one.
    int read(const std::string &path)
    {
        OdxImporter importer(path.c_str());
        importer.set_sink(&sink);
        return importer.read_odx(node);
    }
    DescriptionLayer *layer(const char *name) const
    {
        // The search covers nodes of all kinds and the cast is unchecked, so the name passed in
        // has to be that of a layer. A name that is not found must be caught by the caller before
        // the pointer is used.
        return static_cast<DescriptionLayer *>(node->find_by_name_recursive(name));
    }
    RecordingSink sink;
    DescriptionWorkspace *node = new DescriptionWorkspace;
};

// An empty text becomes JSON null, so the comparison does not tell an empty name from an absent
// one.
QJsonValue text_or_null(const DescriptionString &text)
{
    return text.is_empty() ? QJsonValue() : QJsonValue(QString::fromUtf8(text.c_str()));
}

// A node is represented by its name alone. This keeps the JSON finite where nodes refer to each
// other, and the contents of a named node are compared where its own list is written.
QJsonValue name_or_null(const DescriptionNode *node)
{
    return node ? text_or_null(node->name()) : QJsonValue();
}

// The key names the kind of the number, so an integer 1 and a double 1.0 do not compare as equal.
// A value that is neither a number nor an infinity gives an empty object.
QJsonObject value_json(const DescriptionValue &value)
{
    if (value.is_int())
        return {{"int", value.int_value()}};
    if (value.is_double())
        return {{"double", value.double_value()}};
    if (value.is_plus_inf())
        return {{"infinity", 1}};
    if (value.is_minus_inf())
        return {{"infinity", -1}};
    return {};
}

// An absent reference gives null, while a value node without a number gives the empty object of
// value_json(). The node must be a DescriptionValue, as the cast is not checked.
QJsonValue value_ref_json(const DescriptionNode *node)
{
    return node ? QJsonValue(value_json(*static_cast<const DescriptionValue *>(node))) : QJsonValue();
}

// Applies a function to each node in list order. A null list gives an empty array, the same as a
// list without entries, so callers need no check of their own.
template <class Each>
QJsonArray list_json(const DescriptionList *list, Each each)
{
    QJsonArray array;
    for (const DescriptionList::Entry *entry = list ? list->first_entry() : nullptr; entry; entry = entry->next)
        array.append(each(entry->node));
    return array;
}

// Four entries in a fixed order: lower limit, upper limit, whether the lower one is closed,
// whether the upper one is closed. conversion_json() appends two more to this array, so its scales
// have six entries.
QJsonArray limits_json(const DescriptionScale &scale)
{
    return {value_json(scale.lower_limit()), value_json(scale.upper_limit()), scale.lower_closed(),
            scale.upper_closed()};
}

// Gathers what a parameter holds from its numbered words: 3 is the data type, 7 the coded value, 8
// the byte position, 9 the bit position and 11 the bit length. Type and structure are given by
// name, the numbers by value.
QJsonObject param_json(const DescriptionNode *parameter)
{
    const DescriptionNode *data_type = parameter->data_ref(3);
    QJsonValue type_name = name_or_null(data_type);
    // A type without a name would come out as null and look like no type at all. Its base type
    // number is used instead, so an unnamed type with base type 2 gives "#2".
    if (data_type && data_type->name().is_empty())
        type_name = QString("#%1").arg(data_type->data_word(0)); // a type of its own, named by its base type
    return {{"name", text_or_null(parameter->name())},
            {"semantic", parameter->data_word(0)},
            {"reserved", parameter->data_word(1) == 1},
            {"byte_position", value_ref_json(parameter->data_ref(8))},
            {"bit_position", value_ref_json(parameter->data_ref(9))},
            {"coded_value", value_ref_json(parameter->data_ref(7))},
            {"bit_length", value_ref_json(parameter->data_ref(11))},
            {"data_type", type_name},
            {"structure", name_or_null(parameter->data_ref(DescriptionParameter::structure_word))}};
}

// Serves requests, responses and structures alike, since all three keep their parameters under the
// same word.
QJsonArray params_json(const DescriptionNode *structure)
{
    return list_json(structure->data_list(DescriptionStructure::parameters_word), param_json);
}

// The coefficients belong to the conversion as a whole and not to a single scale, so they are
// written as two lists beside the scales.
QJsonObject conversion_json(const DescriptionNode *conversion)
{
    const auto scale_json = [](const DescriptionNode *node) {
        const auto &scale = *static_cast<const DescriptionScale *>(node);
        QJsonArray entry = limits_json(scale);
        // The fifth entry is the scale's text, as in a text table, or null when its value is not a
        // string.
        entry.append(scale.value().is_string() ? QJsonValue(QString::fromUtf8(scale.value().string_value().c_str()))
                                               : QJsonValue());
        entry.append(value_json(scale.fourth_value()));
        return entry;
    };
    const auto coefficient = [](const DescriptionNode *node) {
        return value_json(*static_cast<const DescriptionValue *>(node));
    };
    return {{"category", conversion->data_word(0)},
            {"scales", list_json(conversion->data_list(DescriptionConversion::scales_word), scale_json)},
            {"numerators", list_json(conversion->data_list(DescriptionConversion::numerators_word), coefficient)},
            {"denominators", list_json(conversion->data_list(DescriptionConversion::denominators_word), coefficient)}};
}

// One layer in the form odx_layers.py prints.
QJsonObject layer_json(const DescriptionLayer *layer)
{
    // The functions that follow each write one kind of node, and the return statement at the end
    // applies them to the layer's lists.
    const auto unit = [](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())},
                           {"display_name", text_or_null(static_cast<const DescriptionUnit *>(node)->data())}};
    };
    // The unit is named only, as it may belong to another layer. The conversion is written in
    // full, because no list of the layer holds it separately.
    const auto dop = [](const DescriptionNode *node) {
        const DescriptionNode *conversion = node->data_ref(DescriptionDataType::conversion_word);
        return QJsonObject{{"name", text_or_null(node->name())},
                           {"base_type", node->data_word(0)},
                           {"bit_length", node->data_word(2)},
                           {"unit", name_or_null(node->data_ref(DescriptionDataType::unit_word))},
                           {"conversion", conversion ? QJsonValue(conversion_json(conversion)) : QJsonValue()}};
    };
    // A row does not point at its structure directly: it holds a parameter, and that parameter
    // refers to the structure. A row without the parameter gives null.
    const auto row = [](const DescriptionNode *node) {
        const DescriptionNode *case_parameter = node->data_ref(DescriptionScale::row_parameter_word);
        return QJsonObject{
            {"name", text_or_null(node->name())},
            {"limits", limits_json(*static_cast<const DescriptionScale *>(node))},
            {"structure", case_parameter ? name_or_null(case_parameter->data_ref(DescriptionParameter::structure_word))
                                         : QJsonValue()}};
    };
    // Muxes are in the same list as plain structures and are told apart by the kind in word 0;
    // only the rows entry is particular to them. Word 6 holds the byte size.
    const auto structure = [&](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())},
                           {"kind", node->data_word(0)},
                           {"byte_size", value_ref_json(node->data_ref(6))},
                           {"params", params_json(node)},
                           {"rows", list_json(node->data_list(DescriptionStructure::rows_word), row)}};
    };
    const auto request = [](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())}, {"params", params_json(node)}};
    };
    // Positive and negative responses share one list, so the kind in word 1 is what separates
    // them: 1 is positive, and 2 is what a global negative response carries in the test of the
    // services.
    const auto response = [](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())}, {"kind", node->data_word(1)}, {"params", params_json(node)}};
    };
    // Word 0 refers to the request and word 1 is the list of responses. Names are enough here,
    // because the contents are compared under the layer's own requests and responses.
    const auto service = [](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())},
                           {"request", name_or_null(node->data_ref(0))},
                           {"responses", list_json(node->data_list(1), name_or_null)}};
    };
    // Child layers are left out on purpose of the format: collect_layers() gives them entries of
    // their own, and the parent's name keeps the tree visible. The order of the keys here does not
    // matter, since QJsonObject sorts them, but the order inside the arrays does.
    return {{"name", text_or_null(layer->name())},
            {"id", text_or_null(layer->id())},
            {"type", layer->data_word(0)},
            {"parent", name_or_null(layer->parent())},
            {"units", list_json(layer->data_list(DescriptionLayer::units_word), unit)},
            {"dops", list_json(layer->data_list(DescriptionLayer::data_types_word), dop)},
            {"structures", list_json(layer->data_list(DescriptionLayer::structures_word), structure)},
            {"requests", list_json(layer->data_list(DescriptionLayer::id_list_a_word), request)},
            {"responses", list_json(layer->data_list(DescriptionLayer::id_list_b_word), response)},
            {"services", list_json(layer->data_list(DescriptionLayer::services_word), service)}};
}

// Flattens the tree of layers into one object keyed by name, a parent before its children. Names
// must be unique over the whole tree, since a second layer of the same name would replace the
// first.
void collect_layers(const DescriptionList *list, QJsonObject &into)
{
    for (const DescriptionList::Entry *entry = list ? list->first_entry() : nullptr; entry; entry = entry->next) {
        const auto *layer = static_cast<const DescriptionLayer *>(entry->node);
        into.insert(QString::fromUtf8(layer->name().c_str()), layer_json(layer));
        collect_layers(layer->data_list(DescriptionLayer::child_layers_word), into);
    }
}

// Gives each test a temporary folder for its hand-written files and for the unpacked archive.
class OdxImporterTest : public ::testing::Test
{
protected:
    // Writes the bytes as they are and returns the path. The file is closed when the function
    // returns, so a reader can open the path at once; a second call with the same name replaces
    // the contents.
    std::string write(const char *name, const std::string &text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
        return path.toStdString();
    }
    // Unpacks the files of somersault.pdx into the temporary folder.
    bool unpack_somersault(QString &why)
    {
        // On false the reason is in why, which the tests print as they skip.
        return vyr_test::unpack_somersault_pdx(QString::fromStdString(vyr_test::testdata_dir()), dir.path(), why);
    }

    QTemporaryDir dir;
};

// Counts whole messages that are equal to the text, not messages that contain it.
int count_of(const std::vector<std::string> &texts, const std::string &text)
{
    return int(std::count(texts.begin(), texts.end(), text));
}

TEST_F(OdxImporterTest, SomersaultLayersEqualThePythonReading)
{
    VYR_REQUIRE_TESTDATA();
    QString why;
    if (!unpack_somersault(why))
        GTEST_SKIP() << why.toStdString();
    const std::string path = dir.filePath("somersault.odx-d").toStdString();
    QByteArray output;
    // Without a working Python there is nothing to compare with, so the test is skipped and does
    // not fail.
    if (!vyr_test::run_python({vyr_test::source_dir() + "/tests/description/odx_layers.py", QString::fromStdString(path)},
                    output, why))
        GTEST_SKIP() << why.toStdString();
    // Output that is not JSON gives an empty object here. It does not pass unnoticed, because the
    // number of layers in the reference is checked below.
    const QJsonObject reference = QJsonDocument::fromJson(output).object();

    Workspace workspace;
    ASSERT_EQ(workspace.read(path), 0);
    const RecordingSink &sink = workspace.sink;
    EXPECT_TRUE(sink.errors.empty());
    // Cuts each debug message after its first "): ", which drops the position in the file. The
    // same tag reported at several places then counts once in the set, while the full list below
    // counts each place.
    std::set<std::string> undefined_tags;
    for (const std::string &text : sink.debugs)
        undefined_tags.insert(text.substr(text.find("): ") + 3));
    EXPECT_EQ(undefined_tags.size(), 31u) << "the tags not in the table, each reported where it occurs";
    EXPECT_EQ(sink.debugs.size(), 128u);
    // The lines per kind (the text before its first quote). Of the ten
    // parameters of the three kinds the reader does not read, each kind is
    // named once, and once more when it leaves its parameters without a type
    // (an NRC-CONST takes its coded type). The TABLE-KEY, which takes the
    // type of its table's keys, is read and not named. No empty line follows
    // a layer; the SINGLE-ECU-JOB is passed over silently.
    std::map<std::string, int> per_kind;
    // The key is the text up to the first quote, so "COMPARAM-REF: 'CP_A'" counts under
    // "COMPARAM-REF: ". A message without a quote is its own key.
    for (const std::string &text : sink.infos)
        ++per_kind[text.substr(0, text.find('\''))];
    const std::map<std::string, int> expected_per_kind = {
        {"COMPARAM-REF: ", 22},
        {"Warning: Unknown xsi:type attribute ", 3},
        {"Warning: PARAMs of xsi:type ", 2},
    };
    // Comparing the whole map also fails on a kind of message that is not listed, not only on
    // wrong counts.
    EXPECT_EQ(per_kind, expected_per_kind);
    for (const std::string &text : sink.infos)
        EXPECT_EQ(text.find("TABLE-KEY"), std::string::npos) << text;
    // Its COMPARAM-REFs carry no SHORT-NAME: each is named by its ID-REF, in
    // the file's order (taken from the file's text here).
    QFile document(QString::fromStdString(path));
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    std::vector<std::string> written_refs, named_refs;
    // The raw string needs its own delimiter because the pattern contains a closing parenthesis
    // followed by a quote, which would otherwise end it.
    static const QRegularExpression comparam_ref(R"re(<COMPARAM-REF\s+ID-REF="([^"]*)")re");
    for (auto it = comparam_ref.globalMatch(QString::fromUtf8(document.readAll())); it.hasNext();)
        written_refs.push_back("COMPARAM-REF: '" + it.next().captured(1).toStdString() + "'\n");
    for (const std::string &text : sink.infos)
        if (text.rfind("COMPARAM-REF: ", 0) == 0)
            named_refs.push_back(text);
    // Guards the comparison that follows: if the pattern matched nothing and the reader reported
    // nothing, two empty lists would be equal.
    EXPECT_EQ(written_refs.size(), 22u);
    EXPECT_EQ(named_refs, written_refs);
    EXPECT_EQ(count_of(sink.infos, "Warning: PARAMs of xsi:type 'TABLE-STRUCT' do not have a type (the first: PARAM "
                                   "'last_pos_response').\n"),
              1);

    EXPECT_STREQ(workspace.node->name().c_str(), reference["name"].toString().toUtf8().constData());
    DescriptionString description;
    workspace.node->description(description, 0);
    EXPECT_STREQ(description.c_str(), "This contains ECUs which do somersaults & cetera"); // "&amp;" decoded
    EXPECT_STREQ(workspace.node->long_name(0).c_str(), "Collect all saults in the summer");

    QJsonObject ours;
    // Starts at the root layers, and the recursion brings in those that hang below a parent.
    collect_layers(workspace.node->data_list(DescriptionWorkspace::layers_word), ours);
    QJsonObject theirs;
    int params = 0, services = 0;
    for (const QJsonValue &layer : reference["layers"].toArray()) {
        theirs.insert(layer["name"].toString(), layer);
        services += layer["services"].toArray().size();
        // Only these three lists have parameters of their own. They are counted in the Python
        // result, so the totals below show that the reference itself is complete before it is used
        // as a measure.
        for (const char *list : {"requests", "responses", "structures"})
            for (const QJsonValue &structure : layer[list].toArray())
                params += structure["params"].toArray().size();
    }
    // With an empty reference the loop over its layers would check nothing and still pass; these
    // fixed counts prevent that.
    EXPECT_EQ(theirs.size(), 4);
    EXPECT_EQ(services, 9);
    EXPECT_EQ(params, 65);
    for (const QString &name : theirs.keys()) {
        SCOPED_TRACE(name.toStdString());
        // Compared as indented text, so a failure shows the lines that differ. A layer that our
        // reading lacks gives an empty object and therefore fails too.
        EXPECT_EQ(QJsonDocument(ours[name].toObject()).toJson().toStdString(),
                  QJsonDocument(theirs[name].toObject()).toJson().toStdString());
    }
    // The loop visits only the layers of the Python reading, so one that exists only on our side
    // is caught here.
    EXPECT_EQ(ours.keys(), theirs.keys());
    // Checks the node itself, as the JSON holds only the parent's name.
    EXPECT_EQ(workspace.layer("somersault_base_variant")->parent(), workspace.layer("somersault_protocol"));

    // Nothing is left for the link pass.
    const size_t before = sink.warnings.size();
    // Only the change in the number of warnings is checked, so warnings given during the read do
    // not matter here.
    workspace.node->resolve_references();
    EXPECT_EQ(sink.warnings.size(), before);
}

// The comparam files hold no DIAG-LAYER-CONTAINER: an empty description, and
// a message that says so.
TEST_F(OdxImporterTest, ComparamFilesReadAsEmptyDescriptions)
{
    VYR_REQUIRE_TESTDATA();
    QString why;
    if (!unpack_somersault(why))
        GTEST_SKIP() << why.toStdString();
    QStringList files;
    // The search covers both the unpacked archive and the shared test data, including their
    // subfolders.
    for (const QString &folder : {dir.path(), QString::fromStdString(vyr_test::testdata_dir()) + "/odx"}) {
        QDirIterator it(folder, {"*.odx-c", "*.odx-cs"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    // Makes sure that the search found the files; with an empty list the loop below would pass
    // without reading anything.
    ASSERT_GE(files.size(), 20);
    int cpusage_attributes = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        // A new workspace for each file, so that the name, the layers and the messages checked
        // below come from this file alone.
        Workspace workspace;
        EXPECT_EQ(workspace.read(file.toStdString()), 0);
        EXPECT_TRUE(workspace.node->name().is_empty());
        EXPECT_EQ(workspace.node->data_list(DescriptionWorkspace::layers_word), nullptr);
        // Equality with a list of one message means that nothing else was reported at this level.
        EXPECT_EQ(workspace.sink.infos,
                  std::vector<std::string>{"File '" + file.toStdString() + "' holds no diagnostic layer\n"});
        EXPECT_TRUE(workspace.sink.errors.empty());
        for (const std::string &text : workspace.sink.debugs)
            cpusage_attributes += text.find("Attribute 'CPUSAGE' not defined") != std::string::npos;
    }
    // 189 in the files of the shared folder, 95 in those of the archive.
    EXPECT_EQ(cpusage_attributes, 284) << "an attribute not in the table is reported at debug level";
}

// A document with the container C around the layer lists.
std::string odx(const std::string &lists, const char *container = "C")
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ODX MODEL-VERSION=\"2.2.0\">\n"
                       "<DIAG-LAYER-CONTAINER ID=\"DLC\"><SHORT-NAME>") +
           container + "</SHORT-NAME><LONG-NAME>long " + container + "</LONG-NAME>\n" + lists +
           "</DIAG-LAYER-CONTAINER></ODX>\n";
}

// The id serves as the short name too, so Workspace::layer() finds the layer by the same text that
// references use. Each layer ends with a line break, which puts the next one on a line of its own.
std::string layer(const char *tag, const char *id, const std::string &content)
{
    return std::string("<") + tag + " ID=\"" + id + "\"><SHORT-NAME>" + id + "</SHORT-NAME>" + content + "</" + tag + ">\n";
}

std::string base_variants(const std::string &layers)
{
    return "<BASE-VARIANTS>" + layers + "</BASE-VARIANTS>\n";
}

std::string dictionary(const std::string &content)
{
    return "<DIAG-DATA-DICTIONARY-SPEC>" + content + "</DIAG-DATA-DICTIONARY-SPEC>";
}

// The kind goes into xsi:type, and the content follows the short name. Leaving the content out
// gives a parameter without position, value or type.
std::string param(const char *name, const char *kind, const std::string &content = "")
{
    return std::string("<PARAM xsi:type=\"") + kind + "\"><SHORT-NAME>" + name + "</SHORT-NAME>" + content + "</PARAM>";
}

// For structures known to have parameters: the list is used without a check for null.
DescriptionNode *first_param(const DescriptionNode *structure)
{
    return structure->data_list(DescriptionStructure::parameters_word)->first();
}

// The word selects the list and the position counts from 0. Both have to exist, and the list must
// hold scales, as neither is checked here.
const DescriptionScale &scale_at(const DescriptionNode *node, int word, int position)
{
    return *static_cast<const DescriptionScale *>(node->data_list(word)->at(position));
}

// The data dictionary: units across layers, base types, conversions with
// their scales, limits and coefficients, and the parameters' kinds and types.
TEST_F(OdxImporterTest, DataDictionaryCases)
{
    // The DESC inside UNITS is misplaced on purpose of the case: it yields the first expected
    // message, and the unit before it must still be read, with its entity decoded.
    const std::string unit_spec =
        "<UNIT-SPEC><UNITS><UNIT ID=\"u.m\"><SHORT-NAME>metre</SHORT-NAME><DISPLAY-NAME>m &amp; more</DISPLAY-NAME>"
        "</UNIT><DESC/></UNITS></UNIT-SPEC>";
    // The child's dictionary mixes valid entries with broken ones, such as a unit, an interval
    // type, a base type and a category that do not exist. It also refers to objects defined
    // further down: "early" uses the structure "late" and the mux "later", and a case of that mux
    // uses "early" again.
    const std::string child_content = dictionary(
        "<DATA-OBJECT-PROPS>"
        "<DATA-OBJECT-PROP ID=\"d.len\"><SHORT-NAME>len</SHORT-NAME><UNIT-REF ID-REF=\"u.m\"/>"
        "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>16</BIT-LENGTH></DIAG-CODED-TYPE>"
        "<COMPU-METHOD><CATEGORY>RAT-FUNC</CATEGORY><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>"
        "<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"CLOSED\">0</LOWER-LIMIT><UPPER-LIMIT INTERVAL-TYPE=\"OPEN\">2.5"
        "</UPPER-LIMIT><COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>1</V><V>0.5</V></COMPU-NUMERATOR>"
        "<COMPU-DENOMINATOR><V>2</V></COMPU-DENOMINATOR></COMPU-RATIONAL-COEFFS></COMPU-SCALE>"
        "<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"INFINITE\"/><UPPER-LIMIT INTERVAL-TYPE=\"INFINITE\"/>"
        "<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>3</V><V>4</V></COMPU-NUMERATOR></COMPU-RATIONAL-COEFFS>"
        "</COMPU-SCALE></COMPU-SCALES></COMPU-INTERNAL-TO-PHYS></COMPU-METHOD></DATA-OBJECT-PROP>"
        "<DATA-OBJECT-PROP ID=\"d.state\"><SHORT-NAME>state</SHORT-NAME><UNIT-REF ID-REF=\"u.none\"/>"
        "<COMPU-METHOD><CATEGORY>TEXTTABLE</CATEGORY><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>"
        "<COMPU-SCALE><LOWER-LIMIT>0</LOWER-LIMIT><COMPU-CONST><VT>off &lt;0&gt;</VT></COMPU-CONST></COMPU-SCALE>"
        "<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"HALF\">1</LOWER-LIMIT><COMPU-CONST><VT>on</VT></COMPU-CONST>"
        "</COMPU-SCALE></COMPU-SCALES></COMPU-INTERNAL-TO-PHYS></COMPU-METHOD></DATA-OBJECT-PROP>"
        "<DATA-OBJECT-PROP ID=\"d.odd\"><SHORT-NAME>odd</SHORT-NAME>"
        "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_INT64\"/><COMPU-METHOD><CATEGORY>FANCY</CATEGORY></COMPU-METHOD>"
        "</DATA-OBJECT-PROP></DATA-OBJECT-PROPS>"
        "<DTC-DOPS><DTC-DOP ID=\"d.dtc\"><SHORT-NAME>dtc</SHORT-NAME>"
        "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>24</BIT-LENGTH></DIAG-CODED-TYPE></DTC-DOP></DTC-DOPS>"
        "<ENV-DATA-DESCS><ENV-DATA-DESC ID=\"e.env\"><SHORT-NAME>env</SHORT-NAME></ENV-DATA-DESC></ENV-DATA-DESCS>"
        "<END-OF-PDU-FIELDS><END-OF-PDU-FIELD ID=\"f.eop\"><SHORT-NAME>eop</SHORT-NAME></END-OF-PDU-FIELD>"
        "</END-OF-PDU-FIELDS>"
        "<STRUCTURES><STRUCTURE ID=\"s.early\"><SHORT-NAME>early</SHORT-NAME><BYTE-SIZE>3</BYTE-SIZE><PARAMS>" +
        param("later", "VALUE", "<DOP-REF ID-REF=\"m.later\"/>") +
        param("pad", "RESERVED", "<BIT-LENGTH>8</BIT-LENGTH>") + param("untyped", "VALUE") +
        param("sid", "CODED-CONST",
              "<BYTE-POSITION>0</BYTE-POSITION><CODED-VALUE>34</CODED-VALUE><DIAG-CODED-TYPE "
              "BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE>") +
        param("late", "VALUE", "<DOP-REF ID-REF=\"s.late\"/>") +
        "</PARAMS></STRUCTURE><STRUCTURE ID=\"s.late\"><SHORT-NAME>late</SHORT-NAME></STRUCTURE></STRUCTURES>"
        "<MUXS><MUX ID=\"m.later\"><SHORT-NAME>later</SHORT-NAME><CASES>"
        "<CASE><SHORT-NAME>a</SHORT-NAME><COMPLEX-DOP-REF ID-REF=\"s.early\"/><LOWER-LIMIT>1</LOWER-LIMIT></CASE>"
        "<CASE><SHORT-NAME>b</SHORT-NAME><COMPLEX-DOP-REF ID-REF=\"s.none\"/></CASE></CASES></MUX></MUXS>");
    // Parameters that refer to the dictionary by ID and by short name, to a mux, a DTC-DOP and two
    // kinds of object that are not read. Two of them use the same ENV-DATA-DESC, to show that its
    // warning appears once.
    const std::string requests = "<REQUESTS><REQUEST ID=\"rq\"><SHORT-NAME>rq</SHORT-NAME><PARAMS>" +
                                 param("mux", "VALUE", "<DOP-REF ID-REF=\"m.later\"/>") +
                                 param("by_name", "VALUE", "<DOP-SNREF SHORT-NAME=\"len\"/>") +
                                 param("dtc", "VALUE", "<DOP-REF ID-REF=\"d.dtc\"/>") +
                                 param("env1", "VALUE", "<DOP-REF ID-REF=\"e.env\"/>") +
                                 param("env2", "VALUE", "<DOP-REF ID-REF=\"e.env\"/>") +
                                 param("eop", "VALUE", "<DOP-REF ID-REF=\"f.eop\"/>") +
                                 param("late_by_name", "VALUE", "<DOP-SNREF SHORT-NAME=\"late\"/>") +
                                 "</PARAMS></REQUEST></REQUESTS>";
    Workspace workspace;
    // The parent stands before the child, so its unit is already known when the child refers to
    // "u.m".
    ASSERT_EQ(workspace.read(write("dictionary.odx",
                                   odx(base_variants(layer("BASE-VARIANT", "parent", dictionary(unit_spec)) +
                                                     layer("BASE-VARIANT", "child",
                                                           "<PARENT-REFS><PARENT-REF ID-REF=\"parent\"/></PARENT-REFS>" +
                                                               child_content + requests))))),
              0);
    // The order of the messages shows the order of the work. The missing structure of the mux case
    // is reported before the untyped parameter, although the STRUCTURES stand before the MUXS in
    // the file: the types of a structure's parameters are settled after the rest of the dictionary
    // has been read.
    EXPECT_EQ(workspace.sink.infos_but_line_ends(),
              (std::vector<std::string>{
                  "Invalid element within <UNITS>, tag=315\n",
                  "Warning: Unit 'u.none' not resolved\n",
                  "BaseType attribute missing\n",
                  "Invalid lower interval type 'HALF'\n",
                  "Invalid BaseType 'A_INT64'\n",
                  "Invalid conversion category 'FANCY'\n",
                  "Warning: <COMPLEX-DOP-REF> 's.none' not found in <CASE> 'b'.\n",
                  "END-OF-PDU-FIELD: 'eop'\n",
                  // The structures' parameters find the structure defined after them; the mux defined
                  // after them is not followed, as its case leads back to the parameter's structure.
                  "Warning: <DOP-REF> 'm.later' in <PARAM> 'later' leads back to the parameter's own structure "
                  "and is not followed.\n",
                  "Warning: PARAM 'untyped' does not have a type.\n",
                  // Kinds the model does not hold: one warning each.
                  "Warning: references to ENV-DATA-DESC are not read (the first: <DOP-REF> 'e.env' in <PARAM> "
                  "'env1').\n",
                  "Warning: references to END-OF-PDU-FIELD are not read (the first: <DOP-REF> 'f.eop' in <PARAM> "
                  "'eop').\n",
              }));
    const DescriptionLayer *child = workspace.layer("child");
    // Fatal checks stand before each group of accesses that would otherwise go through a null
    // pointer and end the whole test program.
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(static_cast<DescriptionUnit *>(workspace.layer("parent")->data_list(DescriptionLayer::units_word)->first())
                     ->data()
                     .c_str(),
                 "m & more");

    const DescriptionList *types = child->data_list(DescriptionLayer::data_types_word);
    ASSERT_NE(types, nullptr);
    // Three DATA-OBJECT-PROPs and the DTC-DOP share one list in the order of the file. The entries
    // with a bad base type or category are counted too, as they are kept.
    ASSERT_EQ(types->count(), 4);
    const DescriptionNode *length = types->at(0);
    EXPECT_STREQ(length->data_ref(DescriptionDataType::unit_word)->name().c_str(), "metre"); // from the parent layer
    // Word 0 is the base type, where A_UINT32 is 2, and word 2 is the bit length.
    EXPECT_EQ(length->data_word(0), 2);
    EXPECT_EQ(length->data_word(2), 16);
    const DescriptionNode *rational = length->data_ref(DescriptionDataType::conversion_word);
    ASSERT_NE(rational, nullptr);
    EXPECT_EQ(rational->data_word(0), DescriptionConversion::rational);
    const DescriptionScale &first = scale_at(rational, DescriptionConversion::scales_word, 0);
    // The way a limit is written decides its kind: "0" becomes an integer and "2.5" a double.
    EXPECT_TRUE(first.lower_limit().is_int() && first.lower_closed());
    EXPECT_TRUE(first.upper_limit().is_double() && !first.upper_closed());
    EXPECT_EQ(first.upper_limit().double_value(), 2.5);
    const DescriptionScale &infinite = scale_at(rational, DescriptionConversion::scales_word, 1);
    // INFINITE takes its sign from the side: minus infinity as a lower limit and plus infinity as
    // an upper one.
    EXPECT_TRUE(infinite.lower_limit().is_minus_inf());
    EXPECT_TRUE(infinite.upper_limit().is_plus_inf());
    EXPECT_EQ(rational->data_list(DescriptionConversion::numerators_word)->count(), 4); // both scales' coefficients
    // Only the first scale has a denominator. The numerators are 1 and 0.5 from the first scale
    // and 3 and 4 from the second, which makes the four counted above.
    EXPECT_EQ(rational->data_list(DescriptionConversion::denominators_word)->count(), 1);

    const DescriptionNode *state = types->at(1);
    // A unit that cannot be found leaves the reference empty, while the type itself stays. It has
    // no coded type either, hence base type 0.
    EXPECT_EQ(state->data_ref(DescriptionDataType::unit_word), nullptr);
    EXPECT_EQ(state->data_word(0), 0);
    const DescriptionNode *table = state->data_ref(DescriptionDataType::conversion_word);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->data_word(0), DescriptionConversion::table);
    EXPECT_STREQ(scale_at(table, DescriptionConversion::scales_word, 0).value().string_value().c_str(), "off <0>");
    // The scale with the unknown interval type 'HALF' keeps its text, so the message about the
    // type does not cost the scale.
    EXPECT_STREQ(scale_at(table, DescriptionConversion::scales_word, 1).value().string_value().c_str(), "on");
    ASSERT_NE(types->at(2)->data_ref(DescriptionDataType::conversion_word), nullptr);
    // An unknown category still gives a conversion, with category 0, and not a missing one.
    EXPECT_EQ(types->at(2)->data_ref(DescriptionDataType::conversion_word)->data_word(0), 0);
    const DescriptionNode *dtc = types->at(3);
    EXPECT_STREQ(dtc->name().c_str(), "dtc");
    EXPECT_EQ(dtc->data_word(0), 2);
    EXPECT_EQ(dtc->data_word(2), 24);

    const DescriptionList *structures = child->data_list(DescriptionLayer::structures_word);
    ASSERT_NE(structures, nullptr);
    // The two structures come first and the mux after them, all in the one list.
    ASSERT_EQ(structures->count(), 3);
    const DescriptionNode *early = structures->at(0);
    const DescriptionNode *late = structures->at(1);
    const DescriptionNode *mux = structures->at(2);
    ASSERT_NE(early->data_ref(6), nullptr);
    EXPECT_EQ(static_cast<DescriptionValue *>(early->data_ref(6))->int_value(), 3);
    const DescriptionList *params = early->data_list(DescriptionStructure::parameters_word);
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(), 5);
    // The chain runs from "early" through its parameter "later" to the mux, and from the mux's
    // case "a" back to "early". The reference stays empty, but the parameter itself is kept in its
    // place.
    EXPECT_EQ(params->at(0)->data_ref(DescriptionParameter::structure_word), nullptr) << "a loop";
    // This reference points forward too, but "late" does not lead back, so it is resolved.
    EXPECT_EQ(params->at(4)->data_ref(DescriptionParameter::structure_word), late);
    const DescriptionNode *pad = params->at(1);
    // A reserved parameter has a bit length of its own in word 11 and no data type in word 3.
    EXPECT_EQ(pad->data_word(1), 1) << "reserved";
    ASSERT_NE(pad->data_ref(11), nullptr);
    EXPECT_EQ(static_cast<DescriptionValue *>(pad->data_ref(11))->int_value(), 8);
    EXPECT_EQ(pad->data_ref(3), nullptr);
    const DescriptionNode *sid = params->at(3);
    // A constant with a coded type fills its value, bit length, byte position and type; all four
    // are read below, so each must exist.
    for (int word : {7, 11, 8, 3})
        ASSERT_NE(sid->data_ref(word), nullptr) << word;
    EXPECT_EQ(static_cast<DescriptionValue *>(sid->data_ref(7))->int_value(), 34);
    EXPECT_EQ(static_cast<DescriptionValue *>(sid->data_ref(11))->int_value(), 8);
    EXPECT_EQ(static_cast<DescriptionValue *>(sid->data_ref(8))->int_value(), 0);
    // The coded type written inside the parameter becomes a type without a name, recognised by its
    // base type. param_json() writes such a type as "#2".
    EXPECT_EQ(sid->data_ref(3)->data_word(0), 2);
    EXPECT_TRUE(sid->data_ref(3)->name().is_empty());

    // Kind 5 marks a mux among the structures.
    EXPECT_EQ(mux->data_word(0), 5);
    ASSERT_NE(mux->data_list(DescriptionStructure::rows_word), nullptr);
    const DescriptionScale &case_a = scale_at(mux, DescriptionStructure::rows_word, 0);
    // The case holds its structure through a row parameter. This works although the structure's
    // own reference to the mux was refused, so the loop is cut at one point only.
    ASSERT_NE(case_a.row_parameter(), nullptr);
    EXPECT_EQ(case_a.row_parameter()->data_word(0), 1);
    EXPECT_EQ(case_a.row_parameter()->data_ref(DescriptionParameter::structure_word), early);
    // The case whose structure does not exist keeps its row, but has no row parameter.
    EXPECT_EQ(scale_at(mux, DescriptionStructure::rows_word, 1).row_parameter(), nullptr);

    // In a request, read after the dictionary, the same reference resolves.
    ASSERT_NE(child->data_list(DescriptionLayer::id_list_a_word), nullptr);
    const DescriptionNode *request = child->data_list(DescriptionLayer::id_list_a_word)->first();
    ASSERT_NE(request, nullptr);
    const DescriptionList *request_params = request->data_list(DescriptionStructure::parameters_word);
    ASSERT_NE(request_params, nullptr);
    // All seven parameters are present, including those whose references are of a kind that is not
    // read.
    ASSERT_EQ(request_params->count(), 7);
    EXPECT_EQ(first_param(request)->data_ref(DescriptionParameter::structure_word), mux);
    // Found by short name, and it must be the very node of the dictionary, not a copy of it.
    EXPECT_EQ(request_params->at(1)->data_ref(3), length);
    EXPECT_EQ(request_params->at(2)->data_ref(3), dtc) << "a DTC-DOP's coded type";
    EXPECT_EQ(request_params->at(6)->data_ref(DescriptionParameter::structure_word), late) << "a structure by name";
}

// Layers and their parents across two files, and the services with their
// requests and responses.
TEST_F(OdxImporterTest, LayersParentsAndServices)
{
    // Two elements come without an ID, and the service "bare" has references without an ID-REF. An
    // empty reference must not match an element whose ID is empty, which would link the service to
    // the wrong request or response.
    const std::string services =
        "<REQUESTS><REQUEST><SHORT-NAME>no_id</SHORT-NAME></REQUEST>"
        "<REQUEST ID=\"rq\"><SHORT-NAME>rq</SHORT-NAME></REQUEST></REQUESTS>"
        "<POS-RESPONSES><POS-RESPONSE><SHORT-NAME>pos_no_id</SHORT-NAME></POS-RESPONSE>"
        "<POS-RESPONSE ID=\"pos\"><SHORT-NAME>pos</SHORT-NAME></POS-RESPONSE></POS-RESPONSES>"
        "<NEG-RESPONSES><NEG-RESPONSE ID=\"neg\"><SHORT-NAME>neg</SHORT-NAME></NEG-RESPONSE></NEG-RESPONSES>"
        "<GLOBAL-NEG-RESPONSES><GLOBAL-NEG-RESPONSE ID=\"gneg\"><SHORT-NAME>gneg</SHORT-NAME></GLOBAL-NEG-RESPONSE>"
        "</GLOBAL-NEG-RESPONSES>"
        "<DIAG-COMMS><DIAG-SERVICE ID=\"s1\"><SHORT-NAME>full</SHORT-NAME><REQUEST-REF ID-REF=\"rq\"/>"
        "<POS-RESPONSE-REFS><POS-RESPONSE-REF ID-REF=\"pos\"/></POS-RESPONSE-REFS>"
        "<NEG-RESPONSE-REFS><NEG-RESPONSE-REF ID-REF=\"neg\"/><NEG-RESPONSE-REF ID-REF=\"gneg\"/><DESC/>"
        "</NEG-RESPONSE-REFS></DIAG-SERVICE>"
        "<SINGLE-ECU-JOB><SHORT-NAME>job</SHORT-NAME></SINGLE-ECU-JOB>"
        // Without references nothing is linked, not the request or response that has no id.
        "<DIAG-SERVICE><SHORT-NAME>bare</SHORT-NAME><POS-RESPONSE-REFS><POS-RESPONSE-REF/><POS-RESPONSE-REF "
        "ID-REF=\"gone\"/></POS-RESPONSE-REFS></DIAG-SERVICE></DIAG-COMMS>"
        "<COMPARAM-REFS><COMPARAM-REF><SHORT-NAME>CP_A</SHORT-NAME></COMPARAM-REF><DESC/></COMPARAM-REFS>";
    // The parents of "base" are, in order, a stray element, a reference without ID-REF, a layer
    // defined later, the protocol and the container itself. Only the protocol is to be taken. The
    // ECU variant names a parent that this file does not define.
    const std::string first =
        odx("<DESC><p>A</p><p>B &#176;</p></DESC>"
            "<PROTOCOLS>" + layer("PROTOCOL", "proto", "") + "</PROTOCOLS>" +
            base_variants(layer("BASE-VARIANT", "base",
                                "<PARENT-REFS><DESC/><PARENT-REF/><PARENT-REF ID-REF=\"ev\"/><PARENT-REF ID-REF=\"proto\"/>"
                                "<PARENT-REF ID-REF=\"DLC\"/></PARENT-REFS>" + services)) +
            "<ECU-VARIANTS>" + layer("ECU-VARIANT", "ev", "<PARENT-REFS><PARENT-REF ID-REF=\"later\"/></PARENT-REFS>") +
            "<BASE-VARIANT/></ECU-VARIANTS>");
    Workspace workspace;
    ASSERT_EQ(workspace.read(write("first.odx", first)), 0);
    // The list is compared as a whole and in order: the messages of "base" come first, then those
    // of the ECU variant list that follows it.
    EXPECT_EQ(workspace.sink.infos,
              (std::vector<std::string>{
                  "Invalid element within <PARENT-REFS>, tag=315\n",
                  "Attribute 'ID-REF' missing within <PARENT-REF>\n",
                  "Invalid element within <NEG-RESPONSE-REFS>, tag=315\n",
                  "Warning: <ID-REF> '' not found in <REQUEST-REF> 'bare'.\n",
                  "Warning: <ID-REF> '' not found in <POS-REQUEST-REFS> 'bare'.\n",
                  "Warning: <ID-REF> 'gone' not found in <POS-REQUEST-REFS> 'bare'.\n",
                  "COMPARAM-REF: 'CP_A'\n",
                  "Invalid element within <COMPARAM-REFS>, tag=315\n",
                  "No ID-REF found, insert into root\n", // the ECU variant's parent comes later
                  "Invalid element within <ECU-VARIANTS>, tag=10\n",
              }));
    DescriptionString description;
    workspace.node->description(description, 0);
    // The two paragraphs are joined without a separator, and the character reference 176 becomes
    // the two UTF-8 bytes C2 B0.
    EXPECT_STREQ(description.c_str(), "AB \xC2\xB0");
    EXPECT_STREQ(workspace.node->long_name(0).c_str(), "long C");

    DescriptionLayer *base = workspace.layer("base");
    EXPECT_EQ(base->parent(), workspace.layer("proto")) << "the first PARENT-REF that resolves; the forward one does not";
    // The layer type of a BASE-VARIANT is 4.
    EXPECT_EQ(base->data_word(0), 4);
    EXPECT_EQ(workspace.layer("ev")->parent(), nullptr);
    // "base" hangs below its parent and so is not in the root list. "ev" is there because its
    // parent could not be found.
    EXPECT_EQ(workspace.node->data_list(DescriptionWorkspace::layers_word)->count(), 2); // proto and ev
    const DescriptionList *found_services = base->data_list(DescriptionLayer::services_word);
    // The job between the two services does not become a service, so "bare" is at position 1.
    ASSERT_EQ(found_services->count(), 2);
    const DescriptionNode *full = found_services->at(0);
    EXPECT_STREQ(full->data_ref(0)->name().c_str(), "rq");
    const DescriptionList *responses = full->data_list(1);
    // Positive and negative references end up in one list, in the order of the file. The stray
    // DESC adds no entry.
    ASSERT_EQ(responses->count(), 3);
    EXPECT_STREQ(responses->at(0)->name().c_str(), "pos");
    EXPECT_EQ(responses->at(0)->data_word(1), 1);
    EXPECT_STREQ(responses->at(2)->name().c_str(), "gneg");
    EXPECT_EQ(responses->at(2)->data_word(1), 2);
    const DescriptionNode *bare = found_services->at(1);
    // References that find nothing leave no trace: the request stays empty and the list of
    // responses is not even created.
    EXPECT_EQ(bare->data_ref(0), nullptr);
    EXPECT_EQ(bare->data_list(1), nullptr);

    // A second file hangs its layers under the first's and renames the workspace.
    workspace.sink.infos.clear();
    // The parent "base" exists only in the first file. The second read uses another importer, so
    // the layer must be found through the workspace.
    const std::string second =
        odx(base_variants(layer("BASE-VARIANT", "more", "<PARENT-REFS><PARENT-REF ID-REF=\"base\"/></PARENT-REFS>")),
            "Second");
    ASSERT_EQ(workspace.read(write("second.odx", second)), 0);
    EXPECT_TRUE(workspace.sink.infos.empty()) << "no empty line for the layer";
    EXPECT_EQ(workspace.layer("more")->parent(), base);
    EXPECT_STREQ(workspace.node->name().c_str(), "Second");
    EXPECT_STREQ(workspace.node->long_name(0).c_str(), "long Second");
    // The string still holds the first file's text. The second file has no description, and the
    // call must replace the old text with an empty one.
    workspace.node->description(description, 0);
    EXPECT_STREQ(description.c_str(), "");
}

// A SEMANTIC value the reader does not know is named once per value and
// file, however many parameters carry it (a UDS example's file has 141 of
// "ID"); the known ones are read.
TEST_F(OdxImporterTest, UnknownSemanticsAreNamedOncePerValueAndFile)
{
    std::string request_params;
    // Six parameters with two unknown values: "ID" occurs three times and "OTHER" twice, so a
    // warning per parameter would give five lines where two are expected. "DATA" is known and
    // draws none.
    for (const char *semantic : {"ID", "DATA", "ID", "OTHER", "ID", "OTHER"})
        request_params += std::string("<PARAM SEMANTIC=\"") + semantic + "\" xsi:type=\"CODED-CONST\"><SHORT-NAME>p" +
                          semantic + "</SHORT-NAME><CODED-VALUE>1</CODED-VALUE><DIAG-CODED-TYPE BASE-DATA-TYPE="
                                     "\"A_UINT32\"><BIT-LENGTH>8</BIT-LENGTH></DIAG-CODED-TYPE></PARAM>";
    request_params += "<PARAM SEMANTIC=\"SERVICE-ID\" xsi:type=\"CODED-CONST\"><SHORT-NAME>sid</SHORT-NAME>"
                      "<CODED-VALUE>16</CODED-VALUE><DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>8"
                      "</BIT-LENGTH></DIAG-CODED-TYPE></PARAM>"
                      "<PARAM SEMANTIC=\"SUBFUNCTION\" xsi:type=\"CODED-CONST\"><SHORT-NAME>sub</SHORT-NAME>"
                      "<BYTE-POSITION>1</BYTE-POSITION><BIT-POSITION>3</BIT-POSITION><CODED-VALUE>1</CODED-VALUE>"
                      "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_BYTEFIELD\"><BIT-LENGTH>5</BIT-LENGTH></DIAG-CODED-TYPE></PARAM>";
    // Written once and read twice below, so both reads see the same bytes.
    const std::string file = write(
        "semantics.odx", odx(base_variants(layer("BASE-VARIANT", "base",
                                                 "<REQUESTS><REQUEST ID=\"rq\"><SHORT-NAME>rq</SHORT-NAME><PARAMS>" +
                                                     request_params + "</PARAMS></REQUEST></REQUESTS>"))));
    // The warnings come in the order in which the values first occur.
    const std::vector<std::string> once = {"Warning: Unknown SEMANTIC attribute 'ID'\n",
                                           "Warning: Unknown SEMANTIC attribute 'OTHER'\n"};
    Workspace workspace;
    ASSERT_EQ(workspace.read(file), 0);
    EXPECT_EQ(workspace.sink.infos, once);
    const DescriptionList *params =
        workspace.layer("base")->data_list(DescriptionLayer::id_list_a_word)->first()->data_list(
            DescriptionStructure::parameters_word);
    // Six parameters from the loop, then "sid" at position 6 and "sub" at position 7.
    ASSERT_EQ(params->count(), 8);
    EXPECT_EQ(params->at(1)->data_word(0), 7); // DATA
    // An unknown semantic leaves the number 0, and the parameter is read all the same.
    EXPECT_EQ(params->at(0)->data_word(0), 0);
    EXPECT_EQ(params->at(6)->data_word(0), 5); // SERVICE-ID
    // SUBFUNCTION is 10, an A_BYTEFIELD type #8.
    EXPECT_EQ(QJsonDocument(param_json(params->at(7))).toJson(QJsonDocument::Compact).toStdString(),
              "{\"bit_length\":{\"int\":5},\"bit_position\":{\"int\":3},\"byte_position\":{\"int\":1},"
              "\"coded_value\":{\"int\":1},\"data_type\":\"#8\",\"name\":\"sub\",\"reserved\":false,"
              "\"semantic\":10,\"structure\":null}");
    // The next file names them again.
    workspace.sink.infos.clear();
    // The same workspace but a new importer, since Workspace::read() makes one for each call: the
    // record of values already named must not outlive the file.
    ASSERT_EQ(workspace.read(file), 0);
    EXPECT_EQ(workspace.sink.infos, once);
}

// Every name of the two tables is known to the parser under its own id, the
// id that a rejected element's message prints: inside <UNITS>, which reads
// only UNIT, an element of each other name is rejected with its position in
// the table plus one, and one element that carries every attribute name draws
// no "not defined" warning. No attribute name stands twice: the parser would
// give the second one an id no reader can find.
TEST_F(OdxImporterTest, EveryTableNameIsKnownUnderItsOwnId)
{
    // A set drops duplicates, so its size equals the count only if each name occurs once. XML also
    // forbids an element to repeat an attribute, so the document built below depends on this.
    EXPECT_EQ(std::set<std::string_view>(std::begin(odx_attribute_names), std::end(odx_attribute_names)).size(),
              odx_attribute_count);
    // This DESC carries all the attribute names in one element. As it is not a unit it is rejected
    // as well, which gives the first expected message.
    std::string rejected = "<DESC";
    for (std::string_view name : odx_attribute_names)
        rejected += " " + std::string(name) + "=\"x\"";
    rejected += "/>";
    std::vector<std::string> expected = {"Invalid element within <UNITS>, tag=" + std::to_string(odx_tags::desc) + "\n"};
    // The number printed is the position plus one: the first name of the table gives tag=1. DESC
    // appears a second time here at its own position, in addition to the one with the attributes.
    for (size_t i = 0; i < odx_element_count; ++i) {
        // UNIT is the one element that is accepted at this place, so it gives no such message and
        // is left out of both lists.
        if (int(i) + 1 == odx_tags::unit)
            continue;
        rejected += "<" + std::string(odx_element_names[i]) + "/>";
        expected.push_back("Invalid element within <UNITS>, tag=" + std::to_string(i + 1) + "\n");
    }
    Workspace workspace;
    ASSERT_EQ(workspace.read(write("names.odx", odx(base_variants(layer(
                                                    "BASE-VARIANT", "base",
                                                    dictionary("<UNIT-SPEC><UNITS>" + rejected + "</UNITS></UNIT-SPEC>")))))),
              0);
    // Undefined names are reported at debug level, so an empty list shows that every element and
    // attribute was known.
    EXPECT_EQ(workspace.sink.debugs, std::vector<std::string>{});
    EXPECT_EQ(workspace.sink.infos_but_line_ends(), expected);
}

// A number element with an element before its text (which the schema does not
// allow, but a file may hold) still gives the number of its text.
TEST_F(OdxImporterTest, NumbersComeFromTheTextPastAnElementBeforeIt)
{
    // The stray element stands before the text, after it, or before it with a text of its own. In
    // the coded value the nested 9 must be ignored and the 2 behind it taken.
    const std::string request_param =
        "<PARAM xsi:type=\"CODED-CONST\"><SHORT-NAME>sub</SHORT-NAME>"
        "<BYTE-POSITION><DESC/>1</BYTE-POSITION><BIT-POSITION>3<DESC/></BIT-POSITION>"
        "<CODED-VALUE><DESC>9</DESC>2</CODED-VALUE>"
        "<DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH><DESC/>5</BIT-LENGTH></DIAG-CODED-TYPE></PARAM>";
    Workspace workspace;
    ASSERT_EQ(workspace.read(write("stray.odx", odx(base_variants(layer(
                                                    "BASE-VARIANT", "base",
                                                    "<REQUESTS><REQUEST ID=\"rq\"><SHORT-NAME>rq</SHORT-NAME><PARAMS>" +
                                                        request_param + "</PARAMS></REQUEST></REQUESTS>"))))),
              0);
    // All the numbers are checked at once through the JSON of the parameter. The type is its own,
    // without a name, and so appears as "#2".
    const DescriptionNode *sub = first_param(workspace.layer("base")->data_list(DescriptionLayer::id_list_a_word)->first());
    EXPECT_EQ(QJsonDocument(param_json(sub)).toJson(QJsonDocument::Compact).toStdString(),
              "{\"bit_length\":{\"int\":5},\"bit_position\":{\"int\":3},\"byte_position\":{\"int\":1},"
              "\"coded_value\":{\"int\":2},\"data_type\":\"#2\",\"name\":\"sub\",\"reserved\":false,"
              "\"semantic\":0,\"structure\":null}");
}

// Equal numbers and the type of a bare base type are one counted node each,
// held by the parameters alone once the file is read; different ones stay apart.
TEST_F(OdxImporterTest, EqualNumbersAndBaseTypesAreSharedNodes)
{
    // The requests differ only in name and constant. The constant is written in decimal, so 0x22
    // stands in the file as 34 and 0x2E as 46.
    const auto request = [](const char *id, int constant) {
        return "<REQUEST ID=\"" + std::string(id) + "\"><SHORT-NAME>" + id +
               "</SHORT-NAME><PARAMS><PARAM xsi:type=\"CODED-CONST\"><SHORT-NAME>sid</SHORT-NAME>"
               "<BYTE-POSITION>0</BYTE-POSITION><CODED-VALUE>" +
               std::to_string(constant) +
               "</CODED-VALUE><DIAG-CODED-TYPE BASE-DATA-TYPE=\"A_UINT32\"><BIT-LENGTH>8</BIT-LENGTH>"
               "</DIAG-CODED-TYPE></PARAM></PARAMS></REQUEST>";
    };
    Workspace workspace;
    ASSERT_EQ(workspace.read(write("shared.odx",
                                   odx(base_variants(layer("BASE-VARIANT", "base",
                                                           "<REQUESTS>" + request("a", 0x22) + request("b", 0x22) +
                                                               request("c", 0x2E) + "</REQUESTS>"))))),
              0);
    const DescriptionList *requests = workspace.layer("base")->data_list(DescriptionLayer::id_list_a_word);
    ASSERT_EQ(requests->count(), 3);
    const DescriptionNode *a = first_param(requests->at(0));
    const DescriptionNode *b = first_param(requests->at(1));
    const DescriptionNode *c = first_param(requests->at(2));
    // Names for the numbered words that param_json() reads: the type, the constant and the two
    // other numbers.
    constexpr int data_type = 3, constant = 7, byte_position = 8, bit_length = 11;
    // Compares the pointers, not the numbers: equal constants must be one node. Such a node
    // therefore must not be changed through one parameter, as the change would reach the others
    // too.
    EXPECT_EQ(a->data_ref(constant), b->data_ref(constant));
    EXPECT_NE(a->data_ref(constant), c->data_ref(constant));
    EXPECT_EQ(static_cast<DescriptionValue *>(c->data_ref(constant))->int_value(), 0x2E);
    // The importer is gone by now, as it lived only inside Workspace::read(). A count above 2
    // would mean that something else still holds the node.
    EXPECT_EQ(a->data_ref(constant)->ref_count(), 2) << "the two parameters' references alone";
    // All three requests agree in type, byte position and bit length, so each of these nodes is
    // counted three times, even for the request with the other constant.
    for (const int word : {data_type, byte_position, bit_length}) {
        EXPECT_EQ(a->data_ref(word), c->data_ref(word)) << word;
        EXPECT_EQ(a->data_ref(word)->ref_count(), 3) << word;
    }
    EXPECT_EQ(a->data_ref(data_type)->data_word(DescriptionDataType::base_type_word), 2) << "A_UINT32";
}

// A damaged file is read as far as it goes, with its errors at the sink's
// error level, and answers -3; a file that cannot be read leaves the
// workspace as it was.
TEST_F(OdxImporterTest, FailuresAreReported)
{
    Workspace workspace;
    // The missing file and the missing name are told apart by -2 and -1. The same workspace is
    // used for both, and the checks that follow show that neither has changed it.
    EXPECT_EQ(workspace.read(dir.filePath("missing.odx").toStdString()), -2);
    OdxImporter unnamed(nullptr);
    EXPECT_EQ(unnamed.read_odx(workspace.node), -1);
    EXPECT_TRUE(workspace.node->name().is_empty());
    EXPECT_EQ(workspace.node->data_list(DescriptionWorkspace::layers_word), nullptr);
    EXPECT_EQ(OdxImporter("x").format_name(), std::string("ODX2"));

    // The second layer opens REQUESTS and REQUEST without closing them, so the end tag that
    // layer() adds meets an open REQUEST.
    std::string damaged = odx(base_variants(layer("BASE-VARIANT", "kept", "") +
                                            layer("BASE-VARIANT", "cut", "<REQUESTS><REQUEST><SHORT-NAME>r</SHORT-NAME>")));
    const std::string path = write("damaged.odx", damaged);
    EXPECT_EQ(workspace.read(path), -3);
    ASSERT_FALSE(workspace.sink.errors.empty());
    EXPECT_EQ(workspace.sink.errors[0], "Error (" + path + ":5): Name of closing tag 'BASE-VARIANT' does not match name "
                                                          "of start tag 'REQUEST'\n");
    EXPECT_NE(workspace.layer("kept"), nullptr);
    EXPECT_NE(workspace.layer("cut"), nullptr);
    // The request was cut off before its end tag but is still in the layer's list, so what was
    // read before the damage is kept.
    EXPECT_EQ(workspace.layer("cut")->data_list(DescriptionLayer::id_list_a_word)->count(), 1);
}

} // namespace
