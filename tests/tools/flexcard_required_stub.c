/* A FlexCard library with only the entry points the driver cannot do
 * without, none of which is ever called: the driver must load it. Built once
 * more for each of them with that one renamed (-D<entry>=renamed_entry): the
 * driver must refuse each of those. */
#define ENTRY(name) __attribute__((visibility("default"))) void name(void) {}

ENTRY(fcGetErrorType)
ENTRY(fcGetErrorCode)
ENTRY(fcGetErrorText)
ENTRY(fcFreeMemory)
ENTRY(fcbGetEnumFlexCards)
ENTRY(fcbOpen)
ENTRY(fcbClose)
ENTRY(fcbMonitoringStart)
ENTRY(fcbMonitoringStop)
ENTRY(fcbChiCcConfiguration)
ENTRY(fcbSetEventHandle)
ENTRY(fcbReceive)
ENTRY(fcbTransmit)
