// The side panels in the preview.
import { describe, expect, it } from 'vitest';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

describe('Character Panel in the preview', () => {
  it("lists a windows-1252 document's codes and inserts from the keyboard and by double click", async () => {
    const { page, errors } = await sharedPage();
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'x'));
    });
    await page.evaluate(
      () => void globalThis.__vl!.commands.execute('encoding.convertTo', { encoding: 'windows-1252' }, 'menu'),
    );
    await page.waitForFunction(() => globalThis.__vl!.docs.active()!.meta.encoding === 'windows-1252', null, {
      timeout: DEADLINE,
    });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('characterPanel.toggle'));
    const head = page.locator('.vl-charpanel-head');
    await head.waitFor({ timeout: DEADLINE });
    expect(await head.textContent()).toMatch(/^Codes of .*1252/);
    expect(await page.locator('.vl-charpanel tbody tr').count()).toBe(256);
    const row = (code: number) => page.locator(`.vl-charpanel tr[data-code="${code}"]`);
    expect(await row(0x80).locator('td[data-column="char"]').textContent()).toBe('€');
    expect(await row(0x80).locator('td[data-column="name"]').textContent()).toBe('&euro;');
    expect(await row(0x81).getAttribute('title')).toBe('Not defined in this code page');
    expect(await row(0x80).getAttribute('title')).toBeNull();

    // Double click on the name of code 0x80 inserts "&euro;" and gives the editor the focus.
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    await row(0x80).locator('td[data-column="name"]').dblclick();
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()!.state.doc.toString() === 'x&euro;', null, {
      timeout: DEADLINE,
    });
    // The current cell moves with the keys; Enter inserts its character and keeps the focus.
    await page.locator('.vl-charpanel-scroll').focus();
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()!.state.doc.toString() === 'x&euro;‚', null, {
      timeout: DEADLINE,
    });
    expect(await page.evaluate(() => document.activeElement?.classList.contains('vl-charpanel-scroll'))).toBe(true);
    // An undefined byte inserts nothing.
    expect(
      await page.evaluate(() =>
        globalThis.__vl!.commands.execute('characterPanel.insert', { code: 0x81, form: 'char' }),
      ),
    ).toBe(false);
    expect(errors).toEqual([]);
  });
});

describe('Clipboard History in the preview', () => {
  it('lists copies once, newest first, leaves out a 2 MB copy with the notice, and pastes with Enter', async () => {
    const { page, errors } = await sharedPage();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'alpha beta\r\ngamma'));
    });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('clipboardHistory.toggle'));
    await page.locator('.vl-cliphistory-empty').waitFor({ timeout: DEADLINE });
    expect(await page.locator('.vl-cliphistory-empty').textContent()).toBe('Text you copy or cut appears here.');

    // Copies from the editor, and writes through the page clipboard.
    const copyRange = (from: number, to: number) =>
      page.evaluate(
        ([from, to]) => {
          const view = globalThis.__vl!.docs.activeView()!;
          view.focus();
          view.dispatch({ selection: { anchor: from!, head: to } });
          document.execCommand('copy');
        },
        [from, to] as const,
      );
    await copyRange(0, 5);
    await copyRange(6, 10);
    await copyRange(0, 5);
    await page.evaluate(() => navigator.clipboard.writeText('x\r\ny'));
    const previews = () => page.locator('.vl-cliphistory-preview').allTextContents();
    await page.waitForFunction(() => document.querySelectorAll('.vl-cliphistory-preview').length === 3, null, {
      timeout: DEADLINE,
    });
    expect(await previews()).toEqual(['x↵y', 'alpha', 'beta']);
    expect(await page.locator('.vl-cliphistory-lines').allTextContents()).toEqual(['2 lines']);

    await page.evaluate(() => navigator.clipboard.writeText('z'.repeat(2 * 1024 * 1024)));
    const skipped = page.locator('.vl-cliphistory-skipped');
    await skipped.waitFor({ timeout: DEADLINE });
    expect(await skipped.textContent()).toBe('The last copy (2 MB) was not kept: copies over 1 MB are left out.');
    expect(await previews()).toEqual(['x↵y', 'alpha', 'beta']);

    // Keyboard: focus selects the first entry, ArrowDown moves, Enter pastes with focus kept.
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    await page.locator('.vl-cliphistory-list').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () => globalThis.__vl!.docs.activeView()!.state.doc.toString().endsWith('gammaalpha'),
      null,
      { timeout: DEADLINE },
    );
    expect(await page.evaluate(() => document.activeElement?.classList.contains('vl-cliphistory-list'))).toBe(true);
    await page.keyboard.press('Delete');
    await page.waitForFunction(() => document.querySelectorAll('.vl-cliphistory-preview').length === 2, null, {
      timeout: DEADLINE,
    });
    expect(await previews()).toEqual(['x↵y', 'beta']);
    expect(errors).toEqual([]);
  });
});

describe('Digest tools in the preview', () => {
  it('digests typed text, verifies a checksum line, and hashes a file chosen in the files dialog', async () => {
    const { createHash } = await import('node:crypto');
    const { page, errors } = await sharedPage();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    void page.evaluate(() => globalThis.__vl!.commands.execute('hash.sha256.generate')).catch(() => undefined);
    const dialog = page.locator('.vl-hash-dialog');
    await dialog.waitFor({ timeout: DEADLINE });
    expect(await dialog.locator('.vl-dialog-title, h2').first().textContent()).toContain('Generate SHA-256 Digest');
    await dialog.locator('.vl-hash-text').fill('héllo\nwörld');
    const whole = createHash('sha256').update('héllo\nwörld', 'utf8').digest('hex');
    await page.waitForFunction(
      (want) => (document.querySelector('.vl-hash-output') as HTMLTextAreaElement).value === want,
      whole,
      { timeout: DEADLINE },
    );
    await dialog.getByLabel('Treat each line as a separate string').check();
    const perLine = ['héllo', 'wörld']
      .map((line) => createHash('sha256').update(line, 'utf8').digest('hex'))
      .join('\n');
    await page.waitForFunction(
      (want) => (document.querySelector('.vl-hash-output') as HTMLTextAreaElement).value === want,
      perLine,
      { timeout: DEADLINE },
    );
    await dialog
      .locator('.vl-hash-verify input')
      .fill(`${createHash('sha256').update('wörld').digest('hex').toUpperCase()}  w.txt`);
    expect(await dialog.locator('.vl-hash-result').textContent()).toBe('Match');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached', timeout: DEADLINE });

    const bytes = Array.from({ length: 5 * 1024 * 1024 }, (_, i) => (i * 31) & 0xff);
    await page.evaluate((length) => {
      const data = Uint8Array.from({ length }, (_, i) => (i * 31) & 0xff);
      (globalThis as unknown as { __vlTest: { writeFiles(f: Record<string, Uint8Array>): void } }).__vlTest.writeFiles({
        '/w/big.bin': data,
      });
    }, bytes.length);
    page.once('dialog', (prompt) => void prompt.accept('/w/big.bin'));
    const closed = page.evaluate(() => globalThis.__vl!.commands.execute('hash.md5.generateFromFiles'));
    await dialog.waitFor({ timeout: DEADLINE });
    await dialog.getByRole('button', { name: 'Choose Files…' }).click();
    const md5 = createHash('md5').update(Buffer.from(bytes)).digest('hex');
    await page.waitForFunction(
      (want) => (document.querySelector('.vl-hash-output') as HTMLTextAreaElement).value === want,
      `${md5}  /w/big.bin`,
      { timeout: DEADLINE },
    );
    await page.keyboard.press('Escape');
    await closed;
    expect(errors).toEqual([]);
  });
});
