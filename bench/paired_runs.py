#!/usr/bin/env python3
"""Runs a peer command and a measured command in alternating pairs and prints medians.

Usage: paired_runs.py [--pairs N] [--warmup W] [--env NAME=VALUE ...] [--prefix 'taskset -c 0']
                      --peer 'LABEL' ARGV... --measured 'LABEL' ARGV... [--files-from LIST]

Each command is run directly (no shell), its standard output to /dev/null. In every pair the two
commands run back to back, the peer first in odd pairs and the measured one first in even pairs,
so a change of load on the shared machine touches both sides alike. For each command the medians
of wall time, CPU time (user + system, children included) and peak resident size are printed,
then the ratio of the medians (measured / peer). The argument @FILES in an ARGV is replaced by
the lines of the --files-from list.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def parse(argv):
    opts = {"pairs": 7, "warmup": 1, "env": {}, "prefix": [], "files": []}
    commands = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--pairs":
            opts["pairs"] = int(argv[i + 1])
            i += 2
        elif a == "--warmup":
            opts["warmup"] = int(argv[i + 1])
            i += 2
        elif a == "--env":
            name, value = argv[i + 1].split("=", 1)
            opts["env"][name] = value
            i += 2
        elif a == "--prefix":
            opts["prefix"] = argv[i + 1].split()
            i += 2
        elif a == "--files-from":
            with open(argv[i + 1], encoding="utf-8") as f:
                opts["files"] = [line.rstrip("\n") for line in f if line.strip()]
            i += 2
        elif a in ("--peer", "--measured"):
            label = argv[i + 1]
            j = i + 2
            while j < len(argv) and argv[j] not in ("--peer", "--measured", "--files-from"):
                j += 1
            commands.append((a[2:], label, argv[i + 2:j]))
            i = j
        else:
            sys.exit("unknown argument: " + a)
    return opts, commands


def run_once(argv, env, rss_file):
    # The peak resident size comes from /usr/bin/time: a child forked from this Python process
    # would report Python's own size from before its exec.
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv,
                                stdout=null, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("command failed (%d): %s" % (status, " ".join(argv[:4])))
    with open(rss_file, encoding="utf-8") as f:
        rss_kib = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, rss_kib / 1024.0


def main():
    opts, commands = parse(sys.argv[1:])
    if len(commands) != 2:
        sys.exit("need one --peer and one --measured command")
    env = dict(os.environ, **opts["env"])
    argvs = []
    for _, _, argv in commands:
        expanded = []
        for a in argv:
            expanded.extend(opts["files"] if a == "@FILES" else [a])
        argvs.append(opts["prefix"] + expanded)
    rss_file = tempfile.mktemp(prefix="paired-runs-rss-")
    for _ in range(opts["warmup"]):
        for argv in argvs:
            run_once(argv, env, rss_file)
    samples = [[], []]
    for pair in range(opts["pairs"]):
        order = (0, 1) if pair % 2 == 0 else (1, 0)
        for k in order:
            samples[k].append(run_once(argvs[k], env, rss_file))
    os.unlink(rss_file)
    medians = []
    for (kind, label, _), runs in zip(commands, samples):
        wall = statistics.median(r[0] for r in runs)
        cpu = statistics.median(r[1] for r in runs)
        rss = statistics.median(r[2] for r in runs)
        medians.append((wall, cpu))
        print("%-8s %-34s wall %8.1f ms   cpu %8.1f ms   peak rss %7.1f MiB" %
              (kind, label, wall * 1000, cpu * 1000, rss))
    print("ratio    wall %.2fx   cpu %.2fx   (%d pairs, medians)" %
          (medians[1][0] / medians[0][0], medians[1][1] / medians[0][1], opts["pairs"]))


if __name__ == "__main__":
    main()
