#!/usr/bin/python3
"""Prints where Python's own tokenizer finds comments and one-line strings in
the .py files below the given folder (default: the standard library of this
Python), for the highlighter's outside check.

Output: a line "F path" per file, then "line byte-column class" per token:
class 6 for a comment, 3 for a string opened with a double quote, 4 for one
opened with an apostrophe; the column is that of the quote, in bytes. Lines
holding triple quotes or backslashes are left out, and so is every token of
a file that does not tokenize.
"""
import io
import os
import sys
import sysconfig
import tokenize


def tokens_of(path):
    with open(path, 'rb') as f:
        data = f.read()
    try:
        text = data.decode('utf-8')
        found = []
        for token in tokenize.generate_tokens(io.StringIO(text).readline):
            (row, col), (end_row, _) = token.start, token.end
            if token.type not in (tokenize.COMMENT, tokenize.STRING) or row != end_row:
                continue
            line = token.line
            if '"""' in line or "'''" in line or '\\' in line:
                continue
            quote = col
            if token.type == tokenize.STRING:
                while line[quote] not in '"\'':
                    quote += 1  # past a prefix such as r, b or f
                kind = 3 if line[quote] == '"' else 4
            else:
                kind = 6
            found.append((row, len(line[:quote].encode('utf-8')), kind))
        return found
    except (tokenize.TokenError, SyntaxError, UnicodeDecodeError, IndentationError):
        return []


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else sysconfig.get_paths()['stdlib']
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in ('test', 'tests', 'site-packages', 'dist-packages'))
        for name in sorted(files):
            if not name.endswith('.py'):
                continue
            path = os.path.join(root, name)
            print('F', path)
            for row, col, kind in tokens_of(path):
                print(row, col, kind)


if __name__ == '__main__':
    main()
