#!/usr/bin/python3
"""The XML parser's tree and the ODX reader beside Python's xml.etree and
xmllint, on somersault.odx-d and a generated 20 MB ODX file.

    bench/description_xml_peer.py [--runs N] [BUILD_DIR]

build/bench/description_xml_bench writes both files into a temporary folder;
then N rounds run, each side a whole process in turn: the benchmark program
(the parse into a tree and the whole read_odx, CPU time per iteration), this
script with --etree (xml.etree.ElementTree.parse by thread CPU time: the first
parse of the process, then the median of three more) and xmllint --noout
--timing (somersault with --repeat, 100 parses; the generated file once).
The first parse of a large file takes its memory fresh from the system, which
costs much on a busy machine, so the generated file is compared twice: first
parse against first parse (and xmllint's single one), repeated against
repeated. Printed: the median over the rounds with its spread
(lowest-highest), and the per-round ratios the aims are about: xml.etree over
the parser (aim at least 3), the parser over xmllint (aim at most 1.5), and
read_odx of 20 MB (aim under 0.5 s). Each round also reads the generated file
once in a fresh process with read_odx and with xml.etree.ElementTree.parse and
prints the peak memory while reading and what stays resident with the result
held (workspace, tree), each above the process before the reading and in
times the file's size (aim for read_odx's resident: at most 3)."""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = ('somersault.odx-d', 'generated.odx')


def etree_run(path):
    """Prints the first parse's time and the median of three more."""
    import xml.etree.ElementTree as ET
    times = []
    for _ in range(4):
        started = time.thread_time()
        ET.parse(path)
        times.append(time.thread_time() - started)
    print(times[0], statistics.median(times[1:]))


def status_kb(field):
    with open('/proc/self/status') as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return -1


def etree_memory_run(path):
    """Prints the peak and the resident bytes of ET.parse with the tree held,
    above the process before it, and the file's size."""
    import xml.etree.ElementTree as ET
    with open('/proc/self/clear_refs', 'w') as clear:
        clear.write('5')
    before = status_kb('VmRSS:')
    tree = ET.parse(path)
    peak = status_kb('VmHWM:') - before
    resident = status_kb('VmRSS:') - before
    print(peak * 1024, resident * 1024, os.path.getsize(path))
    del tree


def memory(command):
    """Peak and resident bytes over the file's size of one reading process."""
    peak, resident, size = map(int, subprocess.run(command, check=True, capture_output=True,
                                                   text=True).stdout.split())
    return peak / size, resident / size


def ours(bench, folder):
    out = subprocess.run([bench, '--files=' + folder, '--benchmark_format=json'], check=True,
                         capture_output=True, text=True).stdout
    scale = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}
    return {b['name']: b['cpu_time'] * scale[b['time_unit']] for b in json.loads(out)['benchmarks']}


def etree(path):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), '--etree', path], check=True,
                         capture_output=True, text=True).stdout
    first, repeated = out.split()
    return float(first), float(repeated)


def xmllint(path, repeat):
    result = subprocess.run(['xmllint', '--noout', '--timing'] + (['--repeat'] if repeat else []) + [path],
                            capture_output=True, text=True)
    if repeat:
        return int(re.search(r'100 iterations took (\d+) ms', result.stderr).group(1)) / 100 / 1000.0
    return int(re.search(r'Parsing took (\d+) ms', result.stderr).group(1)) / 1000.0


def spread(values, unit=1.0, digits=3):
    values = [v / unit for v in values]
    return f"{statistics.median(values):.{digits}g} ({min(values):.{digits}g}-{max(values):.{digits}g})"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('build', nargs='?', default=os.path.join(HERE, '..', 'build'))
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--etree', help=argparse.SUPPRESS)
    parser.add_argument('--etree-memory', help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.etree:
        etree_run(args.etree)
        return 0
    if args.etree_memory:
        etree_memory_run(args.etree_memory)
        return 0

    bench = os.path.join(args.build, 'bench', 'description_xml_bench')
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([bench, '--write-files', folder], check=True, capture_output=True)
        if not os.path.exists(os.path.join(folder, FILES[0])):
            print('somersault.odx-d could not be unpacked (test data or /usr/bin/python3 missing)')
            return 1
        rounds = []
        for _ in range(args.runs):
            figures = {'ours': ours(bench, folder)}
            for name in FILES:
                path = os.path.join(folder, name)
                figures['etree ' + name] = etree(path)
                figures['xmllint ' + name] = xmllint(path, name == FILES[0])
            generated = os.path.join(folder, FILES[1])
            figures['memory read_odx'] = memory([bench, '--memory', generated])
            figures['memory xml.etree'] = memory([sys.executable, os.path.abspath(__file__), '--etree-memory',
                                                  generated])
            rounds.append(figures)

    print(f"{args.runs} rounds; median (lowest-highest); load average {os.getloadavg()[0]:.1f}")

    def compare(title, mine, theirs, lint=None):
        print(f"{title}: tree {spread(mine, 1e-3)} ms, xml.etree {spread(theirs, 1e-3)} ms"
              + (f", xmllint {spread(lint, 1e-3)} ms" if lint else ""))
        print(f"  xml.etree / tree: {spread([t / m for t, m in zip(theirs, mine)])} (aim >= 3)")
        if lint and min(lint) > 0:
            print(f"  tree / xmllint: {spread([m / l for m, l in zip(mine, lint)])} (aim <= 1.5)")

    compare('somersault.odx-d, repeated', [r['ours']['BM_XmlParseSomersault'] for r in rounds],
            [r['etree ' + FILES[0]][1] for r in rounds], [r['xmllint ' + FILES[0]] for r in rounds])
    compare('generated.odx, first parse', [r['ours']['BM_XmlParseGenerated20MBFirst/iterations:1'] for r in rounds],
            [r['etree ' + FILES[1]][0] for r in rounds], [r['xmllint ' + FILES[1]] for r in rounds])
    compare('generated.odx, repeated', [r['ours']['BM_XmlParseGenerated20MB/min_time:2.000'] for r in rounds],
            [r['etree ' + FILES[1]][1] for r in rounds])
    for title, bench_name in (('read_odx somersault.odx-d', 'BM_ReadOdxSomersault'),
                              ('read_odx generated.odx', 'BM_ReadOdxGenerated20MB/min_time:2.000')):
        print(f"{title}: {spread([r['ours'][bench_name] for r in rounds], 1e-3)} ms")
    print("  read_odx of 20 MB aim: under 500 ms")
    for side in ('read_odx', 'xml.etree'):
        key = 'memory ' + side
        print(f"{side} of generated.odx, times the file's size: peak {spread([r[key][0] for r in rounds])},"
              f" resident after reading {spread([r[key][1] for r in rounds])}")
    print("  read_odx resident aim: at most 3 times the file's size")
    return 0


if __name__ == '__main__':
    sys.exit(main())
