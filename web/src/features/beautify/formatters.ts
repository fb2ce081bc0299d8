// Formatting and minifying by kind; js-beautify is loaded on first use as a chunk of its own.
import { minifyCss } from './css-minify';
import { minifyHtml } from './html-minify';
import { minifyJs } from './js-minify';
import { formatSql } from '../../services/text/sql-format';
import type { Indentation, Kind } from './targets';

type Beautifier = typeof import('js-beautify');
let loading: Promise<Beautifier> | null = null;

/** Loaded once; a failed load is tried again on the next call. */
const importBeautifier = async (): Promise<Beautifier> => {
  const module = await import('js-beautify');
  return ((module as { default?: Beautifier }).default ?? module) as Beautifier;
};

export function loadBeautifier(load: () => Promise<Beautifier> = importBeautifier): Promise<Beautifier> {
  if (!loading) {
    loading = load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}

export function beautifierOptions(
  kind: Exclude<Kind, 'sql'>,
  indent: Indentation,
  languageId: string,
): Record<string, unknown> {
  const common = {
    indent_size: indent.size,
    indent_char: indent.char,
    indent_with_tabs: indent.char === '\t',
    eol: '\n',
    end_with_newline: false,
    preserve_newlines: true,
    max_preserve_newlines: 2,
    wrap_line_length: 0,
  };
  switch (kind) {
    case 'html':
      return {
        ...common,
        indent_inner_html: false,
        indent_scripts: 'normal',
        extra_liners: [],
        templating: ['auto'],
        wrap_attributes: 'auto',
      };
    case 'xml':
      return {
        ...common,
        indent_inner_html: true,
        extra_liners: [],
        unformatted: [],
        content_unformatted: ['pre'],
        wrap_attributes: 'auto',
      };
    case 'css':
      return { ...common, newline_between_rules: true, selector_separator_newline: true };
    case 'js':
      return { ...common, space_in_empty_paren: false, e4x: languageId === 'jsx' || languageId === 'tsx' };
  }
}

export async function formatText(kind: Kind, text: string, indent: Indentation, languageId: string): Promise<string> {
  if (kind === 'sql') return formatSql(text, indent.unit);
  const beautifier = await loadBeautifier();
  const options = beautifierOptions(kind, indent, languageId);
  if (kind === 'css') return beautifier.css(text, options);
  if (kind === 'js') return beautifier.js(text, options);
  return beautifier.html(text, options);
}

export type MinifyKind = Exclude<Kind, 'sql'>;

export function minifyText(kind: MinifyKind, text: string): string {
  if (kind === 'css') return minifyCss(text);
  if (kind === 'js') return minifyJs(text);
  return minifyHtml(text);
}
