import { expect, test } from 'vitest';
import type { App } from '../../src/services/app';
import type { FrameApp } from '../../src/frame/deps';

// The real App is what the frame takes: a compile-time check, run by the type checker.
const accepts = (app: App): FrameApp => app;

test('the App satisfies the frame interface', () => {
  expect(typeof accepts).toBe('function');
});
