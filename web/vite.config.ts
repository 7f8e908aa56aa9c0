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
        // The chart library needs no rule: the lazy import of src/charts/ already gives it a chunk of its
        // own, while a manual chunk would also take in React, which every page would then load with it.
        manualChunks(id) {
          if (/\/src\/i18n\/(en|ar)\.ts$/.test(id)) return 'i18n';
          return undefined;
        },
      },
    },
  },
});
