#pragma once
// A node (ECU) of the network database with the messages it transmits and the
// signals it receives.
#include "core/candb_attribute_value.h"

#include <optional>
#include <string>
#include <vector>

class CANdbMessage;
class CANdbSignal;

class CANdbNode {
public:
    explicit CANdbNode(const char *name = nullptr);
    CANdbNode(const CANdbNode &) = delete;
    CANdbNode &operator=(const CANdbNode &) = delete;

    // An empty text is a comment too (a file may give one); null is none.
    void set_comment(const char *text) { comment = text ? std::optional<std::string>(text) : std::nullopt; }

    std::string name;
    std::optional<std::string> comment; // none, or the text (also empty) the file gave
    bool is_master = false; // the master node of a LIN network
    CANdbAttributeValueList attributes;
    // Kept by CANdbMessage::set_transmitter and CANdbSignal::add_receiver,
    // which enter each message and signal once.
    std::vector<CANdbMessage *> transmitted;
    std::vector<CANdbSignal *> received;
};
