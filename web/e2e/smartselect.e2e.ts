// Surrounding a selection through the custom wrapper dialog in the preview.
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('Surround Selection dialog in the preview', () => {
  it('previews the wrapper, refuses an empty field, and wraps in a tag or a split pattern', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE);
    await page.evaluate(() => {
      const { docs } = globalThis.__vl!;
      docs.activate(docs.newDocument('main', 'say hello'));
      docs.activeView()!.dispatch({ selection: { anchor: 4, head: 9 } });
    });
    const run = () => page.evaluate(() => globalThis.__vl!.commands.execute('edit.surroundCustom'));
    let done = run();
    const dialog = page.locator('.vl-ss-dialog');
    await dialog.waitFor({ timeout: DEADLINE });
    const field = dialog.getByLabel('Tag or wrapper');
    expect(await field.inputValue()).toBe('div');
    expect(await dialog.locator('.vl-ss-preview output').textContent()).toBe('<div>hello</div>');
    await field.fill('   ');
    expect(await dialog.getByRole('button', { name: 'Surround' }).isDisabled()).toBe(true);
    await field.fill('li');
    expect(await dialog.locator('.vl-ss-preview output').textContent()).toBe('<li>hello</li>');
    await dialog.getByRole('button', { name: 'Surround' }).click();
    await done;
    const text = () => page.evaluate(() => globalThis.__vl!.docs.activeView()!.state.doc.toString());
    expect(await text()).toBe('say <li>hello</li>');

    done = run();
    await dialog.waitFor({ timeout: DEADLINE });
    await dialog.getByRole('button', { name: '/* | */' }).click();
    expect(await dialog.locator('.vl-ss-preview output').textContent()).toBe('/* hello */');
    await field.press('Enter');
    await done;
    expect(await text()).toBe('say <li>/* hello */</li>');

    done = run();
    await dialog.waitFor({ timeout: DEADLINE });
    await page.keyboard.press('Escape');
    await done;
    expect(await text()).toBe('say <li>/* hello */</li>');
    expect(errors).toEqual([]);
    await context.close();
  });
});
