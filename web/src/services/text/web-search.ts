// Web search URLs: the engine templates, the text to search for and the check every URL passes
// before it is opened.
import type { EditorState } from '@codemirror/state';

export const PLACEHOLDER = '$(CURRENT_WORD)';
export const MAX_SEARCH_TEXT = 2000;

export const SEARCH_ENGINES = [
  { name: 'DuckDuckGo', template: `https://duckduckgo.com/?q=${PLACEHOLDER}` },
  { name: 'Google', template: `https://www.google.com/search?q=${PLACEHOLDER}` },
  { name: 'Bing', template: `https://www.bing.com/search?q=${PLACEHOLDER}` },
  { name: 'Yahoo!', template: `https://search.yahoo.com/search?p=${PLACEHOLDER}` },
  { name: 'Stack Overflow', template: `https://stackoverflow.com/search?q=${PLACEHOLDER}` },
] as const;

export const DEFAULT_SEARCH_ENGINE = SEARCH_ENGINES[0].template;

/** An http or https URL with a host. */
export function isWebUrl(url: string): boolean {
  if (!/^https?:\/\//i.test(url)) return false;
  try {
    return new URL(url).hostname !== '';
  } catch {
    return false;
  }
}

/** A template is usable when it is a web URL once the placeholder stands for a letter. */
export function isSearchTemplate(template: string): boolean {
  return isWebUrl(template.split(PLACEHOLDER).join('a'));
}

export function searchUrl(template: string, text: string): string {
  const encoded = encodeURIComponent(text.trim());
  return template.includes(PLACEHOLDER) ? template.split(PLACEHOLDER).join(encoded) : template + encoded;
}

/** The main selection, or the word at the cursor when it is empty; at most `max` code points. */
export function selectionOrWord(state: EditorState, max = MAX_SEARCH_TEXT): string {
  const main = state.selection.main;
  let text = '';
  if (!main.empty) text = state.sliceDoc(main.from, main.to);
  else {
    const word = state.wordAt(main.head);
    if (word) text = state.sliceDoc(word.from, word.to);
  }
  return [...text].slice(0, max).join('');
}
