/* A USB bulk library that lacks bulkusbWrite: the binding must refuse it. */
#define API __attribute__((visibility("default")))
/* Exports fixed answers without a device: setup, close and the two set calls report 0, while a
   name, an open or a read gets a negative result. */
API int bulkusbInitialize(void) { return 0; }
API int bulkusbDeinitialize(void) { return 0; }
API int bulkusbEnumerate(void) { return 0; }
/* No channel is offered, so no index is valid below. */
API int bulkusbGetChannelCount(void) { return 0; }
API int bulkusbGetChannelName(int index, char *buffer, int size) { return -1; }
API int bulkusbOpen(int index, int flags) { return -12; }
API int bulkusbClose(int handle) { return 0; }
API int bulkusbSetNotificationEvent(int handle, int event_fd) { return 0; }
API int bulkusbRead(int handle, void *buffer, int size, int *length) { return -11; }
API int bulkusbSetCallback(int handle, void (*callback)(int, void *), int flags) { return 0; }
