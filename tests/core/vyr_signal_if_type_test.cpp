/*
 * Checks two linked lists that work together: the registry of interface types and the list of
 * interfaces that exist. A type row carries a name, texts, a factory and three hooks; creation by
 * name looks up the row, runs its factory and announces the result through a notification object.
 * The small factories and hooks at the top give results that the tests can recognise. Both lists
 * are shared by the whole process, so the tests register their own types as local objects and walk
 * or search the lists through free functions.
 */
#include "settings/qtb_config.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_signal_list.h"
#include "signal_if_test_support.h"
#include "vyr_test_shell.h"

#include <gtest/gtest.h>

#include <cstring>

using vyr_test::TestInterface;
using vyr_test::VyrTestShell;

namespace {

// Factory with the signature a type row expects. A null group is allowed: the interface then keeps
// the state it was constructed with, which is how the tests get an inactive one.
std::unique_ptr<VyrSignalIf> create_test_interface(QtbConfigGroup *group, QObject *owner,
                                                    VyrSignalIfNotification *notification)
{
    auto created = std::make_unique<TestInterface>(owner, notification);
    if (group)
        created->read_config_common(group);
    return created;
}

// Shared by the whole process, so a test must set it to 0 before it expects a particular count.
int start_up_calls = 0;
int count_start_up()
{
    return ++start_up_calls;
}

std::unique_ptr<VyrSignalIf> create_nothing(QtbConfigGroup *, QObject *, VyrSignalIfNotification *)
{
    return nullptr;
}

// The three hooks differ only in their return value, so the result of a call tells which hook sits
// in which place.
int hook_1()
{
    return 1;
}
int hook_2()
{
    return 2;
}
int hook_3()
{
    return 3;
}

} // namespace

TEST(VyrSignalIfType, BuiltInRowsComeFirstInTheirOrder)
{
    // own_hooks: the start-up and exit hooks that the registry itself gives
    // the row (the CAN and LIN families' hooks come with their interfaces).
    const struct {
        const char *type_name;
        const char *display_name;
        const char *description;
        bool own_hooks;
    } rows[] = {
        {"Serial", "Serial Interface", "Serial k-line ECU-Interface", false},
        {"RawSerial", "Raw Serial Interface", "Raw Serial Interface", false},
        {"CAN", "CAN Interface", "CAN Interface to VINDRA CAN Hardware", false},
        {"CAN-RX", "CAN Interface (Receive only)", "CAN Interface (Receive only) to VINDRA CAN Hardware", false},
        {"LIN", "LIN Interface", "LIN Interface to VINDRA LINbox Cable", false},
        {"DLL", "DLL Interface", "DLL Interface", true},
        {"Udp", "UDP Interface", "UDP Interface", true},
        {"Usb", "USB Interface", "USB Interface", true},
        {"Diag", "Diagnostic Interface", "Diagnostic Interface", false},
        {"FlexRay", "FlexRay Interface", "FlexRay Interface to TZM FlexCard Cyclone II", true},
    };
    // Constructing a row registers it. It has to land behind the ten built-in rows, which the
    // check after the loop proves by comparing addresses.
    VyrSignalIfType late("TEST-LATE", nullptr, nullptr, nullptr);
    const VyrSignalIfType *type = get_first_signal_if_type();
    for (const auto &row : rows) {
        // Must be an ASSERT: the lines below dereference the pointer, and a list that is too short
        // would crash instead of failing.
        ASSERT_NE(type, nullptr) << row.type_name;
        EXPECT_EQ(type->type_name(), row.type_name);
        EXPECT_STREQ(type->display_name(), row.display_name);
        EXPECT_STREQ(type->description(), row.description);
        // A row without a hook also answers 0, so these calls hold for each row whether or not a
        // hook is present.
        EXPECT_EQ(call_start_up_hook(type), 0);
        EXPECT_EQ(call_exit_hook(type), 0);
        EXPECT_EQ(call_measurement_start_hook(type), 0);
        if (row.own_hooks) {
            EXPECT_NE(type->start_up_hook(), nullptr);
            EXPECT_NE(type->exit_hook(), nullptr);
        }
        EXPECT_TRUE(type->in_menu());
        EXPECT_TRUE(type->enabled());
        type = type->next();
    }
    ASSERT_EQ(type, &late);
    EXPECT_EQ(late.type_name(), "TEST-LATE");
    // Texts given as null stay null and do not become empty strings, so callers have to check
    // before using them.
    EXPECT_EQ(late.display_name(), nullptr);
    EXPECT_EQ(late.description(), nullptr);
    EXPECT_EQ(call_start_up_hook(nullptr), 0);
    EXPECT_EQ(call_exit_hook(nullptr), 0);
    EXPECT_EQ(call_measurement_start_hook(nullptr), 0);
    EXPECT_EQ(find_signal_if_type("can"), nullptr); // names compare case-sensitively
}

TEST(VyrSignalIfType, InterfacesAreCreatedByNameAndNumberedPerType)
{
    VyrSignalIfType type("TEST", "Test Interface", "Interface of the tests", create_test_interface);
    VyrTestShell shell;
    std::vector<QString> created;
    QObject::connect(&shell.notification, &VyrSignalIfNotification::interface_created,
                     [&](const QString &id) { created.push_back(id); });

    QtbConfig config;
    QtbConfigGroup *group = config.add_group("TEST");
    group->write_bool("active", true);
    // The group has active set to true and the factory reads it, so the first interface is active;
    // the second gets no group and is inactive.
    auto first = create_signal_if("TEST", group, &shell, &shell.notification);
    auto second = create_signal_if("TEST", nullptr, &shell, &shell.notification);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name(), "TEST 1");
    EXPECT_EQ(first->make_id(), "TEST1");
    EXPECT_TRUE(first->active());
    EXPECT_EQ(second->name(), "TEST 2");
    EXPECT_EQ(second->make_id(), "TEST2");
    EXPECT_FALSE(second->active());
    // The signal carries the id, which is type name and number without a space (TEST1), not the
    // display name (TEST 1).
    EXPECT_EQ(created, (std::vector<QString>{"TEST1", "TEST2"}));
    std::vector<QString> changed;
    QObject::connect(&shell.notification, &VyrSignalIfNotification::interface_configuration_changed,
                     [&](const QString &id) { changed.push_back(id); });
    // Renaming changes the name only. The id is still TEST2, both in the change signal and in the
    // lookup below.
    second->set_name("Renamed");
    EXPECT_EQ(second->name(), "Renamed");
    EXPECT_EQ(changed, (std::vector<QString>{"TEST2"}));

    EXPECT_EQ(find_signal_if_by_id("TEST2"), second.get());
    EXPECT_EQ(find_signal_if_by_name("TEST 1"), first.get());
    // With ~0u the instance number does not matter and the first match in list order is returned;
    // with 2 the number has to match.
    EXPECT_EQ(find_signal_if_by_type("TEST", ~0u), first.get());
    EXPECT_EQ(find_signal_if_by_type("TEST", 2), second.get());
    EXPECT_EQ(find_signal_if_by_name(nullptr), nullptr);
    EXPECT_EQ(find_signal_if_by_type(nullptr, ~0u), nullptr);
    EXPECT_EQ(find_signal_if_by_id(nullptr), nullptr);
    {
        // Instance numbers count per type: another type starts at 1 again.
        TestInterface other(&shell, nullptr, "OTHER");
        EXPECT_EQ(other.name(), "OTHER 1");
        // This interface was constructed directly, with no row named OTHER registered here, and is
        // still found: being listed does not depend on create_signal_if.
        EXPECT_EQ(find_signal_if_by_type("OTHER", ~0u), &other);
        EXPECT_EQ(find_signal_if_by_type("OTHER", 2), nullptr);
        // The id is built from the current type name, so it follows the change while the instance
        // number 1 stays.
        other.set_type_name("RENAMED");
        EXPECT_EQ(other.make_id(), "RENAMED1");
        other.set_type_name(nullptr);
        EXPECT_EQ(other.type_name(), "");
    }
    QtbConfig written;
    write_all_signal_if_configurations(written);
    EXPECT_NE(written.get_group("TEST"), nullptr);

    // Destroying an interface also takes it out of the list and releases its number. With 2 still
    // in use, the next one gets 1 but is placed behind the second: the list order is TEST2, TEST1.
    first.reset();
    auto third = create_signal_if("TEST", nullptr, &shell, nullptr);
    EXPECT_EQ(third->name(), "TEST 1"); // the freed instance number comes back
    EXPECT_EQ(get_first_signal_if(), second.get()); // the list keeps creation order
    EXPECT_EQ(second->next(), third.get());

    // The interface list dialog takes an interface out of the list before it deletes it.
    unlink_signal_if(second.get());
    EXPECT_EQ(find_signal_if_by_id("TEST2"), nullptr);
    EXPECT_EQ(get_first_signal_if(), third.get());
    unlink_signal_if(second.get()); // not listed: nothing happens
    // Linking appends at the end, so an interface that was taken out does not return to its old
    // position: the third now comes before the second.
    link_signal_if(second.get());
    EXPECT_EQ(third->next(), second.get());

    EXPECT_EQ(create_signal_if("NONE", nullptr, &shell, nullptr), nullptr);
    EXPECT_EQ(create_signal_if("CAN", nullptr, &shell, nullptr), nullptr); // no factory linked in
}

TEST(VyrSignalIfType, AttachedFactoryAndHooksServeABuiltInRow)
{
    VyrSignalIfType *diag = find_signal_if_type("Diag");
    ASSERT_NE(diag, nullptr);
    // Built-in rows outlive the test, so what is attached here stays until it is replaced.
    diag->attach(create_test_interface, count_start_up);
    VyrTestShell shell;
    auto created = create_signal_if("Diag", nullptr, &shell, nullptr);
    EXPECT_NE(created, nullptr);
    start_up_calls = 0;
    EXPECT_EQ(call_start_up_hook(diag), 1);
    // A null factory replaces the attached one, unlike a null hook, which leaves the old hook in
    // place. Afterwards Diag can no longer create an interface.
    diag->attach(nullptr);
    EXPECT_EQ(create_signal_if("Diag", nullptr, &shell, nullptr), nullptr);
}

TEST(VyrSignalIfType, EachTextAndHookKeepsItsPlace)
{
    VyrSignalIfType named("TEST-NAMED", "Named", nullptr, nullptr, hook_1, hook_2, hook_3);
    EXPECT_STREQ(named.display_name(), "Named");
    EXPECT_EQ(named.description(), nullptr);
    EXPECT_EQ(call_start_up_hook(&named), 1);
    EXPECT_EQ(call_exit_hook(&named), 2);
    EXPECT_EQ(call_measurement_start_hook(&named), 3);

    // Attached hooks replace the row's own one by one; null keeps it.
    VyrSignalIfType described("TEST-DESCRIBED", nullptr, "Described", nullptr);
    EXPECT_EQ(described.display_name(), nullptr);
    EXPECT_STREQ(described.description(), "Described");
    // Trace: the row starts with no hooks, so the results are 0, 2, 0 after this call. The next
    // attach adds hook_1 and hook_3 and passes null for exit, which keeps hook_2 and gives 1, 2,
    // 3.
    described.attach(nullptr, nullptr, hook_2);
    EXPECT_EQ(call_start_up_hook(&described), 0);
    EXPECT_EQ(call_exit_hook(&described), 2);
    EXPECT_EQ(call_measurement_start_hook(&described), 0);
    described.attach(nullptr, hook_1, nullptr, hook_3);
    EXPECT_EQ(call_start_up_hook(&described), 1);
    EXPECT_EQ(call_exit_hook(&described), 2);
    EXPECT_EQ(call_measurement_start_hook(&described), 3);
}

TEST(VyrSignalIfType, FactoryThatCreatesNothingAnnouncesNothing)
{
    // The row exists and has a factory, so the null result below comes from the factory itself and
    // not from a failed lookup.
    VyrSignalIfType type("TEST-NOTHING", nullptr, nullptr, create_nothing);
    VyrTestShell shell;
    int created = 0;
    QObject::connect(&shell.notification, &VyrSignalIfNotification::interface_created, [&] { ++created; });
    EXPECT_EQ(create_signal_if("TEST-NOTHING", nullptr, &shell, &shell.notification), nullptr);
    EXPECT_EQ(created, 0);
}
