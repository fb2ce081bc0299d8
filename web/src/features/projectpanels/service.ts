// The three project panels: loading and saving workspace files, the edits behind the commands,
// missing-file marks and the state file "projectPanels.json".
import type { App } from '../../services/app';
import type { BackendError } from '../../backend/errors';
import { createNode, isContainer, uniqueName, walkNodes, type ProjectNode } from './model';
import { ProjectPanel, PANEL_NUMBERS, type PanelNumber } from './panel';
import { baseName, folderOf, joinPath, splitPath } from './paths';
import { arrangeFound, scanDirectory, type ScanRequest } from './scan';
import { readWorkspace, workspaceEol, writeWorkspace } from './workspace-xml';
import { CONFIG, DOCUMENTS, WINDOW } from '../../services/backend-domains';

export const STATE_FILE = 'projectPanels.json';
const STATE_DELAY_MS = 300;
const MAX_WORKSPACE_BYTES = 64 * 1024 * 1024;
export const MAX_CHECKED = 20_000;
const PARALLEL_STATS = 16;
const NOTICE_DELAY_MS = 500;
const WORKSPACE_FILTER = { name: 'Workspace', extensions: ['workspace', 'xml'] };

export const panelId = (n: PanelNumber) => `project${n}`;

const messageOf = (error: unknown) => (error as BackendError | Error | undefined)?.message ?? String(error);

export type WriteClipboard = (text: string) => Promise<boolean>;

interface StateEntry {
  path?: string;
  open: boolean;
  expanded?: string[];
}

export class ProjectPanels {
  readonly panels: Record<PanelNumber, ProjectPanel> = {
    1: new ProjectPanel(1),
    2: new ProjectPanel(2),
    3: new ProjectPanel(3),
  };
  lastUsed: PanelNumber = 1;
  restored = false;
  /** The values of the Add Files from Directory dialog, kept for this run. */
  fromDirectory: ScanRequest | null = null;
  private stateTimer: ReturnType<typeof setTimeout> | null = null;
  private stateQueue: Promise<void> = Promise.resolve();

  constructor(
    readonly app: App,
    private readonly writeClipboard: WriteClipboard,
  ) {
    for (const n of PANEL_NUMBERS) this.panels[n].onDidChange(() => this.scheduleState());
  }

  private t(key: string, values?: Record<string, unknown>): string {
    return this.app.t(`panels:project.${key}`, values);
  }

  get caseSensitive(): boolean {
    return this.app.os === 'linux';
  }

  panel(n: PanelNumber = this.lastUsed): ProjectPanel {
    return this.panels[n];
  }

  title(n: PanelNumber): string {
    const panel = this.panels[n];
    const base = panel.file === null ? this.t('title', { n }) : this.t('titleNamed', { n, name: baseName(panel.file) });
    return panel.dirty ? `${base} *` : base;
  }

  // ---- workspace files ----

  /** Asks to save a dirty, non-empty panel; false when the operation should stop. */
  async askToSave(n: PanelNumber): Promise<boolean> {
    const panel = this.panels[n];
    if (!panel.dirty || panel.isEmpty()) return true;
    this.app.panels.open(panelId(n));
    const answer = await this.app.dialogs.message({
      kind: 'question',
      title: this.title(n),
      message: this.t('dialog.saveQuestion', { name: panel.displayName() }),
      detail: this.t('dialog.saveDetail', { n }),
      buttons: [
        { id: 'save', label: this.t('dialog.save'), primary: true },
        { id: 'dontSave', label: this.t('dialog.dontSave'), danger: true },
        { id: 'cancel', label: this.app.t('common:actions.cancel') },
      ],
      cancelId: 'cancel',
    });
    if (answer === 'cancel') return false;
    if (answer === 'save') return this.save(n);
    return true;
  }

  async newWorkspace(n: PanelNumber): Promise<void> {
    this.app.panels.open(panelId(n));
    if (!(await this.askToSave(n))) return;
    this.panels[n].replace(createNode('root', ''), null);
  }

  async openWorkspace(n: PanelNumber, path?: string): Promise<boolean> {
    this.app.panels.open(panelId(n));
    if (!(await this.askToSave(n))) return false;
    let target = path;
    if (!target) {
      const chosen = await this.app.service(WINDOW).showOpenDialog({
        title: this.t('dialog.openWorkspace'),
        defaultPath: this.startFolder(n),
        filters: [{ ...WORKSPACE_FILTER, name: this.t('dialog.filter') }],
      });
      target = chosen?.[0];
    }
    return target ? this.load(n, target) : false;
  }

  async reload(n: PanelNumber): Promise<boolean> {
    const panel = this.panels[n];
    if (panel.file === null) return false;
    if (panel.dirty) {
      const answer = await this.app.dialogs.message({
        kind: 'question',
        title: this.title(n),
        message: this.t('dialog.reload', { name: panel.displayName() }),
        buttons: [
          { id: 'reload', label: this.t('dialog.reloadButton'), primary: true },
          { id: 'cancel', label: this.app.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'reload') return false;
    }
    return this.load(n, panel.file);
  }

  /** Reads a workspace file into a panel; `silent` keeps read failures quiet (start-up). */
  async load(n: PanelNumber, path: string, silent = false): Promise<boolean> {
    let text: string;
    try {
      text = (await this.app.service(DOCUMENTS).openFile(path, { maxSize: MAX_WORKSPACE_BYTES })).text;
    } catch (error) {
      if (!silent) this.app.notifications.error(this.t('messages.openFailed', { path }), messageOf(error));
      return false;
    }
    const result = readWorkspace(text, path);
    if (!result.ok) {
      const key = result.reason === 'malformed' ? 'messages.malformed' : 'messages.notWorkspace';
      this.app.notifications.error(this.t(key, { name: baseName(path) }));
      return false;
    }
    const panel = this.panels[n];
    panel.replace(result.root, path);
    this.app.rememberDirectory(path);
    void this.checkMissing(panel, [...walkNodes(panel.root)]);
    return true;
  }

  private startFolder(n: PanelNumber): string {
    const file = this.panels[n].file;
    return file !== null ? folderOf(file) : (this.app.lastDirectory() ?? this.app.homeDir);
  }

  private saveDialogPath(n: PanelNumber): string {
    const file = this.panels[n].file;
    if (file !== null) return file;
    const folder = this.app.lastDirectory() ?? this.app.homeDir;
    const split = splitPath(folder);
    return joinPath({ ...split, segments: [...split.segments, 'Workspace.workspace'] });
  }

  private async chooseSavePath(n: PanelNumber, title: string): Promise<string | null> {
    return this.app.service(WINDOW).showSaveDialog({
      title,
      defaultPath: this.saveDialogPath(n),
      filters: [{ ...WORKSPACE_FILTER, name: this.t('dialog.filter') }],
    });
  }

  /** Writes the panel's tree to `path`; reports a failure and answers false. */
  async writeTo(n: PanelNumber, path: string): Promise<boolean> {
    const text = writeWorkspace(this.panels[n].root, path);
    const eol = workspaceEol(path) === '\r\n' ? 'crlf' : 'lf';
    try {
      const outcome = await this.app.service(DOCUMENTS).saveFile(path, text, {
        encoding: 'utf-8',
        bom: false,
        eol,
        preserveEol: true,
        replaceUnmappable: false,
      });
      if (outcome.kind === 'unmappable') throw new Error(this.t('messages.notUtf8'));
      return true;
    } catch (error) {
      this.app.notifications.error(this.t('messages.saveFailed', { path }), messageOf(error));
      return false;
    }
  }

  async save(n: PanelNumber): Promise<boolean> {
    const panel = this.panels[n];
    if (panel.file === null) return this.saveAs(n);
    if (!(await this.writeTo(n, panel.file))) return false;
    panel.dirty = false;
    panel.changedNow();
    return true;
  }

  async saveAs(n: PanelNumber, given?: string): Promise<boolean> {
    const path = given ?? (await this.chooseSavePath(n, this.t('dialog.saveWorkspace')));
    if (!path || !(await this.writeTo(n, path))) return false;
    const panel = this.panels[n];
    panel.file = path;
    panel.dirty = false;
    this.app.rememberDirectory(path);
    panel.changedNow();
    return true;
  }

  async saveCopyAs(n: PanelNumber, given?: string): Promise<boolean> {
    const path = given ?? (await this.chooseSavePath(n, this.t('dialog.saveCopy')));
    return path ? this.writeTo(n, path) : false;
  }

  // ---- nodes ----

  private nameDialog(title: string, value: string, file: boolean, label?: string): Promise<string | null> {
    return this.app.dialogs.prompt({
      title,
      label: label ?? this.t('dialog.name'),
      value,
      okLabel: this.app.t('common:actions.ok'),
      validate: (text) =>
        text.trim() === ''
          ? this.t('dialog.emptyName')
          : file && /[\\/]/.test(text)
            ? this.t('dialog.separator')
            : null,
    });
  }

  async addProject(n: PanelNumber, name?: string): Promise<ProjectNode | null> {
    const panel = this.panels[n];
    const chosen =
      name ??
      (await this.nameDialog(
        this.t('dialog.addProject'),
        uniqueName(panel.root.children, this.t('dialog.projectName')),
        false,
      ));
    return chosen ? panel.addProject(chosen.trim()) : null;
  }

  async addFolder(n: PanelNumber, parent: ProjectNode, name?: string): Promise<ProjectNode | null> {
    if (parent.kind === 'root' || !isContainer(parent)) return null;
    const chosen =
      name ??
      (await this.nameDialog(
        this.t('dialog.addFolder'),
        uniqueName(parent.children, this.t('dialog.folderName')),
        false,
      ));
    return chosen ? this.panels[n].addFolder(parent, chosen.trim()) : null;
  }

  async rename(n: PanelNumber, node: ProjectNode, name?: string): Promise<boolean> {
    if (node.kind === 'root') return false;
    const file = node.kind === 'file';
    const chosen =
      name ??
      (await this.nameDialog(this.t('dialog.rename'), node.name, file, file ? this.t('dialog.renameFile') : undefined));
    if (!chosen || chosen === node.name) return false;
    this.panels[n].rename(node, file ? chosen : chosen.trim());
    if (file) void this.checkMissing(this.panels[n], [node]);
    return true;
  }

  addFilePaths(n: PanelNumber, parent: ProjectNode, paths: readonly string[]): ProjectNode[] {
    if (parent.kind === 'root' || !isContainer(parent)) return [];
    const added = this.panels[n].addFiles(parent, paths, this.caseSensitive);
    void this.checkMissing(this.panels[n], added);
    return added;
  }

  async addFiles(n: PanelNumber, parent: ProjectNode): Promise<ProjectNode[]> {
    const chosen = await this.app.service(WINDOW).showOpenDialog({
      title: this.t('dialog.addFiles'),
      multiple: true,
      defaultPath: this.app.lastDirectory() ?? this.app.homeDir,
    });
    if (!chosen || chosen.length === 0) return [];
    this.app.rememberDirectory(chosen[0]!);
    return this.addFilePaths(n, parent, chosen);
  }

  /** Scans a folder and adds what it finds; answers the message shown. */
  async addFromDirectory(n: PanelNumber, parent: ProjectNode, request: ScanRequest): Promise<string> {
    this.fromDirectory = request;
    const notes = this.app.notifications;
    let notice: number | null = null;
    const timer = setTimeout(
      () => (notice = notes.show({ kind: 'info', message: this.t('fromDirectory.looking'), timeout: 0 })),
      NOTICE_DELAY_MS,
    );
    let result;
    try {
      result = await scanDirectory(this.app, request);
    } finally {
      clearTimeout(timer);
      if (notice !== null) notes.dismiss(notice);
    }
    const dir = request.directory;
    if (result.kind === 'notFound') {
      const message = this.t('fromDirectory.notFound', { dir });
      notes.error(message);
      return message;
    }
    const panel = this.panels[n];
    const collator = new Intl.Collator(this.app.i18n.locale, { numeric: true, sensitivity: 'base' });
    const added = arrangeFound(parent, dir, result.paths, { caseSensitive: this.caseSensitive, collator });
    if (added.length > 0) panel.changedNow(true);
    panel.select(parent, true);
    void this.checkMissing(panel, added);
    const count = added.length;
    const message = result.truncated
      ? count > 0
        ? this.t('fromDirectory.truncated', { count })
        : this.t('fromDirectory.truncatedNone', { dir })
      : count > 0
        ? this.t('fromDirectory.added', { count })
        : this.t('fromDirectory.none', { dir });
    if (result.truncated) notes.warn(message);
    else notes.info(message);
    return message;
  }

  async remove(n: PanelNumber, node: ProjectNode, ask = true): Promise<boolean> {
    if (node.kind === 'root') return false;
    if (ask && isContainer(node) && node.children.length > 0) {
      const answer = await this.app.dialogs.message({
        kind: 'warning',
        title: this.title(n),
        message: this.t('dialog.remove', { name: node.name }),
        detail: this.t('dialog.removeDetail'),
        buttons: [
          { id: 'remove', label: this.t('dialog.removeButton'), primary: true, danger: true },
          { id: 'cancel', label: this.app.t('common:actions.cancel') },
        ],
        cancelId: 'cancel',
      });
      if (answer !== 'remove') return false;
    }
    this.panels[n].remove(node);
    return true;
  }

  async openFile(node: ProjectNode): Promise<void> {
    if (node.kind === 'file' && node.path) await this.app.docs.open(node.path);
  }

  /** Opens every existing, non-folder file below a node, in tree order. */
  async openAll(node: ProjectNode): Promise<number> {
    let opened = 0;
    for (const file of walkNodes(node)) {
      if (file.kind !== 'file' || !file.path) continue;
      const stat = await this.app
        .service(DOCUMENTS)
        .stat(file.path)
        .catch(() => null);
      if (!stat || stat.isDir) continue;
      if (await this.app.docs.open(file.path)) opened++;
    }
    return opened;
  }

  async copyPath(node: ProjectNode): Promise<boolean> {
    if (node.kind !== 'file' || !node.path) return false;
    const ok = await this.writeClipboard(node.path);
    if (!ok) this.app.notifications.error(this.t('messages.clipboard'));
    return ok;
  }

  async modifyFilePath(n: PanelNumber, node: ProjectNode, given?: string): Promise<boolean> {
    if (node.kind !== 'file') return false;
    let path = given;
    if (!path) {
      const chosen = await this.app.service(WINDOW).showOpenDialog({
        title: this.t('dialog.modifyFilePath'),
        defaultPath: folderOf(node.path ?? ''),
      });
      path = chosen?.[0];
    }
    if (!path) return false;
    this.panels[n].setFilePath(node, path);
    void this.checkMissing(this.panels[n], [node]);
    return true;
  }

  // ---- missing marks ----

  /** Marks file nodes whose path is gone or a folder; at most 20,000 at a time, 16 stats at once. */
  async checkMissing(panel: ProjectPanel, nodes: readonly ProjectNode[]): Promise<void> {
    const files = nodes.filter((node) => node.kind === 'file' && node.path).slice(0, MAX_CHECKED);
    if (files.length === 0) return;
    const generation = panel.generation;
    const found = new Map<string, boolean>();
    let next = 0;
    const worker = async () => {
      while (next < files.length) {
        const node = files[next++]!;
        const stat = await this.app
          .service(DOCUMENTS)
          .stat(node.path!)
          .catch(() => null);
        found.set(node.id, !stat || stat.isDir === true);
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL_STATS, files.length) }, worker));
    if (panel.generation === generation) panel.setMissing(found);
  }

  /** The rows a panel shows, with a margin: checked when the panel opens. */
  checkShownRows(panel: ProjectPanel): Promise<void> {
    const from = Math.max(0, panel.firstRow - 50);
    return this.checkMissing(
      panel,
      panel
        .rows()
        .slice(from, from + 300)
        .map((r) => r.node),
    );
  }

  // ---- state file ----

  stateText(): string {
    const panels: Record<string, StateEntry> = {};
    for (const n of PANEL_NUMBERS) {
      const panel = this.panels[n];
      const entry: StateEntry = { open: this.app.panels.isOpen(panelId(n)) };
      if (panel.file !== null) {
        entry.path = panel.file;
        entry.expanded = panel.expandedKeys();
      }
      panels[String(n)] = entry;
    }
    return `${JSON.stringify({ version: 1, panels }, null, 2)}\n`;
  }

  scheduleState(): void {
    if (!this.restored) return;
    if (this.stateTimer !== null) clearTimeout(this.stateTimer);
    this.stateTimer = setTimeout(() => void this.writeState(), STATE_DELAY_MS);
  }

  /** Writes now if a write is pending. */
  flushState(): Promise<void> {
    return this.stateTimer !== null ? this.writeState() : this.stateQueue;
  }

  writeState(): Promise<void> {
    if (this.stateTimer !== null) clearTimeout(this.stateTimer);
    this.stateTimer = null;
    const text = this.stateText();
    this.stateQueue = this.stateQueue
      .then(() => this.app.service(CONFIG).configWrite(STATE_FILE, text))
      .catch((error: unknown) => console.error('[vantorel] could not write projectPanels.json', error));
    return this.stateQueue;
  }

  async restore(): Promise<void> {
    const saved = await readState(this.app);
    for (const n of PANEL_NUMBERS) {
      const entry = saved?.[String(n)];
      if (!entry || typeof entry !== 'object') continue;
      const { path, open, expanded } = entry as { path?: unknown; open?: unknown; expanded?: unknown };
      if (typeof path === 'string' && path !== '') {
        const stat = await this.app
          .service(DOCUMENTS)
          .stat(path)
          .catch(() => null);
        if (stat && !stat.isDir) {
          if (await this.load(n, path, true)) {
            const keys = Array.isArray(expanded) ? expanded.filter((k): k is string => typeof k === 'string') : [];
            this.panels[n].applyExpandedKeys(keys);
          }
        } else this.app.notifications.warn(this.t('messages.restoreMissing', { path, n }));
      }
      if (open === true) this.app.panels.open(panelId(n), false);
    }
    this.restored = true;
  }

  /** The quit guard: the save question for every dirty panel in turn. */
  async canQuit(): Promise<boolean> {
    for (const n of PANEL_NUMBERS) if (!(await this.askToSave(n))) return false;
    return true;
  }
}

async function readState(app: App): Promise<Record<string, unknown> | null> {
  try {
    const text = await app.service(CONFIG).configRead(STATE_FILE);
    if (text === null) return null;
    const parsed = JSON.parse(text) as { panels?: unknown } | null;
    const panels = parsed && typeof parsed === 'object' ? parsed.panels : null;
    return panels && typeof panels === 'object' ? (panels as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
