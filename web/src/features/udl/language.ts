// A definition's registry entry: its id, extensions and file names, priority, and the loader of
// its editor language.
import type { LanguageDefinition } from '../../services/languages/languages';
import type { UdlDefinition } from './model';

function extEntries(def: UdlDefinition): string[] {
  return def.ext
    .split(/[\s;,]+/)
    .map((e) => e.replace(/^\*?\./, ''))
    .filter((e) => e !== '');
}

/** The extensions without a leading "*." or ".", each once. */
export function udlExtensions(def: UdlDefinition): string[] {
  const seen = new Set<string>();
  return extEntries(def).filter((e) => !seen.has(e.toLowerCase()) && seen.add(e.toLowerCase()));
}

/** The entries that name whole files (they contain a dot), matched ignoring case. */
export function udlFileNames(def: UdlDefinition): RegExp | undefined {
  const names = udlExtensions(def).filter((e) => e.includes('.'));
  if (names.length === 0) return undefined;
  return new RegExp(`^(?:${names.map((n) => n.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|')})$`, 'i');
}

/** The registry entry; a definition made for the current appearance wins over one for the other. */
export function udlLanguageDefinition(def: UdlDefinition, dark: boolean, editorClass: string): LanguageDefinition {
  const filename = udlFileNames(def);
  return {
    id: `udl:${def.name}`,
    name: def.name,
    extensions: udlExtensions(def),
    ...(filename ? { filename } : {}),
    priority: (def.darkModeTheme ?? false) === dark ? 11 : 10,
    load: async () => (await import('./support')).udlLanguageSupport(def, editorClass),
  };
}
