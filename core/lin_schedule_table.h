#pragma once
// A schedule table of a LIN description file: the frames the master sends in
// turn, each followed by its delay.
#include <cstdint>
#include <string>
#include <vector>

class CANdbMessage;

struct LinScheduleEntry {
    CANdbMessage *frame = nullptr; // none for a command entry
    double delay = 0.0;            // milliseconds
    // A command entry ("MasterReq", "SlaveResp", "AssignNAD", ...) and the
    // eight bytes of the master request it sends, where the file gives them
    // all; without them the slot stays silent.
    std::string command;
    std::vector<uint8_t> request;
};

class LinScheduleTable {
public:
    explicit LinScheduleTable(const char *name = nullptr);
    LinScheduleTable(const LinScheduleTable &) = delete;
    LinScheduleTable &operator=(const LinScheduleTable &) = delete;

    void add_entry(CANdbMessage *frame, double delay);
    void add_command(const std::string &command, std::vector<uint8_t> request, double delay);

    std::string name;
    std::vector<LinScheduleEntry> entries;
};
