import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../src/AppRoot';
import { holdDataFiles, serveDataFiles } from './dataFiles';
import { installShellStub } from './shellStub';

/** Resolves at the next history traversal (back or forward) of the page. */
function nextPopState(): Promise<void> {
  return new Promise((resolve) => window.addEventListener('popstate', () => resolve(), { once: true }));
}

async function stepBack(): Promise<void> {
  const landed = nextPopState();
  window.history.back();
  await act(() => landed);
  // The back lock answers the landing with a forward step; let that traversal finish too.
  await act(() => nextPopState());
}

beforeEach(() => {
  window.history.replaceState(null, '', '/');
  serveDataFiles();
  installShellStub({
    'plugin:path|resolve_directory': () => '/opt/quillorent',
    'plugin:path|join': (args) => (args as { paths: string[] }).paths.join('/'),
  });
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
});

afterEach(() => {
  window.history.replaceState(null, '', '/');
});

describe('AppRoot', () => {
  it('opens the start page at "/" in Japanese', async () => {
    render(<AppRoot />);
    // "開始" is also the fallback label; the third title line tells that text.json has loaded.
    expect(await screen.findByText('with Quillorent - 体験版 -')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '開始' })).toBeInTheDocument();
  });

  it('cancels the right-click menu anywhere on a page', async () => {
    render(<AppRoot />);
    const title = await screen.findByText('with Quillorent - 体験版 -');
    expect(fireEvent.contextMenu(title)).toBe(false);
  });

  it('goes start → selection (English) → start again in Japanese', async () => {
    const user = userEvent.setup();
    render(<AppRoot />);
    await user.click(screen.getByRole('button', { name: 'English' }));
    await user.click(await screen.findByRole('button', { name: 'Start' }));

    expect(window.location.pathname).toBe('/selectvideo');
    expect(await screen.findByRole('heading', { name: 'Main video(Part1・Part2)' })).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Back Top' }));
    expect(window.location.pathname).toBe('/');
    expect(await screen.findByRole('button', { name: '開始' })).toBeInTheDocument();
  });

  it('reaches the main video player from a tile and comes back in the same language', async () => {
    const user = userEvent.setup();
    const { container } = render(<AppRoot />);
    await user.click(screen.getByRole('button', { name: 'English' }));
    await user.click(await screen.findByRole('button', { name: 'Start' }));
    await screen.findByRole('button', { name: 'Back Top' });
    await user.click(container.querySelector('img[src="./img/Part2.jpg"]')!.parentElement!);

    expect(window.location.pathname).toBe('/mainvideoplayer');
    await vi.waitFor(() => expect(container.querySelector('video')).toHaveAttribute('src'));
    await user.click(screen.getByRole('button', { name: 'Back Select Vidoes' }));
    expect(await screen.findByRole('button', { name: 'Back Top' })).toBeInTheDocument();
  });

  it('fades each page in as it opens', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<AppRoot />);
    const startPage = screen.getByRole('button', { name: '開始' }).closest('[style*="opacity"]');
    expect(startPage).toHaveStyle({ opacity: '0' });
    act(() => vi.advanceTimersByTime(50));
    expect(startPage).toHaveStyle({ opacity: '1' });

    await user.click(screen.getByRole('button', { name: '開始' }));
    const selectPage = screen.getByRole('button', { name: 'Topに戻る' }).closest('[style*="opacity"]');
    expect(selectPage).not.toBe(startPage);
    expect(selectPage).toHaveStyle({ opacity: '0' });
    act(() => vi.advanceTimersByTime(50));
    expect(selectPage).toHaveStyle({ opacity: '1' });
  });
});

describe('back lock', () => {
  it('keeps the page, its location and its navigated state through back steps', async () => {
    const user = userEvent.setup();
    render(<AppRoot />);
    await user.click(screen.getByRole('button', { name: 'English' }));
    await user.click(await screen.findByRole('button', { name: 'Start' }));
    const heading = await screen.findByRole('heading', { name: 'Main video(Part1・Part2)' });
    const historyLength = window.history.length;

    await stepBack();
    await stepBack();

    expect(window.location.pathname).toBe('/selectvideo');
    expect(screen.getByRole('heading', { name: 'Main video(Part1・Part2)' })).toBe(heading);
    expect(screen.getByRole('button', { name: 'Back Top' })).toBeInTheDocument();
    expect(window.history.state).toBeNull();
    expect(window.history.length).toBe(historyLength);
  });

  it('keeps the start page too, and the language chosen on it', async () => {
    const user = userEvent.setup();
    render(<AppRoot />);
    await user.click(screen.getByRole('button', { name: 'English' }));
    await screen.findByRole('button', { name: 'Start' });

    await stepBack();

    expect(window.location.pathname).toBe('/');
    expect(screen.getByRole('button', { name: 'Start' })).toBeInTheDocument();
  });

  it('keeps the navigated language for a load that finishes after a back step', async () => {
    const requests = holdDataFiles();
    const user = userEvent.setup();
    render(<AppRoot />);
    await user.click(screen.getByRole('button', { name: 'English' }));
    await user.click(screen.getByRole('button', { name: '開始' }));
    expect(window.location.pathname).toBe('/selectvideo');

    await stepBack();
    await act(() => requests.at(-1)!.respond());

    expect(await screen.findByRole('button', { name: 'Back Top' })).toBeInTheDocument();
  });
});
