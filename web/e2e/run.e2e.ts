import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

describe('the Run menu in the browser preview', () => {
  it('runs a command line through the fake shell and shows its output with links', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.keyboard.press('F5');
    await page.waitForSelector('.vl-run-dialog input.vl-run-command');
    await page.fill('.vl-run-dialog input.vl-run-command', 'echo -e "\\e[31mred\\e[0m see welcome.txt:1"; pwd');
    await page.waitForSelector('.vl-run-preview:has-text("Runs:")');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-run-host .cm-content:has-text("Process finished with exit code 0")');
    const shown = await page.textContent('.vl-run-host .cm-content');
    expect(shown).toContain('red see welcome.txt:1');
    expect(shown).toContain('/home/user');
    expect(await page.textContent('.vl-run-status')).toMatch(/^Exit code 0 \(\d+\.\d s\)$/);
    expect(await page.locator('.vl-run-host .vl-ansi-fg1').first().textContent()).toBe('red');

    // The link resolves against the run's folder and opens the file at its line.
    await page.click('.vl-run-host .vl-run-link');
    await page.waitForFunction(() => (globalThis as any).__vl.docs.active()?.path === '/home/user/welcome.txt');

    // The command line went to the history; re-running it from the panel runs it again.
    const history = await page.evaluate(() => (globalThis as any).__vl.settings.get('run.history'));
    expect(history).toEqual(['echo -e "\\e[31mred\\e[0m see welcome.txt:1"; pwd']);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('reports a detached program that is not installed', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.keyboard.press('F5');
    await page.waitForSelector('.vl-run-dialog input.vl-run-command');
    await page.fill('.vl-run-dialog input.vl-run-command', 'nonexistentprog --version');
    await page.uncheck('.vl-run-capture input');
    await page.click('.vl-run-dialog button[data-primary="true"]');
    await page.waitForSelector(
      '.vl-toast:has-text("The command failed: the program was not found (exit code 127). Is it installed?")',
    );
    expect(await page.evaluate(() => (globalThis as any).__vl.settings.get('run.captureOutput'))).toBe(false);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('saves a command with a shortcut into the Run menu and runs it by its key', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.keyboard.press('F5');
    await page.waitForSelector('.vl-run-dialog input.vl-run-command');
    await page.fill('.vl-run-dialog input.vl-run-command', 'echo saved-run');
    await page.click('.vl-run-dialog button:has-text("Save…")');
    await page.waitForSelector('.vl-run-save input[name="name"]');
    await page.fill('.vl-run-save input[name="name"]', 'Say it');
    await page.focus('.vl-run-save .vl-shortcut-capture input');
    await page.keyboard.press('Control+Alt+F9');
    await page.click('.vl-run-save button[data-primary="true"]');
    await page.waitForSelector('.vl-toast:has-text("“Say it” was added to the Run menu.")');
    await page.click('.vl-run-dialog .vl-dialog-close, .vl-run-dialog button:has-text("Cancel")');
    await page.waitForSelector('.vl-run-dialog', { state: 'detached' });
    const saved = await page.evaluate(async () =>
      JSON.parse((await (globalThis as any).__vl.backend.configRead('runCommands.json')) ?? 'null'),
    );
    expect(saved.commands.at(-1)).toEqual({
      name: 'Say it',
      command: 'echo saved-run',
      shortcut: 'Ctrl-Alt-F9',
      capture: true,
    });
    await page.keyboard.press('Control+Alt+F9');
    await page.waitForSelector('.vl-run-host .cm-content:has-text("saved-run")');
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it("lists saved commands in the Shortcut Mapper's Run tab, where they can be deleted", async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('run.modifyCommands', undefined, 'menu'));
    await page.waitForSelector('.vl-shortcut-mapper .vl-mapper-row:has-text("Google Search")');
    const names = await page.locator('.vl-shortcut-mapper .vl-mapper-name').allTextContents();
    expect(names.map((n) => n.trim())).toEqual([
      'Get PHP Help',
      'Google Search',
      'Wikipedia Search',
      'Launch in Default Browser',
      'Launch in Firefox',
      'Launch in Chrome',
      'Launch in Edge',
    ]);
    expect(await page.textContent('.vl-shortcut-mapper .vl-mapper-row:has-text("Google Search") .vl-mapper-keys')).toBe(
      'Alt+F2',
    );
    await page.click('.vl-shortcut-mapper .vl-mapper-row:has-text("Launch in Edge")');
    await page.click('.vl-shortcut-mapper button.vl-btn-danger');
    await page.click('.vl-message .vl-btn-primary');
    await page.waitForSelector('.vl-shortcut-mapper .vl-mapper-row:has-text("Launch in Edge")', { state: 'detached' });
    const saved = await page.evaluate(async () =>
      JSON.parse((await (globalThis as any).__vl.backend.configRead('runCommands.json')) ?? 'null'),
    );
    expect(saved.commands.map((c: { name: string }) => c.name)).not.toContain('Launch in Edge');
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('stops following the end when the user scrolls up and resumes at the bottom', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    const lines = Array.from({ length: 400 }, (_, i) => `row ${i}`).join('\\n');
    await page.evaluate(
      (command) => void (globalThis as any).__vl.commands.execute('run.execute', { command }, 'api'),
      `echo -e '${lines}'`,
    );
    await page.waitForSelector('.vl-run-host .cm-content:has-text("Process finished with exit code 0")');
    const follow = '.vl-run-toolbar button[aria-label="Scroll Run Output Automatically"]';
    await page.waitForFunction(() => {
      const s = document.querySelector('.vl-run-host .cm-scroller')!;
      return s.scrollHeight - s.scrollTop - s.clientHeight < 4;
    });
    expect(await page.getAttribute(follow, 'aria-pressed')).toBe('true');
    await page.hover('.vl-run-host');
    await page.mouse.wheel(0, -600);
    await page.waitForSelector(`${follow}[aria-pressed="false"]`);
    await page.mouse.wheel(0, 100_000);
    await page.waitForSelector(`${follow}[aria-pressed="true"]`);
    await page.mouse.wheel(0, -600);
    await page.waitForSelector(`${follow}[aria-pressed="false"]`);
    await page.click('.vl-run-toolbar button[aria-label="Clear Run Output"]');
    await page.waitForSelector(`${follow}[aria-pressed="true"]`);
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });

  it('previews the quoted command line, inserts variables and recalls the history', async () => {
    const { context, page, errors } = await openPreviewPage(suite, DEADLINE, '?nosession');
    await page.waitForSelector('.vl-tab.active');
    await page.evaluate(async () => {
      const app = (globalThis as any).__vl;
      app.backend.writeFiles({ "/tmp/a b/x'y.txt": 'text' });
      await app.docs.open("/tmp/a b/x'y.txt");
      app.settings.set('run.history', ['echo newest', 'echo older']);
    });
    await page.keyboard.press('F5');
    const input = '.vl-run-dialog input.vl-run-command';
    await page.waitForSelector(input);
    expect(await page.inputValue(input)).toBe('echo newest');
    await page.fill(input, 'ls ');
    await page.selectOption('.vl-run-variables', '$(FULL_CURRENT_PATH)');
    await page.waitForFunction(
      (sel) => (document.querySelector(sel) as HTMLInputElement).value === 'ls $(FULL_CURRENT_PATH)',
      input,
    );
    expect(await page.textContent('.vl-run-preview code')).toBe("ls '/tmp/a b/x'\\''y.txt'");
    await page.focus(input);
    await page.keyboard.press('ArrowUp');
    await page.waitForSelector('.vl-run-history li.active:has-text("echo older")');
    await page.keyboard.press('ArrowDown');
    await page.waitForSelector('.vl-run-history li.active:has-text("echo newest")');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-run-history', { state: 'detached' });
    expect(await page.inputValue(input)).toBe('echo newest');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.vl-run-dialog', { state: 'detached' });
    expect(errors, errors.join('\n')).toEqual([]);
    await context.close();
  });
});
