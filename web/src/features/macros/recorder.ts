// Recording: the outermost recordable commands that run and the text typed or pasted.
import { Prec, type Extension, type Transaction } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import type { Disposable } from '../../base/events';
import type { CommandRegistry, ExecutionRecord } from '../../services/commands/commands';
import { commandStep, type MacroStep } from './store';

const NOT_RECORDED = new Set(['edit.paste', 'edit.cut']);

/** The typing run: the last step's text, where it stands in its view. */
interface TypingRun {
  view: EditorView;
  step: { type: 'text'; text: string };
  from: number;
  to: number;
}

/** Input seen by the input handler, placed once the transaction applying it arrives. */
interface PendingInput {
  view: EditorView;
  start: number;
  inputTo: number;
}

export class MacroRecorder {
  private steps: MacroStep[] | null = null;
  private run: TypingRun | null = null;
  private pending: PendingInput | null = null;

  constructor(private readonly commands: CommandRegistry) {}

  /** Watches the commands that run; call it once, before the first recording starts. */
  listen(): Disposable {
    return this.commands.onDidExecute((record) => this.onCommand(record));
  }

  get recording(): boolean {
    return this.steps !== null;
  }

  start(): void {
    this.steps = [];
    this.run = null;
    this.pending = null;
  }

  /** Ends the recording and answers its steps. */
  stop(): MacroStep[] {
    const steps = this.steps ?? [];
    this.steps = null;
    this.run = null;
    this.pending = null;
    return steps;
  }

  private push(step: MacroStep): void {
    this.steps!.push(step);
    this.run = null;
  }

  private onCommand(record: ExecutionRecord): void {
    if (!this.steps) return;
    if (record.source === 'macro' || record.source === 'plugin') return;
    if (record.id.startsWith('macro.') || NOT_RECORDED.has(record.id)) return;
    // Only the outermost recordable command: what it runs itself is replayed by running it.
    if (record.callers?.some((id) => this.commands.get(id)?.recordable !== false)) return;
    this.push(commandStep(record.id, record.args));
  }

  /** Sees every text input first and never consumes it. */
  private onInput(view: EditorView, from: number, to: number, text: string): false {
    if (!this.steps) return false;
    const run =
      this.run && this.run.view === view && this.steps[this.steps.length - 1] === this.run.step ? this.run : null;
    if (run && from === run.to && to === run.to) {
      run.step.text += text;
      this.pending = { view, start: run.from, inputTo: to };
    } else if (run && view.composing && from >= run.from && to <= run.to) {
      const t = run.step.text;
      run.step.text = t.slice(0, from - run.from) + text + t.slice(to - run.from);
      this.pending = { view, start: run.from, inputTo: run.to };
    } else if (text) {
      const step = { type: 'text' as const, text };
      this.push(step);
      this.run = { view, step, from, to: from };
      this.pending = { view, start: from, inputTo: to };
    }
    return false;
  }

  private onTransaction(view: EditorView, tr: Transaction): void {
    if (!this.steps || !tr.docChanged) return;
    if (this.pending && this.pending.view === view && tr.isUserEvent('input.type')) {
      const pending = this.pending;
      this.pending = null;
      if (this.run && this.run.view === view) {
        this.run.from = tr.changes.mapPos(pending.start, -1);
        this.run.to = tr.changes.mapPos(pending.inputTo, 1);
        return;
      }
    }
    if (tr.isUserEvent('input.paste')) {
      this.push({ type: 'text', text: pastedText(tr) });
    } else if (tr.isUserEvent('delete.cut')) {
      this.push(commandStep(tr.startState.selection.ranges.some((r) => !r.empty) ? 'edit.cut' : 'editor.deleteLine'));
    } else if (this.run && this.run.view === view) {
      this.run = null;
    }
  }

  /** The editor extension that watches typing and document changes in every editor. */
  extension(): Extension {
    return [
      Prec.highest(EditorView.inputHandler.of((view, from, to, text) => this.onInput(view, from, to, text))),
      EditorView.updateListener.of((update) => {
        for (const tr of update.transactions) this.onTransaction(update.view, tr);
      }),
    ];
  }
}

/** The inserted text of the change that covers the main selection, else the first inserted text. */
function pastedText(tr: Transaction): string {
  const main = tr.state.selection.main.head;
  let covering: string | null = null;
  let first: string | null = null;
  tr.changes.iterChanges((_fromA, _toA, fromB, toB, inserted) => {
    const text = inserted.toString();
    if (first === null && text) first = text;
    if (covering === null && fromB <= main && main <= toB && text) covering = text;
  });
  return covering ?? first ?? '';
}
