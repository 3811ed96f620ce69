/*
 * Binds a USB bulk library at run time and turns its integer results into a small set of status
 * codes. The constructor loads the library, resolves the entry points into Api, then initializes
 * and enumerates; if any of that loading or resolving fails, both pointers end up null. The device
 * and I/O methods test m_library first, so a binding without its library answers no_library
 * instead of calling a null pointer. open() stores the handle that the later calls pass on, and
 * m_last_result keeps the latest outcome for status() to translate.
 */
#include "interfaces/usb/bulk_usb_driver.h"

#include "core/path_util.h"
#include "core/vyr_signal_if.h"
#include "platform/bulkusb/bulkusb.h"
#include "settings/debug_trace.h"

#include <dlfcn.h>

namespace {

// A local static is constructed on first use, so the folder can be set from any point of start-up.
// The constructor reads it once, so a change affects only drivers created afterwards.
QString &library_directory()
{
    static QString directory;
    return directory;
}

void print_callback(int code, void *context)
{
    debug_trace("bulkusb_callback(): %d/%p", code, context);
}

} // namespace

// decltype takes each signature from bulkusb.h without needing the function at link time, so a
// changed declaration there changes the pointer type here too.
struct BulkUsbDriver::Api
{
    decltype(&bulkusbInitialize) initialize = nullptr;
    decltype(&bulkusbDeinitialize) deinitialize = nullptr;
    decltype(&bulkusbEnumerate) enumerate = nullptr;
    decltype(&bulkusbGetChannelCount) channel_count = nullptr;
    decltype(&bulkusbGetChannelName) channel_name = nullptr;
    decltype(&bulkusbOpen) open = nullptr;
    decltype(&bulkusbClose) close = nullptr;
    decltype(&bulkusbSetNotificationEvent) set_notification_event = nullptr;
    decltype(&bulkusbRead) read = nullptr;
    decltype(&bulkusbWrite) write = nullptr;
    decltype(&bulkusbSetCallback) set_callback = nullptr; // the one that may be missing
};

void BulkUsbDriver::set_library_directory(const QString &directory)
{
    library_directory() = directory;
}

BulkUsbDriver::BulkUsbDriver(VyrSignalIf *owner) : m_owner(owner)
{
    const QString directory = library_directory().isEmpty() ? application_dir_path() : library_directory();
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call. The
    // temporary byte array lives until dlopen() returns, which keeps constData() valid.
    m_library =
        dlopen(QString(directory + QStringLiteral("/libbulkusb.so")).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        debug_trace("USB-IF: Unable to load DLL 'bulkusb.dll'");
        m_owner->error("Unable to load DLL 'bulkusb.dll'\n");
        return;
    }
    m_api = new Api;
    // Deduces the pointer type from the Api member, so one lambda serves every signature. It
    // stores null and returns false when the name is absent.
    const auto resolve = [this](auto &pointer, const char *name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(m_library, name));
        return pointer != nullptr;
    };
    // The &= form has no short circuit: every name is looked up even after one has failed. The
    // result for bulkusbSetCallback is left out, and open() tests that pointer before using it.
    bool required = true;
    required &= resolve(m_api->initialize, "bulkusbInitialize");
    required &= resolve(m_api->deinitialize, "bulkusbDeinitialize");
    required &= resolve(m_api->enumerate, "bulkusbEnumerate");
    required &= resolve(m_api->channel_count, "bulkusbGetChannelCount");
    required &= resolve(m_api->channel_name, "bulkusbGetChannelName");
    required &= resolve(m_api->open, "bulkusbOpen");
    required &= resolve(m_api->close, "bulkusbClose");
    required &= resolve(m_api->set_notification_event, "bulkusbSetNotificationEvent");
    required &= resolve(m_api->read, "bulkusbRead");
    required &= resolve(m_api->write, "bulkusbWrite");
    resolve(m_api->set_callback, "bulkusbSetCallback");
    if (!required) {
        m_owner->error("Unable to resolve required function pointers\n");
        // Both pointers go back to null, so has_library() reports false and the destructor returns
        // early.
        delete m_api;
        m_api = nullptr;
        dlclose(m_library);
        m_library = nullptr;
        return;
    }
    m_api->initialize();
    m_api->enumerate();
}

BulkUsbDriver::~BulkUsbDriver()
{
    if (!m_library)
        return;
    // The order matters: the device is closed while the library is still initialized, and
    // dlclose() comes last because the Api pointers lead into the loaded code.
    close();
    m_api->deinitialize();
    delete m_api;
    dlclose(m_library);
}

// Zero and positive results are success. For example, 12 gives success (0), -9 gives disconnected
// (5), -11 gives nothing_to_read (4) and -3 gives error (1).
int BulkUsbDriver::status_of(bool has_library, int result)
{
    if (!has_library)
        return no_library;
    if (result >= 0)
        return success;
    if (result == result_disconnected)
        return disconnected;
    if (result == result_no_data)
        return nothing_to_read;
    return error;
}

int BulkUsbDriver::status() const
{
    return status_of(m_library != nullptr, m_last_result);
}

QStringList BulkUsbDriver::list_devices()
{
    QStringList names;
    if (!m_library)
        return names;
    m_api->enumerate();
    const int count = m_api->channel_count();
    for (int i = 0; i < count; ++i) {
        // The zeroed buffer starts each name empty. A channel whose name call returns anything but
        // 0 is left out of the list.
        char name[name_size] = {};
        if (m_api->channel_name(i, name, name_size) == 0)
            names << QString::fromLocal8Bit(name);
    }
    return names;
}

int BulkUsbDriver::open(const QString &device_name)
{
    if (!m_library)
        return status();
    int index = 0;
    const QStringList names = list_devices();
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == device_name) {
            index = i;
            break;
        }
    const int result = m_api->open(index, open_flags);
    // A result of 0 or more is the handle, not a status, so it is stored as 0 here and kept in
    // m_handle below.
    m_last_result = result < 0 ? result : 0;
    if (result >= 0) {
        m_handle = result;
        if (m_api->set_callback)
            m_api->set_callback(m_handle, print_callback, 2);
    }
    return status();
}

int BulkUsbDriver::close()
{
    // Closing twice does nothing the second time: the handle is already -1, and the status of the
    // previous call is returned.
    if (!m_library || m_handle < 0)
        return status();
    m_last_result = m_api->close(m_handle);
    m_handle = -1;
    return status();
}

int BulkUsbDriver::set_notification_event(int event_fd)
{
    if (!m_library)
        return status();
    m_last_result = m_api->set_notification_event(m_handle, event_fd);
    return status();
}

int BulkUsbDriver::write(const uint8_t *data, int length)
{
    if (!m_library)
        return status();
    m_last_result = m_api->write(m_handle, data, length);
    return status();
}

// The length is zeroed before the library call, so a read that delivers nothing reports 0. Without
// a library, length is not written at all.
int BulkUsbDriver::read(uint8_t *buffer, int size, int *length)
{
    if (!m_library)
        return status();
    *length = 0;
    m_last_result = m_api->read(m_handle, buffer, size, length);
    return status();
}
