// The feature registration `edittools`: the Clipboard History, the Character Panel and the digest
// tools. Its texts keep the namespace "panels"; the project panels register in the same boot slot,
// right after it.
import './panels.css';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { registerClipboardHistory } from './clipboard';
import { registerDigestCommands } from './digest-commands';
import type { Cell } from './CharacterPanel';
import type { InsertForm } from './characters';
import { insertText } from '../../services/editor/tool-text';
import { lazyView } from '../../services/ui/react/lazy-view';
import english from './locales/en.json';

export const CHARACTER_PANEL = 'characterPanel';
const FORMS: readonly InsertForm[] = ['char', 'name', 'decimal', 'hex'];

function registerCharacterPanel(app: App): void {
  let cell: Cell = { code: 65, column: 2 };
  // The character tables and the panel load when the panel first shows or a character is inserted.
  const characters = () => Promise.all([import('./characters'), import('./CharacterPanel')]);
  type Characters = Awaited<ReturnType<typeof characters>>;
  const insert = (loaded: Characters, code: number, form: InsertForm): boolean => {
    const [{ characterTable, insertText: characterText }, { activeEncoding }] = loaded;
    const entry = characterTable(activeEncoding(app)).rows[code];
    const text = entry ? characterText(entry, form) : '';
    return text !== '' && insertText(app, text);
  };
  app.commands.registerAll([
    {
      id: `${CHARACTER_PANEL}.toggle`,
      title: 'panels:chars.toggle',
      category: 'lineops:category',
      recordable: false,
      run: () => app.panels.toggle(CHARACTER_PANEL),
      checked: () => app.panels.isOpen(CHARACTER_PANEL),
    },
    {
      id: `${CHARACTER_PANEL}.insert`,
      title: 'panels:chars.insert',
      category: 'lineops:category',
      when: 'editorWritable',
      run: async (args) => {
        const given = (args && typeof args === 'object' ? args : {}) as { code?: unknown; form?: unknown };
        const code = given.code === undefined ? cell.code : Number(given.code);
        const form = given.form === undefined ? null : (given.form as InsertForm);
        if (!Number.isInteger(code) || code < 0 || code > 255)
          throw new Error(`no character code: ${String(given.code)}`);
        if (form !== null && !FORMS.includes(form)) throw new Error(`unknown insert form: ${String(given.form)}`);
        const loaded = await characters();
        return insert(loaded, code, form ?? loaded[1].COLUMNS[cell.column]!.form);
      },
    },
  ]);
  app.menus.add('edit', { command: `${CHARACTER_PANEL}.toggle`, group: '7_column', order: 20 });
  app.panels.register({
    id: CHARACTER_PANEL,
    title: 'panels:chars.title',
    region: 'right',
    toggleCommand: `${CHARACTER_PANEL}.toggle`,
    render: lazyView(async () => {
      const loaded = await characters();
      const { CharacterPanel } = loaded[1];
      return () =>
        createElement(CharacterPanel, {
          app,
          cell: { get: () => cell, set: (next: Cell) => void (cell = next) },
          insert: (code: number, form: InsertForm) => insert(loaded, code, form),
        });
    }),
  });
}

export function registerEditTools(app: App): void {
  app.i18n.addBundle('panels', { en: english });
  registerClipboardHistory(app);
  registerCharacterPanel(app);
  registerDigestCommands(app);
}
