#!/usr/bin/env bash
# Walk time side by side with fd over the same trees: /usr (no repository, so no git rules) and
# a generated repository (bench/repo_tree.py: nested .gitignore files, large ignored
# node_modules/ and target/ folders). Medians of alternating rounds, wall and CPU time
# (bench/pairs.py), each as a ratio of `fdfind -H -L . TREE`.
#
# Usage: [HELPER=path] [RUNS=n] bench/walk.sh WALK_BENCH [TREE...]
#   WALK_BENCH: a release build of bench/walk_bench (cmake -DZORVEL_BUILD_BENCH=ON): the walk
#     alone, with a store that only counts
#   HELPER: a release build of zorvelqovas-path-search-helper; when given, a whole session (start
#     request to the first "sessionCompleted") is timed as well, driven by session_bench from the
#     folder of WALK_BENCH as the host drives the helper
#   TREE: walk these instead of /usr and the generated repository
set -euo pipefail

bin=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-walk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
  python3 "$here/repo_tree.py" "$work/repo"
  trees=(/usr "$work/repo")
fi

for tree in "${trees[@]}"; do
  session=()
  if [ -n "${HELPER:-}" ]; then
    session=("helper session" "$(dirname "$bin")/session_bench $(realpath "$HELPER") $tree")
  fi
  ours=$("$bin" --walk "$tree")
  theirs=$(fdfind -H -L . "$tree" | wc -l)
  echo "== $tree: walk stores $ours entries (root included), fd lists $theirs"
  python3 "$here/pairs.py" --runs "${RUNS:-7}" \
    "fdfind -H -L" "fdfind -H -L . $tree" \
    "walk" "$bin --walk $tree" "${session[@]}"
done
