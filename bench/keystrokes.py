#!/usr/bin/env python3
"""Time from a keystroke to its ranked results in the path-search helper, as a person typing in
the host's quick-open box feels it: one session over ROOT given COPIES times (the same tree
under each root, about COPIES times its paths), its walk completed first; then each prefix of
each word is sent as an "update", and the time to that query's "sessionCompleted" is taken.

Several helpers (e.g. two builds) are measured in alternating rounds; the medians per query are
printed side by side, with each helper's CPU time for the whole run.

Usage: bench/keystrokes.py [--rounds N] [--copies N] [--root DIR] [--typed TEXT] HELPER...
  TEXT: what is typed (default "src/main.rs"); every prefix of it that does not end in a space
  is one query.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time


def session(helper, roots):
    p = subprocess.Popen([helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    send(p, {"method": "start", "params": {"sessionId": "k", "roots": roots}})
    send(p, {"method": "update", "params": {"sessionId": "k", "query": ""}})
    wait_completed(p, "")
    return p


def send(p, request):
    p.stdin.write((json.dumps(request) + "\n").encode())
    p.stdin.flush()


def wait_completed(p, query):
    """Reads until the completion that ends the ranking of `query`. A completion carries the latest
    query, so one for `query` can come from a pass made for the query before, ahead of any update
    for `query`: the one waited for follows an update (the empty query has none)."""
    reported = query == ""
    for line in p.stdout:
        m = json.loads(line)
        if m["params"].get("query") != query:
            continue
        if m["method"] == "sessionUpdated":
            reported = True
        elif m["method"] == "sessionCompleted" and reported:
            return
    raise SystemExit("helper ended before completing " + repr(query))


def keystrokes(text):
    """Every prefix of the text typed that does not end in a space."""
    return [text[: i + 1] for i in range(len(text)) if text[i] != " "]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--copies", type=int, default=6)
    ap.add_argument("--root", default="/usr")
    ap.add_argument("--typed", default="src/main.rs")
    ap.add_argument("helpers", nargs="+")
    args = ap.parse_args()
    queries = keystrokes(args.typed)
    roots = [args.root] * args.copies
    times = {h: {q: [] for q in queries} for h in args.helpers}
    cpu = {h: 0.0 for h in args.helpers}
    for _ in range(args.rounds):
        for h in args.helpers:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            p = session(h, roots)
            for q in queries:
                t0 = time.perf_counter()
                send(p, {"method": "update", "params": {"sessionId": "k", "query": q}})
                wait_completed(p, q)
                times[h][q].append(time.perf_counter() - t0)
            p.stdin.close()
            p.wait()
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[h] += (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print("load average: %.2f %.2f %.2f, CPUs: %d" % (os.getloadavg() + (os.cpu_count(),)))
    names = [os.path.relpath(h) for h in args.helpers]
    print("%-24s" % "query" + "".join("%14s" % ("ms " + str(i)) for i in range(len(names))))
    for q in queries:
        print("%-24s" % repr(q) + "".join(
            "%14.1f" % (statistics.median(times[h][q]) * 1000) for h in args.helpers))
    for i, (h, n) in enumerate(zip(args.helpers, names)):
        total = sum(statistics.median(times[h][q]) for q in queries) * 1000
        print("%d: %s: median sum %.1f ms, CPU %.1f s over %d rounds" %
              (i, n, total, cpu[h], args.rounds))


if __name__ == "__main__":
    sys.exit(main())
