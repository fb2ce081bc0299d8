// Importing Notepad++ function-list parsers: reading the chosen files, proposing a language and
// extensions for each parser, and storing what the import dialog accepts.
import type { App } from '../../services/app';
import { readParserFile, baseNameOf, type ParsedParser } from './npp-xml';
import type { ParserStore } from './parser-store';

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

const NPP_NAMES: Record<string, string> = {
  c: 'c',
  cpp: 'cpp',
  cs: 'csharp',
  csharp: 'csharp',
  java: 'java',
  'javascript.js': 'javascript',
  javascript: 'javascript',
  js: 'javascript',
  typescript: 'typescript',
  ts: 'typescript',
  python: 'python',
  py: 'python',
  php: 'php',
  perl: 'perl',
  pl: 'perl',
  ruby: 'ruby',
  rb: 'ruby',
  lua: 'lua',
  bash: 'shell',
  sh: 'shell',
  shell: 'shell',
  batch: 'batch',
  bat: 'batch',
  ini: 'ini',
  asm: 'gas',
  assembly: 'gas',
  ada: 'ada',
  fortran: 'fortran',
  fortran77: 'fortran',
  haskell: 'haskell',
  powershell: 'powershell',
  ps: 'powershell',
  rust: 'rust',
  sql: 'sql',
  vb: 'vb-net',
  vbs: 'vbscript',
  xml: 'xml',
  nsis: 'nsis',
  cobol: 'cobol',
  tex: 'latex',
  go: 'go',
  kotlin: 'kotlin',
  swift: 'swift',
  scala: 'scala',
  css: 'css',
  html: 'html',
  markdown: 'markdown',
  pascal: 'pascal',
  delphi: 'pascal',
  r: 'r',
  tcl: 'tcl',
  erlang: 'erlang',
  groovy: 'groovy',
  dart: 'dart',
  makefile: 'makefile',
  yaml: 'yaml',
  json: 'json',
};
const NAME_SUFFIX = /[_-](?:syntax|function|functions|class|classes|parser|func|fl)$/i;

/** The first hint that names a language of the editor. */
export function guessLanguage(app: App, hints: readonly string[]): string | null {
  const languages = app.languages.all().filter((l) => l.id !== 'text');
  for (const hint of hints) {
    const plain = hint.trim().toLowerCase();
    for (const form of [plain, plain.replace(NAME_SUFFIX, '')]) {
      const mapped = Object.hasOwn(NPP_NAMES, form) ? NPP_NAMES[form] : undefined;
      if (mapped && app.languages.get(mapped)) return mapped;
      const byId = languages.find((l) => l.id === form);
      if (byId) return byId.id;
      const byName = languages.find((l) => l.name.toLowerCase() === form);
      if (byName) return byName.id;
    }
  }
  return null;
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
      text = (await app.backend.openFile(path)).text;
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
