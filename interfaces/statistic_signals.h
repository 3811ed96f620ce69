#pragma once
// The bus statistic signals that the CAN, LIN and FlexRay interfaces offer
// ("Statistic.BusLoad", ...), each an input of the interface.
#include <array>

class SignalRecord;
class VyrSignalIf;

// In the order of the statistics reports' notification codes.
enum BusStatistic {
    StatisticBusLoad,
    StatisticStandardMessages,
    StatisticExtendedMessages,
    StatisticErrorFrames,
    StatisticRxErr,
    StatisticTxErr,
    StatisticBusStatus,
    StatisticMessageRate,
    bus_statistic_count
};

// Creates the signals in their fixed order, owned by the interface and
// inserted into its signal list; answers them by BusStatistic.
std::array<SignalRecord *, bus_statistic_count> create_statistic_signals(VyrSignalIf &owner);
