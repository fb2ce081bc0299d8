// Mnemonic rules: "&" before a word character marks the next character of a label.

const EXPLICIT = /&(?=[\p{L}\p{N}_])/u;

/** The label as displayed: the first marking "&" removed. */
export function displayLabel(label: string): string {
  // Most labels have no "&": the test spares compiling the Unicode pattern at start-up.
  const match = label.includes('&') ? EXPLICIT.exec(label) : null;
  return match ? label.slice(0, match.index) + label.slice(match.index + 1) : label;
}

/** The position in the displayed label of the explicit mnemonic, or -1. */
export function explicitMnemonicIndex(label: string): number {
  const match = label.includes('&') ? EXPLICIT.exec(label) : null;
  return match ? match.index : -1;
}

/** The key a character stands for: one lower-cased character, or null. */
export function mnemonicKey(char: string): string | null {
  if (!char) return null;
  let key = char.toLowerCase();
  if ([...key].length > 1) {
    key = char.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
  }
  if ([...key].length !== 1 || /\s/.test(key)) return null;
  return key;
}

export interface Mnemonic {
  /** The displayed label. */
  text: string;
  /** The index in `text` of the mnemonic character, or -1. */
  index: number;
  key: string | null;
}

/** A letter or digit; ASCII is answered without the Unicode pattern, which is slow to build. */
function isAlnum(ch: string): boolean {
  return ch.charCodeAt(0) < 0x80 ? /^[A-Za-z0-9]$/.test(ch) : /[\p{L}\p{N}]/u.test(ch);
}

function firstAlnum(text: string, accept: (key: string) => boolean): number {
  const chars = [...text];
  let at = 0;
  for (const ch of chars) {
    if (isAlnum(ch)) {
      const key = mnemonicKey(ch);
      if (key && accept(key)) return at;
    }
    at += ch.length;
  }
  return -1;
}

/** The mnemonic of a menu-list item: the explicit one, else its first letter or digit. */
export function listMnemonic(label: string): Mnemonic {
  const text = displayLabel(label);
  let index = explicitMnemonicIndex(label);
  if (index < 0) index = firstAlnum(text, () => true);
  const key = index >= 0 ? mnemonicKey(String.fromCodePoint(text.codePointAt(index)!)) : null;
  return { text, index: key ? index : -1, key };
}

/**
 * Mnemonics of the menu-bar titles: explicit ones are reserved first; every other label takes
 * its first letter or digit (else first non-blank character) whose key is still free.
 */
export function barMnemonics(labels: readonly string[]): Mnemonic[] {
  const taken = new Set<string>();
  const result: Array<Mnemonic | null> = labels.map((label) => {
    const index = explicitMnemonicIndex(label);
    if (index < 0) return null;
    const text = displayLabel(label);
    const key = mnemonicKey(String.fromCodePoint(text.codePointAt(index)!));
    if (key) taken.add(key);
    return { text, index: key ? index : -1, key };
  });
  return labels.map((label, i) => {
    const explicit = result[i];
    if (explicit) return explicit;
    const text = displayLabel(label);
    let index = firstAlnum(text, (key) => !taken.has(key));
    if (index < 0) {
      let at = 0;
      for (const ch of text) {
        const key = /\s/.test(ch) ? null : mnemonicKey(ch);
        if (key && !taken.has(key)) {
          index = at;
          break;
        }
        at += ch.length;
      }
    }
    if (index < 0) return { text, index: -1, key: null };
    const key = mnemonicKey(String.fromCodePoint(text.codePointAt(index)!))!;
    taken.add(key);
    return { text, index, key };
  });
}

/** The key an Alt-plus-key event asks for: Shift only counts for keys that are not letters. */
export function eventMnemonicKey(event: { key: string; shiftKey: boolean; code?: string }): string | null {
  if ([...event.key].length !== 1) return null;
  const key = mnemonicKey(event.key);
  if (!key) return null;
  if (event.shiftKey && !/\p{L}/u.test(key)) return event.key;
  return key;
}
