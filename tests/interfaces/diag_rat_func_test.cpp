// Rational functions (COMPU_METHOD RAT_FUNC) on the real XCP slave, against
// a coder of the test's own that reads ASAP2's definition literally:
// INT = (a*PHYS^2 + b*PHYS + c) / (d*PHYS^2 + e*PHYS + f). Where the function
// rises or falls all the way between the limits, a raw value shows the
// physical value that solves it there and a written physical value goes in
// as the raw value the function gives; elsewhere the conversion is said to
// be not applied and raw values are held to the raw values the limits stand
// for. A second master reads the bytes back.
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "tests/common/eventually.h"
#include "tests/interfaces/diag_slave_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The U16 object of the rows, little-endian as the slave is.
constexpr uint32_t rat_func_address = 0x80010004;

class RatFuncValue : public VyrSignalListener
{
public:
    ~RatFuncValue() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_value = value.type == SignalValue::Int ? double(value.int_value) : value.double_value;
        m_seen = true;
    }
    std::optional<double> value() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_seen ? std::optional<double>(m_value) : std::nullopt;
    }

private:
    mutable std::mutex m_lock;
    double m_value = 0;
    bool m_seen = false;
};

// Polls the condition; the listener's values do not wake the shell's loop.
// The bound is only there to end a stalled run: a busy machine may hold the
// interface's thread and the slave back for seconds.
bool rat_func_comes_true(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The test's coder: the function sampled over the limits decides whether
// it can be inverted there, bisection solves it, and a write is held as
// ASAP2 has it (limits first, then the raw type).
struct RatFuncCoder
{
    double k[6];
    double lower, upper;
    static constexpr int samples = 20000;

    double internal(double x) const { return (k[0] * x * x + k[1] * x + k[2]) / (k[3] * x * x + k[4] * x + k[5]); }
    double sample(int i) const { return lower + (upper - lower) * i / samples; }
    bool has_pole() const
    {
        for (int i = 0; i <= samples; ++i) {
            const double x = sample(i), next = sample(std::min(i + 1, samples));
            const double d0 = k[3] * x * x + k[4] * x + k[5], d1 = k[3] * next * next + k[4] * next + k[5];
            if (d0 == 0.0 || (d0 < 0) != (d1 < 0))
                return true;
        }
        return false;
    }
    bool monotonic() const
    {
        if (has_pole())
            return false;
        const bool rising = internal(upper) > internal(lower);
        for (int i = 0; i < samples; ++i)
            if ((internal(sample(i + 1)) > internal(sample(i))) != rising)
                return false;
        return true;
    }
    // The raw values the limits stand for: the lowest and highest sampled
    // (a turn lies on a sample in the rows); none across a pole.
    bool raw_range(double &lowest, double &highest) const
    {
        if (has_pole())
            return false;
        lowest = highest = internal(lower);
        for (int i = 1; i <= samples; ++i) {
            lowest = std::min(lowest, internal(sample(i)));
            highest = std::max(highest, internal(sample(i)));
        }
        return true;
    }
    // Across poles: the lowest and highest sampled of each branch (the
    // samples on either side of a pole run far past every U16 value).
    std::vector<std::pair<double, double>> branches() const
    {
        std::vector<std::pair<double, double>> ranges;
        double previous_denominator = 0;
        for (int i = 0; i <= samples; ++i) {
            const double x = sample(i), denominator = k[3] * x * x + k[4] * x + k[5];
            if (denominator == 0.0)
                continue;
            if (ranges.empty() || (denominator < 0) != (previous_denominator < 0))
                ranges.emplace_back(internal(x), internal(x));
            ranges.back().first = std::min(ranges.back().first, internal(x));
            ranges.back().second = std::max(ranges.back().second, internal(x));
            previous_denominator = denominator;
        }
        return ranges;
    }
    double shown(double raw) const
    {
        if (!monotonic())
            return raw;
        // A raw value the function gives for no physical value shows raw.
        if (raw < std::min(internal(lower), internal(upper)) - 1e-6 ||
            raw > std::max(internal(lower), internal(upper)) + 1e-6)
            return raw;
        const bool rising = internal(upper) > internal(lower);
        double low = lower, high = upper;
        for (int i = 0; i < 200; ++i) {
            const double middle = (low + high) / 2;
            ((internal(middle) < raw) == rising ? low : high) = middle;
        }
        return (low + high) / 2;
    }
    // The raw U16 a typed physical value is written as.
    double written(double typed) const
    {
        double raw_low = 0, raw_high = 65535;
        double raw;
        if (monotonic()) {
            raw = std::round(internal(std::clamp(typed, lower, upper)));
            raw_range(raw_low, raw_high);
            raw_low = std::ceil(raw_low - 1e-6);
            raw_high = std::floor(raw_high + 1e-6);
        } else {
            if (raw_range(raw_low, raw_high))
                typed = std::clamp(typed, raw_low, raw_high);
            raw = std::trunc(typed);
            // Between two branches: the nearest end of one.
            if (has_pole()) {
                double nearest = raw, distance = INFINITY;
                for (const auto &[low, high] : branches()) {
                    const double from = std::ceil(low), to = std::floor(high);
                    if (raw >= from && raw <= to) {
                        distance = 0;
                        break;
                    }
                    const double end = raw < from ? from : to;
                    if (std::fabs(end - raw) < distance)
                        nearest = end, distance = std::fabs(end - raw);
                }
                raw = distance == 0 ? raw : nearest;
            }
            raw_low = 0, raw_high = 65535;
        }
        return std::clamp(std::clamp(raw, raw_low, raw_high), 0.0, 65535.0);
    }
};

struct RatFuncRow
{
    const char *what;
    RatFuncCoder coder;
    uint16_t raw_before;
    double typed;
    const char *warning; // the write's warning, or null
    const char *read_word = nullptr; // the warning of the value read before, or null
};

TEST(DiagRatFunc, AppliedWhereMonotonicBetweenTheLimitsElseRawHeldToWhatTheLimitsStandFor)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    std::string why;
    if (!ecu.start_slave(why))
        GTEST_SKIP() << why;
    constexpr const char *limits = "lies outside its limits: sent as";
    constexpr const char *type_range = "is beyond its raw range: sent as";
    const RatFuncRow rows[] = {
        {"linear", {{0, 2, 10, 0, 0, 1}, 0, 100}, 30, 12.3, nullptr},
        {"linear, past its limit", {{0, 2, 10, 0, 0, 1}, 0, 100}, 30, 200, limits},
        // The report's: 49 showed raw, and + wrote 10 (and 500 too).
        {"INT = PHYS^2 within 0..10", {{1, 0, 0, 0, 0, 1}, 0, 10}, 49, 5, nullptr},
        {"INT = PHYS^2, to the nearest raw value", {{1, 0, 0, 0, 0, 1}, 0, 10}, 49, 3.3, nullptr},
        {"INT = PHYS^2, past its limit", {{1, 0, 0, 0, 0, 1}, 0, 10}, 49, 500, limits},
        // The nearest raw value lies past a limit's: the one inside is taken.
        {"INT = PHYS^2, rounded past its upper limit", {{1, 0, 0, 0, 0, 1}, 0, 10.52}, 49, 10.52, nullptr},
        {"INT = PHYS^2, rounded past its lower limit", {{1, 0, 0, 0, 0, 1}, 0.7, 10}, 49, 0.7, nullptr},
        {"falling: INT = 1000 - PHYS^2", {{-1, 0, 1000, 0, 0, 1}, 0, 30}, 100, 10, nullptr},
        {"falling, past its limit", {{-1, 0, 1000, 0, 0, 1}, 0, 30}, 100, 31, limits},
        {"first degree over first: INT = 1000 / (PHYS + 1)", {{0, 0, 1000, 0, 1, 1}, 0, 100}, 100, 4, nullptr},
        {"second degree over first, past its turn", {{1, 0, 1, 0, 1, 2}, 1, 100}, 20, 50, nullptr},
        // Not applied: the value stays raw, held to raw 0..100.
        {"INT = PHYS^2 turning within -10..10", {{1, 0, 0, 0, 0, 1}, -10, 10}, 49, 500, limits},
        {"turning, below", {{1, 0, 0, 0, 0, 1}, -10, 10}, 49, -3, limits},
        {"turning, inside", {{1, 0, 0, 0, 0, 1}, -10, 10}, 49, 64, nullptr},
        // INT = 500 (PHYS + 1)^2 / (PHYS^2 + 1) turns at -1 (raw 0) and 1 (raw
        // 1000); its limits stand for raw 200 and 692.3: both turns bound it.
        {"turning twice, inside past the limits' raw values", {{500, 1000, 500, 1, 0, 1}, -3, 5}, 49, 100, nullptr},
        {"turning twice, above", {{500, 1000, 500, 1, 0, 1}, -3, 5}, 49, 2000, limits},
        // Not applied, and a pole parts the raw values: INT = 1000 / PHYS
        // gives raw -100 and below for -10..0, 100 and up for 0..10. The
        // type holds a value of a branch; one between them (raw 50, PHYS
        // 20) is held to the nearer branch.
        {"a pole within the limits", {{0, 0, 1000, 0, 1, 0}, -10, 10}, 49, 70000, type_range},
        {"a pole within the limits, between its branches", {{0, 0, 1000, 0, 1, 0}, -10, 10}, 120, 50, limits},
        // INT = 100 - PHYS^2 gives raw 0 to 100 over 0..10: raw 200 stands
        // for no physical value and shows raw, with a word.
        {"a raw value the function never gives", {{-1, 0, 100, 0, 0, 1}, 0, 10}, 200, 5, nullptr,
         "Raw value 200 of signal 'x' stands for no physical value: shown raw"},
    };
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    const QString slave_a2l = QString::fromUtf8(slave_file.readAll());
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("rat_func.a2l");
    for (const RatFuncRow &row : rows) {
        SCOPED_TRACE(row.what);
        const RatFuncCoder &coder = row.coder;
        QString a2l = slave_a2l;
        a2l.replace("/end MODULE",
                    QStringLiteral("/begin COMPU_METHOD cm \"\" RAT_FUNC \"%6.3\" \"\" COEFFS %1 %2 %3 %4 %5 %6 "
                                   "/end COMPU_METHOD\n"
                                   "/begin CHARACTERISTIC x \"\" VALUE 0x80010004 U16 0 cm %7 %8 /end CHARACTERISTIC\n"
                                   "/end MODULE")
                        .arg(coder.k[0])
                        .arg(coder.k[1])
                        .arg(coder.k[2])
                        .arg(coder.k[3])
                        .arg(coder.k[4])
                        .arg(coder.k[5])
                        .arg(coder.lower)
                        .arg(coder.upper));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(a2l.toUtf8());
        file.close();
        ASSERT_TRUE(ecu.written_by_another_master(
            rat_func_address, 0, {uint8_t(row.raw_before), uint8_t(row.raw_before >> 8)}));
        shell.lines.clear();
        ecu.make({{"x", 20, nullptr}}, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
        VyrDiagIf *diag = ecu.diag.get();
        SignalRecord *signal = diag->signal_list()->find("x");
        ASSERT_NE(signal, nullptr) << shell.all_lines();
        EXPECT_EQ(shell.count_lines("Conversion 'cm' of signal 'x' is not applied: its values show raw"),
                  coder.monotonic() ? 0 : 1);
        RatFuncValue polled;
        ASSERT_EQ(diag->add_signal_listener(&polled, signal), 0);
        ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
        const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
        const double before = coder.shown(row.raw_before);
        EXPECT_TRUE(rat_func_comes_true([&] { return polled.value() && near(*polled.value(), before); }))
            << polled.value().value_or(NAN) << " shown for raw " << row.raw_before << ", the coder's " << before;
        ASSERT_EQ(diag->post_write_request(signal, SignalValue::SignalValue_double(row.typed)), 0);
        const double raw_after = coder.written(row.typed);
        const double after = coder.shown(raw_after);
        EXPECT_TRUE(rat_func_comes_true([&] { return polled.value() && near(*polled.value(), after); }))
            << polled.value().value_or(NAN) << " shown after writing " << row.typed << ", the coder's " << after;
        // The write waits in the interface's queue until its thread serves
        // it, and a stop before then ends the thread with the write unserved.
        // Where the value held to a limit shows as the value before ("falling,
        // past its limit"), the polled value does not tell that the write was
        // served; the warning, said as it is served, does.
        if (row.warning) {
            EXPECT_TRUE(shell.wait_until([&] { return shell.count_lines(row.warning) > 0; }));
        }
        if (row.read_word) {
            EXPECT_TRUE(shell.wait_until([&] { return shell.count_lines(row.read_word) > 0; })) << shell.all_lines();
        }
        ecu.stop();
        diag->clear_signal_listeners();
        const uint16_t raw = uint16_t(raw_after);
        EXPECT_EQ(ecu.bytes_read_by_another_master(rat_func_address, 0, 2),
                  (std::vector<uint8_t>{uint8_t(raw), uint8_t(raw >> 8)}))
            << "the coder's raw " << raw;
        for (const char *warning : {limits, type_range})
            EXPECT_EQ(shell.count_lines(warning), row.warning == warning ? 1 : 0) << warning;
        EXPECT_EQ(shell.count_lines("stands for no physical value"), row.read_word ? 1 : 0) << "said once";
    }
}

// A raw value the function never gives takes one road to the windows,
// whatever brings it: the slave's free-running counter, set far past the
// raw values 0 to 100 that INT = 100 - PHYS^2 gives over 0..10, is shown as
// the raw value it is (never the limit 0 that raw 100 stands for), polled
// and sampled by DAQ alike, and each signal's word is said once.
TEST(DiagRatFunc, ARawValueTheFunctionNeverGivesShowsRawWithItsWordPolledAndByDaq)
{
    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    std::string why;
    if (!ecu.start_slave(why))
        GTEST_SKIP() << why;
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    QString a2l = QString::fromUtf8(slave_file.readAll());
    const QRegularExpressionMatch counter =
        QRegularExpression(R"(MEASUREMENT global_counter .* ECU_ADDRESS (0x[0-9A-Fa-f]+) ECU_ADDRESS_EXTENSION 1)")
            .match(a2l);
    ASSERT_TRUE(counter.hasMatch());
    const uint32_t counter_address = counter.captured(1).toUInt(nullptr, 16);
    QString measurements;
    for (const char *name : {"rc_polled", "rc_daq"})
        measurements += QStringLiteral("/begin MEASUREMENT %1 \"\" ULONG cm 0 0 0 10 ECU_ADDRESS 0x%2 "
                                       "ECU_ADDRESS_EXTENSION 1 /end MEASUREMENT\n")
                            .arg(QLatin1String(name))
                            .arg(counter_address, 0, 16);
    a2l.replace("/end MODULE", "/begin COMPU_METHOD cm \"\" RAT_FUNC \"%6.3\" \"\" COEFFS -1 0 100 0 0 1 "
                               "/end COMPU_METHOD\n" + measurements + "/end MODULE");
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("rat_func_counter.a2l");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(a2l.toUtf8());
    file.close();
    // 5000 counts up by one a millisecond: no value of the run comes near 100.
    constexpr double start_count = 5000;
    ASSERT_TRUE(ecu.written_by_another_master(counter_address, 1, {0x88, 0x13, 0x00, 0x00}));
    ecu.make({{"rc_polled", 10, nullptr}, {"rc_daq", -1, "mainloop"}},
             [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
    VyrDiagIf *diag = ecu.diag.get();
    struct Values : VyrSignalListener
    {
        ~Values() override { detach(); }
        void value_changed(const SignalValue &value) override
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_values.push_back(value.to_double());
        }
        std::vector<double> values() const
        {
            std::lock_guard<std::mutex> lock(m_lock);
            return m_values;
        }
        mutable std::mutex m_lock;
        std::vector<double> m_values;
    } polled, sampled;
    for (auto [name, listener] : {std::pair{"rc_polled", &polled}, std::pair{"rc_daq", &sampled}}) {
        SignalRecord *signal = diag->signal_list()->find(name);
        ASSERT_NE(signal, nullptr) << name << shell.all_lines();
        ASSERT_EQ(diag->add_signal_listener(listener, signal), 0);
    }
    const auto word = [](const char *name) {
        return std::string("of signal '") + name + "' stands for no physical value: shown raw";
    };
    ASSERT_EQ(ecu.start(), 0) << shell.all_lines();
    EXPECT_TRUE(rat_func_comes_true([&] { return polled.values().size() >= 3 && sampled.values().size() >= 3; }))
        << polled.values().size() << " polled, " << sampled.values().size() << " sampled\n"
        << shell.all_lines();
    // The words come to the shell through its event loop.
    EXPECT_TRUE(shell.wait_until([&] {
        return shell.count_lines(word("rc_polled")) > 0 && shell.count_lines(word("rc_daq")) > 0;
    })) << shell.all_lines();
    ecu.stop();
    diag->clear_signal_listeners();
    for (const auto &[road, values] : {std::pair{"polled", polled.values()}, std::pair{"by DAQ", sampled.values()}})
        for (const double value : values) {
            ASSERT_GE(value, start_count) << road << ": a raw value shown as a physical value it does not stand for";
            ASSERT_EQ(value, std::floor(value)) << road;
        }
    for (const char *name : {"rc_polled", "rc_daq"})
        EXPECT_EQ(shell.count_lines(word(name)), 1) << name << ": said once";
}

} // namespace
