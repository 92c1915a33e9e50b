import { Channel } from './channel';
import { invoke } from './core';

/**
 * Registers a system-wide keyboard shortcut. The returned promise settles once the system
 * has taken the key (or refused it); presses arrive on `handler`.
 */
export function register(accelerator: string, handler: (event: unknown) => void): Promise<void> {
  return invoke<void>('plugin:global-shortcut|register', {
    shortcuts: [accelerator],
    handler: new Channel(handler),
  });
}
