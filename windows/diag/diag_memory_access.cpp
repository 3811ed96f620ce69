/*
 * Forwards memory and upload requests to the VyrDiagIf passed with the call, so the adapter holds
 * no state of its own. Callers reach it through one installed pointer, null until an access is
 * set.
 */
#include "windows/diag/diag_memory_access.h"

#include "interfaces/diag/vyr_diag_if.h"

namespace {

DiagMemoryAccess *installed_access = nullptr;

class DiagIfMemoryAccess : public DiagMemoryAccess
{
public:
    MemoryImage *memory_image(VyrDiagIf *dif) override { return dif->memory_image(); }
    bool uploading(VyrDiagIf *dif) override { return dif->upload_flag(); }
    void set_uploading(VyrDiagIf *dif, bool on) override
    {
        if (on)
            dif->raise_upload_flag();
        else
            dif->clear_upload_flag();
    }
    void set_upload_mark(VyrDiagIf *, NamedMemoryPage *page, bool marked) override { page->set_upload_mark(marked); }
    int upload_progress(VyrDiagIf *, const NamedMemoryPage *page) override { return VyrDiagIf::upload_progress(*page); }
};

} // namespace

DiagMemoryAccess *diag_memory_access()
{
    return installed_access;
}

void set_diag_memory_access(DiagMemoryAccess *access)
{
    installed_access = access;
}

void install_diag_if_memory_access()
{
    // Static, so the installed pointer stays valid after this function returns; a repeated call
    // installs the same object.
    static DiagIfMemoryAccess access;
    set_diag_memory_access(&access);
}
