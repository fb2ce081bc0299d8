// The one symbol provider behind the palette's "@" mode (the function list registers it).
import { toDisposable, type Disposable } from '../../base/events';
import type { Document } from '../documents/document';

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

const providers = new WeakMap<object, SymbolProvider>();

/** A later registration replaces the earlier; the disposer removes only its own provider. */
export function registerSymbolProvider(app: object, provider: SymbolProvider): Disposable {
  providers.set(app, provider);
  return toDisposable(() => {
    if (providers.get(app) === provider) providers.delete(app);
  });
}

export function symbolProvider(app: object): SymbolProvider | null {
  return providers.get(app) ?? null;
}
