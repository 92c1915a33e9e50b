import { register } from '../bridge/shortcut';

// Taking these keys system-wide keeps them from ever reaching the web view, which would
// otherwise reload the page and lose the viewer's state. "CmdOrCtrl+R" names the same key
// as "Ctrl+R" on this platform; it is kept for platforms where the two differ.
export const RELOAD_ACCELERATORS = ['F5', 'Ctrl+R', 'CmdOrCtrl+R'] as const;

function ignoreShortcutPress(): void {}

/**
 * Registers the reload keys one after another. The first refusal ends the sequence and is
 * passed on to the caller as the returned promise's rejection.
 */
export async function registerReloadShortcuts(): Promise<void> {
  for (const accelerator of RELOAD_ACCELERATORS) {
    await register(accelerator, ignoreShortcutPress);
  }
}
