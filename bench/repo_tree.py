#!/usr/bin/env python3
"""Writes a source repository of the size of a large project for the walk benchmarks.

Usage: repo_tree.py FOLDER

A git repository (made with `git init`) holding Rust crates and JavaScript packages with nested
source folders, docs and scripts: about 67,000 entries that `fdfind -H -L` lists. Beside them
the build output that every such project has and that its rules leave out: a large
node_modules/ at the top and in each package, target/ with a compiler's output, coverage/ and
generated/ folders, *.log and *.bak files. The .gitignore files sit at three levels (the top,
each crate or package, some source folders) and include negated rules. The generator is seeded,
so runs compare.
"""
import os
import random
import subprocess
import sys

WORDS = ("alpha beta gamma delta util utils core config parser lexer token buffer stream "
         "session server client request response handler router model view store state "
         "index main lib mod types error result common helpers format render layout theme "
         "button dialog input list table tree node graph cache queue worker pool thread "
         "socket file path walk match score query filter sort search image icon style").split()
SOURCE_EXT = {"crate": (".rs", ".rs", ".rs", ".toml", ".md"),
              "package": (".ts", ".tsx", ".js", ".json", ".css", ".md")}


def touch(path, text=""):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def name(rng):
    return "_".join(rng.sample(WORDS, rng.randint(1, 3)))


def source_folder(rng, folder, kind, depth, budget):
    """Fills `folder` with files and subfolders; returns the entries made (folders included)."""
    os.makedirs(folder, exist_ok=True)
    made = 0
    for _ in range(rng.randint(6, 24)):
        if made >= budget:
            break
        touch(os.path.join(folder, name(rng) + rng.choice(SOURCE_EXT[kind])))
        made += 1
    if rng.random() < 0.15:
        touch(os.path.join(folder, ".gitignore"), "*.snap\n!golden.snap\n")
        touch(os.path.join(folder, "golden.snap"))
        touch(os.path.join(folder, "stale.snap"))
        made += 2
    if rng.random() < 0.3:
        touch(os.path.join(folder, name(rng) + ".log"))
    if rng.random() < 0.3:
        touch(os.path.join(folder, name(rng) + ".bak"))
    if depth < 4:
        for _ in range(rng.randint(1, 5)):
            if made >= budget:
                break
            sub = os.path.join(folder, name(rng))
            if os.path.exists(sub):
                continue
            made += 1 + source_folder(rng, sub, kind, depth + 1, budget - made)
    return made


def build_output(rng, folder, packages, files_per_package):
    """Output that the rules leave out: many small folders of generated files."""
    for p in range(packages):
        pkg = os.path.join(folder, "%s-%d" % (rng.choice(WORDS), p))
        os.makedirs(os.path.join(pkg, "dist"), exist_ok=True)
        for f in range(files_per_package):
            touch(os.path.join(pkg, "dist" if f % 2 else "", "%s%d.js" % (rng.choice(WORDS), f)))


def main():
    top = sys.argv[1]
    rng = random.Random(20240611)
    os.makedirs(top, exist_ok=True)
    subprocess.run(["git", "init", "-q", top], check=True)
    touch(os.path.join(top, ".gitignore"),
          "node_modules/\ntarget/\n*.log\n/dist/\n.cache/\n*.bak\n!keep.bak\n")
    touch(os.path.join(top, "README.md"), "# project\n")
    touch(os.path.join(top, "keep.bak"))
    build_output(rng, os.path.join(top, "node_modules"), 900, 40)
    build_output(rng, os.path.join(top, "target", "debug", "deps"), 300, 60)
    build_output(rng, os.path.join(top, ".cache"), 50, 20)
    for c in range(32):
        crate = os.path.join(top, "crates", "crate_%02d" % c)
        os.makedirs(crate)
        touch(os.path.join(crate, "Cargo.toml"))
        touch(os.path.join(crate, ".gitignore"), "generated/\n*.orig\n")
        build_output(rng, os.path.join(crate, "generated"), 5, 20)
        source_folder(rng, os.path.join(crate, "src"), "crate", 0, 1060)
        source_folder(rng, os.path.join(crate, "tests"), "crate", 2, 80)
    for p in range(32):
        package = os.path.join(top, "packages", "pkg_%02d" % p)
        os.makedirs(package)
        touch(os.path.join(package, "package.json"), "{}\n")
        touch(os.path.join(package, ".gitignore"), "coverage/\n*.tmp\n")
        build_output(rng, os.path.join(package, "node_modules"), 40, 15)
        build_output(rng, os.path.join(package, "coverage"), 4, 10)
        source_folder(rng, os.path.join(package, "src"), "package", 0, 1060)
    source_folder(rng, os.path.join(top, "docs"), "package", 1, 1700)
    source_folder(rng, os.path.join(top, "scripts"), "package", 2, 300)


if __name__ == "__main__":
    main()
