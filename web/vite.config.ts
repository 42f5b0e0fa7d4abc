import { readFileSync } from 'node:fs';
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

export default defineConfig({
  base: '/',
  plugins: [pdfWorkerAtRoot(), firstScreenInEntry(), entryDocumentCrlf()],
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
