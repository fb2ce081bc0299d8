// What a user does in the first moment after start, before a feature's code has arrived, behaves
// as if all code were there: each test holds the feature's code back, acts, and then lets it come.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import {
  bookmarkedLines as markedLines,
  clickBookmarkGutter,
  DEADLINE,
  holdScripts,
  openHeldPreviewPage,
  useBrowserSuite,
} from './harness';
import compareTexts from '../src/features/compare/locales/en.json';
import csvTexts from '../src/features/csvtable/locales/en.json';

const suite = useBrowserSuite();

/** A script holds a feature's code when it holds a text only that code has. */
const holding = (text: string) => (_url: string, body: string) => body.includes(text);

const docText = (page: Page) => page.evaluate(() => globalThis.__vl!.docs.activeView()!.state.doc.toString());

/** The command entries of the menu `id` as the page resolves them: each one's label and key label. */
const menuCommands = (page: Page, id: string) =>
  page.evaluate((menuId) => {
    const { menus, t } = globalThis.__vl!;
    const entries = menus.resolve(menuId, {
      when: () => true,
      label: (key: string) => t(key),
      commandTitle: () => undefined,
      isEnabled: () => true,
      isChecked: () => false,
      keyLabel: () => undefined,
    });
    return entries.flatMap((entry) =>
      entry.type === 'command' ? [{ label: entry.label, keyLabel: entry.keyLabel ?? null }] : [],
    );
  }, id);

/**
 * The preview with `storage` in its configuration before the page runs (a saved session), and the
 * scripts `held` picks held back.
 */
async function openStoredPage(
  storage: Record<string, string>,
  held: (url: string, body: string) => boolean,
  ready = true,
) {
  const context = await suite.browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript((entries: Record<string, string>) => {
    if (sessionStorage.getItem('vl-test-seeded')) return;
    sessionStorage.setItem('vl-test-seeded', '1');
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const hold = await holdScripts(page, held);
  await page.goto(suite.url);
  if (ready) await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
  return { context, page, errors, hold };
}

/** A saved session of one tab, `path`. */
const oneTabSession = (path: string) =>
  JSON.stringify({
    version: 1,
    activePane: 'main',
    panes: { main: { tabs: ['t1'], active: 't1' }, sub: { tabs: [], active: null } },
    docs: [{ id: 't1', path }],
    splitOrientation: 'vertical',
  });

/** Writes `text` to `path` and opens it as the active document. */
async function openFile(page: Page, path: string, text: string): Promise<void> {
  await page.evaluate(
    async ([p, t]) => {
      globalThis.__vlTest!.writeFiles({ [p]: t });
      await globalThis.__vl!.docs.open(p);
    },
    [path, text] as const,
  );
  await page.waitForFunction((t) => globalThis.__vl!.docs.activeView()?.state.doc.toString() === t, text);
}

/** The labels of a menu's command entries, as the menu would show them with every entry shown. */
const commandLabels = (page: Page, menu: string): Promise<string[]> =>
  page.evaluate((id) => {
    const { menus, commands, t } = globalThis.__vl!;
    return menus
      .resolve(id, {
        when: () => true,
        label: (key: string) => t(key),
        commandTitle: (command: string) => t(commands.get(command)?.title ?? command),
        isEnabled: () => true,
        isChecked: () => false,
        keyLabel: () => undefined,
      })
      .flatMap((entry) => (entry.type === 'command' ? [entry.label] : []));
  }, menu);

describe('a feature whose code arrives after start', () => {
  it('keeps the snapshot of every save made before local history arrives', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('local snapshot failed'));
    // Local history's code is asked for once start-up is done; it waits.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    await openFile(page, '/home/user/notes.txt', 'v1\n');
    for (const text of ['v2\n', 'v3\n', 'v3\n']) {
      await page.evaluate(async (t) => {
        const { docs } = globalThis.__vl!;
        const doc = docs.active()!;
        if (doc.text !== t) doc.dispatch({ changes: { from: 0, to: doc.state.doc.length, insert: t } });
        if (!(await docs.save(doc))) throw new Error('the save failed');
      }, text);
    }
    const snapshots = () =>
      page.evaluate(() =>
        Object.keys(localStorage)
          .filter((key) => /^vl-config:history\/.*\.txt$/.test(key))
          // Captures made in one millisecond have ids that differ only by their text's hash.
          .map((key) => localStorage.getItem(key))
          .sort(),
      );
    expect(await snapshots()).toEqual([]);

    await hold.release();
    // The third save wrote what the second did: no snapshot of its own.
    await expect.poll(snapshots, { timeout: DEADLINE }).toEqual(['v2\n', 'v3\n']);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('lists the copies made before the clipboard history arrived, above the saved history', async () => {
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:settings.json': JSON.stringify({ 'clipboardHistory.persist': true }),
        'vl-config:clipboardHistory.json': JSON.stringify({ version: 1, entries: ['saved before'] }),
      },
      holding('could not write the clipboard history'),
    );
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    // Its code is asked for once start-up is done; it waits.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    await openFile(page, '/home/user/notes.txt', 'alpha beta\n');
    await page.evaluate(async () => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.focus();
      view.dispatch({ selection: { anchor: 0, head: 5 } });
      document.execCommand('copy');
      await navigator.clipboard.writeText('written\r\nearly');
    });
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('edittools'))).toBe(false);

    await hold.release();
    await page.evaluate(() => void globalThis.__vl!.commands.execute('clipboardHistory.toggle'));
    const previews = () => page.locator('.vl-cliphistory-preview').allTextContents();
    await expect.poll(previews, { timeout: DEADLINE }).toEqual(['written↵early', 'alpha', 'saved before']);
    // The kept file is written with them, the saved one still under them.
    const kept = () =>
      page.evaluate(() => {
        const text = localStorage.getItem('vl-config:clipboardHistory.json');
        return text === null ? null : (JSON.parse(text) as { entries: string[] }).entries;
      });
    await expect.poll(kept, { timeout: DEADLINE }).toEqual(['written\nearly', 'alpha', 'saved before']);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('opens the incremental search bar for its key pressed before its code arrived, seeded with the selection', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(
      suite,
      holding('vl-incsearch-match vl-incsearch-current'),
    );
    await page.waitForSelector('.vl-tab.active');
    await openFile(page, '/home/user/notes.txt', 'alpha beta\ngamma beta\n');
    // Nothing asks for its code before it is used.
    expect(hold.requested()).toBe(0);
    await page.click('.vl-editor-host .cm-content');
    await page.evaluate(() => globalThis.__vl!.docs.activeView()!.dispatch({ selection: { anchor: 6, head: 10 } }));
    await page.keyboard.press('Control+Alt+i');
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    expect(await page.$('.vl-incsearch-input')).toBeNull();

    await hold.release();
    await page.waitForSelector('.vl-incsearch-input', { timeout: DEADLINE });
    expect(await page.inputValue('.vl-incsearch-input')).toBe('beta');
    expect(await docText(page)).toBe('alpha beta\ngamma beta\n');
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("shows a HEX record's checksum tooltip for a hover made before the mode arrived, without moving", async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, (url) =>
      /\/assets\/hex-[A-Za-z0-9_-]{8}\.js$/.test(url),
    );
    const record = ':10001000666F78206A756D7073206F7665722074D4';
    await page.evaluate(() => {
      // Counts the asks for the HEX mode's code from here on: the hover asks for it as it waits.
      const { languages } = globalThis.__vl!;
      const load = languages.load.bind(languages);
      (globalThis as { hexAsks?: number }).hexAsks = 0;
      languages.load = (id: string) => {
        if (id === 'ihex') (globalThis as { hexAsks?: number }).hexAsks! += 1;
        return load(id);
      };
    });
    await openFile(page, '/home/user/blob.hex', `${record}\n:00000001FF\n`);
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    const asks = () => page.evaluate(() => (globalThis as { hexAsks?: number }).hexAsks);
    const before = await asks();
    const point = await page.evaluate((column) => {
      const view = globalThis.__vl!.docs.activeView()!;
      const left = view.coordsAtPos(column, 1)!;
      const right = view.coordsAtPos(column + 1, -1)!;
      return { x: (left.left + right.left) / 2 + 1, y: (left.top + left.bottom) / 2 };
    }, record.length - 1);
    await page.mouse.move(0, 0);
    await page.mouse.move(point.x, point.y, { steps: 3 });
    // The pointer rests on the checksum: the hover waits for the mode's code.
    await expect.poll(asks, { timeout: DEADLINE }).toBeGreaterThan(before!);
    expect(await page.$('.vl-langs-tip')).toBeNull();

    await hold.release();
    await page.waitForSelector('.vl-langs-tip .vl-langs-tip-detail', { timeout: DEADLINE });
    expect(await page.textContent('.vl-langs-tip .vl-langs-tip-detail')).toBe('Checksum 0xD4 (correct)');
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("shows web search's engine items in a context menu opened before its code arrived", async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('websearch:menu.edit'));
    await page.waitForSelector('.vl-tab.active');
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ changes: { from: 0, insert: 'call parseInt here\n' }, selection: { anchor: 7 } });
      // The items of the first context menu that opens, as it opens.
      const seen = globalThis as { firstMenu?: string[] };
      new MutationObserver((_, observer) => {
        const menu = document.querySelector('.vl-context-menu');
        if (!menu) return;
        seen.firstMenu = [...menu.querySelectorAll('.vl-menu-item')].map((item) => item.textContent ?? '');
        observer.disconnect();
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.click('.cm-content .cm-line >> nth=0', { button: 'right', position: { x: 60, y: 5 } });
    await hold.release();
    const firstMenu = () => page.evaluate(() => (globalThis as { firstMenu?: string[] }).firstMenu ?? null);
    await expect.poll(firstMenu, { timeout: DEADLINE }).not.toBeNull();
    const items = (await firstMenu())!;
    expect(items.some((item) => item.startsWith('Search with Google'))).toBe(true);
    expect(items.some((item) => item.startsWith('Search the Web'))).toBe(true);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('pads the block of an Alt-drag made before column editing arrived, and types into it', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('input.column'));
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    await page.click('.vl-editor-host .cm-content');
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: 'abcd\n' + 'x'.repeat(20) } });
    });
    const point = (line: number, col: number) =>
      page.evaluate(
        ([l, c]) => {
          const view = globalThis.__vl!.docs.activeView()!;
          const text = view.state.doc.line(l);
          const start = view.coordsAtPos(text.from)!;
          const x =
            c <= text.length ? view.coordsAtPos(text.from + c)!.left + 1 : start.left + c * view.defaultCharacterWidth;
          return { x, y: (start.top + start.bottom) / 2 };
        },
        [line, col] as const,
      );
    const from = await point(1, 10);
    const to = await point(2, 15);
    await page.keyboard.down('Alt');
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.up('Alt');
    await page.keyboard.type('Q');

    await hold.release();
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()!.state.doc.toString().includes('Q'), null, {
      timeout: DEADLINE,
    });
    expect(await docText(page)).toBe('abcd      Q\n' + 'x'.repeat(10) + 'Q' + 'x'.repeat(5));
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('shows the entries of Compare → Ignore Spaces before compare arrives', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('compare:prefs.detectMovesHint'));
    await page.waitForSelector('.vl-tab.active');
    await page.click('.vl-menubar-item[data-menu="plugins"]');
    await page.hover(`.vl-menu-item.has-sub:has(.vl-menu-label:text-is("${compareTexts.menu.compare}"))`);
    await page.hover(`.vl-menu-item.has-sub:has(.vl-menu-label:text-is("${compareTexts.menu.ignoreSpaces}"))`);
    const spaces = compareTexts.spaces;
    const entries = [spaces.none, spaces.leading, spaces.trailing, spaces.leadingTrailing, spaces.all];
    for (const entry of entries) {
      await page.waitForSelector(`.vl-menu-item .vl-menu-label:text-is("${entry}")`, { timeout: DEADLINE });
    }
    // All of it before the code: what is asked for is still held.
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('compare'))).toBe(false);
    await page.keyboard.press('Escape');
    await hold.release();
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });
  it("holds the git and diagnostics gutters' places before their code, so the text does not move as it fills them", async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(
      suite,
      (_url, body) => body.includes('vl-git-gutter') || body.includes('vl-diag-gutter'),
    );
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    await openFile(page, '/home/user/data.json', '{"a": 1, "a": 2}\n');
    const layout = () =>
      page.evaluate(() => ({
        columns: [...document.querySelectorAll('.cm-editor .cm-gutter')]
          .map((column) => [...column.classList].find((name) => name.startsWith('vl-')) ?? '')
          .filter(Boolean),
        left: document.querySelector('.cm-editor .cm-content')!.getBoundingClientRect().left,
        active: ['git', 'diagnostics'].filter((name) => globalThis.__vlFeatures!.isActive(name)),
      }));
    const before = await layout();
    expect(before.active).toEqual([]);
    expect(before.columns).toEqual(expect.arrayContaining(['vl-gutter-slot-git', 'vl-gutter-slot-diagnostics']));

    await hold.release();
    // The finding of the document opened meanwhile shows in the column that held its place.
    await page.waitForSelector('.vl-diag-gutter .vl-diag-dot-warning', { timeout: DEADLINE });
    await page.waitForSelector('.vl-git-gutter', { state: 'attached', timeout: DEADLINE });
    const after = await layout();
    expect(after.active).toEqual(['git', 'diagnostics']);
    const at = (columns: string[], name: string) => columns.indexOf(name);
    expect(at(after.columns, 'vl-git-gutter')).toBe(at(before.columns, 'vl-gutter-slot-git'));
    expect(at(after.columns, 'vl-diag-gutter')).toBe(at(before.columns, 'vl-gutter-slot-diagnostics'));
    expect(after.left).toBe(before.left);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("runs a saved macro's key pressed before the macros' code arrived, and lists it in the Macro menu", async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('could not read macros.json'));
    const saved = {
      version: 1,
      macros: [{ name: 'Stamp', shortcut: 'Ctrl-Alt-Shift-F11', steps: [{ type: 'text', text: 'stamped' }] }],
    };
    await page.evaluate((text) => localStorage.setItem('vl-config:macros.json', text), JSON.stringify(saved));
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    await openFile(page, '/home/user/notes.txt', '');
    const menu = async () => (await menuCommands(page, 'macro')).map((entry) => entry.label);
    // The saved macro is listed and its key bound from the stored file, before the code.
    expect(await menu()).toContain('Stamp');
    expect(await page.evaluate(() => globalThis.__vl!.context.get('macroHasAny'))).toBe(true);
    await page.click('.cm-content');
    await page.keyboard.press('Control+Alt+Shift+F11');
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('macros'))).toBe(false);
    expect(await docText(page)).toBe('');

    await hold.release();
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()?.state.doc.toString() === 'stamped', null, {
      timeout: DEADLINE,
    });
    expect((await menu()).filter((label) => label === 'Stamp')).toEqual(['Stamp']);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("runs a saved Run command's key pressed before the run code arrived, and lists it in the Run menu", async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(
      suite,
      holding('could not read runCommands.json'),
    );
    const saved = { version: 1, commands: [{ name: 'Greet', command: 'echo hello', shortcut: 'Ctrl-Alt-Shift-F11' }] };
    await page.evaluate((text) => localStorage.setItem('vl-config:runCommands.json', text), JSON.stringify(saved));
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
    // The run code is asked for once start-up is done; it waits.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    await page.waitForSelector('.vl-tab.active');
    const menu = async () =>
      (await menuCommands(page, 'run')).filter((entry) => entry.label === 'Greet').map((entry) => entry.keyLabel);
    // Listed with its key as the run code labels it, and the key bound, before the code.
    expect(await menu()).toEqual(['Ctrl+Alt+Shift+F11']);
    const ran = () =>
      page.evaluate(() => globalThis.__vlTest!.processes.filter((p) => p.request.commandLine === 'echo hello').length);
    await page.click('.cm-content');
    await page.keyboard.press('Control+Alt+Shift+F11');
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('run'))).toBe(false);
    expect(await ran()).toBe(0);

    await hold.release();
    await expect.poll(ran, { timeout: DEADLINE }).toBe(1);
    expect(await menu()).toEqual(['Ctrl+Alt+Shift+F11']);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('opens the print dialog for its key pressed before the print code arrived', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('printWithDialog'));
    // The print code is asked for once start-up is done; it waits.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    await openFile(page, '/home/user/notes.txt', 'to print\n');
    await page.click('.cm-content');
    await page.keyboard.press('Control+p');
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('printexport'))).toBe(false);
    expect(await page.$('.vl-printexport-dialog')).toBeNull();

    await hold.release();
    await page.waitForSelector('.vl-printexport-dialog', { timeout: DEADLINE });
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("opens the function list restored open by its setting before its code, and fills it with the document's symbols", async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('funclist:import.dialogTitle'));
    await page.evaluate(() => localStorage.setItem('vl-config:settings.json', '{ "view.functionList": true }\n'));
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    const state = () =>
      page.evaluate(() => ({
        open: globalThis.__vl!.panels.isOpen('functionList'),
        active: globalThis.__vlFeatures!.isActive('functionlist'),
      }));
    // Open in its region from the first frame, its code still on the way.
    expect(await state()).toEqual({ open: true, active: false });
    await openFile(page, '/home/user/app.ini', '[one]\nkey=1\n[two]\n');

    await hold.release();
    await expect.poll(state, { timeout: DEADLINE }).toEqual({ open: true, active: true });
    await page.waitForFunction(
      () => ['[one]', '[two]'].every((name) => document.body.textContent?.includes(name) === true),
      null,
      { timeout: DEADLINE },
    );
    // Closing the panel turns its setting off, as before the code.
    await page.evaluate(() => globalThis.__vl!.panels.close('functionList'));
    expect(await page.evaluate(() => globalThis.__vl!.settings.get('view.functionList'))).toBe(false);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('answers an ask for the Notepad++ conversions made before their code arrived', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('importRunCommands'));
    await page.waitForSelector('.vl-tab.active');
    // Nothing asks for the import's code at start.
    await expect.poll(() => page.evaluate(() => globalThis.__vl!.hasStarted), { timeout: DEADLINE }).toBe(true);
    expect(hold.requested()).toBe(0);
    expect(await page.evaluate(() => globalThis.__vl!.service({ id: 'nppimport.conversions' }) === undefined)).toBe(
      true,
    );
    await page.evaluate(() => {
      const lists = { imported: [] as Array<{ text: string }>, skipped: [], unsupported: [] };
      const input = {
        internal: [],
        scintilla: [],
        macros: [],
        pluginCommands: 0,
        commands: [{ name: 'Open page', keys: { ctrl: true, alt: true, shift: false, key: 79 }, command: 'http://x/' }],
      };
      const g = globalThis as { imported?: string[] | string };
      void globalThis
        .__vl!.whenService<{
          importRunCommands(input: unknown, options: { system: string }, lists: unknown): Promise<void>;
        }>({ id: 'nppimport.conversions' })
        .then((conversions) => conversions.importRunCommands(input, { system: 'linux' }, lists))
        .then(
          () => (g.imported = lists.imported.map((line) => line.text)),
          (error: unknown) => (g.imported = String(error)),
        );
    });
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    const imported = () => page.evaluate(() => (globalThis as { imported?: string[] | string }).imported ?? null);
    expect(await imported()).toBeNull();

    await hold.release();
    await expect.poll(imported, { timeout: DEADLINE }).toEqual(['Open page']);
    expect(
      await page.evaluate(
        () =>
          globalThis
            .__vl!.service<{ get(name: string): { shortcut: string } | undefined }>({ id: 'run.commands' })
            ?.get('Open page')?.shortcut,
      ),
    ).toBe('Mod-Alt-o');
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('opens a terminal for its key pressed before the terminal arrived, and answers an ask for its service made meanwhile', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('terminal:prefs.cwdWorkspace'));
    await page.waitForSelector('.vl-tab.active');
    // The terminal's code is asked for once start-up is done; it waits.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    await page.evaluate(() => {
      const g = globalThis as { launcher?: string };
      void globalThis
        .__vl!.whenService<() => Promise<{ defaultCwd(mode?: string): string }>>({ id: 'terminal.service' })
        .then((service) => service())
        .then(
          (launcher) => (g.launcher = launcher.defaultCwd('home')),
          (error: unknown) => (g.launcher = String(error)),
        );
    });
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Shift+Backquote');
    const launcher = () => page.evaluate(() => (globalThis as { launcher?: string }).launcher ?? null);
    expect(await launcher()).toBeNull();
    expect(await page.$('.vl-terminal-tab')).toBeNull();

    await hold.release();
    await page.waitForSelector('.vl-terminal-instance:not([hidden]) .xterm-rows:has-text("user@fennimar-plus:~$")', {
      timeout: DEADLINE,
    });
    expect(await page.$$eval('.vl-terminal-tab', (tabs) => tabs.length)).toBe(1);
    await expect.poll(launcher, { timeout: DEADLINE }).toBe('/home/user');
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('lists in quick open the documents used most recently before the palette arrived, first to last', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('paletteOpen'));
    await page.waitForSelector('.vl-tab.active');
    // The palette's code is asked for once start-up is done; it waits.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    await openFile(page, '/home/user/a.txt', 'a\n');
    await openFile(page, '/home/user/b.txt', 'b\n');
    await openFile(page, '/home/user/c.txt', 'c\n');
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.all().find((doc) => doc.path === '/home/user/a.txt')!);
    });
    await page.click('.vl-editor-host .cm-content');
    await page.keyboard.press('Control+Alt+p');
    expect(await page.$('.vl-palette')).toBeNull();

    await hold.release();
    await page.waitForSelector('.vl-palette', { timeout: DEADLINE });
    const labels = () =>
      page.$$eval('.vl-palette-item .vl-palette-label', (rows) => rows.map((row) => row.textContent ?? ''));
    await expect
      .poll(async () => (await labels()).slice(0, 3), { timeout: DEADLINE })
      .toEqual(['a.txt', 'c.txt', 'b.txt']);
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("opens Plugins Admin asked for before the store's code on the store's tab, with all the tabs", async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, holding('pluginstore:tab.incompatible'));
    await page.waitForSelector('.vl-tab.active');
    // The store's code is asked for once start-up is done; it waits.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    const dialogCode = page.waitForResponse((response) => /\/PluginsAdminDialog-[\w-]{8}\.js$/.test(response.url()), {
      timeout: DEADLINE,
    });
    await page.evaluate(() => void globalThis.__vl!.commands.execute('plugins.admin', { tab: 'updates' }));
    // The dialog's own code is in: it waits for the store's before it shows.
    await dialogCode;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    expect(await page.$('.vl-padmin')).toBeNull();

    await hold.release();
    await page.waitForSelector('.vl-padmin-tab[data-tab="updates"][aria-selected="true"]', { timeout: DEADLINE });
    const tabs = await page.$$eval('.vl-padmin-tab', (items) => items.map((item) => item.getAttribute('data-tab')));
    expect(tabs).toEqual(expect.arrayContaining(['available', 'updates', 'installed', 'incompatible']));
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("offers a CSV document's Table button and the table panel's place before the table's code, and loads it for CSV", async () => {
    // The table's registration: the chunk that asks for its panel's code.
    const { context, page, errors, hold } = await openHeldPreviewPage(
      suite,
      (url, body) => /\/register-[A-Za-z0-9_-]{8}\.js$/.test(url) && body.includes('CsvTablePanel'),
    );
    await openFile(page, '/home/user/notes.txt', 'plain text\n');
    // A text document does not ask for it, and offers no button.
    await page.waitForSelector('.vl-statusbar');
    expect(hold.requested()).toBe(0);
    expect(await page.$('.vl-csvtable-status-button')).toBeNull();

    await openFile(page, '/home/user/cities.csv', 'city,count\nOslo,2\nBergen,10\n');
    // The button is drawn at once; the document's language asks for the code, which is held.
    await page.waitForSelector('.vl-csvtable-status-button', { timeout: DEADLINE });
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    // Its text and tooltip are there with it, not keys waiting for the code's texts.
    expect(await page.textContent('.vl-csvtable-status-button')).toBe(csvTexts.status);
    expect(await page.getAttribute('.vl-csvtable-status-button', 'title')).toBe(csvTexts.title);
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('csvtable'))).toBe(false);
    // The panel has its place and its toggle, unchecked, before the code.
    const place = () =>
      page.evaluate(() => {
        const { panels, commands } = globalThis.__vl!;
        return {
          region: panels.get('csvTable')?.region,
          toggle: commands.has('tools.csvTable'),
          checked: commands.isChecked('tools.csvTable'),
        };
      });
    expect(await place()).toEqual({ region: 'bottom', toggle: true, checked: false });

    await page.click('.vl-csvtable-status-button');
    await hold.release();
    await page.waitForSelector('.vl-csvtable-summary:has-text("2 / 2 rows · 2 cols")', { timeout: DEADLINE });
    expect(await place()).toEqual({ region: 'bottom', toggle: true, checked: true });
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('shows the restored folder workspace once its code arrives, start-up not waiting for it', async () => {
    const root = '/home/user/proj';
    const saved = { version: 1, roots: [root], expanded: [root], selected: null, visible: true };
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:workspace.json': JSON.stringify(saved),
        'vl-memfs': JSON.stringify({ [`${root}/readme.md`]: { b: btoa('hi\n'), m: 1, r: false } }),
      },
      // The workspace's code: what writes its part of the session.
      (_url, body) => body.includes('saving workspace.json failed'),
    );
    // Start-up is over with the code held; the saved part asked for it, and the panel has its place.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('folderworkspace'))).toBe(false);
    expect(await page.evaluate(() => globalThis.__vl!.panels.get('workspace')?.region)).toBe('left');

    await hold.release();
    await page.waitForSelector('.vl-ws-row[data-name="readme.md"]', { timeout: DEADLINE });
    expect(await page.evaluate(() => globalThis.__vl!.panels.isOpen('workspace'))).toBe(true);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("draws the first editor's line endings, whitespace, wrap and line numbers as the settings say before the view options' code", async () => {
    const path = '/home/user/drawn.txt';
    const settings = {
      'editor.showEol': true,
      'editor.showWhitespace': true,
      'editor.wordWrap': true,
      'editor.lineNumbers': false,
    };
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:settings.json': JSON.stringify(settings),
        'vl-config:session.json': oneTabSession(path),
        'vl-memfs': JSON.stringify({ [path]: { b: btoa('a\tb  c\nsecond line\n'), m: 1, r: false } }),
      },
      holding('viewopts:documentMap.tooLarge'),
    );
    await page.waitForFunction(
      () => globalThis.__vl!.docs.activeView()?.state.doc.toString().startsWith('a\tb'),
      null,
      {
        timeout: DEADLINE,
      },
    );
    const drawn = () =>
      page.evaluate(() => {
        const editor = globalThis.__vl!.docs.activeView()!.dom;
        const pressed = (command: string) =>
          document.querySelector(`.vl-toolbar-btn[data-command="${command}"]`)?.getAttribute('aria-pressed');
        return {
          active: globalThis.__vlFeatures!.isActive('display'),
          eol: editor.querySelectorAll('.vl-eol').length > 0,
          whitespace: editor.querySelectorAll('.cm-highlightTab, .cm-highlightSpace').length > 0,
          wrap: editor.querySelector('.cm-content')!.classList.contains('cm-lineWrapping'),
          lineNumbers: editor.querySelector('.cm-lineNumbers') !== null,
          allCharacters: pressed('view.toggleShowAllCharacters'),
          indentGuides: pressed('view.toggleIndentGuides'),
        };
      });
    expect(await drawn()).toEqual({
      active: false,
      eol: true,
      whitespace: true,
      wrap: true,
      lineNumbers: false,
      allCharacters: 'true',
      indentGuides: 'true',
    });

    // A toggle asked for meanwhile waits for the code and then runs.
    void page.evaluate(() => globalThis.__vl!.commands.execute('view.toggleShowEol'));
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    await hold.release();
    await page.waitForFunction(() => document.querySelectorAll('.cm-editor .vl-eol').length === 0, null, {
      timeout: DEADLINE,
    });
    expect(await drawn()).toMatchObject({ active: true, eol: false, whitespace: true, allCharacters: 'false' });
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("shows a restored session's bookmarks and toggles bookmarks before their code, and marks the edits made meanwhile once it comes", async () => {
    const path = '/home/user/marked.txt';
    const session = JSON.parse(oneTabSession(path)) as { docs: Array<Record<string, unknown>> };
    session.docs[0]!.bookmarks = [2, 4];
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:session.json': JSON.stringify(session),
        'vl-memfs': JSON.stringify({ [path]: { b: btoa('one\ntwo\nthree\nfour\nfive\n'), m: 1, r: false } }),
      },
      holding('bookmarks:clipboardFailed'),
    );
    // Start-up is over and asked for the code, which is held.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('bookmarks'))).toBe(false);
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()?.state.doc.toString().startsWith('one'), null, {
      timeout: DEADLINE,
    });
    await expect.poll(() => markedLines(page), { timeout: DEADLINE }).toEqual([2, 4]);

    // The gutter toggles at once; the key waits for the code.
    await clickBookmarkGutter(page, 4);
    await expect.poll(() => markedLines(page), { timeout: DEADLINE }).toEqual([2]);
    await page.click('.cm-content');
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+F2');
    await hold.release();
    await expect.poll(() => markedLines(page), { timeout: DEADLINE }).toEqual([1, 2]);
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('bookmarks'))).toBe(true);
    // The edit made before the change history came is marked as unsaved.
    await page.waitForSelector('.vl-change-gutter .vl-change-unsaved', { timeout: DEADLINE });
    expect(await page.evaluate(() => document.querySelectorAll('.vl-change-gutter .vl-change-unsaved').length)).toBe(1);
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('opens the Markdown preview a session left open, and draws it once its code arrives', async () => {
    const path = '/home/user/notes.md';
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:settings.json': JSON.stringify({ 'view.markdownPreview': true }),
        'vl-config:session.json': oneTabSession(path),
        'vl-memfs': JSON.stringify({ [path]: { b: btoa('# Kept notes\n'), m: 1, r: false } }),
      },
      // The preview's registration.
      (url, body) => /\/register-[A-Za-z0-9_-]{8}\.js$/.test(url) && body.includes('mdpreview.service'),
    );
    // The panel is open in its place from the start; showing it asked for the held code.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    const place = () =>
      page.evaluate(() => {
        const { panels, commands } = globalThis.__vl!;
        return {
          open: panels.isOpen('markdownPreview'),
          region: panels.get('markdownPreview')?.region,
          checked: commands.isChecked('markdownPreview.toggle'),
        };
      });
    expect(await place()).toEqual({ open: true, region: 'right', checked: true });

    await hold.release();
    await page.waitForSelector('.vl-md-body h1#user-content-kept-notes', { timeout: DEADLINE });
    expect(await page.evaluate(() => globalThis.__vl!.context.get('markdownPreviewVisible'))).toBe(true);
    expect(await place()).toEqual({ open: true, region: 'right', checked: true });
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("draws a restored document in the user theme's language styles before the styler's code, which its menu entry loads", async () => {
    const path = '/home/user/a.py';
    const theme = {
      id: 'mine',
      name: 'Mine',
      kind: 'light',
      base: 'classic',
      vars: { '--vl-editor-bg': '#fdfdf0' },
      languages: { python: { keyword: { fg: '#ff0000' } } },
    };
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:settings.json': JSON.stringify({ 'theme.id': 'mine' }),
        'vl-config:themes/mine.json': JSON.stringify(theme),
        'vl-config:session.json': oneTabSession(path),
        'vl-memfs': JSON.stringify({ [path]: { b: btoa('def f():\n    return 1\n'), m: 1, r: false } }),
      },
      holding('the Notepad++ style conversion is not loaded'),
    );
    const look = () =>
      page.evaluate(() => {
        const editor = globalThis.__vl!.docs.activeView()?.dom;
        const word = [...(editor?.querySelectorAll('.cm-line span') ?? [])].find(
          (span) => span.textContent === 'def' && span.className.includes('vl-st-keyword'),
        );
        return {
          theme: document.documentElement.dataset.theme,
          background: document.documentElement.style.getPropertyValue('--vl-editor-bg'),
          keyword: word ? getComputedStyle(word).color : null,
        };
      });
    await expect
      .poll(look, { timeout: DEADLINE })
      .toEqual({ theme: 'mine', background: '#fdfdf0', keyword: 'rgb(255, 0, 0)' });
    await expect.poll(() => page.evaluate(() => globalThis.__vl!.hasStarted), { timeout: DEADLINE }).toBe(true);
    // Nothing of the first frame asked for the styler's code, and its entries are in the menu.
    expect(hold.requested()).toBe(0);
    expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('styler'))).toBe(false);
    const settingsMenu = await commandLabels(page, 'settings');
    expect(settingsMenu).toEqual(
      expect.arrayContaining(['Style Configurator…', 'Import Notepad++ Theme…', 'Import Theme…', 'Export Theme…']),
    );

    await page.evaluate(
      () => void globalThis.__vl!.commands.execute('settings.styleConfigurator', { language: 'python' }, 'menu'),
    );
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    expect(await page.$('.vl-styler')).toBeNull();
    await hold.release();
    await page.waitForSelector('.vl-styler', { timeout: DEADLINE });
    expect(await look()).toEqual({ theme: 'mine', background: '#fdfdf0', keyword: 'rgb(255, 0, 0)' });
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it('reads a restored remote tab through the remote provider once its code arrives, without failing meanwhile', async () => {
    const host = 'sim.example';
    const address = `ftp://dev@${host}/home/dev/readme.txt`;
    const site = { id: 'site1', name: 'Sim', protocol: 'ftp', host, port: 21, user: 'dev', auth: 'password' };
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:remote/sites.json': JSON.stringify({ version: 1, sites: [site] }),
        'vl-config:session.json': oneTabSession(address),
      },
      // Remote Files' registration, which registers the provider of its addresses.
      (url, body) => /\/register-[A-Za-z0-9_-]{8}\.js$/.test(url) && body.includes('remoteConnected'),
    );
    // The restored tab is shown: its read asks for the code and waits for it, rather than failing.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
    const state = () =>
      page.evaluate((a) => {
        const doc = globalThis.__vl!.docs.findByPath(a);
        return { path: doc?.path, pending: doc?.pending?.state ?? null };
      }, address);
    expect(await state()).toEqual({ path: address, pending: 'reading' });
    expect(await page.$('.vl-pending-file button')).toBeNull();

    await hold.release();
    // The read goes on to the remote provider: the site asks for its password, then the text comes.
    await page.fill('.vl-remote-secret input[type="password"]', 'secret', { timeout: DEADLINE });
    await page.press('.vl-remote-secret input[type="password"]', 'Enter');
    await page.waitForFunction(
      (a) => {
        const doc = globalThis.__vl!.docs.findByPath(a);
        return doc !== null && doc.pending === null && doc.text.startsWith('Welcome to the simulated server');
      },
      address,
      { timeout: DEADLINE },
    );
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  it("follows the editing and page settings before the Preferences' code, and opens Preferences asked for meanwhile", async () => {
    const path = '/home/user/links.txt';
    const text = 'see gopher://host/x and foo-bar then foo-bar\n';
    const settings = {
      'editor.caretWidth': 'block',
      'link.noUnderline': true,
      'link.customSchemes': 'gopher:',
      'tabs.closeOnInactive': false,
      'delimiter.wordCharsMode': 'custom',
      'delimiter.extraWordChars': '-',
    };
    const { context, page, errors, hold } = await openStoredPage(
      {
        'vl-config:settings.json': JSON.stringify(settings),
        'vl-config:session.json': oneTabSession(path),
        'vl-memfs': JSON.stringify({ [path]: { b: btoa(text), m: 1, r: false } }),
      },
      holding('prefs:link.none'),
    );
    await page.waitForFunction((t) => globalThis.__vl!.docs.activeView()?.state.doc.toString() === t, text, {
      timeout: DEADLINE,
    });
    await expect.poll(() => page.evaluate(() => globalThis.__vl!.hasStarted), { timeout: DEADLINE }).toBe(true);
    // The second "foo-bar" is marked when the first is selected, as one word with its dash.
    await page.evaluate((t) => {
      const view = globalThis.__vl!.docs.activeView()!;
      const from = t.indexOf('foo-bar');
      view.focus();
      view.dispatch({ selection: { anchor: from, head: from + 'foo-bar'.length } });
    }, text);
    const look = () =>
      page.evaluate(() => {
        const view = globalThis.__vl!.docs.activeView()!;
        const root = document.documentElement;
        const link = view.dom.querySelector<HTMLElement>('.vl-link');
        const dash = view.state.doc.toString().indexOf('-bar');
        const word = view.state.wordAt(dash + 2);
        return {
          active: globalThis.__vlFeatures!.isActive('prefs'),
          caret: root.dataset.caret ?? null,
          noUnderline: root.classList.contains('vl-links-no-underline'),
          closeOnActiveOnly: root.classList.contains('vl-tabs-close-active-only'),
          link: link ? [link.textContent, getComputedStyle(link).textDecorationLine] : null,
          word: word ? view.state.sliceDoc(word.from, word.to) : null,
          matches: [...view.dom.querySelectorAll('.cm-selectionMatch:not(.cm-selectionMatch-main)')].map(
            (mark) => mark.textContent,
          ),
        };
      });
    await expect.poll(look, { timeout: DEADLINE }).toEqual({
      active: false,
      caret: 'block',
      noUnderline: true,
      closeOnActiveOnly: true,
      link: ['gopher://host/x', 'none'],
      word: 'foo-bar',
      matches: ['foo-bar'],
    });
    // Nothing of the first frame asked for the Preferences' code, and its menu entry is there.
    expect(hold.requested()).toBe(0);
    const settingsMenu = await commandLabels(page, 'settings');
    expect(settingsMenu).toContain('Preferences…');

    await page.evaluate(() => void globalThis.__vl!.commands.execute('settings.preferences', undefined, 'menu'));
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    expect(await page.$('.vl-prefs')).toBeNull();
    await hold.release();
    await page.waitForSelector('.vl-prefs .vl-prefs-categories button', { timeout: DEADLINE });
    expect(await page.locator('.vl-prefs').count()).toBe(1);
    // The page still follows a change.
    await page.evaluate(() => globalThis.__vl!.settings.set('editor.caretWidth', '2'));
    expect(await page.evaluate(() => document.documentElement.dataset.caret)).toBe('2');
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });

  describe('the monitor of files on disk', () => {
    /** The monitor's code: a text only it has. */
    const monitorCode = holding('file status check failed');
    const fileText = (page: Page, path: string) =>
      page.evaluate(async (p) => (await globalThis.__vlTest!.openFile(p)).text, path);
    const prompt = '.vl-monitor-prompt.vl-monitor-prompt-modified';

    it('reports a file changed on disk before its code arrived, once it arrives', async () => {
      const { context, page, errors, hold } = await openHeldPreviewPage(suite, monitorCode);
      await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
      await openFile(page, '/home/user/watched.txt', 'one\n');
      await page.evaluate(() => globalThis.__vlTest!.writeFiles({ '/home/user/watched.txt': 'two\n' }));
      expect(await page.evaluate(() => globalThis.__vlFeatures!.isActive('monitor'))).toBe(false);
      expect(await page.$(prompt)).toBeNull();

      await hold.release();
      const dialog = await page.waitForSelector(prompt, { timeout: DEADLINE });
      expect(await dialog.$eval('.vl-monitor-prompt-path', (e) => e.textContent)).toBe(
        '\u201c/home/user/watched.txt\u201d',
      );
      expect(errors).toEqual([]);
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      await context.close();
    });

    it('keeps a save made before its code arrived from writing over a file changed on disk', async () => {
      const { context, page, errors, hold } = await openHeldPreviewPage(suite, monitorCode);
      await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
      await openFile(page, '/home/user/shared.txt', 'one\n');
      await page.click('.cm-content');
      await page.keyboard.press('Control+End');
      await page.keyboard.type('mine');
      await page.evaluate(() => globalThis.__vlTest!.writeFiles({ '/home/user/shared.txt': 'theirs\n' }));
      const saved = page.evaluate(() => globalThis.__vl!.docs.save(globalThis.__vl!.docs.active()!));
      // The save waits for the monitor's guard: nothing is written meanwhile.
      await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
      expect(await fileText(page, '/home/user/shared.txt')).toBe('theirs\n');

      await hold.release();
      const dialog = await page.waitForSelector(prompt, { timeout: DEADLINE });
      expect(await fileText(page, '/home/user/shared.txt')).toBe('theirs\n');
      // Yes reloads the file's text: the save does not write.
      await dialog.$eval('[data-button="yes"]', (button) => (button as HTMLButtonElement).click());
      expect(await saved).toBe(false);
      expect(await fileText(page, '/home/user/shared.txt')).toBe('theirs\n');
      await page.waitForFunction(() => globalThis.__vl!.docs.active()?.text === 'theirs\n', undefined, {
        timeout: DEADLINE,
      });
      expect(errors).toEqual([]);
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      await context.close();
    });
  });

  describe('large files, whose viewer arrives with the first one', () => {
    /** The large-file feature's registration. */
    const largeFileCode = holding('largefile.paged');
    // Restricted from 10 KiB, paged from 20 KiB.
    const thresholds = { 'largeFile.restrictedThresholdMB': 0.01, 'largeFile.pagedThresholdMB': 0.02 };
    const restrictedText = 'restricted marker line\n'.repeat(600);
    const pagedText = 'paged marker line\n'.repeat(2000);
    const modeOf = (page: Page, path: string) =>
      page.evaluate((p) => {
        const doc = globalThis.__vl?.docs.findByPath(p);
        return doc ? (doc.largeFile?.mode ?? 'normal') : null;
      }, path);

    it('opens a small file while its code is held, and a large one in its mode once the code arrives', async () => {
      const { context, page, errors, hold } = await openHeldPreviewPage(suite, largeFileCode);
      await page.evaluate((t) => {
        for (const [key, value] of Object.entries(t)) globalThis.__vl!.settings.set(key, value);
      }, thresholds);
      await openFile(page, '/home/user/small.txt', 'small\n');
      expect(hold.requested()).toBe(0);

      await page.evaluate((text) => {
        globalThis.__vlTest!.writeFiles({ '/home/user/big.log': text });
        void globalThis.__vl!.docs.open('/home/user/big.log');
      }, restrictedText);
      await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
      // It waits for its bar: no document shows it without one meanwhile.
      expect(await modeOf(page, '/home/user/big.log')).toBeNull();

      await hold.release();
      await expect.poll(() => modeOf(page, '/home/user/big.log'), { timeout: DEADLINE }).toBe('restricted');
      await page.waitForSelector('.vl-largefile-infobar:not([hidden])', { timeout: DEADLINE });
      expect(errors).toEqual([]);
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      await context.close();
    });

    it('restores large files of a session in their modes, never as plain documents first, and the paged one refuses the print key', async () => {
      const session = JSON.stringify({
        version: 1,
        activePane: 'main',
        panes: { main: { tabs: ['t1', 't2'], active: 't1' }, sub: { tabs: [], active: null } },
        docs: [
          { id: 't1', path: '/home/user/big.log' },
          { id: 't2', path: '/home/user/huge.log' },
        ],
        splitOrientation: 'vertical',
      });
      const file = (text: string) => ({ b: btoa(text), m: 1, r: false });
      const { context, page, errors, hold } = await openStoredPage(
        {
          'vl-config:settings.json': JSON.stringify(thresholds),
          'vl-config:session.json': session,
          'vl-memfs': JSON.stringify({
            '/home/user/big.log': file(restrictedText),
            '/home/user/huge.log': file(pagedText),
          }),
        },
        largeFileCode,
        false,
      );
      // Any editor that shows a restored file's text without its mode's look, from the first frame.
      await page.evaluate(() => {
        const seen: string[] = [];
        (globalThis as unknown as { __bare: string[] }).__bare = seen;
        const check = () => {
          for (const editor of document.querySelectorAll('.cm-editor')) {
            const text = editor.querySelector('.cm-content')?.textContent ?? '';
            if (text.includes('paged marker')) seen.push('paged file in an editor');
            if (text.includes('restricted marker') && !editor.querySelector('.vl-largefile-infobar'))
              seen.push('restricted file without its bar');
          }
        };
        new MutationObserver(check).observe(document.documentElement, { childList: true, subtree: true });
        check();
      });
      await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBe(1);
      expect(await modeOf(page, '/home/user/big.log')).toBeNull();
      expect(await modeOf(page, '/home/user/huge.log')).toBeNull();

      await hold.release();
      await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
      expect(await modeOf(page, '/home/user/huge.log')).toBe('paged');
      expect(await modeOf(page, '/home/user/big.log')).toBe('restricted');
      await page.waitForSelector('.vl-largefile-infobar:not([hidden])', { timeout: DEADLINE });

      await page.evaluate(() => globalThis.__vl!.commands.execute('window.nextTab', undefined, 'api'));
      await page.waitForSelector('.vl-paged-row[data-line="1"]', { timeout: DEADLINE });
      expect(await page.textContent('.vl-paged-row[data-line="1"]')).toBe('paged marker line');

      // The print key of the paged document is refused with a note, not printed.
      await page.focus('.vl-paged-scroll');
      await page.keyboard.press('Control+p');
      const refused = await page.evaluate(() => globalThis.__vl!.t('largefile:printRefused'));
      await expect
        .poll(() => page.evaluate(() => globalThis.__vl!.notifications.items.get().map((n) => n.message)), {
          timeout: DEADLINE,
        })
        .toContain(refused);
      expect(await page.$('.vl-printexport-dialog')).toBeNull();

      expect(await page.evaluate(() => (globalThis as unknown as { __bare: string[] }).__bare)).toEqual([]);
      expect(errors).toEqual([]);
      await page.unrouteAll({ behavior: 'ignoreErrors' });
      await context.close();
    });
  });
});

describe('the encoding and language menus before their code arrives', () => {
  /** Holds the code of both: each chunk holds a text only it has. */
  const encodingOrLanguage = (url: string, body: string) =>
    holding('encoding:notice.mixedKept')(url, body) || holding('language:picker.current')(url, body);
  const checkedEntries = (page: Page) =>
    page.locator('.vl-context-menu .vl-menu-item[aria-checked="true"]').allTextContents();
  const isActive = (page: Page, name: string) =>
    page.evaluate((feature) => globalThis.__vlFeatures!.isActive(feature), name);

  it('marks the active document in the status bar menus and runs a choice made before the code came', async () => {
    const { context, page, errors, hold } = await openHeldPreviewPage(suite, encodingOrLanguage);
    // The encoding code is asked for once start-up is done; it waits, and the notice it owes with it.
    await expect.poll(() => hold.requested(), { timeout: DEADLINE }).toBeGreaterThan(0);
    await page.evaluate(async () => {
      globalThis.__vlTest!.writeFiles({ '/home/user/mixed.py': 'a = 1\r\nb = 2\n' });
      await globalThis.__vl!.docs.open('/home/user/mixed.py');
    });
    await page.waitForFunction(() => globalThis.__vl!.docs.active()?.path === '/home/user/mixed.py');
    expect(await page.locator('.vl-toast-message').count()).toBe(0);

    await page.click('[data-status="encoding"] .vl-status-btn');
    await page.waitForSelector('.vl-context-menu', { timeout: DEADLINE });
    expect(await checkedEntries(page)).toEqual([expect.stringContaining('UTF-8')]);
    await page.click('.vl-context-menu .vl-menu-item:has-text("UTF-8-BOM")');
    await page.waitForSelector('.vl-context-menu', { state: 'detached', timeout: DEADLINE });

    await page.click('[data-status="language"] .vl-status-btn');
    await page.waitForSelector('.vl-context-menu', { timeout: DEADLINE });
    // The compact menu lists the languages by initial: Python is marked under "P".
    await page.hover('.vl-context-menu .vl-menu-item.has-sub .vl-menu-label:text-is("P")');
    await page.waitForSelector('.vl-context-menu .vl-menu-item:has-text("Python")', { timeout: DEADLINE });
    expect(await checkedEntries(page)).toEqual([expect.stringContaining('Python')]);
    await page.click('.vl-context-menu .vl-menu-item:has-text("Normal Text")');
    await page.waitForSelector('.vl-context-menu', { state: 'detached', timeout: DEADLINE });

    const meta = () =>
      page.evaluate(() => {
        const { encoding, bom, languageId } = globalThis.__vl!.docs.active()!.meta;
        return { encoding, bom, languageId };
      });
    expect(await meta()).toEqual({ encoding: 'utf-8', bom: false, languageId: 'python' });
    expect([await isActive(page, 'encoding'), await isActive(page, 'languagechoice')]).toEqual([false, false]);

    await hold.release();
    await expect.poll(meta, { timeout: DEADLINE }).toEqual({ encoding: 'utf-8', bom: true, languageId: 'text' });
    // The mixed line endings of the document opened meanwhile are told of as the code arrives.
    await page.waitForSelector('.vl-toast-message:has-text("mixed.py")', { timeout: DEADLINE });
    expect(errors).toEqual([]);
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    await context.close();
  });
});
