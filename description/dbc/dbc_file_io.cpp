// The reader half of DbcFileIo: statements of a DBC file into a CANdbNetwork.
#include "description/dbc/dbc_file_io.h"
#include "description/dbc/dbc_format_detail.h"

#include "core/candb_mux_group.h"
#include "core/candb_network.h"
#include "description/dbc/dbc_lexer.h"
#include "description/file_bytes.h"
#include "settings/save_file.h"

#include <QFile>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

bool is_number_token(int token)
{
    return token == kDbcInt || token == kDbcFloat;
}

// A number as a DBC file would write it, for messages.
std::string number_text(double value)
{
    std::string text;
    dbc_detail::append_number(text, value);
    return text;
}

// DBC numbers a Motorola signal by its most significant bit; the model keeps
// its least significant bit. Computed in 64 bits, so that absurd positions
// and lengths of a damaged file give an absurd start bit (which the coder
// refuses) rather than an overflow.
int32_t motorola_lsb_start(int32_t msb_start, int32_t length)
{
    const int64_t x =
        57 - int64_t(length) + dbc_detail::floor_mod(msb_start, 8) - 8 * dbc_detail::floor_div(msb_start, 8);
    return static_cast<int32_t>(dbc_detail::floor_mod(x, 8) + 8 * (7 - dbc_detail::floor_div(x, 8)));
}

} // namespace

DbcFileIo::DbcFileIo(const char *name) : CANdbFileIo(name) {}

void DbcFileIo::info(const char *format, ...)
{
    if (quiet_)
        return;
    va_list args;
    va_start(args, format);
    report_formatted(Info, format, args);
    va_end(args);
}

void DbcFileIo::error(const char *format, ...)
{
    if (quiet_)
        return;
    va_list args;
    va_start(args, format);
    report_formatted(Error, format, args);
    va_end(args);
}

void DbcFileIo::warning(const char *format, ...)
{
    if (quiet_)
        return;
    va_list args;
    va_start(args, format);
    report_formatted(Warning, format, args);
    va_end(args);
}

int DbcFileIo::read_quiet(CANdbNetwork *network)
{
    quiet_ = true;
    const int result = read(network);
    quiet_ = false;
    return result;
}

int DbcFileIo::read(CANdbNetwork *network)
{
    network_ = network;
    FileWindow window;
    if (!file_name() || !network)
        return -1;
    if (!window.open(file_name())) {
        if (refused_as_not_regular())
            error("File '%s' is not a regular file", file_name());
        return -1;
    }
    for (const QString &copy : older_copies_of(QFile::decodeName(file_name())))
        warning("%s: a save of it did not end; its older contents are in %s", file_name(),
                QFile::encodeName(copy).constData());
    line_number_ = 1;
    DbcLexer lexer(window, line_number_, *this);
    lexer_ = &lexer;
    skipped_statements_ = 0;
    other_types_warned_.clear();
    statement_failed_ = false;

    int token = next_token();
    while (token != kDbcEof) {
        const int statement = token;
        statement_line_ = line_number_;
        statement_failed_ = false;
        switch (token) {
        case kDbcNs:
            // The new-symbols block lists keywords; it ends where the node list
            // starts. A word the lexer refused (it said so) is passed over with the
            // rest: the keywords after it are no statements.
            do
                token = next_token();
            while (token != kDbcBu && token != kDbcEof);
            break;
        case kDbcBu:
            token = parse_nodes();
            break;
        case kDbcBo:
            token = parse_message();
            break;
        case kDbcEv:
            token = parse_env_var();
            break;
        case kDbcEnvVarData:
            token = parse_env_var_data();
            break;
        case kDbcCm:
            token = parse_comment();
            break;
        case kDbcBaDef:
            token = parse_attribute_def();
            break;
        case kDbcBaDefDef:
            token = parse_attribute_default();
            break;
        case kDbcBa:
            token = parse_attribute_value();
            break;
        case kDbcVal:
            token = parse_value_descriptions();
            break;
        case kDbcValTable:
            token = parse_value_table();
            break;
        case kDbcSigValType:
            token = parse_signal_value_type();
            break;
        case kDbcSgMulVal:
            token = parse_extended_multiplexing();
            break;
        default:
            // Statements this reader does not keep are passed over up to their
            // ";" (or the next statement); stray tokens one by one, as is a
            // word the lexer refused (it said so).
            token = is_passed_over(token) ? skip_statement(next_token()) : next_token();
            continue;
        }
        // Parsers that recover from an error return the token to go on
        // with; a lexer error after the statement is no failure of it.
        if (token == kDbcError && statement_failed_)
            token = skip_unparsed(statement);
    }
    lexer_ = nullptr;
    // A read that failed on the way ended the lexing as if the file ended there.
    if (window.failed())
        return -1;
    loaded_ = true;

    network->apply_can_fd_attributes();
    network->apply_j1939_attributes();
    // A sign signal is named by an attribute value, which needs its
    // definition: without one (as in every quiet read) no signal has one.
    if (network->find_attribute_def("VorzeichenSignal") || network->find_attribute_def("SignSignal"))
        for (CANdbMessage *m : network->messages)
            network->resolve_sign_signals(m);
    return skipped_statements_ ? kReadInPart : 0;
}

int DbcFileIo::failed(const char *text)
{
    statement_failed_ = true;
    error("%s", text);
    return kDbcError;
}

int DbcFileIo::expected(const char *what, const char *where)
{
    return failed((std::string(what) + " expected" + (where ? std::string(" ") + where : std::string())).c_str());
}

int DbcFileIo::skip_unparsed(int keyword)
{
    statement_failed_ = false;
    ++skipped_statements_;
    warning("The %s statement of line %d cannot be read; it is skipped", DbcLexer::keyword_text(keyword),
            statement_line_);
    // The token the parser stopped at may be the ";" or the next statement.
    return skip_statement(last_token_);
}

int DbcFileIo::skip_unparsed_signal(int signal_line)
{
    statement_failed_ = false;
    ++skipped_statements_;
    warning("The SG_ statement of line %d cannot be read; it is skipped", signal_line);
    int token = last_token_;
    while (token != kDbcEol && token != kDbcEof)
        token = next_token();
    return token;
}

WholeNumber DbcFileIo::attribute_integer(const CANdbAttributeDef &def, const char *which, int token)
{
    WholeNumber value = 0;
    if (lexer_->raw_value(value)) // an integer token from -2^63 to 2^64 - 1
        return value;
    constexpr double kLowest = -9223372036854775808.0; // -2^63
    constexpr double kPast = 18446744073709551616.0;   // 2^64, the first double past the range
    const double number = lexer_->number();
    const double whole = std::trunc(number);
    // An integer token here lies beyond the range, even where its double
    // rounds into it (-2^63 - 1 gives -2^63).
    if (token != kDbcInt && whole >= kLowest && whole < kPast) {
        if (whole != number)
            warning("The %s %s of attribute '%s' is not a whole number: read as %s", which,
                    token_text(token).c_str(), def.name.c_str(), whole_number_text(WholeNumber(whole)).c_str());
        return static_cast<WholeNumber>(whole);
    }
    const bool below = whole < 0;
    const WholeNumber held = below ? lowest_whole_number(64, true) : highest_whole_number(64, false);
    // Tools write 2^64 - 1 with 15 significant digits (1.84467440737096E+019),
    // a little past it: a number with a fraction or exponent that close to an
    // end means that end.
    const bool rounded_end = token != kDbcInt && std::fabs(whole) <= (below ? -kLowest : kPast) * (1 + 1e-12);
    if (!rounded_end)
        warning("The %s %s of attribute '%s' is beyond 64 bits: held at %s", which, token_text(token).c_str(),
                def.name.c_str(), whole_number_text(held).c_str());
    return held;
}

int DbcFileIo::skip_statement(int token)
{
    // A word the lexer refused (it said so) is passed over with the rest.
    while (token != ';' && token != kDbcEof && !starts_statement(token))
        token = next_token();
    return token == ';' ? next_token() : token;
}

int DbcFileIo::unended(const char *what, int token)
{
    warning("';' expected after the %s of line %d", what, statement_line_);
    return token;
}

// A comment has no statement keyword in it: one before the ";" starts the
// next statement, and the comment lacked its ";".
int DbcFileIo::skip_comment(int token)
{
    while (token != ';' && token != kDbcEof && token != kDbcError) {
        if (is_keyword(token))
            return unended("comment", token);
        token = next_token();
    }
    return token == ';' ? next_token() : token;
}

// BU_: NODE NODE ... up to the end of the line.
int DbcFileIo::parse_nodes()
{
    if (next_token() != ':')
        return expected("':'");
    int token = next_token();
    for (; token == kDbcIdent; token = next_token())
        if (lexer_->text() != dbc_detail::no_node)
            network_->insert_node(std::make_unique<CANdbNode>(lexer_->text().c_str()));
    return token;
}

// BO_ id name: dlc transmitter, then its SG_ lines.
int DbcFileIo::parse_message()
{
    if (next_token() != kDbcInt)
        return expected("CAN id");
    const uint32_t raw_id = static_cast<uint32_t>(lexer_->int_value());
    auto message = std::make_unique<CANdbMessage>();
    if (raw_id == kCANdbPseudoMessageId) {
        message->id = raw_id;
    } else {
        message->id = raw_id & ~kCANdbExtendedBit;
        message->extended = (raw_id & kCANdbExtendedBit) != 0;
    }
    if (next_token() != kDbcIdent)
        return expected("Message name");
    message->name = lexer_->text_view();
    if (raw_id == kCANdbPseudoMessageId && network_->pseudo_message)
        warning("Second message of id %u ('%s') dropped", raw_id, message->name.c_str());
    if (next_token() != ':')
        return expected("':'", "after message name");
    if (next_token() != kDbcInt)
        return expected("DLC");
    message->dlc = static_cast<int32_t>(lexer_->int_value());
    int token = next_token();
    if (token == kDbcIdent) {
        if (lexer_->text_view() != dbc_detail::no_node)
            message->set_transmitter(network_->find_node(lexer_->text_view()));
        token = next_token();
    } else if (token != kDbcEol) {
        return expected("Sender name");
    }
    while (token == kDbcEol || token == kDbcSg) {
        if (token == kDbcEol) {
            token = next_token();
            continue;
        }
        bool failed = false;
        const int signal_line = line_number_;
        token = parse_signal(*message, failed);
        if (failed)
            token = skip_unparsed_signal(signal_line);
    }
    if (raw_id != kCANdbPseudoMessageId)
        network_->insert_message(std::move(message));
    else if (!network_->pseudo_message) // the holder of signals without a frame
        network_->set_pseudo_message(std::move(message));
    return token;
}

// The layout fields of a signal line token by token, after its ":": where
// the lexer's one scan does not take them. kDbcError after an error.
int DbcFileIo::parse_signal_layout(DbcLexer::SignalLayout &layout)
{
    if (next_token() != kDbcInt)
        return expected("Signal bit position");
    // Integer tokens carry 32 bits where the field is an integer.
    layout.start = static_cast<int32_t>(lexer_->int_value());
    if (next_token() != '|')
        return expected("'|'", "after bit position");
    if (next_token() != kDbcInt)
        return expected("Signal length");
    layout.length = static_cast<int32_t>(lexer_->int_value());
    if (next_token() != '@')
        return expected("'@'", "after signal length");
    if (next_token() != kDbcInt)
        return expected("Signal number");
    layout.order = static_cast<int32_t>(lexer_->int_value());
    const int token = next_token();
    if (token != '+' && token != '-')
        return expected("'+' or '-'");
    layout.is_signed = token == '-';

    // The fields after the sign, one table for every signal (numbers go to
    // the members named).
    struct Step {
        int token;                              // expected character, or 0 for a number
        const char *what;                       // what is expected
        const char *where;                      // after what
        double DbcLexer::SignalLayout::*number; // where a number goes
    };
    static constexpr Step steps[] = {
        {'(', "'('", "after '+' or '-'", nullptr},
        {0, "Factor", nullptr, &DbcLexer::SignalLayout::factor},
        {',', "','", "after factor", nullptr},
        {0, "Offset", nullptr, &DbcLexer::SignalLayout::offset},
        {')', "')'", "after offset", nullptr},
        {'[', "'['", "after factor and offset", nullptr},
        {0, "Min value", nullptr, &DbcLexer::SignalLayout::minimum},
        {'|', "'|'", "after min value", nullptr},
        {0, "Max value", nullptr, &DbcLexer::SignalLayout::maximum},
        {']', "']'", "after max value", nullptr},
    };
    for (const Step &step : steps) {
        const int next = next_token();
        if (step.number ? !is_number_token(next) : next != step.token)
            return expected(step.what, step.where);
        if (step.number)
            layout.*step.number = lexer_->number();
    }
    return 0;
}

// SG_ name [mux] : start|length@order sign (factor,offset) [min|max] "unit" receivers
int DbcFileIo::parse_signal(CANdbMessage &message, bool &failed)
{
    failed = true;
    if (next_token() != kDbcIdent)
        return expected("Signal name");
    auto signal = std::make_unique<CANdbSignal>();
    signal->name = lexer_->text_view();
    int token = next_token();
    if (token == kDbcIdent) {
        const std::string &indicator = lexer_->text();
        if (indicator[0] == 'm') {
            // The digits end before the 'M' of a multiplexed multiplexor ("m5M").
            signal->mux_value = static_cast<int32_t>(atoi64_or_zero(indicator.c_str() + 1));
        } else if (indicator[0] == 'M') {
            signal->is_multiplexor = true;
        }
        token = next_token();
    }
    if (token != ':')
        return expected("':'", "after signal name");
    DbcLexer::SignalLayout layout;
    if (!lexer_->scan_signal_layout(layout) && parse_signal_layout(layout) == kDbcError)
        return kDbcError;
    signal->length = layout.length;
    if (layout.order == 0) {
        signal->byte_order = CANdbMotorola;
        signal->start_bit = motorola_lsb_start(layout.start, signal->length);
    } else {
        signal->byte_order = CANdbIntel;
        signal->start_bit = layout.start;
    }
    signal->value_type = layout.is_signed ? CANdbRawSigned : CANdbRawUnsigned;
    signal->factor = layout.factor;
    signal->offset = layout.offset;
    signal->minimum = layout.minimum;
    signal->maximum = layout.maximum;
    // From the sign, factor, offset and minimum: an unsigned signal with a
    // negative minimum hands out signed values.
    signal->update_value_kind();
    if (next_token() != kDbcString)
        return expected("Signal unit");
    signal->unit = lexer_->text();

    token = next_token();
    while (token == kDbcIdent) {
        if (CANdbNode *node = network_->find_node(lexer_->text_view()))
            signal->add_receiver(node);
        token = next_token();
        if (token == ',')
            token = next_token();
    }
    message.insert_signal(std::move(signal));
    failed = false;
    return token;
}

// EV_ name: type [min|max] "unit" initial id access nodes
int DbcFileIo::parse_env_var()
{
    if (next_token() != kDbcIdent)
        return expected("Variable name");
    auto var = std::make_unique<CANdbEnvVar>(lexer_->text().c_str());
    if (next_token() != ':')
        return expected("':'", "after variable name");
    if (next_token() != kDbcInt)
        return expected("Variable type");
    switch (static_cast<int32_t>(lexer_->int_value())) {
    case 0:
        var->type = CANdbEnvVarInt;
        break;
    case 1:
        var->type = CANdbEnvVarFloat;
        break;
    default:
        return failed("Unknown environment variable type");
    }
    if (next_token() != '[')
        return expected("'['", "after variable type");
    if (!is_number_token(next_token()))
        return expected("Min value");
    var->minimum = lexer_->number();
    if (next_token() != '|')
        return expected("'|'", "in variable min/max");
    if (!is_number_token(next_token()))
        return expected("Max value");
    var->maximum = lexer_->number();
    if (next_token() != ']')
        return expected("']'", "after variable min/max");
    if (next_token() != kDbcString)
        return expected("Variable unit");
    var->unit = lexer_->text();
    if (!is_number_token(next_token()))
        return expected("Start value");
    var->initial_value = lexer_->number();
    if (next_token() != kDbcInt)
        return expected("Num id");
    var->identifier = static_cast<uint32_t>(lexer_->int_value());
    if (next_token() != kDbcIdent)
        return expected("Dummy place holder");
    var->access_text = lexer_->text();
    static const char kAccessPrefix[] = "DUMMY_NODE_VECTOR";
    const std::string &access = var->access_text;
    if (access.compare(0, sizeof kAccessPrefix - 1, kAccessPrefix) == 0) {
        const std::string suffix = access.substr(sizeof kAccessPrefix - 1);
        if (suffix.size() == 1 && suffix[0] >= '0' && suffix[0] <= '3') {
            var->access_code = suffix[0] - '0' + 1;
        } else if (suffix.size() == 4 && suffix.compare(0, 3, "800") == 0 && suffix[3] >= '0' && suffix[3] <= '3') {
            // String variables are declared as integers with these access words.
            if (var->type != CANdbEnvVarInt) {
                return failed("Inconsistent environment variable type");
            }
            var->access_code = suffix[3] - '0' + 1;
            var->type = CANdbEnvVarString;
        }
    }
    int token = next_token();
    while (token == kDbcIdent) {
        if (lexer_->text() != dbc_detail::no_node)
            var->add_access_node(network_->find_node(lexer_->text().c_str()));
        token = next_token();
        if (token == ',')
            token = next_token();
    }
    network_->add_env_var(std::move(var));
    return token;
}

// ENVVAR_DATA_ name: size;
int DbcFileIo::parse_env_var_data()
{
    int token = next_token();
    if (token != kDbcIdent)
        return expected("Variable name", "for variable data");
    CANdbEnvVar *var = network_->find_env_var(lexer_->text().c_str());
    token = next_token();
    // The value is read in the place of a missing ':'.
    if (token != ':')
        error("':' expected after variable name");
    else
        token = next_token();
    if (!var)
        error("No variable found for data line");
    if (!is_number_token(token))
        return expected("Value");
    if (var) {
        var->data_size = lexer_->number();
        var->has_data = true;
    }
    // The size is taken: without its ';' the statement ends where it stands.
    token = next_token();
    if (token != ';') {
        error("';' expected after variable data");
        return token;
    }
    return next_token();
}

// CM_ [object] "text"; every form and every error goes on after the next ";"
// or at the next statement keyword.
int DbcFileIo::parse_comment()
{
    int token = next_token();
    switch (token) {
    case kDbcString:
        network_->set_comment(lexer_->text().c_str());
        token = next_token();
        break;
    case kDbcBu: {
        if ((token = next_token()) != kDbcIdent)
            return expected("Name", "for module comment");
        CANdbNode *node = network_->find_node(lexer_->text().c_str());
        if (!node) {
            error("No node found for comment line");
            break;
        }
        if ((token = next_token()) != kDbcString)
            return expected("String", "for node comment");
        node->set_comment(lexer_->text().c_str());
        token = next_token();
        break;
    }
    case kDbcBo: {
        if ((token = next_token()) != kDbcInt)
            return expected("Id", "for message comment");
        CANdbMessage *message = network_->find_message_by_id(static_cast<uint32_t>(lexer_->int_value()));
        if (!message) {
            error("No message found for comment line");
            break;
        }
        if ((token = next_token()) != kDbcString)
            return expected("String", "for message comment");
        message->set_comment(lexer_->text().c_str());
        token = next_token();
        break;
    }
    case kDbcSg: {
        if ((token = next_token()) != kDbcInt)
            return expected("Id", "for signal comment");
        const uint32_t id = static_cast<uint32_t>(lexer_->int_value());
        CANdbMessage *message = network_->find_message_by_id(id);
        if (!message) {
            // A comment changes nothing the reading needs: passed over.
            warning("Comment on a signal of message %u, which the file does not define", id);
            break;
        }
        if ((token = next_token()) != kDbcIdent)
            return expected("Signal name", "for signal comment");
        CANdbSignal *signal = message->find_signal(lexer_->text().c_str());
        if (!signal) {
            warning("Comment on signal '%s' of message '%s', which the file does not define", lexer_->text().c_str(),
                    message->name.c_str());
            break;
        }
        if ((token = next_token()) != kDbcString)
            return expected("String", "for signal comment");
        signal->set_comment(lexer_->text().c_str());
        token = next_token();
        break;
    }
    case kDbcEv: {
        if ((token = next_token()) != kDbcIdent)
            return expected("Name", "for variable comment");
        CANdbEnvVar *var = network_->find_env_var(lexer_->text().c_str());
        if (!var) {
            error("No variable found for comment line");
            break;
        }
        if ((token = next_token()) != kDbcString)
            return expected("String", "for variable comment");
        var->comment = lexer_->text();
        token = next_token();
        break;
    }
    default:
        break;
    }
    return skip_comment(token);
}

// BA_DEF_ [object] "name" type range;
int DbcFileIo::parse_attribute_def()
{
    int token = next_token();
    int kind = CANdbObjectNetwork;
    switch (token) {
    case kDbcBo:
        kind = CANdbObjectMessage;
        break;
    case kDbcBu:
        kind = CANdbObjectNode;
        break;
    case kDbcSg:
        kind = CANdbObjectSignal;
        break;
    case kDbcEv:
        kind = CANdbObjectEnvVar;
        break;
    default:
        break;
    }
    if (kind != CANdbObjectNetwork)
        token = next_token();
    if (token != kDbcString)
        return expected("Attribute name");
    auto def = std::make_unique<CANdbAttributeDef>(lexer_->text().c_str(), CANdbAttrNone, kind);
    // Defaults and values find the first definition of a name; a second one
    // would be written back with a default that never reached it.
    const bool repeated = !quiet_ && network_->find_attribute_def(def->name.c_str());
    if (repeated)
        warning("Attribute '%s' defined again; the first definition is kept", def->name.c_str());
    if (next_token() != kDbcIdent)
        return expected("Attribute type");
    const std::string type = lexer_->text();
    def->set_type(type == "INT" ? CANdbAttrInt
                  : type == "HEX" ? CANdbAttrHex
                  : type == "FLOAT" ? CANdbAttrFloat
                  : type == "ENUM" ? CANdbAttrEnum
                  : type == "STRING" ? CANdbAttrString
                                     : CANdbAttrNone);
    // Warned before the next word is read, so that the warning names the type's line.
    if (def->value_type == CANdbAttrNone && !quiet_ && other_types_warned_.insert(type).second)
        warning("The attribute type '%s' is not known: its definitions and values are kept as written", type.c_str());
    token = next_token();
    switch (def->value_type) {
    case CANdbAttrInt:
    case CANdbAttrHex:
        if (!is_number_token(token))
            return expected("Attribute min value");
        def->int_min = attribute_integer(*def, "minimum", token);
        token = next_token();
        if (!is_number_token(token))
            return expected("Attribute max value");
        def->int_max = attribute_integer(*def, "maximum", token);
        token = next_token();
        break;
    case CANdbAttrFloat:
        if (!is_number_token(token))
            return expected("Attribute min value");
        def->float_min = lexer_->number();
        if (!is_number_token(next_token()))
            return expected("Attribute max value");
        def->float_max = lexer_->number();
        token = next_token();
        break;
    case CANdbAttrEnum: {
        int index = 0;
        token = take_definition_rest(token, [&](int taken) {
            if (taken == kDbcString)
                def->add_enum_value(lexer_->text().c_str(), index++);
        });
        break;
    }
    case CANdbAttrString:
        if (token != ';')
            return expected("';'", "after STRING");
        break;
    default:
        // A type of another tool chain ("BOOL False True", "STR") is kept
        // as the file wrote it, so that its values are kept and written back.
        def->other_type = type;
        token = take_definition_rest(token, [&](int taken) { def->other_type += " " + token_text(taken); });
        break;
    }
    if (token == ';')
        token = next_token();
    if (!quiet_ && !repeated)
        network_->add_attribute_def(std::move(def));
    return token;
}

template <typename Take> int DbcFileIo::take_definition_rest(int token, Take take)
{
    for (; token != ';' && token != kDbcError; token = next_token()) {
        if (token == kDbcEof || starts_statement(token))
            return unended("attribute definition", token);
        if (token != kDbcEol)
            take(token);
    }
    return token;
}

std::string DbcFileIo::token_text(int token) const
{
    std::string text;
    switch (token) {
    case kDbcIdent:
        return lexer_->text();
    case kDbcString:
        dbc_detail::append_quoted(text, lexer_->text());
        return text;
    case kDbcInt:
        return lexer_->integer_text();
    case kDbcFloat:
        return number_text(lexer_->number());
    case kDbcEol:
    case kDbcEof:
    case kDbcError:
        return text;
    default:
        return is_keyword(token) ? DbcLexer::keyword_text(token) : std::string(1, static_cast<char>(token));
    }
}

// BA_DEF_DEF_ "name" value;
int DbcFileIo::parse_attribute_default()
{
    if (next_token() != kDbcString)
        return expected("Attribute name");
    CANdbAttributeDef *def = nullptr;
    if (!quiet_) {
        def = network_->find_attribute_def(lexer_->text().c_str());
        if (!def)
            error("Attribute '%s' not found", lexer_->text().c_str());
    }
    const int token = next_token();
    switch (def ? def->value_type : CANdbAttrNone) {
    case CANdbAttrString:
        if (token != kDbcString)
            return expected("String");
        def->set_default_string(lexer_->text().c_str());
        break;
    case CANdbAttrEnum:
        if (token != kDbcString)
            return expected("String");
        def->int_default = def->enum_index(lexer_->text().c_str());
        break;
    case CANdbAttrInt:
    case CANdbAttrHex:
        // Tools write a whole number in E notation too ("1E+3").
        if (!is_number_token(token))
            return expected("Integer value");
        def->int_default = attribute_integer(*def, "default", token);
        break;
    case CANdbAttrFloat:
        if (!is_number_token(token))
            return expected("Float value");
        def->float_default = lexer_->number();
        break;
    default:
        // A definition of another tool chain's type keeps its default as written.
        if (def)
            def->default_string = token_text(token);
        break; // without a definition: read without storing
    }
    // A value of another tool chain's type that the line lacks is no default.
    if (def)
        def->has_default = def->value_type != CANdbAttrNone || !def->default_string.empty();
    if (next_token() != ';')
        return expected("';'", "after attribute default value");
    return next_token();
}

// BA_ "name" [object] value;
int DbcFileIo::parse_attribute_value()
{
    if (next_token() != kDbcString)
        return expected("Attribute name");
    CANdbAttributeDef *def = network_->find_attribute_def(lexer_->text().c_str());
    if (!def) {
        // Reported with its line; the statement is passed over and reading goes on.
        error("Attribute '%s' not found", lexer_->text().c_str());
        return skip_statement(next_token());
    }
    auto value = std::make_unique<CANdbAttributeValue>(def);
    CANdbAttributeValueList *list = nullptr;
    int token = next_token();
    switch (token) {
    case kDbcBo:
    case kDbcSg: {
        const bool for_signal = token == kDbcSg;
        if (next_token() != kDbcInt)
            return expected("Message id");
        const uint32_t id = static_cast<uint32_t>(lexer_->int_value());
        CANdbMessage *message = network_->find_message_by_id(id);
        if (!message)
            warning("Message %u not found", id);
        if (for_signal) {
            if (next_token() != kDbcIdent)
                return expected("Signal name");
            CANdbSignal *signal = message ? message->find_signal(lexer_->text().c_str()) : nullptr;
            list = signal ? &signal->attributes : nullptr;
        } else {
            list = message ? &message->attributes : nullptr;
        }
        token = next_token();
        break;
    }
    case kDbcEv: {
        if (next_token() != kDbcIdent)
            return expected("Variable name");
        CANdbEnvVar *var = network_->find_env_var(lexer_->text().c_str());
        list = var ? &var->attributes : nullptr;
        token = next_token();
        break;
    }
    case kDbcBu: {
        if (next_token() != kDbcIdent)
            return expected("Node name");
        CANdbNode *node = network_->find_node(lexer_->text().c_str());
        list = node ? &node->attributes : nullptr;
        token = next_token();
        break;
    }
    default:
        list = &network_->attributes;
        break;
    }
    switch (def->value_type) {
    case CANdbAttrString:
        if (token != kDbcString)
            return expected("String");
        value->set_string(lexer_->text().c_str());
        break;
    case CANdbAttrInt:
    case CANdbAttrHex:
    case CANdbAttrEnum:
        if (!is_number_token(token))
            return expected("Integer value");
        value->int_value = attribute_integer(*def, "value", token);
        break;
    case CANdbAttrFloat:
        if (!is_number_token(token))
            return expected("Float value");
        value->double_value = lexer_->number();
        break;
    default:
        // A value of another tool chain's type is kept as written.
        value->string_value = token_text(token);
        break;
    }
    if (next_token() != ';')
        return expected("';'", "after attribute value");
    if (list)
        list->append(std::move(value));
    return next_token();
}

template <typename Add> int DbcFileIo::parse_value_pairs(Add add, const char *where)
{
    for (int token = next_token();; token = next_token()) {
        if (token == kDbcEol) // the pairs may go on over several lines
            continue;
        if (token == ';')
            return next_token();
        if (token == kDbcEof || starts_statement(token))
            return unended("value descriptions", token);
        if (token != kDbcInt)
            return expected("Number", where);
        WholeNumber value = 0;
        const bool fits = lexer_->raw_value(value);
        const std::string written = fits ? std::string() : token_text(token); // for the warning
        token = next_token();
        if (token != kDbcString)
            return expected("String", where);
        if (fits) {
            add(value, lexer_->text().c_str());
        } else {
            // No raw value of a signal of up to 64 bits reads so: the text is lost, and said to be.
            ++skipped_statements_;
            warning("The value %s of '%s' is beyond 64 bits: its description is dropped", written.c_str(),
                    lexer_->text().c_str());
        }
    }
}

// VAL_ id signal {value "text"}; or VAL_ variable {value "text"};
int DbcFileIo::parse_value_descriptions()
{
    int token = next_token();
    if (token == kDbcIdent) {
        CANdbEnvVar *var = network_->find_env_var(lexer_->text().c_str());
        if (!var) {
            error("Variable not found");
            return token;
        }
        return parse_value_pairs([var](WholeNumber v, const char *text) { var->add_value_description(v, text); },
                                 "for variable value");
    }
    if (token == kDbcInt) {
        const uint32_t id = static_cast<uint32_t>(lexer_->int_value());
        CANdbMessage *message = network_->find_message_by_id(id);
        if (!message) {
            error("No message (id=%u) found for signal value", id);
            return next_token();
        }
        token = next_token();
        if (token != kDbcIdent)
            return expected("Signal name", "for signal value");
        CANdbSignal *signal = message->find_signal(lexer_->text_view());
        if (!signal) {
            error("Signal not found");
            return next_token();
        }
        return parse_value_pairs([signal](WholeNumber v, const char *text) { signal->add_value_description(v, text); },
                                 "for signal value");
    }
    return failed("Unsupported VAL record");
}

// VAL_TABLE_ name {value "text"};
int DbcFileIo::parse_value_table()
{
    const int token = next_token();
    if (token != kDbcIdent)
        return failed("Unsupported VAL_TABLE_ record");
    CANdbValueTable *table = network_->find_value_table(lexer_->text().c_str());
    if (!table)
        table = network_->add_value_table(std::make_unique<CANdbValueTable>(lexer_->text().c_str()));
    return parse_value_pairs([table](WholeNumber v, const char *text) { table->add_description(v, text); },
                             "for table value");
}

// SIG_VALTYPE_ id signal : type;
int DbcFileIo::parse_signal_value_type()
{
    int token = next_token();
    if (token != kDbcInt)
        return expected("Id", "for signal type");
    const uint32_t id = static_cast<uint32_t>(lexer_->int_value());
    CANdbMessage *message = network_->find_message_by_id(id);
    if (!message) {
        error("No message (id=%u) found for signal type", id);
        return next_token();
    }
    if ((token = next_token()) != kDbcIdent)
        return expected("Signal name", "for signal type");
    CANdbSignal *signal = message->find_signal(lexer_->text().c_str());
    if (!signal) {
        error("Signal not found");
        return next_token();
    }
    if ((token = next_token()) != ':')
        return expected("':'", "after signal name");
    if ((token = next_token()) != kDbcInt)
        return expected("Number", "for signal type");
    const int32_t type = static_cast<int32_t>(lexer_->int_value());
    switch (type) {
    case 1:
        signal->value_type = CANdbRawFloat;
        signal->update_value_kind();
        break;
    case 2:
        signal->value_type = CANdbRawDouble;
        signal->update_value_kind();
        break;
    default:
        error("Unknown signal type %d", static_cast<int>(type));
        break;
    }
    token = next_token();
    return token == ';' ? next_token() : token;
}

// SG_MUL_VAL_ id signal multiplexor low-high, low-high;
int DbcFileIo::parse_extended_multiplexing()
{
    if (next_token() != kDbcInt)
        return expected("CAN message id");
    const uint32_t id = static_cast<uint32_t>(lexer_->int_value());
    CANdbMessage *message = network_->find_message_by_id(id);
    if (!message)
        warning("Message %u not found (SG_MUL_VAL_)", id);
    if (next_token() != kDbcIdent)
        return expected("Signal name", "in SG_MUL_VAL_");
    CANdbSignal *signal = message ? message->find_signal(lexer_->text().c_str()) : nullptr;
    if (message && !signal)
        warning("Signal not found");
    if (next_token() != kDbcIdent)
        return expected("Multiplexor name", "in SG_MUL_VAL_");
    const std::string multiplexor_name = lexer_->text();
    CANdbSignal *multiplexor = message ? message->find_signal(multiplexor_name.c_str()) : nullptr;
    if (message && !multiplexor)
        warning("Multiplexor signal not found");

    std::unique_ptr<CANdbMuxGroup> group = signal ? std::make_unique<CANdbMuxGroup>(network_) : nullptr;
    int token;
    do {
        if (next_token(true) != kDbcInt)
            return expected("Lower value", "for range");
        const uint32_t low = static_cast<uint32_t>(lexer_->int_value());
        if (next_token(true) != '-')
            return expected("'-'", "within multiplexor range");
        if (next_token(true) != kDbcInt)
            return expected("Upper value", "for range");
        const uint32_t high = static_cast<uint32_t>(lexer_->int_value());
        if (group)
            group->add_range(low, high);
        token = next_token(true);
    } while (token == ',');
    if (group) {
        group->set_multiplexor_name(multiplexor_name.c_str());
        group->set_multiplexor(multiplexor);
        if (multiplexor)
            multiplexor->is_multiplexor = false;
    }
    // Ranges without their ';' are not taken.
    if (token != ';')
        return expected("';'", "after multiplexor ranges");
    if (group)
        signal->set_mux_group(std::move(group));
    return next_token();
}
