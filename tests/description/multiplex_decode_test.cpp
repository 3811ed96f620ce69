// Which signals a multiplexed frame holds, against python3-canmatrix as an
// independent decoder: every multiplexed message of real files, with each
// value that selects signals (and one that selects none) in each
// multiplexor, plain and extended multiplexing, cascaded multiplexors and
// ranges. Where canmatrix decodes otherwise, our own cases say why. The
// float and double signals of classic and CAN FD frames go through the same
// independent decoder.
#include "description/dbc/dbc_file_io.h"
#include "test_support.h"
#include "tests/common/eventually.h"
#include "tests/tools/candb_json.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {


struct Frame
{
    const CANdbMessage *message;
    std::vector<uint8_t> data;
};

// The multiplexors of a message with the raw values that select a signal.
std::map<const CANdbSignal *, std::set<uint64_t>> selecting_values(const CANdbMessage &message)
{
    std::map<const CANdbSignal *, std::set<uint64_t>> values;
    const CANdbSignal *plain = message.plain_multiplexor();
    for (const CANdbSignal *signal : message.signal_list) {
        const CANdbMuxGroup *group = signal->mux_group();
        if (group && group->multiplexor) {
            for (const CANdbMuxRange &range : group->ranges)
                values[group->multiplexor].insert({range.low, range.high});
        } else if (signal->mux_value != -1 && plain) {
            values[plain].insert(uint64_t(signal->mux_value));
        }
    }
    return values;
}

// Frames of every multiplexed message: random payloads with each
// combination of selecting values in the multiplexors (and a value past
// them), each four times, at most 64 frames a message.
std::vector<Frame> multiplexed_frames(const CANdbNetwork &net)
{
    std::vector<Frame> frames;
    uint64_t state = 7;
    auto random_byte = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint8_t(state >> 56);
    };
    for (const CANdbMessage *message : net.messages) {
        const auto values = selecting_values(*message);
        if (values.empty() || message->dlc <= 0 || message->dlc > 64)
            continue;
        std::vector<std::vector<uint64_t>> choices;
        size_t combinations = 1;
        for (const auto &[multiplexor, selecting] : values) {
            choices.emplace_back(selecting.begin(), selecting.end());
            choices.back().push_back(*selecting.rbegin() + 1);
            combinations *= choices.back().size();
        }
        for (size_t n = 0; n < std::min<size_t>(4 * combinations, 64); ++n) {
            Frame frame{message, std::vector<uint8_t>(size_t(message->dlc))};
            std::generate(frame.data.begin(), frame.data.end(), random_byte);
            size_t rest = n % combinations;
            auto choice = choices.begin();
            for (const auto &entry : values) {
                entry.first->encode_raw(frame.data.data(), message->dlc, (*choice)[rest % choice->size()]);
                rest /= choice->size();
                ++choice;
            }
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

double raw_value(const CANdbSignal &signal, const std::vector<uint8_t> &data)
{
    const int length = int(data.size());
    switch (signal.value_type) {
    case CANdbRawSigned: {
        int64_t value = 0;
        signal.decode_signed(data.data(), length, value);
        return double(value);
    }
    case CANdbRawFloat:
    case CANdbRawDouble: {
        double value = 0.0;
        (signal.value_type == CANdbRawFloat ? signal.decode_float(data.data(), length, value)
                                            : signal.decode_double(data.data(), length, value));
        return value;
    }
    default: {
        uint64_t value = 0;
        signal.decode_unsigned(data.data(), length, value);
        return double(value);
    }
    }
}

// canmatrix's decoding of the frames (the script of the interfaces' tests):
// for each, signal name to raw value. Empty, with `why` said, when canmatrix
// cannot run.
std::vector<std::map<std::string, double>> canmatrix_decode(const std::string &file, const std::vector<Frame> &frames,
                                                            QString &why)
{
    if (!QFileInfo::exists(vyr_test::system_python)) {
        why = "python3-canmatrix needs /usr/bin/python3, which is not installed";
        return {};
    }
    QStringList args{vyr_test::source_dir() + "/tests/interfaces/canmatrix_decode.py", "--raw",
                     QString::fromStdString(file)};
    for (const Frame &frame : frames)
        args << candb_json::text(frame.message->name) + ':' +
                    QByteArray(reinterpret_cast<const char *>(frame.data.data()), int(frame.data.size())).toHex();
    QProcess python;
    python.start(vyr_test::system_python, args);
    if (!python.waitForFinished(vyr_test::patience_ms) || python.exitCode() != 0) {
        why = "canmatrix could not be run (is python3-canmatrix installed?): " +
              QString::fromLocal8Bit(python.readAllStandardError()).left(300);
        return {};
    }
    const QJsonArray decoded = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    std::vector<std::map<std::string, double>> values;
    for (int i = 0; i < decoded.size() && size_t(i) < frames.size(); ++i) {
        const QJsonObject by_name = decoded[i].toObject();
        const size_t prefix = frames[size_t(i)].message->name.size() + 1; // "MESSAGE."
        values.emplace_back();
        for (auto it = by_name.begin(); it != by_name.end(); ++it)
            values.back()[it.key().toStdString().substr(prefix)] = it.value().toDouble();
    }
    return values;
}

std::string hex(const std::vector<uint8_t> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), int(data.size())).toHex(' ').toStdString();
}

TEST(MultiplexDecode, PresentSignalsAgreeWithCanmatrix)
{
    VYR_REQUIRE_TESTDATA();
    for (const char *name : {"opendbc/opendbc/dbc/vw_mqb.dbc", "opendbc/opendbc/dbc/tesla_model3_vehicle.dbc",
                             "cantools/tests/files/dbc/multiplex_choices_dumped.dbc",
                             "cantools/tests/files/dbc/issue_184_extended_mux_cascaded_dumped.dbc",
                             "cantools/tests/files/dbc/issue_184_extended_mux_multiple_values_dumped.dbc"}) {
        SCOPED_TRACE(name);
        const std::string path = vyr_test::testdata_dir() + "/dbc/" + name;
        CANdbNetwork net;
        candb_json::Collector log;
        ASSERT_EQ(candb_json::load(path, net, &log), 0);
        const std::vector<Frame> frames = multiplexed_frames(net);
        ASSERT_GE(frames.size(), 12u);
        QString why;
        const auto canmatrix = canmatrix_decode(path, frames, why);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(canmatrix.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame &frame = frames[i];
            SCOPED_TRACE(frame.message->name + " " + hex(frame.data));
            std::map<std::string, double> ours;
            for (const CANdbSignal *signal : frame.message->present_signals(frame.data.data(), int(frame.data.size())))
                ours[signal->name] = raw_value(*signal, frame.data);
            EXPECT_EQ(ours, canmatrix[i]);
        }
    }
}

// canmatrix follows one chain of multiplexors and compares a signed
// multiplexor's value with its sign; each signal goes by its own
// multiplexor here, whose raw bits select (a CANopen abort, command byte
// 0x80, carries its error code under "m128" of a signed multiplexor).
TEST(MultiplexDecode, IndependentAndSignedMultiplexors)
{
    VYR_REQUIRE_TESTDATA();
    CANdbNetwork canopen, independent;
    candb_json::Collector log;
    const std::string dbc = vyr_test::testdata_dir() + "/dbc/";
    ASSERT_EQ(candb_json::load(dbc + "canmatrix/tests/files/dbc/aa.dbc", canopen, &log), 0);
    ASSERT_EQ(candb_json::load(dbc + "cantools/tests/files/dbc/issue_184_extended_mux_independent_multiplexors_dumped.dbc",
                               independent, &log),
              0);
    auto names = [](const CANdbNetwork &net, const char *message, std::vector<uint8_t> data) {
        std::vector<std::string> present;
        for (const CANdbSignal *signal : net.find_message(message)->present_signals(data.data(), int(data.size())))
            present.push_back(signal->name);
        std::sort(present.begin(), present.end());
        return present;
    };
    EXPECT_EQ(names(canopen, "SDO_upload", {0x80, 0, 0x10, 1, 0, 0, 4, 6}),
              (std::vector<std::string>{"error_code", "sdo_state", "sdo_uo_IDX", "sdo_up_SUBIDX"}));
    EXPECT_EQ(names(canopen, "SDO_upload", {0x4F, 0, 0x10, 1, 7, 0, 0, 0}),
              (std::vector<std::string>{"data8", "sdo_state", "sdo_uo_IDX", "sdo_up_SUBIDX"}));
    EXPECT_EQ(names(independent, "ext_MUX_indep_multiplexors", {0, 0, 1, 0, 0, 0, 0, 0}),
              (std::vector<std::string>{"MUX_A", "MUX_B", "muxed_A_0", "muxed_B_1"}));
}

// A multiplexor whose own indicator is "m" (value 0) and that SG_MUL_VAL_
// lines make the multiplexor of others, in a message without a plain one:
// nothing selects it, so it is in every frame, and it selects its dependents
// by their ranges, as does a multiplexor among them (Cell) its own. The
// values below follow those rules of the format; canmatrix refuses an "m"
// without digits. The decoding road and the views agree, also on the file
// written back.
TEST(MultiplexDecode, AMultiplexorMarkedMSelectsByItsRanges)
{
    const std::string fixture =
        (vyr_test::source_dir() + "/tests/description/fixtures/dbc_multiplex/multiplexor_marked_m.dbc").toStdString();
    const struct {
        std::vector<uint8_t> data;
        std::map<std::string, double> present; // raw values
    } frames[] = {
        {{0x00, 0x34, 0x12, 0x56, 0x78, 0x06, 0x99, 0x09}, {{"Page", 0}, {"Voltage", 0x1234}, {"Counter", 9}}},
        {{0x42, 0x34, 0x12, 0x56, 0x78, 0x06, 0x99, 0x09},
         {{"Page", 1}, {"Current", 0x1234}, {"Temperature", 0x56}, {"Counter", 9}}},
        {{0x80, 0x34, 0x12, 0x56, 0x78, 0x0A, 0x99, 0x09},
         {{"Page", 2}, {"Temperature", 0x56}, {"Cell", 10}, {"CellVoltage", 0x99}, {"Counter", 9}}},
        {{0xC0, 0x34, 0x12, 0x56, 0x78, 0x06, 0x99, 0x09},
         {{"Page", 3}, {"Health", 0x78}, {"Cell", 6}, {"CellVoltage", 0x99}, {"Counter", 9}}},
        {{0xC0, 0x34, 0x12, 0x56, 0x78, 0x08, 0x99, 0x09}, {{"Page", 3}, {"Health", 0x78}, {"Cell", 8}, {"Counter", 9}}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string written = dir.filePath("written.dbc").toStdString();
    CANdbNetwork read;
    candb_json::Collector log;
    ASSERT_EQ(candb_json::load(fixture, read, &log), 0);
    EXPECT_TRUE(log.errors.isEmpty() && log.warnings.isEmpty()) << (log.errors + log.warnings).join("\n").toStdString();
    DbcFileIo writer(written.c_str());
    ASSERT_EQ(writer.write(&read), 0);
    CANdbNetwork read_back;
    ASSERT_EQ(candb_json::load(written, read_back, &log), 0);

    for (CANdbNetwork *net : {&read, &read_back}) {
        SCOPED_TRACE(net == &read ? "the fixture" : "the file written");
        CANdbMessage *message = net->find_message("BatteryPages");
        ASSERT_NE(message, nullptr);
        // The names of the signals that the decoding hands to observers.
        std::set<std::string> decoded;
        std::vector<std::pair<std::set<std::string> *, std::string>> contexts;
        contexts.reserve(size_t(message->signal_list.count()));
        for (CANdbSignal *signal : message->signal_list) {
            contexts.emplace_back(&decoded, signal->name);
            signal->add_observer(
                [](void *context, const CANdbSignalValue *, void *) {
                    auto *named = static_cast<std::pair<std::set<std::string> *, std::string> *>(context);
                    named->first->insert(named->second);
                },
                &contexts.back());
        }
        for (const auto &frame : frames) {
            SCOPED_TRACE(hex(frame.data));
            std::map<std::string, double> present;
            for (const CANdbSignal *signal : message->present_signals(frame.data.data(), int(frame.data.size())))
                present[signal->name] = raw_value(*signal, frame.data);
            EXPECT_EQ(present, frame.present);
            decoded.clear();
            EXPECT_EQ(net->decode_frame(1979, frame.data.data(), int(frame.data.size()), nullptr), 1);
            std::set<std::string> expected;
            for (const auto &entry : frame.present)
                expected.insert(entry.first);
            EXPECT_EQ(decoded, expected);
        }
    }
}

// Signals with a multiplexor value and no range record of their own follow
// the multiplexor that heads the records: neither one that has a record
// itself nor one that carries a multiplexor value of its own.
TEST(MultiplexDecode, SignalsWithoutARecordFollowTheMultiplexorThatHeadsTheRecords)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("nested.dbc").toStdString();
    {
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("BU_: A\nBO_ 1 M: 8 A\n"
                  " SG_ Sub M : 8|8@1+ (1,0) [0|255] \"\" A\n"
                  " SG_ Lone m5M : 16|8@1+ (1,0) [0|255] \"\" A\n"
                  " SG_ Sel M : 0|8@1+ (1,0) [0|255] \"\" A\n"
                  " SG_ Deep m2 : 24|8@1+ (1,0) [0|255] \"\" A\n"
                  " SG_ Low m0 : 32|8@1+ (1,0) [0|255] \"\" A\n"
                  " SG_ Plain m3 : 40|8@1+ (1,0) [0|255] \"\" A\n"
                  "SG_MUL_VAL_ 1 Sub Sel 1-1;\nSG_MUL_VAL_ 1 Deep Sub 2-2;\nSG_MUL_VAL_ 1 Low Lone 0-0;\n");
    }
    CANdbNetwork net;
    ASSERT_EQ(candb_json::load(file, net), 0);
    const CANdbMessage *message = net.find_message("M");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->plain_multiplexor(), message->find_signal("Sel"));
    const CANdbSignal *plain = message->find_signal("Plain");
    ASSERT_NE(plain, nullptr);
    const uint8_t selected[8] = {3, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t others_say_three[8] = {1, 3, 3, 0, 0, 0, 0, 0};
    EXPECT_TRUE(message->signal_present(*plain, selected, 8));
    EXPECT_FALSE(message->signal_present(*plain, others_say_three, 8));
}

// What we encode into the float signals of a real file, canmatrix decodes to
// the same value, bit for bit: a double in the first 64 bits and two singles
// side by side, in the file's classic frames and in CAN FD frames of 12 and 64
// bytes made from it (the bytes past the signals keep a pattern of their own).
TEST(MultiplexDecode, FloatAndDoubleSignalsAgreeWithCanmatrixInClassicAndFdFrames)
{
    VYR_REQUIRE_TESTDATA();
    QFile original(QString::fromStdString(vyr_test::testdata_dir() + "/dbc/cantools/tests/files/dbc/floating_point.dbc"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray text = original.readAll();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const double doubles[] = {-1234.5, M_PI, 1e300, -5e-324, 0.1};
    const float singles[][2] = {{1.5f, -3.25f}, {3.4e38f, 1e-45f}, {-0.1f, 16777217.0f}};
    for (const int length : {8, 12, 64}) {
        SCOPED_TRACE(std::to_string(length) + "-byte frames");
        QByteArray sized = text;
        sized.replace("Message1: 8", "Message1: " + QByteArray::number(length))
            .replace("Message2: 8", "Message2: " + QByteArray::number(length));
        const std::string path = (dir.path() + "/floating_point_" + QString::number(length) + ".dbc").toStdString();
        {
            QFile copy(QString::fromStdString(path));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            copy.write(sized);
        }
        CANdbNetwork net;
        candb_json::Collector log;
        ASSERT_EQ(candb_json::load(path, net, &log), 0);
        const CANdbMessage *with_double = net.find_message("Message1");
        const CANdbMessage *with_singles = net.find_message("Message2");
        ASSERT_TRUE(with_double && with_singles);
        std::vector<Frame> frames;
        std::vector<std::map<std::string, double>> typed;   // signal name to the value encoded, per frame
        for (const double value : doubles) {
            Frame frame{with_double, std::vector<uint8_t>(size_t(length), 0xA5)};
            ASSERT_EQ(with_double->find_signal("Signal1")->encode_double(frame.data.data(), length, value), 0) << value;
            frames.push_back(std::move(frame));
            typed.push_back({{"Signal1", value}});
        }
        for (const auto &pair : singles) {
            Frame frame{with_singles, std::vector<uint8_t>(size_t(length), 0xA5)};
            typed.emplace_back();
            for (const auto &[name, value] : {std::pair("Signal1", pair[0]), std::pair("Signal2", pair[1])}) {
                ASSERT_EQ(with_singles->find_signal(name)->encode_double(frame.data.data(), length, value), 0);
                typed.back()[name] = value;
            }
            frames.push_back(std::move(frame));
        }
        QString why;
        const auto canmatrix = canmatrix_decode(path, frames, why);
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_EQ(canmatrix.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame &frame = frames[i];
            SCOPED_TRACE(frame.message->name + " " + hex(frame.data));
            EXPECT_EQ(std::vector<uint8_t>(frame.data.begin() + 8, frame.data.end()),
                      std::vector<uint8_t>(size_t(length - 8), 0xA5));
            std::map<std::string, double> ours;
            for (const CANdbSignal *signal : frame.message->signal_list)
                ours[signal->name] = raw_value(*signal, frame.data);
            EXPECT_EQ(canmatrix[i], typed[i]) << "canmatrix";
            EXPECT_EQ(ours, typed[i]) << "ours";
        }
    }
}

} // namespace
