// Our own language modes; each tokenizer is loaded on first use as a chunk of its own.
import { LanguageSupport, StreamLanguage, type StreamParser } from '@codemirror/language';
import type { LanguageDefinition } from '../../services/languages/languages';

const support = (load: () => Promise<StreamParser<unknown>>) => async () =>
  new LanguageSupport(StreamLanguage.define(await load()));

export const OWN_MODES: LanguageDefinition[] = [
  {
    id: 'batch',
    name: 'Batch',
    extensions: ['bat', 'cmd'],
    firstLine: /^\s*@?echo\s+off\b/i,
    comments: { line: 'REM' },
    load: support(async () => (await import('./modes/batch')).batchParser as StreamParser<unknown>),
  },
  {
    id: 'ini',
    name: 'INI',
    extensions: ['ini', 'cfg', 'inf', 'url', 'cnf'],
    filename: /^(?:\.editorconfig|\.gitconfig|\.gitmodules|\.npmrc|\.pypirc|\.hgrc)$/i,
    priority: 1,
    comments: { line: ';' },
    load: support(async () => (await import('./modes/ini')).iniParser as StreamParser<unknown>),
  },
  {
    id: 'log',
    name: 'Log',
    extensions: ['log'],
    filename: /\.log\.\d+$/i,
    comments: { line: '#' },
    load: support(async () => (await import('./modes/log')).logParser as StreamParser<unknown>),
  },
  {
    id: 'makefile',
    name: 'Makefile',
    extensions: ['mk', 'mak', 'make'],
    filename: /^(?:makefile|GNUmakefile|BSDmakefile)(?:\.am|\.in)?$/i,
    comments: { line: '#' },
    load: support(async () => (await import('./modes/makefile')).makefileParser as StreamParser<unknown>),
  },
];
