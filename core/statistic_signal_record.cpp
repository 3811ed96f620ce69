#include "core/statistic_signal_record.h"

const char *bus_state_name(int value)
{
    static const char *const names[] = {"BUSOFF", "PASSIVE", "WARNING", "ACTIVE"};
    return value >= 0 && value < 4 ? names[value] : nullptr;
}

const char *StatisticSignalRecord::value_text(WholeNumber value) const
{
    // A state is a 32-bit code: a wider value names none.
    return value >= INT32_MIN && value <= INT32_MAX ? bus_state_name(int(value)) : nullptr;
}
