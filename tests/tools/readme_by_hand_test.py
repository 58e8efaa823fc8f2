"""The README's block for trying the clients by hand, run as written in bash from a folder that
holds the tree's tests/ and the build as build/, while the port the clients use by default is
taken: with the stand-in slow to start, as on a busy machine, every client gets its sample reply
from it and it ends with the block; a stand-in that does not start runs no client."""

import argparse
import contextlib
import errno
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
from media_generator import CLOSE, MediaGenerator, cache_path  # noqa: E402

HEADING = "### Trying the clients by hand"
DEFAULT_PORT = 9878
TIMEOUT = 60
# Put first on PATH: it changes how the stand-in starts, and runs the other Python as it is.
PYTHON_STUB = """#!/bin/sh
case "$1" in */media_generator.py) {start} ;; esac
exec {python} "$@"
"""
SLOW_START = "sleep 1"
NO_START = "echo 'the stand-in cannot start' >&2; exit 1"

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


def other_server():
    """A server on the clients' default port that closes every connection, or None where the
    port is taken already."""
    try:
        return MediaGenerator(CLOSE, port=DEFAULT_PORT)
    except OSError as error:
        if error.errno != errno.EADDRINUSE:
            raise
        return None


class ByHandBlockTest(unittest.TestCase):
    def test_the_block_runs_as_written(self):
        with open(paths.readme) as readme:
            block = block_under(HEADING, readme.read())
        answers = ("/Library/Caches/Vistaloom" + cache_path("vl://media/sample") + ".jpg\n"
                   "/cache/001/002/sample.jpg\n"
                   "0 media deleted\n")
        for label, start, output in [("slow to start", SLOW_START, answers), ("not started", NO_START, "")]:
            with self.subTest(label):
                # Whoever else may hold the default port, the clients must not reach it.
                with contextlib.ExitStack() as stack:
                    other = other_server()
                    if other is not None:
                        stack.enter_context(other)
                    group, status, printed, errors = self.run_block(block, start)
                self.assertEqual(printed, output, errors)
                self.assertEqual(status, 0, errors)
                if output:
                    for request in ["TranslatePixloc", "PreviewClearCache", "CheckDependendentFiles"]:
                        self.assertIn(request, errors)
                if other is not None:
                    self.assertEqual((other.requests, other.errors), ([], []))
                self.assertFalse(self.outlived(group), "the stand-in outlived the block")

    def run_block(self, block, start):
        """Runs the block with the stand-in started as `start` says; gives its process group,
        exit status, standard output and standard error."""
        with tempfile.TemporaryDirectory() as folder:
            os.symlink(os.path.join(paths.source, "tests"), os.path.join(folder, "tests"))
            os.symlink(paths.build, os.path.join(folder, "build"))
            stubs = os.path.join(folder, "stubs")
            os.mkdir(stubs)
            with open(os.path.join(stubs, "python3"), "w") as out:
                out.write(PYTHON_STUB.format(start=start, python=sys.executable))
            os.chmod(os.path.join(stubs, "python3"), 0o755)
            environment = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
            shell = subprocess.Popen(["bash", "-c", block], cwd=folder, env=environment, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
            # Whatever the block leaves running goes with its process group.
            self.addCleanup(self.stop_group, shell.pid)
            output, errors = shell.communicate(timeout=TIMEOUT)
            return shell.pid, shell.returncode, output.decode(), errors.decode()

    @staticmethod
    def outlived(group):
        """Whether a process of the block's group is still there after a while to end."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.killpg(group, 0)
            except ProcessLookupError:
                return False
            time.sleep(0.05)
        return True

    @staticmethod
    def stop_group(group):
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    run_tests(paths, "readme", "source", "build")
