import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FadeIn } from '../src/frame/FadeIn';
import { loadJson } from '../src/loadJson';
import { DATA_FILES, serveDataFiles } from './dataFiles';

describe('loadJson', () => {
  afterEach(() => {
    window.history.replaceState(null, '', '/');
  });

  it.each(['/', '/selectvideo', '/decrypt', '/mainvideoplayer'])(
    'reaches /json/<name> at the origin root from route %s',
    async (route) => {
      window.history.replaceState(null, '', route);
      const fetchMock = serveDataFiles();
      await expect(loadJson('files.json')).resolves.toEqual(JSON.parse(DATA_FILES['/json/files.json'] ?? ''));
      await expect(loadJson('text.json')).resolves.toHaveProperty('languages', ['en', 'ja']);
      const requested = fetchMock.mock.calls.map(([input]) => new URL(String(input), window.location.href).pathname);
      expect(requested).toEqual(['/json/files.json', '/json/text.json']);
    },
  );

  it('fetches again on every call', async () => {
    const fetchMock = serveDataFiles();
    await loadJson('text.json');
    await loadJson('text.json');
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('ignores the HTTP status and parses whatever body arrives', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"ok":true}', { status: 404 })));
    await expect(loadJson('text.json')).resolves.toEqual({ ok: true });
  });

  it.each<{ name: string; fileName: string; overrides: Record<string, Error> }>([
    { name: 'a request that fails', fileName: 'text.json', overrides: { '/json/text.json': new TypeError('Failed to fetch') } },
    { name: 'a body that is not JSON (the page document for a missing file)', fileName: 'missing.json', overrides: {} },
  ])('logs one console line and rejects with a plain error for $name', async ({ fileName, overrides }) => {
    serveDataFiles(overrides);
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});

    const failure = await loadJson(fileName).catch((error: unknown) => error);

    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Failed to load json file');
    expect((failure as Error).cause).toBeUndefined();
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0]?.[0]).toBe('json の読み込み中にエラーが発生しました:');
    expect(consoleError.mock.calls[0]?.[1]).toBeInstanceOf(Error);
  });
});

describe('FadeIn', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('starts transparent and turns opaque 50 ms after mount, with a half-second transition', () => {
    render(<FadeIn>page</FadeIn>);
    const wrapper = screen.getByText('page');
    expect(wrapper).toHaveStyle({ opacity: '0', transition: 'opacity 0.5s ease-in-out' });

    act(() => vi.advanceTimersByTime(49));
    expect(wrapper).toHaveStyle({ opacity: '0' });
    act(() => vi.advanceTimersByTime(1));
    expect(wrapper).toHaveStyle({ opacity: '1' });
  });

  it('fades in anew on every mount, and a page left early just never shows', () => {
    const consoleError = vi.spyOn(console, 'error');
    const first = render(<FadeIn>first visit</FadeIn>);
    first.unmount();
    act(() => vi.advanceTimersByTime(50));

    render(<FadeIn>second visit</FadeIn>);
    expect(screen.getByText('second visit')).toHaveStyle({ opacity: '0' });
    act(() => vi.advanceTimersByTime(50));
    expect(screen.getByText('second visit')).toHaveStyle({ opacity: '1' });
    expect(consoleError).not.toHaveBeenCalled();
  });
});
