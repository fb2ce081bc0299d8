// The editor's colours: every custom property a rule uses has a value, so selections, matches,
// marks and the completion list are painted.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, distDir, useSharedPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
// Each test starts from the booted page again: the harness puts documents, settings, panels and
// files back between tests.
const sharedPage = useSharedPreviewPage(suite, '', { reset: true });

/** Properties used with no fallback (`var(--x)`), and properties that some rule declares. */
export function customProperties(css: string) {
  const used = new Set([...css.matchAll(/var\(\s*(--[\w-]+)\s*\)/g)].map((m) => m[1]!));
  const declared = new Set([...css.matchAll(/(?:^|[{;\s])(--[\w-]+)\s*:/g)].map((m) => m[1]!));
  return { used, declared };
}

/** The text of every stylesheet of the page, the ones the editor's views inject included. */
const pageCss = (page: Page) =>
  page.evaluate(() => {
    const text = (sheet: CSSStyleSheet) => {
      try {
        return [...sheet.cssRules].map((r) => r.cssText).join('\n');
      } catch {
        return '';
      }
    };
    return [...document.styleSheets, ...document.adoptedStyleSheets].map(text).join('\n');
  });

/** The alpha of a computed colour; 0 for "transparent". */
const alpha = (colour: string) => {
  if (colour === 'transparent') return 0;
  const m = /^rgba?\(([^)]*)\)$/.exec(colour);
  if (!m) throw new Error(`unexpected colour ${colour}`);
  const parts = m[1]!.split(/[\s,/]+/).filter(Boolean);
  return parts.length > 3 ? Number(parts[3]) : 1;
};

const background = (page: Page, selector: string) => page.$eval(selector, (el) => getComputedStyle(el).backgroundColor);

async function openC(page: Page, text: string) {
  await page.evaluate(async (text) => {
    const g = globalThis as any;
    g.__vlTest.writeFiles({ '/home/user/sum.c': text });
    await g.__vl.docs.open('/home/user/sum.c');
  }, text);
  await page.waitForSelector('.cm-content');
  await page.click('.cm-content');
}

// Set per element by the code that draws it, never by a stylesheet.
const SET_ON_ELEMENTS = new Set([
  '--indent-markers', // each indented line, by the indentation-markers extension
  '--vl-swatch-color', // each colour swatch, its own colour
]);

const SOURCE = 'int total = 0;\nint main(void) { total = total + 1; return total; }\n';

/** The custom properties the theme engine wrote inline on the root element. */
const rootProperties = (page: Page) =>
  page.evaluate(() => {
    const style = document.documentElement.style;
    return Array.from({ length: style.length }, (_, i) => style.item(i)).filter((name) => name.startsWith('--'));
  });

describe.each(['light', 'dark'] as const)('the editor colours in the %s look', (kind) => {
  // The theme engine follows the system appearance: the emulated colour scheme picks the look.
  const setKind = async (page: Page) => {
    await page.emulateMedia({ colorScheme: kind });
    await page.waitForFunction((kind) => document.documentElement.dataset.themeKind === kind, kind);
  };

  it('defines every custom property that a rule uses without a fallback', async () => {
    const { page, errors } = await sharedPage();
    await setKind(page);
    await openC(page, SOURCE);
    const built = readdirSync(join(distDir, 'assets'))
      .filter((f) => f.endsWith('.css'))
      .map((f) => readFileSync(join(distDir, 'assets', f), 'utf8'));
    const { used, declared } = customProperties([...built, await pageCss(page)].join('\n'));
    for (const name of await rootProperties(page)) declared.add(name);
    expect([...used].filter((name) => !declared.has(name) && !SET_ON_ELEMENTS.has(name)).sort()).toEqual([]);
    // Declared is not enough: the page must give each a value in this look.
    const empty = await page.evaluate(
      (names) =>
        names.filter((n) => getComputedStyle(document.querySelector('.cm-editor')!).getPropertyValue(n).trim() === ''),
      [...used].filter((n) => /^--vl-(editor|gutter|tok|popup|find|smart|brace|fold|whitespace|special|panel)/.test(n)),
    );
    expect(empty).toEqual([]);
    expect(errors).toEqual([]);
  });

  it('paints the selection, find matches, marks, smart highlights, the matching brace and the completion list', async () => {
    const { page, errors } = await sharedPage();
    await setKind(page);
    await openC(page, SOURCE);
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Shift+End');
    await page.waitForSelector('.cm-selectionBackground');
    expect(alpha(await background(page, '.cm-selectionBackground'))).toBeGreaterThan(0);

    // Find: the match found and the other matches.
    await page.keyboard.press('Control+f');
    await page.waitForSelector('.vl-find-dialog', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'total');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.cm-searchMatch-selected', { timeout: DEADLINE });
    expect(alpha(await background(page, '.cm-searchMatch:not(.cm-searchMatch-selected)'))).toBeGreaterThan(0);
    expect(alpha(await background(page, '.cm-searchMatch-selected'))).toBeGreaterThan(0);
    // Mark All.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+m');
    await page.waitForSelector('.vl-find-dialog[data-tab="mark"]', { timeout: DEADLINE });
    await page.fill('#vl-find-what', 'total');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.vl-find-mark').length === 4, null, {
      timeout: DEADLINE,
    });
    expect(alpha(await background(page, '.vl-find-mark'))).toBeGreaterThan(0);
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-find-dialog', { state: 'detached', timeout: DEADLINE });

    // Smart highlighting of the word under a selection, and the matching brace.
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ selection: { anchor: 4, head: 9 } });
    });
    await page.waitForSelector('.cm-selectionMatch:not(.cm-selectionMatch-main)', { timeout: DEADLINE });
    expect(alpha(await background(page, '.cm-selectionMatch:not(.cm-selectionMatch-main)'))).toBeGreaterThan(0);
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      const at = view.state.doc.toString().indexOf('{');
      view.dispatch({ selection: { anchor: at } });
      view.focus();
    });
    await page.waitForSelector('.cm-matchingBracket', { timeout: DEADLINE });
    expect(alpha(await background(page, '.cm-matchingBracket'))).toBeGreaterThan(0);

    // The completion list: a background of its own and a visible selected row.
    await page.keyboard.press('Control+End');
    await page.keyboard.type('to');
    await page.keyboard.press('Control+Space');
    await page.waitForSelector('.cm-tooltip-autocomplete li[aria-selected]', { timeout: DEADLINE });
    const list = await page.$eval('.cm-tooltip-autocomplete', (el) => {
      const selected = el.querySelector('li[aria-selected]')!;
      const other = el.querySelector('li:not([aria-selected])');
      return {
        bg: getComputedStyle(el).backgroundColor,
        selected: getComputedStyle(selected).backgroundColor,
        editor: getComputedStyle(el.closest('.cm-editor')!).backgroundColor,
        other: other ? getComputedStyle(other).backgroundColor : null,
      };
    });
    expect(alpha(list.bg)).toBe(1);
    expect(alpha(list.selected)).toBeGreaterThan(0);
    expect(list.selected).not.toBe(list.bg);
    expect(errors).toEqual([]);
  });
});
