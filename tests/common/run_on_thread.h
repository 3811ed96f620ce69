#pragma once
// Runs work on an interface's own thread, as a deferred call, and waits for
// it: tests and benchmarks call a calibration master from the thread that
// owns it, as the program does.
#include "core/vyr_deferred_call.h"
#include "core/vyr_signal_if.h"

#include <chrono>
#include <functional>
#include <future>

// False when the thread did not run the work within the limit.
inline bool run_on_thread(VyrSignalIf *signal_if, std::chrono::seconds limit, const std::function<void()> &work)
{
    struct Work
    {
        const std::function<void()> *work;
        std::promise<void> done{};
    } posted{&work};
    VyrDeferredCall call(
        [](VyrDeferredCall *self) {
            auto *to_do = static_cast<Work *>(self->context());
            (*to_do->work)();
            to_do->done.set_value();
        },
        &posted);
    signal_if->post_deferred_call(&call);
    const bool ran = posted.done.get_future().wait_for(limit) == std::future_status::ready;
    signal_if->remove_deferred_call(&call);
    return ran;
}
