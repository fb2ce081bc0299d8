// The one symbol provider behind the palette's "@" mode (the function list's code provides it; it
// is declared, so the palette waits for that code).
import { toDisposable, type Disposable } from '../../base/events';
import type { App } from '../app';
import type { Document } from '../documents/document';
import { serviceKey } from '../extension-points';

export interface PaletteSymbol {
  key: string;
  name: string;
  container?: string;
  kind: string;
  kindLabel: string;
  /** Document offsets. */
  from: number;
  to: number;
}

export interface SymbolListing {
  symbols: PaletteSymbol[];
  /** Shown instead of the default text when there are no symbols. */
  message?: string;
}

export interface SymbolProvider {
  symbols(doc: Document): SymbolListing | Promise<SymbolListing>;
  accept(doc: Document, symbol: PaletteSymbol): unknown;
}

export const SYMBOL_PROVIDER = serviceKey<SymbolProvider>('quickopen.symbols');

const registered = new WeakMap<App, Disposable>();

/** A later registration replaces the earlier; the disposer removes only its own provider. */
export function registerSymbolProvider(app: App, provider: SymbolProvider): Disposable {
  registered.get(app)?.dispose();
  const handle = app.provide(SYMBOL_PROVIDER, provider);
  registered.set(app, handle);
  return toDisposable(() => {
    handle.dispose();
    if (registered.get(app) === handle) registered.delete(app);
  });
}

export function symbolProvider(app: App): SymbolProvider | null {
  return app.service(SYMBOL_PROVIDER) ?? null;
}
