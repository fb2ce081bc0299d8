// The per-language style layer: every editor carries its document's language id, token spans get a
// "vl-st-<tag>" class where the applied theme styles them per language, and one style element holds
// the rules built from the theme's `languages` overrides.
import { syntaxHighlighting } from '@codemirror/language';
import { Compartment, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags as t, tagHighlighter, type Tag } from '@lezer/highlight';
import type { EditorDocument } from '../editor/editor-service';
import { TOKEN_TAGS, type Theme, type ThemeStyle, type TokenTag } from '../points/themes';
import { acceptedColour, ALL_LANGUAGES, DEFAULT_STYLE, isTokenTag } from './style-names';

export const STYLE_ELEMENT_ID = 'vl-styler-language-styles';
export const LANGUAGE_ATTRIBUTE = 'data-vl-lang';

/** The highlight tags behind each token tag, as the editor's highlight style groups them. */
const TAG_GROUPS: Record<TokenTag, readonly Tag[]> = {
  keyword: [t.keyword, t.modifier, t.operatorKeyword, t.definitionKeyword],
  control: [t.controlKeyword, t.moduleKeyword],
  type: [t.typeName, t.className, t.namespace],
  function: [t.function(t.variableName), t.function(t.propertyName), t.function(t.definition(t.variableName))],
  definition: [t.definition(t.variableName), t.definition(t.propertyName)],
  variable: [t.variableName, t.self],
  property: [t.propertyName],
  attribute: [t.attributeName],
  tag: [t.tagName, t.angleBracket],
  string: [t.string, t.special(t.string), t.character],
  'attribute-value': [t.attributeValue],
  number: [t.number, t.integer, t.float],
  constant: [t.bool, t.null, t.atom, t.constant(t.variableName)],
  regexp: [t.regexp],
  escape: [t.escape],
  comment: [t.lineComment, t.comment, t.quote],
  'block-comment': [t.blockComment],
  'doc-comment': [t.docComment],
  preprocessor: [t.meta, t.processingInstruction, t.documentMeta, t.annotation],
  operator: [t.operator, t.derefOperator, t.arithmeticOperator, t.logicOperator, t.compareOperator],
  punctuation: [t.bracket, t.punctuation, t.separator],
  label: [t.labelName],
  heading: [t.heading],
  link: [t.link, t.url],
  inserted: [t.inserted],
  deleted: [t.deleted],
  changed: [t.changed],
  invalid: [t.invalid],
};

export const styleClass = (tag: TokenTag) => `vl-st-${tag}`;

const classHighlighter = syntaxHighlighting(
  tagHighlighter(TOKEN_TAGS.map((tag) => ({ tag: [...TAG_GROUPS[tag]], class: styleClass(tag) }))),
);

/** A language id as a CSS string: backslash and quote escaped, line breaks as hex escapes. */
export function cssString(value: string): string {
  const body = value.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\a ').replace(/\r/g, '\\d ');
  return `"${body}"`;
}

const hasEntries = (styles: Record<string, ThemeStyle> | undefined) =>
  styles !== undefined && Object.keys(styles).length > 0;

/** Whether editors of a language need the style classes under this theme. */
export function needsClasses(theme: Theme, languageId: string): boolean {
  return hasEntries(theme.languages?.[ALL_LANGUAGES]) || hasEntries(theme.languages?.[languageId]);
}

function declarations(style: ThemeStyle, withColour: boolean): string[] {
  const out: string[] = [];
  const fg = withColour ? acceptedColour(style.fg) : null;
  const bg = acceptedColour(style.bg);
  if (fg !== null) out.push(`color: ${fg}`);
  if (bg !== null) out.push(`background-color: ${bg}`);
  if (style.bold !== undefined) out.push(`font-weight: ${style.bold === true ? 'bold' : 'normal'}`);
  if (style.italic !== undefined) out.push(`font-style: ${style.italic === true ? 'italic' : 'normal'}`);
  if (style.underline !== undefined) out.push(`text-decoration: ${style.underline === true ? 'underline' : 'none'}`);
  return out;
}

const rule = (selector: string, decls: string[]) => (decls.length > 0 ? `${selector} { ${decls.join('; ')}; }` : null);

/** The stylesheet of a theme's per-language overrides. */
export function languageStyleSheet(theme: Theme): string {
  const rules: string[] = [];
  for (const [language, styles] of Object.entries(theme.languages ?? {})) {
    if (language === ALL_LANGUAGES) {
      // All-language colours are the tag properties themselves; only background and emphasis go here.
      for (const tag of TOKEN_TAGS) {
        const style = styles[tag];
        if (style) rules.push(rule(`.cm-editor .${styleClass(tag)}`, declarations(style, false)) ?? '');
      }
      continue;
    }
    const editor = `.cm-editor[${LANGUAGE_ATTRIBUTE}=${cssString(language)}]`;
    const fallback = styles[DEFAULT_STYLE];
    if (fallback) {
      const decls: string[] = [];
      const fg = acceptedColour(fallback.fg);
      const bg = acceptedColour(fallback.bg);
      if (fg !== null) decls.push(`--vl-editor-fg: ${fg}`);
      if (bg !== null) decls.push(`--vl-editor-bg: ${bg}`);
      rules.push(rule(editor, decls) ?? '');
    }
    for (const tag of TOKEN_TAGS) {
      const style = styles[tag];
      if (style && isTokenTag(tag)) rules.push(rule(`${editor} .${styleClass(tag)}`, declarations(style, true)) ?? '');
    }
  }
  return rules.filter((r) => r !== '').join('\n');
}

export interface LanguageLayerHost {
  docs(): readonly EditorDocument[];
  /** The page's document; null where there is none (tests without a DOM). */
  document?: Document | null;
}

const INSTALLED = 'styler.languageLayer';

/** Keeps the editors' attribute, class highlighter and the style element in step with a theme. */
export class LanguageStyleLayer {
  private readonly compartment = new Compartment();
  private theme: Theme | null = null;

  constructor(private readonly host: LanguageLayerHost) {}

  /** The per-document extension to register with the editor service. */
  readonly extension = (doc: EditorDocument): Extension => {
    const content = this.contentFor(doc);
    doc.data.set(INSTALLED, this.keyFor(doc));
    return this.compartment.of(content);
  };

  private classesFor(doc: EditorDocument): boolean {
    return this.theme !== null && doc.largeFile === null && needsClasses(this.theme, doc.meta.languageId);
  }

  private keyFor(doc: EditorDocument): string {
    return `${this.classesFor(doc) ? '1' : '0'}${doc.meta.languageId}`;
  }

  private contentFor(doc: EditorDocument): Extension {
    return [
      EditorView.editorAttributes.of({ [LANGUAGE_ATTRIBUTE]: doc.meta.languageId }),
      this.classesFor(doc) ? classHighlighter : [],
    ];
  }

  /** Re-installs a document's part when its language or large-file state no longer matches. */
  refresh(doc: EditorDocument): void {
    if (doc.data.get(INSTALLED) === this.keyFor(doc)) return;
    doc.data.set(INSTALLED, this.keyFor(doc));
    doc.dispatch({ effects: this.compartment.reconfigure(this.contentFor(doc)) });
  }

  /** Writes the theme's rules and reconfigures the editors whose need for classes changed. */
  apply(theme: Theme): void {
    this.theme = theme;
    const page = this.host.document !== undefined ? this.host.document : (globalThis.document ?? null);
    if (page) {
      let element = page.getElementById(STYLE_ELEMENT_ID);
      if (!element) {
        element = page.createElement('style');
        element.id = STYLE_ELEMENT_ID;
        page.head.appendChild(element);
      }
      const css = languageStyleSheet(theme);
      if (element.textContent !== css) element.textContent = css;
    }
    for (const doc of this.host.docs()) this.refresh(doc);
  }

  dispose(): void {
    const page = this.host.document !== undefined ? this.host.document : (globalThis.document ?? null);
    page?.getElementById(STYLE_ELEMENT_ID)?.remove();
  }
}
