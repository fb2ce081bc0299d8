// The editor's look: every colour is a custom property that the theme engine fills.
import { HighlightStyle } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';
import './colours.css';

const v = (name: string, fallback?: string) => (fallback === undefined ? `var(${name})` : `var(${name}, ${fallback})`);

export const editorTheme = EditorView.theme({
  '&': {
    color: v('--vl-editor-fg'),
    backgroundColor: v('--vl-editor-bg'),
    height: '100%',
    fontSize: v('--vl-editor-font-size'),
  },
  '.cm-scroller': { fontFamily: v('--vl-editor-font-family'), lineHeight: v('--vl-editor-line-height', '1.45') },
  '.cm-content': { caretColor: v('--vl-editor-caret') },
  '.cm-cursor, .cm-dropCursor': {
    borderLeftColor: v('--vl-editor-caret'),
    borderLeftWidth: v('--vl-editor-caret-width', '1.5px'),
  },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection':
    {
      backgroundColor: `${v('--vl-editor-selection')} !important`,
    },
  '.cm-activeLine': { backgroundColor: v('--vl-editor-current-line') },
  '.cm-activeLineGutter': { backgroundColor: v('--vl-gutter-active-bg'), color: v('--vl-gutter-active-fg') },
  '.cm-gutters': {
    backgroundColor: v('--vl-gutter-bg'),
    color: v('--vl-gutter-fg'),
    borderRight: `1px solid ${v('--vl-gutter-border')}`,
  },
  '.cm-foldGutter .cm-gutterElement': { color: v('--vl-fold-fg') },
  '.cm-foldPlaceholder': {
    backgroundColor: v('--vl-fold-placeholder-bg'),
    border: `1px solid ${v('--vl-fold-placeholder-border')}`,
    color: v('--vl-fold-placeholder-fg'),
  },
  '.cm-matchingBracket, &.cm-focused .cm-matchingBracket': {
    backgroundColor: v('--vl-brace-match-bg'),
    color: v('--vl-brace-match-fg'),
    outline: `1px solid ${v('--vl-brace-match-border')}`,
  },
  '.cm-nonmatchingBracket, &.cm-focused .cm-nonmatchingBracket': {
    backgroundColor: v('--vl-brace-bad-bg'),
    color: v('--vl-brace-bad-fg'),
  },
  '.cm-selectionMatch': { backgroundColor: v('--vl-smart-highlight') },
  '.cm-searchMatch, .vl-find-mark': {
    backgroundColor: v('--vl-find-mark'),
    outline: `1px solid ${v('--vl-find-mark-border')}`,
  },
  '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: v('--vl-find-mark-current') },
  '.cm-highlightSpace': {
    backgroundImage: `radial-gradient(circle at 50% 55%, ${v('--vl-whitespace')} 15%, transparent 5%)`,
  },
  '.cm-highlightTab': { backgroundImage: 'none', position: 'relative' },
  '.cm-highlightTab::before': { content: '"→"', position: 'absolute', left: '0', color: v('--vl-whitespace') },
  '.cm-specialChar': { color: v('--vl-special-char') },
  '.cm-tooltip': {
    backgroundColor: v('--vl-popup-bg'),
    color: v('--vl-popup-fg'),
    border: `1px solid ${v('--vl-popup-border')}`,
  },
  '.cm-tooltip-autocomplete ul li[aria-selected]': {
    backgroundColor: v('--vl-popup-selected-bg'),
    color: v('--vl-popup-selected-fg'),
  },
  '.cm-panels': { backgroundColor: v('--vl-panel-bg'), color: v('--vl-panel-fg') },
});

const keywordWeight = v('--vl-tok-keyword-weight', 'bold');
const commentStyle = v('--vl-tok-comment-style', 'normal');

export const editorHighlightStyle = HighlightStyle.define([
  { tag: [t.keyword, t.modifier, t.operatorKeyword], color: v('--vl-tok-keyword'), fontWeight: keywordWeight },
  { tag: [t.controlKeyword, t.moduleKeyword], color: v('--vl-tok-control'), fontWeight: keywordWeight },
  { tag: t.definitionKeyword, color: v('--vl-tok-keyword'), fontWeight: keywordWeight },
  { tag: [t.typeName, t.className, t.namespace], color: v('--vl-tok-type') },
  {
    tag: [t.function(t.variableName), t.function(t.propertyName), t.function(t.definition(t.variableName))],
    color: v('--vl-tok-function'),
  },
  { tag: [t.definition(t.variableName), t.definition(t.propertyName)], color: v('--vl-tok-definition') },
  { tag: [t.variableName, t.self], color: v('--vl-tok-variable') },
  { tag: t.propertyName, color: v('--vl-tok-property') },
  { tag: t.attributeName, color: v('--vl-tok-attribute') },
  { tag: [t.tagName, t.angleBracket], color: v('--vl-tok-tag') },
  { tag: [t.string, t.special(t.string), t.character], color: v('--vl-tok-string') },
  { tag: t.attributeValue, color: v('--vl-tok-attribute-value') },
  { tag: [t.number, t.integer, t.float], color: v('--vl-tok-number') },
  { tag: [t.bool, t.null, t.atom, t.constant(t.variableName)], color: v('--vl-tok-constant') },
  { tag: t.regexp, color: v('--vl-tok-regexp') },
  { tag: t.escape, color: v('--vl-tok-escape') },
  { tag: [t.lineComment, t.comment], color: v('--vl-tok-comment'), fontStyle: commentStyle },
  { tag: t.blockComment, color: v('--vl-tok-block-comment'), fontStyle: commentStyle },
  { tag: t.docComment, color: v('--vl-tok-doc-comment'), fontStyle: commentStyle },
  { tag: [t.meta, t.processingInstruction, t.documentMeta, t.annotation], color: v('--vl-tok-preprocessor') },
  {
    tag: [t.operator, t.derefOperator, t.arithmeticOperator, t.logicOperator, t.compareOperator],
    color: v('--vl-tok-operator'),
    fontWeight: v('--vl-tok-operator-weight', 'normal'),
  },
  { tag: [t.bracket, t.punctuation, t.separator], color: v('--vl-tok-punctuation') },
  { tag: t.labelName, color: v('--vl-tok-label') },
  { tag: t.heading, color: v('--vl-tok-heading'), fontWeight: 'bold' },
  { tag: t.strong, fontWeight: 'bold' },
  { tag: t.emphasis, fontStyle: 'italic' },
  { tag: t.strikethrough, textDecoration: 'line-through' },
  { tag: [t.link, t.url], color: v('--vl-tok-link'), textDecoration: 'underline' },
  { tag: t.quote, color: v('--vl-tok-comment') },
  { tag: t.inserted, color: v('--vl-tok-inserted') },
  { tag: t.deleted, color: v('--vl-tok-deleted') },
  { tag: t.changed, color: v('--vl-tok-changed') },
  { tag: t.invalid, color: v('--vl-tok-invalid'), textDecoration: 'underline wavy' },
]);
