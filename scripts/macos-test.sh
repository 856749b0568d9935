#!/usr/bin/env bash
# The macOS stage: cross-builds the four bundles with the pinned zig toolchain and ld64.lld-19
# (fetched and checked on first use), then checks each bundle's files with tests built for this
# machine (tests/macos).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
start=$SECONDS
scripts/macos-toolchain.sh >/dev/null
echo "macOS toolchain ready in $((SECONDS - start)) s"

start=$SECONDS
cmake --preset macos >/dev/null
cmake --build --preset macos
echo "macOS bundles built in $((SECONDS - start)) s"
ls -l build/macos/bin/*.plugin/Contents/MacOS/*

# ---- The bundles' code, run here -----------------------------------------------------------------
# Built for this machine (the macos-check preset, tests/macos): the checks of the bundles' files,
# and through the tests' Mach-O loader the module suites against the four bundles, the output-digest
# sweep through each compared case by case with the native *_macos modules (one line per case in
# build/macos/render-digest-macos.txt), and the loader's own tests.
run_macos_bundles() {
  local start=$SECONDS
  cmake --preset macos-check >/dev/null
  cmake --build --preset macos-check
  ctest --preset macos-check
  echo "macOS bundles checked and run here in $((SECONDS - start)) s"
}
run_macos_bundles
