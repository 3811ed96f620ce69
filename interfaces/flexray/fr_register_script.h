#pragma once
// The controller configuration text that a FlexRay interface hands to the card
// when it is not set up from a CHI file: register writes and waits of the
// communication controller with the timing and protocol parameters of a
// FIBEX cluster and controller packed into register words.
#include <string>
#include <string_view>
#include <vector>

class DescriptionNode;

// The cluster's parameter list is the node in its word 2, the controller's the
// node in its word 1; a controller's parameter replaces the cluster's of the
// same name. Either node may be null: missing parameters count 0.
// The FIBEX parameters the register words are made of.
const std::vector<std::string_view> &register_script_parameter_names();

std::string generate_register_script(const DescriptionNode *cluster, const DescriptionNode *controller);

// One "WRITE32(value, address);" line.
void write_register(std::string &text, unsigned address, unsigned value);
// One "WAIT_TILL_CLEARED32(mask, address);" line.
void wait_till_cleared(std::string &text, unsigned address, unsigned mask);
