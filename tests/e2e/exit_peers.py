#!/usr/bin/env python3
"""Peers that hold a program's network at a point of their choosing, for the exit tests.

  exit_peers.py silent-dns ADDRESS LOG        a name server on ADDRESS:53 that reads and never answers
  exit_peers.py silent-store ADDRESS PORT LOG  accepts connections and never sends a byte
  exit_peers.py dropping-store ADDRESS PORT CERT KEY LOG
      completes the TLS handshake of every other connection (the first, the third, ...) and
      closes it unread, as a store closes a connection made ahead that waits; answers the
      request on each of the others with an active record
  exit_peers.py answering-store ADDRESS PORT CERT KEY LOG
      answers the request on every connection with an active record
  exit_peers.py hanging-store ADDRESS PORT CERT KEY LOG
      completes the TLS handshake, reads the request and never answers, holding the
      connection open until the program closes it

Each writes one line to LOG per query, connection or request (a request's line ends with the
time it was read, in milliseconds since the epoch), after a first line "ready". Each runs until
it is ended, and ends by itself after ten minutes.
"""
import socket
import ssl
import sys
import threading
import time

LIFETIME_S = 600


def log(path, line):
    with open(path, "a") as out:
        out.write(line + "\n")


def silent_dns(address, path):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 53))
    sock.settimeout(1)
    log(path, "ready")
    end = time.monotonic() + LIFETIME_S
    while time.monotonic() < end:
        try:
            data, _ = sock.recvfrom(4096)
        except socket.timeout:
            continue
        log(path, "query %d bytes" % len(data))


def listener(address, port):
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, port))
    sock.listen(16)
    sock.settimeout(1)
    return sock


def silent_store(address, port, path):
    sock = listener(address, port)
    log(path, "ready")
    held = []
    end = time.monotonic() + LIFETIME_S
    while time.monotonic() < end:
        try:
            conn, _ = sock.accept()
        except socket.timeout:
            continue
        held.append(conn)
        log(path, "connection")


RECORD = b'{"firstActivation":1767225600000,"active":1,"expired":false}'


def serve(conn, context, action, path):
    """action: "drop" the connection unread, "answer" its request, or "hang" after reading it."""
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as e:
        log(path, "handshake failed: %s" % e)
        conn.close()
        return
    if action == "drop":
        tls.close()
        log(path, "dropped")
        return
    tls.settimeout(30)
    request = b""
    try:
        while b"\r\n\r\n" not in request:
            chunk = tls.recv(4096)
            if not chunk:
                break
            request += chunk
    except socket.timeout:
        tls.close()
        return
    if b"\r\n\r\n" not in request:
        tls.close()
        return
    log(path, "request %s at %d" % (request.split(b"\r\n", 1)[0].decode("latin-1"),
                                     time.time_ns() // 1000000))
    if action == "hang":
        # No time limit here: a close of ours would read as a dropped connection.
        tls.settimeout(None)
        try:
            while tls.recv(4096):
                pass
        except (ssl.SSLError, OSError):
            pass
        tls.close()
        return
    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                b"Connection: close\r\n\r\n%s" % (len(RECORD), RECORD))
    tls.close()


def tls_store(address, port, cert, key, path, action_of):
    """Serves each connection on a thread of its own, as action_of(its number from 1) says."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    sock = listener(address, port)
    log(path, "ready")
    end = time.monotonic() + LIFETIME_S
    accepted = 0
    while time.monotonic() < end:
        try:
            conn, _ = sock.accept()
        except socket.timeout:
            continue
        accepted += 1
        log(path, "connection")
        threading.Thread(target=serve, args=(conn, context, action_of(accepted), path),
                         daemon=True).start()


def main(argv):
    mode = argv[1]
    if mode == "silent-dns":
        silent_dns(argv[2], argv[3])
    elif mode == "silent-store":
        silent_store(argv[2], int(argv[3]), argv[4])
    elif mode == "dropping-store":
        tls_store(argv[2], int(argv[3]), argv[4], argv[5], argv[6],
                  lambda n: "drop" if n % 2 == 1 else "answer")
    elif mode == "answering-store":
        tls_store(argv[2], int(argv[3]), argv[4], argv[5], argv[6], lambda n: "answer")
    elif mode == "hanging-store":
        tls_store(argv[2], int(argv[3]), argv[4], argv[5], argv[6], lambda n: "hang")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
