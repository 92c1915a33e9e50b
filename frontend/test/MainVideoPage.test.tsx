import { act, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import { MAIN_VIDEO_BACK_FALLBACK, MainVideoPage } from '../src/pages/MainVideoPage';
import type { MainVideoEntry, MediaCatalogue } from '../src/text/mediaCatalogue';
import { DATA_FILES, holdDataFiles, serveDataFiles } from './dataFiles';
import { arrivedAt, renderPage } from './renderPage';
import { installShellStub } from './shellStub';
import { collectUnhandledRejections, settle } from './unhandled';

const RESOURCE_DIRECTORY = 'C:\\Program Files\\QuillorentV1-Sample';
const CATALOGUE = JSON.parse(DATA_FILES['/json/files.json'] ?? '') as MediaCatalogue;

/** The shell's join on Windows: one backslash-separated path without "." steps. */
function windowsJoin(args: unknown): string {
  const { paths } = args as { paths: string[] };
  return paths
    .flatMap((path) => path.split(/[\\/]/))
    .filter((part) => part !== '.' && part !== '')
    .join('\\');
}

function installPathService(overrides: Record<string, (args: unknown) => unknown> = {}) {
  return installShellStub({
    'plugin:path|resolve_directory': () => RESOURCE_DIRECTORY,
    'plugin:path|join': windowsJoin,
    ...overrides,
  });
}

const video = (container: HTMLElement) => container.querySelector('video') as HTMLVideoElement;

let load: Mock<() => void>;
beforeEach(() => {
  load = vi.fn<() => void>();
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(load);
});

describe('MainVideoPage source', () => {
  it.each([
    { index: '10', file: 'a052d2db-1b5a-12a8-b135-3d9361855cf8\\6fa236f7-f91f-c287-f663-92caf3718d0b\\27511fa2-4769-7d24-a2db-0f20fff8981c.dat' },
    { index: '20', file: 'a052d2db-1b5a-12a8-b135-3d9361855cf8\\ed61cde3-bb28-e95e-107b-046dc7f31b49\\1d031223-6cea-2b02-09a0-d9e013fde916.dat' },
  ])('plays set $index from the resource directory through the local-file protocol', async ({ index, file }) => {
    serveDataFiles();
    const shell = installPathService();
    const { container } = renderPage(<MainVideoPage />, '/mainvideoplayer', { lang: 'en', index });
    await vi.waitFor(() => expect(load).toHaveBeenCalledTimes(1));

    const entryPath = (CATALOGUE[index] as MainVideoEntry)[0][0]?.path;
    expect(shell.calls).toEqual([
      { cmd: 'plugin:path|resolve_directory', args: { directory: 11 } },
      { cmd: 'plugin:path|join', args: { paths: [RESOURCE_DIRECTORY, entryPath] } },
    ]);
    const fullPath = `${RESOURCE_DIRECTORY}\\${file}`;
    expect(shell.internals.convertFileSrc).toHaveBeenCalledWith(fullPath, 'asset');
    expect(video(container).getAttribute('src')).toBe(`http://asset.localhost/${encodeURIComponent(fullPath)}`);
    expect(video(container).getAttribute('src')).not.toMatch(/[\\:](?!\/\/)/);
  });

  it('shows the web view controls without download or picture-in-picture, and never starts by itself', () => {
    holdDataFiles();
    installPathService();
    const { container } = renderPage(<MainVideoPage />, '/mainvideoplayer', { lang: 'en', index: '10' });
    const element = video(container);

    expect(element).toHaveAttribute('controls');
    expect(element.getAttribute('controlslist')).toBe('nodownload');
    expect(element).toHaveAttribute('disablepictureinpicture');
    expect(element.autoplay || element.loop || element.muted || element.hasAttribute('poster')).toBe(false);
    expect([element.style.width, element.style.display, element.style.border]).toEqual(['100%', 'block', '3px solid black']);
    expect(element).not.toHaveAttribute('src');
  });

  it('runs no further step once the page has been left', async () => {
    serveDataFiles();
    let answerDirectory: (directory: string) => void = () => {};
    const shell = installPathService({
      'plugin:path|resolve_directory': () => new Promise<string>((resolve) => (answerDirectory = resolve)),
    });
    const page = renderPage(<MainVideoPage />, '/mainvideoplayer', { lang: 'en', index: '10' });
    await vi.waitFor(() => expect(shell.calls).toHaveLength(1));

    page.unmount();
    answerDirectory(RESOURCE_DIRECTORY);
    await settle();
    expect(shell.calls).toHaveLength(1);
    expect(load).not.toHaveBeenCalled();
  });
});

describe('MainVideoPage Back', () => {
  it.each([
    { lang: 'en', label: 'Back Select Vidoes' },
    { lang: 'ja', label: '動画選択に戻る' },
  ])('reads "$label" in "$lang" and returns to the selection page in that language', async ({ lang, label }) => {
    serveDataFiles();
    installPathService();
    const user = userEvent.setup();
    renderPage(<MainVideoPage />, '/mainvideoplayer', { lang, index: '10' });

    await user.click(await screen.findByRole('button', { name: label }));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/selectvideo', state: { lang } });
  });

  it('passes Japanese when pressed before text.json has loaded', async () => {
    const requests = holdDataFiles();
    installPathService();
    const user = userEvent.setup();
    renderPage(<MainVideoPage />, '/mainvideoplayer', { lang: 'en', index: '10' });

    await user.click(screen.getByRole('button', { name: MAIN_VIDEO_BACK_FALLBACK }));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/selectvideo', state: { lang: 'ja' } });
    await act(() => requests[0]!.respond());
  });
});

describe('MainVideoPage when a step fails', () => {
  const refuse = (reason: string) => () => {
    throw reason;
  };

  interface FailureCase {
    name: string;
    index: string;
    files: Record<string, string | Error>;
    shell: Record<string, (args: unknown) => unknown>;
    reason: unknown;
    commands: number;
    backLabel: string;
  }

  it.each<FailureCase>([
    {
      name: 'text.json cannot be loaded',
      index: '10',
      files: { '/json/text.json': new TypeError('Failed to fetch') },
      shell: {},
      reason: new Error('Failed to load json file'),
      commands: 0,
      backLabel: MAIN_VIDEO_BACK_FALLBACK,
    },
    {
      name: 'files.json cannot be loaded',
      index: '10',
      files: { '/json/files.json': new TypeError('Failed to fetch') },
      shell: {},
      reason: new Error('Failed to load json file'),
      commands: 0,
      backLabel: 'Back Select Vidoes',
    },
    {
      name: 'the catalogue has no entry for the set',
      index: '99',
      files: {},
      shell: {},
      reason: new Error('files.json has no entry for set "99"'),
      commands: 0,
      backLabel: 'Back Select Vidoes',
    },
    {
      name: 'the resource directory is refused',
      index: '20',
      files: {},
      shell: { 'plugin:path|resolve_directory': refuse('Command plugin:path|resolve_directory not allowed by ACL') },
      reason: 'Command plugin:path|resolve_directory not allowed by ACL',
      commands: 1,
      backLabel: 'Back Select Vidoes',
    },
    {
      name: 'the join reports an error',
      index: '20',
      files: {},
      shell: { 'plugin:path|join': refuse('invalid path') },
      reason: 'invalid path',
      commands: 2,
      backLabel: 'Back Select Vidoes',
    },
  ])('stops when $name: no source, nothing shown, Back still works', async ({ index, files, shell, reason, commands, backLabel }) => {
    const unhandled = collectUnhandledRejections();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    serveDataFiles(files);
    const stub = installPathService(shell);
    const user = userEvent.setup();
    const { container } = renderPage(<MainVideoPage />, '/mainvideoplayer', { lang: 'en', index });

    await vi.waitFor(() => expect(unhandled).toEqual([reason]));
    expect(stub.calls).toHaveLength(commands);
    expect(video(container)).not.toHaveAttribute('src');
    expect(load).not.toHaveBeenCalled();

    await user.click(screen.getByRole('button', { name: backLabel }));
    expect(arrivedAt(screen.getByTestId('arrived')).pathname).toBe('/selectvideo');
  });
});
