import { act, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { TOP_FALLBACKS, TopPage } from '../src/pages/TopPage';
import { holdDataFiles, serveDataFiles, TEXT } from './dataFiles';
import { arrivedAt, renderPage } from './renderPage';
import { collectUnhandledRejections, settle } from './unhandled';

const [EN, JA] = [0, 1];
const top = (position: number, column: number) => TEXT.strings.top[position]?.[column] ?? '';

function renderTopPage() {
  return renderPage(<TopPage />, '/');
}

const titleTexts = () => screen.getAllByRole('heading').map((heading) => heading.textContent);
const startButton = () => screen.getByRole('button', { name: /開始|Start/ });

describe('TopPage texts', () => {
  it('shows the fallbacks first, then the Japanese texts; only the third title line changes', async () => {
    const requests = holdDataFiles();
    renderTopPage();

    expect(titleTexts()).toEqual([TOP_FALLBACKS.mainTitle, TOP_FALLBACKS.subtitle, TOP_FALLBACKS.thirdLine]);
    expect(startButton()).toHaveTextContent('開始');

    await act(() => requests[0]!.respond());
    expect(titleTexts()).toEqual([top(3, JA), top(4, JA), top(5, JA)]);
    expect(titleTexts().slice(0, 2)).toEqual([TOP_FALLBACKS.mainTitle, TOP_FALLBACKS.subtitle]);
    expect(top(5, JA).length).toBeGreaterThan(TOP_FALLBACKS.thirdLine.length);
    expect(startButton()).toHaveTextContent(top(0, JA));
  });

  it('switches to English and back; the language card reads the same throughout', async () => {
    serveDataFiles();
    const user = userEvent.setup();
    renderTopPage();
    const cardTexts = () => [
      screen.getByText('表示言語設定 / Display Languages'),
      screen.getByRole('button', { name: '日本語' }),
      screen.getByRole('button', { name: 'English' }),
    ];
    expect(cardTexts()).toHaveLength(3);

    await user.click(screen.getByRole('button', { name: 'English' }));
    expect(await screen.findByRole('button', { name: 'Start' })).toBeInTheDocument();
    expect(titleTexts()).toEqual([top(3, EN), top(4, EN), top(5, EN)]);
    expect(cardTexts()).toHaveLength(3);

    await user.click(screen.getByRole('button', { name: '日本語' }));
    expect(await screen.findByRole('button', { name: '開始' })).toBeInTheDocument();
    expect(titleTexts()).toEqual([top(3, JA), top(4, JA), top(5, JA)]);
  });

  it('loads nothing when the language in force is chosen again', async () => {
    const fetchMock = serveDataFiles();
    const user = userEvent.setup();
    renderTopPage();
    await screen.findByText(top(5, JA));

    await user.click(screen.getByRole('button', { name: '日本語' }));
    await settle();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it.each([
    // Request 1 is the English load that the second click overtakes; request 2 is Japanese.
    { name: 'the overtaken load arrives last', answerOrder: [2, 1] },
    { name: 'the overtaken load arrives first', answerOrder: [1, 2] },
  ])('ends in the language in force when $name', async ({ answerOrder }) => {
    const requests = holdDataFiles();
    const user = userEvent.setup();
    renderTopPage();
    await act(() => requests[0]!.respond());

    await user.click(screen.getByRole('button', { name: 'English' }));
    await user.click(screen.getByRole('button', { name: '日本語' }));
    expect(requests).toHaveLength(3);
    for (const request of answerOrder) {
      await act(() => requests[request]!.respond());
    }
    await settle();
    expect(startButton()).toHaveTextContent(top(0, JA));
    expect(titleTexts()).toEqual([top(3, JA), top(4, JA), top(5, JA)]);
  });
});

describe('TopPage Start', () => {
  it.each([
    { choose: [], lang: 'ja' },
    { choose: ['English'], lang: 'en' },
    { choose: ['English', '日本語'], lang: 'ja' },
  ])('opens the selection page with the language in force after $choose', async ({ choose, lang }) => {
    serveDataFiles();
    const user = userEvent.setup();
    renderTopPage();
    for (const button of choose) {
      await user.click(screen.getByRole('button', { name: button }));
    }
    await user.click(startButton());
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/selectvideo', state: { lang } });
  });

  it('passes the chosen language even before its texts have loaded', async () => {
    holdDataFiles();
    const user = userEvent.setup();
    renderTopPage();
    await user.click(screen.getByRole('button', { name: 'English' }));
    await user.click(screen.getByRole('button', { name: '開始' }));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/selectvideo', state: { lang: 'en' } });
  });
});

describe('TopPage when text.json cannot be loaded', () => {
  it('keeps the fallbacks, stays usable and tries again on each language change', async () => {
    const unhandled = collectUnhandledRejections();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fetchMock = serveDataFiles({ '/json/text.json': new TypeError('Failed to fetch') });
    const user = userEvent.setup();
    renderTopPage();
    await settle();

    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(unhandled).toEqual([new Error('Failed to load json file')]);
    expect(titleTexts()).toEqual([TOP_FALLBACKS.mainTitle, TOP_FALLBACKS.subtitle, TOP_FALLBACKS.thirdLine]);

    await user.click(screen.getByRole('button', { name: 'English' }));
    await settle();
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(startButton()).toHaveTextContent(TOP_FALLBACKS.start);

    await user.click(startButton());
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/selectvideo', state: { lang: 'en' } });
  });
});
