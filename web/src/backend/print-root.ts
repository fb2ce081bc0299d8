// Puts a document to print into the page: its styles into the head and its body into a root
// element that only print media shows. Large bodies go in pieces so the page stays responsive.

import { yieldToLoop } from '../base/yield';

const PRINT_IDS = ['vl-print-root', 'vl-print-page', 'vl-print-style', 'vl-print-screen-style'];
const PIECE = 65_536;
const BODY_END_WINDOW = 4_096;

const PRINT_RULES = [
  'html, body { height: auto !important; min-height: 0 !important; overflow: visible !important; }',
  'body > :not(#vl-print-root) { display: none !important; }',
  '#vl-print-root { display: block !important; }',
];

export function splitPrintHtml(html: string): { prefix: string; body: string } {
  const start = /<body\b[^>]*>/i.exec(html);
  if (!start) return { prefix: '', body: html };
  const prefixEnd = start.index + start[0].length;
  const windowStart = Math.max(prefixEnd, html.length - BODY_END_WINDOW);
  const tail = html.slice(windowStart).toLowerCase();
  const close = tail.lastIndexOf('</body>');
  const bodyEnd = close < 0 ? html.length : windowStart + close;
  return { prefix: html.slice(0, prefixEnd), body: html.slice(prefixEnd, bodyEnd) };
}

/** Pieces of at least 64 Ki characters, each ending with a line break that is followed by "<". */
export function splitPrintPieces(body: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (body.length - start > PIECE) {
    let cut = -1;
    for (let i = body.indexOf('\n', start + PIECE); i >= 0; i = body.indexOf('\n', i + 1)) {
      if (body[i + 1] === '<') {
        cut = i + 1;
        break;
      }
    }
    if (cut < 0) break;
    pieces.push(body.slice(start, cut));
    start = cut;
  }
  pieces.push(body.slice(start));
  return pieces;
}

function styleElement(doc: Document, id: string, text: string, media?: string): HTMLStyleElement {
  const style = doc.createElement('style');
  style.id = id;
  if (media) style.media = media;
  style.textContent = text;
  return style;
}

/** Builds the print elements; answers whether the root is still attached when all is in. */
export async function buildPrintRoot(html: string, doc: Document = document): Promise<boolean> {
  for (const id of PRINT_IDS) doc.getElementById(id)?.remove();
  const { prefix, body } = splitPrintHtml(html);
  const parsed = new DOMParser().parseFromString(`${prefix}</body></html>`, 'text/html');
  const pageRules: string[] = [];
  const otherRules: string[] = [];
  for (const style of Array.from(parsed.querySelectorAll('style'))) {
    (style.hasAttribute('data-vl-page') ? pageRules : otherRules).push(style.textContent ?? '');
  }
  doc.head.append(
    styleElement(doc, 'vl-print-page', pageRules.join('\n')),
    styleElement(doc, 'vl-print-style', [...PRINT_RULES, ...otherRules].join('\n'), 'print'),
    styleElement(doc, 'vl-print-screen-style', '#vl-print-root { display: none !important; }', 'screen'),
  );
  const root = doc.createElement('div');
  root.id = 'vl-print-root';
  root.setAttribute('aria-hidden', 'true');
  doc.body.append(root);
  const pieces = splitPrintPieces(body);
  for (let i = 0; i < pieces.length; i++) {
    root.insertAdjacentHTML('beforeend', pieces[i]!);
    if (i < pieces.length - 1) {
      await yieldToLoop();
      if (!root.isConnected) return false;
    }
  }
  return root.isConnected;
}
