#!/usr/bin/python3
"""A serial target for the tests of the serial target interface.

It makes a pseudo-terminal pair, prints the name of the end the interface
opens, and answers the monitor protocol on the other end from a memory image:
byte i of the image is (i * 7 + 3) & 0xff until the host writes it. The
console text given with --console is handed out two characters at a time as
"C" pairs before the echo of each command letter, and the rest through the
fetch command. Every command letter (and "H@<address>" for a call) goes to
the --log file, one per line.

  --kline          echo every received byte at once, as a K-line does
  --silent         never answer
  --wrong LETTER   answer every command with LETTER alone and wait for the
                   next command, as the host does after a wrong answer
  --wrong-for COMMANDS
                   give the --wrong answer to these command letters only
  --cut LETTER:N   stop the first answer to LETTER after N bytes (console
                   pairs, the letter and what follows it) and wait for the
                   next command, as a target that stopped answering midway
  --garble LETTER  give the first answer to LETTER with "X" in place of its
                   letter and the rest as usual, as line noise would
  --fetch-only     hand the console text out through the fetch alone
In the console text, "\\n" stands for a line end and "\\0" for a zero byte;
"\\0" is a zero byte as the --wrong letter too.
"""
import argparse
import os
import sys
import tty


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kline", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--wrong")
    parser.add_argument("--wrong-for")
    parser.add_argument("--cut")
    parser.add_argument("--garble")
    parser.add_argument("--fetch-only", action="store_true")
    parser.add_argument("--console", default="")
    parser.add_argument("--log")
    args = parser.parse_args()

    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    print(os.ttyname(slave), flush=True)
    log = open(args.log, "a", buffering=1) if args.log else None
    memory = {}
    console = list(args.console.encode().replace(b"\\n", b"\n").replace(b"\\0", b"\0"))
    wrong = args.wrong.encode().replace(b"\\0", b"\0")[0] if args.wrong else None
    cut_letter, cut_after = args.cut.split(":") if args.cut else (None, 0)
    # Bytes the answer under way may still send; None while it is not cut.
    budget = [None]

    class Cut(Exception):
        pass

    def byte_at(address):
        return memory.get(address, (address * 7 + 3) & 0xFF)

    def read(count):
        data = b""
        while len(data) < count:
            chunk = os.read(master, 1)
            if not chunk:
                raise EOFError
            if args.kline:
                os.write(master, chunk)
            data += chunk
        return data

    def write(data):
        data = bytes(data)
        if budget[0] is not None:
            data, budget[0] = data[: budget[0]], budget[0] - min(len(data), budget[0])
        if data:
            os.write(master, data)
        if budget[0] == 0:
            raise Cut

    def answer(letter):
        nonlocal garble
        pairs = []
        for _ in range(2):
            if console and not args.fetch_only:
                pairs += [ord("C"), console.pop(0)]
        echo = letter
        if letter == garble:
            echo, garble = "X", None
        write(pairs + [ord(echo)])

    def note(text):
        if log:
            log.write(text + "\n")

    address = 0
    garble = args.garble

    def serve(letter):
        nonlocal address
        if wrong is not None and (args.wrong_for is None or letter in args.wrong_for):
            write([wrong])
        elif letter in "SEH":
            if letter == "H":
                note("H@%x" % address)
            answer(letter)
            write(b"O")
        elif letter == "B":
            answer("B")
            text, console[:] = console[:255], console[255:]
            write([len(text)] + text)
        elif letter == "N":
            answer("N")
            address = int.from_bytes(read(4), "big")
            write(b"O")
        elif letter == "I":
            answer("I")
            length = read(1)[0]
            write([byte_at(address + i) for i in range(length)])
            write(b"O")
        elif letter == "J":
            answer("J")
            length = read(1)[0]
            for i, value in enumerate(read(length)):
                memory[address + i] = value
            write(b"O")

    try:
        while True:
            letter = chr(read(1)[0])
            if args.silent:
                continue
            note(letter)
            if letter == cut_letter:
                budget[0], cut_letter = int(cut_after), None
            try:
                serve(letter)
            except Cut:
                budget[0] = None
    except (EOFError, OSError):
        return 0


if __name__ == "__main__":
    sys.exit(main())
