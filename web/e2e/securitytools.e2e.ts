import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { activeText as docText, openPreviewPage, setActiveText as setText, useBrowserSuite } from './harness';

const suite = useBrowserSuite();
const shots = process.env.VL_SCREENSHOTS;

async function openPage(): Promise<{ page: Page; errors: string[] }> {
  const { page, errors } = await openPreviewPage(suite);
  await page.waitForSelector('.vl-tab.active');
  return { page, errors };
}

async function runFromMenu(page: Page, submenu: string, label: string) {
  await page.click('.vl-menubar-item[data-menu="tools"]');
  await page.hover(`.vl-menu-item:has-text("${submenu}")`);
  await page.click(`.vl-menu-item:has-text("${label}")`);
}

describe('security tools in the browser preview', () => {
  it('encrypts and decrypts through the password dialog', async () => {
    const { page, errors } = await openPage();
    const source = 'line one\nzweite Zeile ✓\n';
    await setText(page, source);
    await runFromMenu(page, 'Privacy & Security', 'Encrypt Selection / File (AES-256-GCM)…');
    const dialog = page.locator('.vl-password-dialog');
    await dialog.waitFor();
    expect(await dialog.locator('.vl-dialog-title').textContent()).toBe('Encrypt with AES-256-GCM');
    const fields = dialog.locator('input');
    expect(await fields.count()).toBe(2);

    // Empty, then differing passwords are refused in the dialog.
    await dialog.locator('button[data-primary="true"]').click();
    expect(await dialog.locator('[role="alert"]').textContent()).toBe('Please enter a password.');
    await dialog.getByLabel('Password', { exact: true }).fill('correct horse');
    await dialog.getByLabel('Confirm Password').fill('correct hors');
    await dialog.locator('button[data-primary="true"]').click();
    expect(await dialog.locator('[role="alert"]').textContent()).toBe('Passwords do not match.');

    // The toggle shows and hides both fields.
    expect(await fields.evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).type))).toEqual([
      'password',
      'password',
    ]);
    await dialog.locator('button:has-text("Show password")').click();
    expect(await fields.evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).type))).toEqual([
      'text',
      'text',
    ]);
    await dialog.locator('button:has-text("Hide password")').waitFor();
    await dialog.getByLabel('Confirm Password').fill('correct horse');
    if (shots) {
      mkdirSync(shots, { recursive: true });
      for (const [width, height] of [
        [1280, 820],
        [480, 320],
      ] as const) {
        await page.setViewportSize({ width, height });
        await page.screenshot({ path: join(shots, `password-dialog-${width}x${height}.png`) });
      }
      await page.setViewportSize({ width: 1280, height: 820 });
    }
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-toast:has-text("Encrypted with AES-256-GCM.")');
    const block = await docText(page);
    expect(block).toMatch(
      /^-----BEGIN FENNIMAR ENCRYPTED-----\nVersion: 1\nCipher: AES-256-GCM\nKDF: PBKDF2-SHA256-250000\n\n/,
    );

    await runFromMenu(page, 'Privacy & Security', 'Decrypt Selection / File (AES-256-GCM)…');
    await dialog.waitFor();
    expect(await dialog.locator('.vl-dialog-title').textContent()).toBe('Decrypt AES-256-GCM Block');
    expect(await dialog.locator('input').count()).toBe(1);
    await dialog.locator('input').fill('correct horse');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.vl-toast:has-text("Decrypted successfully.")');
    expect(await docText(page)).toBe(source);
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('closes the dialog with Escape and leaves the text', async () => {
    const { page, errors } = await openPage();
    await setText(page, 'keep me');
    await page.evaluate(() => void (globalThis as any).__vl.commands.execute('tools.encryptText'));
    await page.locator('.vl-password-dialog').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.vl-password-dialog').waitFor({ state: 'detached' });
    expect(await docText(page)).toBe('keep me');
    expect(errors, errors.join('\n')).toEqual([]);
  });

  it('redacts from the menu', async () => {
    const { page, errors } = await openPage();
    await setText(page, 'AWS=AKIAIOSFODNN7EXAMPLE\n');
    await runFromMenu(page, 'Privacy & Security', 'Redact Secrets & API Keys');
    await page.waitForSelector('.vl-toast:has-text("Redacted 1 secret (Undo with Ctrl/Cmd+Z).")');
    expect(await docText(page)).toBe('AWS=[REDACTED_AWS_KEY_1]\n');

    expect(errors, errors.join('\n')).toEqual([]);
  });
});
