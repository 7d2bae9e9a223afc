#!/usr/bin/env bash
# Ranking of 1,000,000 real-looking paths, side by side with fzf --filter on the same list.
#
# The list is /usr's paths repeated under prefixes (/copy0/usr/..., /copy1/usr/...) up to
# 1,000,000 lines. fzf reads the list, ranks it and prints the matches; the matcher benchmark
# holds the list in its item store (as a session does once its walk has stored the paths) and
# times one query update until its ranking is collected (fzf exits 1 when nothing matches:
# that run counts all the same). The two run in alternating rounds (ranking_pairs.py: medians
# of 7, wall and CPU time), on all CPUs and on one.
#
# Usage: bench/ranking.sh RANKING_BENCH
#   RANKING_BENCH: a release build of bench/ranking_bench (cmake -DZORVEL_BUILD_BENCH=ON)
# The queries are those of ranking_bench.cpp.
set -euo pipefail

bin=$(realpath "$1")
queries=(s share share/doc libcrypto pyc incstdio "python3 init" zqxjzqxj gtk include/linux
  include/linux/sched "python3 util" "python3 dist-packages __init__.py"
  sr src src/ src/m src/ma src/mai src/main src/main. src/main.r src/main.rs)

work=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-ranking-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
list="$work/paths.txt"
find /usr 2>/dev/null > "$work/usr.txt" || true
awk -v want=1000000 '{ base[NR] = $0 } END {
  n = 0
  for (c = 0; n < want; c++) for (i = 1; i <= NR && n < want; i++) { print "/copy" c base[i]; n++ }
}' "$work/usr.txt" > "$list"
echo "paths: $(wc -l < "$list"), bytes: $(wc -c < "$list")"

here=$(dirname "$(realpath "$0")")
echo "== side by side: fzf --filter (read, rank, print) and the matcher (rank a query update)"
"$here/ranking_pairs.py" "$bin" "$list" "${queries[@]}"
echo "== the same on one CPU"
"$here/ranking_pairs.py" "$bin" "$list" --prefix "taskset -c 0" "${queries[@]}"
echo "== matcher benchmarks, typing ahead"
RANKING_PATHS="$list" "$bin" --benchmark_min_time=1 --benchmark_filter='BM_TypedAhead'
