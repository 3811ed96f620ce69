// The LDF reader: the rules of the format on small files made for them, and
// the codings of physical ranges (the shared test data is read in
// ldf_testdata_test.cpp).
#include "description/ldf/ldf_file_io.h"
#include "ldf_reading.h"
#include "network_dump.h"
#include "test_support.h"
#include "tests/tools/candb_json.h"

#include "core/candb_network.h"
#include "core/signal_number.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace ldf_test;

// The lengths of the named frames, in their order.
std::string frame_lengths(const CANdbNetwork &network, std::initializer_list<const char *> frames)
{
    // A frame that is not in the network becomes "none" in the result, so a missing frame shows up
    // in the failed comparison instead of being dereferenced. Two frames of 8 and 4 bytes give "8
    // 4".
    std::string lengths;
    for (const char *frame : frames) {
        const CANdbMessage *message = network.find_message(frame);
        lengths += (lengths.empty() ? "" : " ") + (message ? std::to_string(message->dlc) : std::string("none"));
    }
    return lengths;
}

// Each test gets a fixture object of its own, with an empty folder, an empty network and an empty
// log. Tests that run many cases take only the folder from it and make a network and a log for
// each case, so that nothing is carried from one case to the next.
class LdfFile : public ::testing::Test {
protected:
    // Reads the text as an LDF file into net_; the messages go to log_.
    int read(const std::string &text)
    {
        // Every call writes the same file name and reads into the same net_ and log_, so a test
        // that calls this twice would see both results together.
        const std::string path = dir_.filePath("in.ldf").toStdString();
        put_file(path, text);
        return read_ldf(path, net_, log_);
    }

    QTemporaryDir dir_;
    CANdbNetwork net_;
    candb_json::Collector log_;
};

const char kNodes[] = "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
                      "LIN_speed = 19.2 kbps;\nNodes { Master: M, 5 ms, 0.1 ms; Slaves: S1, S2; }\n";

// The master requests of the first schedule table's entries, in order.
void expect_requests(const CANdbNetwork &n, const std::vector<std::vector<uint8_t>> &requests)
{
    // An empty vector in the expected list stands for an entry that sends no request. The
    // assertions in here end only this helper: the caller goes on after a failure.
    const LinScheduleTable *t = n.schedule_tables.at(0);
    ASSERT_NE(t, nullptr);
    // The sizes must agree before the loop, which indexes the entries and the expected requests
    // with the same counter.
    ASSERT_EQ(t->entries.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(t->entries[i].request, requests[i]) << i;
}

TEST_F(LdfFile, RegistryReadsLdfFiles)
{
    // The ending is in capitals, and the file goes through candb_json::load instead of read_ldf,
    // so the choice of the reader by the file's ending is tested too. The network's source name is
    // the file name without that ending.
    const std::string path = dir_.filePath("net.LDF").toStdString();
    put_file(path, std::string(kNodes) + "Signals { A: 8, 0, M, S1; }\nFrames { F: 1, M { A, 0; } }\n");
    candb_json::Collector log;
    EXPECT_EQ(candb_json::load(path, net_, &log), 0);
    ASSERT_NE(net_.find_message("F"), nullptr);
    EXPECT_EQ(net_.source_name, "net");
}

TEST_F(LdfFile, NodesFramesAndSignals)
{
    // Mf and Sf give no length, so it follows from the identifier: 0x3C (60) gives 8 bytes and 40
    // gives 4. Wide states 3 bytes and keeps them, while its identifier 70 (0x46) is cut to its
    // low six bits, 6. Ans is placed in two frames, at bit 30 and at bit 0, and each frame has to
    // keep its own start bit.
    ASSERT_EQ(read(std::string(kNodes) +
                   "Signals { Req: 2, 0, M, S1, S2; Big: 16, {1, 2}, S1, M; Ans: 3, 0, S2; }\n"
                   "Frames { Mf: 0x3C, M { Req, 4; } Sf: 40, S1 { Big, 8; Ans, 30; } Wide: 70, S2, 3 { Ans, 0; } }\n"),
              0) << messages_of(log_);
    // The dump is compared as one text, so an extra node, frame or signal fails it as surely as a
    // missing one, and so does another order. Signals without an encoding have factor 1, offset 0
    // and a range of 0 to 0.
    EXPECT_EQ(network_dump::lin_network(net_),
              "node M master=1\nnode S1 master=0\nnode S2 master=0\n"
              "message Mf id=60 dlc=8 tx=M send=1\n"
              "  signal Req start=4 length=2 factor=1 offset=0 min=0 max=0 unit=\"\" values:\n"
              "message Sf id=40 dlc=4 tx=S1 send=0\n"
              "  signal Big start=8 length=16 factor=1 offset=0 min=0 max=0 unit=\"\" values:\n"
              "  signal Ans start=30 length=3 factor=1 offset=0 min=0 max=0 unit=\"\" values:\n"
              "message Wide id=6 dlc=3 tx=S2 send=0\n"
              "  signal Ans start=0 length=3 factor=1 offset=0 min=0 max=0 unit=\"\" values:\n");
    // What the dump does not print: the bit order, the kind of number, and that the transmitter is
    // the network's own node object, compared by address.
    const CANdbSignal *req = net_.find_message("Mf")->find_signal("Req");
    EXPECT_EQ(req->byte_order, CANdbIntel);
    EXPECT_EQ(req->value_type, CANdbRawUnsigned);
    EXPECT_EQ(req->value_kind, CANdbKindUnsigned);
    EXPECT_EQ(net_.find_message("Mf")->transmitter, net_.find_node("M"));
}

// The rules one small case each shows: what the network holds afterwards.
TEST_F(LdfFile, Cases)
{
    // One rule of the format. The sections are put after kNodes, the file is read, and check looks
    // at the network that came of it.
    struct Case {
        const char *what;
        std::string sections;
        std::function<void(CANdbNetwork &)> check;
        // A row that leaves this out expects no warning at all, since the loop compares the text
        // either way.
        const char *warnings = "";
    };
    // Signals on the sixth line: A has 8 bits and is sent by M, B has 4 bits and is sent by S1. A
    // row that puts its own text after this section starts it on the seventh line.
    const std::string signal_section = "Signals { A: 8, 0, M, S1; B: 4, 0, S1, M; }\n";
    // Three frames of one byte on the seventh line: Fa (1) carries A, while Fb (2) and Fc (3) both
    // carry B, at bit 0 and at bit 4. Rows that build on this start their own text on the eighth
    // line. B in two frames lets a row check that an encoding reaches each place where the signal
    // is carried.
    const std::string frames = signal_section + "Frames { Fa: 1, M, 1 { A, 0; } Fb: 2, S1, 1 { B, 0; } Fc: 3, S2, 1 { B, 4; } }\n";
    // The rows are independent of each other and may stand in any order. Expected warnings are
    // written whole, with their position in the file and in the order in which the reader gives
    // them, one to a line.
    const Case cases[] = {
        {"no length: by identifier range", signal_section + "Frames { F0: 0x3C, M { A, 0; } F1: 40, M { } F2: 70, M { } "
                                                     "F3: 31, M { } F4: 48, M, frame_size: 5 { } "
                                                     "F5: 32, M { } F6: 47, M { } F7: 48, M { } F8: 63, M { } }\n",
         [](CANdbNetwork &n) {
             // Identifiers up to 31 give 2 bytes, 32 to 47 give 4 and 48 to 63 give 8, and the row
             // has both sides of each border: 31 and 32, 47 and 48. F2's identifier 70 is first
             // cut to 6 and so gives 2 bytes. F4 would have 8 by its identifier 48, but states 5.
             EXPECT_EQ(frame_lengths(n, {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"}), "8 4 2 2 5 4 4 8 8");
             // 70 is 0x46; its low six bits are 0x06.
             EXPECT_EQ(n.find_message("F2")->id, 6u);
         },
         "line 7: Identifier 0x46 of frame 'F2' is above 0x3F: read as 0x06\n"
         "line 7: 'frame_size' keyword is not conform to LIN specifcation\n"
         "line 7: Frames 'F4' and 'F7' have the same identifier 0x30"},
        {"lengths outside the 1 to 8 bytes of a LIN frame: the nearest, warned about",
         signal_section + "Frames { Empty: 1, M, 0 { A, 0; } Long: 2, M, 20 { } Huge: 3, M, 0x100000001 { } "
                          "Full: 4, M, 8 { } }\n",
         [](CANdbNetwork &n) { EXPECT_EQ(frame_lengths(n, {"Empty", "Long", "Huge", "Full"}), "1 8 8 8"); },
         "line 7: Length 0 of frame 'Empty' is outside 1 to 8 bytes: read as 1\n"
         "line 7: Length 20 of frame 'Long' is outside 1 to 8 bytes: read as 8\n"
         "line 7: Length 4294967297 of frame 'Huge' is outside 1 to 8 bytes: read as 8"},
        {"predefined diagnostic signals, request sent by the master, response by a slave",
         "Diagnostic_frames { MasterReq: 0x3C { MasterReqB3, 24; MasterReqB7, 56; } "
         "SlaveResp: 0x3D { SlaveRespB0, 0; SlaveRespB7, 56; } }\n",
         [](CANdbNetwork &n) {
             // The file has no section that defines these signals. Their names alone are enough
             // for the reader: each is 8 bits long, and MasterReqB7 at bit 56 fills the last of
             // the frame's 8 bytes.
             const CANdbMessage *request = n.find_message("MasterReq");
             // An assertion inside a check returns from the lambda only, so the loop still goes on
             // with the next case.
             ASSERT_NE(request, nullptr);
             EXPECT_EQ(request->dlc, 8);
             EXPECT_EQ(request->find_signal("MasterReqB3")->length, 8);
             EXPECT_EQ(request->find_signal("MasterReqB3")->start_bit, 24);
             ASSERT_NE(request->find_signal("MasterReqB7"), nullptr);
             EXPECT_EQ(request->find_signal("MasterReqB7")->start_bit, 56);
             ASSERT_NE(n.find_message("SlaveResp"), nullptr);
             EXPECT_NE(n.find_message("SlaveResp")->find_signal("SlaveRespB7"), nullptr);
             // The send mark separates what the master transmits itself from what it waits for:
             // set for the request, clear for the slave's response.
             EXPECT_TRUE(request->lin_frame->send);
             EXPECT_FALSE(n.find_message("SlaveResp")->lin_frame->send);
         }},
        {"schedule: commands keep their slots, with the request where the file gives all of it; delays in "
         "milliseconds",
         frames + "Schedule_tables { T { AssignNAD { S1 } delay 10 ms; Fa delay 0.02 s; Fb delay 500 us; "
                  "MasterReq delay 10 ms; FreeFormat { 1, 2 } delay 5 ms; Fc delay 7 ms; SlaveResp delay 1 ms; "
                  "FreeFormat { 1, 2, 3, 4, 5, 6, 7, 0x1FF } delay 2 ms; "
                  "ConditionalChangeNAD { 0x17, 0, 0x20, 0xFF, 0x00, 0x18 } delay 3 ms; } Empty { } }\n",
         [](CANdbNetwork &n) {
             // The table without entries counts as well: it is warned about, yet kept at its
             // place.
             ASSERT_EQ(n.schedule_tables.count(), 2);
             const LinScheduleTable *t = n.schedule_tables.at(0);
             EXPECT_EQ(t->name, "T");
             ASSERT_EQ(t->entries.size(), 9u);
             // The expected slots in the order of the file, with the delays in milliseconds
             // whatever unit was written: 0.02 s is 20 and 500 us is 0.5.
             const std::vector<std::pair<std::string, double>> table_slots = {
                 {"AssignNAD", 10.0}, {"Fa", 20.0}, {"Fb", 0.5}, {"MasterReq", 10.0}, {"FreeFormat", 5.0},
                 {"Fc", 7.0}, {"SlaveResp", 1.0}, {"FreeFormat", 2.0}, {"ConditionalChangeNAD", 3.0}};
             for (size_t i = 0; i < table_slots.size(); ++i) {
                 const LinScheduleEntry &e = t->entries[i];
                 // An entry is named by its frame where it has one and by its command otherwise,
                 // so one list can check both kinds of slot.
                 EXPECT_EQ(e.frame ? e.frame->name : e.command, table_slots[i].first) << i;
                 EXPECT_DOUBLE_EQ(e.delay, table_slots[i].second) << i;
             }
             // The slot has to point at the network's own frame, not at another of the same name.
             EXPECT_EQ(t->entries[1].frame, n.find_message("Fa"));
             // A node without attributes, two bytes: no request, silent slots.
             EXPECT_TRUE(t->entries[0].request.empty());
             EXPECT_TRUE(t->entries[4].request.empty());
             // Eight bytes are given, so they are the request as they stand. Of the last one,
             // 0x1FF, only the low byte 0xFF is kept.
             EXPECT_EQ(t->entries[7].request, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 0xFF}));
             // The first argument, 0x17, is the node address and leads the request. Then come
             // 0x06, the count of the bytes after it, and the command's code 0xB3, and then the
             // five remaining arguments: one code and five arguments make the six.
             EXPECT_EQ(t->entries[8].request, (std::vector<uint8_t>{0x17, 0x06, 0xB3, 0, 0x20, 0xFF, 0x00, 0x18}));
             EXPECT_TRUE(n.schedule_tables.at(1)->entries.empty());
         },
         "line 8: Empty schedule table found"},
        {"node configuration commands take the node's attributes",
         frames + "Node_attributes { S1 { LIN_protocol = \"2.1\"; configured_NAD = 0x21; initial_NAD = 0x01;\n"
                  "product_id = 0x4A4F, 0x4841, 1; P2_min = 50 ms; configurable_frames { Fb = 0x0007; Fa; } } }\n"
                  "Schedule_tables { T { AssignNAD { S1 } delay 10 ms; AssignFrameIdRange { S1, 1 } delay 10 ms;\n"
                  "DataDump { S1, 1, 2, 3, 4, 5 } delay 10 ms; SaveConfiguration { S1 } delay 10 ms;\n"
                  "AssignFrameId { S1, Fb } delay 10 ms; UnassignFrameId { S1, Fb } delay 10 ms;\n"
                  "AssignFrameId { S1, Fa } delay 10 ms; AssignNAD { S2 } delay 10 ms;\n"
                  "AssignFrameId { S1, Fb, 3 } delay 10 ms; FreeFormat { 1, 2, 3, Fa, 5, 6, 7, 8 } delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // Expected requests in the order of the table's ten entries. Ids of two bytes go out
             // low byte first: supplier 0x4A4F as 4F 4A and function 0x4841 as 41 48. In the
             // second request index 1 is Fa, since configurable_frames lists Fb first. The bytes
             // that have nothing to carry are filled with 0xFF.
             const std::vector<std::vector<uint8_t>> requests = {
                 {0x01, 0x06, 0xB0, 0x4F, 0x4A, 0x41, 0x48, 0x21}, // from the initial NAD to the configured one
                 {0x21, 0x06, 0xB7, 0x01, 0xC1, 0xFF, 0xFF, 0xFF}, // Fa (1) from index 1, nothing after it
                 {0x21, 0x06, 0xB4, 1, 2, 3, 4, 5},
                 {0x21, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                 {0x21, 0x06, 0xB1, 0x4F, 0x4A, 0x07, 0x00, 0x42}, // Fb's message id 7, protected id of 2
                 {0x21, 0x06, 0xB1, 0x4F, 0x4A, 0x07, 0x00, 0x40},
                 {}, // Fa has no message id
                 {}, // S2 has no attributes
                 {}, // an argument too many
                 {}, // a name where a byte belongs
             };
             expect_requests(n, requests);
         }},
        {"a command whose arguments do not make its request sends none: a count too many or too few, a name where "
         "a byte belongs and a number where a name does, a node without a product id, a frame the file lacks; the "
         "frame id range given as four protected identifiers",
         frames + "Node_attributes { S1 { configured_NAD = 0x21; initial_NAD = 0x01; product_id = 0x4A4F, 0x4841;\n"
                  "configurable_frames { Fb = 7; Nope; } }\nS4 { configured_NAD = 0x24; configurable_frames { Fb; } } }\n"
                  "Schedule_tables { T { AssignFrameIdRange { S1, 0, 0xC1, 0x42, 0xC4, 0x08 } delay 10 ms;\n"
                  "AssignFrameIdRange { S1, 0 } delay 10 ms; AssignFrameIdRange { S1, Fa } delay 10 ms;\n"
                  "AssignFrameIdRange { S1, 0, 1, 2, 3 } delay 10 ms;\n"
                  "ConditionalChangeNAD { 0x17, 0, 0x20, 0xFF, 0x00 } delay 10 ms;\n"
                  "FreeFormat { 1, 2, 3, 4, 5, 6, 7, 8, 9 } delay 10 ms; AssignNAD { } delay 10 ms;\n"
                  "SaveConfiguration { 0x21 } delay 10 ms; AssignNAD { S1, 1 } delay 10 ms; AssignNAD { S4 } delay 10 ms;\n"
                  "DataDump { S1, 1, 2, 3, 4 } delay 10 ms; DataDump { S1, 1, 2, 3, 4, Fa } delay 10 ms;\n"
                  "SaveConfiguration { S1, 1 } delay 10 ms; AssignFrameId { S1, Nope } delay 10 ms;\n"
                  "AssignFrameId { S1, 7 } delay 10 ms; AssignFrameId { S1 } delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // Sixteen entries, all expected empty but the first, which is filled in below. The
             // second has the right form, AssignFrameIdRange with S1 and 0, and still sends
             // nothing, because S1 lists the frame Nope that the file does not define.
             std::vector<std::vector<uint8_t>> requests(16);
             // The four identifiers are given in the command itself, so they are copied after the
             // start index 0 as they are, and the node's list, with its unknown frame, is not
             // needed.
             requests[0] = {0x21, 0x06, 0xB7, 0x00, 0xC1, 0x42, 0xC4, 0x08};
             expect_requests(n, requests);
         }},
        {"node attributes: a number with a fraction is read over; a NAD without a number, or a product id without "
         "its function, is none, and other keys give neither; of several numbers a NAD takes the first",
         frames + "Node_attributes { S1 { P2_min = 50.5 ms; configured_NAD = 0x21; initial_NAD = ; product_id = 0x1E, 1, 2; }\n"
                  "S2 { configured_NAD = ; product_id = 0x1E, 1; }\n"
                  "S3 { configured_NAD = 0x23, 0x24; initial_NAD = 0x03, 0x04; product_id = 0x1E; spare = 0x10, 0x20; } }\n"
                  "Schedule_tables { T { AssignNAD { S1 } delay 10 ms; SaveConfiguration { S2 } delay 10 ms;\n"
                  "AssignNAD { S3 } delay 10 ms; SaveConfiguration { S3 } delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // S1's initial address has no number, so the request goes to the configured 0x21
             // instead; its product id gives 1E 00 and 01 00, and the third number, 2, is not
             // sent. S2 has no configured address and S3 no function id, so the second and third
             // entries are empty. S3 can still save its configuration, at 0x23, the first of its
             // two numbers.
             expect_requests(n, {{0x21, 0x06, 0xB0, 0x1E, 0x00, 0x01, 0x00, 0x21},
                                 {},
                                 {},
                                 {0x23, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
         }},
        {"a configurable frame's message id 0 is an id like others; the last of a frame listed twice holds; a frame "
         "the node does not list has none",
         frames + "Node_attributes { S1 { configured_NAD = 0x21; product_id = 0x1E, 1; configurable_frames { Fb = 0; }\n"
                  "} S2 { configured_NAD = 0x22; product_id = 0x1E, 1; configurable_frames { Fb = 5; Fb = 0x0102; } } }\n"
                  "Schedule_tables { T { AssignFrameId { S1, Fb } delay 10 ms; AssignFrameId { S2, Fb } delay 10 ms;\n"
                  "AssignFrameId { S1, Fc } delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // A message id of 0 goes out as 00 00 and is not taken for a missing one. S2 lists Fb
             // with 5 and then with 0x0102; the later one holds and goes out low byte first as 02
             // 01. Fc is in no list, so the third entry stays empty. The 0x42 at the end is the
             // protected identifier of frame 2.
             expect_requests(n, {{0x21, 0x06, 0xB1, 0x1E, 0x00, 0x00, 0x00, 0x42},
                                 {0x22, 0x06, 0xB1, 0x1E, 0x00, 0x02, 0x01, 0x42},
                                 {}});
         }},
        {"a supplier or function id below zero is none; supplier 0 assigns frames as others do",
         frames + "Node_attributes { S1 { configured_NAD = 0x21; product_id = -1, 0x10; configurable_frames { Fb = 7; } }\n"
                  "S2 { configured_NAD = 0x22; product_id = 0x10, -1; } S3 { configured_NAD = 0x23; product_id = 0, 0;\n"
                  "configurable_frames { Fb = 7; } } }\n"
                  "Schedule_tables { T { AssignNAD { S1 } delay 10 ms; AssignFrameId { S1, Fb } delay 10 ms;\n"
                  "AssignNAD { S2 } delay 10 ms; AssignFrameId { S3, Fb } delay 10 ms; } }\n",
         [](CANdbNetwork &n) { expect_requests(n, {{}, {}, {}, {0x23, 0x06, 0xB1, 0x00, 0x00, 0x07, 0x00, 0x42}}); }},
        {"names that begin with a digit in node attributes: nodes, keys and configurable frames",
         signal_section + "Frames { Fa: 1, M, 1 { } 2_f: 2, M, 1 { } 3_g: 3, M, 1 { } }\n"
                          "Node_attributes { 1_n { } S1 { 2x = 1; 3y = 2; configured_NAD = 0x21;\n"
                          "configurable_frames { 2_f; 3_g = 5; Fa = 1; } } 4_n { } S2 { configured_NAD = 0x22; } }\n"
                          "Schedule_tables { T { SaveConfiguration { S1 } delay 10 ms; SaveConfiguration { S2 } delay 10 ms;\n"
                          "AssignFrameIdRange { S1, 0 } delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // The first two requests show that the addresses of S1 and S2 were found although
             // names beginning with a digit stand around them. The third carries S1's frames in
             // the order of its list: 2_f (2) as 0x42, 3_g (3) as 0x03 and Fa (1) as 0xC1, then
             // one byte of filling.
             expect_requests(n, {{0x21, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                 {0x22, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                 {0x21, 0x06, 0xB7, 0x00, 0x42, 0x03, 0xC1, 0xFF}});
         }},
        {"the protected identifiers a request carries are LIN 2.x's: each identifier bit alone, none, and most",
         signal_section + "Frames { I01: 0x01, M, 1 { } I02: 0x02, M, 1 { } I04: 0x04, M, 1 { } I08: 0x08, M, 1 { }\n"
                          "I10: 0x10, M, 1 { } I20: 0x20, M, 1 { } I00: 0x00, M, 1 { } I3B: 0x3B, M, 1 { } }\n"
                          "Node_attributes { S1 { configured_NAD = 0x21;\n"
                          "configurable_frames { I01; I02; I04; I08; I10; I20; I00; I3B; } } }\n"
                          "Schedule_tables { T { AssignFrameIdRange { S1, 0 } delay 10 ms;\n"
                          "AssignFrameIdRange { S1, 4 } delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // The protected identifiers with their two parity bits, as LIN 2.x tabulates them.
             expect_requests(n, {{0x21, 0x06, 0xB7, 0x00, 0xC1, 0x42, 0xC4, 0x08},
                                 {0x21, 0x06, 0xB7, 0x04, 0x50, 0x20, 0x80, 0xFB}});
         }},
        {"a NAD of 0 addresses no node (a request starting with 0 is the go-to-sleep command); supplier and "
         "function 0 are ids like others; a negative start index is no index; a command's delay in microseconds; "
         "a node without a product id has no supplier to assign a frame with",
         frames + "Node_attributes { S1 { configured_NAD = 0; product_id = 0, 0; }\n"
                  "S2 { configured_NAD = 0x22; initial_NAD = 0; product_id = 0, 0; }\n"
                  "S3 { configured_NAD = 0x23; initial_NAD = 0; product_id = 0x1E, 0; }\n"
                  "S4 { configured_NAD = 0x24; configurable_frames { Fb = 0x0007; } } }\n"
                  "Schedule_tables { T { AssignNAD { S1 } delay 10 ms; SaveConfiguration { S1 } delay 10 ms;\n"
                  "AssignNAD { S2 } delay 10 ms; AssignFrameIdRange { S2, -1 } delay 10 ms;\n"
                  "DataDump { S2, 1, 2, 3, 4, 5 } delay 2000 us; AssignNAD { S3 } delay 10 ms;\n"
                  "AssignFrameId { S4, Fb } delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // S1 has address 0 and so sends neither of its two commands. S2 and S3 have only an
             // initial address of 0, so their first byte is the configured one. A supplier or
             // function id of 0 still goes out as two zero bytes, which tells it from an id that
             // is not given, as with S4.
             const std::vector<std::vector<uint8_t>> requests = {
                 {},
                 {},
                 {0x22, 0x06, 0xB0, 0, 0, 0, 0, 0x22}, // the initial NAD 0 is none: sent to the configured one
                 {},
                 {0x22, 0x06, 0xB4, 1, 2, 3, 4, 5},
                 {0x23, 0x06, 0xB0, 0x1E, 0, 0, 0, 0x23}, // a supplier id does not stand for the initial NAD
                 {},
             };
             expect_requests(n, requests);
             // The DataDump entry: 2000 us are 2 ms.
             EXPECT_DOUBLE_EQ(n.schedule_tables.at(0)->entries[4].delay, 2.0);
         }},
        {"one representation for a signal in two frames; logical value without text; singular keyword",
         frames + "Signal_encoding_types { E { logical_value, 0, \"off\"; logical_value, 1; physical_value, 2, 12, "
                  "0.5, -1, \"V\"; logical_value, 15, on; } }\nSignal_representation { E: B; }\n",
         [](CANdbNetwork &n) {
             // B is carried by Fb and by Fc, and one line of the representation has to reach both
             // places.
             for (const char *frame : {"Fb", "Fc"}) {
                 const CANdbSignal *b = n.find_message(frame)->find_signal("B");
                 EXPECT_EQ(b->unit, "V") << frame;
                 EXPECT_DOUBLE_EQ(b->factor, 0.5);
                 EXPECT_DOUBLE_EQ(b->offset, -1.0);
                 // The signal's limits are physical values: raw 2 gives 2 * 0.5 - 1 = 0 and raw 12
                 // gives 12 * 0.5 - 1 = 5. The raw bounds 2 and 12 themselves appear nowhere in
                 // the signal's limits.
                 EXPECT_DOUBLE_EQ(b->minimum, 0.0);
                 EXPECT_DOUBLE_EQ(b->maximum, 5.0);
                 // The scale 0.5 makes values with a fraction, so the signal's values are doubles
                 // although its raw values are whole.
                 EXPECT_EQ(b->value_kind, CANdbKindDouble);
                 EXPECT_STREQ(b->value_description(0), "off");
                 // Raw 1 is listed as a logical value but without a text, so there is nothing to
                 // describe it with; raw 15 has its text as a word without quotes.
                 EXPECT_EQ(b->value_description(1), nullptr);
                 EXPECT_STREQ(b->value_description(15), "on");
             }
             // A is not named in the representation and must stay without a unit.
             EXPECT_EQ(n.find_message("Fa")->find_signal("A")->unit, "");
         }},
        {"two physical ranges: the signal takes the first one's scaling and unit, for its raw values only",
         frames + "Signal_encoding_types { Temp { physical_value, 0, 250, 0.5, -40, \"degree\"; "
                  "physical_value, 251, 253, 1, 0, \"undefined\"; } }\nSignal_representation { Temp: A; }\n",
         [](CANdbNetwork &n) {
             // Not const, because the check adds an observer to the signal and decodes frames
             // through it.
             CANdbSignal *a = n.find_message("Fa")->find_signal("A");
             EXPECT_DOUBLE_EQ(a->factor, 0.5);
             EXPECT_DOUBLE_EQ(a->offset, -40.0);
             EXPECT_EQ(a->unit, "degree");
             // The values a window is given: raw values beyond the first range
             // (the file's "undefined" 251..253, and 254) are shown as they are.
             std::vector<double> shown;
             // The observer is a plain function without captures, so the list it appends to is
             // handed over as its context pointer.
             a->add_observer([](void *context, const CANdbSignalValue *value, void *) {
                 static_cast<std::vector<double> *>(context)->push_back(value->double_value);
             }, &shown);
             for (uint8_t raw : {0, 250, 251, 253, 254}) {
                 const uint8_t data[1] = {raw};
                 EXPECT_EQ(a->decode_and_notify(data, 1, nullptr), 0);
             }
             // Raw 0 gives -40 and raw 250 gives 250 * 0.5 - 40 = 85. From 251 on the numbers
             // equal the raw values: 251 and 253 by the second range, with scale 1 and offset 0,
             // and 254 because no range holds it. Scaled by the first range, 251 would have shown
             // as 85.5.
             EXPECT_EQ(shown, (std::vector<double>{-40.0, 85.0, 251.0, 253.0, 254.0}));
             // The signal belongs to the network and outlives this lambda, while the list does
             // not: without this the signal would keep a pointer to a list that is gone.
             a->clear_observers();
         }},
        {"one physical range reads its raw values alone, as several do",
         frames + "Signal_encoding_types { Temp { physical_value, 0, 250, 0.5, -40, \"degree\"; } }\n"
                  "Signal_representation { Temp: A; }\n",
         [](CANdbNetwork &n) {
             // The range ends at 250, which gives 250 * 0.5 - 40 = 85. Raw 254 lies outside it and
             // is neither scaled, which would give 87, nor given the unit "degree".
             const CANdbSignal *a = n.find_message("Fa")->find_signal("A");
             EXPECT_DOUBLE_EQ(a->physical_value(250), 85.0);
             EXPECT_DOUBLE_EQ(a->physical_value(254), 254.0);
             EXPECT_EQ(a->unit_of_raw(254), "");
         }},
        {"a unit may be a word without quotes",
         frames + "Signal_encoding_types { E { physical_value, 0, 250, 2, 0, V; } }\nSignal_representation { E: A; }\n",
         [](CANdbNetwork &n) { EXPECT_EQ(n.find_message("Fa")->find_signal("A")->unit, "V"); }},
        {"a first range without a unit leaves the signal without one, though a later range has one",
         frames + "Signal_encoding_types { E { physical_value, 0, 9, 2, 0; physical_value, 10, 20, 1, 0, \"V\"; } }\n"
                  "Signal_representation { E: A; }\n",
         [](CANdbNetwork &n) {
             // Both the encoding and the signal are asked, since the signal takes its unit from
             // the encoding. The "V" of the second range must not move up to stand for the first.
             EXPECT_EQ(n.find_encoding_type("E")->unit, "");
             EXPECT_EQ(n.find_message("Fa")->find_signal("A")->unit, "");
         }},
        {"a logical value before a range takes its raw value from it; one after it leaves it to the range",
         frames + "Signal_encoding_types { E { logical_value, 9, \"nine\"; logical_value, 0, \"zero\";\n"
                  "  logical_value, 5, \"five\"; physical_value, 0, 9, 2, 1, \"u\"; physical_value, 20, 30, -1, 0;\n"
                  "  logical_value, 7, \"seven\"; } }\nSignal_representation { E: A; }\n",
         [](CANdbNetwork &n) {
             const LinEncodingType *e = n.find_encoding_type("E");
             // The text has two physical ranges, yet three are kept: the logical values 0, 5 and 9
             // come before the range 0 to 9 and cut it into 1 to 4 and 6 to 8, and 20 to 30 is the
             // third. The logical value 7 comes after the range and cuts nothing.
             ASSERT_EQ(e->physical_ranges.size(), 3u);
             EXPECT_EQ(e->unit, "u");
             const CANdbSignal *a = n.find_message("Fa")->find_signal("A");
             // Raw values of no range show as they are.
             const std::vector<std::pair<int, double>> shown = {
                 {0, 0.0}, {1, 3.0}, {4, 9.0}, {5, 5.0}, {6, 13.0}, {7, 15.0}, {8, 17.0}, {9, 9.0}, {25, -25.0}};
             // Inside the pieces the value is raw * 2 + 1, so 1 gives 3, 4 gives 9 and 8 gives 17.
             // Raw 7 gives 15 although it has a text too. 0, 5 and 9 were taken out and show as
             // they are, and 25 is negated by the second range.
             for (const auto &[raw, physical] : shown)
                 EXPECT_DOUBLE_EQ(a->physical_value(raw), physical) << raw;
             // The signal's range spans every range's values.
             EXPECT_DOUBLE_EQ(a->minimum, -30.0);
             // The largest value comes from raw 8, the last that the cut range still holds: 8 * 2
             // + 1 = 17. Raw 9 would give 19, but belongs to its logical value. The minimum, -30,
             // comes from raw 30 in the negated range.
             EXPECT_DOUBLE_EQ(a->maximum, 17.0);
         }},
        {"the signal's range spans every range's values where all of them lie below zero, the second range's "
         "lowest by its minimum",
         frames + "Signal_encoding_types { N { physical_value, 0, 10, -1, -5; physical_value, 20, 30, 1, -100; } }\n"
                  "Signal_representation { N: A; }\n",
         [](CANdbNetwork &n) {
             // The first range falls from -5 at raw 0 to -15 at raw 10, and the second rises from
             // -80 at raw 20 to -70 at raw 30. The limits are therefore -80 and -5. A maximum that
             // started its search at 0 would stay at 0, and the falling range shows that a raw
             // minimum need not give the lowest value.
             const CANdbSignal *a = n.find_message("Fa")->find_signal("A");
             EXPECT_DOUBLE_EQ(a->minimum, -80.0);
             EXPECT_DOUBLE_EQ(a->maximum, -5.0);
         }},
        {"a range written backwards holds no raw value and stays first",
         frames + "Signal_encoding_types { R { physical_value, 5, 1, 3, 7; physical_value, 0, 9, 1, 0; } }\n"
                  "Signal_representation { R: A; }\n",
         [](CANdbNetwork &n) {
             const LinEncodingType *r = n.find_encoding_type("R");
             // The backwards range is kept at its place, so the second range does not become the
             // first.
             ASSERT_EQ(r->physical_ranges.size(), 2u);
             const LinPhysicalRange &backwards = r->physical_ranges[0];
             // The bounds stay in the order in which they were written and are not swapped.
             EXPECT_EQ(std::make_pair(backwards.minimum, backwards.maximum), std::make_pair(5, 1));
             EXPECT_EQ(std::make_pair(backwards.scale, backwards.offset), std::make_pair(3.0, 7.0));
             // Raw 3 lies between 1 and 5, but the backwards range holds nothing, so the second
             // range reads it as 3. Had the first one taken it, it would show as 3 * 3 + 7 = 16.
             EXPECT_DOUBLE_EQ(n.find_message("Fa")->find_signal("A")->physical_value(3), 3.0);
         }},
        {"a range's raw bounds beyond 32 bits keep their low 32 bits, as every 32-bit field does",
         frames + "Signal_encoding_types { W { physical_value, 0x100000000, 0x1000000FA, 0.5, -40; } }\n"
                  "Signal_representation { W: A; }\n",
         [](CANdbNetwork &n) {
             const LinPhysicalRange &range = n.find_encoding_type("W")->physical_ranges.at(0);
             // 0x100000000 has only zeros in its low 32 bits, and of 0x1000000FA the 0xFA remains,
             // which is 250.
             EXPECT_EQ(std::make_pair(range.minimum, range.maximum), std::make_pair(0, 250));
             // The limit is computed from the cut bound: 250 * 0.5 - 40 = 85.
             EXPECT_DOUBLE_EQ(n.find_message("Fa")->find_signal("A")->maximum, 85.0);
         }},
        {"a signal that no frame carries is warned about",
         frames + "Signal_encoding_types { E { bcd_value; } }\nSignal_representations { E: Nowhere, A; }\n",
         [](CANdbNetwork &n) { EXPECT_EQ(n.encoding_types.count(), 1); },
         "line 8: Singal encoding 'bcd_value' is currently not supported\nline 9: Signal 'Nowhere' not found"},
        {"LIN 2.2: the collision-resolving table before the identifier of an event-triggered frame",
         frames + "Event_triggered_frames { E1: Resolver, 0x06, Fb, Fc; E2: 0x07, Fb; }\n"
                  "Sporadic_frames { Sp: Fa; }\nSchedule_tables { Resolver { E1 delay 10 ms; Sp delay 5 ms; } }\n",
         [](CANdbNetwork &n) {
             ASSERT_NE(n.find_message("E1"), nullptr);
             // E1 names its table before the identifier and E2 gives the identifier at once; both
             // forms have to be read in one section.
             EXPECT_EQ(n.find_message("E1")->id, 6u);
             EXPECT_FALSE(n.find_message("E1")->lin_frame->send);
             EXPECT_EQ(n.find_message("E2")->id, 7u);
             // An event-triggered frame answers with one of its frames: their length and signals.
             EXPECT_EQ(n.find_message("E1")->dlc, 1);
             ASSERT_EQ(n.find_message("E1")->signal_list.count(), 1);
             // Fb and Fc both carry B, at bit 0 and at bit 4. The event-triggered frame takes the
             // place that its first frame, Fb, gives it, and takes B only once.
             EXPECT_EQ(n.find_message("E1")->find_signal("B")->start_bit, 0);
             // All the frames it may stand for are kept, in the order of the file, as pointers to
             // the network's own messages.
             EXPECT_EQ(n.find_message("E1")->lin_frame->carried_frames,
                       (std::vector<CANdbMessage *>{n.find_message("Fb"), n.find_message("Fc")}));
             // A sporadic frame takes no length from the frame it carries, unlike the
             // event-triggered ones above. It is marked as sent, since the master fills its slot.
             EXPECT_EQ(n.find_message("Sp")->dlc, 0);
             EXPECT_TRUE(n.find_message("Sp")->lin_frame->send);
             EXPECT_EQ(n.find_message("Sp")->lin_frame->carried_frames, std::vector<CANdbMessage *>{n.find_message("Fa")});
             // The table that E1 names is an ordinary schedule table as well, and its two slots
             // have to be there.
             EXPECT_EQ(n.schedule_tables.at(0)->entries.size(), 2u);
         }},
        {"an empty encoding definition is warned about and kept",
         "Signal_encoding_types { E { } }\n",
         [](CANdbNetwork &n) {
             ASSERT_NE(n.find_encoding_type("E"), nullptr);
             // The definition is there with nothing in it, so a signal that names it can still
             // find it.
             EXPECT_TRUE(n.find_encoding_type("E")->physical_ranges.empty());
         },
         "line 6: Empty encoding definition found"},
        {"an event-triggered frame takes the length and signals of its first frame; one that carries no known "
         "frame keeps none",
         signal_section + "Frames { Fd: 4, S1, 2 { B, 8; } Fb: 2, S1, 1 { B, 0; } }\n"
                          "Event_triggered_frames { E3: 0x08, Nope; E4: 0x09, Fd, Fb; }\n",
         [](CANdbNetwork &n) {
             // E3 names only a frame that does not exist. That is a warning, not an error: E3
             // stays in the network, with no frames, no length and no signals.
             const CANdbMessage *none = n.find_message("E3");
             ASSERT_NE(none, nullptr);
             EXPECT_TRUE(none->lin_frame->carried_frames.empty());
             EXPECT_EQ(none->dlc, 0);
             EXPECT_EQ(none->signal_list.count(), 0);
             const CANdbMessage *e4 = n.find_message("E4");
             // Fd stands first in E4's list, so E4 has Fd's 2 bytes and B at bit 8. Fb, with 1
             // byte and B at bit 0, is listed second and must not change either, although the
             // Frames section gives it a lower identifier.
             EXPECT_EQ(e4->dlc, 2);
             ASSERT_EQ(e4->signal_list.count(), 1);
             EXPECT_EQ(e4->find_signal("B")->start_bit, 8);
         },
         "line 8: Frame with name 'Nope' not found"},
        {"a signal that is defined but carried by no frame is warned about where it is given an encoding",
         "Signals { A: 8, 0, M, S1; C: 4, 0, M; }\nFrames { Fa: 1, M, 1 { A, 0; } }\n"
         "Signal_encoding_types { E { logical_value, 1, \"one\"; } }\nSignal_representation { E: C, A; }\n",
         [](CANdbNetwork &n) { EXPECT_STREQ(n.find_message("Fa")->find_signal("A")->value_description(1), "one"); },
         "line 9: Signal 'C' not found"},
        {"16 initial values: no warning",
         "Signals { Arr: 128, {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}, M, S1; }\nFrames { F: 1, M, 8 { Arr, 0; } }\n",
         [](CANdbNetwork &n) { EXPECT_EQ(n.find_message("F")->find_signal("Arr")->length, 128); }},
        {"node attributes that lack their closing brace end before the next section",
         frames + "Node_attributes { S1 { configured_NAD = 0x21; }\nSchedule_tables { T { Fa delay 10 ms; } }\n",
         [](CANdbNetwork &n) {
             // The opening brace of Node_attributes has no partner. The reader must still see
             // Schedule_tables as a section of its own and not as one more node.
             ASSERT_EQ(n.schedule_tables.count(), 1);
             EXPECT_EQ(n.schedule_tables.at(0)->entries.size(), 1u);
         }},
        {"only the word Node_attributes opens node attributes: neither a section of another name nor the word "
         "in quotes does",
         frames + "Node_attribute { S1 { configured_NAD = 0x21; initial_NAD = 0x01; product_id = 0x1E, 0x1; } }\n"
                  "\"Node_attributes\" { S1 { configured_NAD = 0x21; initial_NAD = 0x01; product_id = 0x1E, 0x1; } }\n"
                  "Node_attributes { S2 { configured_NAD = 0x22; initial_NAD = 0x02; product_id = 0x1E, 0x1; } }\n"
                  "Schedule_tables { T { AssignNAD { S1 } delay 10 ms; AssignNAD { S2 } delay 10 ms; } }\n",
         [](CANdbNetwork &n) { expect_requests(n, {{}, {0x02, 0x06, 0xB0, 0x1E, 0x00, 0x01, 0x00, 0x22}}); }},
        {"a master's bit count without the percent after it",
         "Nodes { Master: M2, 5 ms, 0.1 ms, 48 bits; Slaves: S9; }\n",
         [](CANdbNetwork &n) {
             // The text has a second Nodes section after the one in kNodes. The master's fourth
             // value, "48 bits", ends it without the percentage that may follow, and the slaves
             // after it still have to be read.
             ASSERT_NE(n.find_node("M2"), nullptr);
             EXPECT_TRUE(n.find_node("M2")->is_master);
             EXPECT_NE(n.find_node("S9"), nullptr);
         }},
        {"more than 16 initial values: warned, read on",
         "Signals { Arr: 136, {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}, M, S1; }\nFrames { F: 1, M, 8 { Arr, 0; } }\n",
         [](CANdbNetwork &n) { EXPECT_EQ(n.find_message("F")->find_signal("Arr")->length, 136); },
         "line 6: More than 16 init values for signal 'Arr'"},
        {"integers after the init value count with it: 17 warned about, 16 not",
         "Signals { A: 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, M; "
         "B: 8, {0, 1, 2, 3, 4, 5, 6, 7}, 8, 9, 10, 11, 12, 13, 14, 15, M; }\nFrames { F: 1, M, 2 { A, 0; B, 8; } }\n",
         [](CANdbNetwork &n) { EXPECT_NE(n.find_message("F")->find_signal("B"), nullptr); },
         "line 6: More than 16 init values for signal 'A'"},
        {"names that begin with a digit where a name is expected; '-' ends a word; comments",
         "// a comment\nSignals { 1_sig: 8, 0, M, S1; 2_sig: 8, 0, M; /* block\n */ }\n"
         "Frames { 2_frame: 1, M { 1_sig, 0; 2_sig, 8; } 3_frame: 2, M { } }\n"
         "Schedule_tables { 3_t { 2_frame delay 5 ms; 3_frame delay 5 ms; } 4_t { 3_frame delay 5 ms; } }\n"
         "Node_attributes { S1 { configured_NAD = 0x20; product_id = 0x1-0x2; } }\n// the last line ends the file",
         [](CANdbNetwork &n) {
             // The frame is checked before its signals, as the lines below look into it.
             ASSERT_NE(n.find_message("2_frame"), nullptr);
             EXPECT_NE(n.find_message("2_frame")->find_signal("1_sig"), nullptr);
             EXPECT_NE(n.find_message("2_frame")->find_signal("2_sig"), nullptr);
             EXPECT_NE(n.find_message("3_frame"), nullptr);
             ASSERT_EQ(n.schedule_tables.count(), 2);
             // Two tables with names that begin with a digit, one after the other: the end of the
             // first must not swallow the name of the second.
             EXPECT_EQ(n.schedule_tables.at(0)->name, "3_t");
             EXPECT_EQ(n.schedule_tables.at(0)->entries.size(), 2u);
             EXPECT_EQ(n.schedule_tables.at(1)->name, "4_t");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CANdbNetwork net;
        candb_json::Collector log;
        // One file name serves all cases. It is written anew each time, before the read.
        const std::string path = dir_.filePath("case.ldf").toStdString();
        put_file(path, std::string(kNodes) + c.sections);
        // A case that fails here ends the whole test, because its network would not be worth
        // checking; the trace above names the case.
        ASSERT_EQ(read_ldf(path, net, log), 0) << messages_of(log);
        // Errors are checked apart from the return value: a read may report an error and still
        // answer 0, as with an init value that is no integer.
        EXPECT_TRUE(log.errors.isEmpty()) << messages_of(log);
        // The whole list is compared, so a warning too many fails as well as one that is missing.
        EXPECT_EQ(log.warnings.join("\n").toStdString(), c.warnings);
        c.check(net);
    }
}

TEST_F(LdfFile, MasterAloneIsReadWithAWarning)
{
    // This text does not begin with kNodes: its own Nodes section is the first line of the file,
    // and the warning counts accordingly. A file without slaves is unusual but readable, so the
    // answer is 0 and the frame is there.
    EXPECT_EQ(read("Nodes { Master: M, 5 ms, 0.1 ms, 48 bits, 40 %; }\nSignals { A: 8, 255, M; }\n"
                   "Frames { F: 59, M, 8 { A, 0; } }\n"),
              0);
    EXPECT_EQ(messages_of(log_), "line 1: Slave node definition missing");
    EXPECT_NE(net_.find_message("F"), nullptr);
}

// An element of a braced init list that is no integer is reported, and the
// list and the reading go on: the init values are checked, never kept.
TEST_F(LdfFile, AnInitListElementThatIsNoIntegerIsReportedAndTheReadingGoesOn)
{
    // The x between 1 and 2 is reported once and the return value is still 0. The signal must have
    // been kept too, because frame F refers to it and would otherwise fail the reading.
    EXPECT_EQ(read(std::string(kNodes) + "Signals { A: 8, {1, x, 2}, M; }\nFrames { F: 1, M { A, 0; } }\n"), 0);
    EXPECT_EQ(messages_of(log_), "line 6: Init value expected");
    EXPECT_NE(net_.find_message("F"), nullptr);
}

// The first error of a section ends the reading with -1; what was read stays.
TEST_F(LdfFile, ErrorsEndTheReadingAndKeepWhatWasRead)
{
    const struct {
        std::string sections;
        // All errors of the read, joined by newlines. Most rows have one; rows with a word that
        // the lexer refuses have two, the lexer's own first and the section's after it.
        const char *error;
    } cases[] = {
        {"Signals { A: 8, 0, X, S1; }", "line 6: Publisher node 'X' not found"},
        {"Signals { A: 8, 0, M, S1, Y; }", "line 6: Subscriber node 'Y' not found"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; }\n G: 2, M { Z, 0; } }", "line 8: Signal 'Z' not found in signal list"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; }\n G: M { } }", "line 8: Frame id expected after frame name"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { F delay 5 min; } }",
         "line 8: Unknown unit 'min' for delay"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { G delay 5 ms; } }",
         "line 8: Frame with name 'G' not found"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { F dely 5 ms; } }",
         "line 8: 'delay' expected"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { F \"delay\" 5 ms; } }",
         "line 8: 'delay' expected"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { AssignNAD { S1",
         "line 8: 'delay' expected"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSignal_representations { E: A; }",
         "line 8: Signal encoding type 'E' not found"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSignal_encoding_types { E { logical_value 1; } }",
         "line 8: ',' expected after 'logical_value'"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSignal_encoding_types { E { physical_value, 0, x, 1, 0; } }",
         "line 8: Max value expected"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nNodes { Slaves: T; }", "line 8: Master node definition missing"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSignals A", "line 8: '{' expected after 'Signals' keyword"},
        {"Nodes { \"Master\": M2, 5 ms, 0.1 ms; }", "line 6: Invalid contents in node definition"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms; Slave: S9; }", "line 6: Invalid contents in node definition"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms; \"Slaves\": S9; }", "line 6: Invalid contents in node definition"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms; Master: M3, 5 ms, 0.1 ms; }", "line 6: Master node definition must occur only once"},
        {"Nodes { Master M2; }", "line 6: ':' expected after keyword Master"},
        {"Nodes { Master: 5; }", "line 6: Name of master node expected"},
        {"Nodes { Master: M2 5 ms; }", "line 6: ',' expected after name of master node"},
        {"Nodes { Master: M2, ms; }", "line 6: Time base value expected"},
        {"Nodes { Master: M2, 5, 0.1 ms; }", "line 6: Unit of time base expected"},
        {"Nodes { Master: M2, 5 min, 0.1 ms; }", "line 6: Unknown unit 'min' for time base"},
        {"Nodes { Master: M2, 5 ms 0.1 ms; }", "line 6: ',' expected after time base"},
        {"Nodes { Master: M2, 5 ms, ms; }", "line 6: Jitter base value expected"},
        {"Nodes { Master: M2, 5 ms, 0.1; }", "line 6: Unit of jitter expected"},
        {"Nodes { Master: M2, 5 ms, 0.1 min; }", "line 6: Unknown unit 'min' for jitter"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms, bits; }", "line 6: Number of bits expected"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms, 48; }", "line 6: Unit expected"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms, 48 bits, %; }", "line 6: Percent value expected"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms, 48 bits, 40; }", "line 6: Percent expected"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms, 48 bits, 40 % }", "line 6: End of master node definition expected"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms; Slaves: S8; Slaves: S9; }", "line 6: Slave node definition must occur only once"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms; Slaves S9; }", "line 6: ':' expected after keyword Slave"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms; Slaves: 9; }", "line 6: Name of slave node expected"},
        {"Nodes { Master: M2, 5 ms, 0.1 ms; Slaves: S8 S9; }", "line 6: End of slave node definition expected"},
        {"Signals { A 8, 0, M; }", "line 6: ':' expected after signal name"},
        {"Signals { A: x, 0, M; }", "line 6: Signal size expected"},
        {"Signals { A: 8 0, M; }", "line 6: ',' expected after signal size"},
        {"Signals { A: 8, x, M; }", "line 6: Init value expected"},
        {"Signals { A: 8, {1, 2", "line 6: Init value expected"},
        {"Signals { A: 8, 0 M; }", "line 6: ',' expected after init value"},
        {"Signals { A: 8, 0, ; }", "line 6: Transmit node expected"},
        {"Signals { A: 8, 0, M, ; }", "line 6: Name of subscriber node expected"},
        {"Signals { A: 8, 0, M S1; }", "line 6: ';' expected after signal definition"},
        // A word the lexer refuses (an exponent without digits) is named before the
        // section fails, where a name may stand it is a name.
        {"Signals { A 1e, 0, M; }", "line 6: Exponent digits expected\nline 6: ':' expected after signal name"},
        {"Signals { A: 8, 0, M 1e; }", "line 6: Exponent digits expected\nline 6: ';' expected after signal definition"},
        {"Signals { A: 8, 0, M, S1 1e; }", "line 6: Exponent digits expected\nline 6: ';' expected after signal definition"},
        {"Signals { A: 8, 0, M, 1e; }", "line 6: Subscriber node '1e' not found"},
        {"Diagnostic_signals { D: 8, x; }", "line 6: Init value expected"},
        {"Diagnostic_signals { D: 8, 0, 1; }", "line 6: ';' expected after signal definition"},
        {"Signals { A: 8, 0, M; }\nFrames { ; }", "line 7: Frame name expected"},
        {"Signals { A: 8, 0, M; }\nFrames { G 1, M { } }", "line 7: ':' expected after frame name"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1 M { } }", "line 7: ',' expected after frame id"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, ; }", "line 7: Name of publisher node expected"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, X { } }", "line 7: Name of publisher node 'X' not found"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M, frame_size 2 { } }", "line 7: ':' expected after 'frame_size'"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M, x { } }", "line 7: Expected frame size after ','"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M, \"frame_size\": 2 { } }", "line 7: Expected frame size after ','"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M ; }", "line 7: Expected signal definition"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M { ; } }", "line 7: Expected signal name"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M { A 0; } }", "line 7: ',' expected after signal name"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M { A, x; } }", "line 7: Signal offset expected after signal name"},
        {"Signals { A: 8, 0, M; }\nFrames { G: 1, M { A, 0 } }", "line 7: ';' expected after signal definition"},
        {"Nodes A", "line 6: '{' expected after 'Nodes' keyword"},
        {"Diagnostic_signals A", "line 6: '{' expected after 'Signals' keyword"},
        {"Frames A", "line 6: '{' expected after 'Frames' keyword"},
        {"Diagnostic_frames A", "line 6: '{' expected after 'Diagnostic_frames' keyword"},
        {"Sporadic_frames A", "line 6: '{' expected after 'Sporadic_frames' keyword"},
        {"Event_triggered_frames A", "line 6: '{' expected after 'Event_triggered_frames' keyword"},
        {"Schedule_tables A", "line 6: '{' expected after 'Schedule_tables' keyword"},
        {"Signal_encoding_types A", "line 6: '{' expected after 'Signal_encoding_types' keyword"},
        {"Signal_representation A", "line 6: '{' expected after 'Signal_representations' keyword"},
        {"Diagnostic_frames { ; }", "line 6: Frame name expected"},
        {"Diagnostic_frames { D: x { } }", "line 6: Frame id expected after frame name"},
        {"Diagnostic_frames { MasterReq: 0x3C { Nope, 0; } }", "line 6: Signal 'Nope' not found in signal list"},
        {"Sporadic_frames { ; }", "line 6: Frame name expected"},
        {"Sporadic_frames { SF: ; }", "line 6: Frame name expected"},
        {"Event_triggered_frames { ; }", "line 6: Frame name expected"},
        {"Event_triggered_frames { ET: 5, ; }", "line 6: Frame name expected"},
        {"Schedule_tables { ; }", "line 6: Schedule table name expected"},
        {"Schedule_tables { T F delay 5 ms; } }", "line 6: '{' expected after schedule table name"},
        {"Schedule_tables { T { ; } }", "line 6: Frame name expected"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { F delay x ms; } }",
         "line 8: Delay value expected"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { F delay 5; } }",
         "line 8: Unit of delay expected"},
        {"Signals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\nSchedule_tables { T { F delay 5 ms } }",
         "line 8: ';' expected after frame entry"},
        {"Schedule_tables { T { AssignNAD S1 delay 5 ms; } }", "line 6: '{' expected"},
        {"Signal_encoding_types { ; }", "line 6: Signal encoding definition name expected"},
        {"Signal_encoding_types { E logical_value, 0; }", "line 6: '{' expected after encoding definition name"},
        {"Signal_encoding_types { E { ; } }", "line 6: Encoding type name expected"},
        {"Signal_encoding_types { E { ascii_value } }", "line 6: ';' expected after 'ascii_value' definition"},
        {"Signal_encoding_types { E { text_value; } }", "line 6: Signal encoding type name expected"},
        {"Signal_encoding_types { E { logical_value, x; } }", "line 6: Signal value expected"},
        {"Signal_encoding_types { E { logical_value, 1, ; } }", "line 6: Text info expected"},
        {"Signal_encoding_types { E { logical_value, 1 x; } }", "line 6: ';' expected after 'logical_value' definition"},
        {"Signal_encoding_types { E { logical_value, 1, \"on\" x; } }",
         "line 6: ';' expected after 'logical_value' definition"},
        {"Signal_encoding_types { E { physical_value 0; } }", "line 6: ',' expected after 'physical_value'"},
        {"Signal_encoding_types { E { physical_value, x; } }", "line 6: Min value expected"},
        {"Signal_encoding_types { E { physical_value, 0 1; } }", "line 6: ',' expected after min value"},
        {"Signal_encoding_types { E { physical_value, 0, 1 1; } }", "line 6: ',' expected after max value"},
        {"Signal_encoding_types { E { physical_value, 0, 1, x; } }", "line 6: Scale value expected"},
        {"Signal_encoding_types { E { physical_value, 0, 1, 1 0; } }", "line 6: ',' expected after scale value"},
        {"Signal_encoding_types { E { physical_value, 0, 1, 1, x; } }", "line 6: Offset value expected"},
        {"Signal_encoding_types { E { physical_value, 0, 1, 1, 0 x; } }",
         "line 6: ';' expected after 'physical_value' definition"},
        {"Signal_encoding_types { E { physical_value, 0, 1, 1, 0, ; } }", "line 6: Unit expected"},
        {"Signal_encoding_types { E { physical_value, 0, 1, 1, 0, \"V\" x; } }",
         "line 6: ';' expected after 'physical_value' definition"},
        {"Signal_representation { ; }", "line 6: Signal encoding type name expected"},
        {"Signal_encoding_types { E { ascii_value; } }\nSignal_representation { E A; }",
         "line 7: ':' expected after signal encoding type name"},
        {"Signal_encoding_types { E { ascii_value; } }\nSignal_representation { E: ; }", "line 7: Signal name expected"},
        {"Signal_encoding_types { E { ascii_value; } }\nSignal_representation { E: A B; }",
         "line 7: ';' or ',' signal name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sections);
        CANdbNetwork net;
        candb_json::Collector log;
        const std::string path = dir_.filePath("case.ldf").toStdString();
        put_file(path, std::string(kNodes) + c.sections);
        // Expected without an assertion that stops, so the messages and the network are still
        // checked and the next row is still tried when the answer is wrong.
        EXPECT_EQ(read_ldf(path, net, log), -1);
        // Only errors are compared. Warnings that a row may also cause, for instance about an
        // encoding kind that is not supported, do not matter here.
        EXPECT_EQ(log.errors.join("\n").toStdString(), c.error);
        // S2 comes from kNodes, which was read before the faulty section, so it has to survive in
        // every row, also in those that fail inside a second Nodes section.
        EXPECT_NE(net.find_node("S2"), nullptr);
        // The rows with this text have a complete frame F before the fault, and it must still be
        // there. The other rows have no such frame, so the check is left out for them.
        if (c.sections.find("Frames { F") != std::string::npos) {
            EXPECT_NE(net.find_message("F"), nullptr);
        }
    }
}

// A word the lexer refuses between sections ends the reading with -1, as a
// failed section does: the sections after it are not read.
TEST_F(LdfFile, AWordTheLexerRefusesEndsTheReading)
{
    // Good sections placed after the refused word. They would give frame F if the reader went on,
    // so the absence of F at the end shows that it stopped. The text begins with a newline, so
    // that it does not run into the word before it.
    const std::string rest = "\nSignals { A: 8, 0, M; }\nFrames { F: 1, M { A, 0; } }\n";
    // The open comment runs to the end of the file, so its message names the last line: the word
    // stands on the sixth, the sections of the rest on the seventh and eighth, and the final
    // newline opens the ninth. The two rows for length use words of 1010 characters, one an
    // identifier and one a number.
    const struct {
        std::string between;
        const char *errors;
    } cases[] = {
        {"/* not closed" + rest, "line 9: Unexpected eof in comment"},
        {std::string(1010, 'x') + rest, "line 6: Identifier too long"},
        {"Channel_name = 1e;" + rest, "line 6: Exponent digits expected"},
        {"Channel_name = 1" + std::string(1009, '0') + ";" + rest, "line 6: Number too long"},
        // Inside a section the section fails at the refused word.
        {"Signals { A: 8, 0, M; /* cut", "line 6: Unexpected eof in comment\nline 6: Signal name expected"},
        {"Signals { B: 8, {1e}, M; }" + rest, "line 6: Exponent digits expected\nline 6: Init value expected"},
        {"Schedule_tables { T { AssignNAD { S1 1e delay 10 ms; } }" + rest, "line 6: Exponent digits expected"},
        {"Node_attributes { S1 { } /* not closed" + rest, "line 9: Unexpected eof in comment"},
        {"Node_attributes { S1 { configured_NAD = 1e; } }" + rest, "line 6: Exponent digits expected"},
    };
    for (const auto &c : cases) {
        // The messages name the case here and not its text, which can be more than a thousand
        // characters long.
        SCOPED_TRACE(c.errors);
        CANdbNetwork net;
        candb_json::Collector log;
        const std::string path = dir_.filePath("refused.ldf").toStdString();
        put_file(path, std::string(kNodes) + c.between);
        EXPECT_EQ(read_ldf(path, net, log), -1);
        EXPECT_EQ(messages_of(log), c.errors);
        EXPECT_NE(net.find_node("S2"), nullptr);
        // Nodes read before the word are kept, and nothing that comes after it is.
        EXPECT_EQ(net.find_message("F"), nullptr);
    }
}

// The word "1e" is a number the lexer refuses (an exponent without digits)
// where no name may stand: the lexer names it before the section fails at it,
// and right after a section it ends the reading. Where a name stands it is a
// name, and only the section's own message follows.
TEST_F(LdfFile, ARefusedNumberIsNamedWhereNoNameMayStand)
{
    // The lexer's own message. In a row that holds it alone, no section was left to complain: the
    // word stood after a closed section or inside node attributes, which report nothing
    // themselves.
    const std::string refused = "line 6: Exponent digits expected";
    // Each text breaks off right at the word "1e", so the word is the last thing the reader meets.
    // Together the rows step through the places of a section: after its name, after each number,
    // after each comma and after its end. The second group has the word where a name is allowed,
    // and there the lexer's message must not appear.
    const struct {
        const char *sections;
        std::string errors;
    } cases[] = {
        {"Frames { G 1e", refused + "\nline 6: ':' expected after frame name"},
        {"Frames { G: 1 1e", refused + "\nline 6: ',' expected after frame id"},
        {"Frames { G: 1, M 1e", refused + "\nline 6: Expected signal definition"},
        {"Frames { G: 1, M, 1e", refused + "\nline 6: Expected frame size after ','"},
        {"Frames { G: 1, M, frame_size 1e", refused + "\nline 6: ':' expected after 'frame_size'"},
        {"Frames { G: 1, M, frame_size: 1e", refused + "\nline 6: Expected frame size after ','"},
        {"Frames { G: 1, M, 2 1e", refused + "\nline 6: Expected signal definition"},
        {"Frames { G: 1, M { A 1e", refused + "\nline 6: ',' expected after signal name"},
        {"Frames { G: 1, M { A, 0 1e", refused + "\nline 6: ';' expected after signal definition"},
        {"Frames { } 1e", refused},
        {"Diagnostic_frames { D 1e", refused + "\nline 6: ':' expected after frame name"},
        {"Diagnostic_frames { D: 0x3C 1e", refused + "\nline 6: Expected signal definition"},
        {"Diagnostic_frames { } 1e", refused},
        {"Sporadic_frames { SF 1e", refused + "\nline 6: ':' expected after frame name"},
        {"Sporadic_frames { SF: G 1e", refused + "\nline 6: ';' expected after frame definition"},
        {"Sporadic_frames { } 1e", refused},
        {"Event_triggered_frames { E 1e", refused + "\nline 6: ':' expected after frame name"},
        {"Event_triggered_frames { E: 1e", refused + "\nline 6: Frame id expected after frame name"},
        {"Event_triggered_frames { E: T 1e", refused + "\nline 6: ',' expected"},
        {"Event_triggered_frames { E: T, 1e", refused + "\nline 6: Frame id expected after frame name"},
        {"Event_triggered_frames { E: 1 1e", refused + "\nline 6: ',' expected"},
        {"Event_triggered_frames { } 1e", refused},
        {"Schedule_tables { T 1e", refused + "\nline 6: '{' expected after schedule table name"},
        {"Signal_encoding_types { E 1e", refused + "\nline 6: '{' expected after encoding definition name"},
        {"Signal_encoding_types { E { ascii_value; } } Signal_representation { E 1e", refused +
             "\nline 6: ':' expected after signal encoding type name"},
        {"Frames { G: 1, M { } } Schedule_tables { T { G 1e", refused + "\nline 6: 'delay' expected"},
        {"Node_attributes 1e", refused},
        {"Node_attributes { S1 1e", refused},
        {"Node_attributes { S1 { configured_NAD 1e", refused},
        {"Node_attributes { S1 { configurable_frames 1e", refused},
        {"Node_attributes { S1 { configurable_frames { Fa 1e", refused},
        {"Node_attributes { S1 { configurable_frames { Fa = 1e", refused},
        // Where a name stands.
        {"Frames { 1e", "line 6: ':' expected after frame name"},
        {"Frames { G: 1, M { } 1e", "line 6: ':' expected after frame name"},
        {"Frames { G: 1, 1e", "line 6: Name of publisher node '1e' not found"},
        {"Frames { G: 1, M { 1e", "line 6: Signal '1e' not found in signal list"},
        {"Frames { G: 1, M { A, 0; 1e", "line 6: Signal '1e' not found in signal list"},
        {"Diagnostic_frames { 1e", "line 6: ':' expected after frame name"},
        {"Diagnostic_frames { D: 0x3C { } 1e", "line 6: ':' expected after frame name"},
        {"Sporadic_frames { 1e", "line 6: ':' expected after frame name"},
        {"Sporadic_frames { SF: G; 1e", "line 6: ':' expected after frame name"},
        {"Sporadic_frames { SF: 1e", "line 6: ';' expected after frame definition"},
        {"Sporadic_frames { SF: G, 1e", "line 6: ';' expected after frame definition"},
        {"Event_triggered_frames { 1e", "line 6: ':' expected after frame name"},
        {"Event_triggered_frames { E: 1, G; 1e", "line 6: ':' expected after frame name"},
        {"Signal_encoding_types { 1e", "line 6: '{' expected after encoding definition name"},
        {"Signal_encoding_types { E { ascii_value; } 1e", "line 6: '{' expected after encoding definition name"},
        {"Signal_encoding_types { E { ascii_value; } } Signal_representation { E: 1e", "line 6: ';' or ',' signal name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sections);
        CANdbNetwork net;
        candb_json::Collector log;
        const std::string path = dir_.filePath("refused_number.ldf").toStdString();
        // The signal section is followed by a space and not by a newline, so everything stays on
        // the sixth line and all rows can expect the same position. It defines A for the rows that
        // place a signal.
        put_file(path, std::string(kNodes) + "Signals { A: 8, 0, M; } " + c.sections);
        EXPECT_EQ(read_ldf(path, net, log), -1);
        EXPECT_EQ(log.errors.join("\n").toStdString(), c.errors);
    }
}

// Node attributes are read without errors: a part the reader does not
// understand ends the section there, and the words after it are passed over
// as unknown ones, so no attribute after it is kept.
TEST_F(LdfFile, NodeAttributesEndWhereAPartIsNotUnderstood)
{
    // The request by which a node saves its configuration: its address, a count of 1, the code
    // 0xB6 and five bytes of filling. It depends on nothing but the address, so it shows whether
    // configured_NAD was kept.
    const auto save = [](uint8_t nad) { return std::vector<uint8_t>{nad, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; };
    const std::vector<uint8_t> none;
    // S1's range from index 0 with Fa as its only frame: identifier 1 has the protected form 0xC1,
    // and the other three places are filled.
    const std::vector<uint8_t> range_of_fa = {0x21, 0x06, 0xB7, 0x00, 0xC1, 0xFF, 0xFF, 0xFF};
    // S1 has an address but no configurable frames: the request is still made, with all four
    // places filled.
    const std::vector<uint8_t> range_of_no_frame = {0x21, 0x06, 0xB7, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const char *section;
        // The schedule is the same in every row, so these three requests tell what was kept: the
        // address of S1, the address of S2 and the frames of S1. An empty one means that the
        // attribute it needs was not read. In the row where Fa = 1 lacks its semicolon, S1's
        // address and Fa were read before that place and are kept.
        std::vector<std::vector<uint8_t>> requests; // SaveConfiguration of S1 and S2, S1's frame id range
    } cases[] = {
        {"{ S1 { configured_NAD = 0x21; configurable_frames { Fa = 1; } } S2 { configured_NAD = 0x22; } }",
         {save(0x21), save(0x22), range_of_fa}},
        {"= S1 { configured_NAD = 0x21; } }", {none, none, none}},
        {"{ S1 = configured_NAD = 0x21; } }", {none, none, none}},
        {"{ S1 { configured_NAD 0x21; } S2 { configured_NAD = 0x22; } }", {none, none, none}},
        {"{ S1 { configured_NAD = 0x21 } S2 { configured_NAD = 0x22; } }", {none, none, none}},
        {"{ S1 { configurable_frames = Fa; } configured_NAD = 0x21; } }", {none, none, none}},
        {"{ S1 { configurable_frames { Fa = x; } configured_NAD = 0x21; } }", {none, none, none}},
        {"{ S1 { configurable_frames { Fa; \"Fb\" configured_NAD = 0x21; } }", {none, none, none}},
        {"{ S1 { configured_NAD = 0x21; configurable_frames { Fa = 1 } Fb; } }", {save(0x21), none, range_of_fa}},
        {"{ S1 { configured_NAD = 0x21; \"x\" S2 { configured_NAD = 0x22; } } }",
         {save(0x21), none, range_of_no_frame}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section);
        CANdbNetwork net;
        candb_json::Collector log;
        const std::string path = dir_.filePath("attributes.ldf").toStdString();
        // The schedule stands after the attributes, so it is also a test that the reader finds its
        // way to the next section after it gave up on a part.
        put_file(path, std::string(kNodes) + "Signals { A: 8, 0, M; }\nFrames { Fa: 1, M, 1 { A, 0; } }\n" +
                           "Node_attributes " + c.section +
                           "\nSchedule_tables { T { SaveConfiguration { S1 } delay 10 ms; "
                           "SaveConfiguration { S2 } delay 10 ms; AssignFrameIdRange { S1, 0 } delay 10 ms; } }\n");
        // The answer is 0 even for the broken rows, and the next check asks that nothing was
        // reported, not even a warning.
        ASSERT_EQ(read_ldf(path, net, log), 0) << messages_of(log);
        EXPECT_EQ(messages_of(log), "");
        expect_requests(net, c.requests);
    }
}

// A reader read again starts afresh: the second file builds and reports as
// with a reader of its own, with none of the first file's signals, node
// attributes or frame identifiers, and its lines counted from 1.
TEST_F(LdfFile, AReaderReadAgainStartsAfresh)
{
    const std::string path = dir_.filePath("again.ldf").toStdString();
    // One reader object for both files. It keeps its name, and only the contents under that name
    // change between the two reads.
    LdfFileIo reused(path.c_str());
    reused.set_reporter(&log_);
    // The first file leaves three things that could leak into the second read: the signal A, the
    // identifier 1 taken by F, and the address of S1.
    put_file(path, std::string(kNodes) + "Signals { A: 8, 0, M; }\nFrames { F: 1, M, 1 { A, 0; } }\n"
                                         "Node_attributes { S1 { configured_NAD = 0x21; } }\n");
    ASSERT_EQ(reused.read(&net_), 0) << messages_of(log_);
    EXPECT_TRUE(reused.loaded());
    // The second file touches each of them. G uses identifier 1 again, E is given to A, which this
    // file does not define, and S1 saves a configuration although it has no attributes here.
    // Anything kept from the first file would change a message or the request.
    put_file(path, std::string(kNodes) + "Signals { B: 8, 0, M; }\nFrames { G: 1, M, 1 { B, 0; } }\n"
                                         "Signal_encoding_types { E { logical_value, 0, \"off\"; } }\n"
                                         "Signal_representation { E: A; }\n"
                                         "Schedule_tables { T { SaveConfiguration { S1 } delay 10 ms; } }\n");
    // Assigned in place: the reader still holds the address of log_, so the same object must be
    // emptied and not replaced by another.
    log_ = candb_json::Collector();
    // A network of its own, so that what the first read put into net_ cannot hide what the second
    // one builds.
    CANdbNetwork again;
    const int reused_result = reused.read(&again);
    CANdbNetwork fresh;
    candb_json::Collector fresh_log;
    EXPECT_EQ(reused_result, read_ldf(path, fresh, fresh_log));
    // Equal messages include equal positions, so a count of lines that ran on from the first file
    // would be seen here.
    EXPECT_EQ(messages_of(log_), messages_of(fresh_log));
    // Both tables must exist before their first entries are compared below.
    ASSERT_EQ(again.schedule_tables.count(), 1);
    ASSERT_EQ(fresh.schedule_tables.count(), 1);
    EXPECT_EQ(again.schedule_tables.at(0)->entries.at(0).request, fresh.schedule_tables.at(0)->entries.at(0).request);
}

TEST_F(LdfFile, NoFileIsAnError)
{
    // A reader made without a name. All four readers of this test report to log_, and the list of
    // errors is checked once at the end, in the order of the reads.
    LdfFileIo no_name;
    no_name.set_reporter(&log_);
    EXPECT_EQ(no_name.read(&net_), -1);
    LdfFileIo missing(dir_.filePath("missing.ldf").toLocal8Bit().constData());
    missing.set_reporter(&log_);
    EXPECT_EQ(missing.read(&net_), -1);
    EXPECT_FALSE(missing.loaded());
    // A folder can be named like a file but must be refused with a message of its own.
    LdfFileIo folder(dir_.path().toLocal8Bit().constData());
    folder.set_reporter(&log_);
    EXPECT_EQ(folder.read(&net_), -1);
    // A file that is there is not read into no network, whatever the read before it refused.
    const std::string path = dir_.filePath("present.ldf").toStdString();
    put_file(path, std::string(kNodes));
    // The file exists and can be read, so it is the null network alone that makes this read fail.
    LdfFileIo no_network(path.c_str());
    no_network.set_reporter(&log_);
    EXPECT_EQ(no_network.read(nullptr), -1);
    // One error for each of the four reads that were refused, neither more nor fewer.
    EXPECT_EQ(log_.errors.size(), 4);
    EXPECT_EQ(log_.errors[0].toStdString(), "line 1: No filename");
    EXPECT_TRUE(log_.errors[1].startsWith("line 1: Unable to open file '"));
    EXPECT_TRUE(log_.errors[2].endsWith("' is not a regular file"));
    EXPECT_TRUE(log_.errors[3].startsWith("line 1: Unable to open file '"));
    // Writing is refused with -1, here for a reader that has no file name.
    EXPECT_EQ(LdfFileIo().write(&net_), -1);
}

// A physical range as the fixture's text writes it.
struct WrittenRange
{
    // Raw values, both bounds included.
    int minimum, maximum;
    // A raw value shows as raw * scale + offset.
    double scale, offset;
    // Empty where the text gives no unit.
    std::string unit;
};

// The physical ranges of the encoding, read from the file's text with a
// pattern of their own (not through the reader under test), in their order.
std::vector<WrittenRange> written_ranges(const std::string &text, const std::string &encoding)
{
    // The opening brace is part of what is searched for, so this finds the definition of the
    // encoding and not the line that assigns it to a signal. It also needs the fixture's layout:
    // two spaces before the name and one after it.
    const size_t start = text.find("  " + encoding + " {");
    // The definition has no braces inside it, so the first closing brace after the start ends it.
    // Without this cut the pattern would go on into the encodings that follow.
    const std::string block = text.substr(start, text.find('}', start) - start);
    // The unit is an optional group: where it is absent, captured(5) is empty and so is the unit.
    // The raw bounds take digits only, while scale and offset may have a sign, a fraction and an
    // exponent. The pattern is static, so it is built once for all calls.
    static const QRegularExpression range(
        R"re(physical_value,\s*(\d+),\s*(\d+),\s*([-+0-9.eE]+),\s*([-+0-9.eE]+)(?:,\s*"([^"]*)")?\s*;)re");
    std::vector<WrittenRange> ranges;
    for (auto it = range.globalMatch(QString::fromStdString(block)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ranges.push_back({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toDouble(),
                          m.captured(4).toDouble(), m.captured(5).toStdString()});
    }
    return ranges;
}

// Every raw value of the signals whose encodings have ranges, one or several, shows
// as LIN 2.x reads it: by the first range that holds it, in that range's
// unit, and raw without a unit where no range holds it; the logical values
// keep their texts. The window's values (decode_and_notify) are the same;
// they are doubles where any range scales by a fraction.
TEST(LdfPiecewise, EveryRawValueShowsByItsRange)
{
    const std::string path = vyr_test::source_dir().toStdString() + piecewise_fixture;
    const std::string text = file_text(path);
    CANdbNetwork net;
    candb_json::Collector log;
    ASSERT_EQ(read_ldf(path, net, log), 0) << messages_of(log);
    // The fixture is meant to be fully understood by the reader, so even a warning fails the test.
    EXPECT_TRUE(log.warnings.isEmpty()) << messages_of(log);
    const struct
    {
        const char *frame, *name, *encoding;
    } piecewise[] = {
        {"Supply", "Battery", "V_battery"},
        {"Supply", "Level", "Percent"},
        {"Status", "Current", "Ampere"},
        {"Status", "Temperature", "Celsius"}};
    for (const auto &[frame, name, encoding] : piecewise) {
        SCOPED_TRACE(name);
        const std::vector<WrittenRange> ranges = written_ranges(text, encoding);
        // A pattern that matched nothing would let the test compare every value with its raw
        // value; at least one range has to be found first.
        ASSERT_GE(ranges.size(), 1u);
        CANdbSignal *signal = net.find_message(frame)->find_signal(name);
        ASSERT_NE(signal, nullptr);
        EXPECT_EQ(signal->value_kind, CANdbKindDouble);
        std::vector<double> shown;
        signal->add_observer(
            [](void *context, const CANdbSignalValue *value, void *) {
                static_cast<std::vector<double> *>(context)->push_back(value->double_value);
            },
            &shown);
        // Collects every raw value that differs, so one failure shows the whole extent of a fault
        // instead of stopping at the first of 256 values.
        std::string differences;
        for (int raw = 0; raw <= 255; ++raw) {
            // What holds when no range does: the raw value itself, and an empty unit.
            double expected = raw;
            std::string unit;
            for (const WrittenRange &r : ranges)
                if (raw >= r.minimum && raw <= r.maximum) {
                    expected = raw * r.scale + r.offset;
                    unit = r.unit;
                    // The first range that holds the value decides; a later one that overlaps it
                    // must not replace it.
                    break;
                }
            // The same value in both bytes, so the signal reads it from whichever byte it lies in.
            // The test does not have to know the start bits.
            const uint8_t data[2] = {uint8_t(raw), uint8_t(raw)};
            shown.clear();
            EXPECT_EQ(signal->decode_and_notify(data, 2, nullptr), 0);
            // The count is tested first, so shown[0] is read only when there is exactly one value.
            // The tolerance of 1e-9 allows for the rounding of the scaling; the unit has to match
            // exactly.
            if (shown.size() != 1 || std::fabs(shown[0] - expected) > 1e-9 || signal->unit_of_raw(raw) != unit)
                differences += std::to_string(raw) + " ";
        }
        EXPECT_EQ(differences, "") << "raw values shown otherwise than their range";
        // The list is local to this turn of the loop, and the signal must not keep a pointer to
        // it.
        signal->clear_observers();
    }
    const CANdbSignal *battery = net.find_message("Supply")->find_signal("Battery");
    // Numbers worked out by hand, apart from the pattern above: with step 0.0104 and offset 11,
    // raw 64 gives 0.6656 + 11 = 11.6656.
    EXPECT_DOUBLE_EQ(battery->physical_value(64), 11.6656);
    // The range above has step 0.0625 and offset 13, so raw 200 gives 12.5 + 13 = 25.5.
    EXPECT_DOUBLE_EQ(battery->physical_value(200), 25.5);
    EXPECT_STREQ(battery->value_description(0), "not measured");
    EXPECT_STREQ(battery->value_description(254), "error");
    // The signal's range spans every range's values; the first range's
    // scaling and unit stand for the signal where one is asked for.
    EXPECT_DOUBLE_EQ(battery->minimum, 1 * 0.0625 + 7);
    // Raw 253 is the last value of the highest range: 15.8125 + 13 = 28.8125. Raw 254 has a text
    // and adds nothing to the limits.
    EXPECT_DOUBLE_EQ(battery->maximum, 253 * 0.0625 + 13);
    EXPECT_EQ(battery->unit, "Volt");
    const CANdbSignal *level = net.find_message("Supply")->find_signal("Level");
    EXPECT_DOUBLE_EQ(level->physical_value(200), 100.0);
    // Raw 200 has a unit other than the rest of the signal's values, so the unit has to be asked
    // for by raw value and not taken from the signal.
    EXPECT_EQ(level->unit_of_raw(200), "% (full)");
    EXPECT_STREQ(level->value_description(255), "Flashing");
}

// A physical value is coded by the range that holds it: each range's bounds
// and a value inside it give their own raw value (also as the decimal text a
// user types), and a value that no range holds gives the nearest bound.
TEST(LdfPiecewise, PhysicalValuesCodeByTheRangeThatHoldsThem)
{
    const std::string path = vyr_test::source_dir().toStdString() + piecewise_fixture;
    CANdbNetwork net;
    candb_json::Collector log;
    ASSERT_EQ(read_ldf(path, net, log), 0) << messages_of(log);
    const std::vector<WrittenRange> ranges = written_ranges(file_text(path), "V_battery");
    const CANdbSignal *battery = net.find_message("Supply")->find_signal("Battery");
    for (const WrittenRange &r : ranges)
        for (int raw : {r.minimum, (r.minimum + r.maximum) / 2, r.maximum}) {
            bool held = false;
            // There and back: the physical value is computed from a known raw value, which must
            // come out again. raw_value gives a double, and truncate_to_raw makes it whole, so a
            // result that came out just below the whole number would fail here.
            EXPECT_EQ(truncate_to_raw(battery->raw_value(raw * r.scale + r.offset, held)), uint64_t(raw)) << raw;
            EXPECT_TRUE(held) << raw;
        }
    // Raw 63 reads 10.9375 and raw 64 reads 11.6656, so the middle of the gap is at about 11.3016:
    // 11.3 goes down to 63 and 11.31 up to 64. The upper gap, from 12.9864 to 25, has its middle
    // at about 18.99, between 18.9 and 20. Inside a range a value between two steps is held: 12.5
    // lies about a quarter step above raw 144.
    const struct
    {
        double physical;
        uint64_t raw;
        bool held;
    } cases[] = {
        {7.0625, 1, true},
        {10.9375, 63, true},
        {11.6656, 64, true},
        {12.9864, 191, true},
        {25.0, 192, true},
        {28.8125, 253, true},
        {12.5, 144, true},
        {8.0, 16, true},
        {27.0, 224, true},
        // In no range: the nearest bound.
        {11.3, 63, false},
        {11.31, 64, false},
        {18.9, 191, false},
        {20.0, 192, false},
        {6.0, 1, false},
        {1000.0, 253, false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of what is expected, so a call that does not write the flag is
        // caught.
        bool held = !c.held;
        EXPECT_EQ(truncate_to_raw(battery->raw_value(c.physical, held)), c.raw) << c.physical;
        EXPECT_EQ(held, c.held) << c.physical;
    }
    // A range of one value is coded by its first raw value.
    const CANdbSignal *level = net.find_message("Supply")->find_signal("Level");
    bool held = false;
    // 100 is the value of raw 200 alone, so there is no step to divide by and the raw value has to
    // come from the bound.
    EXPECT_EQ(level->raw_value(100.0, held), 200.0);
    EXPECT_TRUE(held);
    EXPECT_EQ(level->raw_value(99.5, held), 199.0);
    EXPECT_TRUE(held);
    // 99.8 lies between 99.5 (raw 199) and 100 (raw 200) and in neither range. It is 0.2 from the
    // upper and 0.3 from the lower one, so it goes to 200, and the flag says that no range holds
    // it.
    EXPECT_EQ(level->raw_value(99.8, held), 200.0);
    EXPECT_FALSE(held);
}

// An entry of an encoding as written: a logical value (minimum == maximum,
// its text in `text`) or a physical range.
struct WrittenEntry
{
    bool logical;
    int minimum, maximum;
    // Both 0 for a logical value, which has no scaling.
    double scale, offset;
    std::string text;
};

// The entries of the encoding, in the file's order, read from its text with a
// pattern of their own (not through the reader under test).
std::vector<WrittenEntry> written_entries(const std::string &text, const std::string &encoding)
{
    // The name is put into the pattern as it is, so it must not contain characters with a meaning
    // of their own there. The word boundary keeps a longer name that ends in this one from
    // matching, and any white space before the brace is accepted, since these files come from
    // several sources with different layouts.
    const QRegularExpression head(QString::fromStdString("\\b" + encoding + "\\s*\\{"));
    const QString all = QString::fromStdString(text);
    const int start = all.indexOf(head);
    const QString block = all.mid(start, all.indexOf('}', start) - start);
    // One pattern for both kinds, because their order in the text matters and two passes would
    // lose it. Groups 1 and 2 belong to a logical value, 3 to 6 to a physical range. A logical
    // value must have a text in quotes to match.
    static const QRegularExpression entry(
        R"re((?:logical_value,\s*(\d+)\s*,\s*"([^"]*)"|physical_value,\s*(\d+),\s*(\d+),\s*([-+0-9.eE]+),\s*([-+0-9.eE]+)(?:,\s*"[^"]*")?)\s*;)re");
    std::vector<WrittenEntry> entries;
    for (auto it = entry.globalMatch(block); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Group 1 needs at least one digit, so it is empty only when the physical half of the
        // pattern matched. A logical value then gets its number as both bounds.
        if (!m.captured(1).isEmpty())
            entries.push_back({true, m.captured(1).toInt(), m.captured(1).toInt(), 0, 0, m.captured(2).toStdString()});
        else
            entries.push_back({false, m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toDouble(),
                               m.captured(6).toDouble(), std::string()});
    }
    return entries;
}

// How LIN 2.x reads a raw value of an encoding: by the first entry that names
// it. Physical (with the scale of its range as the raw step) or not.
struct Reading
{
    // Stays false for a logical value and for a raw value that no entry names; value and step then
    // mean nothing.
    bool physical = false;
    // The step is the absolute scale, so that a falling range can be compared with a distance too.
    double value = 0, step = 0;
};

// The order of the entries is the rule itself: where a logical value and a range name the same raw
// value, or two ranges do, the earlier entry decides and the search ends there.
Reading reading_of(const std::vector<WrittenEntry> &entries, int64_t raw)
{
    for (const WrittenEntry &e : entries)
        if (raw >= e.minimum && raw <= e.maximum)
            return e.logical ? Reading{} : Reading{true, double(raw) * e.scale + e.offset, std::fabs(e.scale)};
    return Reading{};
}

// Physical values written to signals of one physical range and of several
// (the LIN 2.2A standard's ScientificEncoding among them, its raw spans
// overlap), beside logical values: each goes out as a raw value that the
// encoding reads as a physical value, the one whose reading lies nearest to
// it, checked against the encoding as written, read here raw value by raw
// value. Held (no warning) exactly where that reading is within one raw step
// (the scale of its range) of the value. The values: every raw value's
// reading, a third of a step around it, and values beyond every range.
TEST(LdfPiecewise, AWrittenValueGoesOutAsTheRawValueThatReadsNearestToIt)
{
    VYR_REQUIRE_TESTDATA();
    const std::string fixtures = vyr_test::source_dir().toStdString() + "/tests/description/fixtures/ldf/";
    const std::string shared = vyr_test::testdata_dir() + "/ldf/";
    const struct
    {
        std::string path;
        // An empty frame name means that the signal is looked for in all frames.
        const char *frame, *signal, *encoding;
    } encoded_signals[] = {
        // One range between logical values.
        {shared + "ldfparser/examples/lin22.ldf", "RSM_Frm1", "RightIntLightsSwitch", "LightEncoding"},
        {fixtures + "piecewise_ranges.ldf", "Status", "Temperature", "Celsius"},
        {fixtures + "logical_values_in_range.ldf", "Control", "Switch", "Percent"},
        // Logical values after the range that holds them: they leave it its raw values.
        {shared + "ecubus-pro/test/dolin/2.2.ldf", "", "Motor1Temp", "encTemperature"},
        {shared + "ecubus-pro/test/dolin/Test.ldf", "", "BPS_Pressure", "BPS1_Pressure_Encoding"},
        // Several ranges.
        {fixtures + "scientific_encoding.ldf", "Resistance", "R", "ScientificEncoding"},
        {fixtures + "piecewise_ranges.ldf", "Supply", "Battery", "V_battery"},
        {fixtures + "piecewise_ranges.ldf", "Supply", "Level", "Percent"},
        {fixtures + "piecewise_ranges.ldf", "Status", "Current", "Ampere"},
    };
    for (const auto &c : encoded_signals) {
        SCOPED_TRACE(c.encoding);
        CANdbNetwork net;
        candb_json::Collector log;
        ASSERT_EQ(read_ldf(c.path, net, log), 0) << messages_of(log);
        const std::vector<WrittenEntry> entries = written_entries(file_text(c.path), c.encoding);
        // Without entries every raw value would count as not physical, and the test would check
        // nothing.
        ASSERT_FALSE(entries.empty());
        // The signal in the frame named, or in the first frame that has it.
        const CANdbSignal *signal = nullptr;
        // The null test keeps the first signal found. With an empty frame name, a message without
        // the signal leaves the pointer null and the search goes on.
        for (const CANdbMessage *m : net.messages)
            if (!signal && (!*c.frame || m->name == c.frame))
                signal = m->find_signal(c.signal);
        ASSERT_NE(signal, nullptr);
        // Every raw value that reads as a physical value, by its reading.
        std::vector<std::pair<double, int64_t>> physical_raws;
        // Goes through every raw value the field can hold: 256 for a signal of 8 bits. The 1 is
        // widened before the shift, so that a long field does not overflow an int.
        for (int64_t raw = 0; raw < (int64_t(1) << signal->length); ++raw)
            if (const Reading r = reading_of(entries, raw); r.physical)
                physical_raws.push_back({r.value, raw});
        ASSERT_FALSE(physical_raws.empty());
        std::vector<double> values;
        // For each reading the value itself and a third of a step to either side, which is less
        // than half a step and so still nearest to the same reading within one range. The floor of
        // 1e-3 gives a shift even where the scale is 0.
        for (const auto &[reading, raw] : physical_raws)
            for (const double shift : {-1.0 / 3, 0.0, 1.0 / 3})
                values.push_back(reading + shift * std::max(reading_of(entries, raw).step, 1e-3));
        // Sorted by reading and, for equal readings, by raw value. The search for the nearest
        // reading below needs this order, and it also puts the lowest and the highest reading at
        // the ends.
        std::sort(physical_raws.begin(), physical_raws.end());
        const double lowest = physical_raws.front().first, highest = physical_raws.back().first;
        // Just outside and far outside on both sides, where the outermost reading is the nearest.
        for (const double beyond : {lowest - 1, lowest - 1000, highest + 1, highest * 2 + 1000})
            values.push_back(beyond);
        std::string faults;
        for (const double value : values) {
            // What goes out: the raw value, truncated and held to the field by
            // the one coder of a raw number.
            bool held = false, held_to_field = false;
            // Eight zero bytes, the longest payload of a LIN frame, fresh for each value so that
            // no bits of the one before are left in it.
            uint8_t payload[8] = {};
            SignalNumber coded;
            // The path of a value that is sent: raw_number turns the physical value into a raw
            // number and sets held, then encode_number fits that number to the field, writes it to
            // the payload and gives back in coded what was written. The test judges coded, not the
            // number in between.
            signal->encode_number(payload, sizeof payload, signal->raw_number(SignalNumber::of_double(value), held),
                                  held_to_field, coded);
            const int64_t raw = int64_t(coded.whole());
            const Reading sent = reading_of(entries, raw);
            // The nearest reading of all: beside the value in the sorted readings.
            const auto at = std::lower_bound(physical_raws.begin(), physical_raws.end(), std::make_pair(value, int64_t(-1)));
            // The search key has -1 for its raw value, so it sorts before every entry with the
            // same reading, and an exact match is found at the position itself with distance 0.
            // Otherwise the nearest reading is one of the two neighbours.
            double nearest = std::numeric_limits<double>::infinity();
            // Past the highest reading there is no neighbour above, and infinity lets the one
            // below win.
            if (at != physical_raws.end())
                nearest = at->first - value;
            // Below the lowest reading there is no neighbour before the position.
            if (at != physical_raws.begin())
                nearest = std::min(nearest, value - std::prev(at)->first);
            const double distance = std::fabs(sent.value - value);
            // The questions build on each other: only a raw value that reads as physical has a
            // distance, only the nearest one is asked whether held is right, and only then is the
            // value the signal shows compared. The tolerances, one relative and one absolute, keep
            // rounding from counting as a second-best choice.
            std::ostringstream fault;
            if (!sent.physical)
                fault << value << " goes out as raw " << raw << ", which is no physical value; ";
            else if (distance > nearest * (1 + 1e-12) + 1e-12)
                fault << value << " goes out as raw " << raw << " reading " << sent.value << ", not the nearest; ";
            else if (held != (distance <= sent.step))
                fault << value << " goes out as raw " << raw << " held=" << held << "; ";
            else if (std::fabs(signal->physical_value(double(raw)) - sent.value) > 1e-9 * std::max(1.0, std::fabs(sent.value)))
                fault << "raw " << raw << " shows as " << signal->physical_value(double(raw)) << "; ";
            // Faults are gathered over all values, so one failed check lists each value that went
            // wrong for this encoding.
            faults += fault.str();
        }
        EXPECT_EQ(faults, "");
    }
    // The values the report named: 50 lux is below the range, read by "Off"
    // at raw 0; 400 lux above it, read by "error" at raw 255.
    CANdbNetwork lin22;
    candb_json::Collector lin22_log;
    ASSERT_EQ(read_ldf(shared + "ldfparser/examples/lin22.ldf", lin22, lin22_log), 0);
    const CANdbSignal *lights = lin22.find_message("RSM_Frm1")->find_signal("RightIntLightsSwitch");
    // The range reads raw 1 as 101 and raw 254 as 354, which the last two rows confirm as held. 50
    // and 400 lie outside and go to these same ends without being held.
    const struct
    {
        double physical, raw;
        bool held;
    } light_cases[] = {{50.0, 1.0, false}, {400.0, 254.0, false}, {101.0, 1.0, true}, {354.0, 254.0, true}};
    for (const auto &c : light_cases) {
        bool held = !c.held;
        EXPECT_EQ(lights->raw_value(c.physical, held), c.raw) << c.physical;
        EXPECT_EQ(held, c.held) << c.physical;
    }
    // The two values the report named: 5 Ohm lies in the second range, whose
    // raw value 65 reads by the first; 1,000,000 Ohm in the last range.
    const std::string path =
        vyr_test::source_dir().toStdString() + "/tests/description/fixtures/ldf/scientific_encoding.ldf";
    CANdbNetwork net;
    candb_json::Collector log;
    ASSERT_EQ(read_ldf(path, net, log), 0);
    const CANdbSignal *r = net.find_message("Resistance")->find_signal("R");
    // Set to true so that the first call has to clear it. The flag is then used again for each
    // call after it.
    bool held = true;
    // 5 falls into the gap left where the first range takes raw values from the second, so no raw
    // value reads as 5 and the nearest reading, that of raw 255, goes out without being held.
    EXPECT_EQ(r->raw_value(5.0, held), 255.0);
    EXPECT_FALSE(held);
    EXPECT_EQ(r->raw_value(1e6, held), 2857.0);
    EXPECT_TRUE(held);
    // Raw 65 itself is in use: it is what 0.0369 is coded to, by the first range.
    EXPECT_EQ(r->raw_value(0.0369, held), 65.0);
    EXPECT_TRUE(held);
    // Of two raw values that read equally near, the first range's goes out:
    // 100.5 A lies halfway between raw 100 (100 A) and raw 101 (101 A).
    CANdbNetwork piecewise;
    ASSERT_EQ(read_ldf(vyr_test::source_dir().toStdString() + piecewise_fixture, piecewise, log), 0);
    // Both neighbours are 0.5 away, so distance cannot decide; the expected 100 fixes which of the
    // two is taken. Half a step is within one step, so the value still counts as held.
    EXPECT_EQ(piecewise.find_message("Status")->find_signal("Current")->raw_value(100.5, held), 100.0);
    EXPECT_TRUE(held);
}

} // namespace
