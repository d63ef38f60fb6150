#!/usr/bin/env python3
"""The client of bench/idle: opens COUNT keep-alive connections to 127.0.0.1:PORT, sends one
"GET PATH" on each and reads its whole answer, then holds them all open and idle.

    idle_client.py PORT COUNT PATH

Prints "open N" once every answer has been read, then waits for a line on standard input; on it,
prints "closed N" (how many of the held connections the server has closed meanwhile) and exits.
Connections are started at most BATCH at a time, so the listener's backlog never overflows into
SYN retries that would stall the run for seconds.
"""
import selectors
import socket
import sys

BATCH = 512


class Exchange:
    """One connection: the request still to send and the answer read so far."""

    def __init__(self, port, path):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setblocking(False)
        self.sock.connect_ex(("127.0.0.1", port))
        self.request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
        self.answer = b""

    # True once the answer's head and its Content-Length bytes of body have been read.
    def answered(self):
        head_end = self.answer.find(b"\r\n\r\n")
        if head_end < 0:
            return False
        head = self.answer[:head_end].decode("latin-1").split("\r\n")
        if not head[0].startswith("HTTP/1.1 200"):
            raise SystemExit(f"idle_client: unexpected answer {head[0]!r}")
        length = 0
        for line in head[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        return len(self.answer) >= head_end + 4 + length


def open_all(port, count, path):
    selector = selectors.DefaultSelector()
    held = []
    started = 0
    in_flight = 0
    while len(held) < count:
        while started < count and in_flight < BATCH:
            ex = Exchange(port, path)
            selector.register(ex.sock, selectors.EVENT_WRITE, ex)
            started += 1
            in_flight += 1
        ready = selector.select(timeout=10)
        if not ready:
            raise SystemExit(f"idle_client: no progress for 10 s with {len(held)} answered")
        for key, events in ready:
            ex = key.data
            if events & selectors.EVENT_WRITE:
                sent = ex.sock.send(ex.request)
                ex.request = ex.request[sent:]
                if not ex.request:
                    selector.modify(ex.sock, selectors.EVENT_READ, ex)
                continue
            chunk = ex.sock.recv(65536)
            if not chunk:
                raise SystemExit("idle_client: the server closed a connection before answering")
            ex.answer += chunk
            if ex.answered():
                selector.unregister(ex.sock)
                held.append(ex.sock)
                in_flight -= 1
    return held


def count_closed(held):
    selector = selectors.DefaultSelector()
    for sock in held:
        selector.register(sock, selectors.EVENT_READ)
    return len(selector.select(timeout=0))


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: idle_client.py PORT COUNT PATH")
    port, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    held = open_all(port, count, path)
    print(f"open {len(held)}", flush=True)
    sys.stdin.readline()
    print(f"closed {count_closed(held)}", flush=True)


if __name__ == "__main__":
    main()
