#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# A search for the file formats the program works on finds it in every language: each Keywords
# line of the desktop entry, the untranslated one and every translation, names mp3 and png.
set -euo pipefail
entry=$1
formats=(mp3 png)
lines=$(grep -E '^Keywords(\[[^]]+\])?=' "$entry") || { echo "no Keywords in $entry"; exit 1; }
failed=0
while IFS= read -r line; do
    key=${line%%=*}
    value=${line#*=}
    for format in "${formats[@]}"; do
        case ";$value" in
        *";$format;"*) ;;
        *) echo "$key does not name $format: $value"; failed=1 ;;
        esac
    done
done <<<"$lines"
[ "$(grep -c '^Keywords\[pl\]=' "$entry")" -eq 1 ] || { echo "no Polish keywords in $entry"; failed=1; }
[ "$failed" -eq 0 ] && echo "keywords ok: $entry"
exit "$failed"
