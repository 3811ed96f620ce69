#pragma once
// Reader of LIN description files (LDF), registered as the format "LDF".
//
// read() fills a network with the nodes (the master flagged), the frames with
// their signals (Intel, unsigned, at the offsets the file gives), the
// diagnostic, sporadic and event-triggered frames, the schedule tables, the
// signal encoding types and, from the signal representations, each signal's
// unit, scaling, range and value texts. Every frame gets its LIN record: the
// send flag tells whether the master publishes its response. The first error
// in a section, or a word the lexer refuses, ends the reading with -1; what
// was read before stays.
#include "core/candb_file_io.h"
#include "core/candb_list.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CANdbMessage;
struct CANdbLinFrame;
class CANdbNetwork;
class CANdbSignal;
class DbcLexer;
class LinEncodingType;

class LdfFileIo : public CANdbFileIo {
public:
    // Room for the initial values of one signal; more are warned about.
    static constexpr int kMaxInitValues = 16;

    explicit LdfFileIo(const char *file_name = nullptr);

    // 0 once the whole file was read; -1 without a file name, when the file
    // cannot be opened, when a section fails or the lexer refuses a word.
    int read(CANdbNetwork *network) override;
    // LDF files are not written: -1.
    int write(CANdbNetwork *network) override;

private:
    // A signal of the Signals or Diagnostic_signals section: frames take
    // their signals' sizes from it, and it keeps the signals made from it for
    // the signal representations.
    struct SignalDefinition {
        std::string name;
        int32_t size = 0;
        std::vector<CANdbSignal *> made_signals;
    };

    // Section readers: each starts after its keyword and returns the token
    // after the section, or kFailed once it has reported an error.
    static constexpr int kFailed = -1;
    int parse_nodes();
    int parse_master(bool &master_seen);
    int parse_slaves(bool &slaves_seen);
    int parse_signals(bool diagnostic);
    int parse_init_value(const std::string &signal_name);
    int parse_frames();
    // The frame identifier just read. LIN identifiers run up to 0x3F; files
    // that write one above it are read by its low six bits, with a warning,
    // and a frame that gets the identifier of an earlier one is warned about.
    uint32_t frame_identifier(const std::string &frame);
    // The frame length just read. A LIN frame carries 1 to 8 bytes; a length
    // outside is read as the nearest of them, with a warning.
    int32_t frame_length(const std::string &frame);
    int parse_diagnostic_frames();
    // The "{ signal, offset; ... }" block of a frame into the message.
    int parse_frame_signals(CANdbMessage &message);
    int parse_sporadic_frames();
    int parse_event_triggered_frames();
    // The "frame {, frame} ;" tail of a sporadic or event-triggered frame:
    // the frames it names go to the carrier's list.
    int parse_frame_list(CANdbLinFrame &carrier);
    // An event-triggered frame takes the length and signals of its frames.
    void take_carried_layout(CANdbMessage &message);
    // A signal of the definition at the offset, appended to the message.
    void add_signal(CANdbMessage &message, SignalDefinition &definition, int32_t offset);
    int parse_node_attributes();
    int parse_schedule_tables();
    int parse_encoding_types();
    int parse_logical_value(LinEncodingType &type);
    int parse_physical_value(LinEncodingType &type);
    int parse_representations();
    // Reads an opening brace; reports "'{' expected after '<keyword>' keyword".
    bool open_section(const char *keyword);
    // Reports the error and answers kFailed.
    int fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // The unit of a time value ("ms", "s", "us") as a factor to milliseconds; 0 for another word.
    static double milliseconds_per(const std::string &unit);
    SignalDefinition *find_definition(const std::string &name) const { return definitions_.find(name.c_str()); }
    void add_definition(const std::string &name, int32_t size);

    DbcLexer *lexer_ = nullptr;
    CANdbNetwork *network_ = nullptr;
    // Frames find the first definition of a name.
    CANdbNamedList<SignalDefinition> definitions_;
    // What a node's configuration commands send: -1 where the file gives none.
    struct NodeAttributes {
        int64_t configured_nad = -1;
        int64_t initial_nad = -1;
        int64_t supplier_id = -1;
        int64_t function_id = -1;
        // Frame name and message identifier (-1: none given), in the file's order.
        std::vector<std::pair<std::string, int64_t>> configurable_frames;
    };
    std::map<std::string, NodeAttributes> node_attributes_;
    // The first frame of each identifier.
    std::map<uint32_t, std::string> frame_ids_;
    // An argument of a schedule command: a number or a name.
    struct CommandArgument {
        bool number;
        int64_t value;
        std::string name;
    };
    std::vector<uint8_t> command_request(const std::string &command,
                                         const std::vector<CommandArgument> &arguments) const;
};
