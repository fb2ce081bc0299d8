import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const SOURCE = `export class Cart {
  items: string[] = [];
  addItem(name: string) {
    this.items.push(name);
  }
  total() {
    return this.items.length;
  }
}

export function checkout(cart: Cart) {
  return cart.total();
}
`;

describe('the function list in the browser preview', () => {
  it('lists a TypeScript document, filters, reveals moved symbols and serves the palette', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(async (text) => {
      const app = (globalThis as any).__vl;
      app.docs.activeView().dispatch({ changes: { from: 0, insert: text } });
      await app.commands.execute('language.set', { id: 'typescript' });
      await app.commands.execute('functionList.toggle');
    }, SOURCE);
    await page.waitForFunction(() => document.querySelectorAll('.vl-fl-row').length === 4, null, { timeout: DEADLINE });
    const names = () =>
      page.$$eval('.vl-fl-row', (rows) =>
        rows.map((r) => `${r.getAttribute('data-kind')} ${r.getAttribute('data-name')}`),
      );
    expect(await names()).toEqual(['class Cart', 'method addItem', 'method total', 'function checkout']);
    expect(await page.getAttribute('.vl-fl', 'data-engine')).toBe('syntax');

    await page.fill('.vl-fl-filter-input', 'tot');
    await page.waitForFunction(() => document.querySelectorAll('.vl-fl-row').length === 2);
    expect(await names()).toEqual(['class Cart', 'method total']);
    expect(await page.getAttribute('.vl-fl-row[data-name="Cart"]', 'class')).toContain('context');
    await page.press('.vl-fl-filter-input', 'Escape');
    await page.waitForFunction(() => document.querySelectorAll('.vl-fl-row').length === 4);

    // Lines added above: the click still lands on the name at its new place.
    await page.evaluate(() => {
      (globalThis as any).__vl.docs
        .activeView()
        .dispatch({ changes: { from: 0, insert: '// one\n// two\n// three\n' } });
    });
    await page.click('.vl-fl-row[data-name="checkout"]');
    await page.waitForFunction(
      () => {
        const state = (globalThis as any).__vl.docs.activeView().state;
        const { from, to } = state.selection.main;
        return state.sliceDoc(from, to) === 'checkout';
      },
      null,
      { timeout: DEADLINE },
    );

    await page.keyboard.press('Control+Shift+O');
    await page.waitForFunction(() => document.querySelectorAll('.vl-palette-row, [role="option"]').length >= 4, null, {
      timeout: DEADLINE,
    });
    const listed = await page.$$eval('[role="option"]', (rows) => rows.map((r) => r.textContent ?? ''));
    expect(listed.some((text) => text.includes('addItem') && text.includes('Cart'))).toBe(true);
    expect(listed.some((text) => text.includes('checkout'))).toBe(true);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('shows its panel at start in its region when it was left open, and fills it once its code is in', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(async () => {
      const app = (globalThis as any).__vl;
      app.settings.set('view.functionList', true);
      await app.flushSettings();
    });
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached', timeout: DEADLINE });
    // Its tab is in the right region from the first frame, before the feature's code has loaded.
    await page.waitForSelector('.vl-panel-region.right .vl-panel-tab[data-panel="functionList"]', {
      timeout: DEADLINE,
    });
    expect(await page.textContent('.vl-panel-region.right .vl-panel-tab[data-panel="functionList"]')).toContain(
      'Function List',
    );
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(async (text) => {
      const app = (globalThis as any).__vl;
      app.docs.activeView().dispatch({ changes: { from: 0, insert: text } });
      await app.commands.execute('language.set', { id: 'typescript' });
    }, SOURCE);
    await page.waitForFunction(
      () => document.querySelectorAll('.vl-panel-region.right .vl-fl-row').length === 4,
      null,
      {
        timeout: DEADLINE,
      },
    );
    expect(await page.evaluate(() => (globalThis as any).__vl.settings.get('view.functionList'))).toBe(true);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('lists the prototypes of a C header whose declarations sit among macros', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    const header = [
      '#include <stddef.h>',
      '__BEGIN_DECLS',
      'typedef struct _IO_FILE FILE;',
      'extern int remove (const char *__filename) __THROW;',
      'extern FILE *tmpfile (void) __wur;',
      'extern int fclose (FILE *__stream) __nonnull ((1));',
      'extern FILE *fopen (const char *__restrict __filename,',
      '\t\t    const char *__restrict __modes)',
      '  __attribute_malloc__ __attr_dealloc_fclose __wur;',
      'extern int snprintf (char *__restrict __s, size_t __maxlen,',
      '\t\t     const char *__restrict __format, ...)',
      '     __THROWNL __attribute__ ((__format__ (__printf__, 3, 4)));',
      '__END_DECLS',
      '',
    ].join('\n');
    await page.evaluate(async (text) => {
      const app = (globalThis as any).__vl;
      app.docs.activeView().dispatch({ changes: { from: 0, insert: text } });
      await app.commands.execute('language.set', { id: 'cpp' });
      await app.commands.execute('functionList.toggle');
    }, header);
    const names = () => page.$$eval('.vl-fl-row', (rows) => rows.map((r) => r.getAttribute('data-name')).join(' '));
    const expected = 'remove tmpfile fclose fopen snprintf';
    await page
      .waitForFunction(
        (expected) =>
          [...document.querySelectorAll('.vl-fl-row')].map((r) => r.getAttribute('data-name')).join(' ') === expected,
        expected,
        { timeout: DEADLINE },
      )
      .catch(async (error) => {
        throw new Error(`rows: ${await names()}`, { cause: error });
      });
    expect(await page.getAttribute('.vl-fl', 'data-engine')).toBe('syntax');
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('runs a large rule-set document in the worker', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(async () => {
      const app = (globalThis as any).__vl;
      const text = Array.from({ length: 12000 }, (_, i) => `sub routine_${i} {\n  my $x = ${i};\n}\n`).join('');
      app.docs.activeView().dispatch({ changes: { from: 0, insert: text } });
      await app.commands.execute('language.set', { id: 'perl' });
      await app.commands.execute('functionList.toggle');
    });
    await page.waitForFunction(
      () =>
        document.querySelector('.vl-fl')?.getAttribute('data-engine') === 'rules' &&
        document.querySelectorAll('.vl-fl-row').length > 10,
      null,
      { timeout: DEADLINE },
    );
    expect(await page.textContent('.vl-fl-row')).toContain('routine_0');
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('imports a Notepad++ parser that then lists the symbols of its documents', async () => {
    const { context, page, errors } = await openPreviewPage(suite);
    await page.waitForSelector('.vl-tab.active');
    const xml = String.raw`<?xml version="1.0"?>
<NotepadPlus><functionList>
<associationMap><association id="krl" ext="src"/></associationMap>
<parser id="krl" displayName="KUKA KRL" commentExpr=";[^\n]*">
  <function mainExpr="^\s*DEF\s+\K\w+(?>\s*)"/>
</parser></functionList></NotepadPlus>`;
    await page.evaluate(async (text) => {
      const app = (globalThis as any).__vl;
      await app.backend.saveFile('/home/user/krl.xml', text, { encoding: 'utf-8', bom: false, eol: 'lf' });
      void app.commands.execute('functionList.importParser', { paths: ['/home/user/krl.xml'] });
    }, xml);
    await page.waitForSelector('.vl-fl-import .vl-fl-import-parser[data-parser="krl"]', { timeout: DEADLINE });
    expect(await page.textContent('.vl-fl-import-issue')).toContain(
      'Atomic groups (?>…) are treated as plain groups (approximated)',
    );
    expect(await page.inputValue('.vl-fl-import-parser input[type="text"]')).toBe('src');
    await page.click('.vl-fl-import button:has-text("Import")');
    await page.waitForSelector('.vl-toast:has-text("Imported 1 function list parser")', { timeout: DEADLINE });
    const stored = await page.evaluate(async () => {
      const app = (globalThis as any).__vl;
      return JSON.parse(await app.backend.configRead('functionList/associations.json'));
    });
    expect(stored.parsers.krl.extensions).toEqual(['src']);

    await page.evaluate(async () => {
      const app = (globalThis as any).__vl;
      await app.backend.saveFile('/home/user/robot.src', 'DEF main()\n; DEF hidden()\nDEF move()\n', {
        encoding: 'utf-8',
        bom: false,
        eol: 'lf',
      });
      await app.docs.open('/home/user/robot.src');
      await app.commands.execute('functionList.toggle');
    });
    await page.waitForFunction(() => document.querySelectorAll('.vl-fl-row').length === 2, null, { timeout: DEADLINE });
    expect(await page.$$eval('.vl-fl-row', (rows) => rows.map((r) => r.getAttribute('data-name')))).toEqual([
      'main',
      'move',
    ]);
    expect(await page.textContent('.vl-fl-note')).toBe('Parser: KUKA KRL');
    expect(await page.getAttribute('.vl-fl', 'data-engine')).toBe('user');

    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('functionList.manageParsers'));
    await page.waitForSelector('.vl-fl-manage-item[data-parser="krl"]', { timeout: DEADLINE });
    await page.click('.vl-fl-manage-item button:has-text("Remove")');
    await page.waitForSelector('.vl-fl-manage-empty', { timeout: DEADLINE });
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
