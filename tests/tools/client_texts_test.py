"""Where the three clients' texts go and what their refusals say: help and bad numbers
with the stream each text is on, every word, option value and list line that cannot
reach the server as it was given, in each encoding, refused before anything is sent, and
what of a word or a server's text reaches a terminal."""

import argparse
import os
import pty
import select
import subprocess
import sys
import tempfile
import time
import tty
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

from client_run import TIMEOUT, MediaGenerator, Reply, exchange, list_file_encodings, run, run_tests  # noqa: E402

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


# One character of each class that would end a report's line or act on a terminal.
CONTROLS = {"line feed": "\n", "carriage return": "\r", "ESC": "\x1b", "DEL": "\x7f", "backslash": "\\",
            "NEL": "\x85", "CSI": "\x9b", "ST": "\x9c", "OSC": "\x9d", "line separator": "\u2028",
            "paragraph separator": "\u2029", "LRE": "\u202a", "RLO": "\u202e", "LRI": "\u2066", "PDI": "\u2069"}
# What a terminal acts on or ends a line at, in any text: the same classes.
ACTED_ON = {chr(c) for c in [*range(0x20), *range(0x7f, 0xa0), 0x2028, 0x2029, *range(0x202a, 0x202f),
                             *range(0x2066, 0x206a)]}


def shown(text):
    return "".join(f"\\x{b:02X}" for b in text.encode())


def on_terminal(tool, words):
    """Runs the tool with its standard output on a pseudo-terminal in raw mode (so that no
    CR is added to a line feed); gives what reached the terminal and the exit status."""
    controller, side = pty.openpty()
    tty.setraw(side)
    try:
        process = subprocess.Popen([tool, *words], stdin=subprocess.DEVNULL, stdout=side,
                                   stderr=subprocess.DEVNULL)
    finally:
        os.close(side)
    out = bytearray()
    deadline = time.monotonic() + TIMEOUT
    try:
        while time.monotonic() < deadline:
            if not select.select([controller], [], [], 1)[0]:
                continue
            try:
                piece = os.read(controller, 65536)
            except OSError:  # EIO: the terminal's last writer closed it
                break
            if not piece:
                break
            out += piece
    finally:
        os.close(controller)
        status = process.wait(TIMEOUT)
    return bytes(out), status


class ShownTest(unittest.TestCase):
    """What a user or a server gives is shown in a report as text on one line."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def assertOneShownLine(self, printed, expected):
        self.assertEqual(printed, expected)
        text = printed.decode()
        self.assertEqual(len(text.splitlines()), 1, text)
        self.assertFalse(ACTED_ON & set(text.rstrip("\n")), text)

    def test_reports(self):
        for label, c in CONTROLS.items():
            s = shown(c)
            rows = [
                # clients, words (the stand-in's port first), stream, the report's line
                (LISTS, [f"x;{c}3 media deleted"], "stdout",
                 'failed because The {noun} "x;' + s + '3 media deleted" holds ";", which separates {noun}s in '
                 "the request"),
                (LISTS, ["-f", "{folder}/missing" + c], "stdout",
                 "failed because Could not open file {folder}/missing" + s + "."),
                # A folder opens, and its first read fails.
                (LISTS, ["-f", "{folder}/folder" + c], "stdout",
                 "failed because Read failed for file: {folder}/folder" + s + "."),
                (NOUNS, ["-x" + c], "stderr", "unrecognized arg: -x" + s),
                (["translate_tool"], ["vl://a", "p" + c], "stderr", "extra arg: p" + s),
                (NOUNS, ["-P", f"1x{c}5 media deleted"], "stdout", "expr: garbage in expression: 1[x]" + s
                 + "5 media deleted"),
            ]
            os.mkdir(os.path.join(self.folder.name, "folder" + c))
            with MediaGenerator(Reply()) as server:
                for clients, words, stream, line in rows:
                    for client in clients:
                        tool = getattr(tools, client)
                        given = [w.replace("{folder}", self.folder.name) for w in words + FILLERS[client]]
                        with self.subTest(client=client, control=label, words=given):
                            result = run(tool, ["-P", str(server.port), *given])
                            report = line.format(noun=NOUNS[client], folder=self.folder.name)
                            if report.startswith("failed because"):
                                report = f"{os.path.basename(tool)} {report}"
                            first = getattr(result, stream).splitlines(keepends=True)[0]
                            self.assertOneShownLine(first, f"{report}\n".encode())
                            self.assertEqual(result.returncode, 1)
            self.assertEqual(server.requests, [])

    def test_a_servers_reason(self):
        for label, c in CONTROLS.items():
            s = shown(c)
            rows = [(Reply(error=f"gone{c}1 media deleted"), f"gone{s}1 media deleted")]
            # A backslash in a path separates as '/' does.
            if c != "\\":
                rows.append((Reply(result="/../a" + c), "Illegal path: /../a" + s))
            for reply, reason in rows:
                with self.subTest(control=label, reply=reply.params):
                    result, _ = exchange(tools.translate_tool, reply, ["vl://a"])
                    self.assertOneShownLine(result.stdout, f"translate-tool failed because {reason}\n".encode())
                    self.assertEqual(result.returncode, 1)


class DataTest(unittest.TestCase):
    """The data a client prints: on a terminal shown as a report shows it, through a pipe
    the bytes the server sent."""

    def test_on_a_terminal_and_through_a_pipe(self):
        heading = b"1 media deleted\n\n"
        for label, c in CONTROLS.items():
            s = shown(c).encode()
            raw = c.encode()
            rows = [
                # client, words, the command asked, its reply, through a pipe, on a terminal
                ("cache_tool", ["p"], "ClearCachePixlocs",
                 Reply(ClearCacheCountParam="1", ClearCachePixlocList=f";p{c}q;;r"),
                 heading + b"No media was found for the following pixlocs:\np" + raw + b"q\nr\n",
                 heading + b"No media was found for the following pixlocs:\np" + s + b"q\nr\n"),
                ("depend_tool", ["/p"], "CheckDependendentFiles",
                 Reply(CheckDependenciesCountParam="1", CheckDependentFileList=f"/p{c}q;/r"),
                 heading + b"The following files were not found:\n/p" + raw + b"q\n/r\n",
                 heading + b"The following files were not found:\n/p" + s + b"q\n/r\n"),
                # A listing's line ends stay line ends.
                ("cache_tool", ["-a", "1", "-c"], "PreviewClearCache",
                 Reply(PreviewClearCacheListParam=f"/a{c}b\n/c\n".encode()),
                 b"/a" + raw + b"b\n/c\n", b"/a" + (raw if c == "\n" else s) + b"b\n/c\n"),
            ]
            # A backslash in a path separates as '/' does.
            if c != "\\":
                rows.append(("translate_tool", ["vl://a"], "TranslatePixloc", Reply(result=f"/r{c}s"),
                             b"/r" + raw + b"s\n", b"/r" + s + b"s\n"))
            replies = {command: reply for _, _, command, reply, _, _ in rows}
            with MediaGenerator(lambda request: replies[request.command]) as server:
                for client, words, command, _, piped, terminal in rows:
                    tool = getattr(tools, client)
                    given = ["-P", str(server.port), *words]
                    with self.subTest(client=client, command=command, control=label):
                        result = run(tool, given)
                        self.assertEqual(result.stdout, piped)
                        self.assertEqual(result.returncode, 0)
                        out, status = on_terminal(tool, given)
                        self.assertEqual(out, terminal)
                        self.assertEqual(status, 0)
                        self.assertFalse(ACTED_ON - {"\n"} & set(out.decode()), out)

if __name__ == "__main__":
    run_tests(tools, "cache-tool", "depend-tool", "translate-tool")
