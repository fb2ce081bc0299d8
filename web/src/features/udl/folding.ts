// Folding of user-defined languages over the highlight tree: folding markers in code and in
// comments, and block comments when the definition allows it.
import { foldService, syntaxTree } from '@codemirror/language';
import type { EditorState, Extension } from '@codemirror/state';
import { largeFileFacet } from '../../services/editor/editor-service';

const STEP = 32768;

type Kind = 'open' | 'middle' | 'close' | 'commentOpen' | 'commentClose';

const MARKERS: Record<string, Kind> = {
  udlFold1Open: 'open',
  udlFold2Open: 'open',
  udlFoldCommentOpen: 'open',
  udlFold1Middle: 'middle',
  udlFold2Middle: 'middle',
  udlFoldCommentMiddle: 'middle',
  udlFold1Close: 'close',
  udlFold2Close: 'close',
  udlFoldCommentClose: 'close',
  udlCommentOpen: 'commentOpen',
  udlCommentClose: 'commentClose',
};

interface Marker {
  kind: Kind;
  from: number;
}

/** The markers from `from` to `to`, in order. */
function markers(state: EditorState, from: number, to: number): Marker[] {
  const out: Marker[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter: (node) => {
      const kind = MARKERS[node.name];
      if (kind && node.from >= from && node.from < to) out.push({ kind, from: node.from });
    },
  });
  return out;
}

/** Searches forward from `from` in steps of whole lines until `found` answers a position. */
function scan(state: EditorState, from: number, found: (m: Marker) => boolean): number | null {
  const { doc } = state;
  let start = from;
  while (start < doc.length) {
    const end = doc.lineAt(Math.min(doc.length, start + STEP)).to;
    for (const m of markers(state, start, end)) if (found(m)) return m.from;
    start = end + 1;
  }
  return null;
}

export interface UdlFoldOptions {
  allowFoldOfComments: boolean;
  foldCompact: boolean;
  /** The definition has a block-comment closer. */
  blockCloser: boolean;
}

/** The fold of the line from `lineStart` to `lineEnd`, or null. */
export function udlFoldRange(
  state: EditorState,
  lineStart: number,
  lineEnd: number,
  options: UdlFoldOptions,
): { from: number; to: number } | null {
  if (state.facet(largeFileFacet) !== null) return null;
  const own = markers(state, lineStart, lineEnd + 1);
  let net = 0;
  for (const m of own) {
    if (m.kind === 'open') net++;
    else if (m.kind === 'middle') net = Math.max(net, 1);
    else if (m.kind === 'close') net = Math.max(net - 1, 0);
  }
  let closing: number | null | undefined;
  if (net > 0) {
    let depth = net;
    closing = scan(state, lineEnd + 1, (m) => {
      if (m.kind === 'open') depth++;
      else if (m.kind === 'close') depth--;
      else if (m.kind === 'middle') return depth === 1;
      else return false;
      return depth === 0;
    });
  } else if (options.allowFoldOfComments && options.blockCloser) {
    const last = own.filter((m) => m.kind === 'commentOpen' || m.kind === 'commentClose').pop();
    if (last?.kind !== 'commentOpen') return null;
    closing = scan(state, lineEnd + 1, (m) => m.kind === 'commentClose');
  } else return null;

  const { doc } = state;
  let lastLine: number;
  if (closing === null || closing === undefined) {
    // To the end only once the whole document is parsed: otherwise the marker may still come.
    if (syntaxTree(state).length < doc.length) return null;
    lastLine = doc.lines;
  } else lastLine = doc.lineAt(closing).number - 1;
  const header = doc.lineAt(lineStart).number;
  if (!options.foldCompact) while (lastLine > header && /^\s*$/.test(doc.line(lastLine).text)) lastLine--;
  if (lastLine <= header) return null;
  return { from: lineEnd, to: doc.line(lastLine).to };
}

export function udlFolding(options: UdlFoldOptions): Extension {
  return foldService.of((state, lineStart, lineEnd) => udlFoldRange(state, lineStart, lineEnd, options));
}
