#pragma once
// A test's body run in a child process, as root or as the user "nobody":
// a mount, a change of user or a kill stays in that process.
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vyr_test {

constexpr uid_t kNobody = 65534; // also the group nogroup

// Runs body in a child process and answers what it answered; "child failed:
// ..." when it did not end normally, "exception: ..." when body threw (the
// child ends there rather than going on with the tests). A body answers
// "skip: ..." when it could not set up what it needs.
inline std::string in_child(const std::function<std::string()> &body)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception &error) {
            answer = std::string("exception: ") + error.what();
        }
        ssize_t written = write(pipe_ends[1], answer.data(), answer.size());
        _exit(written == ssize_t(answer.size()) ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, size_t(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: " + answer;
    return answer;
}

// Turns this process into the user "nobody" (group nogroup), whom folder
// modes bind, as they do not bind root.
// Makes the file `name` with `bytes`, owned by `owner`:`group` with `mode`
// (as that user would have made it): false when a step fails.
inline bool make_owned_file(const char *name, const std::string &bytes, mode_t mode, uid_t owner, gid_t group)
{
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    const bool made = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
        fchown(fd, owner, group) == 0 && fchmod(fd, mode) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

inline bool become_nobody()
{
    return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
        setresuid(kNobody, kNobody, kNobody) == 0;
}

// Limits this process's address space to what it maps now and `room` bytes
// more, so that allocations beyond that fail; false when the size of the
// process could not be read or the limit not set.
inline bool limit_memory_to_current_and(rlim_t room)
{
    long pages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlimit limit{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + room, RLIM_INFINITY};
    return pages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

// A size that no block the heap holds free can serve (all of them together
// are smaller): an allocation of it needs new memory, which a limit set by
// limit_memory_to_current_and refuses, whatever earlier tests freed.
inline size_t beyond_free_heap(size_t extra)
{
    return mallinfo2().fordblks + extra;
}

inline void lift_memory_limit()
{
    const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &room);
}

} // namespace vyr_test
