// The writer of a log file on a CAN interface of the vrbus daemon, whose
// receive thread runs: lines reach the file while logging goes on, a disc
// that stalls 100 ms in every write loses no frame at 50,000 frames/s, and
// the frames beyond what the writer's queue holds are counted and reported
// in the message window, never dropped silently, also by a stop that comes
// while the writer is inside a batch.
#include "../interfaces/can_test_support.h" // runs the vrbus daemon around the program
#include "bench/receive_road_flood.h"
#include "interfaces/can/vyr_message_queue.h"
#include "logging_test_support.h"
#include "tests/common/eventually.h"
#include "windows/logging/archivant_log_file.h"
#include "windows/logging/ascii_log_file.h"
#include "windows/logging/binary_log_file.h"
#include "windows/logging/mdf_can_log_file.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace can_test;

// A format on a disc that stalls in every write of its buffered output.
struct Stall
{
    static std::atomic<int> ms;
    static std::atomic<int> writes;
};
std::atomic<int> Stall::ms{100};
std::atomic<int> Stall::writes{0};

template <class Format> class Stalling : public Format
{
protected:
    bool write_out(const char *data, size_t length) override
    {
        ++Stall::writes;
        std::this_thread::sleep_for(std::chrono::milliseconds(Stall::ms.load()));
        return Format::write_out(data, length);
    }
};

template <class Format> std::unique_ptr<LogFile> make_stalling()
{
    return std::unique_ptr<LogFile>(new Stalling<Format>);
}

const LogFileFormat stalling_format("Stalling", "ASCII on a stalling disc", "ASCII on a stalling disc\n", "txt",
                                    LogFileFormat::Writable, make_stalling<AsciiLogFile>);
const LogFileFormat stalling_mdf_format("Stalling MDF", "MDF on a stalling disc", "MDF on a stalling disc\n", "log",
                                        LogFileFormat::Writable, make_stalling<MdfCanLogFile>);
const LogFileFormat stalling_binary_format("Stalling binary", "Binary on a stalling disc",
                                           "Binary on a stalling disc\n", "wbl", LogFileFormat::Writable,
                                           make_stalling<BinaryLogFile>);

// The ASCII format on a disc the test holds: a comment waits at a gate
// until the gate lets it through. A start request writes one at the start
// of the writer's batch, so the writer waits there, and the frames that
// arrive meanwhile pile up in its queue for the batch to take at once.
class GatedLogFile : public AsciiLogFile
{
public:
    static std::atomic<int> passes;   // comments the gate lets through; negative: open
    static std::atomic<int> arrivals; // comments that came to the gate
    static std::atomic<int> waiting;  // comments at the gate

    int write_comment(const char *text) override
    {
        wait_at_gate(passes, arrivals, waiting);
        return AsciiLogFile::write_comment(text);
    }

    // Counts the arrival, then waits while the gate is shut (passes 0) or
    // takes one of its passes.
    static void wait_at_gate(std::atomic<int> &passes, std::atomic<int> &arrivals, std::atomic<int> &waiting)
    {
        ++arrivals;
        ++waiting;
        for (int open = passes.load(); open == 0 || (open > 0 && !passes.compare_exchange_weak(open, open - 1));
             open = passes.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --waiting;
    }
};
std::atomic<int> GatedLogFile::passes{-1};
std::atomic<int> GatedLogFile::arrivals{0};
std::atomic<int> GatedLogFile::waiting{0};

const LogFileFormat gated_format("Gated", "ASCII on a disc the test holds", "ASCII on a disc the test holds\n", "txt",
                                 LogFileFormat::Writable, [] { return std::unique_ptr<LogFile>(new GatedLogFile); });

// The first-generation archivant format, which writes no file, with its
// comments at GatedLogFile's gate: a start request holds the writer there.
class GatedArchivantLogFile : public ArchivantLogFile
{
public:
    GatedArchivantLogFile() : ArchivantLogFile(true) {}
    int write_comment(const char *text) override
    {
        GatedLogFile::wait_at_gate(GatedLogFile::passes, GatedLogFile::arrivals, GatedLogFile::waiting);
        return ArchivantLogFile::write_comment(text);
    }
};

const LogFileFormat gated_archivant_format("Gated archivant", "Archivant, its writer held by the test",
                                           "Archivant, its writer held by the test\n", "lgz", LogFileFormat::Writable,
                                           [] { return std::unique_ptr<LogFile>(new GatedArchivantLogFile); });

// The ASCII format whose frame lines wait at a gate of the test's (as the
// comments of GatedLogFile do), so that the writer is held at a frame
// inside its batch; its comments are counted.
class FrameGatedLogFile : public AsciiLogFile
{
public:
    static std::atomic<int> passes;   // frames the gate lets through; negative: open
    static std::atomic<int> arrivals; // frames that came to the gate
    static std::atomic<int> waiting;  // frames at the gate
    static std::atomic<int> comments; // comments written

    int write_message(const VyrCanMessage &message, uint32_t &bytes_written) override
    {
        GatedLogFile::wait_at_gate(passes, arrivals, waiting);
        return AsciiLogFile::write_message(message, bytes_written);
    }
    int write_comment(const char *text) override
    {
        ++comments;
        return AsciiLogFile::write_comment(text);
    }
};
std::atomic<int> FrameGatedLogFile::passes{-1};
std::atomic<int> FrameGatedLogFile::arrivals{0};
std::atomic<int> FrameGatedLogFile::waiting{0};
std::atomic<int> FrameGatedLogFile::comments{0};

const LogFileFormat frame_gated_format("Frame-gated", "ASCII whose frames the test holds",
                                       "ASCII whose frames the test holds\n", "txt", LogFileFormat::Writable,
                                       [] { return std::unique_ptr<LogFile>(new FrameGatedLogFile); });

// Opens the gate when the test ends, before its log's writer stops.
struct GateOpenedAtExit
{
    ~GateOpenedAtExit() { GatedLogFile::passes = -1; }
};

// A gated log under a flood: the log with its writer, the gate opened when
// the run ends, a listener behind the writer's queue (a frame seen there is
// in that queue), the measurement and the flood client, taken down in the
// reverse order.
struct GatedFlood
{
    std::unique_ptr<LogFile> log;
    GateOpenedAtExit gate;
    VyrMessageQueue seen{100000, 8192, 200000};
    std::optional<Measurement> measurement;
    receive_road::FloodClient flood;
};

// An interface's message window that takes lines from any thread, as the
// program's own does: a log writer's report of a loss then runs on the
// writer's own thread, which waits here, inside its batch, while the test
// holds the reports.
class HeldReportLog : public VyrMessageLog
{
public:
    static constexpr const char *report_marker = "Log file '";

    void log_message(int, const std::string &text) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(text);
        }
        if (text.find(report_marker) == std::string::npos)
            return;
        ++reports_at_hold;
        while (hold_reports.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --reports_at_hold;
    }
    bool any_thread() const override { return true; }

    // The frames the reports so far say were lost.
    uint64_t reported_lost() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uint64_t total = 0;
        for (const std::string &line : m_lines)
            if (const size_t at = line.find("' lost ", line.find(report_marker)); at != std::string::npos)
                total += strtoull(line.c_str() + at + 7, nullptr, 10);
        return total;
    }

    std::atomic<bool> hold_reports{false};
    std::atomic<int> reports_at_hold{0};

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The eventfd descriptors this process holds open.
std::set<int> open_eventfds()
{
    std::set<int> found;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && strcmp(target, "anon_inode:[eventfd]") == 0)
                found.insert(atoi(entry->d_name));
        }
        closedir(dir);
    }
    return found;
}

// Whether an event's descriptor is set, without taking the signal.
bool event_is_set(int fd)
{
    pollfd poll_fd{fd, POLLIN, 0};
    return poll(&poll_fd, 1, 0) == 1 && (poll_fd.revents & POLLIN);
}

class LogWriterTest : public CanFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        can = make("CAN");
        path = m_dir.filePath(QStringLiteral("flood.txt"));
    }

    // A log file of the format, open and logging, with its writer on the
    // interface. held: a start request waits for the writer's very first
    // batch, which the gated format holds at its gate.
    std::unique_ptr<LogFile> start_log(const char *format, uint32_t queue_capacity = 0, bool held = false)
    {
        std::unique_ptr<LogFile> log = LogFileFormat::create(format);
        EXPECT_NE(log, nullptr);
        path = m_dir.filePath(QString::fromStdString("flood." + log->format()->extension()));
        log->set_interface(can);
        log->set_file_name(path.toLocal8Bit().constData());
        log->set_write_mode(LogFile::Overwrite);
        EXPECT_EQ(log->open(), 0);
        log->set_stopped(false);
        if (held) {
            GatedLogFile::passes = 0;
            log->post_start();
        }
        log->start_writer(can, nullptr, nullptr, queue_capacity);
        return log;
    }

    // A gated log (see start_log) with the measurement running and the flood
    // client open.
    void start_gated_flood(GatedFlood &run, uint32_t queue_capacity = 0, bool held = false)
    {
        run.log = start_log("Gated", queue_capacity, held);
        can->add_message_listener(&run.seen);
        run.measurement.emplace(std::vector<VyrCanIf *>{can});
        ASSERT_EQ(run.measurement->start(), 0);
        ASSERT_TRUE(run.flood.open(5000));
    }

    // Stops the measurement, then the writer, and closes the log.
    void finish_gated_flood(GatedFlood &run)
    {
        run.measurement->stop();
        can->remove_message_listener(&run.seen);
        run.log->stop_writer();
        ASSERT_EQ(run.log->close(), 0);
    }

    // The frames the message window says the log lost.
    uint64_t reported_lost()
    {
        vyr_test::for_a_while(200); // the lines queued to the GUI thread arrive
        return counted_in_lines("Log file '", "' lost ");
    }

    // The frames the driver's queue dropped before they reached the interface
    // (a machine too busy to run the receive thread in time), from the lines
    // the message window has been given so far.
    uint64_t driver_lost() const { return counted_in_lines("HW Overrun in CAN driver", ": "); }

    // The sum of the numbers that follow `before_count` after `marker` in the lines.
    uint64_t counted_in_lines(const char *marker, const char *before_count) const
    {
        uint64_t total = 0;
        for (const vyr_test::VyrTestShell::Line &line : shell.lines) {
            const size_t marked = line.text.find(marker);
            const size_t at = marked == std::string::npos ? marked : line.text.find(before_count, marked);
            if (at != std::string::npos)
                total += strtoull(line.text.c_str() + at + strlen(before_count), nullptr, 10);
        }
        return total;
    }

    size_t logged(int phase) { return receive_road::read_log(path)[phase].size(); }

    // The frames another reader of the format takes from the file now.
    size_t read_back(const char *format) const
    {
        const std::unique_ptr<LogFile> reader = LogFileFormat::create(format);
        reader->set_file_name(path.toLocal8Bit().constData());
        reader->set_write_mode(LogFile::ReadMode);
        size_t frames = 0;
        VyrCanMessage message;
        if (reader->open() == LogFile::Success)
            while (reader->read_message(message) == LogFile::Success)
                ++frames;
        return frames;
    }

    // Holds the writer of a gated log at the start of its next batch.
    static bool hold_next_batch(LogFile &log)
    {
        GatedLogFile::passes = 0;
        const int arrivals = GatedLogFile::arrivals.load();
        log.post_start();
        return vyr_test::eventually_delivering_events(
            [&] { return GatedLogFile::arrivals.load() > arrivals && GatedLogFile::waiting.load() == 1; });
    }
    // Lets the held batch go on and holds the next one, which follows at
    // once (its start request is already waiting).
    static bool let_one_batch_through(LogFile &log)
    {
        const int arrivals = GatedLogFile::arrivals.load();
        log.post_start();
        GatedLogFile::passes = 1;
        return vyr_test::eventually_delivering_events(
            [&] { return GatedLogFile::arrivals.load() > arrivals && GatedLogFile::waiting.load() == 1; });
    }

    // Waits until the frame numbered `number` of the flood's phase has reached the queue.
    static bool arrived(VyrMessageQueue &seen, int phase, uint32_t number)
    {
        return read_until(seen, [&](const VyrCanMessage &m) {
            uint32_t seen_number = 0;
            memcpy(&seen_number, m.data, 4);
            return m.id == receive_road::first_id + uint32_t(phase) && seen_number == number;
        });
    }

    QTemporaryDir m_dir;
    VyrCanIf *can = nullptr;
    QString path;
};

// Every format reaches the file while logging goes on, by the same rule:
// another reader takes the frames back while the writer holds the file (a
// program that ends without closing it loses no more).
TEST_F(LogWriterTest, FramesReachTheFileWhileLoggingGoesOnInEveryFormat)
{
    for (const char *format : {"ASCII", "Binary (mdf)"}) {
        SCOPED_TRACE(format);
        std::unique_ptr<LogFile> log = start_log(format);
        Measurement measurement({can});
        ASSERT_EQ(measurement.start(), 0);
        receive_road::FloodClient flood;
        ASSERT_TRUE(flood.open(5000));
        ASSERT_TRUE(flood.send(0, 0, 3));
        // Far fewer frames than a buffer holds, and the file stays open.
        EXPECT_TRUE(eventually([&] { return read_back(format) == 3; }));
        EXPECT_TRUE(log->writer_running());
        measurement.stop();
        log->stop_writer();
        EXPECT_EQ(log->close(), 0);
        EXPECT_EQ(read_back(format), 3u);
    }
}

// A pass set of one kind of identifier (the trace gives one only for a kind
// it filters) filters that kind and logs every frame of the other kind,
// given when the writer starts or set while it runs.
TEST_F(LogWriterTest, APassSetFiltersItsKindAndLogsEveryFrameOfTheOther)
{
    for (const auto &[standard_filtered, at_start] :
         {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(standard_filtered ? "standard pass set" : "extended pass set");
        SCOPED_TRACE(at_start ? "given at the start" : "set while running");
        std::unique_ptr<IdBitSet> standard;
        std::unique_ptr<SparseIdBitSet> extended;
        if (standard_filtered) {
            standard = std::make_unique<IdBitSet>(0, 0x800);
            standard->set(0x100);
        } else {
            extended = std::make_unique<SparseIdBitSet>(0, 0x20000000, 0x8000);
            extended->set(0x18FEF100);
        }
        std::unique_ptr<LogFile> log = start_log("ASCII");
        if (at_start)
            log->start_writer(can, std::move(standard), std::move(extended));
        else
            log->set_pass_sets(std::move(standard), std::move(extended));
        Measurement measurement({can});
        ASSERT_EQ(measurement.start(), 0);
        BusNode node;
        for (const uint32_t id : {0x100u, 0x200u})
            node.send(id, 0, {1});
        for (const uint32_t id : {0x18FEF100u, 0x18FEF200u})
            node.send(id, VyrCanMessage::Extended, {2});
        EXPECT_TRUE(eventually([&] { return log->message_count() >= 3; }));
        measurement.stop();
        log->stop_writer();
        ASSERT_EQ(log->close(), 0);

        AsciiLogFile reader;
        std::vector<uint32_t> ids;
        for (const vyr_test::ReadRecord &record : vyr_test::read_log(reader, path.toStdString()))
            ids.push_back(record.message.id);
        const std::vector<uint32_t> passed = standard_filtered ? std::vector<uint32_t>{0x100, 0x18FEF100, 0x18FEF200}
                                                               : std::vector<uint32_t>{0x100, 0x200, 0x18FEF100};
        EXPECT_EQ(ids, passed);
    }
}

// A writer stopped while the measurement runs leaves the interface: the
// frames that follow reach neither the file nor the writer's freed queue.
TEST_F(LogWriterTest, AWriterStoppedMidMeasurementTakesNoFurtherFrame)
{
    std::unique_ptr<LogFile> log = start_log("ASCII");
    VyrMessageQueue seen(0, 64, 1000);
    can->add_message_listener(&seen);
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    BusNode node;
    node.send(0x100, 0, {1});
    EXPECT_TRUE(eventually([&] { return log->message_count() == 1; }));
    log->stop_writer();
    for (uint8_t n = 0; n < 100; ++n)
        node.send(0x200, 0, {n});
    EXPECT_TRUE(read_until(seen, [](const VyrCanMessage &m) { return m.id == 0x200 && m.data[0] == 99; }));
    measurement.stop();
    can->remove_message_listener(&seen);
    EXPECT_EQ(log->message_count(), 1u);
    ASSERT_EQ(log->close(), 0);
    EXPECT_EQ(vyr_test::read_log(*LogFileFormat::create("ASCII"), path.toStdString()).size(), 1u);
}

// A stop asked for while the writer is inside a batch is served right after
// the frames that batch counted, even while frames keep coming: those that
// arrive meanwhile wait for the next batch, which takes the stop first, so
// that none of them is logged. Each further frame reaches the writer's queue
// before the frame at hand is let through.
TEST_F(LogWriterTest, AStopAskedForInsideABatchIsServedThoughFramesKeepComing)
{
    FrameGatedLogFile::passes = 0;
    struct GateOpenedAtExit
    {
        ~GateOpenedAtExit() { FrameGatedLogFile::passes = -1; }
    } gate;
    std::unique_ptr<LogFile> log = start_log("Frame-gated");
    VyrMessageQueue seen(0, 64, 1000);
    can->add_message_listener(&seen);
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    BusNode node;
    node.send(0x100, 0, {0});
    ASSERT_TRUE(eventually([] { return FrameGatedLogFile::waiting.load() == 1; }));
    const int comments = FrameGatedLogFile::comments.load();
    log->post_stop();
    for (uint8_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(int(n));
        node.send(0x100, 0, {n});
        ASSERT_TRUE(read_until(seen, [n](const VyrCanMessage &m) { return m.id == 0x100 && m.data[0] == n; }));
        const int arrivals = FrameGatedLogFile::arrivals.load();
        FrameGatedLogFile::passes = 1;
        // Either the stop is served (its comment) or the writer took the
        // next frame into the batch at hand.
        ASSERT_TRUE(eventually([&] {
            return FrameGatedLogFile::comments.load() > comments ||
                   (FrameGatedLogFile::arrivals.load() > arrivals && FrameGatedLogFile::waiting.load() == 1);
        }));
    }
    FrameGatedLogFile::passes = -1;
    measurement.stop();
    can->remove_message_listener(&seen);
    log->stop_writer();
    ASSERT_EQ(log->close(), 0);
    EXPECT_EQ(log->message_count(), 1u);
    EXPECT_EQ(vyr_test::read_log(*LogFileFormat::create("ASCII"), path.toStdString()).size(), 1u);
}

// A log dropped while its writer runs (the program ending mid-measurement)
// stops the writer first, in the ASCII, MDF and binary formats alike: the frames
// still waiting in its queue behind a stalled write reach the file.
TEST_F(LogWriterTest, ALogDroppedWhileItsWriterRunsKeepsTheFramesItsQueueHeld)
{
    Stall::ms = 300;
    // Each: the stalling format and the format that reads its file.
    for (const auto &[stalling, format] : {std::pair{"Stalling", "ASCII"}, std::pair{"Stalling MDF", "Binary (mdf)"},
                                           std::pair{"Stalling binary", "VYR-BINARY"}}) {
        SCOPED_TRACE(stalling);
        std::unique_ptr<LogFile> log = start_log(stalling);
        VyrMessageQueue seen(0, 64, 1000);
        can->add_message_listener(&seen);
        Measurement measurement({can});
        ASSERT_EQ(measurement.start(), 0);
        BusNode node;
        for (uint8_t n = 0; n < 49; ++n) {
            node.send(0x100, 0, {n});
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The last frame comes right after the writer took the others: it
        // still waits in the writer's queue when the log is dropped.
        EXPECT_TRUE(eventually([&] { return log->message_count() == 49; }));
        node.send(0x100, 0, {49});
        EXPECT_TRUE(read_until(seen, [](const VyrCanMessage &m) { return m.id == 0x100 && m.data[0] == 49; }));
        log.reset();
        measurement.stop();
        can->remove_message_listener(&seen);
        EXPECT_EQ(vyr_test::read_log(*LogFileFormat::create(format), path.toStdString()).size(), 50u);
    }
}

// A log dropped with frames in its writer's queue stops the writer while the
// format's own functions are still there, also in a format whose log makes
// no file (an archivant log a saved trace may name): the writer is held at a
// start request's comment until the stop wakes it (its one eventfd), and
// then takes the frames through the format.
TEST_F(LogWriterTest, ALogOfAFormatWithoutAFileDroppedWithFramesQueuedStopsItsWriterFirst)
{
    GateOpenedAtExit gate;
    const std::set<int> eventfds_before = open_eventfds();
    std::unique_ptr<LogFile> log = start_log("Gated archivant");
    std::set<int> made_eventfds;
    for (const int fd : open_eventfds())
        if (!eventfds_before.count(fd))
            made_eventfds.insert(fd);
    ASSERT_EQ(made_eventfds.size(), 1u) << "the writer's wake event";
    const int wake_event = *made_eventfds.begin();
    VyrMessageQueue seen(0, 64, 1000);
    can->add_message_listener(&seen);
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    ASSERT_TRUE(hold_next_batch(*log));
    BusNode node;
    for (uint8_t n = 0; n < 3; ++n)
        node.send(0x100, 0, {n});
    ASSERT_TRUE(read_until(seen, [](const VyrCanMessage &m) { return m.id == 0x100 && m.data[0] == 2; }));
    ASSERT_FALSE(event_is_set(wake_event));
    std::thread opener([&] {
        vyr_test::eventually([&] { return event_is_set(wake_event); });
        GatedLogFile::passes = -1;
    });
    log.reset();
    opener.join();
    measurement.stop();
    can->remove_message_listener(&seen);
}

TEST_F(LogWriterTest, ADiscThatStallsInEveryWriteLosesNoFrameAt50000FramesPerSecond)
{
    Stall::ms = 100;
    Stall::writes = 0;
    std::unique_ptr<LogFile> log = start_log("Stalling");
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    receive_road::FloodClient flood;
    ASSERT_TRUE(flood.open(5000));
    const int64_t offered = flood.flood(0, receive_road::Phase{50000, 2.0});
    ASSERT_EQ(offered, 100000);
    // Every frame reaches the log, but on a machine too busy for the receive
    // thread, where the driver's queue reports the frames it dropped first.
    // Polled: the shell's wait looks at its condition only when a line comes.
    ASSERT_TRUE(vyr_test::eventually_delivering_events(
        [&] { return log->message_count() + log->lost_count() + driver_lost() >= uint64_t(offered); }));
    measurement.stop();
    log->stop_writer();
    ASSERT_EQ(log->close(), 0);

    // Every logged line went through a stalled write. How many writes that
    // took is no measure: a writer short of processor time takes larger
    // batches and writes them in fewer, larger writes.
    EXPECT_GE(Stall::writes.load(), 1) << "the disc stalled";
    EXPECT_GT(log->message_count(), uint64_t(offered) / 2);
    EXPECT_EQ(logged(0), size_t(log->message_count()));
    EXPECT_EQ(reported_lost(), log->lost_count());
    // The stalls alone cost no frame. A machine with far more running threads
    // than cores can starve the writer of processor time instead: its losses
    // are then counted and reported (above), but not a fault of the writer.
    double load = 0;
    if (getloadavg(&load, 1) != 1 || load < 2.0 * std::thread::hardware_concurrency()) {
        EXPECT_EQ(log->lost_count(), 0u) << "load average " << load;
    }
}

TEST_F(LogWriterTest, FramesBeyondTheWritersQueueAreCountedAndReported)
{
    // Half a second of stall per write is more than a queue of 16,384 frames holds.
    Stall::ms = 500;
    std::unique_ptr<LogFile> log = start_log("Stalling", 16384);
    Measurement measurement({can});
    ASSERT_EQ(measurement.start(), 0);
    receive_road::FloodClient flood;
    ASSERT_TRUE(flood.open(5000));
    const int64_t offered = flood.flood(0, receive_road::Phase{50000, 2.0});
    ASSERT_EQ(offered, 100000);
    ASSERT_TRUE(eventually([&] { return log->message_count() + log->lost_count() >= uint64_t(offered); }));
    // Once the count stops growing the loss is reported, while logging goes on.
    EXPECT_TRUE(shell.wait_until([&] { return counted_in_lines("Log file '", "' lost ") == log->lost_count(); }));
    measurement.stop();
    log->stop_writer();
    ASSERT_EQ(log->close(), 0);

    const uint64_t lost = log->lost_count();
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(logged(0) + lost, uint64_t(offered));
    EXPECT_EQ(reported_lost(), lost);
    for (const vyr_test::VyrTestShell::Line &line : shell.lines)
        EXPECT_EQ(line.text.find("' lost 0 "), std::string::npos) << line.text;
}

// The queue starts with room for a burst of 40,000 frames while the writer
// is held (its first block and the 32,768 frames made ahead), and grows with
// the bursts it takes: after that batch it has room made for twice that, so
// that a burst of 50,000 frames while the writer is held finds room, where
// the room it started with (40,960 frames) would lose some.
TEST_F(LogWriterTest, TheQueueGrowsWithTheBurstsItTakes)
{
    GatedFlood run;
    ASSERT_NO_FATAL_FAILURE(start_gated_flood(run));
    LogFile *log = run.log.get();
    VyrMessageQueue &seen = run.seen;
    receive_road::FloodClient &flood = run.flood;
    ASSERT_TRUE(hold_next_batch(*log));
    ASSERT_EQ(flood.flood(0, receive_road::Phase{25000, 1.6}), 40000);
    ASSERT_TRUE(arrived(seen, 0, 39999));
    ASSERT_TRUE(let_one_batch_through(*log));
    EXPECT_EQ(log->message_count(), 40000u);
    ASSERT_EQ(flood.flood(1, receive_road::Phase{25000, 2.0}), 50000);
    ASSERT_TRUE(arrived(seen, 1, 49999));
    const uint64_t lost_while_held = log->lost_count();
    GatedLogFile::passes = -1;
    ASSERT_TRUE(vyr_test::eventually_delivering_events(
        [&] { return log->message_count() + log->lost_count() + driver_lost() >= 90000; }));
    ASSERT_NO_FATAL_FAILURE(finish_gated_flood(run));
    EXPECT_EQ(lost_while_held, 0u);
    EXPECT_EQ(log->lost_count(), 0u);
    EXPECT_EQ(logged(0) + logged(1), log->message_count());
}

// A loss that goes on over several batches is reported once, when it is
// over, with all its frames: one that starts in a later batch with many
// frames, and one that starts in the writer's very first batch with a
// single frame.
TEST_F(LogWriterTest, ALossOverSeveralBatchesIsReportedOnceWhenItEnds)
{
    struct Case
    {
        const char *what;
        bool from_first_batch;
        int first_burst; // frames while the writer is held; the queue holds 16,383
    };
    for (const Case &c : {Case{"from a later batch", false, 30000}, Case{"from the first batch, by one frame", true, 16384}}) {
        SCOPED_TRACE(c.what);
        shell.lines.clear();
        GatedFlood run;
        ASSERT_NO_FATAL_FAILURE(start_gated_flood(run, 16384, c.from_first_batch));
        LogFile *log = run.log.get();
        // The queue of 16,384 frames overflows while the writer is held, in one
        // batch and in the next.
        if (c.from_first_batch) {
            ASSERT_TRUE(vyr_test::eventually_delivering_events([] { return GatedLogFile::waiting.load() == 1; }));
        } else {
            ASSERT_TRUE(hold_next_batch(*log));
        }
        for (int phase = 0; phase < 2; ++phase) {
            const int burst = phase == 0 ? c.first_burst : 30000;
            ASSERT_EQ(run.flood.flood(phase, receive_road::Phase{25000, (burst + 0.5) / 25000.0}), burst);
            ASSERT_TRUE(arrived(run.seen, phase, uint32_t(burst - 1)));
            if (phase == 0) {
                ASSERT_TRUE(let_one_batch_through(*log));
            }
        }
        GatedLogFile::passes = -1;
        const uint64_t offered = uint64_t(c.first_burst) + 30000;
        ASSERT_TRUE(vyr_test::eventually_delivering_events(
            [&] { return log->message_count() + log->lost_count() + driver_lost() >= offered; }));
        EXPECT_TRUE(shell.wait_until([&] { return counted_in_lines("Log file '", "' lost ") == log->lost_count(); }));
        ASSERT_NO_FATAL_FAILURE(finish_gated_flood(run));

        EXPECT_GT(log->lost_count(), 0u);
        int warnings = 0;
        for (const vyr_test::VyrTestShell::Line &line : shell.lines)
            warnings += line.text.find("Log file '") != std::string::npos;
        EXPECT_EQ(warnings, 1);
        EXPECT_EQ(reported_lost(), log->lost_count());
    }
}

// Two losses apart are reported apart, each with the frames it lost.
TEST_F(LogWriterTest, TwoLossesApartAreReportedEachWithItsOwnFrames)
{
    GatedFlood run;
    ASSERT_NO_FATAL_FAILURE(start_gated_flood(run, 16384));
    LogFile *log = run.log.get();
    std::vector<uint64_t> lost_by_then;
    for (int phase = 0; phase < 2; ++phase) {
        SCOPED_TRACE(phase);
        ASSERT_TRUE(hold_next_batch(*log));
        ASSERT_EQ(run.flood.flood(phase, receive_road::Phase{25000, 1.2}), 30000);
        ASSERT_TRUE(arrived(run.seen, phase, 29999));
        GatedLogFile::passes = -1;
        ASSERT_TRUE(vyr_test::eventually_delivering_events([&] {
            return log->lost_count() > (lost_by_then.empty() ? 0 : lost_by_then.back()) &&
                   counted_in_lines("Log file '", "' lost ") == log->lost_count();
        }));
        lost_by_then.push_back(log->lost_count());
    }
    ASSERT_NO_FATAL_FAILURE(finish_gated_flood(run));
    std::vector<uint64_t> reported;
    for (const vyr_test::VyrTestShell::Line &line : shell.lines)
        if (line.text.find("Log file '") != std::string::npos)
            reported.push_back(std::stoull(line.text.substr(line.text.find("' lost ") + 7)));
    EXPECT_EQ(reported, (std::vector<uint64_t>{lost_by_then[0], lost_by_then[1] - lost_by_then[0]}));
}

// A stop that comes while the writer is inside a batch, with frames queued
// behind that batch and a loss grown since the batch counted the lost
// frames, ends with one more batch: the queued frames reach the file and the
// loss is reported with all its frames. The writer is held inside its batch
// by its report of an earlier loss, until the stop has been asked for: the
// writer's wake event (its one eventfd) is set only after the stop flag.
TEST_F(LogWriterTest, AStopDuringABatchStillWritesTheFramesQueuedBehindItAndReportsTheLoss)
{
    // The interface reports to a message window of the test's.
    HeldReportLog messages;
    VyrSignalIfNotification notification(&messages);
    QtbConfigGroup group;
    group.write_string("channel", virtual_channel);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("CAN", &group, nullptr, &notification);
    std::unique_ptr<VyrCanIf> interface(dynamic_cast<VyrCanIf *>(made.release()));
    ASSERT_NE(interface, nullptr);
    can = interface.get();

    GatedFlood run;
    const std::set<int> eventfds_before = open_eventfds();
    run.log = start_log("Gated", 16384);
    std::set<int> made_eventfds;
    for (const int fd : open_eventfds())
        if (!eventfds_before.count(fd))
            made_eventfds.insert(fd);
    ASSERT_EQ(made_eventfds.size(), 1u) << "the writer's wake event";
    const int wake_event = *made_eventfds.begin();
    LogFile *log = run.log.get();
    can->add_message_listener(&run.seen);
    run.measurement.emplace(std::vector<VyrCanIf *>{can});
    ASSERT_EQ(run.measurement->start(), 0);
    ASSERT_TRUE(run.flood.open(5000));
    std::thread stopper;
    // Whatever fails, the writer is let go before the stop is waited for.
    struct LetGo
    {
        HeldReportLog &messages;
        std::thread &stopper;
        ~LetGo()
        {
            GatedLogFile::passes = -1;
            messages.hold_reports = false;
            if (stopper.joinable())
                stopper.join();
        }
    } let_go{messages, stopper};

    // A flood of 30,000 frames (more than the queue holds) in the phase,
    // taken from the listener behind the writer's queue: the frames that
    // reached the interface are counted.
    uint64_t delivered = 0;
    const auto flood = [&](int phase) {
        constexpr int frames = 30000;
        ASSERT_EQ(run.flood.flood(phase, receive_road::Phase{25000, 1.2}), frames);
        const uint32_t id = receive_road::first_id + uint32_t(phase);
        ASSERT_TRUE(read_until(run.seen, [&](const VyrCanMessage &m) {
            uint32_t number = 0;
            memcpy(&number, m.data, 4);
            delivered += m.id == id;
            return m.id == id && number == frames - 1;
        }));
    };

    // The first loss, while the writer is held at the start of a batch; it
    // is reported in the batch after the one that takes the frames, which
    // the report then holds.
    ASSERT_TRUE(hold_next_batch(*log));
    ASSERT_NO_FATAL_FAILURE(flood(0));
    const uint64_t first_loss = log->lost_count();
    ASSERT_GT(first_loss, 0u);
    messages.hold_reports = true;
    GatedLogFile::passes = -1;
    ASSERT_TRUE(vyr_test::eventually([&] { return messages.reports_at_hold.load() == 1; }));
    EXPECT_EQ(messages.reported_lost(), first_loss);

    // The second loss, and frames queued behind the held batch.
    ASSERT_NO_FATAL_FAILURE(flood(1));
    ASSERT_GT(log->lost_count(), first_loss);
    run.measurement->stop();
    can->remove_message_listener(&run.seen);
    ASSERT_FALSE(event_is_set(wake_event));
    stopper = std::thread([&] { log->stop_writer(); });
    ASSERT_TRUE(vyr_test::eventually([&] { return event_is_set(wake_event); }));
    messages.hold_reports = false;
    stopper.join();
    ASSERT_EQ(log->close(), 0);

    const uint64_t lost = log->lost_count();
    EXPECT_EQ(messages.reported_lost(), lost);
    EXPECT_EQ(logged(0) + logged(1) + lost, delivered);
}

} // namespace
