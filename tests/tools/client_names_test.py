"""Odd and hostile names given to the three clients, against the stand-in media generator:
a list file named in UTF-8 is the file read, never the decoy that the low byte of each
character names; a host given with -I is looked up as given, its failure reported with the
resolver's own code; the current directory under a name that is or is not UTF-8."""

import argparse
import ctypes
import errno
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from client_run import MediaGenerator, Reply, run, run_tests  # noqa: E402

tools = argparse.Namespace()

# A host name that the resolver refuses without asking a name server: its first label is
# longer than the 63 bytes a label may have.
UNRESOLVABLE = "x" * 70 + ".invalid"


def resolver_code(host):
    """The resolver's own code (h_errno) for a name it finds no address for, asked directly."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.gethostbyname.restype = ctypes.c_void_p
    libc.__h_errno_location.restype = ctypes.POINTER(ctypes.c_int)
    if libc.gethostbyname(host.encode()) is not None:
        raise AssertionError(f"{host} resolves")
    return libc.__h_errno_location().contents.value


def cache_request(pixlocs):
    return b"QMSG2.0 ClearCachePixlocs 1.0\nClearCachePixlocList:" + pixlocs + b"\n:\n"


def depend_request(files):
    return b"QMSG2.0 CheckDependendentFiles 1.0\nCheckDependentFileList:" + files + b"\n:\n"


def translate_request(url):
    return b"QMSG2.0 TranslatePixloc 1.0\nurl:" + url + b"\n:\n"


class ListFileNameTest(unittest.TestCase):
    # name, the decoy's name
    NAMES = [
        ("caf\u00e9", b"caf\xe9"),
        ("list\u0100.bak", b"list"),  # U+0100 narrowed to a zero byte ended the name
        ("x\u0141y", b"xAy"),
        ("\u4e2d", b"\x2d"),
    ]

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def put(self, name, data):
        path = os.path.join(os.fsencode(self.folder.name), name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def test_the_list_file_read_is_the_one_named(self):
        clients = [
            # tool, its reply, the request the meant list gives
            (tools.cache_tool, Reply(ClearCacheCountParam="1"), cache_request(b"meant")),
            (tools.depend_tool, Reply(CheckDependenciesCountParam="1"), depend_request(b"read:/meant")),
        ]
        for name, decoy in self.NAMES:
            self.put(decoy, b"decoy\n")
            path = self.put(name.encode(), b"meant\n")
            for tool, reply, request in clients:
                with self.subTest(name=name, tool=os.path.basename(tool)):
                    with MediaGenerator(reply) as server:
                        result = run(tool, ["-P", str(server.port), "-f", path])
                    self.assertEqual([r.raw for r in server.requests], [request])
                    self.assertEqual(result.stdout, b"1 media deleted\n")
                    self.assertEqual(result.returncode, 0)

    def test_a_missing_list_file_is_not_its_decoy(self):
        self.put(b"nowhere", b"decoy\n")
        path = os.path.join(os.fsencode(self.folder.name), "nowhere\u0100".encode())
        for tool in [tools.cache_tool, tools.depend_tool]:
            with self.subTest(tool=os.path.basename(tool)):
                with MediaGenerator(Reply()) as server:
                    result = run(tool, ["-P", str(server.port), "-f", path])
                self.assertEqual(server.requests, [])
                name = os.path.basename(tool).encode()
                self.assertEqual(result.stdout, name + b" failed because Could not open file " + path + b".\n")
                self.assertEqual(result.returncode, 1)


class HostTest(unittest.TestCase):
    def test_the_host_reaches_the_resolver_as_given(self):
        clients = [
            # tool, words after -P and -I, its reply, its output when the exchange works
            (tools.cache_tool, ["p"], Reply(ClearCacheCountParam="1"), b"1 media deleted\n"),
            (tools.depend_tool, [], Reply(CheckDependenciesCountParam="1"), b"1 media deleted\n"),
            (tools.translate_tool, ["vl://p"], Reply(result="/r"), b"/r\n"),
        ]
        hosts = [
            # host, the failure shown (None: the exchange works)
            ("127.0.0.1", None),
            ("localhost", None),
            # Cut at U+0100 this was 127.0.0.1; as given, inet_addr refuses it and gives
            # 255.255.255.255, which TCP cannot reach.
            ("127.0.0.1\u0100junk", b"Error:%d Unable to connect socket" % errno.ENETUNREACH),
            (UNRESOLVABLE, b"Error:%d Unable to get host by name" % resolver_code(UNRESOLVABLE)),
        ]
        for tool, words, reply, output in clients:
            for host, failure in hosts:
                with self.subTest(tool=os.path.basename(tool), host=host):
                    with MediaGenerator(reply) as server:
                        result = run(tool, ["-P", str(server.port), "-I", host, *words])
                    if failure is None:
                        self.assertEqual(len(server.requests), 1)
                        self.assertEqual(result.stdout, output)
                        self.assertEqual(result.returncode, 0)
                    else:
                        self.assertEqual(server.requests, [])
                        name = os.path.basename(tool).encode()
                        self.assertEqual(result.stdout, name + b" failed because " + failure + b"\n")
                        self.assertEqual(result.returncode, 1)


class CurrentDirectoryTest(unittest.TestCase):
    def test_a_relative_answer_goes_under_the_directory_only_when_it_has_a_wide_name(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = os.fsencode(os.path.realpath(folder))
            rows = [
                ("caf\u00e9\u0100".encode(), None),
                # Not UTF-8: no wide text names it, and the root in its place would be
                # another file; the answer stays relative.
                (b"caf\xe9", b"./b/c.jpg\n"),
            ]
            for name, shown in rows:
                with self.subTest(name=name):
                    cwd = os.path.join(folder, name)
                    os.mkdir(cwd)
                    with MediaGenerator(Reply(result="b/c.jpg")) as server:
                        result = run(tools.translate_tool, ["-P", str(server.port), "vl://p"], cwd=cwd)
                    self.assertEqual(server.requests[0].raw, translate_request(b"vl://p"))
                    self.assertEqual(result.stdout, shown if shown else cwd + b"/b/c.jpg\n")
                    self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    run_tests(tools, "cache-tool", "depend-tool", "translate-tool")
