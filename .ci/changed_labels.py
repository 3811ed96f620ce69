#!/usr/bin/python3
"""Prints which of the CTest labels given a change reaches: the label of each
changed file's folder, as tools/mutate.py finds a file's tests (a source
folder's label, its tests folder's, or the nearest parent's that has one).
The changed files are read from standard input, one a line, relative to the
source folder.

Usage: changed_labels.py LABEL... < changed files
"""
import importlib.util
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def main():
    spec = importlib.util.spec_from_file_location("mutate", ROOT / "tools" / "mutate.py")
    mutate = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mutate)
    wanted = sys.argv[1:]
    known = {path.name for path in (ROOT / "tests").iterdir() if path.is_dir()}
    reached = set()
    for line in sys.stdin:
        if line.strip():
            reached.update(mutate.labels_of(ROOT / line.strip(), ROOT, known))
    print(" ".join(label for label in wanted if label in reached))


if __name__ == "__main__":
    main()
