"""Black-box tests of depend-tool: the two requests it sends, what it prints for their
replies, its list files, failures and command line, against the stand-in media generator."""

import argparse
import errno
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from client_run import (  # noqa: E402
    ListFileCase,
    Reply,
    exchange,
    list_file_encodings,
    run,
    run_tests,
    unused_port,
    usage,
)

paths = argparse.Namespace()

DESCRIPTION = (
    b"Check dependencies. If one or more virtual file paths are specified\n"
    b"then only those files are checked.\n"
    b"Otherwise, all dependencies are checked.\n"
)
ALL_REQUEST = b"QMSG2.0 CheckDependencies 1.0\n:\n"


def usage_of(name):
    return usage(
        name,
        "usage: %ls [-h -f <file name> -P <port> -I <IP Address>] [<path list>]",
        [
            ("-f <file name>", "File containing files to check."),
            ("-P <port>", "Media Generators port"),
            ("-h", "Print help"),
            ("-I <IP Address>", "Media Generators IP Address"),
            (" ...", "List of files to check"),
        ],
    )


def listed_request(files):
    return b"QMSG2.0 CheckDependendentFiles 1.0\nCheckDependentFileList:" + files + b"\n:\n"


class ExchangeTest(unittest.TestCase):
    def test_requests_and_replies(self):
        rows = [
            # words, reply, request sent, standard output, status
            ([], Reply(CheckDependenciesCountParam="4"), ALL_REQUEST, b"4 media deleted\n", 0),
            ([], Reply(CheckDependenciesCountParam="4", CheckDependentFileList="a;b"), ALL_REQUEST,
             b"4 media deleted\n", 0),
            (["/Library/a.txt"], Reply(CheckDependenciesCountParam="1"), listed_request(b"read://Library/a.txt"),
             b"1 media deleted\n", 0),
            (["file:x", "b"], Reply(CheckDependenciesCountParam="2", CheckDependentFileList=""),
             listed_request(b"file:x;read:/b"), b"2 media deleted\n", 0),
            (["/a", "/b"], Reply(CheckDependenciesCountParam="0", CheckDependentFileList=";read://a;;read://b;"),
             listed_request(b"read://a;read://b"),
             b"0 media deleted\n\nThe following files were not found:\nread://a\nread://b\n", 0),
            (["/\u00e9"], Reply(CheckDependenciesCountParam="010"), listed_request("read://\u00e9".encode()),
             b"8 media deleted\n", 0),
            ([], Reply(), ALL_REQUEST, b"depend-tool failed because Invalid System monitor response\n", 1),
            (["/a"], Reply("done", CheckDependenciesCountParam="1"), listed_request(b"read://a"),
             b"depend-tool failed because System monitor did not reply\n", 1),
        ]
        for words, reply, request, stdout, status in rows:
            with self.subTest(words=words, reply=reply.params):
                result, server = exchange(paths.tool, reply, words)
                self.assertEqual([r.raw for r in server.requests], [request])
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, status)


class ListFileTest(ListFileCase):
    def test_encodings_and_line_ends(self):
        text = "/a\nfile:x\n\u00e9\u4e2d\n"
        for label, data in list_file_encodings(text):
            with self.subTest(label):
                result, server = exchange(
                    paths.tool, Reply(CheckDependenciesCountParam="3"), ["-f", self.list_file(data)]
                )
                sent = "read://a;file:x;read:/\u00e9\u4e2d".encode()
                self.assertEqual([r.raw for r in server.requests], [listed_request(sent)])
                self.assertEqual(result.stdout, b"3 media deleted\n")
                self.assertEqual(result.returncode, 0)

    def test_entries_follow_the_words(self):
        rows = [
            (["/a", "-f", None], b"b\nfile:x\n", b"read://a;read:/b;file:x"),
            (["-f", None], b"x\n\ny\n", b"read:/x;read:/;read:/y"),
        ]
        for words, data, sent in rows:
            with self.subTest(words=words, data=data):
                name = self.list_file(data)
                result, server = exchange(
                    paths.tool, Reply(CheckDependenciesCountParam="1"), [name if w is None else w for w in words]
                )
                self.assertEqual([r.raw for r in server.requests], [listed_request(sent)])

    def test_missing_list_file(self):
        name = os.path.join(self.folder.name, "missing.txt")
        result, server = exchange(paths.tool, Reply(), ["-f", name])
        self.assertEqual(server.requests, [])
        self.assertEqual(result.stdout, b"depend-tool failed because Could not open file %s.\n" % name.encode())
        self.assertEqual(result.returncode, 1)


class RefusedListTest(ListFileCase):
    """Given paths are never turned into a check of everything: what cannot be sent as it was
    given is refused before anything is sent."""

    def test_refusals(self):
        rows = [
            # words (None: the list file), list file bytes, the failure text with {file} for its name
            ([b"/a\xff"], None, 'The path "/a\\xFF" is not UTF-8 text'),
            (["/ok", b"\x80"], None, 'The path "\\x80" is not UTF-8 text'),
            # The server splits the list at ";": /srv/a;b would be checked as read://srv/a and b.
            (["/srv/a;b"], None, 'The path "/srv/a;b" holds ";", which separates paths in the request'),
            (["/ok", "file:a;"], None, 'The path "file:a;" holds ";", which separates paths in the request'),
            (["-f", None], b"/a\n/srv/a;b\n", 'Line 2 of {file} holds ";", which separates paths in the request'),
            (["-f", None], b"/a\n\xfe\n", "Line 2 of {file} is not UTF-8 text"),
            (["-f", None], b"/a\n\x00/b\n", "Line 2 of {file} holds U+0000, which cannot be sent"),
            (["-f", None], b"\xfe\xff" + "/\uffff".encode("utf-16-be"), "Line 1 of {file} holds U+FFFF, which cannot be sent"),
            (["/\U0001F600"], None, 'The path "/\\xF0\\x9F\\x98\\x80" holds U+1F600, which cannot be sent'),
            (["-f", None], "/a\n/\U0001F600\n".encode(), "Line 2 of {file} holds U+1F600, which cannot be sent"),
            (["-f", None], b"\xff\xfe" + "/\U0001F600".encode("utf-16-le"), "Line 1 of {file} holds U+1F600, which cannot be sent"),
            (["/a", "-I", b"\xff"], None, 'The IP Address "\\xFF" given with -I is not UTF-8 text'),
            (["-f", b"/tmp/l\xe9"], None, 'The file name "/tmp/l\\xE9" given with -f is not UTF-8 text'),
            (["-f", "/tmp/\U0001F600"], None,
             'The file name "/tmp/\\xF0\\x9F\\x98\\x80" given with -f holds U+1F600, which the program cannot take'),
            (["-f", None], b"", "No path found in {file}"),
            (["-f", None], b"\xef\xbb\xbf", "No path found in {file}"),
        ]
        self.assertRefused(paths.tool, rows)

    def test_an_empty_list_file_beside_paths_is_no_refusal(self):
        result, server = exchange(paths.tool, Reply(CheckDependenciesCountParam="1"), ["/a", "-f", self.list_file(b"")])
        self.assertEqual([r.raw for r in server.requests], [listed_request(b"read://a")])
        self.assertEqual(result.returncode, 0)

    def test_standard_input_reads_like_a_list_file(self):
        for label, data in list_file_encodings("/a\n\u00e9\n"):
            with self.subTest(label):
                result, server = exchange(paths.tool, Reply(CheckDependenciesCountParam="2"), ["-f", "stdin"], input=data)
                self.assertEqual([r.raw for r in server.requests], [listed_request("read://a;read:/\u00e9".encode())])
                self.assertEqual(result.returncode, 0)
        result, server = exchange(paths.tool, Reply(), ["-f", "stdin"], input=b"")
        self.assertEqual(server.requests, [])
        self.assertEqual(result.stdout, b"depend-tool failed because No path found in stdin\n")

    def test_bad_port_values(self):
        for port, complaints in [("98x78", b"expr: garbage in expression: 98[x]78\n"), ("0", b""), ("70000", b"")]:
            with self.subTest(port=port):
                result = run(paths.tool, ["-P", port])
                self.assertEqual(result.stdout, complaints + DESCRIPTION)
                self.assertEqual(result.stderr, b"bad -P param\n" + usage_of("depend-tool"))
                self.assertEqual(result.returncode, 1)


class CommandLineTest(unittest.TestCase):
    def test_help(self):
        result = run(paths.tool, ["/a", "-h"])
        self.assertEqual(result.stderr, usage_of("depend-tool"))
        self.assertEqual(result.stdout, DESCRIPTION)
        self.assertEqual(result.returncode, 0)

    def test_bad_command_lines(self):
        for words, complaint in [(["-Q"], b"unrecognized arg: -Q\n"), (["/a", "-c"], b"unrecognized arg: -c\n")]:
            with self.subTest(words=words):
                result = run(paths.tool, words)
                self.assertEqual(result.stderr, complaint + usage_of("depend-tool"))
                self.assertEqual(result.stdout, DESCRIPTION)
                self.assertEqual(result.returncode, 1)

    def test_program_name_from_argv0(self):
        refused = b" failed because Error:%d Unable to connect socket\n" % errno.ECONNREFUSED
        result = run(paths.tool, ["-h"], name="/x/depend-tool.a.b")
        self.assertEqual(result.stderr, usage_of("depend-tool.a"))
        result = run(paths.tool, ["-P", str(unused_port())], name="/x/depend-tool.a.b")
        self.assertEqual(result.stdout, b"depend-tool.a" + refused)


if __name__ == "__main__":
    run_tests(paths, "tool")
