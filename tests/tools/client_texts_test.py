"""Where the three clients' texts go and what their refusals say: help and bad numbers
with the stream each text is on, and every word, option value and list line that cannot
reach the server as it was given, in each encoding, refused before anything is sent."""

import argparse
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from client_run import MediaGenerator, Reply, list_file_encodings, run, run_tests  # noqa: E402

tools = argparse.Namespace()

# What each client calls a word it sends, and the words that make a request of it.
NOUNS = {"cache_tool": "Pixloc", "depend_tool": "path", "translate_tool": "Pixloc"}
FILLERS = {"cache_tool": ["p"], "depend_tool": [], "translate_tool": ["vl://p"]}
LISTS = ["cache_tool", "depend_tool"]
# How each client's description, which follows the usage on standard output, begins.
DESCRIPTIONS = {"cache_tool": b"Check or clear", "depend_tool": b"Check dependencies",
                "translate_tool": b"prints the path"}

LONG = "a" * 16400
# A long word is quoted by its first and last 40 characters, or bytes where it did not decode.
LONG_SHOWN = "a" * 40 + "..." + "a" * 39 + "\\xF0\\x9F\\x98\\x80"
SMILE_SHOWN = "\\xF0\\x9F\\x98\\x80"


class StreamTest(unittest.TestCase):
    """The texts of help and of a bad number, each on its own stream."""

    def test_each_text_goes_to_its_stream(self):
        rows = [
            # clients, words, standard output before the description, start of standard error,
            # status
            (["cache_tool", "depend_tool"], ["-h"], b"", b"usage: ", 0),
            (["translate_tool"], ["-h"], b"", b"unrecognized arg: -h\nusage: ", 1),
            # The evaluator's complaint is on standard output, the parser's and the usage
            # on standard error.
            (["translate_tool"], ["-P", "98x", "vl://a"], b"expr: garbage in expression: 98[x]\n",
             b"bad -P param\nusage: ", 1),
            (["cache_tool"], ["-a", "30days", "p"], b"expr: garbage in expression: 30[d]ays\n",
             b"bad -a param\nusage: ", 1),
            (["depend_tool"], ["-P", ""], b"expr: syntax error: []\n", b"bad -P param\nusage: ", 1),
        ]
        for clients, words, out, err, status in rows:
            for client in clients:
                with self.subTest(client=client, words=words):
                    result = run(getattr(tools, client), words)
                    self.assertTrue(result.stdout.startswith(out + DESCRIPTIONS[client]), result.stdout)
                    self.assertNotIn(b"expr:", result.stderr)
                    self.assertTrue(result.stderr.startswith(err), result.stderr)
                    self.assertEqual(result.returncode, status)


class RefusalTest(unittest.TestCase):
    """Each refusal is one report on standard output, status 1, and nothing sent."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.list = os.path.join(self.folder.name, "list.txt")

    def assertRefusedByEach(self, clients, words, data, text, err=b""):
        """words after the stand-in's port, unless they give one ({port}: the stand-in's,
        {file}: the list file, which holds data), the failure text ({noun}, {file}) and
        what standard error shows (warnings of a repeated option)."""
        if data is not None:
            with open(self.list, "wb") as out:
                out.write(data)
        for client in clients:
            tool = getattr(tools, client)
            # A long word is named by its start.
            with self.subTest(client=client, words=[w if len(w) < 60 else w[:20] for w in words], data=data):
                with MediaGenerator(Reply()) as server:
                    names = {"{file}": self.list, "{port}": str(server.port)}
                    given = [names.get(w, w) if isinstance(w, str) else w for w in words]
                    port = [] if "-P" in given else ["-P", str(server.port)]
                    result = run(tool, [*port, *given])
                self.assertEqual(server.requests, [])
                shown = text.format(noun=NOUNS[client], file=self.list)
                self.assertEqual(result.stdout, f"{os.path.basename(tool)} failed because {shown}\n".encode())
                self.assertEqual(result.stderr, err)
                self.assertEqual(result.returncode, 1)

    def test_option_values(self):
        again = b"warning: more than one %s flag in arglist\n"
        rows = [
            # clients, option words, failure text, standard error
            (NOUNS, ["-P", b"\xff"], 'The port "\\xFF" given with -P is not UTF-8 text', b""),
            # A number that did not decode never reaches the evaluator as the empty text.
            (NOUNS, ["-P", b"98\xff"], 'The port "98\\xFF" given with -P is not UTF-8 text', b""),
            (NOUNS, ["-P", "9\U0001F600"],
             'The port "9\\xF0\\x9F\\x98\\x80" given with -P holds U+1F600, which the program cannot take', b""),
            # Refused wherever it stands, also where a later value of the option replaces it.
            (NOUNS, ["-P", b"\xff", "-P", "{port}"], 'The port "\\xFF" given with -P is not UTF-8 text',
             again % b"-P"),
            (NOUNS, ["-I", b"\xff", "-I", "127.0.0.1"], 'The IP Address "\\xFF" given with -I is not UTF-8 text',
             again % b"-I"),
            (NOUNS, ["-I", "127.0.0.1", "-I", b"\xfe"], 'The IP Address "\\xFE" given with -I is not UTF-8 text',
             again % b"-I"),
            (NOUNS, ["-I", "a\uffff"],
             'The IP Address "a\\xEF\\xBF\\xBF" given with -I holds U+FFFF, which the program cannot take', b""),
            (NOUNS, ["-I", LONG + "\U0001F600"],
             f'The IP Address "{LONG_SHOWN}" given with -I holds U+1F600, which the program cannot take', b""),
            (["cache_tool"], ["-a", b"\xff", "-a", "1"], 'The age "\\xFF" given with -a is not UTF-8 text',
             again % b"-a"),
            (LISTS, ["-f", b"\xff", "-f", "{file}"], 'The file name "\\xFF" given with -f is not UTF-8 text',
             again % b"-f"),
            # Help asked for beside such a value does not hide it.
            (LISTS, ["-P", b"\xff", "-h"], 'The port "\\xFF" given with -P is not UTF-8 text', b""),
            (["cache_tool"], ["-h", "-a", b"\xff"], 'The age "\\xFF" given with -a is not UTF-8 text', b""),
            (LISTS, ["-h", "-I", "h\U0001F600"],
             f'The IP Address "h{SMILE_SHOWN}" given with -I holds U+1F600, which the program cannot take', b""),
            (LISTS, ["-f", b"\xfe", "-h"], 'The file name "\\xFE" given with -f is not UTF-8 text', b""),
        ]
        for clients, words, text, err in rows:
            for client in clients:
                self.assertRefusedByEach([client], words + FILLERS[client], b"x\n", text, err)

    def test_words(self):
        rows = [
            # clients, the word, failure text
            (NOUNS, "a\uffff", 'The {noun} "a\\xEF\\xBF\\xBF" holds U+FFFF, which cannot be sent'),
            (NOUNS, "\uffff\U0001F600",
             'The {noun} "\\xEF\\xBF\\xBF\\xF0\\x9F\\x98\\x80" holds U+FFFF, which cannot be sent'),
            (NOUNS, LONG + "\U0001F600", f'The {{noun}} "{LONG_SHOWN}" holds U+1F600, which cannot be sent'),
            (NOUNS, b"\xff" + LONG.encode(), 'The {noun} "\\xFF' + "a" * 39 + "..." + "a" * 40 + '" is not UTF-8 text'),
            # Up to 100 characters a word is quoted whole, counted in characters.
            (NOUNS, "\U0001F600" * 100, 'The {noun} "' + SMILE_SHOWN * 100 + '" holds U+1F600, which cannot be sent'),
            (NOUNS, "\U0001F600" * 101,
             'The {noun} "' + SMILE_SHOWN * 40 + "..." + SMILE_SHOWN * 40 + '" holds U+1F600, which cannot be sent'),
            (NOUNS, b"\xff" + "\u00e9".encode() * 50 + b"a",
             'The {noun} "\\xFF' + "\\xC3\\xA9" * 19 + "..." + "\\xC3\\xA9" * 19 + 'a" is not UTF-8 text'),
            (LISTS, "\u00e9" * 50 + ";" + "\u00e9" * 50,
             'The {noun} "' + "\u00e9" * 40 + "..." + "\u00e9" * 40
             + '" holds ";", which separates {noun}s in the request'),
            # A report is one line, and no escape sequence reaches the terminal.
            (LISTS, "x;\n3 media deleted",
             'The {noun} "x;\\x0A3 media deleted" holds ";", which separates {noun}s in the request'),
            (LISTS, "\x1b[2J;\x7f\\",
             'The {noun} "\\x1B[2J;\\x7F\\x5C" holds ";", which separates {noun}s in the request'),
            # translate-tool sends its one Pixloc whole, ";" included.
            (LISTS, LONG + ";b",
             'The {noun} "' + "a" * 40 + "..." + "a" * 38 + ';b" holds ";", which separates {noun}s in the request'),
        ]
        for clients, word, text in rows:
            self.assertRefusedByEach(clients, [word], None, text)

    def test_list_lines_in_every_encoding(self):
        rows = [
            # the list's text, failure text; what stands before a zero is read first
            ("x\n\U0001F600\x00\n", "Line 2 of {file} holds U+1F600, which cannot be sent"),
            ("x\n\uffff\n", "Line 2 of {file} holds U+FFFF, which cannot be sent"),
            ("\uffff\x00", "Line 1 of {file} holds U+FFFF, which cannot be sent"),
            ("\U0001F600\r\x00", "Line 1 of {file} holds U+1F600, which cannot be sent"),
            ("x\na\x00\U0001F600\n", "Line 2 of {file} holds U+0000, which cannot be sent"),
        ]
        for text, failure in rows:
            for _, data in list_file_encodings(text):
                self.assertRefusedByEach(LISTS, ["-f", "{file}"], data, failure)

    def test_utf16_lists_of_an_odd_number_of_bytes(self):
        text = "{file} ends in half a UTF-16 character (an odd number of bytes)"
        for data in [b"\xff\xfex\x00y", b"\xfe\xff\x00x\x00\n\x00"]:
            self.assertRefusedByEach(LISTS, ["-f", "{file}"], data, text)
            # Standard input may be a pipe, whose length is known only at its end.
            for client in LISTS:
                tool = getattr(tools, client)
                with self.subTest(client=client, data=data, file="stdin"):
                    with MediaGenerator(Reply()) as server:
                        result = run(tool, ["-P", str(server.port), "-f", "stdin"], input=data)
                    self.assertEqual(server.requests, [])
                    shown = text.format(file="stdin")
                    self.assertEqual(result.stdout, f"{os.path.basename(tool)} failed because {shown}\n".encode())
                    self.assertEqual(result.returncode, 1)

    def test_a_list_file_name_is_shown_on_one_line(self):
        self.list = os.path.join(self.folder.name, "list\n1 media deleted")
        shown = self.list.replace("\n", "\\x0A")
        self.assertRefusedByEach(LISTS, ["-f", "{file}"], b"x\n\x00",
                                 f"Line 2 of {shown} holds U+0000, which cannot be sent")


if __name__ == "__main__":
    run_tests(tools, "cache-tool", "depend-tool", "translate-tool")
