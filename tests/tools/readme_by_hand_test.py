"""The README's block for trying the clients by hand, run as written in bash from a folder that
holds the tree's tests/ and the build as build/, while the stand-in is slow to start as on a
busy machine: every client gets its sample reply and the stand-in ends with the block."""

import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from client_run import run_tests  # noqa: E402
from media_generator import cache_path  # noqa: E402

HEADING = "### Trying the clients by hand"
PORT = 9878
TIMEOUT = 60
# Put first on PATH: the stand-in starts a second late, the other Python runs as they are.
SLOW_PYTHON = """#!/bin/sh
case "$1" in */media_generator.py) sleep 1 ;; esac
exec {python} "$@"
"""

paths = argparse.Namespace()


def block_under(heading, text):
    """The first indented block after the heading, its lines without the indent."""
    lines = text.split("\n")
    rest = lines[lines.index(heading) + 1:]
    start = next(i for i, line in enumerate(rest) if line.startswith("    "))
    block = []
    for line in rest[start:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block) + "\n"


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


class ByHandBlockTest(unittest.TestCase):
    def test_the_block_runs_as_written(self):
        if listening(PORT):
            self.skipTest(f"port {PORT}, which the block names, is taken")
        with open(paths.readme) as readme:
            block = block_under(HEADING, readme.read())
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(os.path.join(paths.source, "tests"), os.path.join(folder, "tests"))
            os.symlink(paths.build, os.path.join(folder, "build"))
            stubs = os.path.join(folder, "stubs")
            os.mkdir(stubs)
            with open(os.path.join(stubs, "python3"), "w") as out:
                out.write(SLOW_PYTHON.format(python=sys.executable))
            os.chmod(os.path.join(stubs, "python3"), 0o755)
            environment = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
            shell = subprocess.Popen(["bash", "-c", block], cwd=folder, env=environment, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
            # Whatever the block leaves running goes with its process group.
            self.addCleanup(self.stop_group, shell.pid)
            output, errors = shell.communicate(timeout=TIMEOUT)
        expected = ("/Library/Caches/Vistaloom" + cache_path("vl://media/sample") + ".jpg\n"
                    "/cache/001/002/sample.jpg\n"
                    "0 media deleted\n")
        self.assertEqual(output.decode(), expected, errors.decode())
        self.assertEqual(shell.returncode, 0, errors.decode())
        for request in [b"TranslatePixloc", b"PreviewClearCache", b"CheckDependendentFiles"]:
            self.assertIn(request, errors)
        deadline = time.monotonic() + 10
        while listening(PORT) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(listening(PORT), "the stand-in outlived the block")

    @staticmethod
    def stop_group(group):
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    run_tests(paths, "readme", "source", "build")
