#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the copyright file the package ships: it is in Debian's machine-readable format, each
licence it names is spelled out in a License paragraph, each licence text it points to is on the
system, and each Files pattern still matches a file of the source tree.

Lintian checks the format of a source package's debian/copyright only, not a binary package's."""
import pathlib
import re
import sys

from debian.copyright import Copyright, Error

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def problems(copyright_path: pathlib.Path, source_root: pathlib.Path):
    try:
        with copyright_path.open(encoding="utf-8") as stream:
            copyright = Copyright(stream, strict=True)
    except (Error, ValueError) as error:
        yield f"not in the machine-readable format: {error}"
        return
    if copyright.header.format != FORMAT:
        yield f"Format is {copyright.header.format!r}, not {FORMAT!r}"

    spelled_out = {p.license.synopsis: p.license.text for p in copyright.all_license_paragraphs()}
    for paragraph in copyright.all_files_paragraphs():
        name = paragraph.license.synopsis
        if not paragraph.license.text and not spelled_out.get(name):
            yield f"licence {name!r} of {' '.join(paragraph.files)} has no License paragraph"
        for pattern in paragraph.files:
            if not any(source_root.glob(pattern)):
                yield f"Files pattern {pattern!r} matches no file of the source tree"

    for name, text in spelled_out.items():
        for common in re.findall(r"/usr/share/common-licenses/[\w.+-]+", text):
            if not pathlib.Path(common).is_file():
                yield f"licence {name!r} points to {common}, which is not on the system"


def main():
    copyright_path, source_root = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    found = list(problems(copyright_path, source_root))
    for problem in found:
        print(f"{copyright_path}: {problem}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
