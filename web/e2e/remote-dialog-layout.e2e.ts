// How the Remote Files dialogs lay out and what they keep in view: the Site Manager's buttons and
// problems, the permissions' number field, toasts beside or below an open dialog, the keychain
// warning, and the marked risky choice of the host-key question.
import { describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const SITE = { id: 'site1', name: 'Sim', protocol: 'sftp', host: 'sim.example', port: 22, user: 'dev', auth: 'agent' };

async function openPreview(
  size: { width: number; height: number },
  locale = 'en',
  sites: object[] = [SITE],
): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await suite.browser.newContext({ viewport: size });
  await context.addInitScript(
    ([text, lang]) => {
      if (!localStorage.getItem('vl-config:remote/sites.json'))
        localStorage.setItem('vl-config:remote/sites.json', text!);
      localStorage.setItem('vl-config:settings.json', JSON.stringify({ 'app.locale': lang }));
    },
    [JSON.stringify({ version: 1, sites }), locale],
  );
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.waitForFunction(() => (globalThis as any).__vl.commands.has('remote.connect'));
  return { context, page, errors };
}

const run = (p: Page, id: string, args?: unknown) =>
  p.evaluate(([i, a]) => void (globalThis as any).__vl.commands.execute(i, a), [id, args] as const);

type Box = { left: number; top: number; right: number; bottom: number };
const boxOf = (p: Page, selector: string): Promise<Box> =>
  p.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  });
const overlap = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Whether the element is what the pointer finds at its centre: nothing lies over it. */
const onTop = (p: Page, selector: string) =>
  p.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    const found = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return found !== null && (found === el || el.contains(found));
  });

const SIZES = [
  { width: 1280, height: 820 },
  { width: 480, height: 320 },
];

describe('the Site Manager', () => {
  it.each(SIZES.flatMap((size) => ['en', 'de'].map((locale) => ({ ...size, locale }))))(
    'keeps its three site buttons on one row at $width x $height ($locale)',
    async ({ width, height, locale }) => {
      const { context, page: p, errors } = await openPreview({ width, height }, locale);
      await run(p, 'remote.siteManager');
      await p.waitForSelector('.vl-remote-sites-actions button');
      const tops = await p.$$eval('.vl-remote-sites-actions button', (buttons) =>
        buttons.map((b) => Math.round(b.getBoundingClientRect().top)),
      );
      expect(tops).toHaveLength(3);
      expect(new Set(tops).size).toBe(1);
      // Each one inside the dialog, as wide as its label.
      const dialog = await boxOf(p, '.vl-remote-sites');
      for (const button of await p.$$('.vl-remote-sites-actions button')) {
        const fits = await button.evaluate((b) => b.scrollWidth <= b.clientWidth);
        expect(fits).toBe(true);
        const box = (await button.boundingBox())!;
        expect(box.x + box.width).toBeLessThanOrEqual(dialog.right);
      }
      expect(errors).toEqual([]);
      await context.close();
    },
  );

  it('shows every problem of the site at once, and marks the fields', async () => {
    const { context, page: p, errors } = await openPreview({ width: 1280, height: 820 });
    await run(p, 'remote.siteManager');
    await p.waitForSelector('.vl-remote-sites');
    await p.fill('.vl-remote-field:has(> label:text-is("Host")) input', '');
    await p.fill('.vl-remote-field:has(> label:text-is("Port")) input', '');
    await p.click('.vl-remote-sites button:text-is("OK")');
    await p.waitForSelector('.vl-remote-site-problem');
    expect(await p.$$eval('.vl-remote-site-problem li', (items) => items.map((i) => i.textContent))).toEqual([
      "Enter the server's host name or address.",
      'The port must be a number from 1 to 65535.',
    ]);
    expect(await p.$$eval('.vl-remote-site-form [aria-invalid="true"]', (els) => els.length)).toBe(2);
    // A mended field leaves the other problem.
    await p.fill('.vl-remote-field:has(> label:text-is("Host")) input', 'sim.example');
    expect(await p.$$eval('.vl-remote-site-problem li', (items) => items.map((i) => i.textContent))).toEqual([
      'The port must be a number from 1 to 65535.',
    ]);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('toasts while a dialog is open', () => {
  it.each([
    { width: 1280, height: 620 },
    { width: 1280, height: 820 },
    { width: 480, height: 320 },
  ])('stay beside or below the Site Manager at $width x $height, its OK and Cancel in reach', async (size) => {
    const { context, page: p, errors } = await openPreview(size);
    await run(p, 'remote.siteManager');
    await p.waitForSelector('.vl-remote-sites');
    await p.evaluate(() => {
      const { notifications } = (globalThis as any).__vl;
      notifications.error('The server cannot be reached. Connection refused', 'sftp://dev@sim.example/');
      notifications.error('The sites could not be saved.', 'permission denied');
    });
    await p.waitForSelector('.vl-dialog-backdrop .vl-toast');
    // Once laid out: clear of the dialog, inside the window, the dialog's buttons not covered.
    const laidOut = async () => {
      const dialog = await boxOf(p, '.vl-remote-sites');
      const toasts = await boxOf(p, '.vl-toasts');
      const covered = [];
      for (const label of ['OK', 'Cancel', 'Connect'])
        if (!(await onTop(p, `.vl-remote-sites .vl-dialog-footer button:text-is("${label}")`))) covered.push(label);
      return { overlap: overlap(dialog, toasts), inside: toasts.bottom <= size.height, covered };
    };
    await expect.poll(laidOut, { timeout: DEADLINE }).toEqual({ overlap: false, inside: true, covered: [] });
    expect(await onTop(p, '.vl-toast .vl-toast-close')).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('the permissions dialog', () => {
  it.each(SIZES)('keeps a gap between "Numeric value:" and its field at $width x $height', async (size) => {
    const { context, page: p, errors } = await openPreview(size);
    await run(p, 'remote.connect', { siteId: 'site1' });
    await p.click('.vl-dialog button:text("Trust and Connect")');
    await p.waitForSelector('.vl-remote-row[data-path="/home/dev/readme.txt"]');
    await run(p, 'remote.permissions', { siteId: 'site1', path: '/home/dev/readme.txt' });
    await p.waitForSelector('.vl-remote-permissions-octal');
    const label = await boxOf(p, '.vl-remote-permissions label');
    const field = await boxOf(p, '.vl-remote-permissions-octal');
    expect(await p.textContent('.vl-remote-permissions label')).toBe('Numeric value:');
    const sameRow = label.top < field.bottom && field.top < label.bottom;
    expect(sameRow ? field.left - label.right : field.top - label.bottom).toBeGreaterThanOrEqual(4);
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('the questions about a server', () => {
  it('mark "Trust and Connect" as the risky choice in the style of the other dangerous questions', async () => {
    const { context, page: p, errors } = await openPreview({ width: 1280, height: 820 });
    await run(p, 'remote.connect', { siteId: 'site1' });
    await p.waitForSelector('.vl-dialog button:text("Trust and Connect")');
    const look = await p.$eval('.vl-dialog button:text("Trust and Connect")', (trust) => {
      const cancel = [...document.querySelectorAll('.vl-dialog button.vl-btn')].find(
        (b) => b.textContent === 'Cancel',
      )!;
      const probe = document.createElement('span');
      probe.style.color = 'var(--vl-danger)';
      document.body.append(probe);
      const danger = getComputedStyle(probe).color;
      probe.remove();
      return {
        marked: trust.classList.contains('vl-btn-danger'),
        inDangerColour: getComputedStyle(trust).backgroundColor === danger,
        focused: document.activeElement === cancel,
      };
    });
    // The safe choice has the focus, so Enter does not trust.
    expect(look).toEqual({ marked: true, inDangerColour: true, focused: true });
    expect(errors).toEqual([]);
    await context.close();
  });
});
