#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and its tests, and runs every test: once built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then (after a minute of fuzzing the PNG
# thumbnail) once in a plain build, whose summary closes the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/packages.sh"

"$root/scripts/install-packages.sh" "${test_packages[@]}"
jobs=$(nproc)

echo "== Sanitizer build (address, undefined)"
cmake -S "$root" -B "$root/build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DFILE_ASSIGNER_SANITIZE=ON -DFILE_ASSIGNER_BENCHMARKS=OFF
cmake --build "$root/build-sanitize" -j "$jobs"
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"

echo "== Fuzzing the PNG thumbnail for 60 seconds (libFuzzer, address, undefined)"
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DFILE_ASSIGNER_FUZZ=ON -DBUILD_TESTING=OFF -DFILE_ASSIGNER_BENCHMARKS=OFF
cmake --build "$root/build-fuzz" -j "$jobs" --target fuzz_png_thumbnail
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# The shared test data seeds the run in place; new inputs and any crash go to the temporary
# corpus. A crash, a leak or an allocation over the limit ends the run with an error.
# Small JPEG (baseline, progressive, CMYK), GIF, BMP, ICO and WebP files seed the paths that are
# not PNG.
format_seeds="$corpus/format-seeds"
mkdir -p "$format_seeds"
convert -size 16x12 plasma:fractal -quality 80 "$format_seeds/seed.jpg"
convert -size 16x12 plasma:fractal -interlace JPEG "$format_seeds/seed-progressive.jpg"
convert -size 8x8 gradient:cyan-magenta -colorspace CMYK "$format_seeds/seed-cmyk.jpg"
convert -size 12x9 gradient:red-blue -colors 8 "$format_seeds/seed.gif"
convert -size 11x7 gradient:green-yellow "$format_seeds/seed.bmp"
convert -size 16x16 gradient:orange-purple -alpha set -channel A -evaluate set 60% "$format_seeds/seed.ico"
convert -size 9x9 gradient:white-black -define webp:lossless=true "$format_seeds/seed.webp"
seeds=("$format_seeds")
for suite in pngsuite png-broken; do
    if [ -d "$root/../shared/testdata/$suite" ]; then
        seeds+=("$root/../shared/testdata/$suite")
    else
        echo "(no seeds from ../shared/testdata/$suite: it is missing)"
    fi
done
"$root/build-fuzz/fuzz/fuzz_png_thumbnail" -max_total_time=60 -malloc_limit_mb=512 -rss_limit_mb=1024 \
    -artifact_prefix="$corpus/" -print_final_stats=1 "$corpus" "${seeds[@]}"

echo "== Fuzzing the fast PNG reader for 60 seconds, then against libspng for 60 seconds"
cmake --build "$root/build-fuzz" -j "$jobs" --target fuzz_png_fast_reader fuzz_png_fast_differential
# The shared suites carry chunks the fast reader leaves to libspng; small files of the four
# layouts it decodes, without such chunks, give the fuzzer a start inside it.
fast_seeds="$corpus/fast-seeds"
mkdir -p "$fast_seeds" "$corpus/fast" "$corpus/differential"
plain=(-depth 8 -define png:exclude-chunks=all)
convert -size 23x7 plasma:fractal "${plain[@]}" -define png:color-type=2 "$fast_seeds/rgb.png"
convert -size 9x11 gradient:red-blue -alpha set -channel A -evaluate set 50% "${plain[@]}" -define png:color-type=6 "$fast_seeds/rgba.png"
convert -size 31x3 gradient: "${plain[@]}" -define png:color-type=0 "$fast_seeds/grey.png"
convert -size 5x40 gradient: -alpha set -channel A -evaluate set 30% "${plain[@]}" -define png:color-type=4 "$fast_seeds/grey-alpha.png"
for target in fast_reader:fast fast_differential:differential; do
    "$root/build-fuzz/fuzz/fuzz_png_${target%%:*}" -max_total_time=60 -malloc_limit_mb=512 -rss_limit_mb=1024 \
        -artifact_prefix="$corpus/" -print_final_stats=1 "$corpus/${target##*:}" "$fast_seeds" "${seeds[@]}"
done

echo "== Plain build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
