/*
 * Builds the input signals through which an interface shows its bus statistics. A constant table
 * describes one signal per row, and one function turns the rows into signal records, inserts them
 * into the interface's signal list and returns them.
 */
#include "interfaces/statistic_signals.h"

#include "core/signal_record.h"
#include "core/statistic_signal_record.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_list.h"

namespace {

struct StatisticSignalRow
{
    BusStatistic which;
    const char *name;
    int value_type;
    double max;
    int rate;
    uint32_t flags;
};

// In the order the interfaces create them.
const StatisticSignalRow statistic_rows[] = {
    {StatisticBusLoad, "Statistic.BusLoad", SignalValue::Double, 100, 1000, 0x13},
    {StatisticMessageRate, "Statistic.MessageRate", SignalValue::Int, 10000, 1000, 0x13},
    {StatisticBusStatus, "Statistic.BusStatus", SignalValue::Int, 3, 1, 0x10013},
    {StatisticTxErr, "Statistic.TxErr", SignalValue::Int, 128, 1, 0x13},
    {StatisticRxErr, "Statistic.RxErr", SignalValue::Int, 128, 1, 0x13},
    {StatisticStandardMessages, "Statistic.StandardMessages", SignalValue::Int, 999999999, 1, 0x13},
    {StatisticExtendedMessages, "Statistic.ExtendedMessages", SignalValue::Int, 999999999, 1, 0x13},
    {StatisticErrorFrames, "Statistic.ErrorFrames", SignalValue::Int, 999999999, 1, 0x13},
};

} // namespace

std::array<SignalRecord *, bus_statistic_count> create_statistic_signals(VyrSignalIf &owner)
{
    // Starts with null pointers. The eight rows name each BusStatistic once, so no entry is still
    // null at the end; a new enumerator needs a row of its own.
    std::array<SignalRecord *, bus_statistic_count> signal_records{};
    for (const StatisticSignalRow &row : statistic_rows) {
        SignalRecord *signal = row.which == StatisticBusStatus ? new StatisticSignalRecord : new SignalRecord;
        signal->set_name(row.name);
        signal->set_value_type(row.value_type);
        signal->set_min(0);
        signal->set_max(row.max);
        signal->set_rate(row.rate);
        signal->set_mode(SignalRecord::Event);
        signal->set_direction(SignalRecord::Input);
        signal->set_characteristic(SignalRecord::Continuous);
        signal->set_owner(&owner);
        signal->set_flags(row.flags);
        owner.signal_list()->insert(signal);
        // Indexed by the enumerator, not by the row: Statistic.MessageRate is the second signal
        // inserted but lands at index 7.
        signal_records[row.which] = signal;
    }
    return signal_records;
}
