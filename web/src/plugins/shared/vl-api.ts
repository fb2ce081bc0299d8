// The part of the plugin API the shipped plugins use. Their scripts run inside the worker's wrapper,
// which hands them `vl` as a variable; these types only describe it, nothing here exists at run time.

export interface Disposable {
  dispose(): void;
}

export interface DocumentVersion {
  readonly documentId: string;
  readonly version: number;
}

export interface EditOptions {
  readonly ifVersion?: DocumentVersion | null;
}

export interface SelectionRange {
  readonly anchor: number;
  readonly head: number;
  readonly from: number;
  readonly to: number;
  readonly text: string;
}

export interface PluginContext {
  readonly pluginId: string;
  readonly version: string;
  readonly subscriptions: Disposable[];
}

/** A refused request arrives as an error carrying the host's code ("stale", "cancelled", ...). */
export interface RequestError extends Error {
  readonly code?: string;
}

export type QuickPickItem = string | { readonly label: string; readonly description?: string };

export type CommandHandler = (args?: unknown) => unknown;

export interface Vl {
  readonly apiVersion: number;
  readonly commands: {
    register(id: string, handler: CommandHandler): Disposable;
    execute(id: string, args?: unknown): Promise<unknown>;
  };
  readonly window: {
    showInformationMessage(message: string, ...items: string[]): Promise<string | undefined>;
    showWarningMessage(message: string, ...items: string[]): Promise<string | undefined>;
    showErrorMessage(message: string, ...items: string[]): Promise<string | undefined>;
    showQuickPick<T extends QuickPickItem>(
      items: readonly T[],
      options?: { title?: string; placeHolder?: string },
    ): Promise<T | undefined>;
  };
  readonly editor: {
    getText(): Promise<string>;
    getSelections(): Promise<SelectionRange[]>;
    getVersion(): Promise<DocumentVersion>;
    getEol(): Promise<string>;
    replaceSelections(texts: string[], options?: EditOptions): Promise<void>;
    setText(text: string, options?: EditOptions): Promise<void>;
    setSelections(selections: { anchor: number; head?: number }[], options?: EditOptions): Promise<void>;
  };
  readonly settings: {
    get(key: string): unknown;
  };
  readonly l10n: {
    t(key: string, vars?: Record<string, string>): string;
    readonly locale: string;
  };
}
