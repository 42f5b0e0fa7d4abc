"""The parser plugin of the keyring tests: reads tests/fixtures/reading/statement.pdf
and the other bank PDFs, one "dd/mm/yyyy description amount balance" line a row."""

BANK_PARSER = """name: Example Bank
fileTypes: [pdf]
dateFormats: ['%d/%m/%Y']
pdf:
  start: '^\\d\\d/\\d\\d/\\d{4}\\s'
  pattern: '^(?P<date>\\S+) (?P<description>.+?) (?P<amount>-?[\\d,]+\\.\\d\\d) (?P<balance>[\\d,]+\\.\\d\\d)$'
"""


def write_bank_parser(plugins):
    with open(f"{plugins}/bank-parser.yaml", "w") as f:
        f.write(BANK_PARSER)
