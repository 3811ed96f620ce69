#!/usr/bin/env python3
"""Lists what an A2L file defines, on its own and with the standard library
only, for comparison with the description dump of the same file:

    a2l_listing.py FILE.a2l        the listing read from the file
    a2l_listing.py --dump DUMP     the same listing taken from what
                                   description_dump printed for the file

Prints one JSON object: measurements, characteristics, compu_methods,
compu_vtabs, memory_segments (in file order), mod_par and xcp (the module's
IF_DATA XCP blocks together: protocol layer, DAQ settings, events and
transports, or null). Numbers are given as
the model keeps them: addresses as unsigned 32-bit values, limits as floats,
conversion coefficients in the inverse form (x from the internal y).
"""
import json
import os
import re
import sys

TOKEN = re.compile(r'/\*.*?\*/|//[^\n]*|"(?:[^"\\]|\\.|"")*"|[^\s"]+', re.S)
ESCAPES = {"n": "\n", "r": "\r", "t": "\t"}


def tokens(path, depth=0):
    with open(path, "rb") as f:
        data = f.read()
    # UTF-8 where the bytes are UTF-8, else Latin-1, as the dump shows texts.
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        text = data.decode("latin-1")
    words = TOKEN.findall(text)
    out = []
    i = 0
    while i < len(words):
        w = words[i]
        i += 1
        if w.startswith("/*") or w.startswith("//"):
            continue
        if w == "/include" and i < len(words) and depth < 8:
            name = unquote(words[i])
            i += 1
            included = os.path.join(os.path.dirname(path), name)
            if os.path.isfile(included):
                out.extend(tokens(included, depth + 1))
            continue
        out.append(w)
    return out


def unquote(word):
    if not word.startswith('"'):
        return word
    body = word[1:-1]
    result = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            result.append(ESCAPES.get(body[i + 1], body[i + 1]))
            i += 2
        elif c == '"' and i + 1 < len(body) and body[i + 1] == '"':
            result.append('"')
            i += 2
        else:
            result.append(c)
            i += 1
    return "".join(result)


class Block:
    def __init__(self, name):
        self.name = name
        self.items = []

    def words(self):
        return [item for item in self.items if not isinstance(item, Block)]

    def blocks(self, name):
        return [item for item in self.items if isinstance(item, Block) and item.name == name]

    def after(self, keyword, count, start=0):
        """The count words after the first top-level keyword from start, else None."""
        words = self.words()
        for i in range(start, len(words)):
            if words[i] == keyword:
                return words[i + 1:i + 1 + count]
        return None


def parse(words):
    root = Block("")
    stack = [root]
    i = 0
    while i < len(words):
        w = words[i]
        if w == "/begin":
            block = Block(words[i + 1])
            stack[-1].items.append(block)
            stack.append(block)
            i += 2
        elif w == "/end":
            stack.pop()
            i += 2
        else:
            stack[-1].items.append(w)
            i += 1
    return root


def number(word):
    lower = word.lower()
    if lower.startswith("0x") or lower.startswith("-0x"):
        return int(word, 16)
    if re.fullmatch(r"-?\d+", word):
        return int(word)
    return float(word)


def address(word):
    return number(word) & 0xFFFFFFFF


DATA_TYPES = {"UBYTE", "SBYTE", "UWORD", "SWORD", "ULONG", "SLONG", "A_UINT64", "A_INT64", "FLOAT32_IEEE", "FLOAT64_IEEE"}
BYTE_ORDERS = {"MSB_FIRST": 1, "LITTLE_ENDIAN": 1, "MSB_LAST": 2, "BIG_ENDIAN": 2}
CONVERSION_TYPES = {"IDENTICAL": 1, "RAT_FUNC": 2, "LINEAR": 3, "TAB_NOINTP": 4, "TAB_VERB": 4, "FORM": 5, "TAB_INTP": 7}
STORAGE_TYPES = {"VALUE": 2, "CURVE": 3, "MAP": 4, "CUBOID": 5, "VAL_BLK": 6, "ASCII": 7, "CUBE_4": 8, "CUBE_5": 9}
SEGMENT_TYPES = {"SERAM": 2, "CODE": 2, "DATA": 4, "EXCLUDE_FROM_FLASH": 4, "OFFLINE_DATA": 3, "VARIABLES": 3,
                 "CALIBRATION_VARIABLES": 3, "RESERVED": 1}
MEMORY_TYPES = {"RAM": 1, "ROM": 2, "EPROM": 3, "EEPROM": 4, "FLASH": 5, "REGISTER": 6}
ATTRIBUTES = {"INTERN": 1, "EXTERN": 2}


def conversion_name(word):
    return None if word == "NO_COMPU_METHOD" else word


def byte_order(block, start, default):
    order = block.after("BYTE_ORDER", 1, start)
    return BYTE_ORDERS[order[0]] if order else default


def measurement(block, default_order):
    w = block.words()
    entry = {
        "name": w[0], "long_name": unquote(w[1]), "data_type": w[2], "conversion": conversion_name(w[3]),
        "lower": float(number(w[6])), "upper": float(number(w[7])), "byte_order": byte_order(block, 8, default_order),
    }
    for key, keyword in (("address", "ECU_ADDRESS"), ("address_extension", "ECU_ADDRESS_EXTENSION"),
                         ("bit_mask", "BIT_MASK")):
        value = block.after(keyword, 1, 8)
        entry[key] = address(value[0]) if value else None
    sizes = block.after("MATRIX_DIM", 3, 8)
    array = block.after("ARRAY_SIZE", 1, 8)
    dims = [1, 1, 1]
    if sizes is not None:
        sizes = [int(s) for s in sizes if re.fullmatch(r"\d+", s)]
        sizes = (sizes + [1, 1, 1])[:3]
        count = 3 if sizes[2] != 1 else 2 if sizes[1] != 1 else 1 if sizes[0] != 1 else 0
        dims[:count] = sizes[:count]
    elif array and int(array[0]) != 1:
        dims[0] = int(array[0])
    entry["dims"] = dims
    return entry


def characteristic(block, default_order, layouts, module_alignments):
    """None for a characteristic whose record layout puts what has no fixed size before its value."""
    w = block.words()
    record = address(w[3])
    offset = value_offset(layouts.get(w[4]), record, module_alignments)
    if offset is None:
        return None
    return {
        "name": w[0], "long_name": unquote(w[1]), "type": STORAGE_TYPES.get(w[2], 1),
        "address": (record + offset) & 0xFFFFFFFF,
        "deposit": w[4], "conversion": conversion_name(w[6]), "lower": float(number(w[7])),
        "upper": float(number(w[8])), "byte_order": byte_order(block, 9, default_order),
    }


# ASAP2 record layouts: the bytes and the alignment keyword of one value of a data type or of RESERVED's size.
ELEMENT_TYPES = {"UBYTE": (1, "BYTE"), "SBYTE": (1, "BYTE"), "UWORD": (2, "WORD"), "SWORD": (2, "WORD"),
                 "ULONG": (4, "LONG"), "SLONG": (4, "LONG"), "A_UINT64": (8, "INT64"), "A_INT64": (8, "INT64"),
                 "FLOAT16_IEEE": (2, "FLOAT16_IEEE"), "FLOAT32_IEEE": (4, "FLOAT32_IEEE"),
                 "FLOAT64_IEEE": (8, "FLOAT64_IEEE"), "BYTE": (1, "BYTE"), "WORD": (2, "WORD"), "LONG": (4, "LONG")}
NATURAL_ALIGNMENTS = {"BYTE": 1, "WORD": 2, "LONG": 4, "INT64": 8, "FLOAT16_IEEE": 2, "FLOAT32_IEEE": 4,
                      "FLOAT64_IEEE": 8}
# Elements followed by a position and a data type; axis points have a count the layout does not give.
POSITIONED = re.compile(r"(FNC_VALUES|IDENTIFICATION|RESERVED|(NO_AXIS_PTS|SRC_ADDR|RIP_ADDR|NO_RESCALE|SHIFT_OP|"
                        r"DIST_OP|OFFSET)_[XYZ45]|RIP_ADDR_W|(AXIS_PTS|AXIS_RESCALE)_[XYZ45])")


def alignments(block):
    found = {}
    words = block.words()
    for i, word in enumerate(words[:-1]):
        if word.startswith("ALIGNMENT_") and re.fullmatch(r"\d+", words[i + 1]) and int(words[i + 1]) > 0:
            found[word[len("ALIGNMENT_"):]] = int(words[i + 1])
    return found


def record_layout(block):
    words = block.words()
    elements = []
    for i, word in enumerate(words[1:-2], 1):
        if POSITIONED.fullmatch(word) and re.fullmatch(r"\d+", words[i + 1]):
            size = ELEMENT_TYPES.get(words[i + 2])
            elements.append({"keyword": word, "position": int(words[i + 1]), "size": size,
                             "axis": word.startswith("AXIS_")})
    return {"elements": elements, "alignments": alignments(block)}


def value_offset(layout, record, module_alignments):
    """The bytes from the record to its value, by the positions and alignments of the elements before it."""
    if layout is None:
        return 0
    values = [e for e in layout["elements"] if e["keyword"] == "FNC_VALUES"]
    if not values:
        return 0
    if len(values) > 1:
        return None
    before = sorted((e for e in layout["elements"] if e["position"] < values[0]["position"]),
                    key=lambda e: e["position"])
    if not before:
        return 0

    def aligned(at, keyword):
        border = layout["alignments"].get(keyword) or module_alignments.get(keyword) or NATURAL_ALIGNMENTS[keyword]
        return at + (-(record + at)) % border

    at = 0
    for index, element in enumerate(before):
        if element["axis"] or element["size"] is None:
            return None
        if index:
            at = aligned(at, element["size"][1])
        at += element["size"][0]
    return aligned(at, values[0]["size"][1]) if values[0]["size"] else at


def inverse(coeffs):
    """The model's numerator and denominator for y = (a x² + b x + c) / (d x² + e x + f)."""
    a, b, c, d, e, f = coeffs
    if a == 0 and d == 0 and e == 0:
        return [f, -c], [b]
    if a == 0 and b == 0 and d == 0:
        return [-f, c], [e, 0]
    if a != 0 or d != 0 or f != 0:
        return None, None
    return [c], [e, -b]


def compu_method(block):
    w = block.words()
    entry = {"name": w[0], "long_name": unquote(w[1]), "type": CONVERSION_TYPES.get(w[2], 0), "unit": unquote(w[4]),
             "numerator": None, "denominator": None, "sub_conversion": None}
    coeffs = block.after("COEFFS", 6, 5)
    if coeffs:
        numerator, denominator = inverse([number(c) for c in coeffs])
        entry["numerator"] = [float(v) for v in numerator] if numerator else None
        entry["denominator"] = [float(v) for v in denominator] if denominator else None
    linear = block.after("COEFFS_LINEAR", 2, 5)
    if linear:
        entry["numerator"] = [float(number(v)) for v in linear]
    unit = block.after("REF_UNIT", 1, 5)
    if unit:
        entry["unit"] = unit[0]
    table = block.after("COMPU_TAB_REF", 1, 5)
    if table:
        entry["sub_conversion"] = "TAB::" + table[0]
    return entry


def compu_vtab(block):
    w = block.words()
    count = int(w[3])
    pairs = w[4:4 + 2 * count]
    return {"name": "TAB::" + w[0], "long_name": unquote(w[1]),
            "entries": [[float(number(pairs[2 * i])), unquote(pairs[2 * i + 1])] for i in range(count)]}


def memory_segment(block):
    w = block.words()
    return {"name": w[0], "long_name": unquote(w[1]), "segment_type": SEGMENT_TYPES.get(w[2], 0),
            "memory_type": MEMORY_TYPES.get(w[3], 0), "attribute": ATTRIBUTES.get(w[4], 0),
            "address": address(w[5]), "size": address(w[6])}


def mod_par(block):
    result = {}
    for key, keyword in (("version", "VERSION"), ("epk", "EPK"), ("ecu", "ECU")):
        value = block.after(keyword, 1)
        if value:
            result[key] = unquote(value[0])
    epk = block.after("ADDR_EPK", 1)
    if epk:
        result["addr_epk"] = address(epk[0])
    return result


# The XCP optional commands that the A2L XCP grammar names, with their codes
# in the XCP protocol (later commands are not words of that grammar).
XCP_COMMANDS = {
    "GET_COMM_MODE_INFO": 0xFB, "GET_ID": 0xFA, "SET_REQUEST": 0xF9, "GET_SEED": 0xF8, "UNLOCK": 0xF7,
    "SET_MTA": 0xF6, "UPLOAD": 0xF5, "SHORT_UPLOAD": 0xF4, "BUILD_CHECKSUM": 0xF3, "TRANSPORT_LAYER_CMD": 0xF2,
    "USER_CMD": 0xF1, "DOWNLOAD": 0xF0, "DOWNLOAD_NEXT": 0xEF, "DOWNLOAD_MAX": 0xEE, "SHORT_DOWNLOAD": 0xED,
    "MODIFY_BITS": 0xEC, "SET_CAL_PAGE": 0xEB, "GET_CAL_PAGE": 0xEA, "GET_PAG_PROCESSOR_INFO": 0xE9,
    "GET_SEGMENT_INFO": 0xE8, "GET_PAGE_INFO": 0xE7, "SET_SEGMENT_MODE": 0xE6, "GET_SEGMENT_MODE": 0xE5,
    "COPY_CAL_PAGE": 0xE4, "CLEAR_DAQ_LIST": 0xE3, "SET_DAQ_PTR": 0xE2, "WRITE_DAQ": 0xE1,
    "SET_DAQ_LIST_MODE": 0xE0, "GET_DAQ_LIST_MODE": 0xDF, "START_STOP_DAQ_LIST": 0xDE, "START_STOP_SYNCH": 0xDD,
    "GET_DAQ_CLOCK": 0xDC, "READ_DAQ": 0xDB, "GET_DAQ_PROCESSOR_INFO": 0xDA, "GET_DAQ_RESOLUTION_INFO": 0xD9,
    "GET_DAQ_LIST_INFO": 0xD8, "GET_DAQ_EVENT_INFO": 0xD7, "FREE_DAQ": 0xD6, "ALLOC_DAQ": 0xD5, "ALLOC_ODT": 0xD4,
    "ALLOC_ODT_ENTRY": 0xD3, "PROGRAM_START": 0xD2, "PROGRAM_CLEAR": 0xD1, "PROGRAM": 0xD0, "PROGRAM_RESET": 0xCF,
    "GET_PGM_PROCESSOR_INFO": 0xCE, "GET_SECTOR_INFO": 0xCD, "PROGRAM_PREPARE": 0xCC, "PROGRAM_FORMAT": 0xCB,
    "PROGRAM_NEXT": 0xCA, "PROGRAM_MAX": 0xC9, "PROGRAM_VERIFY": 0xC8, "WRITE_DAQ_MULTIPLE": 0xC7,
}
XCP_BYTE_ORDERS = {"BYTE_ORDER_MSB_FIRST": 1, "BYTE_ORDER_MSB_LAST": 2}
XCP_GRANULARITIES = {"ADDRESS_GRANULARITY_BYTE": 1, "ADDRESS_GRANULARITY_WORD": 2, "ADDRESS_GRANULARITY_DWORD": 4}
DAQ_WORDS = [
    ("config", {"STATIC": 1, "DYNAMIC": 2}), ("max_daq", None), ("max_event_channel", None), ("min_daq", None),
    ("optimisation", {"OPTIMISATION_TYPE_DEFAULT": 1, "OPTIMISATION_TYPE_ODT_TYPE_16": 2,
                      "OPTIMISATION_TYPE_ODT_TYPE_32": 3, "OPTIMISATION_TYPE_ODT_TYPE_64": 4,
                      "OPTIMISATION_TYPE_ODT_TYPE_ALIGNMENT": 5, "OPTIMISATION_TYPE_MAX_ENTRY_SIZE": 6}),
    ("address_extension", {"ADDRESS_EXTENSION_FREE": 1, "ADDRESS_EXTENSION_ODT": 2, "ADDRESS_EXTENSION_DAQ": 3}),
    ("identification_field", {"IDENTIFICATION_FIELD_TYPE_ABSOLUTE": 1, "IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE": 2,
                              "IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD": 3,
                              "IDENTIFICATION_FIELD_TYPE_RELATIVE_WORD_ALIGNED": 4}),
    ("granularity", {"GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE": 1, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_WORD": 2,
                     "GRANULARITY_ODT_ENTRY_SIZE_DAQ_DWORD": 3, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_DLONG": 4}),
    ("max_odt_entry_size", None),
    ("overload", {"NO_OVERLOAD_INDICATION": 1, "OVERLOAD_INDICATION_PID": 2, "OVERLOAD_INDICATION_EVENT": 3}),
]
TIMESTAMP_SIZES = {"NO_TIME_STAMP": 0, "SIZE_BYTE": 1, "SIZE_WORD": 2, "SIZE_DWORD": 4}
# Time units of the model: 1 s, 2 ms, 3 µs, 4 ns, 5 ps.
TIMESTAMP_UNITS = {"UNIT_%d%s" % (factor, name): (unit, factor)
                   for name, unit in (("S", 1), ("MS", 2), ("US", 3), ("NS", 4), ("PS", 5))
                   for factor in (1, 10, 100) if name != "S" or factor == 1}
TRANSPORTS = {"XCP_ON_CAN": "CAN", "XCP_ON_UDP_IP": "UDP", "XCP_ON_TCP_IP": "TCP", "XCP_ON_FLX": "FlexRay"}


def event_cycle(cycle, unit_code):
    """An XCP EVENT's cycle as (time unit, cycle): codes 0-2 ns, 3-5 µs, 6-8 ms, 10-12 ps, others s."""
    cycle = max(cycle, 0)
    for first, unit in ((0, 4), (3, 3), (6, 2), (10, 5)):
        if first <= unit_code < first + 3:
            return unit, cycle * 10 ** (unit_code - first)
    return 1, cycle


def xcp_protocol_layer(block):
    w = block.words()
    names = ["xcp_version", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "max_cto", "max_dto"]
    out = {name: number(value) for name, value in zip(names, w)}
    out["byte_order"] = XCP_BYTE_ORDERS[w[10]]
    out["address_granularity"] = XCP_GRANULARITIES[w[11]]
    out["optional_cmd"] = [XCP_COMMANDS[w[i + 1]] for i in range(12, len(w) - 1)
                           if w[i] == "OPTIONAL_CMD" and w[i + 1] in XCP_COMMANDS]
    return out


def xcp_event(block):
    w = block.words()
    short_name = "" if w[1] == "NULL" else unquote(w[1])
    unit, cycle = event_cycle(number(w[5]), number(w[6]))
    return {"name": unquote(w[0]), "short_name": short_name, "channel": number(w[2]),
            "daq": w[3] in ("DAQ", "DAQ_STIM"), "stim": w[3] in ("STIM", "DAQ_STIM"), "max_daq_lists": number(w[4]),
            "cycle": cycle, "unit": unit, "priority": number(w[7])}


def xcp_daq(block, events):
    w = block.words()
    out = {}
    for (name, words), value in zip(DAQ_WORDS, w):
        out[name] = words[value] if words else number(value)
    flags = set(w[len(DAQ_WORDS):])
    out["prescaler"] = "PRESCALER_SUPPORTED" in flags
    out["resume"] = bool(flags & {"RESUME_SUPPORTED", "DAQ_RESUME_SUPPORTED"})
    out["timestamp"] = None
    for timestamp in block.blocks("TIMESTAMP_SUPPORTED"):
        t = timestamp.words()
        ticks = number(t.pop(0)) if re.fullmatch(r"(0x)?[0-9A-Fa-f]+", t[0]) else 1
        unit, factor = TIMESTAMP_UNITS[t[1]]
        out["timestamp"] = {"size": TIMESTAMP_SIZES[t[0]], "unit": unit, "cycle": ticks * factor,
                            "fixed": "TIMESTAMP_FIXED" in t[2:]}
    events += [xcp_event(event) for event in block.blocks("EVENT")]
    return out


def xcp_transport(block):
    w = block.words()
    entry = {"type": TRANSPORTS[block.name], "port": None, "address": None}
    if block.name in ("XCP_ON_UDP_IP", "XCP_ON_TCP_IP"):
        entry["port"] = number(w[1])
        address = block.after("ADDRESS", 1)
        entry["address"] = unquote(address[0]) if address else None
    return entry


def xcp_listing(module):
    """The module's IF_DATA XCP blocks read together, as the reader fills one protocol node."""
    out = None
    for if_data in module.blocks("IF_DATA"):
        words = if_data.words()
        if not words or words[0] not in ("XCP", "XCPplus"):
            continue
        if out is None:
            out = {"protocol_layer": None, "daq": None, "events": [], "transports": []}
        for item in if_data.items:
            if not isinstance(item, Block):
                continue
            if item.name == "PROTOCOL_LAYER":
                out["protocol_layer"] = xcp_protocol_layer(item)
            elif item.name == "DAQ":
                out["daq"] = xcp_daq(item, out["events"])
            elif item.name in TRANSPORTS:
                out["transports"].append(xcp_transport(item))
    return out


def listing(path):
    root = parse(tokens(path))
    out = {"measurements": [], "characteristics": [], "compu_methods": [], "compu_vtabs": [],
           "memory_segments": [], "mod_par": None, "xcp": None}
    for project in root.blocks("PROJECT"):
        for module in project.blocks("MODULE"):
            out["xcp"] = xcp_listing(module)
            default_order = 0
            layouts = {b.words()[0]: record_layout(b) for b in module.blocks("RECORD_LAYOUT") if b.words()}
            module_alignments = {}
            for common in module.blocks("MOD_COMMON"):
                module_alignments.update(alignments(common))
            for item in module.items:
                if not isinstance(item, Block):
                    continue
                if item.name == "MOD_COMMON":
                    default_order = byte_order(item, 0, default_order)
                elif item.name == "MEASUREMENT":
                    out["measurements"].append(measurement(item, default_order))
                elif item.name == "CHARACTERISTIC":
                    entry = characteristic(item, default_order, layouts, module_alignments)
                    if entry:
                        out["characteristics"].append(entry)
                elif item.name == "COMPU_METHOD":
                    out["compu_methods"].append(compu_method(item))
                elif item.name == "COMPU_VTAB":
                    out["compu_vtabs"].append(compu_vtab(item))
                elif item.name == "MOD_PAR":
                    out["mod_par"] = mod_par(item)
                    out["memory_segments"] += [memory_segment(s) for s in item.blocks("MEMORY_SEGMENT")]
    return out


# The model's side: node kinds and words of the description dump.
LAYERS, CHILD_LAYERS, MEMORY_SEGMENTS, PROTOCOLS, CONVERSIONS, OBJECTS = "0", "23", "3", "4", "14", "15"
DATA_TYPE_NAMES = {(2, 8): "UBYTE", (1, 8): "SBYTE", (2, 16): "UWORD", (1, 16): "SWORD", (2, 32): "ULONG",
                   (1, 32): "SLONG", (2, 64): "A_UINT64", (1, 64): "A_INT64", (3, 32): "FLOAT32_IEEE",
                   (4, 64): "FLOAT64_IEEE"}


def node_name(node):
    if node is None:
        return None
    return node.get("name", node.get("ref"))


def value_of(node):
    if node is None:
        return None
    value = node["value"]
    return value["int"] if "int" in value else value.get("double", value.get("string"))


def unsigned(node):
    value = value_of(node)
    return None if value is None else value & 0xFFFFFFFF


def as_float(node):
    value = value_of(node)
    return None if value is None else float(value)


def dump_measurement(obj):
    words = obj["words"]
    data_type = words["13"]["words"]
    return {
        "name": obj["name"], "long_name": obj.get("long_name", ""),
        "data_type": DATA_TYPE_NAMES.get((data_type["0"], data_type["2"])),
        "conversion": node_name(data_type["8"]), "lower": as_float(words["11"]), "upper": as_float(words["12"]),
        "byte_order": words["1"], "address": unsigned(words["7"]), "address_extension": unsigned(words["8"]),
        "bit_mask": unsigned(data_type["4"]), "dims": [words["4"], words["5"], words["6"]],
    }


def dump_characteristic(obj):
    words = obj["words"]
    return {
        "name": obj["name"], "long_name": obj.get("long_name", ""), "type": words["0"],
        "address": unsigned(words["7"]), "deposit": node_name(words["17"]),
        "conversion": node_name(words["13"]["words"]["8"]), "lower": as_float(words["11"]),
        "upper": as_float(words["12"]), "byte_order": words["1"],
    }


def dump_conversion(conversion):
    words = conversion["words"]
    unit = words["1"]
    coefficients = [[float(value_of(v)) for v in words[w]] if words[w] else None for w in ("3", "4")]
    return {"name": conversion["name"], "long_name": conversion.get("long_name", ""), "type": words["0"],
            "unit": unit.get("name", unit["words"]["0"]) if unit else None, "numerator": coefficients[0],
            "denominator": coefficients[1], "sub_conversion": node_name(words["5"])}


def dump_vtab(conversion):
    return {"name": conversion["name"], "long_name": conversion.get("long_name", ""),
            "entries": [[float(value_of_inline(scale["values"][0])), scale["values"][2]["string"]]
                        for scale in conversion["words"]["2"] or []]}


def value_of_inline(value):
    return value["int"] if "int" in value else value["double"]


def dump_segment(segment):
    words = segment["words"]
    return {"name": segment["name"], "long_name": segment.get("long_name", ""), "segment_type": words["2"],
            "memory_type": words["0"], "attribute": words["1"], "address": unsigned(words["4"]),
            "size": unsigned(words["3"])}


def named_params(node, word):
    """The named values of a node's parameter set (word 2 of a parameter node, 4 of a transport)."""
    return {value["name"]: value["value"] for value in node["words"][word]["words"]["0"] or []}


def dump_xcp(protocols):
    xcp = next((p for p in protocols or [] if p["name"] == "XCP"), None)
    if xcp is None:
        return None
    params = xcp["words"]["1"]
    words = params["words"]
    named = named_params(params, "2")
    out = {"protocol_layer": None, "daq": None, "events": [], "transports": []}
    if "xcp_version" in named:
        layer = {name: named[name]["int"] for name in
                 ("xcp_version", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "max_cto", "max_dto", "address_granularity")}
        layer["byte_order"] = words["1"]
        layer["optional_cmd"] = [v["value"]["int"] for v in named.get("optional_cmd", {}).get("list", [])]
        out["protocol_layer"] = layer
    if words["5"]:
        daq = {}
        for (name, codes), word in zip(DAQ_WORDS, ("5", "11", "12", "13", "6", "7", "8", "9", "14", "10")):
            daq[name] = words[word] if codes else value_of(words[word])
        daq["prescaler"] = params["bytes"][0] == 1
        daq["resume"] = params["bytes"][1] == 1
        timestamp = words["0"]
        daq["timestamp"] = None if timestamp is None else {
            "size": named["timestamp_size"]["int"], "unit": timestamp["words"]["0"], "cycle": timestamp["words"]["1"],
            "fixed": timestamp["bytes"][0] == 1}
        out["daq"] = daq
    for group in words["3"] or []:
        g = group["words"]
        out["events"].append({"name": group["name"], "short_name": g["1"], "channel": value_of(g["2"]),
                              "daq": group["bytes"][1] == 1, "stim": group["bytes"][0] == 1,
                              "max_daq_lists": value_of(g["5"]), "cycle": g["6"]["words"]["1"],
                              "unit": g["6"]["words"]["0"], "priority": value_of(g["4"])})
    for transport in xcp["words"]["2"] or []:
        t = transport["words"]
        address = named_params(transport, "4").get("ip")
        out["transports"].append({"type": transport["name"], "port": value_of(t["7"]),
                                  "address": address["string"] if address else None})
    return out


def dump_listing(path):
    with open(path, encoding="utf-8") as f:
        workspace = json.load(f)["workspace"]
    out = {"measurements": [], "characteristics": [], "compu_methods": [], "compu_vtabs": [],
           "memory_segments": [], "mod_par": None, "xcp": None}
    for project in workspace["words"][LAYERS] or []:
        for module in project["words"][CHILD_LAYERS] or []:
            words = module["words"]
            out["xcp"] = dump_xcp(words[PROTOCOLS])
            for obj in words[OBJECTS] or []:
                if obj["words"]["0"] == 1:
                    out["measurements"].append(dump_measurement(obj))
                else:
                    out["characteristics"].append(dump_characteristic(obj))
            for conversion in words[CONVERSIONS] or []:
                if conversion["name"].startswith("TAB::"):
                    # Only the verbal tables are listed.
                    if conversion["words"]["2"] and "string" in conversion["words"]["2"][0]["values"][2]:
                        out["compu_vtabs"].append(dump_vtab(conversion))
                else:
                    out["compu_methods"].append(dump_conversion(conversion))
            out["memory_segments"] += [dump_segment(s) for s in words[MEMORY_SEGMENTS] or []]
            params = words["2"]
            if params:
                keys = {"mod_par/version": "version", "mod_par/epk": "epk", "mod_par/ecu": "ecu",
                        "mod_par/addr_epk": "addr_epk"}
                out["mod_par"] = {keys[v["name"]]: unsigned(v) if v["name"] == "mod_par/addr_epk" else value_of(v)
                                  for v in params["words"]["0"] or []}
    return out


if __name__ == "__main__":
    result = dump_listing(sys.argv[2]) if sys.argv[1] == "--dump" else listing(sys.argv[1])
    json.dump(result, sys.stdout, indent=1, sort_keys=True)
