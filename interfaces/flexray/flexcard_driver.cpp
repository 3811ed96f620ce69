/*
 * Binds a driver object to a dynamically loaded FlexCard library and turns its C interface into
 * result codes and FrFrame records. Construction loads the library and fills a table of entry
 * points; a failed load leaves that table empty, and the card operations then answer not_loaded
 * before touching it. After open comes configure_from_chi, which also learns which message buffer
 * sends which slot id, and transmit depends on that. monitoring_start clears the time state;
 * receive then walks packet lists allocated by the library, carrying the time of stamp packets
 * over to the frames behind them. report_failure keeps a failing call's code and tells the owner.
 */
#include "interfaces/flexray/flexcard_driver.h"

#include "core/path_util.h"
#include "core/vyr_signal_if.h"
#include "settings/debug_trace.h"

#include <QDir>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// The path sits in a function-local static, built on first use, so a caller that runs during
// static initialisation finds it ready. Every driver in the process shares it.
QString &configured_library_path()
{
    static QString path;
    return path;
}

// A parameter with its type (i int, d double, b bool) and default.
struct ParameterDefault
{
    const char *name;
    char type;
    // Carries the int and bool defaults too: parameter_list converts it to int32_t or tests it
    // against 0, so 31 becomes the int 31 and 1 becomes true.
    double value;
};

// The timing values depend on one another: 89 static slots of 34 plus 267 minislots of 7 make 3026
// + 1869 = 4895 macroticks, and N_I_T adds 105 to reach the 5000 of MACRO_PER_CYCLE. The node's
// 200000 microticks of 0.025 give the same 5000 as CYCLE. Changing one value alone breaks these
// sums.
const ParameterDefault cluster_defaults[] = {
    {"COLD_START_ATTEMPTS", 'i', 31},
    {"ACTION_POINT_OFFSET", 'i', 3},
    {"DYNAMIC_SLOT_IDLE_PHASE", 'i', 1},
    {"MINISLOT", 'i', 7},
    {"MINISLOT_ACTION_POINT_OFFSET", 'i', 3},
    {"N_I_T", 'i', 105},
    {"SAMPLE_CLOCK_PERIOD", 'd', 0.025},
    {"STATIC_SLOT", 'i', 34},
    {"SYMBOL_WINDOW", 'i', 0},
    {"T_S_S_TRANSMITTER", 'i', 15},
    {"WAKE_UP_SYMBOL_RX_IDLE", 'i', 59},
    {"WAKE_UP_SYMBOL_RX_LOW", 'i', 44},
    {"WAKE_UP_SYMBOL_RX_WINDOW", 'i', 301},
    {"WAKE_UP_SYMBOL_TX_IDLE", 'i', 180},
    {"WAKE_UP_SYMBOL_TX_LOW", 'i', 60},
    {"LISTEN_NOISE", 'i', 2},
    {"MACRO_PER_CYCLE", 'i', 5000},
    {"MACROTICK", 'd', 1.0},
    {"MAX_INITIALIZATION_ERROR", 'd', 3.024},
    {"MAX_WITHOUT_CLOCK_CORRECTION_FATAL", 'i', 1},
    {"MAX_WITHOUT_CLOCK_CORRECTION_PASSIVE", 'i', 1},
    {"NETWORK_MANAGEMENT_VECTOR_LENGTH", 'i', 0},
    {"NUMBER_OF_MINISLOTS", 'i', 267},
    {"NUMBER_OF_STATIC_SLOTS", 'i', 89},
    {"OFFSET_CORRECTION_START", 'i', 4956},
    {"PAYLOAD_LENGTH_STATIC", 'i', 8},
    {"SYNC_NODE_MAX", 'i', 9},
    {"MACRO_INITIAL_OFFSET", 'i', 5},
    {"CAS_RX_LOW_MAX", 'i', 91},
    {"CAS_RX_LOW_MIN", 'i', 29},
    {"BIT", 'd', 0.1},
    {"CYCLE", 'i', 5000},
    {"CLUSTER_DRIFT_DAMPING", 'i', 2},
};

// STATUP_SYNC is the stored name of the configuration key.
const ParameterDefault node_defaults[] = {
    {"STATUP_SYNC", 'i', -1},
    {"MAX_DYNAMIC_PAYLOAD_LENGTH", 'i', 16},
    {"DECODING_CORRECTION", 'i', 4},
    {"LISTEN_TIMEOUT", 'i', 400162},
    {"MAX_DRIFT", 'i', 81},
    {"EXTERN_OFFSET_CORRECTION", 'i', 0},
    {"EXTERN_RATE_CORRECTION", 'i', 0},
    {"LATEST_TX", 'i', 247},
    {"MICRO_PER_CYCLE", 'i', 200000},
    {"OFFSET_CORRECTION_OUT", 'i', 149},
    {"RATE_CORRECTION_OUT", 'i', 81},
    {"SAMPLES_PER_MICROTICK", 'i', 2},
    {"DELAY_COMPENSATION_A", 'i', 1},
    {"DELAY_COMPENSATION_B", 'i', 1},
    {"WAKE_UP_PATTERN", 'i', 63},
    {"ALLOW_HALT_DUE_TO_CLOCK", 'b', 1},
    {"ALLOW_PASSIVE_TO_ACTIVE", 'i', 0},
    {"ACCEPTED_STARTUP_RANGE", 'i', 242},
    {"MACRO_INITIAL_OFFSET_A", 'i', 3},
    {"MACRO_INITIAL_OFFSET_B", 'i', 3},
    {"MICRO_INITIAL_OFFSET_A", 'i', 6},
    {"MICRO_INITIAL_OFFSET_B", 'i', 6},
    {"SINGLE_SLOT_ENABLED", 'b', 0},
    {"MICROTICK", 'd', 0.025},
};

// N is deduced from the table, so a new row needs no count to be kept in step.
template <size_t N> std::unique_ptr<VyrPropertyList> parameter_list(const ParameterDefault (&defaults)[N])
{
    auto list = std::make_unique<VyrPropertyList>();
    for (const ParameterDefault &entry : defaults) {
        // A type letter other than 'd' and 'b' makes an int, which would drop the fraction of a
        // value such as 0.025.
        if (entry.type == 'd')
            list->append(VyrProperty::VyrProperty_double(entry.name, entry.value));
        else if (entry.type == 'b')
            list->append(VyrProperty::VyrProperty_bool(entry.name, entry.value != 0));
        else
            list->append(VyrProperty::VyrProperty_int(entry.name, int32_t(entry.value)));
    }
    return list;
}

} // namespace

// Each driver builds its own two lists from the tables, so an edit through one driver does not
// show in another.
FrCardDriver::FrCardDriver(VyrSignalIf *owner)
    : m_owner(owner), m_cluster_parameters(parameter_list(cluster_defaults)),
      m_node_parameters(parameter_list(node_defaults))
{}

FrCardDriver::~FrCardDriver() = default;

FlexCardDriver::FlexCardDriver(VyrSignalIf *owner) : FrCardDriver(owner)
{
    // The array has no initialiser of its own, and transmit takes an entry of 0 or more for a
    // usable buffer, so it must hold -1 before anything reads it.
    clear_tx_buffers();
    // Runs inside the constructor, so a non-null owner must already be able to take an error()
    // call at this point.
    load_library();
}

FlexCardDriver::~FlexCardDriver()
{
    // The packet list belongs to the library and goes back while fcFreeMemory can still be called.
    // Without a library no list was ever received, so nothing is called then.
    free_packets();
    if (m_card)
        close();
    // Must come last, as closing the card still calls through m_fc into the library's code.
    release_library();
}

void FlexCardDriver::set_library_path(const QString &path)
{
    // Read only when a driver loads its library, so drivers that already exist keep the one they
    // have.
    configured_library_path() = path;
}

QString FlexCardDriver::library_path()
{
    if (!configured_library_path().isEmpty())
        return configured_library_path();
    return QDir::fromNativeSeparators(application_dir_path()) + QStringLiteral("/libfcBase.so");
}

fcTestInjectPackets_t FlexCardDriver::inject_packets() const
{
    // Looked up on each call and kept out of EntryPoints, so a library without this symbol still
    // loads; the answer is then null as well.
    return m_library ? reinterpret_cast<fcTestInjectPackets_t>(dlsym(m_library, "fcTestInjectPackets")) : nullptr;
}

void FlexCardDriver::load_library()
{
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols from serving other libraries loaded later.
    m_library = dlopen(library_path().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        debug_trace("FlexRay: Unable to load DLL 'fcBase.dll'");
        if (m_owner)
            m_owner->error("Unable to load DLL 'fcBase.dll'");
        return;
    }
    bool complete = true;
    // Stores the symbol in the given entry, with the cast type taken from the entry itself. A
    // missing required symbol turns complete false for good, while a missing optional one just
    // leaves its entry null, so code that calls an optional entry must test it first.
    const auto resolve = [&](auto &entry, const char *name, bool required) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(m_library, name));
        complete = complete && (entry || !required);
    };
    resolve(m_fc.fcGetErrorType, "fcGetErrorType", true);
    resolve(m_fc.fcGetErrorCode, "fcGetErrorCode", true);
    resolve(m_fc.fcGetErrorText, "fcGetErrorText", true);
    resolve(m_fc.fcFreeMemory, "fcFreeMemory", true);
    resolve(m_fc.fcbGetEnumFlexCards, "fcbGetEnumFlexCards", true);
    resolve(m_fc.fcbOpen, "fcbOpen", true);
    resolve(m_fc.fcbClose, "fcbClose", true);
    resolve(m_fc.fcbMonitoringStart, "fcbMonitoringStart", true);
    resolve(m_fc.fcbMonitoringStop, "fcbMonitoringStop", true);
    resolve(m_fc.fcbGetCcState, "fcbGetCcState", false);
    resolve(m_fc.fcbSetCcRegister, "fcbSetCcRegister", false);
    resolve(m_fc.fcbGetCcRegister, "fcbGetCcRegister", false);
    resolve(m_fc.fcbConfigureMessageBuffer, "fcbConfigureMessageBuffer", false);
    resolve(m_fc.fcbReconfigureMessageBuffer, "fcbReconfigureMessageBuffer", false);
    resolve(m_fc.fcbGetCcMessageBuffer, "fcbGetCcMessageBuffer", false);
    resolve(m_fc.fcbResetCcMessageBuffer, "fcbResetCcMessageBuffer", false);
    resolve(m_fc.fcbCanDbCcConfiguration, "fcbCanDbCcConfiguration", false);
    resolve(m_fc.fcbChiCcConfiguration, "fcbChiCcConfiguration", true);
    resolve(m_fc.fcbTrigger, "fcbTrigger", false);
    resolve(m_fc.fcbFilter, "fcbFilter", false);
    resolve(m_fc.fcbSetEventHandle, "fcbSetEventHandle", true);
    resolve(m_fc.fcbSetTimer, "fcbSetTimer", false);
    resolve(m_fc.fcbNotificationPacket, "fcbNotificationPacket", false);
    resolve(m_fc.fcbReceive, "fcbReceive", true);
    resolve(m_fc.fcbTransmit, "fcbTransmit", true);
    resolve(m_fc.fcbTransmitSymbol, "fcbTransmitSymbol", false);
    if (!complete) {
        if (m_owner)
            m_owner->error("Unable to resolve required function pointers");
        // A partly resolved library is dropped whole, so a non-null m_library means that every
        // required entry can be called without a test.
        release_library();
    }
}

void FlexCardDriver::release_library()
{
    if (m_library)
        dlclose(m_library);
    m_library = nullptr;
    // Clears the pointers together with the handle, since they would otherwise lead into unmapped
    // code.
    m_fc = EntryPoints{};
}

// Needs a loaded library, because it asks fcGetErrorText for the wording. The code is kept even
// without an owner; the caller gets library_error and finds the detail in last_result().
int FlexCardDriver::report_failure(fcError code)
{
    m_last_result = code;
    if (m_owner) {
        // Stays null when the library supplies no text, and the message then carries the number
        // alone.
        const char *text = nullptr;
        m_fc.fcGetErrorText(code, &text);
        if (text)
            m_owner->error(QStringLiteral("FlexCard error (%1), '%2'.").arg(code).arg(text).toStdString());
        else
            m_owner->error(QStringLiteral("FlexCard error (%1).").arg(code).toStdString());
    }
    return library_error;
}

int FlexCardDriver::enumerate(QStringList &names)
{
    if (!m_library)
        return not_loaded;
    fcFlexCardInfo *list = nullptr;
    if (const fcError r = m_fc.fcbGetEnumFlexCards(&list))
        return report_failure(r);
    // Entries with id 0 are passed over, as in open. The name format must match the one open
    // compares with, or a listed name would not be found again.
    for (const fcFlexCardInfo *entry = list; entry; entry = entry->next)
        if (entry->id != 0)
            names.append(QStringLiteral("FlexCard #%1").arg(entry->card_number));
    // The names are copied by now, so the list can go back to the library that allocated it.
    m_fc.fcFreeMemory(fcMemoryEnumeration, list);
    return ok;
}

int FlexCardDriver::open(const QString &name)
{
    if (!m_library)
        return not_loaded;
    fcFlexCardInfo *list = nullptr;
    if (const fcError r = m_fc.fcbGetEnumFlexCards(&list))
        return report_failure(r);
    uint32_t id = 0;
    for (const fcFlexCardInfo *entry = list; entry; entry = entry->next) {
        if (entry->id == 0)
            continue;
        // Remembers the first usable card as the fallback. With cards 1 and 3 listed, "FlexCard
        // #3" selects the second, while an unknown or empty name selects card 1.
        if (id == 0)
            id = entry->id;
        if (QStringLiteral("FlexCard #%1").arg(entry->card_number) == name) {
            id = entry->id;
            break;
        }
    }
    m_fc.fcFreeMemory(fcMemoryEnumeration, list);
    if (const fcError r = m_fc.fcbOpen(&m_card, id)) {
        // A nonzero m_card means an open card to every other method, so whatever the failed call
        // left there is wiped.
        m_card = 0;
        return report_failure(r);
    }
    return ok;
}

int FlexCardDriver::close()
{
    if (!m_library)
        return not_loaded;
    if (!m_card)
        return no_card;
    // Packets still waiting are discarded while the card is open; a later receive must not deliver
    // frames of a closed card.
    free_packets();
    m_fc.fcbClose(m_card);
    m_card = 0;
    clear_tx_buffers();
    return ok;
}

int FlexCardDriver::configure_from_chi(const std::string &text)
{
    if (!m_library)
        return not_loaded;
    if (!m_card)
        return no_card;
    // The old buffer assignment is forgotten before the new set-up is tried, so after a failure
    // transmit refuses every id instead of using stale buffers.
    clear_tx_buffers();
    m_sends_sync_frame = false;
    if (const fcError r = m_fc.fcbChiCcConfiguration(m_card, text.c_str()))
        return report_failure(r);
    log_message_buffers();
    return ok;
}

// Does more than log: it fills m_tx_buffer_of_id and m_sends_sync_frame from the card's buffers.
// If the library lacks the optional fcbGetCcMessageBuffer, the table stays at -1 and transmit
// finds no buffer for any id.
void FlexCardDriver::log_message_buffers()
{
    if (!m_fc.fcbGetCcMessageBuffer)
        return;
    fcMessageBuffer buffer{};
    // Buffers are read from index 1 until the first nonzero result, which counts as the end of the
    // list and is not reported as an error.
    for (uint32_t index = 1; m_fc.fcbGetCcMessageBuffer(m_card, index, &buffer) == 0; ++index) {
        const uint32_t h = buffer.header;
        QString line;
        if (buffer.type == fcBufferTransmit) {
            // The low 11 bits are the slot id, so they cannot exceed max_id and always fit the
            // array. Buffer 5 with id 60 sets entry 60 to 5; if two buffers share an id, the later
            // one wins.
            m_tx_buffer_of_id[h & 0x7FF] = int32_t(index);
            m_sends_sync_frame = m_sends_sync_frame || ((h >> 26) & 1);
            line =
                QString::asprintf("Message buffer %2d (TX): id=%d, length=%d/%d, txmode=%d, ppi=%d, syfi=%d, "
                                  "safi=%d, txacke=%d, txackpl=%d",
                                  index, h & 0x7FF, (h >> 11) & 0x7F, (h >> 18) & 0x7F, buffer.tx_mode, (h >> 25) & 1,
                                  (h >> 26) & 1, (h >> 27) & 1, (h >> 28) & 1, (buffer.flags >> 1) & 1);
        } else if (buffer.type == fcBufferReceive) {
            line = QString::asprintf("Message buffer %2d (RX): id=%d, length=%d", index, h & 0x7FF, (h >> 18) & 0x7F);
        } else if (buffer.type == fcBufferFifo) {
            // The header is laid out differently for a FIFO: the id mask takes bits 11 to 21,
            // which moves the length up to bit 22.
            line =
                QString::asprintf("Message buffer %2d (FIFO): idfil=%d, mask=%3x, length=%d, rjct_is=%d, rjct_nf=%d",
                                  index, h & 0x7FF, (h >> 11) & 0x7FF, (h >> 22) & 0x7F, (h >> 29) & 1, (h >> 30) & 1);
        }
        if (m_owner && !line.isEmpty())
            m_owner->message(line.toStdString());
    }
}

int FlexCardDriver::set_event_handle(int event)
{
    if (!m_library)
        return not_loaded;
    if (!m_card)
        return no_card;
    if (const fcError r = m_fc.fcbSetEventHandle(m_card, event, 1))
        return report_failure(r);
    return ok;
}

int FlexCardDriver::monitoring_start(bool coldstart, bool wakeup, bool monitoring)
{
    if (!m_library)
        return not_loaded;
    if (!m_card)
        return no_card;
    free_packets();
    // Time restarts with each monitoring run. With a base of 0, the first stamp counts from the
    // zero of the card's own counter.
    m_us_base = m_seconds = m_microseconds = m_time_stamp_value = 0;
    m_time_stamp_seen = false;
    debug_trace("p_fcbMonitoringStart (cyclestart=%d, coldstart=%d, monitoring=%d)", 0, int(coldstart),
                int(monitoring));
    // Listening only excludes starting or waking the cluster, so this overrides both requests. The
    // trace above shows coldstart as the caller asked for it.
    if (monitoring)
        coldstart = wakeup = false;
    if (const fcError r = m_fc.fcbMonitoringStart(m_card, monitoring ? fcMonitoringListenOnly : fcMonitoringNormal, 1,
                                                  0, coldstart, wakeup))
        return report_failure(r);
    return ok;
}

int FlexCardDriver::monitoring_stop()
{
    if (!m_library)
        return not_loaded;
    if (!m_card)
        return no_card;
    if (const fcError r = m_fc.fcbMonitoringStop(m_card))
        return report_failure(r);
    return ok;
}

int FlexCardDriver::transmit(const FrFrame &frame)
{
    if (!m_library)
        return not_loaded;
    if (!m_card)
        return no_card;
    QString problem;
    // The range test must come first, as it guards the array index in the next test. These
    // refusals reach the owner but leave last_result() untouched.
    if (frame.id > FrFrame::max_id)
        problem = QStringLiteral("Id %1 out of range").arg(frame.id);
    else if (m_tx_buffer_of_id[frame.id] < 0)
        problem = QStringLiteral("No TX buffer for Id %1.").arg(frame.id);
    else if (frame.length >= 255)
        problem = QStringLiteral("TX packet too long (payload=%1)").arg(frame.length);
    if (!problem.isEmpty()) {
        if (m_owner)
            m_owner->error(problem.toStdString());
        return library_error;
    }
    // The library counts 16-bit words: an odd length goes out with a zero
    // pad byte, so that its last byte is not lost.
    uint8_t payload[FrFrame::max_data + 2] = {};
    std::memcpy(payload, frame.data, frame.length);
    // Rounds up to whole words: 5 bytes give 3 words, of which the sixth byte is the zero pad. The
    // longest payload, 254 bytes, gives 127.
    const uint32_t words = (uint32_t(frame.length) + 1) / 2;
    if (const fcError r = m_fc.fcbTransmit(m_card, uint32_t(m_tx_buffer_of_id[frame.id]), payload, words))
        return report_failure(r);
    return ok;
}

void FlexCardDriver::free_packets()
{
    if (m_packets)
        m_fc.fcFreeMemory(fcMemoryPacketList, m_packets);
    m_packets = m_current = nullptr;
}

// Stamp packets only update the driver's time; frames and acknowledgements take that time over. A
// frame packet without payload leaves frame.data as the caller passed it.
bool FlexCardDriver::parse_packet(const fcPacket &packet, FrFrame &frame)
{
    switch (packet.type) {
    case fcPacketTimeStamp: {
        const auto &stamp = *static_cast<const fcTimeStampPacket *>(packet.data);
        // Unsigned subtraction keeps the difference right when the 32-bit counter wraps. From base
        // 0, a stamp of 2500000 gives 2 s and 500000 us and moves the base to 2000000; a stamp of
        // 3100000 then gives 3 s and 100000 us.
        uint32_t t = stamp.running_us - m_us_base;
        // Whole seconds move into the seconds, so that microseconds stay below a million.
        if (t >= 1000000) {
            const uint32_t q = t / 1000000;
            m_seconds += q;
            m_us_base += q * 1000000;
            t -= q * 1000000;
        }
        m_microseconds = t;
        m_time_stamp_value = stamp.value;
        m_time_stamp_seen = true;
        return false;
    }
    case fcPacketFrame: {
        const auto &p = *static_cast<const fcFramePacket *>(packet.data);
        // A header of 0x0108200A, for example, reads as id 10, 8 words or 16 bytes, and cycle 2;
        // bit 13 is set, so it is no null frame.
        frame.id = p.header & 0x7FF;
        frame.length = uint8_t(std::min<uint32_t>(2 * ((p.header >> 16) & 0x7F), FrFrame::max_data));
        frame.cycle = uint8_t((p.header >> 23) & 0x3F);
        frame.seconds = m_seconds;
        frame.microseconds = m_microseconds;
        frame.channel = uint8_t(p.channel);
        frame.header_crc = p.header_crc & 0x7FF;
        if (p.payload)
            std::memcpy(frame.data, p.payload, frame.length);
        uint32_t flags = 0;
        if (p.header & (1u << 11))
            flags |= FrFrame::Startup;
        if (p.header & (1u << 12))
            flags |= FrFrame::Sync;
        // This bit works the other way round: clear means a null frame. The acknowledgement's bit
        // 5 below does too.
        if (!(p.header & (1u << 13)))
            flags |= FrFrame::NullFrame;
        if (p.header & (1u << 14))
            flags |= FrFrame::PayloadPreamble;
        if (p.status & 1)
            flags |= FrFrame::ValidFrame;
        if (p.status & 2)
            flags |= FrFrame::SyntaxError;
        if (p.status & 4)
            flags |= FrFrame::ContentError;
        if (p.status & 8)
            flags |= FrFrame::SlotBoundaryViolation;
        if (m_time_stamp_seen)
            flags |= FrFrame::TimeStamp;
        // One stamp marks only the first frame after it. Later frames still carry its time but not
        // the TimeStamp flag, and acknowledgements neither set nor clear the mark.
        m_time_stamp_seen = false;
        frame.flags = flags;
        return true;
    }
    case fcPacketTxAck: {
        const auto &ack = *static_cast<const fcTxAckPacket *>(packet.data);
        uint32_t flags = FrFrame::TxAck;
        if (ack.flags & (1u << 3))
            flags |= FrFrame::Startup;
        if (ack.flags & (1u << 4))
            flags |= FrFrame::Sync;
        if (!(ack.flags & (1u << 5)))
            flags |= FrFrame::NullFrame;
        if (ack.flags & (1u << 6))
            flags |= FrFrame::PayloadPreamble;
        frame.flags = flags;
        frame.id = ack.id & 0x7FF;
        frame.length = 0;
        frame.header_crc = 0;
        frame.channel = 0;
        frame.cycle = ack.cycle;
        frame.seconds = m_seconds;
        frame.microseconds = m_microseconds;
        return true;
    }
    default:
        return false;
    }
}

// Hands out one frame per call and keeps the rest of the list for the next calls. A list holding
// only stamps or unknown packets does not end the call: the loop fetches another until a frame
// turns up, the library has none left, or it fails.
int FlexCardDriver::receive(FrFrame &frame)
{
    if (!m_library)
        return not_loaded;
    if (!m_card)
        return no_card;
    for (;;) {
        if (!m_current) {
            fcPacket *list = nullptr;
            if (const fcError r = m_fc.fcbReceive(m_card, &list))
                return report_failure(r);
            if (!list)
                return nothing_received;
            m_packets = m_current = list;
        }
        while (m_current) {
            const fcPacket &packet = *m_current;
            // Moved on before parsing, so that the next call resumes behind this packet whatever
            // it held.
            m_current = m_current->next;
            const bool got_frame = parse_packet(packet, frame);
            // The list is freed only after its last packet is parsed, because packet refers into
            // it. The frame has its own copy of the payload and outlives it.
            if (!m_current)
                free_packets();
            if (got_frame)
                return ok;
        }
    }
}
