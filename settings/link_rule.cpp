#include "settings/link_rule.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <mutex>
#include <pwd.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

namespace {

// As many links as the kernel follows in one name.
constexpr int kMostLinks = 40;

struct Walk
{
    int links = 0;
    QString *why;
};

int refuse(QString *why, const QByteArray &text)
{
    if (why)
        *why = QStringLiteral("Another user's symbolic link to \"%1\" leads to no file of that user's: not followed")
                   .arg(QFile::decodeName(text));
    return EPERM;
}

int refuse(Walk &walk, const QByteArray &text)
{
    return refuse(walk.why, text);
}

// The text of the link open (O_PATH, not followed) as `fd`; empty with
// errno set where it cannot be read.
QByteArray link_text(int fd)
{
    std::vector<char> text(PATH_MAX);
    const ssize_t length = ::readlinkat(fd, "", text.data(), text.size());
    if (length <= 0 || size_t(length) >= text.size()) {
        if (length >= 0)
            errno = ENAMETOOLONG;
        return QByteArray();
    }
    return QByteArray(text.data(), int(length));
}

// A link of the kernel's process files (/proc/self/fd/1) names no path but
// the open file itself ("pipe:[4711]"): only the kernel can follow it.
bool kernel_process_link(int fd)
{
    struct statfs facts
    {};
    return fstatfs(fd, &facts) == 0 && facts.f_type == PROC_SUPER_MAGIC;
}

int folder_of(int at, const QByteArray &path, Descriptor &folder, QByteArray &entry, Walk &walk);

// The lookup a test put in place of the system's databases, and the lock that
// also keeps the walk through the user database to one thread at a time (it
// keeps its place in the process).
GroupUsersLookup &group_lookup()
{
    static GroupUsersLookup lookup;
    return lookup;
}

std::mutex &group_lookup_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// A buffer large enough for the system's answers on users and groups.
std::vector<char> answer_buffer()
{
    const long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? size_t(size) : size_t(16384));
}

// The uid of the user named `name`; a name no user has gives (uid_t)-1,
// which is no owner's.
uid_t uid_of(const char *name)
{
    std::vector<char> buffer = answer_buffer();
    passwd user{};
    passwd *found = nullptr;
    while (getpwnam_r(name, &user, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? found->pw_uid : uid_t(-1);
}

bool system_group_users(gid_t group, std::vector<uid_t> &users)
{
    std::vector<char> buffer = answer_buffer();
    struct group entry
    {};
    struct group *found = nullptr;
    int error;
    while ((error = getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found)
        return false;
    for (char **member = found->gr_mem; member && *member; ++member)
        users.push_back(uid_of(*member));
    // The member list names no user whose first group it is.
    setpwent();
    passwd user{};
    passwd *next = nullptr;
    for (;;) {
        error = getpwent_r(&user, buffer.data(), buffer.size(), &next);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !next)
            break;
        if (next->pw_gid == group)
            users.push_back(next->pw_uid);
    }
    endpwent();
    // A walk cut short by an error may have missed a user.
    return error == 0 || error == ENOENT;
}

bool group_users(gid_t group, std::vector<uid_t> &users)
{
    const std::lock_guard<std::mutex> hold(group_lookup_mutex());
    if (group_lookup())
        return group_lookup()(group, users);
    return system_group_users(group, users);
}

// What `entry` in the folder open as `at` names (O_PATH), its links followed
// under the rule: 0 or the errno.
int follow_all(int at, const QByteArray &entry, Descriptor &found, Walk &walk)
{
    Descriptor name(::openat(at, entry.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat facts
    {};
    if (!name.valid() || fstat(name.fd(), &facts) != 0)
        return errno;
    if (!S_ISLNK(facts.st_mode)) {
        found = std::move(name);
        return 0;
    }
    if (++walk.links > kMostLinks)
        return ELOOP;
    Descriptor target;
    QByteArray text;
    if (kernel_process_link(name.fd())) {
        target.reset(::openat(at, entry.constData(), O_PATH | O_CLOEXEC));
        if (!target.valid())
            return errno;
    } else {
        text = link_text(name.fd());
        if (text.isEmpty())
            return errno;
        Descriptor place;
        QByteArray last;
        if (const int error = folder_of(at, text, place, last, walk))
            return error;
        if (const int error = follow_all(place.fd(), last, target, walk))
            return error;
    }
    struct stat target_facts
    {};
    if (fstat(target.fd(), &target_facts) != 0)
        return errno;
    if (!link_may_lead_to(facts, &target_facts))
        return refuse(walk, text);
    found = std::move(target);
    return 0;
}

int folder_of(int at, const QByteArray &path, Descriptor &folder, QByteArray &entry, Walk &walk)
{
    Descriptor here(path.startsWith('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                         : ::openat(at, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!here.valid())
        return errno;
    QList<QByteArray> parts = path.split('/');
    parts.removeAll(QByteArray());
    entry = parts.isEmpty() ? QByteArray(".") : parts.takeLast();
    for (const QByteArray &part : parts) {
        if (part == ".")
            continue;
        Descriptor next;
        if (const int error = follow_all(here.fd(), part, next, walk))
            return error;
        struct stat facts
        {};
        if (fstat(next.fd(), &facts) != 0)
            return errno;
        if (!S_ISDIR(facts.st_mode))
            return ENOTDIR;
        here = std::move(next);
    }
    folder = std::move(here);
    return 0;
}

} // namespace

bool only_user_may_write(const struct stat &facts, bool root_too)
{
    if (facts.st_uid != geteuid() && !(root_too && facts.st_uid == 0))
        return false;
    if (facts.st_mode & S_IWOTH)
        return false;
    return (facts.st_mode & S_IWGRP) == 0 || group_private_to(facts.st_gid, facts.st_uid);
}

bool group_private_to(gid_t group, uid_t owner)
{
    std::vector<uid_t> users;
    if (!group_users(group, users))
        return false;
    return std::all_of(users.begin(), users.end(), [owner](uid_t user) { return user == owner; });
}

void set_group_users_lookup(GroupUsersLookup lookup)
{
    const std::lock_guard<std::mutex> hold(group_lookup_mutex());
    group_lookup() = std::move(lookup);
}

bool link_may_lead_to(const struct stat &link, const struct stat *target)
{
    if (link.st_uid == geteuid() || link.st_uid == 0)
        return true;
    return target && target->st_uid == link.st_uid && (S_ISREG(target->st_mode) || S_ISDIR(target->st_mode));
}

int open_folder_of(int at, const QByteArray &path, Descriptor &folder, QByteArray &entry, QString *why)
{
    Walk walk{0, why};
    return folder_of(at, path, folder, entry, walk);
}

int LinkChain::judge(const struct stat *target, QString *why) const
{
    for (const auto &[link, text] : m_links) {
        if (!link_may_lead_to(link, target))
            return refuse(why, text);
    }
    return 0;
}

int follow_link(int folder, const QByteArray &entry, Descriptor &to_folder, QByteArray &to_entry, QString *why,
                LinkChain *chain)
{
    Walk walk{0, why};
    Descriptor place(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    QByteArray name = entry;
    // The links of the chain, each judged by the file the chain ends in.
    LinkChain links;
    for (;;) {
        if (!place.valid())
            return errno;
        const Descriptor look(::openat(place.fd(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat facts
        {};
        const bool found = look.valid() && fstat(look.fd(), &facts) == 0;
        if (!found && errno != ENOENT)
            return errno;
        if (!found || !S_ISLNK(facts.st_mode)) {
            if (const int error = links.judge(found ? &facts : nullptr, why))
                return error;
            to_folder = std::move(place);
            to_entry = name;
            if (chain)
                *chain = std::move(links);
            return 0;
        }
        if (++walk.links > kMostLinks)
            return ELOOP;
        const QByteArray text = link_text(look.fd());
        if (text.isEmpty())
            return kernel_process_link(look.fd()) ? EINVAL : errno;
        links.add(facts, text);
        Descriptor next;
        if (const int error = folder_of(place.fd(), text, next, name, walk))
            return error;
        place = std::move(next);
    }
}

QString path_of_descriptor(int fd)
{
    std::vector<char> path(PATH_MAX);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(self.constData(), path.data(), path.size());
    return length > 0 && size_t(length) < path.size() ? QFile::decodeName(QByteArray(path.data(), int(length)))
                                                      : QString();
}
