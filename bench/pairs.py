#!/usr/bin/env python3
"""Times commands side by side in alternating rounds; prints medians of wall and CPU time.

Usage: pairs.py [--runs N] [--warmup N] NAME CMD NAME CMD...

Each round runs every command once, in the order given (A B A B ... over the rounds), so a
change of load on a shared machine falls on all of them alike. CPU time is user + system time
of the command and everything it waited for. The first command is the reference: each other
line shows its median wall and CPU time as a ratio of the reference's medians. The load average
and the CPUs the commands may run on are printed first.
"""
import os
import statistics
import subprocess
import sys
import time


def timed(command):
    start = time.perf_counter()
    proc = subprocess.Popen(["bash", "-c", command], stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime


def main():
    args = sys.argv[1:]
    runs, warmup = 7, 1
    while args and args[0].startswith("--"):
        if args[0] == "--runs":
            runs = int(args[1])
        elif args[0] == "--warmup":
            warmup = int(args[1])
        else:
            sys.exit("unknown option " + args[0])
        args = args[2:]
    if len(args) < 4 or len(args) % 2:
        sys.exit(__doc__)
    commands = list(zip(args[0::2], args[1::2]))
    print("load average %.2f %.2f %.2f, %d CPUs usable" %
          (*os.getloadavg(), len(os.sched_getaffinity(0))))
    for _ in range(warmup):
        for _, cmd in commands:
            timed(cmd)
    walls = {name: [] for name, _ in commands}
    cpus = {name: [] for name, _ in commands}
    for _ in range(runs):
        for name, cmd in commands:
            wall, cpu = timed(cmd)
            walls[name].append(wall)
            cpus[name].append(cpu)
    ref = commands[0][0]
    ref_wall = statistics.median(walls[ref])
    ref_cpu = statistics.median(cpus[ref])
    for name, _ in commands:
        w = statistics.median(walls[name])
        c = statistics.median(cpus[name])
        print("%-40s wall %8.1f ms (%.2fx)   cpu %8.1f ms (%.2fx)   wall range %.1f-%.1f ms" %
              (name, w * 1000, w / ref_wall, c * 1000, c / ref_cpu, min(walls[name]) * 1000,
               max(walls[name]) * 1000))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
