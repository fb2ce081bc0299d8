// The languages the editor knows from the start: CodeMirror's language descriptions with
// our overrides, and a few languages of our own built on CodeMirror's legacy stream modes.
import { LanguageSupport, StreamLanguage, type StreamParser } from '@codemirror/language';
import { languages as codemirrorLanguages } from '@codemirror/language-data';
import type { CommentTokens, LanguageDefinition } from './languages';

const SPECIAL_IDS: Record<string, string> = {
  'C++': 'cpp',
  'C#': 'csharp',
  'F#': 'fsharp',
  'Objective-C++': 'objective-cpp',
  'Common Lisp': 'lisp',
  'Batch File': 'batch',
};

/** The id of a CodeMirror language description, derived from its name. */
export function languageIdFromName(name: string): string {
  return (
    SPECIAL_IDS[name] ??
    name
      .toLowerCase()
      .replace(/\+/g, 'p')
      .replace(/#/g, 'sharp')
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '')
  );
}

interface Override {
  name?: string;
  add?: string[];
  drop?: string[];
  file?: RegExp;
  variant?: RegExp;
  priority?: number;
  comments?: CommentTokens;
}

const SLASH_COMMENTS: CommentTokens = { line: '//', block: { open: '/*', close: '*/' } };

const OVERRIDES: Record<string, Override> = {
  cpp: { add: ['h', 'ino', 'inl', 'ipp', 'tpp', 'ixx', 'cppm'], priority: 1 },
  octave: { name: 'Matlab', priority: 1 },
  verilog: { add: ['vh'], priority: 1 },
  pascal: {
    add: ['pp', 'inc', 'lpr', 'dpr'],
    priority: 1,
    comments: { line: '//', block: { open: '(*', close: '*)' } },
  },
  cobol: { name: 'COBOL', add: ['cbl', 'cbd', 'cdb', 'cdc', 'copy'], comments: { line: '*>' } },
  'vb-net': { name: 'Visual Basic', add: ['vba'] },
  latex: { add: ['sty'] },
  csharp: { add: ['csx'] },
  javascript: { add: ['jsm', 'es6'] },
  json: {
    add: ['jsonc', 'webmanifest', 'har', 'geojson', 'topojson'],
    file: /^(?:\.babelrc|\.eslintrc|\.prettierrc|\.jshintrc|\.swcrc|\.watchmanconfig|composer\.lock)$/i,
  },
  html: { add: ['xhtml', 'xht', 'shtml', 'shtm', 'hta', 'asp', 'aspx', 'jsp'] },
  xml: {
    add: [
      'xaml',
      'xslt',
      'xul',
      'kml',
      'gpx',
      'mxml',
      'wsdl',
      'xlf',
      'xliff',
      'plist',
      'csproj',
      'vbproj',
      'fsproj',
      'vcxproj',
      'vcproj',
      'props',
      'targets',
      'nuspec',
      'resx',
      'rss',
      'atom',
    ],
  },
  markdown: { add: ['mdown', 'mkdn', 'mdwn', 'markdn'] },
  python: { add: ['pyi', 'wsgi'], file: /^(?:BUCK|BUILD|SConstruct|SConscript|Snakefile)$/ },
  ruby: {
    add: ['rake', 'gemspec', 'ru', 'rbw', 'podspec'],
    file: /^(?:Gemfile|Rakefile|Vagrantfile|Podfile|Brewfile|Guardfile|Capfile|Fastfile)$/,
  },
  perl: { add: ['plx'] },
  php: { add: ['phps', 'phpt'] },
  shell: {
    add: ['zsh', 'command'],
    file: /^(?:PKGBUILD|\.bashrc|\.bash_profile|\.bash_login|\.bash_logout|\.bash_aliases|\.profile|\.zshrc|\.zshenv|\.zprofile|\.zlogin|\.zlogout|\.kshrc|\.mkshrc)$/,
  },
  dockerfile: {
    add: ['dockerfile', 'containerfile'],
    file: /^(?:Dockerfile|Containerfile)$/i,
    variant: /^(?:Dockerfile|Containerfile)\.[A-Za-z0-9_.-]+$/i,
  },
  'properties-files': {
    name: 'Properties',
    add: ['env', 'conf', 'cf', 'desktop'],
    file: /^(?:\.env|\.gitattributes|\.?curlrc|\.?wgetrc)$/,
    variant: /^\.env\.[A-Za-z0-9_.-]+$/,
    comments: { line: '#' },
  },
  toml: { file: /^(?:Cargo\.lock|Pipfile|poetry\.lock|uv\.lock)$/ },
  yaml: { file: /^(?:\.clang-format|\.clang-tidy|\.yamllint)$/ },
  diff: { name: 'Diff' },
  fortran: {
    name: 'Fortran (free form)',
    add: ['f03', 'f08', 'f18', 'f2k', 'f23'],
    drop: ['f', 'for', 'f77'],
    comments: { line: '!' },
  },
  stex: { name: 'TeX' },
  erlang: { add: ['hrl'] },
  haskell: { add: ['lhs'] },
  lisp: { add: ['lsp'] },
  'asn-1': { add: ['mib'] },
};

const COMMENTS_ONLY: Record<string, CommentTokens> = {
  cmake: { line: '#' },
  nginx: { line: '#' },
  puppet: { line: '#' },
  gherkin: { line: '#' },
  livescript: { line: '#' },
  'rpm-spec': { line: '#' },
  ntriples: { line: '#' },
  protobuf: SLASH_COMMENTS,
  'web-idl': SLASH_COMMENTS,
  ecl: SLASH_COMMENTS,
  cypher: { line: '//' },
  pug: { line: '//' },
  vbscript: { line: "'" },
  z80: { line: ';' },
  mirc: { line: ';' },
  mumps: { line: ';' },
  idl: { line: ';' },
  pig: { line: '--', block: { open: '/*', close: '*/' } },
  sieve: { line: '#', block: { open: '/*', close: '*/' } },
  dtd: { block: { open: '<!--', close: '-->' } },
  jinja: { block: { open: '{#', close: '#}' } },
  smalltalk: { block: { open: '"', close: '"' } },
  forth: { line: '\\', block: { open: '(', close: ')' } },
  troff: { line: '.\\"' },
  ebnf: { block: { open: '(*', close: '*)' } },
  apl: { line: '⍝' },
  textile: { line: '###.' },
  tiddlywiki: { block: { open: '/%', close: '%/' } },
  'tiki-wiki': { block: { open: '~tc~', close: '~/tc~' } },
};

const FIRST_LINES: Record<string, RegExp> = {
  php: /^\s*<\?php\b/i,
  xml: /^\s*<\?xml\b/i,
  html: /^\s*(?:<!doctype\s+html\b|<html[\s>])/i,
  diff: /^diff (?:--git|-u|-r|-N) /,
};

function streamLanguage(name: string, parser: () => Promise<StreamParser<unknown>>): () => Promise<LanguageSupport> {
  return async () => {
    const loaded = await parser();
    return new LanguageSupport(StreamLanguage.define({ ...loaded, name }));
  };
}

const LEGACY_LANGUAGES: LanguageDefinition[] = [
  {
    id: 'pegjs',
    name: 'PEG.js',
    extensions: ['pegjs', 'peggy'],
    comments: SLASH_COMMENTS,
    load: streamLanguage('pegjs', async () => (await import('@codemirror/legacy-modes/mode/pegjs')).pegjs),
  },
  {
    id: 'gas-arm',
    name: 'Gas (ARM)',
    extensions: [],
    load: streamLanguage('gas-arm', async () => (await import('@codemirror/legacy-modes/mode/gas')).gasArm),
  },
  {
    id: 'glsl',
    name: 'GLSL',
    extensions: ['glsl', 'vert', 'frag', 'geom', 'tesc', 'tese', 'comp'],
    load: streamLanguage('glsl', async () => (await import('@codemirror/legacy-modes/mode/clike')).shader),
  },
  {
    id: 'nesc',
    name: 'nesC',
    extensions: [],
    load: streamLanguage('nesc', async () => (await import('@codemirror/legacy-modes/mode/clike')).nesC),
  },
  {
    id: 'ceylon',
    name: 'Ceylon',
    extensions: ['ceylon'],
    load: streamLanguage('ceylon', async () => (await import('@codemirror/legacy-modes/mode/clike')).ceylon),
  },
  {
    id: 'hive-sql',
    name: 'Hive SQL',
    extensions: ['hql'],
    load: streamLanguage('hive-sql', async () => (await import('@codemirror/legacy-modes/mode/sql')).hive),
  },
  {
    id: 'spark-sql',
    name: 'Spark SQL',
    extensions: [],
    load: streamLanguage('spark-sql', async () => (await import('@codemirror/legacy-modes/mode/sql')).sparkSQL),
  },
  {
    id: 'greenplum-sql',
    name: 'Greenplum SQL',
    extensions: [],
    load: streamLanguage('greenplum-sql', async () => (await import('@codemirror/legacy-modes/mode/sql')).gpSQL),
  },
  {
    id: 'gql',
    name: 'GQL',
    extensions: [],
    load: streamLanguage('gql', async () => (await import('@codemirror/legacy-modes/mode/sql')).gql),
  },
  {
    id: 'ez80',
    name: 'eZ80',
    extensions: ['ez80'],
    comments: { line: ';' },
    load: streamLanguage('ez80', async () => (await import('@codemirror/legacy-modes/mode/z80')).ez80),
  },
  {
    id: 'tl-verilog',
    name: 'TL-Verilog',
    extensions: ['tlv'],
    load: streamLanguage('tl-verilog', async () => (await import('@codemirror/legacy-modes/mode/verilog')).tlv),
  },
];

/** CodeMirror's descriptions as our definitions, in the package's order, duplicates skipped. */
export function codemirrorDefinitions(): LanguageDefinition[] {
  const seen = new Set<string>(['text']);
  const definitions: LanguageDefinition[] = [];
  for (const description of codemirrorLanguages) {
    const id = languageIdFromName(description.name);
    if (seen.has(id)) continue;
    seen.add(id);
    const override = OVERRIDES[id] ?? {};
    const drop = new Set(override.drop ?? []);
    const extensions = [...description.extensions, ...(override.add ?? [])].filter((e) => !drop.has(e));
    const definition: LanguageDefinition = {
      id,
      name: override.name ?? description.name,
      extensions: [...new Set(extensions)],
      load: () => description.load(),
    };
    const filename = override.file ?? description.filename;
    if (filename) definition.filename = filename;
    if (override.variant) definition.filenameVariant = override.variant;
    if (FIRST_LINES[id]) definition.firstLine = FIRST_LINES[id];
    if (override.priority !== undefined) definition.priority = override.priority;
    const comments = override.comments ?? COMMENTS_ONLY[id];
    if (comments) definition.comments = comments;
    definitions.push(definition);
  }
  return definitions;
}

/** Everything registered at creation after plain text, in registration order. */
export function builtinLanguages(): LanguageDefinition[] {
  const definitions = codemirrorDefinitions();
  const taken = new Set(definitions.map((d) => d.id));
  return [...definitions, ...LEGACY_LANGUAGES.filter((d) => !taken.has(d.id))];
}

/** Gives a support the comment tokens as its language's comment data. */
export function withCommentData(support: LanguageSupport, comments: CommentTokens): LanguageSupport {
  return new LanguageSupport(support.language, [
    support.support,
    support.language.data.of({ commentTokens: comments }),
  ]);
}
