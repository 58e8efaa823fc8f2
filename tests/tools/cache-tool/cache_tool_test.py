"""Black-box tests of cache-tool: the three requests it sends, what it prints for their
replies, its list files, failures and command line, against the stand-in media generator."""

import argparse
import errno
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from client_run import (  # noqa: E402
    ListFileCase,
    MediaGenerator,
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
    b"Check or clear the cache of results older than age.\n"
    b"If Pixlocs are specified, the images associated with those Pixlocs are cleared (age is ignored).\n"
    b"Otherwise, all generated images are checked.\n"
    b"If age is specified as 0, all checked images are cleared.\n"
)
AGE_REQUIRED = b"-a <age> parameter required if pixlocs are not specified\n"


def usage_of(name):
    return usage(
        name,
        "usage: %ls [-a <age> -c -f <file name> -h -P <port> -I <IP Address>] [pixloc list]",
        [
            ("-a <age>", "Delete cached media older than age (days)"),
            ("-f <file name>", "File containing Pixlocs to clear"),
            ("-P <port>", "Media Generators port"),
            ("-h", "print this message"),
            ("-c", "Only list out-of-date media"),
            ("-I <IP Address>", "Media Generators IP Address"),
            (" ...", "List of pixlocs to check"),
        ],
    )


def pixlocs_request(pixlocs):
    return b"QMSG2.0 ClearCachePixlocs 1.0\nClearCachePixlocList:" + pixlocs + b"\n:\n"


def preview_request(age):
    return b"QMSG2.0 PreviewClearCache 1.0\nPreviewClearCacheParam:" + age + b"\n:\n"


def clear_request(age):
    return b"QMSG2.0 ClearCache 1.0\nClearCacheParam:" + age + b"\n:\n"


class ExchangeTest(unittest.TestCase):
    def test_requests_and_replies(self):
        count = Reply(ClearCacheCountParam="2")
        rows = [
            # words, reply, request sent, standard output, status
            (["a", "b"], count, pixlocs_request(b"a;b"), b"2 media deleted\n", 0),
            (["p1", "-a", "5", "-c", "p2"], count, pixlocs_request(b"p1;p2"),
             b"-a parameter ignored.\n-c parameter ignored.\n2 media deleted\n", 0),
            (["p", "-c"], count, pixlocs_request(b"p"), b"-c parameter ignored.\n2 media deleted\n", 0),
            (["caf\u00e9\\x"], count, pixlocs_request("caf\u00e9\\\\x".encode()), b"2 media deleted\n", 0),
            (["p"], Reply(ClearCacheCountParam="1", ClearCachePixlocList=";p1;;p2;"), pixlocs_request(b"p"),
             b"1 media deleted\n\nNo media was found for the following pixlocs:\np1\np2\n", 0),
            (["p"], Reply(ClearCacheCountParam="0x10", ClearCachePixlocList=""), pixlocs_request(b"p"),
             b"16 media deleted\n", 0),
            (["p"], Reply(ClearCacheCountParam="many"), pixlocs_request(b"p"), b"0 media deleted\n", 0),
            (["p"], Reply(), pixlocs_request(b"p"), b"cache-tool failed because Invalid System monitor response\n", 1),
            (["p"], Reply(ClearCacheCountParam="-3"), pixlocs_request(b"p"),
             b"cache-tool failed because Invalid System monitor response\n", 1),
            (["p"], Reply("error", ClearCacheCountParam="2"), pixlocs_request(b"p"),
             b"cache-tool failed because System monitor did not reply\n", 1),
            (["-c", "-a", "3"], Reply(PreviewClearCacheListParam="/c/1.jpg\n/c/\u00e9.jpg\n".encode()),
             preview_request(b"3.000000"), "/c/1.jpg\n/c/\u00e9.jpg\n".encode(), 0),
            (["-c", "-a", "2.5"], Reply(PreviewClearCacheListParam=b"one\x00two"), preview_request(b"2.500000"),
             b"one", 0),
            (["-c", "-a", "1"], Reply(PreviewClearCacheListParam=b"bad \xff\xfe"), preview_request(b"1.000000"),
             b"", 0),
            (["-c", "-a", "1"], Reply(PreviewClearCacheListParam=b"forged\xc0\x8aline"), preview_request(b"1.000000"),
             b"", 0),
            (["-c", "-a", "1"], Reply(PreviewClearCacheListParam="as text"), preview_request(b"1.000000"), b"", 0),
            (["-c", "-a", "1"], Reply(), preview_request(b"1.000000"), b"", 0),
            (["-c", "-a", "1"], Reply("nope"), preview_request(b"1.000000"),
             b"cache-tool failed because System monitor did not reply\n", 1),
            (["-a", "0"], Reply(ClearCacheCountParam="7"), clear_request(b"0.000000"), b"7 media deleted\n", 0),
            (["-a", "0x10"], Reply(ClearCacheCountParam="7"), clear_request(b"16.000000"), b"7 media deleted\n", 0),
            (["-a", "30"], Reply("nope"), clear_request(b"30.000000"),
             b"cache-tool failed because System monitor did not reply\n\n", 1),
            (["-a", "30"], Reply(), clear_request(b"30.000000"),
             b"cache-tool failed because Invalid System monitor response\n\n", 1),
        ]
        for words, reply, request, stdout, status in rows:
            with self.subTest(words=words, reply=reply.params):
                result, server = exchange(paths.tool, reply, words)
                self.assertEqual([r.raw for r in server.requests], [request])
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, status)

    def test_connection_refused(self):
        # The notices about ignored options come only once connected. The clearing by age
        # is refused with the other clients' requests, in client_exchange_failures_test.py.
        for words in [["p"], ["-a", "5", "-c", "p"], ["-c", "-a", "1"]]:
            with self.subTest(words=words):
                result = run(paths.tool, ["-P", str(unused_port()), *words])
                self.assertEqual(
                    result.stdout,
                    b"cache-tool failed because Error:%d Unable to connect socket\n" % errno.ECONNREFUSED,
                )
                self.assertEqual(result.returncode, 1)


class ListFileTest(ListFileCase):
    def test_encodings_and_line_ends(self):
        text = "x\n\u00e9\u4e2d\ny\n"
        for label, data in list_file_encodings(text):
            with self.subTest(label):
                result, server = exchange(
                    paths.tool, Reply(ClearCacheCountParam="3"), ["-f", self.list_file(data)]
                )
                self.assertEqual([r.raw for r in server.requests], [pixlocs_request("x;\u00e9\u4e2d;y".encode())])
                self.assertEqual(result.stdout, b"3 media deleted\n")
                self.assertEqual(result.returncode, 0)

    def test_entries_follow_the_words(self):
        rows = [
            (["a", "b", "-f", None, "c"], b"d\ne\n", b"a;b;c;d;e"),
            (["-f", None], b"x\n\ny\n", b"x;;y"),
            (["-f", None], b"\nx\ny\n", b"x;y"),
            (["p", "-f", None], b"\nx\n", b"p;;x"),
            # Lines longer than the reader's pieces arrive whole.
            (["-f", None], b"a" * 1023 + b"\nb\r\n" + b"c" * 2500, b"a" * 1023 + b";b;" + b"c" * 2500),
        ]
        for words, data, sent in rows:
            with self.subTest(words=words, data=data):
                name = self.list_file(data)
                result, server = exchange(
                    paths.tool, Reply(ClearCacheCountParam="1"), [name if w is None else w for w in words]
                )
                self.assertEqual([r.raw for r in server.requests], [pixlocs_request(sent)])

    def test_standard_input_reads_like_a_list_file(self):
        for label, data in list_file_encodings("x\n\u00e9\u4e2d\ny\n"):
            with self.subTest(label):
                result, server = exchange(paths.tool, Reply(ClearCacheCountParam="3"), ["-f", "stdin"], input=data)
                self.assertEqual([r.raw for r in server.requests], [pixlocs_request("x;\u00e9\u4e2d;y".encode())])
                self.assertEqual(result.returncode, 0)

    def test_a_value_given_twice_replaces_the_first(self):
        first, second = self.list_file(b"old\n"), os.path.join(self.folder.name, "second.txt")
        with open(second, "wb") as out:
            out.write(b"new\n")
        result, server = exchange(
            paths.tool, Reply(ClearCacheCountParam="1"), ["-I", "localhost", "-I", "127.0.0.1", "-f", first, "-f", second]
        )
        self.assertEqual([r.raw for r in server.requests], [pixlocs_request(b"new")])
        self.assertEqual(result.returncode, 0)

    def test_missing_list_file(self):
        name = os.path.join(self.folder.name, "missing.txt")
        result, server = exchange(paths.tool, Reply(), ["-f", name])
        self.assertEqual(server.requests, [])
        self.assertEqual(result.stdout, b"cache-tool failed because Could not open file %s.\n" % name.encode())
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 1)


class RefusedListTest(ListFileCase):
    """Given Pixlocs are never turned into a clear by age: what cannot be sent as it was given
    is refused before anything is sent, whatever -a and -c say."""

    def test_refusals(self):
        utf16 = b"\xff\xfe" + "a\n\uffff\n".encode("utf-16-le")
        rows = [
            # words (None: the list file), list file bytes, the failure text with {file} for its name
            (["-a", "0", b"p\xff"], None, 'The Pixloc "p\\xFF" is not UTF-8 text'),
            (["-a", "0", "ok", b"\xe9t\xe9"], None, 'The Pixloc "\\xE9t\\xE9" is not UTF-8 text'),
            (["-c", "-a", "0", b"\xc3"], None, 'The Pixloc "\\xC3" is not UTF-8 text'),
            # An overlong line feed, which once split a word into two lines on the wire.
            (["-a", "0", b"p\xc0\x8a"], None, 'The Pixloc "p\\xC0\\x8A" is not UTF-8 text'),
            # Above U+FFFF, which the request cannot carry, in a word, a UTF-8 line and a UTF-16 one.
            (["-a", "0", "vl://\U0001F600"], None,
             'The Pixloc "vl://\\xF0\\x9F\\x98\\x80" holds U+1F600, which cannot be sent'),
            (["-f", None], "x\nvl://\U0001F600\n".encode(), "Line 2 of {file} holds U+1F600, which cannot be sent"),
            (["-f", None], "\U0001F600".encode("utf-8-sig"), "Line 1 of {file} holds U+1F600, which cannot be sent"),
            (["-f", None], b"\xf0\x9f\x98\x80\xff\n", "Line 1 of {file} is not UTF-8 text"),
            (["-f", None], b"\xf4\x90\x80\x80\n", "Line 1 of {file} is not UTF-8 text"),
            (["-f", None], b"\xf0\x8f\xbf\xbf\n", "Line 1 of {file} is not UTF-8 text"),
            # A zero that cuts a character short: the line is not UTF-8 before it holds a zero.
            (["-f", None], b"a\xc3\x00\n", "Line 1 of {file} is not UTF-8 text"),
            (["-f", None], b"x\n\xf0\x9f\x98\x80\x00\n", "Line 2 of {file} holds U+1F600, which cannot be sent"),
            # An undecodable value of an option is refused as that option's.
            (["-I", b"127.0.0.1\xff", "p"], None, 'The IP Address "127.0.0.1\\xFF" given with -I is not UTF-8 text'),
            (["-f", b"/tmp/\xff"], None, 'The file name "/tmp/\\xFF" given with -f is not UTF-8 text'),
            # The server splits the list at ";": the media of two other Pixlocs would be cleared.
            (["-a", "0", "vl://a;b"], None, 'The Pixloc "vl://a;b" holds ";", which separates Pixlocs in the request'),
            (["ok", ";", "p"], None, 'The Pixloc ";" holds ";", which separates Pixlocs in the request'),
            (["-a", "0", "-f", None], b"x\nvl://a;b\n",
             'Line 2 of {file} holds ";", which separates Pixlocs in the request'),
            (["ok", "-f", None], b"\xff\xfe" + "x\n;\n".encode("utf-16-le"),
             'Line 2 of {file} holds ";", which separates Pixlocs in the request'),
            (["-a", "0", ""], None, "No Pixloc found in the words given"),
            (["-a", "0", "", ""], None, "No Pixloc found in the words given"),
            (["-a", "0", "-f", None], b"x\n\xc3(\n", "Line 2 of {file} is not UTF-8 text"),
            (["-a", "0", "-f", None], b"\xfe\n", "Line 1 of {file} is not UTF-8 text"),
            (["-a", "0", "-f", None], b"/a\xffb\n", "Line 1 of {file} is not UTF-8 text"),
            (["-a", "0", "-f", None], b"x\n\xed\xa0\x80\n", "Line 2 of {file} is not UTF-8 text"),
            (["-a", "0", "-f", None], b"\xfe\xff" + "\U0001F600".encode("utf-16-be"),
             "Line 1 of {file} holds U+1F600, which cannot be sent"),
            (["-a", "0", "-f", None], b"\xff\xfe" + "x\n\U0001F600".encode("utf-16-le"),
             "Line 2 of {file} holds U+1F600, which cannot be sent"),
            # A surrogate without its other half is a character of its own.
            (["-a", "0", "-f", None], b"\xfe\xff\xd8\x3d\x00a", "Line 1 of {file} holds U+D83D, which cannot be sent"),
            (["-a", "0", "-f", None], b"\xfe\xff\xde\x00\xd8\x3d", "Line 1 of {file} holds U+DE00, which cannot be sent"),
            (["-a", "0", "-f", None], b"\x00\n", "Line 1 of {file} holds U+0000, which cannot be sent"),
            (["-a", "0", "-f", None], b"x\n\x00p\n", "Line 2 of {file} holds U+0000, which cannot be sent"),
            (["-a", "0", "-f", None], b"a\x00b\n", "Line 1 of {file} holds U+0000, which cannot be sent"),
            (["-a", "0", "-f", None], b"a\r\x00b\n", "Line 2 of {file} holds U+0000, which cannot be sent"),
            (["-a", "0", "-f", None], b"a" * 3000 + b"\x00\n", "Line 1 of {file} holds U+0000, which cannot be sent"),
            (["-a", "0", "-f", None], utf16, "Line 2 of {file} holds U+FFFF, which cannot be sent"),
            (["-a", "0", "-f", None], b"", "No Pixloc found in {file}"),
            (["-a", "0", "-f", None], b"\n\r\n\r", "No Pixloc found in {file}"),
            (["-c", "-a", "0", "-f", None], b"\xef\xbb\xbf", "No Pixloc found in {file}"),
            (["-f", None], b"\n", "No Pixloc found in {file}"),
            (["", "-f", None], b"", "No Pixloc found in {file}"),
        ]
        self.assertRefused(paths.tool, rows)

    def test_standard_input_is_refused_the_same_way(self):
        rows = [(b"x\n\xc3(\n", "Line 2 of stdin is not UTF-8 text"), (b"q\xff", "Line 1 of stdin is not UTF-8 text"),
                ("\U0001F600".encode(), "Line 1 of stdin holds U+1F600, which cannot be sent"),
                (b"", "No Pixloc found in stdin")]
        for data, text in rows:
            with self.subTest(data=data):
                result, server = exchange(paths.tool, Reply(), ["-a", "0", "-f", "stdin"], input=data)
                self.assertEqual(server.requests, [])
                self.assertEqual(result.stdout, b"cache-tool failed because %s\n" % text.encode())
                self.assertEqual(result.returncode, 1)


class BadValueTest(unittest.TestCase):
    """A number the evaluator complained about anywhere, or a port no connection can use, is a
    bad value: nothing is sent."""

    def test_bad_values(self):
        rows = [
            # words, the evaluator's complaints on standard output, the flag
            (["-a", "((((("], b"expr: syntax error: ((((([]\n" + b"expr: expected ')': ((((([]\n" * 5, "-a"),
            (["-a", "0x"], b"expr: expecting a digit: 0x[]\n", "-a"),
            (["-a", "30days"], b"expr: garbage in expression: 30[d]ays\n", "-a"),
            (["-a", "1+", "p"], b"expr: syntax error: 1+[]\n", "-a"),
            (["-P", "98x78", "p"], b"expr: garbage in expression: 98[x]78\n", "-P"),
            (["-P", "0", "p"], b"", "-P"),
            (["-P", "65536", "p"], b"", "-P"),
            (["-P", "-1", "p"], b"", "-P"),
            (["-P", "1e10", "p"], b"", "-P"),
        ]
        for words, complaints, flag in rows:
            with self.subTest(words=words):
                with MediaGenerator(Reply(ClearCacheCountParam="1")) as server:
                    port = ["-P", str(server.port)] if flag != "-P" else []
                    result = run(paths.tool, [*port, *words])
                self.assertEqual(server.requests, [])
                self.assertEqual(result.stdout, complaints + DESCRIPTION)
                self.assertEqual(result.stderr, b"bad %s param\n" % flag.encode() + usage_of("cache-tool"))
                self.assertEqual(result.returncode, 1)


class CommandLineTest(unittest.TestCase):
    def test_help(self):
        result = run(paths.tool, ["-h", "p"])
        self.assertEqual(result.stderr, usage_of("cache-tool"))
        self.assertEqual(result.stdout, DESCRIPTION)
        self.assertEqual(result.returncode, 0)

    def test_age_required_without_pixlocs(self):
        for words in [[], ["-a", "-1"], ["-c"], ["-P", str(unused_port())]]:
            with self.subTest(words=words):
                result = run(paths.tool, words)
                self.assertEqual(result.stderr, usage_of("cache-tool"))
                self.assertEqual(result.stdout, DESCRIPTION + AGE_REQUIRED)
                self.assertEqual(result.returncode, 1)

    def test_bad_command_lines(self):
        for words, complaint in [(["-Q"], b"unrecognized arg: -Q\n"), (["p", "-x"], b"unrecognized arg: -x\n")]:
            with self.subTest(words=words):
                result = run(paths.tool, words)
                self.assertEqual(result.stderr, complaint + usage_of("cache-tool"))
                self.assertEqual(result.stdout, DESCRIPTION)
                self.assertEqual(result.returncode, 1)
        result = run(paths.tool, ["-a", "soon", "p"])
        self.assertTrue(result.stderr.endswith(usage_of("cache-tool")), result.stderr)
        self.assertTrue(result.stdout.endswith(DESCRIPTION), result.stdout)
        self.assertEqual(result.returncode, 1)

    def test_program_name_from_argv0(self):
        refused = b" failed because Error:%d Unable to connect socket\n" % errno.ECONNREFUSED
        result = run(paths.tool, ["-h"], name="/x/cache-tool.a.b")
        self.assertEqual(result.stderr, usage_of("cache-tool.a"))
        result = run(paths.tool, ["-P", str(unused_port()), "p"], name="/x/cache-tool.a.b")
        self.assertEqual(result.stdout, b"cache-tool.a" + refused)


if __name__ == "__main__":
    run_tests(paths, "tool")
