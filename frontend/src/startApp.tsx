import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './AppRoot';
import { registerReloadShortcuts } from './shortcuts/registerReloadShortcuts';

/**
 * Mounts the application and, once per document load, takes the reload keys. The
 * registration is not awaited and a refusal is deliberately left unhandled: it ends the
 * sequence and shows only in the console, while the pages work as usual.
 */
export function startApp(rootElement: HTMLElement): void {
  void registerReloadShortcuts();
  createRoot(rootElement).render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}
