#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
"""Every include of the program's own headers points down or sideways in its folders, never up.

Each folder of src/ may include the folders named for it here and its own; a header outside
them, or one named without its folder, fails. Usage: check_include_layers.py <src folder>."""

import pathlib
import re
import sys

# What each folder may include besides itself: the layers below it or beside it.
MAY_INCLUDE = {
    '': {'ui', 'pairing', 'base'},  # main.cpp
    'ui': {'preview', 'pairing', 'base'},
    'preview': {'preview/png', 'preview/resample', 'preview/contract', 'base'},
    'preview/png': {'preview/resample', 'preview/contract', 'base'},
    'preview/resample': set(),
    'preview/contract': {'base'},
    'pairing': {'base'},
    'base': set(),
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    faults = []
    seen_folders = set()
    for path in sorted(src.rglob('*')):
        if path.suffix not in ('.h', '.cpp'):
            continue
        folder = path.parent.relative_to(src).as_posix()
        folder = '' if folder == '.' else folder
        seen_folders.add(folder)
        if folder not in MAY_INCLUDE:
            faults.append(f'{path}: the folder {folder!r} has no place among the layers')
            continue
        allowed = MAY_INCLUDE[folder] | {folder}
        for header in INCLUDE.findall(path.read_text(encoding='utf-8')):
            header_folder = header.rpartition('/')[0]
            if not (src / header).is_file():
                faults.append(f'{path}: "{header}" is not named by its path from src/')
            elif header_folder not in allowed:
                faults.append(f'{path}: "{header}" points up, or to a layer this one does not use')
    for fault in faults:
        print(fault)
    if not faults:
        print(f'{len(seen_folders)} folders, every include down or sideways')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
