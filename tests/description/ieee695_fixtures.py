#!/usr/bin/env python3
"""Writes the IEEE-695 test modules, byte by byte, into the folder given.

Each module is a list of tokens spelt as in the token table below: a name
("MB", "I", "SUB"), ("str", text) for a string, ("int", value) for an integer
and "omitted" for an omitted integer. The test reads every file by name and
holds what each must give.
"""
import os
import sys

FUNCTIONS = ["F", "T", "ABS", "NEG", "NOT", "SUM", "SUB", "DIV", "MUL", "MAX", "MIN", "MOD", "LT", "GT", "EQ",
             "NE", "AND", "OR", "XOR", "EXT", "INS", "ERR", "IF", "ELSE", "END", "ISDEF"]
COMMANDS = ["MB", "ME", "AS", "IR", "LR", "SB", "ST", "SA", "NI", "NX", "CO", "DT", "AD", "LD", "CS_SUM", "CS",
            "NN", "AT", "TY", "RI", "WX", "LI", "LX", "RE", "F8", "F9"]

BYTES = {name: 0xA0 + code for code, name in enumerate(FUNCTIONS)}
BYTES.update({"(": 0xBE, ")": 0xBF})
BYTES.update({chr(ord("A") + code): 0xC1 + code for code in range(26)})
BYTES.update({name: 0xE0 + code for code, name in enumerate(COMMANDS)})


def encode(tokens):
    out = bytearray()
    for token in tokens:
        if isinstance(token, tuple) and token[0] == "str":
            text = token[1].encode("latin-1")
            assert len(text) <= 0x7F
            out += bytes([len(text)]) + text
        elif isinstance(token, tuple) and token[0] == "int":
            value = token[1]
            if 0 <= value <= 0x7F:
                out.append(value)
            else:
                width = max(1, (value.bit_length() + 7) // 8)
                out.append(0x80 + width)
                out += value.to_bytes(width, "big")
        elif isinstance(token, tuple) and token[0] == "raw":
            out += bytes(token[1])
        elif token == "omitted":
            out.append(0x80)
        else:
            out.append(BYTES[token])
    return bytes(out)


def s(text):
    return ("str", text)


def i(value):
    return ("int", value)


HEADER = ["MB", s("68332"), s("engine"), "AD", i(8), i(4), "M"]


def assign_i(index, *expression):
    return ["AS", "I", i(index), *expression]


MODULES = {
    # A module as a linker writes it: header, sections, names, values and
    # the records that are only traced, in between.
    "module": HEADER + [
        "ST", i(1), "C", "R", s(".text"), "SA", i(1), i(2), "SB", i(1),
        "NI", i(0), s("engine_speed"), "AS", "I", i(0), i(0x1000),
        "NI", i(1), s("idle_target"), "AS", "I", i(1), i(0x2000), "L", i(1), "SUM",
        "AT", "I", i(1), i(7), i(2), "omitted",
        "NN", i(32), s("local_counter"), "AS", "N", i(32), i(0x40), "TY", i(7), i(1), "N", i(32), "T",
        "LD", s("\x01\x02\x03"), "F8", i(1), i(2), s("tool"), i(5), "F9", i(3), "CO", "ME"],
    "no_mb": ["NI", i(2), s("no_header"), "AS", "I", i(2), i(0x30), "ME"],
    "mb_without_configuration": ["MB", "AD", i(8), "NI", i(3), s("after_mb"), "AS", "I", i(3), i(0x44), "ME"],
    "ad_without_bits": ["AD", "NI", i(0), s("x"), "ME"],
    "i_14999": ["NI", i(14999), s("last_i"), "AS", "I", i(14999), i(7), "ME"],
    "i_15000": ["NI", i(15000), s("too_far"), "ME"],
    "as_i_15000": ["AS", "I", i(15000), i(7), "ME"],
    "n_39999": ["NN", i(39999), s("last_n"), "ME"],
    "n_40000": ["NN", i(40000), s("too_far"), "ME"],
    "i_negative": ["AS", "I", i(0xFFFFFFFF), i(7), "ME"],
    "nn_negative": ["NN", i(0xFFFFFFFF), s("wrapped"), "ME"],
    "sub": assign_i(0, i(5), i(3), "SUB") + ["ME"],
    "lt": assign_i(0, i(5), i(3), "LT") + ["ME"],
    "gt": assign_i(0, i(5), i(3), "GT") + ["ME"],
    "max": assign_i(0, i(5), i(3), "MAX") + ["ME"],
    "max_second": assign_i(0, i(3), i(5), "MAX") + ["ME"],
    "lt_true": assign_i(0, i(3), i(5), "LT") + ["ME"],
    "min_unsigned": assign_i(0, i(0xFFFFFFFF), i(3), "MIN") + ["ME"],
    "neg_abs": assign_i(0, i(5), "NEG", "ABS") + ["ME"],
    "div_by_zero": assign_i(0, i(5), i(0), "DIV") + ["ME"],
    "mod_by_zero": assign_i(0, i(5), i(0), "MOD") + ["ME"],
    "number_prefix": assign_i(0, ("raw", [0x84, 0x12, 0x34, 0x56, 0x78])) + ["ME"],
    "long_number": assign_i(0, ("raw", [0x88, 0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44])) + ["ME"],
    "unimplemented_and_braces": assign_i(0, "(", i(9), "IF", "ELSE", "END", ")", "EXT") + ["ME"],
    "variable_in_expression": assign_i(0, i(9), "R", i(2), "SUM") + ["ME"],
    "variable_without_index": assign_i(0, i(9), "G", "SUM") + ["ME"],
    # The constants true and false (the names "T" and "F" spell variables here).
    "true_false": assign_i(0, ("raw", [0xA0 + FUNCTIONS.index("T")]), i(6), "MUL",
                           ("raw", [0xA0 + FUNCTIONS.index("F")]), "SUM") + ["ME"],
    "false_first": assign_i(0, ("raw", [0xA0 + FUNCTIONS.index("F")]), i(6), "SUM") + ["ME"],
    "eq_ne": assign_i(0, i(5), i(3), "NE", i(4), "MUL", i(7), i(7), "EQ", "SUM") + ["ME"],
    "bit_operations": assign_i(0, i(12), i(10), "AND", i(1), "OR", i(3), "XOR", i(6), "MUL", i(7), "DIV", i(5),
                               "MOD", "NOT") + ["ME"],
    # A second index of several bytes, which a string length byte cannot be mistaken for.
    "f8_wide_index": ["F8", i(1), i(0x100), s("tool"), "NI", i(4), s("after_f8"), "AS", "I", i(4), i(0x10), "ME"],
    "f9_without_number": ["F9", "NI", i(4), s("after_f9"), "AS", "I", i(4), i(0x10), "ME"],
    "sub_underflow": assign_i(0, i(5), "SUB") + ["ME"],
    "neg_underflow": assign_i(0, "NEG") + ["ME"],
    "empty_expression": assign_i(0) + ["ME"],
    "stack_100": assign_i(0, *([i(1)] * 100)) + ["ME"],
    "stack_101": assign_i(0, *([i(1)] * 101)) + ["ME"],
    # An alignment's expression of 100 numbers, which its section number does not join.
    "sa_stack_100": ["SA", i(1), *([i(1)] * 100), "ME"],
    "as_without_variable": ["AS", i(3), "ME"],
    "unexpected_token": ["NX", "NI", i(4), s("after_nx"), "ME"],
    "no_me": ["NI", i(5), s("unfinished")],
    "nn_without_string": ["NN", i(1), i(2), "ME"],
    "at_wrong_variable": ["AT", "R", i(1), i(2), "ME"],
    "at_without_index": ["AT", "I", "ME"],
    "renamed": ["NI", i(6), s("old_name"), "NI", i(6), s("new_name"), "ME"],
}


def main():
    folder = sys.argv[1]
    for name, tokens in MODULES.items():
        with open(os.path.join(folder, name + ".695"), "wb") as file:
            file.write(encode(tokens))


if __name__ == "__main__":
    main()
