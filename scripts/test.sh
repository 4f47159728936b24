#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and its tests, and runs every test: once built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then (after a minute of fuzzing each of the
# three fuzz targets) once in a plain build, whose summary closes the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"

"$root/scripts/install-packages.sh" "${test_packages[@]}"
jobs=$(nproc)
# The builds are the presets in CMakePresets.json, which CMake looks for in the current directory.
cd "$root"

echo "== Sanitizer build (address, undefined)"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "== Fuzzing the thumbnail, the fast PNG reader, and the fast reader against libspng, 60 seconds each"
# The fuzz targets and their seed generator only.
cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# The preview's promise, held under the sanitizers. No allocation may exceed the whole-decode
# bound (128 MiB), and the process may grow by no more than that bound beyond what libFuzzer,
# the sanitizers and Qt take by themselves: some 85 MiB with a small quarantine (measured), so
# 240 MiB in all. Time: the worst file a bound lets through takes about a second of CPU in the
# plain build, and 20 to 40 times as long under the sanitizers and the fuzzer's coverage.
fuzz_asan_options=quarantine_size_mb=16
memory_limits=(-malloc_limit_mb=129 -rss_limit_mb=240)
# The seeds are generated: small PNGs of hand-made Huffman codes, and the largest file each bound
# lets through. Small JPEG (baseline, progressive, CMYK), GIF, BMP, ICO and WebP files seed the
# paths that are not PNG. The shared test data seeds the runs in place; new inputs and any crash
# go to the temporary corpus.
huffman_seeds="$corpus/huffman-seeds"
worst_seeds="$corpus/worst-seeds"
format_seeds="$corpus/format-seeds"
mkdir -p "$huffman_seeds" "$worst_seeds" "$format_seeds"
"$root/build-fuzz/fuzz/make_fuzz_seeds" "$huffman_seeds" "$worst_seeds"
convert -size 16x12 plasma:fractal -quality 80 "$format_seeds/seed.jpg"
convert -size 16x12 plasma:fractal -interlace JPEG "$format_seeds/seed-progressive.jpg"
convert -size 8x8 gradient:cyan-magenta -colorspace CMYK "$format_seeds/seed-cmyk.jpg"
convert -size 12x9 gradient:red-blue -colors 8 "$format_seeds/seed.gif"
convert -size 11x7 gradient:green-yellow "$format_seeds/seed.bmp"
convert -size 16x16 gradient:orange-purple -alpha set -channel A -evaluate set 60% "$format_seeds/seed.ico"
convert -size 9x9 gradient:white-black -define webp:lossless=true "$format_seeds/seed.webp"
# The shared suites carry many ancillary chunks; small files of the four common layouts, without
# such chunks, give the fuzzer a start inside the rows.
fast_seeds="$corpus/fast-seeds"
mkdir -p "$fast_seeds"
plain=(-depth 8 -define png:exclude-chunks=all)
convert -size 23x7 plasma:fractal "${plain[@]}" -define png:color-type=2 "$fast_seeds/rgb.png"
convert -size 9x11 gradient:red-blue -alpha set -channel A -evaluate set 50% "${plain[@]}" -define png:color-type=6 "$fast_seeds/rgba.png"
convert -size 31x3 gradient: "${plain[@]}" -define png:color-type=0 "$fast_seeds/grey.png"
convert -size 5x40 gradient: -alpha set -channel A -evaluate set 30% "${plain[@]}" -define png:color-type=4 "$fast_seeds/grey-alpha.png"
seeds=("$huffman_seeds" "$format_seeds" "$fast_seeds")
for suite in pngsuite png-broken; do
    if [ -d "$root/../shared/testdata/$suite" ]; then
        seeds+=("$root/../shared/testdata/$suite")
    else
        echo "(no seeds from ../shared/testdata/$suite: it is missing)"
    fi
done
# A crash, a leak, a timeout or an allocation over the limit ends the run with an error. First
# the worst files, each once: a mutation of one costs as much as the file, and kept in the
# corpus they would take every second of the minute. The thumbnail and the differential targets
# decode each file twice, which for the worst took up to half a minute under the sanitizers.
for target in thumbnail fast_reader fast_differential; do
    ASAN_OPTIONS=$fuzz_asan_options "$root/build-fuzz/fuzz/fuzz_png_$target" -timeout=60 "${memory_limits[@]}" \
        "$worst_seeds"/*
done
# Then a minute of mutations each. An input of at most 64 KiB inflates to at most some 64 MiB,
# which no decode may take more than a few seconds over, even under the sanitizers.
for target in thumbnail fast_reader fast_differential; do
    mkdir -p "$corpus/$target"
    ASAN_OPTIONS=$fuzz_asan_options "$root/build-fuzz/fuzz/fuzz_png_$target" -max_total_time=60 -max_len=65536 -timeout=15 \
        "${memory_limits[@]}" -artifact_prefix="$corpus/" -print_final_stats=1 "$corpus/$target" "${seeds[@]}"
done

echo "== Plain build"
cmake --preset plain
cmake --build --preset plain -j "$jobs"
ctest --preset plain -j "$jobs"
