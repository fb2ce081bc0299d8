import { describe, expect, test } from 'vitest';
import { dropIndex, scrollForTab, tabOffsets, tabWindow, wheelScroll } from '../../src/frame/tabs/tab-geometry';
import { DocSwitcher, MruList } from '../../src/frame/switcher/mru';

describe('tab geometry', () => {
  test('dragging the first of five tabs onto the fourth leaves it at index 2', () => {
    expect(dropIndex(3, 0, true)).toBe(2);
  });
  test('dropping backwards, or from the other pane, keeps the target index', () => {
    expect(dropIndex(1, 3, true)).toBe(1);
    expect(dropIndex(3, -1, false)).toBe(3);
    expect(dropIndex(5, 1, true)).toBe(4);
  });
  test.each([
    [0, 300, 50, 100, null],
    [100, 300, 50, 100, 50],
    [0, 300, 250, 100, 50],
    [0, 300, 250.4, 50, null],
    [0, 300, 10.6, 400, 10],
    [0, 300, 250.2, 60.3, 11],
  ])('scroll %d, view %d, tab at %d wide %d -> %s', (scroll, width, left, tabWidth, expected) => {
    expect(scrollForTab(scroll, width, left, tabWidth)).toBe(expected);
  });
  test('offsets take measured widths where known and the estimate elsewhere', () => {
    const measured = new Map([
      ['b', 40],
      ['d', 10],
    ]);
    expect(tabOffsets(['a', 'b', 'c', 'd'], measured, 100)).toEqual([0, 100, 140, 240, 250]);
    expect(tabOffsets([], measured, 100)).toEqual([0]);
  });
  // Ten tabs of 100 px: offsets 0, 100, .., 1000.
  const tens = Array.from({ length: 11 }, (_, n) => n * 100);
  test.each([
    ['the start, no margin', 0, 250, 0, 0, 3],
    ['a view starting on a tab border', 300, 200, 0, 3, 5],
    ['a view ending inside a tab', 310, 200, 0, 3, 6],
    ['a margin on both sides', 500, 100, 150, 3, 8],
    ['the margin past both ends', 100, 800, 500, 0, 10],
    ['the end of the bar', 900, 100, 0, 9, 10],
    ['a scroll past the end still keeps the last tab', 1200, 100, 0, 9, 10],
  ])('window at %s', (_name, scroll, view, margin, start, end) => {
    expect(tabWindow(tens, scroll, view, margin)).toEqual({ start, end });
  });
  test('a bar with no tabs, or no width, has an empty or single-tab window', () => {
    expect(tabWindow([0], 0, 500, 100)).toEqual({ start: 0, end: 0 });
    expect(tabWindow([0, 50, 120], 60, 0, 0)).toEqual({ start: 1, end: 2 });
  });
  test('wheel turns scroll horizontally by mode', () => {
    const base = { deltaX: 0, ctrlKey: false, metaKey: false };
    expect(wheelScroll({ ...base, deltaY: 3, deltaMode: 1 }, 500)).toBe(120);
    expect(wheelScroll({ ...base, deltaY: 1, deltaMode: 2 }, 500)).toBe(500);
    expect(wheelScroll({ ...base, deltaY: 30, deltaMode: 0 }, 500)).toBe(30);
    expect(wheelScroll({ ...base, deltaY: 30, deltaMode: 0, ctrlKey: true }, 500)).toBeNull();
    expect(wheelScroll({ ...base, deltaX: 40, deltaY: 30, deltaMode: 0 }, 500)).toBeNull();
  });
});

function switcherFixture(ids: string[], active: string) {
  const state = { ids: [...ids], active, shown: false, activated: [] as string[], now: 1000 };
  const switcher = new DocSwitcher(
    {
      ids: () => state.ids,
      activeId: () => state.active,
      exists: (id) => state.ids.includes(id),
      activate: (id) => {
        state.activated.push(id);
        state.active = id;
      },
    },
    { showOverlay: () => (state.shown = true), hideOverlay: () => (state.shown = false) },
    () => state.now,
  );
  return { state, switcher };
}

const ctrlTab = { key: 'Tab', ctrlKey: true, altKey: false, metaKey: false, shiftKey: false };
const ctrlUp = { key: 'Control', ctrlKey: false, altKey: false, metaKey: false, shiftKey: false };

describe('MRU list and switcher', () => {
  test('order puts known ids first in MRU order, then the rest in given order', () => {
    const mru = new MruList();
    mru.touch('a');
    mru.touch('c');
    mru.touch('a');
    expect(mru.order(['a', 'b', 'c', 'd'])).toEqual(['a', 'c', 'b', 'd']);
  });

  test('with one document Ctrl-Tab does nothing', () => {
    const { state, switcher } = switcherFixture(['a'], 'a');
    switcher.step(1, 'key');
    expect(switcher.isOpen).toBe(false);
    expect(state.shown).toBe(false);
  });

  test('with three documents it preselects the second most recent, and releasing Ctrl commits', () => {
    const { state, switcher } = switcherFixture(['a', 'b', 'c'], 'a');
    state.active = 'c';
    switcher.followActive();
    state.active = 'b';
    switcher.followActive();
    switcher.noteKeydown(ctrlTab);
    switcher.step(1, 'key');
    expect(switcher.state.get()).toEqual({ ids: ['b', 'c', 'a'], index: 1 });
    expect(state.shown).toBe(true);
    switcher.handleKeyup(ctrlUp);
    expect(state.activated).toEqual(['c']);
    expect(switcher.isOpen).toBe(false);
  });

  test('opened from the menu it stays open on key release until Enter', () => {
    const { state, switcher } = switcherFixture(['a', 'b', 'c'], 'a');
    switcher.noteKeydown(ctrlTab);
    switcher.step(1, 'menu');
    switcher.handleKeyup(ctrlUp);
    expect(switcher.isOpen).toBe(true);
    expect(switcher.handleKeydown({ ...ctrlTab, key: 'ArrowDown', ctrlKey: false })).toBe(true);
    switcher.handleKeydown({ ...ctrlTab, key: 'Enter', ctrlKey: false });
    // MRU a, c, b: opened at c, moved down to b.
    expect(state.activated).toEqual(['b']);
  });

  test('a stale keydown does not hold modifiers; backwards starts at the last', () => {
    const { state, switcher } = switcherFixture(['a', 'b', 'c'], 'a');
    switcher.noteKeydown(ctrlTab);
    state.now += 1500;
    switcher.step(-1, 'key');
    expect(switcher.held).toBeNull();
    expect(switcher.state.get()?.index).toBe(2);
  });

  test('closing documents while open drops them and closes below two', () => {
    const { switcher } = switcherFixture(['a', 'b', 'c'], 'a');
    switcher.step(-1, 'menu');
    switcher.documentClosed('c');
    expect(switcher.state.get()).toEqual({ ids: ['a', 'b'], index: 1 });
    switcher.documentClosed('b');
    expect(switcher.isOpen).toBe(false);
  });

  test('any other key cancels; withMruPreserved restores the order', () => {
    const { state, switcher } = switcherFixture(['a', 'b'], 'a');
    switcher.step(1, 'menu');
    switcher.handleKeydown({ ...ctrlTab, key: 'x', ctrlKey: false });
    expect(switcher.isOpen).toBe(false);
    expect(state.activated).toEqual([]);
    const before = switcher.mru.snapshot();
    switcher.withMruPreserved(() => switcher.mru.touch('b'));
    expect(switcher.mru.snapshot()).toEqual(before);
  });
});
