#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test:
#  1. the whole project (warnings as errors), all tests: unit, gui, e2e; then the Debian package,
#     checked and unpacked into a temporary root;
#  2. the core without Qt under AddressSanitizer + UndefinedBehaviorSanitizer;
#  3. the core without Qt under ThreadSanitizer (engine tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

# The builds take about 3 GB and the tests up to 1.5 GB of temporary files at once: a failure
# for want of space shows here first.
echo "== disk space"
df -h . "${TMPDIR:-/tmp}" || true

echo "== format check"
bash scripts/check-format.sh

echo "== full build"
# A test build: the programs carry the seams of the end-to-end update test (never in a release).
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON -DVELMORA_TEST_SEAMS=ON
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci -j "$jobs" --timeout 600

echo "== Debian package"
bash tests/package/test-package.sh build/ci

echo "== core without Qt, AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_WITH_QT=OFF -DVELMORA_BENCH=OFF \
  -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=address,undefined
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" -L unit --timeout 600

echo "== core without Qt, ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WITH_QT=OFF -DVELMORA_BENCH=OFF \
  -DVELMORA_WERROR=ON -DVELMORA_SANITIZE=thread
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" -L unit --timeout 600
