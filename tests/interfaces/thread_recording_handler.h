#pragma once
// A handler that records the thread each frame of its key was handled on,
// for the tests of which thread reads a carrier's socket.
#include "core/vyr_signal_if.h"

#include <mutex>
#include <thread>
#include <vector>

class ThreadRecordingHandler : public VyrSignalIfHandler
{
public:
    using VyrSignalIfHandler::VyrSignalIfHandler;
    int on_frame(const uint8_t *, int, const TimeValue &, const void *) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.push_back(std::this_thread::get_id());
        return 0;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};
