// Snippet bodies with their variables filled, and the trigger word before a cursor.

export interface VariableContext {
  now: Date;
  fileName: string;
  selection: string;
  clipboard: string;
  uuid4(): string;
  uuid7(ms: number): string;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');
const VARIABLE = /\$\{(DATE|TIME|ISO_DATE|UNIX_TIME|UUID|UUID7|FILENAME|SELECTION|CLIPBOARD)\}/g;
/** A snippet field: "${" not after a backslash, up to "}". */
const FIELD = /(?<!\\)\$\{[^}]*\}/;

export function usesClipboard(body: string): boolean {
  return body.includes('${CLIPBOARD}');
}

/** The body with its variables filled; with `escapeBraces`, braces in values get a backslash. */
export function fillVariables(body: string, ctx: VariableContext, escapeBraces: boolean): string {
  const { now } = ctx;
  const value = (name: string): string => {
    switch (name) {
      case 'DATE':
        return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
      case 'TIME':
        return `${pad(now.getHours())}:${pad(now.getMinutes())}:${pad(now.getSeconds())}`;
      case 'ISO_DATE':
        return now.toISOString();
      case 'UNIX_TIME':
        return String(Math.floor(now.getTime() / 1000));
      case 'UUID':
        return ctx.uuid4();
      case 'UUID7':
        return ctx.uuid7(now.getTime());
      case 'FILENAME':
        return ctx.fileName;
      case 'SELECTION':
        return ctx.selection;
      default:
        return ctx.clipboard;
    }
  };
  return body.replace(VARIABLE, (_m, name: string) => {
    const text = value(name);
    return escapeBraces ? text.replace(/[{}]/g, (brace) => `\\${brace}`) : text;
  });
}

export function hasField(template: string): boolean {
  return FIELD.test(template);
}

/** The trigger ending at a column of a line: the longest run of letters, digits, "_", ".", ":", "-". */
export function triggerBefore(line: string, column: number): string {
  let start = column;
  while (start > 0 && /[A-Za-z0-9_.:-]/.test(line[start - 1]!)) start--;
  return line.slice(start, column);
}
