/*
 * Turns the FlexRay parameters of a cluster and a controller description into a text script that
 * sets up a communication controller register by register. generate_register_script collects every
 * listed parameter by name into a map, then packs the values into 32-bit words and appends one
 * command line per register through write_register and wait_till_cleared. The order of the lines
 * matters: configuration mode is entered first, the message buffers are loaded one after another,
 * and completion is declared last.
 */
#include "interfaces/flexray/fr_register_script.h"

#include "core/description_value.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

namespace {

// The parameter list sits at a different word of each description node, so each constant goes only
// with its own kind of node in find_parameter.
constexpr int cluster_parameters_word = 2;
constexpr int controller_parameters_word = 1;

} // namespace

// CAS_RX_LOW_MIN is looked up and unused, as the controller takes only the maximum.
const std::vector<std::string_view> &register_script_parameter_names()
{
    // The views point at string literals, which live as long as the program, so they can serve as
    // map keys without copies. The order of the names has no effect on the script.
    static const std::vector<std::string_view> names = {
    "DECODING_CORRECTION",
    "CLUSTER_DRIFT_DAMPING",
    "MAX_DRIFT",
    "EXTERN_OFFSET_CORRECTION",
    "EXTERN_RATE_CORRECTION",
    "LATEST_TX",
    "MICRO_PER_CYCLE",
    "OFFSET_CORRECTION_OUT",
    "RATE_CORRECTION_OUT",
    "DELAY_COMPENSATION_A",
    "DELAY_COMPENSATION_B",
    "WAKEUP_PATTERN",
    "ALLOW_HALT_DUE_TO_CLOCK",
    "ACCEPTED_STARTUP_RANGE",
    "MICRO_INITIAL_OFFSET_A",
    "MICRO_INITIAL_OFFSET_B",
    "SINGLE_SLOT_ENABLED",
    "LISTEN_TIMEOUT",
    "ALLOW_PASSIVE_TO_ACTIVE",
    "COLD_START_ATTEMPTS",
    "ACTION_POINT_OFFSET",
    "DYNAMIC_SLOT_IDLE_PHASE",
    "MINISLOT",
    "MINISLOT_ACTION_POINT_OFFSET",
    "N_I_T",
    "STATIC_SLOT",
    "T_S_S_TRANSMITTER",
    "WAKEUP_SYMBOL_RX_IDLE",
    "WAKEUP_SYMBOL_RX_LOW",
    "WAKEUP_SYMBOL_RX_WINDOW",
    "WAKEUP_SYMBOL_TX_IDLE",
    "WAKEUP_SYMBOL_TX_LOW",
    "LISTEN_NOISE",
    "MACRO_PER_CYCLE",
    "MAX_WITHOUT_CLOCK_CORRECTION_FATAL",
    "MAX_WITHOUT_CLOCK_CORRECTION_PASSIVE",
    "NETWORK_MANAGEMENT_VECTOR_LENGTH",
    "NUMBER_OF_MINISLOTS",
    "NUMBER_OF_STATIC_SLOTS",
    "OFFSET_CORRECTION_START",
    "PAYLOAD_LENGTH_STATIC",
    "SYNC_NODE_MAX",
    "MACRO_INITIAL_OFFSET_A",
    "MACRO_INITIAL_OFFSET_B",
    "CAS_RX_LOW_MAX",
    "CAS_RX_LOW_MIN",
    };
    return names;
}

namespace {

// The parameter of that name in a node's parameter list, or null.
const DescriptionNode *find_parameter(const DescriptionNode *node, int word, std::string_view name)
{
    // A null node or a missing list gives null like an unknown name, so callers need only one
    // test.
    const DescriptionNode *list = node ? node->data_ref(word) : nullptr;
    return list ? list->find_child(std::string(name).c_str()) : nullptr;
}

// A missing or non-numeric parameter counts as 0 and raises no error. The kind test is what
// permits the cast below. A negative number becomes its 32-bit two's complement pattern.
uint32_t integer_of(const DescriptionNode *parameter)
{
    if (!parameter || parameter->kind() != DescriptionValue::kind_number)
        return 0;
    return uint32_t(static_cast<const DescriptionValue *>(parameter)->to_int());
}

} // namespace

// The command takes the value first and the address second, the reverse of this function's
// arguments: address 0x28 with value 0 gives WRITE32(0x00000000, 0x00000028).
void write_register(std::string &text, unsigned address, unsigned value)
{
    char line[64];
    std::snprintf(line, sizeof line, "WRITE32(0x%08x, 0x%08x);\n", value, address);
    text += line;
}

// As in write_register, the printed order is reversed: the mask comes before the address.
void wait_till_cleared(std::string &text, unsigned address, unsigned mask)
{
    char line[64];
    std::snprintf(line, sizeof line, "WAIT_TILL_CLEARED32(0x%08x, 0x%08x);\n", mask, address);
    text += line;
}

std::string generate_register_script(const DescriptionNode *cluster, const DescriptionNode *controller)
{
    std::map<std::string_view, uint32_t> p;
    for (std::string_view name : register_script_parameter_names()) {
        // The controller's own entry wins over a cluster entry of the same name. It wins even when
        // it is not a number, in which case the value is 0 and the cluster is not asked.
        const DescriptionNode *found = find_parameter(controller, controller_parameters_word, name);
        if (!found)
            found = find_parameter(cluster, cluster_parameters_word, name);
        p[name] = integer_of(found);
    }

    std::string text = "SET_CONFIGMODE();\nCHECK_CTRL_TYPE(0x1010);\n";
    const std::pair<unsigned, uint32_t> fixed[] = {{0x28, 0}, {0x2C, 0x03037FFF}, {0x30, 0},          {0x38, 0xEC18},
                                                   {0x40, 0}, {0x44, 0},          {0x48, 0x00020000}, {0x4C, 0}};
    for (const auto &[address, value] : fixed)
        write_register(text, address, value);

    // Sums of shifted values, each field unmasked, in 32-bit arithmetic.
    write_register(text, 0x80,
                   (1u << 26) + (p["ALLOW_HALT_DUE_TO_CLOCK"] << 23) + (p["SINGLE_SLOT_ENABLED"] << 22) +
                       (p["ALLOW_PASSIVE_TO_ACTIVE"] << 16) + (p["COLD_START_ATTEMPTS"] << 11));
    // LISTEN_TIMEOUT has the low 24 bits to itself: 2 and 400162 give 0x02061B22. A larger timeout
    // would carry into LISTEN_NOISE.
    write_register(text, 0x84, (p["LISTEN_NOISE"] << 24) + p["LISTEN_TIMEOUT"]);
    write_register(text, 0x88,
                   (p["MAX_WITHOUT_CLOCK_CORRECTION_FATAL"] << 4) + p["MAX_WITHOUT_CLOCK_CORRECTION_PASSIVE"]);
    write_register(text, 0x8C, p["NETWORK_MANAGEMENT_VECTOR_LENGTH"]);
    write_register(text, 0x90,
                   (p["WAKEUP_PATTERN"] << 26) + (p["WAKEUP_SYMBOL_RX_WINDOW"] << 16) + (p["CAS_RX_LOW_MAX"] << 4) +
                       p["T_S_S_TRANSMITTER"]);
    write_register(text, 0x94,
                   (p["WAKEUP_SYMBOL_TX_LOW"] << 24) + (p["WAKEUP_SYMBOL_TX_IDLE"] << 16) +
                       (p["WAKEUP_SYMBOL_RX_LOW"] << 8) + p["WAKEUP_SYMBOL_RX_IDLE"]);
    write_register(text, 0x98, (p["LATEST_TX"] << 16) + p["PAYLOAD_LENGTH_STATIC"]);
    write_register(text, 0xA0, p["MICRO_PER_CYCLE"]);
    write_register(text, 0xA4, (p["SYNC_NODE_MAX"] << 16) + p["MACRO_PER_CYCLE"]);
    write_register(text, 0xA8,
                   (p["MACRO_INITIAL_OFFSET_B"] << 26) + (p["MACRO_INITIAL_OFFSET_A"] << 16) +
                       (p["MICRO_INITIAL_OFFSET_B"] << 8) + p["MICRO_INITIAL_OFFSET_A"]);
    // The low half is the last macrotick before N_I_T, counted from 0: 5000 - 105 - 1 = 4894,
    // which with a correction start of 4956 gives 0x135C131E. MACRO_PER_CYCLE must exceed N_I_T,
    // or the subtraction borrows from the upper half.
    write_register(text, 0xAC, (p["OFFSET_CORRECTION_START"] << 16) + p["MACRO_PER_CYCLE"] - p["N_I_T"] - 1);
    write_register(text, 0xB0,
                   (p["DECODING_CORRECTION"] << 24) + (p["CLUSTER_DRIFT_DAMPING"] << 16) +
                       (p["DELAY_COMPENSATION_B"] << 8) + p["DELAY_COMPENSATION_A"]);
    // Two 16-bit halves, as in several registers here: 81 and 242 give 0x005100F2. A low value
    // above 65535 would spill into the upper one.
    write_register(text, 0xB4, (p["MAX_DRIFT"] << 16) + p["ACCEPTED_STARTUP_RANGE"]);
    write_register(text, 0xB8, (p["NUMBER_OF_STATIC_SLOTS"] << 16) + p["STATIC_SLOT"]);
    write_register(text, 0xBC, (p["NUMBER_OF_MINISLOTS"] << 16) + p["MINISLOT"]);
    write_register(text, 0xC0,
                   (p["DYNAMIC_SLOT_IDLE_PHASE"] << 16) + (p["MINISLOT_ACTION_POINT_OFFSET"] << 8) +
                       p["ACTION_POINT_OFFSET"]);
    write_register(text, 0xC4, (p["RATE_CORRECTION_OUT"] << 16) + p["OFFSET_CORRECTION_OUT"]);
    write_register(text, 0xC8, (p["EXTERN_RATE_CORRECTION"] << 24) + (p["EXTERN_OFFSET_CORRECTION"] << 16));

    write_register(text, 0x300, 0x00140180);
    write_register(text, 0x304, 0);
    write_register(text, 0x308, 0);

    // Buffer 0 transmits; buffers 1 to 20 form the receive FIFO.
    for (uint32_t n = 0; n <= 20; ++n) {
        write_register(text, 0x500, n == 0 ? 0x17000002 : 0);
        write_register(text, 0x504, n == 0 ? 0x000A032D : 0x00200000);
        // Receive buffers are spaced 16 apart from 90: buffer 1 gets 90, buffer 2 gets 106 and
        // buffer 20 gets 394. Buffer 0 has its own value, as n - 1 would wrap for it.
        write_register(text, 0x508, n == 0 ? 0x55 : 90 + 16 * (n - 1));
        write_register(text, 0x510, 1);
        // The top bit of 0x514 must be clear before the next number is written there, so that a
        // transfer still under way is not disturbed.
        wait_till_cleared(text, 0x514, 0x80000000);
        write_register(text, 0x514, n);
    }
    // Must stay behind all register writes, since it closes the configuration that SET_CONFIGMODE
    // opened.
    text += "CONFIG_COMPLETE();\n";
    return text;
}
