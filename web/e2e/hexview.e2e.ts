import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

type Globals = {
  __vl: import('../src/services/app').App;
  __vlTest: import('../src/backend/memory/memory-backend').MemoryBackend;
};

// 10,000 bytes: a universal-binary header, zeros, then DE AD BE EF at 100 and at 6000.
function binaryFile(): number[] {
  const bytes = new Array<number>(10_000).fill(0).map((_, i) => (i < 8 ? 0 : 0x20 + (i % 90)));
  [0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 2].forEach((b, i) => (bytes[i] = b));
  for (const at of [100, 6000]) [0xde, 0xad, 0xbe, 0xef].forEach((b, i) => (bytes[at + i] = b));
  return bytes;
}

// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

async function openPage(files: Record<string, string | number[]>): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await sharedPage();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.evaluate((files) => {
    const { __vlTest } = globalThis as unknown as Globals;
    const entries = Object.entries(files).map(([path, c]) => [path, typeof c === 'string' ? c : Uint8Array.from(c)]);
    __vlTest.writeFiles(Object.fromEntries(entries));
  }, files);
  return { page, errors };
}

const text = (page: Page, selector: string) => page.textContent(selector, { timeout: DEADLINE });
const waitText = (page: Page, selector: string, want: string) =>
  page.waitForFunction(([s, w]) => document.querySelector(s!)?.textContent === w, [selector, want] as const, {
    timeout: DEADLINE,
  });
const selectedOffset = (page: Page) => page.getAttribute('.vl-hex-byte.is-selected', 'data-offset');

describe('hex view in the browser preview', () => {
  it('pages a file from disk, goes to offsets and searches bytes with wrap-around', async () => {
    const { page, errors } = await openPage({ '/w/fat.bin': binaryFile() });
    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vlTest.emitOpenRequest([{ path: '/w/fat.bin', hex: true }]),
    );
    await page.waitForSelector('.vl-hex-row');
    expect(await text(page, '.vl-hex-badge')).toBe('Mach-O Universal Binary');
    expect(await text(page, '.vl-hex-source')).toBe('Disk');
    expect(await text(page, '.vl-hex-size')).toBe('9.8 KiB');
    expect(await text(page, '.vl-hex-page')).toBe('1 / 3');
    expect(await page.$$eval('.vl-hex-row', (rows) => rows.length)).toBe(256);
    expect(await text(page, '.vl-hex-row .vl-hex-addr')).toBe('00000000');
    expect(await text(page, '.vl-hex-inspector-head')).toBe('0x0 (0)');
    expect(await page.$$eval('.vl-hex-dl dt', (dts) => dts.map((d) => d.textContent))).toEqual([
      'Hex / Bin',
      'UTF-8',
      'UInt8 / Int8',
      'UInt16 / Int16',
      'UInt32 / Int32',
      'Float32',
      'Float64',
    ]);
    expect(await text(page, '.vl-hex-dl [data-row="int32"] dd')).toBe('3199925962 / -1095041334');
    await page.click('.vl-hex-btn[title="Toggle Little-Endian / Big-Endian"]');
    await waitText(page, '.vl-hex-dl [data-row="int32"] dd', '3405691582 / -889275714');

    // Go to an offset on the second page.
    await page.fill('#vl-hex-offset-input', '1400h');
    await page.press('#vl-hex-offset-input', 'Enter');
    await waitText(page, '.vl-hex-page', '2 / 3');
    expect(await selectedOffset(page)).toBe('5120');
    expect(await page.inputValue('#vl-hex-offset-input')).toBe('0x1400');
    expect(await text(page, '.vl-hex-inspector-head')).toBe('0x1400 (5120)');
    await page.fill('#vl-hex-offset-input', '-5');
    await page.press('#vl-hex-offset-input', 'Enter');
    await waitText(page, '.vl-hex-status', 'Enter a valid decimal or hex offset (e.g. 0x100).');

    // The search runs from after the selection, then wraps to the start once.
    await page.fill('.vl-hex-input-search', 'de ad,BE:ef');
    await page.press('.vl-hex-input-search', 'Enter');
    await waitText(page, '.vl-hex-status', 'Found at 0x1770');
    expect(await text(page, '.vl-hex-page')).toBe('2 / 3');
    expect(await page.$$eval('.vl-hex-byte.is-match', (cells) => cells.map((c) => c.textContent))).toEqual([
      'DE',
      'AD',
      'BE',
      'EF',
    ]);
    await page.click('.vl-hex-group button[type="submit"]:has-text("Find")');
    await waitText(page, '.vl-hex-status', 'Found at 0x64');
    expect(await text(page, '.vl-hex-page')).toBe('1 / 3');
    expect(await selectedOffset(page)).toBe('100');
    await page.selectOption('.vl-hex-select', 'ascii');
    await page.fill('.vl-hex-input-search', 'no such text');
    await page.press('.vl-hex-input-search', 'Enter');
    await waitText(page, '.vl-hex-status', 'Byte pattern not found.');
    expect(await page.$('.vl-hex-byte.is-match')).toBeNull();

    // Copy Dump puts the shown page on the clipboard.
    await page.click('.vl-hex-btn:has-text("Copy Dump")');
    await page.waitForSelector('.vl-toast-message:has-text("Hex dump copied to clipboard.")');
    await page.waitForFunction(async () => (await navigator.clipboard.readText()).length > 0, undefined, {
      timeout: DEADLINE,
    });
    const dump = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
    expect(dump).toHaveLength(256);
    expect(dump[6]).toBe("00000060  26 27 28 29 DE AD BE EF  2E 2F 30 31 32 33 34 35  |&'()...../012345|");

    // Paging and the 8-byte rows.
    await page.click('.vl-hex-icon-btn[title="Next 4 KiB page"]');
    await waitText(page, '.vl-hex-page', '2 / 3');
    await page.click('.vl-hex-icon-btn[title="Next 4 KiB page"]');
    await waitText(page, '.vl-hex-page', '3 / 3');
    expect(await page.isDisabled('.vl-hex-icon-btn[title="Next 4 KiB page"]')).toBe(true);
    expect(await text(page, '.vl-hex-inspector-empty')).toBe('Click any byte to inspect decoded values.');
    await page.click('.vl-hex-btn:has-text("16 B")');
    await page.waitForSelector('.vl-hex-cells[data-cols="8"]');
    expect(await page.$$eval('.vl-hex-row', (rows) => rows.length)).toBe(Math.ceil((10_000 - 8192) / 8));
    expect(errors).toEqual([]);
  });

  it('shows the editor text as "Buffer" while the document has unsaved edits', async () => {
    const { page, errors } = await openPage({ '/w/a.txt': 'abc' });
    await page.evaluate(async () => {
      const { __vl } = globalThis as unknown as Globals;
      await __vl.docs.open('/w/a.txt');
      await __vl.commands.execute('tools.hexView');
    });
    await waitText(page, '.vl-hex-source', 'Disk');
    expect(await page.$$eval('.vl-hex-byte', (cells) => cells.map((c) => c.textContent))).toEqual(['61', '62', '63']);

    await page.click('[data-pane="main"] .cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('é');
    await waitText(page, '.vl-hex-source', 'Buffer');
    await page.waitForFunction(() => document.querySelectorAll('.vl-hex-byte').length === 5, undefined, {
      timeout: DEADLINE,
    });
    expect(await page.$$eval('.vl-hex-byte', (cells) => cells.map((c) => c.textContent))).toEqual([
      '61',
      '62',
      '63',
      'C3',
      'A9',
    ]);

    // Saving switches back to the file's bytes.
    await page.evaluate(() => {
      const { __vl } = globalThis as unknown as Globals;
      return __vl.docs.save(__vl.docs.active()!);
    });
    await waitText(page, '.vl-hex-source', 'Disk');
    expect(await text(page, '.vl-hex-size')).toBe('5 B');

    // A document without bytes.
    await page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.newDocument('main', ''));
    await waitText(page, '.vl-hex-empty', 'Document contains 0 bytes.');
    expect(await text(page, '.vl-hex-source')).toBe('Buffer');
    expect(await page.evaluate(() => (globalThis as unknown as Globals).__vl.commands.isChecked('tools.hexView'))).toBe(
      true,
    );
    expect(errors).toEqual([]);
  });
});
