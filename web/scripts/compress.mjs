// Writes a brotli ("x.br") and a gzip ("x.gz") form beside each text file of a built client tree, so
// that the server sends compressed bytes without compressing anything while it serves. A form that
// would not be smaller is left out.
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { extname, join } from 'node:path';

const compressible = new Set(['.html', '.js', '.mjs', '.css', '.svg', '.json', '.txt', '.map', '.webmanifest']);

function textFiles(dir) {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) out.push(...textFiles(p));
    else if (compressible.has(extname(name).toLowerCase())) out.push(p);
  }
  return out;
}

export function precompress(treeDir) {
  let written = 0;
  for (const file of textFiles(treeDir)) {
    const data = readFileSync(file);
    const forms = {
      '.br': brotliCompressSync(data, {
        params: {
          [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
          [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
          [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
        },
      }),
      '.gz': gzipSync(data, { level: 9 }),
    };
    for (const [suffix, bytes] of Object.entries(forms)) {
      if (bytes.length >= data.length) continue;
      writeFileSync(file + suffix, bytes);
      written++;
    }
  }
  return written;
}
