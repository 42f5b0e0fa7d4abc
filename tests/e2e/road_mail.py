#!/usr/bin/env python3
"""The mailbox of a new user's first month, served by the test Dovecot.

Two institutions send this month's statements to the user "kz" in INBOX:
Example Bank a plain PDF, Sample Savings a PDF that opens only with the
password "userr6". Both arrive a few minutes ago (never before the first of
the month), so "Sync now" finds them. Prints the server's JSON line and runs
until standard input ends.
Usage: road_mail.py FIXTURES_FOLDER
"""
import datetime
import email.utils
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mail"))
from dovecot_fixture import Dovecot  # noqa: E402
import mail_samples  # noqa: E402


def arrival_now():
    now = datetime.datetime.now().astimezone()
    first = now.replace(day=1, hour=0, minute=0, second=0, microsecond=0)
    return max(first + datetime.timedelta(seconds=1), now - datetime.timedelta(minutes=5))


def mailbox(fixtures):
    when = arrival_now()
    date = email.utils.format_datetime(when)

    def statement(case, sender, file_name, fixture):
        with open(os.path.join(fixtures, fixture), "rb") as f:
            data = f.read()
        return (mail_samples.message(case, sender, date=date,
                                     parts=[("application/pdf", file_name, None, data)]), when)

    return [statement("bank", "Example Bank <statements@bank.example>", "statement.pdf", "statement.pdf"),
            statement("savings", "Sample Savings <noreply@savings.example>", "savings.pdf", "aes-256-r6.pdf")]


def serve(messages):
    """Serves `messages` in the INBOX of "kz" until standard input ends."""
    server = Dovecot(mailboxes={"kz": {"INBOX": messages}})
    server.start()
    try:
        print(json.dumps(server.description()), flush=True)
        for _ in sys.stdin:
            pass
    finally:
        server.stop()


def main():
    serve(mailbox(sys.argv[1]))


if __name__ == "__main__":
    main()
