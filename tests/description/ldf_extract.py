"""Extracts what a LIN description file says of its network, with the Python
standard library only, and prints it in the text of ldf_network() in
network_dump.h, so that the C++ reader can be checked against an independent
reading. Sections this script does not need (versions, ...) are skipped by
matching braces.
Usage: python3 ldf_extract.py FILE"""
import re
import sys

TOKEN = re.compile(r'''
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<number>[-+]?(?:0[xX][0-9A-Fa-f]+|\d+\.?\d*(?:[eE][-+]?\d+)?|\.\d+)
               (?=(?:ms|us|s|kbps)\b|[^A-Za-z0-9_]|$))  # a unit may follow at once: 10ms
  | (?P<word>[A-Za-z0-9_]+)
  | (?P<char>.)''', re.S | re.X)


def tokens(text):
    out = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind == "space":
            continue
        value = m.group(kind)
        if kind == "string":
            value = value[1:-1]
        elif kind == "number":
            value = float(int(value, 16)) if value.lower().lstrip("+-").startswith("0x") else float(value)
        out.append((kind, value))
    return out


def protected_id(frame_id):
    bit = [(frame_id >> n) & 1 for n in range(6)]
    p0 = bit[0] ^ bit[1] ^ bit[2] ^ bit[4]
    p1 = 1 - (bit[1] ^ bit[3] ^ bit[4] ^ bit[5])
    return frame_id | p0 << 6 | p1 << 7


def command_request(command, arguments, nodes, messages):
    """The eight bytes of the master request that LIN 2.x gives a node
    configuration command, where the file gives every one; else none."""
    args = [a for a in arguments if a != ","]
    numbers = [int(a) & 0xFF for a in args if isinstance(a, float)]
    only_numbers = len(numbers) == len(args)
    if command == "FreeFormat":
        return numbers if only_numbers and len(numbers) == 8 else []
    if command == "ConditionalChangeNAD":
        return [numbers[0], 0x06, 0xB3] + numbers[1:] if only_numbers and len(numbers) == 6 else []
    if not args or isinstance(args[0], float) or args[0] not in nodes or nodes[args[0]]["nad"] is None:
        return []
    node = nodes[args[0]]
    nad = node["nad"] & 0xFF
    rest = args[1:]
    rest_numbers = [int(a) & 0xFF for a in rest if isinstance(a, float)]
    rest_only_numbers = len(rest_numbers) == len(rest)
    supplier, function = (node["product"] + [None, None])[:2]
    frame_ids = {m["name"]: m["id"] for m in messages}
    if command == "AssignNAD":
        if rest or supplier is None or function is None:
            return []
        initial = node["initial"] if node["initial"] is not None else node["nad"]
        return [initial & 0xFF, 0x06, 0xB0, supplier & 0xFF, supplier >> 8 & 0xFF, function & 0xFF,
                function >> 8 & 0xFF, nad]
    if command == "DataDump":
        return [nad, 0x06, 0xB4] + rest_numbers if rest_only_numbers and len(rest) == 5 else []
    if command == "SaveConfiguration":
        return [nad, 0x01, 0xB6] + [0xFF] * 5 if not rest else []
    if command == "AssignFrameIdRange":
        if not rest_only_numbers or len(rest) not in (1, 5):
            return []
        if len(rest) == 5:
            return [nad, 0x06, 0xB7] + rest_numbers
        start = int(rest[0])
        pids = []
        for i in range(start, start + 4):
            if i >= len(node["frames"]):
                pids.append(0xFF)
            elif node["frames"][i][0] in frame_ids:
                pids.append(protected_id(frame_ids[node["frames"][i][0]]))
            else:
                return []
        return [nad, 0x06, 0xB7, start & 0xFF] + pids
    if command in ("AssignFrameId", "UnassignFrameId"):
        if len(rest) != 1 or isinstance(rest[0], float) or rest[0] not in frame_ids or supplier is None:
            return []
        message_ids = [mid for name, mid in node["frames"] if name == rest[0]]
        if not message_ids or message_ids[-1] is None:
            return []
        message_id = message_ids[-1]
        pid = protected_id(frame_ids[rest[0]]) if command == "AssignFrameId" else 0x40
        return [nad, 0x06, 0xB1, supplier & 0xFF, supplier >> 8 & 0xFF, message_id & 0xFF, message_id >> 8 & 0xFF,
                pid]
    return []


def num(value):
    # "%.11g" as C prints it
    text = "%.11g" % value
    return text


class Reader:
    def __init__(self, toks):
        self.t = toks
        self.i = 0

    def peek(self):
        return self.t[self.i] if self.i < len(self.t) else ("eof", None)

    def take(self):
        tok = self.peek()
        self.i += 1
        return tok[1]

    def skip_braces(self):
        depth = 0
        while self.i < len(self.t):
            v = self.take()
            if v == "{":
                depth += 1
            elif v == "}":
                depth -= 1
                if depth == 0:
                    return

    def items_until_semicolon(self):
        items = []
        while self.peek()[1] != ";":
            items.append(self.take())
        self.take()
        return items


def extract(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", "surrogateescape").replace("\r\n", "\n")
    r = Reader(tokens(text))
    nodes = []  # (name, is_master)
    messages = []  # dicts
    definitions = {}
    schedules = []
    encodings = []
    nodes_attributes = {}
    master = None

    def frame_signals(msg):
        assert r.take() == "{"
        while r.peek()[1] != "}":
            name = r.take()
            r.take()
            offset = int(r.take())
            r.take()
            msg["signals"].append({"name": name, "start": offset, "length": definitions[name],
                                   "factor": 1.0, "offset": 0.0, "min": 0.0, "max": 0.0, "unit": "", "values": []})
        r.take()

    while r.peek()[0] != "eof":
        word = r.take()
        if word == "Nodes":
            r.take()
            while r.peek()[1] != "}":
                kind = r.take()
                r.take()
                items = [v for v in r.items_until_semicolon() if v != ","]
                if kind == "Master":
                    master = items[0]
                    nodes.append((items[0], 1))
                else:
                    nodes.extend((n, 0) for n in items)
            r.take()
        elif word in ("Signals", "Diagnostic_signals"):
            r.take()
            while r.peek()[1] != "}":
                name = r.take()
                r.take()
                definitions[name] = int(r.take())
                r.items_until_semicolon()
            r.take()
        elif word == "Frames":
            r.take()
            while r.peek()[1] != "}":
                name = r.take()
                r.take()
                fid = int(r.take()) & 0x3F
                r.take()
                publisher = r.take()
                dlc = 2 if fid < 32 else 4 if fid < 48 else 8
                if r.peek()[1] == ",":
                    r.take()
                    if r.peek()[1] == "frame_size":
                        r.take()
                        r.take()
                    dlc = int(r.take())
                msg = {"name": name, "id": fid, "dlc": dlc, "tx": publisher, "send": int(publisher == master),
                       "signals": []}
                frame_signals(msg)
                messages.append(msg)
            r.take()
        elif word == "Diagnostic_frames":
            for prefix in ("MasterReqB", "SlaveRespB"):
                for n in range(8):
                    definitions.setdefault(prefix + str(n), 8)
            r.take()
            while r.peek()[1] != "}":
                name = r.take()
                r.take()
                fid = int(r.take()) & 0x3F
                msg = {"name": name, "id": fid, "dlc": 8, "tx": "-", "send": int(fid == 0x3C), "signals": []}
                frame_signals(msg)
                messages.append(msg)
            r.take()
        elif word in ("Sporadic_frames", "Event_triggered_frames"):
            r.take()
            while r.peek()[1] != "}":
                name = r.take()
                r.take()
                items = [v for v in r.items_until_semicolon() if v != ","]
                numbers = [v for v in items if isinstance(v, float)]
                fid = int(numbers[0]) & 0x3F if word == "Event_triggered_frames" else 0
                msg = {"name": name, "id": fid, "dlc": 0, "tx": "-", "send": int(word == "Sporadic_frames"),
                       "signals": []}
                # An event-triggered frame answers with one of its frames: their length and signals.
                carried = [m for v in items for m in messages if m["name"] == v]
                if word == "Event_triggered_frames" and carried:
                    msg["dlc"] = carried[0]["dlc"]
                    for c in carried:
                        for s in c["signals"]:
                            if all(s["name"] != t["name"] for t in msg["signals"]):
                                msg["signals"].append(dict(s))
                messages.append(msg)
            r.take()
        elif word == "Node_attributes":
            r.take()
            while r.peek()[1] != "}":
                node = {"nad": None, "initial": None, "product": [], "frames": []}
                nodes_attributes[r.take()] = node
                r.take()
                while r.peek()[1] != "}":
                    key = r.take()
                    if key == "configurable_frames":
                        r.take()
                        while r.peek()[1] != "}":
                            items = r.items_until_semicolon()
                            node["frames"].append((items[0], int(items[2]) if len(items) > 2 else None))
                        r.take()
                        continue
                    numbers = [int(v) for v in r.items_until_semicolon() if isinstance(v, float)]
                    if key == "configured_NAD" and numbers:
                        node["nad"] = numbers[0]
                    elif key == "initial_NAD" and numbers:
                        node["initial"] = numbers[0]
                    elif key == "product_id" and len(numbers) >= 2:
                        node["product"] = numbers[:2]
                r.take()
            r.take()
        elif word == "Schedule_tables":
            r.take()
            while r.peek()[1] != "}":
                table = {"name": r.take(), "entries": []}
                r.take()
                while r.peek()[1] != "}":
                    entry = r.take()
                    arguments = []
                    if r.peek()[1] == "{":
                        r.take()
                        while r.peek()[1] != "}":
                            arguments.append(r.take())
                        r.take()
                    r.take()  # delay
                    delay = r.take()
                    unit = r.take()
                    r.take()
                    delay *= {"ms": 1.0, "s": 1000.0, "us": 0.001}[unit]
                    if any(m["name"] == entry for m in messages):
                        table["entries"].append((entry, delay))
                    else:
                        request = command_request(entry, arguments, nodes_attributes, messages)
                        table["entries"].append(("%s[%s]" % (entry, bytes(request).hex()), delay))
                r.take()
                schedules.append(table)
            r.take()
        elif word == "Signal_encoding_types":
            r.take()
            while r.peek()[1] != "}":
                enc = {"name": r.take(), "unit": "", "logical": [], "physical": []}
                r.take()
                while r.peek()[1] != "}":
                    items = [v for v in r.items_until_semicolon() if v != ","]
                    if items[0] == "logical_value" and len(items) > 2:
                        enc["logical"].append((int(items[1]), items[2]))
                    elif items[0] == "physical_value":
                        enc["physical"].append(tuple(items[1:5]))
                        if len(items) > 5 and len(enc["physical"]) == 1:
                            enc["unit"] = items[5]
                r.take()
                encodings.append(enc)
            r.take()
        elif word in ("Signal_representations", "Signal_representation"):
            r.take()
            by_name = {e["name"]: e for e in encodings}
            while r.peek()[1] != "}":
                enc = by_name[r.take()]
                r.take()
                for name in [v for v in r.items_until_semicolon() if v != ","]:
                    for m in messages:
                        for s in m["signals"]:
                            if s["name"] != name:
                                continue
                            s["unit"] = enc["unit"]
                            if enc["physical"]:
                                lo, hi, scale, offset = enc["physical"][0]
                                s["factor"], s["offset"] = scale, offset
                                s["min"], s["max"] = lo * scale + offset, hi * scale + offset
                                if len(enc["physical"]) > 1:
                                    # Several ranges: the signal spans the values of them all.
                                    bounds = [b * sc + off for b_lo, b_hi, sc, off in enc["physical"]
                                              for b in (b_lo, b_hi)]
                                    s["min"] = min(bounds + [s["min"]])
                                    s["max"] = max(bounds + [s["max"]])
                            for value, label in enc["logical"]:
                                if all(v != value for v, _ in s["values"]):
                                    s["values"].append((value, label))
            r.take()
        elif r.peek()[1] == "{":
            r.skip_braces()

    out = []
    for name, is_master in nodes:
        out.append("node %s master=%d" % (name, is_master))
    for m in messages:
        out.append("message %s id=%d dlc=%d tx=%s send=%d" % (m["name"], m["id"], m["dlc"], m["tx"], m["send"]))
        for s in m["signals"]:
            values = "".join(' %d="%s"' % v for v in s["values"])
            out.append('  signal %s start=%d length=%d factor=%s offset=%s min=%s max=%s unit="%s" values:%s' % (
                s["name"], s["start"], s["length"], num(s["factor"]), num(s["offset"]), num(s["min"]),
                num(s["max"]), s["unit"], values))
    for t in schedules:
        out.append("schedule %s:%s" % (t["name"], "".join(" %s@%s" % (f, num(d)) for f, d in t["entries"])))
    for e in encodings:
        logical = "".join(' %d="%s"' % v for v in e["logical"])
        physical = "".join(" %d..%d*%s+%s" % (lo, hi, num(sc), num(off)) for lo, hi, sc, off in e["physical"])
        out.append('encoding %s unit="%s" logical:%s physical:%s' % (e["name"], e["unit"], logical, physical))
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    sys.stdout.buffer.write(extract(sys.argv[1]).encode("utf-8", "surrogateescape"))
