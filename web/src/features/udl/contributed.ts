// User-defined languages that others contribute for a while (plugins): registered as editor
// languages but never written to the configuration folder. Their styles live in an element of
// their own, with style slots far above those of the user's definitions.
import { toDisposable, type Disposable } from '../../base/events';
import type { LanguageRegistry } from '../../services/languages/languages';
import { udlLanguageDefinition } from './language';
import type { UdlDefinition } from './model';
import { slotClass, udlStyleSheet } from './styles';

export const CONTRIBUTED_STYLE_ELEMENT_ID = 'vl-plugin-udl-styles';
const FIRST_SLOT = 100000;
const CONTRIBUTED_PRIORITY = 10;

export class ContributedUdls {
  private readonly entries = new Map<number, UdlDefinition>();
  private nextSlot = FIRST_SLOT;

  constructor(private readonly languages: Pick<LanguageRegistry, 'register'>) {}

  /** Registers the definition as the language "udl:" + its name until the handle is disposed. */
  contribute(definition: UdlDefinition): Disposable {
    const slot = this.nextSlot++;
    const language = udlLanguageDefinition(definition, false, slotClass(slot));
    const registered = this.languages.register({ ...language, priority: CONTRIBUTED_PRIORITY });
    this.entries.set(slot, definition);
    this.writeStyles();
    return toDisposable(() => {
      if (!this.entries.delete(slot)) return;
      registered.dispose();
      this.writeStyles();
    });
  }

  private writeStyles(): void {
    let element = document.getElementById(CONTRIBUTED_STYLE_ELEMENT_ID);
    if (this.entries.size === 0) {
      element?.remove();
      return;
    }
    if (!element) {
      element = document.createElement('style');
      element.id = CONTRIBUTED_STYLE_ELEMENT_ID;
      document.head.appendChild(element);
    }
    element.textContent = [...this.entries].map(([slot, definition]) => udlStyleSheet(slot, definition)).join('');
  }
}
