// Type-aware rules stay off: the type check runs on its own (npm run check); this adds the hooks rules
// and the usual mistakes that the compiler does not catch.
import { dirname, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const features = resolve(dirname(fileURLToPath(import.meta.url)), 'src/features');

// The feature folder a file lies in, or null outside src/features.
function featureOf(file) {
  const rel = relative(features, file);
  return rel.startsWith('..') || rel === '' ? null : rel.split(/[\\/]/)[0];
}

// A feature imports no other feature: what two features share lives in src/shared or src/components,
// which, like the rest of the common code, import none. Only the frame above them (the shell, the app
// and the route table) reaches into a feature.
const featureBoundaries = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const from = featureOf(context.filename);
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string' || !source.startsWith('.')) return;
      const to = featureOf(resolve(dirname(context.filename), source));
      if (to === null || to === from) return;
      context.report({
        node: node.source,
        message: from
          ? `features/${from} imports features/${to}: move what they share to src/shared or src/components`
          : `only the shell, the app and the route table reach into features/${to}`,
      });
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks, mirevo: { rules: { 'feature-boundaries': featureBoundaries } } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/shell/**', 'src/App.tsx', 'src/pages.ts'],
    rules: { 'mirevo/feature-boundaries': 'error' },
  },
  {
    files: ['scripts/**/*.mjs'],
    languageOptions: { globals: { process: 'readonly', console: 'readonly' } },
  },
);
