#pragma once
// The 100 MB C++ file the editor's benchmarks load: the project's C++
// sources repeated, cut at a line end.
#include "tests/common/test_paths.h"

#include <QFile>
#include <QProcess>

#include <string>

namespace {

constexpr size_t kFileSize = 100u * 1000 * 1000;

// The project's C++ sources, repeated up to 100 MB.
inline const std::string &big_file()
{
    static const std::string bytes = [] {
        std::string sources;
        QProcess git;
        git.start("git", {"-C", vyr_test::source_dir(), "ls-files", "*.cpp", "*.h"});
        git.waitForFinished(60000);
        for (const QString &name :
             QString::fromLocal8Bit(git.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            QFile file(vyr_test::source_dir() + "/" + name);
            if (file.open(QIODevice::ReadOnly))
                sources += file.readAll().toStdString();
        }
        std::string all;
        if (sources.empty())
            return all;
        all.reserve(kFileSize + sources.size());
        while (all.size() < kFileSize)
            all += sources;
        all.resize(kFileSize);
        all.resize(all.rfind('\n') + 1);
        return all;
    }();
    return bytes;
}

} // namespace
