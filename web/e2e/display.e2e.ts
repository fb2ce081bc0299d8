// View options, hidden lines, fold levels, the document map and sticky scroll in the preview.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

/** Opens a new document with the text, optionally in a language, and waits for its editor. */
async function openText(page: Page, text: string, language?: string) {
  await page.evaluate(
    ([text, language]) => {
      const { docs } = globalThis.__vl!;
      const doc = docs.newDocument('main', text);
      docs.activate(doc);
      if (language) docs.setLanguage(doc, language);
    },
    [text, language ?? ''] as const,
  );
  await page.waitForFunction((length) => globalThis.__vl!.docs.activeView()?.state.doc.length === length, text.length, {
    timeout: DEADLINE,
  });
  if (language) await page.waitForSelector(`.cm-content[data-language]`, { timeout: DEADLINE });
}

const setSettings = (page: Page, map: Record<string, unknown>) =>
  page.evaluate((map) => globalThis.__vl!.settings.setMany(map), map);
const run = (page: Page, id: string) => page.evaluate((id) => globalThis.__vl!.commands.execute(id), id);
const count = (page: Page, selector: string) => page.evaluate((s) => document.querySelectorAll(s).length, selector);

describe('view symbols in the preview', () => {
  it('draws edge columns at the normalised columns, in order', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, 'x'.repeat(200));
    const cases: Array<{ value: unknown; columns: number[] }> = [
      { value: 80, columns: [80] },
      { value: [120, 80, 80, 0, 2000], columns: [80, 120] },
    ];
    for (const { value, columns } of cases) {
      await setSettings(page, { 'editor.edgeColumns': value });
      // The lines follow a change of the character width or of the gutter a frame later (fonts
      // still loading on a busy machine): wait for them to settle at the columns asked for.
      await page.waitForFunction(
        (want) => {
          const view = globalThis.__vl!.docs.activeView()!;
          const left = view.contentDOM.getBoundingClientRect().left + 6;
          const found = [...document.querySelectorAll('.vl-edge-line')]
            .map((el) => Math.round((el.getBoundingClientRect().left - left) / view.defaultCharacterWidth))
            .sort((a, b) => a - b);
          return found.join() === want.join();
        },
        columns,
        { timeout: DEADLINE },
      );
    }
    expect(errors).toEqual([]);
  });

  it('marks the end of every wrapped row but the last with the wrap symbol', async () => {
    const { page, errors } = await sharedPage();
    await setSettings(page, { 'editor.wordWrap': true, 'editor.wrapSymbol': true });
    await openText(page, ['short', 'word '.repeat(120), 'tail'].join('\n'));
    await page.waitForSelector('.cm-editor.vl-show-wrap-symbol .vl-wrap-symbol', { timeout: DEADLINE });
    const found = await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      const block = view.lineBlockAt(view.state.doc.line(2).from);
      const rows = Math.round(block.height / view.defaultLineHeight);
      const symbols = [...document.querySelectorAll('.vl-wrap-symbol')].map((el) => el.getBoundingClientRect());
      const lines = symbols.map(
        (r) => view.state.doc.lineAt(view.posAtCoords({ x: r.left - 4, y: r.top + r.height / 2 })!).number,
      );
      return {
        rows,
        count: symbols.length,
        lines: [...new Set(lines)],
        text: symbols.length ? document.querySelector('.vl-wrap-symbol')!.textContent : '',
      };
    });
    expect(found.rows).toBeGreaterThan(2);
    expect(found).toEqual({ rows: found.rows, count: found.rows - 1, lines: [2], text: '↵' });

    // A hanging indent: continuation rows start under the text of an indented line.
    await setSettings(page, { 'editor.wrapIndent': 'aligned' });
    await openText(page, `    ${'word '.repeat(120)}`);
    const indent = await page.waitForFunction(
      (hanging) => {
        const view = globalThis.__vl!.docs.activeView()!;
        const line = view.dom.querySelector('.cm-line.vl-wrap-indent') as HTMLElement | null;
        if (!line) return null;
        const first = view.coordsAtPos(0)!;
        const rowStart = view.posAtCoords({
          x: view.contentDOM.getBoundingClientRect().left + 1,
          y: first.top + view.defaultLineHeight * 1.5,
        })!;
        const second = view.coordsAtPos(rowStart, 1)!;
        const padding = parseFloat(getComputedStyle(line).paddingLeft);
        const left = line.getBoundingClientRect().left;
        // Continuation rows start after the padding (6 px plus the four columns); the first row
        // is pulled back to the line's start.
        return {
          style: line.getAttribute('style')!.includes(hanging),
          indented:
            padding > 6 && Math.abs(second.left - (left + padding)) < 2 && Math.abs(first.left - (left + 6)) < 2,
        };
      },
      'padding-left: calc(6px + min(4ch, max(0px, 100% - 15ch))); text-indent: calc(-1 * min(4ch, max(0px, 100% - 15ch)))',
      { timeout: DEADLINE },
    );
    expect(await indent.jsonValue()).toEqual({ style: true, indented: true });
    expect(errors).toEqual([]);
  });

  it('shows line-ending symbols on every line but the last, and invisible characters as labels', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, 'one\ntwo\nthree');
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.setEol(docs.active()!, 'crlf');
    });
    await run(page, 'view.toggleShowEol');
    await page.waitForFunction(() => document.querySelectorAll('.vl-eol').length === 2, null, { timeout: DEADLINE });
    expect(await count(page, '.vl-eol.vl-eol-crlf')).toBe(2);

    // Mixed endings kept as they are: the real CR characters tell.
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      const doc = docs.createDocument({ text: 'a\r\nb\nc\rd', meta: { eol: 'crlf', eolPreserved: true } });
      docs.add(doc, 'main');
    });
    await page.waitForFunction(() => globalThis.__vl!.docs.activeView()?.state.doc.line(3).text === 'c\rd', null, {
      timeout: DEADLINE,
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-eol').length === 3, null, { timeout: DEADLINE });
    expect(await page.evaluate(() => [...document.querySelectorAll('.vl-eol')].map((el) => el.className))).toEqual([
      'vl-eol vl-eol-crlf',
      'vl-eol vl-eol-lf',
      'vl-eol vl-eol-cr',
    ]);

    await openText(page, 'a\u200Bb');
    await run(page, 'view.toggleShowNonPrinting');
    await page.waitForSelector('.vl-npc', { timeout: DEADLINE });
    const label = await page.evaluate(() => {
      const el = document.querySelector('.vl-npc') as HTMLElement;
      return { text: el.textContent, title: el.title };
    });
    expect(label).toEqual({ text: 'ZWSP', title: 'ZWSP (U+200B)' });

    // Show All Characters: both on when either is off, both off when both are on.
    const both = () =>
      page.evaluate(() => [
        globalThis.__vl!.settings.get('editor.showWhitespace'),
        globalThis.__vl!.settings.get('editor.showEol'),
      ]);
    await run(page, 'view.toggleShowAllCharacters');
    expect(await both()).toEqual([true, true]);
    await run(page, 'view.toggleShowAllCharacters');
    expect(await both()).toEqual([false, false]);
    expect(errors).toEqual([]);
  });
});

describe('hidden lines and fold levels in the preview', () => {
  it('hides lines 1-3 behind a marker, and Backspace after it reveals them without deleting', async () => {
    const { page, errors } = await sharedPage();
    const text = 'one\ntwo\nthree\nfour\nfive';
    await openText(page, text);
    await page.click('.cm-content');
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: 0, head: view.state.doc.line(3).to } });
    });
    await page.keyboard.press('Alt+h');
    const marker = await page.waitForSelector('.vl-hidden-lines', { timeout: DEADLINE });
    expect(
      await marker.evaluate((el) => [el.getAttribute('role'), (el as HTMLElement).dataset.count, el.textContent]),
    ).toEqual(['button', '3', '▶ 3 hidden lines']);
    // The Help menu's mnemonic did not take Alt-h.
    expect(await count(page, '.vl-menubar-item.open')).toBe(0);
    const head = await page.evaluate(() => {
      const state = globalThis.__vl!.docs.activeView()!.state;
      return state.doc.lineAt(state.selection.main.head).number;
    });
    expect(head).toBe(4);
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.querySelectorAll('.vl-hidden-lines').length === 0, null, {
      timeout: DEADLINE,
    });
    expect(await page.evaluate(() => globalThis.__vl!.docs.activeView()!.state.doc.toString())).toBe(text);

    // Hiding every line does nothing.
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: 0, head: view.state.doc.length } });
    });
    await run(page, 'view.hideLines');
    expect(await count(page, '.vl-hidden-lines')).toBe(0);
    expect(errors).toEqual([]);
  });

  it('shows the marker at the end of the line above, steps over it with the arrows and reveals on click', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, ['l1', 'l2', 'l3', 'l4', 'l5', 'l6', 'l7', 'l8'].join('\n'));
    await page.click('.cm-content');
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: view.state.doc.line(5).from, head: view.state.doc.line(7).to } });
    });
    await run(page, 'view.hideLines');
    await page.waitForSelector('.vl-hidden-lines', { timeout: DEADLINE });
    const markerLine = await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      return view.state.doc.lineAt(view.posAtDOM(document.querySelector('.vl-hidden-lines')!)).number;
    });
    expect(markerLine).toBe(4);
    const line = () =>
      page.evaluate(() => {
        const state = globalThis.__vl!.docs.activeView()!.state;
        return state.doc.lineAt(state.selection.main.head).number;
      });
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.dispatch({ selection: { anchor: view.state.doc.line(4).from } });
    });
    const visited: number[] = [];
    for (const key of ['ArrowDown', 'ArrowUp']) {
      await page.keyboard.press(key);
      visited.push(await line());
    }
    expect(visited).toEqual([8, 4]);
    await page.click('.vl-hidden-lines');
    await page.waitForFunction(() => document.querySelectorAll('.vl-hidden-lines').length === 0, null, {
      timeout: DEADLINE,
    });
    expect(await page.evaluate(() => document.querySelector('.cm-content')!.textContent)).toContain('l6');
    expect(errors).toEqual([]);
  });

  it('collapses level 2 of a class with two methods: the methods fold, the class stays open', async () => {
    const { page, errors } = await sharedPage();
    const source = [
      'class Shape {',
      '  area() {',
      '    return 1;',
      '  }',
      '  name() {',
      "    return 'x';",
      '  }',
      '}',
      '',
    ].join('\n');
    await openText(page, source, 'typescript');
    // Indent guides are on by default and go with their setting.
    await page.waitForSelector('.cm-line.cm-indent-markers', { timeout: DEADLINE });
    await run(page, 'view.toggleIndentGuides');
    await page.waitForFunction(() => document.querySelectorAll('.cm-indent-markers').length === 0, null, {
      timeout: DEADLINE,
    });
    await page.click('.cm-content');
    await page.keyboard.press('Alt+2');
    const folded = () =>
      page.evaluate(() => {
        const view = globalThis.__vl!.docs.activeView()!;
        return [...view.dom.querySelectorAll('.cm-foldPlaceholder')].map(
          (el) => view.state.doc.lineAt(view.posAtDOM(el)).number,
        );
      });
    await page.waitForFunction(() => document.querySelectorAll('.cm-foldPlaceholder').length === 2, null, {
      timeout: DEADLINE,
    });
    expect(await folded()).toEqual([2, 5]);
    await page.keyboard.press('Alt+Shift+2');
    await page.waitForFunction(() => document.querySelectorAll('.cm-foldPlaceholder').length === 0, null, {
      timeout: DEADLINE,
    });
    await page.keyboard.press('Alt+0');
    await page.waitForFunction(() => document.querySelectorAll('.cm-foldPlaceholder').length === 1, null, {
      timeout: DEADLINE,
    });
    expect(await folded()).toEqual([1]);
    // The menu bar did not take the Alt keys.
    expect(await count(page, '.vl-menubar-item.open')).toBe(0);
    expect(errors).toEqual([]);
  });
});

describe('document map and sticky scroll in the preview', () => {
  it('draws the map for ordinary documents and not for a 5 MB text, which also notifies', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, Array.from({ length: 300 }, (_, i) => `line ${i}`).join('\n'));
    await run(page, 'view.toggleDocumentMap');
    await page.waitForSelector('.cm-editor.vl-docmap-on .vl-docmap canvas', { timeout: DEADLINE });
    // Text is drawn: some pixels of the canvas are painted.
    await page.waitForFunction(
      () => {
        const canvas = document.querySelector('.vl-docmap canvas') as HTMLCanvasElement;
        if (canvas.width === 0 || canvas.height === 0) return false;
        const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 3; i < data.length; i += 4) if (data[i]! > 0) return true;
        return false;
      },
      null,
      { timeout: DEADLINE },
    );
    const big = 'x'.repeat(99) + '\n';
    await page.evaluate((line) => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', line.repeat(50_000)));
    }, big);
    await page.waitForFunction(() => (globalThis.__vl!.docs.activeView()?.state.doc.length ?? 0) > 4_194_304, null, {
      timeout: DEADLINE,
    });
    expect(await page.evaluate(() => globalThis.__vl!.docs.activeView()!.dom.classList.contains('vl-docmap-on'))).toBe(
      false,
    );
    await run(page, 'view.toggleDocumentMap');
    await run(page, 'view.toggleDocumentMap');
    await page.waitForFunction(
      () => document.body.textContent!.includes('The Document Map is not shown for documents larger than 4 MB.'),
      null,
      {
        timeout: DEADLINE,
      },
    );
    expect(await page.evaluate(() => globalThis.__vl!.settings.get('view.documentMap'))).toBe(true);
    expect(errors).toEqual([]);
  });

  it('moves the text four times as far as a drag of the box in a document that fits the map', async () => {
    const { page, errors } = await sharedPage();
    await openText(page, Array.from({ length: 120 }, (_, i) => `row ${i}`).join('\n'));
    await page.evaluate(() => globalThis.__vl!.settings.set('view.documentMap', true));
    const box = await page.waitForSelector('.vl-docmap-view', { timeout: DEADLINE });
    await page.waitForFunction(
      () => (document.querySelector('.vl-docmap-view') as HTMLElement).getBoundingClientRect().height > 0,
      null,
      {
        timeout: DEADLINE,
      },
    );
    const rect = (await box.boundingBox())!;
    const scrollTop = () => page.evaluate(() => globalThis.__vl!.docs.activeView()!.scrollDOM.scrollTop);
    expect(await scrollTop()).toBe(0);
    await page.mouse.move(rect.x + rect.width / 2, rect.y + 5);
    await page.mouse.down();
    await page.mouse.move(rect.x + rect.width / 2, rect.y + 15, { steps: 2 });
    await page.mouse.up();
    expect(await scrollTop()).toBeCloseTo(40, 0);
    expect(errors).toEqual([]);
  });

  it('pins the class and method lines while a method body is at the top, and nothing at the top', async () => {
    const { page, errors } = await sharedPage();
    const body = Array.from({ length: 80 }, (_, i) => `    const v${i} = ${i};`);
    const source = ['class Shape {', '  area(width: number) {', ...body, '  }', '}', ''].join('\n');
    await openText(page, source, 'typescript');
    const entries = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.vl-sticky-line')].map((el) => (el as HTMLElement).dataset.scopeLine),
      );
    await page.evaluate(() => {
      const view = globalThis.__vl!.docs.activeView()!;
      view.scrollDOM.scrollTop = view.lineBlockAt(view.state.doc.line(40).from).top;
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-sticky-line').length === 2, null, {
      timeout: DEADLINE,
    });
    expect(await entries()).toEqual(['1', '2']);
    const bar = await page.$('.vl-sticky-scroll');
    expect(await bar!.evaluate((el) => [el.getAttribute('role'), el.getAttribute('aria-label')])).toEqual([
      'navigation',
      'Enclosing scope headers',
    ]);
    await page.click('.vl-sticky-line[data-scope-line="2"]');
    await page.waitForFunction(
      () => {
        const state = globalThis.__vl!.docs.activeView()!.state;
        return state.doc.lineAt(state.selection.main.head).number === 2;
      },
      null,
      { timeout: DEADLINE },
    );
    await page.evaluate(() => {
      globalThis.__vl!.docs.activeView()!.scrollDOM.scrollTop = 0;
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-sticky-line').length === 0, null, {
      timeout: DEADLINE,
    });
    expect(errors).toEqual([]);
  });
});
