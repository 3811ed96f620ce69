#!/usr/bin/python3
"""A CCP 2.1 slave, which also answers XCP on CAN, for the tests and the
benchmarks of the calibration masters.

It opens a channel device of the vrbus daemon (the daemon of the runtime
directory in VRBUS_RUNTIME_DIR), speaks the daemon's device wire format
(AF_UNIX SOCK_SEQPACKET, 22-byte message records, the receive queue mapped
from the daemon's memfd) and answers each CRO on
the CRO identifier with a CRM on the DTO identifier that carries the CRO's
counter. It holds two address spaces of 64 KiB (extensions 0 and 1), unlocks
the DAQ resource for the key of the test security library (each seed byte
XOR 0x5A), sends the DTOs of the started DAQ lists every 10 ms and counts a
32-bit value at 0x0100 of extension 0 up before each round.

On its own pair of identifiers it is an XCP slave on CAN (no transport
header) on the same memory: CONNECT, DISCONNECT, GET_STATUS, SYNCH (answered
with ERR_CMD_SYNCH, as a master resynchronises after a time-out), GET_ID (type 0
the identification text, fetched by UPLOAD from the MTA; the other types
empty), SET_MTA, UPLOAD, SHORT_UPLOAD, the two DAQ information commands and
START_STOP_SYNCH, which a master sends at connect and disconnect even
without DAQ lists. Every CRO and XCP command goes to the log file as hex
bytes, one line each.

Switches: --log FILE, --cro-id, --dto-id, --xcp-master-id, --xcp-slave-id,
--station, --motorola (both protocols),
--seed-key (DAQ locked until UNLOCK), --hostile (each CRM comes behind a
short frame and a CRM with another counter; each DTO round brings short
DTOs, DTOs whose data end before their entries and PIDs past every list).
Prints "ready" once on bus; ends on SIGTERM or when the daemon goes.
"""
import argparse
import mmap
import os
import select
import signal
import socket
import struct
import sys
import time

OP_OPEN, OP_IOCTL, OP_WRITE = 1, 2, 4
SET_RX_QUEUE_SIZE = 0x80002070
SET_NOTIFICATION = 0x80002084
BUS_ON = 0x80002048
MAP_RX_QUEUE = 0x80002060
# The mapped receive queue: write index, read index and capacity, then the entries.
QUEUE_INDICES_AT, QUEUE_READ_AT, QUEUE_ENTRIES_AT = 60, 64, 76
RECORD = struct.Struct('<BBBBIIBB8s')  # 22 bytes
KIND_FRAME, KIND_TX_FRAME = 1, 10
FLAG_TX_ACK, FLAG_TX_REQUEST = 0x40, 0x80

MEMORY_SIZE = 0x10000
ID_ADDRESS = 0xF000
COUNTER_ADDRESS = 0x0100
ODTS_PER_LIST = 8
CYCLE_S = 0.010

RC_OK, RC_UNKNOWN, RC_SYNTAX, RC_RANGE, RC_DENIED, RC_LOCKED = 0x00, 0x30, 0x31, 0x32, 0x33, 0x35

XCP_RES, XCP_ERR = 0xFF, 0xFE
XCP_ERR_CMD_SYNCH = 0x00
XCP_ERR_CMD_UNKNOWN, XCP_ERR_CMD_SYNTAX, XCP_ERR_OUT_OF_RANGE = 0x20, 0x21, 0x22
# Command and response packets of XCP on CAN fill one classic frame.
XCP_MAX_CTO = XCP_MAX_DTO = 8


def runtime_dir():
    if os.environ.get('VRBUS_RUNTIME_DIR'):
        return os.environ['VRBUS_RUNTIME_DIR']
    if os.environ.get('XDG_RUNTIME_DIR'):
        return os.environ['XDG_RUNTIME_DIR'] + '/vrbus'
    return '/tmp/vrbus-%d' % os.getuid()


class Device:
    """One open handle of a daemon device."""

    def __init__(self, name):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sock.connect(runtime_dir() + '/vrbus.sock')
        status, _ = self.request(OP_OPEN, 0, name.encode())
        if status != 0:
            self.sock.close()
            raise OSError('open %s: status 0x%x' % (name, status))

    def request(self, op, code, data=b'', out_len=0, fds=()):
        packet = struct.pack('<IIII', op, code, len(data), out_len) + data
        if fds:
            socket.send_fds(self.sock, [packet], list(fds))
        else:
            self.sock.send(packet)
        reply = self.sock.recv(65536)
        if len(reply) < 8:
            raise EOFError('the daemon is gone')
        status, information = struct.unpack_from('<II', reply)
        return status, reply[8:]

    def control(self, code, words=(), fds=()):
        status, _ = self.request(OP_IOCTL, code, b''.join(struct.pack('<I', w) for w in words), 0, fds)
        if status != 0:
            raise OSError('control 0x%x: status 0x%x' % (code, status))

    def map_queue(self):
        """Maps the handle's receive queue, whose memfd comes with the reply."""
        self.sock.send(struct.pack('<IIIII', OP_IOCTL, MAP_RX_QUEUE, 4, 4, 0))
        reply, fds, _, _ = socket.recv_fds(self.sock, 65536, 1)
        status, _ = struct.unpack_from('<II', reply)
        if status != 0 or not fds:
            raise OSError('map receive queue: status 0x%x' % status)
        self.queue = mmap.mmap(fds[0], struct.unpack_from('<I', reply, 8)[0])
        os.close(fds[0])

    def read_frames(self):
        """Empties the mapped queue. The driver signals the notification when
        a frame finds the queue empty, so the read index is checked against
        the write index again after it is stored."""
        frames = []
        queue = self.queue
        while True:
            write, read, capacity = struct.unpack_from('<III', queue, QUEUE_INDICES_AT)
            if read == write or capacity == 0 or read >= capacity or write >= capacity:
                return frames
            while read != write:
                frames.append(RECORD.unpack_from(queue, QUEUE_ENTRIES_AT + read * RECORD.size))
                read = (read + 1) % capacity
            struct.pack_into('<I', queue, QUEUE_READ_AT, read)

    def write_frames(self, frames):
        data = b''.join(RECORD.pack(KIND_TX_FRAME, 0, 0, 0, 0, ident, 0, len(payload), bytes(payload).ljust(8, b'\0'))
                        for ident, payload in frames)
        self.request(OP_WRITE, 0, data)


def open_free_slot(channel):
    for slot in range(2, 128):
        try:
            return Device('%s.%d' % (channel, slot))
        except OSError:
            continue
    raise OSError('no free slot on ' + channel)


class DaqList:
    def __init__(self):
        self.odts = {}  # ODT -> {element: (size, extension, address)}
        self.dto_id = None
        self.first_pid = 0
        self.last_odt = 0
        self.running = False
        self.prescaler = 1
        self.countdown = 1


class Ecu:
    def __init__(self, options, device, log):
        self.o = options
        self.device = device
        self.log = log
        self.memory = {0: bytearray(MEMORY_SIZE), 1: bytearray(MEMORY_SIZE)}
        ident = options.ident.encode()
        self.memory[0][ID_ADDRESS:ID_ADDRESS + len(ident)] = ident
        self.connected = False
        self.locked = options.seed_key
        self.seed = bytes([0x78, 0x56, 0x34, 0x12])
        self.mta = (0, 0)
        self.lists = {}
        self.pointer = None
        self.status = 0
        self.order = '>' if options.motorola else '<'
        self.outbox = []

    def word(self, cro, at):
        return struct.unpack_from(self.order + 'I', cro, at)[0]

    def span(self, extension, address, size):
        space = self.memory.get(extension)
        if space is None or size < 0 or address + size > MEMORY_SIZE:
            return None
        return space, address

    def answer(self, cro, code=RC_OK, data=b''):
        counter = cro[1]
        if self.o.hostile:
            self.outbox.append((self.o.dto_id, bytes([0xFF, RC_OK, counter])))
            self.outbox.append((self.o.dto_id, bytes([0xFF, RC_UNKNOWN, (counter - 1) & 0xFF, 1, 2, 3, 4, 5])))
        self.outbox.append((self.o.dto_id, bytes([0xFF, code, counter]) + bytes(data).ljust(5, b'\0')[:5]))

    def note(self, packet):
        self.log.write(' '.join('%02x' % b for b in packet) + '\n')
        self.log.flush()

    def command(self, cro):
        self.note(cro)
        cro = bytes(cro).ljust(8, b'\0')
        code = cro[0]
        if code == 0x01:  # CONNECT
            if struct.unpack_from('<H', cro, 2)[0] == self.o.station:
                self.connected = True
                self.answer(cro, RC_OK)
            return
        if not self.connected:
            return
        handler = {
            0x02: self.set_mta, 0x03: self.dnload, 0x04: self.upload, 0x06: self.start_stop,
            0x07: self.disconnect, 0x0C: self.set_s_status, 0x0F: self.short_up, 0x12: self.get_seed,
            0x13: self.unlock, 0x14: self.get_daq_size, 0x15: self.set_daq_ptr, 0x16: self.write_daq,
            0x17: self.exchange_id, 0x23: self.dnload_6,
        }.get(code)
        if handler is None:
            self.answer(cro, RC_UNKNOWN)
            return
        if code in (0x06, 0x14, 0x15, 0x16) and self.locked:
            self.answer(cro, RC_LOCKED)
            return
        handler(cro)

    def mta_data(self):
        return struct.pack(self.order + 'BI', self.mta[0], self.mta[1])

    def set_mta(self, cro):
        if cro[2] != 0 or self.span(cro[3], self.word(cro, 4), 0) is None:
            self.answer(cro, RC_RANGE)
            return
        self.mta = (cro[3], self.word(cro, 4))
        self.answer(cro)

    def write(self, cro, payload):
        place = self.span(self.mta[0], self.mta[1], len(payload))
        if place is None:
            self.answer(cro, RC_RANGE)
            return
        space, address = place
        space[address:address + len(payload)] = payload
        self.mta = (self.mta[0], address + len(payload))
        self.answer(cro, RC_OK, self.mta_data())

    def dnload(self, cro):
        if not 1 <= cro[2] <= 5:
            self.answer(cro, RC_SYNTAX)
            return
        self.write(cro, cro[3:3 + cro[2]])

    def dnload_6(self, cro):
        self.write(cro, cro[2:8])

    def read(self, cro, extension, address, count):
        place = self.span(extension, address, count)
        if not 1 <= count <= 5 or place is None:
            self.answer(cro, RC_RANGE)
            return None
        space, address = place
        self.answer(cro, RC_OK, space[address:address + count])
        return address + count

    def upload(self, cro):
        end = self.read(cro, self.mta[0], self.mta[1], cro[2])
        if end is not None:
            self.mta = (self.mta[0], end)

    def short_up(self, cro):
        self.read(cro, cro[3], self.word(cro, 4), cro[2])

    def exchange_id(self, cro):
        self.mta = (0, ID_ADDRESS)
        protection = 0x02 if self.locked else 0
        self.answer(cro, RC_OK, bytes([len(self.o.ident), 0x02, protection, 0, 0]))

    def get_seed(self, cro):
        self.answer(cro, RC_OK, bytes([1 if self.locked and cro[2] & 0x02 else 0]) + self.seed)

    def unlock(self, cro):
        if bytes(cro[2:6]) != bytes(b ^ 0x5A for b in self.seed):
            self.answer(cro, RC_DENIED)
            return
        self.locked = False
        self.answer(cro, RC_OK, b'\0')

    def get_daq_size(self, cro):
        number = cro[2]
        daq = self.lists[number] = DaqList()
        daq.dto_id = self.word(cro, 4)
        daq.first_pid = number * ODTS_PER_LIST
        self.answer(cro, RC_OK, bytes([ODTS_PER_LIST, daq.first_pid]))

    def set_daq_ptr(self, cro):
        if cro[2] not in self.lists or cro[3] >= ODTS_PER_LIST or cro[4] > 6:
            self.answer(cro, RC_RANGE)
            return
        self.pointer = (cro[2], cro[3], cro[4])
        self.answer(cro)

    def write_daq(self, cro):
        if self.pointer is None or not 1 <= cro[2] <= 7 or self.span(cro[3], self.word(cro, 4), cro[2]) is None:
            self.answer(cro, RC_RANGE)
            return
        number, odt, element = self.pointer
        self.lists[number].odts.setdefault(odt, {})[element] = (cro[2], cro[3], self.word(cro, 4))
        self.answer(cro)

    def set_s_status(self, cro):
        self.status = cro[2]
        self.answer(cro)

    def start_stop(self, cro):
        mode, number, last_odt = cro[2], cro[3], cro[4]
        if number not in self.lists:
            self.answer(cro, RC_RANGE)
            return
        daq = self.lists[number]
        daq.last_odt = last_odt
        daq.prescaler = max(1, struct.unpack_from(self.order + 'H', cro, 6)[0])
        daq.running = mode == 1
        self.answer(cro)

    def disconnect(self, cro):
        if struct.unpack_from('<H', cro, 4)[0] != self.o.station:
            return
        if cro[2] == 0x01:
            self.connected = False
            self.locked = self.o.seed_key
            for daq in self.lists.values():
                daq.running = False
        self.answer(cro)

    def cycle(self):
        space = self.memory[0]
        value = (struct.unpack_from('<I', space, COUNTER_ADDRESS)[0] + 1) & 0xFFFFFFFF
        struct.pack_into('<I', space, COUNTER_ADDRESS, value)
        for daq in self.lists.values():
            if not daq.running:
                continue
            daq.countdown -= 1
            if daq.countdown > 0:
                continue
            daq.countdown = daq.prescaler
            for odt in range(daq.last_odt + 1):
                payload = bytearray([daq.first_pid + odt])
                for element in sorted(daq.odts.get(odt, {})):
                    size, extension, address = daq.odts[odt][element]
                    payload += self.memory[extension][address:address + size]
                self.outbox.append((daq.dto_id, bytes(payload[:8])))
            if self.o.hostile:
                self.outbox.append((daq.dto_id, bytes([daq.first_pid, 0xEE])))
                self.outbox.append((daq.dto_id, bytes([daq.first_pid + 1, 0xEE, 0xEE, 0xEE])))
                self.outbox.append((daq.dto_id, bytes([0xFE, 1, 2, 3, 4, 5, 6, 7])))

    def flush(self):
        if self.outbox:
            self.device.write_frames(self.outbox)
            self.outbox = []


class XcpOnCan:
    """The XCP slave on the ECU's memory: its packets carry no transport header."""

    def __init__(self, ecu, slave_id):
        self.ecu = ecu
        self.slave_id = slave_id
        self.connected = False
        self.mta = (0, 0)

    def respond(self, data=b''):
        self.ecu.outbox.append((self.slave_id, bytes([XCP_RES]) + bytes(data)))

    def refuse(self, code):
        self.ecu.outbox.append((self.slave_id, bytes([XCP_ERR, code])))

    def command(self, cto):
        self.ecu.note(cto)
        cto = bytes(cto).ljust(8, b'\0')
        code = cto[0]
        if code == 0xFF:  # CONNECT
            self.connected = True
            comm_mode = 0x01 if self.ecu.o.motorola else 0x00  # byte order; byte granularity
            self.respond(bytes([0x00, comm_mode, XCP_MAX_CTO]) + struct.pack(self.ecu.order + 'H', XCP_MAX_DTO)
                         + bytes([0x01, 0x01]))
            return
        if not self.connected:
            return  # out of session only CONNECT is answered
        handler = {
            0xFE: self.disconnect, 0xFD: self.get_status, 0xFA: self.get_id, 0xF6: self.set_mta, 0xF5: self.upload,
            0xF4: self.short_upload, 0xDA: self.get_daq_processor_info, 0xD9: self.get_daq_resolution_info,
            0xDD: self.start_stop_synch, 0xFC: self.synch,
        }.get(code)
        if handler is None:
            self.refuse(XCP_ERR_CMD_UNKNOWN)
            return
        handler(cto)

    def disconnect(self, cto):
        self.connected = False
        self.respond()

    def synch(self, cto):
        self.refuse(XCP_ERR_CMD_SYNCH)

    def get_status(self, cto):
        self.respond(bytes([0x00, 0x00, 0x00, 0x00, 0x00]))  # no session flags, nothing protected

    def get_id(self, cto):
        length = len(self.ecu.o.ident) if cto[1] == 0 else 0
        if length:
            self.mta = (0, ID_ADDRESS)
        self.respond(bytes([0x00, 0x00, 0x00]) + struct.pack(self.ecu.order + 'I', length))

    def set_mta(self, cto):
        address = self.ecu.word(cto, 4)
        if self.ecu.span(cto[3], address, 0) is None:
            self.refuse(XCP_ERR_OUT_OF_RANGE)
            return
        self.mta = (cto[3], address)
        self.respond()

    def read(self, extension, address, count):
        place = self.ecu.span(extension, address, count)
        if not 1 <= count < XCP_MAX_CTO:
            self.refuse(XCP_ERR_CMD_SYNTAX)
        elif place is None:
            self.refuse(XCP_ERR_OUT_OF_RANGE)
        else:
            space, address = place
            self.respond(space[address:address + count])
            self.mta = (extension, address + count)

    def upload(self, cto):
        self.read(self.mta[0], self.mta[1], cto[1])

    def short_upload(self, cto):
        self.read(cto[3], self.ecu.word(cto, 4), cto[1])

    def get_daq_processor_info(self, cto):
        self.respond(bytes(7))  # no DAQ lists, no event channels

    def get_daq_resolution_info(self, cto):
        self.respond(bytes([1, XCP_MAX_DTO - 1, 1, 0, 0, 0, 0]))

    def start_stop_synch(self, cto):
        self.respond()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--log', required=True)
    parser.add_argument('--channel', default='vrbus0a')
    parser.add_argument('--cro-id', type=lambda t: int(t, 0), default=0x7E0)
    parser.add_argument('--dto-id', type=lambda t: int(t, 0), default=0x7E1)
    parser.add_argument('--xcp-master-id', type=lambda t: int(t, 0), default=0x7F0)
    parser.add_argument('--xcp-slave-id', type=lambda t: int(t, 0), default=0x7F1)
    parser.add_argument('--station', type=lambda t: int(t, 0), default=0x1234)
    parser.add_argument('--ident', default='VYR-ECU-CCP21')
    parser.add_argument('--motorola', action='store_true')
    parser.add_argument('--seed-key', action='store_true')
    parser.add_argument('--hostile', action='store_true')
    options = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    device = open_free_slot(options.channel)
    device.control(SET_RX_QUEUE_SIZE, [1024])
    device.map_queue()
    event = os.eventfd(0, os.EFD_NONBLOCK)
    device.control(SET_NOTIFICATION, [1, 1], [event])
    device.control(BUS_ON)
    log = open(options.log, 'w')
    ecu = Ecu(options, device, log)
    xcp = XcpOnCan(ecu, options.xcp_slave_id)
    print('ready', flush=True)

    next_cycle = time.monotonic() + CYCLE_S
    while True:
        timeout = max(0.0, next_cycle - time.monotonic())
        ready, _, _ = select.select([event, device.sock], [], [], timeout)
        if device.sock in ready:
            return  # the daemon hung up
        if event in ready:
            try:
                os.eventfd_read(event)
            except BlockingIOError:
                pass
        # The driver signals the notification whenever a frame finds the queue
        # empty, so the wait above wakes for every command: no polling after one.
        for kind, _, _, _, _, ident, flags, length, data in device.read_frames():
            if kind != KIND_FRAME or flags & (FLAG_TX_ACK | FLAG_TX_REQUEST) or length == 0:
                continue
            if ident == options.cro_id:
                ecu.command(data[:min(length, 8)])
            elif ident == options.xcp_master_id:
                xcp.command(data[:min(length, 8)])
        ecu.flush()
        if time.monotonic() >= next_cycle:
            next_cycle += CYCLE_S
            if next_cycle < time.monotonic():
                next_cycle = time.monotonic() + CYCLE_S
            ecu.cycle()
            ecu.flush()


if __name__ == '__main__':
    main()
