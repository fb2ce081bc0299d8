import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowserSuite } from './harness';

const suite = useBrowserSuite('docs-harness');

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

async function openPage(files: Record<string, string | number[]> = {}): Promise<{ page: Page; errors: string[] }> {
  const page = await suite.browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(suite.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate((files) => {
    const { __vlTest } = globalThis as unknown as Globals;
    const entries = Object.entries(files).map(([path, content]) => [
      path,
      typeof content === 'string' ? content : Uint8Array.from(content),
    ]);
    __vlTest.writeFiles(Object.fromEntries(entries));
  }, files);
  return { page, errors };
}

const openDoc = (page: Page, path: string) =>
  page.evaluate(async (path) => {
    const doc = await (globalThis as unknown as Globals).__vl.docs.open(path);
    return doc?.id ?? null;
  }, path);

const mainText = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Globals).__vl.views.view('main')!.state.doc.toString());
const diskText = (page: Page, path: string) =>
  page.evaluate((path) => (globalThis as unknown as Globals).__vlTest.readFileText(path), path);

describe('documents in the editor', () => {
  it('opens a file, edits it from the keyboard, saves and reloads it', async () => {
    const { page, errors } = await openPage({ '/w/notes.txt': 'first\nsecond\n' });
    expect(await openDoc(page, '/w/notes.txt')).not.toBeNull();
    expect(await page.title()).toBe('/w/notes.txt - Fennimar+');
    await page.click('[data-pane="main"] .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('third');
    await page.keyboard.press('Enter');
    expect(await mainText(page)).toBe('first\nsecond\nthird\n');
    expect(await page.title()).toBe('*/w/notes.txt - Fennimar+');
    expect(
      await page.evaluate(() =>
        (globalThis as unknown as Globals).__vl.docs.save((globalThis as unknown as Globals).__vl.docs.active()!),
      ),
    ).toBe(true);
    expect(await diskText(page, '/w/notes.txt')).toBe('first\nsecond\nthird\n');
    expect(await page.title()).toBe('/w/notes.txt - Fennimar+');

    // Another program changes the file; reloading keeps the cursor on its line. The key goes
    // first: once the change is noticed, the reload prompt may hold the keyboard focus.
    await page.keyboard.press('ArrowUp');
    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vlTest.writeFiles({ '/w/notes.txt': 'zeroth\nfirst\nsecond\nthird\n' }),
    );
    const reloaded = await page.evaluate(async () => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const doc = docs.active()!;
      const ok = await docs.reload(doc, undefined, undefined, { keepPosition: true });
      return { ok, line: doc.state.doc.lineAt(doc.state.selection.main.head).number, dirty: doc.isDirty() };
    });
    expect(reloaded).toEqual({ ok: true, line: 3, dirty: false });
    expect(await mainText(page)).toBe('zeroth\nfirst\nsecond\nthird\n');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('offers the unmappable dialog for a windows-1252 document and writes "?" on request', async () => {
    // "café" in windows-1252.
    const { page, errors } = await openPage({ '/w/legacy.txt': [0x63, 0x61, 0x66, 0xe9, 0x0a] });
    await openDoc(page, '/w/legacy.txt');
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.active()!.meta.encoding)).toBe(
      'windows-1252',
    );
    await page.click('[data-pane="main"] .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('Ω');
    const saving = page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.docs.save((globalThis as unknown as Globals).__vl.docs.active()!),
    );
    await page.waitForSelector('[role="dialog"]');
    expect(await page.textContent('[role="dialog"] .vl-dialog-title')).toBe('Characters cannot be saved');
    expect(await page.textContent('[role="dialog"]')).toContain(
      'The Windows-1252 encoding cannot represent "Ω" (line 2, column 1; 1 character(s) in total).',
    );
    expect(await page.locator('[role="dialog"] .vl-btn').allTextContents()).toEqual([
      'Save as UTF-8',
      'Replace with ?',
      'Cancel',
    ]);
    await page.click('[role="dialog"] button:has-text("Replace with ?")');
    expect(await saving).toBe(true);
    const bytes = await page.evaluate(() => [
      ...(globalThis as unknown as Globals).__vlTest.fs.files.get('/w/legacy.txt')!.bytes,
    ]);
    expect(bytes).toEqual([0x63, 0x61, 0x66, 0xe9, 0x0a, 0x3f]);
    expect(await mainText(page)).toBe('café\n?');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('asks to save when a modified document is closed', async () => {
    const { page, errors } = await openPage({ '/w/a.txt': 'alpha' });
    await openDoc(page, '/w/a.txt');
    await page.click('[data-pane="main"] .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('!');
    const closing = page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.docs.close((globalThis as unknown as Globals).__vl.docs.active()!),
    );
    await page.waitForSelector('[role="dialog"]');
    expect(await page.textContent('[role="dialog"] .vl-dialog-title')).toBe('Save changes?');
    expect(await page.textContent('[role="dialog"]')).toContain('Save changes to "/w/a.txt"?');
    await page.click('[role="dialog"] button:has-text("Cancel")');
    expect(await closing).toBe(false);
    expect(await mainText(page)).toBe('alpha!');

    const again = page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.docs.close((globalThis as unknown as Globals).__vl.docs.active()!),
    );
    await page.waitForSelector('[role="dialog"]');
    await page.click('[role="dialog"] button:has-text("Don\'t Save")');
    expect(await again).toBe(true);
    expect(await diskText(page, '/w/a.txt')).toBe('alpha');
    // The last document closed, so an untitled one takes its place.
    expect(await page.title()).toBe('new 1 - Fennimar+');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('mirrors typing into a clone in the other pane', async () => {
    const { page } = await openPage({ '/w/c.txt': 'shared' });
    await openDoc(page, '/w/c.txt');
    await page.evaluate(() => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      docs.cloneToOtherView(docs.active()!);
    });
    await page.click('[data-pane="sub"] .cm-content');
    await page.keyboard.press('Control+End');
    // One input, so one undo step: keys typed apart by more than the history's grouping delay (a
    // busy machine) would be undone one by one.
    await page.keyboard.insertText(' text');
    expect(await mainText(page)).toBe('shared text');
    await page.keyboard.press('Control+z');
    expect(await mainText(page)).toBe('shared');
    await page.close();
  });

  it('lets closed documents be collected, with their text', async () => {
    const { page, errors } = await openPage({ '/w/a.txt': 'first', '/w/b.txt': 'second', '/w/c.txt': 'third' });
    // Documents closed in different ways: the active one (the previously active one takes its
    // place), one edited and discarded, and one in the background.
    await page.evaluate(async () => {
      const { docs } = (globalThis as unknown as Globals).__vl;
      const [a, b, c] = [await docs.open('/w/a.txt'), await docs.open('/w/b.txt'), await docs.open('/w/c.txt')];
      c!.dispatch({ changes: { from: 0, insert: 'edited ' } });
      await docs.close(c!, true);
      await docs.close(b!);
      docs.activate(a!);
      const closed = [c!, b!];
      Object.assign(globalThis, { __closed: closed.map((doc) => new WeakRef(doc.primary.state.doc)) });
    });
    const cdp = await page.context().newCDPSession(page);
    // A WeakRef's target lives on at least to the end of the task that made it.
    await page.evaluate(() => new Promise((ok) => setTimeout(ok, 0)));
    await cdp.send('HeapProfiler.collectGarbage');
    const alive = await page.evaluate(() =>
      (globalThis as unknown as { __closed: WeakRef<object>[] }).__closed.map((ref) => ref.deref() !== undefined),
    );
    expect(alive).toEqual([false, false]);
    expect(await mainText(page)).toBe('first');
    expect(errors).toEqual([]);
    await page.close();
  });
});
