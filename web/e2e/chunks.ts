// Gzip sizes of the built client's page chunks, for the page benchmarks.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

export interface ChunkFigures {
  // Each page's own chunk, and with every chunk it imports that index.html does not load.
  pages: Record<string, { own: number; withImports: number }>;
  // Every chunk the pages load beyond the first load, each counted once.
  all: number;
}

export function chunkSizes(assets: string, names: readonly string[]): ChunkFigures {
  const files = readdirSync(assets).filter((f) => f.endsWith('.js'));
  const gz = (f: string) => gzipSync(readFileSync(join(assets, f)), { level: 9 }).length;
  const imports = (f: string) => [...readFileSync(join(assets, f), 'utf8').matchAll(/(?:from|import)\s*["']\.\/([\w.-]+\.js)["']/g)].map((m) => m[1]!);
  const index = readFileSync(join(assets, '..', 'index.html'), 'utf8');
  const first = new Set([...index.matchAll(/\/assets\/([\w.-]+\.js)/g)].map((m) => m[1]!));
  for (const f of [...first]) for (const dep of imports(f)) first.add(dep);
  const pages: ChunkFigures['pages'] = {};
  const union = new Set<string>();
  for (const name of names) {
    const own = files.find((f) => new RegExp(`^${name}-[\\w-]{8}\\.js$`).test(f));
    if (!own) throw new Error(`no chunk for ${name}`);
    const seen = new Set<string>([own]);
    const walk = (f: string) => {
      for (const dep of imports(f)) {
        if (!first.has(dep) && !seen.has(dep)) {
          seen.add(dep);
          walk(dep);
        }
      }
    };
    walk(own);
    for (const f of seen) union.add(f);
    pages[name] = { own: gz(own), withImports: [...seen].reduce((a, f) => a + gz(f), 0) };
  }
  return { pages, all: [...union].reduce((a, f) => a + gz(f), 0) };
}
