#include "description/ldf/ldf_file_io.h"

#include "core/candb_network.h"
#include "description/dbc/dbc_lexer.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace {

// NAD 0 is no node's address: a master request that starts with it is the
// go-to-sleep command (LIN 2.x), which would put the whole cluster to sleep.
bool is_node_nad(int64_t nad)
{
    return nad > 0;
}

bool is_number(int token)
{
    return token == kDbcInt || token == kDbcFloat;
}

// Schedule commands: entries that are not frames; all but the diagnostic
// requests take a braced list of arguments.
const char *const kScheduleCommands[] = {
    "MasterReq",          "SlaveResp",         "AssignNAD",     "ConditionalChangeNAD",
    "DataDump",           "SaveConfiguration", "AssignFrameIdRange", "AssignFrameId",
    "UnassignFrameId",    "FreeFormat",
};

bool is_schedule_command(const std::string &name)
{
    for (const char *command : kScheduleCommands)
        if (name == command)
            return true;
    return false;
}

// The master request frame of the diagnostic frames; the master publishes it.
constexpr uint32_t kMasterRequestId = 0x3C;

// The protected identifier of a frame identifier: the two parity bits above it.
uint8_t protected_id(uint32_t id)
{
    const auto bit = [id](int n) { return (id >> n) & 1u; };
    const uint32_t p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
    const uint32_t p1 = ~(bit(1) ^ bit(3) ^ bit(4) ^ bit(5)) & 1u;
    return uint8_t((id & 0x3F) | p0 << 6 | p1 << 7);
}

// Data length of a frame whose length the file leaves out, by identifier range.
int32_t lin_length_of(uint32_t id)
{
    return id < 32 ? 2 : id < 48 ? 4 : 8;
}

void set_lin_frame(CANdbMessage &message, bool master_sends)
{
    message.lin_frame = std::make_unique<CANdbLinFrame>();
    message.lin_frame->send = master_sends;
}

// The signal's factor and offset are those of the first range and its range
// spans the physical values of them all. It keeps the ranges, one or several:
// each raw value is shown by its own range, a raw value of none (a logical
// value's, or one past the ranges) as it is, and a written value is coded by
// the ranges alone.
void take_scaling(CANdbSignal &signal, const std::vector<LinPhysicalRange> &ranges)
{
    const LinPhysicalRange &first = ranges.front();
    signal.factor = first.scale;
    signal.update_value_kind();
    signal.offset = first.offset;
    signal.minimum = first.physical(first.minimum);
    signal.maximum = first.physical(first.maximum);
    signal.physical_ranges = ranges;
    for (const LinPhysicalRange &range : ranges)
        for (const int32_t bound : {range.minimum, range.maximum}) {
            signal.minimum = std::min(signal.minimum, range.physical(bound));
            signal.maximum = std::max(signal.maximum, range.physical(bound));
        }
    signal.update_value_kind();
}

} // namespace

LdfFileIo::LdfFileIo(const char *name) : CANdbFileIo(name) {}

int LdfFileIo::write(CANdbNetwork *)
{
    return -1;
}

int LdfFileIo::fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    report_formatted(Error, format, args);
    va_end(args);
    return kFailed;
}

double LdfFileIo::milliseconds_per(const std::string &unit)
{
    if (unit == "ms")
        return 1.0;
    if (unit == "s")
        return 1000.0;
    if (unit == "us")
        return 0.001;
    return 0.0;
}

void LdfFileIo::add_definition(const std::string &name, int32_t size)
{
    definitions_.append(std::make_unique<SignalDefinition>(SignalDefinition{name, size, {}}));
}

bool LdfFileIo::open_section(const char *keyword)
{
    if (lexer_->next_token() == '{')
        return true;
    fail("'{' expected after '%s' keyword", keyword);
    return false;
}

int LdfFileIo::read(CANdbNetwork *network)
{
    network_ = network;
    if (!file_name()) {
        error("No filename");
        return -1;
    }
    FileBytes bytes;
    if (!network || !read_file(file_name(), bytes)) {
        if (network && refused_as_not_regular())
            error("File '%s' is not a regular file", file_name());
        else
            error("Unable to open file '%s'", file_name());
        return -1;
    }
    definitions_.clear();
    node_attributes_.clear();
    frame_ids_.clear();
    line_number_ = 1;
    DbcLexer lexer(bytes.data.get(), bytes.data.get() + bytes.size, line_number_, *this, DbcLexer::kLdfMode);
    lexer_ = &lexer;

    int token = lexer.next_token();
    while (token != kDbcEof && token != kDbcError && token != kFailed) {
        switch (token) {
        case kLdfNodes:
            token = parse_nodes();
            break;
        case kLdfSignals:
            token = parse_signals(false);
            break;
        case kLdfDiagnosticSignals:
            token = parse_signals(true);
            break;
        case kLdfFrames:
            token = parse_frames();
            break;
        case kLdfDiagnosticFrames:
            token = parse_diagnostic_frames();
            break;
        case kLdfSporadicFrames:
            token = parse_sporadic_frames();
            break;
        case kLdfEventTriggeredFrames:
            token = parse_event_triggered_frames();
            break;
        case kLdfScheduleTables:
            token = parse_schedule_tables();
            break;
        case kLdfSignalEncodingTypes:
            token = parse_encoding_types();
            break;
        case kLdfSignalRepresentations:
            token = parse_representations();
            break;
        default:
            // The version and speed statements and anything else this reader
            // does not keep are passed over token by token.
            if (token == kDbcIdent && lexer.text() == "Node_attributes")
                token = parse_node_attributes();
            else
                token = lexer.next_token();
            break;
        }
    }
    lexer_ = nullptr;
    // A word the lexer refused (it said why) ends the reading as a failed
    // section does: what follows it is not read, and the result says so.
    if (token != kDbcEof)
        return -1;
    loaded_ = true;
    for (CANdbMessage *m : network->messages)
        network->resolve_sign_signals(m);
    return 0;
}

// Nodes { Master: name, time_base unit, jitter unit [, bits unit [, percent %]]; Slaves: name {, name}; }
int LdfFileIo::parse_nodes()
{
    if (!open_section("Nodes"))
        return kFailed;
    bool master_seen = false;
    bool slaves_seen = false;
    int token = lexer_->next_token();
    while (token != '}') {
        const bool is_word = token == kDbcIdent;
        if (is_word && lexer_->text() == "Master")
            token = parse_master(master_seen);
        else if (is_word && lexer_->text() == "Slaves")
            token = parse_slaves(slaves_seen);
        else
            return fail("Invalid contents in node definition");
        if (token == kFailed)
            return kFailed;
        token = lexer_->next_token();
    }
    if (!master_seen)
        return fail("Master node definition missing");
    // A cluster of the master alone (a keep-alive frame, say) is read on.
    if (!slaves_seen)
        warning("Slave node definition missing");
    return lexer_->next_token();
}

// After "Master"; answers the closing ";".
int LdfFileIo::parse_master(bool &master_seen)
{
    if (master_seen)
        return fail("Master node definition must occur only once");
    master_seen = true;
    if (lexer_->next_token() != ':')
        return fail("':' expected after keyword Master");
    if (lexer_->next_token() != kDbcIdent)
        return fail("Name of master node expected");
    auto master = std::make_unique<CANdbNode>(lexer_->text().c_str());
    master->is_master = true;
    network_->insert_node(std::move(master));
    if (lexer_->next_token() != ',')
        return fail("',' expected after name of master node");
    if (!is_number(lexer_->next_token()))
        return fail("Time base value expected");
    if (lexer_->next_token() != kDbcIdent)
        return fail("Unit of time base expected");
    if (milliseconds_per(lexer_->text()) == 0.0)
        return fail("Unknown unit '%s' for time base", lexer_->text().c_str());
    if (lexer_->next_token() != ',')
        return fail("',' expected after time base");
    if (!is_number(lexer_->next_token()))
        return fail("Jitter base value expected");
    if (lexer_->next_token() != kDbcIdent)
        return fail("Unit of jitter expected");
    if (milliseconds_per(lexer_->text()) == 0.0)
        return fail("Unknown unit '%s' for jitter", lexer_->text().c_str());
    int token = lexer_->next_token();
    if (token == ',') {
        if (!is_number(lexer_->next_token()))
            return fail("Number of bits expected");
        if (lexer_->next_token() != kDbcIdent)
            return fail("Unit expected");
        token = lexer_->next_token();
        if (token == ',') {
            if (!is_number(lexer_->next_token()))
                return fail("Percent value expected");
            if (lexer_->next_token() != '%')
                return fail("Percent expected");
            token = lexer_->next_token();
        }
    }
    return token == ';' ? token : fail("End of master node definition expected");
}

// After "Slaves"; answers the closing ";".
int LdfFileIo::parse_slaves(bool &slaves_seen)
{
    if (slaves_seen)
        return fail("Slave node definition must occur only once");
    slaves_seen = true;
    if (lexer_->next_token() != ':')
        return fail("':' expected after keyword Slave");
    for (;;) {
        if (lexer_->next_token() != kDbcIdent)
            return fail("Name of slave node expected");
        network_->insert_node(std::make_unique<CANdbNode>(lexer_->text().c_str()));
        const int token = lexer_->next_token();
        if (token == ';')
            return token;
        if (token != ',')
            return fail("End of slave node definition expected");
    }
}

// Signals { name: size, init, publisher {, subscriber}; }
// Diagnostic_signals { name: size, init; }
int LdfFileIo::parse_signals(bool diagnostic)
{
    // Both sections name the Signals keyword when the brace is missing.
    if (!open_section("Signals"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Signal name expected");
        const std::string name = lexer_->text();
        if (lexer_->next_token() != ':')
            return fail("':' expected after signal name");
        if (lexer_->next_token() != kDbcInt)
            return fail("Signal size expected");
        const int32_t size = static_cast<int32_t>(lexer_->int_value());
        if (lexer_->next_token() != ',')
            return fail("',' expected after signal size");
        if (diagnostic) {
            if (lexer_->next_token() != kDbcInt)
                return fail("Init value expected");
            token = lexer_->next_token();
        } else {
            token = parse_init_value(name);
            if (token == kFailed)
                return kFailed;
            if (token != kDbcIdent)
                return fail("Transmit node expected");
            if (!network_->find_node(lexer_->text().c_str()))
                return fail("Publisher node '%s' not found", lexer_->text().c_str());
            for (token = lexer_->next_token(); token == ','; token = lexer_->next_token()) {
                if (lexer_->next_name() != kDbcIdent)
                    return fail("Name of subscriber node expected");
                if (!network_->find_node(lexer_->text().c_str()))
                    return fail("Subscriber node '%s' not found", lexer_->text().c_str());
            }
        }
        if (token != ';')
            return fail("';' expected after signal definition");
        add_definition(name, size);
    }
    return lexer_->next_token();
}

// The initial value (an integer or a braced list of them, and further
// integers) and the "," after it; answers the token after that ",". The
// values are checked, not kept: the network has no place for them.
int LdfFileIo::parse_init_value(const std::string &signal_name)
{
    int count = 0;
    auto count_value = [&] {
        if (++count == kMaxInitValues + 1)
            warning("More than %d init values for signal '%s'", kMaxInitValues, signal_name.c_str());
    };
    int token = lexer_->next_token();
    if (token == '{') {
        for (token = lexer_->next_token(); token != '}'; token = lexer_->next_token()) {
            if (token == kDbcEof || token == kDbcError)
                return fail("Init value expected");
            if (token == ',')
                continue;
            if (token == kDbcInt)
                count_value();
            else
                error("Init value expected");
        }
    } else if (token == kDbcInt) {
        count_value();
    } else {
        return fail("Init value expected");
    }
    for (;;) {
        if (lexer_->next_token() != ',')
            return fail("',' expected after init value");
        token = lexer_->next_token();
        if (token != kDbcInt)
            return token;
        count_value();
    }
}

uint32_t LdfFileIo::frame_identifier(const std::string &frame)
{
    const uint64_t written = static_cast<uint64_t>(lexer_->int_value());
    const uint32_t id = static_cast<uint32_t>(written) & 0x3F;
    if (written > 0x3F)
        warning("Identifier 0x%llX of frame '%s' is above 0x3F: read as 0x%02X", (unsigned long long)written,
                frame.c_str(), id);
    const auto [first, added] = frame_ids_.emplace(id, frame);
    if (!added)
        warning("Frames '%s' and '%s' have the same identifier 0x%02X", first->second.c_str(), frame.c_str(), id);
    return id;
}

int32_t LdfFileIo::frame_length(const std::string &frame)
{
    const int64_t written = lexer_->int_value();
    const int32_t length = static_cast<int32_t>(std::clamp<int64_t>(written, 1, 8));
    if (length != written)
        warning("Length %lld of frame '%s' is outside 1 to 8 bytes: read as %d", static_cast<long long>(written),
                frame.c_str(), length);
    return length;
}

// Frames { name: id, publisher [, length | , frame_size: length] { signal, offset; ... } }
int LdfFileIo::parse_frames()
{
    if (!open_section("Frames"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Frame name expected");
        auto message = std::make_unique<CANdbMessage>(lexer_->text().c_str());
        if (lexer_->next_token() != ':')
            return fail("':' expected after frame name");
        if (lexer_->next_token() != kDbcInt)
            return fail("Frame id expected after frame name");
        message->id = frame_identifier(message->name);
        if (lexer_->next_token() != ',')
            return fail("',' expected after frame id");
        if (lexer_->next_name() != kDbcIdent)
            return fail("Name of publisher node expected");
        CANdbNode *publisher = network_->find_node(lexer_->text().c_str());
        if (!publisher)
            return fail("Name of publisher node '%s' not found", lexer_->text().c_str());
        message->set_transmitter(publisher);
        token = lexer_->next_token();
        if (token == ',') {
            token = lexer_->next_token();
            if (token == kDbcIdent && lexer_->text() == "frame_size") {
                warning("'frame_size' keyword is not conform to LIN specifcation");
                if (lexer_->next_token() != ':')
                    return fail("':' expected after 'frame_size'");
                token = lexer_->next_token();
            }
            if (token != kDbcInt)
                return fail("Expected frame size after ','");
            message->dlc = frame_length(message->name);
            token = lexer_->next_token();
        } else {
            message->dlc = lin_length_of(message->id);
        }
        if (token != '{')
            return fail("Expected signal definition");
        if (parse_frame_signals(*message) == kFailed)
            return kFailed;
        set_lin_frame(*message, publisher->is_master);
        network_->insert_message(std::move(message));
    }
    return lexer_->next_token();
}

// After the "{" of a frame, up to and with its "}".
int LdfFileIo::parse_frame_signals(CANdbMessage &message)
{
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Expected signal name");
        const std::string name = lexer_->text();
        SignalDefinition *definition = find_definition(name);
        if (!definition)
            return fail("Signal '%s' not found in signal list", name.c_str());
        if (lexer_->next_token() != ',')
            return fail("',' expected after signal name");
        if (lexer_->next_token() != kDbcInt)
            return fail("Signal offset expected after signal name");
        const int32_t offset = static_cast<int32_t>(lexer_->int_value());
        if (lexer_->next_token() != ';')
            return fail("';' expected after signal definition");
        add_signal(message, *definition, offset);
    }
    return '}';
}

void LdfFileIo::add_signal(CANdbMessage &message, SignalDefinition &definition, int32_t offset)
{
    auto signal = std::make_unique<CANdbSignal>(definition.name.c_str());
    signal->length = definition.size;
    signal->start_bit = offset;
    signal->byte_order = CANdbIntel;
    signal->value_type = CANdbRawUnsigned;
    signal->update_value_kind();
    definition.made_signals.push_back(message.insert_signal(std::move(signal)));
}

// Diagnostic_frames { name: id { signal, offset; ... } }: always 8 bytes; the
// byte signals of the master request and slave response are predefined.
int LdfFileIo::parse_diagnostic_frames()
{
    for (const char *prefix : {"MasterReqB", "SlaveRespB"})
        for (char digit = '0'; digit <= '7'; ++digit) {
            const std::string name = prefix + std::string(1, digit);
            if (!find_definition(name))
                add_definition(name, 8);
        }
    if (!open_section("Diagnostic_frames"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Frame name expected");
        auto message = std::make_unique<CANdbMessage>(lexer_->text().c_str());
        if (lexer_->next_token() != ':')
            return fail("':' expected after frame name");
        if (lexer_->next_token() != kDbcInt)
            return fail("Frame id expected after frame name");
        message->id = frame_identifier(message->name);
        message->dlc = 8;
        if (lexer_->next_token() != '{')
            return fail("Expected signal definition");
        if (parse_frame_signals(*message) == kFailed)
            return kFailed;
        set_lin_frame(*message, message->id == kMasterRequestId);
        network_->insert_message(std::move(message));
    }
    return lexer_->next_token();
}

int LdfFileIo::parse_frame_list(CANdbLinFrame &carrier)
{
    for (;;) {
        if (lexer_->next_name() != kDbcIdent)
            return fail("Frame name expected");
        if (CANdbMessage *frame = network_->find_message(lexer_->text().c_str()))
            carrier.carried_frames.push_back(frame);
        else
            warning("Frame with name '%s' not found", lexer_->text().c_str());
        const int token = lexer_->next_token();
        if (token == ';')
            return token;
        if (token != ',')
            return fail("';' expected after frame definition");
    }
}

// Sporadic_frames { name: frame {, frame}; }: the master sends them in the
// slots of its schedule, so it publishes their data. The message keeps the
// frames it stands for; its slot carries the first of them that has news.
int LdfFileIo::parse_sporadic_frames()
{
    if (!open_section("Sporadic_frames"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Frame name expected");
        auto message = std::make_unique<CANdbMessage>(lexer_->text().c_str());
        if (lexer_->next_token() != ':')
            return fail("':' expected after frame name");
        set_lin_frame(*message, true);
        if (parse_frame_list(*message->lin_frame) == kFailed)
            return kFailed;
        network_->insert_message(std::move(message));
    }
    return lexer_->next_token();
}

// Event_triggered_frames { name: [collision_schedule,] id, frame {, frame}; }:
// the slaves answer them. LIN 2.2 names the schedule table that resolves
// collisions before the identifier. An answer is one of the listed frames
// (all of one length), so the message takes their length and signals.
int LdfFileIo::parse_event_triggered_frames()
{
    if (!open_section("Event_triggered_frames"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Frame name expected");
        auto message = std::make_unique<CANdbMessage>(lexer_->text().c_str());
        if (lexer_->next_token() != ':')
            return fail("':' expected after frame name");
        token = lexer_->next_token();
        if (token == kDbcIdent) {
            if (lexer_->next_token() != ',')
                return fail("',' expected");
            token = lexer_->next_token();
        }
        if (token != kDbcInt)
            return fail("Frame id expected after frame name");
        message->id = frame_identifier(message->name);
        if (lexer_->next_token() != ',')
            return fail("',' expected");
        set_lin_frame(*message, false);
        if (parse_frame_list(*message->lin_frame) == kFailed)
            return kFailed;
        take_carried_layout(*message);
        network_->insert_message(std::move(message));
    }
    return lexer_->next_token();
}

// The length of the first carried frame, and the signals of all of them (a
// name once).
void LdfFileIo::take_carried_layout(CANdbMessage &message)
{
    const std::vector<CANdbMessage *> &carried = message.lin_frame->carried_frames;
    if (carried.empty())
        return;
    message.dlc = carried.front()->dlc;
    for (const CANdbMessage *frame : carried)
        for (const CANdbSignal *signal : frame->signal_list)
            if (!message.find_signal(signal->name.c_str()))
                if (SignalDefinition *definition = find_definition(signal->name))
                    add_signal(message, *definition, signal->start_bit);
}

// The master request of a node configuration command (LIN 2.x), where the
// file gives every byte of it: in the arguments, or in the attributes of the
// node they name. None for a command the file leaves a byte of open.
std::vector<uint8_t> LdfFileIo::command_request(const std::string &command,
                                                const std::vector<CommandArgument> &arguments) const
{
    const auto numbers_from = [&](size_t first, size_t count, std::vector<uint8_t> &out) {
        if (arguments.size() != first + count)
            return false;
        for (size_t i = first; i < arguments.size(); ++i) {
            if (!arguments[i].number)
                return false;
            out.push_back(uint8_t(arguments[i].value));
        }
        return true;
    };
    std::vector<uint8_t> request;
    if (command == "FreeFormat")
        return numbers_from(0, 8, request) ? request : std::vector<uint8_t>();
    if (command == "ConditionalChangeNAD") {
        // NAD, id, byte, mask, invert, new NAD
        if (!numbers_from(0, 6, request))
            return {};
        request.insert(request.begin() + 1, {0x06, 0xB3});
        return request;
    }
    // The other commands name a node first.
    if (arguments.empty() || arguments[0].number)
        return {};
    const auto found = node_attributes_.find(arguments[0].name);
    if (found == node_attributes_.end() || !is_node_nad(found->second.configured_nad))
        return {};
    const NodeAttributes &node = found->second;
    const uint8_t nad = uint8_t(node.configured_nad);
    const auto low = [](int64_t value) { return uint8_t(value & 0xFF); };
    const auto high = [](int64_t value) { return uint8_t((value >> 8) & 0xFF); };
    // A frame named as the second argument: its protected identifier and
    // the message identifier the node's configurable frames give it.
    const auto named_frame = [&](uint8_t &pid, int64_t &message_id) {
        const CANdbMessage *frame =
            arguments.size() == 2 && !arguments[1].number ? network_->find_message(arguments[1].name.c_str()) : nullptr;
        if (!frame)
            return false;
        pid = protected_id(frame->id);
        message_id = -1;
        for (const auto &[name, id] : node.configurable_frames)
            if (name == frame->name)
                message_id = id;
        return message_id >= 0;
    };
    if (command == "AssignNAD") {
        if (arguments.size() != 1 || node.supplier_id < 0 || node.function_id < 0)
            return {};
        return {uint8_t(is_node_nad(node.initial_nad) ? node.initial_nad : node.configured_nad), 0x06, 0xB0,
                low(node.supplier_id), high(node.supplier_id), low(node.function_id), high(node.function_id), nad};
    }
    if (command == "DataDump") {
        request = {nad, 0x06, 0xB4};
        return numbers_from(1, 5, request) ? request : std::vector<uint8_t>();
    }
    if (command == "SaveConfiguration")
        return arguments.size() == 1 ? std::vector<uint8_t>{nad, 0x01, 0xB6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}
                                     : std::vector<uint8_t>();
    if (command == "AssignFrameIdRange") {
        // The start index, then four protected identifiers, or those of the
        // node's configurable frames from that index on (0xFF past the last).
        request = {nad, 0x06, 0xB7};
        if (arguments.size() == 6)
            return numbers_from(1, 5, request) ? request : std::vector<uint8_t>();
        if (!numbers_from(1, 1, request) || arguments[1].value < 0)
            return {};
        for (size_t i = size_t(arguments[1].value); i < size_t(arguments[1].value) + 4; ++i) {
            if (i >= node.configurable_frames.size()) {
                request.push_back(0xFF);
                continue;
            }
            const CANdbMessage *frame = network_->find_message(node.configurable_frames[i].first.c_str());
            if (!frame)
                return {};
            request.push_back(protected_id(frame->id));
        }
        return request;
    }
    if (command == "AssignFrameId" || command == "UnassignFrameId") {
        // LIN 2.0: supplier, message identifier, protected identifier (0x40 unassigns).
        uint8_t pid = 0;
        int64_t message_id = -1;
        if (node.supplier_id < 0 || !named_frame(pid, message_id))
            return {};
        return {nad,           0x06,          0xB1, low(node.supplier_id), high(node.supplier_id), low(message_id),
                high(message_id), command == "AssignFrameId" ? pid : uint8_t(0x40)};
    }
    return {};
}

// Node_attributes { node { configured_NAD = n; initial_NAD = n; product_id =
// supplier, function [, variant]; configurable_frames { frame [= id]; ... }
// ... } ... }: what the node configuration commands of the schedule tables
// send. Entries of other names are passed over. The section is read without
// errors: a part it does not understand ends it there, and the main loop
// passes over the rest as it did the whole before.
int LdfFileIo::parse_node_attributes()
{
    int token = lexer_->next_token();
    if (token != '{')
        return token;
    for (token = lexer_->next_name(); token == kDbcIdent; token = lexer_->next_name()) {
        NodeAttributes &node = node_attributes_[lexer_->text()];
        if ((token = lexer_->next_token()) != '{')
            return token;
        for (token = lexer_->next_name(); token == kDbcIdent; token = lexer_->next_name()) {
            const std::string key = lexer_->text();
            if (key == "configurable_frames") {
                if ((token = lexer_->next_token()) != '{')
                    return token;
                for (token = lexer_->next_name(); token == kDbcIdent; token = lexer_->next_name()) {
                    node.configurable_frames.emplace_back(lexer_->text(), -1);
                    token = lexer_->next_token();
                    if (token == '=') {
                        if ((token = lexer_->next_token()) != kDbcInt)
                            return token;
                        node.configurable_frames.back().second = lexer_->int_value();
                        token = lexer_->next_token();
                    }
                    if (token != ';')
                        return token;
                }
                if (token != '}')
                    return token;
                continue;
            }
            if ((token = lexer_->next_token()) != '=')
                return token;
            std::vector<int64_t> numbers;
            for (token = lexer_->next_token();
                 token == kDbcInt || token == kDbcFloat || token == kDbcIdent || token == kDbcString || token == ',';
                 token = lexer_->next_token())
                if (token == kDbcInt)
                    numbers.push_back(lexer_->int_value());
            if (token != ';')
                return token;
            if (key == "configured_NAD" && !numbers.empty())
                node.configured_nad = numbers[0];
            else if (key == "initial_NAD" && !numbers.empty())
                node.initial_nad = numbers[0];
            else if (key == "product_id" && numbers.size() >= 2)
                node.supplier_id = numbers[0], node.function_id = numbers[1];
        }
        if (token != '}')
            return token;
    }
    return token == '}' ? lexer_->next_token() : token;
}

// Schedule_tables { name { entry delay time unit; ... } }
int LdfFileIo::parse_schedule_tables()
{
    if (!open_section("Schedule_tables"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Schedule table name expected");
        auto table = std::make_unique<LinScheduleTable>(lexer_->text().c_str());
        if (lexer_->next_token() != '{')
            return fail("'{' expected after schedule table name");
        token = lexer_->next_name();
        if (token == '}')
            warning("Empty schedule table found");
        for (; token != '}'; token = lexer_->next_name()) {
            if (token != kDbcIdent)
                return fail("Frame name expected");
            const std::string entry = lexer_->text();
            CANdbMessage *frame = network_->find_message(entry.c_str());
            token = lexer_->next_token();
            std::vector<uint8_t> request;
            if (!frame) {
                // No frame of that name: a command of the table.
                if (!is_schedule_command(entry))
                    return fail("Frame with name '%s' not found", entry.c_str());
                // The diagnostic requests take no arguments; the others a braced list.
                if (entry != "MasterReq" && entry != "SlaveResp") {
                    if (token != '{')
                        return fail("'{' expected");
                    std::vector<CommandArgument> arguments;
                    for (token = lexer_->next_token(); token != '}' && token != kDbcEof;
                         token = lexer_->next_token()) {
                        // A word the lexer refused (it said why) ends the reading.
                        if (token == kDbcError)
                            return kFailed;
                        if (token == kDbcInt)
                            arguments.push_back({true, lexer_->int_value(), {}});
                        else if (token != ',')
                            arguments.push_back({false, 0, lexer_->text()});
                    }
                    request = command_request(entry, arguments);
                    token = lexer_->next_token();
                }
            }
            if (token != kDbcIdent || lexer_->text() != "delay")
                return fail("'delay' expected");
            if (!is_number(lexer_->next_token()))
                return fail("Delay value expected");
            const double delay = lexer_->number();
            if (lexer_->next_token() != kDbcIdent)
                return fail("Unit of delay expected");
            const double scale = milliseconds_per(lexer_->text());
            if (scale == 0.0)
                return fail("Unknown unit '%s' for delay", lexer_->text().c_str());
            if (lexer_->next_token() != ';')
                return fail("';' expected after frame entry");
            if (frame)
                table->add_entry(frame, delay * scale);
            else
                table->add_command(entry, std::move(request), delay * scale);
        }
        network_->add_schedule_table(std::move(table));
    }
    return lexer_->next_token();
}

// Signal_encoding_types { name { logical_value, ...; physical_value, ...; ... } }
int LdfFileIo::parse_encoding_types()
{
    if (!open_section("Signal_encoding_types"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Signal encoding definition name expected");
        auto type = std::make_unique<LinEncodingType>(lexer_->text().c_str());
        if (lexer_->next_token() != '{')
            return fail("'{' expected after encoding definition name");
        token = lexer_->next_token();
        if (token == '}')
            warning("Empty encoding definition found");
        for (; token != '}'; token = lexer_->next_token()) {
            if (token != kDbcIdent)
                return fail("Encoding type name expected");
            const std::string kind = lexer_->text();
            if (kind == "logical_value")
                token = parse_logical_value(*type);
            else if (kind == "physical_value")
                token = parse_physical_value(*type);
            else if (kind == "bcd_value" || kind == "ascii_value") {
                warning("Singal encoding '%s' is currently not supported", kind.c_str());
                if (lexer_->next_token() != ';')
                    return fail("';' expected after '%s' definition", kind.c_str());
            } else
                return fail("Signal encoding type name expected");
            if (token == kFailed)
                return kFailed;
        }
        network_->add_encoding_type(std::move(type));
    }
    return lexer_->next_token();
}

// logical_value, value [, text];  A value without a text is not kept.
int LdfFileIo::parse_logical_value(LinEncodingType &type)
{
    if (lexer_->next_token() != ',')
        return fail("',' expected after 'logical_value'");
    if (lexer_->next_token() != kDbcInt)
        return fail("Signal value expected");
    const int32_t value = static_cast<int32_t>(lexer_->int_value());
    int token = lexer_->next_token();
    if (token == ',') {
        token = lexer_->next_token();
        if (token != kDbcIdent && token != kDbcString)
            return fail("Text info expected");
        type.add_logical_value(value, lexer_->text().c_str());
        token = lexer_->next_token();
    }
    return token == ';' ? token : fail("';' expected after 'logical_value' definition");
}

// physical_value, min, max, scale, offset [, unit];
int LdfFileIo::parse_physical_value(LinEncodingType &type)
{
    if (lexer_->next_token() != ',')
        return fail("',' expected after 'physical_value'");
    if (lexer_->next_token() != kDbcInt)
        return fail("Min value expected");
    const int32_t minimum = static_cast<int32_t>(lexer_->int_value());
    if (lexer_->next_token() != ',')
        return fail("',' expected after min value");
    if (lexer_->next_token() != kDbcInt)
        return fail("Max value expected");
    const int32_t maximum = static_cast<int32_t>(lexer_->int_value());
    if (lexer_->next_token() != ',')
        return fail("',' expected after max value");
    if (!is_number(lexer_->next_token()))
        return fail("Scale value expected");
    const double scale = lexer_->number();
    if (lexer_->next_token() != ',')
        return fail("',' expected after scale value");
    if (!is_number(lexer_->next_token()))
        return fail("Offset value expected");
    const double offset = lexer_->number();
    std::string unit;
    int token = lexer_->next_token();
    if (token == ',') {
        token = lexer_->next_token();
        if (token != kDbcIdent && token != kDbcString)
            return fail("Unit expected");
        unit = lexer_->text();
        token = lexer_->next_token();
    }
    const bool first_range = type.physical_ranges.empty();
    type.add_physical_range(minimum, maximum, scale, offset, unit);
    if (first_range)
        type.unit = unit;
    return token == ';' ? token : fail("';' expected after 'physical_value' definition");
}

// Signal_representation(s) { encoding: signal {, signal}; }: every signal of
// each name, in every frame, takes the encoding's unit, scaling and texts.
int LdfFileIo::parse_representations()
{
    if (!open_section("Signal_representations"))
        return kFailed;
    for (int token = lexer_->next_name(); token != '}'; token = lexer_->next_name()) {
        if (token != kDbcIdent)
            return fail("Signal encoding type name expected");
        const LinEncodingType *type = network_->find_encoding_type(lexer_->text().c_str());
        if (!type)
            return fail("Signal encoding type '%s' not found", lexer_->text().c_str());
        if (lexer_->next_token() != ':')
            return fail("':' expected after signal encoding type name");
        do {
            if (lexer_->next_name() != kDbcIdent)
                return fail("Signal name expected");
            const SignalDefinition *definition = find_definition(lexer_->text());
            if (!definition || definition->made_signals.empty()) {
                warning("Signal '%s' not found", lexer_->text().c_str());
            } else {
                for (CANdbSignal *s : definition->made_signals) {
                    s->unit = type->unit;
                    if (!type->physical_ranges.empty())
                        take_scaling(*s, type->physical_ranges);
                    for (const CANdbValueDescription &d : type->logical_values)
                        s->add_value_description(d.value, d.text.c_str());
                }
            }
            token = lexer_->next_token();
        } while (token == ',');
        if (token != ';')
            return fail("';' or ',' signal name");
    }
    return lexer_->next_token();
}
