#!/usr/bin/python3
"""Decodes bytes of A2L objects the way the file describes them, with the
standard library alone: the data type of a MEASUREMENT (or the FNC_VALUES of a
CHARACTERISTIC's RECORD_LAYOUT) through struct, in the module's byte order,
then the COMPU_METHOD when it is LINEAR (COEFFS_LINEAR a b: a * x + b).
Prints one line per object, "name=value" with the value's repr.

    a2l_decode.py FILE NAME=HEXBYTES...
"""
import re
import struct
import sys

FORMATS = {'UBYTE': 'B', 'SBYTE': 'b', 'UWORD': 'H', 'SWORD': 'h', 'ULONG': 'I', 'SLONG': 'i',
           'A_UINT64': 'Q', 'A_INT64': 'q', 'FLOAT32_IEEE': 'f', 'FLOAT64_IEEE': 'd'}

text = open(sys.argv[1], encoding='latin-1').read()
order = '>' if re.search(r'BYTE_ORDER\s+MSB_FIRST', text) else '<'
layouts = dict(re.findall(r'/begin RECORD_LAYOUT\s+(\S+)\s+FNC_VALUES\s+\d+\s+(\S+)', text))
linear = {name: (float(a), float(b)) for name, a, b in
          re.findall(r'/begin COMPU_METHOD\s+(\S+)\s+"[^"]*"\s+LINEAR\s+"[^"]*"\s+"[^"]*"\s+COEFFS_LINEAR\s+(\S+)\s+(\S+)',
                     text)}

for argument in sys.argv[2:]:
    name, hexbytes = argument.split('=')
    data = bytes.fromhex(hexbytes)
    measurement = re.search(r'/begin MEASUREMENT\s+' + re.escape(name) + r'\s+"[^"]*"\s+(\S+)\s+(\S+)', text)
    if measurement:
        data_type, conversion = measurement.groups()
    else:
        characteristic = re.search(r'/begin CHARACTERISTIC\s+' + re.escape(name) +
                                   r'\s+"[^"]*"\s+VALUE\s+\S+\s+(\S+)\s+\S+\s+(\S+)', text)
        layout, conversion = characteristic.groups()
        data_type = layouts[layout]
    value = struct.unpack(order + FORMATS[data_type], data)[0]
    if conversion in linear:
        a, b = linear[conversion]
        value = a * value + b
    print('%s=%r' % (name, value))
