#!/usr/bin/env python3
"""A long first sync, served by the test Dovecot.

COUNT messages from Example Bank, each with a statement PDF of its own name,
arrive this month in the INBOX of the user "kz", so "Sync now" downloads them
group by group. One message from West Bank arrives this month too, mailed on
the previous month's last evening in a western time zone: its Date header
names the previous month. Prints the server's JSON line and runs until
standard input ends.
Usage: sync_mail.py FIXTURES_FOLDER COUNT
"""
import datetime
import email.utils
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mail"))
import mail_samples  # noqa: E402
from road_mail import arrival_now, serve  # noqa: E402


def last_evening_before(when):
    """22:00 at UTC-5 on the last day of the month before `when`."""
    last_day = when.replace(day=1) - datetime.timedelta(days=1)
    return datetime.datetime(last_day.year, last_day.month, last_day.day, 22, 0,
                             tzinfo=datetime.timezone(datetime.timedelta(hours=-5)))


def mailbox(fixtures, count):
    when = arrival_now()
    date = email.utils.format_datetime(when)
    with open(os.path.join(fixtures, "statement.pdf"), "rb") as f:
        data = f.read()
    bulk = [(mail_samples.message(f"bulk-{n}", "Example Bank <statements@bank.example>", date=date,
                                  parts=[("application/pdf", f"statement-{n:04}.pdf", None, data)]), when)
            for n in range(1, count + 1)]
    west = mail_samples.message("west", "West Bank <statements@west.example>",
                                date=email.utils.format_datetime(last_evening_before(when)),
                                parts=[("application/pdf", "west.pdf", None, data)])
    return bulk + [(west, when)]


def main():
    serve(mailbox(sys.argv[1], int(sys.argv[2])))


if __name__ == "__main__":
    main()
