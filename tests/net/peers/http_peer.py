"""An HTTP/1.0 server for the HTTP client's tests, on Python's http.server.

Usage: http_peer.py PORT BIG_SIZE. Paths: /text, /big (BIG_SIZE bytes of a pattern),
/headers-lf (header block ended by LF LF), /show... (answers its request line), POST /echo,
/close-early, /silent.
"""
import http.server
import socketserver
import sys
import threading

port, big_size = int(sys.argv[1]), int(sys.argv[2])
big = bytes((10 if i % 64 == 63 else 97 + i % 26) for i in range(big_size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, body, content_type="text/plain", send_body=True):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Request-Host", self.headers.get("Host", ""))
        self.send_header("X-Request-Line", self.requestline)
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET(send_body=False)

    def do_GET(self, send_body=True):
        if self.path == "/text":
            self.answer(b"<HTML>a small page</HTML>\n", "text/html", send_body)
        elif self.path == "/big":
            self.answer(big, "application/octet-stream", send_body)
        elif self.path == "/headers-lf":
            self.wfile.write(b"HTTP/1.0 203 Fine\nContent-Type: text/plain\n\nbody after LF LF")
        elif self.path == "/close-early":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nonly this")
        elif self.path.startswith("/show"):
            self.answer(self.requestline.encode(), "text/plain", send_body)
        elif self.path == "/silent":
            threading.Event().wait(60)
        else:
            self.send_error(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        content_type = self.headers.get("Content-Type", "")
        self.answer(content_type.encode() + b"\n" + body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


Server(("127.0.0.1", port), Handler).serve_forever()
