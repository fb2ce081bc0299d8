// Importing a Notepad++ settings folder in the preview: the command with its categories given
// returns the report; without them the choice dialog shows what the folder holds.
import { describe, expect, it } from 'vitest';
import { DEADLINE, openPreviewPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const FOLDER = '/home/user/npp';
const FILES: Record<string, string> = {
  'stylers.xml': `<NotepadPlus><GlobalStyles><WidgetStyle name="Default Style" styleID="32" fgColor="000000" bgColor="FFFFFF" /></GlobalStyles></NotepadPlus>`,
  'config.xml': `<NotepadPlus><GUIConfigs><GUIConfig name="TabSetting" size="3" replaceBySpace="yes" /><GUIConfig name="Unheard" /></GUIConfigs></NotepadPlus>`,
  'shortcuts.xml': `<NotepadPlus><UserDefinedCommands><Command name="List" Ctrl="no" Alt="no" Shift="no" Key="0">ls -l</Command></UserDefinedCommands></NotepadPlus>`,
};

async function withFolder() {
  const opened = await openPreviewPage(suite, DEADLINE, '?nosession');
  await opened.page.evaluate(
    async ([folder, files]) => {
      const app = globalThis.__vl!;
      for (const [name, text] of Object.entries(files as Record<string, string>)) {
        await app.backend.saveFile(`${folder}/${name}`, text, { encoding: 'utf-8', bom: false, eol: 'lf' });
      }
    },
    [FOLDER, FILES] as const,
  );
  return opened;
}

describe('Notepad++ settings import in the preview', () => {
  it('returns the report of the categories given', async () => {
    const { context, page, errors } = await withFolder();
    const report = (await page.evaluate(
      (folder) =>
        globalThis.__vl!.commands.execute(
          'settings.importNppSettings',
          { folder, categories: ['themes', 'options', 'runCommands'], report: false },
          'menu',
        ),
      FOLDER,
    )) as {
      folder: string;
      categories: Array<{ id: string; imported: Array<{ text: string }>; unsupported: Array<{ text: string }> }>;
    };
    expect(report.folder).toBe(FOLDER);
    expect(report.categories.map((c) => c.id)).toEqual(['themes', 'runCommands', 'options']);
    expect(report.categories[0]!.imported.map((l) => l.text)).toEqual(['Notepad++']);
    expect(report.categories[2]!.imported.map((l) => l.text)).toEqual(expect.arrayContaining(['Tab size: 3']));
    expect(report.categories[2]!.unsupported.map((l) => l.text)).toContain('1 option has no setting in Fennimar+');
    expect(await page.evaluate(() => globalThis.__vl!.settings.get('editor.tabSize'))).toBe(3);
    expect(await page.locator('.vl-nppimport-dialog').count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the choice dialog and imports nothing when nothing is chosen', async () => {
    const { context, page, errors } = await withFolder();
    const result = page.evaluate(
      (folder) => globalThis.__vl!.commands.execute('settings.importNppSettings', { folder }, 'menu'),
      FOLDER,
    );
    const dialog = page.locator('.vl-nppimport-dialog');
    await dialog.waitFor({ timeout: DEADLINE });
    expect(await dialog.locator('[data-category="udl"]').textContent()).toContain('Nothing found');
    expect(await dialog.locator('[data-category="udl"] .vl-nppimport-check').isDisabled()).toBe(true);
    expect(await dialog.locator('[data-category="session"] .vl-nppimport-check').isChecked()).toBe(false);
    expect(await dialog.locator('[data-option="keepCtrl"]').count()).toBe(0);
    const importButton = dialog.getByRole('button', { name: 'Import', exact: true });
    expect(await importButton.isEnabled()).toBe(true);
    for (const id of ['themes', 'runCommands', 'options'])
      await dialog.locator(`[data-category="${id}"] .vl-nppimport-check`).uncheck();
    expect(await importButton.isEnabled()).toBe(false);
    await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
    expect(await result).toBeUndefined();
    expect(await page.evaluate(() => globalThis.__vl!.settings.get('editor.tabSize'))).not.toBe(3);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the report with its groups and files not used', async () => {
    const { context, page, errors } = await withFolder();
    await page.evaluate(
      (folder) =>
        globalThis.__vl!.backend.saveFile(`${folder}/themes/Broken.xml`, '<NotepadPlus>', {
          encoding: 'utf-8',
          bom: false,
          eol: 'lf',
        }),
      FOLDER,
    );
    const result = page.evaluate(
      (folder) =>
        globalThis.__vl!.commands.execute(
          'settings.importNppSettings',
          { folder, categories: ['themes', 'options', 'session'] },
          'menu',
        ),
      FOLDER,
    );
    const dialog = page.locator('.vl-nppimport-report');
    await dialog.waitFor({ timeout: DEADLINE });
    expect(await dialog.locator('.vl-dialog-title, h2').first().textContent()).toContain('Notepad++ Import Report');
    const themes = dialog.locator('[data-category="themes"]');
    expect(await themes.locator('summary').allTextContents()).toEqual(['Imported (1)']);
    expect(await themes.locator('details').getAttribute('open')).not.toBeNull();
    expect(await themes.locator('li').first().textContent()).toMatch(/^Notepad\+\+ — Added from stylers\.xml\./);
    expect(await dialog.locator('[data-category="session"]').textContent()).toContain('Nothing to import.');
    expect(await dialog.locator('[data-category="problems"]').textContent()).toContain(
      'themes/Broken.xml — is not a valid file:',
    );
    await dialog.getByRole('button', { name: 'Close', exact: true }).last().click();
    expect(((await result) as { folder: string }).folder).toBe(FOLDER);
    expect(await dialog.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
