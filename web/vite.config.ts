import { defineConfig } from 'vite';

// The server carries the build output inside its binary; the output folder is chosen by the
// caller (the CMake build passes --outDir under its build directory).
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    assetsDir: 'assets',
    sourcemap: false,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 600,
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (id.includes('/node_modules/recharts/') || id.includes('/node_modules/d3-') ||
              id.includes('/node_modules/victory-vendor/') || id.includes('/src/charts/')) {
            return 'charts';
          }
          if (/\/src\/i18n\/(en|ar)\.ts$/.test(id)) return 'i18n';
          if (id.includes('/src/events/')) return 'events';
          if (id.includes('/src/components/')) return 'widgets';
          return undefined;
        },
      },
    },
  },
});
