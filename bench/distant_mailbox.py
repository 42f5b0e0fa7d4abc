#!/usr/bin/env python3
"""The mailbox of the distant-fetch benchmark: a test Dovecot holding 2,400
messages, of which 400 from two watched senders in one quarter carry one or
two PDF attachments of 50 KB to 1 MB. Prints the server's JSON line; then
answers each line on standard input with {"seconds": S}:

    imaplib PORT   python3 imaplib through the relay on PORT doing the fetch's
                   work (a search for each sender, then UID FETCH BODY.PEEK[]
                   in groups of 10), saving nothing
    login PORT     python3 imaplib doing the connection test's work (sign in,
                   open the mailbox read-only, log out)

Stops at the end of standard input."""
import datetime, imaplib, json, os, random, ssl, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mail"))
from dovecot_fixture import Dovecot  # noqa: E402
import mail_samples  # noqa: E402

SENDERS = ["statements@bank.example", "billing@card.example"]
WATCHED = 400
OTHERS = 2000
SEARCH = 'SINCE 01-Jan-2026 BEFORE 01-Apr-2026 FROM "{}"'


def messages():
    rng = random.Random(11)
    start = datetime.datetime(2026, 1, 1, 8, tzinfo=datetime.timezone.utc)
    span = datetime.timedelta(days=89)
    for i in range(WATCHED + OTHERS):
        when = start + span * rng.random()
        watched = i % 6 == 0 and i // 6 < WATCHED
        if watched:
            sender = f"Sender <{SENDERS[(i // 6) % 2]}>"
            parts = [("application/pdf", f"statement-{i:05}-{n}.pdf", None,
                      b"%PDF-1.4\n" + rng.randbytes(rng.randint(50_000, 1_000_000)))
                     for n in range(rng.choice((1, 2)))]
        else:
            sender = f"Someone <person{i % 97}@mail.example>"
            parts = []
        yield mail_samples.message(f"d{i}", sender, date=mail_samples.email.utils.format_datetime(when),
                                   parts=parts), when


def client(server, port):
    context = ssl.create_default_context(cafile=server.ca_file)
    return imaplib.IMAP4_SSL(server.host, port, ssl_context=context)


def imaplib_fetch(server, port):
    began = time.monotonic()
    with client(server, port) as c:
        c.login("kz", server.users["kz"])
        c.select("Distant", readonly=True)
        uids = set()
        for sender in SENDERS:
            _, data = c.uid("SEARCH", None, SEARCH.format(sender))
            uids.update(int(u) for u in data[0].split())
        ordered = sorted(uids)
        for i in range(0, len(ordered), 10):
            c.uid("FETCH", ",".join(str(u) for u in ordered[i:i + 10]), "(UID BODY.PEEK[])")
        c.logout()
    return time.monotonic() - began


def imaplib_login(server, port):
    began = time.monotonic()
    with client(server, port) as c:
        c.login("kz", server.users["kz"])
        c.select("Distant", readonly=True)
        c.logout()
    return time.monotonic() - began


def main():
    with Dovecot(mailboxes={"kz": {"Distant": list(messages())}}) as server:
        print(json.dumps(server.description()), flush=True)
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] in ("imaplib", "login"):
                work = imaplib_fetch if words[0] == "imaplib" else imaplib_login
                print(json.dumps({"seconds": work(server, int(words[1]))}), flush=True)


if __name__ == "__main__":
    main()
