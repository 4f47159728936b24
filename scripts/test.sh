#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, and runs every test: once in a
# plain build and once built with AddressSanitizer and UndefinedBehaviorSanitizer.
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

echo "== Plain build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
