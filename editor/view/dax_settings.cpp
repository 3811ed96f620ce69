#include "editor/view/dax_settings.h"

#include "settings/qtb_config.h"

QtbConfig &dax_settings()
{
    static QtbConfig store;
    return store;
}
