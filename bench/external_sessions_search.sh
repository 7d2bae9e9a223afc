#!/usr/bin/env bash
# Search for a word that occurs nowhere, so every transcript is read up to its 8,000-line limit,
# side by side with merely reading those lines (head -n 8000 over the same files, and the Kiro CLI
# metadata files that the scan underneath reads).
#
# Usage: bench/external_sessions_search.sh HELPER [SESSIONS_PER_PROVIDER]
#   HELPER: a release build of zorvelqovas-external-sessions-helper
set -euo pipefail

helper=$(realpath "$1")
per_provider=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-search-bench-XXXXXX")
trap 'rm -rf "$home"' EXIT

python3 "$here/external_sessions_search_corpus.py" "$home" "$per_provider"
files=$(find "$home" -name '*.jsonl' | wc -l)
bytes=$(du -sb "$home" | cut -f1)
echo "corpus: $files transcripts, $((bytes / 1048576)) MiB"

# The helper must find nothing, or the comparison would not cover every file.
matches=$(HOME="$home" "$helper" search zqxjkvw | grep -o '"sessionId"' | wc -l || true)
[ "$matches" -eq 0 ] || { echo "unexpected matches: $matches" >&2; exit 1; }

HOME="$home" hyperfine --warmup 2 --runs 10 \
  --command-name 'head -n 8000 (reading floor)' \
  "find '$home' \\( -name '*.jsonl' -o -name '*.json' \\) -exec head -q -n 8000 {} + > /dev/null" \
  --command-name 'search zqxjkvw' \
  "HOME='$home' '$helper' search zqxjkvw > /dev/null"
