// The names of the smart operations' commands, known at start-up; their code loads on first use.
import type { CodeCase } from './code-case';

export const CODE_CASES: ReadonlyArray<{ name: string; kind: CodeCase }> = [
  { name: 'camelCase', kind: 'camel' },
  { name: 'pascalCase', kind: 'pascal' },
  { name: 'snakeCase', kind: 'snake' },
  { name: 'screamingSnakeCase', kind: 'screamingSnake' },
  { name: 'kebabCase', kind: 'kebab' },
  { name: 'dotCase', kind: 'dot' },
];

export const CONVERSION_NAMES = [
  'jsonToYaml',
  'yamlToJson',
  'jsonToEnv',
  'envToJson',
  'jsonToQuery',
  'queryToJson',
  'escapeJsonString',
  'unescapeJsonString',
  'sqlFormat',
  'sqlMinify',
  'sqlUppercaseKeywords',
] as const;

export type ConversionName = (typeof CONVERSION_NAMES)[number];
