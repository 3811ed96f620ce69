// The settings dialog of the diagnostics interface as configure runs it:
// the interface's values go in, and after OK every value that differs comes
// back and marks the configuration changed.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "interfaces/diag/diag_entity.h"
#include "core/vyr_signal_if_notification.h"
#include "interfaces/diag/diag_settings_dialog.h"
#include "interfaces/packet_if_support.h"
#include "settings/debug_trace.h"

#include <QFileInfo>

#include <algorithm>

namespace {

VyrDiagSettingsDialogFactory s_diag_dialog_factory = nullptr;

using EntityChoice = VyrDiagSettingsDialog::EntityChoice;

// Order counts: the same entities in another sequence are a difference. Lists of unequal length
// differ too, as both ends are given to std::equal.
bool same_entities(const std::vector<EntityChoice> &a, const std::vector<EntityChoice> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const EntityChoice &x, const EntityChoice &y) {
        return x.name == y.name && x.rate == y.rate && x.has_rate == y.has_rate && x.raster == y.raster;
    });
}

// Copies the list into plain values in its own order, so the result can be compared after the
// dialog has run. An entity without a raster gets an empty name.
std::vector<EntityChoice> entity_choices(DescriptionList *entities)
{
    std::vector<EntityChoice> choices;
    DescriptionListIterator it(entities);
    for (DescriptionNode *entry = it.first(); entry; entry = it.next()) {
        const char *raster = diag_entity::raster_name(entry);
        choices.push_back({QString::fromLatin1(entry->name().c_str()), diag_entity::rate(entry),
                           diag_entity::has_rate(entry), raster ? QString::fromLatin1(raster) : QString()});
    }
    return choices;
}

std::unique_ptr<DescriptionList> entity_list_of(const std::vector<EntityChoice> &choices)
{
    auto list = std::make_unique<DescriptionList>();
    // A choice without a rate of its own is passed on as -1, whatever its rate field holds.
    for (const EntityChoice &choice : choices)
        list->append(diag_entity::make(choice.name, choice.has_rate ? choice.rate : -1, choice.raster));
    return list;
}

} // namespace

void set_diag_settings_dialog_factory(VyrDiagSettingsDialogFactory factory)
{
    s_diag_dialog_factory = factory;
}

// Answers true only when something was taken over that changed the configuration. Without a
// factory or a dialog, and after a cancel, it answers false. After OK the order matters: entities
// and files are put in place first, then the signals are bound to them, and the remaining settings
// follow.
bool VyrDiagIf::configure(QWidget *parent)
{
    std::unique_ptr<VyrDiagSettingsDialog> dialog = s_diag_dialog_factory ? s_diag_dialog_factory(parent) : nullptr;
    if (!dialog)
        return false;
    dialog->set_active(active());
    dialog->set_channel_name(m_channel_name);
    for (const DescriptionFile &file : m_description_files)
        dialog->add_description_file(file.name);
    dialog->set_symbol_file(m_symbol_file);
    dialog->set_script_file(script_file());
    dialog->set_dll_file(m_dll_file);
    dialog->set_dbc_file(m_dbc_file);
    dialog->set_gen_script_file(m_atab_file);
    dialog->set_gen_suppl_file(m_suppl_file);
    dialog->set_options(m_options);
    dialog->set_use_seed_key(m_use_seed_key);
    dialog->set_generate_output_files(m_generate_output_files);
    dialog->set_fail_action(fail_action());
    dialog->set_reconnect_time(reconnect_time());
    dialog->set_interface(this);
    dialog->set_working_set(m_working_set.get());
    // This copy is what the dialog starts from and also what its result is compared with below.
    const std::vector<EntityChoice> entities_before = entity_choices(m_entities.get());
    dialog->set_reference_list(entities_before);
    dialog->reset_description_list_changed();

    // The Variants page selects its layer in the interface's own working set.
    DescriptionLayer *layer_before = selected_layer();
    if (!dialog->run()) {
        // The selection was made directly in the working set, so a cancel has to put the former
        // layer back; the other values still sit in the dialog and are simply dropped.
        if (m_working_set && selected_layer() != layer_before)
            m_working_set->select(layer_before);
        return false;
    }

    bool changed = false;
    take_setting(changed, m_channel_name, dialog->channel_name());
    bool entities_changed = false;
    // The dialog's flag only says that the list was touched. An entity added and removed again
    // sets no change, because the contents are compared as well.
    if (dialog->references_changed()) {
        const std::vector<EntityChoice> entities = dialog->reference_list();
        if (!same_entities(entities, entities_before)) {
            set_entity_list(entity_list_of(entities));
            entities_changed = changed = true;
            debug_trace("EntityRefList changed");
        }
    }

    std::vector<QString> files;
    // The number of names collected so far is the next index to ask for, and the first empty name
    // ends the list. With two files the dialog is asked for 0, 1 and 2, and the empty answer to 2
    // stops the loop.
    for (QString name = dialog->description_file(0); !name.isEmpty();
         name = dialog->description_file(int(files.size())))
        files.push_back(name);
    // The order of the files counts as well: A, B against B, A is a difference and loads the list
    // anew.
    const bool files_differ =
        !std::equal(files.begin(), files.end(), m_description_files.begin(), m_description_files.end(),
                    [](const QString &name, const DescriptionFile &file) { return name == file.name; });
    // Ownership passes to this function. The set is used only when the file list differs;
    // otherwise it is released on return and the interface keeps the one it has.
    std::unique_ptr<DiagWorkingSet> own_working_set = dialog->take_working_set();
    if (files_differ) {
        debug_trace("Decription Files changed");
        m_description_files.clear();
        for (const QString &name : files)
            add_description_file(name);
        // When the dialog hands over a working set of its own, that set is adopted in place of
        // reading the files again. The modification times are then taken here, and the
        // descriptions are marked as loaded.
        if (own_working_set) {
            for (DescriptionFile &file : m_description_files)
                file.modified = QFileInfo(file.name).lastModified();
            m_working_set = std::move(own_working_set);
            m_descriptions_loaded = true;
        } else {
            read_description_files();
        }
        changed = true;
    }
    // New entities, files or variant: the signals bind anew and the shadow
    // pages follow the layer's segments.
    if (entities_changed || files_differ || selected_layer() != layer_before) {
        // This runs only after the new entity list and working set are in place, since the signals
        // bind to what is there at this moment. The old bindings go first, then the signals are
        // matched anew, and the shadow pages are built last.
        detach_signals();
        sync_signals();
        rebuild_shadow_pages();
    }
    // A different layer alone, with the same files and entities, is a change of the configuration
    // too.
    if (selected_layer() != layer_before)
        changed = true;

    if (dialog->symbol_file() != m_symbol_file) {
        m_symbol_file = dialog->symbol_file();
        // An emptied name is stored and counts as a change, but there is nothing to read.
        if (!m_symbol_file.isEmpty()) {
            message(QStringLiteral("Reading symbol file '%1' ...").arg(m_symbol_file).toStdString());
            read_symbol_file();
        }
        changed = true;
    }
    // The operator |= evaluates its right side even when changed is already true, so the script
    // file is taken over in every case; a short-circuit || would skip it.
    changed |= take_script_file(this, dialog->script_file());
    take_setting(changed, m_dll_file, dialog->dll_file());
    take_setting(changed, m_dbc_file, dialog->dbc_file());
    take_setting(changed, m_atab_file, dialog->gen_script_file());
    take_setting(changed, m_suppl_file, dialog->gen_suppl_file());
    if (dialog->options() != m_options) {
        set_options(dialog->options());
        changed = true;
    }
    if (dialog->active() != active()) {
        set_active(dialog->active());
        changed = true;
    }
    if (dialog->reconnect_time() != reconnect_time()) {
        set_reconnect_time(dialog->reconnect_time());
        changed = true;
    }
    if (dialog->fail_action() != fail_action()) {
        set_fail_action(dialog->fail_action());
        changed = true;
    }
    take_setting(changed, m_use_seed_key, dialog->use_seed_key());
    take_setting(changed, m_generate_output_files, dialog->generate_output_files());

    // Sent once, after all values are in place, so that a receiver asking the interface sees the
    // complete new state.
    if (changed && notification())
        emit notification()->interface_configuration_changed(QString::fromStdString(make_id()));
    return changed;
}
