// Services of declared features. A feature names the services its code provides in its
// contributes.json ("services"); a consumer that needs one on a user action asks through
// `App.whenService`, which activates that feature and resolves once the service is provided, so
// the provider's code need not run at boot for the service to be there when it is asked for.
// Loaded with the first ask for a declared service that is not there yet.
import type { App } from '../app';
import type { ServiceKey } from '../extension-points';
import type { ActivationEvent, FeatureDeclaration } from './declaration';

/** What the wait needs of the registry of declared features. */
export interface ServiceProviders {
  providerOf(id: string): FeatureDeclaration | undefined;
  switchedOn(declaration: FeatureDeclaration): boolean;
  fire(event: ActivationEvent): Promise<void>;
  activate(name: string): Promise<void>;
}

/**
 * The service under `key` once the feature that declares it has loaded. Rejects, saying why, when
 * its feature is off or fails to load, or the loaded feature did not provide it.
 */
export async function whenDeclaredService<T>(app: App, providers: ServiceProviders, key: ServiceKey<T>): Promise<T> {
  const provider = providers.providerOf(key.id);
  if (provider === undefined) throw new Error(`the service "${key.id}" is not declared`);
  const { name } = provider;
  if (!providers.switchedOn(provider)) {
    throw new Error(`the service "${key.id}" is not available: its feature ${name} is off`);
  }
  // Others that wait for the ask load with it; the provider's own load says why it failed.
  const others = providers.fire(`onService:${key.id}`);
  try {
    await providers.activate(name);
  } catch (error) {
    const detail = error instanceof Error ? error.message : String(error);
    throw new Error(`the service "${key.id}" is not available: its feature ${name} failed to load (${detail})`, {
      cause: error,
    });
  }
  await others;
  const provided = app.service(key);
  if (provided === undefined) {
    throw new Error(`the service "${key.id}" is not available: its feature ${name} did not provide it`);
  }
  return provided;
}
