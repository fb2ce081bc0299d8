// The git change column: a state field with the latest comparison pushed to the editor and a
// gutter that draws its marks. Markers are redrawn only when a new comparison arrives.
import { StateEffect, StateField, type Extension } from '@codemirror/state';
import { EditorView, gutter, GutterMarker } from '@codemirror/view';

export const GUTTER_ID = 'git';
export const GUTTER_SETTING = 'editor.gitGutter';

export type GitMark = 'added' | 'modified' | 'deleted';

export interface GitHunkRange {
  anchorLine: number;
  fromA: number;
  toA: number;
  fromB: number;
  toB: number;
  kind: GitMark;
}

export interface GitGutterState {
  /** 1-based document line → its mark. */
  marks: ReadonlyMap<number, GitMark>;
  /** The anchor line of every changed place, in document order. */
  hunks: readonly number[];
  hunkRanges: readonly GitHunkRange[];
  added: number;
  modified: number;
  deleted: number;
}

/** A new comparison for the editor, or null when git information is absent. */
export const setGitGutter = StateEffect.define<GitGutterState | null>();

export const gitGutterField = StateField.define<GitGutterState | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setGitGutter)) value = effect.value;
    return value;
  },
});

class GitMarker extends GutterMarker {
  constructor(private readonly kind: GitMark) {
    super();
  }
  override eq(other: GutterMarker): boolean {
    return other instanceof GitMarker && other.kind === this.kind;
  }
  override toDOM(): Node {
    const span = document.createElement('span');
    span.className = `vl-git-mark vl-git-${this.kind}`;
    span.setAttribute('aria-hidden', 'true');
    return span;
  }
}
const MARKERS: Record<GitMark, GitMarker> = {
  added: new GitMarker('added'),
  modified: new GitMarker('modified'),
  deleted: new GitMarker('deleted'),
};

const gitColumn = gutter({
  class: 'vl-git-gutter',
  lineMarker(view, line) {
    const state = view.state.field(gitGutterField, false);
    if (!state || state.marks.size === 0) return null;
    const kind = state.marks.get(view.state.doc.lineAt(line.from).number);
    return kind ? MARKERS[kind] : null;
  },
  lineMarkerChange: (update) => update.transactions.some((tr) => tr.effects.some((e) => e.is(setGitGutter))),
});

const theme = EditorView.baseTheme({
  '&light': {
    '--vl-default-git-added': '#2da44e',
    '--vl-default-git-modified': '#2f81f7',
    '--vl-default-git-deleted': '#cf222e',
  },
  '&dark': {
    '--vl-default-git-added': '#3fb950',
    '--vl-default-git-modified': '#58a6ff',
    '--vl-default-git-deleted': '#f85149',
  },
  '.vl-git-gutter': { minWidth: '4px' },
  '.vl-git-gutter .cm-gutterElement': { padding: '0', position: 'relative' },
  '.vl-git-mark': { position: 'absolute', inset: '0', display: 'block' },
  '.vl-git-added': { backgroundColor: 'var(--vl-git-added, var(--vl-default-git-added))' },
  '.vl-git-modified': { backgroundColor: 'var(--vl-git-modified, var(--vl-default-git-modified))' },
  // A deletion sits between lines: a wedge at the bottom edge of the line above it.
  '.vl-git-deleted': {
    top: 'auto',
    height: '3px',
    backgroundColor: 'var(--vl-git-deleted, var(--vl-default-git-deleted))',
  },
});

/** The state field and the column, for the editors of enabled documents. */
export const gitGutterExtension: Extension = [gitGutterField, gitColumn, theme];
