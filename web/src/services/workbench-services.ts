// Builds the command, key, language and UI services of the workbench in the order the App holds them.
import { CommandRegistry } from './commands/commands';
import { ContextKeyService } from './context/context-keys';
import { KeybindingService, type UserKeybinding } from './keybindings/keybindings';
import type { KeyOs } from './keybindings/keys';
import { builtinLanguages, withCommentData } from './languages/builtin';
import { LanguageRegistry } from './languages/languages';
import { ContextMenuService, OverlayService, StatusBarService, ToolbarService } from './ui/bars';
import { DialogService } from './ui/dialogs';
import { MenuRegistry } from './ui/menus';
import { NotificationService } from './ui/notifications';
import { PanelService } from './ui/panels';

export type TextLookup = (key: string, options?: Record<string, unknown>) => string;

export interface WorkbenchServicesDeps {
  /** The platform for keyboard and display purposes. */
  os: KeyOs;
  /** The UI text lookup. */
  t: TextLookup;
  /** The parsed array of "keybindings.json", when already loaded. */
  userKeybindings?: readonly UserKeybinding[];
  /** Registers plain text only, without CodeMirror's descriptions and our legacy-mode languages. */
  plainTextOnly?: boolean;
  /** The pane that has the focus ("main" or "sub"); closing dialogs do not send the focus into another one. */
  activePane?: () => string | null;
  /** Focuses the active pane, when a document is active; used when the last dialog closes. */
  focusActivePane?: () => void;
}

/** What the views read from the React context; the App satisfies it too. */
export interface WorkbenchServices {
  context: ContextKeyService;
  commands: CommandRegistry;
  keybindings: KeybindingService;
  menus: MenuRegistry;
  languages: LanguageRegistry;
  dialogs: DialogService;
  notifications: NotificationService;
  panels: PanelService;
  statusBar: StatusBarService;
  contextMenu: ContextMenuService;
  toolbar: ToolbarService;
  overlays: OverlayService;
  t: TextLookup;
  activePane?: () => string | null;
  focusActivePane?: () => void;
}

export function createWorkbenchServices(deps: WorkbenchServicesDeps): WorkbenchServices {
  const context = new ContextKeyService();
  context.set('platform', deps.os);
  const commands = new CommandRegistry(context.lookup);
  const keybindings = new KeybindingService(commands, context.lookup, deps.os);
  if (deps.userKeybindings) keybindings.setUserBindings(deps.userKeybindings);
  const menus = new MenuRegistry();
  const languages = new LanguageRegistry(withCommentData);
  if (!deps.plainTextOnly) for (const definition of builtinLanguages()) languages.register(definition);
  const services: WorkbenchServices = {
    context,
    commands,
    keybindings,
    menus,
    languages,
    dialogs: new DialogService(),
    notifications: new NotificationService(),
    panels: new PanelService(),
    statusBar: new StatusBarService(),
    contextMenu: new ContextMenuService(),
    toolbar: new ToolbarService(),
    overlays: new OverlayService(),
    t: deps.t,
  };
  if (deps.activePane) services.activePane = deps.activePane;
  if (deps.focusActivePane) services.focusActivePane = deps.focusActivePane;
  return services;
}
