#include "app/shell/settings_store.h"

#include "settings/debug_trace.h"
#include "settings/file_lock.h"
#include "settings/passed_over_files.h"
#include "settings/qtb_config.h"
#include "settings/save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

namespace {

// A file that another program writes at each of so many reads, or between
// each read and write, is given up on.
constexpr int kMostTries = 5;

// The INI texts below are those QSettings reads and writes: a section is the
// first group of a key ([General] for keys of none), the rest of the key is
// written with "\" for "/", a byte other than a letter, a digit, "_", "-"
// and "." as %XX (%UXXXX above Latin-1); a value is text with C escapes,
// quoted where it holds ",", ";" or "=" or begins or ends with a space, and
// a list where unquoted commas part it.

QByteArray escaped_key(const QString &key)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray text;
    for (const QChar c : key) {
        const uint code = c.unicode();
        if (code == '/') {
            text += '\\';
        } else if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') ||
                   code == '_' || code == '-' || code == '.') {
            text += char(code);
        } else if (code <= 0xFF) {
            text += '%';
            text += digits[code / 16];
            text += digits[code % 16];
        } else {
            text += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                text += digits[(code >> shift) & 0xF];
        }
    }
    return text;
}

// The name of the section of the group `group` ("" for the keys of none).
QByteArray section_text(const QString &group)
{
    if (group.isEmpty())
        return "General";
    return group == QLatin1String("General") ? "%General" : escaped_key(group);
}

QString unescaped_key(const QByteArray &text)
{
    QString key;
    for (int i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        const bool wide = c == '%' && i + 1 < text.size() && text[i + 1] == 'U';
        const int first = i + (wide ? 2 : 1);
        const int length = wide ? 4 : 2;
        bool ok = false;
        const uint code = c == '%' && first + length <= text.size() ? text.mid(first, length).toUInt(&ok, 16) : 0;
        if (ok) {
            key += QChar(code);
            i = first + length;
        } else {
            key += QLatin1Char(c);
            ++i;
        }
    }
    return key;
}

QByteArray escaped_value(const QString &value)
{
    QByteArray text;
    bool quoted = value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
    // A hexadecimal digit after a \x escape would be read as part of it.
    bool after_number = false;
    for (const QChar c : value) {
        const uint code = c.unicode();
        quoted = quoted || code == ',' || code == ';' || code == '=';
        const bool hex_digit =
            (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f') || (code >= 'A' && code <= 'F');
        if (after_number && hex_digit) {
            text += "\\x" + QByteArray::number(code, 16);
            continue;
        }
        after_number = false;
        static const char plain[] = "\a\b\f\n\r\t\v\"\\";
        static const char named[] = "abfnrtv\"\\";
        if (const char *at = code && code < 0x80 ? std::strchr(plain, int(code)) : nullptr) {
            text += '\\';
            text += named[at - plain];
        } else if (code <= 0x1F || code >= 0x7F) {
            text += "\\x" + QByteArray::number(code, 16);
            after_number = true;
        } else {
            text += char(code);
        }
    }
    return quoted ? '"' + text + '"' : text;
}

// The value a text gives: a string, or a list where unquoted commas part it.
QVariant unescaped_value(const QByteArray &text)
{
    QStringList items;
    QString item;
    QByteArray bytes; // the item's bytes since its last escape, UTF-8
    bool quotes = false;
    bool list = false;
    int kept = 0; // the item's length up to its last quoted or escaped character
    const auto take_bytes = [&] {
        item += QString::fromUtf8(bytes);
        bytes.clear();
    };
    const auto end_item = [&] {
        take_bytes();
        while (item.size() > kept && item.endsWith(QLatin1Char(' ')))
            item.chop(1);
        items << item;
        item.clear();
        kept = 0;
    };
    for (int i = 0; i < text.size();) {
        const char c = text[i++];
        if (c == '"') {
            quotes = !quotes;
        } else if (c == '\\' && i < text.size()) {
            take_bytes();
            const char e = text[i++];
            static const char named[] = "abfnrtv\"?'\\";
            static const char plain[] = "\a\b\f\n\r\t\v\"?'\\";
            if (const char *at = std::strchr(named, e); at && e) {
                item += QLatin1Char(plain[at - named]);
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                const int base = e == 'x' ? 16 : 8;
                uint code = e == 'x' ? 0 : uint(e - '0');
                while (i < text.size() && code <= 0x10FFFF) {
                    bool ok = false;
                    const uint digit = QByteArray(1, text[i]).toUInt(&ok, base);
                    if (!ok)
                        break;
                    code = code * base + digit;
                    ++i;
                }
                // A character past 16 bits is written as its two halves, each
                // escaped: they are joined again here.
                if (code > 0x10FFFF) {
                    item += QChar(QChar::ReplacementCharacter);
                } else if (QChar::requiresSurrogates(code)) {
                    item += QChar(QChar::highSurrogate(code));
                    item += QChar(QChar::lowSurrogate(code));
                } else {
                    item += QChar(code);
                }
            } else if (e == '\n' || e == '\r') {
                // A line continued: its end, of one or two characters, is
                // no part of the value.
                if (i < text.size() && (text[i] == '\n' || text[i] == '\r') && text[i] != e)
                    ++i;
            }
            // Any other escaped character is dropped, as QSettings drops it.
            kept = item.size();
        } else if (c == ',' && !quotes) {
            list = true;
            end_item();
            while (i < text.size() && text[i] == ' ')
                ++i;
        } else {
            bytes += c;
            if (quotes) {
                take_bytes();
                kept = item.size();
            }
        }
    }
    end_item();
    if (list)
        return items;
    const QString value = items.first();
    // "@" begins the texts of values that are no string; "@@" a string's "@".
    return value.startsWith(QLatin1String("@@")) ? QVariant(value.mid(1)) : QVariant(value);
}

// A line of an INI text as QSettings reads it: from its first character that
// is no space to a line end or a ";" (a comment follows), either outside
// quotes; a "\\" before a line end continues the line. A line that begins
// with ";" is a comment; "#" begins none.
struct IniLine
{
    int start = 0;
    int length = 0;
    int equals = -1; // the first "=" outside quotes, where there is one
};

bool ini_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the line that begins at or after `at` into `line`, and moves `at`
// past it: false where no line is left.
bool next_ini_line(const QByteArray &text, int &at, IniLine &line)
{
    const int size = text.size();
    bool quoted = false;
    line.equals = -1;
    line.start = at;
    while (line.start < size && ini_space(text[line.start]))
        ++line.start;
    int i = line.start;
    while (i < size) {
        const char c = text[i++];
        if (c == '=') {
            if (!quoted && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            // The escaped character, a line end of two characters whole.
            if (i < size) {
                const char escaped = text[i++];
                if (i < size && ((escaped == '\n' && text[i] == '\r') || (escaped == '\r' && text[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == line.start + 1) {
                // A comment line: the line begins after it.
                while (i < size && text[i] != '\n' && text[i] != '\r')
                    ++i;
                while (i < size && ini_space(text[i]))
                    ++i;
                line.start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    at = i;
    line.length = i - line.start;
    return line.length > 0;
}

// Whether `line`, followed by a line end, is read as one line that ends
// there: a quote left open or a "\\" before the line end would take the
// line after it.
bool stands_alone(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    int at = 0;
    IniLine read;
    return !next_ini_line(text, at, read) || (read.start == 0 && at == line.size());
}

// The text of a value read across lines (a line continued, a quote left open
// to a later line) as one line that reads the same: the continuations
// dropped, the line ends within quotes escaped, a quote left open closed and
// a "\\" at the end, which escapes nothing, dropped.
QByteArray one_line(const QByteArray &text)
{
    QByteArray line;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 == text.size())
                break;
            const char escaped = text[++i];
            if (escaped == '\n' || escaped == '\r') {
                if (i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r') && text[i + 1] != escaped)
                    ++i;
                continue;
            }
            line += c;
            line += escaped;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            quoted = quoted != (c == '"');
            line += c;
        }
    }
    return quoted ? line + '"' : line;
}

QByteArray text_of(bool value)
{
    return value ? "true" : "false";
}

QByteArray text_of(int value)
{
    return QByteArray::number(value);
}

QByteArray text_of(const QString &text)
{
    return escaped_value(text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text);
}

QString preferences_path(const QString &organisation, const QString &application)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(organisation + QLatin1Char('/') + application + QStringLiteral(".conf"));
}

} // namespace

SettingsStore::SettingsStore(const QString &organisation, const QString &application, int instance)
    : m_path(preferences_path(organisation, application)), m_groups{QStringLiteral("V%1").arg(instance)}
{
    m_trusted = read_file();
}

SettingsStore::~SettingsStore()
{
    sync();
}

bool SettingsStore::read_file()
{
    for (int read = 0; read < kMostTries; ++read) {
        // Read from the file that was judged, its stamp taken before its
        // bytes: a file put under the name meanwhile shows as a change, and
        // is looked at again. A file that is there but cannot be read is
        // not written over either.
        QString why;
        QByteArray text;
        if (!read_settings_file(m_path, text, &m_stamp, &why)) {
            note_passed_over_settings_file(why);
            return false;
        }
        m_sections.clear();
        parse(text);
        if (!m_stamp.changed_in(m_path))
            return true;
    }
    note_passed_over_settings_file(m_path + QStringLiteral(" is not read: it changed at each read"));
    m_sections.clear();
    return false;
}

void SettingsStore::parse(const QByteArray &text)
{
    // A byte order mark that an editor put first is no part of the first line.
    int at = text.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    IniLine line;
    while (next_ini_line(text, at, line)) {
        if (text[line.start] == '[') {
            const int end = text.indexOf(']', line.start);
            const int name_end = end >= 0 && end < line.start + line.length ? end : line.start + line.length;
            const QByteArray name = text.mid(line.start + 1, name_end - line.start - 1).trimmed();
            QString prefix;
            if (name.compare("%general", Qt::CaseInsensitive) == 0)
                prefix = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
            else if (name.compare("general", Qt::CaseInsensitive) != 0)
                prefix = unescaped_key(name) + QLatin1Char('/');
            // A name that would take the line after it (a quote left open)
            // is written again as the group's name.
            const bool alone = stands_alone('[' + name + ']');
            m_sections.push_back({alone ? name : section_text(prefix.left(prefix.size() - 1)), prefix, {}});
            continue;
        }
        if (line.equals < 0)
            continue;
        int key_end = line.equals;
        while (key_end > line.start && (text[key_end - 1] == ' ' || text[key_end - 1] == '\t'))
            --key_end;
        if (key_end == line.start)
            continue;
        if (m_sections.empty())
            m_sections.push_back({"General", QString(), {}});
        Section &section = m_sections.back();
        const QByteArray key_text = text.mid(line.start, key_end - line.start);
        const QString key = section.prefix + unescaped_key(key_text);
        QByteArray value_text = text.mid(line.equals + 1, line.start + line.length - line.equals - 1).trimmed();
        // Kept as it reads, it is written again as one line: written as read
        // it could take the line written after it.
        if (!stands_alone(key_text + '=' + value_text))
            value_text = one_line(value_text);
        if (Entry *known = find(key))
            known->value_text = value_text; // the last of a key counts
        else
            section.entries.push_back({key_text, key, value_text});
    }
}

QByteArray SettingsStore::file_text() const
{
    QByteArray text;
    for (const Section &section : m_sections) {
        if (section.entries.empty())
            continue;
        if (!text.isEmpty())
            text += '\n';
        text += '[' + section.name_text + "]\n";
        for (const Entry &entry : section.entries)
            text += entry.key_text + '=' + entry.value_text + '\n';
    }
    return text;
}

SettingsStore::Entry *SettingsStore::find(const QString &key)
{
    for (Section &section : m_sections) {
        for (Entry &entry : section.entries) {
            if (entry.key == key)
                return &entry;
        }
    }
    return nullptr;
}

const SettingsStore::Entry *SettingsStore::find(const QString &key) const
{
    return const_cast<SettingsStore *>(this)->find(key);
}

QString SettingsStore::whole_key(const char *key) const
{
    return m_groups.join(QLatin1Char('/')) + QLatin1Char('/') + QString::fromLatin1(key);
}

QVariant SettingsStore::value(const char *key) const
{
    const Entry *entry = find(whole_key(key));
    return entry ? unescaped_value(entry->value_text) : QVariant();
}

void SettingsStore::set_value(const char *key, const QByteArray &value_text)
{
    const QString whole = whole_key(key);
    const auto changed = std::find_if(m_changed.begin(), m_changed.end(),
                                      [&whole](const auto &key_and_text) { return key_and_text.first == whole; });
    if (changed != m_changed.end())
        changed->second = value_text;
    else
        m_changed.emplace_back(whole, value_text);
    put(whole, value_text);
}

void SettingsStore::put(const QString &whole, const QByteArray &value_text)
{
    if (Entry *entry = find(whole)) {
        entry->value_text = value_text;
        return;
    }
    const int slash = whole.indexOf(QLatin1Char('/'));
    const QString group = whole.left(slash);
    const QString prefix = group + QLatin1Char('/');
    auto section = m_sections.begin();
    while (section != m_sections.end() && section->prefix != prefix)
        ++section;
    if (section == m_sections.end()) {
        section = m_sections.insert(m_sections.end(), Section{section_text(group), prefix, {}});
    }
    section->entries.push_back({escaped_key(whole.mid(slash + 1)), whole, value_text});
}

void SettingsStore::begin_group(const char *group)
{
    m_groups << QString::fromLatin1(group);
}

void SettingsStore::end_group()
{
    if (m_groups.size() > 1)
        m_groups.removeLast();
}

bool SettingsStore::read_bool(const char *key, bool default_value) const
{
    const QVariant read = value(key);
    return read.isValid() ? read.toBool() : default_value;
}

int SettingsStore::read_number(const char *key, int default_value) const
{
    bool ok = false;
    const int read = value(key).toInt(&ok);
    return ok ? read : default_value;
}

QString SettingsStore::read_entry(const char *key, const QString &default_value) const
{
    const QVariant read = value(key);
    return read.isValid() ? read.toString() : default_value;
}

void SettingsStore::write_bool(const char *key, bool value)
{
    set_value(key, text_of(value));
}

void SettingsStore::write_number(const char *key, int value)
{
    set_value(key, text_of(value));
}

void SettingsStore::write_entry(const char *key, const QString &value)
{
    set_value(key, text_of(value));
}

void SettingsStore::sync()
{
    // A file passed over is not written either: it may be another user's,
    // or a link to a file of the user's that it was not read from.
    if (m_changed.empty() || !m_trusted)
        return;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Writers of the file take turns: under the lock the keys the file holds
    // now (another instance's, another program's) are read again and this
    // store's changes put over them. A program that writes without the lock
    // shows as a change at the save, which reads them again.
    const FileLock lock(m_path, FileLock::LockFile::Remove);
    if (!lock.held()) {
        note_not_written(QStringLiteral("it cannot be locked: ") + lock.error());
        return;
    }
    for (int write = 0; write < kMostTries; ++write) {
        m_trusted = read_file();
        if (!m_trusted) {
            note_not_written(QStringLiteral("it was not read again before the write"));
            return;
        }
        for (const auto &[key, text] : m_changed)
            put(key, text);
        SaveCheck check;
        FileStamp saved;
        check.expected = &m_stamp;
        check.saved = &saved;
        QString why;
        const int result = save_file(m_path, file_text().toStdString(), &why, check);
        if (result == 0) {
            m_stamp = saved;
            m_changed.clear();
            return;
        }
        if (result != kSaveChangedOnDisk) {
            note_not_written(why);
            return;
        }
    }
    note_not_written(QStringLiteral("another program wrote it at each try"));
}

void SettingsStore::note_not_written(const QString &why) const
{
    const QString text = m_path + QStringLiteral(" is not written: ") + why +
        QStringLiteral("; the preferences changed hold only while the program runs");
    debug_trace("SettingsStore: %s", qUtf8Printable(text));
    note_passed_over_settings_file(text);
}

SettingsStore &settings_store()
{
    static SettingsStore store(QStringLiteral("ORVANDEL"), QStringLiteral("Vyr"), 1);
    return store;
}
