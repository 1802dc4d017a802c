#!/usr/bin/env python3
"""Fails when an include in src/ runs against the layers or two folders include each other.

Layers, lowest first: base, platform, app, library (with library/sync), the subsystems, wiring, ui.
A subsystem may include another subsystem beside it, but no chain of includes may lead back.
"""
import collections
import os
import re
import sys

LEVELS = {"base": 0, "platform": 1, "app": 2, "library": 3, "wiring": 5, "ui": 6}
SUBSYSTEM = 4
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def folder(path):
    parts = path.split("/")
    if parts[0] in ("sync", "pocket") and len(parts) > 2:
        return "/".join(parts[:2])
    if parts[0] == "platform" and len(parts) > 2 and parts[1] == "qt":
        return "platform/qt"
    return parts[0]


def level(name):
    return LEVELS.get(name.split("/")[0], SUBSYSTEM)


def main(src):
    problems = []
    edges = collections.defaultdict(set)
    for root, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.relpath(os.path.join(root, name), src)
            here = folder(path)
            with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or not os.path.exists(os.path.join(src, m.group(1))):
                        continue
                    there = folder(m.group(1))
                    if there == here:
                        continue
                    edges[here].add(there)
                    qt_from_core = there == "platform/qt" and here not in ("ui", "platform/qt")
                    if level(there) > level(here) or qt_from_core:
                        problems.append(f"{path}:{number}: {here} includes {m.group(1)} from above it")
    state = {}

    def visit(node, stack):
        state[node] = "open"
        for nxt in sorted(edges[node]):
            if state.get(nxt) == "open":
                problems.append("include cycle: " + " -> ".join(stack[stack.index(nxt):] + [nxt]))
            elif nxt not in state:
                visit(nxt, stack + [nxt])
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")))
