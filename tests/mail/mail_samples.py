"""The messages the mail tests find in the test Dovecot, built with `email`.

Every message carries an "X-Case" header naming what it shows, so a test can
tell them apart whatever UIDs the server gave them. Arrival dates (IMAP's
INTERNALDATE, which SINCE and BEFORE compare) are the files' times.
"""

import datetime
import email.header
import email.policy
import email.utils
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

UTC = datetime.timezone.utc


def arrival(year, month, day, hour=12):
    return datetime.datetime(year, month, day, hour, 0, tzinfo=UTC)


def pdf_bytes(label):
    # Only the fetch sees these: a PDF header and a body unique to the label.
    return b"%PDF-1.4\n% " + label.encode() + b"\n%%EOF\n"


def message(case, sender, subject="Your statement", date=None, parts=(), to="kz@example.org"):
    """`parts`: (content type, filename parameter or None, name parameter or None, bytes)."""
    msg = MIMEMultipart()
    msg["From"] = sender
    msg["To"] = to
    msg["Subject"] = subject
    if date is not False:
        msg["Date"] = date or email.utils.format_datetime(datetime.datetime(2026, 1, 15, 9, 30, tzinfo=UTC))
    msg["X-Case"] = case
    msg["Message-ID"] = email.utils.make_msgid(domain="kz.test")
    msg.attach(MIMEText("Please find your statement attached.\n"))
    for content_type, filename, name, data in parts:
        main, _, sub = content_type.partition("/")
        part = MIMEBase(main, sub)
        part.set_payload(data)
        from email import encoders
        encoders.encode_base64(part)
        if name is not None:
            part.set_param("name", name)
        if filename is not None:
            part.add_header("Content-Disposition", "attachment", filename=filename)
        else:
            part.add_header("Content-Disposition", "attachment")
        msg.attach(part)
    return msg.as_bytes(policy=email.policy.SMTP)


def raw_message(case, headers, body):
    """A message written by hand, for headers `email` would write differently."""
    lines = [f"{k}: {v}" for k, v in headers] + [f"X-Case: {case}", "", body]
    return "\r\n".join(lines).encode()


def attachment_cases():
    bank = "Example Bank <statements@bank.example>"
    pdf = "application/pdf"
    return [
        # RFC 2231 file name (UTF-8, percent-encoded) beside a CSV.
        (message("rfc2231", bank, parts=[
            (pdf, ("utf-8", "", "Kontoauszug März.pdf"), None, pdf_bytes("rfc2231")),
            ("text/csv", "movements.csv", None, b"date,amount\n2026-01-02,5.00\n")]), arrival(2026, 1, 15)),
        # RFC 2047 words in the name parameter, and an encoded subject.
        (raw_message("rfc2047", [
            ("From", bank), ("Subject", "=?UTF-8?B?S29udG9hdXN6dWcgZsO8ciBKw6RubmVy?="),
            ("Date", "Thu, 15 Jan 2026 09:30:00 +0000"), ("MIME-Version", "1.0"),
            ("Content-Type", 'multipart/mixed; boundary="b1"')],
            "--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
            "--b1\r\nContent-Type: application/pdf; name=\"=?UTF-8?Q?Jahres=C3=BCbersicht?= 2025.pdf\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJSBlbmNvZGVkCg==\r\n--b1--\r\n"),
         arrival(2026, 1, 15)),
        # A picture named like a PDF, and nothing else: no statement file.
        (message("image", bank, parts=[("image/png", "scan.pdf", None, b"\x89PNG fake")]), arrival(2026, 1, 16)),
        # No Date header at all.
        (message("undated", bank, date=False, parts=[(pdf, "undated.pdf", None, pdf_bytes("undated"))]),
         arrival(2026, 1, 17)),
        # 31 January late in the evening at -0800: already February in UTC.
        (message("late-offset", bank, date="Sat, 31 Jan 2026 23:30:00 -0800",
                 parts=[(pdf, "january.pdf", None, pdf_bytes("late-offset"))]), arrival(2026, 2, 1)),
        # A PDF without any name: named after the UID and its index.
        (message("unnamed-pdf", bank, parts=[("text/csv", None, None, b"a,b\n"),
                                             (pdf, None, None, pdf_bytes("unnamed"))]), arrival(2026, 1, 18)),
        # filename says .txt, name says .pdf: the filename wins, nothing kept.
        (message("txt-filename", bank, parts=[(pdf, "notes.txt", "statement.pdf", pdf_bytes("txt"))]),
         arrival(2026, 1, 19)),
    ]


def fetch25():
    """25 statements of one sender, spread over January and February 2026."""
    out = []
    for i in range(25):
        day = arrival(2026, 1 + i // 15, 1 + i % 15)
        date = email.utils.format_datetime(day)
        out.append((message(f"n{i + 1:02}", "Example Bank <statements@bank.example>", date=date,
                            parts=[("application/pdf", f"statement-{i + 1:02}.pdf", None, pdf_bytes(f"n{i}"))]),
                    day))
    return out


def one_name_each(count=155):
    """`count` statements all named statement.pdf, each of other bytes, in
    one month, a few without an attachment and one from a forged sender:
    the numbers their files get tell the order they were filed in."""
    out = []
    for i in range(count):
        day = arrival(2026, 5, 1 + i % 28, 6 + i // 28)
        sender = "Bank <statements@bank.example.evil.example>" if i == 17 else "Example Bank <statements@bank.example>"
        parts = [] if i % 11 == 5 else [("application/pdf", "statement.pdf", None, pdf_bytes(f"same-{i}"))]
        out.append((message(f"same-{i:02}", sender, date=email.utils.format_datetime(day), parts=parts), day))
    return out


def senders():
    """Attribution and From checks: one window, 1 Jan to 31 Mar 2026."""
    pdf = "application/pdf"
    jan = "Thu, 15 Jan 2026 09:30:00 +0000"
    feb = "Sun, 15 Feb 2026 09:30:00 +0000"
    return [
        # Matched by "alerts@card.example" and "@card.example".
        (message("two-senders", "Card <alerts@card.example>", date=jan,
                 parts=[(pdf, "card.pdf", None, pdf_bytes("card"))]), arrival(2026, 1, 15)),
        # The watched address only in the display name.
        (message("forged-display", '"statements@bank.example" <mallory@evil.example>', date=jan,
                 parts=[(pdf, "forged.pdf", None, pdf_bytes("forged"))]), arrival(2026, 1, 16)),
        # The watched address as the start of another domain.
        (message("forged-domain", "Bank <statements@bank.example.evil.example>", date=jan,
                 parts=[(pdf, "lookalike.pdf", None, pdf_bytes("lookalike"))]), arrival(2026, 1, 17)),
        # A genuine one, and one without a Date header.
        (message("bank-feb", "Example Bank <Statements@Bank.Example>", date=feb,
                 parts=[(pdf, "feb.pdf", None, pdf_bytes("feb"))]), arrival(2026, 2, 15)),
        (message("bank-undated", "Example Bank <statements@bank.example>", date=False,
                 parts=[(pdf, "undated.pdf", None, pdf_bytes("bank-undated"))]), arrival(2026, 2, 16)),
        # A sub-domain of a watched domain, and a subject filter's two sides.
        (message("sub-domain", "Card <news@mail.card.example>", subject="Monthly statement", date=feb,
                 parts=[(pdf, "sub.pdf", None, pdf_bytes("sub"))]), arrival(2026, 2, 17)),
        (message("other-subject", "Card <news@mail.card.example>", subject="Special offer", date=feb,
                 parts=[(pdf, "offer.pdf", None, pdf_bytes("offer"))]), arrival(2026, 2, 18)),
        # A look-alike of the watched domain itself.
        (message("domain-lookalike", "Card <x@notcard.example>", date=feb,
                 parts=[(pdf, "notcard.pdf", None, pdf_bytes("notcard"))]), arrival(2026, 2, 19)),
    ]


def odd_names():
    """Dates no statement was sent on, and names that hide their ending."""
    bank = "Example Bank <statements@bank.example>"
    pdf = "application/pdf"
    return [
        (message("year-99999", bank, date="Thu, 15 Jan 99999 09:30:00 +0000",
                 parts=[(pdf, "far.pdf", None, pdf_bytes("far"))]), arrival(2026, 3, 2)),
        (message("year-minus", bank, date="Thu, 15 Mar -2026 09:30:00 +0000",
                 parts=[(pdf, "minus.pdf", None, pdf_bytes("minus"))]), arrival(2026, 3, 3)),
        # U+202E turns the display of what follows around: "‮fdp.exe" shows as "exe.pdf".
        (message("bidi", bank, date="Wed, 04 Mar 2026 09:30:00 +0000",
                 parts=[("text/csv", "rows\u202e\u2066vsc.csv", None, b"a,b\n")]), arrival(2026, 3, 4)),
    ]


def same_names(count=1500):
    """One message with `count` different attachments all named stmt.csv."""
    parts = [("text/csv", "stmt.csv", None, f"date,amount\n2026-03-01,{i}.00\n".encode()) for i in range(count)]
    return [(message("same-names", "Example Bank <statements@bank.example>",
                     date="Thu, 05 Mar 2026 09:30:00 +0000", parts=parts), arrival(2026, 3, 5))]


def many_names(messages=2, each=100):
    """Messages with many attachments of different names: more files waiting
    for their names than a tight descriptor limit lets a process hold open."""
    out = []
    for m in range(1, messages + 1):
        parts = [("text/csv", f"m{m}-{i:03}.csv", None, f"date,amount\n2026-04-01,{m}.{i:03}\n".encode())
                 for i in range(each)]
        out.append((message(f"many-names-{m}", "Example Bank <statements@bank.example>",
                            date=f"Wed, 0{m} Apr 2026 09:30:00 +0000", parts=parts), arrival(2026, 4, m)))
    return out


def umlauts():
    """Subjects a SUBJECT filter with non-ASCII letters tells apart."""
    bank = "Example Bank <statements@bank.example>"
    pdf = "application/pdf"
    return [
        (message("maerz", bank, subject=email.header.Header("Kontoauszug März 2026", "utf-8").encode(), date="Fri, 06 Mar 2026 09:30:00 +0000",
                 parts=[(pdf, "maerz.pdf", None, pdf_bytes("maerz"))]), arrival(2026, 3, 6)),
        (message("mai", bank, subject="Kontoauszug Mai 2026", date="Sat, 07 Mar 2026 09:30:00 +0000",
                 parts=[(pdf, "mai.pdf", None, pdf_bytes("mai"))]), arrival(2026, 3, 7)),
    ]


def long_names():
    """Two different statements under one attachment name of 118 characters,
    96 of them Arabic letters (214 bytes): with the account's and the
    institution's prefix the name passes the 255 bytes of a file name."""
    name = " ".join(["الحسابات"] * 12) + " 202603.pdf"
    assert (len(name), len(name.encode())) == (118, 214)
    bank = "Example Bank <statements@bank.example>"
    parts = [("application/pdf", name, None, pdf_bytes(f"long-{i}")) for i in range(2)]
    return [(message("long-names", bank, date="Mon, 09 Mar 2026 09:30:00 +0000", parts=parts),
             arrival(2026, 3, 9))]


def sample_mailboxes():
    plain = [(raw_message(f"plain-{i}", [("From", "someone@example.org"), ("Subject", f"Hello {i}"),
                                         ("Date", "Mon, 05 Jan 2026 10:00:00 +0000")], "Hi.\r\n"),
              arrival(2026, 1, 5)) for i in range(3)]
    return {
        "INBOX": plain,
        "Entwürfe": plain[:2],
        "Attachments": attachment_cases(),
        "Fetch25": fetch25(),
        "Senders": senders(),
        "Odd names": odd_names(),
        "Same names": same_names(),
        "Umlauts": umlauts(),
        "Many names": many_names(),
        "Long names": long_names(),
        "One name each": one_name_each(),
        "Empty": [],
    }
