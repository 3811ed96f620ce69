#pragma once
// The switches and the entity list of a stored diagnostics configuration
// with every setting given, for tests that read one back.
#include "core/vyr_signal_if.h"
#include "settings/qtb_config.h"

namespace diag_test {

// Seed and key and output files on, a reconnect after 7 s that is logged,
// and two entities: "engine_speed" at 250 ms in raster "fast", and "idle".
inline void write_switches_and_entities(QtbConfigGroup &group)
{
    group.write_bool("use_seed_key", true);
    group.write_bool("generate_output_files", true);
    group.write_int("reconnect_time", 7);
    group.write_int("fail_action", VyrSignalIf::log_and_reconnect);
    QtbConfigGroup *entities = group.add_group("entity_ref_list");
    QtbConfigGroup *timed = entities->add_group("entity");
    timed->write_string("name", QStringLiteral("engine_speed"));
    timed->write_int("rate", 250);
    timed->write_string("raster", QStringLiteral("fast"));
    entities->add_group("entity")->write_string("name", QStringLiteral("idle"));
}

} // namespace diag_test
