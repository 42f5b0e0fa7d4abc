// A TrueType font made for one test: every code point it maps draws the same
// box, `advance` thousandths of an em wide. Chosen far from any real glyph's
// width, it tells which face drew a sign whatever fonts the machine has.

function table(size, fill) {
  const b = Buffer.alloc(size);
  fill(b);
  return b;
}

function glyphs(advance) {
  // Glyph 0 (.notdef) is empty; glyph 1 is one clockwise rectangle.
  const box = table(36, (b) => {
    const [x0, x1, y0, y1] = [100, advance - 100, 0, 700];
    b.writeInt16BE(1, 0); // contours
    [x0, y0, x1, y1].forEach((v, i) => b.writeInt16BE(v, 2 + 2 * i));
    b.writeUInt16BE(3, 10); // last point of the contour
    b.writeUInt16BE(0, 12); // no instructions
    b.fill(0x01, 14, 18); // four on-curve points, coordinates as 16-bit deltas
    [x0, 0, x1 - x0, 0].forEach((v, i) => b.writeInt16BE(v, 18 + 2 * i));
    [y0, y1 - y0, 0, y0 - y1].forEach((v, i) => b.writeInt16BE(v, 26 + 2 * i));
  });
  const loca = table(6, (b) => [0, 0, box.length / 2].forEach((v, i) => b.writeUInt16BE(v, 2 * i)));
  return { glyf: box, loca };
}

function cmap(codes) {
  const segments = [...codes.map((c) => [c, c, (1 - c + 0x10000) % 0x10000]), [0xffff, 0xffff, 1]];
  const n = segments.length;
  const length = 16 + 8 * n;
  return table(12 + length, (b) => {
    b.writeUInt16BE(0, 0);
    b.writeUInt16BE(1, 2);
    b.writeUInt16BE(3, 4); // Windows, Unicode BMP
    b.writeUInt16BE(1, 6);
    b.writeUInt32BE(12, 8);
    const s = 12;
    const pow = 2 ** Math.floor(Math.log2(n));
    [4, length, 0, 2 * n, 2 * pow, Math.log2(pow), 2 * n - 2 * pow].forEach((v, i) => b.writeUInt16BE(v, s + 2 * i));
    segments.forEach(([, end], i) => b.writeUInt16BE(end, s + 14 + 2 * i));
    const starts = s + 16 + 2 * n;
    segments.forEach(([start, , delta], i) => {
      b.writeUInt16BE(start, starts + 2 * i);
      b.writeUInt16BE(delta, starts + 2 * n + 2 * i);
      b.writeUInt16BE(0, starts + 4 * n + 2 * i);
    });
  });
}

function names(family) {
  const texts = [
    [1, family],
    [2, 'Regular'],
    [4, family],
    [6, family.replace(/[^A-Za-z0-9]/g, '')],
  ].map(([id, text]) => [id, Buffer.from(text, 'utf16le').swap16()]);
  const head = 6 + 12 * texts.length;
  const size = head + texts.reduce((sum, [, t]) => sum + t.length, 0);
  return table(size, (b) => {
    b.writeUInt16BE(0, 0);
    b.writeUInt16BE(texts.length, 2);
    b.writeUInt16BE(head, 4);
    let offset = 0;
    texts.forEach(([id, text], i) => {
      [3, 1, 0x409, id, text.length, offset].forEach((v, j) => b.writeUInt16BE(v, 6 + 12 * i + 2 * j));
      text.copy(b, head + offset);
      offset += text.length;
    });
  });
}

function fixedTables(advance, codes) {
  const head = table(54, (b) => {
    b.writeUInt32BE(0x00010000, 0);
    b.writeUInt32BE(0x00010000, 4);
    b.writeUInt32BE(0x5f0f3cf5, 12);
    b.writeUInt16BE(0x000b, 16);
    b.writeUInt16BE(1000, 18); // units per em
    [100, 0, advance - 100, 700].forEach((v, i) => b.writeInt16BE(v, 36 + 2 * i));
    b.writeUInt16BE(8, 46);
    b.writeInt16BE(2, 48);
    b.writeInt16BE(0, 50); // short loca offsets
  });
  const hhea = table(36, (b) => {
    b.writeUInt32BE(0x00010000, 0);
    b.writeInt16BE(800, 4);
    b.writeInt16BE(-200, 6);
    b.writeUInt16BE(advance, 10);
    b.writeInt16BE(100, 14);
    b.writeInt16BE(advance - 100, 16);
    b.writeInt16BE(1, 18);
    b.writeUInt16BE(2, 34); // every glyph has its own metrics
  });
  const hmtx = table(8, (b) => {
    b.writeUInt16BE(advance, 0);
    b.writeUInt16BE(advance, 4);
    b.writeInt16BE(100, 6);
  });
  const maxp = table(32, (b) => {
    b.writeUInt32BE(0x00010000, 0);
    b.writeUInt16BE(2, 4); // glyphs
    b.writeUInt16BE(4, 6); // points
    b.writeUInt16BE(1, 8); // contours
    b.writeUInt16BE(2, 14); // zones
  });
  const post = table(32, (b) => {
    b.writeUInt32BE(0x00030000, 0);
    b.writeInt16BE(-100, 8);
    b.writeInt16BE(50, 10);
  });
  const os2 = table(96, (b) => {
    b.writeUInt16BE(4, 0);
    b.writeInt16BE(advance, 2);
    b.writeUInt16BE(400, 4);
    b.writeUInt16BE(5, 6);
    b.write('KZPR', 58, 'latin1');
    b.writeUInt16BE(0x40, 62); // regular
    b.writeUInt16BE(Math.min(...codes), 64);
    b.writeUInt16BE(Math.max(...codes), 66);
    b.writeInt16BE(800, 68);
    b.writeInt16BE(-200, 70);
    b.writeUInt16BE(800, 74);
    b.writeUInt16BE(200, 76);
    b.writeUInt32BE(1, 78); // Latin 1 code page
  });
  return { head, hhea, hmtx, maxp, post, 'OS/2': os2 };
}

const checksum = (b) => {
  let sum = 0;
  const padded = Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4)]);
  for (let i = 0; i < padded.length; i += 4) sum = (sum + padded.readUInt32BE(i)) >>> 0;
  return sum;
};

// The font's bytes: family `family`, the box for each of `codes` (code points
// of the Basic Multilingual Plane, in ascending order).
export function probeFont(family, advance, codes) {
  const tables = { ...fixedTables(advance, codes), ...glyphs(advance), cmap: cmap(codes), name: names(family) };
  const tags = Object.keys(tables).sort();
  const pow = 2 ** Math.floor(Math.log2(tags.length));
  const directory = table(12 + 16 * tags.length, (b) => {
    b.writeUInt32BE(0x00010000, 0);
    [tags.length, 16 * pow, Math.log2(pow), 16 * (tags.length - pow)].forEach((v, i) => b.writeUInt16BE(v, 4 + 2 * i));
  });
  const parts = [directory];
  let offset = directory.length;
  tags.forEach((tag, i) => {
    const data = tables[tag];
    directory.write(tag.padEnd(4), 12 + 16 * i, 'latin1');
    directory.writeUInt32BE(checksum(data), 16 + 16 * i);
    directory.writeUInt32BE(offset, 20 + 16 * i);
    directory.writeUInt32BE(data.length, 24 + 16 * i);
    const padded = Buffer.concat([data, Buffer.alloc((4 - (data.length % 4)) % 4)]);
    parts.push(padded);
    offset += padded.length;
  });
  const font = Buffer.concat(parts);
  const headAt = directory.readUInt32BE(20 + 16 * tags.indexOf('head'));
  font.writeUInt32BE((0xb1b0afba - checksum(font)) >>> 0, headAt + 8);
  return font;
}
