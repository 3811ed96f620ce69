#pragma once
// What the diagnostics interface's configure needs of its settings dialog:
// filled before it runs, read after it was accepted. The interface widgets
// install the factory.
#include "interfaces/diag/vyr_diag_if.h"

#include <QString>

#include <memory>
#include <vector>

class QWidget;

class VyrDiagSettingsDialog
{
public:
    virtual ~VyrDiagSettingsDialog() = default;

    virtual void set_active(bool active) = 0;
    virtual bool active() const = 0;
    // The carrier's identifier (VyrSignalIf::make_id).
    virtual void set_channel_name(const QString &id) = 0;
    virtual QString channel_name() const = 0;
    virtual void add_description_file(const QString &name) = 0;
    // File i of the list; empty past its end.
    virtual QString description_file(int i) const = 0;
    virtual void set_symbol_file(const QString &file) = 0;
    virtual QString symbol_file() const = 0;
    virtual void set_script_file(const QString &file) = 0;
    virtual QString script_file() const = 0;
    virtual void set_dll_file(const QString &file) = 0;
    virtual QString dll_file() const = 0;
    virtual void set_dbc_file(const QString &file) = 0;
    virtual QString dbc_file() const = 0;
    virtual void set_gen_script_file(const QString &file) = 0;
    virtual QString gen_script_file() const = 0;
    virtual void set_gen_suppl_file(const QString &file) = 0;
    virtual QString gen_suppl_file() const = 0;
    virtual void set_options(const QString &text) = 0;
    virtual QString options() const = 0;
    virtual void set_use_seed_key(bool on) = 0;
    virtual bool use_seed_key() const = 0;
    virtual void set_generate_output_files(bool on) = 0;
    virtual bool generate_output_files() const = 0;
    virtual void set_fail_action(int action) = 0;
    virtual int fail_action() const = 0;
    virtual void set_reconnect_time(int seconds) = 0;
    virtual int reconnect_time() const = 0;

    // An entry of the entity list as the dialog edits it: the ECU variable's
    // name, its polling rate (when it has one) and its raster name.
    struct EntityChoice
    {
        QString name;
        int rate = 1000;
        bool has_rate = false;
        QString raster;
    };

    // The interface, its working set (not owned) and its entity list.
    virtual void set_interface(VyrDiagIf *diag_if) = 0;
    virtual void set_working_set(DiagWorkingSet *working_set) = 0;
    virtual void set_reference_list(const std::vector<EntityChoice> &entities) = 0;
    virtual void reset_description_list_changed() = 0;

    // Modal; true when accepted.
    virtual bool run() = 0;

    // The working set the dialog read from its own file list, or null when
    // it read none or a file failed to read.
    virtual std::unique_ptr<DiagWorkingSet> take_working_set() = 0;
    // Whether the selection, a raster or a rate changed.
    virtual bool references_changed() const = 0;
    // The entity list as edited (a pending selection applied first).
    virtual std::vector<EntityChoice> reference_list() = 0;
};

using VyrDiagSettingsDialogFactory = std::unique_ptr<VyrDiagSettingsDialog> (*)(QWidget *parent);
void set_diag_settings_dialog_factory(VyrDiagSettingsDialogFactory factory);
