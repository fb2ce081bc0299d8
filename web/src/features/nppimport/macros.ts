// Recorded Notepad++ macros into macros of this editor, with ownership kept in "nppimport.json".
import type { App } from '../../services/app';
import { MACROS_SERVICE, type SavedMacroStep } from '../../services/points/macros';
import { itemShortcut, messageOf, shortcutTexts, skippedNameText, t } from './common';
import { defaultSearchForm, type SearchForm, type SearchMode } from '../../base/search/query';
import { chooseName, Ownership, readRecord, updateRecord } from './record';
import { COMMAND_TABLE, SCINTILLA_TABLE } from './tables';
import type { NppAction, NppImportOptions, NppShortcutsInput, ReportLists } from './types';
import { CONFIG } from '../../services/backend-domains';

/** The find-and-replace command's default query. */
export const DEFAULT_QUERY = defaultSearchForm;
type Query = SearchForm;

const SEARCH_ACTIONS: Record<number, string> = {
  1: 'findNext',
  1608: 'replace',
  1609: 'replaceAll',
  1614: 'count',
  1615: 'markAll',
  1635: 'replaceAllInAll',
  1636: 'findAllInAll',
  1641: 'findAllInCurrent',
};
const MODES: Record<number, SearchMode> = { 0: 'normal', 1: 'extended', 2: 'regex' };

export type Conversion = { steps: SavedMacroStep[] } | { problem: string; values: Record<string, unknown> };

const execute = (args: Record<string, unknown>): SavedMacroStep => ({ type: 'command', id: 'search.execute', args });

/** The macro steps of a Notepad++ macro's actions, or the first reason that keeps it out. */
export function convertActions(actions: readonly NppAction[]): Conversion {
  const steps: SavedMacroStep[] = [];
  let query: Query = { ...DEFAULT_QUERY };
  const text = (value: string) => {
    if (!value) return;
    const last = steps[steps.length - 1];
    if (last?.type === 'text') last.text += value;
    else steps.push({ type: 'text', text: value });
  };
  for (let i = 0; i < actions.length; i++) {
    const { type, message, wParam, lParam, sParam } = actions[i];
    const step = i + 1;
    const noCounterpart = { problem: 'macros.scintilla', values: { step, message } };
    if (type === 0 || type === 1) {
      if (message === 2170 || message === 2001) text(sParam);
      else if (message === 2330) text('\f');
      else if (message === 2024 || message === 2025) {
        if (wParam < 0) return noCounterpart;
        steps.push(
          execute(message === 2024 ? { action: 'goTo', line: wParam + 1 } : { action: 'goTo', offset: wParam }),
        );
      } else if (message === 2366) continue;
      else if (message === 2367 || message === 2368) {
        if (!sParam) return noCounterpart;
        steps.push(
          execute({
            action: 'findNext',
            query: {
              ...DEFAULT_QUERY,
              search: sParam,
              mode: wParam & 2097152 ? 'regex' : 'normal',
              matchCase: (wParam & 4) !== 0,
              wholeWord: (wParam & 2) !== 0,
              wrapAround: false,
              backward: message === 2368,
            },
          }),
        );
      } else {
        const command = SCINTILLA_TABLE.get(message);
        if (!command) return noCounterpart;
        steps.push({ type: 'command', id: command });
      }
    } else if (type === 2) {
      const target = COMMAND_TABLE.get(wParam);
      if (!target) return { problem: 'macros.menu', values: { step, id: wParam } };
      steps.push(
        target.args
          ? { type: 'command', id: target.command, args: target.args }
          : { type: 'command', id: target.command },
      );
    } else if (type === 3) {
      if (message === 1700) query = { ...DEFAULT_QUERY };
      else if (message === 1601) query = { ...query, search: sParam };
      else if (message === 1602) query = { ...query, replace: sParam };
      else if (message === 1625) query = { ...query, mode: MODES[lParam] ?? query.mode };
      else if (message === 1702) {
        query = {
          ...query,
          wholeWord: (lParam & 1) !== 0,
          matchCase: (lParam & 2) !== 0,
          purge: (lParam & 4) !== 0,
          bookmarkLine: (lParam & 16) !== 0,
          inSelection: (lParam & 128) !== 0,
          wrapAround: (lParam & 256) !== 0,
          backward: (lParam & 512) === 0,
          dotAll: (lParam & 1024) !== 0,
        };
      } else if (message === 1701) {
        if (lParam === 1633) steps.push({ type: 'command', id: 'search.clearMarks' });
        else if (lParam === 1721 || lParam === 1723)
          steps.push(execute({ action: 'findNext', query: { ...query, backward: lParam === 1721 } }));
        else if (SEARCH_ACTIONS[lParam]) steps.push(execute({ action: SEARCH_ACTIONS[lParam], query: { ...query } }));
        else return { problem: 'macros.search', values: { step, action: lParam } };
      }
    } else return { problem: 'macros.unknownType', values: { step, type } };
  }
  if (!steps.length) return { problem: 'macros.noSteps', values: {} };
  return { steps };
}

/** Converts the macros and saves them beside the user's own, updating what an earlier import made. */
export async function importMacros(
  app: App,
  input: NppShortcutsInput,
  options: NppImportOptions,
  lists: ReportLists,
): Promise<void> {
  // The macros' code may not have arrived yet: the service waits for it.
  const service = await app.serviceIfOffered(MACROS_SERVICE);
  if (!service) {
    lists.unsupported.push({ text: t(app, 'notAvailable'), detail: '' });
    return;
  }
  const existing = () => service.list().map((m) => ({ name: m.name, content: m.steps }));
  const record = await readRecord(app.service(CONFIG));
  const ownership = new Ownership(record.macros, existing);

  for (const macro of input.macros) {
    const name = macro.name.trim();
    const converted = convertActions(macro.actions);
    if ('problem' in converted) {
      lists.skipped.push({ text: name, detail: t(app, converted.problem, converted.values) });
      continue;
    }
    const { steps } = converted;
    const missing = steps.find((s) => s.type === 'command' && !app.commands.has(s.id));
    if (missing?.type === 'command') {
      lists.skipped.push({ text: name, detail: t(app, 'macros.missingCommand', { command: missing.id }) });
      continue;
    }
    const choice = chooseName(name, steps, ownership, existing());
    if (choice.kind !== 'use') {
      lists.skipped.push({
        text: name,
        detail: skippedNameText(app, choice, name),
      });
      continue;
    }
    const { shortcut, note } = itemShortcut(app, macro.keys, options);
    const row = { command: 'macro.run', args: { name: choice.name } };
    const details = [
      t(app, 'macros.steps', { count: steps.length }),
      ...shortcutTexts(app, shortcut, row),
      ...(note ? [note] : []),
      ...(choice.renamed ? [t(app, 'renamed', { name: name.slice(0, 100) })] : []),
    ];
    try {
      await service.save(shortcut ? { name: choice.name, shortcut, steps } : { name: choice.name, steps });
    } catch (error) {
      lists.skipped.push({ text: name, detail: t(app, 'saveFailed', { message: messageOf(error) }) });
      continue;
    }
    ownership.imported(choice.name, steps);
    lists.imported.push({ text: choice.name, detail: details.join(' ') });
  }
  await updateRecord(app.service(CONFIG), record, 'macros', ownership.entries());
}
