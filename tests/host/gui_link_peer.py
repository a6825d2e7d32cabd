#!/usr/bin/env python3
# tests/host/gui_link_peer.py - the far end of the link for gui_link.sh: a
# Family Computer copy in link play, reduced to its messages. It holds a
# loopback port bound but not listening (a connection to it is refused) until
# its first command, then serves one connection per command.
# Usage: gui_link_peer.py LOGFILE < commands
# Commands, one a line:
#   echo       accept a peer, offer it link play as player 2 with no delay,
#              answer each of its pads with one of player 1, until it closes
#   silent N   the same, but nothing more after N answers
# The log gets "port P" at the start, "linked" when the peer has taken link
# play (its answering start message), "closed" when it closed the connection.
# Messages: u32 length, big-endian, then the payload; byte 0 is the type.
import socket
import struct
import sys

log_name = sys.argv[1]


def log(text):
    with open(log_name, "a") as f:
        f.write(text + "\n")


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        part = conn.recv(n - len(data))
        if not part:
            return None
        data += part
    return data


def read_message(conn):
    head = read_exact(conn, 4)
    if head is None:
        return None
    return read_exact(conn, struct.unpack(">I", head)[0])


def send_message(conn, payload):
    conn.sendall(struct.pack(">I", len(payload)) + payload)


def serve(conn, answers):
    send_message(conn, bytes([16, 2, 0]))   # start: you are player 2, delay 0
    while True:
        msg = read_message(conn)
        if msg is None:
            return
        if msg[0] == 16:
            log("linked")
        elif msg[0] == 2 and answers != 0:
            send_message(conn, bytes([1, 0]))   # player 1 presses nothing
            answers -= 1


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
log("port %d" % server.getsockname()[1])
listening = False
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if not listening:
        server.listen(1)
        listening = True
    conn, _ = server.accept()
    try:
        serve(conn, int(words[1]) if words[0] == "silent" else -1)
    except OSError:
        pass   # the peer went while a pad was on its way
    conn.close()
    log("closed")
