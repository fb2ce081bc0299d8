// Where a render runs: short texts on the page, long ones in the render worker (one request at
// a time; a new request cancels the pending one and restarts the worker). The worker answers in
// parts: the first segments while it still renders the rest, then the rest with the front matter.
import {
  renderMarkdown,
  spliceSegments,
  textEdit,
  unpackSegments,
  type FrontMatterMode,
  type PackedSegments,
  type PreviewSegment,
  type RenderResult,
  type SegmentSplice,
  type TextEdit,
} from './render';
import type { Text } from '@codemirror/state';
import type { FrontMatter } from './front-matter';
import { textChange } from './text-change';
import type { RenderRequest } from './renderWorker';

/** Texts up to this length render on the page. */
export const PAGE_RENDER_LIMIT = 65_536;
export const WORKER_TIMEOUT_MS = 180_000;

export class RenderCancelled extends Error {
  constructor() {
    super('cancelled');
    this.name = 'RenderCancelled';
  }
}

/** `holds`: the worker keeps the text of this request, so the next may be sent as a change of it. */
export type RenderReply =
  | { id: number; result: RenderResult; holds?: boolean }
  | { id: number; packed: PackedSegments; frontMatter: FrontMatter | null; holds?: boolean }
  | { id: number; splice: SegmentSplice; frontMatter: FrontMatter | null; holds?: boolean }
  | { id: number; part: PreviewSegment[] }
  | { id: number; error: string };

/** Receives the segments of a render in order, in parts, as they arrive. */
export type PartListener = (part: PreviewSegment[]) => void;

export interface WorkerPort {
  postMessage(message: RenderRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<RenderReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
}

export function createRenderWorker(): WorkerPort {
  return new Worker(new URL('./renderWorker.ts', import.meta.url), {
    type: 'module',
    name: 'renderWorker',
  }) as unknown as WorkerPort;
}

const changeOf = (old: string | Text, next: string | Text): TextEdit =>
  typeof old !== 'string' && typeof next !== 'string'
    ? textChange(old, next)
    : textEdit(old.toString(), next.toString());

const withoutHtml = (s: PreviewSegment): PreviewSegment =>
  s.html === null ? s : { id: s.id, line: s.line, html: null };

/** True when the page's ids are those of the segments, in order. */
const showsAll = (have: readonly string[], segments: readonly PreviewSegment[]) =>
  have.length === segments.length && segments.every((s, i) => s.id === have[i]);

interface Pending {
  id: number;
  reject(error: Error): void;
}

export class MarkdownRenderer {
  private worker: WorkerPort | null = null;
  private broken = false;
  private pending: Pending | null = null;
  private nextId = 0;
  /** The text the worker holds (that of its last request): the next one is sent as a change of it. */
  private sent: string | Text | null = null;
  /** The segments of the worker's last answer (without their HTML), while it holds them. */
  private answered: PreviewSegment[] | null = null;

  constructor(
    private readonly factory: (() => WorkerPort) | null = typeof Worker === 'undefined' ? null : createRenderWorker,
    private readonly timeoutMs = WORKER_TIMEOUT_MS,
  ) {}

  /** True when this text would go to the worker. */
  usesWorker(text: { readonly length: number }): boolean {
    return text.length > PAGE_RENDER_LIMIT && this.factory !== null && !this.broken;
  }

  /**
   * The segments of the text (or of an editor document: the next one is then sent as the change
   * between the two, found without building either text); `onPart` sees them in parts before the
   * result is resolved with all of them.
   */
  render(
    source: string | Text,
    frontMatter: FrontMatterMode,
    have: readonly string[],
    onPart?: PartListener,
  ): Promise<RenderResult> {
    this.cancel();
    const whole = () => (typeof source === 'string' ? source : source.toString());
    if (!this.usesWorker(source)) return this.onPage(whole(), frontMatter, have, onPart);
    const port = this.port();
    if (!port) return this.onPage(whole(), frontMatter, have, onPart);
    const received: PreviewSegment[] = [];
    const id = ++this.nextId;
    return new Promise<RenderResult>((resolve, reject) => {
      const timer = setTimeout(() => {
        this.stopWorker();
        finish();
        reject(new Error('the render took too long'));
      }, this.timeoutMs);
      const finish = () => {
        clearTimeout(timer);
        if (this.pending?.id === id) this.pending = null;
        port.onmessage = null;
        port.onerror = null;
      };
      this.pending = {
        id,
        reject: (error) => {
          finish();
          reject(error);
        },
      };
      port.onmessage = ({ data }) => {
        if (data.id !== id) return;
        if ('part' in data) {
          received.push(...data.part);
          onPart?.(data.part);
          return;
        }
        finish();
        if ('error' in data) {
          reject(new Error(data.error));
          return;
        }
        this.sent = data.holds === true ? source : null;
        const last = this.answered;
        this.answered = null;
        let result: RenderResult;
        if ('splice' in data) {
          // Sent only when the page showed the last answer: `asked` held it.
          const segments = spliceSegments(last!, data.splice);
          onPart?.(segments);
          this.answered = this.sent === null ? null : segments.map(withoutHtml);
          resolve({ segments, frontMatter: data.frontMatter });
          return;
        }
        if ('packed' in data) result = { segments: unpackSegments(data.packed, have), frontMatter: data.frontMatter };
        else result = data.result;
        onPart?.(result.segments);
        const segments = received.concat(result.segments);
        if (this.sent !== null) this.answered = segments.map(withoutHtml);
        resolve({ ...result, segments });
      };
      port.onerror = (event) => {
        // A worker that fails is not used again; this text renders on the page instead.
        event.preventDefault?.();
        finish();
        this.broken = true;
        this.stopWorker();
        // The page renders the same segments: only those the worker had not sent are handed on.
        this.onPage(whole(), frontMatter, have, onPart, received.length).then(resolve, reject);
      };
      // Copying a long text to the worker on every keystroke costs more than finding the change.
      // So are the 26,000 ids of a long document when the page shows what the worker answered last.
      const held = this.sent;
      const asked = this.answered;
      const answered = held !== null && asked !== null && showsAll(have, asked);
      this.sent = null;
      this.answered = answered ? asked : null;
      const holding = answered ? { have: [], haveAnswered: true } : { have: [...have] };
      if (held === null) port.postMessage({ id, text: whole(), frontMatter, ...holding });
      else port.postMessage({ id, text: '', edit: changeOf(held, source), frontMatter, ...holding });
    });
  }

  /** Rejects a pending worker render with `RenderCancelled` and stops its worker. */
  cancel(): void {
    const pending = this.pending;
    if (!pending) return;
    this.pending = null;
    this.stopWorker();
    pending.reject(new RenderCancelled());
  }

  dispose(): void {
    this.cancel();
    this.stopWorker();
  }

  private onPage(
    text: string,
    frontMatter: FrontMatterMode,
    have: readonly string[],
    onPart?: PartListener,
    handedOn = 0,
  ): Promise<RenderResult> {
    try {
      const result = renderMarkdown(text, frontMatter, have);
      onPart?.(result.segments.slice(handedOn));
      return Promise.resolve(result);
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
  }

  private port(): WorkerPort | null {
    if (this.worker) return this.worker;
    try {
      this.worker = this.factory!();
    } catch {
      this.broken = true;
      return null;
    }
    return this.worker;
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
    this.sent = null;
    this.answered = null;
  }
}
