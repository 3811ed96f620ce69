#pragma once
// The cable tool (tests/tools/linbox_cable) on the daemon channel of the
// stand-in's LIN cable hardware, and the fixture that builds interfaces on
// that channel: what the LINbox cable and LIN interface tests share.
#include "tests/common/eventually.h"
#include "vector_test_support.h"

#include <QProcess>
#include <QVariant>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vector_test {

using Request = std::array<int, 8>; // command, sequence number, six arguments

// A LIN frame as the cable tool saw it on the bus.
struct BusFrame
{
    uint32_t id = 0;
    int length = 0;
    bool header = false;
    unsigned long long at_us = 0; // the tool's steady clock when it read the frame
    uint32_t bus_time = 0;        // the bus's stamp when the frame was written, 10 us units
    std::string data;             // hexadecimal, "-" for none
};

// The cable tool with its switches; it logs the requests it got and the
// LIN frames it saw.
class CableProcess
{
public:
    explicit CableProcess(const QStringList &switches)
    {
        process_.start(vyr_test::bin_dir() + "/linbox_cable", QStringList{"--device", lin_device} + switches);
        ready_ = process_.waitForReadyRead(vyr_test::patience_ms) && process_.readLine().trimmed() == "ready";
        if (!ready_)
            ADD_FAILURE() << "cable tool: " << process_.readAllStandardError().toStdString();
    }
    ~CableProcess()
    {
        process_.kill();
        process_.waitForFinished(vyr_test::patience_ms);
    }
    bool ready() const { return ready_; }

    // The requests the cable got so far.
    std::vector<Request> requests()
    {
        poll();
        return requests_;
    }
    int count_of(int command)
    {
        const std::vector<Request> all = requests();
        return int(std::count_if(all.begin(), all.end(), [command](const Request &r) { return r[0] == command; }));
    }
    // The LIN frames seen so far.
    std::vector<BusFrame> frames()
    {
        poll();
        return frames_;
    }

private:
    void poll()
    {
        process_.waitForReadyRead(50);
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            Request r{};
            BusFrame f;
            char data[40] = {};
            int header = 0;
            if (std::sscanf(line.constData(), "command %d seq %d args %d %d %d %d %d %d", &r[0], &r[1], &r[2], &r[3],
                            &r[4], &r[5], &r[6], &r[7]) == 8) {
                requests_.push_back(r);
            } else if (std::sscanf(line.constData(), "frame %u len %d flags %d at %llu bus %u data %39s", &f.id,
                                   &f.length, &header, &f.at_us, &f.bus_time, data) == 6) {
                f.header = header != 0;
                f.data = data;
                frames_.push_back(f);
            }
        }
    }

    QProcess process_;
    bool ready_ = false;
    std::vector<Request> requests_;
    std::vector<BusFrame> frames_;
};

// The timing of a frame at 19200 bit/s from the status frames that the cable
// tool sends before each slave response: a bit is 208.33 ticks of 4 MHz; a
// 13-bit break 2708 ticks, the synch field's eight bits 1667, a 34-bit
// header 7083; the first byte 416 ticks after the header, the second one byte
// (2083 ticks) later.
inline LinFrameInfo worked_info_19200()
{
    LinFrameInfo info;
    info.break_length = 677;   // 2708 / 4
    info.header_length = 1770; // 7083 / 4
    info.bitrate = 19196;      // 4e9 / (1667 * 125)
    info.byte_length = 521;    // 1667 * 1.25 / 4
    info.break_bittimes = 13;
    info.byte_start[0] = 1874; // (8499 - 1000) / 4
    info.byte_start[1] = 520;  // 2083 / 4
    info.slave_delay = 104;
    return info;
}

class CableFixture : public can_test::CanFixture
{
protected:
    // An interface on the cable's channel with these configuration keys;
    // waits long enough for a busy machine unless told otherwise.
    VyrCanIf *make_on_cable(const char *type, const std::map<std::string, QVariant> &keys = {},
                            LinboxCable::Waits waits = {2000, 2000, 1})
    {
        QtbConfigGroup group;
        group.write_string("channel", vector_lin);
        for (const auto &[key, value] : keys) {
            if (value.type() == QVariant::Bool)
                group.write_bool(key.c_str(), value.toBool());
            else if (value.type() == QVariant::Int)
                group.write_int(key.c_str(), value.toInt());
            else
                group.write_string(key.c_str(), value.toString());
        }
        std::unique_ptr<VyrSignalIf> made = create_signal_if(type, &group, nullptr, &shell.notification);
        auto *can = dynamic_cast<VyrCanIf *>(made.release());
        owned.emplace_back(can);
        can->linbox().set_waits(waits);
        return can;
    }
};

} // namespace vector_test
