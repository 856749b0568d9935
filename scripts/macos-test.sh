#!/usr/bin/env bash
# The macOS stage. (The toolchain, the macos preset's build of the bundles and the checks of their
# files come before the block below.)
set -euo pipefail
cd "$(dirname "$0")/.."

# ---- The bundles' code, run here -----------------------------------------------------------------
# Through the tests' Mach-O loader (tests/macos): the module suites against the four bundles, the
# output-digest sweep through each compared case by case with the native *_macos modules (one line
# per case in build/macos/render-digest-macos.txt), and the loader's own tests. Needs the bundles
# in build/macos/bin.
run_macos_bundles() {
  local start=$SECONDS
  cmake --preset macos-check >/dev/null
  cmake --build --preset macos-check
  ctest --preset macos-check
  echo "macOS bundles run here in $((SECONDS - start)) s"
}
run_macos_bundles
