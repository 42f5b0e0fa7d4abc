import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { createServer, type Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const require = createRequire(import.meta.url);

// The PDF renderer's worker is served from the root of the application's
// origin, where the statement viewer starts it.
function pdfWorkerAtRoot(): Plugin {
  return {
    name: 'kz-pdf-worker',
    apply: 'build',
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'pdf.worker.min.mjs',
        source: readFileSync(require.resolve('pdfjs-dist/build/pdf.worker.min.mjs')),
      });
    },
  };
}

// The entry document is written with CR LF line ends.
function entryDocumentCrlf(): Plugin {
  return {
    name: 'kz-entry-crlf',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const entry = bundle['index.html'];
      if (entry && entry.type === 'asset') {
        const text = typeof entry.source === 'string' ? entry.source : new TextDecoder().decode(entry.source);
        entry.source = text.replace(/\r?\n/g, '\r\n');
      }
    },
  };
}

// The Guide's first screen, rendered from the interface's own components when
// it is built, goes into the entry document in place of its marker; the
// components are loaded through a server of their own, as on a server.
function firstScreenInEntry(): Plugin {
  return {
    name: 'kz-first-screen',
    apply: 'build',
    async transformIndexHtml(html) {
      const server = await createServer({
        configFile: false,
        root: import.meta.dirname,
        logLevel: 'error',
        appType: 'custom',
        server: { middlewareMode: true, hmr: false, ws: false },
      });
      try {
        const { firstScreenMarkup } = (await server.ssrLoadModule('/src/firstScreen.tsx')) as {
          firstScreenMarkup: () => string;
        };
        const marker = '<!--first-screen-->';
        if (!html.includes(marker)) throw new Error('the entry document has no place for its first screen');
        return html.replace(marker, () => firstScreenMarkup());
      } finally {
        await server.close();
      }
    },
  };
}

// The faces the Guide's first screen draws with: the Latin faces of the
// interface's two families, as the font packages declare them, and the sans
// family's symbols (src/entry/symbol-faces.css). The script that runs before
// the entry document's body adds them to the document's fonts from their
// bytes, so the first layout draws in them at once: faces declared in the
// style sheet are fetched only once that layout asks for them and the text is
// laid out again when they arrive, which held the first paint back by about a
// tenth of a second here, and a character no face yet has sends the layout
// looking for a fallback among the system's fonts. The other faces stay in
// the style sheet (frame/fonts.css), fetched when a text needs them.
const ENTRY_FACE_SHEETS = [
  require.resolve('@fontsource/ibm-plex-sans/latin-400.css'),
  require.resolve('@fontsource/ibm-plex-sans/latin-500.css'),
  require.resolve('@fontsource/ibm-plex-sans/latin-600.css'),
  require.resolve('@fontsource/ibm-plex-mono/latin-400.css'),
  require.resolve('@fontsource/ibm-plex-mono/latin-500.css'),
  join(import.meta.dirname, 'src/entry/symbol-faces.css'),
];

interface EntryFace {
  family: string;
  weight: string;
  style: string;
  range: string | null;
  data: string;
}

// A sheet's declarations: each face's family, weight, style and characters
// (all when it names none) and the bytes of its WOFF2 file; a face without
// one of them is refused rather than dropped.
function sheetFaces(path: string): EntryFace[] {
  const css = readFileSync(path, 'utf8');
  const blocks = css.match(/@font-face\s*\{[^}]*\}/g) ?? [];
  if (blocks.length === 0) throw new Error(`${path}: no @font-face rule`);
  return blocks.map((block) => {
    const found = (name: string) => new RegExp(`${name}:\\s*([^;]+);`).exec(block)?.[1].trim();
    const value = (name: string) => {
      const text = found(name);
      if (!text) throw new Error(`${path}: no ${name}`);
      return text;
    };
    const woff2 = /url\(['"]?([^)'"]+\.woff2)['"]?\)/.exec(value('src'));
    if (!woff2) throw new Error(`${path}: no WOFF2 file`);
    return {
      family: value('font-family').replace(/^'|'$/g, ''),
      weight: value('font-weight'),
      style: value('font-style'),
      range: found('unicode-range') ?? null,
      data: readFileSync(join(dirname(path), woff2[1])).toString('base64'),
    };
  });
}

// The script before the body: the look (src/entry/first-screen.js) and then
// the faces. A face the engine refuses is left out, and the text falls back.
// The faces' bytes are decoded by the engine where it can (the script holds
// the first paint back while it runs, and a loop over some 90,000 bytes in a
// script not yet compiled took several milliseconds of it); by the loop
// elsewhere.
function entryScript(): string {
  const look = readFileSync(join(import.meta.dirname, 'src/entry/first-screen.js'), 'utf8');
  const faces = JSON.stringify(
    ENTRY_FACE_SHEETS.flatMap(sheetFaces).map((f) => [f.family, f.weight, f.style, f.data, f.range]),
  );
  return `${look}
(function () {
  if (typeof FontFace !== 'function' || !document.fonts) return;
  var faces = ${faces};
  function decoded(base64) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(base64);
    var text = atob(base64);
    var bytes = new Uint8Array(text.length);
    for (var k = 0; k < text.length; k++) bytes[k] = text.charCodeAt(k);
    return bytes;
  }
  for (var i = 0; i < faces.length; i++) {
    try {
      var descriptors = { weight: faces[i][1], style: faces[i][2], display: 'swap' };
      if (faces[i][4]) descriptors.unicodeRange = faces[i][4];
      document.fonts.add(new FontFace(faces[i][0], decoded(faces[i][3]), descriptors));
    } catch (e) {}
  }
})();
`;
}

function entryScriptAtRoot(): Plugin {
  return {
    name: 'kz-entry-script',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'first-screen.js', source: entryScript() });
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [pdfWorkerAtRoot(), entryScriptAtRoot(), firstScreenInEntry(), entryDocumentCrlf()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Fonts and the mark stay separate files: nothing is inlined as data.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // Pages load as scripts of their own when first shown; their looks stay
    // in the one style sheet the entry document links, in import order.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        // The one sheet keeps the entry's name, as it had before the pages split.
        assetFileNames: (asset) =>
          asset.names?.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
    chunkSizeWarningLimit: 4096,
    sourcemap: false,
  },
  test: {
    include: ['src/**/*.test.ts'],
  },
});
