/*
 * Carries a CAN message from the caller to the disc and holds what the log formats share. A
 * message passes log_message, the pre-trigger buffer when triggered() holds, and write_counted,
 * which calls the format's write_message; the bytes collect in m_output until flush_output writes
 * them. Opening leaves logging stopped, so start_logging or a trigger must follow before messages
 * reach the file. A limit or a write error is latched and ends logging until the next open. The
 * functions ending in _locked expect m_mutex to be held. The second half is the list of formats,
 * which finds one by name or extension and creates its log.
 */
#include "windows/logging/log_file.h"

#include "settings/line_ends.h"
#include "settings/open_for_writing.h"
#include "settings/qtb_config.h"
#include "core/vyr_trigger.h"
#include "interfaces/can/vyr_can_if.h"
#include "windows/logging/log_writer.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set before any constructor runs, since null is a constant initializer; format objects that are
// globals can therefore link themselves in whatever the order of their files.
LogFileFormat *g_first_format = nullptr;

bool ends_with_ignoring_case(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size()
           && strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

} // namespace

LogFile::LogFile() = default;

// Writes out what is still buffered but reports no result and does not run delete_if_empty;
// whoever needs either calls close() first. The writer stops before the stream goes, as it works
// on this object.
LogFile::~LogFile()
{
    stop_writer();
    if (m_file) {
        flush_output();
        fclose(m_file);
    }
    set_trigger(nullptr);
}

void LogFile::set_interface(VyrCanIf *can_if)
{
    m_interface = can_if;
}

const CANdbCluster *LogFile::database() const
{
    return m_interface ? m_interface->databases() : nullptr;
}

const IdFormatter *LogFile::id_formatter() const
{
    return m_interface ? m_interface->id_formatter() : nullptr;
}

void LogFile::clear_pretrigger()
{
    m_pretrigger.discard_all();
}

int LogFile::open()
{
    m_line_reader.reset();
    if (const int result = prepare_open(NumberedName::Open))
        return result;
    // In Numbered mode prepare_open has already created and opened the stream, because finding a
    // free number and taking it must be one step.
    if (!m_file) {
        m_file = open_stream(QFile::decodeName(m_actual_file_name.c_str()), m_open_mode.c_str());
        if (!m_file) {
            m_system_error = errno;
            return UnableToOpenFile;
        }
    }
    // Lines collect in the output buffer, which is written out whole.
    if (m_write_mode != ReadMode) {
        take_written_file(fileno(m_file));
        // Without a buffer of its own, stdio passes each block on at once, so a full disc shows in
        // the fwrite of write_out and not later at fclose.
        setvbuf(m_file, nullptr, _IONBF, 0);
    }
    start_output();
    return Success;
}

// The buffer is only enlarged here, never shrunk, so a reopened log keeps its memory. Zeroing the
// length drops bytes left from an earlier file.
void LogFile::start_output()
{
    if (m_write_mode != ReadMode && m_output.size() < output_buffer_size)
        m_output.resize(output_buffer_size);
    m_output_length = 0;
    m_last_output = std::chrono::steady_clock::now();
}

// Settles the real file name and the fopen mode and resets the counters and latches. Only Numbered
// mode may touch the disc beyond that, depending on `numbered`. A log that is still open is closed
// first, and a failure of that close abandons the new open.
int LogFile::prepare_open(NumberedName numbered)
{
    if (is_open()) {
        if (const int result = close())
            return result;
    }
    m_open_mode.clear();
    m_system_error = 0;
    m_made_file.forget();
    if (m_file_name.empty())
        return NoFilename;
    m_actual_file_name = m_file_name;
    // The folder is held before the file is made in it (a failure to hold
    // it is met again by the open).
    if (m_write_mode == Append || m_write_mode == Overwrite)
        m_made_file.hold_folder_of(QFile::decodeName(m_actual_file_name.c_str()));
    // A file that already holds earlier logs is never deleted as empty.
    struct stat status;
    // An existing file of zero bytes counts as having no content. Overwrite and Numbered skip the
    // test, as neither keeps earlier data.
    m_had_content = m_write_mode != Overwrite && m_write_mode != Numbered &&
                    stat(m_actual_file_name.c_str(), &status) == 0 && status.st_size > 0;
    const std::string binary = needs_binary_mode() ? "b" : "";
    switch (m_write_mode) {
    case Append:
        m_open_mode = "a" + binary;
        break;
    case Overwrite:
        m_open_mode = "w" + binary;
        break;
    case ReadMode:
        m_open_mode = "r" + binary;
        break;
    case Numbered:
        if (const int result = open_numbered("w" + binary, numbered))
            return result;
        break;
    default:
        return UnableToOpenFile;
    }
    m_message_count = 0;
    m_byte_count = 0;
    m_limit_reached = false;
    m_write_error = false;
    m_stopped = true;
    return Success;
}

// Finds the first free number. With the extension "txt", the name "run.txt" gives the base "run"
// and the candidates "run000.txt", "run001.txt" and so on; without a format the extension is a
// bare dot. Probe only works out the name, Create leaves an empty file behind and closes it, Open
// keeps the stream in m_file.
int LogFile::open_numbered(const std::string &mode, NumberedName numbered)
{
    const std::string extension = m_format ? "." + m_format->extension() : std::string(".");
    const std::string base = ends_with_ignoring_case(m_file_name, extension)
                                 ? m_file_name.substr(0, m_file_name.size() - extension.size())
                                 : m_file_name;
    // Created exclusively: a number another writer took meanwhile counts as taken.
    const std::string exclusive = mode + "x";
    for (int number = 0; number < numbered_files; ++number) {
        char digits[12]; // room for any int, as the compiler checks
        snprintf(digits, sizeof digits, "%03d", number);
        const std::string candidate = base + digits + extension;
        if (numbered == NumberedName::Probe) {
            // Probe reserves nothing: another program can take the name before it is opened.
            if (access(candidate.c_str(), F_OK) == 0)
                continue;
            m_actual_file_name = candidate;
            m_open_mode = mode;
            return Success;
        }
        m_made_file.hold_folder_of(QFile::decodeName(candidate.c_str()));
        m_file = open_stream(QFile::decodeName(candidate.c_str()), exclusive.c_str());
        if (m_file) {
            if (numbered == NumberedName::Create) {
                fclose(m_file);
                m_file = nullptr;
            }
            m_actual_file_name = candidate;
            m_open_mode = mode;
            return Success;
        }
        m_system_error = errno;
        // Only a taken number is worth another try. An error such as a missing folder would repeat
        // for each candidate, so the loop ends with that error in m_system_error.
        if (errno != EEXIST)
            break;
    }
    // Removes the unnumbered name that prepare_open stored, so that no file name is reported for a
    // failed open.
    m_actual_file_name.clear();
    return UnableToOpenFile;
}

int LogFile::measurement_stopped()
{
    write_comment("Measurement STOPPED");
    return Success;
}

// Closing a log that is not open is a Success. A write error takes precedence over Failure, which
// tells that an empty file could not be deleted.
int LogFile::close()
{
    int result = Success;
    if (m_file) {
        const bool flushed = flush_output();
        // fclose stands first in the condition so that the stream is closed even when the flush
        // failed.
        if (fclose(m_file) != 0 || !flushed) {
            m_write_error = true;
            result = WriteError;
        }
        m_file = nullptr;
        if (!delete_if_empty() && result == Success)
            result = Failure;
    }
    return result;
}

// Empty means without messages, not without bytes: a file with just a header and comments
// qualifies. The answer is false only when a deletion was wanted and failed; a file that is kept
// on purpose gives true.
bool LogFile::delete_if_empty(bool empty)
{
    m_kept_reason.clear();
    QString why;
    // remove() stands last, so it runs only once all the other conditions hold.
    const bool kept = empty && m_message_count == 0 && m_delete_empty_files && !m_had_content &&
        m_made_file.holds_file() && !m_made_file.remove(&why);
    m_made_file.forget();
    if (kept)
        m_kept_reason = "The empty log file '" + m_actual_file_name + "' is kept: " + why.toStdString();
    return !kept;
}

int LogFile::read_message(VyrCanMessage &)
{
    return NotImplemented;
}

// Counts a message only after the format accepted it. The bytes are those write_message reports;
// comments do not pass through here and add nothing to the count.
int LogFile::write_counted(const VyrCanMessage &message)
{
    uint32_t bytes = 0;
    const int result = write_message(message, bytes);
    if (result == Success) {
        // One thread writes at a time: no read-modify-write needed.
        m_message_count.store(m_message_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        m_byte_count.store(m_byte_count.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    }
    return result;
}

// Writes the buffered messages, oldest first, between two comment lines. The read pointer meeting
// the write pointer means the buffer is empty.
void LogFile::dump_pretrigger()
{
    if (m_max_pretrigger == 0 || m_pretrigger.is_rp_at_wp())
        return;
    write_comment("Dumping Pre-Trigger Events ....");
    while (!m_pretrigger.is_rp_at_wp()) {
        const int result = write_counted(m_pretrigger.read_record());
        m_pretrigger.move_read_pointer(1);
        if (result != Success) {
            // The records that follow would be lost unnoticed: latch the
            // error so that logging stops with its reason.
            m_write_error = true;
            break;
        }
    }
    write_comment("Logging Post-Trigger Events ....");
}

// The record is consumed even when its write fails, so it is never tried twice; the caller latches
// the error. An empty buffer is a Success.
int LogFile::write_next_pretrigger()
{
    if (m_pretrigger.is_rp_at_wp())
        return Success;
    const int result = write_counted(m_pretrigger.read_record());
    m_pretrigger.move_read_pointer(1);
    return result;
}

int LogFile::write_comment(const char *)
{
    return Success;
}

bool LogFile::setup_dialog(QWidget *)
{
    return false;
}

// A partly written block counts as failed. errno is saved at once, before another call can change
// it.
bool LogFile::write_out(const char *data, size_t length)
{
    if (fwrite(data, 1, length, m_file) == length)
        return true;
    m_system_error = errno;
    return false;
}

log_text::LineRead LogFile::read_text_line(char *line, size_t limit)
{
    const log_text::LineRead read = m_line_reader.read_line(m_file, line, limit);
    if (read == log_text::LineRead::Failed)
        m_system_error = errno;
    return read;
}

// The length is zeroed before the write, so a failed block is dropped and a later flush cannot
// write its first part a second time.
bool LogFile::flush_output()
{
    const size_t length = m_output_length;
    m_output_length = 0;
    m_last_output = std::chrono::steady_clock::now();
    return length == 0 || write_out(m_output.data(), length);
}

// Returns room for `size` bytes behind the collected output; they count only after commit_output.
// The pointer holds until the next call, as a resize may move the buffer. `size` must not exceed
// output_buffer_size, since the room is not checked again after a flush.
char *LogFile::output_space(size_t size)
{
    const size_t wanted = m_output_length + size;
    // While a writer runs, the buffer may grow to the maximum and write_due_output_locked decides
    // when to write; otherwise a full buffer is flushed right here.
    if (wanted > (m_batched_output ? output_buffer_maximum : output_buffer_size)) {
        if (!flush_output())
            return nullptr;
    } else if (wanted > m_output.size()) {
        // Doubling keeps resizes rare: a buffer of 1000 bytes that needs 1100 grows to 2000, one
        // that needs 2500 grows to 2500, both capped at the maximum.
        m_output.resize(std::min(std::max(wanted, 2 * m_output.size()), output_buffer_maximum));
    }
    return m_output.data() + m_output_length;
}

// Writes the buffer when forced by `now`, when it has reached its normal size or when the interval
// since the last output is over; the interval keeps a few messages from a quiet bus from staying
// in memory. After a write error nothing more is tried.
void LogFile::write_due_output_locked(bool now)
{
    if (!is_open() || m_output_length == 0 || m_write_error)
        return;
    const bool due = now || m_output_length >= output_buffer_size ||
        std::chrono::steady_clock::now() - m_last_output >= std::chrono::milliseconds(output_interval_ms);
    if (due && !flush_output())
        m_write_error = true;
}

bool LogFile::write_text(const char *text, size_t length)
{
    char *space = output_space(length);
    if (!space)
        return false;
    memcpy(space, text, length);
    commit_output(length);
    return true;
}

void LogFile::write_options(QtbConfigGroup *group)
{
    group->write_string("facility", m_format ? QString::fromStdString(m_format->name()) : QString());
    group->write_bool("active", m_active);
    const QString name = QString::fromUtf8(m_file_name.c_str());
    group->write_string("filename", name);
    group->write_string_utf8("filename_utf8", name);
    group->write_int("write_mode", m_write_mode);
    group->write_int("size_mode", m_size_mode);
    // The unsigned limits are stored as signed numbers with the same bits: 3000000000 is written
    // as -1294967296, and the cast in read_options turns it back.
    group->write_int("max_messages", int32_t(m_max_messages));
    group->write_int("max_bytes", int32_t(m_max_bytes));
    group->write_bool("delete_empty_files", m_delete_empty_files);
    group->write_int("max_pretrigger_messages", int32_t(m_max_pretrigger));
    group->write_bool("enable_trigger", m_enable_trigger);
    group->write_string("trigger_name", trigger_name());
}

void LogFile::read_options(QtbConfigGroup *group)
{
    m_active = group->read_bool("active", false);
    const QString name = group->read_string("filename", QString());
    // The UTF-8 entry wins; the plain "filename" entry serves as its default for settings that
    // lack it.
    set_file_name(group->read_string_utf8("filename_utf8", name).toUtf8().constData());
    m_write_mode = group->read_int("write_mode", Append);
    m_size_mode = group->read_int("size_mode", Unlimited);
    m_max_messages = uint32_t(group->read_int("max_messages", 0));
    m_max_bytes = uint32_t(group->read_int("max_bytes", 0));
    m_delete_empty_files = group->read_bool("delete_empty_files", false);
    set_max_pretrigger_messages(uint32_t(group->read_int("max_pretrigger_messages", 0)));
    m_enable_trigger = group->read_bool("enable_trigger", false);
    const VyrTriggerList *triggers = VyrTriggerList::instance();
    // A name that is not in the list detaches the log from its present trigger.
    set_trigger(triggers ? triggers->find(group->read_string("trigger_name", QString())) : nullptr);
}

// Result codes are zero or negative and their negation is the index, so -2 gives "NoFilename". The
// table must keep the order of the codes.
const char *LogFile::result_name(int code)
{
    static const char *const names[] = {
        "Success",       "NotImplemented", "NoFilename",      "WriteError",    "ReadError",
        "FileNotFound",  "UnableToOpenFile", "LimitReached",  "Failure",       "EndOfFile",
        "InvalidTimestamp", "InvalidFlags", "InvalidId",      "InvalidData",   "InvalidDlc",
        "IdLookupError", "InvalidContents", "LogFormatError8",
    };
    if (code > 0 || -code >= int(sizeof names / sizeof names[0]))
        return "Unkonwn"; // spelled as the tools that store these names expect
    return names[-code];
}

int LogFile::log_message(const VyrCanMessage &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return log_message_locked(message);
}

// With a trigger, messages go through the buffer: while stopped it keeps the newest
// m_max_pretrigger, so with 3 the fourth message pushes out the first; while running, each call
// writes one record, which keeps the emptied buffer empty. Without a trigger, messages are written
// directly or, while stopped, ignored. LimitReached also answers calls after a write error;
// stop_reason tells the two apart.
int LogFile::log_message_locked(const VyrCanMessage &message)
{
    if (m_limit_reached || m_write_error)
        return LimitReached;
    if (triggered()) {
        // Posted starts and stops take effect before this message enters the buffer, so a start
        // dumps the earlier messages first and this one follows the post-trigger comment.
        take_requests_locked();
        m_pretrigger.make_room(1);
        m_pretrigger.put(message);
        if (!m_stopped) {
            if (const int result = write_next_pretrigger()) {
                m_write_error = true;
                return result;
            }
        } else if (m_pretrigger.record_count() > m_max_pretrigger) {
            m_pretrigger.move_read_pointer(1);
        }
    } else if (!m_stopped) {
        if (const int result = write_counted(message)) {
            m_write_error = true;
            return result;
        }
    }
    // Tested after the write, so the message that reaches the limit is still in the file, and a
    // byte limit may be passed by part of a message. A limit of 0 is not "unlimited": it is
    // reached on the first call.
    if ((m_size_mode == LimitMessages && m_message_count >= m_max_messages)
        || (m_size_mode == LimitBytes && m_byte_count >= m_max_bytes)) {
        m_limit_reached = true;
        write_comment("Log-File Limit reached");
        return LimitReached;
    }
    return Success;
}

// Takes all posted bits in one step, so a request arriving meanwhile waits for the next call.
// StopPostedLast gives the order: start then stop sets all three bits and runs start, stop; stop
// then start clears it and runs stop, start. Repeated posts merge into one of each kind.
void LogFile::take_requests_locked()
{
    const uint8_t pending = m_pending_requests.exchange(0);
    const bool stop = pending & StopPending;
    const bool stop_last = pending & StopPostedLast;
    if (stop && !stop_last)
        stop_logging_locked();
    if (pending & StartPending)
        start_logging_locked();
    if (stop && stop_last)
        stop_logging_locked();
}

void LogFile::start_logging()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    start_logging_locked();
}

void LogFile::stop_logging()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    stop_logging_locked();
}

// The buffer is dumped before m_stopped is cleared, so the older messages precede new ones. Once
// the limit is reached a start has no effect until the file is opened again.
void LogFile::start_logging_locked()
{
    if (m_limit_reached)
        return;
    write_comment("Logging STARTED");
    dump_pretrigger();
    m_stopped = false;
}

// Records still in the buffer are written out before the closing comment, so they do not turn up
// behind the next start.
void LogFile::stop_logging_locked()
{
    if (m_limit_reached)
        return;
    m_stopped = true;
    while (!m_pretrigger.is_rp_at_wp()) {
        if (write_next_pretrigger() != Success) {
            m_write_error = true;
            break;
        }
    }
    write_comment("Logging STOPPED");
}

// Only sets bits and wakes the writer; it does not take m_mutex, so a trigger's callback never
// waits for file output. Without a writer, the next logged message picks the request up.
void LogFile::post_start()
{
    if (!m_interface)
        return;
    uint8_t pending = m_pending_requests.load();
    // Setting one bit and clearing another must be a single atomic step. A failed exchange reloads
    // `pending`, hence the empty body.
    while (!m_pending_requests.compare_exchange_weak(pending, uint8_t((pending | StartPending) & ~StopPostedLast)))
        ;
    if (LogWriter *writer = m_writer.get())
        writer->wake();
}

void LogFile::post_stop()
{
    if (!m_interface)
        return;
    m_pending_requests.fetch_or(StopPending | StopPostedLast);
    if (LogWriter *writer = m_writer.get())
        writer->wake();
}

// Replaces a running writer. Without an interface it merely stops the old one; a capacity of 0
// selects the maximum. Batching is switched on before the writer exists, so its first output
// already uses it.
void LogFile::start_writer(VyrCanIf *can_if, std::unique_ptr<IdBitSet> standard,
                           std::unique_ptr<SparseIdBitSet> extended, uint32_t queue_capacity)
{
    stop_writer();
    if (!can_if)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_batched_output = true;
    }
    m_lost_by_writer = 0;
    m_writer = std::make_unique<LogWriter>(*this, *can_if, std::move(standard), std::move(extended),
                                           queue_capacity ? queue_capacity : LogWriter::queue_maximum_capacity);
}

// A derived class must call this in its own destructor, because the writer calls its overrides.
// The lost count is saved before the writer goes, so lost_count still answers afterwards.
void LogFile::stop_writer()
{
    if (!m_writer)
        return;
    m_writer->stop();
    m_lost_by_writer = m_writer->lost_count();
    m_writer.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_batched_output = false;
}

void LogFile::set_pass_sets(std::unique_ptr<IdBitSet> standard, std::unique_ptr<SparseIdBitSet> extended)
{
    if (m_writer)
        m_writer->set_pass_sets(std::move(standard), std::move(extended));
}

uint64_t LogFile::lost_count() const
{
    return m_writer ? m_writer->lost_count() : m_lost_by_writer;
}

// Detaches the old trigger, then attaches the new one; null only detaches. gui_lock answers 0 on
// success, and the unlock is matched to a lock that was really obtained. If the new trigger cannot
// be locked, the log is left without one.
void LogFile::set_trigger(VyrTrigger *trigger)
{
    // A trigger's listener list changes only while its realtime side is out.
    if (m_trigger_listener) {
        VyrTrigger *old = m_trigger_listener->trigger();
        const bool locked = old && old->gui_lock() == 0;
        m_trigger_listener.reset();
        if (locked)
            old->gui_unlock();
    }
    if (!trigger || trigger->gui_lock() != 0)
        return;
    m_trigger_listener = std::make_unique<VyrTriggerListener>(trigger, QStringLiteral("LogToFile"));
    m_trigger_listener->set_callback(&LogFile::trigger_changed, this);
    trigger->gui_unlock();
}

QString LogFile::trigger_name() const
{
    return m_trigger_listener && m_trigger_listener->trigger() ? m_trigger_listener->trigger()->name() : QString();
}

// The trigger's new state is only posted, not carried out here. Changes are ignored while the log
// is inactive, has triggering disabled or has no interface.
void LogFile::trigger_changed(VyrTriggerListener *listener, void *context)
{
    LogFile *log = static_cast<LogFile *>(context);
    if (!log->m_active || !log->m_enable_trigger || !log->m_interface)
        return;
    if (listener->trigger()->state())
        log->post_start();
    else
        log->post_stop();
}

// A write error is named before a limit. When the answer is false, `text` is left as it was.
bool LogFile::stop_reason(std::string &text) const
{
    if (m_write_error) {
        text = "Logging to file stopped due to write error; the disc may be full!\n";
        return true;
    }
    if (m_limit_reached) {
        text = "Logging to file stopped; ";
        text += m_size_mode == LimitMessages ? "max number of messages reached!\n"
                : m_size_mode == LimitBytes  ? "max file size reached!\n"
                                             : "reason unknown!\n";
        return true;
    }
    return false;
}

// --- Format registry ------------------------------------------------------------

LogFileFormat::LogFileFormat(const char *name, const char *short_description, const char *long_description,
                             const char *extension, uint32_t flags, Constructor constructor)
    : m_name(name), m_extension(extension), m_short_description(short_description ? short_description : ""),
      m_long_description(long_description ? long_description : ""), m_flags(flags), m_constructor(constructor)
{
    // Walks the links rather than the formats, so an empty list needs no special case. Appending
    // keeps the order of registration, which decides between formats with the same extension.
    LogFileFormat **link = &g_first_format;
    while (*link)
        link = &(*link)->m_next;
    *link = this;
}

LogFileFormat::~LogFileFormat()
{
    for (LogFileFormat **link = &g_first_format; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

LogFileFormat *LogFileFormat::first()
{
    return g_first_format;
}

// The extension is given without its dot and its case is ignored, unlike the name in find_by_name,
// which must match exactly.
LogFileFormat *LogFileFormat::find_by_extension(const char *extension)
{
    if (!extension)
        return nullptr;
    for (LogFileFormat *format = g_first_format; format; format = format->m_next)
        if (strcasecmp(format->m_extension.c_str(), extension) == 0)
            return format;
    return nullptr;
}

LogFileFormat *LogFileFormat::find_by_name(const char *name)
{
    if (!name)
        return nullptr;
    for (LogFileFormat *format = g_first_format; format; format = format->m_next)
        if (format->m_name == name)
            return format;
    return nullptr;
}

std::unique_ptr<LogFile> LogFileFormat::create(const char *name)
{
    const LogFileFormat *format = find_by_name(name);
    return format ? format->create_log_file(nullptr) : nullptr;
}

std::unique_ptr<LogFile> LogFileFormat::create_from_config(QtbConfigGroup *group)
{
    const QByteArray facility = group->read_string("facility", QString()).toLatin1();
    if (facility.isEmpty())
        return nullptr;
    const LogFileFormat *format = find_by_name(facility.constData());
    return format ? format->create_log_file(group) : nullptr;
}

// The log refers to this format for its name and extension, so the format must outlive it.
// read_options is reached through the log, so a format's own settings are read too.
std::unique_ptr<LogFile> LogFileFormat::create_log_file(QtbConfigGroup *group) const
{
    std::unique_ptr<LogFile> log = m_constructor();
    log->set_format(this);
    if (group)
        log->read_options(group);
    return log;
}

// Judges a file by its first 4096 bytes. The empty string means unreadable, empty or not text.
std::string LogFileFormat::text_log_kind(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return std::string();
    char head[4096];
    const size_t length = fread(head, 1, sizeof head, file);
    fclose(file);
    if (length == 0)
        return std::string();
    // Text: no zero byte and no control character but blanks and line ends.
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative
        // values below 0x20.
        const unsigned char c = static_cast<unsigned char>(head[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return std::string();
    }
    // A candump line: "(seconds.fraction) interface identifier#data".
    const std::string text(head, length);
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string::npos && text[start] == '(') {
        const size_t close = text.find(')', start);
        const size_t line_end =
            size_t(line_ends::find_line_end(text.data() + start, text.data() + text.size()) - text.data());
        const size_t hash = text.find('#', start);
        // In "(1.5) can0 123#11" the first character after the bracket that is neither digit nor
        // dot is the ")" at 4, so the stamp holds; "()" fails. The "#" at 14 lies behind it and
        // before the line end at 17.
        const bool stamp = close != std::string::npos && close > start + 1 &&
            text.find_first_not_of("0123456789.", start + 1) == close;
        if (stamp && hash != std::string::npos && hash > close && hash < line_end)
            return "a candump text log";
    }
    return "a text log";
}

std::string LogFileFormat::text_formats()
{
    std::vector<std::string> names;
    for (const LogFileFormat *format = g_first_format; format; format = format->m_next) {
        if (!(format->m_flags & Readable))
            continue;
        // Whether a format is text is known only to its log object, so one is made for the
        // question and dropped again.
        const std::unique_ptr<LogFile> log = format->m_constructor();
        if (!log->needs_binary_mode())
            names.push_back("'" + format->m_name + "' (." + format->m_extension + ")");
    }
    std::string text;
    // Three names are joined as "A, B and C", two as "A and B"; with none the text stays empty.
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}
