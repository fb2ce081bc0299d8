import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { describe, expect, it, vi } from 'vitest';
import { extensionRegistry } from '../../src/services/extensions/registry';
import { makeMemoryApp } from '../support/frame-app';
import { registerBeautify } from '../../src/features/beautify/register';
import { registerLanguageChoice } from '../../src/features/languagechoice/register';
import { builtinLanguages } from '../../src/services/languages/builtin';

async function setup(text: string, languageId: string) {
  const app = await makeMemoryApp();
  for (const d of builtinLanguages()) app.languages.register(d);
  registerLanguageChoice(app);
  registerBeautify(app);
  await extensionRegistry(app).sync();
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  const doc = app.docs.newDocument('main', text);
  app.docs.setLanguage(doc, languageId);
  const notices = () => app.notifications.items.get().map((n) => n.message);
  return { app, doc, notices };
}

describe('Beautify commands', () => {
  it('formats SQL as one undo step and then finds nothing to change', async () => {
    const { app, doc, notices } = await setup('select a, b from t where x = 1 and y = 2\n', 'sql');
    expect(await app.commands.execute('beautify.formatDocument')).toBe(true);
    expect(doc.text).toBe('SELECT a,\n\tb\nFROM t\nWHERE x = 1\n\tAND y = 2\n');
    expect(await app.commands.execute('beautify.formatDocument')).toBe(false);
    expect(notices()).toContain('Nothing to change: the text is already formatted.');
    undo({ state: doc.state, dispatch: (tr) => doc.dispatch(tr) });
    expect(doc.text).toBe('select a, b from t where x = 1 and y = 2\n');
  });

  it('tells that plain text has no formatter and changes nothing', async () => {
    const { app, doc, notices } = await setup('just text', 'text');
    expect(await app.commands.execute('beautify.formatDocument')).toBe(false);
    expect(doc.text).toBe('just text');
    expect(notices()[0]).toMatch(
      /^Format Document does not know .+: use one of the Format commands of Plugins → Beautify\.$/,
    );
  });

  it('keeps the base indentation of a selection inside an HTML document', async () => {
    const html = '<body>\n    <ul><li>a</li><li>b</li></ul>\n</body>\n';
    const { app, doc } = await setup(html, 'html');
    const from = html.indexOf('<ul>');
    doc.dispatch({ selection: EditorSelection.range(from, html.indexOf('\n</body>')) });
    const ok = await app.commands.execute('beautify.formatHtml');
    expect(app.notifications.items.get().map((n) => `${n.message} ${n.detail}`)).toEqual([]);
    expect(ok).toBe(true);
    expect(doc.text).toBe('<body>\n    <ul>\n    \t<li>a</li>\n    \t<li>b</li>\n    </ul>\n</body>\n');
  });

  it('minifies every selected range and undoes them together', async () => {
    const css = 'a {\n  color : red ;\n}\nb {\n  margin : 0 ;\n}\n';
    const { app, doc } = await setup(css, 'css');
    const second = css.indexOf('b {');
    doc.dispatch({
      selection: EditorSelection.create([
        EditorSelection.range(0, second - 1),
        EditorSelection.range(second, css.length),
      ]),
    });
    expect(await app.commands.execute('beautify.minifyCss')).toBe(true);
    expect(doc.text).toBe('a{color :red}\nb{margin :0}\n');
    undo({ state: doc.state, dispatch: (tr) => doc.dispatch(tr) });
    expect(doc.text).toBe(css);
  });

  it('applies nothing when the document changed meanwhile, and runs one at a time', async () => {
    const { app, doc, notices } = await setup('function f(){return 1}', 'javascript');
    const first = app.commands.execute('beautify.formatDocument');
    const second = app.commands.execute('beautify.formatDocument');
    doc.dispatch({ changes: { from: 0, insert: '// new\n' } });
    expect(await second).toBe(false);
    expect(await first).toBe(false);
    expect(doc.text).toBe('// new\nfunction f(){return 1}');
    expect(notices()).toContain('The document changed while it was being formatted: nothing was changed.');
  });

  it('refuses more than 8 MiB of text', async () => {
    const { app, notices } = await setup('x'.repeat(8_388_609), 'css');
    expect(await app.commands.execute('beautify.minifyCss')).toBe(false);
    expect(notices()).toContain('The text is too large to format here (more than 8 MB).');
  });

  it('removes its commands while turned off', async () => {
    const { app } = await setup('', 'text');
    const registry = extensionRegistry(app);
    registry.setEnabled('vl.beautify', false);
    await registry.sync();
    expect(app.commands.has('beautify.formatDocument')).toBe(false);
    registry.setEnabled('vl.beautify', true);
    await registry.sync();
    expect(app.commands.has('beautify.minifyJs')).toBe(true);
  });
});

describe('js-beautify loading', () => {
  it('loads once and tries again after a failed load', async () => {
    // A fresh copy of the module, so nothing is loaded yet.
    vi.resetModules();
    const { loadBeautifier } = await import('../../src/features/beautify/formatters');
    let calls = 0;
    const failing = () => {
      calls++;
      return Promise.reject(new Error('chunk missing'));
    };
    await expect(loadBeautifier(failing)).rejects.toThrow('chunk missing');
    const real = (await import('js-beautify')).default;
    const loaded = await loadBeautifier(async () => {
      calls++;
      return real;
    });
    expect(loaded).toBe(real);
    expect(await loadBeautifier(failing)).toBe(real);
    expect(calls).toBe(2);
  });
});
