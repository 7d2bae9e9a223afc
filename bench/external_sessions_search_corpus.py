#!/usr/bin/env python3
"""Writes a corpus of session transcripts under a HOME folder for the scan and search benchmarks.

Usage: external_sessions_search_corpus.py HOME [SCALE]

At SCALE 1 (the default) the corpus has the shape of a heavy user's home folder: 1,000 sessions in
1,100 files (600 Claude Code projects, 300 Codex rollouts, 100 Kiro CLI sessions with their
metadata files), about 707,000 lines and 1 GiB, of which about 280 MiB lie within the first 400
lines of the files. Lines average about 1.5 KB: short user prompts, assistant answers of a few
hundred bytes and tool results of several KiB. Most sessions hold a few hundred lines; one in
about 23 holds 10,000 to 14,000. A smaller SCALE (0.05, say) keeps the shape with fewer sessions.
The text is plain ASCII prose with some non-ASCII words, as transcripts usually are.

The generator is seeded, so runs compare. It builds pools of pre-encoded texts and picks from them,
which keeps a 1 GiB corpus to well under a minute.
"""
import json
import os
import random
import sys

WORDS = ("the of and to in is that for it as with was on be by this are or from at an "
         "function return value error file path build test module import class struct "
         "request response session parser index buffer thread result string number "
         "Überblick naïve café Straße façade").split()

SESSIONS = {"claude": 600, "codex": 300, "kiro": 100}
LONG_EVERY = 23  # one session in LONG_EVERY has 10,000 to 14,000 lines
POOL = 4000      # pre-encoded texts of each kind


def prose(rng, n_words):
    return " ".join(rng.choice(WORDS) for _ in range(n_words))


def tool_output(rng):
    lines = []
    for _ in range(rng.randint(40, 80)):
        lines.append("src/%s/%s.cpp:%d: %s" % (rng.choice(WORDS), rng.choice(WORDS),
                                                rng.randint(1, 999), prose(rng, 8)))
    return "\n".join(lines)


def encoded(text):
    return json.dumps(text, ensure_ascii=False)


class Pools:
    def __init__(self, rng):
        self.user = [encoded(prose(rng, rng.randint(15, 40))) for _ in range(POOL)]
        self.assistant = [encoded(prose(rng, rng.randint(50, 110))) for _ in range(POOL)]
        self.tool = [encoded(tool_output(rng)) for _ in range(POOL)]


def message_kind(rng):
    r = rng.random()
    return "user" if r < 0.15 else "tool" if r < 0.40 else "assistant"


def line_count(rng, index):
    if index % LONG_EVERY == 7:
        return rng.randint(10000, 14000)
    return rng.randint(20, 350)


def codex(rng, pools, index, stamp):
    yield ('{"timestamp":"%s","type":"session_meta","payload":{"id":"rollout-%05d",'
           '"cwd":"/Users/dev/work/proj%d","originator":"codex_cli_rs"}}' % (stamp, index, index))
    for _ in range(line_count(rng, index) - 1):
        kind = message_kind(rng)
        if kind == "tool":
            payload = ('{"type":"function_call_output","call_id":"c","output":%s}' %
                       rng.choice(pools.tool))
        else:
            payload = ('{"type":"message","role":"%s","content":[{"type":"%s","text":%s}]}' %
                       (kind, "input_text" if kind == "user" else "output_text",
                        rng.choice(pools.user if kind == "user" else pools.assistant)))
        yield '{"timestamp":"%s","type":"response_item","payload":%s}' % (stamp, payload)


def claude(rng, pools, index, stamp):
    for i in range(line_count(rng, index)):
        kind = message_kind(rng)
        head = ('{"type":"%s","sessionId":"claude-%05d","cwd":"/Users/dev/work/app%d",'
                '"timestamp":"%s","uuid":"u-%d","parentUuid":%s' %
                ("assistant" if kind == "assistant" else "user", index, index, stamp, i,
                 '"u-%d"' % (i - 1) if i else "null"))
        if kind == "tool":
            message = ('{"role":"user","content":[{"type":"tool_result","tool_use_id":"t",'
                       '"content":%s}]}' % rng.choice(pools.tool))
        else:
            message = ('{"role":"%s","content":[{"type":"text","text":%s}]}' %
                       (kind, rng.choice(pools.user if kind == "user" else pools.assistant)))
        yield '%s,"message":%s}' % (head, message)


def kiro(rng, pools, index):
    for _ in range(line_count(rng, index)):
        kind = message_kind(rng)
        if kind == "tool":
            yield '{"kind":"ToolResults","data":{"content":%s}}' % rng.choice(pools.tool)
        elif kind == "user":
            yield '{"kind":"Prompt","data":{"content":%s}}' % rng.choice(pools.user)
        else:
            yield '{"kind":"AssistantMessage","data":{"content":%s}}' % rng.choice(pools.assistant)


def write_jsonl(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))
        out.write("\n")


def main():
    home = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    rng = random.Random(42)
    pools = Pools(rng)
    counts = {name: max(1, round(n * scale)) for name, n in SESSIONS.items()}
    for i in range(max(counts.values())):
        stamp = "2026-0%d-%02dT10:%02d:00.000Z" % (1 + i % 9, 1 + i % 28, i % 60)
        if i < counts["claude"]:
            write_jsonl(os.path.join(home, ".claude/projects/-Users-dev-app%d/%05d.jsonl" %
                                     (i % 20, i)), claude(rng, pools, i, stamp))
        if i < counts["codex"]:
            write_jsonl(os.path.join(home, ".codex/sessions/2026/%02d/%02d/rollout-%05d.jsonl" %
                                     (1 + i % 12, 1 + i % 28, i)), codex(rng, pools, i, stamp))
        if i < counts["kiro"]:
            base = os.path.join(home, ".kiro/sessions/cli/kiro-%05d" % i)
            write_jsonl(base + ".jsonl", kiro(rng, pools, i))
            with open(base + ".json", "w", encoding="utf-8") as out:
                json.dump({"session_id": "kiro-%05d" % i, "title": "Kiro session %d" % i,
                           "cwd": "/Users/dev/work/k%d" % i, "created_at": stamp,
                           "updated_at": stamp}, out)


if __name__ == "__main__":
    main()
