#!/usr/bin/env bash
# search for a word found nowhere, so every transcript is read to its 8,000-line limit, beside
# merely reading those lines (head -q -n 8000 over the same files), in alternating pairs: on all
# CPUs and on one (taskset -c 0), with CPU time and peak resident size. Same corpus as the scan
# benchmark.
#
# Usage: bench/external_sessions_search.sh HELPER [HOME]
#   HELPER: a release build of zorvelqovas-external-sessions-helper
#   HOME:   a corpus made earlier by the generator (kept); by default one is made in a temporary
#           folder and removed at the end.
set -euo pipefail

helper=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/external_sessions_corpus.sh
source "$here/external_sessions_corpus.sh"
corpus_home "${2:-}"

# The helper must find nothing, or the comparison would not cover every file.
matches=$(HOME="$home" "$helper" search zqxjkvw | grep -o '"sessionId"' | wc -l || true)
[ "$matches" -eq 0 ] || { echo "unexpected matches: $matches" >&2; exit 1; }

for prefix in "" "taskset -c 0"; do
  echo "-- ${prefix:-all $(nproc) CPUs}; load: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 "$here/paired_runs.py" --pairs 7 ${prefix:+--prefix "$prefix"} --env HOME="$home" \
    --files-from "$files" \
    --peer 'head -q -n 8000 FILES' head -q -n 8000 @FILES \
    --measured 'search zqxjkvw' "$helper" search zqxjkvw
done
