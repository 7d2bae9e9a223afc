# Sourced by the external-sessions benchmarks: sets `home` (the corpus), `files` (a list of its
# session files, one a line), `sessions` (their number) and removes what it made on exit.
#   corpus_home [HOME]: HOME when given (made by the generator when it does not exist yet, and
#   kept), else a new corpus in a temporary folder.
corpus_home() {
  local made=""
  home=${1:-}
  if [ -z "$home" ]; then
    home=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-sessions-bench-XXXXXX")
    made=$home
  fi
  if [ ! -d "$home/.claude" ]; then
    mkdir -p "$home"
    python3 "$(dirname "${BASH_SOURCE[0]}")/external_sessions_search_corpus.py" "$home"
  fi
  files=$(mktemp "${TMPDIR:-/tmp}/zorvel-sessions-files-XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf $made $files" EXIT
  find "$home" -type f \( -name '*.jsonl' -o -name '*.json' \) > "$files"
  sessions=$(find "$home/.codex" "$home/.claude" -name '*.jsonl' | wc -l)
  sessions=$((sessions + $(find "$home/.kiro" -name '*.json' | wc -l)))
  local bytes lines
  bytes=$(du -sb "$home" | cut -f1)
  lines=$(xargs cat < "$files" | wc -l)
  echo "corpus: $sessions sessions, $(wc -l < "$files") files, $lines lines, $((bytes / 1048576)) MiB"
}
