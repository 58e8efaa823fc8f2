"""The failures of the exchange that the three clients share, each run against each client:
the stand-in media generator closes without a reply or answers with what is no whole
message, or nothing listens on the port. Each is reported on standard output with the
program's name and ends with status 1."""

import argparse
import errno
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from client_run import CLOSE, exchange, run, run_tests, unused_port  # noqa: E402

tools = argparse.Namespace()

# The words each client is given after the port, and the request they make it send.
CLIENTS = {
    "cache_tool": (["-a", "1"], b"QMSG2.0 ClearCache 1.0\nClearCacheParam:1.000000\n:\n"),
    "depend_tool": ([], b"QMSG2.0 CheckDependencies 1.0\n:\n"),
    "translate_tool": (["vl://img/1"], b"QMSG2.0 TranslatePixloc 1.0\nurl:vl://img/1\n:\n"),
}

# What the stand-in answers, and the failure that every client reports for it.
FAILURES = [
    (CLOSE, "Could not read from stream"),
    (b"QMSX2.0 reply 1.0\n:\n", "Illegal Message"),
    (b"XMSG2.0 reply 1.0\nresult:/x\n:\n", "Illegal Message"),
    (b"HTTP/1.0 200 OK\n\n", "Illegal Message"),
    (b"QMSG2.0 reply 1.0\nClearCacheCountParam:1\n", "More data expected"),
    (b"QMSG2.0 reply 1.0\nresult:/x\n", "More data expected"),
    (b"QMSG2.0 reply 1.0\nno separator\n:\n", "Illegal parameter"),
]


class ExchangeFailureTest(unittest.TestCase):
    def test_replies_that_cannot_be_read(self):
        for client, (words, request) in CLIENTS.items():
            tool = getattr(tools, client)
            for reply, text in FAILURES:
                with self.subTest(client=client, reply=reply):
                    result, server = exchange(tool, reply, words)
                    self.assertEqual([r.raw for r in server.requests], [request])
                    self.assertEqual(result.stdout, f"{os.path.basename(tool)} failed because {text}\n".encode())
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(result.returncode, 1)

    def test_connection_refused(self):
        for client, (words, _) in CLIENTS.items():
            tool = getattr(tools, client)
            with self.subTest(client=client):
                result = run(tool, ["-P", str(unused_port()), *words])
                text = "Error:%d Unable to connect socket" % errno.ECONNREFUSED
                self.assertEqual(result.stdout, f"{os.path.basename(tool)} failed because {text}\n".encode())
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    run_tests(tools, *(client.replace("_", "-") for client in CLIENTS))
