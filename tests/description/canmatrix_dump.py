"""Prints what python3-canmatrix reads from DBC files, as JSON keyed by path,
in the shape of tests/tools/candb_json.h, so that the two readers can be
compared. start_bit is the least significant bit in both byte orders. Beside
them each message's GenMsgCycleTime ("cycle_time") and each signal's
GenSigStartValue ("start_value") as the file sets them: a number, the text of
an enumeration, or null where the file sets none; and every attribute value
the file sets on the network, a message or a signal ("attributes"), as text;
and what a writer must keep beside them ("kept", see kept_json).
With --write-dir DIR each file read is also written by canmatrix's own DBC
writer as DIR/<n>.dbc (n counting the files from 0), named in "written".
Usage: /usr/bin/python3 canmatrix_dump.py [--write-dir DIR] FILE..."""
import contextlib
import io
import json
import logging
import sys

logging.disable(logging.CRITICAL)
import canmatrix.formats  # noqa: E402


def attribute_json(attributes, name):
    value = attributes.get(name)
    if value is None:
        return None
    try:
        return float(value)
    except (TypeError, ValueError):
        return str(value)


def attributes_json(attributes):
    return {str(name): str(value) for name, value in attributes.items()}


def signal_json(s):
    multiplex = s.multiplex if isinstance(s.multiplex, int) else None
    return {
        "name": s.name,
        "start_bit": s.get_startbit(bit_numbering=1, start_little=True),
        "length": int(s.size),
        "byte_order": "intel" if s.is_little_endian else "motorola",
        "signed": bool(s.is_signed),
        "float": bool(s.is_float),
        "factor": float(s.factor),
        "offset": float(s.offset),
        "min": float(s.min) if s.min is not None else None,
        "max": float(s.max) if s.max is not None else None,
        "unit": s.unit,
        "multiplexer": bool(s.is_multiplexer),
        "multiplex_value": multiplex,
        "values": {str(k): v for k, v in s.values.items()},
        "start_value": attribute_json(s.attributes, "GenSigStartValue"),
        "attributes": attributes_json(s.attributes),
    }


def kept_json(db):
    """What a writer must keep of a file beside messages and signals: the
    attribute definitions with their limits and defaults (null where the file
    gives none), the value tables, and the comments of nodes, messages and
    signals (null where the file gives none; canmatrix gives a message
    without one an empty comment), and the attribute values of the nodes."""
    defines = {}
    for kind, found in (("", db.global_defines), ("BO_", db.frame_defines), ("SG_", db.signal_defines),
                        ("BU_", db.ecu_defines), ("EV_", db.env_defines)):
        for name, define in found.items():
            entry = {"type": define.type, "definition": define.definition,
                     "default": None if define.defaultValue is None else str(define.defaultValue)}
            if define.type in ("INT", "HEX", "FLOAT"):
                entry["min"], entry["max"] = str(define.min), str(define.max)
            if define.type == "ENUM":
                entry["values"] = [v.strip() for v in define.values]
            defines[(kind + " " + name).strip()] = entry
    comments = {}
    for ecu in db.ecus:
        comments["BU_ " + ecu.name] = ecu.comment
    for frame in db.frames:
        frame_key = "BO_ %d" % frame.arbitration_id.to_compound_integer()
        comments[frame_key] = frame.comment
        for signal in frame.signals:
            comments["SG_ %s %s" % (frame_key[4:], signal.name)] = signal.comment
    tables = {name: {str(k): v for k, v in table.items()} for name, table in db.value_tables.items()}
    nodes = {ecu.name: attributes_json(ecu.attributes) for ecu in db.ecus}
    return {"defines": defines, "value_tables": tables, "comments": comments, "node_attributes": nodes}


def network_json(path, write_to=None):
    try:
        # canmatrix prints the lines it cannot parse; they are not wanted here.
        with open(path, "rb") as f, contextlib.redirect_stdout(io.StringIO()):
            db = canmatrix.formats.dbc.load(f)
    except Exception as e:  # a file canmatrix cannot read
        return {"error": repr(e)}
    messages = []
    for frame in db.frames:
        messages.append({
            "name": frame.name,
            "id": frame.arbitration_id.id,
            "extended": bool(frame.arbitration_id.extended),
            "dlc": int(frame.size),
            "cycle_time": attribute_json(frame.attributes, "GenMsgCycleTime"),
            "attributes": attributes_json(frame.attributes),
            "signals": [signal_json(s) for s in frame.signals],
        })
    result = {"messages": messages, "attributes": attributes_json(db.attributes), "kept": kept_json(db)}
    if write_to:
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                canmatrix.formats.dumpp({"": db}, write_to, export_type="dbc")
            result["written"] = write_to
        except Exception as e:
            result["write_error"] = repr(e)
    return result


if __name__ == "__main__":
    args = sys.argv[1:]
    write_dir = None
    if args[:1] == ["--write-dir"]:
        write_dir, args = args[1], args[2:]
    out = {}
    for n, path in enumerate(args):
        out[path] = network_json(path, write_dir and "%s/%d.dbc" % (write_dir, n))
    json.dump(out, sys.stdout)
