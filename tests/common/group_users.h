#pragma once
// Stands in for the system's user and group databases while it lives: every
// group has the users given, so a test shows the link rule a group private to
// the owner of its files (a user private group) or one shared with others.
#include "settings/link_rule.h"

#include <sys/types.h>
#include <utility>
#include <vector>

namespace vyr_test {

class ScopedGroupUsers
{
public:
    explicit ScopedGroupUsers(std::vector<uid_t> users)
    {
        set_group_users_lookup([users = std::move(users)](gid_t, std::vector<uid_t> &found) {
            found = users;
            return true;
        });
    }
    ~ScopedGroupUsers() { set_group_users_lookup(nullptr); }
    ScopedGroupUsers(const ScopedGroupUsers &) = delete;
    ScopedGroupUsers &operator=(const ScopedGroupUsers &) = delete;
};

// A user other than the test's own who shares its group.
constexpr uid_t kGroupMate = 1000;

} // namespace vyr_test
