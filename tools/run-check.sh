#!/usr/bin/env bash
# Checks the README's run command: tools/run.sh (install, build, start) with Qt's offscreen platform,
# passing when the program it starts is still running SECONDS (default 20) after it started. The
# install and the build are not counted, however long they take. Used on a fresh Debian 12 root:
#   ../shared/tools/fresh-debian-check tools/run-check.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-20}
program="$root/build/release/app/vistrel"
QT_QPA_PLATFORM=offscreen "$root/tools/run.sh" &
pid=$!
# run.sh ends by exec-ing the program, so the job's process becomes it.
until [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$program" ]]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        echo "run-check: tools/run.sh ended (status $status) before the program started" >&2
        exit 1
    fi
    sleep 1
done
echo "run-check: the program is running"
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && status=0 || status=$?
    echo "run-check: the program ended (status $status) within ${seconds}s" >&2
    exit 1
fi
kill "$pid"
wait "$pid" || true
echo "run-check: still running after ${seconds}s"
