#!/usr/bin/env bash
# Time from "start" (with the query already sent) to the final "sessionCompleted" over a large
# tree, side by side with the pipeline `fdfind -H -L . ROOT | fzf --filter QUERY`: medians of
# alternating rounds, wall and CPU time (bench/pairs.py). The helper is driven as the host drives
# it, by bench/session_bench.
#
# Usage: [RUNS=n] bench/path_search_helper.sh HELPER [ROOT [QUERY...]]
#   HELPER: a release build of zorvelqovas-path-search-helper; session_bench is taken from the
#     same build (../bench/session_bench beside the helper's folder)
#   ROOT: the tree to search; QUERY: the queries. Without them: /usr and a generated repository
#   (bench/repo_tree.py), each with a broad query (most paths match) and a selective one (a few
#   dozen paths or none match, so the walk dominates).
set -euo pipefail

helper=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
driver=$(realpath "$(dirname "$helper")/../bench/session_bench")
[ -x "$driver" ] || { echo "no session_bench beside the helper's build: $driver" >&2; exit 1; }

# Searches one tree with each query given.
search() {
  local root=$1
  shift
  echo "== $root: fd lists $(fdfind -H -L . "$root" | wc -l) entries"
  for q in "$@"; do
    echo "-- query '$q'"
    python3 "$here/pairs.py" --runs "${RUNS:-7}" \
      "fdfind | fzf --filter" "fdfind -H -L . '$root' | fzf --filter '$q' > /dev/null" \
      "helper" "'$driver' '$helper' '$root' '$q'"
  done
}

if [ $# -ge 2 ]; then
  root=$2
  shift 2
  [ $# -gt 0 ] || set -- src 'util.h$'
  search "$root" "$@"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-search-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/repo_tree.py" "$work/repo"
search /usr src 'util.h$'
search "$work/repo" src 'utils.rs$'
