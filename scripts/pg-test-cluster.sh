#!/usr/bin/env bash
# Starts or stops a private PostgreSQL cluster for the tests, listening on
# loopback only, with trust authentication for its one user "bvtest".
#   pg-test-cluster.sh start DIR PORT DBNAME   DIR: an empty folder of the caller
#   pg-test-cluster.sh stop DIR
#   pg-test-cluster.sh resume DIR PORT         starts a stopped cluster again
# The server refuses to run as root, so as root the cluster belongs to the
# "postgres" account (or "nobody" where there is none).
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/pg_ctl" ]; then
    echo "pg-test-cluster: no PostgreSQL server installed (package postgresql)" >&2
    exit 1
fi

owner=""
if [ "$(id -u)" -eq 0 ]; then
    if id -u postgres >/dev/null 2>&1; then owner=postgres; else owner=nobody; fi
fi

as_owner() {
    if [ -n "$owner" ]; then
        runuser -u "$owner" -- "$@"
    else
        "$@"
    fi
}

command=${1:-}
dir=${2:-}
[ -n "$dir" ] && [ -d "$dir" ] || { echo "pg-test-cluster: usage: $0 start|stop DIR [PORT DBNAME]" >&2; exit 2; }
dir=$(cd "$dir" && pwd)

case "$command" in
start)
    port=${3:?port missing}
    dbname=${4:?database name missing}
    [ -n "$owner" ] && chown "$owner" "$dir"
    if ! as_owner "$bindir/initdb" -D "$dir/data" -A trust -U bvtest -E UTF8 --no-locale \
        >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        exit 1
    fi
    if ! as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -c listen_addresses=127.0.0.1 -k $dir -c fsync=off" start >/dev/null; then
        cat "$dir/server.log" >&2 || true
        exit 1
    fi
    if ! as_owner "$bindir/createdb" -h 127.0.0.1 -p "$port" -U bvtest "$dbname"; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null || true
        exit 1
    fi
    ;;
resume)
    port=${3:?port missing}
    if ! as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-p $port -c listen_addresses=127.0.0.1 -k $dir -c fsync=off" start >/dev/null; then
        cat "$dir/server.log" >&2 || true
        exit 1
    fi
    ;;
stop)
    [ -d "$dir/data" ] || exit 0
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    ;;
*)
    echo "pg-test-cluster: unknown command '$command'" >&2
    exit 2
    ;;
esac
