#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the manual page as `man` does and fails on any complaint from groff, and on a NAME
# section that whatis and apropos cannot read.
set -euo pipefail
page=$1
complaints=$(MANWIDTH=80 man --warnings --local-file "$page" 2>&1 >/dev/null) ||
    { echo "man cannot render $page:"; echo "$complaints"; exit 1; }
[ -z "$complaints" ] || { echo "man complains about $page:"; echo "$complaints"; exit 1; }
lexgrog "$page" >/dev/null || { echo "no whatis entry in $page's NAME section"; exit 1; }
echo "man page ok: $page"
