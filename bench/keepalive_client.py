#!/usr/bin/env python3
"""The client of bench/instructions: sends COUNT requests one after the other on one keep-alive
connection to 127.0.0.1:PORT and reads each answer whole (framed by Content-Length) before the
next one.

    keepalive_client.py PORT COUNT METHOD PATH [BODY]

A BODY is sent as a url-encoded form.
"""
import socket
import sys


def main():
    port, count, method, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    body = sys.argv[5].encode() if len(sys.argv) > 5 else b""
    head = f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUser-Agent: bench\r\n"
    if body:
        head += ("Content-Type: application/x-www-form-urlencoded\r\n"
                 f"Content-Length: {len(body)}\r\n")
    request = (head + "\r\n").encode() + body
    connection = socket.create_connection(("127.0.0.1", port))
    pending = b""
    for _ in range(count):
        connection.sendall(request)
        while True:
            end = pending.find(b"\r\n\r\n")
            if end >= 0:
                length = 0
                for line in pending[:end].decode("latin-1").lower().split("\r\n"):
                    if line.startswith("content-length:"):
                        length = int(line.split(":")[1])
                if len(pending) >= end + 4 + length:
                    pending = pending[end + 4 + length:]
                    break
            data = connection.recv(65536)
            if not data:
                sys.exit("keepalive_client.py: the server closed the connection")
            pending += data


main()
