# Lists a tree as GNU find sees it with links followed: one line "TYPE PATH" per entry
# below the root in find's order (TYPE as find's %y), then "loop PATH" for each entry
# that find refused to enter because it is one of its own ancestors. Paths are raw bytes.
# Further arguments are options of find that go before the listing (-maxdepth N).
import os
import re
import subprocess
import sys

root = sys.argv[1].encode("utf-8", "surrogateescape")
run = subprocess.run(
    [b"find", b"-L", root, b"-mindepth", b"1"]
    + [arg.encode() for arg in sys.argv[2:]]
    + [b"-printf", b"%y %p\\0"],
    stdout=subprocess.PIPE,
    stderr=subprocess.PIPE,
    env=dict(os.environ, LC_ALL="C"),
)
out = sys.stdout.buffer
for entry in run.stdout.split(b"\0")[:-1]:
    out.write(entry + b"\n")
for path in re.findall(rb"File system loop detected; '(.*?)' is part of", run.stderr):
    out.write(b"loop " + path + b"\n")
