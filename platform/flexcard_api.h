#pragma once
// The entry points and data records of the FlexCard library (libfcBase.so),
// shared by the library built in platform/flexcard/ and by the FlexRay
// interface that loads it at run time. Every record is plain data in C
// layout; lists are chained through their `next` pointers and freed with
// fcFreeMemory.
#include <cstdint>

extern "C" {

using fcError = uint32_t;
using fcHandle = uint32_t;

// Results of the entry points; each failure also leaves a text for fcGetErrorText.
enum fcErrorCode : fcError {
    fcErrNone = 0,
    fcErrUnknownCard = 0x10,
    fcErrCardBusy = 0x11,
    fcErrInvalidHandle = 0x12,
    fcErrChiSyntax = 0x20,
    fcErrChiEmpty = 0x21,
    fcErrNotConfigured = 0x22,
    fcErrNoBuffer = 0x23,
    fcErrInvalidEvent = 0x24,
    fcErrNotRunning = 0x25,
    fcErrPayloadTooLong = 0x26,
    fcErrNotSupported = 0x30,
};

// What fcFreeMemory frees.
enum fcMemoryKind : uint32_t { fcMemoryEnumeration = 1, fcMemoryPacketList = 2 };

// One card of the enumeration; an identifier of 0 marks no card.
struct fcFlexCardInfo
{
    uint32_t id;
    uint32_t card_number;
    fcFlexCardInfo *next;
};

// A message buffer of the controller. Header word: bits 0-10 identifier (FIFO:
// identifier filter); transmit: bits 11-17 and 18-24 the payload length in
// 16-bit words as configured and as sent, bits 25 ppi, 26 syfi, 27 safi,
// 28 txacke; receive: bits 18-24 the length; FIFO: bits 11-21 the mask,
// 22-28 the length, 29 rjct_is, 30 rjct_nf. Flags: bit 1 txackpl.
enum fcBufferType : uint32_t { fcBufferReceive = 1, fcBufferTransmit = 2, fcBufferFifo = 3 };
struct fcMessageBuffer
{
    uint32_t type;
    uint32_t header;
    uint32_t tx_mode;
    uint32_t flags;
};

enum fcPacketType : uint32_t { fcPacketTimeStamp = 1, fcPacketFrame = 2, fcPacketTxAck = 6 };

struct fcPacket
{
    uint32_t type;
    void *data;
    fcPacket *next;
};

// Type 1: the running microsecond count of the card's clock.
struct fcTimeStampPacket
{
    uint32_t value;
    uint32_t running_us;
};

// Type 2. Header: bits 0-10 identifier, 11 startup, 12 sync, 13 null-frame
// indicator (0: null frame), 14 payload preamble, 16-22 payload length in
// 16-bit words, 23-28 cycle. Status: bit 0 valid, 1 syntax error, 2 content
// error, 3 slot boundary violation. Channel: 1 A, 2 B, 3 both.
struct fcFramePacket
{
    uint32_t header;
    uint32_t header_crc;
    const uint8_t *payload;
    uint32_t channel;
    uint32_t status;
};

// Type 6. Flags: bit 3 startup, 4 sync, 5 null-frame indicator, 6 payload preamble.
struct fcTxAckPacket
{
    uint8_t cycle;
    uint8_t flags;
    uint16_t reserved;
    uint32_t id;
};

// Monitoring modes of fcbMonitoringStart.
enum fcMonitoringMode : uint32_t { fcMonitoringNormal = 0, fcMonitoringListenOnly = 2 };

using fcGetErrorType_t = uint32_t (*)(fcError);
using fcGetErrorCode_t = uint32_t (*)(fcError);
using fcGetErrorText_t = fcError (*)(fcError, const char **);
using fcFreeMemory_t = fcError (*)(uint32_t, void *);
using fcbGetEnumFlexCards_t = fcError (*)(fcFlexCardInfo **);
using fcbOpen_t = fcError (*)(fcHandle *, uint32_t);
using fcbClose_t = fcError (*)(fcHandle);
using fcbMonitoringStart_t = fcError (*)(fcHandle, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using fcbMonitoringStop_t = fcError (*)(fcHandle);
using fcbGetCcState_t = fcError (*)(fcHandle, uint32_t *);
using fcbSetCcRegister_t = fcError (*)(fcHandle, uint32_t, uint32_t);
using fcbGetCcRegister_t = fcError (*)(fcHandle, uint32_t, uint32_t *);
using fcbConfigureMessageBuffer_t = fcError (*)(fcHandle, uint32_t *, const fcMessageBuffer *);
using fcbReconfigureMessageBuffer_t = fcError (*)(fcHandle, uint32_t, const fcMessageBuffer *);
using fcbGetCcMessageBuffer_t = fcError (*)(fcHandle, uint32_t, fcMessageBuffer *);
using fcbResetCcMessageBuffer_t = fcError (*)(fcHandle);
using fcbCanDbCcConfiguration_t = fcError (*)(fcHandle, const char *);
using fcbChiCcConfiguration_t = fcError (*)(fcHandle, const char *);
using fcbTrigger_t = fcError (*)(fcHandle, uint32_t);
using fcbFilter_t = fcError (*)(fcHandle, uint32_t);
using fcbSetEventHandle_t = fcError (*)(fcHandle, int, uint32_t);
using fcbSetTimer_t = fcError (*)(fcHandle, uint32_t);
using fcbNotificationPacket_t = fcError (*)(fcHandle, uint32_t);
using fcbReceive_t = fcError (*)(fcHandle, fcPacket **);
using fcbTransmit_t = fcError (*)(fcHandle, uint32_t, const void *, uint32_t);
using fcbTransmitSymbol_t = fcError (*)(fcHandle, uint32_t);
// For tests and benchmarks: appends copies of the packets to the card's
// receive queue as if the bus had delivered them, and signals its event.
using fcTestInjectPackets_t = fcError (*)(uint32_t card_id, const fcPacket *);
}
