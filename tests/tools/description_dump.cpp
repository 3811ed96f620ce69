// Reads one description file with the reader its suffix names, runs the link
// pass and prints what the workspace holds as JSON:
// {"result": the reader's result, "messages": [{"level", "text"}],
//  "workspace": the workspace node (description_json.h)}
// Exit code 0 when the file was read, 1 when the reader gave an error, 2 for
// a usage error or a file no reader takes.
#include "core/description_kinds.h"
#include "core/description_log_sink.h"
#include "description/a2l/asap2_importer.h"
#include "description/description_importer.h"
#include "description/odx/odx_importer.h"
#include "tests/tools/description_json.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

class RecordingSink : public DescriptionLogSink
{
public:
    void debug(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record("debug", format, arguments);
        va_end(arguments);
    }
    void info(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record("info", format, arguments);
        va_end(arguments);
    }
    void warning(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record("warning", format, arguments);
        va_end(arguments);
    }
    void error(const char *format, ...) override
    {
        va_list arguments;
        va_start(arguments, format);
        record("error", format, arguments);
        va_end(arguments);
    }
    QJsonArray messages;

private:
    void record(const char *level, const char *format, va_list arguments)
    {
        char text[2048];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages.append(QJsonObject{{"level", level}, {"text", description_json::text(text)}});
    }
};

// The reader for the file's suffix (compared without regard to case), or null.
std::unique_ptr<DescriptionImporter> importer_for(const char *path)
{
    const QString suffix = QFileInfo(QString::fromLocal8Bit(path)).suffix().toLower();
    // One line per reader of the description layer.
    if (suffix == "a2l")
        return std::make_unique<Asap2Importer>(path);
    if (suffix == "odx" || suffix.startsWith("odx-"))
        return std::make_unique<OdxImporter>(path);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: description_dump FILE\n");
        return 2;
    }
    std::unique_ptr<DescriptionImporter> importer = importer_for(argv[1]);
    if (!importer) {
        std::fprintf(stderr, "description_dump: no reader for '%s'\n", argv[1]);
        return 2;
    }
    RecordingSink sink;
    auto *workspace = new DescriptionWorkspace;
    workspace->add_ref();
    workspace->set_sink(&sink);
    importer->set_sink(&sink);
    const int result = importer->read(workspace);
    importer.reset();
    workspace->resolve_references();

    const QJsonObject json{{"result", result},
                           {"messages", sink.messages},
                           {"workspace", description_json::workspace_json(workspace)}};
    DescriptionNode::release(workspace);
    const QByteArray bytes = QJsonDocument(json).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    return result == 0 ? 0 : 1;
}
