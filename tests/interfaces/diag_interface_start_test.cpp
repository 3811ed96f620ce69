// The diagnostics interface's measurement start without an ECU: the choice
// of carrier and protocol, every start error, the setup text, the DAQ lists
// and the variables on them, what a write does before a session, the result
// mapping and the configuration keys.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/memory_image.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_signal_listener.h"
#include "diag/calibration/daq_list.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"
#include "test_paths.h"
#include "vyr_test_shell.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const char xcp_on_udp[] = "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
                          "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                          "/begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" /end XCP_ON_UDP_IP /end IF_DATA\n";
const char xcp_on_can[] = "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
                          "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                          "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E8 BAUDRATE 500000 "
                          "/end XCP_ON_CAN /end IF_DATA\n";

// Variables measured on four rasters of CCP on CAN (responses on 0x7E1, low
// byte first): list 0 sends on the response identifier, list 1 on one of its
// own, list 2 names neither identifier nor raster, and no list serves the
// raster of channel 5. A polled variable is measured on no list.
const char ccp_daq_lists[] =
    "/begin MEASUREMENT polled \"\" UWORD NO_COMPU_METHOD 0 0 0 65535 ECU_ADDRESS 0x0108 /end MEASUREMENT\n"
    "/begin MEASUREMENT on_10ms \"\" UWORD NO_COMPU_METHOD 0 0 0 65535 ECU_ADDRESS 0x0100 /end MEASUREMENT\n"
    "/begin MEASUREMENT on_100ms \"\" UWORD NO_COMPU_METHOD 0 0 0 65535 ECU_ADDRESS 0x0102 /end MEASUREMENT\n"
    "/begin MEASUREMENT on_1s \"\" UWORD NO_COMPU_METHOD 0 0 0 65535 ECU_ADDRESS 0x0104 /end MEASUREMENT\n"
    "/begin MEASUREMENT on_10s \"\" UWORD NO_COMPU_METHOD 0 0 0 65535 ECU_ADDRESS 0x0106 /end MEASUREMENT\n"
    "/begin IF_DATA ASAP1B_CCP\n"
    "/begin SOURCE \"fast\" 0 1 /begin QP_BLOB 0 LENGTH 8 CAN_ID_FIXED 0x7E1 RASTER 2 /end QP_BLOB /end SOURCE\n"
    "/begin SOURCE \"own\" 0 1 /begin QP_BLOB 1 LENGTH 8 CAN_ID_FIXED 0x7E2 RASTER 3 /end QP_BLOB /end SOURCE\n"
    "/begin SOURCE \"free\" 0 1 /begin QP_BLOB 2 LENGTH 8 /end QP_BLOB /end SOURCE\n"
    "/begin RASTER \"10ms\" \"10ms\" 2 3 10 /end RASTER\n"
    "/begin RASTER \"100ms\" \"100ms\" 3 3 100 /end RASTER\n"
    "/begin RASTER \"1s\" \"1s\" 4 3 1000 /end RASTER\n"
    "/begin RASTER \"10s\" \"10s\" 5 3 10000 /end RASTER\n"
    "/begin TP_BLOB 0x201 0x205 0x7E0 0x7E1 0x1234 MSB_LAST /end TP_BLOB\n"
    "/end IF_DATA\n";

// XCP on CAN with two events and no DAQ list.
const char xcp_events_without_lists[] =
    "/begin MEASUREMENT slow_one \"\" UBYTE NO_COMPU_METHOD 0 0 0 255 ECU_ADDRESS 0x0200 /end MEASUREMENT\n"
    "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
    "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
    "/begin DAQ DYNAMIC 0 2 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
    "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0xF8 OVERLOAD_INDICATION_PID\n"
    "/begin EVENT \"fast\" \"fast\" 0x3 DAQ 0xFF 1 6 0 /end EVENT\n"
    "/begin EVENT \"slow\" \"slow\" 0x5 DAQ 0xFF 100 6 0 /end EVENT\n"
    "/end DAQ\n"
    "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E8 BAUDRATE 500000 "
    "/end XCP_ON_CAN /end IF_DATA\n";

// Characteristics of CCP on CAN (low byte first) in a RAM segment: two with
// limits inside their type, one with limits beyond it and one whose limits
// are no range.
const char ccp_characteristics[] =
    "/begin RECORD_LAYOUT U16 FNC_VALUES 1 UWORD ROW_DIR DIRECT /end RECORD_LAYOUT\n"
    "/begin RECORD_LAYOUT U8 FNC_VALUES 1 UBYTE ROW_DIR DIRECT /end RECORD_LAYOUT\n"
    "/begin CHARACTERISTIC high \"\" VALUE 0x0200 U16 0 NO_COMPU_METHOD 0 1000 /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC low \"\" VALUE 0x0202 U16 0 NO_COMPU_METHOD 100 1000 /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC wide \"\" VALUE 0x0204 U8 0 NO_COMPU_METHOD -1000 1000 /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC unranged \"\" VALUE 0x0205 U8 0 NO_COMPU_METHOD 1 0 /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC inside \"\" VALUE 0x0206 U16 0 NO_COMPU_METHOD 0 1000 /end CHARACTERISTIC\n"
    "/begin MOD_PAR \"\"\n"
    "/begin MEMORY_SEGMENT ram \"\" DATA RAM INTERN 0x0200 16 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/end MOD_PAR\n"
    "/begin IF_DATA ASAP1B_CCP /begin TP_BLOB 0x201 0x205 0x7E0 0x7E1 0x1234 MSB_LAST /end TP_BLOB /end IF_DATA\n";

// XCP on UDP and on CAN with DAQ list 0 on event 3, up to the end of the CAN
// block's values.
const std::string xcp_on_both_head =
    "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
    "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
    "/begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
    "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0xF8 OVERLOAD_INDICATION_PID\n"
    "/begin DAQ_LIST 0 DAQ_LIST_TYPE DAQ MAX_ODT 1 MAX_ODT_ENTRIES 1 EVENT_FIXED 3 /end DAQ_LIST\n"
    "/begin EVENT \"fast\" \"fast\" 0x3 DAQ 0xFF 1 6 0 /end EVENT\n"
    "/end DAQ\n"
    "/begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" /end XCP_ON_UDP_IP\n"
    "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E8 BAUDRATE 500000 ";
// The same, whose DAQ list 0 the CAN block gives an identifier.
const std::string xcp_daq_list_on_both =
    xcp_on_both_head + "/begin DAQ_LIST_CAN_ID 0 FIXED 0x7E2 /end DAQ_LIST_CAN_ID /end XCP_ON_CAN /end IF_DATA\n";

// Keeps the values a signal's entry hands it.
class Samples : public VyrSignalListener
{
public:
    ~Samples() override { detach(); }
    void value_changed(const SignalValue &value) override { values.push_back(value); }
    std::vector<SignalValue> values;
};

class DiagStart : public ::testing::Test
{
protected:
    ~DiagStart() override
    {
        // The diagnostics interfaces go first: they may hold handlers on the carriers.
        diags.clear();
        carriers.clear();
    }

    QString a2l(const char *name, const char *module_body)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n") + module_body +
                   "\n/end MODULE\n/end PROJECT\n");
        return path;
    }
    VyrSignalIf *carrier(const char *type, int index, bool active = true)
    {
        QtbConfigGroup group;
        group.write_int("index", index);
        group.write_bool("active", active);
        carriers.push_back(create_signal_if(type, &group, &shell, &shell.notification));
        return carriers.back().get();
    }
    // The entities are variables measured on the rasters of those names.
    VyrDiagIf *diag(const QString &channel, const QString &file, const QString &options = QString(),
                    const std::vector<std::pair<const char *, const char *>> &entities = {})
    {
        QtbConfigGroup group;
        group.write_bool("active", true);
        group.write_string("channel_name", channel);
        group.write_string("db_file_0", file);
        group.write_string("options", options);
        if (!entities.empty()) {
            QtbConfigGroup *list = group.add_group("entity_ref_list");
            for (const auto &entity : entities) {
                QtbConfigGroup *entry = list->add_group("entity");
                entry->write_string("name", QString::fromLatin1(entity.first));
                entry->write_string("raster", QString::fromLatin1(entity.second));
            }
        }
        std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
        diags.emplace_back(static_cast<VyrDiagIf *>(made.release()));
        return diags.back().get();
    }
    // prepare_start and startup; the error lines of the start.
    int start(VyrDiagIf *diag_if, std::string &errors)
    {
        shell.lines.clear();
        diag_if->prepare_start();
        const int result = diag_if->startup();
        for (const auto &line : shell.lines)
            if (line.level == VyrMessageLog::error)
                errors += line.text;
        return result;
    }
    size_t count_parts(const std::string &part) const
    {
        size_t count = 0;
        for (const auto &line : shell.lines)
            count += line.text.find(part) != std::string::npos;
        return count;
    }
    bool has_part(const std::string &part) const { return count_parts(part) > 0; }

    vyr_test::VyrTestShell shell;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<VyrSignalIf>> carriers;
    std::vector<std::unique_ptr<VyrDiagIf>> diags;
};

TEST_F(DiagStart, StartErrorsNameWhatIsMissing)
{
    carrier("CAN", 1);
    carrier("Udp", 1);
    carrier("Udp", 2, false);
    const QString udp_file = a2l("udp.a2l", xcp_on_udp);
    const QString can_file = a2l("can.a2l", xcp_on_can);
    const QString kwp = QStringLiteral("protocol=KWP2000;canrx_id=0x7E8;cantx_id=0x7E0");
    struct Case
    {
        const char *what;
        QString channel, file, options;
        const char *error;
    } cases[] = {
        {"no description file", "Udp1", dir.filePath("missing.a2l"), "", "No working set available."},
        {"UDP protocol on a CAN carrier", "CAN1", udp_file, "", "No transport description available."},
        {"CAN protocol on a UDP carrier", "Udp1", can_file, kwp, "Protocol 'CAN' requires a CAN interface."},
        {"unknown channel", "CAN9", can_file, kwp, "Protocol 'CAN' requires a CAN interface."},
        {"inactive carrier", "Udp2", udp_file, "", "Can't use inactive hardware interface 'Udp 2'."},
    };
    const auto error_lines = [&] {
        return std::count_if(shell.lines.begin(), shell.lines.end(),
                             [](const auto &line) { return line.level == VyrMessageLog::error; });
    };
    for (const Case &c : cases) {
        std::string errors;
        EXPECT_EQ(start(diag(c.channel, c.file, c.options), errors), -1) << c.what;
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.what << ": " << errors;
        EXPECT_EQ(error_lines(), 1) << c.what << ": the first error ends the start: " << errors;
    }

    // Made without settings, it has no setup protocol to fall back on.
    auto bare = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
    bare->set_channel_name(QStringLiteral("CAN1"));
    bare->add_description_file(udp_file);
    ASSERT_EQ(bare->read_description_files(), 0);
    std::string errors;
    EXPECT_EQ(start(bare.get(), errors), -1);
    EXPECT_NE(errors.find("No protocol description available."), std::string::npos) << errors;
    EXPECT_EQ(error_lines(), 1) << errors;
}

TEST_F(DiagStart, OnlyTheNamedCanInterfaceIsBorrowed)
{
    carrier("CAN", 1);
    VyrSignalIf *second = carrier("CAN", 2);
    carrier("Udp", 2); // the same number, another type
    VyrDiagIf *diag_if = diag("CAN2", a2l("can.a2l", xcp_on_can));
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    EXPECT_EQ(static_cast<VyrSignalIf *>(diag_if->can_interface()), second);
    EXPECT_EQ(diag_if->udp_interface(), nullptr);
    EXPECT_TRUE(has_part("Using XCP on CAN"));
    EXPECT_TRUE(has_part("Transport type=1"));
    EXPECT_TRUE(has_part("Using CommParam 'XCP' (LittleEndian/XCP/CAN) on hardware interface 'CAN 2'."));
    ASSERT_NE(diag_if->master(), nullptr);
    diag_if->stop();
    EXPECT_EQ(diag_if->master(), nullptr);
    EXPECT_EQ(diag_if->can_interface(), nullptr);
}

// The module is the first that describes CCP or XCP on the carrier's
// transport, else the first that describes one on any; a carrier that is
// neither CAN nor UDP prefers no transport. The protocol is the module's first.
TEST_F(DiagStart, TheFirstModuleOfAProtocolOnTheCarriersTransportIsTaken)
{
    const std::string ccp_on_can =
        "/begin IF_DATA ASAP1B_CCP /begin TP_BLOB 0x201 0x205 0x7E0 0x7E1 0x1234 MSB_LAST /end TP_BLOB /end IF_DATA\n";
    constexpr int ccp = DiagWorkingSet::protocol_ccp, xcp = DiagWorkingSet::protocol_xcp;
    const struct
    {
        const char *carrier_type;
        std::vector<std::pair<const char *, std::string>> modules;
        const char *taken;
        int protocol_type;
    } cases[] = {
        {"LIN", {{"plain", ""}, {"on_udp", xcp_on_udp}, {"on_can", xcp_on_can}}, "on_udp", xcp},
        {"CAN", {{"ccp", ccp_on_can}, {"xcp", xcp_on_can}}, "ccp", ccp},
        // None on the carrier's transport: the first of a protocol on another.
        {"CAN", {{"plain", ""}, {"on_udp", xcp_on_udp}}, "on_udp", xcp},
        // Of two protocols in one module, the first.
        {"CAN", {{"both", xcp_on_can + ccp_on_can}}, "both", xcp},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.carrier_type);
        VyrSignalIf *carried = carrier(c.carrier_type, 1);
        QByteArray text = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n";
        for (const auto &[name, body] : c.modules)
            text += QByteArray("/begin MODULE ") + name + " \"\"\n" + body.c_str() + "/end MODULE\n";
        const QString path = dir.filePath("modules.a2l");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text + "/end PROJECT\n");
        file.close();
        shell.lines.clear();
        VyrDiagIf *diag_if = diag(QString::fromStdString(carried->make_id()), path);
        ASSERT_NE(diag_if->selected_layer(), nullptr);
        EXPECT_STREQ(diag_if->selected_layer()->name().c_str(), c.taken);
        ASSERT_NE(diag_if->working_set()->protocol(), nullptr);
        EXPECT_EQ(diag_if->working_set()->protocol()->data_word(0), c.protocol_type);
        if (c.modules.size() > 1) {
            EXPECT_TRUE(has_part("Using module '" + std::string(c.taken) + "', one of " +
                                 std::to_string(c.modules.size()) + " in the description files"))
                << shell.all_lines();
        }
        // A module without protocol chosen afterwards, as the Variants page
        // chooses it, leaves none.
        if (c.modules.front().second.empty()) {
            diag_if->working_set()->select_layer("plain");
            ASSERT_NE(diag_if->selected_layer(), nullptr);
            diag_if->working_set()->select(diag_if->selected_layer());
            EXPECT_EQ(diag_if->working_set()->protocol(), nullptr);
        }
        diags.clear();
        carriers.clear();
    }
}

TEST_F(DiagStart, KwpOfTheSetupTextStartsWithoutMaster)
{
    carrier("CAN", 1);
    VyrDiagIf *diag_if = diag("CAN1", a2l("plain.a2l", ""), "protocol=KWP2000;canrx_id=0x7E8;cantx_id=0x7E0");
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    EXPECT_EQ(diag_if->master(), nullptr);
    EXPECT_TRUE(has_part("Using CommParam 'KWP' (")) << "the protocol of the setup text is used";
}

TEST_F(DiagStart, SetupTextCases)
{
    VyrDiagIf *diag_if = diag("CAN1", QString());
    struct Case
    {
        const char *text;
        int protocol_type;
        const char *name;
        bool has_transport;
        int32_t receive_id, transmit_id;
        bool generator;
    } cases[] = {
        {"protocol=KWP2000;canrx_id=0x7E8;cantx_id=0x7E0", 1, "KWP", true, 0x7E8, 0x7E0, false},
        {"protocol=kwp2000\ncanrx_id=07E8h\rcantx_id=2024", 1, "KWP", true, 0x7E8, 2024, false},
        {"protocol=kwp2000;canrx_id=abc", 1, "KWP", true, 0, 0, false},
        // An "h" number is hexadecimal only when it begins with "0".
        {"protocol=kwp2000;canrx_id=7e8h", 1, "KWP", true, 0, 0, false},
        // Another protocol, or "kwp2000" under another key, gives no KWP.
        {"protocol=xcp;cantx_id=0x7E0", 0, "", false, 0, 0, false},
        {"generate_script_for_porsche_gateway=kwp2000", 0, "", false, 0, 0, true},
        {"", 0, "", false, 0, 0, false},
        {"generate_script_for_porsche_gateway", 0, "", false, 0, 0, true},
    };
    for (const Case &c : cases) {
        diag_if->set_options(QString::fromLatin1(c.text));
        DescriptionProtocol *protocol = diag_if->setup_protocol();
        ASSERT_NE(protocol, nullptr) << c.text;
        EXPECT_EQ(protocol->data_word(0), c.protocol_type) << c.text;
        const char *name = protocol->name().c_str(); // null while unnamed
        EXPECT_STREQ(name ? name : "", c.name) << c.text;
        EXPECT_EQ(diag_if->generator_flag(), c.generator) << c.text;
        auto *transport = static_cast<DescriptionTransport *>(protocol->find_transport(1));
        ASSERT_EQ(transport != nullptr, c.has_transport) << c.text;
        if (transport) {
            EXPECT_STREQ(transport->name().c_str(), "CAN");
            EXPECT_EQ(transport->data_word(DescriptionTransport::response_id_word), c.receive_id) << c.text;
            EXPECT_EQ(transport->data_word(DescriptionTransport::command_id_word), c.transmit_id) << c.text;
        }
    }
    // Each entry is said with its number, key and value, in lower case.
    shell.lines.clear();
    diag_if->set_options(QStringLiteral("Protocol=KWP2000;canrx_id=07E8h"));
    EXPECT_TRUE(has_part("pline[0]=Protocol=KWP2000, (protocol), (kwp2000)")) << shell.all_lines();
    EXPECT_TRUE(has_part("pline[1]=canrx_id=07E8h, (canrx_id), (07e8h)")) << shell.all_lines();
}

// The protocol made from a setup text is let go when another text replaces
// it and when the interface goes: each drops the interface's reference.
TEST_F(DiagStart, SetupProtocolIsReleasedWhenReplacedAndWithTheInterface)
{
    auto diag_if = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
    diag_if->set_options(QStringLiteral("protocol=KWP2000;canrx_id=0x7E8;cantx_id=0x7E0"));
    // The test's own reference keeps each node readable after the interface's goes.
    DescriptionProtocol *replaced = diag_if->setup_protocol();
    ASSERT_NE(replaced, nullptr);
    replaced->add_ref();
    const int replaced_held = replaced->ref_count();
    diag_if->set_options(QString());
    EXPECT_EQ(replaced->ref_count(), replaced_held - 1);
    DescriptionProtocol *last = diag_if->setup_protocol();
    ASSERT_NE(last, replaced);
    last->add_ref();
    const int last_held = last->ref_count();
    diag_if.reset();
    EXPECT_EQ(last->ref_count(), last_held - 1);
    DescriptionNode::release(replaced);
    DescriptionNode::release(last);
}

// Each list of the description becomes a list of the master with its number
// and raster, receiving on its own identifier or else the response's; a
// variable goes to the list of its raster, or to a list without raster,
// which takes the raster then.
TEST_F(DiagStart, DaqListsReceiveOnTheirIdentifiersAndTakeTheVariablesOfTheirRasters)
{
    VyrSignalIf *can = carrier("CAN", 1);
    const char *names[] = {"on_10ms", "on_100ms", "on_1s", "on_10s"};
    VyrDiagIf *diag_if = diag("CAN1", a2l("daq.a2l", ccp_daq_lists), QString(),
                              {{"polled", ""},
                               {names[0], "10ms"},
                               {names[1], "100ms"},
                               {names[2], "1s"},
                               {names[3], "10s"}});
    Samples samples[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(diag_if->add_signal_listener(&samples[i], diag_if->signal_list()->find(names[i])), 0) << names[i];
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    ASSERT_NE(diag_if->master(), nullptr);

    const auto &lists = diag_if->master()->daq_lists();
    ASSERT_EQ(lists.size(), 3u);
    const struct
    {
        int32_t number;
        uint32_t channel, receive_id;
    } expected[] = {{0, 2, 0x7E1}, {1, 3, 0x7E2}, {2, 4, 0x7E1}};
    for (size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i]->daq_number(), expected[i].number) << i;
        EXPECT_EQ(lists[i]->event_channel(), expected[i].channel) << i;
        EXPECT_EQ(lists[i]->receive_id(), expected[i].receive_id) << i;
        ASSERT_EQ(lists[i]->entries().size(), 1u) << i;
        EXPECT_EQ(lists[i]->entries()[0]->address(), 0x100u + 2 * i) << i;
        EXPECT_EQ(lists[i]->entries()[0]->size(), 2u) << i;
    }
    EXPECT_EQ(count_parts("Processing DAQ entry ..."), 3u);
    EXPECT_TRUE(has_part("Create DAQ handler, channel_id=3, can_id=2018"));
    EXPECT_TRUE(has_part("Create DAQ handler, channel_id=N/A."));
    EXPECT_TRUE(has_part("Assigning DAQ-Number = 2"));
    EXPECT_TRUE(has_part("Signal 'on_1s' registered, channel_id=4."));
    EXPECT_TRUE(has_part("Unable to register signal 'on_10s', channel_id=5."));
    EXPECT_FALSE(has_part("'polled'"));

    // One ODT per list, its value after the PID: a DTO reaches the lists of
    // its identifier, once each.
    for (const auto &list : lists) {
        list->set_odt_count(1);
        list->entries()[0]->set_placement(0, 1);
    }
    const uint8_t dto[8] = {0x00, 0x34, 0x12, 0, 0, 0, 0, 0};
    can->call_handlers(dto, 8, TimeValue{}, nullptr, 0x7E1);
    EXPECT_EQ(samples[0].values.size(), 1u);
    EXPECT_EQ(samples[1].values.size(), 0u);
    EXPECT_EQ(samples[2].values.size(), 1u);
    can->call_handlers(dto, 8, TimeValue{}, nullptr, 0x7E2);
    ASSERT_EQ(samples[1].values.size(), 1u);
    EXPECT_EQ(samples[1].values[0].int_value, 0x1234);
    EXPECT_EQ(samples[0].values.size(), 1u);
    EXPECT_TRUE(samples[3].values.empty());

    // Stopped and started again, the lists are new and the carrier hands
    // each DTO to them alone, once.
    diag_if->stop();
    can->call_handlers(dto, 8, TimeValue{}, nullptr, 0x7E1);
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    for (const auto &list : diag_if->master()->daq_lists()) {
        list->set_odt_count(1);
        list->entries()[0]->set_placement(0, 1);
    }
    can->call_handlers(dto, 8, TimeValue{}, nullptr, 0x7E1);
    EXPECT_EQ(samples[0].values.size(), 2u);
    EXPECT_EQ(samples[2].values.size(), 2u);
    diag_if->stop();
}

// On UDP a list's CAN identifier means nothing: it takes every packet of the
// interface's handler, as it does on CAN when it names none.
TEST_F(DiagStart, DaqListsOnUdpTakeEveryPacketWhateverTheirCanIdentifier)
{
    carrier("Udp", 1);
    carrier("CAN", 1);
    for (const char *channel : {"Udp1", "CAN1"}) {
        SCOPED_TRACE(channel);
        VyrDiagIf *diag_if = diag(QString::fromLatin1(channel), a2l("both.a2l", xcp_daq_list_on_both.c_str()));
        std::string errors;
        ASSERT_EQ(start(diag_if, errors), 0) << errors;
        ASSERT_NE(diag_if->master(), nullptr);
        const auto &lists = diag_if->master()->daq_lists();
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->event_channel(), 3u);
        EXPECT_EQ(lists[0]->receive_id(), channel[0] == 'U' ? DaqList::any_receive_id : 0x7E2u);
        diag_if->stop();
        EXPECT_EQ(diag_if->udp_interface(), nullptr);
        EXPECT_EQ(diag_if->can_interface(), nullptr);
    }
}

// A list's raster and identifier are each taken where the description gives
// them: a list with an identifier and no raster waits for a channel, one with
// a raster and no identifier receives on the transport's.
TEST_F(DiagStart, ADaqListsRasterAndIdentifierAreTakenEachOnItsOwn)
{
    carrier("CAN", 1);
    VyrDiagIf *diag_if =
        diag("CAN1", a2l("own.a2l",
                         "/begin IF_DATA ASAP1B_CCP\n"
                         "/begin SOURCE \"keyed\" 0 1 /begin QP_BLOB 0 LENGTH 8 CAN_ID_FIXED 0x7E2 /end QP_BLOB "
                         "/end SOURCE\n"
                         "/begin SOURCE \"timed\" 0 1 /begin QP_BLOB 1 LENGTH 8 RASTER 3 /end QP_BLOB /end SOURCE\n"
                         "/begin RASTER \"100ms\" \"100ms\" 3 3 100 /end RASTER\n"
                         "/begin TP_BLOB 0x201 0x205 0x7E0 0x7E1 0x1234 MSB_LAST /end TP_BLOB\n"
                         "/end IF_DATA\n"));
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    ASSERT_NE(diag_if->master(), nullptr);
    ASSERT_EQ(diag_if->master()->daq_lists().size(), 2u);
    for (const auto &list : diag_if->master()->daq_lists()) {
        SCOPED_TRACE(list->daq_number());
        const bool keyed = list->daq_number() == 0;
        EXPECT_EQ(list->event_channel(), keyed ? uint32_t(-1) : 3u);
        EXPECT_EQ(list->receive_id(), keyed ? 0x7E2u : 0x7E1u);
    }
    EXPECT_TRUE(has_part("Create DAQ handler, channel_id=N/A, can_id=2018"));
    diag_if->stop();
}

// The master's handler joins the carrier at the start and leaves it at the
// stop: on UDP keyed by the port its socket is bound to, a datagram of the
// slave's holding LEN and CTR of two bytes each before the PID; on CAN keyed
// by the response identifier, a frame of the PID and the data alone. A DTO
// reaches the list's variable once per start, and none after the stop.
TEST_F(DiagStart, DtosReachTheDaqVariableOncePerStartAndNotAfterTheStop)
{
    auto *udp = static_cast<VyrUdpIf *>(carrier("Udp", 1));
    VyrSignalIf *can = carrier("CAN", 1);
    const std::string module =
        "/begin MEASUREMENT speed \"\" UWORD NO_COMPU_METHOD 0 0 0 65535 ECU_ADDRESS 0x0100 /end MEASUREMENT\n" +
        xcp_on_both_head + "/end XCP_ON_CAN /end IF_DATA\n";
    const QString file = a2l("daq.a2l", module.c_str());
    const std::vector<uint8_t> datagram = {0x03, 0x00, 0x00, 0x00, 0x00, 0x34, 0x12};
    const std::vector<uint8_t> frame = {0x00, 0x34, 0x12, 0, 0, 0, 0, 0};
    const struct
    {
        const char *channel, *using_text;
        VyrSignalIf *carrier;
        uint32_t key;
        const std::vector<uint8_t> &dto;
    } cases[] = {
        {"Udp1", "Using XCP on UDP", udp, ntohs(udp->bound_address().sin_port), datagram},
        {"CAN1", "Using XCP on CAN", can, 0x7E8, frame},
    };
    for (const auto &c : cases) {
        VyrDiagIf *diag_if = diag(QString::fromLatin1(c.channel), file, QString(), {{"speed", "fast"}});
        Samples samples;
        ASSERT_EQ(diag_if->add_signal_listener(&samples, diag_if->signal_list()->find("speed")), 0);
        const auto deliver = [&] {
            c.carrier->call_handlers(c.dto.data(), int(c.dto.size()), TimeValue{}, nullptr, c.key);
        };
        for (size_t start_count = 1; start_count <= 2; ++start_count) {
            SCOPED_TRACE(std::string(c.channel) + ", start " + std::to_string(start_count));
            std::string errors;
            ASSERT_EQ(start(diag_if, errors), 0) << errors;
            EXPECT_TRUE(has_part(c.using_text));
            ASSERT_NE(diag_if->master(), nullptr);
            const auto &lists = diag_if->master()->daq_lists();
            ASSERT_EQ(lists.size(), 1u);
            ASSERT_EQ(lists[0]->entries().size(), 1u);
            lists[0]->set_odt_count(1);
            lists[0]->entries()[0]->set_placement(0, 0);
            deliver();
            ASSERT_EQ(samples.values.size(), start_count);
            EXPECT_EQ(samples.values.back().int_value, 0x1234);
            diag_if->stop();
            deliver();
            EXPECT_EQ(samples.values.size(), start_count);
        }
    }
}

// A start that finds the master and the seed and key library of one never
// stopped (an interface switched off while it ran is not stopped) says so
// and begins afresh: the old carrier is forgotten when the channel names
// another, and the old master's handler leaves its carrier.
TEST_F(DiagStart, AStartAfterOneNeverStoppedBeginsAfresh)
{
    auto *udp = static_cast<VyrUdpIf *>(carrier("Udp", 1));
    VyrSignalIf *can = carrier("CAN", 1);
    QtbConfigGroup group;
    group.write_bool("active", true);
    group.write_string("channel_name", QStringLiteral("CAN1"));
    group.write_string("db_file_0", a2l("both.a2l", xcp_daq_list_on_both.c_str()));
    group.write_string("dll_file", vyr_test::bin_dir() + "/libvyr_test_seedkey.so");
    diags.emplace_back(static_cast<VyrDiagIf *>(
        create_signal_if("Diag", &group, &shell, &shell.notification).release()));
    VyrDiagIf *diag_if = diags.back().get();
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    ASSERT_NE(diag_if->seedkey_library(), nullptr);
    // The library is tried at the start: the key of the test seed 78 56 34 12 (each byte XOR 0x5A).
    EXPECT_TRUE(has_part("Test Seed&Key"));
    EXPECT_TRUE(has_part("Key:  22 0c 6e 48"));
    const struct
    {
        const char *channel;
        VyrSignalIf *can, *udp;
    } restarts[] = {{"Udp1", nullptr, udp}, {"CAN1", can, nullptr}};
    for (const auto &restart : restarts) {
        SCOPED_TRACE(restart.channel);
        errors.clear();
        diag_if->set_channel_name(QString::fromLatin1(restart.channel));
        ASSERT_EQ(start(diag_if, errors), 0) << errors;
        EXPECT_NE(errors.find("Protocol-Handler already existing"), std::string::npos) << errors;
        EXPECT_NE(errors.find("Seed/Key-Handler already existing"), std::string::npos) << errors;
        EXPECT_EQ(static_cast<VyrSignalIf *>(diag_if->can_interface()), restart.can);
        EXPECT_EQ(static_cast<VyrSignalIf *>(diag_if->udp_interface()), restart.udp);
        EXPECT_NE(diag_if->seedkey_library(), nullptr) << "the library of the settings is loaded anew";
    }
    // The handlers of the masters before left the carrier with them: a
    // response on the CAN identifier reaches the present master alone.
    const uint8_t response[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
    can->call_handlers(response, 8, TimeValue{}, nullptr, 0x7E8);
    // On a channel with no carrier no master is made, and the leftover one is gone.
    diag_if->set_channel_name(QStringLiteral("CAN9"));
    EXPECT_EQ(start(diag_if, errors), -1);
    EXPECT_EQ(diag_if->master(), nullptr);
    // Settings that name no library any more: the leftover one is gone too.
    group.write_string("dll_file", QString());
    diag_if->read_configuration(&group);
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    EXPECT_EQ(diag_if->seedkey_library(), nullptr);
    diag_if->stop();
}

// A value of the last measurement is no value of this one: the start
// forgets the signals' values.
TEST_F(DiagStart, AStartForgetsTheSignalValuesOfTheLastMeasurement)
{
    carrier("CAN", 1);
    VyrDiagIf *diag_if = diag("CAN1", a2l("daq.a2l", ccp_daq_lists), QString(), {{"on_10ms", "10ms"}});
    SignalRecord *signal = diag_if->signal_list()->find("on_10ms");
    ASSERT_NE(signal, nullptr);
    signal->set_value(SignalValue::SignalValue_int(7));
    SignalValue value;
    ASSERT_EQ(signal->peek_value(value), SignalRecord::NewValue);
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    EXPECT_EQ(signal->peek_value(value), SignalRecord::NoValue);
    diag_if->stop();
}

// A list is silent after three cycles of its raster's event, and not before
// a second: the rasters of 10 ms and 100 ms, a raster no event has and no
// raster at all wait the second.
TEST_F(DiagStart, DaqSilenceIsBoundByThreeCyclesOfTheListsEvent)
{
    carrier("CAN", 1);
    VyrDiagIf *diag_if = diag("CAN1", a2l("daq.a2l", ccp_daq_lists));
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    const std::pair<uint32_t, uint32_t> bounds[] = {{2, 1000}, {3, 1000}, {4, 3000}, {5, 30000}, {9, 1000},
                                                    {uint32_t(-1), 1000}};
    for (const auto &bound : bounds)
        EXPECT_EQ(diag_if->daq_silence_bound_ms(bound.first), bound.second) << bound.first;
    diag_if->stop();
}

// The events of XCP name their cycles in every time unit of the standard's
// codes (0..2 ns, 3..5 us, 6..8 ms, 9 s, 10..12 ps): three cycles of each
// bound its lists' silence once they pass the second.
TEST_F(DiagStart, DaqSilenceBoundTakesTheEventsTimeUnit)
{
    carrier("CAN", 1);
    const char events[] =
        "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
        "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
        "/begin DAQ DYNAMIC 0 6 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
        "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0xF8 OVERLOAD_INDICATION_PID\n"
        "/begin EVENT \"s\" \"s\" 1 DAQ 0xFF 3 9 0 /end EVENT\n"
        "/begin EVENT \"ms\" \"ms\" 2 DAQ 0xFF 50 7 0 /end EVENT\n"
        "/begin EVENT \"us\" \"us\" 3 DAQ 0xFF 4000 5 0 /end EVENT\n"
        "/begin EVENT \"ns\" \"ns\" 4 DAQ 0xFF 20000000 2 0 /end EVENT\n"
        "/begin EVENT \"ps\" \"ps\" 5 DAQ 0xFF 21474836 12 0 /end EVENT\n"
        "/begin EVENT \"none\" \"none\" 6 DAQ 0xFF 0 9 0 /end EVENT\n"
        "/end DAQ\n"
        "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E8 BAUDRATE 500000 "
        "/end XCP_ON_CAN /end IF_DATA\n";
    VyrDiagIf *diag_if = diag("CAN1", a2l("units.a2l", events));
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    const std::pair<uint32_t, uint32_t> bounds[] = {
        {1, 9000}, {2, 1500}, {3, 1200}, {4, 6000}, {5, 1000} /* 2 ms */, {6, 1000} /* no cycle */};
    for (const auto &[channel, bound] : bounds)
        EXPECT_EQ(diag_if->daq_silence_bound_ms(channel), bound) << channel;
    diag_if->stop();
}

// Events without DAQ lists are warned about and get a list each, on the
// response identifier; a variable takes the first of them for its raster.
TEST_F(DiagStart, EventsWithoutDaqListsGetAListEach)
{
    carrier("CAN", 1);
    VyrDiagIf *diag_if =
        diag("CAN1", a2l("events.a2l", xcp_events_without_lists), QString(), {{"slow_one", "slow"}});
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    ASSERT_NE(diag_if->master(), nullptr);
    EXPECT_TRUE(has_part("No DAQ List"));
    EXPECT_TRUE(has_part("Creating Default DAQ List"));
    const auto &lists = diag_if->master()->daq_lists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0]->event_channel(), 5u);
    EXPECT_EQ(lists[0]->entries().size(), 1u);
    EXPECT_EQ(lists[1]->event_channel(), uint32_t(-1));
    EXPECT_TRUE(lists[1]->entries().empty());
    for (const auto &list : lists)
        EXPECT_EQ(list->receive_id(), 0x7E8u);
    diag_if->stop();

    // Without events nothing is made or warned about.
    shell.lines.clear();
    VyrDiagIf *plain = diag("CAN1", a2l("plain.a2l", xcp_on_can));
    ASSERT_EQ(start(plain, errors), 0) << errors;
    ASSERT_NE(plain->master(), nullptr);
    EXPECT_TRUE(plain->master()->daq_lists().empty());
    EXPECT_FALSE(has_part("DAQ List"));
    plain->stop();
}

// A write codes its value into the shadow page before the transfer, which
// without a session fails; a value held to a limit is warned about once per
// signal, naming which limit held it.
TEST_F(DiagStart, AWriteBeforeTheSessionFillsTheShadowAndNamesTheLimitThatHeldIt)
{
    carrier("CAN", 1);
    const char *names[] = {"high", "low", "wide", "unranged", "inside"};
    std::vector<std::pair<const char *, const char *>> entities;
    for (const char *name : names)
        entities.emplace_back(name, "");
    VyrDiagIf *diag_if = diag("CAN1", a2l("values.a2l", ccp_characteristics), QString(), entities);
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    ASSERT_NE(diag_if->master(), nullptr);
    const struct
    {
        const char *name;
        int value;
        uint32_t address;
        std::vector<uint8_t> shadow;
        const char *warning;
    } cases[] = {
        {"high", 2000, 0x200, {0xE8, 0x03}, "Value 2000 of signal 'high' lies outside its limits: sent as 1000"},
        {"low", 50, 0x202, {0x64, 0x00}, "Value 50 of signal 'low' lies outside its limits: sent as 100"},
        {"wide", 300, 0x204, {0xFF}, "Value 300 of signal 'wide' is beyond its raw range: sent as 255"},
        {"unranged", 300, 0x205, {0xFF}, "Value 300 of signal 'unranged' is beyond its raw range: sent as 255"},
        {"inside", 500, 0x206, {0xF4, 0x01}, nullptr},
        {"high", 3000, 0x200, {0xE8, 0x03}, nullptr}, // said once
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        shell.lines.clear();
        VyrSignalEntry entry;
        entry.bind(diag_if->signal_list()->find(c.name));
        ASSERT_NE(entry.signal(), nullptr);
        EXPECT_EQ(diag_if->write_script_signal(&entry, SignalValue::SignalValue_int(c.value)),
                  VyrSignalIf::protocol_error);
        entry.bind(nullptr);
        std::vector<uint8_t> shadow(c.shadow.size());
        ASSERT_EQ(diag_if->memory_image()->read(c.address, shadow.data(), uint32_t(shadow.size())), 0);
        EXPECT_EQ(shadow, c.shadow);
        std::string warnings;
        for (const auto &line : shell.lines)
            if (line.level == VyrMessageLog::warning)
                warnings += line.text;
        EXPECT_EQ(warnings, c.warning ? "Warning in Diag 1: " + std::string(c.warning) : "");
    }
    diag_if->stop();
}

// A write held to a limit, one to a read-only variable and one of a value
// that is no number are each warned about once per signal and start: a new
// start warns again.
TEST_F(DiagStart, WriteWarningsAreSaidOncePerSignalAndStart)
{
    carrier("CAN", 1);
    const std::string module = std::string(ccp_characteristics) +
                               "/begin MEASUREMENT measured \"\" UWORD NO_COMPU_METHOD 0 0 0 1000 ECU_ADDRESS 0x0208 "
                               "/end MEASUREMENT\n";
    VyrDiagIf *diag_if = diag("CAN1", a2l("values.a2l", module.c_str()), QString(),
                              {{"high", ""}, {"measured", ""}, {"inside", ""}});
    const struct
    {
        const char *name;
        SignalValue value;
        const char *warning;
    } writes[] = {
        {"high", SignalValue::SignalValue_int(2000), "lies outside its limits"},
        {"measured", SignalValue::SignalValue_int(5), "is read-only"},
        {"inside", SignalValue::SignalValue_double(std::nan("")), "is not a finite number"},
    };
    for (int start_count = 1; start_count <= 2; ++start_count) {
        SCOPED_TRACE(start_count);
        std::string errors;
        ASSERT_EQ(start(diag_if, errors), 0) << errors;
        for (const auto &write : writes)
            for (int again = 0; again < 2; ++again) {
                VyrSignalEntry entry;
                entry.bind(diag_if->signal_list()->find(write.name));
                ASSERT_NE(entry.signal(), nullptr) << write.name;
                diag_if->write_script_signal(&entry, write.value);
                entry.bind(nullptr);
            }
        for (const auto &write : writes)
            EXPECT_EQ(count_parts(" of signal '" + std::string(write.name) + "' " + write.warning) +
                          count_parts("Signal '" + std::string(write.name) + "' " + write.warning),
                      1u)
                << write.name;
        diag_if->stop();
    }
}

// On a carrier that sends nothing the session does not open: the connect
// (with the station address of the description) is traced in the message
// window and its failure is open's result.
TEST_F(DiagStart, OpenReportsAConnectThatCannotBeSent)
{
    carrier("CAN", 1);
    VyrDiagIf *diag_if = diag("CAN1", a2l("daq.a2l", ccp_daq_lists), QString(), {{"on_10ms", "10ms"}});
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    ASSERT_NE(diag_if->master(), nullptr);
    shell.lines.clear();
    EXPECT_EQ(diag_if->open(), VyrSignalIf::protocol_error);
    EXPECT_TRUE(has_part("CCP: CMD_CONNECT / 01 00 34 12  -> TxError"));
    EXPECT_FALSE(has_part("ECU Identification"));
    diag_if->close();
    diag_if->stop();
}

// The start runs the variables and init functions of the interface's
// script, closing the session its stop functions.
TEST_F(DiagStart, StartRunsTheScriptsInitFunctionsAndCloseItsStopFunctions)
{
    carrier("CAN", 1);
    VyrDiagIf *diag_if = diag("CAN1", a2l("can.a2l", xcp_on_can));
    const QString script = dir.filePath("diag.vys");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("variables { int started = 0; int stopped = 0; }\ninit { started = started + 1; }\n"
               "stop { stopped = stopped + 1; }\n");
    file.close();
    diag_if->set_script_file(script);
    shell.lines.clear();
    ASSERT_EQ(diag_if->sclib_init(), 0) << [&] {
        std::string all;
        for (const auto &line : shell.lines)
            all += line.text;
        return all;
    }();
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(diag_if);
    const auto value_of = [&](const char *name) {
        ScriptSymbol *symbol = runtime->symbols()->find(name, 0);
        EXPECT_TRUE(symbol && symbol->kind() == SYMBOL_VARIABLE) << name;
        return symbol ? runtime->machine()->data_int(int32_t(static_cast<ScriptVariable *>(symbol)->address)) : -1;
    };
    std::string errors;
    ASSERT_EQ(start(diag_if, errors), 0) << errors;
    EXPECT_EQ(value_of("started"), 1);
    EXPECT_EQ(value_of("stopped"), 0);
    diag_if->close();
    EXPECT_EQ(value_of("stopped"), 1);
    diag_if->stop();
}

// A script file named in the settings is compiled as they are read: its
// variables exist before any start.
TEST_F(DiagStart, TheSettingsScriptFileIsCompiledWhenRead)
{
    const QString script = dir.filePath("diag.vys");
    ASSERT_TRUE(vyr_test::write_file(script, "variables { int stopped = 0; }\n"));
    QtbConfigGroup group;
    group.write_string("script_file", script);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("Diag", &group, &shell, &shell.notification);
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(made.get());
    ASSERT_NE(runtime, nullptr);
    ScriptSymbol *stopped = runtime->symbols()->find("stopped", 0);
    EXPECT_TRUE(stopped && stopped->kind() == SYMBOL_VARIABLE) << [&] {
        std::string all;
        for (const auto &line : shell.lines)
            all += line.text + "|";
        return all;
    }();
}

TEST_F(DiagStart, MasterResultsMapToInterfaceResults)
{
    VyrDiagIf probe(&shell, &shell.notification);
    const std::pair<int, int> cases[] = {{0, 0}, {-1, -4}, {-2, -2}, {-3, -2}, {-7, -2},
                                         {-4, -1}, {-5, -5}, {-6, -6}, {5, 0}, {-9, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(probe.map_protocol_result(c.first), c.second) << c.first;
}

} // namespace
