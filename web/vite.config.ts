import { readFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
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

// The faces the Guide's first screen draws with, as the font packages declare
// them: the sans family's Latin faces and its symbols face at the regular
// weight, which holds the Guide's arrows. The script that runs before the
// entry document's body adds them to the document's fonts from their bytes,
// so the first layout draws in them at once. A face declared in the style
// sheet is fetched only once a layout asks for it, and the text is laid out
// again when it arrives; until then the engine resolves a stand-in among the
// system's fonts for every size and weight the text uses, even where no
// character of that face is written: that held the first paint back by
// about a tenth of a second here, and the sans family's Latin Extended faces
// alone by some ten milliseconds more.
const FIRST_SCREEN_FACES: FaceChoice[] = [
  { sheet: require.resolve('@fontsource/ibm-plex-sans/latin-400.css') },
  { sheet: require.resolve('@fontsource/ibm-plex-sans/latin-500.css') },
  { sheet: require.resolve('@fontsource/ibm-plex-sans/latin-600.css') },
  { sheet: join(import.meta.dirname, 'src/entry/symbol-faces.css'), weight: '400' },
];

// The faces the first screen does not draw with: the sans family's Latin
// Extended faces and other symbols weights, and the mono family's Latin
// faces. They are files of their own, which the same script fetches and adds
// from their bytes right after the first paint, so no layout waits for them
// or looks for a stand-in meanwhile. The mono family's faces beyond Latin
// stay in the style sheet (frame/fonts.css), fetched when a text needs them.
const LATER_FACES: FaceChoice[] = [
  { sheet: require.resolve('@fontsource/ibm-plex-sans/400.css'), subset: 'latin-ext' },
  { sheet: require.resolve('@fontsource/ibm-plex-sans/500.css'), subset: 'latin-ext' },
  { sheet: require.resolve('@fontsource/ibm-plex-sans/600.css'), subset: 'latin-ext' },
  { sheet: join(import.meta.dirname, 'src/entry/symbol-faces.css'), weight: '500' },
  { sheet: join(import.meta.dirname, 'src/entry/symbol-faces.css'), weight: '600' },
  { sheet: require.resolve('@fontsource/ibm-plex-mono/400.css'), subset: 'latin' },
  { sheet: require.resolve('@fontsource/ibm-plex-mono/500.css'), subset: 'latin' },
];

// A sheet's faces, or those of the weight named, or the one of the subset
// named (a weight's sheet of a font package declares each subset with its
// characters; a subset's own sheet names none).
interface FaceChoice {
  sheet: string;
  weight?: string;
  subset?: string;
}

interface EntryFace {
  family: string;
  weight: string;
  style: string;
  range: string | null;
  file: string;
}

// A sheet's declarations: each face's family, weight, style and characters
// (all when it names none) and its WOFF2 file; a face without one of them is
// refused rather than dropped.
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
      file: join(dirname(path), woff2[1]),
    };
  });
}

function chosenFaces(choices: FaceChoice[]): EntryFace[] {
  return choices.flatMap((choice) => {
    const faces = sheetFaces(choice.sheet).filter(
      (f) =>
        (!choice.weight || f.weight === choice.weight) &&
        (!choice.subset || basename(f.file).includes(`-${choice.subset}-${f.weight}-`)),
    );
    if (faces.length === 0 || (choice.subset && faces.length > 1))
      throw new Error(`${choice.sheet}: not one face of ${JSON.stringify(choice)}`);
    return faces;
  });
}

// The id of the template that holds the interface's script and its preloads
// in the entry document (see interfaceAfterFirstPaint).
const HELD_SCRIPTS = 'interface-scripts';

// The script before the body: the look (src/entry/first-screen.js), the first
// screen's faces, and what comes right after the first paint. A face the
// engine refuses, or whose file cannot be had, is left out, and the text
// falls back. The faces' bytes are decoded by the engine where it can (the
// script holds the first paint back while it runs, and a loop over some
// 90,000 bytes in a script not yet compiled took several milliseconds of
// it); by the loop elsewhere.
//
// After the first paint come the interface's script (held back in the entry
// document: the engine compiles a module as soon as it arrives, which took
// some ten milliseconds of the first layout's) and the other faces, added
// together so the text is laid out again once. A page drawn in no frame (a
// window not yet shown) gets them after a second.
function entryScript(later: [string, string, string, string, string | null][]): string {
  const look = readFileSync(join(import.meta.dirname, 'src/entry/first-screen.js'), 'utf8');
  const faces = JSON.stringify(
    chosenFaces(FIRST_SCREEN_FACES).map((f) => [
      f.family,
      f.weight,
      f.style,
      readFileSync(f.file).toString('base64'),
      f.range,
    ]),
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

(function () {
  var later = ${JSON.stringify(later)};
  var started = false;
  function startInterface() {
    var held = document.getElementById(${JSON.stringify(HELD_SCRIPTS)});
    if (!held) return;
    var tags = held.content.children;
    for (var i = 0; i < tags.length; i++) {
      var tag = document.createElement(tags[i].localName);
      for (var a = 0; a < tags[i].attributes.length; a++) tag.setAttribute(tags[i].attributes[a].name, tags[i].attributes[a].value);
      document.head.appendChild(tag);
    }
  }
  function face(f) {
    return fetch(f[3])
      .then(function (response) {
        if (!response.ok) throw new Error(f[3] + ': ' + response.status);
        return response.arrayBuffer();
      })
      .then(function (bytes) {
        var descriptors = { weight: f[1], style: f[2], display: 'swap' };
        if (f[4]) descriptors.unicodeRange = f[4];
        return new FontFace(f[0], bytes, descriptors);
      })
      .catch(function () {
        return null;
      });
  }
  function addLaterFaces() {
    if (typeof FontFace !== 'function' || !document.fonts || typeof fetch !== 'function') return;
    Promise.all(later.map(face)).then(function (faces) {
      for (var i = 0; i < faces.length; i++) if (faces[i]) document.fonts.add(faces[i]);
    });
  }
  function start() {
    if (started) return;
    started = true;
    startInterface();
    addLaterFaces();
  }
  requestAnimationFrame(function () {
    setTimeout(start, 0);
  });
  setTimeout(start, 1000);
})();
`;
}

function entryScriptAtRoot(): Plugin {
  return {
    name: 'kz-entry-script',
    apply: 'build',
    generateBundle() {
      const later = chosenFaces(LATER_FACES).map((f): [string, string, string, string, string | null] => {
        const ref = this.emitFile({ type: 'asset', name: basename(f.file), source: readFileSync(f.file) });
        return [f.family, f.weight, f.style, `/${this.getFileName(ref)}`, f.range];
      });
      this.emitFile({ type: 'asset', fileName: 'first-screen.js', source: entryScript(later) });
    },
  };
}

// The interface's script and its preloads are held in a template of the
// entry document, whose elements load nothing; the script before the body
// adds them to the head after the first paint.
function interfaceAfterFirstPaint(): Plugin {
  return {
    name: 'kz-interface-after-first-paint',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const tags: string[] = [];
        const rest = html.replace(
          /[ \t]*<(script type="module"[^>]*><\/script|link rel="modulepreload"[^>]*)>\r?\n?/g,
          (tag) => {
            tags.push(tag.trim());
            return '';
          },
        );
        if (!tags.some((t) => t.startsWith('<script'))) throw new Error('the entry document names no interface script');
        const marker = '</head>';
        if (!rest.includes(marker)) throw new Error('the entry document has no head');
        return rest.replace(marker, () => `  <template id="${HELD_SCRIPTS}">${tags.join('')}</template>\n  ${marker}`);
      },
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [pdfWorkerAtRoot(), entryScriptAtRoot(), firstScreenInEntry(), interfaceAfterFirstPaint(), entryDocumentCrlf()],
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
