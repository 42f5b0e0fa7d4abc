#!/usr/bin/env python3
"""A long first sync, served by the test Dovecot.

COUNT messages from Example Bank, each with a statement PDF of its own name,
arrive this month in the INBOX of the user "kz", so "Sync now" downloads them
group by group. Prints the server's JSON line and runs until standard input
ends.
Usage: sync_mail.py FIXTURES_FOLDER COUNT
"""
import email.utils
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mail"))
import mail_samples  # noqa: E402
from road_mail import arrival_now, serve  # noqa: E402


def mailbox(fixtures, count):
    when = arrival_now()
    date = email.utils.format_datetime(when)
    with open(os.path.join(fixtures, "statement.pdf"), "rb") as f:
        data = f.read()
    return [(mail_samples.message(f"bulk-{n}", "Example Bank <statements@bank.example>", date=date,
                                  parts=[("application/pdf", f"statement-{n:04}.pdf", None, data)]), when)
            for n in range(1, count + 1)]


def main():
    serve(mailbox(sys.argv[1], int(sys.argv[2])))


if __name__ == "__main__":
    main()
