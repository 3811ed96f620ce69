// The diagnostics interface on a CAN interface of the vrbus daemon, to the
// ECU process: CCP and XCP sessions through their A2L files, and the frames
// that send_frame makes of short and long packets.
#include "core/description_kinds.h"
#include "core/memory_image.h"
#include "core/vyr_deferred_call.h"
#include "core/vyr_signal_entry.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "interfaces/diag/diag_adapters.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"
#include "settings/qtb_config.h"
#include "tests/common/eventually.h"
#include "tests/common/run_on_thread.h"
#include "tests/diag/ccp_ecu.h"
#include "tests/interfaces/can_test_support.h"
#include "tests/interfaces/repeated_uploads.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

const char ccp_module[] = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
                          "/begin IF_DATA ASAP1B_CCP /begin TP_BLOB 0x201 0x205 0x7E0 0x7E1 0x1234 MSB_LAST "
                          "/end TP_BLOB /end IF_DATA\n/end MODULE\n/end PROJECT\n";

// The ECU's counter on its DAQ list: a raster of channel 2 whose list sends
// its DTOs on the response identifier.
const char ccp_daq_module[] =
    "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
    "/begin MEASUREMENT counter \"\" ULONG NO_COMPU_METHOD 0 0 0 4294967295 ECU_ADDRESS 0x0100 /end MEASUREMENT\n"
    "/begin IF_DATA ASAP1B_CCP\n"
    "/begin SOURCE \"10ms\" 0 1 /begin QP_BLOB 0 LENGTH 8 CAN_ID_FIXED 0x7E1 RASTER 2 /end QP_BLOB /end SOURCE\n"
    "/begin RASTER \"10ms\" \"10ms\" 2 3 10 /end RASTER\n"
    "/begin TP_BLOB 0x201 0x205 0x7E0 0x7E1 0x1234 MSB_LAST /end TP_BLOB\n"
    "/end IF_DATA\n/end MODULE\n/end PROJECT\n";
// XCP on CAN on the ECU's XCP identifiers (0x7F0 and 0x7F1).
const char xcp_module[] = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE ecu \"\"\n"
                          "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x100 1000 1000 0 0 0 0 0 8 8 "
                          "BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
                          "/begin XCP_ON_CAN 0x100 CAN_ID_MASTER 0x7F0 CAN_ID_SLAVE 0x7F1 BAUDRATE 500000 "
                          "/end XCP_ON_CAN /end IF_DATA\n/end MODULE\n/end PROJECT\n";

class DiagOnCan : public can_test::CanFixture
{
protected:
    void TearDown() override
    {
        if (diag)
            diag->stop();
        diag.reset();
        measurement.reset();
        if (ecu)
            ecu->stop();
    }
    void start_carrier(const QStringList &ecu_switches = {})
    {
        ecu = std::make_unique<ccp_ecu::EcuProcess>(ecu_switches);
        ASSERT_TRUE(ecu->ready()) << "the ECU process did not come up";
        can = make("CAN");
        can->set_active(true);
        measurement = std::make_unique<can_test::Measurement>(std::vector<VyrCanIf *>{can});
        ASSERT_EQ(measurement->start(), 0);
    }
    // With a seed and key library, seed and key are switched on with it.
    // The entity is measured by DAQ on the raster, polled without one.
    void make_diag(const QString &description, const char *daq_entity = nullptr,
                   const QString &seed_key_library = QString(), const char *raster = "10ms")
    {
        QtbConfigGroup group;
        group.write_bool("active", true);
        group.write_string("channel_name", QString::fromStdString(can->make_id()));
        group.write_string("db_file_0", description);
        if (!seed_key_library.isEmpty()) {
            group.write_bool("use_seed_key", true);
            group.write_string("dll_file", seed_key_library);
        }
        if (daq_entity) {
            QtbConfigGroup *entry = group.add_group("entity_ref_list")->add_group("entity");
            entry->write_string("name", QString::fromLatin1(daq_entity));
            if (raster)
                entry->write_string("raster", QString::fromLatin1(raster));
        }
        diag.reset(static_cast<VyrDiagIf *>(
            create_signal_if("Diag", &group, &shell, &shell.notification).release()));
    }
    // Starts the carrier and the interface on the CCP module with its polled
    // "counter" at the ECU address given, connected; the counter's signal.
    void connect_with_counter_at(const char *ecu_address, SignalRecord *&counter)
    {
        ASSERT_NO_FATAL_FAILURE(start_carrier());
        std::string module = ccp_daq_module;
        const std::string address = "ECU_ADDRESS 0x0100";
        module.replace(module.find(address), address.size(), std::string("ECU_ADDRESS ") + ecu_address);
        make_diag(write_a2l(module.c_str()), "counter", QString(), nullptr);
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        ASSERT_TRUE(shell.wait_until([&] { return diag->master()->is_connected(); })) << lines();
        counter = diag->signal_list()->find("counter");
        ASSERT_NE(counter, nullptr);
    }
    // Waits up to 10 s for an error event to reach the owner.
    bool an_error_comes()
    {
        return shell.wait_until([&] {
            return std::any_of(shell.events.begin(), shell.events.end(),
                               [](const auto &event) { return event.type == vyr_event_error; });
        });
    }
    // A session on the carrier measuring "counter" by DAQ into listener,
    // started and seen to bring its first ten values: the ECU started with
    // its switches, the module's texts replaced as the changes say.
    void start_counting(can_test::ValueRecorder &listener, const QStringList &ecu_switches = {},
                        const std::vector<std::pair<std::string, std::string>> &module_changes = {})
    {
        start_carrier(ecu_switches);
        std::string module = ccp_daq_module;
        for (const auto &[from, to] : module_changes)
            module.replace(module.find(from), from.size(), to);
        make_diag(write_a2l(module.c_str()), "counter");
        ASSERT_EQ(diag->add_signal_listener(&listener, diag->signal_list()->find("counter")), 0);
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        ASSERT_TRUE(can_test::eventually([&] { return listener.taken().size() >= 10; })) << lines();
    }
    QString write_a2l(const char *text)
    {
        const QString path = script_dir.filePath("ecu.a2l");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    // The CRO with this command counter (its second byte), waiting for it a
    // while: the start's own commands may still come in between.
    std::vector<uint8_t> cro_of_counter(uint8_t counter)
    {
        std::vector<uint8_t> found;
        vyr_test::eventually([&] {
            for (const auto &cro : ecu->commands())
                if (cro.size() > 1 && cro[1] == counter) {
                    found = cro;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::string lines() const
    {
        std::string text;
        for (const auto &line : shell.lines)
            text += line.text + "|";
        return text;
    }
    bool logged(const std::string &part)
    {
        return shell.wait_until([&] { return count_containing(part) > 0; });
    }

    std::unique_ptr<ccp_ecu::EcuProcess> ecu;
    VyrCanIf *can = nullptr;
    std::unique_ptr<can_test::Measurement> measurement;
    std::unique_ptr<VyrDiagIf> diag;
};

TEST_F(DiagOnCan, CcpSessionThroughTheA2lAndFramesOfEightBytes)
{
    start_carrier();
    make_diag(write_a2l(ccp_module));
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    ASSERT_EQ(diag->start(), 0);
    EXPECT_TRUE(logged("ECU Identification: 'VYR-ECU-CCP21'"));
    EXPECT_EQ(count_containing("Using CommParam 'CCP' (LittleEndian/CCP/CAN) on hardware interface '"), 1u);
    ASSERT_TRUE(diag->master() && diag->master()->is_connected());

    const uint8_t three[3] = {0x1B, 0xEE, 0x02};
    ASSERT_EQ(diag->send_frame(three, 3), 0);
    EXPECT_EQ(cro_of_counter(0xEE), (std::vector<uint8_t>{0x1B, 0xEE, 0x02, 0, 0, 0, 0, 0}));
    const uint8_t ten[10] = {0x1B, 0xEF, 2, 1, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(diag->send_frame(ten, 10), 0);
    EXPECT_EQ(cro_of_counter(0xEF), std::vector<uint8_t>(ten, ten + 8));

    diag->stop();
    EXPECT_EQ(diag->master(), nullptr);
}

// An interface deleted in the middle of a session ends it as a stop does:
// the ECU is told before the master goes.
TEST_F(DiagOnCan, AnInterfaceDeletedInASessionDisconnectsFirst)
{
    start_carrier();
    make_diag(write_a2l(ccp_module));
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    ASSERT_EQ(diag->start(), 0);
    ASSERT_TRUE(logged("ECU Identification: 'VYR-ECU-CCP21'")) << "connected";
    diag.reset();
    const std::vector<std::vector<uint8_t>> commands = ecu->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().front(), 0x07) << "DISCONNECT";
}

TEST_F(DiagOnCan, DtosOfTheEcuReachTheListenersOfADaqSignal)
{
    start_carrier();
    make_diag(write_a2l(ccp_daq_module), "counter");
    SignalRecord *counter = diag->signal_list()->find("counter");
    ASSERT_NE(counter, nullptr) << lines();
    EXPECT_EQ(counter->mode(), SignalRecord::Event);
    can_test::ValueRecorder listener;
    ASSERT_EQ(diag->add_signal_listener(&listener, counter), 0);
    VyrMessageQueue frames(0, 1024, 100000); // the bus's frames with their times
    can->add_message_listener(&frames);
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    EXPECT_EQ(count_containing("Create DAQ handler, channel_id=2, can_id=2017"), 1u) << lines();
    EXPECT_EQ(count_containing("Assigning DAQ-Number = 0"), 1u) << lines();
    EXPECT_EQ(count_containing("Signal 'counter' registered, channel_id=2."), 1u) << lines();
    ASSERT_EQ(diag->start(), 0);
    ASSERT_TRUE(can_test::eventually([&] { return listener.taken().size() >= 10; })) << lines();
    // A list that sends is not asked about (GET_S_STATUS).
    const std::vector<std::vector<uint8_t>> sent = ecu->commands();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto &cro) { return cro[0] == 0x0D; }));

    // The ECU goes: its list falls silent, GET_S_STATUS finds no answer and
    // the owner hears of the broken communication.
    ecu->stop();
    EXPECT_TRUE(an_error_comes()) << lines();
    EXPECT_EQ(count_containing("DAQ list 0 sent nothing for"), 1u) << lines();
    // Reported once: nothing is checked again until a reconnect, however
    // long the list stays silent (its bound is a second).
    vyr_test::for_a_while(2500);
    EXPECT_EQ(count_containing("DAQ list 0 sent nothing for"), 1u) << lines();
    diag->stop();
    can->remove_message_listener(&frames);

    // One sample per 10 ms round, the counter (a ULONG: doubles) counting up by one each.
    const std::vector<SignalValue> values = listener.taken();
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_EQ(values[i].double_value, values[i - 1].double_value + 1) << i;

    // Each sample carries the time of the DTO that brought it (its ODT
    // number below the PIDs of replies and events), one DTO after another.
    std::vector<uint64_t> dto_ms;
    VyrCanMessage frame;
    while (frames.get(frame) == 0)
        if (frame.id == 2017 && frame.dlc > 0 && frame.data[0] < 0xFE)
            dto_ms.push_back(frame.time);
    auto next_dto = dto_ms.begin();
    for (const SignalValue &value : values) {
        EXPECT_EQ(value.microseconds % 1000, 0u) << value.microseconds;
        const uint64_t ms = uint64_t(value.seconds) * 1000 + value.microseconds / 1000;
        next_dto = std::find(next_dto, dto_ms.end(), ms);
        ASSERT_NE(next_dto, dto_ms.end()) << "a sample at " << ms << " ms, no DTO then or after the last sample's";
        ++next_dto;
    }
}

// An ECU whose DAQ is locked: with seed and key switched on, the session
// asks for the seed, unlocks with the key of the library named in the
// settings, and the list counts.
TEST_F(DiagOnCan, DaqOfALockedEcuCountsAfterTheLibrarysKeyUnlocksIt)
{
    start_carrier({"--seed-key"});
    make_diag(write_a2l(ccp_daq_module), "counter", vyr_test::bin_dir() + "/libvyr_test_seedkey.so");
    can_test::ValueRecorder listener;
    ASSERT_EQ(diag->add_signal_listener(&listener, diag->signal_list()->find("counter")), 0);
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    ASSERT_EQ(diag->start(), 0);
    EXPECT_TRUE(can_test::eventually([&] { return listener.taken().size() >= 10; })) << lines();
    // The key of the ECU's seed 78 56 34 12: each byte XOR 0x5A.
    const std::vector<std::vector<uint8_t>> sent = ecu->commands();
    const std::vector<uint8_t> key = {0x22, 0x0C, 0x6E, 0x48};
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const auto &cro) {
        return cro.size() == 8 && cro[0] == 0x13 && std::equal(key.begin(), key.end(), cro.begin() + 2);
    })) << lines();
    diag->stop();
}

// An ECU of Motorola byte order and its own station address, as its A2L
// file says: the session connects to that station, and the list the master
// sets up in the ECU's order counts (the counter itself is kept low byte
// first, which the variable's own byte order says).
TEST_F(DiagOnCan, DaqOfAMotorolaEcuAtItsOwnStationCounts)
{
    can_test::ValueRecorder listener;
    ASSERT_NO_FATAL_FAILURE(start_counting(listener, {"--motorola", "--station", "0x2A5C"},
                                           {{"0x1234 MSB_LAST", "0x2A5C MSB_FIRST"},
                                            {"ECU_ADDRESS 0x0100", "ECU_ADDRESS 0x0100 BYTE_ORDER MSB_LAST"}}));
    diag->stop();
    const std::vector<SignalValue> values = listener.taken();
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_EQ(values[i].double_value, values[i - 1].double_value + 1) << i;
    EXPECT_EQ(ecu->commands().front(), (std::vector<uint8_t>{0x01, 0x00, 0x5C, 0x2A, 0, 0, 0, 0}))
        << "CONNECT to the station of the A2L file, low byte first";
}

// The memory functions of the interface's script on a Motorola ECU: a word
// and a long read most significant byte first, and written so.
TEST_F(DiagOnCan, MemoryFunctionsOfTheScriptOnAMotorolaEcuTakeItsByteOrder)
{
    start_carrier({"--motorola"});
    std::string module = ccp_module;
    module.replace(module.find("MSB_LAST"), 8, "MSB_FIRST");
    make_diag(write_a2l(module.c_str()));
    const QString path = script_dir.filePath("memory.vys");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("variables { int id_long; int id_word; int w0; int w1; int l0; int l3; int long_back; int done; }\n"
               "on start {\n"
               "  id_long = target_read_long(0xF000);\n"
               "  id_word = target_read_word(0xF000);\n"
               "  target_write_word(0x200, 0x1234);\n"
               "  target_write_long(0x210, 0x0A0B0C0D);\n"
               "  w0 = target_read_byte(0x200); w1 = target_read_byte(0x201);\n"
               "  l0 = target_read_byte(0x210); l3 = target_read_byte(0x213);\n"
               "  long_back = target_read_long(0x210);\n"
               "  done = 1;\n"
               "}\n");
    file.close();
    diag->set_script_file(path);
    ASSERT_EQ(diag->sclib_init(), 0) << lines();
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(diag.get());
    const auto script_int = [&](const char *name) {
        VyrSignalIf::ScriptRunLock lock(*diag);
        auto *symbol = static_cast<ScriptVariable *>(runtime->symbols()->find(name, 0));
        return runtime->machine()->data_int(int32_t(symbol->address));
    };
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    ASSERT_EQ(diag->start(), 0);
    ASSERT_TRUE(can_test::eventually([&] { return script_int("done") == 1; })) << lines();
    EXPECT_EQ(script_int("id_long"), 0x5659522D) << "'VYR-'";
    EXPECT_EQ(script_int("id_word"), 0x5659) << "'VY'";
    EXPECT_EQ(script_int("w0"), 0x12);
    EXPECT_EQ(script_int("w1"), 0x34);
    EXPECT_EQ(script_int("l0"), 0x0A);
    EXPECT_EQ(script_int("l3"), 0x0D);
    EXPECT_EQ(script_int("long_back"), 0x0A0B0C0D);
    diag->stop();
}

// A reconnect ends the session (the ECU hears DISCONNECT, which also stops
// its DAQ) before it connects again, and the list counts anew.
TEST_F(DiagOnCan, AReconnectEndsTheSessionBeforeConnectingAgain)
{
    can_test::ValueRecorder listener;
    ASSERT_NO_FATAL_FAILURE(start_counting(listener));
    const size_t before = ecu->commands().size();
    diag->request_reconnect();
    const auto codes_since = [&] {
        std::vector<uint8_t> codes;
        const std::vector<std::vector<uint8_t>> sent = ecu->commands();
        for (size_t i = before; i < sent.size(); ++i)
            codes.push_back(sent[i][0]);
        return codes;
    };
    ASSERT_TRUE(can_test::eventually([&] {
        const std::vector<uint8_t> codes = codes_since();
        return std::find(codes.begin(), codes.end(), 0x01) != codes.end();
    })) << lines();
    const std::vector<uint8_t> codes = codes_since();
    const auto connect = std::find(codes.begin(), codes.end(), 0x01);
    EXPECT_NE(std::find(codes.begin(), connect, 0x07), connect) << "DISCONNECT before the new CONNECT";
    const size_t counted = listener.taken().size();
    EXPECT_TRUE(can_test::eventually([&] { return listener.taken().size() >= counted + 10; })) << lines();
    diag->stop();
}

// An upload of a shadow page that the stop cuts short is no upload any more:
// in the next measurement a raised flag reads the page whole.
TEST_F(DiagOnCan, AnUploadCutShortByTheStopRunsAnewInTheNextMeasurement)
{
    start_carrier();
    std::string module = ccp_daq_module;
    const std::string if_data = "/begin IF_DATA ASAP1B_CCP";
    // The page read is the last one, after a page that is not marked.
    module.insert(module.find(if_data), "/begin MOD_PAR \"\" /begin MEMORY_SEGMENT flash \"\" DATA FLASH INTERN "
                                        "0x2000 0x100 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT /begin MEMORY_SEGMENT ram "
                                        "\"\" DATA RAM INTERN 0x0000 0x1000 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT "
                                        "/end MOD_PAR\n");
    make_diag(write_a2l(module.c_str()), "counter");
    NamedMemoryPage *page = nullptr;
    const auto start_measurement = [&] {
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        ASSERT_TRUE(shell.wait_until([&] { return diag->master()->is_connected(); })) << lines();
        page = diag->memory_image()->find_page("ram");
        ASSERT_NE(page, nullptr) << lines();
        ASSERT_EQ(page->next(), nullptr);
        page->set_upload_mark(true);
        ASSERT_TRUE(diag->raise_upload_flag());
    };
    ASSERT_NO_FATAL_FAILURE(start_measurement());
    diag->stop();
    const uint32_t cut_at = page->uploaded();
    ASSERT_LT(cut_at, page->length()) << "the stop came before the page was read";

    ASSERT_NO_FATAL_FAILURE(start_measurement());
    EXPECT_TRUE(can_test::eventually([&] { return page->uploaded() == page->length(); }))
        << "the upload stays at " << page->uploaded();
    ASSERT_TRUE(can_test::eventually([&] { return !diag->upload_flag(); }));
    NamedMemoryPage *unmarked = diag->memory_image()->find_page("flash");
    ASSERT_NE(unmarked, nullptr);
    EXPECT_EQ(unmarked->uploaded(), 0u) << "a page not marked is not read";

    // Raised again after a whole upload, the flag reads the page anew.
    const auto uploads = [&] {
        const std::vector<std::vector<uint8_t>> sent = ecu->commands();
        return std::count_if(sent.begin(), sent.end(), [](const auto &cro) { return cro[0] == 0x04 || cro[0] == 0x0F; });
    };
    const auto before = uploads();
    ASSERT_TRUE(diag->raise_upload_flag());
    EXPECT_TRUE(can_test::eventually([&] { return !diag->upload_flag(); }));
    EXPECT_EQ(page->uploaded(), page->length());
    EXPECT_GE(uploads() - before, 0x1000 / 5) << "UPLOADs of at most 5 bytes";
    diag->stop();
}

// A page that runs 512 bytes past the end of the ECU's 64 KiB is read in
// pieces of 256 bytes: the two before the end are kept, the one the ECU
// refuses ends the upload with a line naming where it stopped.
TEST_F(DiagOnCan, AnUploadStopsAtThePieceTheEcuRefusesAndKeepsThePiecesBefore)
{
    start_carrier();
    std::string module = ccp_daq_module;
    module.insert(module.find("/begin IF_DATA ASAP1B_CCP"),
                  "/begin MOD_PAR \"\" /begin MEMORY_SEGMENT edge \"\" DATA RAM INTERN 0xFE00 0x400 -1 -1 -1 -1 -1 "
                  "/end MEMORY_SEGMENT /end MOD_PAR\n");
    make_diag(write_a2l(module.c_str()), "counter");
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    ASSERT_EQ(diag->start(), 0);
    ASSERT_TRUE(shell.wait_until([&] { return diag->master()->is_connected(); })) << lines();
    NamedMemoryPage *page = diag->memory_image()->find_page("edge");
    ASSERT_NE(page, nullptr) << lines();
    page->set_upload_mark(true);
    ASSERT_TRUE(diag->raise_upload_flag());
    EXPECT_TRUE(can_test::eventually([&] { return !diag->upload_flag(); }));
    EXPECT_EQ(page->uploaded(), 0x200u);
    EXPECT_EQ(VyrDiagIf::upload_progress(*page), 50);
    EXPECT_TRUE(logged("Upload of page 'edge' stopped at 00010000H")) << lines();
    diag->stop();
}

// The carrier stops under a running list: the list falls silent, the status
// check cannot even be sent, and that is reported as a broken session.
TEST_F(DiagOnCan, ASilentListWhoseCheckCannotBeSentIsReported)
{
    can_test::ValueRecorder listener;
    ASSERT_NO_FATAL_FAILURE(start_counting(listener));
    measurement->stop();
    EXPECT_TRUE(an_error_comes()) << lines();
    EXPECT_EQ(count_containing("DAQ list 0 sent nothing for"), 1u) << lines();
    diag->stop();
}

// A list that falls silent while the ECU answers: each bound brings one
// GET_S_STATUS (the ECU does not know it and says so: an answer), and
// nothing is reported.
TEST_F(DiagOnCan, QuietDaqListOfAnEcuThatAnswersIsCheckedAgainAndNotReported)
{
    can_test::ValueRecorder listener;
    ASSERT_NO_FATAL_FAILURE(start_counting(listener));
    // START_STOP of list 0, mode stop, sent behind the master's back.
    const uint8_t stop_list[8] = {0x06, 0xF0, 0, 0, 0, 2, 1, 0};
    ASSERT_EQ(diag->send_frame(stop_list, 8), 0);
    const auto status_checks = [&] {
        size_t count = 0;
        for (const auto &cro : ecu->commands())
            count += cro.size() > 1 && cro[0] == 0x0D;
        return count;
    };
    vyr_test::eventually([&] { return status_checks() >= 2; });
    EXPECT_GE(status_checks(), 2u) << "checked again after another bound " << lines();
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::none_of(shell.events.begin(), shell.events.end(),
                             [](const auto &event) { return event.type == vyr_event_error; }));
    EXPECT_EQ(count_containing("sent nothing"), 0u) << lines();
    diag->stop();
}

// A variable as large as the transfer buffer, 8 KiB, is asked of the ECU
// (which refuses it here: it would pass the end of its memory); one byte
// larger is refused as an invalid address before anything is sent, read or
// written.
TEST_F(DiagOnCan, AVariableAsLargeAsTheTransferBufferGoesToTheEcuOneByteMoreDoesNot)
{
    SignalRecord *counter = nullptr;
    ASSERT_NO_FATAL_FAILURE(connect_with_counter_at("0xFFFE", counter));

    // On the interface's thread, between its polls of the variable.
    struct Transfers
    {
        VyrDiagIf *diag;
        SignalRecord *counter;
        ccp_ecu::EcuProcess *ecu;
        uint32_t bytes = 0;
        int read = 0, written = 0;
        bool read_sent = false, write_sent = false;
        std::promise<void> done{};
    };
    for (const uint32_t bytes : {8192u, 8193u}) {
        SCOPED_TRACE(bytes);
        Transfers transfers{diag.get(), counter, ecu.get(), bytes};
        VyrDeferredCall call(
            [](VyrDeferredCall *self) {
                auto *to = static_cast<Transfers *>(self->context());
                static_cast<DescriptionObject *>(to->counter->description_ref())
                    ->data_type()
                    ->set_data_word(DescriptionDataType::bit_length_word, int32_t(to->bytes * 8));
                VyrSignalEntry entry;
                entry.bind(to->counter);
                SignalValue value{};
                size_t sent = to->ecu->commands().size();
                to->read = to->diag->read_script_signal(&entry, value);
                to->read_sent = to->ecu->commands().size() > sent;
                // A measurement is not written: the refusal reads the ECU's value.
                sent = to->ecu->commands().size();
                to->written = to->diag->write_script_signal(&entry, value);
                to->write_sent = to->ecu->commands().size() > sent;
                entry.bind(nullptr);
                to->done.set_value();
            },
            &transfers);
        diag->post_deferred_call(&call);
        const bool served = transfers.done.get_future().wait_for(vyr_test::patience) == std::future_status::ready;
        diag->remove_deferred_call(&call);
        ASSERT_TRUE(served);
        const bool fits = bytes == 8192u;
        EXPECT_EQ(transfers.read_sent, fits);
        EXPECT_EQ(transfers.write_sent, fits);
        if (!fits) {
            EXPECT_EQ(transfers.read, VyrSignalIf::invalid_address);
            EXPECT_EQ(transfers.written, VyrSignalIf::invalid_address);
        }
    }
    diag->stop();
}

// Address 0 is an address: a variable there is read from the ECU, and has
// its page.
TEST_F(DiagOnCan, AVariableAtAddressZeroIsRead)
{
    SignalRecord *counter = nullptr;
    ASSERT_NO_FATAL_FAILURE(connect_with_counter_at("0x0000", counter));
    // Outside every segment, the polled variable has a RAM page of its own.
    const NamedMemoryPage *own = diag->memory_image()->find_page("counter");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->start(), 0u);
    EXPECT_STREQ(memory_type_name(own->type()), "RAM");
    struct Read
    {
        VyrDiagIf *diag;
        SignalRecord *counter;
        ccp_ecu::EcuProcess *ecu;
        int result = -1;
        bool sent = false;
        std::promise<void> done{};
    } read{diag.get(), counter, ecu.get()};
    VyrDeferredCall call(
        [](VyrDeferredCall *self) {
            auto *to = static_cast<Read *>(self->context());
            VyrSignalEntry entry;
            entry.bind(to->counter);
            SignalValue value{};
            const size_t sent = to->ecu->commands().size();
            to->result = to->diag->read_script_signal(&entry, value);
            to->sent = to->ecu->commands().size() > sent;
            entry.bind(nullptr);
            to->done.set_value();
        },
        &read);
    diag->post_deferred_call(&call);
    const bool served = read.done.get_future().wait_for(vyr_test::patience) == std::future_status::ready;
    diag->remove_deferred_call(&call);
    ASSERT_TRUE(served);
    EXPECT_TRUE(read.sent);
    EXPECT_EQ(read.result, VyrSignalIf::ok);
    diag->stop();
}

// The master's commands on an extended identifier go out as extended
// frames: the ECU, listening for them on that identifier alone, answers,
// whether the file writes the identifier in hexadecimal or in decimal.
TEST_F(DiagOnCan, XcpCommandsOnAnExtendedIdentifierReachTheEcu)
{
    const uint32_t extended_master_id = 0x80000000u | 0x18DA00F1u;
    start_carrier({"--xcp-master-id", QString::number(extended_master_id)});
    for (const QString &written : {QString::number(extended_master_id, 16).prepend("0x"),
                                   QString::number(extended_master_id)}) {
        SCOPED_TRACE(written.toStdString());
        shell.lines.clear();
        std::string module = xcp_module;
        const std::string standard_master_id = "CAN_ID_MASTER 0x7F0";
        module.replace(module.find(standard_master_id), standard_master_id.size(),
                       "CAN_ID_MASTER " + written.toStdString());
        make_diag(write_a2l(module.c_str()));
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        EXPECT_TRUE(logged("ECU Identification: 'VYR-ECU-CCP21'")) << lines();
        diag->stop();
    }
}

// 0 is a CAN identifier like any other: an ECU whose A2L file gives it as
// the slave's (XCP's CAN_ID_SLAVE, CCP's DTO identifier) is heard there.
TEST_F(DiagOnCan, AnEcuAnsweringOnIdentifierZeroIsHeard)
{
    start_carrier({"--xcp-slave-id", "0", "--dto-id", "0"});
    struct Case
    {
        const char *module;
        std::string written_id;
        std::string zero_id;
    };
    const Case cases[] = {{xcp_module, "CAN_ID_SLAVE 0x7F1", "CAN_ID_SLAVE 0x0"},
                          {ccp_module, "0x7E0 0x7E1", "0x7E0 0x0"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zero_id);
        shell.lines.clear();
        std::string module = c.module;
        module.replace(module.find(c.written_id), c.written_id.size(), c.zero_id);
        make_diag(write_a2l(module.c_str()));
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        EXPECT_TRUE(logged("ECU Identification: 'VYR-ECU-CCP21'")) << lines();
        EXPECT_TRUE(diag->master() && diag->master()->is_connected());
        diag->stop();
    }
}

// A DAQ list without an identifier of its own sends its DTOs on the slave's
// identifier, 0 as any other: GET_DAQ_SIZE names it, and the list takes the
// DTOs that come on it.
TEST_F(DiagOnCan, ADaqListOfASlaveOnIdentifierZeroSendsOnIt)
{
    can_test::ValueRecorder listener;
    EXPECT_NO_FATAL_FAILURE(
        start_counting(listener, {"--dto-id", "0"}, {{"0x7E0 0x7E1", "0x7E0 0x0"}, {" CAN_ID_FIXED 0x7E1", ""}}));
    const std::vector<std::vector<uint8_t>> sent = ecu->commands();
    const auto size_query = std::find_if(sent.begin(), sent.end(), [](const auto &cro) { return cro[0] == 0x14; });
    ASSERT_NE(size_query, sent.end()) << "GET_DAQ_SIZE";
    EXPECT_EQ(std::vector<uint8_t>(size_query->begin() + 4, size_query->begin() + 8), std::vector<uint8_t>(4, 0));
}

// Connect asks for the identification (GET_ID, then UPLOAD from the MTA it
// set), an upload reads the ECU's memory, and stop ends the session.
TEST_F(DiagOnCan, XcpSessionThroughTheA2l)
{
    start_carrier();
    make_diag(write_a2l(xcp_module));
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    EXPECT_EQ(count_containing("Using XCP on CAN"), 1u);
    EXPECT_EQ(count_containing("Using CommParam 'XCP' (LittleEndian/XCP/CAN) on hardware interface '"), 1u);
    ASSERT_EQ(diag->start(), 0);
    EXPECT_TRUE(logged("ECU Identification: 'VYR-ECU-CCP21'")) << lines();

    // The master is the realtime thread's, which serves this call once its
    // connect and DAQ set-up are done.
    struct Uploads
    {
        VyrDiagIf *diag;
        bool connected = false;
        std::string ident = std::string(std::strlen(ccp_ecu::identification), '\0');
        int read = -1;
        int past_the_end = 0;
        std::promise<void> done{};
    } uploads{diag.get()};
    VyrDeferredCall call(
        [](VyrDeferredCall *self) {
            auto *to = static_cast<Uploads *>(self->context());
            CalProtocolHandler *master = to->diag->master();
            to->connected = master && master->is_connected();
            if (to->connected) {
                to->read = master->upload(ccp_ecu::identification_address, 0, uint32_t(to->ident.size()),
                                          reinterpret_cast<uint8_t *>(to->ident.data()));
                uint8_t beyond[4];
                to->past_the_end = master->upload(0xFFFE, 0, sizeof beyond, beyond);
            }
            to->done.set_value();
        },
        &uploads);
    diag->post_deferred_call(&call);
    const bool served = uploads.done.get_future().wait_for(vyr_test::patience) == std::future_status::ready;
    diag->remove_deferred_call(&call); // off the thread's lists before it goes out of scope
    ASSERT_TRUE(served);
    ASSERT_TRUE(uploads.connected);
    EXPECT_EQ(uploads.read, 0);
    EXPECT_EQ(uploads.ident, ccp_ecu::identification);
    EXPECT_EQ(uploads.past_the_end, CalProtocolHandler::out_of_range); // the ECU refuses

    // Command packets go out as whole frames without a transport header:
    // CONNECT first, and the upload as SHORT_UPLOADs of at most 7 bytes
    // from addresses low byte first.
    const std::vector<std::vector<uint8_t>> commands = ecu->commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(std::find(commands.begin(), commands.end(), std::vector<uint8_t>{0xF4, 7, 0, 0, 0x00, 0xF0, 0, 0}),
              commands.end());

    diag->stop();
    EXPECT_FALSE(diag->thread_running());
    EXPECT_EQ(diag->master(), nullptr);
    const std::vector<std::vector<uint8_t>> all = ecu->commands();
    EXPECT_EQ(all.back().front(), XcpMaster::cmd_disconnect);

    // The session's set-up and end are traced in the message window, the
    // transfers between them only in the debug trace.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(count_containing("XCP: CONNECT / ff 00"), 1u) << lines();
    EXPECT_EQ(count_containing("XCP: DISCONNECT"), 1u) << lines();
    EXPECT_EQ(count_containing("XCP: SHORT_UPLOAD"), 0u) << lines();
}

// An XCP ECU whose GET_ID gives no text is not named: no empty
// identification line comes before the session's end.
TEST_F(DiagOnCan, AnXcpEcuWithoutIdentificationTextIsNotNamed)
{
    start_carrier({"--ident", ""});
    make_diag(write_a2l(xcp_module));
    diag->prepare_start();
    ASSERT_EQ(diag->startup(), 0) << lines();
    ASSERT_EQ(diag->start(), 0);
    ASSERT_TRUE(can_test::eventually([&] { return diag->master() && diag->master()->is_connected(); }));
    diag->stop();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(logged("XCP: DISCONNECT")) << lines();
    EXPECT_EQ(count_containing("ECU Identification"), 0u) << lines();
}

TEST_F(DiagOnCan, NothingGoesOutWithoutATransport)
{
    start_carrier();
    make_diag(script_dir.filePath("missing.a2l"));
    diag->prepare_start();
    EXPECT_EQ(diag->startup(), -1);
    const size_t known = ecu->commands().size();
    const uint8_t three[3] = {0x1B, 0xEE, 0x02};
    EXPECT_EQ(diag->send_frame(three, 3), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ecu->commands().size(), known);
}

// --- The road of a reply to its command -------------------------------------------------------

// Every frame the carrier hands to its trace, with the thread it was handed on.
class TraceRecorder
{
public:
    struct Frame
    {
        std::thread::id thread;
        uint32_t id;
        bool echo; // our own frame, sent
        uint8_t first;
    };
    TraceRecorder()
    {
        m_queue.deliver_to(
            [](void *context, const VyrCanMessage &frame) {
                auto *self = static_cast<TraceRecorder *>(context);
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_frames.push_back({std::this_thread::get_id(), frame.id,
                                          (frame.flags & VyrCanMessage::TxAck) != 0, frame.data[0]});
            },
            this);
    }
    VyrMessageQueue &queue() { return m_queue; }
    std::vector<Frame> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    VyrMessageQueue m_queue{16, 16, 16};
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
};

// A protocol on the carrier: its description, ECU switches, identifiers and
// whether the ECU's DAQ list sends meanwhile.
struct CarrierCase
{
    const char *name;
    const char *module;
    QStringList ecu_switches;
    uint32_t command_id;
    uint32_t reply_id;
    bool daq;
};

const CarrierCase carrier_cases[] = {
    {"CCP with DTOs between the replies", ccp_daq_module, {}, ccp_ecu::cro_id, ccp_ecu::dto_id, true},
    {"CCP behind stray frames", ccp_module, {"--hostile"}, ccp_ecu::cro_id, ccp_ecu::dto_id, false},
    {"XCP on CAN", xcp_module, {}, ccp_ecu::xcp_master_id, ccp_ecu::xcp_slave_id, false},
};

// Polled reads on the diagnostics thread: each reply is read from the
// carrier's queue by the command that waits for it, so it wakes that thread
// alone; every frame still reaches the carrier's trace, in order (the DTOs
// that come meanwhile too); and once the commands are done the carrier's
// own thread reads its queue again.
TEST_F(DiagOnCan, EachReplyIsReadByItsCommandAndEveryFrameReachesTheTrace)
{
    for (const CarrierCase &road : carrier_cases) {
        SCOPED_TRACE(road.name);
        start_carrier(road.ecu_switches);
        TraceRecorder trace;
        can->add_message_listener(&trace.queue());
        can_test::ValueRecorder daq;
        make_diag(write_a2l(road.module), road.daq ? "counter" : nullptr);
        if (road.daq) {
            ASSERT_EQ(diag->add_signal_listener(&daq, diag->signal_list()->find("counter")), 0);
        }
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        ASSERT_TRUE(shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); })) << lines();

        constexpr int commands = 200;
        std::thread::id diag_thread;
        int wrong = 0;
        size_t first_frame = 0;
        ASSERT_TRUE(run_on_thread(diag.get(), std::chrono::seconds(60), [&] {
            diag_thread = std::this_thread::get_id();
            first_frame = trace.frames().size();
            for (int i = 0; i < commands; ++i) {
                char text[4] = {};
                wrong += diag->master()->upload(ccp_ecu::identification_address + 4, 0, 4,
                                                reinterpret_cast<uint8_t *>(text)) != 0 ||
                         std::string(text, 4) != "ECU-";
            }
        }));
        EXPECT_EQ(wrong, 0) << lines();
        const std::vector<TraceRecorder::Frame> during = trace.frames();
        int sent = 0, replies = 0, dtos = 0;
        for (size_t i = first_frame; i < during.size(); ++i) {
            const TraceRecorder::Frame &frame = during[i];
            if (frame.thread != diag_thread)
                continue;
            sent += frame.echo && frame.id == road.command_id;
            replies += !frame.echo && frame.id == road.reply_id && frame.first == 0xFF;
            dtos += !frame.echo && frame.id == road.reply_id && frame.first != 0xFF;
        }
        // A read of four bytes is one command of either protocol.
        EXPECT_EQ(sent, commands) << "each command's echo in the trace, on the command's thread";
        EXPECT_GE(replies, commands) << "each reply read on the command's thread";
        if (road.daq) {
            EXPECT_GT(dtos, 0) << "the DTOs that came while commands waited";
            EXPECT_TRUE(can_test::eventually([&] {
                const std::vector<TraceRecorder::Frame> now = trace.frames();
                return now.back().thread != diag_thread;
            })) << "the carrier's thread reads its queue again";
            // On a busy machine one DTO may be all that came while the
            // commands ran: wait for a second to compare the counts.
            ASSERT_TRUE(can_test::eventually([&] { return daq.taken().size() > 1; }));
            const std::vector<SignalValue> values = daq.taken();
            for (size_t i = 1; i < values.size(); ++i)
                ASSERT_EQ(values[i].double_value, values[i - 1].double_value + 1) << i;
        }
        EXPECT_TRUE(can->receive_gate().is_open());
        diag->stop();
        can->remove_message_listener(&trace.queue());
        diag.reset();
        measurement.reset();
        ecu->stop();
    }
}

// A reply later than its command's time-out answers no later command, come
// it between the commands (while the diagnostics thread keeps the carrier's
// queue) or while the next command waits.
TEST_F(DiagOnCan, ALateReplyAnswersNoLaterCommand)
{
    for (const CarrierCase &road : {carrier_cases[0], carrier_cases[2]}) {
        SCOPED_TRACE(road.name);
        start_carrier(road.ecu_switches);
        make_diag(write_a2l(road.module));
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        ASSERT_TRUE(shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); })) << lines();
        for (const bool between : {true, false}) {
            SCOPED_TRACE(between ? "the late reply comes between commands" : "it comes while the next one waits");
            int late = 0, next = -1;
            char text[4] = {};
            ASSERT_TRUE(run_on_thread(diag.get(), std::chrono::seconds(60), [&] {
                CalProtocolHandler *master = diag->master();
                master->set_response_timeout(100);
                // The ECU holds still while the first command waits.
                ::kill(pid_t(ecu->process_id()), SIGSTOP);
                char first[4];
                late = master->upload(ccp_ecu::identification_address, 0, 4, reinterpret_cast<uint8_t *>(first));
                ::kill(pid_t(ecu->process_id()), SIGCONT);
                if (between)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                master->set_response_timeout(CalProtocolHandler::default_response_timeout_ms);
                next = master->upload(ccp_ecu::identification_address + 4, 0, 4, reinterpret_cast<uint8_t *>(text));
            }));
            EXPECT_EQ(late, CalProtocolHandler::timed_out);
            EXPECT_EQ(next, 0) << lines();
            EXPECT_EQ(std::string(text, 4), "ECU-") << "the read's own bytes, not the late reply's";
        }
        diag->stop();
        diag.reset();
        measurement.reset();
        ecu->stop();
    }
}

// A stop that comes while the diagnostics thread's commands wait for their
// replies ends the thread after the command in flight, every reply taken by
// its command, then the session; the carrier's thread has its queue back,
// and the next measurement's session is answered.
TEST_F(DiagOnCan, AStopWhileCommandsWaitEndsThemAndGivesTheCarrierItsQueueBack)
{
    start_carrier();
    make_diag(write_a2l(xcp_module));
    const auto start_session = [&] {
        diag->prepare_start();
        ASSERT_EQ(diag->startup(), 0) << lines();
        ASSERT_EQ(diag->start(), 0);
        ASSERT_TRUE(shell.wait_until([&] { return diag->master() && diag->master()->is_connected(); })) << lines();
    };
    ASSERT_NO_FATAL_FAILURE(start_session());
    RepeatedUploads uploads(diag->master(), ccp_ecu::counter_address);
    diag->post_deferred_call(&uploads.call);
    ASSERT_TRUE(shell.wait_until([&] { return uploads.done.load() > 10; }));
    diag->stop();
    diag->remove_deferred_call(&uploads.call);
    EXPECT_EQ(uploads.failed.load(), 0);
    EXPECT_EQ(uploads.done.load(), RepeatedUploads::count) << "the call ran to its end before the thread did";
    EXPECT_TRUE(can->receive_gate().is_open());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(count_containing("XCP: DISCONNECT"), 1u) << lines();

    ASSERT_NO_FATAL_FAILURE(start_session());
    diag->stop();
}

// A carrier that stopped before a command read it (its event gone) is not
// taken over, and a read of it ends at once with nothing: the command fails
// then instead of sleeping out its time-out.
TEST_F(DiagOnCan, AStoppedCarrierIsNotTakenOverAndItsReadEndsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start_carrier());
    CanResponseReader reader(can);
    ASSERT_TRUE(reader.take_over()) << "a running carrier's queue is taken over";
    reader.hand_back();
    EXPECT_TRUE(can->receive_gate().is_open());
    measurement->stop();
    EXPECT_FALSE(reader.take_over());
    // Let the read wait twice as long as the test waits for it.
    const auto timeout_us = std::chrono::duration_cast<std::chrono::microseconds>(2 * vyr_test::patience).count();
    std::future<bool> read = std::async(std::launch::async, [&] { return reader.read_packets(timeout_us); });
    ASSERT_EQ(read.wait_for(vyr_test::patience), std::future_status::ready) << "the read waited for a stopped carrier";
    EXPECT_FALSE(read.get());
}

} // namespace
