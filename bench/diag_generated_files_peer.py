#!/usr/bin/python3
"""python3-canmatrix's side of bench/diag_generated_files_bench.cpp: builds the
network the diagnostics interface makes of N variables (two 4-byte unsigned
variables per 8-byte message "msg_%d" from 100, extended above 0x7FF, factor 0.5, offset 1, limits,
unit and comment) and writes it as a DBC file. Prints the processor time of
building and writing in microseconds; the interpreter's start and the import
are not counted.
Usage: /usr/bin/python3 diag_generated_files_peer.py N OUTPUT.dbc"""
import contextlib
import io
import logging
import sys
import time

logging.disable(logging.CRITICAL)
with contextlib.redirect_stdout(io.StringIO()):
    import canmatrix
    import canmatrix.formats


def main():
    count, path = int(sys.argv[1]), sys.argv[2]
    started = time.thread_time()
    matrix = canmatrix.CanMatrix()
    frame = None
    for i in range(count):
        if i % 2 == 0:
            number = 100 + i // 2
            frame = canmatrix.Frame("msg_%d" % number,
                                    arbitration_id=canmatrix.ArbitrationId(number, extended=number > 0x7FF), size=8)
            matrix.add_frame(frame)
        frame.add_signal(canmatrix.Signal("var_%d" % i, start_bit=32 * (i % 2), size=32, is_little_endian=True,
                                          is_signed=False, factor=0.5, offset=1, min=0, max=1000, unit="km/h",
                                          comment="variable %d" % i))
    with open(path, "wb") as out, contextlib.redirect_stdout(io.StringIO()):
        canmatrix.formats.dump(matrix, out, "dbc")
    print("%.1f" % ((time.thread_time() - started) * 1e6))


main()
