#pragma once
// The USB bulk library (libbulkusb.so): the eleven entry points through
// which the USB interface exchanges bulk packets with one device, loaded at
// run time from the program directory. Results are 0 for success or one of
// the negative codes below.
//
// Two backends: libusb-1.0 for real devices (the first bulk IN and OUT
// endpoints of a device's first interface, IN transfers kept in flight), and,
// when VYR_BULKUSB_DEVICES names devices (separated by ","), a socket
// backend in which each device is the sequenced-packet Unix socket
// "bulkusb-<name>" in the runtime directory; a local process listens there and
// plays the device, so that it can send, receive and vanish.
#ifdef __cplusplus
extern "C" {
#endif

#define BULKUSB_API __attribute__((visibility("default")))

enum {
    bulkusb_ok = 0,
    bulkusb_error = -1,
    bulkusb_invalid_handle = -2,
    bulkusb_invalid_argument = -3,
    bulkusb_io_error = -4,
    bulkusb_disconnected = -9,
    bulkusb_no_data = -11,
    bulkusb_no_device = -12,
};

typedef void (*bulkusb_callback)(int code, void *context);

BULKUSB_API int bulkusbInitialize(void);
BULKUSB_API int bulkusbDeinitialize(void);
// Refreshes the device list.
BULKUSB_API int bulkusbEnumerate(void);
BULKUSB_API int bulkusbGetChannelCount(void);
// 0 when the buffer holds the name of the device at the index.
BULKUSB_API int bulkusbGetChannelName(int index, char *buffer, int size);
// A handle (0 or more) or a negative result.
BULKUSB_API int bulkusbOpen(int index, int flags);
BULKUSB_API int bulkusbClose(int handle);
// The eventfd is signalled when a packet arrives or the device goes away.
BULKUSB_API int bulkusbSetNotificationEvent(int handle, int event_fd);
// One received packet into the buffer; *length is its whole length, which
// may exceed the size (then only size bytes are copied). bulkusb_no_data
// when none waits.
BULKUSB_API int bulkusbRead(int handle, void *buffer, int size, int *length);
BULKUSB_API int bulkusbWrite(int handle, const void *data, int length);
BULKUSB_API int bulkusbSetCallback(int handle, bulkusb_callback callback, int flags);

#ifdef __cplusplus
}
#endif
