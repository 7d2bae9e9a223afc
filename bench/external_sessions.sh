#!/usr/bin/env bash
# scan beside merely reading the lines a scan summarises (head -q -n 400 over the same files), in
# alternating pairs: on all CPUs and on one (taskset -c 0), with CPU time and peak resident size.
# The corpus has the shape of a heavy user's home folder: 1,000 sessions in 1,100 files, about
# 1 GiB and 707,000 lines (bench/external_sessions_search_corpus.py).
#
# Usage: bench/external_sessions.sh HELPER [HOME]
#   HELPER: a release build of zorvelqovas-external-sessions-helper
#   HOME:   a corpus made earlier by the generator (kept); by default one is made in a temporary
#           folder and removed at the end.
set -euo pipefail

helper=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/external_sessions_corpus.sh
source "$here/external_sessions_corpus.sh"
corpus_home "${2:-}"

# Every session must be listed, or the comparison would not cover every file.
listed=$(HOME="$home" "$helper" scan --limit 100000 | grep -o '"providerName"' | wc -l)
[ "$listed" -eq "$sessions" ] || { echo "listed $listed of $sessions" >&2; exit 1; }

for prefix in "" "taskset -c 0"; do
  echo "-- ${prefix:-all $(nproc) CPUs}; load: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 "$here/paired_runs.py" --pairs 7 ${prefix:+--prefix "$prefix"} --env HOME="$home" \
    --files-from "$files" \
    --peer 'head -q -n 400 FILES' head -q -n 400 @FILES \
    --measured 'scan' "$helper" scan
done
