// DaxMain: the lines of command output that name a file. A double click on
// such a line in the message window opens the file at the line it gives.

#include "editor/dax_main.h"

#include "editor/view/dax_editor_io.h"
#include "editor/view/dax_settings.h"
#include "settings/qtb_config.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The name characters of the patterns; the parenthesis and quoted forms
// also allow ':' so that a drive letter may belong to the name.
const QRegularExpression &pattern(int which)
{
    static const QRegularExpression patterns[] = {
        QRegularExpression(R"([A-Za-z0-9_\./\\-]+:[0-9]+)"),
        QRegularExpression(R"([A-Za-z0-9_\./\\:-]+\([0-9]+\))"),
        QRegularExpression(R"("[A-Za-z0-9_\./\\:-]+"\, line [0-9]+:)"),
        QRegularExpression(R"(^[A-Za-z0-9_\./\\-]+)"),
        QRegularExpression(R"(# *include *< *[A-Za-z0-9_\./\\-]+ *>)"),
        QRegularExpression(R"(# *include *" *[A-Za-z0-9_\./\\-]+ *")"),
        QRegularExpression(R"([0-9 \.:]+ [A-Za-z0-9_\./\\-]+)"),
        // Date, time and size columns at the start of a listing line.
        QRegularExpression(R"(^[0-9\.]+ +[0-9:]+ +[0-9\.]+ +)"),
    };
    return patterns[which];
}
enum Pattern { ColonForm, ParenthesisForm, QuotedForm, LineStartName, AngleInclude, QuoteInclude, ListingLine,
               ListingPrefix };

QString matched(const QString &text, Pattern which)
{
    const QRegularExpressionMatch match = pattern(which).match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

// Steps of the recognition that give a name with a line number, in order.
QString name_with_line(const QString &text, int &line)
{
    QString found = matched(text, ColonForm);
    if (!found.isEmpty()) {
        const int colon = found.indexOf(':');
        if (colon > 0) {
            line = found.mid(colon + 1).toInt();
            return found.left(colon);
        }
        return QString();
    }
    found = matched(text, ParenthesisForm);
    if (!found.isEmpty()) {
        const int open = found.indexOf('('), close = found.indexOf(')');
        if (open > 0 && open < close) {
            line = found.mid(open + 1, close - open - 1).toInt();
            return found.left(open);
        }
        return QString();
    }
    found = matched(text, QuotedForm);
    if (!found.isEmpty()) {
        const int open = found.indexOf('"'), close = found.indexOf('"', open + 1);
        const int marker = found.indexOf(", line ", close);
        if (marker > 0) {
            const int number = marker + int(strlen(", line "));
            line = found.mid(number, found.indexOf(':', number) - number).toInt();
            return found.mid(open + 1, close - open - 1);
        }
    }
    return QString();
}

// The name of an include line between its delimiters; no line number.
QString include_name(const QString &text)
{
    QChar open, close;
    if (pattern(AngleInclude).match(text).hasMatch()) {
        open = '<';
        close = '>';
    } else if (pattern(QuoteInclude).match(text).hasMatch()) {
        open = close = '"';
    } else {
        return QString();
    }
    const int start = text.indexOf(open);
    const int end = start > 0 ? text.indexOf(close, start + 1) : -1;
    // The patterns allow blanks inside the delimiters; the name has none.
    return end > start + 1 ? text.mid(start + 1, end - start - 1).trimmed() : QString();
}

// The entries of the search path, "$include" and "$qtdir" taken from the
// environment; an entry whose variable is unset is dropped.
QStringList search_directories()
{
    QString setting = ".;$include;$qtdir/include";
    if (QtbConfigGroup *global = dax_settings().get_group("global"))
        setting = global->read_string("include_search_path", setting);
    QStringList directories;
    for (QString entry : setting.split(';', Qt::SkipEmptyParts)) {
        bool dropped = false;
        for (const auto &[word, variable] : {std::pair{"$include", "INCLUDE"}, std::pair{"$qtdir", "QTDIR"}}) {
            if (!entry.contains(word))
                continue;
            const QByteArray value = qgetenv(variable);
            dropped = dropped || value.isEmpty();
            entry.replace(word, QString::fromLocal8Bit(value));
        }
        if (!dropped)
            directories.append(entry);
    }
    if (directories.isEmpty())
        directories.append(".");
    return directories;
}

} // namespace

QString DaxMain::include_search_path(const QString &name)
{
    if (name.isEmpty())
        return QString();
    for (const QString &directory : search_directories()) {
        const QFileInfo file(QFileInfo(name).isAbsolute() ? name : directory + '/' + name);
        if (file.exists() && file.isFile() && file.isReadable())
            return file.absoluteFilePath();
    }
    return QString();
}

bool DaxMain::extract_filename_and_linenumber(const char *text, QString &filename, int &line) const
{
    line = -1;
    if (!text)
        return false;
    const QString output = QString::fromLocal8Bit(text);
    QString name = name_with_line(output, line);
    // An include line is looked at only when no name with a line was found.
    if (name.isEmpty())
        name = include_name(output);
    QString resolved = include_search_path(name);
    if (!resolved.isEmpty()) {
        filename = resolved;
        return true;
    }
    line = -1;
    if (pattern(ListingLine).match(output).hasMatch()) {
        const QRegularExpressionMatch prefix = pattern(ListingPrefix).match(output);
        name = prefix.hasMatch() ? output.mid(prefix.capturedLength()) : QString();
    } else {
        name = matched(output, LineStartName);
    }
    resolved = include_search_path(name);
    if (resolved.isEmpty())
        return false;
    filename = resolved;
    return true;
}

void DaxMain::jump_to_message_line(const char *text)
{
    QString name;
    int line = -1;
    if (!extract_filename_and_linenumber(text, name, line))
        return;
    load_files(name.toLocal8Bit().constData(), false);
    if (!m_active)
        return;
    activate(m_active);
    if (line > 0)
        m_active->jump_to_line(line);
}

void DaxMain::handle_double_click(int, const char *line)
{
    if (m_message_window && m_message_window->hasFocus())
        jump_to_message_line(line);
    else if (m_active && m_active->hasFocus())
        run_command("select-word()");
}
