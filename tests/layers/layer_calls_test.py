#!/usr/bin/env python3
"""Checks that no library of the kit calls into a layer it does not name below it.

An include of a layer out of reach does not compile (each layer builds against a view of
the layers it names below), but a function declared by hand would still link whenever the
other layer happens to be on the link line. So: every symbol an archive needs that another
of the archives defines must be defined by a layer it names below, directly or through
those layers' own.

Usage: layer_calls_test.py <name>=<archive>:<below>,<below>... ...
"""
import subprocess
import sys

# Weak and unique definitions are the copies of inline functions and templates that every
# user compiles for itself: needing one is no call into the layer that holds a copy.
COPIES = set("VvWwu")


def symbols(archive):
    """The symbols an archive defines, those of them it alone can provide, and the ones it
    leaves undefined."""
    out = subprocess.run(["nm", "-g", "-P", archive],
                         check=True, capture_output=True, text=True).stdout
    defined, strong, undefined = set(), set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2 or line.endswith(":"):
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(name)
        else:
            defined.add(name)
            if kind not in COPIES:
                strong.add(name)
    return defined, strong, undefined


def parse(argument):
    name, _, rest = argument.partition("=")
    archive, _, below = rest.rpartition(":")
    return name, archive, [lower for lower in below.split(",") if lower]


def main():
    graph = {}
    archives = {}
    for argument in sys.argv[1:]:
        name, archive, below = parse(argument)
        archives[name] = archive
        graph[name] = below
    for name, below in graph.items():
        for lower in below:
            if lower not in graph:
                print(f"{name} names {lower} below it, which is not given")
                return 1

    def reach(name, seen):
        for lower in graph[name]:
            if lower not in seen:
                seen.add(lower)
                reach(lower, seen)
        return seen

    tables = {name: symbols(archive) for name, archive in archives.items()}
    failures = []
    for name in graph:
        reachable = {name} | reach(name, set())
        provided = set().union(*(tables[lower][0] for lower in reachable))
        needs = tables[name][2] - provided
        for other in sorted(set(graph) - reachable):
            for symbol in sorted(needs & tables[other][1]):
                failures.append(f"{name} calls {symbol}, defined in {other}, "
                                f"which it does not name below it")
    for line in failures:
        print(line)
    if failures:
        return 1
    print(f"{len(graph)} libraries, no calls outside the layers they name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
