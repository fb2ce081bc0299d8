// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { App } from '../../src/services/app';
import { LanguageRegistry } from '../../src/services/languages/languages';
import { newDefinition } from '../../src/features/udl/model';
import { UdlRuntime } from '../../src/features/udl/register';

const flush = () => new Promise((ok) => setTimeout(ok, 0));
const styles = () => document.getElementById('vl-udl-styles')?.textContent ?? null;

describe('the runtime of user-defined languages', () => {
  afterEach(() => delete document.documentElement.dataset.themeKind);

  it('registers definitions with the priority of the appearance and keeps one style element', async () => {
    const languages = new LanguageRegistry();
    const runtime = new UdlRuntime({ languages } as unknown as App);
    const light = newDefinition('Light');
    light.ext = 'conf';
    Object.assign(light.styles['KEYWORDS1'], { fgColor: '0000FF', colorStyle: 1 });
    const dark = newDefinition('Dark');
    dark.ext = 'conf';
    dark.darkModeTheme = true;
    Object.assign(dark.styles['KEYWORDS1'], { fgColor: 'FFFF00', colorStyle: 1 });
    const first = runtime.register(light);
    runtime.register(dark);
    expect(languages.detect('/a/x.conf').id).toBe('udl:Light');
    expect(styles()).toContain('.cm-editor.vl-udl-s1 .vl-udl-keywords1 { color: #0000FF;');
    expect(styles()).toContain('.cm-editor.vl-udl-s2 .vl-udl-keywords1 { color: #FFFF00;');
    document.documentElement.dataset.themeKind = 'dark';
    await flush();
    expect(languages.detect('/a/x.conf').id).toBe('udl:Dark');
    expect(languages.get('udl:Light')?.priority).toBe(10);
    first.dispose();
    expect(languages.get('udl:Light')).toBeUndefined();
    expect(styles()).not.toContain('vl-udl-s1');
    runtime.dispose();
    expect(languages.get('udl:Dark')).toBeUndefined();
    expect(styles()).toBeNull();
  });
});
