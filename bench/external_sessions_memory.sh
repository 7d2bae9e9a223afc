#!/usr/bin/env bash
# Peak resident size of the external-sessions helper over large reads, on one CPU beside four
# (taskset), in alternating pairs: scan over eight Kiro CLI metadata files of 32 MiB each (read
# whole), and search over eight transcripts whose 400th and 8,000th lines are 6 MiB (the last
# lines the summary and the search read). The workers hold large reads by turns, so four CPUs
# should peak at most 1.5x one.
#
# Usage: bench/external_sessions_memory.sh HELPER
#   HELPER: a release build of zorvelqovas-external-sessions-helper
set -euo pipefail

helper=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-sessions-memory-XXXXXX")
trap 'rm -rf "$home"' EXIT
python3 - "$home" <<'PY'
import json, os, sys
home = sys.argv[1]
big = 32 << 20
big_line = 6 << 20
kiro = os.path.join(home, ".kiro/sessions/cli")
claude = os.path.join(home, ".claude/projects/p")
os.makedirs(kiro)
os.makedirs(claude)
# Many short values: what a large file or line costs once parsed is several times its size.
items = '"some earlier message",' * (big // 23)
line = json.dumps({"type": "user", "message": {"role": "user", "content": "short"}})
large = ('{"type":"assistant","message":{"role":"assistant","content":[' +
         '{"type":"text","text":"word"},' * (big_line // 30) + '{"type":"text","text":"end"}]}}')
for i in range(8):
    with open(os.path.join(kiro, "k%d.json" % i), "w") as f:
        f.write('{"session_id":"k%d","title":"big %d","history":[%s0]}' % (i, i, items))
    with open(os.path.join(claude, "c%d.jsonl" % i), "w") as f:
        for n in range(1, 8001):
            f.write((large if n in (400, 8000) else line) + "\n")
PY
echo "corpus: $(du -sh "$home" | cut -f1); load: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) CPUs"
for command in "scan --provider kiro" "search absent --provider claude"; do
  echo "-- $command"
  # shellcheck disable=SC2086
  python3 "$here/paired_runs.py" --pairs 5 --env HOME="$home" \
    --peer 'one CPU' taskset -c 0 "$helper" $command \
    --measured 'four CPUs' taskset -c 0-3 "$helper" $command
done
