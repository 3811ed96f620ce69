/*
 * Serves a local packet socket on an event loop and turns each request packet into one driver
 * call. A listening watch accepts peers and gives each its own watch; serve reads one packet,
 * handle_packet decodes it and calls the driver, and reply sends back the status with any output.
 * Handlers return false when the reply could not be sent, and serve then drops the connection.
 * They share one receive buffer, so requests must be handled one at a time on the loop. start must
 * succeed before run.
 */
#include "driver/vrbus_server.h"

#include "platform/device_transport.h"
#include "platform/runtime_directory.h"
#include "settings/open_for_writing.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform::nt_status;
using namespace platform::device_transport;

namespace {

// The control buffer in serve has room for this many descriptors; a packet carrying a fifth
// arrives with MSG_CTRUNC set and is refused.
constexpr int kMaxFdsPerPacket = 4;

// Header fields travel in host byte order, since both ends are on one machine. memcpy keeps the
// access valid at addresses not aligned for a uint32_t.
void put_u32(uint8_t *to, uint32_t value)
{
    std::memcpy(to, &value, 4);
}

uint32_t get_u32(const uint8_t *from)
{
    uint32_t value;
    std::memcpy(&value, from, 4);
    return value;
}

// Negative entries are skipped, and the list is emptied so that a second call cannot close a
// reused number.
void close_all(std::vector<int> &fds)
{
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
    fds.clear();
}

} // namespace

// driver_ receives loop_, so loop_ has to stay declared before it: it is then built first and
// destroyed last. packet_ holds the largest request, a header plus a full payload.
VrbusServer::VrbusServer() : driver_(loop_), packet_(kRequestHeaderSize + kMaxPayload)
{
}

VrbusServer::~VrbusServer()
{
    // drop erases the entry it is given, so the loop takes the first one afresh each time. Handles
    // are closed before the driver is unloaded.
    while (!connections_.empty())
        drop(connections_.begin()->second.get());
    driver_.unload();
    // The socket file is removed only by a server that created a listening socket. One refused at
    // the lock leaves the running daemon's socket in place.
    if (listen_fd_ >= 0) {
        loop_.unwatch(listen_watch_);
        ::close(listen_fd_);
        unlink(socket_path_.c_str());
    }
    // The lock goes after the socket file: released earlier, a new daemon could bind its own
    // socket and have it unlinked here.
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    if (spare_fd_ >= 0)
        ::close(spare_fd_);
}

bool VrbusServer::start(std::string *error)
{
    const std::string dir = platform::runtime_directory();
    if (dir.empty() || !loop_.is_valid()) {
        *error = "no runtime directory";
        return false;
    }
    // The lock file marks the directory's daemon; a second one stops here.
    const std::string lock_path = dir + "/vrbus.lock";
    lock_fd_ = open_for_writing(QFile::decodeName(lock_path.c_str()), WriteOpen::Keep, nullptr, 0600, true);
    if (lock_fd_ < 0) {
        *error = "cannot open " + lock_path + ": " + std::strerror(errno);
        return false;
    }
    // The kernel drops the lock when the process ends, even after a crash, so a leftover lock file
    // does not block the next start. LOCK_NB reports a held lock at once instead of waiting.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? "another vrbus daemon serves " + dir
                                      : "cannot lock " + lock_path + ": " + std::strerror(errno);
        return false;
    }
    // Started under the lock and before the socket exists, so no client can reach a driver that is
    // not ready.
    const NTSTATUS status = driver_.driver_entry();
    if (status != STATUS_SUCCESS) {
        *error = "the driver did not start (status " + std::to_string(status) + ")";
        return false;
    }

    socket_path_ = dir + "/" + kSocketName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte sun_path, a path of 107 characters
    // passes and one of 108 is refused.
    if (socket_path_.size() >= sizeof(address.sun_path)) {
        *error = "runtime directory path too long: " + dir;
        return false;
    }
    std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
    unlink(socket_path_.c_str()); // left by a daemon that did not end cleanly
    // SOCK_SEQPACKET keeps message boundaries, so one recvmsg yields one whole request.
    // SOCK_NONBLOCK lets the accept loop end when no connection is waiting.
    listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || listen(listen_fd_, SOMAXCONN) != 0) {
        *error = "cannot listen on " + socket_path_ + ": " + std::strerror(errno);
        return false;
    }
    spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    listen_watch_ = loop_.watch(listen_fd_, EPOLLIN, [this](uint32_t) { accept_connections(); });
    return listen_watch_ != 0;
}

void VrbusServer::run()
{
    loop_.run();
}

void VrbusServer::accept_connections()
{
    for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && refuse_one_connection())
                continue;
            // Nothing waiting (or nothing to be done): the listening socket
            // is level-triggered, so a connection left waiting here would
            // wake the loop again at once.
            return;
        }
        // Only processes of the daemon's own user may open its devices.
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection *served = connection.get();
        // The callback keeps a raw pointer. It stays valid because the map owns the object without
        // moving it, and drop removes the watch before erasing it.
        connection->watch = loop_.watch(fd, EPOLLIN | EPOLLRDHUP,
                                        [this, served](uint32_t events) { serve(served, events); });
        if (connection->watch == 0) {
            ::close(fd);
            continue;
        }
        // emplace does not replace an existing key, so drop must erase the entry of a closed
        // descriptor before its number comes back here.
        connections_.emplace(fd, std::move(connection));
    }
}

bool VrbusServer::refuse_one_connection()
{
    // Out of descriptors: give the spare back to take the waiting connection
    // and close it, so that its client learns at once that the open failed
    // instead of waiting while the loop spins on the ready listening socket.
    if (spare_fd_ < 0)
        return false;
    ::close(spare_fd_);
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // False makes accept_connections return instead of retrying. If the spare could not be
    // reopened, the next call stops at the check above.
    return fd >= 0;
}

// The event bits are not consulted: a hang-up shows as a zero-length read once the queued packets
// have been taken.
void VrbusServer::serve(Connection *connection, uint32_t events)
{
    // One request per wake-up: work that a request defers (auto responses)
    // runs before the next request is served.
    iovec part{packet_.data(), packet_.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(kMaxFdsPerPacket * sizeof(int))];
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t length = recvmsg(connection->fd, &message, MSG_CMSG_CLOEXEC);
    if (length < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // An empty packet also reads as zero and ends the connection like a close.
    if (length <= 0) {
        drop(connection); // the client closed its handle
        return;
    }
    std::vector<int> fds;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // CMSG_LEN(0) is the control header alone. On a 64-bit system two descriptors give a
        // cmsg_len of 24, less 16 leaves 8 bytes, thus a count of 2.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t k = 0; k < count; ++k) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof(int));
            fds.push_back(fd);
        }
    }
    bool keep;
    // Part of the request is lost, so it is not decoded. Descriptors that did arrive are open in
    // this process and must still be closed.
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
        close_all(fds);
        keep = reply(connection, STATUS_INVALID_PARAMETER, 0, nullptr, 0);
    } else {
        keep = handle_packet(connection, packet_.data(), size_t(length), fds);
        close_all(fds); // descriptors the driver did not take
    }
    if (!keep)
        drop(connection);
}

bool VrbusServer::handle_packet(Connection *connection, const uint8_t *packet, size_t length, std::vector<int> &fds)
{
    // The length field must match exactly: 5 bytes after the header require a 5 at offset 8. As
    // packet_ bounds the packet, in_len cannot exceed kMaxPayload from here on.
    if (length < kRequestHeaderSize || get_u32(packet + 8) != length - kRequestHeaderSize)
        return reply(connection, STATUS_INVALID_PARAMETER, 0, nullptr, 0);
    const uint32_t op = get_u32(packet);
    const uint32_t code = get_u32(packet + 4);
    const uint32_t in_len = get_u32(packet + 8);
    const uint32_t out_len = get_u32(packet + 12);
    const uint8_t *input = packet + kRequestHeaderSize;

    // The input is the device name, without a terminating zero. A second open on the same
    // connection is refused; a failed one is answered and leaves the connection up.
    if (op == kOpOpen) {
        if (connection->device)
            return reply(connection, STATUS_INVALID_DEVICE_REQUEST, 0, nullptr, 0);
        const std::string name = canonical_device_name(std::string(reinterpret_cast<const char *>(input), in_len));
        const NTSTATUS status = driver_.open_device(name, &connection->device);
        return reply(connection, status, 0, nullptr, 0);
    }
    if (!connection->device)
        return reply(connection, STATUS_INVALID_DEVICE_REQUEST, 0, nullptr, 0);
    switch (op) {
    case kOpIoctl:
        return handle_io_control(connection, code, input, in_len, out_len, fds);
    case kOpRead: {
        // A read asks for as much as it likes and gets at most one packet's worth.
        std::vector<uint8_t> output(std::min(out_len, kMaxPayload));
        uint32_t information = 0;
        const NTSTATUS status = driver_.read(connection->device, output.data(), uint32_t(output.size()),
                                             &information);
        return reply(connection, status, information, output.data(), information);
    }
    case kOpWrite: {
        uint32_t information = 0;
        const NTSTATUS status = driver_.write(connection->device, input, in_len, &information);
        return reply(connection, status, information, nullptr, 0);
    }
    default:
        return reply(connection, STATUS_INVALID_DEVICE_REQUEST, 0, nullptr, 0);
    }
}

bool VrbusServer::handle_io_control(Connection *connection, uint32_t code, const uint8_t *input, uint32_t in_len,
                                    uint32_t out_len, std::vector<int> &fds)
{
    // Checked before the allocation below, whose size the client would otherwise choose. Unlike a
    // read, an oversized request is refused, not shortened.
    if (out_len > kMaxPayload)
        return reply(connection, STATUS_INVALID_PARAMETER, 0, nullptr, 0);
    IoControlRequest request;
    request.code = code;
    request.in_len = in_len;
    request.out_len = out_len;
    // One buffer serves both directions: with 4 bytes in and 16 out it has 16 bytes, the input in
    // the first 4 and zeros in the other 12.
    request.buffer.assign(std::max(in_len, out_len), 0);
    std::copy(input, input + in_len, request.buffer.begin());
    request.event_fds.swap(fds);
    const NTSTATUS status = driver_.device_control(connection->device, request);
    request.event_fds.swap(fds); // what the driver did not take is closed by the caller
    return reply(connection, status, request.information, request.buffer.data(), request.information,
                 request.reply_fd);
}

bool VrbusServer::reply(Connection *connection, NTSTATUS status, uint32_t information, const uint8_t *output,
                        uint32_t output_length, int fd)
{
    uint8_t header[kReplyHeaderSize];
    put_u32(header, status);
    put_u32(header + 4, information);
    // iovec has no const form; sendmsg only reads the output.
    iovec parts[2] = {{header, sizeof(header)}, {const_cast<uint8_t *>(output), output_length}};
    msghdr message{};
    message.msg_iov = parts;
    // Without output the second part is left out, so callers may pass a null pointer with length
    // 0.
    message.msg_iovlen = output_length ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // The client receives its own duplicate of the descriptor; the one passed in stays open here.
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr *rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof(int));
    }
    // A client that does not take its replies loses its handle rather than
    // stalling the loop.
    return sendmsg(connection->fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0;
}

// The pointer is dead after this call. In serve it runs inside the connection's own callback, so
// nothing may touch the connection afterwards.
void VrbusServer::drop(Connection *connection)
{
    if (connection->device)
        driver_.close_device(connection->device);
    loop_.unwatch(connection->watch);
    // Copied because erase destroys the Connection that holds the number. The watch is removed
    // first, while the descriptor is still open and its number cannot belong to another file.
    const int fd = connection->fd;
    ::close(fd);
    connections_.erase(fd);
}
