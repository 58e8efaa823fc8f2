#!/usr/bin/env python3
"""A TCP peer on 127.0.0.1 for the socket, message and HTTP tests.

Prints the port it listens on as the first line, serves one connection and prints the
bytes it received, in hex, as the last line. Modes:

    record            read until the client closes
    reply HEX [N]     read one message, answer with the bytes HEX (in pieces of N
                      bytes, with pauses), close
    close             read one message, close without answering
    reset             close at once with a reset (SO_LINGER 0), reading nothing
    send HEX [N]      send the bytes HEX (in pieces of N bytes, with pauses), close
    persistent LIST   serve a persistent connection and its reconnections: LIST says,
                      request by request over the whole run, "ok" (reply with result set
                      to the request's command), "close" (reply, then close the
                      connection and print "closed") or "bad" (send a line that is no
                      message). The control messages get no reply. Ends when the client
                      closes after the last request; what it prints last is the
                      commands of each connection joined by ",", the connections
                      joined by ";".
    http HEX [N]      read one HTTP request (header lines to the empty one, then a body of
                      its Content-Length), answer as reply does, close; a client that
                      stops reading the answer early is no failure

HEX may be "-": the hex is read from standard input, for data beyond the length of
one argument. Every wait is bounded: the whole run ends within 30 seconds.
"""

import os
import re
import signal
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from media_generator import Reply, read_request  # noqa: E402


def read_all(conn):
    data = bytearray()
    while True:
        piece = conn.recv(65536)
        if not piece:
            return bytes(data)
        data += piece


def read_http_request(conn):
    data = bytearray()
    while not (blank := re.search(rb"\r?\n\r?\n", data)):
        piece = conn.recv(65536)
        if not piece:
            return bytes(data)
        data += piece
    length = 0
    for line in re.split(rb"\r?\n", data[:blank.start()])[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(data) < blank.end() + length:
        piece = conn.recv(65536)
        if not piece:
            break
        data += piece
    return bytes(data)


def send_in_pieces(conn, args):
    data = bytes.fromhex(args[0])
    step = int(args[1]) if len(args) > 1 else len(data) or 1
    for start in range(0, len(data), step):
        conn.sendall(data[start:start + step])
        if step < len(data):
            time.sleep(0.002)


CONTROL = ("OpenPersistentSocket", "ClosePersistentSocket")


def serve_persistent(listener, plan):
    """The commands of each connection, in order."""
    connections = []
    while True:
        conn, _ = listener.accept()
        conn.settimeout(20)
        commands = []
        connections.append(commands)
        stream = conn.makefile("rb")
        action = None
        while action != "close":
            try:
                request = read_request(conn, stream)
            except EOFError:
                break
            commands.append(request.command)
            if request.command in CONTROL:
                continue
            action = plan.pop(0)
            conn.sendall(b"HTTP/1.0 200 OK\n\n" if action == "bad" else Reply(result=request.command).encode())
        # The socket closes only once the stream made from it has closed too.
        stream.close()
        conn.close()
        if action == "close":
            print("closed", flush=True)
        if not plan and commands[-1:] == ["ClosePersistentSocket"]:
            return ";".join(",".join(c) for c in connections).encode()


def main():
    signal.alarm(30)
    mode, args = sys.argv[1], sys.argv[2:]
    # Standard input is read whole first: the caller writes it before it waits for the port.
    args = [sys.stdin.read().strip() if arg == "-" else arg for arg in args]
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(20)
    print(listener.getsockname()[1], flush=True)
    if mode == "persistent":
        print(serve_persistent(listener, args[0].split(",")).hex(), flush=True)
        return
    conn, _ = listener.accept()
    conn.settimeout(20)
    received = b""
    if mode == "record":
        received = read_all(conn)
    elif mode in ("reply", "close"):
        received = read_request(conn).raw
        if mode == "reply":
            send_in_pieces(conn, args)
    elif mode == "http":
        received = read_http_request(conn)
        try:
            send_in_pieces(conn, args)
        except (BrokenPipeError, ConnectionResetError):
            pass
    elif mode == "reset":
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    elif mode == "send":
        send_in_pieces(conn, args)
    conn.close()
    print(received.hex(), flush=True)


if __name__ == "__main__":
    main()
