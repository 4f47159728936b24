# The Debian packages each command needs; sourced by run.sh and test.sh.
# shellcheck shell=bash
build_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n
    libspng-dev
)
run_packages=(
    "${build_packages[@]}"
    qt6-qpa-plugins
)
test_packages=(
    "${build_packages[@]}"
    libbenchmark-dev libpng-dev
    imagemagick
    clang libclang-rt-14-dev
)
