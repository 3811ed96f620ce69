// Signals of the diagnostics interface against the real XCP slave on
// 127.0.0.1, with the A2L file the slave writes: polled variables decoded as
// Python's struct decodes their bytes, a written characteristic read back,
// the coding table and a generated matrix of objects whose written bytes
// another master reads back, a counter measured by DAQ, the results of
// refused and timed-out reads, and the memory functions of the interface's
// script.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/memory_image.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_list.h"
#include "diag/calibration/daq_list.h"
#include "interfaces/diag/diag_value_coding.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "tests/interfaces/diag_slave_support.h"
#include "tests/common/eventually.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <functional>
#include <thread>

namespace {

using vyr_test::eventually;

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
        ASSERT_TRUE(diag->descriptions_loaded()) << shell.all_lines();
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
    // Runs the check while the master waits on an upload that the stopped
    // slave never answers.
    void while_the_master_is_busy(const std::function<void()> &check)
    {
        ecu.slave.stop();
        diag->master()->set_response_timeout(1500);
        std::thread transfer([this] {
            uint8_t bytes[4];
            diag->master()->upload(0x80010000, 0, 4, bytes);
        });
        const bool busy = eventually([this] { return diag->master()->is_busy(); });
        if (busy)
            check();
        transfer.join();
        EXPECT_TRUE(busy) << "the master never became busy";
    }
    bool connected()
    {
        return shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); });
    }

    bool logged(const std::string &part)
    {
        return shell.wait_until([&] { return shell.count_lines(part) > 0; });
    }

    // The shadow bytes at the object's address.
    QByteArray shadow_bytes(const char *name)
    {
        DescriptionObject *object = static_cast<DescriptionObject *>(signal(name)->description_ref());
        const VyrDiagIf::ObjectAddress place = VyrDiagIf::object_address(object);
        const uint32_t size = DiagValueCoding::of(object, false).size();
        QByteArray bytes(int(size), '\0');
        if (diag->memory_image()->read(place.extension, place.address, reinterpret_cast<uint8_t *>(bytes.data()),
                                       size) != 0)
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
        if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0) // minutes on a busy machine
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
    EXPECT_EQ(signal("global_counter")->value_type(), SignalValue::Double) << "a ULONG passes the 32-bit int";
    EXPECT_EQ(signal("outside_temperature")->value_type(), SignalValue::Double) << "conv.temperature";
    EXPECT_EQ(signal("params.flow_rate")->value_type(), SignalValue::Double);
    EXPECT_EQ(signal("params.counter_max")->max(), 65535.0);

    // The segments' pages exist; the variables outside them (the slave's
    // RAM and stack, extensions 1 and 2) get pages of their own at the
    // start, so that every read leaves its bytes in the shadow.
    MemoryImage *shadow = diag->memory_image();
    ASSERT_NE(shadow->find_page("epk"), nullptr);
    EXPECT_EQ(shadow->find_page("epk")->length(), 32u);
    ASSERT_NE(shadow->find_page("params"), nullptr);
    EXPECT_EQ(shadow->find_page("params")->length(), 12u);
    EXPECT_EQ(shadow->find_page("params")->type(), 3) << "FLASH";

    for (const char *name : polled_names)
        follow(name);
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(connected()) << shell.all_lines();
    ASSERT_TRUE(eventually([&] {
        return std::all_of(std::begin(polled_names), std::end(polled_names),
                           [&](const char *name) { return listeners[name]->count() >= 4; });
    })) << shell.all_lines();
    stop_measurement();

    const std::vector<SignalValue> counts = listeners["global_counter"]->values();
    EXPECT_GT(number(counts.back()), number(counts.front())) << "the counter rises";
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
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(connected()) << shell.all_lines();

    ASSERT_EQ(diag->post_write_request(signal("params.counter_max"), SignalValue::SignalValue_int(777)), 0);
    ASSERT_EQ(diag->post_write_request(signal("params.flow_rate"), SignalValue::SignalValue_double(1.5)), 0);
    EXPECT_TRUE(eventually([&] { return counter_max->count() > 0 && counter_max->values().back().int_value == 777; }));
    EXPECT_TRUE(eventually([&] { return flow_rate->count() > 0 && flow_rate->values().back().double_value == 1.5; }));
    stop_measurement();
    EXPECT_EQ(shadow_bytes("params.counter_max"), QByteArray("\x09\x03", 2)) << "777, least significant first";
    // The stop of all DAQ lists, of which the slave has none, names the slave's answer.
    EXPECT_TRUE(logged("START_STOP_SYNCH / ")) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("-> <UNKNOWN>"), 0) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("-> ErrDaqConfig"), 1) << shell.all_lines();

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
        ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
        ASSERT_TRUE(connected()) << shell.all_lines();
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
        stop_measurement(); // before the listeners go: the interface's thread notifies them while it runs
        diag->clear_signal_listeners();
        if (c.clamp_warnings) {
            EXPECT_TRUE(logged("is beyond its raw range")) << shell.all_lines();
        }
        EXPECT_EQ(shell.count_lines("is beyond its raw range"), c.clamp_warnings) << shell.all_lines();

        EXPECT_EQ(ecu.word_read_by_another_master(0x80010004), c.raw);
    }
}

// One row of the coding table: an object added to the slave's A2L file,
// the bytes another master puts at its address first, the value written
// through the interface twice, the bytes another master reads back, the
// value polled again, and the one warning the writes give (or none).
struct CodingRow
{
    const char *name;
    const char *definition; // "{inside}" is the address of the slave's inside_temperature
    uint32_t address;       // 0: that address, with extension 1
    std::vector<uint8_t> background;
    SignalValue written;
    std::vector<uint8_t> raw;
    int read_type;
    double read;
    const char *warning; // part of the warning, or null
    bool module_msb_first = false;
    bool raw_write = false; // written as a value shown raw is: the raw value
};

constexpr uint32_t pad_address = 0x80010006;  // the two bytes behind params.counter_max
constexpr uint32_t long_address = 0x80010004; // params.counter_max and those two bytes
constexpr uint32_t flow_address = 0x80010008; // params.flow_rate
const char read_only[] = "is read-only: the value is not written";
const char not_finite[] = "is not a finite number: not written";
const char beyond_type[] = "is beyond its raw range";
const char beyond_limits[] = "lies outside its limits";

// The bytes at the address as another master finds them; empty when it cannot.
std::vector<uint8_t> bytes_read_by_another_master(uint16_t port, uint32_t address, uint8_t extension, size_t size)
{
    xcp_peer::UdpMaster other;
    std::vector<uint8_t> bytes(size);
    if (!other.open(port) || other.connect() != 0)
        return {};
    const int result = other.upload(address, extension, uint32_t(size), bytes.data());
    other.disconnect();
    return result == 0 ? bytes : std::vector<uint8_t>();
}

bool written_by_another_master(uint16_t port, uint32_t address, uint8_t extension, const std::vector<uint8_t> &bytes)
{
    xcp_peer::UdpMaster other;
    if (!other.open(port) || other.connect() != 0)
        return false;
    const int result = other.download(address, extension, uint32_t(bytes.size()), bytes.data());
    other.disconnect();
    return result == 0;
}

TEST_F(DiagSignals, ValuesAreWrittenAndReadAsTheDescriptionCodesThem)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto integer = [](int value) { return SignalValue::SignalValue_int(value); };
    const auto real = [](double value) { return SignalValue::SignalValue_double(value); };
    // A whole number as the windows hand it over, exactly.
    const auto whole = [](WholeNumber value) {
        SignalValue record = SignalValue::SignalValue_double(0.0);
        record.set_whole_number(value);
        return record;
    };
    const CodingRow rows[] = {
        {"m_mask_f0",
         "MEASUREMENT m_mask_f0 \"\" UBYTE NO_COMPU_METHOD 0 0 0 255 ECU_ADDRESS 0x80010006 "
         "BIT_MASK 0xF0 READ_WRITE /end MEASUREMENT",
         pad_address,
         {0x0A},
         integer(5),
         {0x5A},
         SignalValue::Int,
         5,
         nullptr},
        {"c_mask_0f",
         "CHARACTERISTIC c_mask_0f \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 255 BIT_MASK 0x0F "
         "/end CHARACTERISTIC",
         pad_address,
         {0xA0},
         integer(5),
         {0xA5},
         SignalValue::Int,
         5,
         nullptr},
        {"c_mask_3c",
         "CHARACTERISTIC c_mask_3c \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 255 BIT_MASK 0x3C "
         "/end CHARACTERISTIC",
         pad_address,
         {0xC3},
         integer(9),
         {0xE7},
         SignalValue::Int,
         9,
         nullptr},
        {"c_mask_3c",
         "CHARACTERISTIC c_mask_3c \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 255 BIT_MASK 0x3C "
         "/end CHARACTERISTIC",
         pad_address,
         {0xC3},
         integer(20),
         {0xFF},
         SignalValue::Int,
         15,
         beyond_type},
        {"c_sword_8000",
         "CHARACTERISTIC c_sword_8000 \"\" VALUE 0x80010006 I16 0 NO_COMPU_METHOD -1 0 "
         "BIT_MASK 0x8000 /end CHARACTERISTIC",
         pad_address,
         {0x34, 0x12},
         integer(-1),
         {0x34, 0x92},
         SignalValue::Int,
         -1,
         nullptr},
        {"m_sword_f0",
         "MEASUREMENT m_sword_f0 \"\" SWORD NO_COMPU_METHOD 0 0 -8 7 ECU_ADDRESS 0x80010006 "
         "BIT_MASK 0xF0 BYTE_ORDER MSB_FIRST READ_WRITE /end MEASUREMENT",
         pad_address,
         {0x12, 0x34},
         integer(-2),
         {0x12, 0xE4},
         SignalValue::Int,
         -2,
         nullptr},
        {"c_sword_0f",
         "CHARACTERISTIC c_sword_0f \"\" VALUE 0x80010006 I16 0 NO_COMPU_METHOD -8 7 BIT_MASK 0x0F "
         "BYTE_ORDER MSB_FIRST /end CHARACTERISTIC",
         pad_address,
         {0x12, 0x34},
         integer(7),
         {0x12, 0x37},
         SignalValue::Int,
         7,
         nullptr},
        {"c_ulong_8000",
         "CHARACTERISTIC c_ulong_8000 \"\" VALUE 0x80010004 U32 0 NO_COMPU_METHOD 0 1 "
         "BIT_MASK 0x8000 /end CHARACTERISTIC",
         long_address,
         {0x78, 0x56, 0x34, 0x12},
         integer(1),
         {0x78, 0xD6, 0x34, 0x12},
         SignalValue::Int,
         1,
         nullptr},
        {"m_ulong_3c",
         "MEASUREMENT m_ulong_3c \"\" ULONG NO_COMPU_METHOD 0 0 0 15 ECU_ADDRESS 0x80010004 "
         "BIT_MASK 0x3C BYTE_ORDER MSB_FIRST READ_WRITE /end MEASUREMENT",
         long_address,
         {0x12, 0x34, 0x56, 0x78},
         integer(3),
         {0x12, 0x34, 0x56, 0x4C},
         SignalValue::Int,
         3,
         nullptr},
        {"c_ulong_f0",
         "CHARACTERISTIC c_ulong_f0 \"\" VALUE 0x80010004 U32 0 NO_COMPU_METHOD 0 15 BIT_MASK 0xF0 "
         "/end CHARACTERISTIC",
         long_address,
         {0x78, 0x56, 0x34, 0x12},
         integer(10),
         {0xA8, 0x56, 0x34, 0x12},
         SignalValue::Int,
         10,
         nullptr},
        {"c_float_motorola",
         "CHARACTERISTIC c_float_motorola \"\" VALUE 0x80010008 F32 0 NO_COMPU_METHOD -10 10 "
         "BYTE_ORDER MSB_FIRST /end CHARACTERISTIC",
         flow_address,
         {0, 0, 0, 0},
         real(1.5),
         {0x3F, 0xC0, 0x00, 0x00},
         SignalValue::Double,
         1.5,
         nullptr},
        {"c_float_intel",
         "CHARACTERISTIC c_float_intel \"\" VALUE 0x80010008 F32 0 NO_COMPU_METHOD -10 10 "
         "BYTE_ORDER MSB_LAST /end CHARACTERISTIC",
         flow_address,
         {0, 0, 0, 0},
         real(1.5),
         {0x00, 0x00, 0xC0, 0x3F},
         SignalValue::Double,
         1.5,
         nullptr},
        // LITTLE_ENDIAN names the order of MSB_FIRST in an A2L file.
        {"m_float_little_endian",
         "MEASUREMENT m_float_little_endian \"\" FLOAT32_IEEE NO_COMPU_METHOD 0 0 -10 10 "
         "ECU_ADDRESS 0x80010008 BYTE_ORDER LITTLE_ENDIAN READ_WRITE /end MEASUREMENT",
         flow_address,
         {0, 0, 0, 0},
         real(-2.5),
         {0xC0, 0x20, 0x00, 0x00},
         SignalValue::Double,
         -2.5,
         nullptr},
        {"c_double_motorola",
         "CHARACTERISTIC c_double_motorola \"\" VALUE 0x80010004 F64 0 NO_COMPU_METHOD -10 10 "
         "BYTE_ORDER MSB_FIRST /end CHARACTERISTIC",
         long_address,
         std::vector<uint8_t>(8),
         real(1.5),
         {0x3F, 0xF8, 0, 0, 0, 0, 0, 0},
         SignalValue::Double,
         1.5,
         nullptr},
        {"m_double_intel",
         "MEASUREMENT m_double_intel \"\" FLOAT64_IEEE NO_COMPU_METHOD 0 0 -10 10 "
         "ECU_ADDRESS 0x80010004 BYTE_ORDER MSB_LAST READ_WRITE /end MEASUREMENT",
         long_address,
         std::vector<uint8_t>(8),
         real(1.5),
         {0, 0, 0, 0, 0, 0, 0xF8, 0x3F},
         SignalValue::Double,
         1.5,
         nullptr},
        {"c_float_module_order",
         "CHARACTERISTIC c_float_module_order \"\" VALUE 0x80010008 F32 0 NO_COMPU_METHOD "
         "-10 10 /end CHARACTERISTIC",
         flow_address,
         {0, 0, 0, 0},
         real(1.5),
         {0x3F, 0xC0, 0x00, 0x00},
         SignalValue::Double,
         1.5,
         nullptr,
         true},
        {"c_extension",
         "CHARACTERISTIC c_extension \"\" VALUE {inside} U8 0 NO_COMPU_METHOD 0 255 "
         "ECU_ADDRESS_EXTENSION 1 /end CHARACTERISTIC",
         0,
         {0x4B},
         integer(99),
         {0x63},
         SignalValue::Int,
         99,
         nullptr},
        {"c_read_only",
         "CHARACTERISTIC c_read_only \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 255 READ_ONLY "
         "/end CHARACTERISTIC",
         pad_address,
         {0x21},
         integer(7),
         {0x21},
         SignalValue::Int,
         0x21,
         read_only},
        // DISCRETE says nothing of the access: the characteristic is written.
        {"c_discrete",
         "CHARACTERISTIC c_discrete \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 255 DISCRETE "
         "/end CHARACTERISTIC",
         pad_address,
         {0x21},
         integer(7),
         {0x07},
         SignalValue::Int,
         7,
         nullptr},
        {"m_not_read_write",
         "MEASUREMENT m_not_read_write \"\" UBYTE NO_COMPU_METHOD 0 0 0 255 "
         "ECU_ADDRESS 0x80010006 /end MEASUREMENT",
         pad_address,
         {0x22},
         integer(7),
         {0x22},
         SignalValue::Int,
         0x22,
         read_only},
        {"c_float_intel",
         "CHARACTERISTIC c_float_intel \"\" VALUE 0x80010008 F32 0 NO_COMPU_METHOD -10 10 "
         "BYTE_ORDER MSB_LAST /end CHARACTERISTIC",
         flow_address,
         {0x00, 0x00, 0x80, 0x3F},
         real(nan),
         {0x00, 0x00, 0x80, 0x3F},
         SignalValue::Double,
         1.0,
         not_finite},
        {"c_double_motorola",
         "CHARACTERISTIC c_double_motorola \"\" VALUE 0x80010004 F64 0 NO_COMPU_METHOD -10 10 "
         "BYTE_ORDER MSB_FIRST /end CHARACTERISTIC",
         long_address,
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         real(-inf),
         {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
         SignalValue::Double,
         1.0,
         not_finite},
        {"c_uword",
         "CHARACTERISTIC c_uword \"\" VALUE 0x80010006 U16 0 NO_COMPU_METHOD 0 65535 /end CHARACTERISTIC",
         pad_address,
         {0x34, 0x12},
         real(nan),
         {0x34, 0x12},
         SignalValue::Int,
         0x1234,
         not_finite},
        {"c_float_limits",
         "CHARACTERISTIC c_float_limits \"\" VALUE 0x80010008 F32 0 NO_COMPU_METHOD 0 2 "
         "/end CHARACTERISTIC",
         flow_address,
         {0, 0, 0, 0},
         real(3.0),
         {0x00, 0x00, 0x00, 0x40},
         SignalValue::Double,
         2.0,
         beyond_limits},
        // A value at a limit beyond the type's range is held by the type;
        // limits the wrong way round hold nothing.
        {"c_limit_past_type",
         "CHARACTERISTIC c_limit_past_type \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 300 "
         "/end CHARACTERISTIC",
         pad_address,
         {0x21},
         integer(300),
         {0xFF},
         SignalValue::Int,
         255,
         beyond_type},
        {"c_limit_below_type",
         "CHARACTERISTIC c_limit_below_type \"\" VALUE 0x80010006 I8 0 NO_COMPU_METHOD -300 0 "
         "/end CHARACTERISTIC",
         pad_address,
         {0x21},
         integer(-300),
         {0x80},
         SignalValue::Int,
         -128,
         beyond_type},
        {"c_limits_inverted",
         "CHARACTERISTIC c_limits_inverted \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 10 0 "
         "/end CHARACTERISTIC",
         pad_address,
         {0x21},
         integer(300),
         {0xFF},
         SignalValue::Int,
         255,
         beyond_type},
        {"c_float_range",
         "CHARACTERISTIC c_float_range \"\" VALUE 0x80010008 F32 0 NO_COMPU_METHOD -1e300 1e300 "
         "/end CHARACTERISTIC",
         flow_address,
         {0, 0, 0, 0},
         real(1e40),
         {0xFF, 0xFF, 0x7F, 0x7F},
         SignalValue::Double,
         double(std::numeric_limits<float>::max()),
         beyond_type},
        // Past the 32-bit int: a 32-bit unsigned and 64-bit values whole.
        {"c_ulong_big",
         "CHARACTERISTIC c_ulong_big \"\" VALUE 0x80010004 U32 0 NO_COMPU_METHOD 0 4294967295 /end CHARACTERISTIC",
         long_address,
         {0x00, 0x5E, 0xD0, 0xB2},
         real(3000000001.0),
         {0x01, 0x5E, 0xD0, 0xB2},
         SignalValue::Double,
         3000000001.0,
         nullptr},
        {"c_ulong_big",
         "CHARACTERISTIC c_ulong_big \"\" VALUE 0x80010004 U32 0 NO_COMPU_METHOD 0 4294967295 /end CHARACTERISTIC",
         long_address,
         {0x00, 0x5E, 0xD0, 0xB2},
         real(4294967296.0),
         {0xFF, 0xFF, 0xFF, 0xFF},
         SignalValue::Double,
         4294967295.0,
         beyond_limits},
        {"c_uint64_big",
         "CHARACTERISTIC c_uint64_big \"\" VALUE 0x80010004 U64 0 NO_COMPU_METHOD 0 18446744073709551615 "
         "/end CHARACTERISTIC",
         long_address,
         std::vector<uint8_t>(8, 0xFF),
         real(1e19),
         {0x00, 0x00, 0xE8, 0x89, 0x04, 0x23, 0xC7, 0x8A},
         SignalValue::Double,
         1e19,
         nullptr},
        // 2^64 - 1 typed is the type's highest value, exactly; 2^64, the
        // double nearest it that a script holds, lies past the limit that
        // the file's 18446744073709551615 stands for.
        {"c_uint64_big",
         "CHARACTERISTIC c_uint64_big \"\" VALUE 0x80010004 U64 0 NO_COMPU_METHOD 0 18446744073709551615 "
         "/end CHARACTERISTIC",
         long_address,
         std::vector<uint8_t>(8),
         whole(~uint64_t(0)),
         std::vector<uint8_t>(8, 0xFF),
         SignalValue::Double,
         18446744073709551615.0,
         nullptr},
        {"c_uint64_big",
         "CHARACTERISTIC c_uint64_big \"\" VALUE 0x80010004 U64 0 NO_COMPU_METHOD 0 18446744073709551615 "
         "/end CHARACTERISTIC",
         long_address,
         std::vector<uint8_t>(8),
         real(18446744073709551616.0),
         std::vector<uint8_t>(8, 0xFF),
         SignalValue::Double,
         18446744073709551615.0,
         beyond_limits},
        // A 64-bit bit field with its highest and lowest bits: both bits
        // written, the bits between kept.
        {"c_uint64_ends",
         "CHARACTERISTIC c_uint64_ends \"\" VALUE 0x80010004 U64 0 NO_COMPU_METHOD 0 18446744073709551615 "
         "BIT_MASK 0x8000000000000001 /end CHARACTERISTIC",
         long_address,
         std::vector<uint8_t>(8, 0x2A),
         whole(0x8000000000000001),
         {0x2B, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0xAA},
         SignalValue::Double,
         9223372036854775809.0,
         nullptr},
        // A mask past 32 bits on a measurement: its 16 bits at bit 36.
        {"m_int64_field",
         "MEASUREMENT m_int64_field \"\" A_INT64 NO_COMPU_METHOD 0 0 -32768 32767 "
         "ECU_ADDRESS 0x80010004 READ_WRITE BIT_MASK 0x000FFFF000000000 /end MEASUREMENT",
         long_address,
         std::vector<uint8_t>(8, 0xFF),
         integer(-2),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF, 0xFF, 0xFF},
         SignalValue::Int,
         -2,
         nullptr},
        {"m_int64_low",
         "MEASUREMENT m_int64_low \"\" A_INT64 NO_COMPU_METHOD 0 0 -9223372036854775808 9223372036854775807 "
         "ECU_ADDRESS 0x80010004 READ_WRITE /end MEASUREMENT",
         long_address,
         std::vector<uint8_t>(8),
         real(-9223372036854775808.0),
         {0, 0, 0, 0, 0, 0, 0, 0x80},
         SignalValue::Double,
         -9223372036854775808.0,
         nullptr},
        // Rounding lands inside the limits: the nearest raw value whose
        // physical value lies inside them.
        {"c_half_word",
         "COMPU_METHOD cm.half \"\" LINEAR \"%8.3\" \"\" COEFFS_LINEAR 0.5 0 /end COMPU_METHOD\n"
         "/begin CHARACTERISTIC c_half_word \"\" VALUE 0x80010006 U16 0 cm.half 0 100.3 /end CHARACTERISTIC",
         pad_address,
         {0, 0},
         real(100.3),
         {0xC8, 0x00},
         SignalValue::Double,
         100.0,
         nullptr},
        {"c_half_word",
         "COMPU_METHOD cm.half \"\" LINEAR \"%8.3\" \"\" COEFFS_LINEAR 0.5 0 /end COMPU_METHOD\n"
         "/begin CHARACTERISTIC c_half_word \"\" VALUE 0x80010006 U16 0 cm.half 0 100.3 /end CHARACTERISTIC",
         pad_address,
         {0, 0},
         real(150),
         {0xC8, 0x00},
         SignalValue::Double,
         100.0,
         beyond_limits},
        {"c_half_sword",
         "COMPU_METHOD cm.half \"\" LINEAR \"%8.3\" \"\" COEFFS_LINEAR 0.5 0 /end COMPU_METHOD\n"
         "/begin CHARACTERISTIC c_half_sword \"\" VALUE 0x80010006 I16 0 cm.half -100.3 100.3 /end CHARACTERISTIC",
         pad_address,
         {0, 0},
         real(-1000),
         {0x38, 0xFF},
         SignalValue::Double,
         -100.0,
         beyond_limits},
        {"c_falling_byte",
         "COMPU_METHOD cm.falling \"\" LINEAR \"%8.3\" \"\" COEFFS_LINEAR -0.5 100 /end COMPU_METHOD\n"
         "/begin CHARACTERISTIC c_falling_byte \"\" VALUE 0x80010006 U8 0 cm.falling 0.2 99.9 /end CHARACTERISTIC",
         pad_address,
         {0x21},
         real(99.9),
         {0x01},
         SignalValue::Double,
         99.5,
         nullptr},
        // A conversion that is not applied: the raw value is held by the type alone.
        {"c_table_word",
         "COMPU_METHOD cm.table \"\" TAB_INTP \"%8.3\" \"\" COMPU_TAB_REF tab.three /end COMPU_METHOD\n"
         "/begin COMPU_TAB tab.three \"\" TAB_INTP 3 0 0 100 50 1000 100 /end COMPU_TAB\n"
         "/begin CHARACTERISTIC c_table_word \"\" VALUE 0x80010006 U16 0 cm.table 0 100 /end CHARACTERISTIC",
         pad_address,
         {0, 0},
         integer(700),
         {0xBC, 0x02},
         SignalValue::Int,
         700,
         nullptr},
        // A raw value (a step from a value shown raw) goes as it is, past
        // the limits' raw values too.
        {"c_half_word",
         "COMPU_METHOD cm.half \"\" LINEAR \"%8.3\" \"\" COEFFS_LINEAR 0.5 0 /end COMPU_METHOD\n"
         "/begin CHARACTERISTIC c_half_word \"\" VALUE 0x80010006 U16 0 cm.half 0 100.3 /end CHARACTERISTIC",
         pad_address,
         {0, 0},
         integer(300),
         {0x2C, 0x01},
         SignalValue::Double,
         150.0,
         nullptr,
         false,
         true},
    };

    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    const QString slave_a2l = QString::fromUtf8(slave_file.readAll());
    const QRegularExpressionMatch inside =
        QRegularExpression(R"(MEASUREMENT inside_temperature .* ECU_ADDRESS (0x[0-9A-Fa-f]+) ECU_ADDRESS_EXTENSION 1)")
            .match(slave_a2l);
    ASSERT_TRUE(inside.hasMatch());
    const uint32_t inside_address = inside.captured(1).toUInt(nullptr, 16);
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("coding.a2l");
    const uint16_t port = ecu.slave.port();

    for (const CodingRow &row : rows) {
        SCOPED_TRACE(row.name + std::string(": ") + row.definition);
        const QString definition = QString::fromLatin1(row.definition)
                                       .replace("{inside}", "0x" + QString::number(inside_address, 16));
        QString a2l = slave_a2l;
        a2l.replace("/end MODULE", "/begin " + definition + "\n/end MODULE");
        if (row.module_msb_first)
            a2l.replace(QRegularExpression("(/begin MOD_COMMON \"\"\\s*BYTE_ORDER) MSB_LAST"), "\\1 MSB_FIRST");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(a2l.toUtf8());
        file.close();

        const uint32_t address = row.address ? row.address : inside_address;
        const uint8_t extension = row.address ? 0 : 1;
        ASSERT_TRUE(written_by_another_master(port, address, extension, row.background));
        ecu.make({{row.name, 50, nullptr}},
                 [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
        diag = ecu.diag.get();
        ASSERT_NE(signal(row.name), nullptr) << shell.all_lines();
        shell.lines.clear();
        RecordingListener *values = follow(row.name);
        ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
        ASSERT_TRUE(connected()) << shell.all_lines();
        const auto read_back = [&] {
            const std::vector<SignalValue> seen = values->values();
            return !seen.empty() && int(seen.back().type) == row.read_type && number(seen.back()) == row.read;
        };
        const auto write = [&] {
            return row.raw_write ? diag->post_raw_write_request(signal(row.name), row.written)
                                 : diag->post_write_request(signal(row.name), row.written);
        };
        ASSERT_EQ(write(), 0);
        if (row.warning) {
            EXPECT_TRUE(logged(row.warning)) << shell.all_lines();
        }
        EXPECT_TRUE(eventually(read_back)) << (values->count() ? number(values->values().back()) : -1.0);
        // Written again: no second warning, and the same bytes.
        ASSERT_EQ(write(), 0);
        const size_t seen = values->count();
        EXPECT_TRUE(eventually([&] { return values->count() >= seen + 2; }));
        EXPECT_TRUE(read_back());
        stop_measurement(); // before the listeners go: the interface's thread notifies them while it runs
        diag->clear_signal_listeners();
        for (const char *warning : {read_only, not_finite, beyond_type, beyond_limits})
            EXPECT_EQ(shell.count_lines(warning), row.warning == warning ? 1 : 0) << warning << "\n" << shell.all_lines();
        EXPECT_EQ(bytes_read_by_another_master(port, address, extension, row.raw.size()), row.raw);
    }
}

// --- The calibration matrix: generated objects against an ASAP2 coder of the test's own ---

// The dimensions of a generated object. Each is a factor of the all-pairs
// cover below; a row holds one level of each.
enum MatrixFactor { factor_type, factor_order, factor_mask, factor_conversion, factor_limits, factor_access };
constexpr int matrix_factors = 6;

struct MatrixType
{
    const char *measurement_word; // the data type of a MEASUREMENT
    const char *layout;           // the slave's RECORD_LAYOUT of a CHARACTERISTIC
    int bits;
    bool is_signed;
    bool is_float;
    uint64_t mask; // the BIT_MASK of its rows with one: across a byte border
};
const MatrixType matrix_types[] = {
    {"UBYTE", "U8", 8, false, false, 0x3C},
    {"SBYTE", "I8", 8, true, false, 0x3C},
    {"UWORD", "U16", 16, false, false, 0x0FF0},
    {"SWORD", "I16", 16, true, false, 0x0FF0},
    {"ULONG", "U32", 32, false, false, 0x00FFFF00},
    {"SLONG", "I32", 32, true, false, 0x00FFFF00},
    {"A_UINT64", "U64", 64, false, false, 0x000FFFF000000000},
    {"A_INT64", "I64", 64, true, false, 0x000FFFF000000000},
    {"FLOAT32_IEEE", "F32", 32, false, true, 0},
    {"FLOAT64_IEEE", "F64", 64, false, true, 0},
};

// Where the byte order is given: at the object, or by MOD_COMMON before or
// after the objects; each in both orders.
enum MatrixOrder {
    object_msb_first,
    object_msb_last,
    before_msb_first,
    before_msb_last,
    after_msb_first,
    after_msb_last
};
enum MatrixLimits { limits_inside, limits_below, limits_above };
enum MatrixAccess {
    measurement_read_write,
    measurement_plain, // no READ_WRITE: not to be written
    characteristic_plain,
    calibration,
    characteristic_read_only,
    no_calibration,
    offline_calibration
};
const int matrix_levels[matrix_factors] = {int(std::size(matrix_types)), 6, 2, 2, 3, 7};

bool big_endian_order(int order)
{
    return order == object_msb_first || order == before_msb_first || order == after_msb_first;
}

// A float has no bit mask.
bool valid_pair(int factor_1, int level_1, int factor_2, int level_2)
{
    const auto float_with_mask = [](int f1, int l1, int f2, int l2) {
        return f1 == factor_type && matrix_types[l1].is_float && f2 == factor_mask && l2 == 1;
    };
    return !float_with_mask(factor_1, level_1, factor_2, level_2) &&
        !float_with_mask(factor_2, level_2, factor_1, level_1);
}

// Rows that hold every valid pair of levels of two factors at least once,
// built greedily: each row starts from a pair not yet held and takes for
// every other factor the level that holds the most pairs not yet held.
std::vector<std::array<int, matrix_factors>> all_pairs()
{
    std::set<std::array<int, 4>> open;
    for (int f1 = 0; f1 < matrix_factors; ++f1)
        for (int f2 = f1 + 1; f2 < matrix_factors; ++f2)
            for (int l1 = 0; l1 < matrix_levels[f1]; ++l1)
                for (int l2 = 0; l2 < matrix_levels[f2]; ++l2)
                    if (valid_pair(f1, l1, f2, l2))
                        open.insert({f1, l1, f2, l2});
    std::vector<std::array<int, matrix_factors>> rows;
    while (!open.empty()) {
        std::array<int, matrix_factors> row;
        row.fill(-1);
        const std::array<int, 4> first = *open.begin();
        row[first[0]] = first[1];
        row[first[2]] = first[3];
        for (int factor = 0; factor < matrix_factors; ++factor) {
            if (row[factor] >= 0)
                continue;
            int best = -1, best_count = -1;
            for (int level = 0; level < matrix_levels[factor]; ++level) {
                int count = 0;
                bool valid = true;
                for (int other = 0; other < matrix_factors; ++other) {
                    if (row[other] < 0)
                        continue;
                    valid = valid && valid_pair(factor, level, other, row[other]);
                    const std::array<int, 4> pair = factor < other
                        ? std::array<int, 4>{factor, level, other, row[other]}
                        : std::array<int, 4>{other, row[other], factor, level};
                    count += int(open.count(pair));
                }
                if (valid && count > best_count)
                    best = level, best_count = count;
            }
            row[factor] = best;
        }
        for (int f1 = 0; f1 < matrix_factors; ++f1)
            for (int f2 = f1 + 1; f2 < matrix_factors; ++f2)
                open.erase({f1, row[f1], f2, row[f2]});
        rows.push_back(row);
    }
    return rows;
}

// The conversion of the rows with one: COEFFS_LINEAR 0.5 -20.
constexpr double linear_factor = 0.5;
constexpr double linear_offset = -20.0;

// One object of the matrix, with what ASAP2 says a write of `value` does.
struct MatrixRow
{
    std::string name;
    int type = 0;
    int order = 0;
    bool mask = false;
    bool conversion = false;
    int access = 0;
    double lower = 0.0, upper = 0.0, value = 0.0; // physical
    // The rows of the reported faults: the object's bytes before, and after the write.
    std::vector<uint8_t> literal_before, literal_after;

    const MatrixType &kind() const { return matrix_types[type]; }
    int size() const { return kind().bits / 8; }
    // In the slave's calibration segment at 0x80010000: delay_us (never
    // written), counter_max, two bytes of padding, flow_rate.
    uint32_t address() const { return size() == 8 ? 0x80010004 : size() == 4 ? 0x80010008 : 0x80010006; }
    bool is_characteristic() const { return access != measurement_read_write && access != measurement_plain; }
    bool writable() const
    {
        return access == measurement_read_write || access == characteristic_plain || access == calibration;
    }
    double physical(double raw) const { return conversion ? raw * linear_factor + linear_offset : raw; }
    double raw(double physical_value) const
    {
        return conversion ? (physical_value - linear_offset) / linear_factor : physical_value;
    }
    // The bits the value takes within the object's bits.
    uint64_t field() const
    {
        return mask ? kind().mask : kind().bits == 64 ? ~uint64_t(0) : (uint64_t(1) << kind().bits) - 1;
    }
    int field_width() const { return 64 - __builtin_clzll(field()) - __builtin_ctzll(field()); }

    // The object's bytes as an integer, most significant byte first in
    // memory for MSB_FIRST.
    uint64_t load(const uint8_t *bytes) const
    {
        uint64_t value = 0;
        for (int i = 0; i < size(); ++i)
            value = value << 8 | bytes[big_endian_order(order) ? i : size() - 1 - i];
        return value;
    }
    void store(uint64_t value, uint8_t *bytes) const
    {
        for (int i = size() - 1; i >= 0; --i, value >>= 8)
            bytes[big_endian_order(order) ? i : size() - 1 - i] = uint8_t(value);
    }
    // The physical value that the object's bytes hold.
    double decoded(const uint8_t *bytes) const
    {
        const uint64_t bits = load(bytes);
        if (kind().is_float && kind().bits == 32) {
            float single;
            const uint32_t word = uint32_t(bits);
            std::memcpy(&single, &word, 4);
            return physical(single);
        }
        if (kind().is_float) {
            double number;
            std::memcpy(&number, &bits, 8);
            return physical(number);
        }
        const int width = field_width();
        uint64_t raw = (bits & field()) >> __builtin_ctzll(field());
        if (kind().is_signed && width < 64 && (raw >> (width - 1)) & 1)
            raw |= ~uint64_t(0) << width;
        return physical(kind().is_signed ? double(int64_t(raw)) : double(raw));
    }
    // The value held to the limits, as written.
    double held() const { return std::clamp(value, lower, upper); }
    bool beyond_limits() const { return value < lower || value > upper; }
    // The object's bytes after the write.
    void write(uint8_t *bytes) const
    {
        if (!writable())
            return;
        const double raw_value = raw(held());
        if (kind().is_float && kind().bits == 32) {
            const float single = float(raw_value);
            uint32_t word;
            std::memcpy(&word, &single, 4);
            store(word, bytes);
        } else if (kind().is_float) {
            uint64_t word;
            std::memcpy(&word, &raw_value, 8);
            store(word, bytes);
        } else {
            const uint64_t raw_bits = uint64_t(int64_t(raw_value)) << __builtin_ctzll(field());
            store((load(bytes) & ~field()) | (raw_bits & field()), bytes);
        }
    }

    std::string order_words(int row_index) const
    {
        // BIG_ENDIAN and LITTLE_ENDIAN name the orders the other way round.
        if (order == object_msb_first)
            return row_index % 2 ? " BYTE_ORDER LITTLE_ENDIAN" : " BYTE_ORDER MSB_FIRST";
        if (order == object_msb_last)
            return row_index % 2 ? " BYTE_ORDER BIG_ENDIAN" : " BYTE_ORDER MSB_LAST";
        return "";
    }
    std::string definition(int row_index) const
    {
        char limits[96];
        std::snprintf(limits, sizeof limits, " %s %.17g %.17g", conversion ? "mx.linear" : "NO_COMPU_METHOD", lower,
                      upper);
        char mask_words[40] = "";
        if (mask)
            std::snprintf(mask_words, sizeof mask_words, " BIT_MASK 0x%llX",
                          static_cast<unsigned long long>(kind().mask));
        char address_text[16];
        std::snprintf(address_text, sizeof address_text, "0x%X", address());
        static const char *const access_words[] = {" READ_WRITE",
                                                   "",
                                                   "",
                                                   " CALIBRATION_ACCESS CALIBRATION",
                                                   " READ_ONLY",
                                                   " CALIBRATION_ACCESS NO_CALIBRATION",
                                                   " CALIBRATION_ACCESS OFFLINE_CALIBRATION"};
        const std::string options = mask_words + order_words(row_index) + access_words[access];
        if (is_characteristic())
            return "/begin CHARACTERISTIC " + name + " \"\" VALUE " + address_text + " " + kind().layout + " 0" +
                limits + options + " /end CHARACTERISTIC\n";
        // Conversion, resolution and accuracy, limits.
        const std::string body = limits;
        const size_t after_conversion = body.find(' ', 1);
        return "/begin MEASUREMENT " + name + " \"\" " + kind().measurement_word + body.substr(0, after_conversion) +
            " 0 0" + body.substr(after_conversion) + " ECU_ADDRESS " + address_text + options + " /end MEASUREMENT\n";
    }
};

// Limits inside the range of the value's bits, and a value inside them, or
// below or above them.
void choose_limits(MatrixRow &row, int limits)
{
    double low_raw = -100.5, high_raw = 250.25, inside_raw = 3.75;
    if (!row.kind().is_float) {
        const int width = row.field_width();
        const double smallest = row.kind().is_signed ? -std::ldexp(1.0, width - 1) : 0.0;
        const double largest = row.kind().is_signed ? std::ldexp(1.0, width - 1) - 1 : std::ldexp(1.0, width) - 1;
        const double quarter = (largest - smallest + 1) / 4;
        low_raw = width <= 12 ? smallest + quarter : row.kind().is_signed ? -1000 : 1000;
        high_raw = width <= 12 ? largest - quarter : row.kind().is_signed ? 1000 : 3000;
        inside_raw = low_raw + 3;
    }
    row.lower = row.physical(low_raw);
    row.upper = row.physical(high_raw);
    row.value = limits == limits_below ? row.lower - 5
        : limits == limits_above       ? row.upper + 7
                                       : row.physical(inside_raw);
}

std::vector<MatrixRow> matrix_rows()
{
    std::vector<MatrixRow> rows;
    for (const std::array<int, matrix_factors> &levels : all_pairs()) {
        MatrixRow row;
        row.type = levels[factor_type];
        row.order = levels[factor_order];
        row.mask = levels[factor_mask] == 1;
        row.conversion = levels[factor_conversion] == 1;
        row.access = levels[factor_access];
        row.name = "mx" + std::to_string(rows.size()) + "_" + row.kind().measurement_word;
        choose_limits(row, levels[factor_limits]);
        rows.push_back(row);
    }
    // The rows of the reported faults, with the bytes seen.
    const auto reported_row = [&](const char *name, int type, int order, int access, double lower, double upper,
                               double value, std::vector<uint8_t> before, std::vector<uint8_t> after) {
        MatrixRow row;
        row.name = name;
        row.type = type;
        row.order = order;
        row.access = access;
        row.lower = lower;
        row.upper = upper;
        row.value = value;
        row.literal_before = std::move(before);
        row.literal_after = std::move(after);
        rows.push_back(row);
    };
    reported_row("q.mod.u16", 2, after_msb_first, characteristic_plain, 0, 65535, 0x1234, {0, 0}, {0x12, 0x34});
    reported_row("q.mod.f32", 8, after_msb_first, characteristic_plain, -10, 10, 1.5, {0, 0, 0, 0}, {0x3F, 0xC0, 0, 0});
    reported_row("q.no_calibration", 2, before_msb_last, no_calibration, 0, 65535, 0x4242, {0x11, 0x22}, {0x11, 0x22});
    reported_row("q.limits.u16", 2, before_msb_last, characteristic_plain, 0, 100, 5000, {0, 0}, {0x64, 0x00});
    reported_row("q.limits.sword", 3, object_msb_first, measurement_read_write, -50, 50, -70, {0, 0}, {0xFF, 0xCE});
    return rows;
}

// The A2L text of the slave with the rows and the conversion they name;
// MOD_COMMON gives the order and stands before or after them.
QString matrix_a2l(const QString &slave_a2l, const std::vector<const MatrixRow *> &rows,
                   const std::vector<int> &indices, bool module_msb_first, bool module_after)
{
    QString a2l = slave_a2l;
    const QRegularExpression mod_common(R"(/begin MOD_COMMON\b[\s\S]*?/end MOD_COMMON)");
    QString block = mod_common.match(a2l).captured(0);
    block.replace(QRegularExpression(R"(BYTE_ORDER\s+\w+)"),
                  module_msb_first ? QStringLiteral("BYTE_ORDER MSB_FIRST") : QStringLiteral("BYTE_ORDER MSB_LAST"));
    a2l.replace(mod_common, module_after ? QString() : block);
    QString objects = QStringLiteral("/begin COMPU_METHOD mx.linear \"\" LINEAR \"%8.3\" \"\" COEFFS_LINEAR 0.5 -20"
                                     " /end COMPU_METHOD\n");
    for (size_t i = 0; i < rows.size(); ++i)
        objects += QString::fromStdString(rows[i]->definition(indices[i]));
    if (module_after)
        objects += block + "\n";
    a2l.replace("/end MODULE", objects + "/end MODULE");
    return a2l;
}

// The generated matrix: every pair of levels of data type (UBYTE to A_INT64,
// FLOAT32/64), byte order (MSB_FIRST or MSB_LAST, at the object, at
// MOD_COMMON before or after the objects), bit mask, conversion, limits
// (inside, below, above) and access (measurement with and without
// READ_WRITE; characteristic plain, CALIBRATION, READ_ONLY, NO_CALIBRATION,
// OFFLINE_CALIBRATION) in one row at least, and the rows of the reported faults. Each row
// writes its object twice on the real slave after another master put bytes
// around it; that master reads the segment back, and the bytes must be those
// the test's coder works out, the bytes around the object unchanged.
TEST_F(DiagSignals, GeneratedObjectsAreWrittenAsAsap2CodesThem)
{
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    const QString slave_a2l = QString::fromUtf8(slave_file.readAll());
    ASSERT_TRUE(slave_a2l.contains(QRegularExpression(R"(/begin MOD_COMMON\b[\s\S]*BYTE_ORDER MSB_LAST)")));
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("matrix.a2l");
    const uint16_t port = ecu.slave.port();
    constexpr uint32_t segment = 0x80010000, segment_size = 12, delay_size = 4;
    const std::vector<uint8_t> delay = bytes_read_by_another_master(port, segment, 0, delay_size);
    ASSERT_EQ(delay.size(), delay_size);

    const std::vector<MatrixRow> rows = matrix_rows();
    std::mt19937 random(126);
    // One description file, and one interface, per order and place of MOD_COMMON.
    for (int session = 0; session < 4; ++session) {
        const bool module_msb_first = session & 1;
        const bool module_after = session & 2;
        std::vector<const MatrixRow *> session_rows;
        std::vector<int> indices;
        std::vector<Entity> entities;
        for (size_t index = 0; index < rows.size(); ++index) {
            const MatrixRow &row = rows[index];
            // An object's own order stands against a module of the other order.
            const bool own = row.order == object_msb_first || row.order == object_msb_last;
            const bool after = own ? index % 2 == 0 : row.order == after_msb_first || row.order == after_msb_last;
            const bool msb_first = big_endian_order(row.order) != own;
            if (after != module_after || msb_first != module_msb_first)
                continue;
            session_rows.push_back(&row);
            indices.push_back(int(index));
            entities.push_back({row.name.c_str(), 10, nullptr});
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(matrix_a2l(slave_a2l, session_rows, indices, module_msb_first, module_after).toUtf8());
        file.close();
        ecu.make(entities, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
        diag = ecu.diag.get();
        ASSERT_TRUE(diag->descriptions_loaded()) << shell.all_lines();

        for (size_t i = 0; i < session_rows.size(); ++i) {
            const MatrixRow &row = *session_rows[i];
            SCOPED_TRACE(row.definition(indices[i]) + "written " + std::to_string(row.value));
            ASSERT_NE(signal(row.name.c_str()), nullptr) << shell.all_lines();
            // Bytes 4 to 11 of the segment: random ones, without a float's NaN.
            std::vector<uint8_t> background(segment_size - delay_size);
            for (uint8_t &byte : background)
                byte = uint8_t(random() & 0x6F);
            const size_t at = row.address() - segment - delay_size;
            if (!row.literal_before.empty())
                std::copy(row.literal_before.begin(), row.literal_before.end(), background.begin() + long(at));
            ASSERT_TRUE(written_by_another_master(port, segment + delay_size, 0, background));
            std::vector<uint8_t> expected = delay;
            expected.insert(expected.end(), background.begin(), background.end());
            row.write(expected.data() + delay_size + at);
            if (!row.literal_after.empty()) {
                EXPECT_EQ(std::vector<uint8_t>(expected.begin() + long(delay_size + at),
                                               expected.begin() + long(delay_size + at) + row.size()),
                          row.literal_after)
                    << "the test's coder";
            }
            const double read = row.decoded(expected.data() + delay_size + at);
            const char *warning = !row.writable() ? read_only : row.beyond_limits() ? beyond_limits : nullptr;

            shell.lines.clear();
            RecordingListener *values = follow(row.name.c_str());
            ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
            ASSERT_TRUE(connected()) << shell.all_lines();
            const bool whole = signal(row.name.c_str())->value_type() == SignalValue::Int &&
                row.value >= std::numeric_limits<int32_t>::min() && row.value <= std::numeric_limits<int32_t>::max();
            const SignalValue written =
                whole ? SignalValue::SignalValue_int(int(row.value)) : SignalValue::SignalValue_double(row.value);
            const auto read_back = [&] {
                const std::vector<SignalValue> seen = values->values();
                return !seen.empty() && number(seen.back()) == read;
            };
            // Written twice: one warning, the same bytes.
            for (int round = 0; round < 2; ++round) {
                const size_t seen = values->count();
                ASSERT_EQ(diag->post_write_request(signal(row.name.c_str()), written), 0);
                if (round == 0 && warning) {
                    EXPECT_TRUE(logged(warning)) << shell.all_lines();
                }
                EXPECT_TRUE(eventually([&] { return values->count() >= seen + 2 && read_back(); }))
                    << (values->count() ? number(values->values().back()) : -1.0) << " read, " << read << " expected";
            }
            stop_measurement(); // before the listeners go: the interface's thread notifies them while it runs
            diag->clear_signal_listeners();
            for (const char *kind : {read_only, not_finite, beyond_type, beyond_limits})
                EXPECT_EQ(shell.count_lines(kind), warning == kind ? 1 : 0) << kind << "\n" << shell.all_lines();
            EXPECT_EQ(bytes_read_by_another_master(port, segment, 0, segment_size), expected);
        }
        ecu.stop();
    }
}

// The boundary values of every integer type of the matrix (0, 2^7, 2^15,
// 2^31 - 1, 2^31, 2^32 - 1, 2^53 and its neighbours, 2^63 and its
// neighbours, 2^64 - 1, a bit field of the highest and lowest bits and the
// negative bounds)
// on each road a value travels through the interface on the real slave: a
// characteristic written as the windows hand the value over and polled, the
// bytes another master puts there before the start and reads after the
// stop, a script's write of a 32-bit word, and the slave's 32-bit counter
// sampled by DAQ as it passes 2^31 (the slave refuses DAQ entries in its
// calibration segment). Every value arrives exactly, to its last bit, never
// wrapped; the bytes are those the test's coder works out (the type's end
// for a value past it, with the word).
TEST_F(DiagSignals, BoundaryValuesOfEveryIntegerTypeTravelWholeOnEveryRoad)
{
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    const QString slave_a2l = QString::fromUtf8(slave_file.readAll());
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("boundaries.a2l");
    const uint16_t port = ecu.slave.port();
    const QRegularExpressionMatch counter =
        QRegularExpression(R"(MEASUREMENT global_counter .* ECU_ADDRESS (0x[0-9A-Fa-f]+) ECU_ADDRESS_EXTENSION 1)")
            .match(slave_a2l);
    ASSERT_TRUE(counter.hasMatch());
    const uint32_t counter_address = counter.captured(1).toUInt(nullptr, 16);
    constexpr uint32_t address = 0x80010004;
    using Int128 = __int128;
    const auto power = [](int exponent) { return Int128(1) << exponent; };
    const auto text = [](Int128 value) {
        const bool negative = value < 0;
        unsigned __int128 magnitude = negative ? (unsigned __int128)(-value) : (unsigned __int128)value;
        std::string digits;
        do
            digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
        while (magnitude /= 10);
        return negative ? "-" + digits : digits;
    };
    QTemporaryDir script_dir;
    const QString script_path = script_dir.filePath("boundaries.vys");
    {
        QFile script(script_path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("on action \"Write\" { target_write_long(0x80010004, 0xB2D05E00); }\n");
    }

    for (size_t type_index = 0; type_index < 8; ++type_index) {
        const MatrixType &type = matrix_types[type_index];
        SCOPED_TRACE(type.measurement_word);
        const int size = type.bits / 8;
        const Int128 lowest = type.is_signed ? -power(type.bits - 1) : 0;
        const Int128 highest = type.is_signed ? power(type.bits - 1) - 1 : power(type.bits) - 1;
        const auto bytes_of = [&](Int128 raw) {
            std::vector<uint8_t> bytes(size_t(size), 0);
            for (int i = 0; i < size; ++i)
                bytes[size_t(i)] = uint8_t(uint64_t(raw) >> (8 * i)); // the slave is little-endian
            return bytes;
        };
        // The test's coder: a value past an end of the type is the end.
        const auto raw_of = [&](Int128 value) { return std::clamp(value, lowest, highest); };

        QString a2l = slave_a2l;
        const std::string limits = text(lowest) + " " + text(highest);
        a2l.replace("/end MODULE",
                    QString::fromStdString("/begin CHARACTERISTIC wb.c \"\" VALUE 0x80010004 " +
                                           std::string(type.layout) + " 0 NO_COMPU_METHOD " + limits +
                                           " /end CHARACTERISTIC\n/end MODULE"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(a2l.toUtf8());
        file.close();
        const bool ulong = type.bits == 32 && !type.is_signed;
        std::vector<Entity> entities = {{"wb.c", 10, nullptr}};
        if (ulong)
            entities.push_back({"global_counter", -1, "mainloop"});
        ecu.make(entities, [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
        diag = ecu.diag.get();
        ASSERT_NE(signal("wb.c"), nullptr) << shell.all_lines();
        const int kind = type.is_signed ? (type.bits <= 32 ? SignalValue::Int : SignalValue::Double)
                                        : (type.bits < 32 ? SignalValue::Int : SignalValue::Double);
        EXPECT_EQ(signal("wb.c")->value_type(), kind);
        if (ulong) {
            diag->set_script_file(script_path);
            ASSERT_EQ(diag->sclib_init(), 0) << shell.all_lines();
        }

        // The poll shows what the ECU holds, of the signal's kind.
        const auto polled = [&](Int128 expected) {
            return eventually([&] {
                const std::vector<SignalValue> values = listeners["wb.c"]->values();
                Int128 whole = 0;
                return !values.empty() && int(values.back().type) == kind && values.back().whole_number(whole) &&
                    whole == expected;
            });
        };
        const auto last_polled = [&] {
            const std::vector<SignalValue> values = listeners["wb.c"]->values();
            Int128 whole = 0;
            return values.empty() || !values.back().whole_number(whole) ? std::string("polled nothing whole")
                                                                         : "polled " + text(whole);
        };

        // Another master's bytes before the start: the type's highest value.
        ASSERT_TRUE(written_by_another_master(port, address, 0, bytes_of(highest)));
        follow("wb.c");
        if (ulong) {
            // The counter's bytes 2048 counts (about two seconds) below 2^31.
            ASSERT_TRUE(written_by_another_master(port, counter_address, 1, {0x00, 0xF8, 0xFF, 0x7F}));
            follow("global_counter");
        }
        shell.lines.clear();
        ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
        ASSERT_TRUE(connected()) << shell.all_lines();
        EXPECT_TRUE(polled(highest)) << last_polled();

        std::vector<Int128> values = {0,
                                      power(7),
                                      power(15),
                                      power(31) - 1,
                                      power(31),
                                      power(32) - 1,
                                      power(53) - 1,
                                      power(53),
                                      power(53) + 1,
                                      power(63) - 1,
                                      power(63),
                                      power(63) + 1,
                                      power(63) + 1 - (power(53) + 1), // a whole step of 2^53 + 1 below
                                      power(64) - 1,
                                      -power(7),
                                      -power(15),
                                      -power(31),
                                      -(power(53) + 1),
                                      -power(63),
                                      lowest,
                                      highest,
                                      lowest - 1,
                                      highest + 1};
        bool any_beyond = false;
        Int128 last_raw = highest;
        for (const Int128 value : values) {
            SCOPED_TRACE("written " + text(value));
            // As the windows hand it over: an int where it is one, else exactly.
            SignalValue written = SignalValue::SignalValue_int(0);
            if (value >= INT32_MIN && value <= INT32_MAX)
                written.set_int(int32_t(value));
            else
                written.set_whole_number(value);
            last_raw = raw_of(value);
            any_beyond = any_beyond || value < lowest || value > highest;
            ASSERT_EQ(diag->post_write_request(signal("wb.c"), written), 0);
            EXPECT_TRUE(polled(last_raw)) << last_polled();
            const std::vector<uint8_t> expected = bytes_of(last_raw);
            EXPECT_EQ(shadow_bytes("wb.c"), QByteArray(reinterpret_cast<const char *>(expected.data()), size))
                << "the bytes the interface read back";
        }
        if (ulong) {
            VyrScriptRuntime *runtime = VyrScriptRuntime::of(diag);
            diag->post_output(runtime->find_script_action("Write"));
            last_raw = 3000000000;
            EXPECT_TRUE(polled(3000000000)) << last_polled() << " after the script's write";
            // The DAQ samples count on past 2^31, one by one, each a double.
            RecordingListener *counter = listeners["global_counter"].get();
            EXPECT_TRUE(eventually([&] {
                const std::vector<SignalValue> samples = counter->values();
                return !samples.empty() && number(samples.back()) > 2147483648.0 + 100;
            })) << (counter->count() ? number(counter->values().back()) : -1.0);
            const std::vector<SignalValue> samples = counter->values();
            ASSERT_FALSE(samples.empty());
            EXPECT_LE(number(samples.front()), 2147483647.0) << "the first sample lies below 2^31";
            for (size_t i = 1; i < samples.size(); ++i) {
                ASSERT_EQ(samples[i].type, SignalValue::Double) << i;
                ASSERT_GE(number(samples[i]) - number(samples[i - 1]), 1.0) << i;
            }
        }
        stop_measurement(); // before the listeners go: the interface's thread notifies them while it runs
        diag->clear_signal_listeners();
        if (any_beyond) {
            EXPECT_TRUE(logged(beyond_limits)) << shell.all_lines();
        }
        EXPECT_EQ(shell.count_lines(beyond_limits), any_beyond ? 1 : 0) << shell.all_lines();
        EXPECT_EQ(shell.count_lines(beyond_type), 0) << shell.all_lines();
        EXPECT_EQ(bytes_read_by_another_master(port, address, 0, size_t(size)), bytes_of(last_raw));
        ecu.stop();
    }
}

TEST_F(DiagSignals, DaqSamplesOfTheMainLoopRiseAboutEveryMillisecond)
{
    make_interfaces({{"global_counter", -1, "mainloop"}, {"counter", -1, "no such raster"}});
    EXPECT_TRUE(logged("Raster 'no such raster' not found")) << shell.all_lines();
    ASSERT_NE(signal("global_counter"), nullptr);
    EXPECT_EQ(signal("global_counter")->mode(), SignalRecord::Event);
    EXPECT_EQ(signal("global_counter")->rate(), 1000) << "no rate: 1000 ms";
    EXPECT_EQ(signal("counter")->mode(), SignalRecord::Polling) << "its raster is unknown";
    RecordingListener *samples = follow("global_counter");

    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    const std::pair<const char *, int> set_up[] = {{"No DAQ List", 1},
                                                   {"Creating Default DAQ List", 1},
                                                   {"Processing DAQ entry ...", 2},
                                                   {"Create DAQ handler, channel_id=N/A.", 2},
                                                   {"Signal 'global_counter' registered, channel_id=1.", 1}};
    for (const auto &[line, count] : set_up)
        EXPECT_EQ(shell.count_lines(line), count) << line << " " << shell.all_lines();
    ASSERT_EQ(diag->master()->daq_lists().size(), 2u) << "one default list per event";
    EXPECT_EQ(diag->master()->find_daq_list(1)->entries().size(), 1u) << "a list of channel -1 took channel 1";
    ASSERT_TRUE(connected()) << shell.all_lines();
    ASSERT_TRUE(eventually([&] { return samples->count() >= 300; })) << shell.all_lines();
    stop_measurement();

    const std::vector<SignalValue> values = samples->values();
    std::vector<int64_t> steps;
    for (size_t i = 1; i < values.size(); ++i)
        steps.push_back(int64_t(number(values[i])) - int64_t(number(values[i - 1])));
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](int64_t step) { return step >= 1; }));
    std::nth_element(steps.begin(), steps.begin() + long(steps.size() / 2), steps.end());
    EXPECT_EQ(steps[steps.size() / 2], 1) << "one sample per main loop";
    // The receive time of each packet: the loop sleeps 1 ms a round.
    const auto us = [](const SignalValue &value) { return value.seconds * 1e6 + value.microseconds; };
    const double per_ms =
        (number(values.back()) - number(values.front())) / ((us(values.back()) - us(values.front())) / 1000.0);
    EXPECT_GT(per_ms, 0.1);
    EXPECT_LT(per_ms, 1.5);

    // A second start finds the default lists in the description.
    shell.lines.clear();
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    EXPECT_EQ(shell.count_lines("No DAQ List"), 0);
    EXPECT_EQ(shell.count_lines("Signal 'global_counter' registered, channel_id=1."), 1) << shell.all_lines();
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
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(eventually([&] { return delay->count() > 0; })) << shell.all_lines();
    diag->clear_signal_listeners();
    // The value read carries the timer wheel's time of its reading.
    value.seconds = 99999;
    value.microseconds = 999999;
    ASSERT_NE(diag->timer_wheel(), nullptr);
    const uint32_t before_ms = diag->timer_wheel()->current_time();
    ASSERT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::ok);
    const uint32_t after_ms = diag->timer_wheel()->current_time();
    EXPECT_EQ(value.type, SignalValue::Double) << "a ULONG, of the signal's kind";
    EXPECT_EQ(value.microseconds % 1000, 0u);
    const uint64_t read_ms = uint64_t(value.seconds) * 1000 + value.microseconds / 1000;
    EXPECT_GE(read_ms, before_ms);
    EXPECT_LE(read_ms, after_ms);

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
    while_the_master_is_busy(
        [&] { EXPECT_EQ(diag->read_script_signal(&entry, value), VyrSignalIf::protocol_error) << "busy"; });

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

// Writes that are not made: a read-only variable's write hands the entry's
// listeners the value the ECU holds and says that no value was written;
// without an answer nothing is handed on and the failure is the result. A
// masked variable whose bytes cannot be read first is not written, not even
// into the shadow, and a busy master takes no write.
TEST_F(DiagSignals, WritesNotMadeHandOnTheEcusValueOrTheFailure)
{
    QFile slave_file(ecu.slave.a2l_path());
    ASSERT_TRUE(slave_file.open(QIODevice::ReadOnly));
    QString a2l = QString::fromUtf8(slave_file.readAll());
    a2l.replace("/end MODULE",
                "/begin CHARACTERISTIC c_read_only \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 255 READ_ONLY "
                "/end CHARACTERISTIC\n"
                "/begin CHARACTERISTIC c_mask_0f \"\" VALUE 0x80010006 U8 0 NO_COMPU_METHOD 0 15 BIT_MASK 0x0F "
                "/end CHARACTERISTIC\n/end MODULE");
    const QString path = QFileInfo(ecu.slave.a2l_path()).dir().filePath("refused.a2l");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(a2l.toUtf8());
    file.close();
    ASSERT_TRUE(ecu.written_by_another_master(pad_address, 0, {0x21}));
    ecu.make({{"c_read_only", 50, nullptr}, {"c_mask_0f", 50, nullptr}},
             [&](QtbConfigGroup &group) { group.write_string("db_file_0", path); });
    diag = ecu.diag.get();
    ASSERT_NE(signal("c_read_only"), nullptr) << shell.all_lines();
    ASSERT_NE(signal("c_mask_0f"), nullptr) << shell.all_lines();
    // A first polled value: the session is open and the thread idle once
    // the polling ends.
    RecordingListener *polled = follow("c_mask_0f");
    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(eventually([&] { return polled->count() > 0; })) << shell.all_lines();
    diag->clear_signal_listeners();

    RecordingListener held;
    VyrSignalEntry read_only;
    read_only.bind(signal("c_read_only"));
    read_only.add_listener(&held);
    EXPECT_EQ(diag->write_script_signal(&read_only, SignalValue::SignalValue_int(7)), VyrSignalIf::ok_no_value);
    ASSERT_EQ(held.count(), 1u);
    EXPECT_EQ(number(held.values()[0]), 0x21) << "the ECU's value";

    VyrSignalEntry masked;
    masked.bind(signal("c_mask_0f"));
    const QByteArray shadow = shadow_bytes("c_mask_0f");
    ASSERT_EQ(shadow, QByteArray("\x21", 1));
    while_the_master_is_busy([&] {
        EXPECT_EQ(diag->write_script_signal(&masked, SignalValue::SignalValue_int(5)), VyrSignalIf::protocol_error)
            << "busy";
    });

    // The first of the measurement's forgiven time-outs.
    diag->master()->set_response_timeout(20);
    EXPECT_EQ(diag->write_script_signal(&masked, SignalValue::SignalValue_int(5)),
              VyrSignalIf::ok_no_value_keep_polling);
    EXPECT_EQ(shadow_bytes("c_mask_0f"), shadow) << "the bits around the value are unknown";

    // The others, then the failure.
    int result = VyrSignalIf::ok_no_value_keep_polling;
    for (int write = 0; write < 3 && result == VyrSignalIf::ok_no_value_keep_polling; ++write)
        result = diag->write_script_signal(&read_only, SignalValue::SignalValue_int(7));
    EXPECT_EQ(result, VyrSignalIf::timeout);
    EXPECT_EQ(held.count(), 1u) << "no value without an answer";
    stop_measurement();
    read_only.bind(nullptr);
    masked.bind(nullptr);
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
  int r_short;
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
  r_short = diagReadMemory(0x80010000, small, 2);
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
    ASSERT_EQ(diag->sclib_init(), 0) << shell.all_lines();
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

    ASSERT_EQ(start_measurement(), 0) << shell.all_lines();
    ASSERT_TRUE(eventually([&] { return script_int("done") == 1; })) << shell.all_lines();
    ASSERT_TRUE(eventually([&] { return delay->count() > 0 && counter_max->count() > 0; }));
    // The slave is little-endian (its CONNECT says so): 1000, not 0xE8030000.
    EXPECT_EQ(script_int("delay_by_native"), 1000);
    EXPECT_EQ(script_int("delay_by_native"), number(delay->values().back())) << "as polled";
    EXPECT_EQ(script_int("word_back"), 0x0457);
    EXPECT_TRUE(eventually([&] { return counter_max->values().back().int_value == 0x0457; }))
        << "the written word as the signal decodes it";
    EXPECT_EQ(script_int("r_too_long"), -1);
    EXPECT_EQ(script_int("r_fits"), 0);
    EXPECT_EQ(script_int("r_short"), 0) << "fewer bytes than the array holds";
    EXPECT_EQ(script_byte("small", 0), 0xE8);
    EXPECT_EQ(script_byte("small", 1), 0x03);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(script_byte("guard", i), 0x11 * (i + 1)) << "the bytes behind the array stay";

    // While the master waits for a slave that is gone, the functions answer 0
    // and send nothing.
    diag->clear_signal_listeners();
    ecu.slave.stop();
    diag->master()->set_response_timeout(1500);
    auto *master = static_cast<XcpMaster *>(diag->master());
    const uint32_t before_the_upload = master->packet_counter();
    std::thread transfer([&] {
        uint8_t bytes[4];
        diag->master()->upload(0x80010000, 0, 4, bytes);
    });
    // The master is busy a moment before its command leaves: count from the
    // command on, which then waits for the answer.
    ASSERT_TRUE(eventually([&] { return master->is_busy() && master->packet_counter() != before_the_upload; }));
    const uint32_t sent = master->packet_counter();
    diag->post_output(runtime->find_script_action("Busy"));
    EXPECT_TRUE(eventually([&] { return script_int("busy_done") == 1; }));
    EXPECT_EQ(script_int("busy_read"), 1) << "0 from a busy master";
    EXPECT_EQ(static_cast<XcpMaster *>(diag->master())->packet_counter(), sent);
    // An upload of a shadow page meeting the busy master ends, with a line.
    NamedMemoryPage *page = diag->memory_image()->first_page();
    ASSERT_NE(page, nullptr);
    page->set_upload_mark(true);
    ASSERT_TRUE(diag->raise_upload_flag());
    EXPECT_TRUE(eventually([&] { return !diag->upload_flag(); }));
    EXPECT_TRUE(logged("Upload of page '" + page->name() + "' stopped at"));
    EXPECT_EQ(static_cast<XcpMaster *>(diag->master())->packet_counter(), sent);
    transfer.join();
    diag->master()->set_response_timeout(20);
    stop_measurement();
}

} // namespace
