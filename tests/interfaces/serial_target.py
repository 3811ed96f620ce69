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
        os.write(master, bytes(data))

    def answer(letter):
        pairs = []
        for _ in range(2):
            if console:
                pairs += [ord("C"), console.pop(0)]
        write(pairs + [ord(letter)])

    def note(text):
        if log:
            log.write(text + "\n")

    address = 0
    try:
        while True:
            letter = chr(read(1)[0])
            if args.silent:
                continue
            note(letter)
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
    except (EOFError, OSError):
        return 0


if __name__ == "__main__":
    sys.exit(main())
