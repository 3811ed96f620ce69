// The USB bulk library: a device table of open handles over one of two
// backends, chosen when the library is initialised (see bulkusb.h).
#include "platform/bulkusb/bulkusb.h"

#include <libusb.h>

#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int max_handles = 32;
constexpr int packet_size = 1024;
constexpr int transfers_in_flight = 4;

// Adds 1 to the eventfd's counter, which takes exactly eight bytes per write. Several signals can
// add up before the reader wakes, so one wake-up may stand for more than one packet.
void signal_event(int event_fd)
{
    if (event_fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(event_fd, &one, sizeof one);
}

class Device
{
public:
    virtual ~Device() = default;
    void set_event(int event_fd) { m_event_fd.store(event_fd); }
    virtual int read(void *buffer, int size, int *length) = 0;
    virtual int write(const void *data, int length) = 0;

protected:
    // Atomic because a caller sets it while the watcher thread or a libusb callback may be reading
    // it. It stays -1 until set, and signal_event then does nothing.
    std::atomic<int> m_event_fd{-1};
};

// --- Socket backend ----------------------------------------------------------------------------

std::string runtime_directory()
{
    // An empty variable counts as unset. This directory is used as it stands, whereas
    // XDG_RUNTIME_DIR gets a "/vrbus" subdirectory.
    if (const char *dir = std::getenv("VRBUS_RUNTIME_DIR"); dir && *dir)
        return dir;
    if (const char *dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return std::string(dir) + "/vrbus";
    // The user id keeps the directories of different users apart: user 1000 gets
    // "/tmp/vrbus-1000".
    return "/tmp/vrbus-" + std::to_string(getuid());
}

// With the fallback directory of user 1000, the device "a" has the socket
// "/tmp/vrbus-1000/bulkusb-a".
std::string socket_path(const std::string &name)
{
    return runtime_directory() + "/bulkusb-" + name;
}

// A device played by the process that listens on its socket. A watcher
// thread signals the event when a packet waits or the peer went away, then
// waits until a read found the socket empty before it looks again.
class SocketDevice : public Device
{
public:
    // Takes ownership of a connected socket, which the destructor closes.
    explicit SocketDevice(int socket) : m_socket(socket)
    {
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            m_wake[0] = m_wake[1] = -1;
        // The thread starts last, since it uses the pipe, the mutex and the flags from its first
        // step.
        m_watcher = std::thread([this] { watch(); });
    }
    ~SocketDevice() override
    {
        {
            // The flag is set under the mutex so that the watcher cannot test it and then miss the
            // notification before it sleeps.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        // The watcher can be blocked in two places: the notification ends its wait on the
        // condition, and the byte in the pipe ends its poll.
        m_changed.notify_all();
        if (m_wake[1] >= 0)
            signal_pipe();
        // The descriptors are closed only after the join, because the watcher may still be polling
        // them.
        m_watcher.join();
        ::close(m_socket);
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }

    int read(void *buffer, int size, int *length) override
    {
        // MSG_TRUNC makes recv return the packet's whole length even if the buffer is smaller: a
        // 1500-byte packet read into 1024 bytes gives 1500, and the rest is dropped.
        const ssize_t n = ::recv(m_socket, buffer, size_t(size), MSG_DONTWAIT | MSG_TRUNC);
        // A result of 0 is either an empty packet or the end of the connection, so peer_gone
        // decides between them.
        if (n > 0 || (n == 0 && !peer_gone())) {
            *length = int(n);
            return bulkusb_ok;
        }
        if (n == 0 || errno == ECONNRESET)
            return bulkusb_disconnected;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            {
                // Only an empty socket lets the watcher poll again. A caller that stops reading
                // before bulkusb_no_data therefore gets no further signal.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_drained = true;
            }
            m_changed.notify_all();
            return bulkusb_no_data;
        }
        return bulkusb_io_error;
    }

    int write(const void *data, int length) override
    {
        // A sequenced-packet socket sends one packet per call. MSG_NOSIGNAL turns a vanished peer
        // into EPIPE instead of a SIGPIPE that would end the process.
        if (::send(m_socket, data, size_t(length), MSG_NOSIGNAL) == length)
            return bulkusb_ok;
        return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN ? bulkusb_disconnected : bulkusb_io_error;
    }

private:
    // Asks with a timeout of 0, so it never blocks a read.
    bool peer_gone() const
    {
        pollfd entry{m_socket, POLLIN | POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLRDHUP));
    }
    void signal_pipe()
    {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
    void watch()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Without this wait, poll would return at once for as long as a packet lay unread,
                // and the thread would spin and signal endlessly.
                m_changed.wait(lock, [this] { return m_drained || m_closing; });
                if (m_closing)
                    return;
            }
            pollfd entries[2] = {{m_socket, POLLIN | POLLRDHUP, 0}, {m_wake[0], POLLIN, 0}};
            // After an interruption the revents are still 0 from the initialisation, so the loop
            // simply starts over.
            if (::poll(entries, 2, -1) < 0 && errno != EINTR)
                return;
            if (entries[1].revents)
                continue; // closing: the loop's check ends it
            if (entries[0].revents) {
                {
                    // The flag is cleared before the signal. In the other order, a fast reader
                    // could empty the socket and set the flag first, and clearing it afterwards
                    // would leave the watcher asleep.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_drained = false;
                }
                signal_event(m_event_fd.load());
            }
        }
    }

    int m_socket;
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Starts true so that the watcher polls at once, before any read.
    bool m_drained = true;
    bool m_closing = false;
    std::thread m_watcher;
};

// --- libusb backend ----------------------------------------------------------------------------

struct UsbEndpoints
{
    int interface_number = 0;
    unsigned char in = 0;
    unsigned char out = 0;
};

// The first bulk IN and OUT endpoints of the first interface, when it has both.
bool find_endpoints(libusb_device *device, UsbEndpoints &endpoints)
{
    libusb_config_descriptor *config = nullptr;
    // A device that is not configured has no active configuration, so its first one is taken
    // instead.
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0)
        return false;
    bool found = false;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor &setting = config->interface[0].altsetting[0];
        // An address of 0 marks an endpoint as not found yet. That is unambiguous, because
        // endpoint 0 is reserved for control transfers.
        endpoints = UsbEndpoints{setting.bInterfaceNumber, 0, 0};
        for (int i = 0; i < setting.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor &endpoint = setting.endpoint[i];
            if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            // The top bit of the address gives the direction: 0x81 goes to in and 0x02 to out. A
            // later bulk endpoint of the same direction is ignored because the slot is already
            // filled.
            unsigned char &slot = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? endpoints.in : endpoints.out;
            if (!slot)
                slot = endpoint.bEndpointAddress;
        }
        found = endpoints.in && endpoints.out;
    }
    libusb_free_config_descriptor(config);
    return found;
}

class UsbDevice : public Device
{
public:
    // Takes over the open handle and its claimed interface, then submits the IN transfers. Several
    // at once keep the device served while a finished one is being handled.
    UsbDevice(libusb_context *context, libusb_device_handle *handle, const UsbEndpoints &endpoints)
        : m_context(context), m_handle(handle), m_endpoints(endpoints)
    {
        for (int i = 0; i < transfers_in_flight; ++i) {
            libusb_transfer *transfer = libusb_alloc_transfer(0);
            // Growing the outer vector moves the inner ones without moving their data, so the
            // addresses given to earlier transfers stay valid.
            m_buffers.emplace_back(packet_size);
            // The final 0 means no time-out: the transfer waits until a packet arrives, it fails
            // or it is cancelled.
            libusb_fill_bulk_transfer(transfer, m_handle, m_endpoints.in, m_buffers.back().data(), packet_size,
                                      &UsbDevice::transfer_done, this, 0);
            m_transfers.push_back(transfer);
            if (libusb_submit_transfer(transfer) == 0)
                ++m_active;
        }
    }
    ~UsbDevice() override
    {
        // Cancelling only asks for the end; the callback still runs for each transfer in flight
        // and lowers m_active.
        for (libusb_transfer *transfer : m_transfers)
            libusb_cancel_transfer(transfer);
        // The transfers and their buffers belong to libusb until the last callback has run, so
        // they may be freed only after this loop. Handling events here lets the callbacks arrive
        // even if no other thread does so.
        while (m_active.load() > 0) {
            timeval wait{0, 100000};
            libusb_handle_events_timeout(m_context, &wait);
        }
        for (libusb_transfer *transfer : m_transfers)
            libusb_free_transfer(transfer);
        libusb_release_interface(m_handle, m_endpoints.interface_number);
        libusb_close(m_handle);
    }

    int read(void *buffer, int size, int *length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Packets that are already queued are handed out before the disconnection is reported.
        if (m_packets.empty())
            return m_gone ? bulkusb_disconnected : bulkusb_no_data;
        const std::vector<unsigned char> &packet = m_packets.front();
        *length = int(packet.size());
        // A 1024-byte packet read into 64 bytes copies 64 and reports a length of 1024. The
        // remaining bytes go with the pop below.
        std::memcpy(buffer, packet.data(), std::min(packet.size(), size_t(size)));
        m_packets.pop_front();
        return bulkusb_ok;
    }

    int write(const void *data, int length) override
    {
        int transferred = 0;
        // Blocks for up to 1000 ms. The cast is needed because libusb uses one signature for both
        // directions; an OUT transfer only reads the data.
        const int r =
            libusb_bulk_transfer(m_handle, m_endpoints.out, static_cast<unsigned char *>(const_cast<void *>(data)),
                                 length, &transferred, 1000);
        if (r == LIBUSB_ERROR_NO_DEVICE)
            return bulkusb_disconnected;
        // A transfer that moved only part of the data counts as an error, and the caller does not
        // learn how much went out.
        return r == 0 && transferred == length ? bulkusb_ok : bulkusb_io_error;
    }

private:
    // Runs on whichever thread is handling libusb events, hence the mutex around the queue. A
    // completed transfer is submitted again; one that ended otherwise stays idle.
    static void LIBUSB_CALL transfer_done(libusb_transfer *transfer)
    {
        auto *self = static_cast<UsbDevice *>(transfer->user_data);
        bool resubmit = false;
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            if (transfer->status == LIBUSB_TRANSFER_COMPLETED) {
                // The packet is copied because the next submission reuses the transfer's buffer.
                self->m_packets.emplace_back(transfer->buffer, transfer->buffer + transfer->actual_length);
                resubmit = true;
            } else if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) {
                self->m_gone = true;
            }
        }
        // A transfer that is not back in flight leaves the count that the destructor waits on.
        if (!resubmit || libusb_submit_transfer(transfer) != 0)
            --self->m_active;
        if (transfer->status != LIBUSB_TRANSFER_CANCELLED)
            signal_event(self->m_event_fd.load());
    }

    libusb_context *m_context;
    libusb_device_handle *m_handle;
    UsbEndpoints m_endpoints;
    std::vector<std::vector<unsigned char>> m_buffers;
    std::vector<libusb_transfer *> m_transfers;
    std::atomic<int> m_active{0};
    std::mutex m_mutex;
    std::deque<std::vector<unsigned char>> m_packets;
    bool m_gone = false;
};

// --- The library's state ------------------------------------------------------------------------

struct Library
{
    std::mutex mutex;
    // Each binding initialises once and deinitialises once; the last one
    // ends the library.
    int users = 0;
    bool socket_backend = false;
    // The index that callers pass refers to this list. With libusb, usb_devices runs parallel to
    // it, so both must be filled and cleared together.
    std::vector<std::string> names;
    libusb_context *usb = nullptr;
    std::vector<libusb_device *> usb_devices;
    std::thread usb_events;
    std::atomic<bool> usb_stop{false};
    std::unique_ptr<Device> handles[max_handles];

    // Gives back the reference that bulkusbEnumerate took for each listed device.
    void free_usb_devices()
    {
        for (libusb_device *device : usb_devices)
            libusb_unref_device(device);
        usb_devices.clear();
    }
};

Library &library()
{
    // Constructed on first use, which the language makes safe between threads.
    static Library state;
    return state;
}

// Gives null for a number out of range or an empty slot. It must not lock the library mutex
// itself: bulkusbClose calls it with that mutex held, and a second lock would deadlock.
Device *device_of(int handle)
{
    Library &lib = library();
    return handle >= 0 && handle < max_handles ? lib.handles[handle].get() : nullptr;
}

std::unique_ptr<Device> open_socket_device(const std::string &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path(name);
    // A path as long as sun_path is refused too, since its terminating zero would not fit.
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketDevice>(fd);
}

std::unique_ptr<Device> open_usb_device(Library &lib, libusb_device *device)
{
    UsbEndpoints endpoints;
    libusb_device_handle *handle = nullptr;
    if (!find_endpoints(device, endpoints) || libusb_open(device, &handle) != 0)
        return nullptr;
    // A kernel driver bound to the interface is detached by the claim and attached again by the
    // release. The result is ignored because the claim below shows whether the interface can be
    // had.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, endpoints.interface_number) != 0) {
        libusb_close(handle);
        return nullptr;
    }
    // From here on the UsbDevice releases the interface and closes the handle.
    return std::make_unique<UsbDevice>(lib.usb, handle, endpoints);
}

} // namespace

extern "C" {

int bulkusbInitialize(void)
{
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.users++ > 0)
        return bulkusb_ok;
    const char *devices = std::getenv("VYR_BULKUSB_DEVICES");
    // The first user's call fixes the backend for all users until the last one has left.
    lib.socket_backend = devices && *devices;
    if (lib.socket_backend)
        return bulkusb_ok;
    if (libusb_init(&lib.usb) != 0) {
        lib.usb = nullptr;
        return bulkusb_error;
    }
    lib.usb_stop = false;
    lib.usb_events = std::thread([&lib] {
        while (!lib.usb_stop.load()) {
            // The 100 ms limit bounds how long the thread takes to notice usb_stop when no events
            // arrive.
            timeval wait{0, 100000};
            libusb_handle_events_timeout(lib.usb, &wait);
        }
    });
    return bulkusb_ok;
}

int bulkusbDeinitialize(void)
{
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // With two users, the first call lowers the count to 1 and returns and the second tears down.
    // A surplus call leaves the count at 0.
    if (lib.users == 0 || --lib.users > 0)
        return bulkusb_ok;
    // Devices close first, because their transfers and handles need a living context. The event
    // thread is then joined before libusb_exit frees the context it uses.
    for (auto &handle : lib.handles)
        handle.reset();
    lib.free_usb_devices();
    if (lib.usb) {
        lib.usb_stop = true;
        lib.usb_events.join();
        libusb_exit(lib.usb);
        lib.usb = nullptr;
    }
    lib.names.clear();
    return bulkusb_ok;
}

int bulkusbEnumerate(void)
{
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    lib.names.clear();
    if (lib.socket_backend) {
        std::string list = std::getenv("VYR_BULKUSB_DEVICES") ? std::getenv("VYR_BULKUSB_DEVICES") : "";
        size_t start = 0;
        while (start <= list.size()) {
            // For "a,,b" the pieces are "a", an empty one that is skipped, and "b". Without a
            // further comma, end becomes the list's size, and start then passes it and ends the
            // loop.
            const size_t end = std::min(list.find(',', start), list.size());
            const std::string name = list.substr(start, end - start);
            // Only the socket file's existence is tested; whether a process listens shows when the
            // device is opened.
            if (!name.empty() && ::access(socket_path(name).c_str(), F_OK) == 0)
                lib.names.push_back(name);
            start = end + 1;
        }
        return bulkusb_ok;
    }
    // Indices from an earlier enumeration lose their meaning here. Open devices are unaffected,
    // because their libusb handles hold references of their own.
    lib.free_usb_devices();
    if (!lib.usb)
        return bulkusb_error;
    libusb_device **list = nullptr;
    const ssize_t count = libusb_get_device_list(lib.usb, &list);
    // A negative count reports an error and skips the loop.
    for (ssize_t i = 0; i < count; ++i) {
        UsbEndpoints endpoints;
        libusb_device_descriptor descriptor{};
        if (!find_endpoints(list[i], endpoints) || libusb_get_device_descriptor(list[i], &descriptor) != 0)
            continue;
        char name[64];
        // Gives for example "1234:0005 bus 1 device 4", with the ids in hexadecimal and the bus
        // and address in decimal.
        std::snprintf(name, sizeof name, "%04x:%04x bus %u device %u", descriptor.idVendor, descriptor.idProduct,
                      libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
        lib.names.push_back(name);
        // The extra reference keeps the device alive when the list is freed below, which drops one
        // reference from each entry.
        lib.usb_devices.push_back(libusb_ref_device(list[i]));
    }
    if (list)
        libusb_free_device_list(list, 1);
    return bulkusb_ok;
}

int bulkusbGetChannelCount(void)
{
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    return int(lib.names.size());
}

int bulkusbGetChannelName(int index, char *buffer, int size)
{
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    // The buffer needs room for the terminating zero: a name of 24 characters takes a size of at
    // least 25.
    if (index < 0 || index >= int(lib.names.size()) || !buffer || size <= int(lib.names[size_t(index)].size()))
        return bulkusb_invalid_argument;
    std::memcpy(buffer, lib.names[size_t(index)].c_str(), lib.names[size_t(index)].size() + 1);
    return bulkusb_ok;
}

int bulkusbOpen(int index, int)
{
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (index < 0 || index >= int(lib.names.size()))
        return bulkusb_no_device;
    int handle = 0;
    // The lowest free slot is taken, so the number of a closed handle is soon used again.
    while (handle < max_handles && lib.handles[handle])
        ++handle;
    if (handle == max_handles)
        return bulkusb_error;
    // A failed open stores null, which leaves the slot free for the next attempt.
    lib.handles[handle] = lib.socket_backend ? open_socket_device(lib.names[size_t(index)])
                                             : open_usb_device(lib, lib.usb_devices[size_t(index)]);
    return lib.handles[handle] ? handle : bulkusb_no_device;
}

int bulkusbClose(int handle)
{
    Library &lib = library();
    std::unique_ptr<Device> closing;
    {
        std::lock_guard<std::mutex> lock(lib.mutex);
        if (!device_of(handle))
            return bulkusb_invalid_handle;
        // The slot is emptied under the lock, but the device is destroyed on return, after the
        // lock is released. Its destructor waits for a thread or for cancelled transfers, and
        // other calls should not wait with it.
        closing = std::move(lib.handles[handle]);
    }
    return bulkusb_ok;
}

// The caller keeps ownership of event_fd, and a negative value turns signalling off. Packets that
// came before this call are not signalled again, so read until bulkusb_no_data once after setting
// it.
int bulkusbSetNotificationEvent(int handle, int event_fd)
{
    Device *device = device_of(handle);
    if (!device)
        return bulkusb_invalid_handle;
    device->set_event(event_fd);
    return bulkusb_ok;
}

int bulkusbRead(int handle, void *buffer, int size, int *length)
{
    Device *device = device_of(handle);
    if (!device)
        return bulkusb_invalid_handle;
    if (!buffer || size < 0 || !length)
        return bulkusb_invalid_argument;
    return device->read(buffer, size, length);
}

int bulkusbWrite(int handle, const void *data, int length)
{
    Device *device = device_of(handle);
    if (!device)
        return bulkusb_invalid_handle;
    // A null pointer is accepted with length 0, which sends an empty packet.
    if ((!data && length > 0) || length < 0)
        return bulkusb_invalid_argument;
    return device->write(data, length);
}

// Neither backend has events beyond packets and unplugging to call back with.
int bulkusbSetCallback(int handle, bulkusb_callback, int)
{
    return device_of(handle) ? bulkusb_ok : bulkusb_invalid_handle;
}

} // extern "C"
