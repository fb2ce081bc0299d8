// Messages between the function list and its worker, and the worker's answer to one job.
import { runRuleSet } from './rule-engine';
import { ruleSetById } from './rulesets';
import type { SymbolResult } from './symbols';
import { runParser, type ParserDefinition } from './npp-engine';

export type SymbolJob = { type: 'rules'; ruleSet: string } | { type: 'npp'; parser: ParserDefinition };

export interface SymbolRequest {
  id: number;
  text: string;
  job: SymbolJob;
}

export type SymbolAnswer = { id: number; result: SymbolResult } | { id: number; error: string };

export function runJob(text: string, job: SymbolJob): SymbolResult {
  if (job.type === 'npp') return runParser(text, job.parser);
  const set = ruleSetById(job.ruleSet);
  if (!set) throw new Error(`unknown rule set ${job.ruleSet}`);
  return runRuleSet(text, set);
}

export function answer(request: SymbolRequest): SymbolAnswer {
  try {
    return { id: request.id, result: runJob(request.text, request.job) };
  } catch (error) {
    return { id: request.id, error: error instanceof Error ? error.message : String(error) };
  }
}
