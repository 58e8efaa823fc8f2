#!/usr/bin/env python3
"""A scripted FTP server on 127.0.0.1 for what a real server will not do: odd replies,
a data connection from another address, a transfer cut off in the middle.

Prints the port it listens on as the first line, serves one control connection by the
steps given as arguments, then prints the bytes it received on it, in hex, as the last
line. TEXT is written with Python's backslash escapes (\\r, \\n, \\xHH). Steps:

    send:TEXT             send TEXT on the control connection
    recv                  read one command line (up to LF)
    data:TEXT             connect to the address of the last PORT command, send TEXT, close
    data-from:ADDR:TEXT   the same from the local address ADDR (such as 127.0.0.2)
    rest                  read until the client closes the control connection

Every wait is bounded: the whole run ends within 30 seconds.
"""

import signal
import socket
import sys


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def read_line(conn, pending):
    while b"\n" not in pending:
        piece = conn.recv(65536)
        if not piece:
            line = bytes(pending)
            pending.clear()
            return line
        pending += piece
    end = pending.index(b"\n") + 1
    line = bytes(pending[:end])
    del pending[:end]
    return line


def port_address(command):
    numbers = [int(n) for n in command.split(b" ", 1)[1].strip().split(b",")]
    return ".".join(str(n) for n in numbers[:4]), numbers[4] * 256 + numbers[5]


def send_data(address, source, text):
    data = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    data.settimeout(20)
    if source:
        data.bind((source, 0))
    data.connect(address)
    data.sendall(unescape(text))
    data.close()


def main():
    signal.alarm(30)
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(20)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    conn.settimeout(20)
    received = bytearray()
    pending = bytearray()
    address = None
    for step in sys.argv[1:]:
        kind, _, argument = step.partition(":")
        if kind == "send":
            conn.sendall(unescape(argument))
        elif kind == "recv":
            line = read_line(conn, pending)
            received += line
            if line.upper().startswith(b"PORT "):
                address = port_address(line)
        elif kind == "data":
            send_data(address, None, argument)
        elif kind == "data-from":
            source, _, text = argument.partition(":")
            send_data(address, source, text)
        elif kind == "rest":
            received += pending
            pending.clear()
            while piece := conn.recv(65536):
                received += piece
        else:
            raise SystemExit("unknown step " + step)
    conn.close()
    print(received.hex(), flush=True)


if __name__ == "__main__":
    main()
