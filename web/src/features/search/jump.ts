// Jumping from a result row to its hit: the open document, or the file opened by its path.
import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { App } from '../../services/app';
import { rowId, type ResultsModel } from '../../services/search/results';

export class ResultsJumper {
  constructor(
    private readonly app: App,
    private readonly results: ResultsModel,
  ) {}

  async jump(setId: number, fileIndex: number, hitIndex: number): Promise<boolean> {
    const set = this.results.get(setId);
    const file = set?.files[fileIndex];
    const hit = file?.hits[hitIndex];
    if (!set || !file || !hit) return false;
    this.results.current.set(rowId(setId, fileIndex, hitIndex));
    if (set.collapsed || file.collapsed) {
      this.results.update(setId, (s) => ({
        collapsed: false,
        files: s.files.map((f, i) => (i === fileIndex ? { ...f, collapsed: false } : f)),
      }));
    }
    let doc = file.docId ? (this.app.docs.get(file.docId) ?? null) : null;
    if (!doc && file.path) {
      doc = this.app.docs.findByPath(file.path) ?? (await this.app.docs.open(file.path));
      if (!doc) return false;
      if (!doc.paged) this.results.rebind(setId, fileIndex, doc.id, doc.state.doc);
      else
        this.results.update(setId, (s) => ({
          files: s.files.map((f, i) => (i === fileIndex ? { ...f, docId: doc!.id } : f)),
        }));
    }
    if (!doc) return false;
    this.app.docs.activate(doc);
    if (doc.paged) {
      this.app.docs.goTo(doc, hit.line);
      return true;
    }
    const bound = this.results.get(setId)?.files[fileIndex]?.hits[hitIndex] ?? hit;
    const length = doc.state.doc.length;
    const from = Math.min(bound.from, length);
    const to = Math.min(bound.to, length);
    doc.dispatch({
      selection: EditorSelection.single(from, to),
      effects: EditorView.scrollIntoView(from, { y: 'center' }),
    });
    return true;
  }
}
