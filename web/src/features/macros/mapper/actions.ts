// The Shortcut Mapper's changes: a command row through the user bindings saved in
// "keybindings.json", a listed entry through the feature that keeps it.
import { createElement } from 'react';
import type { App } from '../../../services/app';
import { Emitter, type Disposable, type Event } from '../../../base/events';
import type { UserKeybinding } from '../../../services/keybindings/keybindings';
import type { KeyOs } from '../../../services/keybindings/keys';
import { assignKey, clearKeys, resetKeys, type BindingRow } from '../../../services/keybindings/user-bindings';
import { confirmShortcutConflict, conflictNames } from '../../../services/keybindings/shortcut-conflicts';
import { mapperRows, type MapperRow, type MapperTabId } from './model';
import { ShortcutKeyDialog } from './ShortcutKeyDialog';
import {
  onDidChangeShortcutMapperTabs,
  shortcutMapperTab,
  type ShortcutMapperTab,
} from '../../../services/keybindings/mapper-tabs';

export interface MapperActions {
  os: KeyOs;
  locale: string;
  rows(tab: MapperTabId): MapperRow[];
  /** Fires when anything the rows show may have changed. */
  onDidChange: Event<void>;
  /** Listens while the dialog is open. */
  watch(): Disposable;
  modify(row: MapperRow): Promise<void>;
  clear(row: MapperRow): Promise<void>;
  reset(row: MapperRow): Promise<void>;
  rename(row: MapperRow): Promise<void>;
  remove(row: MapperRow): Promise<void>;
}

const bindingRowOf = (row: MapperRow): BindingRow =>
  row.target.kind === 'command' ? row.target.row : { command: row.target.tab.command, args: { name: row.target.name } };

const entryOf = (row: MapperRow): { tab: ShortcutMapperTab; name: string } | null =>
  row.target.kind === 'entry' ? row.target : null;

export function mapperActions(app: App): MapperActions {
  const os = app.os as KeyOs;
  const changed = new Emitter<void>();
  const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

  const saveUser = async (edit: (user: UserKeybinding[]) => UserKeybinding[]) => {
    const next = edit(app.keybindings.getUserBindings());
    try {
      await app.saveKeybindings(next);
    } catch (error) {
      app.notifications.error(app.t('macros:mapper.saveFailed', { message: message(error) }));
    }
  };
  const viaSource = async (run: () => void | Promise<void>) => {
    try {
      await run();
    } catch (error) {
      app.notifications.error(app.t('macros:mapper.saveFailed', { message: message(error) }));
    }
  };

  return {
    os,
    get locale() {
      return app.i18n.locale;
    },
    onDidChange: changed.event,
    rows: (tab) =>
      mapperRows(tab, {
        commands: app.commands.all(),
        bindings: app.keybindings.all(),
        declared: app.keybindings.declaredDefaults(),
        user: app.keybindings.getUserBindings(),
        os,
        locale: app.i18n.locale,
        label: (text, language) => (language ? app.i18n.label(text, { lng: language }) : app.i18n.label(text)),
        withArgs: (name, args, language) =>
          app.t('macros:mapper.withArgs', { name, args, ...(language ? { lng: language } : {}) }),
        conflictNames: (key, row) => conflictNames(app, key, row),
        tabs: {
          macros: shortcutMapperTab('macros'),
          run: shortcutMapperTab('run'),
          plugins: shortcutMapperTab('plugins'),
        },
      }),
    watch() {
      const fire = () => changed.fire();
      const subscriptions: Disposable[] = [app.keybindings.onDidChange(fire), app.commands.onDidChange(fire)];
      let sources: Disposable[] = [];
      const watchSources = () => {
        sources.forEach((s) => s.dispose());
        sources = (['macros', 'run', 'plugins'] as const).flatMap(
          (id) => shortcutMapperTab(id)?.onDidChange(fire) ?? [],
        );
      };
      watchSources();
      subscriptions.push(
        onDidChangeShortcutMapperTabs(() => {
          watchSources();
          fire();
        }),
      );
      return {
        dispose: () => [...subscriptions, ...sources].forEach((s) => s.dispose()),
      };
    },
    async modify(row) {
      const binding = bindingRowOf(row);
      const conflicts = (key: string) => conflictNames(app, key, binding);
      const key = await app.dialogs.show<string | null>(
        (close) => createElement(ShortcutKeyDialog, { os, name: row.name, current: row.keys, conflicts, close }),
        null,
      );
      if (key === null || !(await confirmShortcutConflict(app, key, conflicts(key), row.name))) return;
      const entry = entryOf(row);
      if (entry) await viaSource(() => entry.tab.setShortcut(entry.name, key));
      else await saveUser((user) => assignKey(user, binding, key, app.keybindings.declaredDefaults(), os));
    },
    async clear(row) {
      const entry = entryOf(row);
      if (entry) await viaSource(() => entry.tab.setShortcut(entry.name, undefined));
      else await saveUser((user) => clearKeys(user, bindingRowOf(row), app.keybindings.declaredDefaults(), os));
    },
    async reset(row) {
      if (row.target.kind !== 'command') return;
      await saveUser((user) => resetKeys(user, bindingRowOf(row), app.keybindings.declaredDefaults(), os));
    },
    async rename(row) {
      const entry = entryOf(row);
      const rename = entry?.tab.rename?.bind(entry.tab);
      if (!entry || !rename) return;
      const value = await app.dialogs.prompt({
        title: app.t('macros:mapper.renameTitle', { name: entry.name }),
        label: app.t('macros:mapper.newName'),
        value: entry.name,
        validate: (text) => entry.tab.nameProblem(text.trim(), entry.name) ?? null,
        okLabel: app.t('macros:mapper.renameOk'),
      });
      if (value === null || value.trim() === entry.name) return;
      await viaSource(() => rename(entry.name, value.trim()));
    },
    async remove(row) {
      const entry = entryOf(row);
      if (!entry) return;
      const macro = entry.tab.id === 'macros';
      const answer = await app.dialogs.message({
        kind: 'warning',
        title: app.t(macro ? 'macros:mapper.deleteMacroTitle' : 'macros:mapper.deleteCommandTitle'),
        message: app.t(macro ? 'macros:mapper.deleteMacroConfirm' : 'macros:mapper.deleteCommandConfirm', {
          name: entry.name,
        }),
        buttons: [
          { id: 'delete', label: app.t('macros:mapper.delete'), primary: true, danger: true },
          { id: 'cancel', label: app.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer === 'delete') await viaSource(() => entry.tab.remove(entry.name));
    },
  };
}
