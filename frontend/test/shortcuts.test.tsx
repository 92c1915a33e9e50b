import { act, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { registerReloadShortcuts } from '../src/shortcuts/registerReloadShortcuts';
import { startApp } from '../src/startApp';
import { serveDataFiles } from './dataFiles';
import { installShellStub } from './shellStub';
import { collectUnhandledRejections, settle } from './unhandled';

const REGISTER = 'plugin:global-shortcut|register';

interface RegisterArgs {
  shortcuts: string[];
  handler: string;
}

/** Answers registrations the way the system does: the second taking of a key is refused. */
function installShortcutService(refuse: (accelerator: string) => boolean = () => false) {
  const shell = installShellStub({
    [REGISTER]: (args) => {
      const [accelerator = ''] = (args as { shortcuts: string[] }).shortcuts;
      if (refuse(accelerator)) {
        throw `HotKey already registerd: ${accelerator}`;
      }
      return null;
    },
  });
  const registrations = () => shell.calls.map(({ args }) => args as RegisterArgs);
  return { shell, registrations };
}

describe('registerReloadShortcuts', () => {
  it('registers F5, Ctrl+R and CmdOrCtrl+R in order, each with a channel of its own', async () => {
    const { registrations } = installShortcutService();
    await registerReloadShortcuts();

    expect(registrations().map(({ shortcuts }) => shortcuts)).toEqual([['F5'], ['Ctrl+R'], ['CmdOrCtrl+R']]);
    const channels = registrations().map(({ handler }) => handler);
    expect(channels.every((channel) => /^__CHANNEL__:\d+$/.test(channel))).toBe(true);
    expect(new Set(channels).size).toBe(3);
  });

  it('waits for each reply before sending the next registration', async () => {
    const replies: Array<() => void> = [];
    const shell = installShellStub({ [REGISTER]: () => new Promise<void>((resolve) => replies.push(resolve)) });
    const sequence = registerReloadShortcuts();

    await settle();
    expect(shell.calls).toHaveLength(1);
    replies[0]?.();
    await settle();
    expect(shell.calls).toHaveLength(2);
    replies[1]?.();
    await settle();
    replies[2]?.();
    await expect(sequence).resolves.toBeUndefined();
    expect(shell.calls).toHaveLength(3);
  });

  it.each([
    { refused: 'CmdOrCtrl+R', tried: ['F5', 'Ctrl+R', 'CmdOrCtrl+R'] },
    { refused: 'Ctrl+R', tried: ['F5', 'Ctrl+R'] },
    { refused: 'F5', tried: ['F5'] },
  ])('ends at the first refusal ($refused) and passes it on', async ({ refused, tried }) => {
    const { registrations } = installShortcutService((accelerator) => accelerator === refused);
    await expect(registerReloadShortcuts()).rejects.toBe(`HotKey already registerd: ${refused}`);
    expect(registrations().map(({ shortcuts }) => shortcuts[0])).toEqual(tried);
  });

  it('ignores whatever the shortcut service sends on the channels', async () => {
    const { shell, registrations } = installShortcutService();
    await registerReloadShortcuts();
    const channelId = Number(registrations()[0]?.handler.split(':')[1]);
    expect(() => shell.deliver(channelId, { index: 0, message: { shortcut: 'F5', state: 'Pressed' } })).not.toThrow();
  });
});

describe('startApp', () => {
  let unmountApp = () => {};
  afterEach(() => {
    act(() => unmountApp());
    document.body.innerHTML = '';
  });

  it('shows the start page and registers the keys once despite StrictMode, leaving the refusal unhandled', async () => {
    const unhandled = collectUnhandledRejections();
    serveDataFiles();
    // On Windows "CmdOrCtrl+R" is the key "Ctrl+R" has just taken, so the system refuses it.
    const { registrations } = installShortcutService((accelerator) => accelerator === 'CmdOrCtrl+R');
    const root = document.body.appendChild(document.createElement('div'));

    act(() => {
      const app = startApp(root);
      unmountApp = () => app.unmount();
    });

    expect(await screen.findByRole('button', { name: 'English' })).toBeInTheDocument();
    await settle();
    expect(registrations().map(({ shortcuts }) => shortcuts[0])).toEqual(['F5', 'Ctrl+R', 'CmdOrCtrl+R']);
    expect(unhandled).toEqual(['HotKey already registerd: CmdOrCtrl+R']);
  });
});
