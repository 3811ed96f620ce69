#pragma once
// What the diagnostics window needs of a diagnostics interface's ECU memory:
// the shadow image that polling and uploads fill, and the upload of marked
// pages that the interface runs on its realtime thread. The program installs
// the interface's own access at its start; without one the window has no
// memory to show and offers no upload.
class MemoryImage;
class NamedMemoryPage;
class VyrDiagIf;

class DiagMemoryAccess
{
public:
    virtual ~DiagMemoryAccess() = default;
    // The interface's image of the ECU memory, or null.
    virtual MemoryImage *memory_image(VyrDiagIf *dif) = 0;
    // The upload flag: set, the interface uploads the marked pages and
    // clears the flag when done. Setting it may be refused (no measurement
    // runs): the flag then stays clear.
    virtual bool uploading(VyrDiagIf *dif) = 0;
    virtual void set_uploading(VyrDiagIf *dif, bool on) = 0;
    virtual void set_upload_mark(VyrDiagIf *dif, NamedMemoryPage *page, bool marked) = 0;
    // How much of the page the running or last upload read, in percent; -1
    // for a page not marked for upload.
    virtual int upload_progress(VyrDiagIf *dif, const NamedMemoryPage *page) = 0;
};

// The installed access, or null; the caller keeps ownership.
DiagMemoryAccess *diag_memory_access();
void set_diag_memory_access(DiagMemoryAccess *access);
// Installs the program's access: each interface's own shadow memory, whose
// pages carry the upload marks, and the upload on its realtime thread.
void install_diag_if_memory_access();
