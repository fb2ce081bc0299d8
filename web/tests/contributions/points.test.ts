// @vitest-environment node
// The contribution points' schema: every feature's contributes.json has the shape the points
// apply, and a wrong shape is named where it is.
import { describe, expect, it } from 'vitest';
import { featureDeclarations } from '../../src/feature-declarations';
import { checkContributions } from '../../src/services/contributions/points/schema';

describe('the contribution points', () => {
  it.each(Object.keys(featureDeclarations))('accept the contributes.json of %s', (name) => {
    const contributes = featureDeclarations[name]!.contributes as unknown as Record<string, unknown>;
    expect(checkContributions(contributes)).toEqual([]);
  });

  it.each([
    { setting: 's' },
    { setting: 's', arg: 'mode' },
    { context: 'c', value: 'json' },
    { context: 'c', arg: 'id' },
  ])('accept a checked rule that follows one thing: %j', (checked) => {
    expect(checkContributions({ commands: [{ id: 'a', title: 't', checked }] })).toEqual([]);
  });

  it.each([
    [{ commands: [{ id: 'a' }] }, 'commands[0].title: is missing'],
    [{ commands: [{ id: 'a', title: 't', keys: [{ key: 1 }] }] }, 'commands[0].keys[0].key: must be a string'],
    [{ menus: { edit: [{ command: 'a', order: 'first' }] } }, 'menus.edit[0].order: must be a number'],
    [{ views: [{ id: 'v', title: 't', region: 'top' }] }, 'views[0].region: must be one of left, right, bottom'],
    [{ statusBar: [{ id: 's', align: 'left', order: 1 }] }, 'statusBar[0].command: is missing'],
    [
      { statusBar: [{ id: 's', align: 'left', order: 1, command: 'c', colour: 'red' }] },
      'statusBar[0].colour: is not a known field',
    ],
    [{ languages: [{ id: 'x', name: 'X' }] }, 'languages[0].extensions: is missing'],
    [{ keybindings: [{ key: 'Ctrl-K' }] }, 'keybindings[0].command: is missing'],
    [{ services: ['a.b', 3] }, 'services[1]: must be a string'],
    [
      { commands: [{ id: 'a', title: 't', checked: { setting: 's', context: 'c' } }] },
      'commands[0].checked: must follow exactly one of setting and context',
    ],
    [
      { commands: [{ id: 'a', title: 't', checked: { value: 1 } }] },
      'commands[0].checked: must follow exactly one of setting and context',
    ],
    [{ commands: [{ id: 'a', title: 't', checked: { context: 3 } }] }, 'commands[0].checked.context: must be a string'],
    [
      { commands: [{ id: 'a', title: 't', checked: { context: 'c', when: 'x' } }] },
      'commands[0].checked.when: is not a known field',
    ],
  ])('name a wrong shape where it is: %j', (contributes, problem) => {
    expect(checkContributions(contributes)).toContain(problem);
  });
});
