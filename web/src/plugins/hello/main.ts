// The sample plugin's code: one command that runs in the worker. Its other two commands are
// declarative and run without this script ever starting.
import type { PluginContext, Vl } from '../shared/vl-api';

declare const vl: Vl;

async function upperCaseSelection(): Promise<boolean> {
  const selections = await vl.editor.getSelections();
  if (!selections.some((selection) => selection.text !== '')) {
    await vl.window.showInformationMessage(vl.l10n.t('message.selectFirst'));
    return false;
  }
  await vl.editor.replaceSelections(selections.map((selection) => selection.text.toUpperCase()));
  return true;
}

export function activate(context: PluginContext): void {
  context.subscriptions.push(vl.commands.register('vantorel.hello.upperCase', upperCaseSelection));
}
