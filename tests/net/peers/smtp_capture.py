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
