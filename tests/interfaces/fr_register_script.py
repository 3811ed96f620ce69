"""Computes the controller register words of the FlexRay register script from
parameter sets, as the table of register addresses and their packed
parameters gives them, in 32-bit unsigned arithmetic.
Usage: /usr/bin/python3 fr_register_script.py JSON
JSON is a list of objects {"NAME": value, ...}; missing names count 0. Prints a
list of objects {"0x80": value, ...} in the same order."""
import json
import sys

REGISTERS = [
    (0x80, [(None, 1 << 26), ("ALLOW_HALT_DUE_TO_CLOCK", 23), ("SINGLE_SLOT_ENABLED", 22),
            ("ALLOW_PASSIVE_TO_ACTIVE", 16), ("COLD_START_ATTEMPTS", 11)]),
    (0x84, [("LISTEN_NOISE", 24), ("LISTEN_TIMEOUT", 0)]),
    (0x88, [("MAX_WITHOUT_CLOCK_CORRECTION_FATAL", 4), ("MAX_WITHOUT_CLOCK_CORRECTION_PASSIVE", 0)]),
    (0x8C, [("NETWORK_MANAGEMENT_VECTOR_LENGTH", 0)]),
    (0x90, [("WAKEUP_PATTERN", 26), ("WAKEUP_SYMBOL_RX_WINDOW", 16), ("CAS_RX_LOW_MAX", 4),
            ("T_S_S_TRANSMITTER", 0)]),
    (0x94, [("WAKEUP_SYMBOL_TX_LOW", 24), ("WAKEUP_SYMBOL_TX_IDLE", 16), ("WAKEUP_SYMBOL_RX_LOW", 8),
            ("WAKEUP_SYMBOL_RX_IDLE", 0)]),
    (0x98, [("LATEST_TX", 16), ("PAYLOAD_LENGTH_STATIC", 0)]),
    (0xA0, [("MICRO_PER_CYCLE", 0)]),
    (0xA4, [("SYNC_NODE_MAX", 16), ("MACRO_PER_CYCLE", 0)]),
    (0xA8, [("MACRO_INITIAL_OFFSET_B", 26), ("MACRO_INITIAL_OFFSET_A", 16), ("MICRO_INITIAL_OFFSET_B", 8),
            ("MICRO_INITIAL_OFFSET_A", 0)]),
    (0xAC, [("OFFSET_CORRECTION_START", 16), ("MACRO_PER_CYCLE", 0), ("N_I_T", "minus"), (None, -1)]),
    (0xB0, [("DECODING_CORRECTION", 24), ("CLUSTER_DRIFT_DAMPING", 16), ("DELAY_COMPENSATION_B", 8),
            ("DELAY_COMPENSATION_A", 0)]),
    (0xB4, [("MAX_DRIFT", 16), ("ACCEPTED_STARTUP_RANGE", 0)]),
    (0xB8, [("NUMBER_OF_STATIC_SLOTS", 16), ("STATIC_SLOT", 0)]),
    (0xBC, [("NUMBER_OF_MINISLOTS", 16), ("MINISLOT", 0)]),
    (0xC0, [("DYNAMIC_SLOT_IDLE_PHASE", 16), ("MINISLOT_ACTION_POINT_OFFSET", 8), ("ACTION_POINT_OFFSET", 0)]),
    (0xC4, [("RATE_CORRECTION_OUT", 16), ("OFFSET_CORRECTION_OUT", 0)]),
    (0xC8, [("EXTERN_RATE_CORRECTION", 24), ("EXTERN_OFFSET_CORRECTION", 16)]),
]


def words(parameters):
    result = {}
    for address, terms in REGISTERS:
        total = 0
        for name, shift in terms:
            if name is None:
                total += shift
            elif shift == "minus":
                total -= parameters.get(name, 0)
            else:
                total += parameters.get(name, 0) << shift
        result["0x%x" % address] = total & 0xFFFFFFFF
    return result


json.dump([words(p) for p in json.loads(sys.argv[1])], sys.stdout)
