// Reading the sample: JSON (comments and trailing commas allowed), else YAML.
import { jsoncToJson } from '../../services/datatree/jsonc';
import { yamlToJson } from '../../services/datatree/yaml-json';
import type { Json } from './infer';

/** `message` is null when the input is empty, else the JSON reader's error. */
export type SampleRead = { ok: true; value: Json } | { ok: false; message: string | null };

export function readSample(text: string): SampleRead {
  const trimmed = text.trim();
  if (trimmed === '') return { ok: false, message: null };
  try {
    return { ok: true, value: JSON.parse(jsoncToJson(trimmed)) as Json };
  } catch (jsonError) {
    // The YAML reader takes any line for a plain scalar; only a mapping or a list counts as a
    // sample there, so text that is neither JSON nor structured YAML is refused.
    try {
      const value = JSON.parse(yamlToJson(trimmed)) as Json;
      if (value !== null && typeof value === 'object') return { ok: true, value };
    } catch {
      // Reported as the JSON error below.
    }
    return { ok: false, message: jsonError instanceof Error ? jsonError.message : String(jsonError) };
  }
}
