import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openNewDocumentPage, useBrowserSuite } from './harness';

const suite = useBrowserSuite();

const SAMPLE =
  '{\n  "server": {"host": "example.org", "port": 8080},\n  "users": [{"email": "ann@x.org"}, {"email": "bo@x.org"}]\n}';

const openJson = (text: string) => openNewDocumentPage(suite, text, 'json');

const docText = (page: Page) => page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.doc.toString());

describe('the JSON tree in the browser preview', () => {
  it('shows the tree, filters it, selects a node in the editor and copies its path', async () => {
    const { page, errors, close } = await openJson(SAMPLE);
    await page.click('.vl-jsontree-status');
    await page.waitForSelector('.vl-jsontree-row[data-path="$.users[1]"]');
    expect(await page.textContent('.vl-jsontree-header')).toContain('JSON9 nodes');

    await page.fill('.vl-jsontree-filter', '$..email');
    await page.waitForSelector('.vl-jsontree-pill:has-text("JSONPath: 2")');
    const rows = await page.$$eval('.vl-jsontree-row', (all) => all.map((row) => row.getAttribute('data-path')));
    expect(rows).toEqual(['$', '$.users', '$.users[0]', '$.users[0].email', '$.users[1]', '$.users[1].email']);

    await page.click('.vl-jsontree-row[data-path="$.users[1].email"] .vl-jsontree-key');
    await page.waitForFunction(() => {
      const state = (globalThis as any).__vl.docs.activeView().state;
      return state.sliceDoc(state.selection.main.from, state.selection.main.to) === '"email": "bo@x.org"';
    });
    expect(await page.evaluate(() => document.activeElement?.closest('.cm-editor') != null)).toBe(true);

    await page.fill('.vl-jsontree-filter', 'nothing like this');
    await page.waitForSelector('.vl-jsontree-empty:has-text("No nodes match your query.")');
    await page.fill('.vl-jsontree-filter', 'PORT');
    await page.waitForSelector('.vl-jsontree-pill:has-text("Matches: 1")');
    await page.hover('.vl-jsontree-row[data-path="$.server.port"]');
    await page.click('.vl-jsontree-row[data-path="$.server.port"] [aria-label="Copy JSONPath"]');
    await page.waitForSelector('.vl-toast:has-text("Copied path: $.server.port")');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('$.server.port');

    // An edit that breaks the text shows the error block; the jump puts the cursor at the error.
    await page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ changes: { from: view.state.doc.length - 1, insert: '@' }, selection: { anchor: 0 } });
    });
    await page.waitForSelector('.vl-jsontree-error-title:has-text("JSON syntax error at line 4, col 1")');
    expect(await page.textContent('.vl-jsontree-error-message')).toBe("Expected ',' or '}' in object");
    await page.click('.vl-jsontree-error button:has-text("Jump to error")');
    await page.waitForFunction(
      (at) => (globalThis as any).__vl.docs.activeView().state.selection.main.head === at,
      SAMPLE.length - 1,
    );
    expect(errors, errors.join('\n')).toEqual([]);
    await close();
  });

  it('says where a cut tree stops, filters the whole document and tells a CSV from a JSON error', async () => {
    const partitions = Array.from({ length: 8 }, (_, p) => ({ partitionName: `p${p}`, items: Array(4500).fill(p) }));
    const { page, errors, close } = await openJson(JSON.stringify({ partitions }));
    await page.click('.vl-jsontree-status');
    await page.waitForSelector('.vl-jsontree-cut:has-text("The tree stops at 25,000 of 36,026 nodes")');
    expect(await page.textContent('.vl-jsontree-row[data-path="$.partitions"] .vl-jsontree-preview')).toBe('[6 of 8]');

    await page.fill('.vl-jsontree-filter', '$.partitions[*].partitionName');
    await page.waitForSelector('.vl-jsontree-pill:has-text("JSONPath: 8")');
    await page.waitForSelector('.vl-jsontree-cut:has-text("Matches from the whole document")');
    expect(await page.$('.vl-jsontree-row[data-path="$.partitions[7].partitionName"]')).not.toBeNull();

    // A CSV document: no syntax error, and the size limit only where it applies.
    const showCsv = (text: string) =>
      page.evaluate((t) => {
        const { docs } = (globalThis as any).__vl;
        const doc = docs.newDocument('main', t);
        docs.activate(doc);
        docs.setLanguage(doc, 'csv');
      }, text);
    await showCsv('name,size\nfirst,1\n');
    await page.waitForSelector('.vl-jsontree-not-data:has-text("This document is not JSON or YAML.")');
    expect(await page.$('.vl-jsontree-error')).toBeNull();
    expect(await page.$('.vl-jsontree-too-large')).toBeNull();
    await showCsv(`a,b\n${'1,2\n'.repeat(600_000)}`);
    await page.waitForSelector('.vl-jsontree-too-large:has-text("Document exceeds 2 MB tree preview limit.")');
    expect(await page.textContent('.vl-jsontree-not-data')).toBe('This document is not JSON or YAML.');
    expect(await page.$('.vl-jsontree-error')).toBeNull();
    expect(errors, errors.join('\n')).toEqual([]);
    await close();
  });

  it('formats as one undo step and leaves formatted JSON alone', async () => {
    const { page, errors, close } = await openJson('{"a":[1,2]}');
    const pad = ' '.repeat(await page.evaluate(() => (globalThis as any).__vl.docs.activeView().state.tabSize));
    const formatted = `{\n${pad}"a": [\n${pad}${pad}1,\n${pad}${pad}2\n${pad}]\n}`;
    await page.click('.vl-jsontree-status');
    await page.click('.vl-jsontree-toolbar button:has-text("Format / Pretty-Print JSON")');
    await page.waitForFunction((f) => (globalThis as any).__vl.docs.activeView().state.doc.toString() === f, formatted);
    await page.evaluate(() => (globalThis as any).__vl.commands.execute('editor.undo'));
    await page.waitForFunction(() => (globalThis as any).__vl.docs.activeView().state.doc.toString() === '{"a":[1,2]}');
    await close();

    // Already formatted: a message and no undo step, so one Undo takes back the edit before it.
    const second = await openJson(formatted);
    await second.page.evaluate(() => {
      const view = (globalThis as any).__vl.docs.activeView();
      view.dispatch({ changes: { from: view.state.doc.length, insert: '\n' }, userEvent: 'input.type' });
    });
    await second.page.evaluate(() => (globalThis as any).__vl.commands.execute('tools.jsonFormat'));
    await second.page.waitForSelector('.vl-toast:has-text("Already formatted.")');
    await second.page.evaluate(() => (globalThis as any).__vl.commands.execute('editor.undo'));
    expect(await docText(second.page)).toBe(formatted);
    expect(errors.concat(second.errors), errors.join('\n')).toEqual([]);
    await second.close();
  });
});
