import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { SELECT_FALLBACKS, SelectPage } from '../src/pages/SelectPage';
import { holdDataFiles, serveDataFiles, TEXT } from './dataFiles';
import { arrivedAt, renderPage } from './renderPage';
import { collectUnhandledRejections, settle } from './unhandled';

function renderSelectPage(lang: string) {
  return renderPage(<SelectPage />, '/selectvideo', { lang });
}

const headingTexts = () => screen.getAllByRole('heading').map((heading) => heading.textContent);
const tileImages = (container: HTMLElement) => [...container.querySelectorAll('img')];
const tileFrame = (image: HTMLImageElement) => image.parentElement as HTMLElement;

/** A copy of the shipped text.json with a different list of tiles. */
function textWithTiles(count: number): string {
  const tiles = Array.from({ length: count }, (_, position) => ({
    path: `./img/t${position}.jpg`,
    title: [`tile ${position}`, `タイル ${position}`],
    index: `${position}`.padStart(2, '0'),
  }));
  return JSON.stringify({ ...TEXT, param: { select: tiles } });
}

describe('SelectPage texts and tiles', () => {
  it('shows the side bar, the fallback headings and no tiles until text.json has loaded', async () => {
    const requests = holdDataFiles();
    const { container } = renderSelectPage('en');

    expect(screen.getByRole('button', { name: SELECT_FALLBACKS.back })).toBeInTheDocument();
    expect(headingTexts()).toEqual([SELECT_FALLBACKS.mainVideos, SELECT_FALLBACKS.loopSets]);
    expect(tileImages(container)).toHaveLength(0);

    await act(() => requests[0]!.respond());
    expect(screen.getByRole('button', { name: 'Back Top' })).toBeInTheDocument();
    expect(tileImages(container)).toHaveLength(6);
  });

  it.each([
    { lang: 'en', column: 0, back: 'Back Top', headings: ['Main video(Part1・Part2)', 'Loop Animation videos(Quillorent)'] },
    { lang: 'ja', column: 1, back: 'Topに戻る', headings: ['本編動画(前編・後編)', 'ループアニメーション(Quillorent)'] },
  ])('reads everything in the column of "$lang"', async ({ lang, column, back, headings }) => {
    serveDataFiles();
    const { container } = renderSelectPage(lang);

    // The Japanese labels equal the fallbacks, so the drawn tiles tell that loading has finished.
    const tiles = TEXT.param.select;
    await waitFor(() => expect(tileImages(container)).toHaveLength(tiles.length));
    expect(screen.getByRole('button', { name: back })).toBeInTheDocument();
    expect(headingTexts()).toEqual(headings);
    const images = tileImages(container);
    expect(images.map((image) => image.getAttribute('src'))).toEqual(tiles.map((tile) => tile.path));
    expect(images.map((image) => image.getAttribute('alt'))).toEqual(tiles.map((tile) => tile.title[column]));
    // Only the loop-set tiles carry a caption; the main-video tiles hold just the picture.
    expect(images.map((image) => tileFrame(image).textContent)).toEqual(
      tiles.map((tile, position) => (position < 2 ? '' : tile.title[column])),
    );
  });

  it('matches its Japanese fallbacks to the Japanese texts of text.json', () => {
    expect(TEXT.strings.select.map((pair) => pair[1])).toEqual([
      SELECT_FALLBACKS.back,
      SELECT_FALLBACKS.mainVideos,
      SELECT_FALLBACKS.loopSets,
    ]);
  });

  it.each([
    { count: 2, firstGrid: 2, secondGrid: 0 },
    { count: 4, firstGrid: 2, secondGrid: 2 },
    { count: 8, firstGrid: 2, secondGrid: 4 },
  ])('of $count tiles in text.json shows $firstGrid in the first grid and $secondGrid in the second', async ({ count, firstGrid, secondGrid }) => {
    serveDataFiles({ '/json/text.json': textWithTiles(count) });
    const { container } = renderSelectPage('en');
    await screen.findByRole('button', { name: 'Back Top' });

    const loopHeading = screen.getByRole('heading', { name: 'Loop Animation videos(Quillorent)' });
    const belowLoopHeading = (image: HTMLImageElement) =>
      Boolean(loopHeading.compareDocumentPosition(image) & Node.DOCUMENT_POSITION_FOLLOWING);
    const images = tileImages(container);
    expect(images.filter((image) => !belowLoopHeading(image))).toHaveLength(firstGrid);
    expect(images.filter(belowLoopHeading)).toHaveLength(secondGrid);
    expect(images.map((image) => image.getAttribute('src'))).toEqual(
      Array.from({ length: firstGrid + secondGrid }, (_, position) => `./img/t${position}.jpg`),
    );
  });
});

describe('SelectPage navigation', () => {
  it.each(
    TEXT.param.select.map((tile, position) => ({
      position,
      route: position < 2 ? '/mainvideoplayer' : '/decrypt',
      index: tile.index,
    })),
  )('tile $position opens $route with set $index', async ({ position, route, index }) => {
    serveDataFiles();
    const user = userEvent.setup();
    const { container } = renderSelectPage('en');
    await screen.findByRole('button', { name: 'Back Top' });

    await user.click(tileFrame(tileImages(container)[position]!));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: route, state: { lang: 'en', index } });
  });

  it('opens a tile with the navigated language when entered in Japanese', async () => {
    serveDataFiles();
    const user = userEvent.setup();
    const { container } = renderSelectPage('ja');
    await screen.findAllByRole('img');
    await user.click(tileFrame(tileImages(container)[5]!));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/decrypt', state: { lang: 'ja', index: '04' } });
  });

  it('goes back to the start page with no navigation state', async () => {
    serveDataFiles();
    const user = userEvent.setup();
    renderSelectPage('en');
    await user.click(await screen.findByRole('button', { name: 'Back Top' }));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/', state: null });
  });
});

describe('SelectPage when text.json cannot be loaded', () => {
  it('keeps the fallbacks, draws no tile and still goes back', async () => {
    const unhandled = collectUnhandledRejections();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    serveDataFiles({ '/json/text.json': new TypeError('Failed to fetch') });
    const user = userEvent.setup();
    const { container } = renderSelectPage('en');
    await settle();

    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(unhandled).toEqual([new Error('Failed to load json file')]);
    expect(headingTexts()).toEqual([SELECT_FALLBACKS.mainVideos, SELECT_FALLBACKS.loopSets]);
    expect(tileImages(container)).toHaveLength(0);

    await user.click(screen.getByRole('button', { name: SELECT_FALLBACKS.back }));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/', state: null });
  });
});
