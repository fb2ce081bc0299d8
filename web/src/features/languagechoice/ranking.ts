// The language picker's filter: names, extensions and ids scored against the query.
import type { LanguageDefinition } from '../../services/languages/languages';

/** Unicode decomposition, combining marks removed, lower case, the dotless "ı" read as "i". */
export function normalizeName(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().replace(/ı/g, 'i');
}

const WORD_SPLIT = /[\s\-_.()/]+/;

/** 0 best to 4, or null when the language does not match. */
export function languageScore(language: LanguageDefinition, query: string, displayName = language.name): number | null {
  const q = normalizeName(query.trim());
  const name = normalizeName(displayName);
  const extensions = language.extensions.map(normalizeName);
  const stripped = q.replace(/^\*?\./, '');
  if (name.startsWith(q)) return 0;
  if (name.split(WORD_SPLIT).some((word) => word !== '' && word.startsWith(q))) return 1;
  if (name.includes(q)) return 2;
  if (stripped !== '' && extensions.includes(stripped)) return 3;
  if (normalizeName(language.id).startsWith(q) || (stripped !== '' && extensions.some((e) => e.startsWith(stripped))))
    return 4;
  return null;
}

/** The languages that match, best first, ties in the given order; all of them for an empty query. */
export function rankLanguages(
  languages: readonly LanguageDefinition[],
  query: string,
  nameOf: (l: LanguageDefinition) => string = (l) => l.name,
): LanguageDefinition[] {
  if (query.trim() === '') return [...languages];
  const scored: { language: LanguageDefinition; score: number; index: number }[] = [];
  languages.forEach((language, index) => {
    const score = languageScore(language, query, nameOf(language));
    if (score !== null) scored.push({ language, score, index });
  });
  scored.sort((a, b) => a.score - b.score || a.index - b.index);
  return scored.map((s) => s.language);
}
