// The feature registration "panels": the Clipboard History, the Character Panel and the digest
// tools. The project panels register in the same boot slot, right after it.
import './panels.css';
import { createElement } from 'react';
import type { App } from '../../services/app';
import { registerClipboardHistory } from './clipboard';
import { registerDigestCommands } from './digest-commands';
import { CharacterPanel, COLUMNS, activeEncoding, type Cell } from './CharacterPanel';
import { characterTable, insertText as characterText, type InsertForm } from './characters';
import { insertText } from '../../services/editor/tool-text';
import english from './locales/en.json';

export const CHARACTER_PANEL = 'characterPanel';
const FORMS: readonly InsertForm[] = ['char', 'name', 'decimal', 'hex'];

function registerCharacterPanel(app: App): void {
  let cell: Cell = { code: 65, column: 2 };
  const insert = (code: number, form: InsertForm): boolean => {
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
      run: (args) => {
        const given = (args && typeof args === 'object' ? args : {}) as { code?: unknown; form?: unknown };
        const code = given.code === undefined ? cell.code : Number(given.code);
        const form = given.form === undefined ? COLUMNS[cell.column]!.form : (given.form as InsertForm);
        if (!Number.isInteger(code) || code < 0 || code > 255)
          throw new Error(`no character code: ${String(given.code)}`);
        if (!FORMS.includes(form)) throw new Error(`unknown insert form: ${String(given.form)}`);
        return insert(code, form);
      },
    },
  ]);
  app.menus.add('edit', { command: `${CHARACTER_PANEL}.toggle`, group: '7_column', order: 20 });
  app.panels.register({
    id: CHARACTER_PANEL,
    title: 'panels:chars.title',
    region: 'right',
    toggleCommand: `${CHARACTER_PANEL}.toggle`,
    render: () =>
      createElement(CharacterPanel, {
        app,
        cell: { get: () => cell, set: (next: Cell) => void (cell = next) },
        insert,
      }),
  });
}

export function registerPanels(app: App): void {
  app.i18n.addBundle('panels', { en: english });
  registerClipboardHistory(app);
  registerCharacterPanel(app);
  registerDigestCommands(app);
}
