// The ODX reader: somersault.odx-d layer by layer against a Python reading
// of the same file that resolves the references by itself, the comparam files
// as empty descriptions, and small hand-written files for the cases
// somersault lacks.
#include "description/odx/odx_importer.h"

#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/description_log_sink.h"
#include "description/odx/odx_names.h"

#include "tests/common/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

const char kPython[] = "/usr/bin/python3";

class RecordingSink : public DescriptionLogSink
{
public:
    void debug(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(debugs, format, arguments);
        va_end(arguments);
    }
    void info(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(infos, format, arguments);
        va_end(arguments);
    }
    void warning(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(warnings, format, arguments);
        va_end(arguments);
    }
    void error(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record(errors, format, arguments);
        va_end(arguments);
    }
    // The info messages other than the line end after each layer.
    std::vector<std::string> infos_but_line_ends() const
    {
        std::vector<std::string> kept;
        for (const std::string &text : infos)
            if (text != "\n")
                kept.push_back(text);
        return kept;
    }
    std::vector<std::string> debugs, infos, warnings, errors;

private:
    static void record(std::vector<std::string> &into, const char *format, va_list arguments)
    {
        char text[2048];
        std::vsnprintf(text, sizeof text, format, arguments);
        into.push_back(text);
    }
};

// A workspace with its sink, released at the end.
struct Workspace {
    Workspace()
    {
        node->add_ref();
        node->set_sink(&sink);
    }
    ~Workspace() { DescriptionNode::release(node); }
    int read(const std::string &path)
    {
        OdxImporter importer(path.c_str());
        importer.set_sink(&sink);
        return importer.read_odx(node);
    }
    DescriptionLayer *layer(const char *name) const
    {
        return static_cast<DescriptionLayer *>(node->find_by_name_recursive(name));
    }
    RecordingSink sink;
    DescriptionWorkspace *node = new DescriptionWorkspace;
};

QJsonValue text_or_null(const DescriptionString &text)
{
    return text.is_empty() ? QJsonValue() : QJsonValue(QString::fromUtf8(text.c_str()));
}

QJsonValue name_or_null(const DescriptionNode *node)
{
    return node ? text_or_null(node->name()) : QJsonValue();
}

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

QJsonValue value_ref_json(const DescriptionNode *node)
{
    return node ? QJsonValue(value_json(*static_cast<const DescriptionValue *>(node))) : QJsonValue();
}

template <class Each>
QJsonArray list_json(const DescriptionList *list, Each each)
{
    QJsonArray array;
    for (const DescriptionList::Entry *entry = list ? list->first_entry() : nullptr; entry; entry = entry->next)
        array.append(each(entry->node));
    return array;
}

QJsonArray limits_json(const DescriptionScale &scale)
{
    return {value_json(scale.lower_limit()), value_json(scale.upper_limit()), scale.lower_closed(),
            scale.upper_closed()};
}

QJsonObject param_json(const DescriptionNode *parameter)
{
    const DescriptionNode *data_type = parameter->data_ref(3);
    QJsonValue type_name = name_or_null(data_type);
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

QJsonArray params_json(const DescriptionNode *structure)
{
    return list_json(structure->data_list(DescriptionStructure::parameters_word), param_json);
}

QJsonObject conversion_json(const DescriptionNode *conversion)
{
    const auto scale_json = [](const DescriptionNode *node) {
        const auto &scale = *static_cast<const DescriptionScale *>(node);
        QJsonArray entry = limits_json(scale);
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
    const auto unit = [](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())},
                           {"display_name", text_or_null(static_cast<const DescriptionUnit *>(node)->data())}};
    };
    const auto dop = [](const DescriptionNode *node) {
        const DescriptionNode *conversion = node->data_ref(DescriptionDataType::conversion_word);
        return QJsonObject{{"name", text_or_null(node->name())},
                           {"base_type", node->data_word(0)},
                           {"bit_length", node->data_word(2)},
                           {"unit", name_or_null(node->data_ref(DescriptionDataType::unit_word))},
                           {"conversion", conversion ? QJsonValue(conversion_json(conversion)) : QJsonValue()}};
    };
    const auto row = [](const DescriptionNode *node) {
        const DescriptionNode *case_parameter = node->data_ref(DescriptionScale::row_parameter_word);
        return QJsonObject{
            {"name", text_or_null(node->name())},
            {"limits", limits_json(*static_cast<const DescriptionScale *>(node))},
            {"structure", case_parameter ? name_or_null(case_parameter->data_ref(DescriptionParameter::structure_word))
                                         : QJsonValue()}};
    };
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
    const auto response = [](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())}, {"kind", node->data_word(1)}, {"params", params_json(node)}};
    };
    const auto service = [](const DescriptionNode *node) {
        return QJsonObject{{"name", text_or_null(node->name())},
                           {"request", name_or_null(node->data_ref(0))},
                           {"responses", list_json(node->data_list(1), name_or_null)}};
    };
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

void collect_layers(const DescriptionList *list, QJsonObject &into)
{
    for (const DescriptionList::Entry *entry = list ? list->first_entry() : nullptr; entry; entry = entry->next) {
        const auto *layer = static_cast<const DescriptionLayer *>(entry->node);
        into.insert(QString::fromUtf8(layer->name().c_str()), layer_json(layer));
        collect_layers(layer->data_list(DescriptionLayer::child_layers_word), into);
    }
}

bool run_python(const QStringList &arguments, QByteArray &output, QString &why)
{
    if (!QFileInfo::exists(kPython)) {
        why = "/usr/bin/python3 is not installed";
        return false;
    }
    QProcess python;
    python.start(kPython, arguments);
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        why = "python failed: " + QString::fromLocal8Bit(python.readAllStandardError()).left(500);
        return false;
    }
    output = python.readAllStandardOutput();
    return true;
}

class OdxImporterTest : public ::testing::Test
{
protected:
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
        QByteArray output;
        return run_python({"-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
                           QString::fromStdString(vyr_test::testdata_dir()) + "/odx/odxtools/examples/somersault.pdx",
                           dir.path()},
                          output, why);
    }

    QTemporaryDir dir;
};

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
    if (!run_python({vyr_test::source_dir() + "/tests/description/odx_layers.py", QString::fromStdString(path)},
                    output, why))
        GTEST_SKIP() << why.toStdString();
    const QJsonObject reference = QJsonDocument::fromJson(output).object();

    Workspace workspace;
    ASSERT_EQ(workspace.read(path), 0);
    const RecordingSink &sink = workspace.sink;
    EXPECT_TRUE(sink.errors.empty());
    std::set<std::string> undefined_tags;
    for (const std::string &text : sink.debugs)
        undefined_tags.insert(text.substr(text.find("): ") + 3));
    EXPECT_EQ(undefined_tags.size(), 31u) << "the tags not in the table, each reported where it occurs";
    EXPECT_EQ(sink.debugs.size(), 128u);
    EXPECT_EQ(count_of(sink.infos, "COMPARAM-REF: ''\n"), 22);
    EXPECT_EQ(count_of(sink.infos, "\n"), 3) << "after the base variant and the two ECU variants";
    // Besides those only the parameters of kinds the reader does not know
    // (MATCHING-REQUEST-PARAM, TABLE-KEY, ...) draw messages; the
    // SINGLE-ECU-JOB is passed over silently.
    int unknown_kinds = 0, without_type = 0;
    for (const std::string &text : sink.infos_but_line_ends()) {
        if (text.rfind("Warning: Unkown xsi:type attribute '", 0) == 0)
            ++unknown_kinds;
        else if (text.rfind("Warning: PARAM '", 0) == 0 && text.find("' does not have a type.\n") != std::string::npos)
            ++without_type;
        else
            EXPECT_EQ(text, "COMPARAM-REF: ''\n");
    }
    EXPECT_EQ(unknown_kinds, 11);
    EXPECT_EQ(without_type, 10);

    EXPECT_STREQ(workspace.node->name().c_str(), reference["name"].toString().toUtf8().constData());
    DescriptionString description;
    workspace.node->description(description, 0);
    EXPECT_STREQ(description.c_str(), "This contains ECUs which do somersaults & cetera"); // "&amp;" decoded
    EXPECT_STREQ(workspace.node->long_name(0).c_str(), "Collect all saults in the summer");

    QJsonObject ours;
    collect_layers(workspace.node->data_list(DescriptionWorkspace::layers_word), ours);
    QJsonObject theirs;
    int params = 0, services = 0;
    for (const QJsonValue &layer : reference["layers"].toArray()) {
        theirs.insert(layer["name"].toString(), layer);
        services += layer["services"].toArray().size();
        for (const char *list : {"requests", "responses", "structures"})
            for (const QJsonValue &structure : layer[list].toArray())
                params += structure["params"].toArray().size();
    }
    EXPECT_EQ(theirs.size(), 4);
    EXPECT_EQ(services, 9);
    EXPECT_EQ(params, 65);
    for (const QString &name : theirs.keys()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(QJsonDocument(ours[name].toObject()).toJson().toStdString(),
                  QJsonDocument(theirs[name].toObject()).toJson().toStdString());
    }
    EXPECT_EQ(ours.keys(), theirs.keys());
    EXPECT_EQ(workspace.layer("somersault_base_variant")->parent(), workspace.layer("somersault_protocol"));

    // Nothing is left for the link pass.
    const size_t before = sink.warnings.size();
    workspace.node->resolve_references();
    EXPECT_EQ(sink.warnings.size(), before);
}

// The comparam files hold no DIAG-LAYER-CONTAINER: an empty description.
TEST_F(OdxImporterTest, ComparamFilesReadAsEmptyDescriptions)
{
    VYR_REQUIRE_TESTDATA();
    QString why;
    if (!unpack_somersault(why))
        GTEST_SKIP() << why.toStdString();
    QStringList files;
    for (const QString &folder : {dir.path(), QString::fromStdString(vyr_test::testdata_dir()) + "/odx"}) {
        QDirIterator it(folder, {"*.odx-c", "*.odx-cs"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    ASSERT_GE(files.size(), 20);
    int cpusage_attributes = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        Workspace workspace;
        EXPECT_EQ(workspace.read(file.toStdString()), 0);
        EXPECT_TRUE(workspace.node->name().is_empty());
        EXPECT_EQ(workspace.node->data_list(DescriptionWorkspace::layers_word), nullptr);
        EXPECT_TRUE(workspace.sink.infos.empty());
        EXPECT_TRUE(workspace.sink.errors.empty());
        for (const std::string &text : workspace.sink.debugs)
            cpusage_attributes += text.find("Attribute 'CPUSAGE' not defined") != std::string::npos;
    }
    // 189 in the files of the shared folder, 95 in those of the archive.
    EXPECT_EQ(cpusage_attributes, 284) << "an attribute not in the table is reported at debug level";
}

} // namespace
