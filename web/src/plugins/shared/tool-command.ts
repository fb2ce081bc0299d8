import { lineColumn } from './location';
import { MAX_RESULT_CHARS, tooLargeSize, type Outcome, type Problem } from './problem';
import type { DocumentVersion, RequestError, Vl } from './vl-api';

export { MAX_RESULT_CHARS };

/** One piece of text a tool command works on. */
export interface ToolTarget {
  readonly text: string;
  /** Offset of the text in the document. */
  readonly from: number;
  /** The indentation the formatted text's later lines start with (placed commands only, else ""). */
  readonly baseIndent: string;
  /** The document line the text starts on (placed commands only, else 1). */
  readonly firstLine: number;
  /**
   * How many characters the result may have: what the results before it left of the limit. A transform
   * that could build more stops building there and answers with its size (`tooLarge`).
   */
  readonly room: number;
}

export type ToolTransform = (target: ToolTarget) => Outcome;

function isBlank(c: number): boolean {
  return c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
}

function isLineEnd(c: number): boolean {
  return c === 0x0a || c === 0x0d;
}

/** The spaces and tabs that start the line holding `offset`, stopping at `offset`. */
function lineIndent(doc: string, offset: number): string {
  let start = offset;
  while (start > 0 && !isLineEnd(doc.charCodeAt(start - 1))) start--;
  let stop = start;
  while (stop < offset && (doc.charCodeAt(stop) === 0x20 || doc.charCodeAt(stop) === 0x09)) stop++;
  return doc.slice(start, stop);
}

/**
 * The indentation a formatted target's later lines start with: the spaces and tabs that start the line of
 * its first non-blank character. A selection that starts mid-line ("x = {...") so keeps the line's own
 * indentation, not the text before it.
 */
export function baseIndentation(doc: string, from: number, to: number): string {
  let first = from;
  while (first < to && isBlank(doc.charCodeAt(first))) first++;
  return lineIndent(doc, first);
}

function codeOf(error: unknown): string | undefined {
  return typeof error === 'object' && error !== null ? (error as RequestError).code : undefined;
}

function formatCount(count: number, locale: string): string {
  try {
    return new Intl.NumberFormat(locale).format(count);
  } catch {
    return String(count);
  }
}

/** The too-large text with both numbers in the plugin's locale. */
export function tooLargeMessage(vl: Vl, size: number): string {
  const { locale } = vl.l10n;
  return vl.l10n.t('error.tooLarge', { size: formatCount(size, locale), max: formatCount(MAX_RESULT_CHARS, locale) });
}

/** An option from the command's argument (macros replay it), else from the plugin's setting if it has one. */
export function toolOption(vl: Vl, args: unknown, name: string, settingKey?: string): unknown {
  if (typeof args === 'object' && args !== null && Object.prototype.hasOwnProperty.call(args, name)) {
    return (args as Record<string, unknown>)[name];
  }
  return settingKey === undefined ? undefined : vl.settings.get(settingKey);
}

async function reportProblem(
  vl: Vl,
  problem: Problem,
  targetFrom: number,
  doc: () => Promise<string>,
  version: DocumentVersion,
): Promise<void> {
  const size = tooLargeSize(problem);
  if (size !== undefined) {
    await vl.window.showErrorMessage(tooLargeMessage(vl, size));
    return;
  }
  const message = vl.l10n.t(`error.${problem.code}`, problem.params ? { ...problem.params } : undefined);
  if (problem.offset === undefined) {
    await vl.window.showErrorMessage(message);
    return;
  }
  const offset = targetFrom + problem.offset;
  const { line, column } = lineColumn(await doc(), offset);
  try {
    await vl.editor.setSelections([{ anchor: offset }], { ifVersion: version });
  } catch (error) {
    // The document moved on: the caret stays where it is, the message still says where.
    const code = codeOf(error);
    if (code !== 'stale' && code !== 'cancelled') throw error;
  }
  await vl.window.showErrorMessage(vl.l10n.t('error.at', { line: String(line), column: String(column), message }));
}

export interface ToolCommandOptions {
  /** The transform needs to know where its text sits in the document: its base indentation and first line. */
  readonly placed?: boolean;
}

interface Targets {
  readonly version: DocumentVersion;
  readonly whole: boolean;
  readonly list: readonly { text: string; from: number; to: number }[];
  /** The document's text, read once when something needs it. */
  readonly doc: () => Promise<string>;
}

/** The version first, then the targets: the selections when one holds text, else the whole document. */
async function readTargets(vl: Vl, needDocument: boolean): Promise<Targets> {
  // Both requests leave at once: the editor answers them in order, so the version still comes first,
  // and the command waits one round trip less.
  const [version, selections] = await Promise.all([vl.editor.getVersion(), vl.editor.getSelections()]);
  const whole = !selections.some((s) => s.from !== s.to);
  let docText: string | undefined;
  const doc = async () => (docText ??= await vl.editor.getText());
  if (whole) {
    const text = await doc();
    return { version, whole, list: [{ text, from: 0, to: text.length }], doc };
  }
  if (needDocument) await doc();
  return { version, whole, list: selections.map((s) => ({ text: s.text, from: s.from, to: s.to })), doc };
}

type Placer = (from: number, to: number) => { baseIndent: string; firstLine: number };

async function placer(targets: Targets, options: ToolCommandOptions): Promise<Placer> {
  if (!options.placed) return () => ({ baseIndent: '', firstLine: 1 });
  const doc = await targets.doc();
  return (from, to) => ({ baseIndent: baseIndentation(doc, from, to), firstLine: lineColumn(doc, from).line });
}

/**
 * Runs a tool command: the first problem stops it with nothing changed; the results are written in one
 * undo step guarded by the version taken before the targets were read, so a document edited meanwhile is
 * never overwritten.
 */
export async function runToolCommand(
  vl: Vl,
  transform: ToolTransform,
  options: ToolCommandOptions = {},
): Promise<boolean> {
  const targets = await readTargets(vl, options.placed === true);
  const place = await placer(targets, options);
  const results: string[] = [];
  let total = 0;
  for (const { text, from, to } of targets.list) {
    // An empty selection among ones with text stays empty.
    if (text === '' && !targets.whole) {
      results.push('');
      continue;
    }
    const room = Math.max(0, MAX_RESULT_CHARS - total);
    const outcome = transform({ text, from, ...place(from, to), room });
    if (!outcome.ok) {
      // Too large is only said once every target was read: a problem in a later one comes first.
      const size = tooLargeSize(outcome.problem);
      if (size !== undefined) {
        results.push('');
        total += size;
        continue;
      }
      await reportProblem(vl, outcome.problem, from, targets.doc, targets.version);
      return false;
    }
    results.push(outcome.text);
    total += outcome.text.length;
  }
  if (total > MAX_RESULT_CHARS) {
    await vl.window.showErrorMessage(tooLargeMessage(vl, total));
    return false;
  }
  const ifVersion = targets.version;
  try {
    if (!targets.whole) await vl.editor.replaceSelections(results, { ifVersion });
    else if (results[0] !== targets.list[0].text) await vl.editor.setText(results[0], { ifVersion });
  } catch (error) {
    const code = codeOf(error);
    if (code === 'stale') {
      await vl.window.showWarningMessage(vl.l10n.t('message.changed'));
      return false;
    }
    // The host already reported the time-out.
    if (code === 'cancelled') return false;
    throw error;
  }
  return true;
}

/**
 * Runs a checking command over the same targets: nothing is changed; the first problem is reported where
 * it is, else the information message `validKey` is shown.
 */
export async function runCheckCommand(
  vl: Vl,
  check: ToolTransform,
  validKey: string,
  options: ToolCommandOptions = {},
): Promise<boolean> {
  const targets = await readTargets(vl, options.placed === true);
  const place = await placer(targets, options);
  for (const { text, from, to } of targets.list) {
    if (text === '' && !targets.whole) continue;
    const outcome = check({ text, from, ...place(from, to), room: MAX_RESULT_CHARS });
    if (!outcome.ok) {
      await reportProblem(vl, outcome.problem, from, targets.doc, targets.version);
      return false;
    }
  }
  await vl.window.showInformationMessage(vl.l10n.t(validKey));
  return true;
}
