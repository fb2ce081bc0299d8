// Importing Notepad++ function-list parsers: reading the chosen files, proposing a language and
// extensions for each parser, and storing what the import dialog accepts.
import type { App } from '../../services/app';
import { readParserFile, baseNameOf, type ParsedParser } from './npp-xml';
import type { ParserStore } from './parser-store';
import { guessLanguage, NAME_SUFFIX } from './language-guess';
import { DOCUMENTS } from '../../services/backend-domains';

export interface Candidate {
  fileName: string;
  parsed: ParsedParser;
  language: string | null;
  extensions: string[];
}

export interface FileFailure {
  fileName: string;
  text: string;
}

/** Extension input: split at blanks, "," and ";", without "*." or ".", lower-cased, valid and once each. */
export function parseExtensionInput(text: string): string[] {
  const out: string[] = [];
  for (const part of text.split(/[\s,;]+/)) {
    const ext = part.replace(/^\*?\./, '').toLowerCase();
    if (/^[a-z0-9_+-]{1,16}$/.test(ext) && !out.includes(ext)) out.push(ext);
  }
  return out;
}

export function usable(parsed: ParsedParser): boolean {
  return parsed.def.classRanges.length > 0 || parsed.def.functions.length > 0;
}

export async function readCandidates(
  app: App,
  paths: readonly string[],
): Promise<{ candidates: Candidate[]; failures: FileFailure[] }> {
  const t = (key: string, options?: Record<string, unknown>) => app.t(`funclist:import.${key}`, options);
  const candidates: Candidate[] = [];
  const failures: FileFailure[] = [];
  for (const path of paths) {
    const fileName = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
    let text: string;
    try {
      text = (await app.service(DOCUMENTS).openFile(path)).text;
    } catch (error) {
      failures.push({
        fileName,
        text: t('unreadable', { detail: error instanceof Error ? error.message : String(error) }),
      });
      continue;
    }
    const file = readParserFile(text, path);
    if (file.error) {
      failures.push({
        fileName,
        text: file.error === 'malformed' ? t('malformed', { detail: file.detail ?? '' }) : t('noParser'),
      });
      continue;
    }
    for (const parsed of file.parsers) {
      const language = guessLanguage(app, parsed.hints);
      let extensions = parsed.extensions;
      if (extensions.length === 0 && !language) {
        const base = baseNameOf(path).toLowerCase().replace(NAME_SUFFIX, '');
        if (/^[a-z0-9_+-]{1,10}$/.test(base)) extensions = [base];
      }
      candidates.push({ fileName, parsed, language, extensions });
    }
  }
  return { candidates, failures };
}

export interface Accepted {
  candidate: Candidate;
  language: string | null;
  extensions: string[];
}

export async function storeAccepted(app: App, store: ParserStore, accepted: readonly Accepted[]): Promise<void> {
  for (const a of accepted) await store.add(a.candidate.parsed, a.language ? [a.language] : [], a.extensions);
  const count = accepted.length;
  if (count > 0) app.notifications.success(app.t('funclist:import.done', { count }));
}
