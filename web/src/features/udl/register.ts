// The feature registration `udl`: the runtime through which user-defined languages become editor
// languages, with one style element for all their styles.
import type { App } from '../../services/app';
import { serviceKey } from '../../services/extension-points';
import { toDisposable, type Disposable } from '../../base/events';
import { udlLanguageDefinition } from './language';
import type { UdlDefinition } from './model';
import { UDL_STYLE_ELEMENT_ID, slotClass, udlStyleSheet } from './styles';

export interface UdlLanguages {
  /** Registers the definition as the language "udl:" + its name until disposed. */
  register(definition: UdlDefinition): Disposable;
}

export const UDL_LANGUAGES = serviceKey<UdlLanguages>('udl.languages');

interface Entry {
  definition: UdlDefinition;
  slot: number;
  handle: Disposable;
}

const isDark = () => document.documentElement.dataset.themeKind === 'dark';

export class UdlRuntime implements UdlLanguages, Disposable {
  private readonly entries = new Set<Entry>();
  private nextSlot = 1;
  private dark = isDark();
  private readonly observer: MutationObserver;

  constructor(private readonly app: App) {
    // The priority follows the appearance: a definition made for it wins over one for the other.
    this.observer = new MutationObserver(() => {
      if (isDark() === this.dark) return;
      this.dark = isDark();
      for (const entry of this.entries) {
        entry.handle.dispose();
        entry.handle = this.app.languages.register(this.languageOf(entry));
      }
    });
    this.observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme-kind'] });
  }

  private languageOf(entry: Entry) {
    return udlLanguageDefinition(entry.definition, this.dark, slotClass(entry.slot));
  }

  register(definition: UdlDefinition): Disposable {
    const entry: Entry = { definition, slot: this.nextSlot++, handle: toDisposable(() => undefined) };
    entry.handle = this.app.languages.register(this.languageOf(entry));
    this.entries.add(entry);
    this.writeStyles();
    return toDisposable(() => {
      if (!this.entries.delete(entry)) return;
      entry.handle.dispose();
      this.writeStyles();
    });
  }

  private writeStyles(): void {
    let element = document.getElementById(UDL_STYLE_ELEMENT_ID);
    if (!element) {
      element = document.createElement('style');
      element.id = UDL_STYLE_ELEMENT_ID;
      document.head.appendChild(element);
    }
    element.textContent = [...this.entries].map((e) => udlStyleSheet(e.slot, e.definition)).join('');
  }

  dispose(): void {
    this.observer.disconnect();
    for (const entry of this.entries) entry.handle.dispose();
    this.entries.clear();
    document.getElementById(UDL_STYLE_ELEMENT_ID)?.remove();
  }
}

export function registerUdl(app: App): Disposable {
  const runtime = new UdlRuntime(app);
  const provided = app.provide(UDL_LANGUAGES, runtime);
  return toDisposable(() => {
    provided.dispose();
    runtime.dispose();
  });
}
