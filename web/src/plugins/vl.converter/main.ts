// Converter's commands: each runs its conversion over the selections or the whole document.
import { runToolCommand, toolOption } from '../shared/tool-command';
import type { PluginContext, Vl } from '../shared/vl-api';
import { codePointsToText, textToCodePoints } from './code-points';
import { asciiToHex, hexToAscii } from './hex';
import { convertNumbers, isBaseId, NUMBER_PAIRS, type BaseId } from './numbers';

declare const vl: Vl;

const SETTING = {
  separator: 'vl.converter.hexSeparator',
  bytesPerLine: 'vl.converter.hexBytesPerLine',
  uppercase: 'vl.converter.hexUppercase',
  prefix: 'vl.converter.numberPrefix',
};

/** The pair of the arguments when both name a base, else the command's own. */
function pairOf(args: unknown, own: readonly [BaseId, BaseId] | null): readonly [BaseId, BaseId] | null {
  const from = toolOption(vl, args, 'from');
  const to = toolOption(vl, args, 'to');
  return isBaseId(from) && isBaseId(to) ? [from, to] : own;
}

function convert(args: unknown, [from, to]: readonly [BaseId, BaseId]): Promise<boolean> {
  const options = {
    from,
    to,
    fromName: vl.l10n.t(`baseName.${from}`),
    uppercase: toolOption(vl, args, 'uppercase', SETTING.uppercase),
    prefix: toolOption(vl, args, 'prefix', SETTING.prefix),
  };
  return runToolCommand(vl, (target) => convertNumbers(target.text, options));
}

async function pickPair(): Promise<readonly [BaseId, BaseId] | undefined> {
  const items = NUMBER_PAIRS.map((pair) => ({
    label: `${vl.l10n.t(`base.${pair[0]}`)} → ${vl.l10n.t(`base.${pair[1]}`)}`,
    pair,
  }));
  const picked = await vl.window.showQuickPick(items, {
    title: vl.l10n.t('command.convertNumber'),
    placeHolder: vl.l10n.t('pick.pair'),
  });
  return picked?.pair;
}

const FIXED_PAIRS: Record<string, readonly [BaseId, BaseId]> = {
  decToHex: ['dec', 'hex'],
  hexToDec: ['hex', 'dec'],
  decToBin: ['dec', 'bin'],
  binToDec: ['bin', 'dec'],
  decToOct: ['dec', 'oct'],
  octToDec: ['oct', 'dec'],
  hexToBin: ['hex', 'bin'],
  binToHex: ['bin', 'hex'],
};

const commands: Record<string, (args: unknown) => Promise<boolean>> = {
  asciiToHex: async (args) => {
    const options = {
      eol: await vl.editor.getEol(),
      separator: toolOption(vl, args, 'separator', SETTING.separator),
      uppercase: toolOption(vl, args, 'uppercase', SETTING.uppercase),
      bytesPerLine: toolOption(vl, args, 'bytesPerLine', SETTING.bytesPerLine),
    };
    return runToolCommand(vl, (target) => asciiToHex(target.text, options));
  },
  hexToAscii: () => runToolCommand(vl, (target) => hexToAscii(target.text)),
  ...Object.fromEntries(
    Object.entries(FIXED_PAIRS).map(([name, pair]) => [name, (args: unknown) => convert(args, pairOf(args, pair)!)]),
  ),
  convertNumber: async (args) => {
    const pair = pairOf(args, null) ?? (await pickPair());
    return pair ? convert(args, pair) : false;
  },
  textToCodePoints: async () => {
    const eol = await vl.editor.getEol();
    return runToolCommand(vl, (target) => textToCodePoints(target.text, { eol }));
  },
  codePointsToText: () => runToolCommand(vl, (target) => codePointsToText(target.text)),
};

export function activate(context: PluginContext): void {
  for (const [name, run] of Object.entries(commands)) {
    context.subscriptions.push(vl.commands.register(`vl.converter.${name}`, run));
  }
}
