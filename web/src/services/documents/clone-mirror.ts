// Clone mirroring: a document shown in both panes has two editors, and every transaction of
// one is repeated in the other; the modified state, format and events follow each batch.
import {
  Transaction,
  type Compartment,
  type StateCommand,
  type StateEffectType,
  type TransactionSpec,
} from '@codemirror/state';
import type { Document, EditorSlot } from './document';
import { appendFromDiskAnnotation, formatEffect, mirrorAnnotation } from './format';
import { mirrorSpec } from './mirror';
import { DocumentRegistry } from './registry';

export abstract class CloneMirror extends DocumentRegistry {
  private readonly mirroredEffects = new Set<StateEffectType<unknown>>([formatEffect as StateEffectType<unknown>]);
  private readonly viewLocal = new Set<Compartment>();
  private historyFromClone = false;

  abstract active(): Document | null;

  /** Applies specs (or a ready transaction) to one editor slot of a document. */
  dispatchToSlot(doc: Document, slot: EditorSlot, specs: readonly (TransactionSpec | Transaction)[]): void {
    if (slot.view) {
      const view = slot.view;
      if (specs.length === 1 && specs[0] instanceof Transaction) view.dispatch(specs[0]);
      else view.dispatch(...(specs as TransactionSpec[]));
      return;
    }
    const tr =
      specs.length === 1 && specs[0] instanceof Transaction
        ? specs[0]
        : slot.state.update(...(specs as TransactionSpec[]));
    slot.state = tr.state;
    this.handleTransactions(doc, slot, [tr]);
  }

  /** Called for every transaction batch of a slot: format, modified state, events and mirroring. */
  handleTransactions(doc: Document, slot: EditorSlot, trs: readonly Transaction[]): void {
    const originals = trs.filter((tr) => !tr.annotation(mirrorAnnotation));
    let changed = false;
    for (const tr of originals) {
      let formatChanged = false;
      for (const effect of tr.effects) {
        if (!effect.is(formatEffect)) continue;
        doc.meta = { ...doc.meta, ...effect.value.next };
        formatChanged = true;
        if (effect.value.modifies) doc.metaDirty = true;
      }
      if (formatChanged && (tr.isUserEvent('undo') || tr.isUserEvent('redo')))
        doc.metaDirty = doc.formatDiffersFromSaved();
      if (formatChanged) changed = true;
      if (tr.docChanged) {
        changed = true;
        const appended = tr.annotation(appendFromDiskAnnotation) === true;
        if (appended && !doc.restoredDirty && !doc.metaDirty && tr.startState.doc.eq(doc.savedDoc))
          doc.savedDoc = tr.newDoc;
      }
    }
    const other = slot === doc.primary ? doc.clone : doc.primary;
    if (other && other !== slot) {
      for (const tr of originals) {
        const spec = mirrorSpec(tr, other, {
          viewLocal: new Set([this.deps.editor.compartments.history, ...this.viewLocal]),
          mirrored: this.mirroredEffects,
          historyFromClone: this.historyFromClone,
        });
        if (spec) this.dispatchToSlot(doc, other, [spec]);
      }
    }
    if (doc.restoredDirty && doc.primary.state.doc.eq(doc.savedDoc)) doc.restoredDirty = false;
    const contentTrs = originals.filter((tr) => tr.docChanged);
    if (contentTrs.length > 0 && this.docs.has(doc.id)) this.emitters.content.fire({ doc, transactions: contentTrs });
    if (changed) this.refreshInfo(doc);
    // Encoding and line-ending changes (and their undo) are metadata changes too.
    if (originals.some((tr) => tr.effects.some((e) => e.is(formatEffect))) && this.docs.has(doc.id))
      this.emitters.meta.fire(doc);
  }

  /** Marks a compartment whose reconfiguration in one editor is not copied to the other. */
  markViewLocal(compartment: Compartment): void {
    this.viewLocal.add(compartment);
  }

  registerMirroredEffect(type: StateEffectType<unknown>): void {
    this.mirroredEffects.add(type);
  }

  /** Runs undo or redo (or another history command) against the document's primary state. */
  runHistory(command: StateCommand, doc: Document | null = this.active()): boolean {
    if (!doc) return false;
    const fromClone = doc.clone !== null && doc.current === doc.clone;
    this.historyFromClone = fromClone;
    try {
      return command({
        state: doc.primary.view ? doc.primary.view.state : doc.primary.state,
        dispatch: (tr) => this.dispatchToSlot(doc, doc.primary, [tr]),
      });
    } finally {
      this.historyFromClone = false;
    }
  }
}
