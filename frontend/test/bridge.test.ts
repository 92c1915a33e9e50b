import { describe, expect, it, vi } from 'vitest';
import { Channel } from '../src/bridge/channel';
import { convertFileSrc, invoke } from '../src/bridge/core';
import { join, resolveDirectory } from '../src/bridge/path';
import { register } from '../src/bridge/shortcut';
import { installShellStub } from './shellStub';

describe('invoke', () => {
  it('passes the arguments through and resolves with the reply', async () => {
    const shell = installShellStub({ greet: (args) => `Hello, ${(args as { name: string }).name}!` });
    await expect(invoke('greet', { name: 'Ada' })).resolves.toBe('Hello, Ada!');
    expect(shell.calls).toEqual([{ cmd: 'greet', args: { name: 'Ada' } }]);
  });

  it('sends an empty argument object by default', async () => {
    const shell = installShellStub({ ping: () => null });
    await invoke('ping');
    expect(shell.internals.invoke).toHaveBeenCalledWith('ping', {});
  });

  it('rejects with the shell error value itself, not an Error', async () => {
    installShellStub();
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
  });

  it('rejects (rather than throwing) when the page runs outside the shell', async () => {
    const call = invoke('greet');
    await expect(call).rejects.toThrow(/not available/);
  });
});

describe('Channel', () => {
  it('serialises as its callback id', () => {
    installShellStub();
    const channel = new Channel();
    expect(JSON.stringify({ handler: channel })).toBe(`{"handler":"__CHANNEL__:${channel.id}"}`);
  });

  it.each([
    { name: 'in order', arrival: [0, 1, 2] },
    { name: 'reversed', arrival: [2, 1, 0] },
    { name: 'shuffled', arrival: [1, 3, 0, 2] },
  ])('hands messages over in sequence when they arrive $name', ({ arrival }) => {
    const shell = installShellStub();
    const received: string[] = [];
    const channel = new Channel<string>((message) => received.push(message));
    for (const index of arrival) {
      shell.deliver(channel.id, { index, message: `m${index}` });
    }
    expect(received).toEqual([...arrival].sort().map((index) => `m${index}`));
  });

  it('holds back later messages until the missing one arrives, and ignores repeats', () => {
    const shell = installShellStub();
    const onmessage = vi.fn();
    const channel = new Channel(onmessage);
    shell.deliver(channel.id, { index: 1, message: 'second' });
    expect(onmessage).not.toHaveBeenCalled();
    shell.deliver(channel.id, { index: 0, message: 'first' });
    shell.deliver(channel.id, { index: 0, message: 'first again' });
    expect(onmessage.mock.calls).toEqual([['first'], ['second']]);
  });

  it('delivers to a handler set after construction', () => {
    const shell = installShellStub();
    const channel = new Channel<number>();
    const onmessage = vi.fn();
    channel.onmessage = onmessage;
    shell.deliver(channel.id, { index: 0, message: 7 });
    expect(onmessage).toHaveBeenCalledWith(7);
  });
});

describe('path and shortcut commands', () => {
  it('resolves a base directory and joins paths with the shell', async () => {
    const shell = installShellStub({
      'plugin:path|resolve_directory': () => '/opt/viewer',
      'plugin:path|join': (args) => (args as { paths: string[] }).paths.join('/'),
    });
    await expect(resolveDirectory(11)).resolves.toBe('/opt/viewer');
    await expect(join('/opt/viewer', 'a/b.dat')).resolves.toBe('/opt/viewer/a/b.dat');
    expect(shell.calls).toEqual([
      { cmd: 'plugin:path|resolve_directory', args: { directory: 11 } },
      { cmd: 'plugin:path|join', args: { paths: ['/opt/viewer', 'a/b.dat'] } },
    ]);
  });

  it('registers one accelerator with a fresh channel that reaches the handler', async () => {
    const shell = installShellStub({ 'plugin:global-shortcut|register': () => null });
    const handler = vi.fn();
    await register('F5', handler);
    expect(shell.calls).toHaveLength(1);
    const args = shell.calls[0]?.args as { shortcuts: string[]; handler: string };
    expect(args.shortcuts).toEqual(['F5']);
    const channelId = Number(args.handler.replace('__CHANNEL__:', ''));
    shell.deliver(channelId, { index: 0, message: { shortcut: 'F5', state: 'Pressed' } });
    expect(handler).toHaveBeenCalledWith({ shortcut: 'F5', state: 'Pressed' });
  });

  it('forms local-file URLs with the asset protocol unless told otherwise', () => {
    const shell = installShellStub();
    convertFileSrc('/opt/viewer/a.dat');
    convertFileSrc('/opt/viewer/a.dat', 'other');
    expect(vi.mocked(shell.internals.convertFileSrc).mock.calls).toEqual([
      ['/opt/viewer/a.dat', 'asset'],
      ['/opt/viewer/a.dat', 'other'],
    ]);
  });
});
