// The arithmetic of a chart's axes, apart from drawing so that it can be tested alone.

// Round values from at most `lo` to at least `hi`, about five of them, evenly spaced by 1, 2, 2.5 or
// 5 times a power of ten (whole steps only when `integers`). A flat series gets a scale of its own size.
export function axisTicks(lo: number, hi: number, integers = false, count = 5): number[] {
  if (hi === lo) hi = lo === 0 ? 1 : lo + Math.abs(lo);
  const rough = (hi - lo) / (count - 1);
  const power = 10 ** Math.floor(Math.log10(rough));
  let step = [1, 2, 2.5, 5, 10].map((m) => m * power).find((s) => s >= rough) ?? 10 * power;
  if (integers) step = Math.max(1, Math.ceil(step));
  const first = Math.floor(lo / step) * step;
  const out: number[] = [];
  // Rounded to the step's own digits, so that 0.1 + 0.2 reads 0.3.
  const digits = Math.max(0, Math.ceil(-Math.log10(step)) + 1);
  for (let v = first; v < hi + step / 2; v += step) out.push(Number(v.toFixed(digits)));
  if (out[out.length - 1]! < hi) out.push(Number((out[out.length - 1]! + step).toFixed(digits)));
  return out;
}

// Which x labels to show in bands `band` pixels wide: every k-th, so that none overlaps the next,
// always the first.
export function shownLabels(labels: string[], band: number, charWidth = 7, gap = 8): boolean[] {
  const widest = Math.max(0, ...labels.map((l) => l.length)) * charWidth + gap;
  const every = Math.max(1, Math.ceil(widest / Math.max(band, 1)));
  return labels.map((_, i) => i % every === 0);
}
