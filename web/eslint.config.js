// Type-aware rules stay off: the type check runs on its own (npm run check); this adds the hooks rules
// and the usual mistakes that the compiler does not catch.
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import boundaries from 'eslint-plugin-boundaries';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const web = dirname(fileURLToPath(import.meta.url));

// A feature imports no other feature: what two features share lives in src/shared or src/components,
// which, like the rest of the common code, import none. Only the frame above them (the shell, the app
// and the route table) reaches into a feature. Imports, re-exports and import() alike; files of one
// feature import each other freely.
const featureBoundaries = {
  files: ['src/**/*.{ts,tsx}'],
  plugins: { boundaries },
  settings: {
    'boundaries/root-path': web,
    'boundaries/dependency-nodes': ['import', 'export', 'dynamic-import'],
    'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
    // The frame is left out; every other file of src/ is a feature's or common code.
    'boundaries/ignore': ['src/shell/**', 'src/App.tsx', 'src/pages.ts'],
    'boundaries/elements': [
      { type: 'feature', pattern: 'src/features/*', capture: ['feature'], partialMatch: false, exclusive: true },
      { type: 'common', pattern: 'src', partialMatch: false },
    ],
  },
  rules: {
    'boundaries/dependencies': [
      'error',
      {
        default: 'allow',
        policies: [
          {
            from: { element: { type: 'feature' } },
            disallow: { to: { element: { type: 'feature' } } },
            message:
              'features/{{ from.element.captured.feature }} imports features/{{ to.element.captured.feature }}: ' +
              'move what they share to src/shared or src/components',
          },
          {
            from: { element: { type: 'common' } },
            disallow: { to: { element: { type: 'feature' } } },
            message: 'only the shell, the app and the route table reach into features/{{ to.element.captured.feature }}',
          },
        ],
      },
    ],
  },
};

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'react-hooks/exhaustive-deps': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  featureBoundaries,
  {
    files: ['scripts/**/*.mjs'],
    languageOptions: { globals: { process: 'readonly', console: 'readonly' } },
  },
);
