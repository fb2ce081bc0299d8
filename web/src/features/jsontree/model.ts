// The tree panel's state: the active document's tree, the filter, the expanded and selected
// nodes and how many rows are shown; rebuilt when the document changes, at most every 120 ms.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { AttachedRefresh, followActiveDocument, wholeActiveDocument } from '../../services/documents/attached-refresh';
import type { Document } from '../../services/documents/document';
import { Observable, type Disposable } from '../../base/events';
import { neitherJsonNorYaml, parseDocumentTree, type TreeSource } from '../../services/datatree/choose';
import type { TreeNode, TreeParse } from '../../services/datatree/tree-node';
import { copyText } from '../../services/editor/tool-text';
import {
  allExpandable,
  copiedValue,
  filterTree,
  findNode,
  initialExpanded,
  parentMap,
  treeRows,
  type FilterResult,
  type TreeRow,
} from './filter';

export const REBUILD_DELAY_MS = 120;
export const ROW_PAGE = 500;
/** A node longer than this is not selected on a jump; only the cursor goes to its start. */
export const MAX_SELECTED_SPAN = 120;

export interface TreePanelState {
  docId: string | null;
  /** Null without a document the tree can show. */
  parsed: TreeParse | null;
  /** The reading failed because the document is neither JSON nor YAML. */
  notJsonOrYaml: boolean;
  /** The tree was cut and the filter ran over the whole document instead; the rows come from it. */
  wholeSearch: boolean;
  readOnly: boolean;
  filter: string;
  expanded: ReadonlySet<string>;
  selected: string | null;
  limit: number;
  filtered: FilterResult | null;
  rows: TreeRow[];
}

const EMPTY: TreePanelState = {
  docId: null,
  parsed: null,
  notJsonOrYaml: false,
  wholeSearch: false,
  readOnly: false,
  filter: '',
  expanded: new Set(),
  selected: null,
  limit: ROW_PAGE,
  filtered: null,
  rows: [],
};

function sourceOf(app: App, doc: Document, maxNodes?: number): TreeSource {
  return {
    text: doc.state.doc.toString(),
    languageId: doc.meta.languageId,
    name: doc.path ?? app.docs.title(doc),
    maxNodes,
  };
}

export function treeOf(app: App, doc: Document, maxNodes?: number): TreeParse {
  return parseDocumentTree(sourceOf(app, doc, maxNodes));
}

/** The whole tree of one version of a document, read when a cut tree is not enough. */
interface WholeTree {
  version: Document['state']['doc'];
  root: TreeNode | null;
}

export class JsonTreeModel {
  readonly state = new Observable<TreePanelState>(EMPTY);
  private readonly refresh = new AttachedRefresh(() => this.rebuild(), REBUILD_DELAY_MS);
  /** Child id → parent id in the tree the rows come from. */
  private parents = new Map<string, string>();
  private whole: WholeTree | null = null;

  constructor(private readonly app: App) {
    followActiveDocument(app, this.refresh);
  }

  /** Called by the panel while it is shown; builds only then. */
  attach(): Disposable {
    return this.refresh.attach();
  }

  rebuild(): void {
    this.refresh.cancel();
    const doc = wholeActiveDocument(this.app);
    const current = this.state.get();
    if (!doc) {
      this.parents = new Map();
      this.whole = null;
      this.state.set({ ...EMPTY, filter: current.filter });
      return;
    }
    const source = sourceOf(this.app, doc);
    const parsed = parseDocumentTree(source);
    const root = parsed.ok ? parsed.root : null;
    const fresh = doc.id !== current.docId;
    if (fresh) this.whole = null;
    this.update(
      {
        docId: doc.id,
        parsed,
        notJsonOrYaml: neitherJsonNorYaml(source, parsed),
        readOnly: doc.isReadOnly(),
        expanded: !root
          ? fresh
            ? new Set()
            : current.expanded
          : fresh || current.expanded.size === 0
            ? initialExpanded(root)
            : current.expanded,
        selected: fresh ? (root?.id ?? null) : current.selected,
        limit: fresh ? ROW_PAGE : current.limit,
      },
      true,
    );
  }

  /** Applies a change; the filter, the rows and a selection the tree no longer holds follow. */
  private update(change: Partial<TreePanelState>, refilter = false): void {
    const next = { ...this.state.get(), ...change };
    if (refilter || 'filter' in change) {
      const root = this.searchedRoot(next);
      next.wholeSearch = root !== null && root !== this.root(next);
      this.parents = root ? parentMap(root) : new Map();
      next.filtered = root ? filterTree(root, next.filter, this.parents) : null;
      const known = next.selected !== null && (next.selected === root?.id || this.parents.has(next.selected));
      if (!known) next.selected = root?.id ?? null;
      // A whole tree can be large: keep it only while a filter runs over it.
      if (!next.wholeSearch) this.whole = null;
    }
    const root = next.wholeSearch ? this.whole!.root : this.root(next);
    next.rows = root ? treeRows(root, next.expanded, next.filtered) : [];
    this.state.set(next);
  }

  /** The tree a filter runs over: the whole document's when the shown tree was cut. */
  private searchedRoot(state: TreePanelState): TreeNode | null {
    const parsed = state.parsed;
    if (!parsed?.ok) return null;
    if (!parsed.truncated || state.filter.trim() === '') return parsed.root;
    return this.wholeTree(state.docId) ?? parsed.root;
  }

  /** The whole tree of the shown document, read once per version of its text. */
  private wholeTree(docId: string | null): TreeNode | null {
    const doc = wholeActiveDocument(this.app);
    if (!doc || doc.id !== docId) return null;
    if (this.whole?.version !== doc.state.doc) {
      const full = treeOf(this.app, doc, Infinity);
      this.whole = { version: doc.state.doc, root: full.ok ? full.root : null };
    }
    return this.whole.root;
  }

  /** The root of the shown (possibly cut) tree. */
  root(state = this.state.get()): TreeNode | null {
    return state.parsed?.ok ? state.parsed.root : null;
  }

  setFilter(filter: string): void {
    this.update({ filter, limit: ROW_PAGE });
  }

  toggle(node: TreeNode): void {
    if (node.children.length === 0) return;
    const expanded = new Set(this.state.get().expanded);
    if (!expanded.delete(node.id)) expanded.add(node.id);
    this.update({ expanded });
  }

  expandAll(): void {
    const root = this.root();
    if (root) this.update({ expanded: allExpandable(root) });
  }

  collapseAll(): void {
    const root = this.root();
    if (root) this.update({ expanded: new Set([root.id]) });
  }

  showMore(): void {
    this.update({ limit: this.state.get().limit + ROW_PAGE });
  }

  select(node: TreeNode): void {
    this.update({ selected: node.id });
  }

  private selectedIndex(): number {
    const { rows, selected } = this.state.get();
    return rows.findIndex((row) => row.node.id === selected);
  }

  /** Down and Up: the next or previous row (the row limit grows to show it). */
  move(delta: 1 | -1): void {
    const { rows, limit } = this.state.get();
    if (rows.length === 0) return;
    const index = Math.min(rows.length - 1, Math.max(0, this.selectedIndex() + delta));
    const grow = index >= limit ? limit + ROW_PAGE : limit;
    this.update({ selected: rows[index]!.node.id, limit: grow });
  }

  /** Right: expands a collapsed node, or moves to the first child. */
  right(): void {
    const row = this.state.get().rows[this.selectedIndex()];
    if (!row || row.node.children.length === 0) return;
    const { expanded, filtered } = this.state.get();
    const open = filtered ? filtered.shown.has(row.node.children[0]!.id) : expanded.has(row.node.id);
    if (!open) this.toggle(row.node);
    else this.move(1);
  }

  /** Left: collapses an expanded node, or moves to the parent. */
  left(): void {
    const { rows, expanded, filtered } = this.state.get();
    const row = rows[this.selectedIndex()];
    if (!row) return;
    if (!filtered && row.node.children.length > 0 && expanded.has(row.node.id)) {
      this.toggle(row.node);
      return;
    }
    const parent = this.parents.get(row.node.id);
    if (parent !== undefined) this.update({ selected: parent });
  }

  selectedNode(): TreeNode | null {
    return this.state.get().rows[this.selectedIndex()]?.node ?? null;
  }

  private view(): EditorView | null {
    const doc = wholeActiveDocument(this.app);
    return doc && doc.id === this.state.get().docId ? this.app.docs.activeView() : null;
  }

  /** Selects the node's text in the editor (only the cursor for a long node) and focuses it. */
  jump(node: TreeNode): void {
    this.select(node);
    const view = this.view();
    if (!view) return;
    const length = view.state.doc.length;
    const from = Math.min(node.from, length);
    const to = Math.min(node.to, length);
    const selection = to - from > MAX_SELECTED_SPAN ? EditorSelection.cursor(from) : EditorSelection.range(from, to);
    view.dispatch({ selection, effects: EditorView.scrollIntoView(from, { y: 'center' }) });
    view.focus();
  }

  jumpToError(): void {
    const parsed = this.state.get().parsed;
    const view = this.view();
    if (!parsed || parsed.ok || !view) return;
    const at = Math.min(parsed.offset, view.state.doc.length);
    view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: 'center' }) });
    view.focus();
  }

  async copyPath(node: TreeNode): Promise<boolean> {
    if (!(await copyText(node.path))) return this.copyFailed();
    this.app.notifications.success(this.app.t('jsontree:copiedPath', { path: node.path }));
    return true;
  }

  /** Copies the whole value, reading the document again when the tree was cut short. */
  async copyValue(node: TreeNode): Promise<boolean> {
    let whole = node;
    const parsed = this.state.get().parsed;
    if (parsed?.ok && parsed.truncated) {
      const root = this.wholeTree(this.state.get().docId);
      whole = (root ? findNode(root, node.id) : null) ?? node;
    }
    if (!(await copyText(copiedValue(whole)))) return this.copyFailed();
    this.app.notifications.success(this.app.t('jsontree:copiedValue'));
    return true;
  }

  private copyFailed(): false {
    this.app.notifications.error(this.app.t('jsontree:copyFailed'));
    return false;
  }
}
