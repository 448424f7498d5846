"""A scripted SMTP server for one connection: multi-line replies, one split over two packets.

Usage: scripted_smtp.py PORT MODE RECEIVED_FILE. Writes "listening" beside RECEIVED_FILE
when it accepts connections, and everything the client sent to RECEIVED_FILE when the client
has closed. MODE "multiline" accepts the mail; "reject-rcpt" refuses recipients.
"""
import os
import socket
import sys
import time

port, mode, received_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(1)
open(os.path.join(os.path.dirname(received_path), "listening"), "w").close()

conn, _ = listener.accept()
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
conn.settimeout(30)
received = b""


def read_line():
    """The next command line, or None when the client closed."""
    global received
    while b"\r\n" not in received[read_line.pos:]:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        received += chunk
    end = received.index(b"\r\n", read_line.pos) + 2
    line = received[read_line.pos:end]
    read_line.pos = end
    return line


read_line.pos = 0


def split_send(text):
    """Sends a reply in two packets, the second after the client has surely read the first."""
    data = text.encode()
    conn.sendall(data[:5])
    time.sleep(0.3)
    conn.sendall(data[5:])


conn.sendall(b"220-scripted.invalid ESMTP\r\n220-a greeting of\r\n220 three lines\r\n")
in_data = False
while True:
    line = read_line()
    if line is None:
        break
    if in_data:
        if line == b".\r\n":
            in_data = False
            conn.sendall(b"250-queued\r\n250 as 42\r\n")
        continue
    verb = line[:4].upper()
    if verb == b"HELO":
        split_send("250-scripted.invalid\r\n250 hello\r\n")
    elif verb == b"MAIL":
        conn.sendall(b"250 sender ok\r\n")
    elif verb == b"RCPT":
        if mode == "reject-rcpt":
            conn.sendall(b"550-no such user here\r\n550 mailbox unavailable\r\n")
        else:
            conn.sendall(b"250-recipient\r\n250 ok\r\n")
    elif verb == b"DATA":
        conn.sendall(b"354 go ahead\r\n")
        in_data = True
    elif verb == b"QUIT":
        conn.sendall(b"221-closing\r\n221 bye\r\n")
    else:
        conn.sendall(b"500 what\r\n")

with open(received_path + ".part", "wb") as f:
    f.write(received)
os.rename(received_path + ".part", received_path)
