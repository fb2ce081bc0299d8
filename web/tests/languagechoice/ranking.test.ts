import { describe, expect, it } from 'vitest';
import { LanguageRegistry } from '../../src/services/languages/languages';
import { builtinLanguages } from '../../src/services/languages/builtin';
import { OWN_MODES } from '../../src/features/languagemodes/own-modes';
import { normalizeName, rankLanguages } from '../../src/features/languagechoice/ranking';
import { groupByInitial, menuLanguages } from '../../src/features/window/catalogue-menus';

const registry = new LanguageRegistry();
for (const d of [...builtinLanguages(), ...OWN_MODES]) registry.register(d);
const all = registry.all();

describe('language picker ranking', () => {
  it('puts Python first for ".py"', () => {
    expect(rankLanguages(all, '.py')[0]!.id).toBe('python');
  });
  it('ranks names beginning with the query before names that only contain it', () => {
    const ranked = rankLanguages(all, 'c').map((l) => l.name);
    const firstContaining = ranked.findIndex(
      (n) =>
        !n.toLowerCase().startsWith('c') &&
        !n
          .toLowerCase()
          .split(/[\s\-_.()/]+/)
          .some((w) => w.startsWith('c')),
    );
    const lastStarting = ranked.map((n) => n.toLowerCase().startsWith('c')).lastIndexOf(true);
    expect(lastStarting).toBeLessThan(firstContaining);
  });
  it.each([
    ['word start', 'form', 'fortran'],
    ['extension', 'mk', 'makefile'],
    ['star extension', '*.bat', 'batch'],
  ])('matches by %s', (_name, query, id) => {
    expect(rankLanguages(all, query).map((l) => l.id)).toContain(id);
  });
  it('keeps registry order for an empty query and drops what does not match', () => {
    expect(rankLanguages(all, '  ')).toEqual(all);
    expect(rankLanguages(all, 'zzqq')).toEqual([]);
  });
  it('normalises accents and the dotless i', () => {
    expect(normalizeName('Çİıé')).toBe('cii' + 'e');
  });
});

describe('compact Language menu', () => {
  it('groups by initial A to Z with the rest under "other"', () => {
    const groups = groupByInitial(menuLanguages(all));
    const initials = groups.map((g) => g.initial);
    expect(initials).toEqual(
      [...initials].sort((a, b) => (a === 'other' ? 1 : b === 'other' ? -1 : a.localeCompare(b))),
    );
    expect(groups.find((g) => g.initial === 'B')!.languages.map((l) => l.id)).toContain('batch');
    expect(menuLanguages(all).some((l) => l.id === 'text')).toBe(false);
  });
  it('puts names that do not begin with a letter A-Z under "other", accents read as their letter', () => {
    const make = (id: string, name: string) => ({ id, name, extensions: [] });
    const groups = groupByInitial(
      menuLanguages([make('1c', '1C'), make('eiffel', 'Éiffel'), make('udl:x', 'Xtra'), make('text', 'Normal Text')]),
    );
    expect(groups.map((g) => [g.initial, g.languages.map((l) => l.id)])).toEqual([
      ['E', ['eiffel']],
      ['other', ['1c']],
    ]);
  });
});
