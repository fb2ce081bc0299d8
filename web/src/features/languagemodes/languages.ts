// The languages of our own modes, in registration order. Each generic or hand-written mode is a
// chunk of its own, loaded when a document of its language is first shown; rows without a mode load
// plain text.
import { LanguageSupport, StreamLanguage, type StreamParser } from '@codemirror/language';
import type { LanguageDefinition } from '../../services/languages/languages';
import { ownTokenHighlighting } from '../../services/languages/own-tokens';
import type { HexFormat } from './modes/hex-records';

type ModeModule = { default: StreamParser<unknown> };

const mode = (load: () => Promise<unknown>) => async () =>
  new LanguageSupport(StreamLanguage.define(((await load()) as ModeModule).default), [ownTokenHighlighting]);

const loadPage = async (kind: 'asp' | 'jsp') => (await import('./modes/pages')).loadPage(kind);

/** A table or record mode, one parser per delimiter or format. */
const configured = (load: () => Promise<unknown>) => async () =>
  new LanguageSupport(StreamLanguage.define((await load()) as StreamParser<unknown>), [ownTokenHighlighting]);
/** The loads of the modes whose records and columns the hover tooltip explains. */
const explaining = new Set<unknown>();
const explained = <T>(load: T): T => {
  explaining.add(load);
  return load;
};
const csv = (delimiter: string) => explained(configured(async () => (await import('./modes/csv')).csvMode(delimiter)));
const hex = (format: HexFormat) => explained(configured(async () => (await import('./modes/hex')).hexMode(format)));

const row = (
  id: string,
  name: string,
  extensions: string,
  extra: Partial<LanguageDefinition> = {},
): LanguageDefinition => ({ id, name, extensions: extensions === '' ? [] : extensions.split(' '), ...extra });

export const MODE_LANGUAGES: LanguageDefinition[] = [
  row('actionscript', 'ActionScript', 'as mx', { load: mode(() => import('./modes/actionscript')) }),
  row('ada', 'Ada', 'ada ads adb', { load: mode(() => import('./modes/ada')) }),
  row('asp', 'ASP', 'asp aspx ascx asmx ashx', { priority: 2, load: () => loadPage('asp') }),
  row('assembly', 'Assembly', 'asm nasm yasm', { load: mode(() => import('./modes/assembly')) }),
  row('autoit', 'AutoIt', 'au3', { load: mode(() => import('./modes/autoit')) }),
  row('avisynth', 'AviSynth', 'avs avsi', { load: mode(() => import('./modes/avisynth')) }),
  row('baanc', 'BaanC', 'bc cln', { load: mode(() => import('./modes/baanc')) }),
  row('blitzbasic', 'BlitzBasic', 'bb', { load: mode(() => import('./modes/blitzbasic')) }),
  row('csound', 'Csound', 'csd orc udo', {
    firstLine: /^\s*<CsoundSynthesizer>/i,
    load: mode(() => import('./modes/csound')),
  }),
  row('csound-score', 'Csound Score', 'sco', { load: mode(() => import('./modes/csound-score')) }),
  row('csv', 'CSV', 'csv', { load: csv('') }),
  row('errorlist', 'ErrorList', '', { load: mode(() => import('./modes/errorlist')) }),
  row('escript', 'escript', 'src em', { load: mode(() => import('./modes/escript')) }),
  row('fortran-fixed', 'Fortran (fixed form)', 'f for f77 ftn fpp', {
    load: mode(() => import('./modes/fortran-fixed')),
  }),
  row('freebasic', 'FreeBasic', 'bas bi', { load: mode(() => import('./modes/freebasic')) }),
  row('gdscript', 'GDScript', 'gd', {
    firstLine: /^(?:@tool\b|extends\s+[A-Z]\w*\s*$|class_name\s+[A-Z]\w*(?:\s+extends\s+[A-Za-z_][\w.]*)?\s*$)/,
    load: mode(() => import('./modes/gdscript')),
  }),
  row('gui4cli', 'Gui4Cli', 'gui', { firstLine: /^G4C/, load: mode(() => import('./modes/gui4cli')) }),
  row('hollywood', 'Hollywood', 'hws', { load: mode(() => import('./modes/hollywood')) }),
  row('ihex', 'Intel HEX', 'hex ihex ihx h86', {
    firstLine: /^:[0-9A-Fa-f]{10,}/,
    load: hex('intel'),
  }),
  row('innosetup', 'Inno Setup', 'iss', {
    firstLine: /^;.*Inno Setup/i,
    load: mode(() => import('./modes/innosetup')),
  }),
  row('json5', 'JSON5', 'json5', { load: mode(() => import('./modes/json5')) }),
  row('jsp', 'JSP', 'jsp jspf', { priority: 2, load: () => loadPage('jsp') }),
  row('kixtart', 'KiXtart', 'kix', { load: mode(() => import('./modes/kixtart')) }),
  row('mmixal', 'MMIXAL', 'mms', { load: mode(() => import('./modes/mmixal')) }),
  row('nim', 'Nim', 'nim nims nimble', { load: mode(() => import('./modes/nim')) }),
  row('nncrontab', 'Nncrontab', 'tab spf', { filename: /^crontab$/, load: mode(() => import('./modes/nncrontab')) }),
  row('oscript', 'OScript', 'osx', { load: mode(() => import('./modes/oscript')) }),
  row('postscript', 'PostScript', 'ps eps', {
    firstLine: /^%!(?:PS|\s|$)/,
    load: mode(() => import('./modes/postscript')),
  }),
  row('purebasic', 'PureBasic', 'pb pbi pbf', { load: mode(() => import('./modes/purebasic')) }),
  row('raku', 'Raku', 'raku rakumod rakutest rakudoc p6 pl6 pm6', {
    firstLine: /^\s*use\s+v6(?:\.[\w.*+]*)?\s*;/,
    load: mode(() => import('./modes/raku')),
  }),
  row('rc', 'RC', 'rc rc2 dlg', { load: mode(() => import('./modes/rc')) }),
  row('rebol', 'REBOL', 'r2 r3 reb', { firstLine: /^REBOL\s*\[/i, load: mode(() => import('./modes/rebol')) }),
  row('registry', 'Registry', 'reg', {
    firstLine: /^\uFEFF?(?:Windows Registry Editor Version \d+(?:\.\d+)?|REGEDIT4)\b/,
    load: mode(() => import('./modes/registry')),
  }),
  row('spice', 'SPICE', 'cir sp spi spice scp ckt', { load: mode(() => import('./modes/spice')) }),
  row('srec', 'S-Record', 'srec s19 s28 s37 mot mhx s1 s2 s3 sx', {
    firstLine: /^S0[0-9A-Fa-f]{6,}/,
    load: hex('srec'),
  }),
  row('tehex', 'Tektronix extended HEX', 'tek', {
    firstLine: /^%[0-9A-Fa-f]{2}[368][0-9A-Fa-f]{2}/,
    load: hex('tek'),
  }),
  row('tsv', 'TSV', 'tsv', { load: csv('\t') }),
  row('txt2tags', 'txt2tags', 't2t', { load: mode(() => import('./modes/txt2tags')) }),
  row('visual-prolog', 'Visual Prolog', 'pro pack ph', {
    priority: 1,
    load: mode(() => import('./modes/visual-prolog')),
  }),
];

/** The languages whose records or columns the hover explains, known before their code arrives. */
export const EXPLAINED_LANGUAGES: ReadonlySet<string> = new Set(
  MODE_LANGUAGES.filter((language) => explaining.has(language.load)).map((language) => language.id),
);
