#pragma once
// A stand-in for the vrbus daemon that answers control codes as a test sets
// them and records what the clients asked, for the driver access layer on
// card drivers whose answers the virtual driver never gives.
#include "interfaces/hardware/canio_device.h"
#include "platform/device_transport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hw_test {

// A stand-in for the daemon that answers each control code with the bytes
// set for it (all zero, as many as asked for, when none are set; a failure
// where refused for that output size) and keeps the input of every control
// request by device name. Each connection is served by a thread of its own.
class RecordingDaemon
{
public:
    RecordingDaemon()
    {
        using namespace platform::device_transport;
        listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener_, 4) != 0)
            return;
        listening_ = true;
    }
    ~RecordingDaemon()
    {
        shutdown(listener_, SHUT_RDWR); // ends the accepting thread
        if (acceptor_.joinable())
            acceptor_.join();
        {
            // A client a failed test left open does not keep its thread waiting.
            std::lock_guard<std::mutex> lock(mutex_);
            for (int connection : open_connections_)
                shutdown(connection, SHUT_RDWR);
        }
        for (std::thread &t : connections_)
            t.join();
        close(listener_);
    }
    bool listening() const { return listening_; }
    // Set before start().
    void answer(uint32_t code, std::vector<uint8_t> reply) { replies_[code] = std::move(reply); }
    void refuse(uint32_t code, uint32_t out_len) { refused_.insert({code, out_len}); }
    void start()
    {
        acceptor_ = std::thread([this] {
            int connection;
            while ((connection = accept(listener_, nullptr, nullptr)) >= 0) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    open_connections_.insert(connection);
                }
                connections_.emplace_back([this, connection] { serve(connection); });
            }
        });
    }
    std::vector<uint8_t> input(const std::string &device, uint32_t code)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inputs_[{device, code}];
    }
    std::vector<std::pair<std::string, uint32_t>> requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve(int connection)
    {
        using namespace platform::device_transport;
        uint8_t request[kRequestHeaderSize + 1024];
        std::string device;
        ssize_t got;
        while ((got = recv(connection, request, sizeof request, 0)) > 0) {
            std::vector<uint8_t> reply(kReplyHeaderSize, 0);
            const uint32_t in_len = canio_get_u32(request + 8);
            const uint8_t *input = request + kRequestHeaderSize;
            const size_t input_size = std::min<size_t>(size_t(got) - kRequestHeaderSize, in_len);
            if (canio_get_u32(request) == kOpOpen) {
                device.assign(reinterpret_cast<const char *>(input), input_size);
            } else if (canio_get_u32(request) == kOpIoctl) {
                const uint32_t code = canio_get_u32(request + 4);
                const uint32_t out_len = canio_get_u32(request + 12);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    inputs_[{device, code}].assign(input, input + input_size);
                    requests_.push_back({device, code});
                }
                if (refused_.count({code, out_len})) {
                    canio_put_u32(reply.data(), platform::nt_status::STATUS_UNSUCCESSFUL);
                } else {
                    const auto set = replies_.find(code);
                    const std::vector<uint8_t> out =
                        set != replies_.end() ? set->second : std::vector<uint8_t>(out_len);
                    canio_put_u32(reply.data() + 4, uint32_t(out.size()));
                    reply.insert(reply.end(), out.begin(), out.end());
                }
            }
            send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_connections_.erase(connection);
        }
        close(connection);
    }

    int listener_ = -1;
    bool listening_ = false;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::map<uint32_t, std::vector<uint8_t>> replies_;
    std::set<std::pair<uint32_t, uint32_t>> refused_;
    std::mutex mutex_;
    std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> inputs_;
    std::vector<std::pair<std::string, uint32_t>> requests_;
    std::set<int> open_connections_;
};

} // namespace hw_test
