// Turns the resolved menus into the model of the native application menu, and handles the
// ids of chosen native items. Only used when the Backend offers a native menu (macOS).
import { isFailureShown } from '../../services/commands/commands';
import type { MenuInfo, ResolvedMenuEntry } from '../../services/ui/menus';
import { displayLabel } from './mnemonics';

export type NativeEntry =
  | { kind: 'submenu'; label: string; items: NativeEntry[]; role?: 'app' | 'window' | 'help' }
  | { kind: 'command'; id: string; label: string; enabled: boolean; accelerator?: string; checked?: boolean }
  | { kind: 'separator' }
  | { kind: 'predefined'; item: string; label: string };

export interface NativeMenuModel {
  items: NativeEntry[];
}

export const QUIT_ID = 'vl:app.quit';

const PREDEFINED: Record<string, string> = {
  'edit.cut': 'cut',
  'edit.copy': 'copy',
  'edit.paste': 'paste',
  'editor.selectAll': 'selectAll',
};

const NO_ACCELERATOR = new Set(['window.docSwitcherNext', 'window.docSwitcherPrevious']);

export interface NativeModelSource {
  isMac: boolean;
  topMenus: readonly MenuInfo[];
  resolve(menuId: string): ResolvedMenuEntry[];
  label(key: string): string;
  hasCommand(id: string): boolean;
  hasCheckedState(id: string): boolean;
  isEnabled(id: string): boolean;
  accelerator(id: string): string | undefined;
}

/** Accelerators go to the native menu only for F-keys or with a modifier other than Shift. */
export function acceleratorAllowed(accelerator: string): boolean {
  const parts = accelerator.split('+');
  const key = parts[parts.length - 1] ?? '';
  if (/^F\d{1,2}$/.test(key)) return true;
  return parts.slice(0, -1).some((mod) => mod !== 'Shift');
}

export function normaliseSeparators(entries: NativeEntry[]): NativeEntry[] {
  const result: NativeEntry[] = [];
  for (const entry of entries) {
    if (entry.kind === 'separator' && (result.length === 0 || result[result.length - 1]!.kind === 'separator'))
      continue;
    result.push(entry);
  }
  while (result.length > 0 && result[result.length - 1]!.kind === 'separator') result.pop();
  return result;
}

function convert(entries: readonly ResolvedMenuEntry[], source: NativeModelSource): NativeEntry[] {
  const result: NativeEntry[] = [];
  for (const entry of entries) {
    if (entry.type === 'separator') {
      result.push({ kind: 'separator' });
      continue;
    }
    if (entry.type === 'submenu') {
      const items = normaliseSeparators(convert(entry.items, source));
      if (items.some((item) => item.kind !== 'separator')) {
        result.push({ kind: 'submenu', label: displayLabel(entry.label), items });
      }
      continue;
    }
    if (source.isMac && entry.command === 'file.exit') continue;
    const label = displayLabel(entry.label);
    const predefined = PREDEFINED[entry.command];
    if (predefined) {
      result.push({ kind: 'predefined', item: predefined, label });
      continue;
    }
    const id = JSON.stringify(
      entry.args === undefined ? { command: entry.command } : { command: entry.command, args: entry.args },
    );
    const command: NativeEntry = { kind: 'command', id, label, enabled: entry.enabled };
    if (source.hasCheckedState(entry.command) || entry.checked) command.checked = entry.checked;
    if (entry.args === undefined && !NO_ACCELERATOR.has(entry.command)) {
      const accelerator = source.accelerator(entry.command);
      if (accelerator && acceleratorAllowed(accelerator)) command.accelerator = accelerator;
    }
    result.push(command);
  }
  return result;
}

export function buildNativeModel(source: NativeModelSource): NativeMenuModel {
  const items: NativeEntry[] = [];
  if (source.isMac) {
    const appName = source.label('workbench:appName');
    const name = appName === 'workbench:appName' ? 'Fennimar+' : appName;
    const app: NativeEntry[] = [
      {
        kind: 'command',
        id: JSON.stringify({ command: 'help.about' }),
        label: `About ${name}`,
        enabled: source.isEnabled('help.about'),
      },
      { kind: 'separator' },
    ];
    if (source.hasCommand('settings.preferences')) {
      app.push(
        {
          kind: 'command',
          id: JSON.stringify({ command: 'settings.preferences' }),
          label: 'Preferences…',
          enabled: source.isEnabled('settings.preferences'),
          accelerator: source.accelerator('settings.preferences') ?? 'CmdOrCtrl+,',
        },
        { kind: 'separator' },
      );
    }
    app.push(
      { kind: 'predefined', item: 'services', label: 'Services' },
      { kind: 'separator' },
      { kind: 'predefined', item: 'hide', label: `Hide ${name}` },
      { kind: 'predefined', item: 'hideOthers', label: 'Hide Others' },
      { kind: 'predefined', item: 'showAll', label: 'Show All' },
      { kind: 'separator' },
      { kind: 'command', id: QUIT_ID, label: `Quit ${name}`, enabled: true, accelerator: 'CmdOrCtrl+Q' },
    );
    items.push({ kind: 'submenu', label: name, items: app, role: 'app' });
  }
  for (const menu of source.topMenus) {
    let entries = convert(source.resolve(menu.id), source);
    if (source.isMac && menu.id === 'window') {
      entries = [
        { kind: 'predefined', item: 'minimize', label: 'Minimize' },
        { kind: 'predefined', item: 'zoom', label: 'Zoom' },
        { kind: 'separator' },
        ...entries,
      ];
    }
    entries = normaliseSeparators(entries);
    if (entries.length === 0) continue;
    const submenu: NativeEntry = { kind: 'submenu', label: displayLabel(source.label(menu.label)), items: entries };
    if (menu.id === 'window') submenu.role = 'window';
    if (menu.id === 'help') {
      submenu.role = 'help';
      const help = source.label('workbench:menu.help');
      submenu.label = help === 'workbench:menu.help' ? 'Help' : help;
    }
    items.push(submenu);
  }
  return { items };
}

export interface NativeCommandTarget {
  quit(): void;
  /** Whether the focus is in a text field or editable element outside the editor. */
  focusInTextField(): boolean;
  pageUndo(redo: boolean): void;
  hasAccelerator(command: string): boolean;
  /** The when-clause of the command's first binding, if any. */
  firstBindingWhen(command: string): string | undefined;
  /** Evaluates a clause with `editorFocus` read the native-menu way. */
  whenHolds(clause: string): boolean;
  execute(command: string, args: unknown): Promise<unknown>;
}

export function handleNativeCommand(id: string, target: NativeCommandTarget): void {
  if (id === QUIT_ID) {
    target.quit();
    return;
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(id);
  } catch {
    return;
  }
  if (!parsed || typeof parsed !== 'object' || typeof (parsed as { command?: unknown }).command !== 'string') return;
  const { command, args } = parsed as { command: string; args?: unknown };
  if ((command === 'editor.undo' || command === 'editor.redo') && target.focusInTextField()) {
    target.pageUndo(command === 'editor.redo');
    return;
  }
  if (target.hasAccelerator(command)) {
    const when = target.firstBindingWhen(command);
    if (when && !target.whenHolds(when)) return;
  }
  target.execute(command, args).catch((error: unknown) => {
    if (!isFailureShown(error)) console.error(`[vantorel] menu command ${command} failed`, error);
  });
}
