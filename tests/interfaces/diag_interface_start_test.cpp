// The diagnostics interface's measurement start without an ECU: the choice
// of carrier and protocol, every start error, the setup text, the result
// mapping and the configuration keys.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "core/vyr_signal_if_type.h"
#include "interfaces/can/vyr_can_if.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "interfaces/udp/vyr_udp_if.h"
#include "settings/qtb_config.h"
#include "vyr_test_shell.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char xcp_on_udp[] = "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
                          "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                          "/begin XCP_ON_UDP_IP 0x104 5555 ADDRESS \"127.0.0.1\" /end XCP_ON_UDP_IP /end IF_DATA\n";
const char xcp_on_can[] = "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1 2 3 4 5 6 7 8 8 BYTE_ORDER_MSB_LAST "
                          "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                          "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7E0 CAN_ID_SLAVE 0x7E8 BAUDRATE 500000 "
                          "/end XCP_ON_CAN /end IF_DATA\n";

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
    VyrDiagIf *diag(const QString &channel, const QString &file, const QString &options = QString())
    {
        QtbConfigGroup group;
        group.write_bool("active", true);
        group.write_string("channel_name", channel);
        group.write_string("db_file_0", file);
        group.write_string("options", options);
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
    bool has_part(const std::string &part) const
    {
        for (const auto &line : shell.lines)
            if (line.text.find(part) != std::string::npos)
                return true;
        return false;
    }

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
    for (const Case &c : cases) {
        std::string errors;
        EXPECT_EQ(start(diag(c.channel, c.file, c.options), errors), -1) << c.what;
        EXPECT_NE(errors.find(c.error), std::string::npos) << c.what << ": " << errors;
    }

    // Made without settings, it has no setup protocol to fall back on.
    auto bare = std::make_unique<VyrDiagIf>(&shell, &shell.notification);
    bare->set_channel_name(QStringLiteral("CAN1"));
    bare->add_description_file(udp_file);
    ASSERT_EQ(bare->read_description_files(), 0);
    std::string errors;
    EXPECT_EQ(start(bare.get(), errors), -1);
    EXPECT_NE(errors.find("No protocol description available."), std::string::npos) << errors;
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
    EXPECT_TRUE(has_part("Using CommParam 'XCP' (LittleEndian/XCP/CAN) on hardware interface 'CAN 2'."));
    ASSERT_NE(diag_if->master(), nullptr);
    diag_if->stop();
    EXPECT_EQ(diag_if->master(), nullptr);
    EXPECT_EQ(diag_if->can_interface(), nullptr);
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
