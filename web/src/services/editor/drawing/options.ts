// The view options of one document, computed from the settings, and their normalisation.

export const VIEWOPTS_DEFAULTS = {
  'editor.showEol': false,
  'editor.showNonPrinting': false,
  'editor.indentGuides': true,
  'editor.wrapSymbol': false,
  'editor.edgeColumns': [] as number[],
  'editor.edgeMode': 'line',
  'editor.wrapIndent': 'default',
  'editor.matchTags': true,
  'view.documentMap': false,
};

export type ViewSettingKey = keyof typeof VIEWOPTS_DEFAULTS;
export const VIEWOPTS_KEYS = Object.keys(VIEWOPTS_DEFAULTS) as ViewSettingKey[];

export type EdgeMode = 'line' | 'background';
export type WrapIndentMode = 'default' | 'aligned' | 'indent';

export interface ViewOptions {
  eol: boolean;
  nonPrinting: boolean;
  indentGuides: boolean;
  wrapSymbol: boolean;
  edgeColumns: number[];
  edgeMode: EdgeMode;
  wrapIndent: WrapIndentMode;
  matchTags: boolean;
  documentMap: boolean;
  locale: string;
}

export const MAX_EDGE_COLUMNS = 10;

/** Integers 1 to 1000 (one number counts as a list of one), without duplicates, sorted, at most ten. */
export function normaliseEdgeColumns(value: unknown): number[] {
  const list = Array.isArray(value) ? value : [value];
  const valid = list.filter((v): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 1 && v <= 1000);
  return [...new Set(valid)].sort((a, b) => a - b).slice(0, MAX_EDGE_COLUMNS);
}

export function edgeModeOf(value: unknown): EdgeMode {
  return value === 'background' ? 'background' : 'line';
}

export function wrapIndentOf(value: unknown): WrapIndentMode {
  return value === 'aligned' || value === 'indent' ? value : 'default';
}

/**
 * The options of a document: `read` gives a setting for the document's language (the map's
 * setting is global); a restricted large file draws no guides, tag matches or map.
 */
export function computeOptions(
  read: (key: ViewSettingKey) => unknown,
  restricted: boolean,
  locale: string,
): ViewOptions {
  const on = (key: ViewSettingKey) => read(key) === true;
  return {
    eol: on('editor.showEol'),
    nonPrinting: on('editor.showNonPrinting'),
    indentGuides: on('editor.indentGuides') && !restricted,
    wrapSymbol: on('editor.wrapSymbol'),
    edgeColumns: normaliseEdgeColumns(read('editor.edgeColumns')),
    edgeMode: edgeModeOf(read('editor.edgeMode')),
    wrapIndent: wrapIndentOf(read('editor.wrapIndent')),
    matchTags: on('editor.matchTags') && !restricted,
    documentMap: on('view.documentMap') && !restricted,
    locale,
  };
}
