// The runtime through which user-defined languages become editor languages, with one style
// element for all their styles. Each registration keeps its slot (and so its style class) for
// as long as it lives, across re-registrations.
import type { App } from '../../services/app';
import type { Disposable } from '../../base/events';
import { udlLanguageDefinition } from './language';
import type { UdlDefinition } from './model';
import { UDL_STYLE_ELEMENT_ID, slotClass, udlStyleSheet } from './styles';

export interface UdlLanguages {
  /** Registers the definition as the language "udl:" + its name until disposed. */
  register(definition: UdlDefinition): Disposable;
}

/** A live registration. */
export interface UdlHandle extends Disposable {
  readonly slot: number;
  readonly priority: number;
  /** Takes the definition's styles at once; `reregister` also replaces the editor language. */
  update(definition: UdlDefinition, reregister: boolean): void;
}

interface Entry {
  definition: UdlDefinition;
  slot: number;
  priority: number;
  handle: Disposable | null;
}

const themeIsDark = () => document.documentElement.dataset.themeKind === 'dark';

export class UdlRuntime implements UdlLanguages, Disposable {
  private readonly entries = new Set<Entry>();
  private nextSlot = 1;
  private dark = themeIsDark();
  private observer: MutationObserver | null = null;
  /** Called with the language id after it was registered again. */
  onReregistered: (id: string) => void = () => undefined;

  constructor(
    private readonly app: Pick<App, 'languages'>,
    options: { observe?: boolean } = {},
  ) {
    if (options.observe === false) return;
    // The priority follows the appearance: a definition made for it wins over one for the other.
    this.observer = new MutationObserver(() => this.setDarkMode(themeIsDark()));
    this.observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme-kind'] });
  }

  get isDark(): boolean {
    return this.dark;
  }

  /** Re-registers the definitions whose priority changes with the appearance. */
  setDarkMode(dark: boolean): void {
    if (dark === this.dark) return;
    this.dark = dark;
    for (const entry of this.entries) {
      const language = udlLanguageDefinition(entry.definition, dark, slotClass(entry.slot));
      if (language.priority === entry.priority) continue;
      this.registerEntry(entry);
      this.onReregistered(language.id);
    }
  }

  private registerEntry(entry: Entry): void {
    entry.handle?.dispose();
    const language = udlLanguageDefinition(entry.definition, this.dark, slotClass(entry.slot));
    entry.priority = language.priority ?? 10;
    entry.handle = this.app.languages.register(language);
  }

  register(definition: UdlDefinition): UdlHandle {
    const entry: Entry = { definition, slot: this.nextSlot++, priority: 10, handle: null };
    this.registerEntry(entry);
    this.entries.add(entry);
    this.writeStyles();
    return {
      slot: entry.slot,
      get priority() {
        return entry.priority;
      },
      update: (next, reregister) => {
        if (!this.entries.has(entry)) return;
        entry.definition = next;
        if (reregister) this.registerEntry(entry);
        this.writeStyles();
      },
      dispose: () => {
        if (!this.entries.delete(entry)) return;
        entry.handle?.dispose();
        this.writeStyles();
      },
    };
  }

  /** The style sheet of every registered definition. */
  get css(): string {
    return [...this.entries].map((e) => udlStyleSheet(e.slot, e.definition)).join('');
  }

  private writeStyles(): void {
    let element = document.getElementById(UDL_STYLE_ELEMENT_ID);
    if (!element) {
      element = document.createElement('style');
      element.id = UDL_STYLE_ELEMENT_ID;
      document.head.appendChild(element);
    }
    element.textContent = this.css;
  }

  dispose(): void {
    this.observer?.disconnect();
    for (const entry of this.entries) entry.handle?.dispose();
    this.entries.clear();
    document.getElementById(UDL_STYLE_ELEMENT_ID)?.remove();
  }
}
