
import { cpp } from '@codemirror/lang-cpp';
import { syntaxHighlighting } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { editorHighlightStyle, editorTheme } from "/work/wt/exp77/web/src/services/editor/theme.ts";
import { prepareDocument } from "/work/wt/exp77/web/src/features/printexport/prepare.ts";
import { domColourSource } from "/work/wt/exp77/web/src/features/printexport/probe.ts";
import { htmlDocument } from "/work/wt/exp77/web/src/features/printexport/html.ts";
import { rtfDocument } from "/work/wt/exp77/web/src/features/printexport/rtf.ts";
import { JobRunner } from "/work/wt/exp77/web/src/features/printexport/jobs.ts";
import { NotificationService } from "/work/wt/exp77/web/src/services/ui/notifications.ts";

const longTasks: number[] = [];
new PerformanceObserver((list) => { for (const e of list.getEntries()) longTasks.push(e.duration); }).observe({ type: 'longtask' });

async function exportAs(format: 'html' | 'rtf') {
  const text = (globalThis as any).inputs['main.c'] as string;
  const parent = document.createElement('div');
  parent.style.cssText = 'width: 800px; height: 600px;';
  document.body.append(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({ doc: text, extensions: [cpp(), syntaxHighlighting(editorHighlightStyle), editorTheme] }),
  });
  await new Promise((ok) => setTimeout(ok, 100));
  longTasks.length = 0;
  const runner = new JobRunner(new NotificationService(), () => ({ busy: '', cancelled: '', cancel: '', progress: () => '' }));
  const start = performance.now();
  const output = await runner.run('export', text.length, async (ctx) => {
    const source = domColourSource(view);
    try {
      const doc = await prepareDocument(view.state, { from: 0, to: text.length }, {
        mode: 'wysiwyg', lineNumbers: true, tabSize: 4, fontFamily: 'monospace', fontSizePx: 13, lineHeight: 1.45, highlight: true,
      }, source, ctx);
      const pace = async () => { await ctx.checkpoint(); };
      return format === 'html' ? await htmlDocument(doc, 'main.c', pace) : await rtfDocument(doc, 'linux', pace);
    } finally {
      source.dispose();
    }
  });
  const ms = performance.now() - start;
  // Long tasks are reported after they end: give the observer a turn.
  await new Promise((ok) => setTimeout(ok, 50));
  view.destroy();
  parent.remove();
  return { ms, bytes: output?.length ?? 0, longest: Math.max(0, ...longTasks), long: longTasks.length };
}
Object.assign(globalThis, { exportAs });
document.body.dataset.ready = 'true';
