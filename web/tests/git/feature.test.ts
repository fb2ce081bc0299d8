// The registered feature on a real App and the in-memory backend's git answers: fetching on
// document events, the gutter after edits, revert as one undo step, blame, compare and patch.
import { undo } from '@codemirror/commands';
import { EditorSelection } from '@codemirror/state';
import { describe, expect, it, vi } from 'vitest';
import type { App } from '../../src/services/app';
import type { Document } from '../../src/services/documents/document';
import type { MemoryBackend } from '../../src/backend/memory/memory-backend';
import type { GitFileInfo } from '../../src/backend/types';
import { gitGutterField } from '../../src/features/git/gutter';
import { registerGit } from '../../src/features/git/register';
import { makeMemoryApp } from '../support/frame-app';

const HEAD = 'one\ntwo\nthree\nfour\n';
const info = (headText: string | null, extra: Partial<GitFileInfo> = {}): GitFileInfo => ({
  repoRoot: '/w',
  branch: 'main',
  relativePath: 'src/a.txt',
  tracked: true,
  headText,
  ...extra,
});

async function setup(files: Record<string, string> = { '/w/src/a.txt': HEAD }) {
  const app = await makeMemoryApp({ files });
  app.context.set('hasDocument', () => app.docs.active() !== null);
  app.context.set('pagedDocument', () => false);
  app.context.set('editorWritable', () => app.docs.active()?.isReadOnly() === false);
  const backend = app.backend as MemoryBackend;
  backend.setGitFile('/w/src/a.txt', { info: info(HEAD) });
  const compared: Array<{ title: string; text: string }> = [];
  const feature = registerGit(app, { compareToText: (title, text) => void compared.push({ title, text }) });
  const notes = () => app.notifications.items.get().map((n) => `${n.kind}: ${n.message}`);
  const run = (id: string) => app.commands.execute(id, undefined, 'api');
  const gitCalls = () => backend.calls.filter((c) => c.method === 'gitFileInfo').length;
  return { app, backend, feature, compared, notes, run, gitCalls };
}

async function openAndFetch(app: App, path = '/w/src/a.txt'): Promise<Document> {
  const doc = (await app.docs.open(path))!;
  await eventually(() =>
    expect((app.backend as MemoryBackend).calls.some((c) => c.method === 'gitFileInfo')).toBe(true),
  );
  await eventually(() => expect(gutterOf(doc)).not.toBeNull());
  return doc;
}

/** Generous: the machine may be busy. */
const eventually = (check: () => void) => vi.waitFor(check, { timeout: 10_000 });
const gutterOf = (doc: Document) => doc.state.field(gitGutterField, false) ?? null;
const marksOf = (doc: Document) => Object.fromEntries(gutterOf(doc)?.marks ?? []);
const replace = (doc: Document, from: number, to: number, insert: string) =>
  doc.dispatch({ changes: { from, to, insert }, userEvent: 'input' });
const caretTo = (doc: Document, line: number) =>
  doc.dispatch({ selection: EditorSelection.cursor(doc.state.doc.line(line).from) });

describe('the git feature', () => {
  it('fetches once on open and follows edits without asking git again', async () => {
    const { app, feature, gitCalls } = await setup();
    const doc = await openAndFetch(app);
    expect(feature.tracker.record(doc)?.info?.branch).toBe('main');
    expect(marksOf(doc)).toEqual({});
    const calls = gitCalls();
    expect(calls).toBe(1); // opening also activates: one question, not two
    replace(doc, 0, 8, ''); // the first two lines go
    await eventually(() => expect(marksOf(doc)).toEqual({ 1: 'deleted' }));
    replace(doc, doc.state.doc.length, doc.state.doc.length, 'five\n');
    await eventually(() => expect(marksOf(doc)).toEqual({ 1: 'deleted', 3: 'added' }));
    expect(gitCalls()).toBe(calls);
    await app.docs.save(doc);
    await eventually(() => expect(gitCalls()).toBe(calls + 1));
  });

  it('drops an answer that arrives after a later request', async () => {
    const { app, backend, feature } = await setup();
    const doc = await openAndFetch(app);
    let release!: () => void;
    const slow = new Promise<void>((ok) => (release = ok));
    const original = backend.gitFileInfo.bind(backend);
    const spy = vi.spyOn(backend, 'gitFileInfo').mockImplementationOnce(async () => {
      await slow;
      return { ...info('stale\n'), branch: 'stale' };
    });
    const first = feature.tracker.refresh(doc);
    spy.mockImplementation(original);
    const second = await feature.tracker.refresh(doc);
    release();
    expect(await first).toBeNull();
    expect(second?.branch).toBe('main');
    expect(feature.tracker.record(doc)?.info?.branch).toBe('main');
  });

  it('reverts the change at the caret as one undo step', async () => {
    const { app, notes, run } = await setup();
    const doc = await openAndFetch(app);
    replace(doc, 4, 7, 'TWO');
    replace(doc, 14, 18, 'FOUR');
    const edited = doc.text;
    caretTo(doc, 3);
    expect(await run('tools.gitRevertHunk')).toBe(false);
    expect(notes()).toContain('info: Place the cursor on a changed Git hunk to revert it.');
    caretTo(doc, 2);
    expect(await run('tools.gitRevertHunk')).toBe(true);
    expect(doc.text).toBe('one\ntwo\nthree\nFOUR\n');
    expect(notes()).toContain('success: Reverted Git hunk to HEAD (Undo with Ctrl/Cmd+Z).');
    expect(app.docs.runHistory(undo, doc)).toBe(true);
    expect(doc.text).toBe(edited);
  });

  it('steps between changes with wrap, and says when there are none', async () => {
    const { app, feature, notes, run } = await setup();
    const doc = await openAndFetch(app);
    expect(await run('tools.gitNextChange')).toBe(false);
    expect(notes()).toContain('info: No uncommitted Git changes in this document.');
    replace(doc, 0, 3, 'ONE');
    replace(doc, 14, 18, 'FOUR');
    await eventually(() => expect(feature.tracker.record(doc)?.gutter.hunks).toEqual([1, 4]));
    caretTo(doc, 4);
    await run('tools.gitNextChange');
    expect(doc.state.doc.lineAt(doc.state.selection.main.head).number).toBe(1);
    await run('tools.gitPrevChange');
    expect(doc.state.doc.lineAt(doc.state.selection.main.head).number).toBe(4);
  });

  it('exports the difference as a patch in a new diff document', async () => {
    const { app, notes, run } = await setup();
    const doc = await openAndFetch(app);
    expect(await run('tools.gitExportPatch')).toBe(false);
    expect(notes()).toContain('info: No uncommitted Git changes in this document.');
    replace(doc, 4, 7, 'TWO');
    expect(await run('tools.gitExportPatch')).toBe(true);
    const patch = app.docs.active()!;
    expect(patch).not.toBe(doc);
    expect(patch.text).toBe('--- a/src/a.txt\n+++ b/src/a.txt\n@@ -1,4 +1,4 @@\n one\n-two\n+TWO\n three\n four\n');
    expect(patch.meta.languageId).toBe('diff');
  });

  it('compares with HEAD through the compare service, with the checks before it', async () => {
    const { app, backend, compared, notes, run } = await setup({
      '/w/src/a.txt': HEAD,
      '/w/new.txt': 'n\n',
      '/x/o.txt': 'o\n',
    });
    await openAndFetch(app);
    expect(await run('tools.gitCompareHead')).toBe(true);
    expect(compared).toEqual([{ title: 'a.txt (HEAD · main)', text: HEAD }]);
    // A fetch that answers nothing falls back on what was known.
    backend.setGitFile('/w/src/a.txt', null);
    expect(await run('tools.gitCompareHead')).toBe(true);
    expect(compared).toHaveLength(2);

    backend.setGitFile('/w/new.txt', { info: info(null, { relativePath: 'new.txt' }) });
    await app.docs.open('/w/new.txt');
    expect(await run('tools.gitCompareHead')).toBe(false);
    expect(notes()).toContain('info: This file is not yet committed to Git HEAD.');

    await app.docs.open('/x/o.txt');
    expect(await run('tools.gitExportPatch')).toBe(false);
    expect(notes()).toContain('info: This file is not inside a Git repository.');
    app.docs.newDocument('main', 'untitled');
    expect(await run('tools.gitCompareHead')).toBe(false);
    expect(notes()).toContain('info: Save the file inside a Git repository first.');
    expect(compared).toHaveLength(2);
  });

  it('tells the blame of the caret line from the file on disk', async () => {
    const { app, backend, notes, run } = await setup();
    backend.setGitFile('/w/src/a.txt', {
      info: info(HEAD),
      blame: {
        1: {
          commit: 'abcdef0123456789',
          shortCommit: 'abcdef01',
          author: 'Ada',
          authorTime: 1_700_000_000,
          summary: 'Add a',
          uncommitted: false,
        },
        2: {
          commit: '0000000',
          shortCommit: '0000000',
          author: 'Not Committed Yet',
          authorTime: 0,
          summary: '',
          uncommitted: true,
        },
      },
    });
    const doc = await openAndFetch(app);
    const date = new Date(1_700_000_000 * 1000).toLocaleDateString(app.i18n.locale);
    caretTo(doc, 1);
    await run('tools.gitBlameLine');
    caretTo(doc, 2);
    await run('tools.gitBlameLine');
    caretTo(doc, 3);
    await run('tools.gitBlameLine');
    expect(notes()).toEqual([
      `info: abcdef01 · Ada (${date}) — Add a`,
      'info: Line 2: Not committed yet (working tree change).',
      'info: No Git blame information available for this line.',
    ]);
  });

  it('turning the gutter off removes the column but keeps the counts', async () => {
    const { app, feature, run } = await setup();
    const doc = await openAndFetch(app);
    await run('view.toggleGitGutter');
    expect(gutterOf(doc)).toBeNull();
    replace(doc, 4, 7, 'TWO');
    await eventually(() => expect(feature.tracker.record(doc)?.gutter.modified).toBe(1));
    await run('view.toggleGitGutter');
    expect(marksOf(doc)).toEqual({ 2: 'modified' });
  });

  it('clears the gutter of a file that left the repository, and sends nothing to a file outside one', async () => {
    const { app, backend, feature } = await setup({ '/w/src/a.txt': HEAD, '/w/out.txt': 'o\n' });
    const doc = await openAndFetch(app);
    backend.setGitFile('/w/src/a.txt', null);
    expect(await feature.tracker.refresh(doc)).toBeNull();
    expect(gutterOf(doc)).toBeNull();
    const outside = (await app.docs.open('/w/out.txt'))!;
    const dispatch = vi.spyOn(outside, 'dispatch');
    expect(await feature.tracker.refresh(outside)).toBeNull();
    expect(gutterOf(outside)).toBeNull();
    expect(dispatch).not.toHaveBeenCalled();
  });

  it('forgets a closed document and an untracked one has no record information', async () => {
    const { app, backend, feature } = await setup({ '/w/src/a.txt': HEAD, '/w/u.txt': 'u\n' });
    backend.setGitFile('/w/u.txt', { info: info(null, { tracked: false, relativePath: 'u.txt' }) });
    const doc = await openAndFetch(app);
    await app.docs.close(doc, true);
    expect(feature.tracker.record(doc)).toBeNull();
    const untracked = (await app.docs.open('/w/u.txt'))!;
    await eventually(() => expect(feature.tracker.record(untracked)?.info?.tracked).toBe(false));
    expect(feature.tracker.record(untracked)?.gutter.hunks).toEqual([]);
  });
});
