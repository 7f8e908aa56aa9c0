// Builds the client into <out dir> and writes <stem>.S and <stem>.cpp that carry it inside the
// server program. Any failure, or a build without index.html, ends with a non-zero status.
//   node scripts/build.mjs <out dir> <stem>
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { precompress } from './compress.mjs';
import { embedTree } from './embed.mjs';

const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const [outDir, stem] = process.argv.slice(2);

function fail(message) {
  console.error(`error: ${message}`);
  process.exit(1);
}

if (!outDir || !stem) fail('usage: node scripts/build.mjs <out dir> <stem>');
const major = Number(process.versions.node.split('.')[0]);
if (major < 18) fail(`Node.js 18 or newer is needed to build the client (found ${process.versions.node})`);
if (!existsSync(join(webDir, 'node_modules', 'vite'))) {
  fail(`the client's packages are not installed in ${webDir}/node_modules: run ./scripts/setup (npm ci)`);
}

try {
  const { build } = await import('vite');
  await build({ root: webDir, logLevel: 'warn', build: { outDir: resolve(outDir), emptyOutDir: true } });
  const compressed = precompress(resolve(outDir));
  const n = embedTree(resolve(outDir), resolve(stem));
  console.log(`client built: ${n} files (${compressed} of them compressed forms) in ${resolve(outDir)}`);
} catch (e) {
  fail(`the client build failed: ${e instanceof Error ? e.message : String(e)}`);
}
