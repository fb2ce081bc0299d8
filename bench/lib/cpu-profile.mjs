// Reading a Chromium trace: the long tasks of the page and where their time went.

/**
 * The long tasks of a Chromium trace taken with the `toplevel` and
 * `disabled-by-default-v8.cpu_profiler` categories: each renderer main-thread task over `minMs`,
 * with the top self times of the profiler samples taken inside it.
 */
export function longTasksOfTrace(trace, minMs = 50, top = 8) {
  const events = trace.traceEvents ?? trace;
  const mainThreads = new Set(
    events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`),
  );
  const tasks = events
    .filter((e) => e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && mainThreads.has(`${e.pid}:${e.tid}`))
    .filter((e) => e.dur / 1000 >= minMs)
    .sort((a, b) => a.ts - b.ts);
  // Samples: every profile's chunks, in order, with their own node tables.
  const nodes = new Map();
  const samples = [];
  const clocks = new Map();
  for (const e of events) {
    if (e.name === 'Profile') clocks.set(`${e.pid}:${e.id}`, e.args.data.startTime);
    if (e.name !== 'ProfileChunk') continue;
    const key = `${e.pid}:${e.id}`;
    const data = e.args.data;
    for (const n of data.cpuProfile?.nodes ?? []) nodes.set(`${key}:${n.id}`, n.callFrame);
    let t = clocks.get(key) ?? 0;
    const ids = data.cpuProfile?.samples ?? [];
    for (let i = 0; i < ids.length; i++) {
      t += data.timeDeltas[i] ?? 0;
      samples.push({ t, frame: `${key}:${ids[i]}` });
    }
    clocks.set(key, t);
  }
  samples.sort((a, b) => a.t - b.t);
  const t0 = tasks[0]?.ts ?? 0;
  return tasks.map((task) => {
    const self = new Map();
    let lastT = task.ts;
    for (const s of samples) {
      if (s.t < task.ts || s.t > task.ts + task.dur) continue;
      const f = nodes.get(s.frame);
      const name = f ? `${f.functionName || '(anonymous)'} ${(f.url ?? '').split('/').pop()}:${f.lineNumber + 1}` : '?';
      self.set(name, (self.get(name) ?? 0) + (s.t - lastT) / 1000);
      lastT = s.t;
    }
    const rows = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, top);
    return { at: (task.ts - t0) / 1000, ms: task.dur / 1000, top: rows.map(([k, v]) => `${v.toFixed(1)} ms ${k}`) };
  });
}
