import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync, gunzipSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import { precompress } from './compress.mjs';

describe('precompress', () => {
  let dir = '';
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  it('writes both forms of each text file, each decoding to the file, and nothing for the rest', () => {
    dir = mkdtempSync(join(tmpdir(), 'mrv-compress-'));
    mkdirSync(join(dir, 'assets'));
    const script = 'export const rows = [' + Array.from({ length: 400 }, (_, i) => `{"n":${i},"name":"row ${i}"}`).join(',') + '];\n';
    const page = '<!doctype html><html lang="en"><head><title>Mirevo</title></head><body>' + '<div></div>'.repeat(50) + '</body></html>\n';
    writeFileSync(join(dir, 'index.html'), page);
    writeFileSync(join(dir, 'assets', 'app-Ab12Cd34.js'), script);
    // Fonts and pictures are compressed already; a tiny file gets no smaller.
    writeFileSync(join(dir, 'assets', 'font-Zz99Yy88.woff2'), Buffer.from([0x77, 0x4f, 0x46, 0x32, 1, 2, 3]));
    writeFileSync(join(dir, 'tiny.svg'), '<svg/>');

    precompress(dir);

    expect(readdirSync(dir).sort()).toEqual(['assets', 'index.html', 'index.html.br', 'index.html.gz', 'tiny.svg']);
    expect(readdirSync(join(dir, 'assets')).sort())
      .toEqual(['app-Ab12Cd34.js', 'app-Ab12Cd34.js.br', 'app-Ab12Cd34.js.gz', 'font-Zz99Yy88.woff2']);
    for (const [file, text] of [['index.html', page], [join('assets', 'app-Ab12Cd34.js'), script]] as const) {
      const br = readFileSync(join(dir, `${file}.br`));
      const gz = readFileSync(join(dir, `${file}.gz`));
      expect(brotliDecompressSync(br).toString()).toBe(text);
      expect(gunzipSync(gz).toString()).toBe(text);
      expect(br.length).toBeLessThan(gz.length);
    }
  });
});
