// User-defined languages in the preview: a registered definition highlights a matching document.
import { describe, expect, it } from 'vitest';
import { newDefinition } from '../src/features/udl/model';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('user-defined languages in the preview', () => {
  it('styles the keywords of a document whose extension the definition names', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const definition = newDefinition('Mini');
    definition.ext = 'mini';
    definition.keywords[0] = 'loop';
    definition.comments.lineOpen = ['#'];
    Object.assign(definition.styles['KEYWORDS1'], { fgColor: '0000FF', colorStyle: 1, fontStyle: 1 });
    Object.assign(definition.styles['LINE COMMENTS'], { fgColor: '008000', colorStyle: 1, fontStyle: 2 });
    const languageId = await page.evaluate(
      async (definition) => {
        const app = globalThis.__vl!;
        const udl = app.service<{ register(d: unknown): unknown }>({ id: 'udl.languages' })!;
        udl.register(definition);
        await app.backend.saveFile('/home/user/demo.mini', 'loop x # note\n', {
          encoding: 'utf-8',
          bom: false,
          eol: 'lf',
        });
        const doc = await app.docs.open('/home/user/demo.mini');
        return doc?.meta.languageId;
      },
      JSON.parse(JSON.stringify(definition)) as unknown,
    );
    expect(languageId).toBe('udl:Mini');
    const keyword = page.locator('.cm-editor.vl-udl-s1 .cm-content .vl-udl-keywords1', { hasText: 'loop' });
    await keyword.first().waitFor({ timeout: DEADLINE });
    const look = await keyword.first().evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.color, s.fontWeight];
    });
    expect(look).toEqual(['rgb(0, 0, 255)', '700']);
    const comment = page.locator('.vl-udl-line-comments', { hasText: 'note' }).first();
    expect(await comment.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).fontStyle])).toEqual([
      'rgb(0, 128, 0)',
      'italic',
    ]);
    expect(await page.locator('style#vl-udl-styles').count()).toBe(1);
    // The editor's comment command uses the definition's own.
    const commented = await page.evaluate(async () => {
      const app = globalThis.__vl!;
      const doc = app.docs.active()!;
      doc.dispatch({ selection: { anchor: 0 } });
      await app.commands.execute('editor.toggleComment', undefined, 'menu');
      return doc.state.doc.toString();
    });
    expect(commented).toBe('# loop x # note\n');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('creates, styles and renames a language in its panel, and imports a second one beside it', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const panel = page.locator('.vl-udl-editor');
    await page.evaluate(() => void globalThis.__vl!.commands.execute('udl.create', undefined, 'menu'));
    await page.locator('.vl-prompt-input').fill('Foo');
    await page.locator('.vl-prompt-input').press('Enter');
    await panel.waitFor({ timeout: DEADLINE });
    await panel.locator('[data-field="ext"]').fill('foo');
    await panel.getByRole('tab', { name: 'Keywords Lists' }).click();
    await panel.locator('[data-field="keywords.1"]').fill('bar');
    await panel.locator('fieldset', { hasText: '1st group' }).getByRole('button', { name: 'Styler' }).click();
    const styler = page.locator('.vl-udl-styler-dialog');
    await styler.getByRole('checkbox', { name: 'Bold' }).check();
    await styler.getByRole('button', { name: 'OK' }).click();
    await styler.waitFor({ state: 'detached', timeout: DEADLINE });

    // The extension takes effect once the language was registered again.
    const languageId = await page.evaluate(async () => {
      const app = globalThis.__vl!;
      const deadline = Date.now() + 10000;
      while (!app.languages.get('udl:Foo')?.extensions?.includes('foo') && Date.now() < deadline)
        await new Promise((ok) => setTimeout(ok, 20));
      await app.backend.saveFile('/home/user/demo.foo', 'bar baz\n', { encoding: 'utf-8', bom: false, eol: 'lf' });
      return (await app.docs.open('/home/user/demo.foo'))?.meta.languageId;
    });
    expect(languageId).toBe('udl:Foo');
    const keyword = page.locator('.cm-editor.vl-udl-s1 .cm-content .vl-udl-keywords1', { hasText: 'bar' }).first();
    await keyword.waitFor({ timeout: DEADLINE });
    expect(await keyword.evaluate((el) => getComputedStyle(el).fontWeight)).toBe('700');

    await panel.getByRole('button', { name: 'Rename', exact: true }).click();
    await page.locator('.vl-prompt-input').fill('Qux');
    await page.locator('.vl-prompt-input').press('Enter');
    await page.waitForFunction(() => globalThis.__vl!.docs.active()?.meta.languageId === 'udl:Qux', undefined, {
      timeout: DEADLINE,
    });
    await page.locator('.cm-editor .vl-udl-keywords1', { hasText: 'bar' }).first().waitFor({ timeout: DEADLINE });
    expect(await panel.locator('select').inputValue()).toBe('Qux');

    const importing = page.evaluate(async () => {
      const app = globalThis.__vl!;
      const text = '<NotepadPlus>\n<UserLang name="qux" ext="q2" udlVersion="2.1"></UserLang>\n</NotepadPlus>\n';
      await app.backend.saveFile('/home/user/other.xml', text, { encoding: 'utf-8', bom: false, eol: 'lf' });
      return app.commands.execute('udl.import', { paths: ['/home/user/other.xml'] }, 'api');
    });
    const question = page.locator('.vl-dialog', { hasText: 'Language Already Exists' });
    await question.waitFor({ timeout: DEADLINE });
    await question.getByRole('button', { name: 'Keep Both' }).click();
    expect(await importing).toEqual(['qux (2)']);
    expect(await panel.locator('select').inputValue()).toBe('qux (2)');
    const after = await page.evaluate(() => ({
      names: globalThis
        .__vl!.languages.all()
        .filter((l) => l.id.startsWith('udl:'))
        .map((l) => l.id),
      notes: globalThis.__vl!.notifications.items.get().map((n) => n.message),
    }));
    expect(after.names.sort()).toEqual(['udl:Qux', 'udl:qux (2)']);
    expect(after.notes).toContain('Imported: qux (2)');

    await panel.locator('select').focus();
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached', timeout: DEADLINE });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the fields of the definition selected while one of them has the focus', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    const panel = page.locator('.vl-udl-editor');
    await page.evaluate(() => void globalThis.__vl!.commands.execute('udl.create', undefined, 'menu'));
    await page.locator('.vl-prompt-input').fill('Foo');
    await page.locator('.vl-prompt-input').press('Enter');
    await panel.waitFor({ timeout: DEADLINE });
    const ext = panel.locator('[data-field="ext"]');
    await ext.fill('foo');
    await ext.focus();

    // An import selects its language while the field keeps the focus.
    const imported = await page.evaluate(async () => {
      const app = globalThis.__vl!;
      const text = '<NotepadPlus>\n<UserLang name="Other" ext="q2" udlVersion="2.1"></UserLang>\n</NotepadPlus>\n';
      await app.backend.saveFile('/home/user/other.xml', text, { encoding: 'utf-8', bom: false, eol: 'lf' });
      return app.commands.execute('udl.import', { paths: ['/home/user/other.xml'] }, 'api');
    });
    expect(imported).toEqual(['Other']);
    expect(await panel.locator('select').inputValue()).toBe('Other');
    expect(await ext.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await ext.inputValue()).toBe('q2');

    // Typing edits the definition shown, and the other keeps its own text.
    await page.keyboard.press('End');
    await page.keyboard.type('x');
    await page.waitForFunction(
      () => globalThis.__vl!.languages.get('udl:Other')?.extensions?.includes('q2x'),
      undefined,
      {
        timeout: DEADLINE,
      },
    );
    expect(await page.evaluate(() => globalThis.__vl!.languages.get('udl:Foo')?.extensions)).toEqual(['foo']);
    expect(errors).toEqual([]);
    await context.close();
  });
});
