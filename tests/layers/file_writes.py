#!/usr/bin/python3
"""Checks that every file the programs write is written through one road.

A whole file is saved through save_file (settings/save_file.cpp), a file kept
open to be written (a log, a lock file, a script's file) is opened through
open_for_writing or open_stream (settings/open_for_writing.cpp): both reach
the file under the one link rule. This test reads every source file of the
programs and libraries and names each call that opens a file for writing
elsewhere: a QFile or QSaveFile opened to write, fopen with a mode that
writes (or one it cannot read), a C++ file stream, an open of POSIX flags
that write, a temporary file made by name, a picture written to a name.
"""
import os
import re
import sys

root = sys.argv[1]

# The road itself, and the few opens that write no file of a name another
# user could steer, each with its reason.
ALLOWED = {
    "settings/save_file.cpp": "the road: the save of a whole file",
    "settings/open_for_writing.cpp": "the road: the open of a file for writing",
}
ALLOWED_CALLS = {
    ("platform/serial_port.cpp", "device_path(port_name)"): "a serial port, a device the user names, not a file",
    ("platform/service_manager.cpp", '"/dev/null"'): "the daemon's standard streams on /dev/null",
}

SOURCE_FOLDERS_SKIPPED = {"build", "tests", "bench", "tools", ".git", "demo", "doc"}

WRITING_FLAGS = r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND|O_TMPFILE"
PATTERNS = [
    ("a QFile opened to write", re.compile(r"\bopen\s*\([^;]*QIODevice::(WriteOnly|ReadWrite|Append)")),
    ("a QSaveFile", re.compile(r"\bQSaveFile\b")),
    ("a C++ file stream", re.compile(r"\b(std::)?(ofstream|fstream)\b")),
    ("an open with flags that write", re.compile(r"(?<![\w.>])(::)?(open|openat|open64)\s*\([^;]*\b(" + WRITING_FLAGS + r")\b")),
    ("a child's file opened to write", re.compile(r"posix_spawn_file_actions_addopen\s*\([^;]*\b(" + WRITING_FLAGS + r")\b")),
    ("a file made by name", re.compile(r"\b(creat|mkstemp|mkostemp|mkstemps|mkostemps|tmpfile)\s*\(")),
    ("a picture written to a name", re.compile(r"\bQImageWriter\s+\w+\s*\(\s*(?!&)")),
    ("a picture written to a name", re.compile(r"\bgrab\s*\(\s*\)\s*\.save\s*\(\s*(?!&)")),
    ("a printer writing to a name", re.compile(r"\bsetOutputFileName\s*\(")),
]
FOPEN = re.compile(r"(?<![\w.])(std::)?(fopen|freopen|fopen64)\s*\(([^;]*?),\s*([^,;()]+)\)")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def fopen_writes(mode):
    mode = mode.strip()
    literal = re.fullmatch(r'"([^"]*)"', mode)
    if not literal:
        return True  # a mode it cannot read may write
    return any(c in literal.group(1) for c in "wa+")


def writes_in(relative, text):
    found = []
    code = strip_comments(text)
    for what, pattern in PATTERNS:
        for match in pattern.finditer(code):
            found.append((code.count("\n", 0, match.start()) + 1, what, match.group(0)))
    for match in FOPEN.finditer(code):
        if fopen_writes(match.group(4)):
            found.append((code.count("\n", 0, match.start()) + 1, "fopen with a mode that writes", match.group(0)))
    return [f for f in found if not any(relative == file and snippet in f[2] for file, snippet in ALLOWED_CALLS)]


def main():
    errors = []
    for directory, subdirs, files in os.walk(root):
        relative_dir = os.path.relpath(directory, root)
        if relative_dir.split(os.sep)[0] in SOURCE_FOLDERS_SKIPPED:
            subdirs[:] = []
            continue
        for name in files:
            if not name.endswith((".cpp", ".h", ".c", ".cc")):
                continue
            relative = os.path.normpath(os.path.join(relative_dir, name))
            if relative in ALLOWED:
                continue
            with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as source:
                text = source.read()
            for line, what, snippet in writes_in(relative, text):
                errors.append(f"{relative}:{line}: {what} outside the write road: {snippet.strip()[:100]}")
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--self-test":
        # Each kind of write is found, and what only reads is not.
        samples = {
            'QFile f(p); f.open(QIODevice::WriteOnly);': 1,
            'QFile f(p); f.open(QIODevice::ReadOnly);': 0,
            'FILE *f = std::fopen(name, "w+");': 1,
            'FILE *f = fopen(name, "rb");': 0,
            'FILE *f = fopen(name, mode);': 1,
            'std::ofstream out(path);': 1,
            'int fd = ::open(p, O_RDWR | O_CREAT, 0600);': 1,
            'int fd = ::openat(d, n, O_PATH | O_NOFOLLOW);': 0,
            'posix_spawn_file_actions_addopen(&a, 1, p, O_WRONLY | O_CREAT | O_TRUNC, 0600);': 1,
            'int fd = mkstemp(name.data());': 1,
            'QImageWriter writer(path, "png");': 1,
            'QImageWriter writer(&buffer, "png");': 0,
            'w->grab().save(name + ".png");': 1,
            'w->grab().save(&buffer, "PNG");': 0,
            'painter.save();': 0,
            'm_process.start(p, a, QIODevice::WriteOnly);': 0,
            '// fopen(name, "w") in a comment': 0,
        }
        failed = [s for s, n in samples.items() if len(writes_in("sample.cpp", s)) != n]
        for sample in failed:
            print("self-test: wrongly judged:", sample)
        sys.exit(1 if failed else 0)
    sys.exit(main())
