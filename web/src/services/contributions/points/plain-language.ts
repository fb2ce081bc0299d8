// The editor language of a plugin's plain language entry: its names and comment tokens, and a
// mode without highlighting (each line one plain token).
import type { LanguageDefinition } from '../../languages/languages';

export interface PlainLanguageEntry {
  id: string;
  name: string;
  extensions: string[];
  filenames?: string[];
  comments?: { line?: string; block?: { open: string; close: string } };
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Whole file names, each matched exactly but ignoring case; undefined for none. */
export function exactFileNames(names: readonly string[]): RegExp | undefined {
  if (names.length === 0) return undefined;
  return new RegExp(`^(?:${names.map(escapeRegExp).join('|')})$`, 'i');
}

export function plainLanguage(entry: PlainLanguageEntry): LanguageDefinition {
  const filename = exactFileNames(entry.filenames ?? []);
  return {
    id: entry.id,
    name: entry.name,
    extensions: entry.extensions.map((extension) => extension.replace(/^\./, '')),
    ...(filename ? { filename } : {}),
    ...(entry.comments ? { comments: entry.comments } : {}),
    load: async () => {
      const { LanguageSupport, StreamLanguage } = await import('@codemirror/language');
      const mode = StreamLanguage.define<null>({
        name: entry.id,
        token: (stream) => {
          stream.skipToEnd();
          return null;
        },
      });
      return new LanguageSupport(mode);
    },
  };
}
