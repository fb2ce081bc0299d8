import { afterEach, describe, expect, test, vi } from 'vitest';
import { TOP_MENUS, type ResolvedMenuEntry } from '../../src/services/ui/menus';
import { NativeMenuRealiser, type MenuModel, type NativeMenuHost } from '../../src/backend/native-menu';
import {
  acceleratorAllowed,
  buildNativeModel,
  handleNativeCommand,
  QUIT_ID,
  type NativeCommandTarget,
  type NativeModelSource,
} from '../../src/frame/menubar/native-model';

/** A menu entry read without narrowing: the fields the tests look at, whatever its kind. */
type LooseEntry = { kind: string; role?: string; id?: string; accelerator?: string; items: LooseEntry[] };

const cmd = (
  command: string,
  extra: Partial<Extract<ResolvedMenuEntry, { type: 'command' }>> = {},
): ResolvedMenuEntry => ({
  type: 'command',
  command,
  args: undefined,
  label: command,
  enabled: true,
  checked: false,
  ...extra,
});

function source(
  isMac: boolean,
  menus: Record<string, ResolvedMenuEntry[]>,
  accelerators: Record<string, string> = {},
): NativeModelSource {
  return {
    isMac,
    topMenus: TOP_MENUS,
    resolve: (id) => menus[id] ?? [],
    label: (key) =>
      ({
        'common:menu.file': 'File',
        'common:menu.window': 'Window',
        'common:menu.help': '?',
        'common:menu.edit': 'Edit',
      })[key] ?? key,
    hasCommand: () => false,
    hasCheckedState: (id) => id === 'view.toggleWordWrap',
    isEnabled: () => true,
    accelerator: (id) => accelerators[id],
  };
}

describe('native menu model', () => {
  test.each([
    ['Shift+F5', true],
    ['F12', true],
    ['Shift+A', false],
    ['CmdOrCtrl+S', true],
    ['A', false],
  ])('accelerator %s allowed: %s', (accelerator, allowed) => {
    expect(acceleratorAllowed(accelerator)).toBe(allowed);
  });

  test('the macOS model: application menu, no Exit, predefined clipboard items, window and help roles', () => {
    const model = buildNativeModel(
      source(
        true,
        {
          file: [cmd('file.new'), { type: 'separator' }, cmd('file.exit')],
          edit: [
            cmd('edit.cut', { label: 'Cu&t' }),
            cmd('edit.copy'),
            { type: 'separator' },
            { type: 'separator' },
            cmd('view.toggleWordWrap', { checked: true }),
          ],
          window: [cmd('window.nextTab'), cmd('window.docSwitcherNext')],
          help: [cmd('help.about', { args: { x: 1 } })],
        },
        { 'file.new': 'CmdOrCtrl+N', 'window.docSwitcherNext': 'Ctrl+Tab', 'window.nextTab': 'Shift+PageDown' },
      ),
    );
    const [app, file, edit, window, help] = model.items as unknown as LooseEntry[];
    expect(app.role).toBe('app');
    expect(app.items.at(-1)).toEqual({
      kind: 'command',
      id: QUIT_ID,
      label: 'Quit Fennimar+',
      enabled: true,
      accelerator: 'CmdOrCtrl+Q',
    });
    expect(file.items).toEqual([
      { kind: 'command', id: '{"command":"file.new"}', label: 'file.new', enabled: true, accelerator: 'CmdOrCtrl+N' },
    ]);
    expect(edit.items[0]).toEqual({ kind: 'predefined', item: 'cut', label: 'Cut' });
    expect(edit.items.filter((e) => e.kind === 'separator')).toHaveLength(1);
    expect(edit.items.at(-1)).toMatchObject({ checked: true });
    expect(window.role).toBe('window');
    expect(window.items.slice(0, 3)).toEqual([
      { kind: 'predefined', item: 'minimize', label: 'Minimize' },
      { kind: 'predefined', item: 'zoom', label: 'Zoom' },
      { kind: 'separator' },
    ]);
    expect(window.items[3].accelerator).toBeUndefined();
    expect(window.items[4].accelerator).toBeUndefined();
    expect(help).toMatchObject({ role: 'help', label: 'Help' });
    expect(help.items[0].id).toBe('{"command":"help.about","args":{"x":1}}');
  });

  test('elsewhere Exit stays and there is no application menu', () => {
    const model = buildNativeModel(source(false, { file: [cmd('file.exit')] }));
    expect(model.items).toHaveLength(1);
    expect((model.items[0] as unknown as LooseEntry).items[0].id).toBe('{"command":"file.exit"}');
  });

  test('native command ids', async () => {
    const calls: string[] = [];
    const target: NativeCommandTarget = {
      quit: () => calls.push('quit'),
      focusInTextField: () => true,
      pageUndo: (redo) => calls.push(redo ? 'page-redo' : 'page-undo'),
      hasAccelerator: (id) => id === 'file.save',
      firstBindingWhen: () => 'editorFocus',
      whenHolds: () => false,
      execute: async (id) => calls.push(id),
    };
    handleNativeCommand(QUIT_ID, target);
    handleNativeCommand('not json', target);
    handleNativeCommand('{"args":1}', target);
    handleNativeCommand('{"command":"editor.redo"}', target);
    handleNativeCommand('{"command":"file.save"}', target);
    handleNativeCommand('{"command":"file.new"}', target);
    await Promise.resolve();
    expect(calls).toEqual(['quit', 'page-redo', 'file.new']);
  });
});

class FakeHost implements NativeMenuHost {
  calls: string[] = [];
  actions = new Map<string, () => void>();
  rejectAccelerator = new Set<string>();
  failInsert = false;
  private n = 0;
  private make(label: string) {
    return { name: `${label}#${++this.n}` };
  }
  async commandItem(spec: Parameters<NativeMenuHost['commandItem']>[0]) {
    if (spec.accelerator && this.rejectAccelerator.has(spec.accelerator)) throw new Error('bad accelerator');
    this.calls.push(`item ${spec.id} ${spec.text}${spec.accelerator ? ` [${spec.accelerator}]` : ''}`);
    this.actions.set(spec.text, spec.action);
    return this.make(spec.text);
  }
  async predefinedItem(item: string, text?: string) {
    this.calls.push(`predefined ${item}${text ? ` ${text}` : ''}`);
    return this.make(item);
  }
  async submenu(text: string) {
    this.calls.push(`submenu ${text}`);
    return this.make(text);
  }
  async menuBar() {
    this.calls.push('bar');
    return this.make('bar');
  }
  async setApplicationMenu() {
    this.calls.push('setApplicationMenu');
  }
  async setWindowMenu() {
    this.calls.push('setWindowMenu');
  }
  async setHelpMenu() {
    this.calls.push('setHelpMenu');
  }
  async insert(_bar: object, _item: object, position: number) {
    if (this.failInsert) throw new Error('insert failed');
    this.calls.push(`insert ${position}`);
  }
  async remove() {
    this.calls.push('remove');
  }
  async setEnabled(item: object, enabled: boolean) {
    this.calls.push(`enabled ${(item as { name: string }).name} ${enabled}`);
  }
  async setChecked(item: object, checked: boolean) {
    this.calls.push(`checked ${(item as { name: string }).name} ${checked}`);
  }
  async close(object: object) {
    this.calls.push(`close ${(object as { name: string }).name}`);
  }
}

const menu = (label: string, items: MenuModel['items']) => ({ kind: 'submenu' as const, label, items });
const item = (id: string, enabled = true, checked?: boolean) =>
  checked === undefined
    ? { kind: 'command' as const, id, label: id, enabled }
    : { kind: 'command' as const, id, label: id, enabled, checked };

describe('native menu realisation', () => {
  afterEach(() => vi.restoreAllMocks());

  test('two updates queued before the first flush realise only the second', async () => {
    const host = new FakeHost();
    const realiser = new NativeMenuRealiser(host);
    void realiser.setAppMenu({ items: [menu('One', [item('a')])] });
    await realiser.setAppMenu({ items: [menu('Two', [item('b')])] });
    expect(host.calls.filter((c) => c.startsWith('submenu'))).toEqual(['submenu Two']);
  });

  test('state-only changes update items without building anything', async () => {
    const host = new FakeHost();
    const realiser = new NativeMenuRealiser(host);
    await realiser.setAppMenu({ items: [menu('File', [item('a'), item('b', true, false)])] });
    host.calls = [];
    await realiser.setAppMenu({ items: [menu('File', [item('a', false), item('b', true, true)])] });
    expect(host.calls).toEqual(['enabled a#1 false', 'checked b#2 true']);
  });

  test('one more top menu, or every shape changed, rebuilds the bar; one changed menu is replaced in place', async () => {
    const host = new FakeHost();
    const realiser = new NativeMenuRealiser(host);
    await realiser.setAppMenu({ items: [menu('File', [item('a')]), menu('Edit', [item('b')])] });
    host.calls = [];
    await realiser.setAppMenu({ items: [menu('File', [item('a')]), menu('Edit', [item('c')])] });
    expect(host.calls).toContain('insert 1');
    expect(host.calls).not.toContain('bar');
    expect(host.calls.filter((c) => c.startsWith('item'))).toEqual(['item vl2.0 c']);
    host.calls = [];
    await realiser.setAppMenu({ items: [menu('File', [item('a')]), menu('Edit', [item('c')]), menu('View', [])] });
    expect(host.calls).toContain('bar');
    host.calls = [];
    await realiser.setAppMenu({ items: [menu('F', [item('a')]), menu('E', [item('c')]), menu('V', [])] });
    expect(host.calls).toContain('bar');
    // The old bar's resources are closed after the new bar is set.
    expect(host.calls.indexOf('setApplicationMenu')).toBeLessThan(host.calls.findIndex((c) => c.startsWith('close')));
  });

  test('a failed replacement rebuilds the whole bar with a warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const host = new FakeHost();
    const realiser = new NativeMenuRealiser(host);
    await realiser.setAppMenu({ items: [menu('File', [item('a')]), menu('Edit', [item('b')])] });
    host.failInsert = true;
    host.calls = [];
    await realiser.setAppMenu({ items: [menu('File', [item('a')]), menu('Edit', [item('c')])] });
    expect(host.calls).toContain('bar');
    expect(warn.mock.calls[0]![0]).toBe('[vantorel] replacing a native menu failed; rebuilding the menu bar');
  });

  test('labels reach the host with "&" doubled; a refused accelerator is dropped for that item', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const host = new FakeHost();
    host.rejectAccelerator.add('Bad+Key');
    const realiser = new NativeMenuRealiser(host);
    await realiser.setAppMenu({
      items: [
        menu('Find & Replace', [{ kind: 'command', id: 'x', label: 'A&B', enabled: true, accelerator: 'Bad+Key' }]),
      ],
    });
    expect(host.calls).toContain('submenu Find && Replace');
    expect(host.calls).toContain('item vl0.0 A&&B');
    expect(warn.mock.calls[0]![0]).toBe('[vantorel] accelerator "Bad+Key" rejected for x');
  });

  test('choosing a checkable item flips its remembered state first, so the next model changes nothing', async () => {
    const host = new FakeHost();
    const realiser = new NativeMenuRealiser(host);
    const chosen: string[] = [];
    realiser.onMenuCommand((id) => chosen.push(id));
    await realiser.setAppMenu({ items: [menu('View', [item('wrap', true, false)])] });
    host.actions.get('wrap')!();
    expect(chosen).toEqual(['wrap']);
    host.calls = [];
    await realiser.setAppMenu({ items: [menu('View', [item('wrap', true, true)])] });
    expect(host.calls).toEqual([]);
  });
});
