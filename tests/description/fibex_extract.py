"""Reads the frames and signals of the first channel of a FIBEX file with
xml.etree and prints them in the text of fibex_network() in network_dump.h, so
that the FIBEX adaptor, fed with the same file, can be checked against an
independent reading.

A reference names the element with that ID, or else the element of the kind
it refers to with that short name: the files of the test data refer to channels and signals by their short
names. The first of several such elements is the one meant.
Usage: python3 fibex_extract.py FILE"""
import sys
import xml.etree.ElementTree as ET

FX = '{http://www.asam.net/xml/fbx}'
HO = '{http://www.asam.net/xml}'


def number(value):
    return '%.11g' % value


def text(element, path):
    found = element.find(path) if element is not None else None
    return (found.text or '') if found is not None else ''


def main(path):
    root = ET.parse(path).getroot()
    by_id, by_short_name = {}, {}
    for element in root.iter():
        if 'ID' in element.attrib:
            by_id.setdefault(element.get('ID'), element)
        short_name = element.find(HO + 'SHORT-NAME')
        if short_name is not None:
            by_short_name.setdefault((element.tag, short_name.text or ''), element)

    def resolve(element, path, tag):
        ref = element.find(path)
        if ref is None:
            return None
        name = ref.get('ID-REF')
        return by_id.get(name, by_short_name.get((tag, name)))

    def integer(element, path, default):
        value = text(element, path)
        return int(value) if value else default

    cluster = root.find('.//' + FX + 'CLUSTER')
    channel = resolve(cluster, './/' + FX + 'CHANNEL-REF', FX + 'CHANNEL')
    out = []
    for triggering in channel.iter(FX + 'FRAME-TRIGGERING'):
        frame = resolve(triggering, FX + 'FRAME-REF', FX + 'FRAME')
        out.append('message %s id=%d dlc=%d' % (text(frame, HO + 'SHORT-NAME'),
                                                integer(triggering, './/' + FX + 'IDENTIFIER-VALUE', 0),
                                                integer(frame, FX + 'BYTE-LENGTH', 0)))
        for pdu_instance in frame.iter(FX + 'PDU-INSTANCE'):
            pdu = resolve(pdu_instance, FX + 'PDU-REF', FX + 'PDU')
            pdu_offset = integer(pdu_instance, FX + 'BIT-POSITION', 0)
            for instance in pdu.iter(FX + 'SIGNAL-INSTANCE'):
                signal = resolve(instance, FX + 'SIGNAL-REF', FX + 'SIGNAL')
                name = text(signal, HO + 'SHORT-NAME') or text(instance, HO + 'SHORT-NAME')
                if not name:
                    continue
                start = pdu_offset + integer(instance, FX + 'BIT-POSITION', 0)
                length = integer(instance, FX + 'BIT-LENGTH', -1)
                coding = resolve(signal, FX + 'CODING-REF', FX + 'CODING') if signal is not None else None
                motorola, factor, offset, minimum, maximum, unit = 0, 1.0, 0.0, 0.0, 0.0, ''
                if coding is not None:
                    if length < 0:
                        length = integer(coding, './/' + FX + 'BIT-LENGTH', 0)
                    motorola = int(text(instance, FX + 'IS-HIGH-LOW-BYTE-ORDER') == 'true')
                    method = coding.find('.//' + HO + 'COMPU-METHOD')
                    if method is None:
                        method = ET.Element('none')
                    lower = text(method, './/' + HO + 'LOWER-LIMIT')
                    upper = text(method, './/' + HO + 'UPPER-LIMIT')
                    if lower and upper:
                        minimum, maximum = float(lower), float(upper)
                    numerator = [float(v.text) for v in method.iterfind('.//' + HO + 'COMPU-NUMERATOR/' + HO + 'V')]
                    denominator = [float(v.text) for v in method.iterfind('.//' + HO + 'COMPU-DENOMINATOR/' + HO + 'V')]
                    if len(numerator) > 2 or len(denominator) > 1:
                        pass  # not a linear conversion: factor 1, offset 0
                    elif len(numerator) == 2:
                        offset, factor = numerator
                    elif len(numerator) == 1:
                        offset = numerator[0]
                    if len(numerator) <= 2 and len(denominator) == 1 and denominator[0] != 0.0:
                        factor, offset = factor / denominator[0], offset / denominator[0]
                    unit = text(resolve(method, HO + 'UNIT-REF', HO + 'UNIT'), HO + 'DISPLAY-NAME')
                out.append('  signal %s start=%d length=%d order=%d factor=%s offset=%s min=%s max=%s unit="%s"' % (
                    name, start, max(length, 0), motorola, number(factor), number(offset), number(minimum),
                    number(maximum), unit))
    print('\n'.join(out))


main(sys.argv[1])
