// JSON Tools' commands: each runs its transform over the selections or the whole document.
import { indentText } from '../shared/indent';
import { runCheckCommand, runToolCommand, toolOption, type ToolTarget } from '../shared/tool-command';
import type { PluginContext, Vl } from '../shared/vl-api';
import {
  escapeJsonString,
  formatJson,
  json5ToJson,
  minifyJson,
  sortJsonKeys,
  unescapeJsonString,
  validateJson,
} from './transforms';

declare const vl: Vl;

const INDENT_SETTING = 'vl.json-tools.indent';

function indentOf(args: unknown): string {
  return indentText(toolOption(vl, args, 'indent', INDENT_SETTING), 4);
}

function rewriteOptions(args: unknown, target: ToolTarget) {
  return { indent: indentOf(args), base: target.baseIndent, minify: toolOption(vl, args, 'minify') === true };
}

const commands: Record<string, (args: unknown) => Promise<boolean>> = {
  format: (args) =>
    runToolCommand(
      vl,
      (target) => formatJson(target.text, { indent: indentOf(args), base: target.baseIndent }, target.room),
      { placed: true },
    ),
  minify: () => runToolCommand(vl, (target) => minifyJson(target.text, target.room)),
  sortKeys: (args) =>
    runToolCommand(vl, (target) => sortJsonKeys(target.text, rewriteOptions(args, target), target.room), {
      placed: true,
    }),
  validate: () => runCheckCommand(vl, (target) => validateJson(target.text), 'message.valid'),
  json5ToJson: (args) =>
    runToolCommand(vl, (target) => json5ToJson(target.text, rewriteOptions(args, target), target.room), {
      placed: true,
    }),
  escape: () => runToolCommand(vl, (target) => escapeJsonString(target.text, target.room)),
  unescape: () => runToolCommand(vl, (target) => unescapeJsonString(target.text)),
};

export function activate(context: PluginContext): void {
  for (const [name, run] of Object.entries(commands)) {
    context.subscriptions.push(vl.commands.register(`vl.json-tools.${name}`, run));
  }
}
