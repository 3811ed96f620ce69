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
// request by device name. Reads answer the records queued for them, one
// queued answer each; writes take what the test lets them and are kept.
// Each connection is served by a thread of its own. Every setting may
// change while clients are connected.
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
        hang_up();
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread &t : connections_)
            t.join();
        close(listener_);
    }
    bool listening() const { return listening_; }
    void answer(uint32_t code, std::vector<uint8_t> reply)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_[code] = std::move(reply);
    }
    // The answer to the devices whose names start with `device_prefix`, before the answer for all.
    void answer_for(const std::string &device_prefix, uint32_t code, std::vector<uint8_t> reply)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        device_replies_[{device_prefix, code}] = std::move(reply);
    }
    void refuse(uint32_t code, uint32_t out_len, platform::NTSTATUS status = platform::nt_status::STATUS_UNSUCCESSFUL)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refused_[{code, out_len}] = status;
    }
    void allow(uint32_t code, uint32_t out_len)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refused_.erase({code, out_len});
    }
    // Opens of the device names that start with `prefix` answer `status` (the longest prefix that fits).
    void answer_opens(const std::string &prefix, platform::NTSTATUS status)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_answers_[prefix] = status;
    }
    // The bytes of the next read that finds nothing else queued before them.
    void queue_read(std::vector<uint8_t> bytes, platform::NTSTATUS status = platform::nt_status::STATUS_SUCCESS)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reads_.push_back({std::move(bytes), status});
    }
    // At most this many bytes of each write are taken.
    void take_writes_up_to(uint32_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        write_limit_ = bytes;
    }
    // The bytes of every write request as it came, taken or not.
    std::vector<std::vector<uint8_t>> writes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }
    size_t open_connections()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_connections_.size();
    }
    // Stops taking connections and hangs up on every client, as a daemon that ends.
    void hang_up()
    {
        shutdown(listener_, SHUT_RDWR); // ends the accepting thread
        std::lock_guard<std::mutex> lock(mutex_);
        for (int connection : open_connections_)
            shutdown(connection, SHUT_RDWR);
    }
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
    std::vector<uint8_t> reply_for(const std::string &device, uint32_t code, uint32_t out_len)
    {
        for (const auto &[key, reply] : device_replies_)
            if (key.second == code && device.rfind(key.first, 0) == 0)
                return reply;
        const auto set = replies_.find(code);
        return set != replies_.end() ? set->second : std::vector<uint8_t>(out_len);
    }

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
            const uint32_t op = canio_get_u32(request);
            std::lock_guard<std::mutex> lock(mutex_);
            if (op == kOpOpen) {
                device.assign(reinterpret_cast<const char *>(input), input_size);
                for (const auto &[prefix, status] : open_answers_)
                    if (device.rfind(prefix, 0) == 0)
                        canio_put_u32(reply.data(), status);
            } else if (op == kOpIoctl) {
                const uint32_t code = canio_get_u32(request + 4);
                const uint32_t out_len = canio_get_u32(request + 12);
                inputs_[{device, code}].assign(input, input + input_size);
                requests_.push_back({device, code});
                const auto refused = refused_.find({code, out_len});
                if (refused != refused_.end()) {
                    canio_put_u32(reply.data(), refused->second);
                } else {
                    const std::vector<uint8_t> out = reply_for(device, code, out_len);
                    canio_put_u32(reply.data() + 4, uint32_t(out.size()));
                    reply.insert(reply.end(), out.begin(), out.end());
                }
            } else if (op == kOpRead && !reads_.empty()) {
                const auto [bytes, status] = reads_.front();
                reads_.erase(reads_.begin());
                canio_put_u32(reply.data(), status);
                canio_put_u32(reply.data() + 4, uint32_t(bytes.size()));
                reply.insert(reply.end(), bytes.begin(), bytes.end());
            } else if (op == kOpWrite) {
                writes_.emplace_back(input, input + input_size);
                canio_put_u32(reply.data() + 4, std::min(write_limit_, uint32_t(input_size)));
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
    std::mutex mutex_; // guards everything below
    std::map<uint32_t, std::vector<uint8_t>> replies_;
    std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> device_replies_;
    std::map<std::pair<uint32_t, uint32_t>, platform::NTSTATUS> refused_;
    std::map<std::string, platform::NTSTATUS> open_answers_;
    std::vector<std::pair<std::vector<uint8_t>, platform::NTSTATUS>> reads_;
    uint32_t write_limit_ = UINT32_MAX;
    std::vector<std::vector<uint8_t>> writes_;
    std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> inputs_;
    std::vector<std::pair<std::string, uint32_t>> requests_;
    std::set<int> open_connections_;
};

} // namespace hw_test
