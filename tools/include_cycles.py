#!/usr/bin/env python3
"""Finds include cycles between the modules of source folders.

A module is a file pair (foo.h and foo.cpp), with its private header
foo_impl.h and the further files that include it (foo_video.cpp): module A
depends on module B when any of A's files includes one of B's. A cycle among modules is a
cycle in the design even where no header includes itself, so that is what
is reported. Only includes between files of the same folder are followed.

usage: tools/include_cycles.py [FOLDER...]   (default: the program folders)
Prints each cycle with the includes that close it; exit status 1 when any
folder has one.
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROGRAMS = ["teleterm", "picsend", "picview", "picdump", "dualterm"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def stem(folder, path):
    name = path.relative_to(folder).with_suffix("").as_posix()
    return name[: -len("_impl")] if name.endswith("_impl") else name


def module_graph(folder):
    """Edges module -> {module: [(including file, included file)]}."""
    folder = folder.resolve()
    files = sorted(p.resolve() for p in folder.rglob("*") if p.suffix in (".h", ".cpp"))
    includes = {}
    for path in files:
        targets = []
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            for base in (ROOT, path.parent):
                target = (base / name).resolve()
                if target in files:
                    targets.append(target)
                    break
        includes[path] = targets
    module = {p: stem(folder, p) for p in files}
    for path, targets in includes.items():
        for target in targets:
            if target.stem.endswith("_impl") and path.suffix == ".cpp":
                module[path] = stem(folder, target)
    graph = {}
    for path, targets in includes.items():
        edges = graph.setdefault(module[path], {})
        for target in targets:
            if module[target] != module[path]:
                edges.setdefault(module[target], []).append((path.name, target.name))
    return graph


def cycles(graph):
    """Strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in graph.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main(argv):
    if any(a in ("-h", "--help") for a in argv):
        print(__doc__.strip())
        return 0
    folders = argv or PROGRAMS
    status = 0
    for name in folders:
        folder = Path(name) if Path(name).is_dir() else ROOT / name
        if not folder.is_dir():
            print(f"include_cycles: {name}: no such folder", file=sys.stderr)
            return 2
        graph = module_graph(folder)
        found = cycles(graph)
        if not found:
            print(f"{name}: no cycles ({len(graph)} modules)")
            continue
        status = 1
        for component in found:
            print(f"{name}: cycle of {len(component)}: {' '.join(component)}")
            members = set(component)
            for v in component:
                for w, via in sorted(graph[v].items()):
                    if w in members:
                        files = ", ".join(sorted({f"{a} -> {b}" for a, b in via}))
                        print(f"    {v} -> {w}  ({files})")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
