// The feature registration `claudecode`: the built-in extension "vl.claudecode" that runs the
// user's installed Claude Code in a terminal tab and hands it file and selection references.
import type { App } from '../../services/app';
import type { Command } from '../../services/commands/commands';
import { defineExtension, extensionRegistry } from '../../services/extensions/registry';
import { toDisposable, type Disposable } from '../../base/events';
import type { ProgramLookup } from '../../backend/types';
import { addPreferencePage } from '../../services/preferences/model';
import { quoteShellWord, splitShellWords } from '../../base/shell-words';
import {
  TERMINAL_EXTENSION_ID,
  TERMINAL_PANEL_ID,
  TERMINAL_SERVICE,
  type TerminalLauncher,
  type TerminalSessionView,
} from '../../services/points/terminal';
import english from './locales/en.json';
import { fileReference, selectionLines } from './references';
import { TERMINAL, WINDOW } from '../../services/backend-domains';

export const CLAUDE_CODE_ID = 'vl.claudecode';
const CATEGORY = 'claudecode:category';
const INSTALL = 'npm install -g @anthropic-ai/claude-code';
const DOCS_URL = 'https://docs.anthropic.com/en/docs/claude-code/setup';
const NOT_FOUND_CODES = new Set([127, 9009]);
const EARLY_EXIT_MS = 10_000;
const IDLE_QUIET_MS = 800;
const IDLE_LIMIT_MS = 20_000;
const SUBMIT_DELAY_MS = 150;
const ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"><path d="M12 3v18M3 12h18M5.6 5.6l12.8 12.8M18.4 5.6 5.6 18.4"/></svg>';

interface Launched {
  service: TerminalLauncher;
  session: TerminalSessionView;
  fresh: boolean;
}

function activate(app: App): Disposable {
  const t = (key: string, values?: Record<string, unknown>) => app.t(`claudecode:${key}`, values);

  /** The terminal service (its code loads with the first ask), or a warning that says why there is none. */
  const terminal = async (): Promise<TerminalLauncher | null> => {
    const registry = extensionRegistry(app);
    const service = registry.isEnabled(TERMINAL_EXTENSION_ID)
      ? await app.whenService(TERMINAL_SERVICE).catch((error: unknown) => {
          console.error('[vantorel] the terminal service is not available', error);
          return undefined;
        })
      : undefined;
    if (service) return service();
    if (!registry.isEnabled(TERMINAL_EXTENSION_ID)) {
      app.notifications.show({
        kind: 'warning',
        message: t('needsTerminal.off'),
        actions: [{ label: t('needsTerminal.turnOn'), run: () => registry.setEnabled(TERMINAL_EXTENSION_ID, true) }],
      });
    } else app.notifications.warn(t('needsTerminal.failed'));
    return null;
  };

  const notFound = (program: string) => {
    app.notifications.show({
      kind: 'warning',
      message: t('missing.message', { program }),
      detail: t('missing.detail', { install: INSTALL }),
      actions: [
        {
          label: t('missing.docs'),
          run: () =>
            void app
              .service(WINDOW)
              .openExternal(DOCS_URL)
              .catch(() => undefined),
        },
      ],
    });
  };

  const launch = async (focus: boolean): Promise<Launched | null> => {
    const service = await terminal();
    if (!service) return null;
    const existing = service.findKind('claude');
    if (existing?.live) {
      app.panels.open(TERMINAL_PANEL_ID);
      service.activate(existing.id, focus);
      return { service, session: existing, fresh: false };
    }
    if (existing) service.close(existing.id);
    const program = String(app.settings.get('claudeCode.command') ?? '').trim() || 'claude';
    let lookup: ProgramLookup | null;
    try {
      lookup = await app.service(TERMINAL).findProgram(program);
    } catch {
      lookup = null;
    }
    if (lookup && !lookup.path && lookup.loginPathSearched === true) {
      notFound(program);
      return null;
    }
    const windows = app.os === 'windows';
    const words = [program, ...splitShellWords(String(app.settings.get('claudeCode.args') ?? ''))];
    const opened = Date.now();
    const session = service.open({
      title: t('tab'),
      kind: 'claude',
      command: words.map((word) => quoteShellWord(word, windows)).join(' '),
      cwd: service.defaultCwd('workspace'),
      focus,
    });
    session.onDidExit((code) => {
      if (code !== null && NOT_FOUND_CODES.has(code) && Date.now() - opened <= EARLY_EXIT_MS) notFound(program);
    });
    return { service, session, fresh: true };
  };

  const send = async (text: string, submit: boolean): Promise<boolean> => {
    const launched = await launch(true);
    if (!launched) return false;
    const { service, session, fresh } = launched;
    if (fresh) await session.whenIdle(IDLE_QUIET_MS, IDLE_LIMIT_MS);
    if (session.state === 'running') {
      service.paste(session, text);
      if (submit) setTimeout(() => service.sendText(session, '\r'), SUBMIT_DELAY_MS);
    }
    service.activate(session.id, true);
    return true;
  };

  /** The reference folder: the tool's working folder, else the workspace's. */
  const referenceFolder = (service: TerminalLauncher) =>
    service.findKind('claude')?.cwd ?? service.defaultCwd('workspace');

  /** The active document's path, or null after telling the user why there is none. */
  const savedPath = (): string | null => {
    const path = app.docs.active()?.path ?? null;
    if (!path) app.notifications.info(t('needsFile'));
    return path;
  };

  const askSelection = async () => {
    const doc = app.docs.active();
    const path = savedPath();
    if (!doc || !path) return false;
    const service = await terminal();
    if (!service) return false;
    const range = doc.state.selection.main.empty ? null : selectionLines(doc.state);
    const question = await app.dialogs.prompt({
      title: t('ask.title'),
      label: t('ask.label'),
      value: '',
      placeholder: t('ask.placeholder'),
      okLabel: t('ask.ok'),
    });
    if (question === null) return false;
    const asked = question.trim();
    return send(`${fileReference(path, referenceFolder(service), range)} ${asked}`, asked !== '');
  };

  const addFile = async () => {
    const path = savedPath();
    if (!path) return false;
    const service = await terminal();
    if (!service) return false;
    return send(`${fileReference(path, referenceFolder(service), null)} `, false);
  };

  const command = (id: string, run: Command['run'], extra: Partial<Command> = {}): Command => ({
    id: `claudeCode.${id}`,
    title: `claudecode:cmd.${id}`,
    category: CATEGORY,
    recordable: false,
    ...extra,
    run,
  });

  const disposables: Disposable[] = [
    app.commands.registerAll([
      command('open', async () => (await launch(true)) !== null),
      command('askSelection', askSelection, { when: 'hasDocument' }),
      command('addFile', addFile, { when: 'hasFilePath' }),
    ]),
    app.menus.add('editor/context', {
      command: 'claudeCode.askSelection',
      label: 'claudecode:menu.ask',
      group: '5_onSelection',
      order: 50,
      when: 'hasSelection',
    }),
    app.menus.addSubmenu('tools/claudeCode', 'claudecode:menu.claudeCode', { group: '8_terminal', order: 2 }),
    app.menus.add(
      'tools/claudeCode',
      { command: 'claudeCode.open', group: '1_open', order: 1 },
      { command: 'claudeCode.askSelection', group: '2_context', order: 1 },
      { command: 'claudeCode.addFile', group: '2_context', order: 2 },
    ),
    addPreferencePage(app, {
      id: CLAUDE_CODE_ID,
      label: () => t('ext.name'),
      group: 'common:menu.plugins',
      items: [
        {
          key: 'claudeCode.command',
          kind: 'string',
          labelKey: 'claudecode:prefs.command',
          hintKey: 'claudecode:prefs.commandHint',
        },
        {
          key: 'claudeCode.args',
          kind: 'string',
          labelKey: 'claudecode:prefs.args',
          hintKey: 'claudecode:prefs.argsHint',
        },
      ],
    }),
  ];
  return toDisposable(() => disposables.forEach((d) => d.dispose()));
}

export function registerClaudeCode(app: App): void {
  app.i18n.addBundle('claudecode', { en: english });
  app.settings.registerDefaults({ 'claudeCode.command': 'claude', 'claudeCode.args': '' });
  defineExtension(app, {
    id: CLAUDE_CODE_ID,
    name: 'claudecode:ext.name',
    description: 'claudecode:ext.description',
    icon: ICON,
    activate,
  });
}
