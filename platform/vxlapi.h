#ifndef VYR_VXLAPI_H
#define VYR_VXLAPI_H
/* The XL driver library's entry points as the program calls them, shared by
 * our stand-in library libvxlapi.so (on the vrbus daemon's channels) and the
 * Vector provider that loads it at run time. Only the fields the provider
 * reads or writes are here. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t XLstatus;
typedef int32_t XLportHandle;
typedef uint64_t XLaccess;
typedef int XLhandle; /* an eventfd, signalled while events wait */

enum {
    XL_SUCCESS = 0,
    XL_ERR_QUEUE_IS_EMPTY = 10,
    XL_ERR_QUEUE_IS_FULL = 11,
    XL_ERR_WRONG_PARAMETER = 101,
    XL_ERR_INVALID_ACCESS = 112,
    XL_ERR_PORT_IS_OFFLINE = 113,
    XL_ERR_CANNOT_OPEN_DRIVER = 201,
    XL_ERR_HW_NOT_PRESENT = 129,
    XL_ERROR = 255
};

enum { XL_INVALID_PORTHANDLE = -1 };
enum { XL_BUS_TYPE_CAN = 1 };
enum { XL_INTERFACE_VERSION = 3 };
enum { XL_ACTIVATE_RESET_CLOCK = 8 };
enum { XL_CAN_STD = 1, XL_CAN_EXT = 2 };
enum { XL_CONFIG_MAX_CHANNELS = 64 };

/* Event tags. */
enum { XL_RECEIVE_MSG = 1, XL_CHIP_STATE = 4, XL_TRANSMIT_MSG = 10 };

/* Message flags of an event. */
enum {
    XL_CAN_MSG_FLAG_ERROR_FRAME = 0x01,
    XL_CAN_MSG_FLAG_NERR = 0x04,
    XL_CAN_MSG_FLAG_WAKEUP = 0x08,
    XL_CAN_MSG_FLAG_REMOTE_FRAME = 0x10,
    XL_CAN_MSG_FLAG_TX_COMPLETED = 0x40,
    XL_CAN_MSG_FLAG_TX_REQUEST = 0x80
};

/* Bit 31 of an event's identifier marks an extended identifier. */
#define XL_CAN_EXT_MSG_ID 0x80000000u

typedef struct {
    char name[32];
    uint8_t hwType;
    uint8_t hwIndex;
    uint8_t hwChannel;
    uint16_t transceiverType;
    uint8_t channelIndex;
    XLaccess channelMask;
    uint8_t isOnBus;
    uint32_t bitRate;
    uint32_t serialNumber;
    char transceiverName[32];
} XLchannelConfig;

typedef struct {
    uint32_t channelCount;
    XLchannelConfig channel[XL_CONFIG_MAX_CHANNELS];
} XLdriverConfig;

typedef struct {
    uint32_t bitRate;
    uint8_t sjw;
    uint8_t tseg1;
    uint8_t tseg2;
    uint8_t sam;
} XLchipParams;

typedef struct {
    uint32_t id;
    uint16_t flags;
    uint16_t dlc;
    uint8_t data[8];
} XLcanMsg;

typedef struct {
    uint8_t tag;
    uint8_t chanIndex;
    uint64_t timeStamp; /* nanoseconds */
    XLcanMsg msg;
} XLevent;

XLstatus xlOpenDriver(void);
XLstatus xlCloseDriver(void);
XLstatus xlGetDriverConfig(XLdriverConfig *config);
XLstatus xlResetClock(XLportHandle port);
XLstatus xlSetNotification(XLportHandle port, XLhandle *handle, int queue_level);
XLstatus xlCanSetChannelAcceptance(XLportHandle port, XLaccess access_mask, uint32_t code, uint32_t mask,
                                   unsigned id_range);
XLstatus xlOpenPort(XLportHandle *port, const char *user_name, XLaccess access_mask, XLaccess *permission_mask,
                    unsigned rx_queue_size, unsigned interface_version, unsigned bus_type);
XLstatus xlClosePort(XLportHandle port);
XLstatus xlCanSetChannelParams(XLportHandle port, XLaccess access_mask, const XLchipParams *params);
XLstatus xlActivateChannel(XLportHandle port, XLaccess access_mask, unsigned bus_type, unsigned flags);
XLstatus xlDeactivateChannel(XLportHandle port, XLaccess access_mask);
const char *xlGetErrorString(XLstatus status);
XLstatus xlCanTransmit(XLportHandle port, XLaccess access_mask, unsigned *count, void *events);
XLstatus xlReceive(XLportHandle port, unsigned *count, XLevent *events);

#ifdef __cplusplus
}
#endif

#endif
