import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const b64url = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');
const TOKEN = `${b64url({ alg: 'HS256', typ: 'JWT' })}.${b64url({ sub: 'user-82', exp: 4102444800 })}.c2ln`;

async function openDocument(text: string) {
  const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
  await page.waitForSelector('.vl-tab.active', { timeout: DEADLINE });
  await page.evaluate((t) => {
    const { docs } = (globalThis as any).__vl;
    docs.activate(docs.newDocument('main', t));
  }, text);
  await page.waitForFunction((t) => (globalThis as any).__vl.docs.activeView()?.state.doc.toString() === t, text, {
    timeout: DEADLINE,
  });
  return { page, errors, close: () => context.close() };
}

const docText = (page: Page) => page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString());

describe('the Dev Inspector in the browser preview', () => {
  it('inspects a selected token from the editor context menu', async () => {
    const { page, errors, close } = await openDocument(`first line\nAuthorization: ${TOKEN}\n`);
    const from = 'first line\nAuthorization: '.length;
    await page.evaluate(
      ([anchor, head]) => (globalThis as any).__vl.docs.activeView().dispatch({ selection: { anchor, head } }),
      [from, from + TOKEN.length],
    );
    await page.locator('.cm-line', { hasText: 'Authorization' }).click({ button: 'right', position: { x: 160, y: 5 } });
    await page.click('.vl-context-menu .vl-menu-item:has-text("Inspect Selection in Dev Inspector")', {
      timeout: DEADLINE,
    });
    const payload = page.locator('.vl-devinspector-row[data-label="Payload"] .vl-devinspector-value');
    await payload.waitFor({ timeout: DEADLINE });
    expect(await payload.textContent()).toBe('{\n  "sub": "user-82",\n  "exp": 4102444800\n}');
    expect(await page.textContent('.vl-devinspector-status')).toBe('Active');
    expect(await page.inputValue('.vl-devinspector-input')).toBe(TOKEN);

    // The tabs move with the arrow keys and Home / End.
    await page.focus('.vl-devinspector-tabbtn.active');
    for (const [key, tab] of [
      ['ArrowRight', 'Generate'],
      ['End', 'Regex Lab'],
      ['ArrowRight', 'Inspect'],
      ['ArrowLeft', 'Regex Lab'],
      ['Home', 'Inspect'],
    ]) {
      await page.keyboard.press(key!);
      expect(await page.textContent('.vl-devinspector-tabbtn[aria-selected="true"]')).toBe(tab);
    }
    // The panel keeps its input while closed.
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('tools.devInspector'));
    await page.waitForSelector('.vl-devinspector', { state: 'detached', timeout: DEADLINE });
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('tools.devInspector'));
    await page.waitForSelector('.vl-devinspector-status:has-text("Active")', { timeout: DEADLINE });
    expect(errors, errors.join('\n')).toEqual([]);
    await close();
  });

  it('stops a runaway pattern while the editor keeps taking keys', async () => {
    // A line of a's that (a+)+$ cannot match to its end: the engine backtracks for ages.
    const line = `${'a'.repeat(50_000)}b`;
    const { page, errors, close } = await openDocument(line);
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('tools.devInspector'));
    await page.click('.vl-devinspector-tabbtn:has-text("Regex Lab")', { timeout: DEADLINE });
    await page.locator('.vl-devinspector-pattern').pressSequentially('(a+)+$');

    // The page is free while the pattern runs: typing reaches the editor.
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ selection: { anchor: 0 } });
      view.focus();
    });
    await page.keyboard.type('zz');
    await page.waitForFunction(
      () => (globalThis as any).__vl.docs.activeView().state.doc.toString().startsWith('zz'),
      null,
      { timeout: DEADLINE },
    );
    await page.waitForSelector('.vl-devinspector-error:has-text("The pattern took too long and was stopped.")', {
      timeout: DEADLINE,
    });
    expect(await docText(page)).toBe(`zz${line}`);

    // A pattern that ends in time gives its matches again.
    await page.fill('.vl-devinspector-pattern', 'a+b');
    await page.waitForSelector('.vl-devinspector-summary:has-text("1 match")', { timeout: DEADLINE });
    expect(await page.textContent('.vl-devinspector-match .vl-devinspector-label')).toBe('@2');
    expect(errors, errors.join('\n')).toEqual([]);
    await close();
  });
});
