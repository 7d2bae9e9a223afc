#!/usr/bin/env bash
# Whole-process time of `zorvel ping` against a local listener, side by side with `nc -U` doing
# the same exchange (one request line out, one response line back) in the same hyperfine run.
#
# Usage: bench/zorvel_ping.sh ZORVEL
#   ZORVEL: a release build of zorvel
set -euo pipefail

zorvel=$(realpath "$1")
dir=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-ping-bench-XXXXXX")
sock="$dir/host.sock"

# The listener answers every connection with one ping result once it has read the request line.
# Its socket gets its name only once it listens, so a client that finds the name can connect.
python3 - "$sock" <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1] + ".new")
s.listen(64)
os.rename(sys.argv[1] + ".new", sys.argv[1])
answer = b'{"ok":true,"result":{"app":"bench","version":"0.1.0","build":"1","protocol_version":1}}\n'
while True:
    c, _ = s.accept()
    data = b""
    while b"\n" not in data:
        chunk = c.recv(8192)
        if not chunk:
            break
        data += chunk
    c.sendall(answer)
    c.close()
PY
listener=$!
trap 'kill $listener 2>/dev/null; rm -rf "$dir"' EXIT
while [ ! -S "$sock" ]; do sleep 0.05; done

# The same bytes zorvel sends, so both sides move the same payload.
request='{"_env":{"context":null,"project_path":null,"qovaspace":null},"id":"00000000-0000-4000-8000-000000000000","method":"ping","params":{}}'
printf '%s\n' "$request" > "$dir/request"
"$zorvel" --socket "$sock" ping
nc -N -U "$sock" < "$dir/request"

# Both through the shell (nc needs its input redirected); hyperfine subtracts the shell's own time.
hyperfine --warmup 20 --runs 300 \
  --command-name 'nc -U (same exchange)' "nc -N -U '$sock' < '$dir/request' > /dev/null" \
  --command-name 'zorvel ping' "'$zorvel' --socket '$sock' ping > /dev/null"
