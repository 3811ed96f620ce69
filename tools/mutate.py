#!/usr/bin/env python3
"""Finds behaviours that no test pins, by changing one line of code at a time.

For each C++ source file given (or changed in a git range), the script makes
one-line mutants: a flipped comparison or equality, "+ 1" and "- 1" swapped,
"&&" and "||" swapped, a dropped "!", "true" and "false" swapped, the two
arguments of a call swapped, a connection or menu entry bound to the slot of
its neighbour, a statement deleted, a clause of "&&" or "||" dropped, an else
branch given the if branch's statement, an integer constant moved by one, a
variable replaced by another of its type used just above, min and max
swapped, "+" and "-" or "*" and "/" swapped, a comparison reversed ("<" and
">"), an if whose condition is lost (its body always runs), a member read for
a sibling of the same object used nearby (".width" for ".height"), a call
swapped for another call of the same object, and an entry of a constant
table changed to its neighbour. It applies one mutant at a time in the
source tree, rebuilds the programs those tests run, runs the CTest labels of the file's
folder with a time-out and puts the file back. A mutant that passes every test is a survivor: it is
printed with its diff. A mutant that does not compile (for a header's
survivor: anywhere in the tree) is skipped and not counted; one listed in
tools/mutate_equivalent.txt is not run. Several build
trees, each a copy of the checkout, can share the mutants out. An
interruption ends the build or test runs under way with all they started,
then puts the files back, dated after everything in their build trees.

    tools/mutate.py windows/send/vyr_can_send.cpp
    tools/mutate.py --git-range main..HEAD --build-dir build-mutate
    tools/mutate.py --list --sample 20 windows/tune/*.cpp
    tools/mutate.py --trees ../t1,../t2 --sample 40 --unsampled "deleted statement,dropped clause" a.cpp

A sweep takes folders: every source file below them (tests and --exclude
left out), a seeded sample per file across all kinds, the kinds of
--unsampled whole in the functions --unsampled-in names, and a --record that
a stopped sweep is taken up from; the summary gives each file and folder:

    tools/mutate.py --trees ../t1,../t2 --sample 30 --record sweep.txt \\
        --unsampled "deleted statement,dropped clause,lost condition" --unsampled-in "write|send" diag windows/logging

A build tree configured with -DVYR_BATCH_SIZE=1 rebuilds one object for a
mutant instead of a batch of eight files (see the README).
"""
import argparse
import base64
import ctypes
import difflib
import hashlib
import itertools
import json
import os
import queue
import random
import re
import resource
import shlex
import signal
import subprocess
import sys
import threading
import time
import traceback
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import compile_each_file  # noqa: E402  (how the build compiles each file, for a syntax check)

SOURCE_SUFFIXES = (".cpp", ".c", ".h")

# Source folders whose tests carry a label other than the folder's own name;
# other folders take the label of their name or of the nearest parent that has
# one. A subfolder named like another folder's label is listed too:
# interfaces/diag's tests are "interfaces" tests, not those of the top diag/.
FOLDER_LABELS = {
    "windows/diag": "diagwin",
    "windows/registry": "app",
    "interfaces/diag": "interfaces",
    "interfaces/widgets": "interfaces",
    "core/widgets": "core",
    "editor/tools": "editor",
}


@dataclass
class Mutant:
    path: Path          # the file, absolute
    line: int           # 1-based
    kind: str
    original: str       # the line as it is
    mutated: str        # the line as the mutant has it
    above: tuple = ()   # the nearest code lines above, stripped, in file order: they tell equal lines apart

    def describe(self, root):
        return f"{self.path.relative_to(root)}:{self.line}: {self.kind}"

    def diff(self, root):
        name = str(self.path.relative_to(root))
        return "".join(difflib.unified_diff([self.original + "\n"], [self.mutated + "\n"],
                                            f"a/{name}:{self.line}", f"b/{name}:{self.line}", n=0))


# --- Making mutants -----------------------------------------------------------------------------

def code_mask(line):
    """The line with string and character literals and a // comment blanked,
    so that the patterns below match code only; the length stays."""
    out = []
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\" and i + 1 < len(line):
                out.append("  ")
                i += 2
                continue
            out.append(" " if c != quote else c)
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            out.append(c)
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)


# Binary operators stand between blanks in this code base (clang-format);
# template brackets, shifts and arrows do not, which keeps them apart.
BETWEEN_BLANKS = r"(?<= ){}(?= )"
AFTER_BLANK = r"(?<= ){}(?![\w.])"
WORD = r"\b{}\b"
# Each pair of texts is changed both ways where its context matches.
SWAPPED_PAIRS = [
    ("comparison", "<", "<=", BETWEEN_BLANKS),
    ("comparison", ">", ">=", BETWEEN_BLANKS),
    ("equality", "==", "!=", BETWEEN_BLANKS),
    ("plus/minus one", "+ 1", "- 1", AFTER_BLANK),
    ("and/or", "&&", "||", BETWEEN_BLANKS),
    ("true/false", "true", "false", WORD),
    ("plus/minus", "+", "-", BETWEEN_BLANKS),
    ("times/divided", "*", "/", BETWEEN_BLANKS),
    ("reversed comparison", "<", ">", BETWEEN_BLANKS),
    ("reversed comparison", "<=", ">=", BETWEEN_BLANKS),
]
REPLACEMENTS = [(kind, re.compile(context.format(re.escape(old))), new)
                for kind, one, other, context in SWAPPED_PAIRS
                for old, new in ((one, other), (other, one))]
REPLACEMENTS.append(("dropped !", re.compile(r"!(?=[A-Za-z_(])"), ""))

# A call with two plain arguments: names or member accesses. Two numbers
# (mostly coordinates and sizes of drawings) or a number and a name (mostly
# of different types) are left alone.
PLAIN_ARGUMENT = r"[A-Za-z_][\w.:]*(?:->\w+)*"
TWO_ARGUMENT_CALL = re.compile(r"\b(?!if\b|while\b|for\b|switch\b|return\b)(\w+)\((" + PLAIN_ARGUMENT
                               + r"), (" + PLAIN_ARGUMENT + r")\)")
# The slot a connection or a menu entry binds: the last "&Class::member" of the line.
BOUND_SLOT = re.compile(r"(?:connect|addAction)\(.*(&\w+::\w+)\)")
SKIPPED_LINE = re.compile(r"^\s*(#|static_assert\b|//|/\*|\*)")


def line_mutants(path, number, line):
    if SKIPPED_LINE.match(line):
        return []
    mask = code_mask(line)
    mutants = []
    for kind, pattern, replacement in REPLACEMENTS:
        for match in pattern.finditer(mask):
            mutated = line[:match.start()] + replacement + line[match.end():]
            mutants.append(Mutant(path, number, kind, line, mutated))
    for match in TWO_ARGUMENT_CALL.finditer(mask):
        first, second = match.group(2), match.group(3)
        if first == second:
            continue
        mutated = line[:match.start(2)] + second + ", " + first + line[match.end(3):]
        mutants.append(Mutant(path, number, "swapped arguments", line, mutated))
    return mutants


def neighbour_slot_mutants(path, lines, wanted):
    """Each connection or menu entry bound to the slot of the next one that
    binds another slot of the same class (the last one to the previous one's)."""
    bound = []
    for index, line in enumerate(lines):
        match = BOUND_SLOT.search(code_mask(line))
        if match and not SKIPPED_LINE.match(line):
            bound.append((index, match))
    mutants = []
    for position, (index, match) in enumerate(bound):
        if index + 1 not in wanted:
            continue
        slot = match.group(1)
        owner = slot.split("::")[0]
        others = bound[position + 1:] + list(reversed(bound[:position]))
        # A slot of the same class: one of another class would mostly not compile.
        neighbour = next((m.group(1) for _, m in others
                          if m.group(1) != slot and m.group(1).split("::")[0] == owner), None)
        if neighbour:
            line = lines[index]
            mutated = line[:match.start(1)] + neighbour + line[match.end(1):]
            mutants.append(Mutant(path, index + 1, "neighbour's slot", line, mutated))
    return mutants


# A whole statement on one line: a call, an assignment, a compound assignment or a return of a value.
LVALUE = r"\*?[A-Za-z_]\w*(?:(?:\.|->|::)\w+|\[[^\]]*\])*"
DELETABLE_STATEMENTS = [re.compile(pattern) for pattern in (
    r"^return\s+\S.*;$",
    r"^" + LVALUE + r" (?:[-+*/%&|^]|<<|>>)?= .*;$",
    r"^(?:emit\s+)?(?![A-Z][A-Z0-9_]*\()[A-Za-z_][\w.:\->\[\]]*(?:<[^<>;]*>)?\(.*\);$",
)]
# The code lines a statement of its own may follow; after others (",", "(", "+", ...) a line continues an expression.
STATEMENT_BEFORE = re.compile(r"(?:[;{})]|\belse|(?<!:):)$")
# The operands a dropped clause stops at, besides brackets that open before it.
CLAUSE_STOPS = {"&&": ("&&", "||"), "||": ("||",)}
INTEGER = re.compile(r"(?<![\w.'])(0[xX][0-9A-Fa-f]+|0[bB][01]+|\d+)([uUlL]*)(?![\w.'])")
BOUND_CALL = re.compile(r"\b(std::min|std::max|qMin|qMax)(?=\s*[(<])")
BOUND_SWAPS = {"std::min": "std::max", "std::max": "std::min", "qMin": "qMax", "qMax": "qMin"}
# A declared variable: a type (a name, maybe qualified or a template) and the variable's name.
DECLARATION = re.compile(r"(?<![\w:>.])(?P<type>[A-Za-z_][\w:]*(?:<[^;(){}]*?>)?)(?:\s+[&*]+|\s+)"
                         r"(?P<name>[A-Za-z_]\w*)\s*(?=[=;,(){\[]|:(?!:)|$)")
NOT_TYPES = {"return", "else", "case", "new", "delete", "throw", "goto", "using", "namespace", "class", "struct",
             "enum", "typedef", "sizeof", "operator", "public", "private", "protected", "emit", "auto", "const",
             "static", "inline", "constexpr", "virtual", "explicit", "friend", "template", "typename", "co_return",
             "co_await", "default", "override", "final", "mutable", "volatile", "extern", "and", "or", "not"}
VARIABLE_USE = re.compile(r"(?<![\w.>:])([A-Za-z_]\w*)\b(?!\s*\()")
# The lines above a line in which another variable counts as at hand.
NEARBY_LINES = 5


def balanced(text):
    depth = 0
    for character in text:
        depth += character in "([{"
        depth -= character in ")]}"
        if depth < 0:
            return False
    return depth == 0


def previous_code(masks, index):
    """The code of the nearest line above that has some, stripped."""
    for above in range(index - 1, -1, -1):
        if masks[above].strip():
            return masks[above].strip()
    return ""


def deleted_statement_mutant(path, masks, lines, index):
    stripped = masks[index].strip()
    if not stripped or not balanced(stripped) or not STATEMENT_BEFORE.search(previous_code(masks, index) or ";"):
        return []
    if not any(pattern.match(stripped) for pattern in DELETABLE_STATEMENTS):
        return []
    line = lines[index]
    indent = line[:len(line) - len(line.lstrip())]
    # An empty block, not an empty statement: that would warn as an if's body. The comment shows what went.
    return [Mutant(path, index + 1, "deleted statement", line, indent + "{} // was: " + line.strip())]


def clause_extent(mask, start, operator):
    """Where the operands left and right of the operator at `start` begin and
    end; None for a side that does not end on this line."""
    stops = CLAUSE_STOPS[operator]

    def stops_at(i, step):
        pair = mask[i - 1:i + 1] if step < 0 else mask[i:i + 2]
        if pair in stops or mask[i] in ",;?{}":
            return True
        if mask[i] == ":" and "::" not in (mask[i - 1:i + 1], mask[i:i + 2]):
            return True
        return mask[i] == "=" and mask[i - 1:i] not in ("=", "!", "<", ">") and mask[i + 1:i + 2] != "="

    left = None
    depth = 0
    i = start - 1
    while i >= 0:
        if mask[i] in ")]":
            depth += 1
        elif mask[i] in "([":
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and stops_at(i, -1):
            break
        i -= 1
    if depth == 0:
        left = i + 1 + len(mask[i + 1:start]) - len(mask[i + 1:start].lstrip())
        keyword = re.match(r"return\s+", mask[left:start])
        if keyword:
            left += keyword.end()
        if left >= start - 1:
            left = None
    right = None
    depth = 0
    i = start + len(operator)
    while i < len(mask):
        if mask[i] in "([":
            depth += 1
        elif mask[i] in ")]":
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and stops_at(i, 1):
            break
        i += 1
    if depth == 0:
        right = len(mask[:i].rstrip())
        if right <= start + len(operator):
            right = None
    return left, right


def dropped_clause_mutants(path, number, line, mask):
    mutants = []
    for operator in CLAUSE_STOPS:
        for match in re.finditer(BETWEEN_BLANKS.format(re.escape(operator)), mask):
            left, right = clause_extent(mask, match.start(), operator)
            after = match.end() + 1
            if left is not None:
                mutants.append(Mutant(path, number, "dropped clause", line, line[:left] + line[after:]))
            if right is not None:
                mutants.append(Mutant(path, number, "dropped clause", line, line[:match.start() - 1] + line[right:]))
    return mutants


# The "= 0" that makes a virtual function pure: after its parameter list or a
# qualifier of it.
PURE_SPECIFIER = re.compile(r"(\)|\b(const|override|final|noexcept))\s*=\s*$")


def constant_mutants(path, number, line, mask):
    mutants = []
    for match in INTEGER.finditer(mask):
        digits = match.group(1)
        if digits == "0" and PURE_SPECIFIER.search(mask[:match.start(1)]):
            continue  # "= 1" there never compiles
        prefix = digits[:2].lower()
        # C++ writes octal with a leading 0 alone (0700), which Python does not read.
        base = {"0x": 16, "0b": 2}.get(prefix, 8 if len(digits) > 1 and digits[0] == "0" else 10)
        value = int(digits[2:] if base in (16, 2) else digits, base)
        for moved in (value + 1, value - 1):
            if moved < 0:
                continue
            if base == 16:
                hex_digits = f"{moved:0{len(digits) - 2}x}"
                text = digits[:2] + (hex_digits.upper() if digits[2:].isupper() else hex_digits)
            elif base == 2:
                text = digits[:2] + f"{moved:0{len(digits) - 2}b}"
            elif base == 8:
                text = f"0{moved:0{len(digits) - 1}o}"
            else:
                text = str(moved)
            mutants.append(Mutant(path, number, "constant moved by one", line,
                                  line[:match.start(1)] + text + line[match.end(1):]))
    return mutants


def bound_mutants(path, number, line, mask):
    return [Mutant(path, number, "min/max swapped", line,
                   line[:match.start()] + BOUND_SWAPS[match.group(1)] + line[match.end():])
            for match in BOUND_CALL.finditer(mask)]


def else_as_if_mutant(path, masks, lines, index):
    """The statement of an else branch replaced by the if branch's, where each
    branch is one statement on a line of its own."""
    stripped = masks[index].strip()
    if index < 3 or index + 1 >= len(lines):
        return []
    braced = stripped == "} else {"
    if not (stripped == "else" or braced):
        return []
    condition, if_statement, else_statement = (masks[index - 2].strip(), masks[index - 1].strip(),
                                               masks[index + 1].strip())
    if not re.match(r"^(?:\} )?(?:else )?if \(", condition) or not condition.endswith("{" if braced else ")"):
        return []
    if braced and (index + 2 >= len(lines) or masks[index + 2].strip() != "}"):
        return []
    if not (if_statement.endswith(";") and else_statement.endswith(";")) or if_statement == else_statement:
        return []
    line = lines[index + 1]
    indent = line[:len(line) - len(line.lstrip())]
    return [Mutant(path, index + 2, "else as if", line, indent + lines[index - 1].strip())]


def declared_variables(mask):
    """{name: type} of the variables and parameters the line declares."""
    found = {}
    for match in DECLARATION.finditer(mask):
        kind = re.sub(r"\s+", "", match.group("type"))
        if kind in NOT_TYPES or match.group("name") in NOT_TYPES:
            continue
        # A function's own name, at the start of its definition.
        if mask[match.end():].lstrip().startswith("(") and not mask[:match.start()].strip():
            continue
        found[match.group("name")] = kind
    return found


def other_variable_mutants(path, masks, lines, index, types, last_used):
    """Each variable the line reads or writes replaced by one of its type that
    the few lines above use (up to two, the nearest first)."""
    mask = masks[index]
    declared_here = {match.start("name") for match in DECLARATION.finditer(mask)}
    mutants = []
    for match in VARIABLE_USE.finditer(mask):
        name = match.group(1)
        if name not in types or match.start() in declared_here:
            continue
        nearby = sorted((line_used, other) for other, line_used in last_used.items()
                        if other != name and types.get(other) == types[name] and line_used >= index - NEARBY_LINES)
        for _, other in list(reversed(nearby))[:2]:
            line = lines[index]
            mutants.append(Mutant(path, index + 1, "other variable", line,
                                  line[:match.start()] + other + line[match.end():]))
    return mutants


def closing_bracket(mask, opening):
    """The index of the bracket that closes the one at `opening` on the line, or None."""
    depth = 0
    for i in range(opening, len(mask)):
        depth += mask[i] in "([{"
        depth -= mask[i] in ")]}"
        if depth == 0:
            return i
    return None


IF_CONDITION = re.compile(r"\bif \((?!true\))")


def lost_condition_mutants(path, number, line, mask):
    """An if whose condition is lost: its body always runs."""
    mutants = []
    for match in IF_CONDITION.finditer(mask):
        close = closing_bracket(mask, match.end() - 1)
        if close is not None:
            mutants.append(Mutant(path, number, "lost condition", line,
                                  line[:match.end()] + "true" + line[close:]))
    return mutants


# A member read or called through an object: the object's text, "." or "->", the member.
MEMBER = re.compile(r"(?<![\w.>:])((?:this->)?[A-Za-z_]\w*(?:\[[^\]]*\])?(?:(?:\.|->)\w+(?:\[[^\]]*\])?)*?)"
                    r"(\.|->)([A-Za-z_]\w*)\b(?!\s*::)")


def member_uses(mask):
    """(object, member, start of the member, whether it is called) of each member access of the line."""
    found = []
    for match in MEMBER.finditer(mask):
        called = mask[match.end():].lstrip().startswith("(")
        found.append((match.group(1), match.group(3), match.start(3), called))
    return found


def sibling_mutants(path, masks, lines, index, members):
    """Each member a line reads replaced by a sibling, and each call of an
    object's function replaced by another call of the same object: the other
    members (or functions) of the same object text that the nearby lines use,
    up to two, the nearest first. A sibling of another type mostly does not
    compile and is skipped."""
    line = lines[index]
    mutants = []
    for obj, member, start, called in member_uses(masks[index]):
        nearby = sorted(((abs(other_index - index), other) for (other_obj, other, other_called), other_index
                         in members.items()
                         if other_obj == obj and other_called == called and other != member
                         and abs(other_index - index) <= NEARBY_LINES), key=lambda pair: pair[0])
        kind = "other call" if called else "sibling member"
        for _, other in nearby[:2]:
            mutants.append(Mutant(path, index + 1, kind, line, line[:start] + other + line[start + len(member):]))
    return mutants


# A constant table: an array given in braces, whose declaration (from the
# end of the statement before) says const or constexpr.
TABLE_START = re.compile(r"\[[^\]]*\]\s*=\s*\{")
CONSTANT = re.compile(r"\b(?:const|constexpr)\b")


def declared_constant(masks, index):
    """Whether the declaration that ends on the line says const or constexpr:
    its lines up from there, a struct it defines in place passed over."""
    above = index
    while above >= 0 and index - above <= 4 * NEARBY_LINES:
        code = masks[above].strip()
        if CONSTANT.search(code):
            return True
        if code.startswith("}"):
            # The struct's body: up to the line that opens it.
            depth = 1
            while depth > 0 and above > 0:
                above -= 1
                depth += masks[above].count("}") - masks[above].count("{")
            if above >= 0 and CONSTANT.search(masks[above]):
                return True
        elif above < index and (code.endswith(";") or code.endswith("}")):
            return False
        above -= 1
    return False


def table_entries(mask, start, end):
    """(begin, end) of each entry of the text between start and end, split at
    the commas outside brackets, blanks around them left out."""
    entries = []
    depth = 0
    begin = start
    for i in range(start, end + 1):
        character = mask[i] if i < end else ","
        if character in "([{":
            depth += 1
        elif character in ")]}":
            depth -= 1
        elif character == "," and depth == 0:
            text = mask[begin:i]
            if text.strip():
                first = begin + len(text) - len(text.lstrip())
                entries.append((first, first + len(text.strip())))
            begin = i + 1
    return entries


def table_entry_mutants(path, masks, lines, table_lines):
    """Each entry of a constant table changed to the one beside it on its line
    (the next one, the last to the one before it)."""
    mutants = []
    for index, (start, end) in table_lines.items():
        entries = table_entries(masks[index], start, end)
        line = lines[index]
        for position, (begin, finish) in enumerate(entries):
            other_begin, other_end = entries[position + 1 if position + 1 < len(entries) else position - 1] \
                if len(entries) > 1 else (begin, finish)
            replacement = line[other_begin:other_end]
            if replacement != line[begin:finish]:
                mutants.append(Mutant(path, index + 1, "table entry", line,
                                      line[:begin] + replacement + line[finish:]))
    return mutants


def table_lines_of(masks):
    """{line index: (start, end)} of the text inside each constant table's
    outer braces, line by line."""
    found = {}
    index = 0
    while index < len(masks):
        match = TABLE_START.search(masks[index])
        if not match or not declared_constant(masks, index):
            index += 1
            continue
        depth = 0
        start = match.end()
        line_index = index
        position = match.end() - 1
        while line_index < len(masks):
            mask = masks[line_index]
            end = None
            for i in range(position, len(mask)):
                depth += mask[i] == "{"
                depth -= mask[i] == "}"
                if depth == 0:
                    end = i
                    break
            found[line_index] = (start, end if end is not None else len(mask))
            if end is not None:
                break
            line_index += 1
            start = position = 0
        index = line_index + 1
    return found


def file_mutants(path, wanted_lines=None):
    """The mutants of a file, in line order; wanted_lines limits them to those lines."""
    lines = path.read_text(encoding="utf-8").split("\n")
    wanted = set(wanted_lines) if wanted_lines is not None else set(range(1, len(lines) + 1))
    # The code of each line, blank where it is a comment, a preprocessor line or the like.
    masks = []
    in_comment = False
    for line in lines:
        stripped = line.strip()
        if in_comment or stripped.startswith("/*"):
            in_comment = "*/" not in stripped if stripped.startswith("/*") or in_comment else False
            masks.append("")
        elif SKIPPED_LINE.match(line):
            masks.append("")
        else:
            masks.append(code_mask(line))
    mutants = []
    types = {}
    last_used = {}
    # (object, member, called) -> the last line that uses it, for the siblings of each line.
    members = {}
    for index, mask in enumerate(masks):
        for obj, member, _, called in member_uses(mask):
            members.setdefault((obj, member, called), [])
            members[(obj, member, called)].append(index)
    tables = table_lines_of(masks)
    for index, (line, mask) in enumerate(zip(lines, masks)):
        types.update(declared_variables(mask))
        if index + 1 in wanted and mask.strip():
            nearest = {key: min(uses, key=lambda used: abs(used - index)) for key, uses in members.items()}
            mutants.extend(sibling_mutants(path, masks, lines, index, nearest))
            mutants.extend(lost_condition_mutants(path, index + 1, line, mask))
            mutants.extend(line_mutants(path, index + 1, line))
            mutants.extend(deleted_statement_mutant(path, masks, lines, index))
            mutants.extend(dropped_clause_mutants(path, index + 1, line, mask))
            mutants.extend(constant_mutants(path, index + 1, line, mask))
            mutants.extend(bound_mutants(path, index + 1, line, mask))
            mutants.extend(other_variable_mutants(path, masks, lines, index, types, last_used))
        if index + 2 in wanted:
            mutants.extend(else_as_if_mutant(path, masks, lines, index))
        for match in VARIABLE_USE.finditer(mask):
            if match.group(1) in types:
                last_used[match.group(1)] = index
    mutants.extend(neighbour_slot_mutants(path, lines, wanted))
    mutants.extend(table_entry_mutants(path, masks, lines,
                                       {index: extent for index, extent in tables.items() if index + 1 in wanted}))
    # Two ways to one text (the middle clause of three dropped from either side) are one mutant.
    seen = set()
    distinct = []
    for mutant in mutants:
        if mutant.mutated != mutant.original and (mutant.line, mutant.mutated) not in seen:
            seen.add((mutant.line, mutant.mutated))
            distinct.append(mutant)
    distinct.sort(key=lambda m: m.line)
    for mutant in distinct:
        code_above = (lines[i].strip() for i in range(mutant.line - 2, -1, -1) if masks[i].strip())
        mutant.above = tuple(reversed(list(itertools.islice(code_above, CONTEXT_LINES))))
    return distinct


def changed_lines(root, git_range):
    """{file: [line numbers]} of the source lines that the range adds or changes."""
    diff = subprocess.run(["git", "-C", str(root), "diff", "-U0", "--no-color", git_range, "--"],
                          check=True, capture_output=True, text=True).stdout
    changed = {}
    current = None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            name = line[4:]
            current = None
            if name.startswith("b/") and name.endswith(SOURCE_SUFFIXES) and not name.startswith("b/tests/"):
                current = root / name[2:]
                changed.setdefault(current, [])
        elif line.startswith("@@") and current is not None:
            start, _, count = re.match(r"@@ -\S+ \+(\d+)(,(\d+))? @@", line).groups()
            count = 1 if count is None else int(count)
            changed[current].extend(range(int(start), int(start) + count))
    return {path: lines for path, lines in changed.items() if lines and path.exists()}


# --- Running them -------------------------------------------------------------------------------

class Interrupted(Exception):
    pass


HANDLED_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


STOP_SIGNALLED = False


def on_signal(number, frame):
    """Raises Interrupted at the first handled signal only. A terminal's Ctrl-C reaches a run and the main
    process together, and the main process then tells the run to stop too: raised again, that second
    request would cut short the ending that the first one began, and leave a compiler writing on."""
    global STOP_SIGNALLED
    if STOP_SIGNALLED:
        return
    STOP_SIGNALLED = True
    raise Interrupted(signal.Signals(number).name)


def labels_of(path, root, known_labels):
    folder = path.parent.relative_to(root)
    while str(folder) != ".":
        name = folder.as_posix()
        if name in FOLDER_LABELS:
            return [FOLDER_LABELS[name]]
        if folder.name in known_labels:
            return [folder.name]
        folder = folder.parent
    return []


def known_labels(build_dir):
    listed = subprocess.run(["ctest", "--print-labels"], cwd=build_dir, capture_output=True, text=True).stdout
    return {line.strip() for line in listed.splitlines()[2:] if line.strip()}


# The hidden mode in which this script runs one build or test run for the
# main process (see run_bounded): `mutate.py --run-bounded SECONDS -- COMMAND...`.
RUN_BOUNDED = "--run-bounded"
# The most bytes a file that a run writes may hold: a mutant that makes a test
# log on without end is ended by SIGXFSZ, and so counted caught, instead of
# filling the disc, where every run beside it, and the next ones, would fail
# for want of room and count their own mutants caught.
FILE_SIZE_LIMIT = 2 << 30
TIMED_OUT = 124
STOPPED = 125
# Seconds a run that was asked to stop may take to end its compilers or tests before they are killed.
GRACE_SECONDS = 10
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def descendants():
    """The ids of the processes below this one, zombies included."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path("/proc", entry, "stat").read_text()
            except OSError:
                continue
            parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    found = set()
    level = {os.getpid()}
    while level:
        level = {pid for pid, parent in parents.items() if parent in level} - found
        found |= level
    return found


def reap_children():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_run(leader):
    """Ends the run of the process `leader` leads: its process group is asked to
    stop (Ninja then stops the compilers it started, each in a process group of
    its own, and waits for them), then whatever is left below this process,
    orphans included, is killed and reaped."""
    if leader is not None:
        try:
            os.killpg(leader.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            leader.wait(timeout=GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            pass
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        reap_children()
        left = descendants()
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def run_bounded_here(timeout, command):
    """The run of the hidden mode: the command in a session of its own for at
    most `timeout` seconds, then the end of everything it started. This process
    adopts the orphans of the run (a compiler whose Ninja was killed, a daemon
    that a crashed test started), so none of them writes on into the build
    tree or holds the next mutant's tests up. No file it writes grows past
    FILE_SIZE_LIMIT. Its exit code is the command's,
    TIMED_OUT when the command ran out of time, STOPPED when the run was stopped."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    # The main process may be killed outright: the run then ends too.
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    for signal_number in HANDLED_SIGNALS:
        signal.signal(signal_number, on_signal)
    _, hard_limit = resource.getrlimit(resource.RLIMIT_FSIZE)
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT if hard_limit == resource.RLIM_INFINITY
                                               else min(FILE_SIZE_LIMIT, hard_limit), hard_limit))
    process = None
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + timeout
        while process.returncode is None:
            # The orphans of the run are reaped as they end, as init would reap
            # them: a test may wait for a process it started to leave /proc.
            pid, status = os.waitpid(-1, os.WNOHANG)
            if pid == process.pid:
                process.returncode = os.waitstatus_to_exitcode(status)
            elif pid == 0:
                if time.monotonic() >= deadline:
                    return TIMED_OUT
                time.sleep(0.02)
        return process.returncode
    except Interrupted:
        return STOPPED
    finally:
        signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED_SIGNALS)
        end_run(process)


class Stopped(Exception):
    """The runs were stopped: what a run answered then tells nothing."""


# The runs under way, one a build tree, and whether they are to stop.
RUNS_LOCK = threading.Lock()
RUNS = set()
STOP = threading.Event()


def stop_runs():
    """Tells the runs under way to end and lets no other start; each ends all it started first."""
    with RUNS_LOCK:
        STOP.set()
        for runner in RUNS:
            runner.terminate()


def run_bounded(command, cwd, timeout):
    """Runs the command, through a process of this script in the hidden mode,
    in a session of its own; answers its exit code, or None when it ran out of
    time. When the run ends, however it ends, nothing it started is left.
    Raises Stopped when the runs were told to stop."""
    with RUNS_LOCK:
        if STOP.is_set():
            raise Stopped()
        runner = subprocess.Popen([sys.executable, str(Path(__file__).resolve()), RUN_BOUNDED, str(timeout),
                                   "--", *command], cwd=cwd, stdin=subprocess.DEVNULL)
        RUNS.add(runner)
    try:
        code = runner.wait()
    finally:
        with RUNS_LOCK:
            RUNS.discard(runner)
    # A run also ends early when a terminal's Ctrl-C reaches it before this process.
    if STOP.is_set() or code == STOPPED or code < 0:
        raise Stopped()
    return None if code == TIMED_OUT else code


def newest_stamp(folder):
    """The latest modification time (ns) of the files below the folder."""
    newest = 0
    pending = [folder]
    while pending:
        try:
            entries = list(os.scandir(pending.pop()))
        except OSError:
            continue
        for entry in entries:
            try:
                if entry.is_dir(follow_symlinks=False):
                    pending.append(entry.path)
                else:
                    newest = max(newest, entry.stat(follow_symlinks=False).st_mtime_ns)
            except OSError:
                pass
    return newest


def put_back(path, original, build_dir):
    """Writes the file's original text and dates it after everything in the
    build tree: an object compiled from the mutant, even one written within
    the file system's time step, then counts as older, and the next build
    compiles the original."""
    path.write_bytes(original)
    newest = newest_stamp(build_dir)
    stamp = path.stat()
    if stamp.st_mtime_ns <= newest:
        os.utime(path, ns=(stamp.st_atime_ns, newest + 1000))


@dataclass
class Tree:
    root: Path          # a copy of the checkout
    build_dir: Path     # its build folder
    programs: dict = field(default_factory=dict)    # Selection -> what its tests need built (programs_to_build)
    bounds: dict = field(default_factory=dict)      # Selection of labels -> seconds its tests may take
    test_seconds: dict = field(default_factory=dict)    # test name -> seconds it took without a mutant
    compile_commands: dict = None   # relative source path -> (folder, compiler command), see syntax_check
    label_tests: dict = field(default_factory=dict)     # labels -> the names of their tests


def names_pattern(names):
    return "^(" + "|".join(re.escape(name) for name in names) + ")$"


@dataclass(frozen=True)
class Selection:
    """The tests a mutant runs: those of CTest labels (matching --tests), or,
    from a coverage map, tests by name: `about` says which."""
    labels: tuple = ()
    tests: tuple = None     # names; None: the labels' tests
    about: str = field(default="that reach the line", compare=False)

    def ctest_arguments(self, args):
        if self.tests is not None:
            return ["-R", names_pattern(self.tests)]
        return ["-L", names_pattern(self.labels)] + (["-R", args.tests] if args.tests else [])

    def describe(self):
        if self.tests is None:
            return f"labels {','.join(self.labels)}"
        if not self.tests:
            return "no test reaches the line"
        return f"{len(self.tests)} test{'s' if len(self.tests) != 1 else ''} {self.about}"


def programs_to_build(build_dir, selection, args):
    """What a build for the selection's tests makes, as paths in the build folder:
    the programs those tests run. The build ties to each test program the
    programs and plug-ins its tests start or load, so a mutant relinks these
    too and not every program and benchmark its library goes into. None when
    a test runs something this build does not make (a script): the whole
    tree is built then."""
    command = ["ctest", "-N", "-V"] + selection.ctest_arguments(args)
    listed = subprocess.run(command, cwd=build_dir, capture_output=True, text=True)
    if listed.returncode != 0:
        return None
    programs = set()
    for line in listed.stdout.splitlines():
        found = re.match(r"\d+: Test command: (.*)", line)
        if not found:
            continue
        words = shlex.split(found.group(1))
        if not words:
            # CTest names no command for a test whose program is not built yet.
            return None
        if Path(words[0]).name == "cmake" and "-P" in words:
            # A CMake script that reads the programs its -D variables name.
            paths = [word.split("=", 1)[1] for word in words if word.startswith("-D") and "=" in word]
        else:
            paths = words[:1]
        built = [Path(path).relative_to(build_dir).as_posix() for path in paths
                 if Path(path).is_absolute() and build_dir in Path(path).parents]
        if not built:
            return None
        programs.update(built)
    return sorted(programs)


def build(tree, args, selection=None):
    """Builds the tree: the targets of --targets, else what the selection's
    tests need (programs_to_build), else all."""
    if args.targets:
        targets = args.targets.split(",")
    elif selection:
        if selection not in tree.programs:
            tree.programs[selection] = programs_to_build(tree.build_dir, selection, args)
        targets = tree.programs[selection] or []
    else:
        targets = []
    return run_bounded(["cmake", "--build", str(tree.build_dir), f"-j{args.jobs}"] +
                       (["--target", *targets] if targets else []), tree.build_dir, args.build_timeout) == 0


def run_tests(tree, args, selection, bound, junit=None):
    """The exit code of CTest on the selection's tests, None when they together
    ran longer than `bound` seconds (a test's own TIMEOUT is often longer).
    With `junit`, CTest writes there what each test took."""
    command = ["ctest", *selection.ctest_arguments(args), f"-j{args.jobs}", "--stop-on-failure", "--no-tests=error"]
    if junit is not None:
        command += ["--output-junit", str(junit)]
    return run_bounded(command, tree.build_dir, bound)


class RunError(Exception):
    pass


def test_bound(tree, args, selection):
    """The seconds the selection's tests may take with a mutant: three times
    what they take without one, at least --timeout. They must pass without
    one, or every mutant would count as caught. The tests named by a coverage
    map are timed each, once: their sets differ from line to line."""
    if selection.tests is None:
        if selection not in tree.bounds:
            started = time.monotonic()
            run_unmutated(tree, args, selection)
            tree.bounds[selection] = max(args.timeout, 3 * (time.monotonic() - started))
        return tree.bounds[selection]
    untimed = tuple(name for name in selection.tests if name not in tree.test_seconds)
    if untimed:
        junit = tree.build_dir / "mutate-untimed.xml"
        run_unmutated(tree, args, Selection(tests=untimed), junit)
        for case in re.finditer(r'<testcase name="([^"]+)"[^>]*?time="([0-9.]+)"', junit.read_text()):
            tree.test_seconds[case.group(1)] = float(case.group(2))
        for name in untimed:
            # A test that CTest left out of its report (skipped) is bounded by --timeout.
            tree.test_seconds.setdefault(name, 0.0)
    return max(args.timeout, 3 * sum(tree.test_seconds[name] for name in selection.tests))


def run_unmutated(tree, args, selection, junit=None):
    # The last mutant tried here is back out of the source but still in the
    # build: the tests without a mutant run on the build of the sources.
    if not build(tree, args, selection):
        raise RunError(f"{tree.root}: the build tree does not build without mutants")
    if run_tests(tree, args, selection, 10 * args.timeout, junit) != 0:
        named = ",".join(selection.labels) if selection.tests is None else " ".join(selection.tests)
        raise RunError(f"{tree.root}: the tests of {named} fail or are none without a mutant")


def try_mutant(mutant, path, tree, args, stages, bounds):
    """'caught', 'caught (time-out)', 'survived', 'survived (unreached)' or
    'skipped' (does not compile) for the mutant applied to `path`, its file in
    the tree, with the stage that decided it: the stages' tests run in turn,
    each within its bound, until one set catches it."""
    original = path.read_bytes()
    text = original.decode("utf-8").split("\n")
    text[mutant.line - 1] = mutant.mutated
    try:
        path.write_bytes("\n".join(text).encode("utf-8"))
        if stages[0].tests == ():
            # No test runs the line: the mutant survives if it compiles.
            if not syntax_check(tree, args, path, stages[0]):
                return "skipped", stages[0]
            survived = "survived (unreached)"
        else:
            for stage, bound in zip(stages, bounds):
                if not build(tree, args, stage):
                    return "skipped", stage
                result = run_tests(tree, args, stage, bound)
                if result is None:
                    return "caught (time-out)", stage
                if result != 0:
                    return "caught", stage
            survived = "survived"
        # A header reaches files that the labels' programs leave out: a mutant that one of them does not
        # compile (a moved constant that two cases of a switch now share) is no survivor.
        if path.suffix == ".h" and not args.targets and not build(tree, args):
            return "skipped", stages[-1]
        return survived, stages[-1]
    finally:
        # No signal may cut the restore short.
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, HANDLED_SIGNALS)
        try:
            put_back(path, original, tree.build_dir)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)


def syntax_check(tree, args, path, selection):
    """Whether the file compiles as the build compiles it, checked by its
    compiler command with -fsyntax-only, which writes no object; where the
    build names no command for it (a header), whether the labels' programs
    build."""
    if tree.compile_commands is None:
        listed = tree.build_dir / "compile_commands.json"
        tree.compile_commands = compile_each_file.syntax_checks_by_source(tree.build_dir, tree.root) \
            if listed.exists() else {}
    found = tree.compile_commands.get(path.relative_to(tree.root).as_posix())
    if found is None:
        return build(tree, args, Selection(labels=selection.labels))
    folder, command = found
    return run_bounded(command, folder, args.build_timeout) == 0


# --- Mutants judged equivalent ------------------------------------------------------------------

EQUIVALENTS = Path("tools") / "mutate_equivalent.txt"


# The most code lines above a mutated line that an entry of the list can name.
CONTEXT_LINES = 6


def equivalence_key(relative_path, kind, original, mutated):
    """Lines are compared stripped and without their line number, so a
    judgement outlives line shifts."""
    return (Path(relative_path).as_posix(), kind, original.strip(), mutated.strip())


def read_equivalents(path):
    """{key: [(lines above, reason)]} of the list's entries: a line "<file>:
    <kind>", then one or more "^ <a code line above>" (in file order, the
    nearest last: more of them tell apart equal pairs of lines), "- <the line
    as it is>", "+ <the line as the mutant has it>" and "= <why no input
    tells them apart>". Lines starting with # are comments."""
    entries = {}
    if not path.exists():
        return entries
    malformed = (f"an entry is \"<file>: <kind>\", up to {CONTEXT_LINES} \"^ line above\", \"- line\", "
                 f"\"+ mutant\", \"= reason\"")
    entry = []
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), 1):
        if not line.strip() or line.startswith("#"):
            continue
        if entry and not line.startswith(("^ ", "- ", "+ ", "=")):
            raise RunError(f"{path}:{entry[0][0]}: an entry is cut short")
        entry.append((number, line))
        if not line.startswith("="):
            continue
        (first, header), texts = entry[0], [text for _, text in entry[1:]]
        entry = []
        heading = re.match(r"^(\S+): (.+)$", header)
        above, lines_of_change = texts[:-3], texts[-3:]
        if (not heading or not 1 <= len(above) <= CONTEXT_LINES or not all(text.startswith("^ ") for text in above)
                or [text[:2] for text in lines_of_change] != ["- ", "+ ", "= "]
                or not lines_of_change[2][2:].strip()):
            raise RunError(f"{path}:{first}: {malformed}")
        original, mutated, reason = (text[2:] for text in lines_of_change)
        key = equivalence_key(heading.group(1), heading.group(2), original, mutated)
        entries.setdefault(key, []).append((tuple(text[2:].strip() for text in above), reason.strip()))
    if entry:
        raise RunError(f"{path}:{entry[0][0]}: an entry is cut short")
    return entries


def listed_as_equivalent(equivalents, relative_path, mutant):
    """Whether an entry names the mutant: its change, and as many code lines
    above it as the entry gives."""
    judged = equivalents.get(equivalence_key(relative_path, mutant.kind, mutant.original, mutant.mutated), [])
    return any(mutant.above[len(mutant.above) - len(above):] == above for above, _ in judged)


def unmatched_entries(equivalents, relative_path, mutants):
    """The entries of a file that none of its mutants matches: their line or
    the lines above it changed since they were judged, as (kind, line, nearest
    line above)."""
    file_key = Path(relative_path).as_posix()
    matched = set()
    for mutant in mutants:
        key = equivalence_key(relative_path, mutant.kind, mutant.original, mutant.mutated)
        for above, _ in equivalents.get(key, []):
            if mutant.above[len(mutant.above) - len(above):] == above:
                matched.add((key, above))
    return [(key[1], key[2], above[-1]) for key, judged in equivalents.items() if key[0] == file_key
            for above, _ in judged if (key, above) not in matched]


# --- Sweeps of folders ---------------------------------------------------------------------------

def sources_below(paths, root, excluded):
    """The source files given and those below the folders given, in name
    order, but for the excluded files and folders (relative to root) and the tests."""
    found = []
    for path in paths:
        path = path.resolve()
        candidates = sorted(p for p in path.rglob("*") if p.is_file()) if path.is_dir() else [path]
        for candidate in candidates:
            relative = candidate.relative_to(root).as_posix()
            if (path.is_dir() and not candidate.name.endswith(SOURCE_SUFFIXES)) or relative.startswith("tests/"):
                continue
            if any(relative == name or relative.startswith(name.rstrip("/") + "/") for name in excluded):
                continue
            if candidate not in found:
                found.append(candidate)
    return found


FUNCTION_HEAD = re.compile(r"^(?!(?:namespace|class|struct|enum|union|template|typedef|using|extern)\b)"
                           r"[^\s#}/].*?([~\w]+)\s*\(")


def function_names(path):
    """The name of the function each line of the file lies in (None outside
    any): a definition begins at the left margin and its body ends at a "}" there."""
    names = []
    current = None
    head = None
    for line in path.read_text(encoding="utf-8").split("\n"):
        mask = code_mask(line)
        match = FUNCTION_HEAD.match(mask)
        if match and not mask.rstrip().endswith(";"):
            head = match.group(1)
        if mask.startswith("{") or (match and mask.rstrip().endswith("{")):
            current = head
        names.append(current)
        if mask.startswith("}"):
            current = head = None
    return names


def record_key(relative_path, mutant):
    return "\t".join((Path(relative_path).as_posix(), mutant.kind, mutant.original.strip(), mutant.mutated.strip(),
                      *mutant.above))


# A record holds a line per mutant run: a digest of its key and a letter for
# its outcome. The digest's 64 bits keep two keys of a record of a million
# mutants apart but for a chance of one in thirty million; the lines the
# mutants' diffs hold are the source's, so a record needs none of them.
RECORD_LETTERS = {"caught": "c", "caught (time-out)": "t", "survived": "s", "survived (unreached)": "u",
                  "skipped": "x"}
RECORD_OUTCOMES = {letter: outcome for outcome, letter in RECORD_LETTERS.items()}


def record_digest(key):
    return base64.urlsafe_b64encode(hashlib.blake2b(key.encode("utf-8"), digest_size=8).digest()).decode("ascii")[:11]


def record_line(key, outcome):
    return f"{record_digest(key)} {RECORD_LETTERS[outcome]}\n"


def read_record(path):
    """{digest of a key: outcome} of the mutants a record holds, a line each,
    written as each mutant's run ends; the last line of a mutant counts. A
    line cut short by a kill is passed over. Lines of the earlier form, a
    JSON object with the whole key, are read too."""
    outcomes = {}
    if path is None or not path.exists():
        return outcomes
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("{"):
            try:
                entry = json.loads(line)
                outcomes[record_digest(entry["key"])] = entry["outcome"]
            except (ValueError, KeyError, TypeError, AttributeError):
                pass
            continue
        digest, _, letter = line.partition(" ")
        if len(digest) == 11 and letter in RECORD_OUTCOMES:
            outcomes[digest] = RECORD_OUTCOMES[letter]
    return outcomes


# --- The run ------------------------------------------------------------------------------------

class Report:
    """The outcomes as the trees give them, printed as they come."""

    def __init__(self, root, total, record=None):
        self.root = root
        self.total = total
        self.record = record    # the file each outcome is appended to, for a run taken up later
        # A line cut short by a kill stays a line of its own: the next outcome starts on a new one.
        if record is not None and record.exists() and not record.read_bytes().endswith(b"\n"):
            with record.open("a", encoding="utf-8") as cut:
                cut.write("\n")
        self.lock = threading.Lock()
        self.outcomes = []      # (mutant, outcome)
        self.recorded = []      # (mutant, outcome) of an earlier run, from the record
        self.errors = []

    def add(self, mutant, outcome, seconds, selection, tree):
        with self.lock:
            self.outcomes.append((mutant, outcome))
            if self.record is not None:
                with self.record.open("a", encoding="utf-8") as record:
                    record.write(record_line(record_key(mutant.path.relative_to(self.root), mutant), outcome))
            print(f"[{len(self.outcomes)}/{self.total}] {mutant.describe(self.root)}: {outcome} "
                  f"({seconds:.0f} s, {selection.describe()}, tree {tree.root})", flush=True)
            if is_survivor(outcome):
                print(mutant.diff(self.root), flush=True)

    def fail(self, message):
        with self.lock:
            self.errors.append(message)
        stop_runs()


def is_survivor(outcome):
    return outcome.startswith("survived")


# A case label sends values to its branch whether or not the branch runs: a
# moved constant there changes where a reached value goes.
CASE_LABEL = re.compile(r"^\s*(case\b|default\s*:)")


@dataclass
class Coverage:
    """A map of tools/coverage_map.py as read: {relative path: {line: test
    names}} of the files whose text is still as it was mapped (a line that
    carries no code is not in it), and the names of the tests it ran."""
    files: dict = field(default_factory=dict)
    tests: frozenset = frozenset()


def read_coverage(path, root):
    if path is None:
        return Coverage()
    mapped = json.loads(path.read_text(encoding="utf-8"))
    names = mapped["tests"]
    coverage = Coverage(tests=frozenset(names))
    for relative, entry in mapped["files"].items():
        source = root / relative
        if source.exists() and hashlib.blake2b(source.read_bytes(), digest_size=16).hexdigest() == entry["digest"]:
            coverage.files[relative] = {int(line): tuple(names[index] for index in tests)
                                        for line, tests in entry["lines"].items()}
        else:
            print(f"{path}: {relative} changed since it was mapped: its mutants run the tests of its labels",
                  file=sys.stderr)
    return coverage


def selection_of(mutant, root, args, labels_known, coverage):
    """The tests to try the mutant on: those that reach its line by the
    coverage map, else the labels' tests; None when the file has no label."""
    labels = tuple(args.labels.split(",") if args.labels else labels_of(mutant.path, root, labels_known))
    if not labels:
        return None
    reached = coverage.files.get(mutant.path.relative_to(root).as_posix(), {}).get(mutant.line)
    if reached is None or CASE_LABEL.match(mutant.original) or args.tests:
        return Selection(labels=labels)
    return Selection(labels=labels, tests=reached)


def tests_of_labels(tree, labels):
    if labels not in tree.label_tests:
        listed = subprocess.run(["ctest", "-N", "-L", names_pattern(labels)], cwd=tree.build_dir,
                                capture_output=True, text=True).stdout
        tree.label_tests[labels] = set(re.findall(r"^\s*Test\s+#\d+: (\S+)$", listed, re.MULTILINE))
    return tree.label_tests[labels]


def stages_of(selection, tree, mapped_tests):
    """The test sets a mutant runs in turn until one catches it. From a
    coverage map: first the tests of the file's labels that reach its line
    (their programs are few to relink and most mutants fall there), then the
    other tests that reach it, then the tests of its labels that the map does
    not know (added since it was made). A mapped test that does not reach the
    line cannot tell the mutant apart and is not run; where no test runs, the
    mutant is only compiled (`tests` empty)."""
    if selection.tests is None:
        return [selection]
    own = tests_of_labels(tree, selection.labels)
    reached = set(selection.tests)
    parts = ((reached & own, "of its labels that reach the line"), (reached - own, "of other labels that reach the line"),
             (own - mapped_tests, "of its labels that the map does not know"))
    stages = [Selection(labels=selection.labels, tests=tuple(sorted(names)), about=about)
              for names, about in parts if names]
    return stages or [Selection(labels=selection.labels, tests=())]


def work_on_tree(tree, pending, report, args, root, labels_known, coverage):
    """Takes mutants from `pending` one by one and tries each in the tree until none is left."""
    try:
        # The tree is built as it is first: a failure then is not a mutant's.
        if not build(tree, args):
            report.fail(f"{tree.root}: the build tree does not build without mutants")
            return
        while True:
            try:
                mutant = pending.get_nowait()
            except queue.Empty:
                return
            selection = selection_of(mutant, root, args, labels_known, coverage)
            if selection is None:
                report.fail(f"{mutant.describe(root)}: no CTest label for its folder (give --labels)")
                return
            stages = stages_of(selection, tree, coverage.tests)
            # Each stage's tests pass without the mutant first, on the build of the sources.
            bounds = [test_bound(tree, args, stage) for stage in stages if stage.tests != ()]
            started = time.monotonic()
            outcome, deciding = try_mutant(mutant, tree.root / mutant.path.relative_to(root), tree, args, stages,
                                           bounds)
            report.add(mutant, outcome, time.monotonic() - started, deciding, tree)
    except Stopped:
        pass
    except RunError as error:
        report.fail(str(error))
    except Exception:
        # A fault of this script: the run must not end as if the tree had had no mutants to try.
        report.fail(f"{tree.root}: {traceback.format_exc()}")


def trees_of(args, root, targets):
    """The build trees: each checkout of --trees with its --build-dir (relative
    to it), or the checkout and --build-dir. Each must hold the files as the
    checkout does."""
    if not args.trees:
        return [Tree(root, args.build_dir.resolve())]
    trees = []
    for name in args.trees.split(","):
        tree_root = Path(name).resolve()
        build_dir = args.build_dir if args.build_dir.is_absolute() else tree_root / args.build_dir
        for path in targets:
            copy = tree_root / path.relative_to(root)
            if not copy.exists() or copy.read_bytes() != path.read_bytes():
                raise RunError(f"{copy} is not as {path}: each tree must be a copy of the checkout")
        trees.append(Tree(tree_root, build_dir))
    return trees


def print_summary(report, root, equivalent_counts):
    outcomes = report.recorded + report.outcomes
    by_file = {}
    for mutant, outcome in outcomes:
        figures = by_file.setdefault(mutant.path, {})
        figures[outcome] = figures.get(outcome, 0) + 1
    for path, count in equivalent_counts.items():
        by_file.setdefault(path, {})["equivalent"] = count

    def line_of(name, figures):
        run = sum(count for outcome, count in figures.items() if outcome not in ("skipped", "equivalent"))
        survived = sum(count for outcome, count in figures.items() if is_survivor(outcome))
        return (f"{name}: {run} run, {run - survived} caught, {survived} survived, "
                f"{figures.get('skipped', 0)} skipped, {figures.get('equivalent', 0)} listed as equivalent")

    print()
    by_folder = {}
    for path in sorted(by_file):
        print(line_of(path.relative_to(root), by_file[path]))
        folder = by_folder.setdefault(path.parent.relative_to(root).as_posix(), {})
        for outcome, count in by_file[path].items():
            folder[outcome] = folder.get(outcome, 0) + count
    print()
    for folder in sorted(by_folder):
        print(line_of(f"{folder}/", by_folder[folder]))
    counts = {}
    for _, outcome in outcomes:
        counts[outcome] = counts.get(outcome, 0) + 1
    made = sum(count for outcome, count in counts.items() if outcome != "skipped")
    survivors = [(mutant, outcome) for mutant, outcome in outcomes if is_survivor(outcome)]
    taken_up = f", {len(report.recorded)} of them from the record" if report.recorded else ""
    print(f"\n{made} mutants run, {made - len(survivors)} caught, {len(survivors)} survived, "
          f"{counts.get('skipped', 0)} skipped (do not compile), "
          f"{sum(equivalent_counts.values())} listed as equivalent{taken_up}")
    for mutant, outcome in sorted(survivors, key=lambda survivor: (str(survivor[0].path), survivor[0].line)):
        unreached = " (no test reaches the line)" if outcome != "survived" else ""
        print(f"survivor{unreached}: {mutant.describe(root)}: {mutant.mutated.strip()}")
    return survivors


def line_range(text):
    first, dash, last = text.partition("-")
    if not (dash and first.isdigit() and last.isdigit() and int(first) <= int(last)):
        raise argparse.ArgumentTypeError(f"not a range of lines FIRST-LAST: {text}")
    return int(first), int(last)


def main():
    if len(sys.argv) > 3 and sys.argv[1] == RUN_BOUNDED and sys.argv[3] == "--":
        return run_bounded_here(float(sys.argv[2]), sys.argv[4:])
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", type=Path,
                        help="C++ source files to mutate, or folders: every source file below them (with "
                             "--git-range: only these of the range's files)")
    parser.add_argument("--exclude", default="",
                        help="files and folders, comma-separated, relative to the checkout, that a folder given "
                             "does not bring in")
    parser.add_argument("--git-range", help="mutate the source lines that this range changes (e.g. main..HEAD)")
    parser.add_argument("--build-dir", type=Path, default=Path("build"), help="the build tree (default: build)")
    parser.add_argument("--source-dir", type=Path, help="the checkout (default: the one holding this script)")
    parser.add_argument("--labels", help="CTest labels to run, comma-separated (default: the file's folder's)")
    parser.add_argument("--tests", help="of those labels' tests, only the ones whose names match this pattern")
    parser.add_argument("--targets", help="build only these targets, comma-separated (default: the programs the "
                                          "labels' tests run with what the build ties to them, or all where a test runs a script)")
    parser.add_argument("--timeout", type=int, default=60,
                        help="seconds the tests of a mutant may take at least (default: 60; they get three times "
                             "what they take without a mutant if that is more)")
    parser.add_argument("--build-timeout", type=int, default=900, help="seconds a rebuild may take (default: 900)")
    parser.add_argument("--jobs", type=int, default=2, help="build and test jobs (default: 2)")
    parser.add_argument("--sample", type=int, help="at most this many mutants per file, picked at random")
    parser.add_argument("--seed", type=int, default=1, help="seed of the sample (default: 1)")
    parser.add_argument("--unsampled", default="",
                        help="kinds, comma-separated, whose mutants are all run: the sample is of the others")
    parser.add_argument("--unsampled-in", type=re.compile,
                        help="with --unsampled: those kinds are run whole only in the functions whose names this "
                             "pattern finds (e.g. \"write|send|save\"); elsewhere they join the sample")
    parser.add_argument("--record", type=Path,
                        help="the record of a run: each mutant's outcome is appended as it comes, and a mutant "
                             "that it holds is not run again but counted as recorded (a sweep taken up)")
    parser.add_argument("--kinds", help="only mutants of these kinds, comma-separated")
    parser.add_argument("--lines", type=line_range,
                        help="only the mutants of these lines of each file, FIRST-LAST, taken from the sample of the "
                             "whole file: a run that stopped is taken up where it stopped")
    parser.add_argument("--trees", help="checkouts, comma-separated, each a copy of this one with a build folder "
                                        "of its own (--build-dir, relative to it): the mutants are shared out "
                                        "among them and run at the same time")
    parser.add_argument("--coverage", type=Path,
                        help="a map of tools/coverage_map.py: a mutant runs the tests that reach its line and the "
                             "labels' tests that the map does not know, and survives unbuilt where there are none")
    parser.add_argument("--equivalents", type=Path,
                        help=f"the list of mutants judged equivalent, which are not run (default: {EQUIVALENTS})")
    parser.add_argument("--list", action="store_true",
                        help="list the mutants, build and run nothing; with --record, those it holds are left out "
                             "and its survivors are named")
    args = parser.parse_args()

    root = (args.source_dir or Path(__file__).resolve().parent.parent).resolve()
    if args.git_range:
        targets = changed_lines(root, args.git_range)
        if args.files:
            named = {path.resolve() for path in args.files}
            targets = {path: lines for path, lines in targets.items() if path in named}
    else:
        excluded = list(filter(None, args.exclude.split(",")))
        targets = {path: None for path in sources_below(args.files, root, excluded)}
    if not targets:
        parser.error("no source files to mutate")
    kinds = set(args.kinds.split(",")) if args.kinds else None
    unsampled = set(filter(None, args.unsampled.split(",")))
    try:
        equivalents = read_equivalents(args.equivalents or root / EQUIVALENTS)
        trees = [] if args.list else trees_of(args, root, targets)
    except RunError as error:
        print(error, file=sys.stderr)
        return 2

    mutants = []
    equivalent_counts = {}
    recorded = read_record(args.record)
    done = []   # (mutant, outcome) of the mutants the record holds
    list_name = args.equivalents or EQUIVALENTS
    for path, lines in targets.items():
        # An entry that no longer matches would let its mutant be judged again unnoticed, or outlive its code.
        for kind, line, above in unmatched_entries(equivalents, path.relative_to(root), file_mutants(path)):
            print(f"{list_name}: no mutant of {path.relative_to(root)} matches the entry for the {kind} of "
                  f"\"{line}\" below \"{above}\": its lines changed; judge the mutant again and write the "
                  f"entry anew, or take it out", file=sys.stderr)
        made = [mutant for mutant in file_mutants(path, lines) if kinds is None or mutant.kind in kinds]
        functions = function_names(path) if args.unsampled_in else None

        def run_whole(mutant):
            if mutant.kind not in unsampled:
                return False
            name = functions[mutant.line - 1] if functions else None
            return functions is None or bool(name and args.unsampled_in.search(name))

        whole = [mutant for mutant in made if run_whole(mutant)]
        others = [mutant for mutant in made if not run_whole(mutant)]
        if args.sample is not None and len(others) > args.sample:
            # A seed of each file's own: a file's sample does not hang on the other files given.
            others = random.Random(f"{args.seed}:{path.relative_to(root)}").sample(others, args.sample)
        chosen = sorted(whole + others, key=lambda m: m.line)
        if args.lines:
            chosen = [mutant for mutant in chosen if args.lines[0] <= mutant.line <= args.lines[1]]
        # The judged mutants leave the sample after it is drawn, so that a run after new judgements runs the
        # rest of the same sample.
        for mutant in chosen:
            if listed_as_equivalent(equivalents, path.relative_to(root), mutant):
                equivalent_counts[path] = equivalent_counts.get(path, 0) + 1
            elif record_digest(record_key(path.relative_to(root), mutant)) in recorded:
                done.append((mutant, recorded[record_digest(record_key(path.relative_to(root), mutant))]))
            else:
                mutants.append(mutant)

    if args.list:
        for mutant in mutants:
            print(f"{mutant.describe(root)}: {mutant.mutated.strip()}")
        # The record keeps no lines of its mutants: its survivors are named from the source.
        for mutant, outcome in done:
            if is_survivor(outcome):
                print(f"recorded survivor: {mutant.describe(root)}: {mutant.mutated.strip()}")
        return 0

    labels_known = known_labels(trees[0].build_dir)
    pending = queue.Queue()
    for mutant in mutants:
        pending.put(mutant)
    report = Report(root, len(mutants), args.record)
    report.recorded = done
    try:
        coverage = read_coverage(args.coverage, root)
    except (OSError, ValueError, KeyError, TypeError) as error:
        print(f"{args.coverage}: not a coverage map ({error})", file=sys.stderr)
        return 2
    workers = [threading.Thread(target=work_on_tree, args=(tree, pending, report, args, root, labels_known, coverage))
               for tree in trees]
    for signal_number in HANDLED_SIGNALS:
        signal.signal(signal_number, on_signal)
    interruption = None
    for worker in workers:
        worker.start()
    # Not join(): an exception of a signal handler within it can take a living thread for ended.
    while any(worker.is_alive() for worker in workers):
        try:
            time.sleep(0.2)
        except Interrupted as caught:
            # Each tree ends its run under way and puts its file back.
            interruption = interruption or caught
            stop_runs()
    if interruption:
        print(f"interrupted ({interruption}); the files are as they were", file=sys.stderr)
        return 130
    if report.errors:
        print("\n".join(report.errors), file=sys.stderr)
        return 2
    survivors = print_summary(report, root, equivalent_counts)
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
