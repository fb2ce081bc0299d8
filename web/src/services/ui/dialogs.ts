import type { ReactNode } from 'react';
import { Observable } from '../../base/events';

/** Closes the dialog with a value; called without one it closes with the dismiss value. */
export type DialogClose<T> = (...value: [] | [T]) => void;

export interface DialogEntry {
  id: number;
  render(close: DialogClose<unknown>): ReactNode;
  /** The close callback the host hands to `render`. */
  close: DialogClose<unknown>;
  dismissValue: unknown;
  resolve(value: unknown): void;
}

export interface MessageButton {
  id: string;
  label: string;
  primary?: boolean;
  danger?: boolean;
}

export interface MessageOptions {
  kind?: 'info' | 'warning' | 'error' | 'question';
  title: string;
  message: string;
  detail?: string;
  buttons: MessageButton[];
  cancelId: string;
}

export interface PromptOptions {
  title: string;
  label?: string;
  value?: string;
  placeholder?: string;
  /** An error text, or null when the value is acceptable. */
  validate?(value: string): string | null;
  okLabel?: string;
}

export interface DialogRenderers {
  message(options: MessageOptions, close: DialogClose<string>): ReactNode;
  prompt(options: PromptOptions, close: DialogClose<string | null>): ReactNode;
}

/** The modal dialog stack. Dialogs never reject: a dismissal is a value. */
export class DialogService {
  private nextId = 1;
  private renderers: DialogRenderers | null = null;
  readonly stack = new Observable<readonly DialogEntry[]>([]);

  get isOpen(): boolean {
    return this.stack.get().length > 0;
  }

  /** The frame installs the message and prompt views; until then those answer at once. */
  setRenderers(renderers: DialogRenderers | null): void {
    this.renderers = renderers;
  }

  get ready(): boolean {
    return this.renderers !== null;
  }

  show<T>(render: (close: DialogClose<T>) => ReactNode, dismissValue: T): Promise<T> {
    return new Promise<T>((resolve) => {
      const id = this.nextId++;
      let settled = false;
      const finish = (value: unknown) => {
        if (settled) return;
        settled = true;
        this.stack.update((stack) => stack.filter((e) => e.id !== id));
        resolve(value as T);
      };
      const close: DialogClose<unknown> = (...value) => finish(value.length > 0 ? value[0] : dismissValue);
      const entry: DialogEntry = {
        id,
        render: (c) => render(c as DialogClose<T>),
        close,
        dismissValue,
        resolve: finish,
      };
      this.stack.update((stack) => [...stack, entry]);
    });
  }

  message(options: MessageOptions): Promise<string> {
    const renderers = this.renderers;
    if (!renderers) return Promise.resolve(options.cancelId);
    return this.show<string>((close) => renderers.message(options, close), options.cancelId);
  }

  prompt(options: PromptOptions): Promise<string | null> {
    const renderers = this.renderers;
    if (!renderers) return Promise.resolve(null);
    return this.show<string | null>((close) => renderers.prompt(options, close), null);
  }
}
