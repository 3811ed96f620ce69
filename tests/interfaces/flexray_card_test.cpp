// The FlexRay card side: the controller register script (its fixed frame and
// its parameter words against a small Python model of the register table),
// the card library's CHI reading, and the card binding's receive parsing,
// transmit checks and failures, and the entry points it needs of the library.
#include "core/description_list.h"
#include "core/description_value.h"
#include "flexray_test_support.h"
#include "interfaces/flexray/vyr_fr_if.h"
#include "test_paths.h"
#include "tests/common/eventually.h"
#include "vyr_test_shell.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <iterator>
#include <malloc.h>
#include <map>
#include <random>
#include <sstream>

namespace {

// A node whose parameter list (in `word`) holds the integer parameters.
DescriptionNode *parameter_node(int word, const std::map<std::string, int32_t> &parameters)
{
    // The callers pass word 2 for a cluster and word 1 for a controller, the two R places of this
    // layout, because the script generator looks for the parameter list in a different word of
    // each. They release just the returned node.
    auto *node = new DescriptionNode(0, "NRR");
    auto *list = new DescriptionNode(0, "L");
    for (const auto &[name, value] : parameters) {
        auto *parameter = new DescriptionValue(value);
        parameter->set_name(name.c_str());
        list->append_to_list(0, parameter);
    }
    node->set_data_ref(word, list);
    return node;
}

// getline drops the newline, and a newline at the very end of the text adds no empty element, so
// the size of the result is the number of script lines.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The value written to a register, from "WRITE32(value, address);" lines; the last write wins.
std::map<uint32_t, uint32_t> register_values(const std::string &text)
{
    // Lines of other commands convert fewer than two numbers and are passed over. The buffer
    // registers from 0x500 on are written again for each buffer, so the map keeps just the last
    // buffer's values there; the tests use it for the parameter registers.
    std::map<uint32_t, uint32_t> values;
    for (const std::string &line : lines_of(text)) {
        unsigned value = 0, address = 0;
        if (std::sscanf(line.c_str(), "WRITE32(0x%x, 0x%x);", &value, &address) == 2)
            values[address] = value;
    }
    return values;
}

TEST(FrRegisterScript, WithoutNodesEveryParameterIsZero)
{
    const std::string text = generate_register_script(nullptr, nullptr);
    const std::vector<std::string> lines = lines_of(text);
    // The count is 2 opening commands + 8 fixed writes + 18 parameter words + 3 buffer
    // configuration writes + 21 buffers of 6 lines + 1 closing command = 158. One more register or
    // buffer changes it.
    ASSERT_EQ(lines.size(), 158u);
    EXPECT_EQ(lines.front(), "SET_CONFIGMODE();");
    EXPECT_EQ(lines[1], "CHECK_CTRL_TYPE(0x1010);");
    // The fixed writes come first, in this order.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 10),
              (std::vector<std::string>{"WRITE32(0x00000000, 0x00000028);", "WRITE32(0x03037fff, 0x0000002c);",
                                        "WRITE32(0x00000000, 0x00000030);", "WRITE32(0x0000ec18, 0x00000038);",
                                        "WRITE32(0x00000000, 0x00000040);", "WRITE32(0x00000000, 0x00000044);",
                                        "WRITE32(0x00020000, 0x00000048);", "WRITE32(0x00000000, 0x0000004c);"}));
    EXPECT_EQ(lines.back(), "CONFIG_COMPLETE();");
    EXPECT_NE(text.find("WRITE32(0x04000000, 0x00000080);\n"), std::string::npos);
    // This word is MACRO_PER_CYCLE - N_I_T - 1. With both at 0 it is -1, which wraps to 0xffffffff
    // as an unsigned word.
    EXPECT_NE(text.find("WRITE32(0xffffffff, 0x000000ac);\n"), std::string::npos);
    const std::map<uint32_t, uint32_t> values = register_values(text);
    // In this range 0xAC is not zero, as checked above, and 0x9C is not written, so at() would
    // throw for it. The other 16 words follow their parameters to 0.
    for (uint32_t address = 0x84; address <= 0xC8; address += 4) {
        if (address != 0x9C && address != 0xAC) {
            EXPECT_EQ(values.at(address), 0u) << std::hex << address;
        }
    }
    // The buffer configuration, then 21 buffer set-ups: buffer 0 transmits,
    // buffers 1 to 20 are the receive FIFO.
    const auto write = [](uint32_t value, uint32_t address) {
        char line[64];
        std::snprintf(line, sizeof line, "WRITE32(0x%08x, 0x%08x);", value, address);
        return std::string(line);
    };
    std::vector<std::string> buffers = {write(0x00140180, 0x300), write(0, 0x304), write(0, 0x308)};
    // Six lines per buffer: the values go to 0x500 to 0x510, then the script waits for bit 31 of
    // 0x514 to clear and writes the buffer's number there. That last write has to come after the
    // values it applies to.
    for (uint32_t n = 0; n <= 20; ++n) {
        buffers.push_back(write(n == 0 ? 0x17000002 : 0, 0x500));
        buffers.push_back(write(n == 0 ? 0x000A032D : 0x00200000, 0x504));
        // Buffer 0 has 0x55 here; the receive buffers follow at a spacing of 16: buffer 1 has 90,
        // buffer 2 has 106 and buffer 20 has 90 + 16 * 19 = 394.
        buffers.push_back(write(n == 0 ? 0x55 : 90 + 16 * (n - 1), 0x508));
        buffers.push_back(write(1, 0x510));
        buffers.push_back("WAIT_TILL_CLEARED32(0x80000000, 0x00000514);");
        buffers.push_back(write(n, 0x514));
    }
    // The range ends before the last line, CONFIG_COMPLETE, and reaches back over 3 + 21 * 6 = 129
    // lines, so nothing may stand between the buffers and the end of the script.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 1 - buffers.size(), lines.end() - 1), buffers);
}

TEST(FrRegisterScript, ControllerParametersOverrideTheClusters)
{
    // N_I_T stands in both lists, so it shows which one wins; the other names stand in one list
    // each and must come through from there.
    DescriptionNode *cluster = parameter_node(2, {{"MACRO_PER_CYCLE", 5000}, {"N_I_T", 105}, {"STATIC_SLOT", 34}});
    DescriptionNode *controller = parameter_node(1, {{"N_I_T", 5}, {"LISTEN_TIMEOUT", 400162}});
    const std::map<uint32_t, uint32_t> values = register_values(generate_register_script(cluster, controller));
    // 5000 - 5 - 1 = 4994, with the controller's N_I_T; the cluster's 105 would give 4894.
    EXPECT_EQ(values.at(0xAC), 5000u - 5 - 1);
    EXPECT_EQ(values.at(0xB8), 34u);
    EXPECT_EQ(values.at(0x84), 400162u);
    // The cluster's list is its word 2: a controller's list in word 1 of a cluster is not read.
    const std::map<uint32_t, uint32_t> as_cluster = register_values(generate_register_script(controller, nullptr));
    // Passed as the cluster, this node is searched in word 2, which was not set, so LISTEN_TIMEOUT
    // counts as missing and its register holds 0 in place of 400162.
    EXPECT_EQ(as_cluster.at(0x84), 0u);
    DescriptionNode::release(cluster);
    DescriptionNode::release(controller);
}

// Random parameter sets, negative and large values among them, against the
// register table computed in Python.
TEST(FrRegisterScript, ParameterWordsMatchTheRegisterTable)
{
    // The fixed seed gives the same sets on each run with the same standard library, so a mismatch
    // can be reproduced.
    std::mt19937 random(79);
    std::uniform_int_distribution<int32_t> any_value(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small_value(-3, 300);
    std::vector<std::map<std::string, int32_t>> sets;
    QJsonArray json;
    // Sets with an even index draw from -3 to 300, odd ones from the whole int32_t range, so both
    // ordinary values and ones that fill all 32 bits are compared.
    for (int i = 0; i < 40; ++i) {
        std::map<std::string, int32_t> parameters;
        QJsonObject object;
        for (std::string_view name_view : register_script_parameter_names()) {
            const std::string name(name_view);
            if (random() % 4 == 0)
                continue; // missing: 0
            const int32_t value = i % 2 ? any_value(random) : small_value(random);
            parameters[name] = value;
            // A JSON number is a double, which holds an int32_t exactly, so Python works with the
            // same value as the generator.
            object[QString::fromStdString(name)] = value;
        }
        sets.push_back(parameters);
        json.append(object);
    }
    // The sets go to the Python model as one compact JSON argument. It answers on standard output
    // with an array of one object per set, mapping a register address in hexadecimal to the
    // expected word.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {vyr_test::source_dir() + "/tests/interfaces/fr_register_script.py",
                  QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))});
    // This is also false when the interpreter cannot be started, so a missing Python fails the
    // test and does not skip it.
    ASSERT_TRUE(python.waitForFinished(vyr_test::patience_ms));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    ASSERT_EQ(expected.size(), int(sets.size()));
    for (size_t i = 0; i < sets.size(); ++i) {
        // Half of each set from the cluster, the rest from the controller.
        std::map<std::string, int32_t> from_cluster, from_controller;
        // The length of the name decides: N_I_T with 5 characters goes to the cluster, MINISLOT
        // with 8 to the controller. A name lands in one of the two lists, so nothing is overridden
        // here.
        for (const auto &[name, value] : sets[i])
            (name.size() % 2 ? from_cluster : from_controller)[name] = value;
        DescriptionNode *cluster = parameter_node(2, from_cluster);
        DescriptionNode *controller = parameter_node(1, from_controller);
        const std::map<uint32_t, uint32_t> values = register_values(generate_register_script(cluster, controller));
        const QJsonObject words = expected[int(i)].toObject();
        // The comparison runs over the registers that the model names; others in the script are
        // not looked at. A word up to 0xffffffff fits a double exactly.
        for (auto word = words.begin(); word != words.end(); ++word)
            EXPECT_EQ(values.at(word.key().toUInt(nullptr, 16)), uint32_t(word.value().toDouble()))
                << "set " << i << " register " << word.key().toStdString();
        DescriptionNode::release(cluster);
        DescriptionNode::release(controller);
    }
}

// Fixture with one interface and its driver. The tests use the driver directly, without starting
// the interface: they open a card, configure it, start monitoring, then inject packets into the
// library and read them back with receive.
class FlexCard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        flexray = std::make_unique<VyrFrIf>(nullptr, &shell.notification);
        // 0 means that the library is loaded. A fatal failure in SetUp keeps the test body from
        // running on a driver without its entry points.
        ASSERT_EQ(driver().is_loaded(), 0);
    }
    FlexCardDriver &driver() { return *flexray->driver(); }
    // Opens card #1 and sets it up with the text.
    void set_up(const std::string &chi)
    {
        // The order matters: a card is configured after it is opened, and monitoring does not
        // start after a refused configuration. A fatal failure leaves this helper but not the
        // calling test, which goes on with the failure recorded.
        ASSERT_EQ(driver().open(QStringLiteral("FlexCard #1")), 0);
        ASSERT_EQ(driver().configure_from_chi(chi), 0);
        ASSERT_EQ(driver().monitoring_start(false, false, false), 0);
    }
    // Calls the library's injection function through the pointer that the driver holds, for card
    // number 1, the card that set_up opens.
    void inject(const fr_test::PacketList &packets) { ASSERT_EQ(driver().inject_packets()(1, packets.head()), 0u); }
    bool has_line_containing(const std::string &part) const
    {
        // Searches what the shell has collected since lines was last cleared, so a test that
        // repeats a step clears the lines first to keep an older message from matching.
        for (const auto &line : shell.lines)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    // The order of the members counts: library is in place before SetUp creates the interface, and
    // the interface is destroyed before the shell whose notification it was given.
    fr_test::UseBuiltLibrary library;
    vyr_test::VyrTestShell shell;
    std::unique_ptr<VyrFrIf> flexray;
};

TEST_F(FlexCard, EnumeratesTheCardsAndOpensTheNamedOne)
{
    QStringList names;
    ASSERT_EQ(driver().enumerate(names), 0);
    EXPECT_EQ(names, (QStringList{"FlexCard #1", "FlexCard #2"}));
    EXPECT_EQ(VyrFrIf::enumerate_cards(), names);
    // An unknown name opens the first card, which is then busy for the second driver.
    ASSERT_EQ(driver().open(QStringLiteral("FlexCard #9")), 0);
    FlexCardDriver second(flexray.get());
    EXPECT_EQ(second.open(QStringLiteral("FlexCard #1")), 1);
    // The driver returns its general 1; the library's own number and text are found in the
    // message.
    EXPECT_TRUE(has_line_containing("FlexCard error (17), 'FlexCard #1 is already open'."));
    // The refused open leaves the second driver usable for another card.
    EXPECT_EQ(second.open(QStringLiteral("FlexCard #2")), 0);
}

// The generated register script is accepted: its transmit buffer and FIFO
// show in the buffer log.
TEST_F(FlexCard, TheRegisterScriptSetsUpItsBuffers)
{
    set_up(generate_register_script(nullptr, nullptr));
    // The script counts buffers from 0 and the log from 1, so this is the script's buffer 0. Its
    // length comes from the upper half of 0x000A032D: 0x000A = 10.
    EXPECT_TRUE(has_line_containing("Message buffer  1 (TX): id=2, length=10/10, txmode=1, ppi=0, syfi=0, safi=0, "
                                    "txacke=1, txackpl=0"))
        << (shell.lines.empty() ? "" : shell.lines.back().text);
    // The receive buffers' word 0x00200000 gives the length in the same way: 0x0020 = 32.
    EXPECT_TRUE(has_line_containing("Message buffer  2 (FIFO): idfil=0, mask=  0, length=32"));
    EXPECT_TRUE(has_line_containing("Message buffer 21 (FIFO)"));
    // The lookup answers with the log's number, counted from 1, and with -1 for an identifier that
    // no transmit buffer holds.
    EXPECT_EQ(driver().tx_buffer_of_id(2), 1);
    EXPECT_EQ(driver().tx_buffer_of_id(3), -1);
}

TEST_F(FlexCard, MalformedChiTextsAreRefusedWithTheirLine)
{
    ASSERT_EQ(driver().open(QString()), 0);
    // The messages count lines from 1. A missing semicolon or a number that does not parse makes a
    // line malformed, while WRITE32 with a single argument is well formed but matches no known
    // command.
    const struct
    {
        std::string text;
        const char *message;
    } cases[] = {
        {"", "The CHI text holds no configuration"},
        {"SET_CONFIGMODE();\nWRITE32(0x1, 0x2)\n", "CHI line 2 is malformed: 'WRITE32(0x1, 0x2)'"},
        {"SET_CONFIGMODE();\nWRITE32(0x1);\n", "CHI line 2 is not a controller command: 'WRITE32(0x1);'"},
        {"CHECK_CTRL_TYPE(0x2020);\n", "CHI line 1 checks for controller type 0x2020, the card has 0x1010"},
        {"SET_CONFIGMODE();\nWRITE32(zz, 0x2);\n", "CHI line 2 is malformed"},
        {"SET_CONFIGMODE();\n", "The CHI text ends without CONFIG_COMPLETE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        shell.lines.clear();
        EXPECT_EQ(driver().configure_from_chi(c.text), 1);
        EXPECT_TRUE(has_line_containing(c.message));
        // A refused text must not leave the card startable with part of a set-up.
        EXPECT_EQ(driver().monitoring_start(false, false, false), 1);
    }
}

// Each packet of an injected list, parsed into the frame record.
TEST_F(FlexCard, ReceivedPacketsBecomeFrames)
{
    set_up(fr_test::chi_with_transmit_slots({18}));
    using fr_test::frame_header;
    // A time stamp holds for the packets after it until the next one. Of these ten packets six
    // become records, three frames and three acknowledgements; receive passes over the time stamps
    // and the other kinds within a call.
    fr_test::PacketList packets;
    packets.time_stamp(400000)
        .frame(frame_header(18, 4, 5) | (1u << 11) | (1u << 12) | (1u << 14), 1, 3, 0x7FF | 0x800,
               {1, 2, 3, 4, 5, 6, 7, 8})
        .other(3)
        .time_stamp(2700000)
        .frame(frame_header(7, 127, 63, true), 0xE, 2)
        .frame(frame_header(2047, 0, 0), 0, 1)
        .tx_ack(0x800 | 18, 9, (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6))
        .tx_ack(19, 10, 0)
        .tx_ack(20, 11, 1u << 4) // sync alone
        .other(99);
    inject(packets);

    // The length is twice the header's word count: 4 gives 8 bytes and 127 gives 254. Identifier
    // and header CRC keep 11 bits, so 0x800 | 18 reads as 18 and 0x7FF | 0x800 as 0x7FF. The stamp
    // 2700000 becomes 2 s and 700000 us.
    const struct
    {
        uint32_t id, seconds, microseconds;
        uint8_t channel, length, cycle;
        uint32_t flags, crc;
    } expected[] = {
        {18, 0, 400000, 3, 8, 5, 0x10 | 0x20 | 0x80 | 0x100 | 0x1000, 0x7FF},
        {7, 2, 700000, 2, 254, 63, 0x40 | 0x200 | 0x400 | 0x800 | 0x1000, 0},
        {2047, 2, 700000, 1, 0, 0, 0, 0},
        {18, 2, 700000, 0, 0, 9, 0x2 | 0x10 | 0x20 | 0x80, 0},
        {19, 2, 700000, 0, 0, 10, 0x2 | 0x40, 0},
        {20, 2, 700000, 0, 0, 11, 0x2 | 0x20 | 0x40, 0},
    };
    // Flag 0x2 marks the acknowledgements. In them 0x40 stands for a bit that is clear: number 19,
    // sent with no bits, has it, and number 18, sent with four, has not.
    for (const auto &e : expected) {
        SCOPED_TRACE(e.id);
        FrFrame frame;
        ASSERT_EQ(driver().receive(frame), 0);
        EXPECT_EQ(frame.id, e.id);
        EXPECT_EQ(frame.seconds, e.seconds);
        EXPECT_EQ(frame.microseconds, e.microseconds);
        EXPECT_EQ(frame.channel, e.channel);
        EXPECT_EQ(frame.length, e.length);
        EXPECT_EQ(frame.cycle, e.cycle);
        EXPECT_EQ(frame.flags, e.flags);
        EXPECT_EQ(frame.header_crc, e.crc);
    }
    FrFrame frame;
    // 4 tells an empty queue apart from the failures 1 to 3.
    EXPECT_EQ(driver().receive(frame), 4);
}

// Every packet list the library hands out goes back to it once read: reading
// frame after frame leaves the memory in use where it was.
TEST_F(FlexCard, ReadPacketListsAreGivenBack)
{
    set_up(fr_test::chi_with_transmit_slots({1}));
    const auto one_frame = [this] {
        fr_test::PacketList packets;
        packets.frame(fr_test::frame_header(1, 4, 0));
        inject(packets);
        FrFrame frame;
        EXPECT_EQ(driver().receive(frame), 0);
        EXPECT_EQ(driver().receive(frame), 4); // nothing more
    };
    // A warm-up: allocations that are made once and then kept are done before the first
    // measurement.
    for (int i = 0; i < 100; ++i)
        one_frame();
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 2000; ++i)
        one_frame();
    const size_t after = mallinfo2().uordblks;
    // Keeping the lists would add at least 2000 * 300 = 600000 bytes; the 100000 allowed leaves
    // room for ordinary changes of the heap.
    EXPECT_LT(after, before + 100000) << "2000 lists of at least 300 bytes each were kept";
}

// A running count of exactly one second more is one whole second, not a million microseconds.
TEST_F(FlexCard, TimeStampsCarryWholeSecondsOver)
{
    set_up(fr_test::chi_with_transmit_slots({1}));
    fr_test::PacketList packets;
    // The count is in microseconds, and 1000000 must give {1, 0}: one second with remainder 0. The
    // pair 2999999 and 3000000 tests both sides of a later border.
    packets.time_stamp(1000000).frame(fr_test::frame_header(1, 1, 0));
    packets.time_stamp(2000000 + 999999).frame(fr_test::frame_header(1, 1, 0));
    packets.time_stamp(3000000).frame(fr_test::frame_header(1, 1, 0));
    inject(packets);
    const std::pair<uint32_t, uint32_t> times[] = {{1, 0}, {2, 999999}, {3, 0}};
    for (const auto &[seconds, microseconds] : times) {
        FrFrame frame;
        ASSERT_EQ(driver().receive(frame), 0);
        EXPECT_EQ(frame.seconds, seconds);
        EXPECT_EQ(frame.microseconds, microseconds);
    }
}

TEST_F(FlexCard, TransmitRefusesWhatHasNoBufferOrRoom)
{
    set_up(fr_test::chi_with_transmit_slots({18}));
    FrFrame frame;
    // 2048 is the first identifier beyond 11 bits. 255 is one byte more than the 127 words = 254
    // bytes of a frame, and the largest length a uint8_t can hold. Slot 18 has a buffer, so it
    // gets as far as the length check.
    const struct
    {
        uint32_t id;
        int length;
        const char *message;
    } cases[] = {
        {2048, 8, "Id 2048 out of range"},
        {19, 8, "No TX buffer for Id 19."},
        // The highest identifiers have their places in the buffer table too.
        {2046, 8, "No TX buffer for Id 2046."},
        {2047, 8, "No TX buffer for Id 2047."},
        {18, 255, "TX packet too long (payload=255)"},
    };
    for (const auto &c : cases) {
        shell.lines.clear();
        frame.id = c.id;
        frame.length = uint8_t(c.length);
        EXPECT_EQ(driver().transmit(frame), 1);
        EXPECT_TRUE(has_line_containing(c.message)) << c.message;
        EXPECT_FALSE(has_line_containing("FlexCard error")) << c.message; // the library was not asked
    }
}

// A transmit the library refuses fails with the library's reason.
TEST_F(FlexCard, TransmitBeforeTheStartIsRefusedByTheLibrary)
{
    ASSERT_EQ(driver().open(QStringLiteral("FlexCard #1")), 0);
    ASSERT_EQ(driver().configure_from_chi(fr_test::chi_with_transmit_slots({18})), 0);
    FrFrame frame;
    // Slot 18 has a buffer and 8 bytes fit, so the driver's own checks pass and the refusal comes
    // from the library, whose text is the quoted part of the message.
    frame.id = 18;
    frame.length = 8;
    EXPECT_EQ(driver().transmit(frame), 1);
    EXPECT_TRUE(has_line_containing("'FlexCard #1 is not on the bus'"));
}

// A frame of odd length goes out whole on the other card (the last byte with a zero pad byte).
TEST_F(FlexCard, AnOddLengthFrameArrivesWhole)
{
    set_up(fr_test::chi_with_transmit_slots({18}));
    // A second driver on card #2 takes the part of the other node. Its transmit buffer is for slot
    // 5; it needs none for slot 18 to receive that slot.
    FlexCardDriver receiver(flexray.get());
    ASSERT_EQ(receiver.open(QStringLiteral("FlexCard #2")), 0);
    ASSERT_EQ(receiver.configure_from_chi(fr_test::chi_with_transmit_slots({5})), 0);
    ASSERT_EQ(receiver.monitoring_start(false, false, false), 0);
    FrFrame frame;
    frame.id = 18;
    frame.length = 7;
    for (int i = 0; i < 7; ++i)
        frame.data[i] = uint8_t(0xA1 + i);
    ASSERT_EQ(driver().transmit(frame), 0);
    FrFrame received;
    ASSERT_EQ(receiver.receive(received), 0);
    EXPECT_EQ(received.id, 18u);
    // The payload travels in 16-bit words: 7 bytes need (7 + 1) / 2 = 4 words, so the receiver
    // reads 8 bytes and cannot tell the pad byte from data.
    EXPECT_EQ(received.length, 8);
    EXPECT_EQ(std::vector<uint8_t>(received.data, received.data + 8),
              (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0}));
    // The sender sees its acknowledgement.
    FrFrame ack;
    ASSERT_EQ(driver().receive(ack), 0);
    EXPECT_EQ(ack.id, 18u);
    EXPECT_TRUE(ack.flags & FrFrame::TxAck);
}

TEST_F(FlexCard, WithoutLibraryOrCardEveryOperationSaysSo)
{
    // The path is a static setting that counts for drivers created after it. The fixture's driver
    // has loaded its library already and goes on working below.
    FlexCardDriver::set_library_path(QStringLiteral("/nonexistent/libfcBase.so"));
    FlexCardDriver missing(flexray.get());
    EXPECT_TRUE(has_line_containing("Unable to load DLL 'fcBase.dll'"));
    FrFrame frame;
    // The codes name what is lacking: 2 from a driver without a library, 3 from one without an
    // open card, and 1 when the library refuses the call.
    EXPECT_EQ(missing.is_loaded(), 2);
    EXPECT_EQ(missing.open(QString()), 2);
    EXPECT_EQ(missing.transmit(frame), 2);
    EXPECT_EQ(missing.receive(frame), 2);
    QStringList names;
    EXPECT_NE(missing.enumerate(names), 0);
    FlexCardDriver::set_library_path(fr_test::library_path());
    EXPECT_EQ(driver().transmit(frame), 3);
    EXPECT_EQ(driver().receive(frame), 3);
    EXPECT_EQ(driver().set_event_handle(0), 3);
    ASSERT_EQ(driver().open(QString()), 0);
    // With a card open the call reaches the library, which refuses the handle; before the open the
    // same function returned 3.
    EXPECT_EQ(driver().set_event_handle(-1), 1);
    EXPECT_TRUE(has_line_containing("'Invalid event handle -1'"));
}

TEST_F(FlexCard, ALibraryNeedsEveryRequiredEntryPointAndNoOther)
{
    const auto stub = [](const QString &name) { return vyr_test::bin_dir() + "/libflexcard_stub_" + name + ".so"; };
    FlexCardDriver::set_library_path(stub("required_only"));
    EXPECT_EQ(FlexCardDriver(flexray.get()).is_loaded(), 0);
    // Optional entry points that are absent must go unreported. The injection function that other
    // tests call is not among the required names below.
    EXPECT_FALSE(has_line_containing("Unable to"));

    // Each name has a stub library that lacks just this entry point, so a newly required one needs
    // a name here and a stub of its own.
    for (const char *entry : {"fcGetErrorType", "fcGetErrorCode", "fcGetErrorText", "fcFreeMemory",
                              "fcbGetEnumFlexCards", "fcbOpen", "fcbClose", "fcbMonitoringStart", "fcbMonitoringStop",
                              "fcbChiCcConfiguration", "fcbSetEventHandle", "fcbReceive", "fcbTransmit"}) {
        shell.lines.clear();
        FlexCardDriver::set_library_path(stub(QStringLiteral("without_") + entry));
        EXPECT_EQ(FlexCardDriver(flexray.get()).is_loaded(), 2) << entry;
        EXPECT_TRUE(has_line_containing("Unable to resolve required function pointers")) << entry;
        // The result 2 is the same for a library that does not load and one that is incomplete;
        // the two messages tell them apart.
        EXPECT_FALSE(has_line_containing("Unable to load DLL")) << entry;
    }
}

TEST_F(FlexCard, ParameterListsCarryTheirDefaults)
{
    // One value column serves the three types: a double holds the integers of these tables
    // exactly, and a bool is 0 or 1.
    struct Default
    {
        const char *name;
        char type; // 'i' int, 'd' double, 'b' bool
        double value;
    };
    const Default cluster[] = {
        {"COLD_START_ATTEMPTS", 'i', 31}, {"ACTION_POINT_OFFSET", 'i', 3}, {"DYNAMIC_SLOT_IDLE_PHASE", 'i', 1},
        {"MINISLOT", 'i', 7}, {"MINISLOT_ACTION_POINT_OFFSET", 'i', 3}, {"N_I_T", 'i', 105},
        {"SAMPLE_CLOCK_PERIOD", 'd', 0.025}, {"STATIC_SLOT", 'i', 34}, {"SYMBOL_WINDOW", 'i', 0},
        {"T_S_S_TRANSMITTER", 'i', 15}, {"WAKE_UP_SYMBOL_RX_IDLE", 'i', 59}, {"WAKE_UP_SYMBOL_RX_LOW", 'i', 44},
        {"WAKE_UP_SYMBOL_RX_WINDOW", 'i', 301}, {"WAKE_UP_SYMBOL_TX_IDLE", 'i', 180},
        {"WAKE_UP_SYMBOL_TX_LOW", 'i', 60}, {"LISTEN_NOISE", 'i', 2}, {"MACRO_PER_CYCLE", 'i', 5000},
        {"MACROTICK", 'd', 1.0}, {"MAX_INITIALIZATION_ERROR", 'd', 3.024},
        {"MAX_WITHOUT_CLOCK_CORRECTION_FATAL", 'i', 1}, {"MAX_WITHOUT_CLOCK_CORRECTION_PASSIVE", 'i', 1},
        {"NETWORK_MANAGEMENT_VECTOR_LENGTH", 'i', 0}, {"NUMBER_OF_MINISLOTS", 'i', 267},
        {"NUMBER_OF_STATIC_SLOTS", 'i', 89}, {"OFFSET_CORRECTION_START", 'i', 4956},
        {"PAYLOAD_LENGTH_STATIC", 'i', 8}, {"SYNC_NODE_MAX", 'i', 9}, {"MACRO_INITIAL_OFFSET", 'i', 5},
        {"CAS_RX_LOW_MAX", 'i', 91}, {"CAS_RX_LOW_MIN", 'i', 29}, {"BIT", 'd', 0.1}, {"CYCLE", 'i', 5000},
        {"CLUSTER_DRIFT_DAMPING", 'i', 2},
    };
    const Default node[] = {
        {"STATUP_SYNC", 'i', -1}, {"MAX_DYNAMIC_PAYLOAD_LENGTH", 'i', 16}, {"DECODING_CORRECTION", 'i', 4},
        {"LISTEN_TIMEOUT", 'i', 400162}, {"MAX_DRIFT", 'i', 81}, {"EXTERN_OFFSET_CORRECTION", 'i', 0},
        {"EXTERN_RATE_CORRECTION", 'i', 0}, {"LATEST_TX", 'i', 247}, {"MICRO_PER_CYCLE", 'i', 200000},
        {"OFFSET_CORRECTION_OUT", 'i', 149}, {"RATE_CORRECTION_OUT", 'i', 81}, {"SAMPLES_PER_MICROTICK", 'i', 2},
        {"DELAY_COMPENSATION_A", 'i', 1}, {"DELAY_COMPENSATION_B", 'i', 1}, {"WAKE_UP_PATTERN", 'i', 63},
        {"ALLOW_HALT_DUE_TO_CLOCK", 'b', 1}, {"ALLOW_PASSIVE_TO_ACTIVE", 'i', 0},
        {"ACCEPTED_STARTUP_RANGE", 'i', 242}, {"MACRO_INITIAL_OFFSET_A", 'i', 3}, {"MACRO_INITIAL_OFFSET_B", 'i', 3},
        {"MICRO_INITIAL_OFFSET_A", 'i', 6}, {"MICRO_INITIAL_OFFSET_B", 'i', 6}, {"SINGLE_SLOT_ENABLED", 'b', 0},
        {"MICROTICK", 'd', 0.025},
    };
    const auto check = [](const VyrPropertyList &list, const Default *defaults, int count) {
        // Leaves the lambda when the counts differ, because the loop would otherwise index past
        // the end of a shorter list.
        ASSERT_EQ(list.count(), count);
        for (int i = 0; i < count; ++i) {
            const Default &d = defaults[i];
            SCOPED_TRACE(d.name);
            const VyrProperty *p = list.at(i);
            // Row i is compared with entry i, so the tables fix the order of the list along with
            // its names.
            EXPECT_EQ(p->name(), QString::fromLatin1(d.name));
            if (d.type == 'd') {
                EXPECT_EQ(p->type(), VyrProperty::Double);
                EXPECT_DOUBLE_EQ(p->double_value(), d.value);
            } else if (d.type == 'b') {
                EXPECT_EQ(p->type(), VyrProperty::Bool);
                EXPECT_EQ(p->bool_value(), d.value != 0);
            } else {
                EXPECT_EQ(p->type(), VyrProperty::Int);
                EXPECT_EQ(p->int_value(), int32_t(d.value));
            }
        }
    };
    check(driver().cluster_parameters(), cluster, int(std::size(cluster)));
    check(driver().node_parameters(), node, int(std::size(node)));
}

// A transmit buffer's header in the buffer log: an odd identifier, the
// payload preamble flag apart from the length fields, and no sync frame.
TEST_F(FlexCard, TransmitBufferLogAndSyncFrames)
{
    std::string chi = "SET_CONFIGMODE();\nCHECK_CTRL_TYPE(0x1010);\n";
    write_register(chi, 0x300, 0x00FF8080); // no FIFO
    // The low bits hold the identifier, 5. Bit 27 is what gives ppi=1 in the log; the second
    // buffer below is written without it and logs ppi=0.
    write_register(chi, 0x500, 5 | (3u << 24) | (1u << 26) | (1u << 27)); // transmit, payload preamble
    write_register(chi, 0x504, 127u << 16);
    write_register(chi, 0x508, 0);
    write_register(chi, 0x510, 1);
    wait_till_cleared(chi, 0x514, 0x80000000);
    write_register(chi, 0x514, 0);
    // Of the values just the header register is written again. 0x504 still holds 127 << 16, which
    // is why the second buffer logs length=127/127 too.
    write_register(chi, 0x500, 7 | (3u << 24) | (1u << 26)); // transmit, no payload preamble
    write_register(chi, 0x514, 1);
    set_up(chi + "CONFIG_COMPLETE();\n");
    EXPECT_TRUE(has_line_containing("Message buffer  1 (TX): id=5, length=127/127, txmode=0, ppi=1, syfi=0, safi=0, "
                                    "txacke=1, txackpl=0"))
        << (shell.lines.empty() ? "" : shell.lines.back().text);
    EXPECT_TRUE(has_line_containing("Message buffer  2 (TX): id=7, length=127/127, txmode=0, ppi=0, syfi=0"));
    // Both transmit buffers log syfi=0, so this node has no sync frame to send.
    EXPECT_FALSE(driver().sends_sync_frame());
}

} // namespace
