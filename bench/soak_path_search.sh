#!/usr/bin/env bash
# Resident size of the path-search helper over many start/stop cycles: each cycle starts a
# session over a generated tree, waits for its completion for a query, and stops it; VmRSS is
# sampled every 100 cycles. A flat column means nothing is kept per session.
#
#   bench/soak_path_search.sh [helper binary] [cycles] [tree entries]
#
# Default binary: build-release (cmake --preset release).
set -euo pipefail
cd "$(dirname "$0")/.."
helper=${1:-build-release/path-search/zorvelqovas-path-search-helper}
cycles=${2:-1000}
entries=${3:-5000}
[[ -x $helper ]] || { echo "no helper at $helper" >&2; exit 1; }

tree=$(mktemp -d /tmp/soak-tree.XXXXXX)
trap 'rm -rf "$tree"' EXIT
for ((i = 0; i < entries; i++)); do
  d=$tree/dir$((i % 50))
  [[ -d $d ]] || mkdir -p "$d"
  : >"$d/file_$i.txt"
done

python3 - "$helper" "$tree" "$cycles" <<'EOF'
import json, subprocess, sys, time

helper, tree, cycles = sys.argv[1], sys.argv[2], int(sys.argv[3])
p = subprocess.Popen([helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)

def rss_kib():
    with open(f"/proc/{p.pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

def send(obj):
    p.stdin.write((json.dumps(obj) + "\n").encode())

start = time.monotonic()
print(f"{'cycles':>7} {'VmRSS KiB':>10} {'s':>7}")
for cycle in range(1, cycles + 1):
    query = f"file_{cycle % 1000}"
    send({"method": "start", "params": {"sessionId": "c", "roots": [tree]}})
    send({"method": "update", "params": {"sessionId": "c", "query": query}})
    while True:
        line = p.stdout.readline()
        if not line:
            sys.exit("helper output ended")
        note = json.loads(line)
        if note["method"] == "sessionCompleted" and note["params"]["query"] == query:
            break
    send({"method": "stop", "params": {"sessionId": "c"}})
    if cycle % 100 == 0 or cycle == 1:
        print(f"{cycle:>7} {rss_kib():>10} {time.monotonic() - start:>7.2f}", flush=True)
p.stdin.close()
print("exit status", p.wait())
EOF
