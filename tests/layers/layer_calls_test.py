#!/usr/bin/env python3
"""Checks that no layer of the library calls into a layer above it.

An upward include does not compile (each layer builds against a view of the layers below),
but a function declared by hand would still link whenever the higher layer happens to be on
the link line. So: every symbol a layer's archive needs must not be defined by a higher layer.

Usage: layer_calls_test.py <archive of the lowest layer> ... <archive of the highest layer>
"""
import subprocess
import sys


def symbols(archive):
    """The symbols an archive defines and the ones it leaves undefined."""
    out = subprocess.run(["nm", "--defined-only", "-g", "-P", archive],
                         check=True, capture_output=True, text=True).stdout
    defined = {line.split()[0] for line in out.splitlines() if line and not line.endswith(":")}
    out = subprocess.run(["nm", "--undefined-only", "-g", "-P", archive],
                         check=True, capture_output=True, text=True).stdout
    undefined = {line.split()[0] for line in out.splitlines() if line and not line.endswith(":")}
    return defined, undefined


def main():
    archives = sys.argv[1:]
    layers = [symbols(a) for a in archives]
    failures = []
    below = set()
    for low, (defines, undefined) in enumerate(layers):
        below |= defines
        needs = undefined - below
        for high in range(low + 1, len(layers)):
            upward = sorted(needs & layers[high][0])
            for name in upward:
                failures.append(f"{archives[low]} calls {name}, defined in {archives[high]}")
    for line in failures:
        print(line)
    if failures:
        return 1
    print(f"{len(archives)} layers, no upward calls")
    return 0


if __name__ == "__main__":
    sys.exit(main())
