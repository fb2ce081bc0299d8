import { describe, expect, it, vi } from 'vitest';
import type { LanguageSupport } from '@codemirror/language';
import { builtinLanguages, languageIdFromName, withCommentData } from '../../src/services/languages/builtin';
import { LanguageRegistry, shebangInterpreter, type LanguageDefinition } from '../../src/services/languages/languages';

const fixtures: LanguageDefinition[] = [
  { id: 'c', name: 'C', extensions: ['c', 'h'] },
  { id: 'cpp', name: 'C++', extensions: ['cpp', 'h'], priority: 1 },
  { id: 'tsx', name: 'TSX', extensions: ['tsx'] },
  { id: 'dts', name: 'TypeScript declarations', extensions: ['d.ts'] },
  { id: 'typescript', name: 'TypeScript', extensions: ['ts'] },
  {
    id: 'docker',
    name: 'Dockerfile',
    extensions: ['dockerfile'],
    filename: /^Dockerfile$/i,
    filenameVariant: /^Dockerfile\.[\w.-]+$/i,
  },
  { id: 'make-a', name: 'Make A', extensions: [], filename: /^Makefile$/ },
  { id: 'make-b', name: 'Make B', extensions: [], filename: /^Makefile$/, priority: 2 },
  { id: 'python', name: 'Python', extensions: ['py'] },
  { id: 'shell', name: 'Shell', extensions: ['sh'] },
  { id: 'xml', name: 'XML', extensions: ['xml'], firstLine: /^\s*<\?xml\b/i },
];

function fixtureRegistry() {
  const registry = new LanguageRegistry();
  for (const f of fixtures) registry.register(f);
  return registry;
}

describe('language detection with fixture definitions', () => {
  it.each([
    ['src/a.h', '', 'cpp'],
    ['src/a.C', '', 'c'],
    ['/x/types.d.ts', '', 'dts'],
    ['/x/main.ts', '', 'typescript'],
    ['C:\\dir\\DOCKERFILE', '', 'docker'],
    ['Dockerfile.dev', '', 'docker'],
    ['app.dockerfile', '', 'docker'],
    ['Makefile', '', 'make-b'],
    ['run', '#!/usr/bin/env -S python3 -u', 'python'],
    ['run', '#!/usr/bin/env FOO=1 python3', 'python'],
    ['run', '#!/bin/python3.11', 'python'],
    ['run', '\uFEFF#! /bin/zsh\r', 'shell'],
    ['run', '#!/usr/bin/ruby', 'text'],
    ['run.py', '#!/bin/sh', 'python'],
    ['feed', '<?xml version="1.0"?>', 'xml'],
    [null, '  <?XML version="1.0"?>', 'xml'],
    ['notes.unknownext', 'hello', 'text'],
    ['', '', 'text'],
  ])('%s with first line %j is %s', (path, firstLine, expected) => {
    expect(fixtureRegistry().detect(path, firstLine).id).toBe(expected);
  });

  it.each([
    ['#!/usr/bin/env -S python3', 'python3'],
    ['#!/usr/bin/env', undefined],
    ['# comment', undefined],
    ['#!/usr/local/bin/Node', 'node'],
  ])('interpreter of %s is %s', (line, expected) => {
    expect(shebangInterpreter(line)).toBe(expected);
  });
});

describe('language registry', () => {
  it('lists plain text first and the rest by name', () => {
    const names = fixtureRegistry()
      .all()
      .map((d) => d.id);
    expect(names[0]).toBe('text');
    expect(names.slice(1, 4)).toEqual(['c', 'cpp', 'docker']);
  });

  it('removes a definition only while it is still the registered one', () => {
    const registry = new LanguageRegistry();
    const first = registry.register({ id: 'x', name: 'X1', extensions: ['x'] });
    registry.register({ id: 'x', name: 'X2', extensions: ['x'] });
    first.dispose();
    expect(registry.get('x')?.name).toBe('X2');
  });

  it('loads once, retries after a failure and reloads after replacement', async () => {
    const registry = new LanguageRegistry();
    const support = {} as LanguageSupport;
    const load = vi.fn().mockRejectedValueOnce(new Error('chunk failed')).mockResolvedValue(support);
    registry.register({ id: 'x', name: 'X', extensions: [], load });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await registry.load('x')).toBeUndefined();
    expect(error).toHaveBeenCalledWith('[vantorel] failed to load language x', expect.any(Error));
    error.mockRestore();
    expect(await registry.load('x')).toBe(support);
    expect(await registry.load('x')).toBe(support);
    expect(load).toHaveBeenCalledTimes(2);
    registry.register({ id: 'x', name: 'X', extensions: [], load });
    await registry.load('x');
    expect(load).toHaveBeenCalledTimes(3);
    expect(await registry.load('unknown')).toBeUndefined();
    expect(await registry.load('text')).toBeUndefined();
  });
});

describe('built-in languages', () => {
  const registry = new LanguageRegistry(withCommentData);
  for (const definition of builtinLanguages()) registry.register(definition);

  it.each([
    ['C++', 'cpp'],
    ['C#', 'csharp'],
    ['Objective-C++', 'objective-cpp'],
    ['Properties files', 'properties-files'],
    ['VB.NET', 'vb-net'],
    ['ASN.1', 'asn-1'],
    ['Closure Stylesheets (GSS)', 'closure-stylesheets-gss'],
  ])('the id of %s is %s', (name, id) => {
    expect(languageIdFromName(name)).toBe(id);
  });

  it.each([
    ['foo.h', '', 'cpp'],
    ['Dockerfile', '', 'dockerfile'],
    ['dockerfile', '', 'dockerfile'],
    ['Dockerfile.prod', '', 'dockerfile'],
    ['x.dockerfile', '', 'dockerfile'],
    ['x', '#!/usr/bin/env -S python3', 'python'],
    ['x', '#!/bin/python3.11', 'python'],
    ['x', '#!/bin/zsh', 'shell'],
    ['.env.local', '', 'properties-files'],
    ['composer.LOCK', '', 'json'],
    ['Cargo.lock', '', 'toml'],
    ['x.glsl', '', 'glsl'],
    ['x', 'diff --git a/x b/x', 'diff'],
    ['x', 'DIFF --git a/x b/x', 'text'],
    ['x', '<!DOCTYPE html>', 'html'],
    ['x.weird', 'plain words', 'text'],
  ])('%s with %j is %s', (path, line, id) => {
    expect(registry.detect(path, line).id).toBe(id);
  });

  it('drops the f extension from Fortran and renames overridden languages', () => {
    expect(registry.detect('a.f', '').id).not.toBe('fortran');
    expect(registry.detect('a.f90', '').id).toBe('fortran');
    expect(registry.get('octave')?.name).toBe('Matlab');
    expect(registry.get('properties-files')?.comments).toEqual({ line: '#' });
  });

  it('loads a legacy-mode language with its comment data', async () => {
    const support = await registry.load('ez80');
    expect(support?.language.name).toBe('ez80');
    const state = (await import('@codemirror/state')).EditorState.create({ extensions: support! });
    expect(state.languageDataAt('commentTokens', 0)).toContainEqual({ line: ';' });
  });
});
