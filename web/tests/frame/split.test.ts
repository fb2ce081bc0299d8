import { describe, expect, test } from 'vitest';
import { docListRows, extensionOf, sortDocListRows } from '../../src/features/split/doclist-rows';
import { SyncScroller, type ScrollView } from '../../src/features/split/sync-scroll';
import { ratioAt } from '../../src/frame/EditorArea';
import type { DocsState, TabInfo } from '../../src/frame/deps';

const LINE = 20;
class Lines implements ScrollView {
  scrollTop = 0;
  scrollLeft = 0;
  readonly height = 400;
  constructor(readonly lineCount: number) {}
  lineAtHeight(top: number) {
    return Math.min(this.lineCount, Math.floor(top / LINE) + 1);
  }
  lineBlock(line: number) {
    return { top: (line - 1) * LINE, height: LINE };
  }
  topLine() {
    return this.lineAtHeight(this.scrollTop);
  }
  toLine(line: number) {
    this.scrollTop = (line - 1) * LINE;
  }
}

function scroller(main: Lines, sub: Lines, clock = { now: 0 }) {
  const views = { main, sub } as Record<string, Lines | null>;
  return new SyncScroller(
    (pane) => views[pane] ?? null,
    () => true,
    () => clock.now,
  );
}

describe('synchronised scrolling', () => {
  test('vertical sync keeps the line offset and stops at the first line', () => {
    const main = new Lines(1000);
    const sub = new Lines(1000);
    const clock = { now: 0 };
    const sync = scroller(main, sub, clock);
    main.toLine(10);
    sub.toLine(40);
    sync.setVertical(true);
    expect(sync.lineOffset).toBe(30);
    main.toLine(20);
    sync.onScroll('main');
    expect(sub.topLine()).toBe(50);
    // The echo of our own write is ignored.
    sync.onScroll('sub');
    expect(main.topLine()).toBe(20);
    clock.now += 1000;
    sub.toLine(30);
    sync.onScroll('sub');
    expect(main.topLine()).toBe(1);
  });

  test('the offset within a line is carried over', () => {
    const main = new Lines(100);
    const sub = new Lines(100);
    const sync = scroller(main, sub);
    sync.setVertical(true);
    main.scrollTop = 4 * LINE + 7;
    sync.onScroll('main');
    expect(sub.scrollTop).toBe(4 * LINE + 7);
  });

  test('horizontal sync keeps the pixel offset, never below zero', () => {
    const main = new Lines(10);
    const sub = new Lines(10);
    const clock = { now: 0 };
    const sync = scroller(main, sub, clock);
    sub.scrollLeft = 50;
    sync.setHorizontal(true);
    main.scrollLeft = 100;
    sync.onScroll('main');
    expect(sub.scrollLeft).toBe(150);
    clock.now += 1000;
    sub.scrollLeft = 10;
    sync.onScroll('sub');
    expect(main.scrollLeft).toBe(0);
  });

  test('a link wins while it answers; losing the sub pane switches both directions off', () => {
    const main = new Lines(10);
    const sub = new Lines(10);
    const sync = scroller(main, sub);
    const link = sync.setLink({ map: () => ({ top: 77, left: 5 }) });
    main.scrollTop = 20;
    sync.onScroll('main');
    expect([sub.scrollTop, sub.scrollLeft]).toEqual([77, 5]);
    link.dispose();
    sync.setVertical(true);
    sync.setHorizontal(true);
    expect(sync.subEmptied()).toBe(true);
    expect(sync.state.get()).toEqual({ vertical: false, horizontal: false });
    expect(sync.subEmptied()).toBe(false);
  });

  test('the splitter ratio is clamped to 15% and 85%', () => {
    expect(ratioAt(-500, 0, 1000)).toBe(0.15);
    expect(ratioAt(5000, 0, 1000)).toBe(0.85);
    expect(ratioAt(600, 100, 1000)).toBe(0.5);
  });
});

const tab = (id: string, title: string, extra: Partial<TabInfo> = {}): TabInfo => ({
  id,
  title,
  path: `/w/${title}`,
  dirty: false,
  readOnly: false,
  untitled: false,
  languageId: 'text',
  encoding: 'utf-8',
  bom: false,
  eol: 'lf',
  monitoring: false,
  missing: false,
  ...extra,
});

describe('document list rows', () => {
  test.each([
    ['.bashrc', ''],
    ['notes.', ''],
    ['archive.tar.gz', 'gz'],
    ['Makefile', ''],
  ])('extension of %s is %j', (title, ext) => {
    expect(extensionOf(title)).toBe(ext);
  });

  test('rows of main then sub, clones marked, names without extension when the column is on', () => {
    const state: DocsState = {
      panes: { main: { tabs: ['a', 'b', 'u'], active: 'a' }, sub: { tabs: ['a'], active: 'a' } },
      activePane: 'main',
      docs: {
        a: tab('a', 'b10.txt'),
        b: tab('b', 'B2.txt', { dirty: true }),
        u: tab('u', 'new 1', { untitled: true, path: null }),
      },
      clones: { a: 'sub' },
    };
    const rows = docListRows(state, true);
    expect(rows.map((r) => [r.key, r.name, r.ext, r.clone])).toEqual([
      ['main:a', 'b10', 'txt', false],
      ['main:b', 'B2', 'txt', false],
      ['main:u', 'new 1', '', false],
      ['sub:a', 'b10', 'txt', true],
    ]);
    const collator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });
    const sorted = sortDocListRows(rows, { column: 'name', descending: false }, collator, () => true);
    expect(sorted.map((r) => r.key)).toEqual(['main:b', 'main:a', 'sub:a', 'main:u']);
    const byView = sortDocListRows(rows, { column: 'view', descending: true }, collator, () => true);
    expect(byView[0]!.key).toBe('sub:a');
    const hidden = sortDocListRows(rows, { column: 'ext', descending: true }, collator, (c) => c !== 'ext');
    expect(hidden.map((r) => r.key)).toEqual(rows.map((r) => r.key));
  });
});
