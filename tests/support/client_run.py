"""Runs a client of the media generator the way a user does, and gives what a user sees:
standard output, standard error and the exit status. Shared by the clients' black-box tests."""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from media_generator import CLOSE, MediaGenerator, Reply  # noqa: E402,F401

TIMEOUT = 20


def run_tests(paths, *options):
    """Runs the calling script's tests with the programs named on the command line: each
    of `options` ("tool", "cache-tool", ...) is given as --<option> <path> and set on
    `paths` under its name with "_" for "-". The other words go to unittest."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument("--" + option, dest=option.replace("-", "_"), required=True)
    _, rest = parser.parse_known_args(namespace=paths)
    unittest.main(module="__main__", argv=[sys.argv[0], *rest])


def run(tool, args=(), name=None, **options):
    """Runs `tool` with `name` as its argv[0]; args may hold bytes as well as str."""
    argv = [tool if name is None else name, *args]
    return subprocess.run(argv, executable=tool, capture_output=True, timeout=TIMEOUT, **options)


def exchange(tool, reply, words, **options):
    """Runs the tool against a stand-in answering `reply`, its port given first; gives the
    result and the stand-in with the requests it recorded. Options go to subprocess.run."""
    with MediaGenerator(reply) as server:
        result = run(tool, ["-P", str(server.port), *words], **options)
    return result, server


def unused_port():
    """A port of 127.0.0.1 with no listener: bound once by us, then released."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def usage(name, head, entries):
    """A usage listing: the usage line with the program name, then per entry two blanks,
    its text padded to 24 columns and its doc text."""
    out = head.replace("%ls", name) + "\n"
    for text, doc in entries:
        out += "  " + (text.ljust(24) if len(text) < 24 else text + "\n" + " " * 24) + doc + "\n"
    return out.encode()


def list_file_encodings(text):
    """The same list in every encoding and line-end form a list file may have."""
    return [
        ("UTF-8", text.encode("utf-8")),
        ("UTF-8 with mark", text.encode("utf-8-sig")),
        ("UTF-16 LE", b"\xff\xfe" + text.encode("utf-16-le")),
        ("UTF-16 BE", b"\xfe\xff" + text.encode("utf-16-be")),
        ("CR LF", text.replace("\n", "\r\n").encode()),
        ("CR", text.replace("\n", "\r").encode()),
        ("no last line end", text.rstrip("\n").encode()),
    ]


class ListFileCase(unittest.TestCase):
    """Tests that write list files into a temporary folder of their own."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def list_file(self, data):
        name = os.path.join(self.folder.name, "list.txt")
        with open(name, "wb") as out:
            out.write(data)
        return name

    def assertRefused(self, tool, rows):
        """Each row holds the words (None stands for the list file's name), the list file's
        bytes (None: no file) and the failure text ({file} stands for the name): the tool
        reports the text, sends nothing and ends with status 1."""
        program = os.path.basename(tool)
        for words, data, text in rows:
            with self.subTest(words=words, data=data):
                name = self.list_file(data) if data is not None else ""
                result, server = exchange(tool, Reply(), [name if w is None else w for w in words])
                self.assertEqual(server.requests, [])
                self.assertEqual(result.stdout, f"{program} failed because {text.format(file=name)}\n".encode())
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 1)
