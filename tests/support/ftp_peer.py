#!/usr/bin/env python3
"""A scripted FTP server on 127.0.0.1 for what a real server will not do: odd replies,
a data connection from another address, a transfer cut off in the middle.

Prints the port it listens on as the first line, serves one control connection by the
steps given as arguments, then prints the bytes it received on it, in hex, as the last
line. TEXT is written with Python's backslash escapes (\\r, \\n, \\xHH). Steps:

    send:TEXT             send TEXT on the control connection
    recv                  read one command line (up to LF)
    crlf                  from now on a command line ends only at CR LF, as some servers
                          read: a command ended by LF alone is never answered
    data:TEXT             connect to the address of the last PORT command, send TEXT, close
    data-from:ADDR:TEXT   the same from the local address ADDR (such as 127.0.0.2)
    data-open:TEXT        connect and send TEXT, keeping the data connection open
    hold:PATH             wait until the file PATH exists (the test's signal to go on)
    data-close            close the data connection that data-open made
    data-read             connect and read until the client closes; the bytes go into the
                          record of what was received, where they came
    rest                  read until the client closes the control connection

Every wait is bounded: the whole run ends within 30 seconds.
"""

import os
import signal
import socket
import sys
import time


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def read_line(conn, pending, end_of_line):
    while end_of_line not in pending:
        piece = conn.recv(65536)
        if not piece:
            line = bytes(pending)
            pending.clear()
            return line
        pending += piece
    end = pending.index(end_of_line) + len(end_of_line)
    line = bytes(pending[:end])
    del pending[:end]
    return line


def port_address(command):
    numbers = [int(n) for n in command.split(b" ", 1)[1].strip().split(b",")]
    return ".".join(str(n) for n in numbers[:4]), numbers[4] * 256 + numbers[5]


def connect_data(address, source=None):
    data = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    data.settimeout(20)
    if source:
        data.bind((source, 0))
    data.connect(address)
    return data


def wait_for(path):
    deadline = time.monotonic() + 20
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise SystemExit("no signal at " + path)
        time.sleep(0.01)


def main():
    signal.alarm(30)
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(20)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    conn.settimeout(20)
    # A reply sent while the last is not yet acknowledged would wait for the client's
    # delayed acknowledgement, 40 ms a reply.
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    received = bytearray()
    pending = bytearray()
    address = None
    end_of_line = b"\n"
    held = None
    for step in sys.argv[1:]:
        kind, _, argument = step.partition(":")
        if kind == "send":
            conn.sendall(unescape(argument))
        elif kind == "recv":
            line = read_line(conn, pending, end_of_line)
            received += line
            if line.upper().startswith(b"PORT "):
                address = port_address(line)
        elif kind == "crlf":
            end_of_line = b"\r\n"
        elif kind in ("data", "data-from"):
            source, text = None, argument
            if kind == "data-from":
                source, _, text = argument.partition(":")
            data = connect_data(address, source)
            data.sendall(unescape(text))
            data.close()
        elif kind == "data-open":
            held = connect_data(address)
            held.sendall(unescape(argument))
        elif kind == "hold":
            wait_for(argument)
        elif kind == "data-close":
            held.close()
        elif kind == "data-read":
            data = connect_data(address)
            while piece := data.recv(65536):
                received += piece
            data.close()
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
