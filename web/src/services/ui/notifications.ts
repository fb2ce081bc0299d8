import { Observable } from '../../base/events';

export type NotificationKind = 'info' | 'success' | 'warning' | 'error';

export interface NotificationAction {
  label: string;
  run(): void;
}

export interface Notification {
  id: number;
  kind: NotificationKind;
  message: string;
  detail?: string;
  actions?: NotificationAction[];
  /** Milliseconds; 0 keeps it until dismissed. */
  timeout: number;
}

export type NotificationInput = Omit<Notification, 'id' | 'timeout'> & { timeout?: number };

const DEFAULT_TIMEOUT = 4000;
const MAX_SHOWN = 5;

export class NotificationService {
  private nextId = 1;
  private readonly timers = new Map<number, ReturnType<typeof setTimeout>>();
  readonly items = new Observable<readonly Notification[]>([]);

  show(input: NotificationInput): number {
    const id = this.nextId++;
    const sticky = input.kind === 'error' || (input.actions?.length ?? 0) > 0;
    const timeout = input.timeout ?? (sticky ? 0 : DEFAULT_TIMEOUT);
    const notification: Notification = { ...input, id, timeout };
    const current = this.items.get();
    const kept = current.slice(-(MAX_SHOWN - 1));
    for (const dropped of current.slice(0, current.length - kept.length)) this.clearTimer(dropped.id);
    this.items.set([...kept, notification]);
    if (timeout > 0)
      this.timers.set(
        id,
        setTimeout(() => this.dismiss(id), timeout),
      );
    return id;
  }

  info(message: string, detail?: string): number {
    return this.show(withDetail({ kind: 'info', message }, detail));
  }

  success(message: string, detail?: string): number {
    return this.show(withDetail({ kind: 'success', message }, detail));
  }

  warn(message: string, detail?: string, actions?: NotificationAction[]): number {
    return this.show(withDetail({ kind: 'warning', message, ...(actions ? { actions } : {}) }, detail));
  }

  error(message: string, detail?: string, actions?: NotificationAction[]): number {
    return this.show(withDetail({ kind: 'error', message, ...(actions ? { actions } : {}) }, detail));
  }

  dismiss(id: number): void {
    this.clearTimer(id);
    const current = this.items.get();
    if (current.some((n) => n.id === id)) this.items.set(current.filter((n) => n.id !== id));
  }

  private clearTimer(id: number): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    this.timers.delete(id);
  }
}

function withDetail(input: NotificationInput, detail?: string): NotificationInput {
  return detail === undefined ? input : { ...input, detail };
}
