import { afterEach, describe, expect, it, vi } from 'vitest';
import { evaluateWhen } from '../../src/services/context/when';
import { StatusBarService, ToolbarService, OverlayService } from '../../src/services/ui/bars';
import { DialogService } from '../../src/services/ui/dialogs';
import { MenuRegistry, type MenuResolveContext, type ResolvedMenuEntry } from '../../src/services/ui/menus';
import { NotificationService } from '../../src/services/ui/notifications';
import { PanelService } from '../../src/services/ui/panels';

function menuContext(keys: Record<string, unknown> = {}): MenuResolveContext {
  return {
    when: (clause) => evaluateWhen(clause, (k) => keys[k]),
    label: (key) => `L(${key})`,
    commandTitle: (id) => (id.startsWith('known.') ? `Title ${id}` : undefined),
    isEnabled: (id) => id !== 'known.disabled',
    isChecked: (id, args) => id === 'known.checked' && args === undefined,
    keyLabel: (id) => (id === 'known.keyed' ? 'Ctrl+K' : undefined),
  };
}

function shape(entries: ResolvedMenuEntry[]): string[] {
  return entries.map((e) =>
    e.type === 'separator' ? '---' : e.type === 'submenu' ? `${e.label}[${shape(e.items).join(',')}]` : e.label,
  );
}

describe('menu resolution', () => {
  it('orders groups by character codes and items by order, keeping registration order', () => {
    const menus = new MenuRegistry();
    menus.add('file', { command: 'b', literal: true, label: 'b', group: '1_x', order: 2 });
    menus.add('file', { command: 'a', literal: true, label: 'a', group: '1_x', order: 1 });
    menus.add('file', { command: 'a2', literal: true, label: 'a2', group: '1_x', order: 1 });
    menus.add('file', { command: 'ten', literal: true, label: 'ten', group: '10_y' });
    menus.add('file', { command: 'def', literal: true, label: 'def' });
    expect(shape(menus.resolve('file', menuContext()))).toEqual(['ten', '---', 'a', 'a2', 'b', '---', 'def']);
  });

  it('drops a submenu whose items are all hidden, leaving no double separator', () => {
    const menus = new MenuRegistry();
    menus.add('edit', { command: 'known.one', group: '1_a' });
    menus.addSubmenu('edit/insert', 'menu.insert', { group: '2_b' });
    menus.add('edit/insert', { command: 'known.date', when: 'hasDocument' });
    menus.add('edit', { command: 'known.two', group: '3_c' });
    expect(shape(menus.resolve('edit', menuContext()))).toEqual(['Title known.one', '---', 'Title known.two']);
    expect(shape(menus.resolve('edit', menuContext({ hasDocument: true })))).toEqual([
      'Title known.one',
      '---',
      'L(menu.insert)[Title known.date]',
      '---',
      'Title known.two',
    ]);
    expect(menus.getMenu('edit/insert')).toEqual({ id: 'edit/insert', label: 'menu.insert' });
    expect(menus.getMenu('help')).toEqual({ id: 'help', label: 'common:menu.help' });
  });

  it('fills labels, enabled, checked and key labels as the items and commands say', () => {
    const menus = new MenuRegistry();
    menus.add(
      'view',
      { command: 'known.keyed' },
      { command: 'known.keyed', args: { a: 1 } },
      { command: 'known.disabled', label: 'text.key' },
      { command: 'known.checked' },
      { command: 'known.checked', checked: false, keyLabel: 'F1' },
      { command: 'unknown.cmd' },
    );
    const entries = menus.resolve('view', menuContext());
    expect(entries).toEqual([
      {
        type: 'command',
        command: 'known.keyed',
        args: undefined,
        label: 'Title known.keyed',
        enabled: true,
        checked: false,
        keyLabel: 'Ctrl+K',
      },
      {
        type: 'command',
        command: 'known.keyed',
        args: { a: 1 },
        label: 'Title known.keyed',
        enabled: true,
        checked: false,
      },
      {
        type: 'command',
        command: 'known.disabled',
        args: undefined,
        label: 'L(text.key)',
        enabled: false,
        checked: false,
      },
      {
        type: 'command',
        command: 'known.checked',
        args: undefined,
        label: 'Title known.checked',
        enabled: true,
        checked: true,
      },
      {
        type: 'command',
        command: 'known.checked',
        args: undefined,
        label: 'Title known.checked',
        enabled: true,
        checked: false,
        keyLabel: 'F1',
      },
      { type: 'command', command: 'unknown.cmd', args: undefined, label: 'unknown.cmd', enabled: true, checked: false },
    ]);
  });

  it('keeps the items of healthy providers when one throws, and stops submenu cycles', () => {
    const menus = new MenuRegistry();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    menus.addProvider('window', () => {
      throw new Error('boom');
    });
    menus.addProvider('window', () => [{ command: 'x', literal: true, label: 'doc 1' }]);
    expect(shape(menus.resolve('window', menuContext()))).toEqual(['doc 1']);
    expect(error).toHaveBeenCalledWith('[vantorel] menu provider for window failed', expect.any(Error));
    error.mockRestore();
    menus.add('loop', { submenu: 'loop' }, { command: 'x', literal: true, label: 'x' });
    expect(() => menus.resolve('loop', menuContext())).not.toThrow();
  });

  it('removes exactly the items of one registration and fires on every change', () => {
    const menus = new MenuRegistry();
    const fired = vi.fn();
    menus.onDidChange(fired);
    const item = { command: 'a', literal: true, label: 'a' };
    const first = menus.add('file', item);
    menus.add('file', { command: 'b', literal: true, label: 'b' });
    const sub = menus.addSubmenu('file/export', 'Export');
    menus.add('file/export', { command: 'c', literal: true, label: 'c' });
    first.dispose();
    sub.dispose();
    expect(shape(menus.resolve('file', menuContext()))).toEqual(['b']);
    menus.invalidate();
    expect(fired).toHaveBeenCalledTimes(7);
  });
});

describe('notifications', () => {
  afterEach(() => vi.useRealTimers());

  it('keeps five at most, dropping the oldest', () => {
    const service = new NotificationService();
    for (let i = 1; i <= 6; i++) service.info(`n${i}`);
    expect(service.items.get().map((n) => n.message)).toEqual(['n2', 'n3', 'n4', 'n5', 'n6']);
  });

  it('times out plain ones after 4 s and keeps errors and ones with actions', () => {
    vi.useFakeTimers();
    const service = new NotificationService();
    service.info('plain');
    service.error('failed');
    service.warn('act', undefined, [{ label: 'Do', run: () => {} }]);
    service.show({ kind: 'success', message: 'fixed', timeout: 10000 });
    vi.advanceTimersByTime(3999);
    expect(service.items.get()).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(service.items.get().map((n) => n.message)).toEqual(['failed', 'act', 'fixed']);
    vi.advanceTimersByTime(6000);
    expect(service.items.get().map((n) => [n.message, n.timeout])).toEqual([
      ['failed', 0],
      ['act', 0],
    ]);
  });
});

describe('panels', () => {
  const def = (id: string, region?: 'left' | 'right' | 'bottom') => ({
    id,
    title: id,
    ...(region ? { region } : {}),
    render: () => null,
  });

  it('opens, activates, closes and moves panels by the layout rules', () => {
    const panels = new PanelService();
    panels.register(def('a', 'left'));
    panels.register(def('b', 'left'));
    panels.register(def('c'));
    panels.open('a');
    panels.open('b', false);
    expect(panels.layout.get().open.left).toEqual(['a', 'b']);
    expect(panels.layout.get().active.left).toBe('a');
    panels.open('c', false);
    expect(panels.layout.get().active.bottom).toBe('c');
    panels.close('a');
    expect(panels.layout.get().active.left).toBe('b');
    panels.move('b', 'right');
    expect(panels.regionOf('b')).toBe('right');
    expect(panels.layout.get().open).toEqual({ left: [], right: ['b'], bottom: ['c'] });
    panels.toggle('b');
    expect(panels.isOpen('b')).toBe(false);
    panels.move('b', 'bottom');
    expect(panels.isOpen('b')).toBe(false);
  });

  it('clamps sizes to 120 pixels and rounds them', () => {
    const panels = new PanelService();
    panels.setSize('left', 50);
    panels.setSize('bottom', 300.6);
    expect(panels.layout.get().size).toEqual({ left: 120, right: 300, bottom: 301 });
  });

  it('closes a panel when its registration goes and counts definitions', () => {
    const panels = new PanelService();
    const reg = panels.register(def('x'));
    panels.open('x');
    reg.dispose();
    expect(panels.isOpen('x')).toBe(false);
    expect(panels.get('x')).toBeUndefined();
    expect(panels.defsVersion.get()).toBe(2);
  });
});

describe('dialogs, status bar, toolbar and overlays', () => {
  it('answers at once until renderers exist, then resolves with the closing value', async () => {
    const dialogs = new DialogService();
    expect(await dialogs.message({ title: 't', message: 'm', buttons: [], cancelId: 'no' })).toBe('no');
    expect(await dialogs.prompt({ title: 't' })).toBeNull();
    const shown = dialogs.show<string>(() => null, 'dismissed');
    expect(dialogs.isOpen).toBe(true);
    const second = dialogs.show<number>(() => null, 0);
    const [first, next] = dialogs.stack.get();
    first.close();
    next.close(7);
    next.close(8);
    expect(await shown).toBe('dismissed');
    expect(await second).toBe(7);
    expect(dialogs.isOpen).toBe(false);
  });

  it('keeps status items by order with one per id, and toolbar items by group then order', () => {
    const status = new StatusBarService();
    status.add({ id: 'pos', align: 'right', order: 20, render: () => 'old' });
    status.add({ id: 'len', align: 'right', order: 10, render: () => null });
    const pos = status.add({ id: 'pos', align: 'right', order: 5, render: () => 'new' });
    expect(status.items.get().map((i) => i.id)).toEqual(['pos', 'len']);
    pos.dispose();
    expect(status.items.get().map((i) => i.id)).toEqual(['len']);

    const toolbar = new ToolbarService();
    toolbar.add({ group: '2_edit', order: 1, command: 'c' });
    const first = toolbar.add({ group: '1_file', order: 2, command: 'b' }, { group: '1_file', order: 1, command: 'a' });
    expect(toolbar.items.get().map((i) => i.command)).toEqual(['a', 'b', 'c']);
    first.dispose();
    expect(toolbar.items.get().map((i) => i.command)).toEqual(['c']);

    const overlays = new OverlayService();
    const hint = overlays.show({ id: 'drop', render: () => 'a' });
    overlays.show({ id: 'drop', render: () => 'b' });
    expect(overlays.items.get()).toHaveLength(1);
    hint.dispose();
    expect(overlays.isShown('drop')).toBe(true);
    overlays.hide('drop');
    expect(overlays.isShown('drop')).toBe(false);
  });
});
