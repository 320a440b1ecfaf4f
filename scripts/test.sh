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
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBREVANED_SANITIZE=ON -DBREVANED_WERROR=ON >/dev/null
echo "test: building"
cmake --build "$build" -j"$(nproc)"

echo "test: running the tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 300)

# A second build with ThreadSanitizer, of the libraries where threads meet (the
# engine, the services, the store) and only their tests.
tsan=${BREVANED_TSAN_BUILD:-build-tsan}
echo "test: configuring $tsan (ThreadSanitizer)"
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DBREVANED_TSAN=ON -DBREVANED_WERROR=ON >/dev/null
tsan_targets=(store_tests services_tests logwriter_tests mail_tests
              engine_tests engine_mode_tests engine_upload_tests)
echo "test: building ${tsan_targets[*]} with ThreadSanitizer"
cmake --build "$tsan" -j"$(nproc)" --target "${tsan_targets[@]}"
echo "test: running them under ThreadSanitizer"
# The engine tests' waits end by themselves; under ThreadSanitizer's slowdown
# they get four times as long before they give up.
export BREVANED_TEST_WAIT_SCALE=${BREVANED_TEST_WAIT_SCALE:-4}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp}
# The other test programs are not built here: ctest lists each as *_NOT_BUILT,
# and the statistics tests by their program's name.
(cd "$tsan" && ctest --output-on-failure -j"$(nproc)" --timeout 300 -E '_NOT_BUILT$|^statsdb_tests$')
