// The uploads and downloads under way, shown below the tree until they end.
import { Observable } from '../../../base/events';

export interface Transfer {
  readonly id: number;
  readonly kind: 'download' | 'upload';
  readonly name: string;
  done: number;
  total: number | null;
  readonly abort: AbortController;
}

export class TransferList {
  readonly items = new Observable<readonly Transfer[]>([]);
  private next = 1;

  start(kind: Transfer['kind'], name: string): Transfer {
    const transfer: Transfer = { id: this.next++, kind, name, done: 0, total: null, abort: new AbortController() };
    this.items.update((list) => [...list, transfer]);
    return transfer;
  }

  /** The progress function of a transfer: stores both figures and redraws the list. */
  progress(transfer: Transfer): (done: number, total: number | null) => void {
    return (done, total) => {
      transfer.done = done;
      transfer.total = total;
      this.items.update((list) => [...list]);
    };
  }

  end(transfer: Transfer): void {
    this.items.update((list) => list.filter((t) => t !== transfer));
  }

  cancel(id: number): void {
    this.items
      .get()
      .find((t) => t.id === id)
      ?.abort.abort();
  }
}

/** The whole percentage done, at most 100; null without a known, non-zero total. */
export function transferPercent(done: number, total: number | null): number | null {
  if (total === null || total === 0) return null;
  return Math.min(100, Math.floor((done / total) * 100));
}
