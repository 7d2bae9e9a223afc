#!/usr/bin/env bash
# Walk time side by side with fd over the same trees: /usr (no repository, so no git rules) and
# a git checkout with build output and nested .gitignore files (a copy of this repository with
# build trees inside it).
#
# Usage: [HELPER=path] [BUILD_TREES="dir..."] bench/walk.sh WALK_BENCH [TREE...]
#   WALK_BENCH: a release build of bench/walk_bench (cmake -DZORVEL_BUILD_BENCH=ON)
#   HELPER: a release build of zorvelqovas-path-search-helper; when given, a whole session (start
#     request to "sessionCompleted") is timed as well
#   TREE: walk these instead of /usr and the generated checkout
set -euo pipefail

bin=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
repo_root=$(cd "$here/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-walk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
  # The checkout: this repository's files, with build trees copied into it (BUILD_TREES, by
  # default the build folder of WALK_BENCH) and .gitignore files at several levels that leave
  # part of the build output out, so the walk both matches rules and walks what they keep.
  checkout="$work/checkout"
  mkdir -p "$checkout"
  (cd "$repo_root" && git ls-files -z | xargs -0 cp --parents -t "$checkout")
  git -C "$checkout" init -q .
  default_build=$(dirname "$bin")
  [ -f "$default_build/../CMakeCache.txt" ] && default_build=$(dirname "$default_build")
  i=0
  for b in ${BUILD_TREES:-$default_build}; do
    i=$((i + 1))
    cp -r "$b" "$checkout/out-$i"
    printf '*.o\n*.d\n.ninja_*\n!keep.o\n' > "$checkout/out-$i/.gitignore"
    find "$checkout/out-$i" -mindepth 1 -maxdepth 2 -type d -name 'CMakeFiles' \
      -execdir sh -c 'printf "*.make\n*.cmake\n/Progress/\n" > CMakeFiles/.gitignore' \;
  done
  # Vendored sources with their own rules, and generated output next to them.
  mkdir -p "$checkout/vendor"
  cp -r /usr/include "$checkout/vendor/include"
  cp -r /usr/lib/python3 "$checkout/vendor/python3"
  cp -r /usr/share/cmake* "$checkout/vendor/"
  printf '__pycache__/\n*.pyc\n' > "$checkout/vendor/python3/.gitignore"
  printf '*.cmake\n!Find*.cmake\nHelp/\n' > "$checkout/vendor/.gitignore"
  printf '/out-*/Testing/\n*.tmp\n' >> "$checkout/.gitignore"
  trees=(/usr "$checkout")
fi

# One session of the helper: start it, wait for "sessionCompleted", close its input.
cat > "$work/session.sh" <<'SESSION'
coproc H { "$1"; }
printf '{"method":"start","params":{"sessionId":"bench","roots":["%s"]}}\n' "$2" >&"${H[1]}"
while IFS= read -r line <&"${H[0]}"; do
  case $line in *sessionCompleted*) break ;; esac
done
exec {H[1]}>&-
wait
SESSION

for tree in "${trees[@]}"; do
  session=()
  if [ -n "${HELPER:-}" ]; then
    session=(--command-name "helper session" "bash $work/session.sh $(realpath "$HELPER") $tree")
  fi
  ours=$("$bin" --walk "$tree")
  theirs=$(fdfind -H -L . "$tree" | wc -l)
  echo "== $tree: walk stores $ours entries (root included), fd lists $theirs"
  hyperfine --warmup 2 --runs 10 -N \
    --command-name "fdfind -H -L" "fdfind -H -L . $tree" \
    --command-name "walk" "$bin --walk $tree" "${session[@]}"
done
