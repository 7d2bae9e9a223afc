#!/usr/bin/env bash
# One search as the host application makes it: "start" and the query's "update" sent at once,
# then the helper's output read until the final "sessionCompleted" for that query.
# Usage: bench/path_search_helper_run.sh HELPER ROOT QUERY
set -euo pipefail
helper=$1 root=$2 query=$3

coproc HELPER { exec "$helper"; }
printf '{"method":"start","params":{"sessionId":"b","roots":["%s"]}}\n' "$root" >&"${HELPER[1]}"
printf '{"method":"update","params":{"sessionId":"b","query":"%s"}}\n' "$query" >&"${HELPER[1]}"
done_line="{\"method\":\"sessionCompleted\",\"params\":{\"sessionId\":\"b\",\"query\":\"$query\"}}"
while IFS= read -r line <&"${HELPER[0]}"; do
  [ "$line" = "$done_line" ] && break
done
exec {HELPER[1]}>&-
wait
