// jsdom has no layout: ranges have no client rectangles. CodeMirror measures them for its
// selection and cursor layers after an update; give it empty ones so a view in a test can draw.
const emptyRects = () => [] as unknown as DOMRectList;
const emptyRect = () => new DOMRect(0, 0, 0, 0);
if (typeof Range !== 'undefined') {
  Range.prototype.getClientRects ??= emptyRects;
  Range.prototype.getBoundingClientRect ??= emptyRect;
}
