import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { AppRoot } from './AppRoot';
import { registerReloadShortcuts } from './shortcuts/registerReloadShortcuts';

/**
 * Mounts the application and, once per document load, takes the reload keys. The
 * registration is not awaited and a refusal is deliberately left unhandled: it ends the
 * sequence and shows only in the console, while the pages work as usual.
 */
export function startApp(rootElement: HTMLElement): Root {
  void registerReloadShortcuts();
  const root = createRoot(rootElement);
  root.render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  return root;
}
