import { vi } from 'vitest';
import type { WebShellInternals } from '../src/bridge/internals';

export interface ShellStub {
  internals: WebShellInternals;
  /** Command name and arguments (as JSON, the way the shell receives them) of every call. */
  calls: Array<{ cmd: string; args: unknown }>;
  /** Delivers a raw payload to a registered callback, as the native side would. */
  deliver(callbackId: number, payload: unknown): void;
}

type CommandReply = (args: unknown) => unknown;

/**
 * Installs a fake shell interface on window. `replies` answers commands by name: a reply
 * function's result resolves the call, a thrown value rejects it. Unknown commands reject
 * with the shell's "not found" text.
 */
export function installShellStub(replies: Record<string, CommandReply> = {}): ShellStub {
  const callbacks = new Map<number, (payload: unknown) => void>();
  const calls: ShellStub['calls'] = [];
  let nextCallbackId = 1;

  const internals: WebShellInternals = {
    invoke: vi.fn(async (cmd: string, args: unknown = {}) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const reply = replies[cmd];
      if (!reply) {
        throw `Command ${cmd} not found`;
      }
      return reply(args);
    }),
    transformCallback: vi.fn((callback: (payload: unknown) => void) => {
      const id = nextCallbackId++;
      callbacks.set(id, callback);
      return id;
    }),
    unregisterCallback: vi.fn((id: number) => {
      callbacks.delete(id);
    }),
    convertFileSrc: vi.fn(
      (filePath: string, protocol = 'asset') => `http://${protocol}.localhost/${encodeURIComponent(filePath)}`,
    ),
  };
  window.__WEBSHELL_INTERNALS__ = internals;

  return {
    internals,
    calls,
    deliver(callbackId, payload) {
      callbacks.get(callbackId)?.(payload);
    },
  };
}
