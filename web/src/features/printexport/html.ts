// The HTML writers: a complete document with a style sheet, and the clipboard fragment whose
// styles are inline because pasting keeps no style sheet.
import { sameColour } from './colours';
import { cleanFontFamily, escapeHtml, Gather, padNumber, type PreparedDocument, type RunStyle } from './model';

/** Called every few lines so a long write can yield, report progress and be cancelled. */
export type Pace = (done: number, total: number) => Promise<void> | void;
export const PACE_LINES = 256;

const round2 = (n: number) => String(Math.round(n * 100) / 100);

/** Declarations of a run's style, "; "-joined, in a fixed order. */
export function styleDeclarations(style: RunStyle, baseFg: string): string {
  const out: string[] = [];
  if (!sameColour(style.fg, baseFg)) out.push(`color: ${style.fg}`);
  if (style.bg) out.push(`background-color: ${style.bg}`);
  if (style.bold) out.push('font-weight: bold');
  if (style.italic) out.push('font-style: italic');
  const lines = [style.underline ? 'underline' : '', style.strike ? 'line-through' : ''].filter(Boolean);
  if (lines.length) out.push(`text-decoration: ${lines.join(' ')}`);
  return out.join('; ');
}

export function lineNumberDeclarations(doc: PreparedDocument): string {
  const { fg, bg } = doc.lineNumberStyle;
  return [`color: ${fg}`, ...(bg ? [`background-color: ${bg}`] : [])].join('; ');
}

/** The declarations of the code block itself. */
export function blockDeclarations(doc: PreparedDocument): string {
  return [
    'margin: 0',
    'padding: 8px',
    `font-family: ${cleanFontFamily(doc.fontFamily)}`,
    `font-size: ${round2(doc.fontSizePx)}px`,
    `line-height: ${round2(doc.lineHeight)}`,
    `color: ${doc.baseFg}`,
    `background-color: ${doc.pageBg ?? '#ffffff'}`,
    'white-space: pre',
  ].join('; ');
}

async function writeLines(
  doc: PreparedDocument,
  out: Gather,
  open: (style: number) => string | null,
  lineNumberOpen: string,
  pace?: Pace,
): Promise<void> {
  const total = doc.lines.length;
  for (let i = 0; i < total; i++) {
    if (pace && i % PACE_LINES === 0) await pace(i, total);
    const line = doc.lines[i]!;
    if (i > 0) out.push('\n');
    if (doc.lineNumbers) out.push(`${lineNumberOpen}${padNumber(line.number, doc.numberWidth)} </span>`);
    for (const run of line.runs) {
      const tag = run.style === 0 ? null : open(run.style);
      out.push(tag ? `${tag}${escapeHtml(run.text)}</span>` : escapeHtml(run.text));
    }
  }
  if (pace) await pace(total, total);
}

/** A standalone HTML document. */
export async function htmlDocument(doc: PreparedDocument, title: string, pace?: Pace): Promise<string> {
  const rules: string[] = [];
  const spans = doc.styles.map((style, n) => {
    const decl = n === 0 ? '' : styleDeclarations(style, doc.baseFg);
    if (!decl) return null;
    rules.push(`pre.vl-code .s${n} { ${decl}; }`);
    return `<span class="s${n}">`;
  });
  const head = [
    '<!DOCTYPE html>',
    '<html>',
    '<head>',
    '<meta charset="UTF-8">',
    '<meta name="generator" content="Fennimar+">',
    `<title>${escapeHtml(title)}</title>`,
    '<style type="text/css">',
    `body { margin: 0; background-color: ${doc.pageBg ?? '#ffffff'}; }`,
    `pre.vl-code { ${blockDeclarations(doc)}; }`,
    `pre.vl-code .ln { ${lineNumberDeclarations(doc)}; user-select: none; -webkit-user-select: none; }`,
    ...rules,
    '</style>',
    '</head>',
    '<body>',
    '<pre class="vl-code">',
  ];
  const out = new Gather();
  out.push(head.filter(Boolean).join('\n'));
  out.push('\n');
  await writeLines(doc, out, (n) => spans[n] ?? null, '<span class="ln">', pace);
  out.push('</pre>\n</body>\n</html>\n');
  return out.join();
}

/** The clipboard fragment: every style inline. */
export async function htmlFragment(doc: PreparedDocument, pace?: Pace): Promise<string> {
  const inline = doc.styles.map((style, n) => {
    const decl = n === 0 ? '' : styleDeclarations(style, doc.baseFg);
    return decl ? `<span style="${escapeHtml(decl)}">` : null;
  });
  const out = new Gather();
  out.push(`<meta charset="utf-8"><pre style="${escapeHtml(blockDeclarations(doc))}">`);
  const ln = `<span style="${escapeHtml(lineNumberDeclarations(doc))}; user-select: none">`;
  await writeLines(doc, out, (n) => inline[n] ?? null, ln, pace);
  out.push('</pre>');
  return out.join();
}
