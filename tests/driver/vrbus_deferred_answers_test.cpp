// Auto responses go out as work deferred to after the request that delivered
// the frames they answer: what the answering handle did in between holds
// for them. The driver runs here without its server, so that the test
// chooses the requests that come between the delivery and that work.
#include "driver/vrbus_driver.h"
#include "tests/driver/vrbus_fixture.h"

#include <QTemporaryDir>

namespace {

using namespace vrbus_test;

// One driver with an asking and an answering handle on channel a; the
// answerer's slot answers 0x100 with 0x101.
class Bus
{
public:
    Bus()
    {
        setenv("VYR_REGISTRY_DIR", registry_.path().toUtf8().constData(), 1);
        EXPECT_EQ(driver_.driver_entry(), STATUS_SUCCESS);
        asker = open_on_bus("vrbus0a.init");
        answerer = open_on_bus("vrbus0a.2");
        std::vector<uint8_t> out;
        EXPECT_EQ(control(answerer, kAllocAutoResponse, {0, 0, 0, 0, 1}, 20, &out), STATUS_SUCCESS);
        std::memcpy(&slot, out.data(), 4);
        EXPECT_EQ(control(answerer, kWriteAutoResponse, {slot, 0x101, 1, 0x5A, 0, 0}), STATUS_SUCCESS);
        EXPECT_EQ(control(answerer, kSetAutoResponseFilter, {slot, 0x100, 0x7FF, 0, 0}), STATUS_SUCCESS);
        EXPECT_EQ(control(answerer, kEnableAutoResponse, {slot, 0, 0, 0, 0}), STATUS_SUCCESS);
    }

    NTSTATUS control(device_object *device, uint32_t code, const std::vector<uint32_t> &words,
                     uint32_t out_len = 0, std::vector<uint8_t> *out = nullptr)
    {
        IoControlRequest request;
        request.code = code;
        request.in_len = uint32_t(words.size() * 4);
        request.out_len = out_len;
        request.buffer.assign(std::max(request.in_len, out_len), 0);
        if (!words.empty()) // an empty vector's data() may be null, which memcpy must not get
            std::memcpy(request.buffer.data(), words.data(), request.in_len);
        const NTSTATUS status = driver_.device_control(device, request);
        if (out)
            *out = request.buffer;
        return status;
    }

    // Writes one frame on the device.
    NTSTATUS write(device_object *device, const MessageRecord &record)
    {
        uint32_t written = 0;
        return driver_.write(device, reinterpret_cast<const uint8_t *>(&record), sizeof record, &written);
    }

    // The identifiers of the frames waiting in the device's queue.
    std::vector<uint32_t> frames_at(device_object *device)
    {
        std::vector<MessageRecord> records(16);
        uint32_t bytes = 0;
        driver_.read(device, reinterpret_cast<uint8_t *>(records.data()), uint32_t(records.size() * sizeof(MessageRecord)),
                     &bytes);
        records.resize(bytes / sizeof(MessageRecord));
        std::vector<uint32_t> ids;
        for (const MessageRecord &record : frames_of(records))
            ids.push_back(uint32_t{record.id}); // a copy: the packed record's field is not aligned for a reference
        return ids;
    }

    // Runs the work deferred so far, as the loop does after a request.
    void run_deferred_work()
    {
        loop_.post([this] { loop_.stop(); });
        loop_.run();
    }

    void close(device_object *device) { driver_.close_device(device); }

    device_object *asker = nullptr;
    device_object *answerer = nullptr;
    uint32_t slot = 0;

private:
    device_object *open_on_bus(const std::string &name)
    {
        device_object *device = nullptr;
        EXPECT_EQ(driver_.open_device(name, &device), STATUS_SUCCESS) << name;
        EXPECT_EQ(control(device, kSetRxQueueSize, {64}), STATUS_SUCCESS);
        EXPECT_EQ(control(device, kBusOn, {}), STATUS_SUCCESS);
        return device;
    }

    QTemporaryDir registry_;
    EventLoop loop_;
    VrbusDriver driver_{loop_};
};

TEST(VrbusDeferredAnswers, WhatTheAnswererDidBeforeTheAnswerGoesOutHolds)
{
    const struct
    {
        const char *between;
        std::function<void(Bus &)> step;
        std::vector<uint32_t> asker_hears; // after its own frame's echo
    } cases[] = {
        {"nothing", [](Bus &) {}, {0x101}},
        {"the answerer went off bus", [](Bus &bus) { EXPECT_EQ(bus.control(bus.answerer, kBusOff, {}), STATUS_SUCCESS); },
         {}},
        {"the answerer freed its slot",
         [](Bus &bus) { EXPECT_EQ(bus.control(bus.answerer, kFreeAutoResponse, {bus.slot, 0, 0, 0, 0}), STATUS_SUCCESS); },
         {}},
        {"the answerer closed its handle", [](Bus &bus) { bus.close(bus.answerer); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.between);
        Bus bus;
        ASSERT_EQ(bus.write(bus.asker, frame(0x100)), STATUS_SUCCESS);
        c.step(bus);
        bus.run_deferred_work();
        std::vector<uint32_t> expected{0x100};
        expected.insert(expected.end(), c.asker_hears.begin(), c.asker_hears.end());
        EXPECT_EQ(bus.frames_at(bus.asker), expected);
    }
}

} // namespace
