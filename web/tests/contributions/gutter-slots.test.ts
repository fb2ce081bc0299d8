// @vitest-environment jsdom
// Declared gutters: each column is in the editors from the first frame, in its declared order,
// and the feature's code fills that same place as it arrives.
import { gutter } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { featureDeclarations } from '../../src/feature-declarations';
import type { App } from '../../src/services/app';
import { contributionRegistry } from '../../src/services/contributions/registry';
import { fillGutter, gutterSlots } from '../../src/services/contributions/gutter-slots';
import type { DeclaredGutter } from '../../src/services/contributions/declaration';
import { makeMemoryApp } from '../support/frame-app';
import { openInView } from '../support/app-views';

const LEFT: DeclaredGutter = { id: 'left', side: 'before', order: 1, width: 4, setting: 'test.left' };
const RIGHT: DeclaredGutter = { id: 'right', side: 'before', order: 2, width: 10 };

/** The editor's gutter columns by class, left to right, without CodeMirror's own and the bookmarks' every editor has. */
function columns(app: App): string[] {
  const view = app.views.view('main')!;
  return [...view.dom.querySelectorAll('.cm-gutter')]
    .map((column) => [...column.classList].filter((name) => name !== 'cm-gutter').join(' '))
    .filter((name) => name.startsWith('vl-') && name !== 'vl-bookmark-gutter');
}

const filled = (id: string) => gutter({ class: `vl-filled-${id}` });

describe('a declared gutter', () => {
  it('holds its place by order from the first frame, and its code fills that place', async () => {
    const app = await makeMemoryApp();
    // Declared out of order: the order decides the place, not who came first.
    gutterSlots(app).declare(RIGHT);
    const { detach } = openInView(app, 'one\ntwo\n');
    gutterSlots(app).declare(LEFT);
    expect(columns(app)).toEqual(['vl-gutter-slot-left', 'vl-gutter-slot-right']);

    gutterSlots(app).fill('right', filled('right'));
    expect(columns(app)).toEqual(['vl-gutter-slot-left', 'vl-filled-right']);
    gutterSlots(app).fill('left', filled('left'));
    expect(columns(app)).toEqual(['vl-filled-left', 'vl-filled-right']);
    detach();
  });

  it("is left out by its setting for the document's language and in large files, and follows a sync", async () => {
    const app = await makeMemoryApp();
    app.settings.setLanguageOverride('python', 'test.left', false);
    gutterSlots(app).declare(LEFT);
    gutterSlots(app).declare(RIGHT);
    const { doc, detach } = openInView(app, 'x = 1\n');
    app.docs.setLanguage(doc, 'python');
    // Its code applies the rule again once it is told of the change.
    expect(gutterSlots(app).sync('left', doc)).toBe(true);
    expect(columns(app)).toEqual(['vl-gutter-slot-right']);
    gutterSlots(app).fill('left', filled('left'));
    expect(columns(app)).toEqual(['vl-gutter-slot-right']);
    app.docs.setLanguage(doc, 'markdown');
    expect(gutterSlots(app).sync('left', doc)).toBe(true);
    expect(gutterSlots(app).sync('left', doc)).toBe(false);
    expect(columns(app)).toEqual(['vl-filled-left', 'vl-gutter-slot-right']);
    detach();

    const big = app.docs.createDocument({ text: 'big\n', largeFile: { mode: 'restricted', size: 1 << 30 } });
    expect(gutterSlots(app).shown('right', big)).toBe(false);
  });

  it('is filled in place by the code of a feature registered without its declaration, as tests do', async () => {
    const app = await makeMemoryApp();
    const { detach } = openInView(app, 'a\n');
    fillGutter(app, RIGHT, filled('right'));
    expect(columns(app)).toEqual(['vl-filled-right']);
    detach();
  });

  it.each(['git', 'diagnostics'])(
    "of %s is in the first editor before the feature's code, and the code takes its place",
    async (name) => {
      const app = await makeMemoryApp();
      const declaration = featureDeclarations[name]!;
      const [declared] = declaration.contributes.gutters!;
      contributionRegistry(app).declare(declaration, async () => {
        const { featureCode } = await import('../../src/registrations');
        return featureCode[name as 'git']!();
      });
      const { detach } = openInView(app, '{"a": 1}\n');
      expect(columns(app)).toEqual([`vl-gutter-slot-${declared!.id}`]);
      await contributionRegistry(app).activate(name);
      expect(columns(app)).toEqual([name === 'git' ? 'vl-git-gutter' : 'vl-diag-gutter']);
      detach();
    },
  );
});
