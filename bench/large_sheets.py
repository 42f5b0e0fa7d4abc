# Writes the two large statements sheet_memory reads, at the size the cell
# bound of a sheet allows: FOLDER/large.csv (2,000,000 cells: a header and
# 499,999 rows of date, description, amount, balance) and FOLDER/large.xlsx
# (660,000 rows of date, description, amount with shared strings, as
# spreadsheet programs write them).
#   python3 bench/large_sheets.py FOLDER
import os, random, sys, zipfile

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
random.seed(1)
with open(os.path.join(folder, 'large.csv'), 'w') as f:
    f.write('Date,Description,Amount,Balance\n')
    for i in range(499_999):
        f.write(f'2024-{1 + i % 12:02}-{1 + i % 28:02},UPI/{random.randint(100000, 999999)}/MERCHANT{i % 400:03}/PAYMENT,'
                f'{random.randint(-99999, 99999) / 100},{random.randint(0, 9999999) / 100}\n')

strings, index = [], {}
def shared(text):
    if text not in index:
        index[text] = len(strings)
        strings.append(text)
    return index[text]

rows = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
for r in range(1, 660_001):
    if r == 1:
        cells = [('s', shared('Date')), ('s', shared('Description')), ('s', shared('Amount'))]
    else:
        i = r - 2
        cells = [('s', shared(f'2024-{1 + i % 12:02}-{1 + i % 28:02}')),
                 ('s', shared(f'UPI/{random.randint(100000, 999999)}/MERCHANT{i % 400:03}')),
                 ('n', random.randint(-99999, 99999) / 100)]
    rows.append(f'<row r="{r}">' + ''.join(
        f'<c r="{c}{r}" t="s"><v>{v}</v></c>' if t == 's' else f'<c r="{c}{r}"><v>{v}</v></c>'
        for c, (t, v) in zip('ABC', cells)) + '</row>')
rows.append('</sheetData></worksheet>')
ns = 'http://schemas.openxmlformats.org'
rels = f'{ns}/officeDocument/2006/relationships'
with zipfile.ZipFile(os.path.join(folder, 'large.xlsx'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml',
               f'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="{ns}/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/></Types>')
    z.writestr('_rels/.rels', f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{ns}/package/2006/relationships">'
               f'<Relationship Id="rId1" Type="{rels}/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{ns}/spreadsheetml/2006/main" '
               f'xmlns:r="{rels}"><sheets><sheet name="Statement" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels',
               f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{ns}/package/2006/relationships">'
               f'<Relationship Id="rId1" Type="{rels}/worksheet" Target="worksheets/sheet1.xml"/>'
               f'<Relationship Id="rId2" Type="{rels}/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', ''.join(rows))
    z.writestr('xl/sharedStrings.xml', f'<?xml version="1.0" encoding="UTF-8"?><sst xmlns="{ns}/spreadsheetml/2006/main">'
               + ''.join(f'<si><t>{s}</t></si>' for s in strings) + '</sst>')
