// Reads symbols from the editor's syntax tree, walking it in short slices so typing stays smooth.
import type { EditorState } from '@codemirror/state';
import type { SyntaxNode, Tree } from '@lezer/common';
import { compiled } from './rule-engine';
import { SQL_OBJECT, SQL_RULE } from './rulesets';
import {
  ANONYMOUS,
  DEFAULT_EXPORT,
  MAX_SYMBOLS,
  TYPE_KINDS,
  byStart,
  cleanName,
  makeNode,
  nestHeadings,
  qualify,
  type Qualified,
  type SymbolKind,
  type SymbolNode,
  type SymbolResult,
} from './symbols';

export interface SymbolSpec {
  name: string;
  kind: SymbolKind;
  from?: number;
  to?: number;
  nameFrom: number;
  nameTo: number;
  detail?: string;
  leaf?: boolean;
  level?: number;
  cls?: string;
  clsFrom?: number;
  clsKind?: SymbolKind;
}

export interface HandlerContext {
  state: EditorState;
  languageId: string;
  text(from: number, to: number): string;
  parent: SymbolNode | null;
  elementDepth: number;
}

type Answer = 'skip' | SymbolSpec | SymbolSpec[] | undefined | null;
type Handler = (node: SyntaxNode, ctx: HandlerContext) => Answer;

const FUNCTION_VALUES = new Set(['ArrowFunction', 'FunctionExpression']);

function named(
  node: SyntaxNode,
  ctx: HandlerContext,
  names: readonly string[],
): { name: string; from: number; to: number } | null {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (!names.includes(child.name)) continue;
    let text = ctx.text(child.from, child.to);
    if (child.name === 'String') text = text.replace(/^(["'`])([\s\S]*)\1$/, '$2');
    return { name: cleanName(text), from: child.from, to: child.to };
  }
  return null;
}

function functionKind(name: string, parent: SymbolNode | null, constructors: readonly string[] = []): SymbolKind {
  const underType = parent !== null && TYPE_KINDS.has(parent.kind);
  if (constructors.includes(name)) return underType ? 'constructor' : 'function';
  return underType ? 'method' : 'function';
}

function spec(
  found: { name: string; from: number; to: number },
  kind: SymbolKind,
  extra: Partial<SymbolSpec> = {},
): SymbolSpec {
  return { name: found.name, kind, nameFrom: found.from, nameTo: found.to, ...extra };
}

function simple(kind: SymbolKind, names: readonly string[], extra: Partial<SymbolSpec> = {}): Handler {
  return (node, ctx) => {
    const found = named(node, ctx, names);
    return found ? spec(found, kind, extra) : undefined;
  };
}

function isDefaultExport(node: SyntaxNode, ctx: HandlerContext): boolean {
  return node.parent?.name === 'ExportDeclaration' && /\bdefault\b/.test(ctx.text(node.parent.from, node.from));
}

function defaultExport(node: SyntaxNode, kind: SymbolKind): SymbolSpec {
  const keyword = node.firstChild ?? node;
  return { name: DEFAULT_EXPORT, kind, nameFrom: keyword.from, nameTo: keyword.to };
}

function hasChild(node: SyntaxNode, names: ReadonlySet<string> | readonly string[]): boolean {
  const has = (n: string) => (names instanceof Set ? names.has(n) : (names as readonly string[]).includes(n));
  for (let child = node.firstChild; child; child = child.nextSibling) if (has(child.name)) return true;
  return false;
}

/** Splits "A<B::C>::f" at the last "::" outside template brackets. */
function splitQualified(name: string): [string, string] | null {
  let depth = 0;
  for (let i = name.length - 2; i > 0; i--) {
    const c = name[i];
    if (c === '>') depth++;
    else if (c === '<') depth--;
    else if (depth === 0 && c === ':' && name[i + 1] === ':') return [name.slice(0, i), name.slice(i + 2)];
  }
  return null;
}

function findDeclarator(node: SyntaxNode): SyntaxNode | null {
  for (let child = node.firstChild; child; child = child.nextSibling) {
    if (child.name === 'FunctionDeclarator') return child;
    if (/^(?:Pointer|Reference|Attributed)Declarator$/.test(child.name)) {
      const inner = findDeclarator(child);
      if (inner) return inner;
    }
  }
  return null;
}

function cppFunction(node: SyntaxNode, ctx: HandlerContext): Answer {
  const declarator = findDeclarator(node);
  if (!declarator) {
    const found = named(node, ctx, ['Name', 'VariableName']);
    if (!found) return undefined;
    const from = node.parent?.name === 'DecoratedStatement' ? node.parent.from : node.from;
    return spec(found, functionKind(found.name, ctx.parent, ['__init__']), { from });
  }
  const target = declarator.firstChild;
  if (!target) return undefined;
  const full = ctx.text(target.from, target.to).replace(/\s+/g, '');
  const split = splitQualified(full);
  const parentName = ctx.parent?.name ?? '';
  if (split && split[0] !== parentName) {
    const [qualifier, name] = split;
    const last = qualifier.split('::').pop()!.replace(/<.*$/, '');
    const kind: SymbolKind = name === last || name.startsWith('~') ? 'constructor' : 'method';
    const nameFrom = target.to - name.length;
    return {
      name: cleanName(name),
      kind,
      nameFrom,
      nameTo: target.to,
      cls: qualifier.replace(/<[^<>]*(?:<[^<>]*>[^<>]*)*>$/, ''),
      clsFrom: target.from,
      clsKind: 'class',
    };
  }
  const name = split ? split[1] : full;
  const parent = ctx.parent;
  const underType = parent !== null && TYPE_KINDS.has(parent.kind);
  const kind: SymbolKind =
    underType && (name === parent.name || name.startsWith('~')) ? 'constructor' : functionKind(name, parent);
  return { name: cleanName(name), kind, nameFrom: target.to - name.length, nameTo: target.to };
}

function cppType(kind: SymbolKind): Handler {
  return (node, ctx) => {
    const body = node.getChild('FieldDeclarationList') ?? node.getChild('EnumeratorList');
    if (!body) return undefined;
    const found = named(node, ctx, ['TypeIdentifier', 'ScopedTypeIdentifier', 'TemplateType']);
    const leaf = kind === 'enum';
    if (found) return spec(found, kind, { leaf });
    const after = node.parent?.name === 'TypeDefinition' ? node.nextSibling : null;
    if (after && /Identifier/.test(after.name))
      return spec({ name: ctx.text(after.from, after.to), from: after.from, to: after.to }, kind, { leaf });
    return { name: ANONYMOUS, kind, nameFrom: node.from, nameTo: node.from, leaf };
  };
}

function textBeforeBlock(node: SyntaxNode, ctx: HandlerContext, kind: SymbolKind, leaf = false): Answer {
  const block = node.getChild('Block') ?? node.getChild('KeyframeList');
  const end = block ? block.from : node.to;
  const raw = ctx.text(node.from, end);
  const name = cleanName(raw);
  if (!name) return undefined;
  return { name, kind, nameFrom: node.from, nameTo: node.from + raw.trimEnd().length, leaf };
}

const SILENT_AT_RULES = /^@(?:if|else|each|for|while|return|include|extend|use|forward|import|debug|warn|error)\b/i;

function variableDeclaration(node: SyntaxNode, ctx: HandlerContext): Answer {
  const out: SymbolSpec[] = [];
  const defs: SyntaxNode[] = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (c.name === 'VariableDefinition') defs.push(c);
  for (const def of defs) {
    let value = def.nextSibling;
    while (value && (value.name === 'TypeAnnotation' || value.name === 'Equals')) value = value.nextSibling;
    if (!value) continue;
    let kind: SymbolKind | null = null;
    if (FUNCTION_VALUES.has(value.name)) kind = functionKind('', ctx.parent);
    else if (value.name === 'ClassExpression') kind = 'class';
    else if (value.name === 'ObjectExpression' && objectHoldsFunction(value)) kind = 'object';
    if (!kind) continue;
    const name = cleanName(ctx.text(def.from, def.to));
    out.push({
      name,
      kind,
      nameFrom: def.from,
      nameTo: def.to,
      ...(defs.length === 1 ? {} : { from: def.from, to: value.to }),
    });
  }
  return out;
}

function objectHoldsFunction(object: SyntaxNode): boolean {
  for (let p = object.firstChild; p; p = p.nextSibling) {
    if (p.name === 'Property' && (hasChild(p, FUNCTION_VALUES) || hasChild(p, ['ParamList']))) return true;
  }
  return false;
}

function property(node: SyntaxNode, ctx: HandlerContext): Answer {
  if (ctx.languageId === 'json') {
    if (node.parent?.parent?.name !== 'JsonText') return 'skip';
    const key = node.getChild('PropertyName');
    if (!key) return 'skip';
    let name = ctx.text(key.from, key.to);
    try {
      name = JSON.parse(name) as string;
    } catch {
      name = name.replace(/^"|"$/g, '');
    }
    return { name: cleanName(name), kind: 'key', nameFrom: key.from, nameTo: key.to, leaf: true };
  }
  if (ctx.parent?.kind !== 'object' || node.parent?.name !== 'ObjectExpression') return undefined;
  if (!hasChild(node, FUNCTION_VALUES) && !hasChild(node, ['ParamList'])) return undefined;
  const found = named(node, ctx, ['PropertyDefinition', 'PropertyName', 'String', 'Number']);
  return found ? spec(found, 'method') : undefined;
}

function assignment(node: SyntaxNode, ctx: HandlerContext): Answer {
  if (node.parent?.name !== 'ExpressionStatement') return undefined;
  const left = node.firstChild;
  const right = node.lastChild;
  if (!left || !right || (left.name !== 'VariableName' && left.name !== 'MemberExpression')) return undefined;
  const kind: SymbolKind | null = FUNCTION_VALUES.has(right.name)
    ? 'function'
    : right.name === 'ClassExpression'
      ? 'class'
      : null;
  if (!kind) return undefined;
  return { name: cleanName(ctx.text(left.from, left.to)), kind, nameFrom: left.from, nameTo: left.to };
}

function element(node: SyntaxNode, ctx: HandlerContext): Answer {
  const tag = node.firstChild;
  if (!tag) return undefined;
  const tagName = tag.getChild('TagName');
  if (!tagName) return undefined;
  const attrs: Record<string, string> = {};
  for (let a = tag.firstChild; a; a = a.nextSibling) {
    if (a.name !== 'Attribute') continue;
    const n = a.getChild('AttributeName');
    const v = a.getChild('AttributeValue');
    if (n && v)
      attrs[ctx.text(n.from, n.to).toLowerCase()] = ctx.text(v.from, v.to).replace(/^(["'])([\s\S]*)\1$/, '$2');
  }
  const name = ctx.text(tagName.from, tagName.to);
  if (ctx.languageId === 'xml') {
    const detail = attrs.id ?? attrs.name ?? attrs.key;
    if (detail === undefined && ctx.elementDepth > 3) return undefined;
    return {
      name: cleanName(name),
      kind: 'element',
      nameFrom: tagName.from,
      nameTo: tagName.to,
      ...(detail ? { detail } : {}),
    };
  }
  if (attrs.id === undefined) return undefined;
  return { name: cleanName(`${name}#${attrs.id}`), kind: 'element', nameFrom: tagName.from, nameTo: tagName.to };
}

function heading(level: number, setext: boolean): Handler {
  return (node, ctx) => {
    const marks: SyntaxNode[] = [];
    for (let c = node.firstChild; c; c = c.nextSibling) if (c.name === 'HeaderMark') marks.push(c);
    let from = node.from;
    let to = node.to;
    if (setext) to = marks[0]?.from ?? to;
    else {
      if (marks[0]) from = marks[0].to;
      if (marks.length > 1) to = marks[marks.length - 1].from;
    }
    const raw = ctx.text(from, to);
    const name = cleanName(raw) || cleanName(ctx.text(node.from, node.to));
    const lead = raw.length - raw.trimStart().length;
    return {
      name,
      kind: 'heading',
      level,
      detail: `H${level}`,
      leaf: true,
      nameFrom: from + lead,
      nameTo: from + lead + raw.trim().length,
    };
  };
}

const SQL_LANGUAGES = new Set(['sql', 'mysql', 'postgresql', 'sqlite', 'mariadb-sql', 'ms-sql', 'plsql', 'cql']);

function sqlStatement(node: SyntaxNode, ctx: HandlerContext): Answer {
  if (!SQL_LANGUAGES.has(ctx.languageId)) return undefined;
  const text = ctx.text(node.from, Math.min(node.to, node.from + 600));
  const m = compiled(SQL_OBJECT, 'dimu').exec(text);
  if (!m?.groups || !m.indices?.groups?.name) return undefined;
  const groups = m.groups as Record<string, string | undefined>;
  const [s, e] = m.indices.groups.name;
  const kind = typeof SQL_RULE.kind === 'function' ? SQL_RULE.kind(groups) : SQL_RULE.kind;
  const detail = typeof SQL_RULE.detail === 'function' ? SQL_RULE.detail(groups) : undefined;
  return {
    name: cleanName(SQL_RULE.label!(groups)),
    kind,
    nameFrom: node.from + s,
    nameTo: node.from + e,
    leaf: true,
    ...(detail ? { detail } : {}),
  };
}

function goMethod(node: SyntaxNode, ctx: HandlerContext): Answer {
  const found = named(node, ctx, ['FieldName']);
  if (!found) return undefined;
  const receiver = node.getChild('Parameters');
  if (receiver) {
    const c = receiver.cursor();
    while (c.next() && c.from < receiver.to) {
      if (c.name === 'TypeName')
        return spec(found, 'method', { cls: ctx.text(c.from, c.to), clsFrom: c.from, clsKind: 'struct' });
    }
  }
  return spec(found, 'method');
}

const HANDLERS: Record<string, Handler> = {
  ClassDeclaration: (node, ctx) => {
    const found = named(node, ctx, ['VariableDefinition', 'Definition', 'Name', 'TypeDefinition']);
    if (found) return spec(found, 'class');
    return isDefaultExport(node, ctx) ? defaultExport(node, 'class') : undefined;
  },
  InterfaceDeclaration: simple('interface', [
    'VariableDefinition',
    'TypeDefinition',
    'Definition',
    'Name',
    'String',
    'Identifier',
  ]),
  EnumDeclaration: simple('enum', [
    'VariableDefinition',
    'TypeDefinition',
    'Definition',
    'Name',
    'String',
    'Identifier',
  ]),
  NamespaceDeclaration: (node, ctx) => {
    const body = node.getChild('Block');
    const raw = ctx.text(node.from, body ? body.from : node.to).replace(/^\s*(?:namespace|module)\s*/, '');
    const found = named(node, ctx, ['VariableDefinition', 'TypeDefinition', 'String', 'Identifier']);
    if (!found) return undefined;
    // Dotted names ("A.B") are one namespace.
    const name = cleanName(raw.replace(/^(["'])([\s\S]*)\1$/, '$2')) || found.name;
    return { name, kind: 'namespace', nameFrom: found.from, nameTo: body ? body.from : found.to };
  },
  TypeAliasDeclaration: simple('type', ['TypeDefinition', 'Name', 'Identifier'], { leaf: true }),
  FunctionDeclaration: (node, ctx) => {
    const found = named(node, ctx, ['VariableDefinition']);
    if (found) return spec(found, functionKind(found.name, ctx.parent));
    return isDefaultExport(node, ctx) ? defaultExport(node, 'function') : undefined;
  },
  MethodDeclaration: (node, ctx) => {
    const found = named(node, ctx, [
      'PropertyDefinition',
      'PrivatePropertyDefinition',
      'PropertyName',
      'String',
      'Number',
      'Definition',
      'Name',
    ]);
    if (!found) return undefined;
    const kind: SymbolKind = found.name === 'constructor' || found.name === '__construct' ? 'constructor' : 'method';
    const accessor = hasChild(node, ['get']) ? 'get' : hasChild(node, ['set']) ? 'set' : undefined;
    return spec(found, kind, accessor ? { detail: accessor } : {});
  },
  MethodType: simple('method', ['PropertyDefinition', 'PropertyName', 'String'], { leaf: true }),
  PropertyDeclaration: (node, ctx) => {
    if (!hasChild(node, FUNCTION_VALUES)) return 'skip';
    const found = named(node, ctx, ['PropertyDefinition', 'PrivatePropertyDefinition', 'PropertyName', 'String']);
    return found ? spec(found, 'method') : 'skip';
  },
  VariableDeclaration: variableDeclaration,
  Property: property,
  AssignmentExpression: assignment,
  ClassDefinition: (node, ctx) => {
    const found = named(node, ctx, ['VariableName']);
    const from = node.parent?.name === 'DecoratedStatement' ? node.parent.from : node.from;
    return found ? spec(found, 'class', { from }) : undefined;
  },
  FunctionDefinition: cppFunction,
  AssignStatement: (node, ctx) => {
    if (!hasChild(node, ['LambdaExpression'])) return undefined;
    const inContainer =
      ctx.parent === null ? node.parent?.name === 'Script' : node.parent?.parent?.name === 'ClassDefinition';
    if (!inContainer) return undefined;
    const found = named(node, ctx, ['VariableName']);
    return found ? spec(found, functionKind(found.name, ctx.parent), { leaf: true }) : undefined;
  },
  RecordDeclaration: simple('class', ['Definition', 'Identifier'], { detail: 'record' }),
  AnnotationTypeDeclaration: simple('interface', ['Definition', 'Identifier']),
  ConstructorDeclaration: simple('constructor', ['Definition', 'Identifier']),
  TraitDeclaration: simple('trait', ['Name', 'Definition', 'Identifier']),
  FieldDeclaration: () => 'skip',
  Declaration: () => 'skip',
  ClassSpecifier: cppType('class'),
  StructSpecifier: cppType('struct'),
  UnionSpecifier: cppType('struct'),
  EnumSpecifier: cppType('enum'),
  NamespaceDefinition: (node, ctx) => {
    const leaf = !hasChild(node, ['CompoundStatement', 'DeclarationList']);
    const found = named(node, ctx, ['NamespaceIdentifier', 'Identifier', 'ScopedIdentifier', 'QualifiedName', 'Name']);
    return found
      ? spec(found, 'namespace', { leaf })
      : { name: ANONYMOUS, kind: 'namespace', nameFrom: node.from, nameTo: node.from, leaf };
  },
  ModItem: simple('module', ['BoundIdentifier', 'Identifier']),
  StructItem: simple('struct', ['TypeIdentifier'], { leaf: true }),
  UnionItem: simple('struct', ['TypeIdentifier'], { leaf: true }),
  EnumItem: simple('enum', ['TypeIdentifier'], { leaf: true }),
  TraitItem: simple('trait', ['TypeIdentifier']),
  TypeItem: simple('type', ['TypeIdentifier'], { leaf: true }),
  MacroDefinition: simple('macro', ['Identifier'], { leaf: true }),
  FunctionItem: (node, ctx) => {
    const found = named(node, ctx, ['BoundIdentifier', 'Identifier']);
    return found ? spec(found, functionKind(found.name, ctx.parent)) : undefined;
  },
  ImplItem: (node, ctx) => {
    const body = node.getChild('DeclarationList');
    let start = node.firstChild?.to ?? node.from;
    const params = node.getChild('TypeParamList');
    if (params && params.from < (body?.from ?? node.to)) start = params.to;
    const end = body ? body.from : node.to;
    const raw = ctx.text(start, end);
    const name = cleanName(raw.replace(/\bwhere\b[\s\S]*$/, ''));
    if (!name) return undefined;
    const lead = raw.length - raw.trimStart().length;
    return { name, kind: 'impl', nameFrom: start + lead, nameTo: start + lead + name.length };
  },
  TypeSpec: (node, ctx) => {
    const found = named(node, ctx, ['DefName']);
    if (!found) return undefined;
    if (hasChild(node, ['StructType'])) return spec(found, 'struct');
    if (hasChild(node, ['InterfaceType'])) return spec(found, 'interface');
    return spec(found, 'type', { leaf: true });
  },
  FunctionDecl: simple('function', ['DefName']),
  MethodDecl: goMethod,
  MethodElem: simple('method', ['FieldName'], { leaf: true }),
  FunctionLiteral: () => undefined,
  RuleSet: (node, ctx) => textBeforeBlock(node, ctx, 'selector'),
  KeyframesStatement: (node, ctx) => textBeforeBlock(node, ctx, 'atRule', true),
  Element: element,
  FencedCode: () => 'skip',
  CodeBlock: () => 'skip',
  Pair: (node, ctx) => {
    if (node.parent?.name !== 'BlockMapping') return 'skip';
    const key = node.getChild('Key');
    if (!key) return undefined;
    const name = cleanName(ctx.text(key.from, key.to).replace(/^(["'])([\s\S]*)\1$/, '$2'));
    return name ? { name, kind: 'key', nameFrom: key.from, nameTo: key.to } : undefined;
  },
  BlockSequence: () => 'skip',
  FlowSequence: () => 'skip',
  FlowMapping: () => 'skip',
  Statement: sqlStatement,
};
for (const name of [
  'MediaStatement',
  'SupportsStatement',
  'ScopeStatement',
  'FontFeatureStatement',
  'AtRule',
  'MixinStatement',
  'RootStatement',
]) {
  HANDLERS[name] = (node, ctx) => {
    const answer = textBeforeBlock(node, ctx, 'atRule');
    return answer && !Array.isArray(answer) && typeof answer === 'object' && SILENT_AT_RULES.test(answer.name)
      ? undefined
      : answer;
  };
}
for (let level = 1; level <= 6; level++) HANDLERS[`ATXHeading${level}`] = heading(level, false);
HANDLERS.SetextHeading1 = heading(1, true);
HANDLERS.SetextHeading2 = heading(2, true);

export interface WalkOptions {
  /** False once the document closed or its text changed: the walk is abandoned. */
  isCurrent(): boolean;
  sliceMs?: number;
  now?: () => number;
  yieldToEventLoop?: () => Promise<void>;
}

const CHECK_EVERY = 256;

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Walks the tree depth first in time slices; null when the walk was abandoned. */
export async function walkSyntaxTree(
  state: EditorState,
  languageId: string,
  tree: Tree,
  options: WalkOptions,
): Promise<SymbolResult | null> {
  const sliceMs = options.sliceMs ?? 8;
  const now = options.now ?? (() => performance.now());
  const pause = options.yieldToEventLoop ?? nextTask;
  const doc = state.doc;
  const roots: SymbolNode[] = [];
  const headings: Array<{ node: SymbolNode; level: number }> = [];
  const queued: Qualified[] = [];
  const open: Array<{ depth: number; node: SymbolNode }> = [];
  const elements: number[] = [];
  let count = 0;
  let truncated = false;
  let depth = 0;
  let visited = 0;
  let sliceStart = now();

  const ctx: HandlerContext = {
    state,
    languageId,
    text: (from, to) => doc.sliceString(from, to),
    parent: null,
    elementDepth: 0,
  };
  const holder = (start: number): SymbolNode | null => {
    for (let i = open.length - 1; i >= 0; i--) {
      const n = open[i].node;
      if (start >= n.from && start <= n.to) return n;
    }
    return null;
  };

  const cursor = tree.cursor();
  for (;;) {
    const node = cursor.node;
    if (node.name === 'Element') elements.push(depth);
    ctx.parent = open.length > 0 ? open[open.length - 1].node : null;
    ctx.elementDepth = elements.length;
    const handler = HANDLERS[node.name];
    let descend = true;
    if (handler) {
      const answer = handler(node, ctx);
      if (answer === 'skip') descend = false;
      else if (answer) {
        for (const s of Array.isArray(answer) ? answer : [answer]) {
          if (count >= MAX_SYMBOLS) {
            truncated = true;
            break;
          }
          count++;
          const from = s.from ?? node.from;
          const symbol = makeNode(
            s.name,
            s.kind,
            from,
            Math.max(s.to ?? node.to, s.nameTo),
            s.nameFrom,
            s.nameTo,
            s.detail,
          );
          if (s.level !== undefined) headings.push({ node: symbol, level: s.level });
          else {
            const parent = holder(from);
            const list = parent ? parent.children : roots;
            list.push(symbol);
            if (s.cls)
              queued.push({
                node: symbol,
                list,
                parentName: parent?.name ?? '',
                cls: s.cls,
                clsFrom: s.clsFrom ?? s.nameFrom,
                clsKind: s.clsKind ?? 'class',
              });
          }
          if (s.leaf) descend = false;
          else open.push({ depth, node: symbol });
        }
      }
    }
    if (++visited % CHECK_EVERY === 0 && now() - sliceStart > sliceMs) {
      await pause();
      if (!options.isCurrent()) return null;
      sliceStart = now();
    }
    if (descend && cursor.firstChild()) {
      depth++;
      continue;
    }
    const leave = () => {
      while (open.length > 0 && open[open.length - 1].depth >= depth) open.pop();
      while (elements.length > 0 && elements[elements.length - 1] >= depth) elements.pop();
    };
    leave();
    let done = false;
    while (!cursor.nextSibling()) {
      if (!cursor.parent()) {
        done = true;
        break;
      }
      depth--;
      leave();
    }
    if (done) break;
  }
  qualify(queued);
  const all = headings.length > 0 ? [...roots, ...nestHeadings(headings, doc.length)] : roots;
  all.sort(byStart);
  return { symbols: all, complete: tree.length >= doc.length, truncated };
}
