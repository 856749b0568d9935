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

cmake --preset macos-check >/dev/null
cmake --build --preset macos-check
ctest --preset macos-check
