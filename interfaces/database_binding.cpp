/*
 * Loads an interface's CAN databases and ties their signals to its signal records. On a reload,
 * detach_database_signals collects the names that lose their definition, bind_database_signals
 * strikes off those found again, and report_reloaded_signals announces what changed and what is
 * gone; they run in this order on one shared list of lost names. While observed, decoded values go
 * through on_signal_decoded into the record and on to its listeners. Written values go the other
 * way, through write_database_signal, which encodes them into the message's buffer.
 */
#include "interfaces/database_binding.h"

#include "interfaces/interface_config_text.h"

#include "core/candb_cluster.h"
#include "core/candb_file_format.h"
#include "core/candb_file_io.h"
#include "core/candb_message_data.h"
#include "core/db_signal_record.h"
#include "core/path_util.h"
#include "core/description_node.h"
#include "core/vyr_app_globals.h"
#include "core/vyr_question.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_reporter.h"
#include "core/vyr_signal_list.h"
#include "settings/qtb_config.h"
#include "settings/text_util.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace {

// DatabaseBound alone is not enough: detach_database_signals takes DefinedByCompile away from a
// record that stays in the list, and bind_database_signals gives it back.
bool is_defined_database_signal(const SignalRecord *signal)
{
    return signal->has_flag(SignalRecord::DatabaseBound) && signal->has_flag(SignalRecord::DefinedByCompile);
}

// A "fibex://" name: a channel of the loaded FIBEX description. 0 or -1.
int read_fibex_channel(VyrSignalIf &owner, const QString &file, CANdbNetwork *network, CANdbFileIoReporter *reporter)
{
    DescriptionNode *description = get_fibex_database();
    if (!description) {
        owner.error("No Fibex file loaded");
        return -1;
    }
    std::unique_ptr<CANdbFileIo> reader(CANdbFileFormat::create_io("FIBEX"));
    if (!reader) {
        owner.error("Unable to build CANdbFileIo object.");
        return -1;
    }
    reader->set_file_name(file.toUtf8().constData());
    reader->set_description(description);
    reader->set_reporter(reporter);
    reader->set_source_name(network);
    return reader->read(network) == 0 ? 0 : -1;
}

// Observer of the database signals: context is the signal's entry, argument the frame's time.
void on_signal_decoded(void *context, const CANdbSignalValue *decoded, void *argument)
{
    auto *entry = static_cast<VyrSignalEntry *>(context);
    const auto *time = static_cast<const TimeValue *>(argument);
    SignalValue value;
    value.seconds = time->seconds;
    value.microseconds = time->microseconds;
    // Integer kinds keep their integer form instead of passing through a double, which holds every
    // integer exactly only up to 2^53.
    if (decoded->kind == CANdbKindSigned || decoded->kind == CANdbKindUnsigned) {
        value.set_int(decoded->int_value);
    } else {
        value.set_double(decoded->double_value);
        value.reserved = uint32_t(decoded->reserved);
    }
    // The record gets the value first, so a listener that reads the signal finds the new one.
    entry->signal()->set_value(value);
    entry->notify_listeners(value);
}

// The numbers n below `count` for which the group holds "candb_file_<n>" or
// its twin, ascending, with 0 always (file 0 may be named "candb_file").
// The stored count is not trusted: only entries that are there name files,
// so a count of 2^31 costs no more than the entries hold.
std::vector<int> database_file_numbers(const QtbConfigGroup &group, int count)
{
    // Ten digits can still exceed an int: for 9999999999 toInt reports failure and the entry is
    // ignored.
    static const QRegularExpression file_key(QStringLiteral("^candb_file_([0-9]{1,10})(_utf8)?$"));
    std::set<int> numbers;
    if (count > 0)
        numbers.insert(0);
    for (const QtbConfigEntry &entry : group.entries()) {
        const QRegularExpressionMatch match = file_key.match(QString::fromStdString(entry.name));
        bool is_number = false;
        const int number = match.hasMatch() ? match.captured(1).toInt(&is_number) : -1;
        if (is_number && number < count)
            numbers.insert(number);
    }
    return std::vector<int>(numbers.begin(), numbers.end());
}

} // namespace

// Numbers without a name are dropped and the rest close up: with a count of 3 and only candb_file
// and candb_file_2 stored, the two files get indexes 0 and 1. A missing count is read as 1, so a
// lone candb_file is found.
QStringList read_database_file_names(QtbConfigGroup &group)
{
    QStringList files;
    for (const int i : database_file_numbers(group, group.read_int("candb_file_count", 1))) {
        QString file;
        if (i == 0)
            file = read_text_with_twin(&group, QStringLiteral("candb_file"), QString());
        if (file.isEmpty())
            file = read_text_with_twin(&group, QStringLiteral("candb_file_%1").arg(i), QString());
        if (!file.isEmpty())
            files.append(stored_file_name(file));
    }
    return files;
}

void write_database_file_names(QtbConfigGroup &group, const QStringList &files)
{
    group.write_int("candb_file_count", int(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        write_text_with_twin(&group, QStringLiteral("candb_file_%1").arg(i), files[i]);
        // read_database_file_names looks at candb_file before candb_file_0, so both must name the
        // first file.
        if (i == 0)
            write_text_with_twin(&group, QStringLiteral("candb_file"), files[i]);
    }
}

// The entry is registered as a bare pointer, so it must outlive the observation; a call with
// observe false takes the observers off again.
void observe_database_signals(const std::vector<VyrSignalEntry *> &entries, bool observe)
{
    for (VyrSignalEntry *entry : entries) {
        auto *bound = dynamic_cast<DbSignalRecord *>(entry->signal());
        if (!bound || !is_defined_database_signal(bound) || bound->mode() != SignalRecord::Event || !bound->db_signal())
            continue;
        // A start that follows a failed one finds its observers still there.
        bound->db_signal()->clear_observers();
        if (observe)
            bound->db_signal()->add_observer(&on_signal_decoded, entry);
    }
}

QDateTime database_file_time(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.lastModified() : QDateTime();
}

// One bad file does not stop the others: the result becomes -1 and the loop goes on, so a filled
// cluster can come with -1. If no file is named, databases stays null and the result is 0.
int read_database_files(VyrSignalIf &owner, const QStringList &files, std::vector<QDateTime> &times,
                        std::unique_ptr<CANdbCluster> &databases, bool fibex_urls)
{
    // The old cluster is freed before anything is read, so a CANdbSignal pointer into it must not
    // be followed afterwards; bind_database_signals points the records into the new one.
    databases.reset();
    int result = 0;
    VyrSignalIfReporter reporter(&owner);
    // One slot per file, index for index. A slot stays invalid for a FIBEX channel or a file that
    // could not be opened, and check_database_files skips it.
    times.assign(size_t(files.size()), QDateTime());
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files[i];
        if (file.isEmpty())
            continue;
        if (!databases)
            databases = std::make_unique<CANdbCluster>();
        CANdbNetwork *network = databases->add_network(std::make_unique<CANdbNetwork>());
        if (fibex_urls && is_fibex_url(file.toUtf8().constData())) {
            if (read_fibex_channel(owner, file, network, &reporter) != 0) {
                owner.error(QStringLiteral("CAN database read error (%1)").arg(-1).toStdString());
                result = -1;
            }
            continue;
        }
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) {
            owner.error(QStringLiteral("Unable to open database file '%1'.").arg(file).toStdString());
            result = -1;
            continue;
        }
        // Taken before the read: a file altered while it is being read then shows a later time in
        // check_database_files and counts as changed.
        times[size_t(i)] = info.lastModified();
        QString extension = info.suffix().toLower();
        if (extension.isEmpty())
            extension = QStringLiteral("dbc");
        const CANdbFileFormat *format = CANdbFileFormat::find_by_extension(extension.toLatin1().constData());
        if (!format) {
            owner.error(QStringLiteral("No CANdbFileFormat for extension '%1'.").arg(extension).toStdString());
            result = -1;
            continue;
        }
        if (!(format->flags() & CANdbFileFormat::kRead)) {
            owner.error(
                QStringLiteral("No read support for format '%1'.").arg(QLatin1String(format->name())).toStdString());
            result = -1;
            continue;
        }
        std::unique_ptr<CANdbFileIo> reader(CANdbFileFormat::create_io(format->name()));
        if (!reader) {
            owner.error("Unable to build CANdbFileIo object.");
            result = -1;
            continue;
        }
        owner.message(QStringLiteral("Reading file '%1' using format '%2'")
                          .arg(file, QLatin1String(format->name()))
                          .toStdString());
        reader->set_file_name(QFile::encodeName(file).constData());
        reader->set_reporter(&reporter);
        reader->set_source_name(network);
        const int read = reader->read(network);
        if (read == CANdbFileIo::kReadInPart) {
            // The rest of the file is there: the interface works with it.
            owner.warning(QStringLiteral("File '%1' was not read whole: the statements named above were skipped")
                              .arg(file)
                              .toStdString());
        } else if (read != 0) {
            owner.error(
                QStringLiteral("Reader for file type '%1' returned %2.").arg(extension).arg(read).toStdString());
            owner.error(QStringLiteral("CAN database read error (%1)").arg(read).toStdString());
            result = -1;
        }
    }
    return result;
}

SignalRecord *new_database_signal(const char *name, uint32_t flags)
{
    auto *signal = new DbSignalRecord;
    signal->set_name(name);
    signal->set_flags(flags);
    return signal;
}

// Records stay in the owner's list and lose only their definition. A name goes into lost only if
// the record was bound until now, which keeps signals already gone from being announced again.
void detach_database_signals(VyrSignalIf &owner, std::vector<std::string> &lost)
{
    VyrSignalList *signal_records = owner.signal_list();
    for (SignalRecord *signal = signal_records->first(); signal; signal = signal_records->next()) {
        auto *bound = dynamic_cast<DbSignalRecord *>(signal);
        if (!bound)
            continue;
        bound->remove_flags(SignalRecord::DefinedByCompile);
        if (bound->db_signal()) {
            bound->add_flags(SignalRecord::Changed);
            lost.push_back(bound->name());
        }
        bound->set_db_signal(nullptr);
    }
}

// Call after detach_database_signals with the same lost list. If two definitions give the same
// name, the second finds the record inserted for the first and rebinds it, so the later one wins.
void bind_database_signals(VyrSignalIf &owner, CANdbCluster &databases, std::vector<std::string> &lost, int direction,
                           const std::function<void(CANdbMessage &)> &on_message)
{
    VyrSignalList *signal_records = owner.signal_list();
    for (CANdbNetwork *network : databases.networks) {
        for (CANdbMessage *db_message : network->messages) {
            on_message(*db_message);
            for (CANdbSignal *db_signal : db_message->signal_list) {
                // For network Body, message Door and signal Open the name is Body.Door.Open; this
                // key joins a record to its definition again after a reload.
                const std::string name = network->source_name + "." + db_message->name + "." + db_signal->name;
                SignalRecord *found = signal_records->find(name.c_str());
                if (found && found->has_flag(SignalRecord::Predefined)) {
                    owner.warning_printf("Signal '%s' is pre-defined", name.c_str());
                    continue;
                }
                auto *bound = dynamic_cast<DbSignalRecord *>(found);
                if (found && !bound)
                    continue; // a script's own signal keeps its name
                if (bound) {
                    // Only a record that existed before is marked here, so that
                    // report_reloaded_signals announces it as changed; its name leaves the lost
                    // list because it has a definition again.
                    bound->add_flags(SignalRecord::Changed);
                    lost.erase(std::remove(lost.begin(), lost.end(), name), lost.end());
                } else {
                    // The static_cast is unchecked: owner.new_signal must return a DbSignalRecord
                    // for DatabaseBound, as new_database_signal does.
                    bound = static_cast<DbSignalRecord *>(owner.new_signal(name.c_str(), SignalRecord::DatabaseBound));
                    bound->add_flags(SignalRecord::CreatedByScript);
                    bound->set_owner(&owner);
                    bound->set_direction(direction);
                    bound->set_mode(SignalRecord::Event);
                    signal_records->insert(bound);
                }
                const bool floating =
                    db_signal->value_kind == CANdbKindSingle || db_signal->value_kind == CANdbKindDouble;
                bound->set_value_type(floating ? SignalValue::Double : SignalValue::Int);
                bound->set_min(db_signal->minimum);
                bound->set_max(db_signal->maximum);
                bound->set_whole_type(floating && db_signal->physical_is_raw_integer() ? db_signal->length : 0,
                                      db_signal->value_type == CANdbRawSigned);
                bound->set_db_signal(db_signal);
                // Set once the definition is in place, since write_database_signal and
                // observe_database_signals accept a record by this flag.
                bound->add_flags(SignalRecord::DefinedByCompile);
            }
        }
    }
}

void report_reloaded_signals(VyrSignalIf &owner, const std::vector<std::string> &lost)
{
    VyrSignalIfNotification *hub = owner.notification();
    const QString id = QString::fromStdString(owner.make_id());
    VyrSignalList *signal_records = owner.signal_list();
    for (SignalRecord *signal = signal_records->first(); signal; signal = signal_records->next()) {
        // A lost record keeps its Changed flag but lacks DefinedByCompile, so it is passed over
        // here and reported only as removed.
        if (!dynamic_cast<DbSignalRecord *>(signal) || !is_defined_database_signal(signal) ||
            !signal->has_flag(SignalRecord::Changed))
            continue;
        signal->remove_flags(SignalRecord::Changed);
        if (hub)
            hub->notify_signal_changed(id, QString::fromStdString(signal->name()));
    }
    if (hub)
        for (const std::string &name : lost)
            emit hub->signal_removed(id, QString::fromStdString(name));
}

// Returns 0 when all files are settled, 1 on Cancel, or the first non-zero result of reload, which
// also ends the loop.
int check_database_files(QWidget *parent, const QStringList &files, std::vector<QDateTime> &times,
                         const std::function<int()> &reload)
{
    for (int i = 0; i < files.size() && size_t(i) < times.size(); ++i) {
        if (is_fibex_url(files[i].toUtf8().constData()))
            continue;
        const QDateTime read_at = times[size_t(i)];
        const QDateTime modified = database_file_time(files[i]);
        if (!read_at.isValid() || !(read_at < modified))
            continue;
        int answer = 0;
        if (!vyr_user_preferences().reload_changed_files) {
            const QString question =
                QStringLiteral("Database file '%1' has been altered on disk.\nDo you want to reload ?").arg(files[i]);
            answer = vyr_ask_question(parent, QStringLiteral("Warning"), question,
                                      {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")});
        }
        if (answer == 0) {
            // If reload refreshes times through read_database_files, the files after this one no
            // longer look changed and cause no second question.
            if (const int result = reload())
                return result;
        } else if (answer == 1) {
            // Remembers the declined version, so the question returns only after another change to
            // the file.
            times[size_t(i)] = modified;
        } else {
            return 1;
        }
    }
    return 0;
}

// Returns the raw value to put in the frame even when the signal cannot take the physical one.
// Each such write goes to report_sent_value, while the warning comes once per reported flag, which
// the caller keeps.
double raw_to_send(VyrSignalIf *owner, bool &reported, const CANdbSignal &signal, double physical)
{
    bool held = true;
    const double raw = signal.raw_value(physical, held);
    if (held)
        return raw;
    const double sent = signal.physical_value(raw);
    VyrSignalIf::report_sent_value(physical, sent);
    if (!reported && owner) {
        reported = true;
        const bool in_a_range = std::any_of(
            signal.physical_ranges.begin(), signal.physical_ranges.end(), [physical](const CANdbPhysicalRange &range) {
                const double low = range.physical(range.minimum);
                const double high = range.physical(range.maximum);
                // A falling scale swaps the bounds: raw 0 and 10 may give 0 and -10, so -5 is
                // tested against -10..0.
                return std::min(low, high) <= physical && physical <= std::max(low, high);
            });
        // A range holds it, but its raw value reads back by a range before it.
        const char *what = in_a_range ? "reads back through another of its ranges" : "is in none of its ranges";
        owner->warning("Value " + format_number(physical) + " of signal '" + signal.name + "' " + what + ": sent as " +
                       format_number(sent));
    }
    return raw;
}

int encode_raw_value(VyrSignalIf *owner, bool &reported, const CANdbSignal &signal, uint8_t *data, int length,
                     const SignalNumber &raw, const SignalNumber *physical)
{
    // The flag has the opposite sense of the one in raw_to_send: true means that encode_number
    // stored another number than asked, and sent receives it.
    bool held = false;
    SignalNumber sent;
    const int result = signal.encode_number(data, length, raw, held, sent);
    if (result != 0 || !held)
        return result;
    // Each held write shows the value sent; the warning comes once.
    const SignalNumber asked_physical = physical ? *physical : signal.physical_number(raw);
    const SignalNumber sent_physical = signal.physical_number(sent);
    VyrSignalIf::report_sent_value(asked_physical.to_double(), sent_physical.to_double());
    if (!reported && owner) {
        reported = true;
        owner->warning(held_value_warning(signal.name, asked_physical, sent_physical));
    }
    return result;
}

int encode_physical_value(VyrSignalIf *owner, bool &reported, const CANdbSignal &signal, uint8_t *data, int length,
                          const SignalNumber &physical)
{
    // A signal whose physical value is its raw integer takes the number
    // exactly; the others through the double of its raw value.
    const SignalNumber raw = signal.physical_is_raw_integer()
        ? physical
        : SignalNumber::of_double(raw_to_send(owner, reported, signal, physical.to_double()));
    // Handing over the physical value lets a warning quote the number asked for, not one computed
    // back from raw. After a warning from raw_to_send, reported is already set and no second one
    // follows.
    return encode_raw_value(owner, reported, signal, data, length, raw, &physical);
}

// Returns -1 only for an entry without a defined signal; a signal without a message buffer still
// gives 0.
int write_database_signal(VyrSignalIf &owner, CANdbMessageDataTable *buffers, std::mutex *buffers_mutex,
                          VyrSignalEntry *entry, const SignalValue &value)
{
    SignalRecord *signal = entry->signal();
    if (!signal || !signal->has_flag(SignalRecord::DefinedByCompile))
        return -1;
    auto *bound = dynamic_cast<DbSignalRecord *>(signal);
    CANdbSignal *db_signal = bound ? bound->db_signal() : nullptr;
    if (db_signal && buffers) {
        // Holds no mutex unless one is given. Its scope ends before the script write below, which
        // therefore runs without this lock.
        std::unique_lock<std::mutex> lock;
        if (buffers_mutex)
            lock = std::unique_lock<std::mutex>(*buffers_mutex);
        if (CANdbMessageData *buffer = buffers->find(db_signal->message->id)) {
            // Encoding works on a copy of the whole buffer, so the bits of the message's other
            // signals are kept.
            std::vector<uint8_t> data(buffer->data(), buffer->data() + buffer->capacity());
            encode_physical_value(&owner, bound->range_reported(), *db_signal, data.data(), buffer->capacity(),
                                  SignalNumber::of_value(value));
            // The length grows to the message's dlc but does not shrink: 0 with a dlc of 8 becomes
            // 8, while 12 stays 12.
            buffer->set_data(data.data(), std::max(buffer->length, int(db_signal->message->dlc)));
        }
    }
    // The qualified name calls the base class version even where the owner's class has its own.
    if (signal->has_flag(SignalRecord::ScriptFunction))
        owner.VyrSignalIf::write_script_signal(entry, value);
    return 0;
}
