"""Lists the parts of a mail kept by smtp_capture.py, decoded by Python's email package.

Usage: mail_parts.py MAIL_FILE ORIGINALS_FOLDER. Prints the message's content type, then one
line per attachment: its file name, decoded size, and "same" or "different" against the file
of that name in ORIGINALS_FOLDER.
"""
import email
import os
import sys

raw = open(sys.argv[1], "rb").read().split(b"\n\n", 1)[1]
message = email.message_from_bytes(raw)
print(message.get_content_type())
for part in message.walk():
    if part.get_content_disposition() != "attachment":
        continue
    name = part.get_filename()
    data = part.get_payload(decode=True)
    with open(os.path.join(sys.argv[2], name), "rb") as original:
        same = original.read() == data
    print(name, len(data), "same" if same else "different")
