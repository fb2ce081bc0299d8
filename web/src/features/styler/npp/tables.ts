// What a Notepad++ style file's names mean here: its global styles, lexers and word styles mapped to
// our global styles, languages and token tags.
import type { TokenTag } from '../../../services/points/themes';

/** Global style names: lower case, "colour" read as "color", letters and digits only. */
export function normaliseGlobalName(name: string): string {
  return name
    .toLowerCase()
    .replace(/colour/g, 'color')
    .replace(/[^a-z0-9]/g, '');
}

/** Word style names: upper case, letters and digits only. */
export function normaliseWordName(name: string): string {
  return name.toUpperCase().replace(/[^A-Z0-9]/g, '');
}

export function normaliseLexerName(name: string): string {
  return name.toLowerCase();
}

/** Which colour of the Notepad++ style a global style takes, and where it goes. */
export type GlobalTake = 'both' | 'foreground' | 'background' | 'either' | 'foregroundAsBackground';

export interface GlobalMapping {
  /** The id of our global style. */
  style: string;
  take: GlobalTake;
  alpha?: number;
}

const globals: [names: string[], mapping: GlobalMapping][] = [
  [['defaultstyle'], { style: 'default', take: 'both' }],
  [
    ['currentlinebackgroundcolor', 'currentlinebackground', 'currentline', 'caretlinebackground'],
    { style: 'currentLine', take: 'background' },
  ],
  [['selectedtextcolor', 'selectedtext', 'selection'], { style: 'selection', take: 'background' }],
  [['caretcolor', 'caret'], { style: 'caret', take: 'foreground' }],
  [['linenumbermargin', 'linenumbers'], { style: 'lineNumbers', take: 'both' }],
  [['fold'], { style: 'fold', take: 'foreground' }],
  [['bracehighlightstyle', 'bracehighlight'], { style: 'braceMatch', take: 'both' }],
  [['badbracecolor', 'badbrace'], { style: 'braceBad', take: 'both' }],
  [['whitespacesymbol', 'whitespace'], { style: 'whitespace', take: 'foreground' }],
  [['indentguidelinestyle', 'indentguideline'], { style: 'indentGuide', take: 'foreground' }],
  [['edgecolor'], { style: 'edge', take: 'foreground' }],
  [['smarthighlighting'], { style: 'smartHighlight', take: 'background', alpha: 0.4 }],
  [['findmarkstyle'], { style: 'findMark', take: 'background', alpha: 0.4 }],
  ...[1, 2, 3, 4, 5].map((n): [string[], GlobalMapping] => [
    [`markstyle${n}`],
    { style: `markStyle${n}`, take: 'background', alpha: 0.45 },
  ]),
  [['incrementalhighlightall'], { style: 'incSearch', take: 'background', alpha: 0.4 }],
  [['tagsmatchhighlighting'], { style: 'tagMatch', take: 'background', alpha: 0.35 }],
  [['activetabfocusedindicator'], { style: 'activeTabFocused', take: 'foreground' }],
  [['activetabunfocusedindicator'], { style: 'activeTabUnfocused', take: 'foreground' }],
  [['activetabtext'], { style: 'activeTabText', take: 'foreground' }],
  [['inactivetabs'], { style: 'inactiveTabs', take: 'both' }],
  [['eolcustomcolor'], { style: 'eolSymbol', take: 'foreground' }],
  [['nonprintingcharacterscustomcolor'], { style: 'nonPrinting', take: 'foreground' }],
  [['changehistorymodified'], { style: 'changeModified', take: 'either' }],
  [['changehistorysaved'], { style: 'changeSaved', take: 'either' }],
  [['documentmap'], { style: 'documentMap', take: 'foregroundAsBackground', alpha: 0.25 }],
];

/** Normalised Notepad++ global style name → our global style. */
export const GLOBAL_STYLE_TABLE: ReadonlyMap<string, GlobalMapping> = new Map(
  globals.flatMap(([names, mapping]) => names.map((name): [string, GlobalMapping] => [name, mapping])),
);

/** Global styles known only by their style id (Scintilla's fixed style numbers). */
export const GLOBAL_STYLE_IDS: ReadonlyMap<number, string> = new Map([
  [32, 'defaultstyle'],
  [33, 'linenumbermargin'],
  [34, 'bracehighlightstyle'],
  [35, 'badbracecolor'],
  [37, 'indentguidelinestyle'],
]);

/** The search results' current-line colour, which Notepad++ keeps as a word style of a lexer. */
export const SEARCH_RESULT_LEXER = 'searchresult';
export const SEARCH_RESULT_STYLE = 'SELECTEDLINE';
export const SEARCH_RESULT_MAPPING: GlobalMapping = { style: 'searchResult', take: 'background', alpha: 0.4 };

const IGNORED_GLOBALS = new Set([
  'globaloverride',
  'foldmargin',
  'foldactive',
  'bookmarkmargin',
  'urlhovered',
  'tagsattribute',
  'multiselectedtextcolor',
  'markcolor',
  'hideline',
  'hidelines',
]);

/** Notepad++'s own global styles that have no counterpart here (a normalised name). */
export function isIgnoredGlobal(name: string): boolean {
  return (
    IGNORED_GLOBALS.has(name) ||
    name.startsWith('tabcolor') ||
    name.startsWith('findstatus') ||
    name.startsWith('changehistorymargin') ||
    name.startsWith('changehistoryrevert')
  );
}

const USER_KEYWORDS = /^USER(?:DEFINED)?KEYWORDS?\d*$/;
const KEYWORD_LIST = /^(?:KEYWORDS?|WORDS?|KEYWORDSET|INSTRUCTIONWORDS?)\d+$/;

/** Word styles without a counterpart that are not worth reporting (a normalised name without mapping). */
export function isIgnoredWordStyle(name: string): boolean {
  return (
    USER_KEYWORDS.test(name) ||
    KEYWORD_LIST.test(name) ||
    name.startsWith('PREPROCESSORCOMMENT') ||
    name.startsWith('COMMENTDOCKEYWORD') ||
    name.startsWith('INACTIVE') ||
    name === 'TASKMARKER'
  );
}

export interface LexerInfo {
  /** The languages the lexer styles. */
  languages: readonly string[];
  /** Languages that take its styles when the file has no lexer of their own. */
  family: readonly string[];
}

const lexers: [string, string[], string[]?][] = [
  ['c', ['c']],
  ['cpp', ['cpp'], ['c', 'objective-c', 'objective-cpp']],
  ['objc', ['objective-c'], ['objective-cpp']],
  ['cs', ['csharp']],
  ['java', ['java'], ['kotlin', 'scala', 'groovy']],
  ['javascript', [], ['javascript', 'jsx']],
  ['javascript.js', ['javascript', 'jsx']],
  ['typescript', ['typescript', 'tsx']],
  ['json', ['json'], ['json-ld']],
  ['json5', ['json5'], ['json']],
  ['python', ['python'], ['cython']],
  ['php', ['php']],
  ['html', ['html'], ['vue', 'angular-template', 'jinja', 'liquid']],
  ['xml', ['xml'], ['dtd']],
  ['css', ['css'], ['scss', 'less', 'sass', 'stylus']],
  ['sql', ['sql'], ['mysql', 'mariadb-sql', 'postgresql', 'sqlite', 'plsql', 'ms-sql', 'cql']],
  ['mssql', ['ms-sql']],
  ['bash', ['shell']],
  ['batch', ['batch']],
  ['ini', ['ini']],
  ['props', ['properties-files']],
  ['makefile', ['makefile']],
  ['cmake', ['cmake']],
  ['perl', ['perl']],
  ['ruby', ['ruby'], ['crystal']],
  ['lua', ['lua']],
  ['yaml', ['yaml']],
  ['rust', ['rust']],
  ['go', ['go']],
  ['markdown', ['markdown']],
  ['powershell', ['powershell']],
  ['diff', ['diff']],
  ['swift', ['swift']],
  ['r', ['r']],
  ['matlab', ['octave']],
  ['pascal', ['pascal']],
  ['fortran', ['fortran']],
  ['fortran77', ['fortran-fixed'], ['fortran']],
  ['haskell', ['haskell']],
  ['lisp', ['lisp'], ['clojure', 'clojurescript']],
  ['scheme', ['scheme']],
  ['tcl', ['tcl']],
  ['vb', ['vb-net', 'vbscript']],
  ['erlang', ['erlang']],
  ['coffeescript', ['coffeescript']],
  ['d', ['d']],
  ['nsis', ['nsis']],
  ['smalltalk', ['smalltalk']],
  ['verilog', ['verilog', 'systemverilog']],
  ['vhdl', ['vhdl']],
  ['latex', ['latex']],
  ['tex', ['stex']],
  ['toml', ['toml']],
  ['asm', ['assembly', 'gas']],
  ['cobol', ['cobol']],
  ['caml', ['ocaml'], ['fsharp', 'sml']],
  ['sas', ['sas']],
  ['forth', ['forth']],
  ['asn1', ['asn-1']],
  ['actionscript', ['actionscript']],
  ['ada', ['ada']],
  ['asp', ['asp']],
  ['jsp', ['jsp']],
  ['autoit', ['autoit']],
  ['avs', ['avisynth']],
  ['baanc', ['baanc']],
  ['blitzbasic', ['blitzbasic']],
  ['freebasic', ['freebasic']],
  ['purebasic', ['purebasic']],
  ['csound', ['csound-score']],
  ['errorlist', ['errorlist']],
  ['escript', ['escript']],
  ['gdscript', ['gdscript']],
  ['gui4cli', ['gui4cli']],
  ['hollywood', ['hollywood']],
  ['ihex', ['ihex']],
  ['srec', ['srec']],
  ['tehex', ['tehex']],
  ['inno', ['innosetup']],
  ['kix', ['kixtart']],
  ['mmixal', ['mmixal']],
  ['nim', ['nim']],
  ['nncrontab', ['nncrontab']],
  ['oscript', ['oscript']],
  ['postscript', ['postscript']],
  ['raku', ['raku']],
  ['rc', ['rc']],
  ['rebol', ['rebol']],
  ['registry', ['registry']],
  ['spice', ['spice']],
  ['txt2tags', ['txt2tags']],
  ['visualprolog', ['visual-prolog']],
];

/** Notepad++ lexer name (lower case) → the languages it styles. */
export const LEXER_TABLE: ReadonlyMap<string, LexerInfo> = new Map(
  lexers.map(([name, languages, family]) => [name, { languages, family: family ?? [] }]),
);

/** Lexers whose general styles give the all-language colours, best first. */
export const LEXER_PREFERENCE: readonly string[] = [
  'cpp',
  'c',
  'cs',
  'java',
  'javascript.js',
  'javascript',
  'typescript',
  'python',
  'php',
  'go',
  'rust',
  'perl',
  'ruby',
  'lua',
  'bash',
  'sql',
  'html',
  'xml',
  'css',
  'json',
  'yaml',
  'markdown',
  'diff',
  'ini',
  'batch',
  'makefile',
];

/** A token tag, or `default` for the lexer's plain text. */
export type StyleTag = TokenTag | 'default';

/** A tag a word style sets; a lower priority wins among the styles of one lexer. */
export type WordTarget = readonly [tag: StyleTag, priority: number];

const words: [names: string[], targets: WordTarget[]][] = [
  [['DEFAULT'], [['default', 0]]],
  [['IDENTIFIER', 'IDENTIFIERS'], [['default', 1]]],
  [
    [
      'INSTRUCTIONWORD',
      'INSTRUCTIONWORDS',
      'KEYWORD',
      'KEYWORDS',
      'WORD',
      'WORD1',
      'KEYWORD1',
      'KEYWORDS1',
      'KEYWORDSET1',
      'STATEMENT',
      'RESERVEDWORD',
      'RESERVEDWORDS',
      'INSTRUCTION',
      'INSTRUCTIONS',
    ],
    [['keyword', 0]],
  ],
  [['TYPEWORD', 'TYPEWORDS', 'TYPE', 'TYPES', 'DATATYPE', 'DATATYPES'], [['type', 0]]],
  [['KEYWORD2', 'KEYWORDS2', 'WORD2', 'KEYWORDSET2'], [['type', 1]]],
  [['CLASSNAME', 'GLOBALCLASS', 'CLASS', 'CLASSES'], [['type', 2]]],
  [['DEFNAME', 'FUNCTION', 'FUNCTIONS', 'FUNCTIONNAME', 'METHOD', 'METHODS', 'CMDLET'], [['function', 0]]],
  [['STRING', 'STRINGS', 'DOUBLEQUOTEDSTRING', 'STRINGDOUBLE'], [['string', 0]]],
  [
    ['DOUBLESTRING'],
    [
      ['string', 1],
      ['attribute-value', 1],
    ],
  ],
  [
    ['SINGLESTRING'],
    [
      ['string', 2],
      ['attribute-value', 2],
    ],
  ],
  [
    [
      'SINGLEQUOTEDSTRING',
      'STRINGSINGLE',
      'CHARACTER',
      'CHAR',
      'VERBATIM',
      'TRIPLE',
      'TRIPLEDOUBLE',
      'TRIPLESTRING',
      'LITERALSTRING',
      'SIMPLESTRING',
      'STRINGRAW',
      'RAWSTRING',
      'BYTESTRING',
      'FSTRING',
      'STRING2',
      'BACKTICKS',
      'TEMPLATELITERAL',
    ],
    [['string', 3]],
  ],
  [['ENTITY', 'CDATA'], [['string', 4]]],
  [['NUMBER', 'NUMBERS', 'NUMERAL', 'NUMERIC'], [['number', 0]]],
  [['OPERATOR', 'OPERATORS'], [['operator', 0]]],
  [['COMMENTLINE', 'LINECOMMENT', 'COMMENTLINES'], [['comment', 0]]],
  [
    ['COMMENT'],
    [
      ['block-comment', 0],
      ['comment', 1],
    ],
  ],
  [
    ['BLOCKCOMMENT', 'COMMENTBLOCK', 'COMMENTSTREAM', 'COMMENTS'],
    [
      ['block-comment', 1],
      ['comment', 2],
    ],
  ],
  [['COMMENTDOC', 'DOCCOMMENT'], [['doc-comment', 0]]],
  [['COMMENTLINEDOC'], [['doc-comment', 1]]],
  [['POD', 'PODVERB'], [['doc-comment', 2]]],
  [['PREPROCESSOR', 'PREPROC', 'DIRECTIVE', 'DECORATOR', 'ANNOTATION', 'PRAGMA'], [['preprocessor', 0]]],
  [['XMLSTART', 'XMLEND', 'PROCESSINGINSTRUCTION', 'SGMLDEFAULT'], [['preprocessor', 2]]],
  [['REGEX', 'REGEXP', 'REGULAREXPRESSION'], [['regexp', 0]]],
  [['ESCAPESEQUENCE', 'ESCAPE', 'ESCAPECHAR', 'ESCAPECHARACTER'], [['escape', 0]]],
  [['TAG', 'TAGS', 'ELEMENT'], [['tag', 0]]],
  [['TAGEND', 'UNKNOWNTAGS'], [['tag', 1]]],
  [['ATTRIBUTE', 'ATTRIBUTES'], [['attribute', 0]]],
  [['UNKNOWNATTRIBUTE', 'UNKNOWNATTRIBUTES'], [['attribute', 1]]],
  [['VALUE', 'ATTRIBUTEVALUE'], [['attribute-value', 0]]],
  [['PROPERTYNAME', 'PROPERTY', 'PROPERTIES', 'KEY', 'CSS1PROPERTIES'], [['property', 0]]],
  [['CSS2PROPERTIES', 'CSS3PROPERTIES', 'UNKNOWNPROPERTIES'], [['property', 1]]],
  [['VARIABLE', 'VARIABLES'], [['variable', 0]]],
  [
    ['SCALAR', 'PARAMETER', 'PARAMETERS', 'ARRAY', 'HASH', 'STRINGVARIABLE', 'COMPLEXVARIABLE', 'SYMBOLTABLE'],
    [['variable', 1]],
  ],
  [['CONSTANT', 'CONSTANTS', 'BOOLEAN'], [['constant', 0]]],
  [['LABEL', 'LABELS'], [['label', 0]]],
  [['HEADER1', 'HEADING', 'HEADING1', 'H1', 'TITLE'], [['heading', 0]]],
  [['HEADER', 'HEADER2', 'H2', 'SECTION'], [['heading', 1]]],
  [['LINK', 'URL', 'URI', 'HYPERLINK'], [['link', 0]]],
  [['ADDED', 'INSERTED', 'INSERTION'], [['inserted', 0]]],
  [['DELETED', 'REMOVED', 'DELETION'], [['deleted', 0]]],
  [['CHANGED', 'CHANGE'], [['changed', 0]]],
  [['ERROR', 'LEXICALERROR', 'SYNTAXERROR'], [['invalid', 0]]],
  [['STRINGEOL', 'BADDIRECTIVE'], [['invalid', 1]]],
  [['DELIMITER', 'DELIMITERS', 'PUNCTUATION', 'BRACE', 'BRACES', 'BRACKETS'], [['punctuation', 0]]],
];

function byName(entries: [string[], WordTarget[]][]): Map<string, readonly WordTarget[]> {
  return new Map(entries.flatMap(([names, targets]) => names.map((name): [string, WordTarget[]] => [name, targets])));
}

/** Normalised word style name → the tags it sets, for every lexer. */
export const WORD_STYLE_TABLE: ReadonlyMap<string, readonly WordTarget[]> = byName(words);

const settings: [string[], WordTarget[]][] = [
  [['SECTION'], [['heading', 0]]],
  [['ASSIGNMENT'], [['operator', 0]]],
  [['DEFVAL'], [['string', 0]]],
];
const markupStrings: [string[], WordTarget[]][] = [
  [
    ['DOUBLESTRING', 'SINGLESTRING'],
    [
      ['attribute-value', 0],
      ['string', 5],
    ],
  ],
];

const specific: Record<string, [string[], WordTarget[]][]> = {
  css: [
    [['CLASS'], [['type', 0]]],
    [['ID'], [['label', 0]]],
    [['PSEUDOCLASS', 'PSEUDOELEMENT'], [['constant', 0]]],
    [['UNKNOWNPSEUDOCLASS', 'EXTENDEDPSEUDOCLASS', 'EXTENDEDPSEUDOELEMENT'], [['constant', 1]]],
    [['IMPORTANT', 'DIRECTIVE', 'MEDIA'], [['keyword', 0]]],
    [['VALUE'], [['constant', 2]]],
  ],
  json: [
    [['KEYWORD'], [['constant', 0]]],
    [['LDKEYWORD'], [['keyword', 0]]],
    [['URI', 'COMPACTIRI'], [['link', 0]]],
  ],
  yaml: [
    [['IDENTIFIER'], [['definition', 0]]],
    [['KEYWORD'], [['constant', 0]]],
    [['REFERENCE'], [['label', 0]]],
    [['DOCUMENT'], [['preprocessor', 0]]],
    [['TEXT'], [['string', 0]]],
  ],
  html: markupStrings,
  xml: markupStrings,
  ini: settings,
  props: settings,
  batch: [
    [['HIDESYBOL', 'HIDESYMBOL'], [['preprocessor', 0]]],
    [['COMMAND'], [['function', 1]]],
  ],
  makefile: [
    [['PREPROCESSOR'], [['keyword', 0]]],
    [['TARGET'], [['definition', 0]]],
    [['IDENTIFIER'], [['variable', 0]]],
  ],
  diff: [
    [['HEADER'], [['heading', 0]]],
    [['POSITION'], [['preprocessor', 0]]],
    [['COMMAND'], [['keyword', 0]]],
  ],
  markdown: [
    [['HEADER1', 'HEADER2', 'HEADER3', 'HEADER4', 'HEADER5', 'HEADER6'], [['heading', 0]]],
    [['BLOCKQUOTE'], [['comment', 0]]],
    [['LISTITEM', 'ULISTITEM', 'OLISTITEM'], [['preprocessor', 0]]],
  ],
  python: [
    [['BUILTINS'], [['function', 2]]],
    [['COMMENTBLOCK'], [['block-comment', 0]]],
  ],
  perl: [
    [['SUBSTITUTION', 'TRANSLATION'], [['regexp', 1]]],
    [['LONGQUOTE', 'HEREDELIM'], [['string', 3]]],
  ],
  powershell: [[['ALIAS'], [['function', 1]]]],
  lua: [[['FUNC1', 'FUNC2', 'FUNC3'], [['function', 0]]]],
  rust: [[['LIFETIME'], [['label', 0]]]],
  php: [
    [['QUESTIONMARK'], [['preprocessor', 0]]],
    [['WORD'], [['keyword', 0]]],
  ],
};

/** Lexer → normalised word style name → tags; these style only that lexer's languages. */
export const LEXER_WORD_STYLES: ReadonlyMap<string, ReadonlyMap<string, readonly WordTarget[]>> = new Map(
  Object.entries(specific).map(([lexer, entries]) => [lexer, byName(entries)]),
);

/** Where a tag that no preferred lexer styled takes its colour from; `base` is the base theme's own. */
export const TAG_FALLBACKS: Readonly<Record<TokenTag, readonly (StyleTag | 'base')[]>> = {
  keyword: ['default'],
  control: ['keyword'],
  type: ['keyword'],
  function: ['default'],
  definition: ['default'],
  variable: ['default'],
  property: ['default'],
  attribute: ['type'],
  tag: ['keyword'],
  string: ['default'],
  'attribute-value': ['string'],
  number: ['default'],
  constant: ['number'],
  regexp: ['string'],
  escape: ['string'],
  comment: ['block-comment', 'default'],
  'block-comment': ['comment'],
  'doc-comment': ['comment'],
  preprocessor: ['keyword'],
  operator: ['default'],
  punctuation: ['operator'],
  label: ['keyword'],
  heading: ['keyword'],
  link: ['base'],
  inserted: ['base'],
  deleted: ['base'],
  changed: ['base'],
  invalid: ['base'],
};

/** The contrast a colour borrowed from the base theme keeps against the new editor background. */
export const BASE_BORROW_CONTRAST = 3;
