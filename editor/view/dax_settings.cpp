/*
 * Holds the editor's one settings store, created on first use, and looks up program names in it, a
 * blank entry counting as unset.
 */
#include "editor/view/dax_settings.h"

#include "settings/qtb_config.h"

QtbConfig &dax_settings()
{
    static QtbConfig store;
    return store;
}

std::string configured_program(const char *key, const char *program)
{
    QtbConfigGroup *global = dax_settings().get_group("global");
    const QString configured = global ? global->read_string(key, program).trimmed() : QString();
    return configured.isEmpty() ? std::string(program) : configured.toLocal8Bit().toStdString();
}
