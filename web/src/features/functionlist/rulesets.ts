// The built-in rule sets, in lookup order, for documents without a full syntax tree.
import type { Groups, Rule, RuleSet } from './rule-engine';
import type { SymbolKind, SymbolNode } from './symbols';
import { RULE_SET_LANGUAGES } from './ruleset-languages';

const W = String.raw`[\p{L}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}]`;
const ID = `${W}+`;
const JSID = String.raw`[\p{L}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}$]+`;

const BLOCK_COMMENT = String.raw`/\*[\s\S]*?(?:\*/|(?![\s\S]))`;
const LINE_COMMENT = String.raw`//[^\n]*`;
const DQ = String.raw`"(?:[^"\\\n]|\\.)*"`;
const SQ = String.raw`'(?:[^'\\\n]|\\.)*'`;
const CHAR = String.raw`'(?:[^'\\\n]|\\(?:u\{[0-9a-fA-F]+\}|x[0-9a-fA-F]{2}|[^\n]))'`;
const TEMPLATE = String.raw`\x60(?:[^\x60\\]|\\[\s\S])*\x60`;
const TRIPLE_DQ = String.raw`"""[\s\S]*?(?:"""|(?![\s\S]))`;
const TRIPLE_SQ = String.raw`'''[\s\S]*?(?:'''|(?![\s\S]))`;
const HASH = String.raw`#[^\n]*`;
const HASH_AFTER_BLANK = String.raw`(?:^|[\t ])#[^\n]*`;
const PREPROCESSOR = String.raw`^[\t ]*#(?:[^\n\\]|\\[\s\S])*`;
const HTML_COMMENT = String.raw`<!--[\s\S]*?(?:-->|(?![\s\S]))`;
/** Matches the last character, so a symbol reaches to the end of the text. */
const TO_END = String.raw`[\s\S](?![\s\S])`;

function words(list: string): RegExp {
  return new RegExp(`^(?:${list.trim().split(/\s+/).join('|')})$`);
}

const C_KEYWORDS = words('if for while switch return else do catch sizeof case new delete throw');
const JAVA_KEYWORDS = words('if for while switch catch synchronized return new else throw try do');
const CS_KEYWORDS = words(
  'if for foreach while switch catch using lock return new else throw await fixed nameof typeof sizeof default when checked unchecked yield get set',
);
const JS_KEYWORDS = words('if for while switch catch function return with else do');

/** The kind of a keyword-selected rule: the lower-cased keyword with blanks collapsed, through a table. */
function byKeyword(table: Readonly<Record<string, SymbolKind>>, fallback: SymbolKind): (g: Groups) => SymbolKind {
  const kinds = new Map(Object.entries(table));
  return (g) => kinds.get((g.kw ?? '').toLowerCase().replace(/\s+/g, ' ')) ?? fallback;
}

const CSS_RULES: Rule[] = [
  {
    expr: String.raw`(?<name>@(?:media|supports|keyframes|-webkit-keyframes|font-face|page|layer|container|mixin|function|document|scope|at-root)\b[^{};]*?)\s*\{`,
    kind: 'atRule',
  },
  { expr: String.raw`(?<=(?:^|[{};])\s*)(?<name>[^\s{};@][^{};]*?)\s*\{`, kind: 'selector' },
];

const CPP_FUNCTION = String.raw`^[\t ]*(?:template\s*<[^>\n]*>\s*)?(?:[\p{L}\p{N}_:<>,*&\t ]*[\t *&])?(?:(?<cls>${ID}(?:<[^;{}()\n]*>)?(?:::${ID}(?:<[^;{}()\n]*>)?)*)\s*::\s*)?(?<name>~?${ID}|operator\s*(?:\(\)|[^\s(]+))\s*\([^()]*(?:\([^()]*\)[^()]*)*\)[\t ]*(?:const\s*)?(?:noexcept(?:\s*\([^)]*\))?\s*)?(?:(?:override|final)\s*)*(?:->[^{;]+?)?\s*(?::[^{;]*?)?\{`;

/** A parenthesised group nested up to three deep, as in "__attribute__ ((__format__ (__printf__, 1, 2)))". */
const C_PARENS = String.raw`\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)`;
/**
 * A parameter list: inner parentheses only after a name or ")" (a default value's call, a function
 * pointer's parameters) or opening a declarator ("(*fn)"), so a macro call such as
 * "__REDIRECT (fscanf, (FILE *...), alias)" is not read as one.
 */
const C_PARAMETERS = String.raw`\((?:[^()]|(?<=[\p{L}\p{N}_)][\t ]*)${C_PARENS}|\([\t ]*[*&^][^()]*\))*\)`;
const C_NOT_TYPE = String.raw`(?!(?:return|else|case|goto|throw|delete|new|do|typedef|using|sizeof|if|while|for|switch|co_return|co_await|co_yield)\b)`;
const C_TYPE_PART = String.raw`(?:__attribute__\s*${C_PARENS}|\[\[[^\]\n]*\]\]|${C_NOT_TYPE}${ID}(?:<[^;{}()\n]*>)?(?:::${ID}(?:<[^;{}()\n]*>)?)*)`;
/**
 * Prototypes: a return type (its last part may end the line before the name), the name, the
 * parameters (over several lines, or wrapped in a macro as in "deflate OF((z_streamp s))"), then attributes and macros such as "__THROW", "__wur",
 * "__nonnull ((1))", "const", "noexcept", "= 0", a trailing return type, and ";".
 */
const C_PROTOTYPE = String.raw`^[\t ]*(?:template\s*<[^;{}]*?>\s*)?(?:${C_TYPE_PART}[\t *&]+)*${C_TYPE_PART}(?:[\t *&]+|[\t *&]*\n[\t ]*)(?<name>~?${ID}(?!${W})|operator\s*(?:\(\)|[^\s(]+))\s*(?:${ID}\s*\(\s*${C_PARAMETERS}\s*\)|${C_PARAMETERS})(?:\s*(?:${ID}(?!${W})(?:\s*${C_PARENS})?|\[\[[^\]\n]*\]\]|&&?|=\s*(?:0|default|delete)|->[^;{}=]+))*\s*;`;

const C_PROTOTYPE_RULE: Rule = {
  expr: C_PROTOTYPE,
  kind: 'function',
  exclude: C_KEYWORDS,
  block: 'line',
  outside: ['function', 'method', 'constructor'],
};
const C_IGNORE = [BLOCK_COMMENT, LINE_COMMENT, DQ, CHAR, PREPROCESSOR];

const SQL_PART = String.raw`(?:\x60[^\x60\n]+\x60|"[^"\n]+"|\[[^\]\n]+\]|[\p{L}\p{N}\p{M}_$#@]+)`;
/** CREATE statements of the SQL dialects; also read by the syntax-tree engine. */
export const SQL_OBJECT = String.raw`\bcreate\s+(?:or\s+(?:replace|alter)\s+)?(?:(?:temp|temporary|unique|materialized|global|local|recursive|unlogged|external|virtual|clustered|nonclustered|fulltext|spatial|definer\s*=\s*\S+|algorithm\s*=\s*\w+|sql\s+security\s+\w+)\s+)*(?<type>package\s+body|table|view|function|procedure|proc|index|trigger|sequence|schema|database|type|package|domain|event|extension)\s+(?:if\s+not\s+exists\s+)?(?<name>${SQL_PART}(?:\s*\.\s*${SQL_PART}){0,3})`;

const SQL_KINDS: Record<string, SymbolKind> = {
  table: 'table',
  view: 'view',
  function: 'function',
  procedure: 'procedure',
  proc: 'procedure',
  index: 'index',
  trigger: 'trigger',
  event: 'trigger',
  sequence: 'variable',
  schema: 'namespace',
  database: 'namespace',
  type: 'type',
  domain: 'type',
  package: 'package',
  'package body': 'package',
  extension: 'module',
};

const SQL_KIND_MAP = new Map(Object.entries(SQL_KINDS));

export const SQL_RULE: Rule = {
  expr: SQL_OBJECT,
  kind: (g) => SQL_KIND_MAP.get((g.type ?? '').toLowerCase().replace(/\s+/g, ' ')) ?? 'type',
  label: (g) =>
    [...(g.name ?? '').matchAll(new RegExp(SQL_PART, 'gu'))]
      .map((m) =>
        m[0]
          .trim()
          .replace(/^[\x60"[]|[\x60"\]]$/g, '')
          .trim(),
      )
      .join('.'),
  detail: (g) => (g.type ?? '').toUpperCase().replace(/\s+/g, ' '),
};

function lineColumn(text: string, pos: number): number {
  return pos - (text.lastIndexOf('\n', pos - 1) + 1);
}

/** Only the least indented keys of a JSON document. */
function topLevelKeys(symbols: SymbolNode[], text: string): SymbolNode[] {
  if (symbols.length === 0) return symbols;
  const column = (n: SymbolNode) => lineColumn(text, n.nameFrom - 1);
  const least = Math.min(...symbols.map(column));
  return symbols.filter((n) => column(n) === least);
}

/** Drops what a unit declares between its interface and implementation lines. */
function withoutInterfaceSection(symbols: SymbolNode[], text: string): SymbolNode[] {
  const iface = /^[\t ]*interface[\t ]*$/im.exec(text);
  if (!iface) return symbols;
  const impl = /^[\t ]*implementation[\t ]*$/gim;
  impl.lastIndex = iface.index;
  const end = impl.exec(text);
  if (!end) return symbols;
  const drop = (list: SymbolNode[]): SymbolNode[] =>
    list
      .filter((n) => !(n.from > iface.index && n.from < end.index))
      .map((n) => ({ ...n, children: drop(n.children) }));
  return drop(symbols);
}

const fortranUntil = (what: string) => String.raw`^[\t ]*end[\t ]*${what}[\t ]+%NAME%[\t ]*$`;
const FORTRAN_PREFIX = String.raw`(?:(?:pure|elemental|recursive|impure|module|non_recursive)\s+|(?:integer|real|double\s+precision|complex|logical|character|type\s*\([^)\n]*\)|class\s*\([^)\n]*\))(?:\s*\([^)\n]*\)|\s*\*\s*\d+)?\s+)*`;
const ADA_UNTIL = String.raw`^[\t ]*end[\t ]+%NAME%[\t ]*;`;

export const RULE_SETS: readonly RuleSet[] = [
  {
    id: 'javascript',
    name: 'JavaScript',
    languages: RULE_SET_LANGUAGES.javascript,
    extensions: ['js', 'mjs', 'cjs', 'jsx', 'ts', 'mts', 'cts', 'tsx'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, DQ, SQ, TEMPLATE],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:export\s+)?(?:default\s+)?(?:declare\s+)?(?:abstract\s+)?class\s+(?<name>${JSID})`,
        kind: 'class',
      },
      { expr: String.raw`^[\t ]*(?:export\s+)?(?:declare\s+)?interface\s+(?<name>${JSID})`, kind: 'interface' },
      { expr: String.raw`^[\t ]*(?:export\s+)?(?:declare\s+)?(?:const\s+)?enum\s+(?<name>${JSID})`, kind: 'enum' },
      {
        expr: String.raw`^[\t ]*(?:export\s+)?(?:declare\s+)?(?:namespace|module)\s+(?<name>${JSID}(?:\.${JSID})*)\s*\{`,
        kind: 'namespace',
      },
      {
        expr: String.raw`^[\t ]*(?:export\s+)?(?:default\s+)?(?:declare\s+)?(?:async\s+)?function\s*\*?\s*(?<name>${JSID})`,
        kind: 'function',
      },
      {
        expr: String.raw`^[\t ]*(?:export\s+)?(?:const|let|var)\s+(?<name>${JSID})\s*(?::[^=\n]+)?=\s*(?:async\s+)?(?:function\b|(?:\([^()]*(?:\([^()]*\)[^()]*)*\)|${JSID})\s*(?::[^=;{}\n]+)?=>)`,
        kind: 'function',
      },
      {
        expr: String.raw`^[\t ]*(?:(?:public|private|protected|static|async|readonly|override|abstract|get|set|declare)\s+)*\*?(?<name>#?${JSID})\s*(?:<[^>\n]*>)?\s*\([^()]*(?:\([^()]*\)[^()]*)*\)\s*(?::[^{;\n]+)?\{`,
        kind: 'method',
        within: ['class', 'object'],
        exclude: JS_KEYWORDS,
      },
      {
        expr: String.raw`^[\t ]*(?:(?:public|private|protected|static|readonly|override)\s+)*(?<name>#?${JSID})\s*(?::[^=\n]+)?=\s*(?:async\s+)?(?:\([^()\n]*\)|${JSID})\s*(?::[^=;{}\n]+)?=>`,
        kind: 'method',
        within: ['class'],
      },
    ],
  },
  {
    id: 'python',
    name: 'Python',
    languages: RULE_SET_LANGUAGES.python,
    extensions: ['py', 'pyw', 'pyi', 'pyx'],
    block: 'indent',
    ignore: [
      String.raw`[rRbBuUfF]{0,2}"""[\s\S]*?(?:"""|(?![\s\S]))`,
      String.raw`[rRbBuUfF]{0,2}'''[\s\S]*?(?:'''|(?![\s\S]))`,
      String.raw`[rRbBuUfF]{0,2}"(?:[^"\\\n]|\\.)*"`,
      String.raw`[rRbBuUfF]{0,2}'(?:[^'\\\n]|\\.)*'`,
      HASH,
    ],
    rules: [
      { expr: String.raw`^[\t ]*class\s+(?<name>[\p{L}\p{N}_]+)`, kind: 'class' },
      { expr: String.raw`^[\t ]*(?:async\s+)?def\s+(?<name>[\p{L}\p{N}_]+)`, kind: 'function' },
    ],
  },
  {
    id: 'java',
    name: 'Java',
    languages: RULE_SET_LANGUAGES.java,
    extensions: ['java'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, TRIPLE_DQ, DQ, CHAR],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)]*\))?\s+)*(?:(?:public|protected|private|static|abstract|final|sealed|non-sealed|strictfp)\s+)*(?<kw>class|interface|@interface|enum|record)\s+(?<name>${ID})`,
        kind: byKeyword({ interface: 'interface', '@interface': 'interface', enum: 'enum' }, 'class'),
        detail: (g) => (g.kw === 'record' ? 'record' : undefined),
      },
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)]*\))?\s+)*(?:(?:public|protected|private|static|abstract|final|synchronized|native|default|strictfp)\s+)*(?:<[^>\n]*>\s+)?(?:[\p{L}\p{N}_$.<>\[\]?, ]+?\s+)?(?<name>${ID})\s*\([^)]*\)\s*(?:throws\s+[\p{L}\p{N}_$.,\s]+?)?\s*[{;]`,
        kind: 'method',
        within: ['class', 'interface', 'enum'],
        exclude: JAVA_KEYWORDS,
      },
    ],
  },
  {
    id: 'cpp',
    name: 'C++',
    languages: RULE_SET_LANGUAGES.cpp,
    extensions: ['c', 'h', 'cc', 'cpp', 'cxx', 'c++', 'hpp', 'hh', 'hxx', 'ino', 'inl', 'ipp', 'tpp'],
    block: 'braces',
    ignore: C_IGNORE,
    rules: [
      {
        expr: String.raw`^[\t ]*(?:inline\s+)?namespace\s+(?<name>${ID}(?:\s*::\s*(?:inline\s+)?${ID})*)\s*\{`,
        kind: 'namespace',
      },
      {
        expr: String.raw`^[\t ]*(?:template\s*<[^>]*(?:<[^>]*>[^>]*)*>\s*)?(?:typedef\s+)?(?<kw>class|struct|union)\s+(?:(?:alignas\s*\([^)]*\)|\[\[[^\]]*\]\]|__attribute__\s*\(\([^)]*\)\))\s*)*(?<name>${ID})(?:\s+final)?\s*(?::[^{;\n]*(?:\n[^{;\n]*){0,8})?\{`,
        kind: byKeyword({ class: 'class' }, 'struct'),
      },
      { expr: CPP_FUNCTION, kind: 'function', exclude: C_KEYWORDS },
      C_PROTOTYPE_RULE,
    ],
  },
  {
    id: 'rust',
    name: 'Rust',
    languages: RULE_SET_LANGUAGES.rust,
    extensions: ['rs'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, DQ, CHAR],
    rules: [
      { expr: String.raw`^[\t ]*(?:pub(?:\([^)]*\))?\s+)?mod\s+(?<name>${ID})`, kind: 'module' },
      {
        expr: String.raw`^[\t ]*(?:pub(?:\([^)]*\))?\s+)?(?:unsafe\s+)?(?<kw>struct|enum|trait|union)\s+(?<name>${ID})`,
        kind: byKeyword({ enum: 'enum', trait: 'trait' }, 'struct'),
      },
      {
        expr: String.raw`^[\t ]*(?:unsafe\s+)?impl\b(?:\s*<[^{\n]*?>)?\s+(?<name>[^{\s](?:[^{\n]*?[^{\s])??)\s*(?:where\b[^{;}]*)?\{`,
        kind: 'impl',
        label: (g) => (g.name ?? '').replace(/^>/, '').trim().replace(/\s+/g, ' '),
      },
      {
        expr: String.raw`^[\t ]*(?:pub(?:\([^)]*\))?\s+)?(?:default\s+)?(?:const\s+)?(?:async\s+)?(?:unsafe\s+)?(?:extern\s+)?fn\s+(?<name>${ID})`,
        kind: 'function',
      },
      { expr: String.raw`^[\t ]*macro_rules!\s*(?<name>${ID})`, kind: 'macro' },
    ],
  },
  {
    id: 'go',
    name: 'Go',
    languages: RULE_SET_LANGUAGES.go,
    extensions: ['go'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, DQ, String.raw`\x60[^\x60]*\x60`, CHAR],
    rules: [
      {
        expr: String.raw`^type\s+(?<name>${ID})(?:\[[^\]\n]*\])?\s+(?<kw>struct|interface)\b`,
        kind: byKeyword({ interface: 'interface' }, 'struct'),
      },
      {
        expr: String.raw`^func\s*\(\s*(?:[\p{L}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}]+\s+)?\*?\s*(?<cls>[\p{L}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}]+)(?:\[[^\]\n]*\])?\s*\)\s*(?<name>[\p{L}\p{Nl}\p{Mn}\p{Mc}\p{Nd}\p{Pc}]+)`,
        kind: 'method',
        clsKind: 'struct',
      },
      { expr: String.raw`^func\s+(?<name>${ID})`, kind: 'function' },
    ],
  },
  {
    id: 'php',
    name: 'PHP',
    languages: RULE_SET_LANGUAGES.php,
    extensions: ['php', 'php3', 'php4', 'php5', 'phtml', 'phps'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, String.raw`#(?!\[)[^\n]*`, DQ, SQ],
    rules: [
      { expr: String.raw`^[\t ]*namespace\s+(?<name>[\p{L}\p{N}_\\]+)`, kind: 'namespace', block: 'line' },
      {
        expr: String.raw`^[\t ]*(?:(?:abstract|final|readonly)\s+)*(?<kw>class|interface|trait|enum)\s+(?<name>${ID})`,
        kind: byKeyword({ interface: 'interface', trait: 'trait', enum: 'enum' }, 'class'),
      },
      {
        expr: String.raw`^[\t ]*(?:(?:public|private|protected|static|abstract|final)\s+)*function\s+&?\s*(?<name>${ID})\s*\(`,
        kind: 'function',
      },
    ],
  },
  {
    id: 'css',
    name: 'CSS',
    languages: RULE_SET_LANGUAGES.css,
    extensions: ['css'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, DQ, SQ],
    rules: CSS_RULES,
  },
  {
    id: 'scss',
    name: 'SCSS',
    languages: RULE_SET_LANGUAGES.scss,
    extensions: ['scss', 'less'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, String.raw`(?:^|(?<=[\t ]))//[^\n]*`, DQ, SQ],
    rules: CSS_RULES,
  },
  {
    id: 'markdown',
    name: 'Markdown',
    languages: RULE_SET_LANGUAGES.markdown,
    extensions: ['md', 'markdown', 'mdown', 'mkd', 'mkdn'],
    block: 'line',
    ignore: [
      String.raw`^[\t ]{0,3}(?<fence>\x60{3,}|~{3,})[^\n]*\n[\s\S]*?(?:^[\t ]{0,3}\k<fence>[\x60~]*[\t ]*$|(?![\s\S]))`,
      HTML_COMMENT,
    ],
    rules: [
      {
        expr: String.raw`^[\t ]{0,3}(?<hashes>#{1,6})[\t ]+(?<name>\S(?:[^\n]*?\S)??)(?:[\t ]+#+)?[\t ]*$`,
        kind: 'heading',
        level: (g) => g.hashes!.length,
        detail: (g) => `H${g.hashes!.length}`,
      },
      {
        expr: String.raw`^(?<name>[^\s#>\-*+|][^\n]*)\n[\t ]{0,3}(?<under>=+|-+)[\t ]*$`,
        kind: 'heading',
        level: (g) => (g.under!.startsWith('=') ? 1 : 2),
        detail: (g) => (g.under!.startsWith('=') ? 'H1' : 'H2'),
      },
    ],
  },
  {
    id: 'json',
    name: 'JSON',
    languages: RULE_SET_LANGUAGES.json,
    extensions: ['json', 'jsonc', 'json5'],
    block: 'line',
    post: topLevelKeys,
    // Comment markers inside strings (URLs) are no comments: only those after balanced quotes count.
    ignore: [
      String.raw`(?=/\*)(?<=^(?:[^"\n]|"(?:[^"\\\n]|\\.)*")*)${BLOCK_COMMENT}`,
      String.raw`(?=//)(?<=^(?:[^"\n]|"(?:[^"\\\n]|\\.)*")*)${LINE_COMMENT}`,
    ],
    rules: [{ expr: String.raw`"(?<name>(?:[^"\\\n]|\\.)*)"\s*:`, kind: 'key' }],
  },
  {
    id: 'yaml',
    name: 'YAML',
    languages: RULE_SET_LANGUAGES.yaml,
    extensions: ['yaml', 'yml'],
    block: 'flat',
    ignore: [String.raw`^[\t ]*#[^\n]*`],
    rules: [
      {
        expr: String.raw`^(?<name>[^\s#\-?:'"{[][^:\n#]*?|"[^"\n]*"|'[^'\n]*'):(?=[\t ]|$)`,
        kind: 'key',
        label: (g) => g.name!.replace(/^(["'])(.*)\1$/, '$2'),
      },
    ],
  },
  {
    id: 'html',
    name: 'HTML',
    languages: RULE_SET_LANGUAGES.html,
    extensions: ['html', 'htm', 'xhtml'],
    block: 'line',
    ignore: [HTML_COMMENT],
    rules: [
      {
        expr: String.raw`<(?<tag>[A-Za-z][\w:-]*)\b[^>]*?\sid\s*=\s*(?:"(?<id>[^"]*)"|'(?<id2>[^']*)'|(?<id3>[^\s>"']+))`,
        kind: 'element',
        names: ['id', 'id2', 'id3'],
        label: (g) => `${g.tag}#${g.id ?? g.id2 ?? g.id3}`,
      },
    ],
  },
  {
    id: 'xml',
    name: 'XML',
    languages: RULE_SET_LANGUAGES.xml,
    extensions: ['xml'],
    block: 'line',
    ignore: [HTML_COMMENT, String.raw`<!\[CDATA\[[\s\S]*?(?:\]\]>|(?![\s\S]))`],
    rules: [
      {
        expr: String.raw`<(?<tag>[\p{L}_][\p{L}\p{N}_.:-]*)\b[^>]*?\s(?:id|name|key)\s*=\s*(?:"(?<v1>[^"]*)"|'(?<v2>[^']*)')`,
        kind: 'element',
        names: ['tag'],
        detail: (g) => g.v1 ?? g.v2,
      },
    ],
  },
  {
    id: 'sql',
    name: 'SQL',
    languages: RULE_SET_LANGUAGES.sql,
    extensions: ['sql', 'ddl', 'pls', 'pks', 'pkb', 'cql'],
    block: 'flat',
    ignoreCase: true,
    ignore: [String.raw`--[^\n]*`, BLOCK_COMMENT, String.raw`'(?:[^']|'')*'`],
    rules: [SQL_RULE],
  },
  {
    id: 'csharp',
    name: 'C#',
    languages: RULE_SET_LANGUAGES.csharp,
    extensions: ['cs', 'csx'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, TRIPLE_DQ, String.raw`\$?@\$?"(?:[^"]|"")*"`, String.raw`\$?${DQ}`, CHAR],
    rules: [
      { expr: String.raw`^[\t ]*namespace\s+(?<name>${ID}(?:\.${ID})*)`, kind: 'namespace' },
      {
        expr: String.raw`^[\t ]*(?:\[[^\]\n]*\]\s*)*(?:(?:public|private|protected|internal|static|abstract|sealed|partial|readonly|unsafe|new|file|ref)\s+)*(?<kw>record\s+struct|record\s+class|record|class|struct|interface|enum)\s+(?<name>${ID})`,
        kind: byKeyword({ 'record struct': 'struct', struct: 'struct', interface: 'interface', enum: 'enum' }, 'class'),
        detail: (g) => (g.kw!.startsWith('record') ? 'record' : undefined),
      },
      {
        expr: String.raw`^[\t ]*(?:\[[^\]\n]*\]\s*)*(?:(?:public|private|protected|internal|static|virtual|override|abstract|sealed|async|extern|unsafe|new|partial|readonly|implicit|explicit)\s+)*(?:[\p{L}\p{N}_<>\[\],.?]+(?:[\t ]*[<>\[\],?][\p{L}\p{N}_<>\[\],.? ]*)?\s+)?(?<name>operator\s*[^\s(]+|${ID})\s*(?:<[^>\n]*>)?\s*\([^)]*\)`,
        kind: 'method',
        within: ['class', 'struct', 'interface'],
        exclude: CS_KEYWORDS,
      },
    ],
  },
  {
    id: 'ruby',
    name: 'Ruby',
    languages: RULE_SET_LANGUAGES.ruby,
    extensions: ['rb', 'rbw', 'rake', 'gemspec', 'ru', 'cr'],
    fileNames: /^(?:Gemfile|Rakefile|Vagrantfile|Podfile|Guardfile|Capfile|Fastfile|Brewfile)$/,
    block: 'indent',
    closer: String.raw`^\s*end\b`,
    ignore: [String.raw`^=begin\b[\s\S]*?(?:^=end\b[^\n]*|(?![\s\S]))`, DQ, SQ, HASH],
    rules: [
      { expr: String.raw`^[\t ]*class\s+(?<name>\p{Lu}[\p{L}\p{N}_]*(?:::\p{Lu}[\p{L}\p{N}_]*)*)`, kind: 'class' },
      { expr: String.raw`^[\t ]*module\s+(?<name>\p{Lu}[\p{L}\p{N}_]*(?:::\p{Lu}[\p{L}\p{N}_]*)*)`, kind: 'module' },
      {
        expr: String.raw`^[\t ]*def\s+(?:(?:self|\p{Lu}[\p{L}\p{N}_]*)\.)?(?<name>[\p{L}\p{N}_]+[?!=]?|\[\]=?|[-+*/%<>=!~^&|]+@?)`,
        kind: 'function',
      },
    ],
  },
  {
    id: 'lua',
    name: 'Lua',
    languages: RULE_SET_LANGUAGES.lua,
    extensions: ['lua'],
    block: 'indent',
    closer: String.raw`^\s*end\b`,
    ignore: [
      String.raw`--\[(?<lq>=*)\[[\s\S]*?(?:\]\k<lq>\]|(?![\s\S]))`,
      String.raw`\[(?<ls>=*)\[[\s\S]*?(?:\]\k<ls>\]|(?![\s\S]))`,
      String.raw`--[^\n]*`,
      DQ,
      SQ,
    ],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:local\s+)?function\s+(?:(?<cls>${ID}(?:\.${ID})*)[.:])?(?<name>${ID})`,
        kind: 'function',
        clsKind: 'object',
      },
      {
        expr: String.raw`^[\t ]*(?:local\s+)?(?:(?<cls>${ID}(?:\.${ID})*)[.:])?(?<name>${ID})\s*=\s*function\b`,
        kind: 'function',
        clsKind: 'object',
      },
    ],
  },
  {
    id: 'perl',
    name: 'Perl',
    languages: RULE_SET_LANGUAGES.perl,
    extensions: ['pl', 'pm', 'plx', 't', 'psgi'],
    block: 'braces',
    ignore: [
      String.raw`^=[a-zA-Z][\s\S]*?(?:^=cut\b[^\n]*|(?![\s\S]))`,
      String.raw`^__(?:END|DATA)__\b[\s\S]*`,
      DQ,
      SQ,
      HASH_AFTER_BLANK,
    ],
    rules: [
      { expr: String.raw`^[\t ]*package\s+(?<name>${ID}(?:::${ID})*)\s*;`, kind: 'package', block: 'flat' },
      { expr: String.raw`^[\t ]*package\s+(?<name>${ID}(?:::${ID})*)(?:\s+v?[\d._]+)?\s*\{`, kind: 'package' },
      { expr: String.raw`^[\t ]*sub\s+(?<name>${ID}(?:::${ID})*)`, kind: 'function' },
    ],
  },
  {
    id: 'shell',
    name: 'Shell',
    languages: RULE_SET_LANGUAGES.shell,
    extensions: ['sh', 'bash', 'zsh', 'ksh', 'command'],
    fileNames: /^(?:\.bashrc|\.bash_profile|\.zshrc|\.profile)$/,
    block: 'braces',
    ignore: [String.raw`'[^']*'`, DQ, String.raw`(?:^|(?<=[\t ;]))#[^\n]*`],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:function\s+(?<name>[\p{L}\p{N}_.:-]+)(?:\s*\(\s*\))?|(?<name2>[\p{L}\p{N}_.:-]+)\s*\(\s*\))`,
        kind: 'function',
        names: ['name', 'name2'],
      },
    ],
  },
  {
    id: 'batch',
    name: 'Batch',
    languages: RULE_SET_LANGUAGES.batch,
    extensions: ['bat', 'cmd', 'nt'],
    block: 'flat',
    ignoreCase: true,
    ignore: [String.raw`^[\t ]*@?rem\b[^\n]*`, String.raw`^[\t ]*::[^\n]*`],
    rules: [{ expr: String.raw`^[\t ]*:(?<name>[^\s:+=;,"][^\s+=;,"]*)`, kind: 'label' }],
  },
  {
    id: 'ini',
    name: 'INI',
    languages: RULE_SET_LANGUAGES.ini,
    extensions: ['ini', 'cfg', 'inf', 'reg', 'properties', 'toml', 'desktop', 'gitconfig', 'editorconfig'],
    fileNames: /^(?:\.gitconfig|\.editorconfig|\.npmrc)$/,
    block: 'flat',
    ignore: [String.raw`^[\t ]*[;#][^\n]*`],
    rules: [{ expr: String.raw`^[\t ]*\[\[?(?<name>[^\]\n]+)\]\]?`, kind: 'section' }],
  },
  {
    id: 'powershell',
    name: 'PowerShell',
    languages: RULE_SET_LANGUAGES.powershell,
    extensions: ['ps1', 'psm1', 'psd1'],
    block: 'braces',
    ignoreCase: true,
    ignore: [
      String.raw`<#[\s\S]*?(?:#>|(?![\s\S]))`,
      String.raw`"(?:[^"\x60\n]|\x60.)*"`,
      String.raw`'(?:[^'\n]|'')*'`,
    ],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:function|filter|workflow|configuration)\s+(?:(?:global|script|local|private):)?(?<name>[\p{L}\p{N}_-]+)`,
        kind: 'function',
      },
      { expr: String.raw`^[\t ]*class\s+(?<name>${ID})`, kind: 'class' },
      { expr: String.raw`^[\t ]*enum\s+(?<name>${ID})`, kind: 'enum' },
      {
        expr: String.raw`^[\t ]*(?:(?:static|hidden)\s+)*(?:\[[^\]\n]+\]\s*)?(?<name>${ID})\s*\([^)]*\)\s*\{`,
        kind: 'method',
        within: ['class'],
        exclude: /^(?:if|elseif|while|foreach|for|switch|catch|until|function|trap|do)$/i,
      },
    ],
  },
  {
    id: 'pascal',
    name: 'Pascal',
    languages: RULE_SET_LANGUAGES.pascal,
    extensions: ['pas', 'pp', 'dpr', 'lpr', 'dpk'],
    block: 'flat',
    ignoreCase: true,
    post: withoutInterfaceSection,
    ignore: [
      String.raw`\{[\s\S]*?(?:\}|(?![\s\S]))`,
      String.raw`\(\*[\s\S]*?(?:\*\)|(?![\s\S]))`,
      LINE_COMMENT,
      String.raw`'(?:[^'\n]|'')*'`,
    ],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:class\s+)?(?<kw>constructor|destructor|procedure|function|operator)\s+(?:(?<cls>${ID}(?:\.${ID})*)\.)?(?<name>${ID})`,
        kind: byKeyword({ ['constructor' as string]: 'constructor', destructor: 'constructor' }, 'function'),
      },
    ],
  },
  {
    id: 'vb',
    name: 'Visual Basic',
    languages: RULE_SET_LANGUAGES.vb,
    extensions: ['vb', 'vbs', 'bas', 'cls', 'frm', 'vba'],
    block: 'indent',
    closer: String.raw`^\s*end\b`,
    ignoreCase: true,
    ignore: [String.raw`"(?:[^"\n]|"")*"`, String.raw`'[^\n]*`, String.raw`^[\t ]*rem\b[^\n]*`],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:(?:public|private|protected|friend|partial|mustinherit|notinheritable|shadows)\s+)*(?<kw>class|module|structure|interface|enum|namespace)\s+(?<name>[\p{L}\p{N}_]+(?:\.[\p{L}\p{N}_]+)*)`,
        kind: byKeyword(
          { module: 'module', structure: 'struct', interface: 'interface', enum: 'enum', namespace: 'namespace' },
          'class',
        ),
      },
      {
        expr: String.raw`^[\t ]*(?:(?:public|private|protected|friend|shared|overrides|overridable|mustoverride|notoverridable|overloads|shadows|static|default|readonly|writeonly|async|iterator|partial|widening|narrowing)\s+)*(?<kw>sub|function|property|operator)\s+(?<name>[\p{L}\p{N}_]+|[-+*/\\^&<>=]+)`,
        kind: (g): SymbolKind =>
          g.kw!.toLowerCase() === 'sub' && g.name!.toLowerCase() === 'new' ? 'constructor' : 'function',
      },
    ],
  },
  {
    id: 'kotlin',
    name: 'Kotlin',
    languages: RULE_SET_LANGUAGES.kotlin,
    extensions: ['kt', 'kts'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, TRIPLE_DQ, DQ, CHAR],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)\n]*\))?\s+)*(?:(?:public|private|protected|internal|abstract|open|final|sealed|data|inner|value|annotation|expect|actual|inline|fun)\s+)*(?<kw>enum\s+class|interface|object|class)\s+(?<name>${ID}|\x60[^\x60\n]+\x60)`,
        kind: byKeyword({ 'enum class': 'enum', interface: 'interface', object: 'object' }, 'class'),
      },
      {
        expr: String.raw`^[\t ]*(?:(?:private|public|internal|protected)\s+)?(?<kw>companion)\s+object(?:[\t ]+(?<name>${ID}))?`,
        kind: 'object',
        names: ['name', 'kw'],
        label: (g) => g.name ?? 'companion',
      },
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)\n]*\))?\s+)*(?:(?:public|private|protected|internal|abstract|open|final|override|suspend|inline|infix|operator|tailrec|external|actual|expect)\s+)*fun\s+(?:<[^>\n]*>\s*)?(?:[\p{L}\p{N}_.<>?, ]+\.)?(?<name>${ID}|\x60[^\x60\n]+\x60)`,
        kind: 'function',
      },
    ],
  },
  {
    id: 'swift',
    name: 'Swift',
    languages: RULE_SET_LANGUAGES.swift,
    extensions: ['swift'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, TRIPLE_DQ, DQ],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)\n]*\))?\s+)*(?:(?:public|private|fileprivate|internal|open|final|indirect)\s+)*(?<kw>struct|enum|protocol|extension|actor|class)\s+(?!(?:func|var|let)\b)(?<name>${ID}(?:\.${ID})*)`,
        kind: byKeyword({ struct: 'struct', enum: 'enum', protocol: 'interface', extension: 'impl' }, 'class'),
      },
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)\n]*\))?\s+)*(?:(?:public|private|fileprivate|internal|open|final|static|class|override|mutating|nonmutating|dynamic|optional|prefix|postfix|infix)\s+)*func\s+(?<name>${ID}|[-+*/%=<>!&|^~?.]+)`,
        kind: 'function',
      },
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)\n]*\))?\s+)*(?:(?:public|private|fileprivate|internal|open|final|override|convenience|required)\s+)*(?<name>init[?!]?|deinit)(?=\s*[({<])`,
        kind: 'constructor',
      },
    ],
  },
  {
    id: 'scala',
    name: 'Scala',
    languages: RULE_SET_LANGUAGES.scala,
    extensions: ['scala', 'sc', 'sbt'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, TRIPLE_DQ, DQ, CHAR],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:@${ID}\s+)*(?:(?:case|abstract|final|sealed|private|protected|implicit|lazy|open)\s+)*(?<kw>class|trait|object|enum)\s+(?<name>${ID})`,
        kind: byKeyword({ trait: 'trait', object: 'object', enum: 'enum' }, 'class'),
      },
      {
        expr: String.raw`^[\t ]*(?:(?:override|private|protected|final|implicit|inline|transparent|lazy)(?:\[[^\]\n]*\])?\s+)*def\s+(?<name>${ID}|[-+*/%=<>!&|^~:]+)`,
        kind: 'function',
      },
    ],
  },
  {
    id: 'r',
    name: 'R',
    languages: RULE_SET_LANGUAGES.r,
    extensions: ['r', 'rprofile'],
    block: 'braces',
    ignore: [DQ, SQ, HASH],
    rules: [
      {
        expr: String.raw`^[\t ]*(?<name>[\p{L}.][\p{L}\p{N}._]*|\x60[^\x60\n]+\x60)\s*(?:<<-|<-|=)\s*function\b`,
        kind: 'function',
      },
    ],
  },
  {
    id: 'makefile',
    name: 'Makefile',
    languages: RULE_SET_LANGUAGES.makefile,
    extensions: ['mk', 'mak', 'make'],
    fileNames: /^(?:GNUmakefile|Makefile|makefile)$/,
    block: 'flat',
    ignore: [HASH_AFTER_BLANK],
    rules: [
      {
        expr: String.raw`^(?<name>[^\s:#=](?:[^:#=\n]*[^\s:#=])?)[\t ]*::?(?![:=])`,
        kind: 'target',
        exclude: /^\.[A-Z_]+$/,
      },
    ],
  },
  {
    id: 'dockerfile',
    name: 'Dockerfile',
    languages: RULE_SET_LANGUAGES.dockerfile,
    extensions: ['dockerfile', 'containerfile'],
    fileNames: /^(?:Dockerfile|Containerfile)(?:[.-][\w.-]+)?$/,
    block: 'flat',
    ignoreCase: true,
    ignore: [String.raw`^[\t ]*#[^\n]*`],
    rules: [
      {
        expr: String.raw`^[\t ]*FROM\s+(?:--\S+\s+)*(?<image>\S+)(?:\s+AS\s+(?<name>\S+))?`,
        kind: 'stage',
        names: ['name', 'image'],
        detail: (g) => (g.name ? g.image : undefined),
      },
    ],
  },
  {
    id: 'fortran',
    name: 'Fortran',
    languages: RULE_SET_LANGUAGES.fortran,
    extensions: ['f', 'for', 'f77', 'f90', 'f95', 'f03', 'f08', 'fpp'],
    block: 'until',
    closer: String.raw`^\s*end\b`,
    ignoreCase: true,
    ignore: [
      String.raw`![^\n]*`,
      String.raw`^[cC*](?![\p{L}\p{N}_])[^\n]*`,
      String.raw`"(?:[^"\n]|"")*"`,
      String.raw`'(?:[^'\n]|'')*'`,
    ],
    rules: [
      {
        expr: String.raw`^[\t ]*(?<kw>program|module|submodule)\s+(?:\([^)\n]*\)\s*)?(?!procedure\b)(?<name>${ID})`,
        kind: 'module',
        until: fortranUntil('(?:program|module|submodule)'),
      },
      {
        expr: String.raw`^[\t ]*${FORTRAN_PREFIX}subroutine\s+(?<name>${ID})`,
        kind: 'function',
        until: fortranUntil('subroutine'),
      },
      {
        expr: String.raw`^[\t ]*${FORTRAN_PREFIX}function\s+(?<name>${ID})`,
        kind: 'function',
        until: fortranUntil('function'),
      },
      {
        expr: String.raw`^[\t ]*type(?:\s*,[^:\n]*)?\s*(?:::)?\s*(?<name>${ID})[\t ]*$`,
        kind: 'struct',
        until: fortranUntil('type'),
      },
    ],
  },
  {
    id: 'asm',
    name: 'Assembly',
    languages: RULE_SET_LANGUAGES.asm,
    extensions: ['asm', 's', 'z80', 'nasm', 'masm'],
    block: 'flat',
    ignoreCase: true,
    ignore: [String.raw`;[^\n]*`, BLOCK_COMMENT, String.raw`^[\t ]*(?:#|//)[^\n]*`, DQ],
    rules: [
      { expr: String.raw`^[\t ]*(?:%macro|\.macro)\s+(?<name>[\p{L}_.$?@][\p{L}\p{N}_.$?@]*)`, kind: 'macro' },
      { expr: String.raw`^[\t ]*(?<name>[\p{L}_.$?@][\p{L}\p{N}_.$?@]*)\s+macro\b`, kind: 'macro' },
      { expr: String.raw`^[\t ]*(?<name>[\p{L}_.$?@][\p{L}\p{N}_.$?@]*)\s+proc\b`, kind: 'function' },
      { expr: String.raw`^[\t ]*(?<name>[\p{L}_.$?@][\p{L}\p{N}_.$?@]*):`, kind: 'label' },
    ],
  },
  {
    id: 'ada',
    name: 'Ada',
    languages: RULE_SET_LANGUAGES.ada,
    extensions: ['adb', 'ads', 'ada'],
    block: 'until',
    ignoreCase: true,
    ignore: [String.raw`--[^\n]*`, String.raw`"(?:[^"\n]|"")*"`, String.raw`'[^\n]'`],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:private\s+)?package\s+(?:body\s+)?(?<name>${ID}(?:\.${ID})*)\s+is\b(?!\s+new\b)`,
        kind: 'package',
        until: ADA_UNTIL,
      },
      {
        expr: String.raw`^[\t ]*(?:task|protected)\s+(?:type\s+|body\s+)?(?<name>${ID})`,
        kind: 'class',
        until: ADA_UNTIL,
      },
      {
        // Declarations without a body (ending in ";" before any "is") have no end line to look for.
        expr: String.raw`^[\t ]*(?:(?:not\s+)?overriding\s+)?(?:procedure|function|entry)\s+(?<name>${ID})(?=(?:[^;()]|\([^()]*\))*?\bis\b)`,
        kind: 'function',
        until: ADA_UNTIL,
      },
    ],
  },
  {
    id: 'haskell',
    name: 'Haskell',
    languages: RULE_SET_LANGUAGES.haskell,
    extensions: ['hs', 'lhs'],
    block: 'flat',
    mergeClauses: true,
    ignore: [
      String.raw`\{-[\s\S]*?(?:-\}|(?![\s\S]))`,
      String.raw`--[^\n]*`,
      DQ,
      String.raw`(?<![\p{L}\p{N}_'])'(?:[^'\\\n]|\\[^'\n]+)'`,
    ],
    rules: [
      { expr: String.raw`^module\s+(?<name>\p{Lu}[\p{L}\p{N}_.']*)`, kind: 'module' },
      {
        expr: String.raw`^(?:data|newtype)\s+(?:instance\s+)?(?:[^\n=]*?=>\s*)?(?<name>\p{Lu}[\p{L}\p{N}_']*)`,
        kind: 'type',
      },
      { expr: String.raw`^type\s+(?:family\s+|instance\s+)?(?<name>\p{Lu}[\p{L}\p{N}_']*)`, kind: 'type' },
      { expr: String.raw`^class\s+(?:[^\n=]*?=>\s*)?(?<name>\p{Lu}[\p{L}\p{N}_']*)`, kind: 'interface' },
      { expr: String.raw`^instance\s+(?:[^\n]*?=>\s*)?(?<name>\p{Lu}[^\n]*?)(?=\s+where\b|[\t ]*$)`, kind: 'impl' },
      { expr: String.raw`^(?<name>[\p{Ll}_][\p{L}\p{N}_']*|\([^)\n]+\))\s*::`, kind: 'function' },
      {
        expr: String.raw`^(?<name>[\p{Ll}_][\p{L}\p{N}_']*)(?![\p{L}\p{N}_'])(?![\t ]*::)(?=[^\n]*=|[^\n]*\n[\t ]+\|)`,
        kind: 'function',
        exclude: words(
          'where let in if then else case of do import module data type newtype class instance deriving infixl infixr infix default foreign',
        ),
      },
    ],
  },
  {
    id: 'erlang',
    name: 'Erlang',
    languages: RULE_SET_LANGUAGES.erlang,
    extensions: ['erl', 'hrl', 'escript'],
    block: 'flat',
    mergeClauses: true,
    ignore: [String.raw`\$\\?[^\n]`, String.raw`%[^\n]*`, DQ],
    rules: [
      { expr: String.raw`^-module\s*\(\s*(?<name>[\p{L}\p{N}_@.]+|'[^'\n]+')\s*\)`, kind: 'module' },
      { expr: String.raw`^(?<name>\p{Ll}[\p{L}\p{N}_@]*|'[^'\n]+')\s*\(`, kind: 'function' },
    ],
  },
  {
    id: 'elixir',
    name: 'Elixir',
    languages: RULE_SET_LANGUAGES.elixir,
    extensions: ['ex', 'exs'],
    block: 'indent',
    closer: String.raw`^\s*end\b`,
    mergeClauses: true,
    ignore: [TRIPLE_DQ, TRIPLE_SQ, DQ, SQ, HASH],
    rules: [
      { expr: String.raw`^[\t ]*defmodule\s+(?<name>[\p{L}\p{N}_.]+)`, kind: 'module' },
      { expr: String.raw`^[\t ]*defprotocol\s+(?<name>[\p{L}\p{N}_.]+)`, kind: 'interface' },
      {
        expr: String.raw`^[\t ]*defimpl\s+(?<proto>[\p{L}\p{N}_.]+)(?:\s*,\s*for:\s*(?<for>[\p{L}\p{N}_.]+))?`,
        kind: 'impl',
        names: ['proto'],
        label: (g) => (g.for ? `${g.proto} for ${g.for}` : g.proto!),
      },
      {
        expr: String.raw`^[\t ]*(?<kw>defmacrop|defmacro|defguardp|defguard|defdelegate|defnp|defn|defp|def)\s+(?<name>[\p{L}_][\p{L}\p{N}_]*[?!]?|[^\s(,]+)`,
        kind: (g): SymbolKind => (g.kw!.startsWith('defmacro') ? 'macro' : 'function'),
        detail: (g) => (/^(?:defp|defmacrop|defguardp|defnp)$/.test(g.kw!) ? 'private' : undefined),
      },
    ],
  },
  {
    id: 'clojure',
    name: 'Clojure',
    languages: RULE_SET_LANGUAGES.clojure,
    extensions: ['clj', 'cljs', 'cljc', 'edn', 'bb'],
    block: 'flat',
    ignore: [String.raw`;[^\n]*`, DQ],
    rules: [
      {
        expr: String.raw`\(ns\s+(?:\^\S+\s+)*(?<name>[^\s()\[\]{}"^]+)`,
        kind: 'namespace',
        block: 'until',
        until: TO_END,
      },
      {
        expr: String.raw`\((?<kw>defn-|defn|defmacro|defmulti|defmethod|defprotocol|definterface|defrecord|deftype|defonce|def)\s+(?:\^\S+\s+)*(?<name>[^\s()\[\]{}"^]+)`,
        kind: byKeyword(
          {
            defmacro: 'macro',
            defprotocol: 'interface',
            definterface: 'interface',
            defrecord: 'struct',
            deftype: 'struct',
            def: 'variable',
            defonce: 'variable',
          },
          'function',
        ),
      },
    ],
  },
  {
    id: 'lisp',
    name: 'Lisp',
    languages: RULE_SET_LANGUAGES.lisp,
    extensions: ['lisp', 'lsp', 'cl', 'el', 'scm', 'ss', 'rkt', 'sld'],
    block: 'flat',
    ignoreCase: true,
    ignore: [String.raw`#\|[\s\S]*?(?:\|#|(?![\s\S]))`, String.raw`;[^\n]*`, DQ],
    rules: [
      {
        expr: String.raw`\((?:defpackage|define-package|in-package|module|define-module|library)\s+(?<name>[^\s()"]+|\([^()"]*\))`,
        kind: 'namespace',
        block: 'until',
        until: TO_END,
      },
      {
        expr: String.raw`\((?<kw>cl-defun|cl-defmacro|defun|defmacro|defgeneric|defmethod|define-syntax|define-macro|defsubst|defclass|defstruct|define-record-type|define)\*?\s+\(?(?<name>[^\s()"';]+)`,
        kind: byKeyword(
          {
            defclass: 'class',
            defstruct: 'struct',
            'define-record-type': 'struct',
            defmacro: 'macro',
            'cl-defmacro': 'macro',
            'define-syntax': 'macro',
            'define-macro': 'macro',
          },
          'function',
        ),
      },
    ],
  },
  {
    id: 'tcl',
    name: 'Tcl',
    languages: RULE_SET_LANGUAGES.tcl,
    extensions: ['tcl', 'tk', 'tm', 'exp'],
    block: 'braces',
    ignore: [String.raw`(?:^|(?<=[;{]))[\t ]*#[^\n]*`, DQ],
    rules: [
      { expr: String.raw`^[\t ]*namespace\s+eval\s+(?<name>[^\s{}]+)`, kind: 'namespace' },
      { expr: String.raw`^[\t ]*(?:::)?oo::class\s+create\s+(?<name>[^\s{}]+)`, kind: 'class' },
      // The argument list is part of the match, so the body is the next braced block.
      { expr: String.raw`^[\t ]*proc\s+(?<name>[^\s{}]+)\s+(?:\{[^{}]*\}|[^\s{}]+)`, kind: 'function' },
      {
        expr: String.raw`^[\t ]*method\s+(?<name>[^\s{}]+)\s+(?:\{[^{}]*\}|[^\s{}]+)`,
        kind: 'method',
        within: ['class'],
      },
    ],
  },
  {
    id: 'groovy',
    name: 'Groovy',
    languages: RULE_SET_LANGUAGES.groovy,
    extensions: ['groovy', 'gvy', 'gy', 'gsh', 'gradle'],
    fileNames: /^Jenkinsfile$/,
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, TRIPLE_DQ, TRIPLE_SQ, DQ, SQ],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)\n]*\))?\s+)*(?:(?:public|protected|private|static|abstract|final)\s+)*(?<kw>class|interface|trait|enum)\s+(?<name>${ID})`,
        kind: byKeyword({ interface: 'interface', trait: 'trait', enum: 'enum' }, 'class'),
      },
      {
        expr: String.raw`^[\t ]*(?:(?:public|protected|private|static|abstract|final|synchronized)\s+)*(?:def|void|[\p{L}_][\p{L}\p{N}_.]*(?:<[^>\n]*>)?(?:\[\])*)\s+(?<name>${ID})\s*\([^)]*\)\s*(?:throws\s+[^{\n]+)?\{`,
        kind: 'function',
        exclude: JAVA_KEYWORDS,
      },
      {
        expr: String.raw`^[\t ]*(?:(?:public|protected|private)\s+)?(?<name>\p{Lu}[\p{L}\p{N}_]*)\s*\([^)]*\)\s*\{`,
        kind: 'constructor',
        within: ['class', 'enum'],
      },
    ],
  },
  {
    id: 'dart',
    name: 'Dart',
    languages: RULE_SET_LANGUAGES.dart,
    extensions: ['dart'],
    block: 'braces',
    ignore: [
      BLOCK_COMMENT,
      LINE_COMMENT,
      String.raw`r?${TRIPLE_DQ}`,
      String.raw`r?${TRIPLE_SQ}`,
      String.raw`r"[^"\n]*"`,
      String.raw`r'[^'\n]*'`,
      DQ,
      SQ,
    ],
    rules: [
      {
        expr: String.raw`^[\t ]*(?:(?:abstract|base|final|interface|sealed|mixin)\s+)*(?<kw>extension\s+type|mixin|class|extension|enum)\s+(?!on\b)(?<name>${ID})`,
        kind: byKeyword({ 'extension type': 'type', extension: 'impl', enum: 'enum' }, 'class'),
      },
      {
        expr: String.raw`^[\t ]*(?:@${ID}(?:\([^)\n]*\))?\s+)*(?:(?:static|external|abstract|async|factory|const|late|final|covariant)\s+)*(?:[\p{L}_$][\p{L}\p{N}_$.]*(?:<[^(){};\n]*>)?\??\s+)?(?:(?<acc>get|set|operator)\s+)?(?<name>[\p{L}_$][\p{L}\p{N}_$]*(?:\.[\p{L}_$][\p{L}\p{N}_$]*)?|[-+*/%<>=~\[\]&|^]+)\s*(?:<[^>\n]*>)?\s*(?:\([^(){};]*(?:\([^(){};]*\)[^(){};]*)*\))?\s*(?:async\*?|sync\*)?\s*(?:\{|=>)`,
        kind: 'function',
        detail: (g) => (g.acc === 'get' || g.acc === 'set' ? g.acc : undefined),
        exclude: words('if for while switch catch return else do try finally assert await new throw'),
      },
    ],
  },
  {
    id: 'objective-c',
    name: 'Objective-C',
    languages: RULE_SET_LANGUAGES['objective-c'],
    extensions: ['mm'],
    block: 'braces',
    ignore: [BLOCK_COMMENT, LINE_COMMENT, String.raw`@?${DQ}`, CHAR, PREPROCESSOR],
    rules: [
      {
        expr: String.raw`^[\t ]*@(?:interface|implementation)\s+(?<name>${ID})(?:\s*\(\s*(?<cat>${ID})?\s*\))?`,
        kind: 'class',
        block: 'until',
        until: String.raw`^[\t ]*@end\b`,
        label: (g) => (g.cat !== undefined ? `${g.name} (${g.cat})` : g.name!),
      },
      {
        expr: String.raw`^[\t ]*@protocol\s+(?<name>${ID})(?!\s*[;,])`,
        kind: 'interface',
        block: 'until',
        until: String.raw`^[\t ]*@end\b`,
      },
      {
        expr: String.raw`^[\t ]*(?<sign>[-+])\s*(?:\([^)\n]*\)\s*)?(?<sel>${ID}(?:[\t ]*:[^;{\n]*)?)`,
        kind: 'method',
        names: ['sel'],
        label: (g) => {
          const parts = [...g.sel!.matchAll(new RegExp(`(${ID})\\s*:`, 'gu'))].map((m) => `${m[1]}:`);
          return `${g.sign}${parts.length > 0 ? parts.join('') : g.sel!.trim()}`;
        },
      },
      { expr: CPP_FUNCTION, kind: 'function', exclude: C_KEYWORDS },
    ],
  },
];

/** Only the C and C++ prototypes, which the syntax tree misses where macros surround them. */
export const C_PROTOTYPE_SET: RuleSet = {
  id: 'cpp-prototypes',
  name: 'C++ prototypes',
  languages: [],
  extensions: [],
  block: 'braces',
  ignore: C_IGNORE,
  rules: [C_PROTOTYPE_RULE],
};

const byId = new Map([...RULE_SETS, C_PROTOTYPE_SET].map((set) => [set.id, set]));

export function ruleSetById(id: string): RuleSet | undefined {
  return byId.get(id);
}

function bareName(fileName: string): string {
  return fileName.slice(Math.max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
}

/** The rule set for a language; plain-text documents go by file name, then by extension. */
export function findRuleSet(
  languageId: string | null | undefined,
  fileName: string | null | undefined,
): RuleSet | undefined {
  const found = RULE_SETS.find((set) => languageId && set.languages.includes(languageId));
  if (found || (languageId && languageId !== 'text') || !fileName) return found;
  const name = bareName(fileName);
  const byName = RULE_SETS.find((set) => set.fileNames?.test(name));
  if (byName) return byName;
  const dot = name.lastIndexOf('.');
  if (dot < 0) return undefined;
  const ext = name.slice(dot + 1).toLowerCase();
  return RULE_SETS.find((set) => set.extensions.includes(ext));
}
