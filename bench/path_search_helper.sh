#!/usr/bin/env bash
# Time from "start" (with the query already sent) to the final "sessionCompleted" over a large
# tree, side by side with the pipeline `fdfind -H -L ROOT | fzf --filter QUERY`.
#
# Usage: bench/path_search_helper.sh HELPER [ROOT [QUERY...]]
#   HELPER: a release build of zorvelqovas-path-search-helper
#   ROOT: the tree to search (default /usr); QUERY: the queries (default: a few typical ones)
set -euo pipefail

helper=$(realpath "$1")
root=${2:-/usr}
shift $(($# < 2 ? $# : 2))
queries=("$@")
[ ${#queries[@]} -eq 0 ] && queries=(main.c stdio libpng16 zzzqx)
here=$(cd "$(dirname "$0")" && pwd)

echo "entries under $root: $(fdfind -H -L . "$root" | wc -l)"
for q in "${queries[@]}"; do
  hyperfine --warmup 2 --runs 10 \
    -n "helper '$q'" "bash '$here/path_search_helper_run.sh' '$helper' '$root' '$q'" \
    -n "fdfind | fzf '$q'" "fdfind -H -L . '$root' | fzf --filter '$q' > /dev/null"
done
