#!/usr/bin/env bash
# Runs the test suite several times in a row while stress-ng keeps every
# core busy, to show that no test hangs on the machine being fast: waits end
# on their conditions, ports are the tests' own. Not part of CI, which runs
# the suite once (scripts/test.sh).
#
#   scripts/stress-tests.sh [RUNS] [CTEST ARGUMENTS...]
#
# RUNS defaults to 5; further arguments go to ctest (for example -R HttpDownload
# to repeat some tests only). The build folder is BREVANED_TEST_BUILD
# (build-test), built by scripts/test.sh or by hand beforehand. Ends non-zero
# at the first run that fails, and prints "N passed, N failed" for the runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BREVANED_TEST_BUILD:-$top/build-test}
runs=${1:-5}
[[ $# -gt 0 ]] && shift

[[ -f $build/CTestTestfile.cmake ]] || {
    echo "stress-tests: no test build in $build (run scripts/test.sh first)" >&2
    exit 2
}
if ! command -v stress-ng >/dev/null; then
    echo "stress-tests: installing stress-ng" >&2
    if [[ $(id -u) -eq 0 ]]; then
        apt-get install -y stress-ng >/dev/null || { apt-get update >/dev/null && apt-get install -y stress-ng >/dev/null; }
    else
        sudo apt-get install -y stress-ng >/dev/null
    fi
fi

cores=$(nproc)
stress-ng --cpu "$cores" --timeout 0 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
passed=0
failed=0
for ((run = 1; run <= runs; run++)); do
    echo "stress-tests: run $run of $runs, stress-ng --cpu $cores" >&2
    if (cd "$build" && ctest --output-on-failure -j"$cores" --timeout 600 "$@"); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        break
    fi
done
echo "stress-tests: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
