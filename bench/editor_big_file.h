#pragma once
// The 100 MB C++ file the editor's benchmarks load: the project's C++
// sources repeated, cut at a line end.
#include "tests/common/test_paths.h"

#include <QFile>

#include <string>

namespace {

constexpr size_t kFileSize = 100u * 1000 * 1000;

// The project's C++ sources, repeated up to 100 MB.
inline const std::string &big_file()
{
    static const std::string bytes = [] {
        std::string sources;
        for (const QString &path : vyr_test::source_files({"*.cpp", "*.h"})) {
            QFile file(path);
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
