// The feature registration `beautify`: the switchable built-in extension "vl.beautify", whose
// commands and menus exist only while it is active.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { defineExtension } from '../../services/extensions/registry';
import { toDisposable, type Disposable } from '../../base/events';
import { loadOnce } from '../../base/load-once';
import { kindOf, type Kind, type Mode } from './targets';
import english from './locales/en.json';

export const BEAUTIFY_ID = 'vl.beautify';
const BRACES_ICON =
  '<path d="M8 3H7a2 2 0 0 0-2 2v5a2 2 0 0 1-2 2 2 2 0 0 1 2 2v5a2 2 0 0 0 2 2h1"/><path d="M16 21h1a2 2 0 0 0 2-2v-5a2 2 0 0 1 2-2 2 2 0 0 1-2-2V5a2 2 0 0 0-2-2h-1"/>';

const COMMANDS: { name: string; mode: Mode; kind: Kind | null }[] = [
  { name: 'formatDocument', mode: 'format', kind: null },
  { name: 'formatHtml', mode: 'format', kind: 'html' },
  { name: 'formatCss', mode: 'format', kind: 'css' },
  { name: 'formatJs', mode: 'format', kind: 'js' },
  { name: 'minifyHtml', mode: 'minify', kind: 'html' },
  { name: 'minifyCss', mode: 'minify', kind: 'css' },
  { name: 'minifyJs', mode: 'minify', kind: 'js' },
];

function activate(app: App): Disposable {
  const runner = loadOnce(async () => new (await import('./run')).BeautifyRunner(app));
  const commands: Command[] = COMMANDS.map(({ name, mode, kind }) => ({
    id: `beautify.${name}`,
    title: `beautify:cmd.${name}`,
    category: 'beautify:category',
    when: 'editorWritable',
    ...(name === 'formatDocument' ? { keys: [{ key: 'Alt-Shift-f', when: 'editorFocus' }] } : {}),
    // The document as it is now, not once the code has loaded: a change meanwhile is not overwritten.
    run: () => {
      const doc = app.docs.active();
      const state = doc?.state;
      return runner.use((r) => r.run(mode, kind, doc, state))();
    },
  }));
  const { menus } = app;
  const disposables: Disposable[] = [
    app.commands.registerAll(commands),
    menus.addSubmenu('plugins/beautify', 'beautify:menu.beautify', { group: '4_builtin', order: 20 }),
    menus.add(
      'plugins/beautify',
      { command: 'beautify.formatDocument', group: '1_document' },
      ...['formatHtml', 'formatCss', 'formatJs'].map((name, i) => ({
        command: `beautify.${name}`,
        group: '2_format',
        order: i + 1,
      })),
      ...['minifyHtml', 'minifyCss', 'minifyJs'].map((name, i) => ({
        command: `beautify.${name}`,
        group: '3_minify',
        order: i + 1,
      })),
    ),
    menus.addProvider('editor/context', () => {
      const doc = app.docs.active();
      if (!doc || doc.isReadOnly() || !kindOf(doc.meta.languageId)) return [];
      return [{ command: 'beautify.formatDocument', group: '6_format', order: 1 }];
    }),
  ];
  return toDisposable(() => disposables.forEach((d) => d.dispose()));
}

export function registerBeautify(app: App): void {
  app.i18n.addBundle('beautify', { en: english });
  defineExtension(app, {
    id: BEAUTIFY_ID,
    name: 'beautify:ext.name',
    description: 'beautify:ext.description',
    icon: BRACES_ICON,
    activate,
  });
}
