// Applies open requests from the command line, from later launches ("vl://open") and from
// the page address: inline text, comparison pairs, hex view, and the "Create new file?" question.
import type { FrameApp, OpenRequest } from './deps';
import { DOCUMENTS, FILES } from '../services/backend-domains';
import { MONITOR } from '../services/points/monitor';

const DIALOG_WAIT_STEPS = 100;
const DIALOG_WAIT_MS = 20;

function errorCode(error: unknown): string | undefined {
  return error && typeof error === 'object' && typeof (error as { code?: unknown }).code === 'string'
    ? (error as { code: string }).code
    : undefined;
}

/** The folder part of a path: before the last "/" or "\"; a root or drive keeps its separator. */
export function parentFolder(path: string): string | null {
  const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (at < 0) return null;
  if (at === 0) return path.slice(0, 1);
  const head = path.slice(0, at);
  if (/^[A-Za-z]:$/.test(head)) return path.slice(0, at + 1);
  return head;
}

function isOpen(app: FrameApp, path: string): boolean {
  const norm = (p: string) => p.replace(/\\/g, '/').replace(/\/+$/, '');
  const target = norm(path);
  return app.docs.all().some((doc) => doc.path !== null && norm(doc.path) === target);
}

/** Whether the request names a missing file in an existing folder (and so needs the question). */
export async function needsCreateQuestion(app: FrameApp, request: OpenRequest): Promise<boolean> {
  if (!request.path || request.inlineText !== undefined || request.monitor) return false;
  if (isOpen(app, request.path)) return false;
  try {
    if ((await app.service(DOCUMENTS).stat(request.path)) !== null) return false;
    const parent = parentFolder(request.path);
    if (parent === null) return false;
    const folder = await app.service(DOCUMENTS).stat(parent);
    return folder !== null && folder.isDir === true;
  } catch {
    return false;
  }
}

async function waitForDialogs(app: FrameApp): Promise<boolean> {
  for (let i = 0; i < DIALOG_WAIT_STEPS; i++) {
    if (app.dialogs.ready) return true;
    await new Promise((resolve) => setTimeout(resolve, DIALOG_WAIT_MS));
  }
  return app.dialogs.ready;
}

/** Asks about a missing file; answers whether the request should still be opened. */
async function askCreate(app: FrameApp, path: string): Promise<boolean> {
  if (!(await waitForDialogs(app))) return true;
  const answer = await app.dialogs.message({
    kind: 'question',
    title: app.t('common:dialogs.createMissingTitle'),
    message: app.t('common:dialogs.createMissing', { path }),
    buttons: [
      { id: 'yes', label: app.t('common:actions.yes'), primary: true },
      { id: 'no', label: app.t('common:actions.no') },
    ],
    cancelId: 'no',
  });
  if (answer !== 'yes') return false;
  try {
    await app.service(FILES).createFile(path);
  } catch (error) {
    if (errorCode(error) !== 'alreadyExists') {
      app.docs.reportError(error, path);
      return false;
    }
  }
  return true;
}

async function openOne(app: FrameApp, request: OpenRequest): Promise<void> {
  if (request.inlineText !== undefined) {
    const doc = app.docs.add(
      app.docs.createDocument({
        text: request.inlineText,
        untitledName: 'stdin',
        ...(request.readOnly ? { meta: { readOnly: true } } : {}),
      }),
      'main',
    );
    if (request.language) app.docs.setLanguage(doc, request.language);
    if (request.line !== undefined || request.column !== undefined) {
      app.docs.goTo(doc, request.line ?? 1, request.column ?? 1);
    }
    app.docs.updateTitle();
    return;
  }
  if (request.diffWith !== undefined) {
    const { diffWith, ...first } = request;
    const left = await app.docs.open(first);
    const second: OpenRequest = { path: diffWith };
    if (request.readOnly !== undefined) second.readOnly = request.readOnly;
    if (request.language !== undefined) second.language = request.language;
    const right = await app.docs.open(second);
    if (left && right && app.commands.has('compare.compare')) {
      await app.commands.execute('compare.compare', undefined, 'api');
    }
    return;
  }
  // A file to monitor opens quietly in the background; monitoring starts it.
  const doc = await app.docs.open(request, request.monitor ? { activate: false, silent: true } : {});
  if (doc && request.hex) app.panels.open('hexView');
}

/**
 * Applies one request, asking first when it names a missing file; `needsQuestion` passes on
 * an answer already computed by the caller.
 */
export async function applyOpenRequest(app: FrameApp, request: OpenRequest, needsQuestion?: boolean): Promise<void> {
  const ask = needsQuestion ?? (await needsCreateQuestion(app, request));
  if (ask && !(await askCreate(app, request.path))) return;
  await openOne(app, request);
}

/** A request that only opens a file: runs of them open as one batch. */
const opensFileOnly = (request: OpenRequest) =>
  request.inlineText === undefined && request.diffWith === undefined && request.hex !== true;

/** Applies requests that need no question, in order; runs of plain file requests open as one batch. */
async function openInOrder(app: FrameApp, requests: readonly OpenRequest[]): Promise<void> {
  let run: OpenRequest[] = [];
  const flush = async () => {
    if (run.length === 0) return;
    const items = run.map((request) => ({ request }));
    run = [];
    try {
      await app.docs.openMany(items);
    } catch (error) {
      console.error('[vantorel] open request failed', error);
    }
  };
  for (const request of requests) {
    if (opensFileOnly(request)) {
      run.push(request);
      continue;
    }
    await flush();
    try {
      await openOne(app, request);
    } catch (error) {
      console.error('[vantorel] open request failed', error);
    }
  }
  await flush();
}

export async function applyOpenRequests(app: FrameApp, requests: readonly OpenRequest[]): Promise<void> {
  let pending: OpenRequest[] = [];
  for (const request of requests) {
    if (!(await needsCreateQuestion(app, request))) {
      pending.push(request);
      continue;
    }
    await openInOrder(app, pending);
    pending = [];
    try {
      await applyOpenRequest(app, request, true);
    } catch (error) {
      console.error('[vantorel] open request failed', error);
    }
  }
  await openInOrder(app, pending);
}

/**
 * The start-up form: requests before the first question are applied in turn; from that
 * request on, the rest runs detached so that start-up does not wait for the user.
 */
export async function applyStartupRequests(
  app: FrameApp,
  requests: readonly OpenRequest[],
): Promise<{ detached: Promise<void> } | null> {
  let first = 0;
  while (first < requests.length && !(await needsCreateQuestion(app, requests[first]!))) first++;
  await openInOrder(app, requests.slice(0, first));
  if (first === requests.length) return null;
  const rest = requests.slice(first);
  // Wrapped, so that awaiting this function does not wait for the question.
  const detached = (async () => {
    try {
      await applyOpenRequest(app, rest[0]!, true);
    } catch (error) {
      console.error('[vantorel] open request failed', error);
    }
    await applyOpenRequests(app, rest.slice(1));
  })();
  return { detached };
}

/** The requests that ask for monitoring are handed to the monitor, its code loaded first. */
export async function followMonitored(app: FrameApp, requests: readonly OpenRequest[]): Promise<void> {
  const asked = requests.filter((request) => request.monitor && request.path);
  if (asked.length === 0) return;
  try {
    await (await app.serviceIfOffered(MONITOR))?.follow(asked);
  } catch (error) {
    console.error('[vantorel] open request failed', error);
  }
}
