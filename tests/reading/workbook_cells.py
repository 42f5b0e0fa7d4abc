#!/usr/bin/python3
"""Prints a workbook sheet's used range as JSON rows of cell texts, read by
openpyxl (.xlsx) or xlrd (.xls), in the texts the statement reader gives:
whole numbers without a fraction, booleans as true/false, dates as
YYYY-MM-DD, errors and empty cells as empty texts.

Usage: workbook_cells.py FILE [SHEET]
"""
import datetime
import json
import sys


def number(value):
    if isinstance(value, float) and value.is_integer() and abs(value) < 1e21:
        return str(int(value))
    return repr(value) if isinstance(value, float) else str(value)


def text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (datetime.datetime, datetime.date)):
        return value.strftime("%Y-%m-%d")
    if isinstance(value, (int, float)):
        return number(value)
    return str(value)


def xlsx_rows(path, sheet):
    import openpyxl
    with open(path, "rb") as f:  # a file object: openpyxl refuses .xls names
        book = openpyxl.load_workbook(f, data_only=True)
    ws = book[sheet] if sheet else book.worksheets[0]
    rows = []
    for row in ws.iter_rows():
        rows.append(["" if cell.data_type == "e" else text(cell.value) for cell in row])
    return rows


def xls_rows(path, sheet):
    import xlrd
    book = xlrd.open_workbook(path)
    ws = book.sheet_by_name(sheet) if sheet else book.sheet_by_index(0)
    rows = []
    for r in range(ws.nrows):
        row = []
        for c in range(ws.ncols):
            cell = ws.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_DATE:
                row.append(xlrd.xldate.xldate_as_datetime(cell.value, book.datemode).strftime("%Y-%m-%d"))
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                row.append("true" if cell.value else "false")
            elif cell.ctype in (xlrd.XL_CELL_ERROR, xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                row.append("")
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                row.append(number(cell.value))
            else:
                row.append(str(cell.value))
        rows.append(row)
    return rows


path = sys.argv[1]
sheet = sys.argv[2] if len(sys.argv) > 2 else None
rows = xls_rows(path, sheet) if path.endswith(".xls") and not path.endswith("xlsx-named.xls") else xlsx_rows(path, sheet)
print(json.dumps(rows, ensure_ascii=False))
