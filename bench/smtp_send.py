"""The smtplib side of the network benchmark: COUNT mails, one connection each.

Usage: smtp_send.py HOST PORT COUNT MESSAGE_FILE FROM TO. Prints the seconds it took.
"""
import smtplib
import sys
import time

host, port, count, path, sender, recipient = sys.argv[1:7]
message = open(path, "rb").read()
start = time.perf_counter()
for _ in range(int(count)):
    with smtplib.SMTP(host, int(port)) as connection:
        connection.sendmail(sender, [recipient], message)
print("%.6f" % (time.perf_counter() - start))
