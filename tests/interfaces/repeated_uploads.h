#pragma once
// A call for the diagnostics thread that reads four bytes at one address of
// the ECU a thousand times, counting the reads that succeed and fail: a stop
// while it runs must let it run to its end before the thread ends.
#include "core/vyr_deferred_call.h"
#include "diag/calibration/cal_protocol_handler.h"

#include <atomic>
#include <cstdint>

struct RepeatedUploads
{
    static constexpr int count = 1000;

    RepeatedUploads(CalProtocolHandler *master, uint32_t address, uint8_t extension = 0)
        : master(master), address(address), extension(extension)
    {
    }

    CalProtocolHandler *master;
    uint32_t address;
    uint8_t extension;
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    VyrDeferredCall call{[](VyrDeferredCall *self) {
                             auto *to_do = static_cast<RepeatedUploads *>(self->context());
                             uint8_t bytes[4];
                             for (int i = 0; i < count; ++i)
                                 ++(to_do->master->upload(to_do->address, to_do->extension, 4, bytes) == 0
                                        ? to_do->done
                                        : to_do->failed);
                         },
                         this};
};
