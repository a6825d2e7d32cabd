#!/bin/sh
# Installs what is missing, builds QUOX and its tests, runs every test.
# BUILD_DIR and CMAKE_ARGS choose another build (the CI's sanitizer build).
set -e
cd "$(dirname "$0")/.."
tools/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)"
