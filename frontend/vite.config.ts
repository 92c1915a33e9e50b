import { transform } from 'esbuild-css';
import { defineConfig, type Plugin } from 'vite';

// The native side embeds ../dist and refers to the bundle and the stylesheet by these
// exact names, so they must not carry content hashes that change from build to build.
const SCRIPT_BUNDLE = 'assets/index-cG2l4EA6.js';
const STYLESHEET = 'assets/index-BGzaT4Bu.css';

// Browsers the stylesheet is lowered for; together with the pinned minifier this keeps the
// shipped stylesheet byte-for-byte stable across toolchain updates.
const CSS_TARGETS = ['es2020', 'edge88', 'firefox78', 'chrome87', 'safari14'];

function assetFileName(asset: { names: string[] }): string {
  return asset.names.some((name) => name.endsWith('.css')) ? STYLESHEET : 'assets/[name]-[hash][extname]';
}

function minifyStylesheet(): Plugin {
  return {
    name: 'minify-stylesheet',
    apply: 'build',
    async generateBundle(_options, bundle) {
      for (const output of Object.values(bundle)) {
        if (output.type === 'asset' && output.fileName.endsWith('.css')) {
          const minified = await transform(String(output.source), { loader: 'css', minify: true, target: CSS_TARGETS });
          output.source = minified.code;
        }
      }
    },
  };
}

export default defineConfig({
  plugins: [minifyStylesheet()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    cssMinify: false,
    rolldownOptions: {
      // The UI library marks its modules 'use client', which means nothing in a browser bundle.
      onLog(level, log, defaultHandler) {
        if (log.code !== 'MODULE_LEVEL_DIRECTIVE') {
          defaultHandler(level, log);
        }
      },
      output: {
        codeSplitting: false,
        entryFileNames: SCRIPT_BUNDLE,
        assetFileNames: assetFileName,
      },
    },
  },
});
