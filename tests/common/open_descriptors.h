#pragma once
// The number of descriptors this process holds open, as /proc/self/fd lists
// them: a test compares it before and after the work it checks, which must
// leave no descriptor behind.
#include <dirent.h>

namespace vyr_test {

inline int open_descriptors()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

} // namespace vyr_test
