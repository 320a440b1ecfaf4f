#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it on its embedded
# default settings (data folder ~/.config/brevaned, port 21).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/deps.sh
build=${BREVANED_BUILD:-build}
echo "run: configuring $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
echo "run: building"
cmake --build "$build" -j"$(nproc)"
if [ -x "$build/shell/Brevaned" ]; then
    echo "run: starting $build/shell/Brevaned $*"
    exec "$build/shell/Brevaned" "$@"
fi
echo "run: the server program is not part of this build yet; the settings store, its tools and tests are."
