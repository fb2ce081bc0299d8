// User-defined languages in the preview: a registered definition highlights a matching document.
import { describe, expect, it } from 'vitest';
import { newDefinition } from '../src/features/udl/model';
import { openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const DEADLINE = 15000;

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
});
