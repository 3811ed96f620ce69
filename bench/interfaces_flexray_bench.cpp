// The FlexRay interface's receive road: packet lists injected into the card
// library's receive queue go through the card binding's parsing, the packet
// trace record, an "on FrMessage" handler and the decoding of the eight
// signals of the frame's database message, for frames of 8 and 254 bytes
// (frames per second). The interface runs no thread here: the benchmark
// calls its receive loop itself.
#include "core/signal_record.h"
#include "core/vyr_packet.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "core/vyr_signal_listener.h"
#include "interfaces/flexray/vyr_fr_if.h"
#include "settings/qtb_config.h"
#include "tests/common/test_paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int frames_per_list = 256;
// Must agree with the number in the script's "on FrMessage 18" and with the database's message
// 1152, which is 18 * 64.
constexpr uint32_t slot = 18;

// Message Engine at slot 18, cycle 0, with eight signals over its first eight bytes.
const char dbc[] = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Node\n\n"
                   "BO_ 1152 Engine: 254 Node\n"
                   " SG_ Speed : 0|16@1+ (0.1,0) [0|6553.5] \"km/h\" Node\n"
                   " SG_ Gear : 16|4@1+ (1,0) [0|15] \"\" Node\n"
                   " SG_ Mode : 20|4@1+ (1,0) [0|15] \"\" Node\n"
                   " SG_ Temp : 24|8@1- (0.5,-40) [-104|23.5] \"C\" Node\n"
                   " SG_ Load : 32|8@1+ (0.4,0) [0|102] \"%\" Node\n"
                   " SG_ Fan : 47|8@0+ (1,0) [0|255] \"\" Node\n"
                   " SG_ Pressure : 48|12@1+ (0.25,10) [10|1033.75] \"kPa\" Node\n"
                   " SG_ Flags : 60|4@1+ (1,0) [0|15] \"\" Node\n";

const char script[] = "variables { int count; int sum; }\n"
                      "on FrMessage 18 { count = count + 1; sum = sum + this.data[0]; }\n";

// Serves in two roles: one instance counts the packets of the whole source, and eight others each
// count the values of one signal. The packet count is what later shows whether a frame was lost.
class Discard : public VyrSignalListener, public VyrPacketListener
{
public:
    void value_changed(const SignalValue &) override { ++values; }
    void on_packet(const VyrPacket &) override { ++packets; }
    int64_t values = 0;
    int64_t packets = 0;
};

std::string chi_text()
{
    return "SET_CONFIGMODE();\nCHECK_CTRL_TYPE(0x1010);\nWRITE32(0x00ff8080, 0x00000300);\n"
           "WRITE32(0x07000012, 0x00000500);\nWRITE32(0x007f0000, 0x00000504);\nWRITE32(0x00000000, 0x00000508);\n"
           "WRITE32(0x00000001, 0x00000510);\nWAIT_TILL_CLEARED32(0x80000000, 0x00000514);\n"
           "WRITE32(0x00000000, 0x00000514);\nCONFIG_COMPLETE();\n";
}

// True only if the file opened and took the whole text. The file closes on return, so its content
// is on disk before the interface looks for it.
bool write(const QString &path, const std::string &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.c_str()) == qint64(text.size());
}

void BM_ReceiveInjectedFrames(benchmark::State &state)
{
    const int length = int(state.range(0));
    // Set before the interface is created, so that the library is already chosen when the
    // interface starts.
    FlexCardDriver::set_library_path(vyr_test::bin_dir() + "/libfcBase.so");
    QTemporaryDir dir;
    const QString chi = dir.filePath("bench.chi");
    const QString database = dir.filePath("flexray.dbc");
    const QString script_file = dir.filePath("bench.vys");
    if (!write(chi, chi_text()) || !write(database, dbc) || !write(script_file, script)) {
        state.SkipWithError("the bench files could not be written");
        return;
    }
    QtbConfigGroup group;
    group.write_string("channel", "FlexCard #1");
    group.write_bool("use_chi", true);
    group.write_string("chi_file", chi);
    group.write_string("candb_file", database);
    group.write_string("script_file", script_file);
    std::unique_ptr<VyrSignalIf> made = create_signal_if("FlexRay", &group, nullptr, nullptr);
    // Only a view: made keeps the ownership. A null result passes through the null checks below
    // and ends in the skip.
    auto *flexray = dynamic_cast<VyrFrIf *>(made.get());
    Discard discard;
    std::vector<std::unique_ptr<Discard>> followers;
    VyrSignalList *signal_records = flexray ? flexray->signal_list() : nullptr;
    // Picks the signals whose name begins with "flexray.Engine.", such as Speed, since rfind at
    // position 0 tests the prefix only. Without an interface the loop does not run.
    for (SignalRecord *signal = signal_records ? signal_records->first() : nullptr; signal;
         signal = signal_records->next())
        if (std::string(signal->name()).rfind("flexray.Engine.", 0) == 0) {
            followers.push_back(std::make_unique<Discard>());
            flexray->add_signal_listener(followers.back().get(), signal);
        }
    // The checks run from left to right, so the interface is prepared and started only once all
    // eight signals have a follower. A database that failed to load therefore ends here and not in
    // a rate without decoding.
    if (!flexray || followers.size() != 8 || flexray->prepare_start() != 0 || flexray->startup() != 0) {
        state.SkipWithError("the FlexRay interface did not start on the card library");
        return;
    }
    flexray->packet_source(0)->add_listener(&discard);

    // One list: a time stamp and the frames, each with a payload that changes its signals.
    std::deque<std::vector<uint8_t>> payloads;
    // Both vectors get their full size at once because the packets hold pointers into them;
    // growing either later would leave the links dangling.
    std::vector<fcFramePacket> frames(frames_per_list);
    std::vector<fcPacket> packets(frames_per_list + 1);
    fcTimeStampPacket stamp{0, 1000};
    // The time stamp heads the list at index 0, so frame i stands at index i + 1.
    packets[0] = {fcPacketTimeStamp, &stamp, &packets[1]};
    // The payload length counts in 16-bit words, rounded up: 8 bytes give 4 words and 254 bytes
    // give 127.
    const uint32_t words = uint32_t(length + 1) / 2;
    for (int i = 0; i < frames_per_list; ++i) {
        payloads.emplace_back(size_t(2 * words), uint8_t(0));
        // Byte b of frame i is i * 7 + b modulo 256: frame 1 starts with 7 and frame 37 with 3.
        // The first byte differs in all 256 frames, and the step back to frame 0 in the next list
        // changes it too, from 249 to 0.
        for (size_t b = 0; b < payloads.back().size(); ++b)
            payloads.back()[b] = uint8_t(i * 7 + b);
        // The first word packs the slot into the low bits and the word count from bit 16 up. For 8
        // bytes it is 0x42012, for 254 bytes 0x7F2012.
        frames[size_t(i)] = {slot | (1u << 13) | (words << 16), 0, payloads.back().data(), 1, 1};
        // The last frame links to null, which ends the list.
        packets[size_t(i) + 1] = {fcPacketFrame, &frames[size_t(i)],
                                  i + 1 < frames_per_list ? &packets[size_t(i) + 2] : nullptr};
    }
    const fcTestInjectPackets_t inject = flexray->driver()->inject_packets();
    int64_t frames_done = 0;
    for (auto _ : state) {
        // The same list goes in on every pass, so nothing is built inside the timed loop. One call
        // of the receive loop has to take the whole list, as the count below adds all 256 frames.
        inject(1, packets.data());
        flexray->cyclic();
        frames_done += frames_per_list;
    }
    // The listener is destroyed before the interface, so it leaves the packet source while both
    // still exist.
    flexray->packet_source(0)->remove_listener(&discard);
    flexray->stop();
    // Holds only if each frame reached the listener exactly once: ten passes must give 2560
    // packets. Any other count marks the run as failed.
    if (discard.packets != frames_done)
        state.SkipWithError("frames were lost on the way");
    state.SetItemsProcessed(frames_done);
    state.counters["frames_per_s"] = benchmark::Counter(double(frames_done), benchmark::Counter::kIsRate);
    // Counts the updates of the first followed signal alone, not the sum over all eight.
    state.counters["decoded_values"] = double(followers.front()->values);
}
// The signals fill only the first eight bytes, so both sizes decode the same amount and the
// difference shows the cost of carrying the longer payload.
BENCHMARK(BM_ReceiveInjectedFrames)->Arg(8)->Arg(254)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
