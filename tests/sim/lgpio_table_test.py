#!/usr/bin/env python3
"""The board's list of lgpio's functions against lgpio.h and the README.

Every function that lgpio 0.2.2's lgpio.h declares is in the list (modelled or refused), the
list names nothing else, and the README's table is the one the list prints.
    lgpio_table_test.py TABLE_PROGRAM LGPIO_SOURCE README
LGPIO_SOURCE is lgpio's archive (lgpio-0.2.2.tar.gz) or its unpacked folder.
"""
import os
import re
import subprocess
import sys
import tarfile


def header_text(source):
    if os.path.isdir(source):
        with open(os.path.join(source, 'lgpio.h'), encoding='utf-8') as f:
            return f.read()
    with tarfile.open(source) as archive:
        for member in archive.getmembers():
            if member.name.endswith('/lgpio.h') or member.name == 'lgpio.h':
                return archive.extractfile(member).read().decode('utf-8')
    raise SystemExit(f'no lgpio.h in {source}')


def declared_functions(text):
    """Names of the functions lgpio.h declares: its statements outside comments and
    preprocessor lines, without typedefs, that name a function."""
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'^\s*#[^\n]*', '', text, flags=re.M)
    text = re.sub(r'extern\s+"C"\s*\{', '', text)
    names = []
    for statement in text.split(';'):
        statement = ' '.join(statement.split()).lstrip('}').strip()
        if statement.startswith('typedef') or '(' not in statement:
            continue
        match = re.match(r'^[\w\s\*]*?\b(\w+)\s*\(', statement)
        if match:
            names.append(match.group(1))
    return names


def main():
    program, source, readme = sys.argv[1:4]
    faults = []
    declared = declared_functions(header_text(source))
    if len(declared) < 50:
        faults.append(f'only {len(declared)} declarations read from lgpio.h: the reading is wrong')
    listed = subprocess.run([program, '--names'], check=True, capture_output=True,
                            text=True).stdout.split()
    for name in declared:
        if name not in listed:
            faults.append(f'{name} is declared by lgpio.h but not in the board\'s list')
    for name in listed:
        if name not in declared:
            faults.append(f'{name} is in the board\'s list but lgpio.h does not declare it')
    if len(set(listed)) != len(listed):
        faults.append('the board\'s list names a function twice')
    table = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    with open(readme, encoding='utf-8') as f:
        text = f.read()
    match = re.search(r'<!-- lgpio calls: begin -->\n(.*?)<!-- lgpio calls: end -->', text,
                      flags=re.S)
    if not match:
        faults.append('the README has no table of lgpio calls between its markers')
    elif match.group(1) != table:
        faults.append('the README\'s table of lgpio calls is not the one the list prints '
                      f'(make it with {program})')
    for fault in faults:
        print('FAIL:', fault, file=sys.stderr)
    if faults:
        return 1
    print(f'{len(declared)} functions of lgpio.h, each in the list and the README\'s table')
    return 0


if __name__ == '__main__':
    sys.exit(main())
