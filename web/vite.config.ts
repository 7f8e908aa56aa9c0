import { defineConfig } from 'vite';

// The server carries the build output inside its binary; the output folder is chosen by the
// caller (the CMake build passes --outDir under its build directory).
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  // `npm run dev` talks to a running server (MRV_DEV_API, default the server's usual address).
  server: {
    proxy: { '/api': { target: process.env.MRV_DEV_API ?? 'http://127.0.0.1:8080', changeOrigin: false } },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    assetsDir: 'assets',
    sourcemap: false,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 600,
    rollupOptions: {
      onwarn(warning, warn) {
        // "use client" markers of the query library mean nothing to a browser bundle.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
      output: {
        manualChunks(id) {
          if (id.includes('/src/charts/')) return 'charts';
          // React in a chunk of its own: otherwise the chart chunk, which depends on it, takes it in and
          // every page would load the charts.
          if (/\/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'react';
          if (/\/src\/i18n\/(en|ar|messages)\.ts$/.test(id)) return 'i18n';
          return undefined;
        },
      },
    },
  },
});
