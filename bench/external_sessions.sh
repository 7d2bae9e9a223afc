#!/usr/bin/env bash
# scan over about 2,000 sessions (667 per provider by default), side by side with merely reading
# the lines a scan summarises (head -n 400 over the same files), in the same hyperfine run.
# The corpus comes from the search benchmark's generator: tool results of several KiB, most
# sessions of a few hundred lines, one in a hundred of 12,000.
#
# Usage: bench/external_sessions.sh HELPER [SESSIONS_PER_PROVIDER]
#   HELPER: a release build of zorvelqovas-external-sessions-helper
set -euo pipefail

helper=$(realpath "$1")
per_provider=${2:-667}
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-scan-bench-XXXXXX")
trap 'rm -rf "$home"' EXIT

python3 "$here/external_sessions_search_corpus.py" "$home" "$per_provider"
sessions=$(find "$home/.codex" "$home/.claude" -name '*.jsonl' | wc -l)
sessions=$((sessions + $(find "$home/.kiro" -name '*.json' | wc -l)))
bytes=$(du -sb "$home" | cut -f1)
echo "corpus: $sessions sessions, $((bytes / 1048576)) MiB"

# Every session must be listed, or the comparison would not cover every file.
listed=$(HOME="$home" "$helper" scan --limit 100000 | grep -o '"providerName"' | wc -l)
[ "$listed" -eq "$sessions" ] || { echo "listed $listed of $sessions" >&2; exit 1; }

# The floor reads the first 400 lines of every transcript and each Kiro CLI metadata file whole.
hyperfine --warmup 2 --runs 10 \
  --command-name 'head -n 400 (reading floor)' \
  "find '$home' \\( -name '*.jsonl' -o -name '*.json' \\) -exec head -q -n 400 {} + > /dev/null" \
  --command-name 'scan' \
  "HOME='$home' '$helper' scan > /dev/null"
