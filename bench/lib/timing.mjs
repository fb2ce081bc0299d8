// Timing helpers of the browser benchmarks: min and median, a timed call and the table row.

export const stats = (values) => {
  const sorted = [...values].sort((x, y) => x - y);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)] };
};

export const timed = (run) => {
  const start = process.hrtime.bigint();
  const result = run();
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, result };
};

export const fmt = (ms) => `${ms.toFixed(1)} ms`;

/** The markdown row of one case: ours and the reference, min / median, and their ratios. */
export function compareRow(name, ours, reference) {
  const o = stats(ours);
  const r = stats(reference);
  return `| ${name} | ${fmt(o.min)} / ${fmt(o.median)} | ${fmt(r.min)} / ${fmt(r.median)} | ${(o.min / r.min).toFixed(2)} / ${(o.median / r.median).toFixed(2)} |`;
}
