// The shadow memory of the diagnostics interface (one page per memory
// segment of the selected layer), the upload of its marked pages from the
// ECU, and the memory functions of its scripts, which read and write ECU
// memory through the protocol master.
#include "core/description_kinds.h"
#include "core/description_list.h"
#include "interfaces/diag/vyr_diag_if.h"
#include "script/vyr_native_context.h"
#include "settings/debug_trace.h"

#include <algorithm>

namespace {

const char diag_prelude[] = "\n__pragma_internal;\n\n"
                            "int target_read_byte (int addr);\n"
                            "int target_read_word (int addr);\n"
                            "int target_read_long (int addr);\n"
                            "int target_write_byte (int addr, int val);\n"
                            "int target_write_word (int addr, int val);\n"
                            "int target_write_long (int addr, int val);\n"
                            "int diagReadMemory (int address, byte data [], int length);\n"
                            "int diagSendRequest (byte data [], int length);\n";

// Shadow pages above this size are not made: a segment size of a broken
// file must not take the program's memory.
constexpr uint32_t max_page_size = 256u << 20;

// Page kinds of the description model's memory types (0 undefined to 6 register).
constexpr int page_kinds[] = {0, 1, 2, 5, 4, 3, 8};

int page_kind(int32_t memory_type)
{
    return memory_type >= 0 && memory_type < int32_t(std::size(page_kinds)) ? page_kinds[memory_type] : 0;
}

VyrDiagIf *diag_of(Native &n)
{
    return dynamic_cast<VyrDiagIf *>(&n.signal_if());
}

// The value of `count` bytes: the first most significant on a big-endian
// target, least significant otherwise.
uint32_t target_value(const uint8_t *bytes, int count, bool big_endian)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= uint32_t(bytes[big_endian ? count - 1 - i : i]) << (8 * i);
    return value;
}

template <int count> int target_read(void *context, const char *name)
{
    return native(context, 1, name, [](Native &n) {
        VyrDiagIf *diag = diag_of(n);
        uint8_t bytes[count] = {};
        const bool read = diag && diag->upload_memory(uint32_t(n.call.int_arg(0)), count, bytes) == 0;
        n.call.set_int_result(read ? int32_t(target_value(bytes, count, diag->target_is_big_endian())) : 0);
        return 0;
    });
}

template <int count> int target_write(void *context, const char *name)
{
    return native(context, 2, name, [](Native &n) {
        if (VyrDiagIf *diag = diag_of(n)) {
            const uint32_t value = uint32_t(n.call.int_arg(1));
            const bool big_endian = diag->target_is_big_endian();
            uint8_t bytes[count];
            for (int i = 0; i < count; ++i)
                bytes[big_endian ? count - 1 - i : i] = uint8_t(value >> (8 * i));
            diag->download_memory(uint32_t(n.call.int_arg(0)), count, bytes);
        }
        n.call.set_int_result(0);
        return 0;
    });
}

int target_read_byte(void *context)
{
    return target_read<1>(context, "target_read_byte");
}
int target_read_word(void *context)
{
    return target_read<2>(context, "target_read_word");
}
int target_read_long(void *context)
{
    return target_read<4>(context, "target_read_long");
}
int target_write_byte(void *context)
{
    return target_write<1>(context, "target_write_byte");
}
int target_write_word(void *context)
{
    return target_write<2>(context, "target_write_word");
}
int target_write_long(void *context)
{
    return target_write<4>(context, "target_write_long");
}

int diag_read_memory(void *context)
{
    return native(context, 3, "diagReadMemory", [](Native &n) {
        VyrDiagIf *diag = diag_of(n);
        const uint32_t address = uint32_t(n.call.int_arg(0));
        const int32_t length = n.call.int_arg(2);
        // A length past the end of the array reads nothing: the upload would
        // write over the data behind it.
        uint8_t *data = diag && length >= 0 && length <= n.call.reach(1) ? n.call.array_arg(1, length) : nullptr;
        debug_trace("diagReadMemory (): address=%08x, len=%d, data=%p", address, length, static_cast<void *>(data));
        n.call.set_int_result(data && diag->upload_memory(address, uint32_t(length), data) == 0 ? 0 : -1);
        return 0;
    });
}

} // namespace

int VyrDiagIf::basic_definitions()
{
    VyrScriptRuntime *runtime = VyrScriptRuntime::of(this);
    if (!runtime)
        return 0;
    if (const int r = runtime->compile_prelude(diag_prelude)) {
        error_printf("VyrDiagIf:: r=%d", r);
        return 0;
    }
    const std::pair<const char *, int (*)(void *)> natives[] = {
        {"diagReadMemory", diag_read_memory},     {"target_write_byte", target_write_byte},
        {"target_write_word", target_write_word}, {"target_write_long", target_write_long},
        {"target_read_byte", target_read_byte},   {"target_read_word", target_read_word},
        {"target_read_long", target_read_long}};
    for (const auto &[name, function] : natives)
        runtime->machine()->bind_native_if_declared(*runtime->symbols(), name, function);
    return 0;
}

bool VyrDiagIf::target_is_big_endian() const
{
    if (const auto *xcp = dynamic_cast<const XcpMaster *>(m_master.get()))
        return xcp->byte_order() == XcpMaster::motorola;
    if (const auto *ccp = dynamic_cast<const CcpMaster *>(m_master.get()))
        return ccp->byte_order() == CcpMaster::motorola;
    const DescriptionProtocol *protocol = m_working_set ? m_working_set->protocol() : nullptr;
    return protocol && protocol->byte_order() == DiagWorkingSet::big_endian;
}

int VyrDiagIf::upload_memory(uint32_t address, uint32_t length, uint8_t *into)
{
    if (!m_master || m_master->is_busy())
        return CalProtocolHandler::busy;
    return m_master->upload(address, 0, length, into);
}

int VyrDiagIf::download_memory(uint32_t address, uint32_t length, const uint8_t *data)
{
    if (!m_master || m_master->is_busy())
        return CalProtocolHandler::busy;
    return m_master->download(address, 0, length, data);
}

int VyrDiagIf::rebuild_shadow_pages()
{
    message("Rebuild shadow memory pages");
    m_shadow.clear_pages();
    DescriptionLayer *layer = selected_layer();
    DescriptionListIterator segments(layer ? layer->data_list(DescriptionLayer::memory_segments_word) : nullptr);
    for (DescriptionNode *node = segments.first(); node; node = segments.next()) {
        auto *segment = static_cast<DescriptionMemorySegment *>(node);
        const auto *address = static_cast<const DescriptionValue *>(segment->address());
        const auto *size = static_cast<const DescriptionValue *>(segment->size());
        if (!address || !size)
            continue;
        const uint32_t length = uint32_t(size->to_int());
        if (size->to_int() <= 0 || length > max_page_size) {
            warning_printf("Memory segment '%s' of %d bytes gets no shadow page", segment->name().c_str(),
                           size->to_int());
            continue;
        }
        debug_trace("Add page: name='%s', address=0x%08x", segment->name().c_str(), uint32_t(address->to_int()));
        m_shadow
            .add_page(segment->name().c_str(), page_kind(segment->data_word(0)), uint32_t(address->to_int()), length)
            ->fill(0);
    }
    return 0;
}

// --- Upload of the marked shadow pages ---------------------------------------------------------

bool VyrDiagIf::raise_upload_flag()
{
    if (!thread_running())
        return false;
    if (m_upload_flag)
        return true;
    for (NamedMemoryPage *page = m_shadow.first_page(); page; page = page->next())
        if (page->upload_mark())
            page->set_uploaded(0);
    m_upload_flag = true;
    post_deferred_call(&m_upload_call);
    return true;
}

int VyrDiagIf::upload_progress(const MemoryPage &page)
{
    if (!page.upload_mark())
        return -1;
    return page.length() ? int(uint64_t(page.uploaded()) * 100 / page.length()) : 100;
}

// A failed upload ends with a line in the message window; the measurement
// goes on, and the page's progress shows how far the upload got.
void VyrDiagIf::end_upload(const NamedMemoryPage &page, int result)
{
    m_upload_flag = false;
    warning_printf("Upload of page '%s' stopped at %08xH: %s", page.name().c_str(), page.start() + page.uploaded(),
                   error_reason_text(result));
}

void VyrDiagIf::upload_next_piece()
{
    if (!m_upload_flag)
        return;
    NamedMemoryPage *page = m_shadow.first_page();
    while (page && !(page->upload_mark() && page->uploaded() < page->length()))
        page = page->next();
    if (!page) {
        m_upload_flag = false;
        return;
    }
    // Every transaction of the master runs on this thread: busy here means
    // it is stuck, not that it will soon be free.
    if (!m_master || m_master->is_busy()) {
        end_upload(*page, protocol_error);
        return;
    }
    const uint32_t done = page->uploaded();
    const uint32_t count = std::min(upload_piece, page->length() - done);
    const uint32_t address = page->start() + done;
    const int result = transfer_result(m_master->upload(address, page->extension(), count, m_io_buffer.data()));
    if (result == ok) {
        page->write(address, m_io_buffer.data(), count);
        page->advance_uploaded(done, done + count);
    } else if (result != ok_no_value_keep_polling) { // a forgiven time-out reads the piece again
        end_upload(*page, result);
        return;
    }
    post_deferred_call(&m_upload_call);
}
