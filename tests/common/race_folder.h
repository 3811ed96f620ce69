#pragma once
// A temporary folder for tests in which another user swaps names while root
// saves. Each point where a save has looked at a name and is about to act on
// it calls `swap_at` (the save's race point hook), which a test sets to do its
// swap there; a named pipe is given up on after `pipe_wait` ms, so that a test
// of one does not sit out the usual wait.
#include "settings/file_descriptor.h"
#include "tests/common/child_process.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vyr_test {

class RaceFolder
{
public:
    explicit RaceFolder(int pipe_wait) : usual_pipe_wait(pipe_wait_ms())
    {
        set_race_point_hook(fire_swap);
        set_pipe_wait_ms(pipe_wait);
    }
    ~RaceFolder()
    {
        set_race_point_hook(nullptr);
        swap_at = nullptr;
        set_pipe_wait_ms(usual_pipe_wait);
    }

    QByteArray name(const QString &relative) const { return QFile::encodeName(dir.filePath(relative)); }

    void make_file(const QString &relative, const std::string &bytes, mode_t mode, uid_t owner, gid_t group) const
    {
        ASSERT_TRUE(make_owned_file(name(relative).constData(), bytes, mode, owner, group));
    }

    std::string contents(const QString &relative) const
    {
        QFile file(dir.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
    }

    // What the save's race points call; a test's swap, or nothing.
    static inline std::function<void(const char *)> swap_at;

protected:
    QTemporaryDir dir;

private:
    static void fire_swap(const char *point)
    {
        if (swap_at)
            swap_at(point);
    }

    const int usual_pipe_wait;
};

} // namespace vyr_test
