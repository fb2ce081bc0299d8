import { describe, expect, it } from 'vitest';
import { confirmHostKey, showHostKeyChanged } from '../../src/features/remote/prompts';
import { I18nService } from '../../src/i18n/i18n';
import type { App } from '../../src/services/app';
import type { MessageOptions } from '../../src/services/ui/dialogs';
import english from '../../src/features/remote/locales/en.json';
import common from '../../src/locales/en/common.json';

/** An App with the real English texts whose message dialogs answer `answer` and are kept. */
function appAnswering(answer: string) {
  const i18n = new I18nService();
  i18n.addBundle('remote', { en: english });
  i18n.addBundle('common', { en: common });
  const shown: MessageOptions[] = [];
  const app = {
    t: i18n.t,
    dialogs: {
      message: async (options: MessageOptions) => {
        shown.push(options);
        return answer;
      },
    },
  } as unknown as App;
  return { app, shown };
}

describe('questions about a server key', () => {
  it.each([
    {
      key: { host: 'h', port: 22, keyType: 'ssh-ed25519', fingerprint: 'SHA256:abc' },
      title: 'Unknown Server',
      message: /^This is the first connection to h\./,
      keyType: 'ssh-ed25519',
    },
    {
      key: { host: 'h', port: 990, keyType: 'x509', fingerprint: 'SHA256:def' },
      title: 'Unverified Certificate',
      message: /^No trusted authority signed the certificate of h\./,
      keyType: 'TLS certificate',
    },
  ])('asks about a $title and trusts only on "Trust and Connect"', async ({ key, title, message, keyType }) => {
    const trusting = appAnswering('trust');
    expect(await confirmHostKey(trusting.app, key)).toBe(true);
    const [options] = trusting.shown;
    expect(options).toMatchObject({ kind: 'warning', title, cancelId: 'cancel' });
    expect(options!.message).toMatch(message);
    expect(options!.detail).toBe(`Server: h:${key.port}\nKey type: ${keyType}\nFingerprint: ${key.fingerprint}`);
    // The risky choice is marked as in the other dangerous questions.
    expect(options!.buttons.map((b) => [b.label, !!b.primary, !!b.danger])).toEqual([
      ['Trust and Connect', true, true],
      ['Cancel', false, false],
    ]);
    expect(await confirmHostKey(appAnswering('cancel').app, key)).toBe(false);
  });

  it.each([
    { keyType: 'ssh-rsa', port: 22, shown: 'ssh-rsa', button: 'Forget Server Key' },
    { keyType: 'x509', port: 990, shown: 'TLS certificate', button: 'Forget Server Certificate' },
  ])(
    'warns of a changed $keyType with both fingerprints and names "$button"',
    async ({ keyType, port, shown, button }) => {
      const { app, shown: dialogs } = appAnswering('close');
      await showHostKeyChanged(app, { host: 'h', port, keyType, fingerprint: 'SHA256:new' }, 'SHA256:old');
      expect(dialogs[0]).toMatchObject({ kind: 'warning', title: 'Server Identity Changed' });
      expect(dialogs[0]!.message).toMatch(
        /^WARNING: the identity of h is not the one trusted before\..*\n\nIf the change/s,
      );
      expect(dialogs[0]!.message).toContain(`then use “${button}” in the Site Manager`);
      expect(dialogs[0]!.detail).toBe(
        `Server: h:${port}\nKey type: ${shown}\nPresented: SHA256:new\nTrusted: SHA256:old`,
      );
      expect(dialogs[0]!.buttons.map((b) => b.label)).toEqual(['Close']);
    },
  );
});
