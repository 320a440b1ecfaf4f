#!/usr/bin/env bash
# Installs what is missing, builds the server and starts it (data folder
# ~/.config/brevaned). On the first start it does what an installer does: it
# writes the first server settings (passive mode with the ports
# BREVANED_PASSIVE_PORTS, default 7400-7500, an idle time-out of 15 minutes,
# the port BREVANED_PORT, default 21, the server log written into
# $XDG_STATE_HOME/brevaned/logs, default ~/.local/state/brevaned/logs) and
# creates one account, whose password it prints once.
# BREVANED_NO_BUILD=1 skips installing and building and starts the program
# already built in BREVANED_BUILD.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

build=${BREVANED_BUILD:-build}
if [ "${BREVANED_NO_BUILD:-}" != 1 ]; then
    bash scripts/deps.sh
    echo "run: configuring $build"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANED_TESTS=OFF \
        -DBREVANED_BENCH=OFF >/dev/null
    # Only what runs: the program (with its plug-ins and language pack), the
    # updater, and the first settings and account this script writes.
    echo "run: building"
    cmake --build "$build" -j"$(nproc)" --target Brevaned Kestrin brevaned-first-settings Zelmath
fi

config=${XDG_CONFIG_HOME:-$HOME/.config}
data="$config/brevaned"
mkdir -p "$data"
chmod 700 "$data"
if [ ! -e "$data/Server.conf" ] && [ ! -e "$data/Brevaned.ini" ]; then
    passive=${BREVANED_PASSIVE_PORTS:-7400-7500}
    port=${BREVANED_PORT:-21}
    # The server log is on; an installer gives it a private folder.
    state=${XDG_STATE_HOME:-}
    case "$state" in
        /*) ;;
        *) state=$HOME/.local/state ;;
    esac
    logs="$state/brevaned/logs"
    (umask 077 && mkdir -p "$logs")
    chmod 700 "$logs"
    echo "run: writing the first server settings: port $port, passive ports $passive, idle time-out 15 minutes, server log in $logs"
    "$build/seeding/brevaned-first-settings" "$data" --port "$port" --passive "$passive" --idle 15 --log "$logs"
fi
if [ ! -e "$data/Users.conf" ] && [ ! -e "$data/Brevaned.ini" ]; then
    user=${BREVANED_USER:-ftpuser}
    home=${BREVANED_HOME:-$HOME/brevaned-ftp}
    password=${BREVANED_PASSWORD:-$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')}
    mkdir -p "$home"
    echo "run: creating the first account '$user' with the home folder $home"
    result=$(python3 - "$build/seeding/libZelmath.so" "$data" "$home" "$user" "$password" <<'PY'
import ctypes, sys
library = ctypes.CDLL(sys.argv[1])
library.MakeUserData.argtypes = [ctypes.c_char_p] * 4
print(library.MakeUserData(*(a.encode() for a in sys.argv[2:6])))
PY
)
    if [ "$result" != "1" ]; then
        echo "run: the account could not be created (result $result)" >&2
        exit 1
    fi
    if [ -z "${BREVANED_PASSWORD:-}" ]; then
        echo "run: its password is: $password   (shown only now)"
    fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: no display found: the main window is drawn off screen (QT_QPA_PLATFORM=offscreen)"
    export QT_QPA_PLATFORM=offscreen
fi
echo "run: starting $build/shell/Brevaned $* (stop it with Ctrl+C)"
exec "$build/shell/Brevaned" "$@"
