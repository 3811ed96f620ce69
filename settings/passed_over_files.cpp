/*
 * Keeps distinct reasons in one process-wide list and replays them to a receiver set later, with
 * both functions sharing that state under its mutex.
 */
#include "settings/passed_over_files.h"

#include <QStringList>

#include <mutex>

namespace {

struct PassedOver
{
    std::mutex lock;
    QStringList reasons;
    std::function<void(const QString &)> receiver;
};

PassedOver &passed_over()
{
    static PassedOver state;
    return state;
}

} // namespace

void note_passed_over_settings_file(const QString &reason)
{
    PassedOver &state = passed_over();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (state.reasons.contains(reason))
        return;
    state.reasons << reason;
    // The mutex is not recursive, so a receiver must not call either function here.
    if (state.receiver)
        state.receiver(reason);
}

void set_passed_over_receiver(std::function<void(const QString &reason)> receiver)
{
    PassedOver &state = passed_over();
    const std::lock_guard<std::mutex> hold(state.lock);
    state.receiver = std::move(receiver);
    if (state.receiver) {
        // The list is not emptied, so a later receiver gets the old reasons again, oldest first.
        for (const QString &reason : state.reasons)
            state.receiver(reason);
    }
}
