import { describe, expect, it } from 'vitest';
import { BackendError } from '../../src/backend/errors';
import { remoteErrorText } from '../../src/features/remote/errors';
import { I18nService } from '../../src/i18n/i18n';
import english from '../../src/features/remote/locales/en.json';

const i18n = new I18nService();
i18n.addBundle('remote', { en: english });

describe('remote error texts', () => {
  it.each([
    {
      error: new BackendError('notFound', 'notConnected: the site no longer exists'),
      text: 'Not connected to the server. Connect again from the Remote panel.',
    },
    {
      error: new BackendError('io', 'auth:   Permission denied (password) '),
      text: 'The server refused the login. Permission denied (password)',
    },
    {
      error: new BackendError('io', 'timeout:h did not answer in time'),
      text: 'The server did not answer in time. h did not answer in time',
    },
    { error: new BackendError('notFound', 'no such file', '/a'), text: '"a.txt" was not found on the server.' },
    { error: new BackendError('alreadyExists', 'already exists'), text: '"a.txt" already exists on the server.' },
    { error: new BackendError('invalidInput', 'invalid port'), text: 'This cannot be done: invalid port' },
    // A label the page does not know is only text; the code decides.
    { error: new BackendError('permissionDenied', 'sftp: refused'), text: 'Permission denied on the server: "a.txt".' },
    { error: new BackendError('io', 'broken pipe'), text: 'The operation on "a.txt" failed: broken pipe' },
    { error: new Error('boom'), text: 'The operation on "a.txt" failed: boom' },
    {
      error: { code: 'tooLarge', message: 'file is 70000000 bytes' },
      text: expect.stringContaining('more than 64 MB'),
    },
  ])('$error.message', ({ error, text }) => {
    expect(remoteErrorText(i18n.t, error, 'a.txt')).toEqual(text);
  });
});
