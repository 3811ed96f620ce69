// Signals of the diagnostics interface against the real XCP slave on
// 127.0.0.1, with the A2L file the slave writes: polled variables decoded as
// Python's struct decodes their bytes, a written characteristic read back,
// a counter measured by DAQ, the results of refused and timed-out reads, and
// the memory functions of the interface's script.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "diag/calibration/daq_list.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "tests/interfaces/diag_slave_support.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The six variables the issue names: RAM measurements of three kinds, one
// through a linear conversion, one on the stack, and two characteristics of
// the calibration segment.
const char *const polled_names[] = {"global_counter",     "counter",         "heat_energy", "outside_temperature",
                                    "params.counter_max", "params.flow_rate"};

class RecordingListener : public VyrSignalListener
{
public:
    ~RecordingListener() override { detach(); }
    void value_changed(const SignalValue &value) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_values.push_back(value);
    }
    std::vector<SignalValue> values() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_values;
    }
    size_t count() const { return values().size(); }

private:
    mutable std::mutex m_lock;
    std::vector<SignalValue> m_values;
};

double number(const SignalValue &value)
{
    return value.type == SignalValue::Int ? double(value.int_value) : value.double_value;
}

using diag_test::Entity;

class DiagSignals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!ecu.start_slave(why))
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        listeners.clear();
        ecu.stop();
    }

    void make_interfaces(const std::vector<Entity> &entities)
    {
        ecu.make(entities);
        diag = ecu.diag.get();
        ASSERT_TRUE(diag->descriptions_loaded()) << all_lines();
    }
    SignalRecord *signal(const char *name) const { return diag->signal_list()->find(name); }
    RecordingListener *follow(const char *name)
    {
        listeners[name] = std::make_unique<RecordingListener>();
        EXPECT_EQ(diag->add_signal_listener(listeners[name].get(), signal(name)), 0) << name;
        return listeners[name].get();
    }

    int start_measurement() { return ecu.start(); }
    void stop_measurement() { ecu.stop(); }
    bool connected()
    {
        return shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); }, 10000);
    }

    bool logged(const std::string &part, int timeout_ms = 5000)
    {
        return shell.wait_until([&] { return count_lines(part) > 0; }, timeout_ms);
    }
    int count_lines(const std::string &part) const
    {
        int count = 0;
        for (const auto &line : shell.lines)
            count += line.text.find(part) != std::string::npos;
        return count;
    }
    std::string all_lines() const
    {
        std::string text;
        for (const auto &line : shell.lines)
            text += line.text + "|";
        return text;
    }
    static bool eventually(const std::function<bool()> &condition, int timeout_ms = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The shadow bytes at the object's address.
    QByteArray shadow_bytes(const char *name)
    {
        DescriptionObject *object = static_cast<DescriptionObject *>(signal(name)->description_ref());
        const uint32_t address =
            uint32_t(static_cast<DescriptionValue *>(object->data_ref(DescriptionObject::address_word))->to_int());
        const uint32_t size = DiagValueCoding::of(object, false).size();
        QByteArray bytes(int(size), '\0');
        NamedMemoryPage *page = diag->memory_image()->find_page_at(address);
        if (!page || page->read(address, reinterpret_cast<uint8_t *>(bytes.data()), size) != 0)
            return {};
        return bytes;
    }

    // Python's decoding of the bytes, through the A2L file's types and conversions.
    std::map<std::string, double> python_decoding(const std::map<std::string, QByteArray> &bytes)
    {
        QStringList arguments{vyr_test::source_dir() + "/tests/interfaces/a2l_decode.py", ecu.slave.a2l_path()};
        for (const auto &[name, data] : bytes)
            arguments << QString::fromStdString(name) + "=" + QString::fromLatin1(data.toHex());
        QProcess python;
        python.start("python3", arguments);
        std::map<std::string, double> values;
        if (!python.waitForFinished(120000) || python.exitCode() != 0) // minutes on a busy machine
            return values;
        for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
            const int equals = line.indexOf('=');
            if (equals > 0)
                values[line.left(equals).toStdString()] = std::strtod(line.mid(equals + 1).constData(), nullptr);
        }
        return values;
    }

    vyr_test::VyrTestShell shell;
    diag_test::SlaveInterfaces ecu{shell};
    VyrDiagIf *diag = nullptr;
    std::map<std::string, std::unique_ptr<RecordingListener>> listeners;
};

TEST_F(DiagSignals, PolledVariablesDecodeAsPythonDecodesTheirShadowBytes)
{
    std::vector<Entity> entities;
    for (const char *name : polled_names)
        entities.push_back({name, 100, nullptr});
    make_interfaces(entities);
    for (const char *name : polled_names) {
        SignalRecord *record = signal(name);
        ASSERT_NE(record, nullptr) << name;
        EXPECT_EQ(record->flags() & 0x101u, 0x101u) << name;
        EXPECT_EQ(record->mode(), SignalRecord::Polling) << name;
        EXPECT_EQ(record->rate(), 100) << name;
        EXPECT_EQ(record->direction(), SignalRecord::InputOutput) << name;
    }
    EXPECT_EQ(signal("global_counter")->value_type(), SignalValue::Int);
    EXPECT_EQ(signal("outside_temperature")->value_type(), SignalValue::Double) << "conv.temperature";
    EXPECT_EQ(signal("params.flow_rate")->value_type(), SignalValue::Double);
    EXPECT_EQ(signal("params.counter_max")->max(), 65535.0);

    // The segments' pages exist; pages of the RAM the measurements live in
    // are added here, so that every read leaves its bytes in the shadow.
    MemoryImage *shadow = diag->memory_image();
    ASSERT_NE(shadow->find_page("epk"), nullptr);
    EXPECT_EQ(shadow->find_page("epk")->length(), 32u);
    ASSERT_NE(shadow->find_page("params"), nullptr);
    EXPECT_EQ(shadow->find_page("params")->length(), 12u);
    EXPECT_EQ(shadow->find_page("params")->type(), 3) << "FLASH";
    shadow->add_page("ram", 1, 0x20000, 0x10000);
    shadow->add_page("stack", 1, 0x400000, 0x20000);

    for (const char *name : polled_names)
        follow(name);
    ASSERT_EQ(start_measurement(), 0) << all_lines();
    ASSERT_TRUE(connected()) << all_lines();
    ASSERT_TRUE(eventually([&] {
        return std::all_of(std::begin(polled_names), std::end(polled_names),
                           [&](const char *name) { return listeners[name]->count() >= 4; });
    })) << all_lines();
    stop_measurement();

    const std::vector<SignalValue> counts = listeners["global_counter"]->values();
    EXPECT_GT(counts.back().int_value, counts.front().int_value) << "the counter rises";
    // Polled every 100 ms by the wheel's clock.
    const auto ms = [](const SignalValue &value) { return value.seconds * 1000.0 + value.microseconds / 1000.0; };
    EXPECT_GE(ms(counts[2]) - ms(counts[1]), 100.0);

    std::map<std::string, QByteArray> bytes;
    for (const char *name : polled_names) {
        bytes[name] = shadow_bytes(name);
        ASSERT_FALSE(bytes[name].isEmpty()) << name;
    }
    const std::map<std::string, double> expected = python_decoding(bytes);
    ASSERT_EQ(expected.size(), std::size(polled_names)) << "python3 did not decode";
    for (const char *name : polled_names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(number(listeners[name]->values().back()), expected.at(name));
    }
    EXPECT_EQ(expected.at("outside_temperature"), -5.0);
    EXPECT_EQ(expected.at("params.counter_max"), 1024.0);
}

TEST_F(DiagSignals, WrittenCharacteristicsAreDownloadedAndReadBack)
{
    make_interfaces({{"params.counter_max", 50, nullptr}, {"params.flow_rate", 50, nullptr}});
    RecordingListener *counter_max = follow("params.counter_max");
    RecordingListener *flow_rate = follow("params.flow_rate");
    ASSERT_EQ(start_measurement(), 0) << all_lines();
    ASSERT_TRUE(connected()) << all_lines();

    ASSERT_EQ(diag->post_write_request(signal("params.counter_max"), SignalValue::SignalValue_int(777)), 0);
    ASSERT_EQ(diag->post_write_request(signal("params.flow_rate"), SignalValue::SignalValue_double(1.5)), 0);
    EXPECT_TRUE(eventually([&] { return counter_max->count() > 0 && counter_max->values().back().int_value == 777; }));
    EXPECT_TRUE(eventually([&] { return flow_rate->count() > 0 && flow_rate->values().back().double_value == 1.5; }));
    stop_measurement();
    EXPECT_EQ(shadow_bytes("params.counter_max"), QByteArray("\x09\x03", 2)) << "777, least significant first";

    // The slave holds the value for another master.
    EXPECT_EQ(ecu.word_read_by_another_master(0x80010004), 777);
}

// A conversion as the A2L reader keeps it: numerators, and for a rational
// function its denominator.
DescriptionConversion *conversion_of_type(int type, double numerator_1, double numerator_0, double denominator)
{
    auto *conversion = new DescriptionConversion;
    conversion->set_data_word(0, type);
    conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(numerator_1));
    conversion->append_to_list(DescriptionConversion::numerators_word, new DescriptionValue(numerator_0));
    if (type == DescriptionConversion::rational)
        conversion->append_to_list(DescriptionConversion::denominators_word, new DescriptionValue(denominator));
    return conversion;
}

TEST_F(DiagSignals, ConvertedValuesWrittenReadBackAsWritten)
{
    struct Case
    {
        const char *what;
        int type;
        double numerator_1, numerator_0, denominator;
        SignalValue written;
        int raw;             // what another master reads
        int read_type;       // the signal's value type
        double read;         // the value polled back
        int clamp_warnings;
    };
    const Case cases[] = {
        {"COEFFS_LINEAR 0.1 0", DescriptionConversion::linear, 0.1, 0, 1, SignalValue::SignalValue_double(25.0), 250,
         SignalValue::Double, 25.0, 0},
        {"RAT_FUNC 0 1 0 0 0 1, the identity", DescriptionConversion::rational, 1, 0, 1,
         SignalValue::SignalValue_int(777), 777, SignalValue::Int, 777, 0},
        {"RAT_FUNC 0 10 0 0 0 1", DescriptionConversion::rational, 1, 0, 10, SignalValue::SignalValue_double(25.0), 250,
         SignalValue::Double, 25.0, 0},
        {"clamped to the UWORD", DescriptionConversion::linear, 0.1, 0, 1, SignalValue::SignalValue_double(7000.0),
         65535, SignalValue::Double, 6553.5, 1},
    };
    make_interfaces({{"params.counter_max", 50, nullptr}});
    auto *object = static_cast<DescriptionObject *>(signal("params.counter_max")->description_ref());
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->data_type(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        object->data_type()->set_data_ref(
            DescriptionDataType::conversion_word,
            conversion_of_type(c.type, c.numerator_1, c.numerator_0, c.denominator));
        diag->sync_signals();
        EXPECT_EQ(signal("params.counter_max")->value_type(), c.read_type);
        shell.lines.clear();
        RecordingListener *counter_max = follow("params.counter_max");
        ASSERT_EQ(start_measurement(), 0) << all_lines();
        ASSERT_TRUE(connected()) << all_lines();
        ASSERT_EQ(diag->post_write_request(signal("params.counter_max"), c.written), 0);
        EXPECT_TRUE(eventually([&] {
            const std::vector<SignalValue> values = counter_max->values();
            return !values.empty() && int(values.back().type) == c.read_type && number(values.back()) == c.read;
        })) << (counter_max->count() ? number(counter_max->values().back()) : -1.0);
        if (c.clamp_warnings) {
            // Held to the range again after another value: still one warning for the signal.
            const auto polled = [&](double value) {
                return eventually([&] {
                    const std::vector<SignalValue> values = counter_max->values();
                    return !values.empty() && number(values.back()) == value;
                });
            };
            ASSERT_EQ(diag->post_write_request(signal("params.counter_max"), SignalValue::SignalValue_double(1.0)), 0);
            EXPECT_TRUE(polled(1.0));
            ASSERT_EQ(diag->post_write_request(signal("params.counter_max"), c.written), 0);
            EXPECT_TRUE(polled(c.read));
        }
        diag->clear_signal_listeners();
        stop_measurement();
        if (c.clamp_warnings) {
            EXPECT_TRUE(logged("lies outside the range of its data type")) << all_lines();
        }
        EXPECT_EQ(count_lines("lies outside the range of its data type"), c.clamp_warnings) << all_lines();

        EXPECT_EQ(ecu.word_read_by_another_master(0x80010004), c.raw);
    }
}

TEST_F(DiagSignals, DaqSamplesOfTheMainLoopRiseAboutEveryMillisecond)
{
    make_interfaces({{"global_counter", -1, "mainloop"}, {"counter", -1, "no such raster"}});
    EXPECT_TRUE(logged("Raster 'no such raster' not found")) << all_lines();
    ASSERT_NE(signal("global_counter"), nullptr);
    EXPECT_EQ(signal("global_counter")->mode(), SignalRecord::Event);
    EXPECT_EQ(signal("global_counter")->rate(), 1000) << "no rate: 1000 ms";
    EXPECT_EQ(signal("counter")->mode(), SignalRecord::Polling) << "its raster is unknown";
    RecordingListener *samples = follow("global_counter");

    ASSERT_EQ(start_measurement(), 0) << all_lines();
    const std::pair<const char *, int> set_up[] = {{"No DAQ List", 1},
                                                   {"Creating Default DAQ List", 1},
                                                   {"Processing DAQ entry ...", 2},
                                                   {"Create DAQ handler, channel_id=N/A.", 2},
                                                   {"Signal 'global_counter' registered, channel_id=1.", 1}};
    for (const auto &[line, count] : set_up)
        EXPECT_EQ(count_lines(line), count) << line << " " << all_lines();
    ASSERT_EQ(diag->master()->daq_lists().size(), 2u) << "one default list per event";
    EXPECT_EQ(diag->master()->find_daq_list(1)->entries().size(), 1u) << "a list of channel -1 took channel 1";
    ASSERT_TRUE(connected()) << all_lines();
    ASSERT_TRUE(eventually([&] { return samples->count() >= 300; })) << all_lines();
    stop_measurement();

    const std::vector<SignalValue> values = samples->values();
    std::vector<int64_t> steps;
    for (size_t i = 1; i < values.size(); ++i)
        steps.push_back(int64_t(uint32_t(values[i].int_value)) - int64_t(uint32_t(values[i - 1].int_value)));
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](int64_t step) { return step >= 1; }));
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    EXPECT_EQ(steps[steps.size() / 2], 1) << "one sample per main loop";
    // The receive time of each packet: the loop sleeps 1 ms a round.
    const auto us = [](const SignalValue &value) { return value.seconds * 1e6 + value.microseconds; };
    const double per_ms = double(values.back().int_value - values.front().int_value) /
        ((us(values.back()) - us(values.front())) / 1000.0);
    EXPECT_GT(per_ms, 0.1);
    EXPECT_LT(per_ms, 1.5);

    // A second start finds the default lists in the description.
    shell.lines.clear();
    ASSERT_EQ(start_measurement(), 0) << all_lines();
    EXPECT_EQ(count_lines("No DAQ List"), 0);
    EXPECT_EQ(count_lines("Signal 'global_counter' registered, channel_id=1."), 1) << all_lines();
    stop_measurement();
}

TEST_F(DiagSignals, ResultsOfReadsWithoutATransferAndOfTimeOuts)
{
    make_interfaces({{"global_counter", 100, nullptr}, {"params.delay_us", 50, nullptr}});
    SignalRecord *counter = signal("global_counter");
    VyrSignalEntry entry;
    entry.bind(counter);
    SignalValue value;
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::protocol_error) << "no master";
    EXPECT_EQ(diag->write_script_signal(&entry, value), VyrSignalIf::protocol_error) << "no master";

    // A first polled value: the thread has opened the session and is idle
    // once the polling ends, so that the test's reads have the master alone.
    RecordingListener *delay = follow("params.delay_us");
    ASSERT_EQ(start_measurement(), 0) << all_lines();
    ASSERT_TRUE(eventually([&] { return delay->count() > 0; })) << all_lines();
    diag->clear_signal_listeners();
    ASSERT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::ok);
    EXPECT_EQ(value.type, SignalValue::Int);

    // A variable larger than the I/O buffer is refused before any transfer.
    auto *master = static_cast<XcpMaster *>(diag->master());
    DescriptionNode *data_type = static_cast<DescriptionObject *>(counter->description_ref())->data_type();
    data_type->set_data_word(DescriptionDataType::bit_length_word, int32_t(VyrDiagIf::io_buffer_size) * 8 + 8);
    const uint32_t sent = master->packet_counter();
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::invalid_address);
    EXPECT_EQ(diag->write_script_signal(&entry, value), VyrSignalIf::invalid_address);
    EXPECT_EQ(master->packet_counter(), sent);
    data_type->set_data_word(DescriptionDataType::bit_length_word, 32);

    // A master in the middle of a transfer is busy.
    ecu.slave.stop();
    diag->master()->set_response_timeout(1500);
    std::thread transfer([&] {
        uint8_t bytes[4];
        diag->master()->upload(0x80010000, 0, 4, bytes);
    });
    ASSERT_TRUE(eventually([&] { return diag->master()->is_busy(); }));
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::protocol_error) << "busy";
    transfer.join();

    // Three time-outs are forgiven in a measurement, the fourth is not.
    diag->master()->set_response_timeout(20);
    for (int forgiven = 0; forgiven < 3; ++forgiven)
        EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::ok_no_value_keep_polling) << forgiven;
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::timeout);
    EXPECT_EQ(diag->write_script_signal(&entry, value), VyrSignalIf::timeout);

    diag->detach_signals();
    EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::internal_error) << "unbound";
    EXPECT_EQ(diag->write_script_signal(&entry, value), VyrSignalIf::internal_error) << "unbound";
    stop_measurement();
    entry.bind(nullptr);
}

// The memory functions from a script of the interface, compiled with bounds
// checks so that the natives know the arrays' sizes.
const char memory_script[] = R"(
variables
{
  int delay_by_native;
  int word_back;
  int r_too_long;
  int r_fits;
  int done;
  int busy_read;
  int busy_done;
  byte small[4];
  byte guard[4];
}

on start
{
  delay_by_native = target_read_long(0x80010000);
  target_write_word(0x80010004, 0x0457);
  word_back = target_read_word(0x80010004);
  guard[0] = 0x11; guard[1] = 0x22; guard[2] = 0x33; guard[3] = 0x44;
  r_too_long = diagReadMemory(0x80010000, small, 8);
  r_fits = diagReadMemory(0x80010000, small, 4);
  done = 1;
}

on action "Busy"
{
  busy_read = target_read_long(0x80010000) + 1;
  target_write_long(0x80010000, 5);
  busy_done = 1;
}
)";

TEST_F(DiagSignals, MemoryFunctionsOfTheScriptReadAndWriteInTheSlavesOrder)
{
    make_interfaces({{"params.delay_us", 50, nullptr}, {"params.counter_max", 50, nullptr}});
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.vys");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(memory_script);
    file.close();
    diag->set_script_file(path);
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(diag);
    runtime->context().bounds_check = true;
    ASSERT_EQ(diag->sclib_init(), 0) << all_lines();
    const auto script_int = [&](const char *name) {
        VyrSignalIf::ScriptRunLock lock(*diag);
        auto *symbol = static_cast<ScriptVariable *>(runtime->symbols()->find(name, 0));
        return runtime->machine()->data_int(int32_t(symbol->address));
    };
    const auto script_byte = [&](const char *name, int index) {
        VyrSignalIf::ScriptRunLock lock(*diag);
        auto *symbol = static_cast<ScriptVariable *>(runtime->symbols()->find(name, 0));
        return *runtime->machine()->data_pointer(int32_t(symbol->address) + index, 1);
    };
    RecordingListener *delay = follow("params.delay_us");
    RecordingListener *counter_max = follow("params.counter_max");

    ASSERT_EQ(start_measurement(), 0) << all_lines();
    ASSERT_TRUE(eventually([&] { return script_int("done") == 1; })) << all_lines();
    ASSERT_TRUE(eventually([&] { return delay->count() > 0 && counter_max->count() > 0; }));
    // The slave is little-endian (its CONNECT says so): 1000, not 0xE8030000.
    EXPECT_EQ(script_int("delay_by_native"), 1000);
    EXPECT_EQ(script_int("delay_by_native"), delay->values().back().int_value) << "as polled";
    EXPECT_EQ(script_int("word_back"), 0x0457);
    EXPECT_TRUE(eventually([&] { return counter_max->values().back().int_value == 0x0457; }))
        << "the written word as the signal decodes it";
    EXPECT_EQ(script_int("r_too_long"), -1);
    EXPECT_EQ(script_int("r_fits"), 0);
    EXPECT_EQ(script_byte("small", 0), 0xE8);
    EXPECT_EQ(script_byte("small", 1), 0x03);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(script_byte("guard", i), 0x11 * (i + 1)) << "the bytes behind the array stay";

    // While the master waits for a slave that is gone, the functions answer 0
    // and send nothing.
    diag->clear_signal_listeners();
    ecu.slave.stop();
    diag->master()->set_response_timeout(1500);
    std::thread transfer([&] {
        uint8_t bytes[4];
        diag->master()->upload(0x80010000, 0, 4, bytes);
    });
    ASSERT_TRUE(eventually([&] { return diag->master()->is_busy(); }));
    const uint32_t sent = static_cast<XcpMaster *>(diag->master())->packet_counter();
    diag->post_output(runtime->find_script_action("Busy"));
    EXPECT_TRUE(eventually([&] { return script_int("busy_done") == 1; }, 2000));
    EXPECT_EQ(script_int("busy_read"), 1) << "0 from a busy master";
    EXPECT_EQ(static_cast<XcpMaster *>(diag->master())->packet_counter(), sent);
    transfer.join();
    diag->master()->set_response_timeout(20);
    stop_measurement();
}

} // namespace
