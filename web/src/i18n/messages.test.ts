import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { serverArabic } from '../api/errors';
import { serverMessages } from './messages';

const internal = join(__dirname, '..', '..', '..', 'internal');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return sources(p);
    return /\.(cpp|h)$/.test(name) && !/_test\.cpp$/.test(name) ? [p] : [];
  });
}

// The end of a C++ string literal (plain or raw) that starts at `i`, or -1 when none starts there.
function literalEnd(src: string, i: number): number {
  if (src[i] === 'R' && src[i + 1] === '"') {
    const delim = /^R"([^(]*)\(/.exec(src.slice(i))![1]!;
    return src.indexOf(`)${delim}"`, i) + delim.length + 2;
  }
  if (src[i] !== '"') return -1;
  let j = i + 1;
  while (src[j] !== '"') j += src[j] === '\\' ? 2 : 1;
  return j + 1;
}

// The text of a call's arguments, from the index of its "(".
function argumentOf(src: string, open: number): string {
  let depth = 0;
  for (let i = open; i < src.length; i++) {
    const end = literalEnd(src, i);
    if (end >= 0) {
      i = end - 1;
      continue;
    }
    if (src[i] === '(') depth++;
    if (src[i] === ')' && --depth === 0) return src.slice(open + 1, i);
  }
  throw new Error('unbalanced call');
}

// An expression split at its top-level "+".
function terms(expr: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < expr.length; i++) {
    const end = literalEnd(expr, i);
    if (end >= 0) {
      i = end - 1;
      continue;
    }
    if ('([{'.includes(expr[i]!)) depth++;
    if (')]}'.includes(expr[i]!)) depth--;
    if (expr[i] === '+' && depth === 0) {
      out.push(expr.slice(start, i).trim());
      start = i + 1;
    }
  }
  out.push(expr.slice(start).trim());
  return out;
}

// The value of a term made of string literals only (adjacent ones joined), else null.
function literalValue(term: string): string | null {
  const raw = /^R"([^(]*)\(([\s\S]*)\)\1"$/.exec(term);
  if (raw) return raw[2]!;
  if (!/^("(?:[^"\\]|\\.)*"\s*)+$/.test(term)) return null;
  return [...term.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`) as string).join('');
}

const all = sources(internal).map((f) => readFileSync(f, 'utf8')).join('\n');

// The texts a term of a message can be: a literal, either side of a choice, a constant's text or, for
// the two parameters that carry whole messages, what their callers pass; anything else is a detail (null).
function alternatives(term: string): (string | null)[] {
  const value = literalValue(term);
  if (value !== null) return [value];
  const choice = /^[\w.]+ \? ("(?:[^"\\]|\\.)*") : ("(?:[^"\\]|\\.)*")$/.exec(term);
  if (choice) return [literalValue(choice[1]!), literalValue(choice[2]!)];
  const name = term.replace(/^(?:\w+::)+/, '');
  const passed = (call: RegExp) => [...all.matchAll(call)].map((m) => literalValue(m[1]!));
  if (name === 'fired_message') return passed(/UnfiredLine\(tx,[^;]*?("[^"]+")\)/g);
  if (name === 'what') return passed(/(?<!\.)\bFailed\(("[^"]+")/g);
  // The refusal of a document of another supplier: the constant each caller names.
  if (name === 'message') {
    return [...all.matchAll(/\bRequireSupplierOf\(tx,[^;]*?,\s*([\w:]+)\);/g)].flatMap((m) => alternatives(m[1]!));
  }
  if (name === 'retry' || /^k[A-Z]\w*$/.test(name)) {
    const set = new RegExp(`\\b${name}\\s*=\\s*([^;]+);`).exec(all);
    if (!set) throw new Error(`no text for ${name}`);
    return alternatives(set[1]!.trim());
  }
  return [null];
}

// Every message the server's errors can carry, each detail written {}. The error constructors
// themselves and their declarations pass a message through and are left out.
function serverTemplates(): Set<string> {
  const found = new Set<string>();
  const call = /(?<!APIError )\bErr(?:BadRequest|Unauthorized|Forbidden|NotFound|Conflict|State|Validation|RateLimited|Unavailable|Internal)\(|\bAPIError\(\d+, "[a-z_]+", /g;
  for (const file of sources(internal)) {
    const src = readFileSync(file, 'utf8');
    for (const m of src.matchAll(call)) {
      let arg = argumentOf(src, m.index! + m[0].indexOf('('));
      arg = arg.replace(/^\d+, "[a-z_]+", /, '');
      if (arg === 'std::move(m)') continue;
      let texts: string[] = [''];
      for (const term of terms(arg)) {
        const options = alternatives(term);
        texts = texts.flatMap((t) => options.map((o) => t + (o ?? '{}')));
      }
      for (const t of texts) found.add(t);
    }
  }
  return found;
}

describe('the table of server messages', () => {
  const templates = serverTemplates();

  it('reads every message the server can send in Arabic, with its details', () => {
    // A few the sources must yield, so that a broken reading of them cannot pass.
    expect(templates).toContain('Resource not found');
    expect(templates).toContain('Cannot move ticket from {} to {}');
    expect(templates).toContain('Fired items cannot be edited; use void instead');
    expect(templates).toContain('Concurrent update conflict — please retry');
    expect(templates).toContain('backup failed: {}');
    expect(templates).toContain('restore failed: {}');
    expect(templates).toContain('Invoice belongs to another supplier');
    expect(templates).toContain('Purchase order belongs to another supplier');
    const unread: string[] = [];
    for (const tpl of templates) {
      let n = 0;
      const sample = tpl.replace(/\{\}/g, () => `x${++n}`);
      const arabic = serverArabic(sample);
      const keepsDetails = Array.from({ length: n }, (_, i) => `x${i + 1}`).every((d) => arabic?.includes(d));
      if (!arabic || !/[\u0600-\u06ff]/.test(arabic) || !keepsDetails) unread.push(tpl);
    }
    expect(unread).toEqual([]);
  });

  it('holds no message the server no longer sends, and places every detail it names', () => {
    const shape = (s: string) => s.replace(/\{(status|amount|text)\}/g, '{}');
    const sent = new Set([...templates].map(shape));
    const stale = Object.keys(serverMessages).filter((k) => !sent.has(shape(k)));
    expect(stale).toEqual([]);
    for (const [english, arabic] of Object.entries(serverMessages)) {
      const slots = english.match(/\{(status|amount|text)\}/g)?.length ?? 0;
      const placed = [...arabic.matchAll(/\{(\d)\}/g)].map((m) => Number(m[1])).sort();
      expect(placed, english).toEqual(Array.from({ length: slots }, (_, i) => i + 1));
    }
  });
});
