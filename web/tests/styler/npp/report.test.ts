// The report sentences of a conversion and the theme name a style file's name gives.
import { describe, expect, it } from 'vitest';
import type { NppReport } from '../../../src/features/styler/npp/convert';
import english from '../../../src/features/styler/locales/view/en.json';
import { NPP_REPORT_TEXTS, nppReportLines, nppThemeName } from '../../../src/features/styler/npp/report';

const empty: NppReport = {
  mappedGlobals: 0,
  mappedStyles: 0,
  unmappedGlobals: [],
  unknownLexers: [],
  unmappedStyles: [],
  ignored: 0,
};
const names = (prefix: string, count: number) => Array.from({ length: count }, (_, i) => `${prefix}${i + 1}`);

describe('the report of a conversion', () => {
  it('says nothing when everything had a counterpart', () => {
    expect(nppReportLines(empty)).toEqual([]);
  });

  it('lists in order, cutting each list at its own length', () => {
    const lines = nppReportLines({
      ...empty,
      unmappedGlobals: names('g', 12),
      unknownLexers: names('l', 8),
      unmappedStyles: names('s', 6),
      ignored: 4,
      skippedFont: { family: 'Consolas', size: 13 },
    });
    expect(lines).toEqual([
      'Global styles not mapped: g1, g2, g3, g4, g5, g6, g7, g8, g9, g10 and 2 more.',
      'Languages not available: l1, l2, l3, l4, l5, l6, l7, l8.',
      'Language styles not mapped: s1, s2, s3, s4, s5 and 1 more.',
      'Notepad++-specific styles without a counterpart: 4.',
      'The theme font (Consolas 13px) was not applied: the Preferences font stays. Set it in Style Configurator → Default Style if you want it.',
    ]);
  });

  it.each([
    [{ family: 'Menlo' }, 'Menlo'],
    [{ size: 16 }, '16px'],
  ])('names a skipped font %j as %s', (skippedFont, font) => {
    expect(nppReportLines({ ...empty, skippedFont })).toEqual([
      `The theme font (${font}) was not applied: the Preferences font stays. Set it in Style Configurator → Default Style if you want it.`,
    ]);
  });

  it('has the same English texts in the feature bundle as without the UI', () => {
    expect(english.npp).toEqual(NPP_REPORT_TEXTS);
  });

  it('passes its texts through the given translation', () => {
    const seen: string[] = [];
    const lines = nppReportLines({ ...empty, unknownLexers: names('l', 9), ignored: 1 }, (key, values) => {
      seen.push(key);
      return `${key} ${JSON.stringify(values)}`;
    });
    expect(seen).toEqual(['styler:npp.more', 'styler:npp.languagesNotAvailable', 'styler:npp.ignored']);
    expect(lines[1]).toBe('styler:npp.ignored {"count":1}');
  });
});

describe('the theme name of a style file', () => {
  it.each([
    ['/home/me/npp/stylers.xml', 'Notepad++'],
    ['C:\\npp\\Stylers.Model.XML', 'Notepad++'],
    ['stylers', 'Notepad++'],
    ['/themes/Monokai.xml', 'Monokai'],
    ['/themes/Deep Black.v2.xml', 'Deep Black.v2'],
    ['', 'Notepad++'],
    ['/themes/', 'Notepad++'],
  ])('%j is named %j', (path, name) => {
    expect(nppThemeName(path)).toBe(name);
  });
});
