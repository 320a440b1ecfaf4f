#!/usr/bin/env bash
# Installs what is missing, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, checks the code style and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/deps.sh

echo "test: checking the code style"
bash scripts/format.sh --check

build=${BREVANED_TEST_BUILD:-build-test}
echo "test: configuring $build (sanitizers on)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBREVANED_SANITIZE=ON >/dev/null
echo "test: building"
cmake --build "$build" -j"$(nproc)"

echo "test: running the tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
