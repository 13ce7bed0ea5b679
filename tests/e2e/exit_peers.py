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

Each writes one line to LOG per query or connection, after a first line "ready". Each runs
until it is ended, and ends by itself after ten minutes.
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


def serve(conn, context, drop, path):
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError) as e:
        log(path, "handshake failed: %s" % e)
        conn.close()
        return
    if drop:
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
    log(path, "request " + request.split(b"\r\n", 1)[0].decode("latin-1"))
    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                b"Connection: close\r\n\r\n%s" % (len(RECORD), RECORD))
    tls.close()


def store(address, port, cert, key, path, drop_every_other):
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
        drop = drop_every_other and accepted % 2 == 1
        threading.Thread(target=serve, args=(conn, context, drop, path),
                         daemon=True).start()


def main(argv):
    mode = argv[1]
    if mode == "silent-dns":
        silent_dns(argv[2], argv[3])
    elif mode == "silent-store":
        silent_store(argv[2], int(argv[3]), argv[4])
    elif mode in ("dropping-store", "answering-store"):
        store(argv[2], int(argv[3]), argv[4], argv[5], argv[6], mode == "dropping-store")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
