// One terminal tab: its xterm.js view, its back-end session, flow control and ordered input.
import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import { Emitter } from '../../base/events';
import type { PtySpawnRequest, TerminalBackend, TerminalEvent } from '../../backend/types';
import type { TerminalKind, TerminalSessionView, TerminalState } from '../../services/points/terminal';

export type XtermModule = typeof import('./xterm');

const ACK_AT = 4;
// xterm.js yields between writes; one large write of scrolling output would hold the page up.
const WRITE_PIECE = 4096;
const IDLE_CHECK_MS = 100;

export interface SessionHost {
  terminal: TerminalBackend;
  t(key: string, values?: Record<string, unknown>): string;
  /** Options of a new xterm.js terminal (font, scrollback, theme). */
  terminalOptions(): Record<string, unknown>;
  openLink(uri: string): void;
  keyHandler(session: TerminalSession): (event: KeyboardEvent) => boolean;
}

export class TerminalSession implements TerminalSessionView {
  readonly element: HTMLDivElement;
  term: Terminal | null = null;
  fit: FitAddon | null = null;
  state: TerminalState = 'starting';
  exitCode: number | null = null;
  startedAt = 0;
  lastOutputAt = 0;
  wantsFocus = false;
  pendingInput = '';
  writing = false;
  private pendingAcks = 0;
  private ackTimer: ReturnType<typeof setTimeout> | null = null;
  private size = { cols: 0, rows: 0 };
  private readonly exited = new Emitter<number | null>();
  private readonly output = new Emitter<void>();
  readonly onDidExit = this.exited.event;
  readonly onDidOutput = this.output.event;

  constructor(
    readonly id: string,
    public title: string,
    readonly kind: TerminalKind,
    readonly cwd: string | null,
    readonly command: string | null,
    private readonly host: SessionHost,
  ) {
    this.element = document.createElement('div');
    this.element.className = 'vl-terminal-instance';
    this.element.dataset.session = id;
    this.element.dataset.kind = kind;
  }

  get live(): boolean {
    return this.state === 'running' || this.state === 'starting';
  }

  createView(xterm: XtermModule): void {
    const term = new xterm.Terminal({
      ...this.host.terminalOptions(),
      cursorBlink: true,
      allowProposedApi: false,
      macOptionIsMeta: false,
    });
    const fit = new xterm.FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new xterm.WebLinksAddon((_event, uri) => this.host.openLink(uri)));
    term.attachCustomKeyEventHandler(this.host.keyHandler(this));
    term.onData((data) => this.input(data));
    term.open(this.element);
    this.term = term;
    this.fit = fit;
    this.fitToElement();
  }

  async start(request: { shell?: string; args?: string[]; env: Record<string, string> }): Promise<void> {
    const full: PtySpawnRequest = {
      ...(request.shell ? { shell: request.shell } : {}),
      ...(request.args ? { args: request.args } : {}),
      ...(this.command !== null ? { command: this.command } : {}),
      cwd: this.cwd,
      cols: this.term?.cols ?? 80,
      rows: this.term?.rows ?? 24,
      env: request.env,
    };
    await this.host.terminal.ptySpawn(this.id, full, (event) => this.onEvent(event));
    if (this.state !== 'starting') return;
    this.state = 'running';
    this.startedAt = Date.now();
    this.flushInput();
  }

  private onEvent(event: TerminalEvent): void {
    if (event.type === 'data') {
      this.lastOutputAt = Date.now();
      this.output.fire();
      const text = typeof event.data === 'string' ? event.data : '';
      const term = this.term;
      if (!term || text === '') this.countAck();
      else {
        for (let at = 0; at < text.length; at += WRITE_PIECE) {
          const last = at + WRITE_PIECE >= text.length;
          term.write(text.slice(at, at + WRITE_PIECE), last ? () => this.countAck() : undefined);
        }
      }
    } else if (event.type === 'exit') {
      this.sendAcks();
      this.handleExit(typeof event.code === 'number' ? event.code : null);
    }
  }

  /** Acknowledges only what xterm.js has processed: at once at four, else on the next turn. */
  private countAck(): void {
    this.pendingAcks++;
    if (this.pendingAcks >= ACK_AT) this.sendAcks();
    else if (this.ackTimer === null) this.ackTimer = setTimeout(() => this.sendAcks(), 0);
  }

  private sendAcks(): void {
    if (this.ackTimer !== null) clearTimeout(this.ackTimer);
    this.ackTimer = null;
    const count = this.pendingAcks;
    this.pendingAcks = 0;
    if (count > 0) this.host.terminal.ptyAck(this.id, count);
  }

  handleExit(code: number | null): void {
    if (this.state === 'exited') return;
    this.state = 'exited';
    this.exitCode = code;
    this.pendingInput = '';
    const text =
      code === null ? this.host.t('terminal:session.ended') : this.host.t('terminal:session.exited', { code });
    this.term?.write(`\r\n\x1b[2m[${text}]\x1b[0m\r\n`);
    this.exited.fire(code);
  }

  fail(message: string): void {
    this.state = 'failed';
    this.term?.write(`\x1b[31m${message}\x1b[0m\r\n`);
    this.exited.fire(null);
  }

  /** Typed or sent text: kept in order and written in as few writes as possible. */
  input(text: string): void {
    if (this.state === 'exited' || this.state === 'failed') return;
    this.pendingInput += text;
    this.flushInput();
  }

  private flushInput(): void {
    if (this.writing || this.state !== 'running') return;
    this.writing = true;
    void (async () => {
      try {
        while (this.pendingInput && this.state === 'running') {
          const data = this.pendingInput;
          this.pendingInput = '';
          try {
            await this.host.terminal.ptyWrite(this.id, data);
          } catch {
            this.pendingInput = '';
            break;
          }
        }
      } finally {
        this.writing = false;
      }
    })();
  }

  paste(text: string): void {
    if (this.term) this.term.paste(text);
    else this.input(text);
  }

  /** Fits the terminal to its element when shown; tells a running session its new size. */
  fitToElement(): void {
    const { term, fit } = this;
    if (!term || !fit || !this.element.isConnected || this.element.hidden) return;
    try {
      fit.fit();
    } catch {
      return;
    }
    if ((term.cols !== this.size.cols || term.rows !== this.size.rows) && this.state === 'running') {
      this.host.terminal.ptyResize(this.id, term.cols, term.rows).catch(() => undefined);
    }
    this.size = { cols: term.cols, rows: term.rows };
  }

  /** Resolves once output came and then paused for `quietMs`, at the limit, or when the session ended. */
  whenIdle(quietMs = 600, limitMs = 15_000): Promise<void> {
    const start = Date.now();
    return new Promise((resolve) => {
      const check = () => {
        const now = Date.now();
        const quiet = this.lastOutputAt > 0 && now - this.lastOutputAt >= quietMs;
        if (quiet || now - start >= limitMs || this.state === 'exited' || this.state === 'failed') resolve();
        else setTimeout(check, IDLE_CHECK_MS);
      };
      check();
    });
  }

  dispose(): void {
    if (this.ackTimer !== null) clearTimeout(this.ackTimer);
    this.term?.dispose();
    this.term = null;
    this.fit = null;
    this.element.remove();
  }
}
