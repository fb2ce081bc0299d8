// The document manager, the App's one entry to documents. Each concern is a layer of its own:
// the registry of documents and their events (registry.ts), clone mirroring (clone-mirror.ts),
// the panes and tabs (layout.ts) and the files (file-ops.ts); this class binds them to the
// editor and views services and adds the format conversions.
import { isolateHistory } from '@codemirror/commands';
import { Transaction } from '@codemirror/state';
import type { Document } from './document';
import { DocumentFiles } from './file-ops';
import { formatChange, formatEffect } from './format';
import { DOCUMENT_SETTINGS, type DocumentManagerDeps } from './model';

export * from './model';

const undoStep = (event: string) => [Transaction.userEvent.of(event), isolateHistory.of('full')];

export class DocumentManager extends DocumentFiles {
  constructor(deps: DocumentManagerDeps) {
    super(deps);
    deps.settings.registerDefaults({ ...DOCUMENT_SETTINGS });
    deps.editor.bindDocuments(() => this.all());
    deps.views.bindDocuments({
      handleTransactions: (doc, slot, trs) => this.handleTransactions(doc as Document, slot, trs),
      didFocus: (pane) => this.paneFocused(pane),
    });
  }

  convertEncoding(doc: Document, encoding: string, bom: boolean): boolean {
    if (doc.paged || doc.monitoring) return false;
    if (doc.meta.encoding === encoding && doc.meta.bom === bom) return false;
    doc.dispatch({
      effects: formatEffect.of(formatChange(doc.meta, { encoding, bom, lossy: false }, true)),
      annotations: undoStep('convert.encoding'),
    });
    return true;
  }

  setEol(doc: Document, eol: 'crlf' | 'lf' | 'cr'): boolean {
    if (doc.paged || doc.monitoring) return false;
    if (doc.meta.eol === eol && !doc.meta.eolPreserved && !doc.meta.mixedEol) return false;
    const changes: { from: number; to: number; insert?: string }[] = [];
    if (doc.meta.eolPreserved) {
      const text = doc.state.doc.toString();
      for (let at = text.indexOf('\r'); at >= 0; at = text.indexOf('\r', at + 1)) {
        changes.push(
          text.charCodeAt(at + 1) === 10 ? { from: at, to: at + 1 } : { from: at, to: at + 1, insert: '\n' },
        );
      }
    }
    doc.dispatch({
      changes,
      effects: formatEffect.of(formatChange(doc.meta, { eol, eolPreserved: false, mixedEol: false }, true)),
      annotations: undoStep('convert.eol'),
    });
    return true;
  }
}
