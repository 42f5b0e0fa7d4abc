// An amount the user typed, read as the statements reader reads amounts, so
// that "12,50" typed in a German locale is 12.5 as it is on a statement. With
// both a point and a comma the last is the decimal mark ("1.150,00",
// "1,150.00"); a lone point is the decimal mark ("1.150" is 1.15); a lone
// comma is too unless it groups thousands ("1,234" but "12,80", "0,125",
// "1,2345"); several points or commas group ("1.234.567") and marks that
// group nothing ("1,234,56") are no amount. ",-" after the digits is a whole
// amount ("12,-"). Blanks and no-break spaces may group the digits.

// A first group of one to three digits that does not start with 0, then
// groups of three; commas also take the Indian groups of two before the last.
function isGrouped(whole: string, mark: ',' | '.'): boolean {
  const groups = whole.split(mark);
  return groups.every((group, i) => {
    if (i === 0) return group.length >= 1 && group.length <= 3 && group[0] !== '0';
    return group.length === 3 || (mark === ',' && i < groups.length - 1 && group.length === 2);
  });
}

function decimalMark(chars: string): ',' | '.' | null {
  const comma = chars.lastIndexOf(',');
  const point = chars.lastIndexOf('.');
  if (comma >= 0 && point >= 0) return comma > point ? ',' : '.';
  if (point >= 0) return chars.indexOf('.') === point ? '.' : null;
  if (chars.indexOf(',') !== comma) return null;
  return isGrouped(chars, ',') ? null : ',';
}

// The digits with the decimal mark as a point, or null when the marks make
// no amount.
function decimalText(chars: string): string | null {
  const comma = chars.lastIndexOf(',');
  const point = chars.lastIndexOf('.');
  if (comma < 0 && point < 0) return chars;
  const decimal = decimalMark(chars);
  const at = decimal === null ? chars.length : chars.lastIndexOf(decimal);
  const whole = chars.slice(0, at);
  if (decimal !== null && whole.includes(decimal)) return null;
  const group = (decimal === ',' || (decimal === null && comma < 0)) ? '.' : ',';
  if (whole.includes(group) && !isGrouped(whole, group)) return null;
  const digits = whole.replace(/[.,]/g, '');
  return decimal === null ? digits : `${digits}.${chars.slice(at + 1)}`;
}

const SIGNS = ['-', '+', '\u2212'];
const WHOLE = /(\d),--?$/u;
const BODY = /^[\d.,\s]*\d[\d.,\s]*$/u;

// The number, or null when the text holds none (blank included): an
// optional sign, then digits, points, commas and blanks only.
export function readTypedAmount(text: string): number | null {
  let body = text.trim();
  const sign = SIGNS.includes(body[0] ?? '') ? body[0] : '';
  body = body.slice(sign.length).replace(WHOLE, '$1,00');
  if (!BODY.test(body)) return null;
  const kept = decimalText(body.replace(/\s/gu, ''));
  if (kept === null || kept === '' || kept === '.') return null;
  const value = Number(kept.startsWith('.') ? `0${kept}` : kept);
  if (!Number.isFinite(value)) return null;
  return sign === '+' || sign === '' || value === 0 ? value : -value;
}
