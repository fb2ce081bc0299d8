// Questions about files changed outside, keyed by document and shown one at a time.
import type { FileStat } from '../../backend/types';

export type PromptKind = 'modified' | 'deleted';

/** How a question ended: answered (the file was reloaded, kept or closed), or not asked. */
export type PromptOutcome = 'reloaded' | 'kept' | 'closed' | 'dropped' | 'withdrawn' | 'cancelled' | 'failed';

/** What a presenter answers: an outcome, or 'again' to ask the same question once more. */
export type PresentResult = PromptOutcome | 'again';

export interface Question {
  docId: string;
  kind: PromptKind;
  status: FileStat | null;
  forced: boolean;
}

/** Shows one question; resolves when it is answered or dropped, or when `withdrawn` fires. */
export type Presenter = (question: Question, withdrawn: AbortSignal) => Promise<PresentResult>;

interface Entry {
  question: Question;
  waiters: Array<(outcome: PromptOutcome) => void>;
}

export class PromptQueue {
  private readonly waiting: Entry[] = [];
  private current: { entry: Entry; abort: AbortController } | null = null;

  constructor(private readonly present: Presenter) {}

  /** Questions waiting plus the one shown. */
  get pending(): number {
    return this.waiting.length + (this.current ? 1 : 0);
  }

  /** The question on screen, if any. */
  get shown(): Question | null {
    return this.current?.entry.question ?? null;
  }

  /** Queues a question; resolves with the outcome of the question it ends up in. */
  ask(question: Question): Promise<PromptOutcome> {
    return new Promise((resolve) => {
      this.add({ question: { ...question }, waiters: [resolve] });
      this.pump();
    });
  }

  /** Cancels the questions of one document, the one on screen included. */
  cancel(docId: string): void {
    for (let i = this.waiting.length - 1; i >= 0; i--) {
      if (this.waiting[i]!.question.docId === docId) settle(this.waiting.splice(i, 1)[0]!, 'cancelled');
    }
    if (this.current?.entry.question.docId === docId) this.current.abort.abort();
  }

  /** Cancels every waiting question; the one on screen stays. */
  cancelWaiting(): void {
    for (const entry of this.waiting.splice(0)) settle(entry, 'cancelled');
  }

  private add(entry: Entry): void {
    const { question } = entry;
    const shown = this.current;
    if (shown && shown.entry.question.docId === question.docId) {
      const onScreen = shown.entry.question;
      if (onScreen.kind === question.kind) {
        onScreen.status = question.status;
        onScreen.forced ||= question.forced;
        shown.entry.waiters.push(...entry.waiters);
        return;
      }
      // The other kind replaces the one on screen and goes first; its waiters follow it.
      entry.waiters.push(...shown.entry.waiters.splice(0));
      this.removeWaiting(question.docId, entry);
      this.waiting.unshift(entry);
      shown.abort.abort();
      return;
    }
    const queued = this.waiting.find((e) => e.question.docId === question.docId);
    if (!queued) {
      this.waiting.push(entry);
      return;
    }
    if (queued.question.kind === question.kind) {
      queued.question.status = question.status;
      queued.question.forced ||= question.forced;
    } else {
      queued.question = question;
    }
    queued.waiters.push(...entry.waiters);
  }

  private removeWaiting(docId: string, into: Entry): void {
    for (let i = this.waiting.length - 1; i >= 0; i--) {
      if (this.waiting[i]!.question.docId !== docId) continue;
      into.waiters.push(...this.waiting.splice(i, 1)[0]!.waiters);
    }
  }

  private pump(): void {
    if (this.current || this.waiting.length === 0) return;
    const entry = this.waiting.shift()!;
    const abort = new AbortController();
    this.current = { entry, abort };
    void (async () => {
      let outcome: PresentResult;
      try {
        outcome = await this.present(entry.question, abort.signal);
      } catch (error) {
        console.error('[vantorel] file prompt failed', error);
        outcome = 'failed';
      }
      this.current = null;
      if (outcome === 'again') this.add(entry);
      else settle(entry, outcome);
      this.pump();
    })();
  }
}

function settle(entry: Entry, outcome: PromptOutcome): void {
  for (const resolve of entry.waiters.splice(0)) resolve(outcome);
}
