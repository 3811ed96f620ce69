#include "windows/diag/diag_memory_access.h"

namespace {
DiagMemoryAccess *installed_access = nullptr;
}

DiagMemoryAccess *diag_memory_access()
{
    return installed_access;
}

void set_diag_memory_access(DiagMemoryAccess *access)
{
    installed_access = access;
}
