#pragma once
// What the tests and the benchmark of the serial interfaces share: a
// pseudo-terminal pair whose slave end the interface opens as its port, and
// the start and stop of an interface as the measurement runs them.
#include "core/vyr_signal_if.h"
#include "script/script_symbol.h"
#include "script/script_symbol_table.h"
#include "script/vyr_script_runtime.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace serial_test {

// The test's end (master) and the port's end (slave) of a pseudo-terminal.
// The test keeps a descriptor of the slave open, so the master does not see
// a hang-up while the interface has its port closed, and reads the slave's
// settings through it.
class PtyPair
{
public:
    PtyPair()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            port_name = QString::fromLocal8Bit(name);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~PtyPair()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool valid() const { return master >= 0 && slave >= 0; }

    // Writes all bytes to the master, waiting for room; false when the
    // interface stopped taking them for timeout_ms.
    bool write(const uint8_t *data, size_t length, int timeout_ms = 10000) const
    {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::write(master, data + done, length - done);
            if (n > 0) {
                done += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            pollfd entry{master, POLLOUT, 0};
            if (::poll(&entry, 1, timeout_ms) <= 0)
                return false;
        }
        return true;
    }

    // Reads what the interface sent until `count` bytes came or timeout_ms
    // passed without a byte.
    std::vector<uint8_t> read(size_t count, int timeout_ms = 5000) const
    {
        std::vector<uint8_t> bytes;
        uint8_t chunk[4096];
        while (bytes.size() < count) {
            pollfd entry{master, POLLIN, 0};
            if (::poll(&entry, 1, timeout_ms) <= 0)
                break;
            const ssize_t n = ::read(master, chunk, std::min(sizeof chunk, count - bytes.size()));
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // The bytes written to the master that the port has not read yet, -1
    // when they cannot be counted.
    int held_for_the_port() const
    {
        int bytes = -1;
        return ::ioctl(slave, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    int master = -1;
    int slave = -1;
    QString port_name;
};

// Hands the interface a script file holding the text and compiles it; the
// compile's result.
inline int compile(VyrSignalIf *signal_if, const QTemporaryDir &dir, const std::string &script)
{
    static int files = 0;
    const QString path = dir.filePath(QStringLiteral("serial_%1.vys").arg(++files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(script.c_str());
    file.close();
    signal_if->set_script_file(path);
    return signal_if->sclib_init();
}

// A global int of the interface's script, read under its script lock.
inline int32_t script_int(VyrSignalIf *signal_if, const char *name)
{
    VyrSignalIf::ScriptRunLock lock(*signal_if);
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(signal_if);
    ScriptSymbol *symbol = runtime ? runtime->symbols()->find(name, 0) : nullptr;
    if (!symbol || symbol->kind() != SYMBOL_VARIABLE)
        return INT32_MIN;
    return runtime->machine()->data_int(int32_t(static_cast<ScriptVariable *>(symbol)->address));
}

// The measurement's passes for one interface: start rank passes, the open of
// the port, the thread.
inline int start(VyrSignalIf *signal_if)
{
    if (const int r = signal_if->prepare_start(); r != 0)
        return r;
    if (const int r = signal_if->startup(); r != 0)
        return r;
    if (const int r = signal_if->go_online(); r != 0)
        return r;
    return signal_if->start();
}

} // namespace serial_test
