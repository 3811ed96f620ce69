/*
 * Reads a panel description file into a version, the panel's caption and size, and the list of
 * elements that have an item kind. The bytes are first joined into logical lines, then each line
 * is cut into fields in place, and captions are decoded from Shift_JIS at the end. The order in
 * the file counts: elements are kept only once a version above 0 has been read, while the panel
 * line is taken regardless, and a line holding just "@" ends the reading. Lines that do not fit
 * the grammar are skipped without an error; only a file that cannot be opened makes the call fail.
 */
#include "windows/panel/cnp_reader.h"

#include "settings/debug_trace.h"
#include "settings/line_ends.h"
#include "settings/text_util.h"

#include <QFile>
#include <QTextCodec>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

const char *const panel_element = "VPanel";
const char *const continued_element = "ElemPanelCtrlBN";

QString decode(const QByteArray &text)
{
    // Looked up once. Where Qt has no such codec the bytes are read as Latin-1, which still keeps
    // ASCII captions right.
    static QTextCodec *const shift_jis = QTextCodec::codecForName("Shift_JIS");
    return shift_jis ? shift_jis->toUnicode(text) : QString::fromLatin1(text);
}

// The element name at the start of a physical line (blanks skipped).
bool starts_element(const QByteArray &line, const char *name)
{
    const QByteArray word = line.trimmed();
    const int length = int(std::strlen(name));
    // The character after the name must be a separator, so "ElemPanelCtrlBN2;" does not pass for
    // "ElemPanelCtrlBN". The size is compared first, which keeps the index inside the word.
    return word.startsWith(name) && (word.size() == length || word[length] == ';' || word[length] == ' ');
}

// The caption in the rest of an element line: the last pair of double quotes
// that ends the line, or for the continued element the second quoted string.
void take_text(const char *rest, bool second_quoted, CnpElement &element)
{
    const QByteArray text(rest);
    if (text.size() <= 2)
        return;
    // Set before the quotes are looked for, so it can be true while the text stays empty.
    element.has_text = true;
    if (second_quoted) {
        int open = -1;
        int from = 0;
        for (int string = 0; string < 2; ++string) {
            // For "a";"Start" the first round finds the quotes at 0 and 2, the second those at 4
            // and 10, and the five bytes from 5 on give Start.
            open = text.indexOf('"', from);
            const int close = open < 0 ? -1 : text.indexOf('"', open + 1);
            if (close < 0)
                return;
            if (string == 1)
                element.text = decode(text.mid(open + 1, close - open - 1));
            from = close + 1;
        }
        return;
    }
    if (!text.endsWith('"'))
        return;
    // Starts one byte before the closing quote so as not to find that one. In 0;"OK" the opening
    // quote is at 2 and the length is 6 - 2 - 2 = 2. Raw bytes can be searched because no
    // double-byte character of Shift_JIS contains the quote's byte.
    const int open = text.lastIndexOf('"', text.size() - 2);
    if (open >= 0)
        element.text = decode(text.mid(open + 1, text.size() - open - 2));
}

// Parses a trimmed element line (cut in place); false for a line that does
// not fit the element grammar.
bool parse_element(char *line, CnpElement &element)
{
    // Each cut hands back the rest of the line, so the fields must be taken strictly in file
    // order: name, numbers, parameters, two unused ones, then the caption.
    char *next = cut_token(line);
    element.name = line;
    auto take = [&next]() {
        char *field = next;
        next = cut_token(field);
        return field;
    };
    for (int &number : element.numbers)
        if (parse_decimal(take(), &number) != 0)
            return false;
    const char *first = take();
    // The cast is needed because bytes above 0x7F may be negative as char, which isalpha() does
    // not accept.
    if (!std::isalpha(static_cast<unsigned char>(first[0])) && first[0] != '<')
        return false;
    element.params[0] = first;
    for (size_t i = 1; i < element.params.size(); ++i)
        element.params[i] = take();
    take(); // two fields that are not used
    take();
    // The rest is passed on uncut, so separators inside the caption survive.
    take_text(next, element.name == continued_element, element);
    // The first of parameters 1 to 3 with the mark wins. The mark is 7 characters long:
    // "EnvVar:Speed" gives the variable "Speed".
    for (size_t i = 1; i <= 3; ++i) {
        const int at = element.params[i].indexOf("EnvVar:");
        if (at >= 0) {
            element.names_widget = true;
            element.variable = element.params[i].mid(at + 7);
            break;
        }
    }
    return true;
}

// The physical lines of the file, without their line ends; "ElemPanelCtrlBN"
// lines take the lines that follow, each after one blank, up to a line that
// begins with '~' (dropped).
std::vector<QByteArray> logical_lines(const QByteArray &data)
{
    // The views point into data, which must stay alive until the lines have been copied.
    const std::vector<std::string_view> physical =
        line_ends::split_lines(std::string_view(data.constData(), size_t(data.size())));
    std::vector<QByteArray> lines;
    for (size_t i = 0; i < physical.size(); ++i) {
        QByteArray line(physical[i].data(), int(physical[i].size()));
        if (starts_element(line, continued_element)) {
            while (i + 1 < physical.size()) {
                // Advances the outer loop's index too, so joined lines and the closing '~' line
                // are not read again as lines of their own. Without a '~' the joining runs to the
                // end of the file.
                const std::string_view next = physical[++i];
                if (!next.empty() && next.front() == '~')
                    break;
                line += ' ';
                line.append(next.data(), int(next.size()));
            }
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

QString CnpElement::item_kind() const
{
    static const struct {
        const char *element;
        const char *kind;
    } kinds[] = {
        {"ElemFrame", "GroupBox"},
        {"ElemST", "TextLabel"},
        {"ElemBN", "PushButton"},
        {"ElemPanelCtrlBN", "PanelButton"},
        {"ElemEdit", "LineEdit"},
        {"ElemSwitchAndDisplay", "CheckBox"},
        {"ElemRBT", "RadioButton"},
    };
    // The slider is the one element whose kind depends on a parameter, so it is handled ahead of
    // the table. An empty result makes read_cnp_file() drop the element.
    if (name == "ElemSlI")
        return params[4] == "0" ? QStringLiteral("Vertical Slider") : QStringLiteral("Horizontal Slider");
    for (const auto &entry : kinds)
        if (name == entry.element)
            return QString::fromLatin1(entry.kind);
    return QString();
}

int read_cnp_file(const QString &path, CnpDescription &description)
{
    debug_trace("read_cnp_file ()\n");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -2;
    const QByteArray data = file.readAll();
    file.close();

    for (const QByteArray &physical : logical_lines(data)) {
        // Only the first line starting with a digit is the version; later ones go on to the
        // parser.
        if (description.version < 0 && !physical.isEmpty() && std::isdigit(static_cast<unsigned char>(physical[0]))) {
            description.version = std::atoi(physical.constData());
            continue;
        }
        // The helpers cut the line in place: a terminated copy of its own.
        std::vector<char> buffer(physical.begin(), physical.end());
        buffer.push_back('\0');
        char *line = trim_blanks(buffer.data());
        if (std::strcmp(line, "@") == 0)
            break;
        if (!*line)
            continue;
        CnpElement element;
        if (!parse_element(line, element))
            continue;
        const int *n = element.numbers;
        if (element.name == panel_element) {
            description.has_panel = true;
            // A panel line without a caption leaves an earlier caption in place, while the size is
            // overwritten each time.
            if (element.has_text) {
                description.has_caption = true;
                description.caption = element.text;
            }
            debug_trace("VPAN: %s, (%d %d %d %d)\n", element.name.constData(), n[0], n[1], n[2], n[3]);
            description.panel_width = n[1];
            description.panel_height = n[2];
            continue;
        }
        if (description.version <= 0)
            continue;
        debug_trace("CNP: %s/%s, (%d %d %d %d)\n", element.name.constData(),
                    (element.names_widget ? element.variable : element.params[0]).constData(), n[0], n[1], n[2],
                    n[3]);
        if (element.name == "ElemSlI")
            debug_trace("par3='%s'\n", element.params[4].constData());
        // The element is moved from here, so its kind is asked for and its trace written
        // beforehand.
        if (!element.item_kind().isEmpty())
            description.elements.push_back(std::move(element));
    }
    return 0;
}
