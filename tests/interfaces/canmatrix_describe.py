"""Loads a DBC file with python3-canmatrix and prints what it holds, one line
per frame ("NAME ID DLC extended|standard") followed by one line per signal
("  NAME START LENGTH FACTOR OFFSET MIN MAX intel|motorola signed|unsigned
UNIT|COMMENT"), numbers as %g.
Usage: /usr/bin/python3 canmatrix_describe.py FILE.dbc"""
import contextlib
import io
import logging
import sys

logging.disable(logging.CRITICAL)
import canmatrix.formats  # noqa: E402


def main():
    with contextlib.redirect_stdout(io.StringIO()):
        matrix = next(iter(canmatrix.formats.loadp(sys.argv[1]).values()))
    for frame in matrix.frames:
        print("%s %d %d %s" % (frame.name, frame.arbitration_id.id, frame.size,
                               "extended" if frame.arbitration_id.extended else "standard"))
        for s in sorted(frame.signals, key=lambda s: s.start_bit):
            print("  %s %d %d %g %g %g %g %s %s %s|%s" % (
                s.name, s.start_bit, s.size, float(s.factor), float(s.offset), float(s.min), float(s.max),
                "intel" if s.is_little_endian else "motorola", "signed" if s.is_signed else "unsigned",
                s.unit, s.comment or ""))


main()
