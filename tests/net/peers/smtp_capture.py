"""An aiosmtpd handler that keeps every message it accepts, byte for byte, in a folder.

Each message becomes NNNNNN.eml: the envelope ("MAIL FROM:<a>", one "RCPT TO:<b>" per
recipient), an empty line, then the message as it arrived with dot-stuffing undone. The file
is written under another name and renamed, so a reader never sees half of it.
"""
import os


class Capture:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        return cls(args[0])

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.folder, "%06d.eml" % self.count)
        head = "MAIL FROM:<%s>\n" % envelope.mail_from
        head += "".join("RCPT TO:<%s>\n" % r for r in envelope.rcpt_tos)
        with open(path + ".part", "wb") as f:
            f.write(head.encode() + b"\n" + envelope.original_content)
        os.rename(path + ".part", path)
        return "250 OK"


class Digest:
    """Keeps only a SHA-256 per message (one line each, in DIGESTS_FILE) and the first message
    in full beside it (FIRST_FILE), for runs of many mails."""

    def __init__(self, digests, first):
        self.digests, self.first = digests, first

    @classmethod
    def from_cli(cls, parser, *args):
        return cls(args[0], args[1])

    async def handle_DATA(self, server, session, envelope):
        import hashlib
        content = envelope.original_content
        if not os.path.exists(self.first):
            with open(self.first + ".part", "wb") as f:
                f.write(content)
            os.rename(self.first + ".part", self.first)
        with open(self.digests, "a") as f:
            f.write(hashlib.sha256(content).hexdigest() + "\n")
        return "250 OK"
