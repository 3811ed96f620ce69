/*
 * Moves the program's state between the one QtbConfig document and the live objects: window
 * settings, triggers, workspaces, signal interfaces and data windows. load_file removes the old
 * triggers and interfaces, reads a new document and has apply hand each part to its owner; save
 * empties the document and lets the same parts write themselves back. The document belongs to
 * vyr_app_state, so a reference from document() ends with the next replace_configuration. The view
 * is optional: without one, the groups of data windows are kept as records in the workspaces, and
 * save writes those instead.
 */
#include "app/shell/vyr_configuration.h"

#include "app/shell/vyr_app_state.h"
#include "app/shell/vyr_workspaces.h"
#include "settings/debug_trace.h"
#include "settings/qtb_config.h"
#include "settings/save_file.h"
#include "core/vyr_message_log.h"
#include "core/vyr_recent_list.h"
#include "core/vyr_signal_if.h"
#include "core/vyr_signal_if_notification.h"
#include "core/vyr_signal_if_type.h"
#include "core/vyr_trigger.h"
#include "core/vyr_trigger_cond.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <memory>

VyrConfiguration::VyrConfiguration(VyrWorkspaces &workspaces, VyrMessageLog &log, QObject *interface_owner,
                                   VyrSignalIfNotification *notification)
    : m_workspaces(workspaces), m_log(log), m_interface_owner(interface_owner), m_notification(notification),
      m_working_directory(QDir::current())
{}

QtbConfig &VyrConfiguration::document()
{
    if (!vyr_app_state().configuration)
        replace_configuration(new QtbConfig());
    return *vyr_app_state().configuration;
}

QString VyrConfiguration::file_name() const
{
    // Unlike document(), this query creates nothing: without a configuration the name is simply
    // empty.
    const QtbConfig *config = vyr_app_state().configuration;
    return config ? config->file_name() : QString();
}

void VyrConfiguration::set_file_name(const QString &name)
{
    document().set_file_name(name);
}

void VyrConfiguration::mark_changed()
{
    // Set before the signal, so that a directly connected slot already finds the flag up.
    m_modified = true;
    emit changed();
}

void VyrConfiguration::log_info(const QString &line)
{
    m_log.log_message(VyrMessageLog::info, line.toStdString());
}

void VyrConfiguration::log_warning(const QString &line)
{
    m_log.log_message(VyrMessageLog::warning, line.toStdString());
}

namespace {

// What the load line says after "Loading config file "<name>" ...": the
// sections the file held, or why there are none.
QString what_was_read(QtbConfig &config)
{
    const QFileInfo file(config.file_name());
    if (!file.exists())
        return VyrConfiguration::tr("can not find it - using built-in defaults.");
    if (!file.isFile() || !file.isReadable())
        return VyrConfiguration::tr("can not read it - using built-in defaults.");
    QStringList sections;
    // Only groups at the top level count; plain values are passed over. Groups "defaults" and
    // "CAN" give "read [defaults] [CAN].".
    for (const QtbConfigEntry &entry : config.entries())
        if (entry.value.type() == QtbConfigValue::Group)
            sections << QLatin1Char('[') + QString::fromLatin1(entry.name.c_str()) + QLatin1Char(']');
    if (sections.isEmpty())
        return VyrConfiguration::tr(" it holds no sections.");
    return VyrConfiguration::tr(" read %1.").arg(sections.join(QLatin1Char(' ')));
}

} // namespace

void VyrConfiguration::change_working_directory(const QDir &directory)
{
    // Taken before the member is overwritten: the interfaces need both the old and the new
    // directory to rebase their script paths.
    const QString previous = m_working_directory.absolutePath();
    m_working_directory = directory;
    if (!QDir::setCurrent(directory.absolutePath()))
        debug_trace("VyrConfiguration::change_working_directory: Error: chdir() failed (%d)", errno);
    for (VyrSignalIf *interface = get_first_signal_if(); interface; interface = interface->next())
        interface->rebase_script_file_path(previous, directory.absolutePath());
    emit location_changed();
}

// --- Save ----------------------------------------------------------------------------------

bool VyrConfiguration::save()
{
    QtbConfig &config = document();
    // The document is rebuilt from the live objects, so a group that none of the writers below
    // puts back, such as an unknown one kept since the load, is dropped here.
    config.clear();
    // A configuration that was never named (started without a file) has no
    // place in the recent list: the list would name the working directory.
    if (!config.file_name().isEmpty())
        config_lru().add(config.file_name().toLocal8Bit().constData());

    QtbConfigGroup *defaults = config.get_or_add_group("defaults");
    if (m_view)
        m_view->write_window_settings(*defaults, config);
    auto triggers = std::make_unique<QtbConfigGroup>();
    if (VyrTriggerList *list = VyrTriggerList::instance())
        list->write_config(triggers.get());
    if (VyrTriggerCondList *list = VyrTriggerCondList::instance())
        list->write_config(triggers.get());
    // The group is filled while it stands alone and then moved into [defaults]; "triggers" is
    // empty afterwards, so both lists must have written before this.
    defaults->append_entry(QtbConfigValue(std::move(triggers)), "triggers");
    m_workspaces.write(*defaults);

    write_all_signal_if_configurations(config);
    if (m_view)
        m_view->write_data_windows(config);
    else
        m_workspaces.write_data_window_records(config);

    // Only over the file that was read, or that the user said to overwrite:
    // another file under its name is a change on disk.
    if (config.write(true) < 0)
        return false;
    // Reached only after a successful write, so a failed save leaves the configuration marked as
    // modified.
    m_modified = false;
    return true;
}

QString VyrConfiguration::write_error() const
{
    const QtbConfig *config = vyr_app_state().configuration;
    return config ? config->write_error() : QString();
}

bool VyrConfiguration::save_loses_read_errors() const
{
    const QtbConfig *config = vyr_app_state().configuration;
    // Lines the reader skipped are still in the file on disk, and a save would replace them. Once
    // the file is gone there is nothing left to lose.
    return config && !config->warnings().empty() && QFileInfo::exists(config->file_name());
}

bool VyrConfiguration::file_changed_on_disk() const
{
    const QtbConfig *config = vyr_app_state().configuration;
    return config && config->file_changed_on_disk();
}

void VyrConfiguration::accept_file_on_disk()
{
    if (QtbConfig *config = vyr_app_state().configuration)
        config->accept_file_on_disk();
}

QString VyrConfiguration::link_put_since_read() const
{
    const QtbConfig *config = vyr_app_state().configuration;
    return config ? QFile::decodeName(config->link_put_since_read()) : QString();
}

// --- Load ----------------------------------------------------------------------------------

int VyrConfiguration::apply(QtbConfig *config)
{
    // Null returns before anything is touched. The other -1, for a missing [defaults] section, is
    // only remembered, and the load runs to its end.
    if (!config)
        return -1;
    int result = 0;
    log_info(tr("Loading config file") + QStringLiteral(" \"") + config->file_name() + QStringLiteral("\" ...") +
             what_was_read(*config) + QLatin1Char('\n'));
    for (const QString &copy : older_copies_of(config->file_name()))
        log_warning(tr("%1: a save of it did not end; its older contents are in %2").arg(config->file_name(), copy) +
                    QLatin1Char('\n'));
    // Each "file:line: what" the reader skipped, dropped or cut; a file that
    // is no configuration at all would give one for every line.
    constexpr size_t listed_warnings = 20;
    const std::vector<std::string> &warnings = config->warnings();
    for (size_t i = 0; i < warnings.size() && i < listed_warnings; ++i)
        log_warning(QString::fromLocal8Bit(warnings[i].c_str()) + QLatin1Char('\n'));
    // With 25 warnings the first 20 are listed and this line reports 5 more.
    if (warnings.size() > listed_warnings)
        log_warning(tr("%1: %2 more lines could not be read.")
                        .arg(config->file_name())
                        .arg(warnings.size() - listed_warnings) +
                    QLatin1Char('\n'));
    if (!config->get_group("defaults")) {
        // A file that is missing or unreadable has already been explained by the load line, so
        // this warning is left to files that could be read.
        if (QFileInfo(config->file_name()).isReadable())
            log_warning(tr("%1: no [defaults] section - the main window takes its built-in settings.")
                            .arg(config->file_name()) +
                        QLatin1Char('\n'));
        result = -1;
    }
    // Must follow the check above, which would otherwise find the group added here. From here on
    // "defaults" is never null, only possibly empty.
    QtbConfigGroup *defaults = config->get_or_add_group("defaults");
    // For /data/rig/a.vyr the working directory becomes /data/rig, before the parts below read
    // their settings.
    change_working_directory(QFileInfo(config->file_name()).absoluteDir());

    if (m_view)
        m_view->read_window_settings(*defaults, *config);
    // Triggers and conditions share this one group, as save wrote them.
    if (QtbConfigGroup *triggers = defaults->get_group("triggers")) {
        if (VyrTriggerList *list = VyrTriggerList::instance())
            list->read_config(triggers);
        if (VyrTriggerCondList *list = VyrTriggerCondList::instance())
            list->read_config(triggers);
    }
    m_workspaces.read(*defaults);

    // Every group that makes a window or an interface leaves the configuration;
    // the others ("defaults", the message window's, unknown ones) stay until the next save.
    // Without a window, the groups no interface takes are kept as the records of
    // the windows.
    m_workspaces.clear_data_window_records();
    // The loop has no step of its own: the end of the body advances, in a way that depends on
    // whether the group was removed.
    for (QtbConfigGroup *group = config->first_group(); group;) {
        const QString name = QString::fromLatin1(config->current_name());
        QtbConfigValue *value = config->current_value();
        // The view is asked first, and an interface is tried only for a group that the view did
        // not take.
        bool made = m_view && m_view->make_data_window(name, group);
        if (!made)
            if (std::unique_ptr<VyrSignalIf> created =
                    create_signal_if(name.toLatin1().constData(), group, m_interface_owner, m_notification)) {
                created.release(); // kept in the global interface list until it is deleted
                made = true;
            }
        // "defaults" is no window record: save writes it by itself, so keeping it here would store
        // it twice.
        const bool kept = !made && !m_view && name != QLatin1String("defaults");
        if (kept)
            m_workspaces.keep_data_window_record(config->current_name(), std::move(*value));
        if (made || kept) {
            // The removal ends the life of "value" and "group", so neither may be used after it.
            // The entry now at the cursor may be a group not yet seen, which is why
            // current_or_next_group is asked; next_group could step over it.
            config->remove_value(value);
            group = config->current_or_next_group();
        } else {
            group = config->next_group();
        }
    }
    // Cleared after all parts are made, since making them may have called mark_changed.
    m_modified = false;
    // Comes last, so the view is told when its windows and the interfaces already exist.
    if (m_view)
        m_view->configuration_loaded();
    return result;
}

int VyrConfiguration::load_file(const QString &name)
{
    delete_configured_triggers();
    delete_interfaces();
    // Entered before the read, so a name whose file turns out to be missing is listed too.
    config_lru().add(name.toLocal8Bit().constData());
    auto *config = new QtbConfig(name);
    // The program state owns the new document before it is read, so code that asks for document()
    // during the load gets this one and not the old.
    replace_configuration(config);
    config->read();
    return apply(config);
}

void VyrConfiguration::clear_to_new()
{
    // Only names the document, creating it where there is none; no file is written here.
    set_file_name(m_working_directory.absolutePath() + QStringLiteral("/default.vyr"));
    delete_interfaces();
    delete_configured_triggers();
    m_workspaces.clear_data_window_records();
}

// --- Interfaces and triggers -----------------------------------------------------------------------

void VyrConfiguration::create_default_interfaces()
{
    if (!find_signal_if_type("CAN"))
        return;
    // The null group means there are no stored settings to read, so init_new sets the interface up
    // instead.
    if (std::unique_ptr<VyrSignalIf> created = create_signal_if("CAN", nullptr, m_interface_owner, m_notification)) {
        created->init_new();
        created.release(); // kept in the global interface list until delete_interfaces
    }
}

void VyrConfiguration::delete_interfaces()
{
    // The first interface is asked for anew each round: the loop ends because a deleted interface
    // leaves the global list.
    while (VyrSignalIf *interface = get_first_signal_if()) {
        // Sent before the delete, because make_id needs the living object.
        if (m_notification)
            emit m_notification->interface_removed(QString::fromStdString(interface->make_id()));
        delete interface;
    }
}

void VyrConfiguration::delete_configured_triggers()
{
    if (VyrTriggerList *triggers = VyrTriggerList::instance())
        triggers->delete_configured();
    if (VyrTriggerCondList *conditions = VyrTriggerCondList::instance())
        conditions->clear();
}
