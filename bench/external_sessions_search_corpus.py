#!/usr/bin/env python3
"""Writes a corpus of session transcripts under a HOME folder for the search benchmark.

Usage: external_sessions_search_corpus.py HOME [SESSIONS_PER_PROVIDER]

Codex rollouts, Claude Code projects and Kiro CLI sessions with realistic line sizes: short user
prompts, assistant answers of a few hundred bytes, and tool results of several KiB; most
sessions hold a few hundred lines, a few hold 12,000. The text is plain ASCII prose with some
non-ASCII words, as transcripts usually are. The generator is seeded, so runs compare.
"""
import json
import os
import random
import sys

WORDS = ("the of and to in is that for it as with was on be by this are or from at an "
         "function return value error file path build test module import class struct "
         "request response session parser index buffer thread result string number "
         "Überblick naïve café Straße façade").split()


def prose(rng, n_words):
    return " ".join(rng.choice(WORDS) for _ in range(n_words))


def tool_output(rng):
    lines = []
    for _ in range(rng.randint(40, 90)):
        lines.append("src/%s/%s.cpp:%d: %s" % (rng.choice(WORDS), rng.choice(WORDS),
                                                rng.randint(1, 999), prose(rng, 8)))
    return "\n".join(lines)


def message_kind(rng):
    r = rng.random()
    return "user" if r < 0.15 else "tool" if r < 0.40 else "assistant"


def line_count(rng, index):
    return 12000 if index % 100 == 7 else rng.randint(100, 600)


def codex(rng, index, stamp):
    lines = [{"timestamp": stamp, "type": "session_meta",
              "payload": {"id": "rollout-%05d" % index, "cwd": "/Users/dev/work/proj%d" % index,
                          "originator": "codex_cli_rs"}}]
    for _ in range(line_count(rng, index) - 1):
        kind = message_kind(rng)
        if kind == "tool":
            payload = {"type": "function_call_output", "call_id": "c", "output": tool_output(rng)}
        else:
            payload = {"type": "message", "role": kind,
                       "content": [{"type": "input_text" if kind == "user" else "output_text",
                                    "text": prose(rng, 25 if kind == "user" else 90)}]}
        lines.append({"timestamp": stamp, "type": "response_item", "payload": payload})
    return lines


def claude(rng, index, stamp):
    lines = []
    for i in range(line_count(rng, index)):
        kind = message_kind(rng)
        line = {"type": "user" if kind != "assistant" else "assistant",
                "sessionId": "claude-%05d" % index, "cwd": "/Users/dev/work/app%d" % index,
                "timestamp": stamp, "uuid": "u-%d" % i,
                "parentUuid": "u-%d" % (i - 1) if i else None}
        if kind == "tool":
            line["message"] = {"role": "user", "content": [
                {"type": "tool_result", "tool_use_id": "t", "content": tool_output(rng)}]}
        else:
            line["message"] = {"role": kind, "content": [
                {"type": "text", "text": prose(rng, 25 if kind == "user" else 90)}]}
        lines.append(line)
    return lines


def kiro(rng, index):
    lines = []
    for _ in range(line_count(rng, index)):
        kind = message_kind(rng)
        if kind == "tool":
            lines.append({"kind": "ToolResults", "data": {"content": tool_output(rng)}})
        elif kind == "user":
            lines.append({"kind": "Prompt", "data": {"content": prose(rng, 25)}})
        else:
            lines.append({"kind": "AssistantMessage", "data": {"content": prose(rng, 90)}})
    return lines


def write_jsonl(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        for line in lines:
            out.write(json.dumps(line, ensure_ascii=False, separators=(",", ":")))
            out.write("\n")


def main():
    home = sys.argv[1]
    per_provider = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(42)
    for i in range(per_provider):
        stamp = "2026-0%d-%02dT10:00:00.000Z" % (1 + i % 9, 1 + i % 28)
        write_jsonl(os.path.join(home, ".codex/sessions/2026/%02d/rollout-%05d.jsonl" % (i % 12, i)),
                    codex(rng, i, stamp))
        write_jsonl(os.path.join(home, ".claude/projects/-Users-dev-app%d/%05d.jsonl" % (i % 20, i)),
                    claude(rng, i, stamp))
        base = os.path.join(home, ".kiro/sessions/cli/kiro-%05d" % i)
        write_jsonl(base + ".jsonl", kiro(rng, i))
        with open(base + ".json", "w", encoding="utf-8") as out:
            json.dump({"session_id": "kiro-%05d" % i, "title": "Kiro session %d" % i,
                       "cwd": "/Users/dev/work/k%d" % i, "created_at": stamp, "updated_at": stamp},
                      out)


if __name__ == "__main__":
    main()
