import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, useSharedPreviewPage, useBrowserSuite, waitForFeatureCode } from './harness';

const suite = useBrowserSuite();

// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '?nosession', { reset: true });

async function setText(page: Page, text: string, cursor = 0) {
  await page.click('.vl-editor-host .cm-content');
  await page.evaluate(
    ([t, c]) => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t }, selection: { anchor: c } });
    },
    [text, cursor] as const,
  );
}

const waitForText = (page: Page, text: string) =>
  page.waitForFunction((t) => (globalThis as any).__vl.docs.activeView().state.doc.toString() === t, text, {
    timeout: DEADLINE,
  });

describe('column mode in the browser preview', () => {
  it('a block selected with the keyboard takes typed text on every line, padding the short one', async () => {
    const { page, errors } = await sharedPage();
    await setText(page, 'abcdef\nab\nabcdef', 4);
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowRight']) await page.keyboard.press(`Alt+Shift+${key}`);
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.selection.ranges.length === 3);
    await page.keyboard.type('X');
    await waitForText(page, 'abcdXf\nab  X\nabcdXf');
    await page.keyboard.type('Y');
    await waitForText(page, 'abcdXYf\nab  XY\nabcdXYf');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('an Alt-drag past a short line selects a block that typing pads', async () => {
    const { page, errors } = await sharedPage();
    // With its code in; one made before it arrives is the browser test of code that comes late.
    await waitForFeatureCode(page, 'column');
    await setText(page, 'abcd\n' + 'x'.repeat(20));
    const point = (line: number, col: number) =>
      page.evaluate(
        ([l, c]) => {
          const view = (globalThis as any).__vl.docs.activeView();
          // Inside the line the glyphs decide; past its end the editor's character width does.
          const line = view.state.doc.line(l);
          const start = view.coordsAtPos(line.from);
          const x =
            c <= line.length ? view.coordsAtPos(line.from + c).left + 1 : start.left + c * view.defaultCharacterWidth;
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
    // A wrong block shows as the text it produced rather than as a timeout.
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.toString().includes('Q'));
    expect(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString())).toBe(
      'abcd      Q\n' + 'x'.repeat(10) + 'Q' + 'x'.repeat(5),
    );
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('the Column Editor refuses Repeat 0 and inserts numbers down the column', async () => {
    const { page, errors } = await sharedPage();
    await setText(page, 'a\nb\nc\nd', 1);
    await page.keyboard.press('Alt+c');
    await page.waitForSelector('.vl-column-editor');
    await page.click('.vl-column-editor input[value="number"]');
    await page.fill('.vl-column-editor input[name="initial"]', '8');
    await page.selectOption('.vl-column-editor select[name="leading"]', 'zeros');
    expect(await page.textContent('.vl-column-editor .vl-column-preview')).toBe('“08”, “09”, “10”, “11”');
    await page.fill('.vl-column-editor input[name="repeat"]', '0');
    expect(await page.textContent('.vl-column-editor .vl-column-preview')).toBe(
      'Enter whole numbers; Repeat must be at least 1.',
    );
    expect(await page.isDisabled('.vl-column-editor button[type="submit"]')).toBe(true);
    await page.fill('.vl-column-editor input[name="repeat"]', '1');
    await page.click('.vl-column-editor button[type="submit"]');
    await waitForText(page, 'a08\nb09\nc10\nd11');
    // The dialog's state is remembered for the next opening.
    await page.keyboard.press('Alt+c');
    await page.waitForSelector('.vl-column-editor');
    expect(await page.inputValue('.vl-column-editor input[name="initial"]')).toBe('8');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-column-editor', { state: 'detached' });
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('Insert turns overtype on and off; typing then replaces characters', async () => {
    const { page, errors } = await sharedPage();
    await setText(page, 'abcdef', 4);
    await page.keyboard.press('Insert');
    await page.waitForFunction(() => document.documentElement.classList.contains('vl-overtype'));
    expect(await page.evaluate(() => (globalThis as any).__vl.context.get('overtype'))).toBe(true);
    await page.keyboard.type('xyz');
    await waitForText(page, 'abcdxyz');
    await page.keyboard.press('Insert');
    await page.waitForFunction(() => !document.documentElement.classList.contains('vl-overtype'));
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('Q');
    await waitForText(page, 'abcdxyQz');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('the Column Mode dialog names the Linux keys', async () => {
    const { page, errors } = await sharedPage();
    await page.click('.vl-menubar-item[data-menu="edit"]');
    await page.click('.vl-menu-item:has-text("Column Mode…")');
    await page.waitForSelector('.vl-dialog:has-text("Column mode selects a rectangular block of text.")');
    const text = await page.textContent('.vl-dialog:has-text("Column mode selects")');
    expect(text).toContain('Alt+drag: select a block with the mouse.');
    expect(text).toContain('Alt+Shift+Down (and the other arrows');
    expect(text).not.toContain('Ctrl+Alt+Shift+Down');
    expect(text).toContain('• Alt+C: the Column Editor');
    await page.keyboard.press('Enter');
    expect(errors, errors.join('\n')).toEqual([]);
  });
});
