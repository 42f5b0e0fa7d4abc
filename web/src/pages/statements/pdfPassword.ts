// Revisions 2 to 4 of the PDF standard security handler (RC4 and AES-128)
// take the password in PDFDocEncoding, revisions 5 and 6 (AES-256) in UTF-8.
// For the older revisions the renderer uses the low byte of each UTF-16
// unit of the password it is given, which is right for ASCII and the Latin-1
// letters but not for the euro sign or the other letters PDFDocEncoding keeps
// below 0xA1. A password it refuses is therefore tried once more in the form
// whose units are its PDFDocEncoding bytes.

// The characters whose PDFDocEncoding byte differs from their code point.
const PDF_DOC_BYTES: ReadonlyMap<number, number> = new Map([
  [0x02d8, 0x18], [0x02c7, 0x19], [0x02c6, 0x1a], [0x02d9, 0x1b],
  [0x02dd, 0x1c], [0x02db, 0x1d], [0x02da, 0x1e], [0x02dc, 0x1f],
  [0x2022, 0x80], [0x2020, 0x81], [0x2021, 0x82], [0x2026, 0x83],
  [0x2014, 0x84], [0x2013, 0x85], [0x0192, 0x86], [0x2044, 0x87],
  [0x2039, 0x88], [0x203a, 0x89], [0x2212, 0x8a], [0x2030, 0x8b],
  [0x201e, 0x8c], [0x201c, 0x8d], [0x201d, 0x8e], [0x2018, 0x8f],
  [0x2019, 0x90], [0x201a, 0x91], [0x2122, 0x92], [0xfb01, 0x93],
  [0xfb02, 0x94], [0x0141, 0x95], [0x0152, 0x96], [0x0160, 0x97],
  [0x0178, 0x98], [0x017d, 0x99], [0x0131, 0x9a], [0x0142, 0x9b],
  [0x0153, 0x9c], [0x0161, 0x9d], [0x017e, 0x9e], [0x20ac, 0xa0],
]);

function pdfDocByte(codePoint: number): number | null {
  const mapped = PDF_DOC_BYTES.get(codePoint);
  if (mapped !== undefined) return mapped;
  // ASCII but for the codes the table above reuses and DEL; Latin-1 from
  // 0xA1 on but for the soft hyphen, which has no code.
  if (codePoint < 0x18 || (codePoint >= 0x20 && codePoint < 0x7f)) return codePoint;
  if (codePoint >= 0xa1 && codePoint <= 0xff && codePoint !== 0xad) return codePoint;
  return null;
}

// The password as the renderer must be given it to try its PDFDocEncoding
// bytes; null when that is the password itself or a character has no code.
export function pdfDocPassword(password: string): string | null {
  let converted = '';
  for (const character of password) {
    const byte = pdfDocByte(character.codePointAt(0) ?? 0);
    if (byte === null) return null;
    converted += String.fromCharCode(byte);
  }
  return converted === password ? null : converted;
}

// The passwords to try in turn: none, or the one given and, when it
// differs, its PDFDocEncoding form.
export function passwordsToTry(password: string | null | undefined): (string | undefined)[] {
  if (!password) return [undefined];
  const pdfDoc = pdfDocPassword(password);
  return pdfDoc === null ? [password] : [password, pdfDoc];
}
