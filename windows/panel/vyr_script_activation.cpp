/*
 * Finds script actions by interface id and action name and posts them to their interface when a
 * panel event fires. An event calls a list's activated, which fires its entries in turn; each
 * looks its action up through find_action and hands it to post_output. No trigger pointer is kept
 * between calls, only the names and a flag telling whether the last resolve succeeded.
 */
#include "windows/panel/vyr_script_activation.h"

#include "core/script_trigger.h"
#include "core/vyr_signal_if.h"
#include "script/vyr_script_runtime.h"

VyrScriptActivationEntry::VyrScriptActivationEntry(const QString &interface_id, const QString &action_name,
                                                   uint32_t argument)
    : m_interface_id(interface_id), m_action_name(action_name), m_argument(argument)
{
    resolve();
}

ScriptTrigger *VyrScriptActivationEntry::find_action(const QString &interface_id, const QString &action_name,
                                                     VyrSignalIf **signal_if)
{
    VyrSignalIf *found_if = find_signal_if_by_id(interface_id.toLatin1().constData());
    // Written even when no action is found afterwards, so callers go by the returned trigger.
    if (signal_if)
        *signal_if = found_if;
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(found_if);
    return runtime ? runtime->find_script_action(action_name.toStdString()) : nullptr;
}

bool VyrScriptActivationEntry::resolve()
{
    m_resolved = find_action(m_interface_id, m_action_name) != nullptr;
    return m_resolved;
}

// Does nothing when the lookup fails. m_resolved is not consulted, so an entry that was unresolved
// at construction fires as soon as its action exists.
void VyrScriptActivationEntry::fire()
{
    VyrSignalIf *signal_if = nullptr;
    if (ScriptTrigger *action = find_action(m_interface_id, m_action_name, &signal_if))
        signal_if->post_output(action, m_argument);
}

VyrScriptActivationList::VyrScriptActivationList(const QString &name, const QString &title)
    : m_name(name), m_title(title)
{
}

VyrScriptActivationList::~VyrScriptActivationList() = default;

VyrScriptActivationEntry *VyrScriptActivationList::add_entry(std::unique_ptr<VyrScriptActivationEntry> entry)
{
    m_entries.push_back(std::move(entry));
    // The pointer stays valid when the vector grows, since only the owning pointers move;
    // clear_entries ends it.
    return m_entries.back().get();
}

void VyrScriptActivationList::clear_entries()
{
    m_entries.clear();
}

void VyrScriptActivationList::resolve()
{
    for (const auto &entry : m_entries)
        entry->resolve();
}

void VyrScriptActivationList::activated()
{
    for (const auto &entry : m_entries)
        entry->fire();
}

VyrScriptActivationGroup::VyrScriptActivationGroup() = default;
VyrScriptActivationGroup::~VyrScriptActivationGroup() = default;

VyrScriptActivationList *VyrScriptActivationGroup::add_list(std::unique_ptr<VyrScriptActivationList> list)
{
    m_lists.push_back(std::move(list));
    return m_lists.back().get();
}

VyrScriptActivationList *VyrScriptActivationGroup::find_list(const QString &name) const
{
    // add_list accepts a second list of the same name, but the search stops at the first one
    // added.
    for (const auto &list : m_lists)
        if (list->name() == name)
            return list.get();
    return nullptr;
}

void VyrScriptActivationGroup::resolve()
{
    for (const auto &list : m_lists)
        list->resolve();
}
