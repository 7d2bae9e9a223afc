#!/usr/bin/env bash
# Instructions per ranking query update under callgrind, for the queries of bench/ranking.sh
# (every prefix of a typed word among them), over the first 200,000 paths of its list.
#
# Usage: bench/ranking_instructions.sh RANKING_INSTRUCTIONS_BENCH [PATH_COUNT]
#   RANKING_INSTRUCTIONS_BENCH: a build of bench/ranking_instructions_bench.cpp
# Prints one line per query: the query, its instructions, its matches.
set -euo pipefail

bin=$(realpath "$1")
count=${2:-200000}
queries=(s share share/doc libcrypto pyc incstdio "python3 init" zqxjzqxj gtk include/linux
  include/linux/sched "python3 util" "python3 dist-packages __init__.py"
  sr src src/ src/m src/ma src/mai src/main src/main. src/main.r src/main.rs)

work=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-ranking-instructions-XXXXXX")
trap 'rm -rf "$work"' EXIT
find /usr 2>/dev/null > "$work/usr.txt" || true
awk -v want="$count" '{ base[NR] = $0 } END {
  n = 0
  for (c = 0; n < want; c++) for (i = 1; i <= NR && n < want; i++) { print "/copy" c base[i]; n++ }
}' "$work/usr.txt" > "$work/paths.txt"

valgrind --tool=callgrind --instr-atstart=no --collect-atstart=yes \
  --callgrind-out-file="$work/cg.out" "$bin" "$work/paths.txt" "$count" "${queries[@]}" \
  > "$work/matches.txt" 2> "$work/valgrind.txt"
# One dump per query, in query order (cg.out.1, cg.out.2, ...).
for i in "${!queries[@]}"; do
  instr=$(awk '/^totals:/ { print $2; exit }' "$work/cg.out.$((i + 1))")
  printf '%-36s %14s  %s\n' "${queries[$i]}" "$instr" "$(sed -n "$((i + 1))p" "$work/matches.txt" | cut -f2)"
done
