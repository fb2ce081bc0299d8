// Whether a value the back end sent is the record its command declares: the desktop caller
// checks every declared reply here once, so the features read typed records and never re-check.
import type { Shape } from './contract';

/** Null when the value fits the shape, else where and how it does not ("reply.total: not a number"). */
export function misfit(value: unknown, s: Shape, where = 'reply'): string | null {
  switch (s.type) {
    case 'string':
    case 'boolean':
      return typeof value === s.type ? null : `${where}: not a ${s.type}`;
    case 'number':
      return typeof value === 'number' && Number.isFinite(value) ? null : `${where}: not a number`;
    case 'integer':
      return Number.isSafeInteger(value) ? null : `${where}: not an integer`;
    case 'null':
      return value === null ? null : `${where}: not null`;
    case 'literal':
      return typeof value === 'string' && s.values.includes(value)
        ? null
        : `${where}: not one of ${s.values.join(', ')}`;
    case 'array': {
      if (!Array.isArray(value)) return `${where}: not a list`;
      for (const [i, item] of value.entries()) {
        const problem = misfit(item, s.of, `${where}[${i}]`);
        if (problem) return problem;
      }
      return null;
    }
    case 'tuple': {
      if (!Array.isArray(value) || value.length !== s.of.length) return `${where}: not a list of ${s.of.length}`;
      for (const [i, item] of s.of.entries()) {
        const problem = misfit(value[i], item, `${where}[${i}]`);
        if (problem) return problem;
      }
      return null;
    }
    case 'map': {
      if (!isPlainObject(value)) return `${where}: not an object`;
      for (const [key, item] of Object.entries(value)) {
        const problem = misfit(item, s.of, `${where}.${key}`);
        if (problem) return problem;
      }
      return null;
    }
    case 'union': {
      const problems = s.of.map((option) => misfit(value, option, where));
      return problems.includes(null) ? null : (problems[0] ?? `${where}: no alternative`);
    }
    case 'record': {
      if (!isPlainObject(value)) return `${where}: not a ${s.name} record`;
      for (const [key, field] of Object.entries(s.fields)) {
        const optional = 'optional' in field;
        if (!Object.hasOwn(value, key) || value[key] === undefined) {
          if (optional) continue;
          return `${where}.${key}: missing`;
        }
        const problem = misfit(value[key], optional ? field.optional : field, `${where}.${key}`);
        if (problem) return problem;
      }
      return null;
    }
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && !ArrayBuffer.isView(value);
}
