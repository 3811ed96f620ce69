#pragma once
// The one rule by which every file the program writes is reached through
// symbolic links, held in every folder (not only in sticky ones, as the
// kernel's protected_symlinks does): a link that the user or root made is
// followed; a link of another user's only to a regular file or a folder of
// that same user. So another user cannot lead a write into a file of the
// user's own, nor make it open a device, a named pipe or a socket.
//
// Names are walked one part at a time, each held by descriptor: a name
// swapped on the way is looked at as it is then, never through a path that
// was checked before.
#include "settings/file_descriptor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Whether no other user than the user (and root, where `root_too`) may
// change the file or folder of the facts `facts`: the user (or root) owns it,
// others may not write it, and its group may not either unless that group is
// its owner's alone (group_private_to): under a umask of 002, as with a user
// private group, the user's own files are group-writable.
bool only_user_may_write(const struct stat &facts, bool root_too);

// Whether the group `group` has no user but `owner`: the system knows it, no
// other user is named among its members, and no other user has it as first
// group.
bool group_private_to(gid_t group, uid_t owner);

// The users of a group: its members (a name that names no user counts as a
// user of its own, never as the owner) and the users whose first group it is.
// False where the system does not know the group.
using GroupUsersLookup = std::function<bool(gid_t group, std::vector<uid_t> &users)>;

// Makes group_private_to() ask `lookup` in place of the system's user and
// group databases (for tests); an empty lookup returns to them.
void set_group_users_lookup(GroupUsersLookup lookup);

// Whether a link of the facts `link` may lead to the file of the facts
// `target` (no file: nullptr).
bool link_may_lead_to(const struct stat &link, const struct stat *target);

// Opens (O_PATH) the folder that holds the last part of `path`, a relative
// path walked from the folder open as `at` (AT_FDCWD: the current one), every
// link on the way followed under the rule; `entry` receives the last part
// ("." for a path of folders alone). 0, or the errno of the step that
// failed, with a link the rule does not follow EPERM and its words in `why`.
int open_folder_of(int at, const QByteArray &path, Descriptor &folder, QByteArray &entry, QString *why);

// The links a name was followed through to its last name, each with its
// facts and its text (for messages).
class LinkChain
{
public:
    void add(const struct stat &link, const QByteArray &text) { m_links.emplace_back(link, text); }
    // 0 where every link of the chain may lead to the file of the facts
    // `target` (no file: nullptr); else EPERM, with its words in `why`.
    int judge(const struct stat *target, QString *why) const;

private:
    std::vector<std::pair<struct stat, QByteArray>> m_links;
};

// Follows the link `entry` in the folder open as `folder`, and the links it
// leads to, under the rule, to the last name that is no link: the folder
// that holds it (O_PATH) in `to_folder`, its name in `to_entry`. A link to
// no file is followed where its maker may be trusted with a new one. 0, or
// the errno as above. The chain is judged by the file found under the last
// name when it was looked at; a caller that then opens that name gets its
// links in `chain`, to judge them by the file it opened (another may have
// been put under the name meanwhile).
int follow_link(int folder, const QByteArray &entry, Descriptor &to_folder, QByteArray &to_entry, QString *why,
                LinkChain *chain = nullptr);

// The path of the file or folder open as `fd`, as the kernel names it, for
// messages.
QString path_of_descriptor(int fd);
