// Makes a whole playback one undo step: every transaction is its own history event while the
// playback runs; the collected events are then folded into one change and swapped in for them.
import { history, isolateHistory, undo } from '@codemirror/commands';
import {
  Annotation,
  ChangeSet,
  EditorState,
  Transaction,
  type EditorSelection,
  type Text,
  type TransactionSpec,
} from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import type { Compartment, Extension } from '@codemirror/state';

export const FOLD_AT = 500;
const HISTORY_DEPTH = 1000;

// Every extender sees the transaction as it was before any of them ran, so the count it carries
// tells whether another extender added effects.
const effectsBeforeExtenders = Annotation.define<number>();
const isolateAll = EditorState.transactionExtender.of((tr) => ({
  annotations: [isolateHistory.of('full'), effectsBeforeExtenders.of(tr.effects.length)],
}));

/** An effect an extender added would be lost by the fold, and its inverse with it. */
const extendedWithEffects = (tr: Transaction) =>
  tr.effects.length > (tr.annotation(effectsBeforeExtenders) ?? tr.effects.length);

export class UndoGrouping {
  private startDoc: Text;
  private startSelection: EditorSelection;
  private folded: ChangeSet | null = null;
  private collected: ChangeSet[] = [];
  private folding = false;
  private broken = false;

  constructor(
    private readonly view: EditorView,
    private readonly compartment: Compartment,
    private readonly restore: Extension,
    historyExtras: Extension,
  ) {
    this.startDoc = view.state.doc;
    this.startSelection = view.state.selection;
    view.dispatch({
      effects: compartment.reconfigure([history({ minDepth: HISTORY_DEPTH }), historyExtras, isolateAll]),
    });
  }

  get gaveUp(): boolean {
    return this.broken;
  }

  /** Sees every transaction of the target's view. */
  observe(tr: Transaction): void {
    if (this.folding || this.broken || !tr.docChanged) return;
    const kept = tr.annotation(Transaction.addToHistory) !== false;
    if (
      !kept ||
      tr.isUserEvent('input.type.compose') ||
      tr.isUserEvent('undo') ||
      tr.isUserEvent('redo') ||
      extendedWithEffects(tr)
    ) {
      this.giveUp();
      return;
    }
    this.collected.push(tr.changes);
  }

  checkpoint(): void {
    if (this.collected.length >= FOLD_AT) this.fold();
  }

  /** Folds what is left and gives the document its usual history back. */
  finish(documentAlive: boolean): void {
    if (documentAlive) {
      this.fold();
      this.view.dispatch({ effects: this.compartment.reconfigure(this.restore) });
    }
  }

  private fold(): void {
    if (this.broken || this.collected.length === 0) return;
    const events = this.collected.length + (this.folded ? 1 : 0);
    let composed = this.folded ?? ChangeSet.empty(this.startDoc.length);
    for (const change of this.collected) {
      if (change.length !== composed.newLength) return this.giveUp();
      composed = composed.compose(change);
    }
    let state = this.view.state;
    if (composed.length !== this.startDoc.length || composed.newLength !== state.doc.length) return this.giveUp();
    const transactions: Transaction[] = [];
    for (let i = 0; i < events; i++) {
      const undone = undo({
        state,
        dispatch: (tr) => {
          transactions.push(tr);
          state = tr.state;
        },
      });
      if (!undone) return this.giveUp();
    }
    if (!state.doc.eq(this.startDoc)) return this.giveUp();
    const current = this.view.state.selection;
    const step = (spec: TransactionSpec) => {
      const tr = state.update(spec);
      transactions.push(tr);
      state = tr.state;
    };
    step({ selection: this.startSelection, annotations: Transaction.addToHistory.of(false) });
    step({ changes: composed, annotations: isolateHistory.of('full'), userEvent: 'input.macro', scrollIntoView: true });
    step({ selection: current, annotations: Transaction.addToHistory.of(false) });
    this.folding = true;
    try {
      this.view.dispatch(transactions);
    } finally {
      this.folding = false;
    }
    this.folded = composed;
    this.collected = [];
  }

  private giveUp(): void {
    this.broken = true;
    this.collected = [];
    this.folded = null;
  }
}
