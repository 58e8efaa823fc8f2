#!/usr/bin/env python3
"""A stand-in for the server's media generator: speaks the QMSG wire format on 127.0.0.1.

Tests import it: MediaGenerator(reply) serves in a thread, records the bytes of every
request and answers each with `reply` (a Reply, raw bytes, a callable taking the parsed
request, or CLOSE). Run by hand it answers the clients' requests with sample replies, and once
it listens prints its port and process id on standard output (--port 0: a free port):

    python3 tests/support/media_generator.py [--port 9878]
"""

import argparse
import os
import socket
import sys
import threading
import zlib

CLOSE = object()  # close the connection without replying


class Request:
    def __init__(self, header, command, version, params, raw):
        self.header = header    # the header line, without its line end
        self.command = command
        self.version = version  # the command version text
        self.params = params    # name -> str (text) or bytes (block), the later value kept
        self.raw = raw          # every byte received, as it came


class Reply:
    """A message to send: text values are str, block values bytes."""

    def __init__(self, command="reply", version="1.0", **params):
        self.command = command
        self.version = version
        self.params = params

    def encode(self):
        out = bytearray(f"QMSG2.0 {self.command} {self.version}\n".encode())
        for name in sorted(self.params):
            value = self.params[name]
            if isinstance(value, bytes):
                out += f"{name}@{len(value)}\n".encode() + value
            else:
                escaped = str(value).replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")
                out += f"{name}:{escaped}\n".encode()
        out += b":\n"
        return bytes(out)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            following = text[i + 1] if i + 1 < len(text) else ""
            out.append({"n": "\n", "r": "\r", "\\": "\\"}.get(following, "\\" + following))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


class _Recorder:
    """Reads a socket's stream line by line and block by block, keeping every byte."""

    def __init__(self, stream):
        self.stream = stream
        self.raw = bytearray()

    def line(self):
        data = self.stream.readline()
        if not data:
            raise EOFError("the client closed the connection")
        self.raw += data
        return data.rstrip(b"\n").rstrip(b"\r").decode("utf-8", "surrogateescape")

    def block(self, length):
        data = self.stream.read(length)
        self.raw += data
        if len(data) < length:
            raise EOFError(f"block ended after {len(data)} of {length} bytes")
        return data


def read_request(conn, stream=None):
    """One message; pass the same stream (conn.makefile("rb")) to read several in a row,
    as its read-ahead belongs to the next message."""
    recorder = _Recorder(stream or conn.makefile("rb"))
    header = recorder.line()
    words = header[4:].split()
    command = words[1] if len(words) > 1 else ""
    version = words[2] if len(words) > 2 else ""
    params = {}
    while True:
        line = recorder.line()
        if line == ":":
            break
        if ":" in line:
            name, value = line.split(":", 1)
            params[name] = unescape(value)
        else:
            name, length = line.split("@", 1)
            params[name] = recorder.block(int(length.split("@")[0] or 0))
    return Request(header, command, version, params, bytes(recorder.raw))


class MediaGenerator:
    """Serves on 127.0.0.1 in a thread; use as a context manager."""

    def __init__(self, reply, port=0, max_connections=16):
        self.reply = reply
        self.requests = []
        self.errors = []
        self.listener = socket.create_server(("127.0.0.1", port))
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.max_connections = max_connections
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(5)
        self.listener.close()

    def _serve(self):
        served = 0
        while not self._stop.is_set() and served < self.max_connections:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            served += 1
            with conn:
                conn.settimeout(10)
                self._answer(conn)

    def _answer(self, conn):
        try:
            request = read_request(conn)
        except (EOFError, OSError, ValueError) as error:
            self.errors.append(str(error))
            return
        self.requests.append(request)
        reply = self.reply(request) if callable(self.reply) else self.reply
        if reply is CLOSE:
            return
        conn.sendall(reply.encode() if isinstance(reply, Reply) else reply)


def cache_path(pixloc):
    """Where the server keeps the media of a Pixloc: from the CRC-32 and Adler-32 of its
    text as UTF-32 big-endian bytes."""
    data = pixloc.encode("utf-32-be")
    crc = f"{zlib.crc32(data):010d}"
    adler = f"{zlib.adler32(data):010d}"
    return f"/{crc[:3]}/{crc[3:6]}/{crc}_{adler}_0"


def sample_reply(request):
    """Plausible answers for trying the clients by hand."""
    p = request.params
    if request.command == "TranslatePixloc":
        return Reply(result="/Library/Caches/Vistaloom" + cache_path(p.get("url", "")) + ".jpg")
    if request.command == "ClearCachePixlocs":
        pixlocs = [x for x in p.get("ClearCachePixlocList", "").split(";") if x]
        return Reply(ClearCacheCountParam=str(len(pixlocs)), ClearCachePixlocList="")
    if request.command == "PreviewClearCache":
        return Reply(PreviewClearCacheListParam="/cache/001/002/sample.jpg\n".encode())
    if request.command == "ClearCache":
        return Reply(ClearCacheCountParam="0")
    if request.command in ("CheckDependencies", "CheckDependendentFiles"):
        return Reply(CheckDependenciesCountParam="0", CheckDependentFileList="")
    return Reply(error=f"unknown command {request.command}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=9878)
    args = parser.parse_args()

    def answer(request):
        sys.stderr.write(request.raw.decode("utf-8", "replace"))
        return sample_reply(request)

    server = MediaGenerator(answer, port=args.port, max_connections=10**9)
    print(f"media generator stand-in on 127.0.0.1:{server.port}; Ctrl-C ends it", file=sys.stderr)
    print(server.port, os.getpid(), flush=True)
    with server:
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
