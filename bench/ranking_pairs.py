#!/usr/bin/env python3
"""The matcher's query updates side by side with fzf --filter, in alternating rounds.

Usage: ranking_pairs.py RANKING_BENCH PATHS_FILE [--pairs N] [--prefix 'taskset -c 0'] QUERY...

Each round runs fzf --filter once for every query and the matcher benchmark once (one process
that stores the paths and times each query update until its ranking is collected), fzf first in
odd rounds and the matcher first in even ones, so that a change of load on the shared machine
falls on both alike. fzf's wall and CPU time (user + system) come from its process; the
matcher's from the benchmark (the mean over its iterations of the wall time and of the whole
process's CPU time). Prints per query the medians and their ratios (matcher / fzf), after the
load average and the CPUs the commands may run on.
"""
import json
import os
import statistics
import subprocess
import sys
import time


def fzf_once(prefix, query, paths):
    start = time.perf_counter()
    with open(paths, "rb") as stdin, open(os.devnull, "wb") as null:
        proc = subprocess.Popen(prefix + ["fzf", "--filter", query], stdin=stdin, stdout=null)
        _, _, usage = os.wait4(proc.pid, 0)  # exits 1 when nothing matches: counts all the same
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def matcher_once(prefix, bench, paths, queries):
    out = subprocess.run(
        prefix + [bench, "--benchmark_filter=^BM_Query/", "--benchmark_min_time=0.3",
                  "--benchmark_format=json"],
        env=dict(os.environ, RANKING_PATHS=paths), capture_output=True, check=True, text=True)
    found = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("label") in queries:
            wall_ms = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
            found[b["label"]] = (wall_ms / 1000, b["process_cpu_ms"] / 1000)
    missing = [q for q in queries if q not in found]
    if missing:
        sys.exit("the benchmark has no query update for: " + ", ".join(missing))
    return found


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        sys.exit(__doc__)
    bench, paths = args[0], args[1]
    pairs, prefix, queries = 7, [], []
    i = 2
    while i < len(args):
        if args[i] == "--pairs":
            pairs = int(args[i + 1])
            i += 2
        elif args[i] == "--prefix":
            prefix = args[i + 1].split()
            i += 2
        else:
            queries.append(args[i])
            i += 1
    print("load average: %s   CPUs: %d of %d" %
          (" ".join("%.2f" % x for x in os.getloadavg()), len(os.sched_getaffinity(0)),
           os.cpu_count()))
    fzf = {q: [] for q in queries}
    ours = {q: [] for q in queries}
    for rnd in range(pairs):
        def run_fzf():
            for q in queries:
                fzf[q].append(fzf_once(prefix, q, paths))

        def run_ours():
            for q, sample in matcher_once(prefix, bench, paths, queries).items():
                ours[q].append(sample)

        for step in ((run_fzf, run_ours) if rnd % 2 == 0 else (run_ours, run_fzf)):
            step()
    print("%-36s %10s %10s %10s %10s %8s %8s" %
          ("query", "fzf wall", "fzf cpu", "ours wall", "ours cpu", "wall x", "cpu x"))
    for q in queries:
        fw = statistics.median(s[0] for s in fzf[q]) * 1000
        fc = statistics.median(s[1] for s in fzf[q]) * 1000
        ow = statistics.median(s[0] for s in ours[q]) * 1000
        oc = statistics.median(s[1] for s in ours[q]) * 1000
        print("%-36s %8.1fms %8.1fms %8.2fms %8.2fms %8.3f %8.3f" %
              ("'" + q + "'", fw, fc, ow, oc, ow / fw, oc / fc))
    print("(%d rounds, medians)" % pairs)


if __name__ == "__main__":
    main()
