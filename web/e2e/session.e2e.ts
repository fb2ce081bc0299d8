// The preview keeps its configuration in local storage: a reload is a restart of the editor.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const ready = (page: Page) => page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });

function openDocs(page: Page) {
  return page.evaluate(() =>
    globalThis.__vl!.docs.ordered().map((d) => ({
      id: d.id,
      path: d.path,
      text: d.text,
      dirty: d.isDirty(),
      title: globalThis.__vl!.docs.title(d),
    })),
  );
}

describe('session in the preview', () => {
  it('brings back unsaved text, tabs and panes after a reload, and leaves them alone with nosession', async () => {
    const context = await suite.browser.newContext();
    const page = await context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(suite.url);
    await ready(page);
    const ids = await page.evaluate(async () => {
      const { docs, settings } = globalThis.__vl!;
      // A shorter interval re-arms the timer.
      settings.set('backup.intervalSeconds', 1);
      const welcome = (await docs.open('/home/user/welcome.txt', { pane: 'main' }))!;
      welcome.dispatch({ changes: { from: 0, insert: 'EDITED ' } });
      const draft = docs.newDocument('sub');
      draft.dispatch({ changes: { from: 0, insert: 'draft before the reload' } });
      return { welcome: welcome.id, draft: draft.id };
    });
    // The session follows a new backup at once.
    await page.waitForFunction(
      (id) => {
        const session = localStorage.getItem('vl-config:session.json') ?? '';
        return localStorage.getItem(`vl-config:backup/${id}.txt`) === 'draft before the reload' && session.includes(id);
      },
      ids.draft,
      { timeout: DEADLINE },
    );

    await page.reload();
    await ready(page);
    const docs = await openDocs(page);
    expect(docs).toEqual([
      {
        id: ids.welcome,
        path: '/home/user/welcome.txt',
        text: expect.stringMatching(/^EDITED Fennimar\+/),
        dirty: true,
        title: 'welcome.txt',
      },
      { id: ids.draft, path: null, text: 'draft before the reload', dirty: true, title: 'new 1' },
    ]);
    const panes = await page.evaluate(() => globalThis.__vl!.docs.state.get().panes);
    expect(panes.main.tabs).toEqual([ids.welcome]);
    expect(panes.sub.tabs).toEqual([ids.draft]);

    // Leaving the page writes the backups and the session without waiting for the timer.
    await page.evaluate(() => {
      const { docs, settings } = globalThis.__vl!;
      settings.set('backup.intervalSeconds', 3600);
      docs
        .ordered()
        .find((d) => d.path === null)!
        .dispatch({ changes: { from: 0, insert: 'late ' } });
    });
    await page.reload();
    await ready(page);
    expect((await openDocs(page)).find((d) => d.id === ids.draft)?.text).toBe('late draft before the reload');

    await page.goto(`${suite.url}?nosession`);
    await ready(page);
    expect((await openDocs(page)).some((d) => d.id === ids.draft)).toBe(false);
    expect(await page.evaluate((id) => localStorage.getItem(`vl-config:backup/${id}.txt`), ids.draft)).toBe(
      'late draft before the reload',
    );
    expect(errors).toEqual([]);
    await context.close();
  });
});
