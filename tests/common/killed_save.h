#pragma once
// A save in place killed once its copy of the old bytes is whole: the copy
// stays in the state folder, as a crash or a kill leaves it.
#include "settings/save_file.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vyr_test {

// Saves a few megabytes into `file` (a file of two names: a second one is
// made beside it) in a child whose state folder is `state_home`, and kills
// the child as soon as its whole copy appears in `state_home`/<this program>
// (a partial copy ends in ".partial").
// False when every try ended before its copy could be seen.
inline bool leave_copy_by_kill(const QString &file, const QString &state_home)
{
    const QString second = file + ".second name";
    if (!QFile::exists(second) && ::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()))
        return false;
    const QDir copies(state_home + QLatin1Char('/') + QString::fromLocal8Bit(program_invocation_short_name));
    const auto copy_count = [&] {
        int whole = 0;
        for (const QString &name : copies.entryList(QDir::Files | QDir::Hidden))
            whole += name.endsWith(QLatin1String(".partial")) ? 0 : 1;
        return whole;
    };
    const int before = copy_count();
    const std::string contents(8 << 20, 'k');
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t child = fork();
        if (child == 0) {
            qputenv("XDG_STATE_HOME", QFile::encodeName(state_home));
            _exit(save_file(file, contents) == 0 ? 0 : 1);
        }
        int status = 0;
        bool ended = false;
        while (!ended && copy_count() == before)
            ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        if (copy_count() > before)
            return true;
    }
    return false;
}

} // namespace vyr_test
