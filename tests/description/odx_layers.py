#!/usr/bin/python3
"""Reads the diagnostic layers of an ODX file with Python's xml.etree and
resolves its ID-REFs by itself, with the rules of the program's ODX reader: a
reference finds only what was read before it (units, then data object
properties, structures, multiplexers, tables, requests, responses, services;
layers in the order shared data, protocols, functional groups, base variants,
ECU variants), in its own layer or a parent layer.

Prints one JSON object: {"name", "layers": [layer, ...]} in reading order,
each layer {"name", "id", "type", "parent", "units", "dops", "structures",
"requests", "responses", "services"}. The ODX reader's test builds the same
form from the description workspace."""
import json
import re
import sys
import xml.etree.ElementTree as ET

LAYER_LISTS = [('ECU-SHARED-DATAS', 'ECU-SHARED-DATA', 2), ('PROTOCOLS', 'PROTOCOL', 5),
               ('FUNCTIONAL-GROUPS', 'FUNCTIONAL-GROUP', 6), ('BASE-VARIANTS', 'BASE-VARIANT', 4),
               ('ECU-VARIANTS', 'ECU-VARIANT', 3)]
BASE_TYPES = {'A_INT32': 1, 'A_UINT32': 2, 'A_FLOAT32': 3, 'A_FLOAT64': 4, 'A_ASCIISTRING': 5,
              'A_UTF8STRING': 6, 'A_UNICODE2STRING': 7, 'A_BYTEFIELD': 8}
CATEGORIES = {'IDENTICAL': 1, 'LINEAR': 3, 'SCALE-LINEAR': 8, 'TEXTTABLE': 4, 'COMPUCODE': 6, 'TAB-INTP': 7,
              'RAT-FUNC': 2, 'SCALE-RAT-FUNC': 8}
SEMANTICS = {'SERVICE-ID': 5, 'SERVICEIDRQ': 6, 'DATA': 7, 'LOCAL-ID': 2, 'DATA-ID': 3, 'DATAPACKAGE-ID': 4,
             'ACCESSMODE': 8, 'UNDEF': 0, 'SUBFUNCTION': 10, 'PARAMETER-ID': 11}


def pieces(element):
    """The runs of text of an element's own content that hold more than blanks."""
    runs = [element.text] + [child.tail for child in element]
    return [run for run in runs if run and run.strip(' \t\r\n')]


def text(element):
    """All text below the element, the runs of blanks left out; None without any."""
    if element is None:
        return None
    found = [run for run in element.itertext() if run.strip(' \t\r\n')]
    return ''.join(found) if found else None


def leading_int(run):
    match = re.match(r'\s*([+-]?\d+)', run)
    return int(match.group(1)) if match else 0


def int_value(element):
    """{"int": first text's leading integer}, {} without text, None without the element."""
    if element is None:
        return None
    runs = pieces(element)
    return {'int': leading_int(runs[0])} if runs else {}


def value_from_text(run):
    if run is None:
        return {}
    if '.' in run:
        return {'double': float(run)}
    return {'int': leading_int(run)}


def child(element, *path):
    for tag in path:
        if element is None:
            return None
        element = element.find(tag)
    return element


def attribute(element, name):
    return None if element is None else element.get(name)


class Layer:
    def __init__(self, element, layer_type):
        self.element = element
        self.parent = None
        self.lists = {name: [] for name in ('units', 'dops', 'structures', 'requests', 'responses', 'services')}
        self.json = {'name': text(element.find('SHORT-NAME')), 'id': element.get('ID'), 'type': layer_type,
                     'parent': None}

    def find(self, list_name, key, value):
        layer = self
        while layer:
            for node, json_node in layer.lists[list_name]:
                if node.get(key) == value:
                    return json_node
            layer = layer.parent
        return None

    def by_id(self, list_name, reference):
        return self.find(list_name, 'ID', reference)

    def element_by_id(self, list_name, reference):
        layer = self
        while layer:
            for node, _ in layer.lists[list_name]:
                if node.get('ID') == reference:
                    return node
            layer = layer.parent
        return None

    def by_name(self, list_name, name):
        layer = self
        while layer:
            for node, json_node in layer.lists[list_name]:
                if json_node['name'] == name:
                    return json_node
            layer = layer.parent
        return None


def limits(element):
    def one(limit, sign):
        kind = attribute(limit, 'INTERVAL-TYPE')
        if kind == 'INFINITE':
            return {'infinity': sign}, False
        if limit is None:
            return {}, False
        return value_from_text(text(limit)), kind == 'CLOSED'
    lower, lower_closed = one(element.find('LOWER-LIMIT'), -1)
    upper, upper_closed = one(element.find('UPPER-LIMIT'), 1)
    return [lower, upper, lower_closed, upper_closed]


def read_dop(layer, element):
    unit = None
    reference = attribute(element.find('UNIT-REF'), 'ID-REF')
    if reference is not None:
        found = layer.by_id('units', reference)
        unit = found['name'] if found else None
    coded = element.find('DIAG-CODED-TYPE')
    bits = int_value(child(coded, 'BIT-LENGTH'))
    dop = {'name': text(element.find('SHORT-NAME')), 'base_type': BASE_TYPES.get(attribute(coded, 'BASE-DATA-TYPE'), 0),
           'bit_length': bits.get('int', 0) if bits else 0, 'unit': unit, 'conversion': None}
    compu = element.find('COMPU-METHOD')
    if compu is not None:
        scales, numerators, denominators = [], [], []
        for scale in child(compu, 'COMPU-INTERNAL-TO-PHYS', 'COMPU-SCALES') or []:
            vt = child(scale, 'COMPU-CONST', 'VT')
            scales.append(limits(scale) + [None if vt is None else text(vt) or '',
                                            value_from_text(text(child(scale, 'COMPU-INVERSE-VALUE', 'V')))])
            for list_tag, into in (('COMPU-NUMERATOR', numerators), ('COMPU-DENOMINATOR', denominators)):
                for v in child(scale, 'COMPU-RATIONAL-COEFFS', list_tag) or []:
                    into.append(value_from_text(text(v)))
        dop['conversion'] = {'category': CATEGORIES.get(text(compu.find('CATEGORY')), 0), 'scales': scales,
                             'numerators': numerators, 'denominators': denominators}
    return dop


def read_param(layer, element):
    data_type = structure = None
    reference = attribute(element.find('DOP-REF'), 'ID-REF')
    if reference is not None:
        data_type = layer.by_id('dops', reference)
        if data_type is None:
            structure = layer.by_id('structures', reference)
    short_name = attribute(element.find('DOP-SNREF'), 'SHORT-NAME')
    if data_type is None and structure is None and short_name is not None:
        data_type = layer.by_name('dops', short_name)
        if data_type is None:
            structure = layer.by_name('structures', short_name)
    kind = element.get('{http://www.w3.org/2001/XMLSchema-instance}type')
    table_reference = attribute(element.find('TABLE-REF'), 'ID-REF')
    if data_type is None and structure is None and kind == 'TABLE-KEY' and table_reference is not None:
        # A table key has the type of its table's keys.
        table = layer.element_by_id('structures', table_reference)
        key = attribute(child(table, 'KEY-DOP-REF'), 'ID-REF')
        data_type = layer.by_id('dops', key) if key is not None else None
    coded = element.find('DIAG-CODED-TYPE')
    type_name = data_type['name'] if data_type else None
    if data_type is None and attribute(coded, 'BASE-DATA-TYPE') is not None:
        type_name = '#' + str(BASE_TYPES.get(coded.get('BASE-DATA-TYPE'), 0))
    bits = element.find('BIT-LENGTH')
    if bits is None:
        bits = child(coded, 'BIT-LENGTH')
    return {'name': text(element.find('SHORT-NAME')), 'semantic': SEMANTICS.get(element.get('SEMANTIC'), 0),
            'reserved': element.get('{http://www.w3.org/2001/XMLSchema-instance}type') == 'RESERVED',
            'byte_position': int_value(element.find('BYTE-POSITION')),
            'bit_position': int_value(element.find('BIT-POSITION')),
            'coded_value': int_value(element.find('CODED-VALUE')), 'bit_length': int_value(bits),
            'data_type': type_name, 'structure': structure['name'] if structure else None}


def params(layer, element):
    return [read_param(layer, p) for p in element.find('PARAMS') or [] if p.tag == 'PARAM']


def row_structure(layer, element, reference_tag):
    reference = attribute(element.find(reference_tag), 'ID-REF')
    found = layer.by_id('structures', reference) if reference is not None else None
    return found['name'] if found else None


def read_layer(layer):
    element = layer.element
    spec = element.find('DIAG-DATA-DICTIONARY-SPEC')

    def each(container, tag):
        return [] if container is None else [c for c in container if c.tag == tag]

    for unit in each(child(spec, 'UNIT-SPEC', 'UNITS'), 'UNIT'):
        layer.lists['units'].append((unit, {'name': text(unit.find('SHORT-NAME')),
                                            'display_name': text(unit.find('DISPLAY-NAME'))}))
    for dop in each(child(spec, 'DATA-OBJECT-PROPS'), 'DATA-OBJECT-PROP'):
        layer.lists['dops'].append((dop, read_dop(layer, dop)))
    for structure in each(child(spec, 'STRUCTURES'), 'STRUCTURE'):
        size = int_value(structure.find('BYTE-SIZE'))
        size = None if size is None else {'int': size.get('int', 0)}
        layer.lists['structures'].append((structure, {'name': text(structure.find('SHORT-NAME')), 'kind': 1,
                                                      'byte_size': size, 'params': params(layer, structure),
                                                      'rows': []}))
    for mux in each(child(spec, 'MUXS'), 'MUX'):
        rows = [{'name': text(case.find('SHORT-NAME')), 'limits': limits(case),
                 'structure': row_structure(layer, case, 'COMPLEX-DOP-REF')}
                for case in each(mux.find('CASES'), 'CASE')]
        layer.lists['structures'].append((mux, {'name': text(mux.find('SHORT-NAME')), 'kind': 5, 'byte_size': None,
                                                'params': [], 'rows': rows}))
    for table in each(child(spec, 'TABLES'), 'TABLE'):
        rows = [{'name': text(row.find('SHORT-NAME')), 'limits': [{}, {}, False, False],
                 'structure': row_structure(layer, row, 'STRUCTURE-REF')} for row in each(table, 'TABLE-ROW')]
        layer.lists['structures'].append((table, {'name': text(table.find('SHORT-NAME')), 'kind': 4,
                                                  'byte_size': None, 'params': [], 'rows': rows}))
    for request in each(element.find('REQUESTS'), 'REQUEST'):
        layer.lists['requests'].append((request, {'name': text(request.find('SHORT-NAME')),
                                                  'params': params(layer, request)}))
    for list_tag, tag, kind in (('POS-RESPONSES', 'POS-RESPONSE', 1), ('NEG-RESPONSES', 'NEG-RESPONSE', 2),
                                ('GLOBAL-NEG-RESPONSES', 'GLOBAL-NEG-RESPONSE', 2)):
        for response in each(element.find(list_tag), tag):
            layer.lists['responses'].append((response, {'name': text(response.find('SHORT-NAME')), 'kind': kind,
                                                        'params': params(layer, response)}))
    for service in each(element.find('DIAG-COMMS'), 'DIAG-SERVICE'):
        reference = attribute(service.find('REQUEST-REF'), 'ID-REF')
        request = layer.by_id('requests', reference) if reference is not None else None
        responses = []
        for list_tag, tag in (('POS-RESPONSE-REFS', 'POS-RESPONSE-REF'), ('NEG-RESPONSE-REFS', 'NEG-RESPONSE-REF')):
            for ref in each(service.find(list_tag), tag):
                found = layer.by_id('responses', ref.get('ID-REF')) if ref.get('ID-REF') is not None else None
                if found:
                    responses.append(found['name'])
        layer.lists['services'].append((service, {'name': text(service.find('SHORT-NAME')),
                                                  'request': request['name'] if request else None,
                                                  'responses': responses}))
    for name, content in layer.lists.items():
        layer.json[name] = [json_node for _, json_node in content]


def main(path):
    root = ET.parse(path).getroot()
    container = root.find('DIAG-LAYER-CONTAINER') if root.tag == 'ODX' else None
    if container is None:
        print(json.dumps({'name': None, 'layers': []}))
        return
    layers = []
    for list_tag, tag, layer_type in LAYER_LISTS:
        for element in container.find(list_tag) if container.find(list_tag) is not None else []:
            if element.tag != tag:
                continue
            layer = Layer(element, layer_type)
            for parent_ref in child(element, 'PARENT-REFS') or []:
                reference = parent_ref.get('ID-REF')
                found = [other for other in layers if reference is not None and other.json['id'] == reference]
                if parent_ref.tag == 'PARENT-REF' and found:
                    layer.parent = found[0]
                    layer.json['parent'] = found[0].json['name']
                    break
            layers.append(layer)
            read_layer(layer)
    print(json.dumps({'name': text(container.find('SHORT-NAME')), 'layers': [layer.json for layer in layers]},
                     ensure_ascii=False, sort_keys=True))


main(sys.argv[1])
