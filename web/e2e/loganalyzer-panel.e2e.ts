import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '?nosession', { reset: true });

function accessLog(): string {
  const statuses = [200, 200, 404, 500, 301, 403];
  const lines: string[] = [];
  for (let i = 0; i < 200; i++) {
    const status = statuses[i % statuses.length]!;
    const minute = String(i % 60).padStart(2, '0');
    lines.push(
      `10.0.0.${i % 20} - - [07/Oct/2026:18:${minute}:00 +0000] "GET /api/item/${i % 7} HTTP/1.1" ${status} ${100 + i} "-" "Mozilla/5.0"`,
    );
  }
  return `${lines.join('\n')}\n`;
}

async function openLog(page: Page, path: string, text: string): Promise<void> {
  await page.evaluate(
    async ({ path, text }) => {
      globalThis.__vlTest!.writeFiles({ [path]: text });
      await globalThis.__vl!.docs.open(path);
    },
    { path, text },
  );
}

const filterCalls = (page: Page) =>
  page.evaluate(() =>
    globalThis
      .__vlTest!.calls.filter((c) => c.method === 'logFilter')
      .map((c) => (c.args[1] as { query: string }).query),
  );

async function toolsMenuLabels(page: Page): Promise<string[]> {
  await page.click('.vl-menubar-item[data-menu="tools"]');
  await page.waitForSelector('.vl-menubar-item.open[data-menu="tools"] .vl-menu-list', { timeout: DEADLINE });
  const labels = await page.$$eval('.vl-menubar-item.open .vl-menu-item .vl-menu-label', (els) =>
    els.map((e) => e.textContent ?? ''),
  );
  await page.keyboard.press('Escape');
  return labels;
}

describe('the Log Analyzer panel in the browser preview', () => {
  it('suggests, analyzes, checks queries and toggles a quick filter', async () => {
    const { page, errors } = await sharedPage();
    await openLog(page, '/logs/access.log', accessLog());
    const bar = page.locator('.vl-la-suggest:not([hidden])');
    await bar.waitFor({ timeout: DEADLINE });
    expect(await bar.locator('.vl-la-suggest-text').textContent()).toBe('This looks like a log file.');

    await page.click('.vl-menubar-item[data-menu="tools"]');
    await page.click('.vl-menubar-item.open .vl-menu-item:has-text("Analyze Log")');
    await page.waitForSelector('.vl-la[data-status="done"]', { timeout: DEADLINE });
    await bar.waitFor({ state: 'detached', timeout: DEADLINE });
    expect(await page.textContent('.vl-la-title')).toBe('access.log');
    expect(await page.textContent('.vl-la-format option[value="auto"]')).toBe('Automatic: Combined (Nginx/Apache)');
    expect(await page.$$eval('.vl-la-chip', (els) => els.map((e) => (e as HTMLElement).dataset.chip))).toEqual([
      'c5xx',
      'c4xx',
      'slow',
      'bots',
      'humans',
    ]);

    const input = page.locator('.vl-la-filter-input');
    await input.fill('status=abc');
    await page.waitForSelector('.vl-la-filter-error:has-text("Not a number: status=abc")', { timeout: DEADLINE });
    await input.press('Enter');
    await page.waitForSelector('.vl-la-side[data-status="error"]', { timeout: DEADLINE });
    expect(await filterCalls(page)).toEqual([]);

    await page.click('.vl-la-chip[data-chip="c4xx"]');
    await page.waitForSelector('.vl-la-chip[data-chip="c4xx"][aria-pressed="true"]', { timeout: DEADLINE });
    await page.waitForSelector('.vl-la-side[data-status="done"]', { timeout: DEADLINE });
    expect(await input.inputValue()).toBe('status=4xx');
    await page.click('.vl-la-chip[data-chip="c4xx"]');
    await page.waitForSelector('.vl-la-side[data-status="idle"]', { timeout: DEADLINE });
    expect(await page.getAttribute('.vl-la-chip[data-chip="c4xx"]', 'aria-pressed')).toBe('false');
    expect(await input.inputValue()).toBe('');
    expect(await filterCalls(page)).toEqual(['status=4xx']);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('analyzes again with a custom pattern kept under a name', async () => {
    const { page, errors } = await sharedPage();
    await openLog(page, '/logs/app.txt', '2026-10-07 18:00:01 [web] ERROR boom\n2026-10-07 18:00:02 [db] WARN slow\n');
    await page.evaluate(() => globalThis.__vl!.commands.execute('logAnalyzer.analyze'));
    await page.waitForSelector('.vl-la[data-status="done"]', { timeout: DEADLINE });
    await page.selectOption('.vl-la-format', 'custom…');
    const input = page.locator('.vl-prompt-input');
    await input.waitFor({ timeout: DEADLINE });
    await input.fill('(\\S+) (\\S+)');
    await page.waitForSelector(
      '.vl-prompt-error:has-text("The pattern cannot be used: the custom format has no named groups")',
      {
        timeout: DEADLINE,
      },
    );
    await input.fill('^(?P<time>\\S+ \\S+) \\[(?<service>\\w+)\\] (?<level>\\w+) (?<msg>.*)$');
    await input.press('Enter');
    await page.waitForSelector('.vl-prompt:has-text("Save Custom Format")', { timeout: DEADLINE });
    await page.locator('.vl-prompt-input').fill('  services  ');
    await page.click('.vl-prompt button:has-text("Use")');
    await page.waitForSelector('.vl-la-format option[value="custom:services"]', {
      state: 'attached',
      timeout: DEADLINE,
    });
    await page.waitForSelector('.vl-la[data-status="done"]', { timeout: DEADLINE });
    const outcome = await page.evaluate(() => ({
      picked: (document.querySelector('.vl-la-format') as HTMLSelectElement).value,
      saved: globalThis.__vl!.settings.get('logAnalyzer.customFormats'),
      sent: globalThis.__vlTest!.calls.filter((c) => c.method === 'logAnalyze').map((c) => c.args[1]),
    }));
    expect(outcome.picked).toBe('custom:services');
    expect(outcome.saved).toEqual([
      { name: 'services', pattern: '^(?P<time>\\S+ \\S+) \\[(?<service>\\w+)\\] (?<level>\\w+) (?<msg>.*)$' },
    ]);
    expect(outcome.sent.at(-1)).toMatchObject({
      format: 'custom',
      customPattern: '^(?P<time>\\S+ \\S+) \\[(?<service>\\w+)\\] (?<level>\\w+) (?<msg>.*)$',
    });
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('shows the bar with its icon on the log files of a batch of tabs, and only on them', async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(async (log) => {
      const files: Record<string, string> = {};
      for (let n = 0; n < 40; n++) files[`/batch/note${n}.txt`] = `note ${n}\n`;
      files['/batch/first.log'] = log;
      files['/batch/last.log'] = log;
      globalThis.__vlTest!.writeFiles(files);
      await globalThis.__vl!.docs.openMany(['/batch/first.log', ...Object.keys(files).slice(0, 40), '/batch/last.log']);
    }, accessLog());
    const bar = page.locator('.vl-la-suggest:not([hidden])');
    const shownFor = async (name: string, shown: boolean) => {
      await page.evaluate(
        (path) => globalThis.__vl!.docs.activate(globalThis.__vl!.docs.findByPath(path)!),
        `/batch/${name}`,
      );
      await page.waitForSelector(`.vl-tab.active:has-text("${name}")`, { timeout: DEADLINE });
      if (!shown) return bar.waitFor({ state: 'detached', timeout: DEADLINE });
      await bar.locator('.vl-la-suggest-icon svg').waitFor({ timeout: DEADLINE });
      expect(await bar.locator('.vl-la-suggest-text').textContent()).toBe('This looks like a log file.');
    };
    await shownFor('last.log', true);
    await shownFor('note7.txt', false);
    await shownFor('first.log', true);
    await shownFor('note8.txt', false);
    await shownFor('last.log', true);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('offers nothing while the extension is turned off', async () => {
    const { page, errors } = await sharedPage();
    expect(await toolsMenuLabels(page)).toContain('Analyze Log');
    await page.evaluate(() => globalThis.__vl!.settings.set('extensions.disabled', ['vl.loganalyzer']));
    await page.waitForFunction(() => !globalThis.__vl!.commands.has('logAnalyzer.analyze'), undefined, {
      timeout: DEADLINE,
    });
    const labels = await toolsMenuLabels(page);
    expect(labels).not.toContain('Analyze Log');
    expect(labels).not.toContain('Log Analyzer Panel');
    await openLog(page, '/logs/error.log', '2026-10-07 18:00:00 ERROR boom\n');
    await page.waitForSelector('.vl-tab.active:has-text("error.log")', { timeout: DEADLINE });
    expect(await page.locator('.vl-la-suggest').count()).toBe(0);
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
