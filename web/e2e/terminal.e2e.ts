import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const rows = '.vl-terminal-instance:not([hidden]) .xterm-rows';

describe('the terminal in the browser preview', () => {
  it('opens a tab with the prompt, runs typed input and shows the exit line', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.keyboard.press('Control+Shift+Backquote');
    await page.waitForSelector(`${rows}:has-text("user@fennimar-plus:~$")`);
    expect(await page.textContent('.vl-terminal-tab.active .vl-terminal-tab-title')).toBe('Terminal 1');
    await page.waitForFunction(() => document.activeElement?.closest('.vl-terminal-instance') !== null);
    // Typed as soon as the view has the focus, possibly before the session has started.
    await page.keyboard.type('echo hello there');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`${rows}:has-text("hello there")`);
    await page.keyboard.type('exit 1');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`${rows}:has-text("[Process exited with code 1]")`);
    await page.waitForSelector('.vl-terminal-tab.active[data-state="exited"][title="Terminal 1 — exited with code 1"]');
    const sent = await page.evaluate(() => (globalThis as any).__vl.backend.terminals[0].request);
    expect(sent).toMatchObject({ cwd: '/home/user', env: { TERM_PROGRAM_VERSION: expect.any(String) } });
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('runs the selection in a terminal and closes tabs', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: 'echo from-editor\r\n' },
        selection: { anchor: 0 },
      });
    });
    await page.evaluate(
      () => void (globalThis as any).__vl.commands.execute('terminal.runSelection', undefined, 'menu'),
    );
    await page.waitForSelector(`${rows}:has-text("from-editor")`);
    await page.waitForFunction(() => (globalThis as any).__vl.backend.terminals[0]?.lines[0] === 'echo from-editor');
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('terminal.new', undefined, 'menu'));
    await page.waitForSelector('.vl-terminal-tab.active:has-text("Terminal 2")');
    await page.click('.vl-terminal-tab.active .vl-terminal-tab-close');
    await page.waitForSelector('.vl-terminal-tab.active:has-text("Terminal 1")');
    await page.click('.vl-terminal-toolbar button[aria-label="Close Terminal"]');
    await page.waitForFunction(() => !(globalThis as any).__vl.panels.isOpen('terminal'));
    expect(
      await page.evaluate(() => (globalThis as any).__vl.backend.terminals.map((t: any) => t.exit?.signal ?? null)),
    ).toEqual(['Hangup', 'Hangup']);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('starts Claude Code only when the program is found, with its arguments quoted', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('claudeCode.open', undefined, 'menu'));
    await page.waitForSelector('.vl-toast:has-text("Claude Code (claude) was not found.")');
    expect(await page.evaluate(() => (globalThis as any).__vl.backend.terminals.length)).toBe(0);

    await page.evaluate(() => {
      const app = (globalThis as any).__vl;
      app.backend.configureTerminal({ programs: ['claude'] });
      app.settings.set('claudeCode.args', '--model "claude sonnet"');
      void app.commands.execute('claudeCode.open', undefined, 'menu');
    });
    await page.waitForSelector('.vl-terminal-tab.active[data-kind="claude"]:has-text("Claude Code")');
    await page.waitForFunction(() => (globalThis as any).__vl.backend.terminals.length === 1);
    expect(await page.evaluate(() => (globalThis as any).__vl.backend.terminals[0].request.command)).toBe(
      "claude --model 'claude sonnet'",
    );
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('pastes with Ctrl+Shift+V and closes a shell tab that ends well after a while', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => (globalThis as any).__vl.backend.setClipboardText('echo pasted'));
    await page.keyboard.press('Control+Shift+Backquote');
    await page.waitForSelector(`${rows}:has-text("user@fennimar-plus:~$")`);
    await page.waitForFunction(() => document.activeElement?.closest('.vl-terminal-instance') !== null);
    await page.keyboard.press('Control+Shift+V');
    await page.waitForSelector(`${rows}:has-text("echo pasted")`);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => (globalThis as any).__vl.backend.terminals[0].lines.includes('echo pasted'));
    // Exit code 0 after more than 1.5 s of life: the tab goes away by itself.
    await page.keyboard.type('sleep 2; exit 0');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.vl-terminal-tab').length === 0, undefined, {
      timeout: DEADLINE,
    });
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
