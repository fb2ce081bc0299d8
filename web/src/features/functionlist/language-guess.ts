// The editor language a Notepad++ parser's names point at; answered synchronously, so it stays
// small and apart from the parser reader.
import type { App } from '../../services/app';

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
export const NAME_SUFFIX = /[_-](?:syntax|function|functions|class|classes|parser|func|fl)$/i;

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
