// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { BackendError } from '../../src/backend/errors';
import { remoteErrorParts, remoteErrorText } from '../../src/features/remote/errors';
import { I18nService } from '../../src/i18n/i18n';
import english from '../../src/features/remote/locales/en.json';

const i18n = new I18nService();
i18n.addBundle('remote', { en: english });

describe('remote error texts', () => {
  // The sentence in the UI language, and the back end's English words as a line below it when
  // they say more than the sentence.
  it.each([
    {
      error: new BackendError('notFound', 'notConnected: the site no longer exists'),
      message: 'Not connected to the server.',
      detail: 'the site no longer exists',
    },
    {
      // The cause of a dropped connection stays, and nothing sends the user to a panel.
      error: new BackendError('io', 'notConnected: Connection reset by peer (os error 104)'),
      message: 'Not connected to the server.',
      detail: 'Connection reset by peer (os error 104)',
    },
    {
      error: new BackendError('io', 'notConnected: the site is not connected'),
      message: 'Not connected to the server.',
    },
    { error: new BackendError('cancelled', 'notConnected: not connected'), message: 'Not connected to the server.' },
    {
      error: new BackendError('io', 'auth:   Permission denied (password) '),
      message: 'The server refused the login.',
      detail: 'Permission denied (password)',
    },
    // A detail that only says the sentence again is left out, whatever its case or full stop.
    {
      error: new BackendError('io', 'timeout: the server did not answer in time'),
      message: 'The server did not answer in time.',
    },
    {
      error: new BackendError('io', 'timeout: The server did not answer.'),
      message: 'The server did not answer in time.',
    },
    {
      error: new BackendError('io', 'timeout:h did not answer in time'),
      message: 'The server did not answer in time.',
      detail: 'h did not answer in time',
    },
    { error: new BackendError('io', 'unreachable: '), message: 'The server cannot be reached.' },
    {
      // A key file that cannot be read is the user's file, named with the system's reason.
      error: new BackendError('invalidInput', 'keyFile: /home/me/.ssh/id_gone: No such file or directory (os error 2)'),
      message: 'The private key file cannot be read.',
      detail: '/home/me/.ssh/id_gone: No such file or directory (os error 2)',
    },
    {
      error: new BackendError('invalidInput', 'key: the file holds no private key that can be read'),
      message: 'The private key cannot be used.',
      detail: 'the file holds no private key that can be read',
    },
    { error: new BackendError('notFound', 'no such file', '/a'), message: '"a.txt" was not found on the server.' },
    { error: new BackendError('alreadyExists', 'already exists'), message: '"a.txt" already exists on the server.' },
    {
      error: new BackendError('invalidInput', 'invalid port'),
      message: 'This cannot be done.',
      detail: 'invalid port',
    },
    // A label the page does not know is only text; the code decides.
    {
      error: new BackendError('permissionDenied', 'sftp: refused'),
      message: 'Permission denied on the server: "a.txt".',
    },
    {
      error: new BackendError('io', 'broken pipe'),
      message: 'The operation on "a.txt" failed.',
      detail: 'broken pipe',
    },
    { error: new Error('boom'), message: 'The operation on "a.txt" failed.', detail: 'boom' },
    {
      error: { code: 'tooLarge', message: 'file is 70000000 bytes' },
      message: '"a.txt" is too large to edit (more than 64 MB). Download it instead.',
    },
  ])('$error.message', ({ error, message, detail }) => {
    expect(remoteErrorParts(i18n.t, error, 'a.txt')).toEqual(detail === undefined ? { message } : { message, detail });
    expect(remoteErrorText(i18n.t, error, 'a.txt')).toBe(detail === undefined ? message : `${message}\n${detail}`);
  });

  it('says each sentence of a labelled failure once, in German too', async () => {
    const german = new I18nService();
    german.addBundle('remote', { en: english });
    await german.setLocale('de');
    expect(remoteErrorText(german.t, new BackendError('io', 'timeout: the server did not answer in time'))).toBe(
      'Der Server hat nicht rechtzeitig geantwortet.',
    );
    expect(remoteErrorText(german.t, new BackendError('io', 'notConnected: Broken pipe (os error 32)'))).toBe(
      'Nicht mit dem Server verbunden.\nBroken pipe (os error 32)',
    );
  });
});
