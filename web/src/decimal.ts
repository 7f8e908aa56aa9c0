// Exact decimals for the figures a page works out itself (margins, totals, variances): a decimal text
// becomes an integer of 10^-scale units in a BigInt, so no binary float ever adds or multiplies money.

const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

// Whether the text is a plain decimal ("12", "-0.5", "3.") with at most maxPlaces after the point.
export function isDecimal(text: string, opts: { maxPlaces?: number; signed?: boolean } = {}): boolean {
  const m = DECIMAL.exec(text.trim());
  if (!m || (m[2] === '' && !m[3])) return false;
  if (m[1] === '-' && !opts.signed) return false;
  return opts.maxPlaces === undefined || (m[3] ?? '').length <= opts.maxPlaces;
}

// Halves go away from zero, as the database rounds NUMERIC.
export function divRound(n: bigint, d: bigint): bigint {
  if (d === 0n) throw new RangeError('division by zero');
  const neg = n < 0n !== d < 0n;
  const a = n < 0n ? -n : n;
  const b = d < 0n ? -d : d;
  const q = (a * 2n + b) / (b * 2n);
  return neg ? -q : q;
}

// The text as units of 10^-scale, rounded half away from zero; null when it is no decimal.
export function parseDecimal(text: unknown, scale: number): bigint | null {
  if (typeof text === 'number') text = Number.isFinite(text) ? String(text) : '';
  if (typeof text !== 'string') return null;
  const t = text.trim();
  const m = DECIMAL.exec(t);
  if (!m || (m[2] === '' && !m[3])) return null;
  const int = m[2] || '0';
  const frac = m[3] ?? '';
  const units = frac.length <= scale
    ? BigInt(int + frac.padEnd(scale, '0'))
    : divRound(BigInt(int + frac), 10n ** BigInt(frac.length - scale));
  return m[1] === '-' ? -units : units;
}

// Units of one scale at another, rounded half away from zero when places are dropped.
export function rescale(units: bigint, from: number, to: number): bigint {
  if (to >= from) return units * 10n ** BigInt(to - from);
  return divRound(units, 10n ** BigInt(from - to));
}

// "-1234.50" for -123450 units at scale 2 shown with 2 places.
export function decimalText(units: bigint, scale: number, places: number = scale): string {
  const v = rescale(units, scale, places);
  const neg = v < 0n;
  const digits = (neg ? -v : v).toString().padStart(places + 1, '0');
  const int = places > 0 ? digits.slice(0, -places) : digits;
  const frac = places > 0 ? `.${digits.slice(-places)}` : '';
  return `${neg ? '-' : ''}${int}${frac}`;
}

// Part over whole as a percentage with one decimal: "32.0"; null when whole is 0.
export function percentOf(part: bigint, whole: bigint): string | null {
  if (whole === 0n) return null;
  return decimalText(divRound(part * 1000n, whole), 1);
}
