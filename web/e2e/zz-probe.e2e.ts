import { it } from 'vitest';
import { openPreviewPage, useBrowserSuite } from './harness';
const suite = useBrowserSuite();
it('probe', async () => {
  const { page } = await openPreviewPage(suite, 20_000, '?nosession');
  await page.evaluate(async () => {
    const g = globalThis as any;
    g.__vl.settings.set('largeFile.pagedThresholdMB', 1);
    const lines = 500_000;
    const bytes = new Uint8Array(lines * 10);
    for (let i = 0, at = 0; i < lines; i++, at += 10) { bytes[at] = 76; for (let d = 8, n = i; d >= 1; d--, n = Math.floor(n / 10)) bytes[at + d] = 48 + (n % 10); bytes[at + 9] = 10; }
    g.__vlTest.writeFiles({ '/w/h.log': bytes });
    await g.__vl.docs.open('/w/h.log');
    await new Promise<void>((ok) => { const c = () => g.__vl.docs.active().paged.progress.get().done ? ok() : setTimeout(c, 10); c(); });
  });
  await page.waitForSelector('.vl-paged-row[data-line="1"]');
  for (let k = 0; k < 2; k++) {
  const r = await page.evaluate(() => new Promise((done) => {
    const model = (globalThis as any).__vl.docs.active().paged.navigator;
    model.setTop(100_000);
    let frames = 0, worst = 0, last = performance.now(); const t0 = last; let js = 0;
    const step = () => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; frames++;
      if (now - t0 >= 2000) return done({ fps: (frames * 1000) / (now - t0), worst, js: js / frames });
      const a = performance.now(); model.setTop(model.top + 3); js += performance.now() - a; requestAnimationFrame(step); };
    requestAnimationFrame(step);
  }));
  console.log(JSON.stringify(r));
  }
}, 60000);
