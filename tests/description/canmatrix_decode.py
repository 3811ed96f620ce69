"""Decodes payloads with python3-canmatrix's reading of a DBC file and prints
one line per signal: "<frame> <payload hex> <signal> raw=<raw> phys=<%.11g>
unit="<unit>" text="<text of the raw value>"", so that our decoding of the
same payloads compares line by line.
Usage: /usr/bin/python3 canmatrix_decode.py FILE.dbc FRAME:HEX..."""
import contextlib
import io
import logging
import sys

logging.disable(logging.CRITICAL)
import canmatrix.formats  # noqa: E402

if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f, contextlib.redirect_stdout(io.StringIO()):
        # Our writer keeps the bytes of the texts: UTF-8 for LIN files.
        db = canmatrix.formats.dbc.load(f, dbcImportEncoding="utf8")
    frames = {frame.name: frame for frame in db.frames}
    out = []
    for item in sys.argv[2:]:
        name, payload = item.split(":")
        frame = frames[name]
        for signal_name, decoded in frame.decode(bytearray.fromhex(payload)).items():
            signal = decoded.signal
            raw = int(decoded.raw_value)
            out.append('%s %s %s raw=%d phys=%.11g unit="%s" text="%s"' % (
                name, payload, signal_name, raw, float(decoded.phys_value), signal.unit,
                signal.values.get(raw, "")))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
