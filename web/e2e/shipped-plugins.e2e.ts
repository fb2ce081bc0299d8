// The plugins shipped with the editor, run by the preview's plugin host in real workers: Hello's
// declarative commands without a worker, its script in one, and the tool plugins' commands on
// selections and on bad input; a document edited while a tool command runs is never overwritten.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { bundlePluginScript } from '../scripts/plugin-scripts';
import { DEADLINE, activeText, runInPreview, setActiveText, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const CHANGED = 'The document changed while the command was running, so nothing was changed. Run the command again.';

type Globals = {
  __vl: import('../src/services/app').App;
  __pluginWorkers: string[];
};

/**
 * A fresh preview page with an empty active document; the plugin workers it starts (classic workers
 * from blob: addresses) are counted from the first script on.
 */
async function openPage(): Promise<{ context: BrowserContext; page: Page; errors: string[] }> {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(() => {
    const g = globalThis as unknown as Globals & { Worker: typeof Worker };
    const Real = g.Worker;
    g.__pluginWorkers = [];
    g.Worker = class extends Real {
      constructor(url: string | URL, options?: WorkerOptions) {
        super(url, options);
        if (String(url).startsWith('blob:')) g.__pluginWorkers.push(options?.name ?? '');
      }
    };
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${suite.url}?nosession`);
  await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  await page.waitForSelector('.vl-tab.active', { timeout: DEADLINE });
  await page.waitForFunction(() => (globalThis as unknown as Globals).__vl.commands.has('vl.xml-tools.checkSyntax'), {
    timeout: DEADLINE,
  });
  return { context, page, errors };
}

const pluginWorkers = (page: Page) => page.evaluate(() => (globalThis as unknown as Globals).__pluginWorkers.length);

/** Replaces the active document's text, selects the [anchor, head] ranges (none: the caret at 0) and clears the toasts. */
async function setDocument(page: Page, text: string, ranges: [number, number][] = []): Promise<void> {
  await setActiveText(page, text);
  await page.evaluate((ranges) => {
    const view = (globalThis as unknown as Globals).__vl.docs.activeView()!;
    if (ranges.length === 0) return;
    // The page's own EditorSelection class, which the test cannot import.
    const Selection = view.state.selection.constructor as typeof import('@codemirror/state').EditorSelection;
    view.dispatch({ selection: Selection.create(ranges.map(([anchor, head]) => Selection.range(anchor, head))) });
  }, ranges);
  await page.evaluate(() => {
    const { notifications } = (globalThis as unknown as Globals).__vl;
    for (const shown of notifications.items.get()) notifications.dismiss(shown.id);
  });
}

/** The main selection's caret offset. */
const caret = (page: Page) =>
  page.evaluate(() => (globalThis as unknown as Globals).__vl.docs.activeView()!.state.selection.main.head);

/** Waits for a toast with exactly this message and answers its kind. */
async function toast(page: Page, message: string): Promise<string> {
  const shown = page.locator('.vl-toast', { has: page.locator('.vl-toast-message', { hasText: message }) }).last();
  await shown.waitFor({ timeout: DEADLINE });
  expect(await shown.locator('.vl-toast-message').textContent()).toBe(message);
  return (await shown.getAttribute('class'))!.replace('vl-toast', '').trim();
}

async function pluginMenuItem(page: Page, submenu: string, item: string): Promise<void> {
  await page.click('.vl-menubar-item[data-menu="plugins"]');
  await page.hover(`.vl-menu-item:has-text("${submenu}")`);
  await page.click(`.vl-menu-item:has-text("${item}")`);
}

describe('Hello in the preview', () => {
  it('runs its declarative commands with no worker, its script in one, and can be switched off but not uninstalled', async () => {
    const { context, page, errors } = await openPage();

    await pluginMenuItem(page, 'Hello', 'Say Hello');
    const hello = page.locator('.vl-toast', { hasText: 'Hello from an Fennimar+ plugin!' });
    await hello.waitFor({ timeout: DEADLINE });
    expect(await hello.locator('.vl-toast-detail').textContent()).toBe('Hello');

    await pluginMenuItem(page, 'Hello', 'Insert Greeting');
    await expect.poll(() => activeText(page), { timeout: DEADLINE }).toBe('Hello, Fennimar+!');
    // A new greeting is read when the command runs, without a reload.
    await page.evaluate(() => (globalThis as unknown as Globals).__vl.settings.set('vantorel.hello.greeting', ' Hi!'));
    await pluginMenuItem(page, 'Hello', 'Insert Greeting');
    await expect.poll(() => activeText(page), { timeout: DEADLINE }).toBe('Hello, Fennimar+! Hi!');
    expect(await pluginWorkers(page)).toBe(0);

    // Uppercase Selection starts the worker; two selections change, the text between them does not.
    await setDocument(page, 'one two three', [
      [0, 3],
      [8, 13],
    ]);
    expect(await runInPreview(page, 'vantorel.hello.upperCase')).toBe(true);
    expect(await activeText(page)).toBe('ONE two THREE');
    expect(await pluginWorkers(page)).toBe(1);
    await setDocument(page, 'one');
    expect(await runInPreview(page, 'vantorel.hello.upperCase')).toBe(false);
    expect(await toast(page, 'Select some text first.')).toBe('info');
    expect(await activeText(page)).toBe('one');

    // Switched off, its commands and submenu go; Plugins Admin shows it built in, without Uninstall.
    await page.evaluate(() =>
      (globalThis as unknown as Globals).__vl.points
        .service<{ setEnabled(id: string, on: boolean): Promise<void> }>({ id: 'plugins.host' })!
        .setEnabled('vantorel.hello', false),
    );
    await expect
      .poll(() => page.evaluate(() => (globalThis as unknown as Globals).__vl.commands.has('vantorel.hello.sayHello')))
      .toBe(false);
    await page.click('.vl-menubar-item[data-menu="plugins"]');
    await page.waitForSelector('.vl-menu-item:has-text("Reload Plugins")');
    expect(await page.locator('.vl-menu-item:has-text("Hello")').count()).toBe(0);
    await page.keyboard.press('Escape');
    const admin = page.evaluate(() => (globalThis as unknown as Globals).__vl.commands.execute('plugins.admin'));
    const row = page.locator('.vl-padmin-row[data-plugin="vantorel.hello"]');
    await row.waitFor({ timeout: DEADLINE });
    expect(await row.textContent()).toContain('Built-in');
    expect(await row.getByRole('checkbox', { name: 'Enabled' }).isChecked()).toBe(false);
    expect(await row.locator('button:has-text("Uninstall")').count()).toBe(0);
    await page.keyboard.press('Escape');
    await admin;
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});

describe('the tool plugins in the preview', () => {
  let context: BrowserContext;
  let page: Page;
  let errors: string[];
  beforeAll(async () => {
    ({ context, page, errors } = await openPage());
  });
  afterAll(async () => {
    expect(errors, errors.join('\n')).toEqual([]);
    await context?.close();
  });

  it('Convert Number… offers the twelve pairs in order and converts the selection with the chosen one', async () => {
    await setDocument(page, 'x = 255, 16; 1_000 and 7', [[4, 18]]);
    const running = runInPreview(page, 'vl.converter.convertNumber');
    const rows = page.locator('.vl-quick-pick .vl-quick-pick-label');
    await rows.first().waitFor({ timeout: DEADLINE });
    expect(await page.locator('.vl-quick-pick .vl-dialog-title').textContent()).toBe('Convert Number…');
    expect(await page.locator('.vl-quick-pick .vl-picker-filter').getAttribute('placeholder')).toBe(
      'Convert the selected numbers from… to…',
    );
    const [dec, hex, oct, bin] = ['Decimal', 'Hexadecimal', 'Octal', 'Binary'];
    const pairs = [
      [dec, hex],
      [hex, dec],
      [dec, bin],
      [bin, dec],
      [dec, oct],
      [oct, dec],
      [hex, bin],
      [bin, hex],
      [hex, oct],
      [oct, hex],
      [oct, bin],
      [bin, oct],
    ];
    expect(await rows.allTextContents()).toEqual(pairs.map(([from, to]) => `${from} → ${to}`));
    await rows.nth(4).click();
    expect(await running).toBe(true);
    expect(await activeText(page)).toBe('x = 377, 20; 1750 and 7');
  });

  // Each refused command leaves the text alone, names the place and puts the caret there.
  it.each([
    {
      name: 'HEX → ASCII of a digit that is no hex digit',
      command: 'vl.converter.hexToAscii',
      text: '48 69\n0a 4G',
      ranges: [],
      message: 'Line 2, column 5: “G” is not a hexadecimal digit.',
      at: 10,
    },
    {
      name: 'Base64 Decode of a character outside the alphabet',
      command: 'vl.mime-tools.base64Decode',
      text: 'SGVs\nbG8*',
      ranges: [],
      message: 'Line 2, column 4: “*” is not a Base64 character.',
      at: 8,
    },
    {
      // Read by the browser's own Base64 decoder, then refused by the UTF-8 check.
      name: 'Base64 Decode of bytes that are not UTF-8',
      command: 'vl.mime-tools.base64Decode',
      text: 'QUJD\nwA==',
      ranges: [],
      message: 'Line 2, column 1: The decoded bytes are not UTF-8 text (they may be binary data or another encoding).',
      at: 5,
    },
    {
      // Past the browser's first slice of decoded bytes: the place is found all the same.
      name: 'Base64 Decode of bytes that are not UTF-8, far into the text',
      command: 'vl.mime-tools.base64Decode',
      text: `${'YWFh'.repeat(20_000)}\nwA==`,
      ranges: [],
      message: 'Line 2, column 1: The decoded bytes are not UTF-8 text (they may be binary data or another encoding).',
      at: 80_001,
    },
    {
      name: 'HEX → ASCII of bytes that are not UTF-8, far into the text',
      command: 'vl.converter.hexToAscii',
      text: `${'41C3A9'.repeat(30_000)}\nC3 28`,
      ranges: [],
      message: 'Line 2, column 1: These bytes are not UTF-8 text.',
      at: 180_001,
    },
    {
      name: 'Validate JSON of a trailing comma',
      command: 'vl.json-tools.validate',
      text: '{\n  "a": [1, 2,]\n}',
      ranges: [],
      message: 'Line 2, column 13: JSON does not allow a comma after the last item.',
      at: 14,
    },
    {
      // The end tag is on the selection's third line, the start tag it does not match on the document's fourth.
      name: 'Check XML Syntax of a mismatched end tag inside a selection',
      command: 'vl.xml-tools.checkSyntax',
      text: '<doc>\n  <x/>\n  <a>\n    <b>\n    </c>\n  </a>\n</doc>',
      ranges: [[15, 43]],
      message: 'Line 5, column 5: The end tag </c> does not match the start tag <b> on line 4.',
      at: 31,
    },
  ] as const)('$name', async ({ command, text, ranges, message, at }) => {
    await setDocument(page, text, ranges as unknown as [number, number][]);
    expect(await runInPreview(page, command)).toBe(false);
    expect(await toast(page, message)).toBe('error');
    expect(await caret(page)).toBe(at);
    expect(await activeText(page)).toBe(text);
  });

  // The browser's own Base64 takes what it reads exactly as the plugin's reader does; the rest goes to that reader.
  it.each([
    { name: 'wrapped', text: 'Grüße 😀 '.repeat(20), args: { wrap: true } },
    { name: 'one line', text: 'a\u0000\u007f€', args: { wrap: false } },
    { name: 'a long text', text: 'Grüße 😀 '.repeat(9000), args: { wrap: 64 } },
    // Many slices of encoded text, whose edges fall on each unit of the 5-unit period in turn.
    { name: 'pairs at slice edges, one line', text: '😀é€a'.repeat(30_000), args: { wrap: false } },
    { name: 'pairs at slice edges, wrapped', text: '😀é€a'.repeat(30_000), args: { wrap: 7 } },
  ])('Base64 Encode and Decode in the browser agree with Node ($name)', async ({ text, args }) => {
    const plain = Buffer.from(text).toString('base64');
    const width = args.wrap === true ? 76 : args.wrap;
    const expected = width ? plain.replace(new RegExp(`.{${width}}(?!$)`, 'g'), '$&\n') : plain;
    await setDocument(page, text);
    expect(await runInPreview(page, 'vl.mime-tools.base64Encode', args)).toBe(true);
    expect(await activeText(page)).toBe(expected);
    expect(await runInPreview(page, 'vl.mime-tools.base64Decode')).toBe(true);
    expect(await activeText(page)).toBe(text);
  });

  it.each([
    { separator: 'none', bytesPerLine: 30, uppercase: false },
    { separator: 'none', bytesPerLine: 0, uppercase: true },
    { separator: 'space', bytesPerLine: 16, uppercase: true },
  ])('ASCII → HEX in the browser agrees with Node (%j)', async (args) => {
    // Many slices, whose edges fall on each unit of the 5-unit period in turn.
    const text = '😀é€a'.repeat(30_000);
    const pairs = Buffer.from(text).toString('hex').match(/../g)!;
    const perLine = args.bytesPerLine || pairs.length;
    const lines = [];
    for (let i = 0; i < pairs.length; i += perLine)
      lines.push(pairs.slice(i, i + perLine).join(args.separator === 'space' ? ' ' : ''));
    const expected = lines.join('\n');
    await setDocument(page, text);
    expect(await runInPreview(page, 'vl.converter.asciiToHex', args)).toBe(true);
    expect(await activeText(page)).toBe(args.uppercase ? expected.toUpperCase() : expected);
  });

  // Lines of digits only are read by the browser's own hexadecimal reader; the rest by the plugin's.
  it.each([
    { name: 'LF lines of 30 bytes', eol: '\n', width: 30, odd: '' },
    { name: 'CR LF lines of 7 bytes, lower case', eol: '\r\n', width: 7, odd: '' },
    { name: 'one line', eol: '\n', width: 0, odd: '' },
    { name: 'an odd line late in the text', eol: '\n', width: 30, odd: 'C3A\n9' },
  ])('HEX → ASCII in the browser agrees with Node ($name)', async ({ eol, width, odd }) => {
    // Many slices, whose edges fall on each unit of the 5-unit period in turn.
    const text = '😀é€a'.repeat(30_000);
    const hex = Buffer.from(text).toString('hex');
    const digits = width === 7 ? hex : hex.toUpperCase();
    const lines = [];
    for (let i = 0; i < digits.length; i += 2 * width || digits.length)
      lines.push(digits.slice(i, i + (2 * width || digits.length)));
    const document = lines.join(eol) + eol + odd;
    await setDocument(page, document);
    if (odd) {
      expect(await runInPreview(page, 'vl.converter.hexToAscii')).toBe(false);
      const message = `Line ${lines.length + 1}, column 1: Hexadecimal bytes are written with two digits each: a digit is missing here.`;
      expect(await toast(page, message)).toBe('error');
      expect(await activeText(page)).toBe(document);
    } else {
      expect(await runInPreview(page, 'vl.converter.hexToAscii')).toBe(true);
      expect(await activeText(page)).toBe(text);
    }
  });

  it.each([
    { name: 'the URL-safe alphabet', text: 'Pz8_Pj4-' },
    { name: 'no padding', text: 'QUJDRA' },
    { name: 'white space anywhere, a vertical tab too', text: ' QU\u000bJD\r\nRA= =\t' },
  ])('Base64 Decode reads $name', async ({ text }) => {
    await setDocument(page, text);
    expect(await runInPreview(page, 'vl.mime-tools.base64Decode')).toBe(true);
    expect(await activeText(page)).toBe(Buffer.from(text.replace(/\s/g, ''), 'base64').toString());
  });

  it('Format JSON indents a selection from its line, and formats the whole document when nothing is selected', async () => {
    const line = '  const x = {"a":[1,{"b":null}],"c":"é"};';
    await setDocument(page, `{\n${line}\n}`, [[14, 42]]);
    expect(await runInPreview(page, 'vl.json-tools.format', { indent: 2 })).toBe(true);
    expect(await activeText(page)).toBe(
      [
        '{',
        '  const x = {',
        '    "a": [',
        '      1,',
        '      {',
        '        "b": null',
        '      }',
        '    ],',
        '    "c": "é"',
        '  };',
        '}',
      ].join('\n'),
    );

    await setDocument(page, '[1.0, 1e400, {"k": 12345678901234567890}]\n');
    expect(await runInPreview(page, 'vl.json-tools.format', { indent: 2 })).toBe(true);
    expect(await activeText(page)).toBe('[\n  1.0,\n  1e400,\n  {\n    "k": 12345678901234567890\n  }\n]\n');
  });

  it('never overwrites a document typed into while a tool command runs', async () => {
    const { code } = await bundlePluginScript(join(__dirname, 'fixtures', 'slow-tool-plugin.ts'));
    const manifest = {
      id: 'test.slow',
      name: 'Slow Tool',
      version: '1.0.0',
      publisher: 'tests',
      description: 'Waits for an edit before it writes',
      engines: { vantorel: '>=0.0.0' },
      apiVersion: 1,
      main: 'main.js',
      permissions: { 'editor.read': true, 'editor.write': true, notifications: true },
      contributes: {
        commands: [{ id: 'test.slow.upper', title: 'Slow Upper', when: 'editorWritable' }],
        locales: { en: 'locales/en.json' },
      },
    };
    await page.evaluate(
      async (files) => {
        const { backend } = (globalThis as unknown as Globals).__vl;
        for (const [path, text] of Object.entries(files)) await backend.configWrite(`plugins/test.slow/${path}`, text);
      },
      {
        'plugin.json': JSON.stringify(manifest),
        'main.js': code,
        'locales/en.json': JSON.stringify({ message: { changed: CHANGED } }),
      },
    );
    await runInPreview(page, 'plugins.reload');
    await page.waitForFunction(() => (globalThis as unknown as Globals).__vl.commands.has('test.slow.upper'), null, {
      timeout: DEADLINE,
    });

    await setDocument(page, 'abc');
    await page.click('.cm-content');
    await page.keyboard.press('End');
    const running = runInPreview(page, 'test.slow.upper');
    await toast(page, 'Waiting for an edit');
    await page.keyboard.type('d');
    expect(await running).toBe(false);
    expect(await toast(page, CHANGED)).toBe('warning');
    expect(await activeText(page)).toBe('abcd');
  });
  it('shows an installed plugin that claims a built-in id as the duplicate in error, and keeps the built-in one', async () => {
    await page.evaluate(
      async (manifest) => {
        const { backend } = (globalThis as unknown as Globals).__vl;
        await backend.configWrite('plugins/vl.converter/plugin.json', JSON.stringify(manifest));
      },
      {
        id: 'vl.converter',
        name: 'Fake Converter',
        version: '9.0.0',
        publisher: 'tests',
        description: 'Claims the Converter id',
        engines: { vantorel: '>=0.0.0' },
        apiVersion: 1,
      },
    );
    await runInPreview(page, 'plugins.reload');
    const admin = runInPreview(page, 'plugins.admin');
    // The installed one is told apart by its folder.
    const duplicate = page.locator('.vl-padmin-row[data-plugin="vl.converter@vl.converter"]');
    await duplicate.waitFor({ timeout: DEADLINE });
    expect(await duplicate.getAttribute('data-status')).toBe('error');
    expect(await duplicate.locator('.vl-padmin-problem').allTextContents()).toEqual([
      'Another plugin already has the id “vl.converter”.',
    ]);
    const builtin = page.locator('.vl-padmin-row[data-plugin="vl.converter"]');
    expect(await builtin.textContent()).toContain('Built-in');
    expect(await builtin.getAttribute('data-status')).not.toBe('error');
    await page.keyboard.press('Escape');
    await admin;
    await setDocument(page, 'Hi');
    expect(await runInPreview(page, 'vl.converter.asciiToHex', { separator: 'space' })).toBe(true);
    expect(await activeText(page)).toBe('48 69');
  });
});
