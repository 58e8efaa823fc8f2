"""Black-box tests of translate-tool: the request it sends for a Pixloc, what it prints for
each kind of reply, its failures and its command line, against the stand-in media generator."""

import argparse
import errno
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from client_run import ListFileCase, MediaGenerator, Reply, run, run_tests, unused_port, usage  # noqa: E402

paths = argparse.Namespace()

DESCRIPTION = (
    b"prints the path to the image associated with Pixloc.\n"
    b"If an image exists, the image extension is included in the path.\n"
    b"Otherwise, the path is printed with no extension.\n"
)


def usage_of(name):
    return usage(
        name,
        "usage: %ls [-P <port> -I <IP Address>] <Pixloc>",
        [
            ("<Pixloc>", "Vistaloom url"),
            ("-P <port>", "Media Generators port"),
            ("-I <IP Address>", "Media Generators IP Address"),
        ],
    )


def request_of(url):
    return b"QMSG2.0 TranslatePixloc 1.0\nurl:" + url + b"\n:\n"


class ExchangeTest(unittest.TestCase):
    def exchange(self, reply, pixloc="vl://img/1", cwd=None, args=None):
        with MediaGenerator(reply) as server:
            words = args if args is not None else ["-P", str(server.port), pixloc]
            result = run(paths.tool, words, cwd=cwd)
        return result, server

    def test_replies(self):
        block_result = b"QMSG2.0 reply 1.0\nresult@4\n/a/b:\n"
        rows = [
            # reply, standard output, status
            (Reply(result="/cache/001/002/x.jpg"), b"/cache/001/002/x.jpg\n", 0),
            (Reply(result="/cache//001\\002/./x/../y.jpg/"), b"/cache/001/002/y.jpg\n", 0),
            (Reply(result="c:\\cache\\x"), b"c:/cache/x\n", 0),
            (Reply(result="/caf\u00e9/\u4e2d.jpg"), "/caf\u00e9/\u4e2d.jpg\n".encode(), 0),
            (Reply("notreply", result="/x"), b"/x\n", 0),
            (Reply(error="no media for it"), b"translate-tool failed because no media for it\n", 1),
            (Reply(error="100% gone"), b"translate-tool failed because 100% gone\n", 1),
            (Reply(), b"translate-tool failed because an unknown error occurred\n", 1),
            (block_result, b"translate-tool failed because an unknown error occurred\n", 1),
            (Reply(result="/.."), b"translate-tool failed because Illegal path: /..\n", 1),
        ]
        for reply, stdout, status in rows:
            with self.subTest(reply=reply if isinstance(reply, bytes) else reply.params):
                result, server = self.exchange(reply)
                self.assertEqual(len(server.requests), 1)
                self.assertEqual(server.requests[0].raw, request_of(b"vl://img/1"))
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, status)

    def test_relative_result_goes_under_the_current_directory(self):
        with tempfile.TemporaryDirectory() as folder:
            folder = os.path.realpath(folder)
            for text in ["b/c.jpg", "./a/../b//c.jpg", "x\\.\\y"]:
                with self.subTest(result=text):
                    result, _ = self.exchange(Reply(result=text), cwd=folder)
                    expected = os.path.normpath(os.path.join(folder, text.replace("\\", "/")))
                    self.assertEqual(result.stdout, (expected + "\n").encode())
                    self.assertEqual(result.returncode, 0)

    def test_pixloc_is_sent_escaped_in_utf8(self):
        rows = [
            ("vl://a?b=1;c:2@3", b"vl://a?b=1;c:2@3"),
            ("vl://\\x\\\\y", b"vl://\\\\x\\\\\\\\y"),
            ("vl://caf\u00e9/\u4e2d", "vl://caf\u00e9/\u4e2d".encode()),
            ("", b""),
        ]
        for pixloc, sent in rows:
            with self.subTest(pixloc=pixloc):
                result, server = self.exchange(Reply(result="/r"), pixloc=pixloc)
                self.assertEqual(server.requests[0].raw, request_of(sent))
                self.assertEqual(server.requests[0].params["url"], pixloc)
                self.assertEqual(result.returncode, 0)

    def test_host_option(self):
        with MediaGenerator(Reply(result="/r")) as server:
            result = run(paths.tool, ["-I", "127.0.0.1", "vl://p", "-P", str(server.port)])
        self.assertEqual(result.stdout, b"/r\n")
        self.assertEqual(server.requests[0].raw, request_of(b"vl://p"))
        # The last one counts; the earlier copy is freed, as the sanitizer build checks.
        with MediaGenerator(Reply(result="/r")) as server:
            result = run(paths.tool, ["-I", "nowhere.invalid", "-I", "127.0.0.1", "vl://p", "-P", str(server.port)])
        self.assertEqual(result.stdout, b"/r\n")
        self.assertEqual(server.requests[0].raw, request_of(b"vl://p"))

    def test_output_that_cannot_be_written_is_a_failure(self):
        rows = [
            (Reply(result="/r"), lambda port: ["-P", port, "vl://p"]),
            (Reply(error="none"), lambda port: ["-P", port, "vl://p"]),
            (Reply(), lambda port: ["-P", port]),  # the usage path
        ]
        for reply, words in rows:
            with self.subTest(words=words("PORT")), open("/dev/full", "wb") as full:
                with MediaGenerator(reply) as server:
                    result = subprocess.run([paths.tool, *words(str(server.port))], stdout=full,
                                            stderr=subprocess.PIPE, timeout=20)
                self.assertTrue(result.stderr.endswith(
                    b"translate-tool failed because Could not write to standard output\n"), result.stderr)
                self.assertEqual(result.returncode, 1)

    def test_hostile_reply_texts(self):
        # Bytes in a text that would decode to a character it does not show are malformed:
        # the reply fails whole, and no line or parameter is forged out of them.
        invalid = b"translate-tool failed because Invalid UTF8 multibyte char found\n"
        rows = [
            # what follows "result:" on the reply's line
            b"/ok\xc0\x8aerror:injected",
            b"/ok\xe0\x80\x8aerror:injected",
            b"/a\xffb",
            b"/\xed\xa0\x80",
        ]
        for text in rows:
            with self.subTest(text=text):
                result, _ = self.exchange(b"QMSG2.0 reply 1.0\nresult:" + text + b"\n:\n")
                self.assertEqual(result.stdout, invalid)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 1)


class RefusedPixlocTest(ListFileCase):
    """A Pixloc that would reach the server as another one, whose path would be printed as
    the one asked for, is refused before anything is sent."""

    def test_refusals(self):
        rows = [
            # words, no list file, the failure text
            ([b"vl://media/\xff\xfe"], None, 'The Pixloc "vl://media/\\xFF\\xFE" is not UTF-8 text'),
            # Above U+FFFF, which the request cannot carry.
            (["vl://\U0001F600"], None, 'The Pixloc "vl://\\xF0\\x9F\\x98\\x80" holds U+1F600, which cannot be sent'),
            ([b"vl://a\xc0\x8a"], None, 'The Pixloc "vl://a\\xC0\\x8A" is not UTF-8 text'),
            # UTF-8 text, but a character the request cannot carry either.
            (["vl://a\uffff"], None, 'The Pixloc "vl://a\\xEF\\xBF\\xBF" holds U+FFFF, which cannot be sent'),
            ([b"vl://\xf0\x9f\x98\x80\xff"], None, 'The Pixloc "vl://\\xF0\\x9F\\x98\\x80\\xFF" is not UTF-8 text'),
            # The word refused is the one named, with what it was given for: here the host,
            # not the empty Pixloc beside it.
            (["-I", b"127.0.0.1\xff", ""], None, 'The IP Address "127.0.0.1\\xFF" given with -I is not UTF-8 text'),
            (["vl://p", "-I", "h\U0001F600"], None,
             'The IP Address "h\\xF0\\x9F\\x98\\x80" given with -I holds U+1F600, which the program cannot take'),
        ]
        self.assertRefused(paths.tool, rows)


class CommandLineTest(unittest.TestCase):
    def test_bad_command_lines(self):
        port = str(unused_port())
        rows = [
            ([], b"required arg <Pixloc> (Vistaloom url) not supplied\n"),
            (["-P", port], b"required arg <Pixloc> (Vistaloom url) not supplied\n"),
            (["vl://a", "vl://b"], b"extra arg: vl://b\n"),
            (["-h"], b"unrecognized arg: -h\n"),
            (["-Q", "vl://a"], b"unrecognized arg: -Q\n"),
        ]
        for words, complaint in rows:
            with self.subTest(words=words):
                result = run(paths.tool, words)
                self.assertEqual(result.stderr, complaint + usage_of("translate-tool"))
                self.assertEqual(result.stdout, DESCRIPTION)
                self.assertEqual(result.returncode, 1)

    def test_bad_port_value_shows_the_usage(self):
        result = run(paths.tool, ["-P", "x", "vl://a"])
        self.assertTrue(result.stderr.endswith(usage_of("translate-tool")), result.stderr)
        # The number's own complaint comes first, from the expression evaluator.
        self.assertEqual(result.stdout, b"expr: bad numerical expression: [x]\n" + DESCRIPTION)
        self.assertEqual(result.returncode, 1)

    def test_bad_port_values(self):
        # Each is refused before any connection is tried.
        for port, complaints in [("98x78", b"expr: garbage in expression: 98[x]78\n"), ("0x", b"expr: expecting a digit: 0x[]\n"),
                                 ("0", b""), ("65536", b""), ("-9878", b"")]:
            with self.subTest(port=port):
                result = run(paths.tool, ["-P", port, "vl://a"])
                self.assertEqual(result.stdout, complaints + DESCRIPTION)
                self.assertEqual(result.stderr, b"bad -P param\n" + usage_of("translate-tool"))
                self.assertEqual(result.returncode, 1)

    def test_program_name_from_argv0(self):
        port = str(unused_port())
        refused = b" failed because Error:%d Unable to connect socket\n" % errno.ECONNREFUSED
        rows = [
            ("/x/translate-tool.a.b", "translate-tool.a"),
            ("/usr/local/bin/translate-tool", "translate-tool"),
            ("C:\\tools\\translate-tool.exe", "translate-tool"),
            ("name.", "name"),
            (".hidden", ""),
        ]
        for argv0, name in rows:
            with self.subTest(argv0=argv0):
                shown = run(paths.tool, [], name=argv0)
                self.assertTrue(shown.stderr.endswith(usage_of(name)), shown.stderr)
                failed = run(paths.tool, ["-P", port, "vl://p"], name=argv0)
                self.assertEqual(failed.stdout, name.encode() + refused)


if __name__ == "__main__":
    run_tests(paths, "tool")
