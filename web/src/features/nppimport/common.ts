// Helpers the three conversions share: the key system of a run, a converted key's shortcut and
// report texts, and conflict lines.
import type { App } from '../../services/app';
import { keyLabelFor, type KeyOs } from '../../services/keybindings/keys';
import { conflictNames } from '../../services/keybindings/shortcut-conflicts';
import type { BindingRow } from '../../services/keybindings/user-bindings';
import { convertKey, nppKeyLabel } from './keys';
import type { NameChoice } from './record';
import type { NppImportOptions, NppKey } from './types';

export const t = (app: App, key: string, values?: Record<string, unknown>) => app.t(`nppimport:${key}`, values);

/** The conflict lines of the keys: every other binding on each key, by its name or title. */
export function conflictTexts(app: App, keys: readonly string[], row: BindingRow): string[] {
  const os = app.keybindings.os as KeyOs;
  return keys.flatMap((key) => {
    const names = conflictNames(app, key, row);
    return names.length ? [t(app, 'shortcuts.conflict', { key: keyLabelFor(key, os), names: names.join(', ') })] : [];
  });
}

/** The shortcut of a macro or Run command: the binding, or the note why there is none. */
export function itemShortcut(app: App, key: NppKey, options: NppImportOptions): { shortcut?: string; note?: string } {
  const converted = convertKey(key, options);
  if (converted.kind === 'key') return { shortcut: converted.binding };
  if (converted.kind === 'problem') return { note: t(app, `key.${converted.problem}`, { key: converted.label }) };
  return {};
}

/** The texts of a saved item's shortcut: "Shortcut: …." and its conflicts. */
export function shortcutTexts(app: App, shortcut: string | undefined, row: BindingRow): string[] {
  if (!shortcut) return [];
  const os = app.keybindings.os as KeyOs;
  return [t(app, 'shortcut', { key: keyLabelFor(shortcut, os) }), ...conflictTexts(app, [shortcut], row)];
}

export { nppKeyLabel };

export const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** Why an imported macro or Run command was not saved. */
export function skippedNameText(app: App, choice: Exclude<NameChoice, { kind: 'use' }>, name: string): string {
  if (choice.kind === 'full') return t(app, 'noFreeName', { name });
  return t(app, choice.kind, { name: choice.name });
}
