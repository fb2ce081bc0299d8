// Notepad++ shortcuts and editing keys into the user's key bindings.
import type { App } from '../../services/app';
import { canonicalKey, keyLabelFor, type KeyOs } from '../../services/keybindings/keys';
import type { Keybinding, UserKeybinding } from '../../services/keybindings/keybindings';
import { belongsToRow, clearKeys, resetKeys, type BindingRow } from '../../services/keybindings/user-bindings';
import { conflictTexts, t } from './common';
import { convertKey, nppKeyLabel } from './keys';
import { COMMAND_TABLE, SCINTILLA_TABLE, SCINTILLA_VARIANTS, type CommandTarget } from './tables';
import type { NppImportOptions, NppKey, NppShortcutsInput, ReportLists } from './types';

interface Binding {
  target: CommandTarget;
  keys: string[];
  /** The Notepad++ keys it came from, as Notepad++ shows them. */
  sources: string[];
  notes: string[];
}

const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);
const rowKey = (target: CommandTarget) => `${target.command}\u0000${JSON.stringify(target.args)}`;
const rowOf = (target: CommandTarget): BindingRow =>
  target.args ? { command: target.command, args: target.args } : { command: target.command };

function merge(into: Map<string, Binding>, binding: Binding, replacing: boolean): void {
  const id = rowKey(binding.target);
  const earlier = into.get(id);
  if (!earlier || replacing) {
    into.delete(id);
    into.set(id, binding);
    return;
  }
  for (const key of binding.keys) if (!earlier.keys.includes(key)) earlier.keys.push(key);
  earlier.sources.push(...binding.sources.filter((s) => !earlier.sources.includes(s)));
  earlier.notes.push(...binding.notes.filter((n) => !earlier.notes.includes(n)));
}

function keyProblemText(app: App, key: NppKey, options: NppImportOptions): string | null {
  const converted = convertKey(key, options);
  return converted.kind === 'problem' ? t(app, `key.${converted.problem}`, { key: converted.label }) : null;
}

function titleOf(app: App, target: CommandTarget): string {
  const command = app.commands.get(target.command);
  const title = command ? app.t(command.title) : target.command;
  if (!target.args) return title;
  const args = Object.entries(target.args)
    .map(([name, value]) => `${name}: ${String(value)}`)
    .join(', ');
  return `${title} (${args})`;
}

/** Converts the shortcuts and editing keys and applies them to the user's key bindings, saved once. */
export async function importShortcuts(
  app: App,
  input: NppShortcutsInput,
  options: NppImportOptions,
  lists: ReportLists,
): Promise<void> {
  const replacing = new Map<string, Binding>();
  const adding = new Map<string, Binding>();

  for (const shortcut of input.internal) {
    const label = shortcut.key ? nppKeyLabel(shortcut) : t(app, 'shortcuts.noShortcut');
    const target = COMMAND_TABLE.get(shortcut.id);
    if (!target) {
      lists.unsupported.push({
        text: t(app, 'shortcuts.internal', { id: shortcut.id, key: label }),
        detail: t(app, 'shortcuts.noCounterpart'),
      });
      continue;
    }
    const converted = convertKey(shortcut, options);
    if (converted.kind === 'problem') {
      lists.skipped.push({
        text: titleOf(app, target),
        detail: t(app, `key.${converted.problem}`, { key: converted.label }),
      });
      continue;
    }
    const keys = converted.kind === 'key' ? [converted.binding] : [];
    merge(replacing, { target, keys, sources: shortcut.key ? [label] : [], notes: [] }, true);
  }

  for (const entry of input.scintilla) {
    const withCode = entry.keys.filter((k) => k.key);
    const label = withCode.length ? withCode.map(nppKeyLabel).join(', ') : t(app, 'shortcuts.noShortcut');
    const byMenu = entry.menuCmdId > 0;
    const command = byMenu ? undefined : SCINTILLA_TABLE.get(entry.sciId);
    const target = byMenu ? COMMAND_TABLE.get(entry.menuCmdId) : command ? { command } : undefined;
    if (!target) {
      lists.unsupported.push({
        text: byMenu
          ? t(app, 'shortcuts.internal', { id: entry.menuCmdId, key: label })
          : t(app, 'shortcuts.scintilla', { id: entry.sciId, key: label }),
        detail: t(app, 'shortcuts.noCounterpart'),
      });
      continue;
    }
    const variant = !byMenu && SCINTILLA_VARIANTS.has(entry.sciId);
    const keys: string[] = [];
    const problems: string[] = [];
    for (const key of withCode) {
      const converted = convertKey(key, options);
      if (converted.kind === 'key') {
        if (!keys.includes(converted.binding)) keys.push(converted.binding);
      } else {
        const problem = keyProblemText(app, key, options);
        if (problem) problems.push(problem);
      }
    }
    if (withCode.length && !keys.length) {
      lists.skipped.push({ text: titleOf(app, target), detail: problems.join(' ') });
      continue;
    }
    if (!withCode.length && variant) continue;
    const notes = [...problems, ...(variant ? [t(app, 'shortcuts.variant')] : [])];
    merge(variant ? adding : replacing, { target, keys, sources: withCode.map(nppKeyLabel), notes }, !variant);
  }

  const os = app.keybindings.os as KeyOs;
  const before = app.keybindings.getUserBindings();
  const declared = app.keybindings.declaredDefaults();
  let user: UserKeybinding[] = before;
  const defaultsOf = (target: CommandTarget): Keybinding[] =>
    declared.filter((b) => b.command === target.command && sameJson(b.args, target.args));
  const whenOf = (target: CommandTarget): string | undefined =>
    defaultsOf(target)[0]?.when ?? (target.command.startsWith('editor.') ? 'editorFocus' : undefined);
  const entryFor = (target: CommandTarget, key: string): UserKeybinding => {
    const entry: UserKeybinding = { key, command: target.command };
    if (target.args) entry.args = target.args;
    const when = whenOf(target);
    if (when !== undefined) entry.when = when;
    return entry;
  };

  const report = (binding: Binding) => {
    const keys = binding.keys.length
      ? binding.keys.map((k) => keyLabelFor(k, os)).join(', ')
      : t(app, 'shortcuts.noShortcut');
    const details = [
      ...(binding.sources.length ? [t(app, 'shortcuts.source', { key: binding.sources.join(', ') })] : []),
      ...conflictTexts(app, binding.keys, rowOf(binding.target)),
      ...binding.notes,
    ];
    lists.imported.push({
      text: t(app, 'shortcuts.line', { title: titleOf(app, binding.target), keys }),
      detail: details.join(' '),
    });
  };
  const available = (binding: Binding) => {
    if (app.commands.has(binding.target.command)) return true;
    lists.unsupported.push({ text: titleOf(app, binding.target), detail: t(app, 'shortcuts.notAvailable') });
    return false;
  };

  for (const binding of replacing.values()) {
    if (!available(binding)) continue;
    report(binding);
    const row = rowOf(binding.target);
    const defaults = defaultsOf(binding.target).map((b) => b.key);
    const wanted = binding.keys.map((k) => canonicalKey(k, os)).filter((k): k is string => k !== null);
    const equal = wanted.length === defaults.length && wanted.every((k) => defaults.includes(k)) && wanted.length > 0;
    if (equal) user = resetKeys(user, row, declared, os);
    else user = [...clearKeys(user, row, declared, os), ...binding.keys.map((key) => entryFor(binding.target, key))];
  }
  for (const binding of adding.values()) {
    if (!available(binding)) continue;
    report(binding);
    const defaults = defaultsOf(binding.target).map((b) => b.key);
    for (const key of binding.keys) {
      const canonical = canonicalKey(key, os);
      if (canonical !== null && defaults.includes(canonical)) {
        user = user.filter(
          (b) =>
            !(
              b.command === `-${binding.target.command}` &&
              typeof b.key === 'string' &&
              canonicalKey(b.key, os) === canonical &&
              belongsToRow(b, rowOf(binding.target), declared, os)
            ),
        );
        continue;
      }
      const exists = user.some(
        (b) =>
          b.command === binding.target.command &&
          sameJson(b.args, binding.target.args) &&
          typeof b.key === 'string' &&
          canonicalKey(b.key, os) === canonical,
      );
      if (!exists) user = [...user, entryFor(binding.target, key)];
    }
  }

  if (input.pluginCommands > 0) {
    lists.unsupported.push({
      text: t(app, 'shortcuts.plugins', { count: input.pluginCommands }),
      detail: t(app, 'shortcuts.pluginsDetail'),
    });
  }
  if (!sameJson(before, user)) await app.saveKeybindings(user);
}
