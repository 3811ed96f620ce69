#!/usr/bin/python3
"""Checks that every file the programs write or act on is reached by one road.

A whole file is saved through save_file (settings/save_file.cpp), a file kept
open to be written (a log, a lock file, a script's file) is opened through
open_for_writing or open_stream (settings/open_for_writing.cpp): both reach
the file under the one link rule. This test reads every source file of the
programs and libraries and names each call that opens a file for writing
elsewhere: a QFile or QSaveFile opened to write, fopen with a mode that
writes (or one it cannot read), a C++ file stream, an open of POSIX flags
that write, a temporary file made by name, a picture written to a name.

The other acts on a file by name (a removal, a rename, a change of its
permission bits, owner or length) take the road of settings/file_acts.cpp,
which acts on the file held by descriptor; a settings file is judged and
read by the settings road. Every such act elsewhere, and every judgement or
read of a settings file outside settings/, is named unless it is listed
below with its reason; a listed act no longer found is named too, so that
the list says only what is there.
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

# The acts by name outside settings/ that stay, each with its reason: the
# file's path, a piece of the call, the reason.
ALLOWED_NAME_ACTS = {
    ("platform/named_mutex.cpp", "unlink(m_path"): "the program's own lock file in its runtime folder, "
    "which is the user's alone (platform/runtime_directory.cpp)",
    ("platform/named_mutex.cpp", "unlink(lock_file_path"): "the program's own lock file in its runtime folder",
    ("platform/named_mutex.cpp", "unlink(path"): "a lock file no process holds, in the program's runtime folder",
    ("driver/vrbus_server.cpp", "unlink(socket_path_"): "the daemon's own socket in its runtime folder",
    ("lib/qtservice/qtservice.cpp", "unlink(socket_path"): "the service's own socket in the runtime folder",
    ("lib/qtservice/qtservice.cpp", "chmod(socket_path"): "the service's own socket, just bound in the runtime folder",
    ("lib/qtservice/qtservice.cpp", 'unlink(QFile::encodeName(runtime_file(".sock"'): "the service's own socket",
    ("lib/qtservice/qtservice.cpp", 'unlink(QFile::encodeName(runtime_file(".lock"'): "the service's own lock file",
    ("editor/text/dax_backup.cpp", "unlinkat(place.fd(), temporary"): "in the backup folder held by descriptor: a "
    "partial copy of the saver's or the file owner's that a killed backup left, or the one this backup made anew",
    ("editor/text/dax_backup.cpp", "renameat(place.fd(), temporary"): "the partial copy this backup made anew, "
    "renamed over the backup's name in the backup folder held by descriptor",
    ("editor/dax_start.cpp", "settings_file_trusted("): "chooses which dax.ini to use; the one chosen is then "
    "read from the descriptor judged (QtbConfig::read_trusted)",
    ("editor/dax_main_exec.cpp", "settings_file_trusted("): "the session's dax.ini judged as dax's start judges "
    "it, so that it is written only where it will be read back",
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


# The C library's acts on a file by name, and their forms relative to a folder.
NAME_ACTS = ("unlink", "unlinkat", "remove", "rename", "renameat", "renameat2", "chmod", "fchmodat", "chown",
             "lchown", "fchownat", "truncate")
NAME_ACT = re.compile(r"(?<![\w.>:])(?:(std)?::)?(" + "|".join(NAME_ACTS) + r")\s*\(")
# A function of the file's own (a member or a local one) of such a name: a
# call of it without a qualifier is that function, not the library's.
OWN_FUNCTION = r"(?:\b(?!std\b)\w+::|\b(?:void|bool|int)\s+)({})\s*\("
QT_ACT = re.compile(r"\b(?:QFile|QFileDevice|QDir)::(remove|rename|setPermissions|rmdir|removeRecursively)\s*\(")
QT_MEMBER_ONLY_OF_FILES = re.compile(r"[.>](setPermissions|removeRecursively)\s*\(")
QT_TEMPORARY_DIR = re.compile(r"\bQDir\s*\([^;]*?\)\s*\.\s*(remove|rename|rmdir)\s*\(")
QT_FILE_OBJECT = re.compile(r"\b(?:QFile|QDir|QSaveFile|QTemporaryFile)\s+(\w+)\s*[({;=]")
SETTINGS_READ = re.compile(r"\b(settings_file_trusted|QSettings)\b\s*[\w(]")


def call_text(code, open_paren):
    """The call from its name to its closing parenthesis (or the line's end)."""
    depth = 0
    for at in range(open_paren, len(code)):
        if code[at] == "(":
            depth += 1
        elif code[at] == ")":
            depth -= 1
            if depth == 0:
                return code[:at + 1]
        elif code[at] == ";":
            break
    return code[:at]


def top_level_commas(arguments):
    depth = 0
    commas = 0
    for c in arguments:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 1:
            commas += 1
    return commas


def name_acts_in(code):
    """(offset, what, call) of each act on a file by name in the code."""
    found = []
    for match in NAME_ACT.finditer(code):
        qualifier, name = match.group(0).startswith(("::", "std::")), match.group(2)
        if not qualifier and re.search(OWN_FUNCTION.format(name), code):
            continue
        call = call_text(code[match.start():], match.end() - 1 - match.start())
        # The algorithm std::remove(first, last, value), not the file's removal.
        if name == "remove" and match.group(1) and top_level_commas(call[call.index("("):]) > 0:
            continue
        found.append((match.start(), "an act on a file by name (" + name + ")", call))
    objects = set(QT_FILE_OBJECT.findall(code))
    for pattern in (QT_ACT, QT_MEMBER_ONLY_OF_FILES, QT_TEMPORARY_DIR):
        for match in pattern.finditer(code):
            found.append((match.start(), "an act on a file by name (Qt's " + match.group(1) + ")",
                          call_text(code[match.start():], match.end() - 1 - match.start())))
    for name in objects:
        for match in re.finditer(r"\b" + name + r"\s*\.\s*(remove|rename|rmdir)\s*\(", code):
            found.append((match.start(), "an act on a file by name (Qt's " + match.group(1) + ")",
                          call_text(code[match.start():], match.end() - 1 - match.start())))
    for match in SETTINGS_READ.finditer(code):
        found.append((match.start(), "a settings file judged or read by name",
                      call_text(code[match.start():], match.end() - 1 - match.start())
                      if code[match.end() - 1] == "(" else match.group(0)))
    return found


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


def acts_in(relative, text, listed_found):
    """The acts by name in a file outside settings/ that are not listed; the
    listed ones found are added to listed_found."""
    code = strip_comments(text)
    acts = []
    for offset, what, call in name_acts_in(code):
        listed = [key for key in ALLOWED_NAME_ACTS if key[0] == relative and key[1] in call]
        if listed:
            listed_found.update(listed)
        else:
            acts.append((code.count("\n", 0, offset) + 1, what, call))
    return acts


def main():
    errors = []
    listed_found = set()
    for directory, subdirs, files in os.walk(root):
        relative_dir = os.path.relpath(directory, root)
        if relative_dir.split(os.sep)[0] in SOURCE_FOLDERS_SKIPPED:
            subdirs[:] = []
            continue
        for name in files:
            if not name.endswith((".cpp", ".h", ".c", ".cc")):
                continue
            relative = os.path.normpath(os.path.join(relative_dir, name))
            with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as source:
                text = source.read()
            if relative not in ALLOWED:
                for line, what, snippet in writes_in(relative, text):
                    errors.append(f"{relative}:{line}: {what} outside the write road: {snippet.strip()[:100]}")
            if relative.split(os.sep)[0] != "settings":
                for line, what, snippet in acts_in(relative, text, listed_found):
                    errors.append(f"{relative}:{line}: {what} outside the road of settings/: {snippet.strip()[:100]}")
    for file, snippet in sorted(set(ALLOWED_NAME_ACTS) - listed_found):
        errors.append(f"{file}: listed act no longer found: {snippet}")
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
        acts = {
            'unlink(m_path.c_str());': 1,
            '::unlinkat(folder, name, 0);': 1,
            'std::remove(name);': 1,
            'rename(from, to);': 1,
            '::renameat2(a, b, c, d, RENAME_NOREPLACE);': 1,
            'chmod(path, 0600);': 1,
            'fchmodat(AT_FDCWD, path, 0600, 0);': 1,
            'lchown(path, 0, 0);': 1,
            'truncate(path, 0);': 1,
            'QFile::remove(path);': 1,
            'QFile::rename(a, b);': 1,
            'QFile::setPermissions(path, QFile::ReadOwner);': 1,
            'QFile f(p); f.remove();': 1,
            'QFile f(p); f.setPermissions(QFile::ReadOwner);': 1,
            'QDir(folder).removeRecursively();': 1,
            'QDir().remove(name);': 1,
            'if (settings_file_trusted(path, &why)) read(path);': 1,
            'QSettings preferences(path, QSettings::IniFormat);': 1,
            'fchmod(fd, 0600); fchown(fd, 0, 0); ftruncate(fd, 0);': 0,
            'list.erase(std::remove(list.begin(), list.end(), x), list.end());': 0,
            'm_list.remove(3); text.remove(QChar(0));': 0,
            'void Log::remove(Record *r) {} void Log::f() { remove(m_tail); }': 0,
            'owner->rename(this, name); Workspaces::rename(0, name);': 0,
            'core_unlink(x); my_remove(y);': 0,
        }
        failed = [s for s, n in samples.items() if len(writes_in("sample.cpp", s)) != n]
        failed += [s for s, n in acts.items() if len(name_acts_in(strip_comments(s))) != n]
        for sample in failed:
            print("self-test: wrongly judged:", sample)
        sys.exit(1 if failed else 0)
    sys.exit(main())
