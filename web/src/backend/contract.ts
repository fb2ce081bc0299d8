// How a domain declares its back-end commands: one table per domain, each command with its
// argument record, reply, channel events and cancel command. The tables are values, so the
// desktop caller is typed by them and the build writes them out for the back end's own test to
// compare with the parameters each C++ command declares.
import type { HostChannel } from './host-bridge';

/** The argument types the back end checks, by the names it declares them with. */
export type ArgKind =
  | 'string'
  | 'path'
  | 'boolean'
  | 'integer'
  | 'u32'
  | 'u64'
  | 'number'
  | 'object'
  | 'array'
  | 'paths'
  | 'bytes'
  | 'any'
  | 'channel';

/**
 * A record's shape as a value: the build writes it into the command tables, and the back end's
 * test parses a sample built from it with the C++ reader. `TypeOf` gives its TypeScript type.
 */
export type Shape =
  | { readonly type: 'string' | 'number' | 'integer' | 'boolean' | 'null' }
  | { readonly type: 'literal'; readonly values: readonly string[] }
  | { readonly type: 'array'; readonly of: Shape }
  | { readonly type: 'tuple'; readonly of: readonly Shape[] }
  | { readonly type: 'map'; readonly of: Shape }
  | { readonly type: 'union'; readonly of: readonly Shape[]; readonly name?: string }
  | { readonly type: 'record'; readonly name: string; readonly fields: Fields };

/** A field that may be left out. */
export interface OptionalField<S extends Shape = Shape> {
  readonly optional: S;
}
export type Fields = Readonly<Record<string, Shape | OptionalField>>;

type Flat<T> = { [K in keyof T]: T[K] };
type RequiredFieldKeys<F extends Fields> = { [K in keyof F]: F[K] extends OptionalField ? never : K }[keyof F];
type OptionalFieldKeys<F extends Fields> = Exclude<keyof F, RequiredFieldKeys<F>>;
type RecordOf<F extends Fields> = Flat<
  { -readonly [K in RequiredFieldKeys<F>]: F[K] extends Shape ? TypeOf<F[K]> : never } & {
    -readonly [K in OptionalFieldKeys<F>]?: F[K] extends OptionalField<infer S> ? TypeOf<S> : never;
  }
>;

export type TypeOf<S> = S extends { type: 'string' }
  ? string
  : S extends { type: 'number' | 'integer' }
    ? number
    : S extends { type: 'boolean' }
      ? boolean
      : S extends { type: 'null' }
        ? null
        : S extends { type: 'literal'; values: readonly (infer V)[] }
          ? V
          : S extends { type: 'array'; of: infer O }
            ? TypeOf<O>[]
            : S extends { type: 'tuple'; of: infer O extends readonly Shape[] }
              ? { -readonly [K in keyof O]: TypeOf<O[K]> }
              : S extends { type: 'map'; of: infer O }
                ? Record<string, TypeOf<O>>
                : S extends { type: 'union'; of: readonly (infer U)[] }
                  ? TypeOf<U>
                  : S extends { type: 'record'; fields: infer F extends Fields }
                    ? RecordOf<F>
                    : never;

/** Builds shapes: `shape.record('Name', { key: shape.string, other: shape.optional(shape.integer) })`. */
export const shape = {
  string: { type: 'string' } as const,
  number: { type: 'number' } as const,
  integer: { type: 'integer' } as const,
  boolean: { type: 'boolean' } as const,
  null: { type: 'null' } as const,
  literal: <const V extends readonly string[]>(...values: V) => ({ type: 'literal', values }) as const,
  array: <S extends Shape>(of: S) => ({ type: 'array', of }) as const,
  /** A list of a fixed length, each place its own shape, such as a [start, end] pair. */
  tuple: <const T extends readonly Shape[]>(...of: T) => ({ type: 'tuple', of }) as const,
  /** An object whose keys are data (headers, an environment). */
  map: <S extends Shape>(of: S) => ({ type: 'map', of }) as const,
  union: <const U extends readonly Shape[]>(...of: U) => ({ type: 'union', of }) as const,
  /** A named union of records told apart by a field, such as a reply's "kind". */
  variants: <const U extends readonly Shape[]>(name: string, ...of: U) => ({ type: 'union', name, of }) as const,
  nullable: <S extends Shape>(s: S) => ({ type: 'union', of: [s, { type: 'null' }] }) as const,
  record: <const F extends Fields>(name: string, fields: F) => ({ type: 'record', name, fields }) as const,
  optional: <S extends Shape>(s: S): OptionalField<S> => ({ optional: s }),
};

/** One argument: its checked type, whether it may be left out (sent as null) and, for a record, its shape. */
export interface Arg<T, Optional extends boolean = boolean> {
  readonly kind: ArgKind;
  readonly optional: Optional;
  readonly shape?: Shape;
  /** Carries the value's type for the compiler only. */
  readonly value?: T;
}

type Required<T> = Arg<T, false>;
const required = <T>(kind: ArgKind): Required<T> => ({ kind, optional: false });

export const arg = {
  string: required<string>('string'),
  path: required<string>('path'),
  boolean: required<boolean>('boolean'),
  integer: required<number>('integer'),
  u32: required<number>('u32'),
  u64: required<number>('u64'),
  number: required<number>('number'),
  paths: required<string[]>('paths'),
  bytes: required<number[]>('bytes'),
  /** A record the back end checks to be an object before its reader takes it. */
  record: <S extends Shape>(s: S): Required<TypeOf<S>> => ({ kind: 'object', optional: false, shape: s }),
  /** A record passed unchecked to its reader, which says what is wrong with it. */
  value: <S extends Shape>(s: S): Required<TypeOf<S>> => ({ kind: 'any', optional: false, shape: s }),
  /** A per-call channel; the command's `events` name what arrives on it. */
  channel: required<HostChannel>('channel'),
  optional: <T>(a: Required<T>): Arg<T, true> => ({ ...a, optional: true }),
};

// seam-lint-allow: the top type every table's argument specs fit; each spec gives its value's own type.
type ArgSpecs = Record<string, Arg<unknown>>;
type ValueOf<A> = A extends Arg<infer T> ? T : never;
// seam-lint-allow: matches an optional spec whatever its value; it picks keys and types no value.
type OptionalKeys<S extends ArgSpecs> = { [K in keyof S]: S[K] extends Arg<unknown, true> ? K : never }[keyof S];
type RequiredKeys<S extends ArgSpecs> = Exclude<keyof S, OptionalKeys<S>>;

/** The argument record a table's argument specs describe. */
export type ArgsFor<S extends ArgSpecs> = { [K in RequiredKeys<S>]: ValueOf<S[K]> } & {
  [K in OptionalKeys<S>]?: ValueOf<S[K]> | null;
};

/**
 * How the reply comes back: parsed JSON; bytes (a byte frame or plain bytes); or a text frame
 * (a JSON head and UTF-8 text, which the host may hand over already decoded).
 */
/** A text frame's reply: its bytes, or the head and text the host already decoded. */
export type TextFrame = Uint8Array | { head: string; text: string };

export type ReplyKind = 'json' | 'bytes' | 'textFrame';

// seam-lint-allow: the top type any command's spec fits (a CommandTable); each command names its own reply.
export interface CommandSpec<S extends ArgSpecs = ArgSpecs, R = unknown, E = never, B extends boolean = boolean> {
  /** The JSON arguments; for a command with a byte body, the record sent in its "x-vl-meta" header. */
  readonly args: S;
  /** The request carries a byte body beside the header record. */
  readonly body: B;
  readonly reply: ReplyKind;
  /** The command that stops a running call of this one. */
  readonly cancel?: string;
  /**
   * Set while the back end does not build this command: the desktop caller then fails at once
   * with this message, as an "unavailable" error, without calling the back end.
   */
  readonly unavailable?: string;
  /**
   * The reply's record, for a command that answers one: the desktop caller checks each reply
   * against it, and the build writes it out for the back end's test to compare with its writer.
   */
  readonly replyShape?: Shape;
  /** The record each channel event is. */
  readonly eventShape?: Shape;
  /** The reply's and the channel events' types, for the compiler only. */
  readonly types?: { reply: R; event: E };
}

export interface CommandOptions {
  body?: boolean;
  reply?: ReplyKind;
  cancel?: string;
  unavailable?: string;
}

/**
 * Declares a command: `command<Reply, Event>()({...args}, options)`. The two steps let the
 * reply and event types be named while the argument record is inferred from its specs.
 */
export function command<R, E = never>() {
  return <S extends ArgSpecs, const O extends CommandOptions = Record<never, never>>(
    args: S,
    options?: O,
  ): CommandSpec<S, R, E, O extends { body: true } ? true : false> => ({
    args,
    body: (options?.body ?? false) as O extends { body: true } ? true : false,
    reply: options?.reply ?? 'json',
    ...(options?.cancel !== undefined ? { cancel: options.cancel } : {}),
    ...(options?.unavailable !== undefined ? { unavailable: options.unavailable } : {}),
  });
}

/**
 * Declares a command that answers a record: `replying(replyShape, eventShape?)({...args}, options)`;
 * its reply and event types are the shapes' own.
 */
export function replying<S extends Shape, V extends Shape = never>(reply: S, event?: V) {
  return <A extends ArgSpecs, const O extends CommandOptions = Record<never, never>>(args: A, options?: O) =>
    typed<CommandSpec<A, TypeOf<S>, [V] extends [never] ? never : TypeOf<V>, O extends { body: true } ? true : false>>({
      ...command<TypeOf<S>>()(args, options),
      replyShape: reply,
      ...(event !== undefined ? { eventShape: event } : {}),
    });
}

/** Gives a spec the types its shapes stand for, which the compiler cannot work out inside a generic body. */
function typed<T>(spec: CommandSpec): T {
  return spec as T;
}

export type CommandTable = Record<string, CommandSpec>;

// seam-lint-allow: matches any spec to take out its arguments; the types come from the CommandSpec itself.
export type ArgsOf<C> = C extends CommandSpec<infer S, unknown, unknown> ? ArgsFor<S> : never;
// seam-lint-allow: matches any spec to take out its reply; the type comes from the CommandSpec itself.
export type ReplyOf<C> = C extends CommandSpec<ArgSpecs, infer R, unknown> ? R : never;
// seam-lint-allow: matches any spec to take out its events; the type comes from the CommandSpec itself.
export type EventOf<C> = C extends CommandSpec<ArgSpecs, unknown, infer E> ? E : never;
