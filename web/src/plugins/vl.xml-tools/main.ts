// XML Tools' commands: each reads the selections or the whole document as XML.
import { indentText } from '../shared/indent';
import { runCheckCommand, runToolCommand, toolOption } from '../shared/tool-command';
import type { PluginContext, Vl } from '../shared/vl-api';
import { checkXmlSyntax, escapeXml, linearizeXml, prettyPrintXml, unescapeXml } from './transforms';

declare const vl: Vl;

const placed = { placed: true };

const commands: Record<string, (args: unknown) => Promise<boolean>> = {
  prettyPrint: (args) => {
    const indent = indentText(toolOption(vl, args, 'indent', 'vl.xml-tools.indent'), 2);
    return runToolCommand(
      vl,
      (target) =>
        prettyPrintXml(target.text, { indent, base: target.baseIndent, firstLine: target.firstLine }, target.room),
      placed,
    );
  },
  linearize: () => runToolCommand(vl, (target) => linearizeXml(target.text, target, target.room), placed),
  checkSyntax: () => runCheckCommand(vl, (target) => checkXmlSyntax(target.text, target), 'message.valid', placed),
  escape: () => runToolCommand(vl, (target) => escapeXml(target.text, target.room)),
  unescape: () => runToolCommand(vl, (target) => unescapeXml(target.text)),
};

export function activate(context: PluginContext): void {
  for (const [name, run] of Object.entries(commands)) {
    context.subscriptions.push(vl.commands.register(`vl.xml-tools.${name}`, run));
  }
}
