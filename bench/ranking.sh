#!/usr/bin/env bash
# Ranking of 1,000,000 real-looking paths, side by side with fzf --filter on the same list.
#
# The list is /usr's paths repeated under prefixes (/copy0/usr/..., /copy1/usr/...) up to
# 1,000,000 lines. fzf reads the list, ranks it and prints the matches; the matcher benchmark
# holds the list in its item store (as a session does once its walk has stored the paths) and
# times one query update until its ranking is collected (fzf exits 1 when nothing matches:
# that run counts all the same).
#
# Usage: bench/ranking.sh RANKING_BENCH
#   RANKING_BENCH: a release build of bench/ranking_bench (cmake -DZORVEL_BUILD_BENCH=ON)
# The queries are those of ranking_bench.cpp.
set -euo pipefail

bin=$(realpath "$1")
queries=(s share share/doc libcrypto pyc incstdio "python3 init" zqxjzqxj sr src src/main.rs gtk
  include/linux include/linux/sched "python3 util" "python3 dist-packages __init__.py")

work=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-ranking-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
list="$work/paths.txt"
find /usr 2>/dev/null > "$work/usr.txt" || true
awk -v want=1000000 '{ base[NR] = $0 } END {
  n = 0
  for (c = 0; n < want; c++) for (i = 1; i <= NR && n < want; i++) { print "/copy" c base[i]; n++ }
}' "$work/usr.txt" > "$list"
echo "paths: $(wc -l < "$list"), bytes: $(wc -c < "$list")"

echo "== fzf --filter (read, rank and print the matches)"
cmds=()
for q in "${queries[@]}"; do cmds+=("fzf --filter '$q' < '$list' > /dev/null"); done
hyperfine --ignore-failure --warmup 1 --runs 3 --style basic "${cmds[@]}"

echo "== matcher (rank a query update over the stored paths)"
RANKING_PATHS="$list" "$bin" --benchmark_min_time=1 --benchmark_filter='BM_'
