/*
 * Turns the texts of the send table's cells into values and back. An identifier text is split into
 * name, number and assignments, and each part has its own way on: numbers to the message parser,
 * names to a lookup in the database cluster, assignments to the signals' coder. Data bytes go to
 * and from hex text whose length follows the DLC. The functions keep no state between calls, and a
 * null cluster simply yields no message names.
 */
#include "windows/send/send_cell_syntax.h"

#include "core/candb_cluster.h"
#include "core/candb_message.h"
#include "core/candb_network.h"
#include "core/frames/vyr_can_message.h"
#include "core/signal_record.h"

#include <QRegularExpression>

namespace send_cell {

// "Ramp:100,Speed=5" gives the name "Ramp", the number "100" and the assignments "Speed=5". The
// comma is cut off first, so a colon among the assignments does not count.
IdParts split_id_text(const QString &text)
{
    IdParts parts;
    QString head = text;
    const int comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        head = text.left(comma);
        parts.assignments = text.mid(comma + 1);
    }
    const int colon = head.indexOf(QLatin1Char(':'));
    parts.has_colon = colon >= 0;
    parts.name = parts.has_colon ? head.left(colon) : head;
    parts.number = parts.has_colon ? head.mid(colon + 1) : head;
    return parts;
}

bool is_numeric_id(const QString &number)
{
    static const QRegularExpression literal(QStringLiteral("^[0-9a-fA-F]*[hH]?[xX]?[rR]?[wW]?[sS]?[lL]?[\\+]?$"));
    if (number.isEmpty() || !literal.match(number).hasMatch())
        return false;
    // The expression lets decimal literals hold hex digits ("1FFx"); the
    // number is only one when it reads up to its suffix letters.
    VyrCanMessage scratch;
    // A text that parses to an error frame is no number here: names_error_frame judges those
    // words.
    return VyrCanMessage::parse_whole_id(scratch, number.toLatin1().constData()) == 0 &&
        !(scratch.flags & VyrCanMessage::ErrorFrame);
}

bool names_error_frame(const QString &text)
{
    static const QString word = QStringLiteral("error frame");
    // "Err" is lowered to "err" and matches; "error frames" is longer than the word and does not.
    return !text.isEmpty() && text.size() <= word.size() && word.startsWith(text.toLower());
}

CANdbMessage *find_message(CANdbCluster *cluster, const QString &name)
{
    if (!cluster || name.isEmpty())
        return nullptr;
    return cluster->find_message(name.toLatin1().constData());
}

bool id_text_acceptable(const QString &text, CANdbCluster *cluster)
{
    const IdParts parts = split_id_text(text);
    const bool numeric = is_numeric_id(parts.number);
    const bool named = find_message(cluster, parts.name) != nullptr;
    if (parts.has_colon ? (numeric && named) : (numeric || named))
        return true;
    return names_error_frame(text);
}

QStringList message_names(CANdbCluster *cluster)
{
    QStringList names;
    if (!cluster)
        return names;
    // The next_ calls take no argument: the cluster and the network keep the place themselves, so
    // nothing inside these loops may start another walk of the same one.
    for (CANdbNetwork *network = cluster->first_network(); network; network = cluster->next_network())
        for (CANdbMessage *message = network->first_message(); message; message = network->next_message())
            names << QString::fromStdString(message->name);
    return names;
}

bool starts_message_name(const QString &text, CANdbCluster *cluster)
{
    if (text.isEmpty())
        return false;
    // A name equal to the text is no match: id_text_acceptable already takes that one.
    for (const QString &name : message_names(cluster))
        if (name.size() > text.size() && name.startsWith(text))
            return true;
    return false;
}

int apply_assignments(CANdbMessage &message, const QString &assignments, uint8_t *data, int length, QStringList *words)
{
    const auto say = [words](const std::string &word) {
        if (words)
            *words << QString::fromStdString(word);
    };
    int set = 0;
    for (const QString &piece : assignments.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int equals = piece.indexOf(QLatin1Char('='));
        const std::string name = piece.left(equals).trimmed().toStdString();
        // A piece without "=" is not looked up and ends like an unknown name.
        CANdbSignal *signal = equals < 0 ? nullptr : message.find_signal(name.c_str());
        if (!signal) {
            say("\"" + piece.trimmed().toStdString() + "\" names no signal of message '" + message.name +
                "': left out");
            continue;
        }
        const std::string text = piece.mid(equals + 1).trimmed().toStdString();
        SignalNumber raw;
        if (!SignalNumber::read(text, raw)) {
            say("\"" + text + "\" is not a number: signal '" + name + "' left out");
            continue;
        }
        // An integer field's raw value is a whole number: a fraction names none.
        WholeNumber lowest, highest;
        if (!raw.is_whole() && signal->raw_range(lowest, highest)) {
            say("Raw value " + text + " of signal '" + name + "' is not a whole number: left out");
            continue;
        }
        bool held = false;
        SignalNumber sent;
        if (signal->encode_number(data, length, raw, held, sent) != 0)
            continue;
        ++set;
        if (held)
            say(held_value_warning(name, signal->physical_number(raw), signal->physical_number(sent)));
    }
    return set;
}

int data_text_length(int dlc)
{
    // Three bytes take 3 * 3 - 1 = 8 characters, "00 00 00"; zero bytes take none instead of -1.
    return dlc > 0 ? dlc * 3 - 1 : 0;
}

QString resize_data_text(const QString &text, int dlc)
{
    const int length = data_text_length(dlc);
    QString resized = text;
    // Growing "11 22" to four bytes appends two groups up to 11 characters; shrinking it to one
    // byte skips the loop and the cut leaves "11".
    while (resized.size() < length)
        resized += resized.isEmpty() ? QStringLiteral("00") : QStringLiteral(" 00");
    resized.truncate(length);
    return resized;
}

int parse_data_text(const QString &text, uint8_t *data)
{
    int count = 0;
    for (const QString &byte : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Stops before writing past max_data bytes, the room the caller's buffer must have. A
        // group that is not hex reads as 0.
        if (count == VyrCanMessage::max_data)
            break;
        data[count++] = uint8_t(byte.toUInt(nullptr, 16));
    }
    return count;
}

QString format_data(const uint8_t *data, int length)
{
    QStringList bytes;
    for (int i = 0; i < length; ++i)
        bytes << QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0'));
    return bytes.join(QLatin1Char(' '));
}

QStringList dlc_choices(bool can_fd)
{
    QStringList choices;
    for (int n = 0; n <= 8; ++n)
        choices << QString::number(n);
    if (can_fd)
        for (int n : {12, 16, 20, 24, 32, 48, 64})
            choices << QString::number(n);
    return choices;
}

} // namespace send_cell
