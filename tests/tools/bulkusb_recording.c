/* A USB bulk library with one device, "recorded", that keeps the flags it
   is given, as a vendor's library reads them, and refuses the notification
   event with the result the test sets: the USB interface's tests load it
   instead of bin/libbulkusb.so and ask it what the binding passed. */
#include <string.h>

#define API __attribute__((visibility("default")))

static const char device_name[] = "recorded";
static int open_flags = -1;
static int callback_flags = -1;
static int notification_result = 0;

API int bulkusbInitialize(void) { return 0; }
API int bulkusbDeinitialize(void) { return 0; }
API int bulkusbEnumerate(void) { return 0; }
API int bulkusbGetChannelCount(void) { return 1; }
API int bulkusbGetChannelName(int index, char *buffer, int size)
{
    if (index != 0 || size < (int)sizeof device_name)
        return -1;
    memcpy(buffer, device_name, sizeof device_name);
    return 0;
}
API int bulkusbOpen(int index, int flags)
{
    open_flags = flags;
    return index == 0 ? 0 : -12;
}
API int bulkusbClose(int handle) { return 0; }
API int bulkusbSetNotificationEvent(int handle, int event_fd) { return notification_result; }
API int bulkusbRead(int handle, void *buffer, int size, int *length) { return -11; }
API int bulkusbWrite(int handle, const void *data, int length) { return 0; }
API int bulkusbSetCallback(int handle, void (*callback)(int, void *), int flags)
{
    callback_flags = flags;
    return 0;
}

/* The test's side: what the last open and callback were given (-1 before
   any), and the result of every later bulkusbSetNotificationEvent. */
API int bulkusbRecordedOpenFlags(void) { return open_flags; }
API int bulkusbRecordedCallbackFlags(void) { return callback_flags; }
API void bulkusbRecordingAnswerNotification(int result) { notification_result = result; }
