#!/usr/bin/env python3
"""The mailbox of the fetch benchmark: a test Dovecot holding 2,000 messages
of about 120 KB from one sender over two years (2024 and 2025), each with
one PDF attachment. Prints the server's JSON line; then each "imaplib" line
on standard input is answered with {"seconds": S}, the time python3 imaplib
takes to fetch every message (UID SEARCH, then UID FETCH BODY.PEEK[] in
groups of 10), saving nothing. Stops at the end of standard input."""
import datetime, imaplib, json, os, random, ssl, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mail"))
from dovecot_fixture import Dovecot  # noqa: E402
import mail_samples  # noqa: E402

COUNT = int(os.environ.get("KZ_BENCH_MESSAGES", "2000"))


def messages():
    rng = random.Random(7)
    start = datetime.datetime(2024, 1, 1, 12, tzinfo=datetime.timezone.utc)
    step = (datetime.datetime(2025, 12, 31, 12, tzinfo=datetime.timezone.utc) - start) / COUNT
    for i in range(COUNT):
        when = start + step * i
        pdf = b"%PDF-1.4\n" + rng.randbytes(88_000)
        data = mail_samples.message(f"b{i}", "Example Bank <statements@bank.example>",
                                    date=mail_samples.email.utils.format_datetime(when),
                                    parts=[("application/pdf", f"statement-{i:04}.pdf", None, pdf)])
        yield data, when


def imaplib_fetch(server):
    context = ssl.create_default_context(cafile=server.ca_file)
    began = time.monotonic()
    with imaplib.IMAP4_SSL(server.host, server.port, ssl_context=context) as client:
        client.login("kz", server.users["kz"])
        client.select("Bench", readonly=True)
        _, data = client.uid("SEARCH", None, 'SINCE 01-Jan-2024 BEFORE 01-Jan-2026 FROM "statements@bank.example"')
        uids = data[0].split()
        for i in range(0, len(uids), 10):
            client.uid("FETCH", b",".join(uids[i:i + 10]).decode(), "(UID BODY.PEEK[])")
        client.logout()
    return time.monotonic() - began


def main():
    with Dovecot(mailboxes={"kz": {"Bench": list(messages())}}) as server:
        print(json.dumps(server.description()), flush=True)
        for line in sys.stdin:
            if line.strip() == "imaplib":
                print(json.dumps({"seconds": imaplib_fetch(server)}), flush=True)


if __name__ == "__main__":
    main()
