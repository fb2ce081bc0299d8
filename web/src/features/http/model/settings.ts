// The HTTP client's settings: registered at boot, before the client's own code has loaded.
export const MAX_RESPONSE_MB = 256;
export const DEFAULT_RESPONSE_MB = 50;

export const SETTING_TIMEOUT = 'http.timeoutSeconds';
export const SETTING_REDIRECTS = 'http.followRedirects';
export const SETTING_VERIFY_TLS = 'http.verifyTls';
export const SETTING_MAX_MB = 'http.maxResponseMB';

export const SETTING_DEFAULTS = {
  [SETTING_TIMEOUT]: 30,
  [SETTING_REDIRECTS]: true,
  [SETTING_VERIFY_TLS]: true,
  [SETTING_MAX_MB]: DEFAULT_RESPONSE_MB,
};
