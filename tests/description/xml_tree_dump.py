#!/usr/bin/python3
"""Prints the element tree of each XML file named on the command line, as read
by Python's xml.etree.ElementTree, as one JSON object keyed by the file name.

Each element is {"tag", "attrs", "content"}: attributes as sorted [name, value]
pairs with the names as written (prefix:name, and the xmlns declarations as
attributes), content as child elements and the text runs between them, with
adjacent runs joined and runs of blanks only left out. The XML parser's test
dumps its own tree in the same form."""
import json
import sys
import xml.etree.ElementTree as ET


def read(path):
    prefixes = {}
    pending_declarations = []
    written = {}  # element -> its attribute names as written

    def name_as_written(clark):
        if clark.startswith('{'):
            uri, local = clark[1:].split('}', 1)
            prefix = prefixes.get(uri, '')
            return prefix + ':' + local if prefix else local
        return clark

    root = None
    for event, item in ET.iterparse(path, events=('start-ns', 'start')):
        if event == 'start-ns':
            prefix, uri = item
            prefixes[uri] = prefix
            pending_declarations.append(('xmlns:' + prefix if prefix else 'xmlns', uri))
        else:
            if root is None:
                root = item
            written[item] = pending_declarations
            pending_declarations = []

    def dump(element):
        attrs = [[name_as_written(k), v] for k, v in element.attrib.items()] + [list(d) for d in written[element]]
        content = []

        def add_text(text):
            if not text:
                return
            if content and isinstance(content[-1], str):
                content[-1] += text
            else:
                content.append(text)

        add_text(element.text)
        for child in element:
            content.append(dump(child))
            add_text(child.tail)
        content = [c for c in content if not isinstance(c, str) or c.strip(' \t\r\n')]
        return {'tag': name_as_written(element.tag), 'attrs': sorted(attrs), 'content': content}

    return dump(root)


json.dump({path: read(path) for path in sys.argv[1:]}, sys.stdout, ensure_ascii=False, sort_keys=True)
