import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { FIRST_MOVE_LEAD_S } from '../src/loop/alignment';
import { LoopPlayerPage } from '../src/pages/LoopPlayerPage';
import { holdDataFiles, serveDataFiles, type HeldRequest } from './dataFiles';
import { stubMediaElements, stubObjectUrls } from './loopMedia';
import { arrivedAt, renderPage } from './renderPage';
import { collectUnhandledRejections } from './unhandled';

const SET_01_CLIPS = ['0101', '0102', '0103', '0104', '0105', '0106'].map((name) => `./videos/01/${name}.mp4`);
const SET_01_TRACKS = ['01_velmara', '01_sg', '01_efe'].map((name) => `./audio/01/${name}.mp3`);

const panelContainer = (panel: number) => document.querySelector(`[data-panel="${panel}"]`) as HTMLElement;
const panelVideos = (panel: number) => Array.from(panelContainer(panel).querySelectorAll('video'));
const shownBlock = (panel: number) =>
  Array.from(panelContainer(panel).querySelectorAll<HTMLElement>('[data-clip]')).find((block) => block.style.display === 'block') as HTMLElement;
/** The clip number that a panel shows (1-based, as on screen). */
const shownClip = (panel: number) => Number(shownBlock(panel).dataset.clip);

/** Lets the page make the moves that it makes in tasks of their own (when its timers are fake). */
const movesMade = () => (vi.isFakeTimers() ? act(() => vi.advanceTimersByTime(0)) : Promise.resolve());
const click = async (element: HTMLElement) => {
  await act(() => fireEvent.click(element));
  await movesMade();
};
const button = (name: string) => screen.getByRole('button', { name });
const panelButton = (panel: number, name: 'previous clip' | 'next clip') => within(shownBlock(panel)).getByRole('button', { name });
const randomSwitch = (panel: number) => within(shownBlock(panel)).getByRole('switch') as HTMLInputElement;
const setPanelCount = async (count: number) => {
  while (Number(screen.getByTestId('panel-count').textContent) !== count) {
    await click(button(Number(screen.getByTestId('panel-count').textContent) < count ? 'more panels' : 'fewer panels'));
  }
};
const tick = async () => {
  await act(() => vi.advanceTimersByTime(500));
  await movesMade();
};
/** Where a clip put in step while playing stands: ahead of the master by the first move's lead. */
const inStep = (t: number) => t + FIRST_MOVE_LEAD_S;
const canPlayThrough = (element: HTMLMediaElement) => act(() => element.dispatchEvent(new Event('canplaythrough')));

interface OpenOptions {
  state?: { lang: string; index: string };
  files?: Record<string, string | Error>;
}

/** Opens the loop player with set "01" on fake timers and waits until its media are loaded. */
async function openPlayer({ state = { lang: 'en', index: '01' }, files = {} }: OpenOptions = {}) {
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const media = stubMediaElements();
  const urls = stubObjectUrls();
  const fetchMock = serveDataFiles(files);
  const view = renderPage(<LoopPlayerPage />, '/decrypt', state);
  await waitFor(() => expect(panelVideos(1)[1]).toHaveAttribute('src'));
  const master = () => media.tracks()[0] as HTMLAudioElement;
  return {
    ...view,
    media,
    urls,
    fetchMock,
    master,
    /** The media report that they can play: panel 1's first clip and the tracks start. */
    async startMedia() {
      await canPlayThrough(panelVideos(1)[0]!);
      for (const track of media.tracks()) {
        await canPlayThrough(track);
      }
    },
  };
}

describe('LoopPlayerPage loading', () => {
  it('gives every panel the same object URL per clip, the tracks theirs, and starts panel 1 and the tracks', async () => {
    const player = await openPlayer();
    expect(player.urls.made()).toHaveLength(9);
    const clipUrls = panelVideos(1).map((video) => video.getAttribute('src'));
    expect(new Set(clipUrls).size).toBe(6);
    for (const panel of [2, 3, 4]) {
      expect(panelVideos(panel).map((video) => video.getAttribute('src'))).toEqual(clipUrls);
    }
    expect(player.media.tracks().map((audio) => audio.getAttribute('src'))).toEqual(player.urls.made().slice(6));
    expect(player.media.tracks().every((audio) => audio.loop && !audio.isConnected)).toBe(true);
    expect(panelVideos(1).every((video) => video.muted && video.loop && !video.controls)).toBe(true);

    await player.startMedia();
    expect(player.media.isPlaying(panelVideos(1)[0])).toBe(true);
    expect(player.media.tracks().every(player.media.isPlaying)).toBe(true);
    expect([1, 2, 3, 4].flatMap(panelVideos).filter(player.media.isPlaying)).toEqual([panelVideos(1)[0]]);
    expect(button('Stop')).toBeInTheDocument();
    expect(shownClip(1)).toBe(1);
  });
});

const overlay = () => document.querySelector('.mantine-LoadingOverlay-root');

describe('LoopPlayerPage loading order', () => {
  it('fetches all clips at once under the overlay, then all tracks, and only then gives out sources', async () => {
    stubMediaElements();
    stubObjectUrls();
    const requests = holdDataFiles();
    renderPage(<LoopPlayerPage />, '/decrypt', { lang: 'en', index: '01' });
    const answer = (found: HeldRequest[]) => act(async () => { for (const request of found) await request.respond(); });
    const pathsFrom = (first: number) => requests.slice(first).map((request) => request.path);

    await waitFor(() => expect(requests).toHaveLength(1));
    await answer(requests);
    await waitFor(() => expect(requests).toHaveLength(2));
    await answer(requests.slice(1));
    await waitFor(() => expect(requests).toHaveLength(8));
    expect(pathsFrom(2)).toEqual(SET_01_CLIPS.map((path) => path.slice(1)));
    expect(overlay()).not.toBeNull();

    await answer(requests.slice(2, 7));
    expect(requests).toHaveLength(8);
    await answer(requests.slice(7, 8));
    await waitFor(() => expect(requests).toHaveLength(11));
    expect(pathsFrom(8)).toEqual(SET_01_TRACKS.map((path) => path.slice(1)));
    expect(overlay()).not.toBeNull();
    expect(panelVideos(1)[0]).not.toHaveAttribute('src');

    await answer(requests.slice(8));
    await waitFor(() => expect(overlay()).toBeNull());
    expect(panelVideos(4)[5]).toHaveAttribute('src');
  });

  it('logs "hugahuga" and starts panel 1 on its first canplaythrough only, and starts a track on every one', async () => {
    const player = await openPlayer();
    const log = vi.mocked(console.log);
    const first = panelVideos(1)[0]!;
    await canPlayThrough(first);
    await canPlayThrough(first);
    expect(log.mock.calls).toEqual([['hugahuga (first time only)']]);
    expect(player.media.plays.mock.contexts.filter((element) => element === first)).toHaveLength(1);

    const master = player.master();
    await canPlayThrough(master);
    master.pause();
    await canPlayThrough(master);
    expect(player.media.isPlaying(master)).toBe(true);
  });

  it('warns when a start is refused, and still counts as playing', async () => {
    const player = await openPlayer();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const refusal = new DOMException('not allowed', 'NotAllowedError');
    player.media.plays.mockRejectedValue(refusal);
    await player.startMedia();
    expect(warn.mock.calls).toEqual([['video play error', refusal], ...SET_01_TRACKS.map(() => ['audio play error', refusal])]);
    expect(button('Stop')).toBeInTheDocument();
  });
});

describe('LoopPlayerPage random switching', () => {
  it('follows the worked sequence of master times, restarting its timer at each move', async () => {
    const player = await openPlayer();
    await player.startMedia();
    await tick(); // the master has not started: second 0 is recorded
    await click(randomSwitch(1));

    const steps: Array<[time: number, moves: boolean]> = [
      [0.35, false],
      [15.05, true],
      [15.55, false],
      [30.05, true],
      [45.05, true],
      [60.05, true],
      [0.454, true],
      [0.954, false],
      [15.454, true],
    ];
    for (const [time, moves] of steps) {
      const before = shownClip(1);
      player.media.place(player.master(), time);
      await tick();
      expect({ time, moved: shownClip(1) !== before }).toEqual({ time, moved: moves });
      if (moves) {
        const video = panelVideos(1)[shownClip(1) - 1];
        expect([video?.currentTime, player.media.isPlaying(video)]).toEqual([inStep(time), true]);
        expect(panelVideos(1).filter(player.media.isPlaying)).toEqual([video]);
      }
    }
    expect(randomSwitch(1).checked).toBe(true);
  });

  it('starts its 500 ms afresh when a switch changes', async () => {
    const player = await openPlayer();
    await player.startMedia();
    player.media.place(player.master(), 15.2);
    await act(() => vi.advanceTimersByTime(300));
    await click(randomSwitch(1));
    await act(() => vi.advanceTimersByTime(300));
    expect(shownClip(1)).toBe(1);
    await act(() => vi.advanceTimersByTime(200));
    expect(shownClip(1)).not.toBe(1);
  });

  it('moves four panels over six clips only to the two clips that none showed, two panels maybe to the same', async () => {
    const player = await openPlayer();
    await player.startMedia();
    player.media.place(player.master(), 3);
    await setPanelCount(4);
    for (const panel of [1, 2, 3, 4]) {
      await click(randomSwitch(panel));
    }
    vi.spyOn(Math, 'random').mockReturnValueOnce(0).mockReturnValueOnce(0.9).mockReturnValueOnce(0.9).mockReturnValueOnce(0.1);
    player.media.place(player.master(), 15.1);
    await tick();
    expect([1, 2, 3, 4].map(shownClip)).toEqual([5, 6, 6, 5]);
    expect([1, 2, 3, 4].flatMap(panelVideos).filter(player.media.isPlaying)).toEqual([
      panelVideos(1)[4],
      panelVideos(2)[5],
      panelVideos(3)[5],
      panelVideos(4)[4],
    ]);
  });

  it('keeps still while stopped until playback brings the master to the next quarter minute', async () => {
    const player = await openPlayer();
    await player.startMedia();
    player.media.place(player.master(), 30.1);
    await tick();
    await click(button('Stop'));
    player.media.place(player.master(), 30.4);
    await click(randomSwitch(1));
    await tick();
    await tick();
    expect(shownClip(1)).toBe(1);

    await click(button('Play'));
    player.media.place(player.master(), 45.02);
    await tick();
    expect(shownClip(1)).not.toBe(1);
  });
});

describe('LoopPlayerPage panel count', () => {
  it('puts panel 2 in step when it comes into view and pauses it, switch OFF, when it goes', async () => {
    const player = await openPlayer();
    await player.startMedia();
    player.media.place(player.master(), 12.5);
    await setPanelCount(2);
    expect([panelVideos(2)[1]?.currentTime, player.media.isPlaying(panelVideos(2)[1])]).toEqual([inStep(12.5), true]);
    await click(randomSwitch(2));

    await setPanelCount(1);
    expect(panelVideos(2).some(player.media.isPlaying)).toBe(false);
    expect(player.media.isPlaying(panelVideos(1)[0])).toBe(true);

    await setPanelCount(2);
    expect(randomSwitch(2).checked).toBe(false);
    expect(shownClip(2)).toBe(2);
  });

  it('going 4 to 3 to 2 pauses only the panel that goes, and growth touches only the panel that comes', async () => {
    const player = await openPlayer();
    await player.startMedia();
    player.media.place(player.master(), 7);
    await setPanelCount(4);
    expect([2, 3, 4].map((panel) => panelVideos(panel)[panel - 1]?.currentTime)).toEqual([inStep(7), inStep(7), inStep(7)]);
    expect(player.media.seeks).toHaveBeenCalledTimes(3);

    await setPanelCount(3);
    expect([1, 2, 3, 4].map((panel) => player.media.isPlaying(panelVideos(panel)[panel - 1]))).toEqual([true, true, true, false]);
    await setPanelCount(2);
    expect([1, 2, 3, 4].map((panel) => player.media.isPlaying(panelVideos(panel)[panel - 1]))).toEqual([true, true, false, false]);
    expect(player.media.seeks).toHaveBeenCalledTimes(3);
  });

  it('leaves a panel that comes into view paused while stopped, at the master time', async () => {
    const player = await openPlayer();
    await player.startMedia();
    await click(button('Stop'));
    player.media.place(player.master(), 20);
    await setPanelCount(2);
    expect([panelVideos(2)[1]?.currentTime, player.media.isPlaying(panelVideos(2)[1])]).toEqual([20, false]);
  });

  it('stays within 1 to 4 and lays out the panels and their controls by the count', async () => {
    await openPlayer();
    await click(button('fewer panels'));
    expect(screen.getByTestId('panel-count')).toHaveTextContent('1');
    expect(panelContainer(1).style).toMatchObject({ width: '150%', left: '25%' });
    expect(within(shownBlock(1)).getByText('1').parentElement?.style.bottom).toBe('-50px');

    await setPanelCount(3);
    expect(panelContainer(3).style.marginLeft).toBe('50%');
    expect(panelContainer(4).style.display).toBe('none');
    expect([1, 2, 3].map((panel) => within(shownBlock(panel)).getByText(String(panel)).parentElement?.style.bottom)).toEqual([
      '102%',
      '102%',
      '-50px',
    ]);
    await setPanelCount(4);
    await click(button('more panels'));
    expect(screen.getByTestId('panel-count')).toHaveTextContent('4');
  });
});

describe('LoopPlayerPage clip steps', () => {
  it('wraps round, turns the switch OFF, and puts the new clip in step while the old one pauses', async () => {
    const player = await openPlayer();
    await player.startMedia();
    await click(randomSwitch(1));
    player.media.place(player.master(), 33.3);

    await click(panelButton(1, 'previous clip'));
    expect(shownClip(1)).toBe(6);
    expect(within(shownBlock(1)).getByText('6')).toBeVisible();
    expect(randomSwitch(1).checked).toBe(false);
    expect([panelVideos(1)[5]?.currentTime, player.media.isPlaying(panelVideos(1)[5])]).toEqual([inStep(33.3), true]);
    expect(player.media.isPlaying(panelVideos(1)[0])).toBe(false);

    await click(panelButton(1, 'next clip'));
    expect(shownClip(1)).toBe(1);
  });

  it('reads the master for the new clip in a task after the click, where it stands then', async () => {
    const player = await openPlayer();
    await player.startMedia();
    player.media.place(player.master(), 20);
    await act(() => fireEvent.click(panelButton(1, 'next clip')));
    expect(player.media.seeks).not.toHaveBeenCalled();
    player.media.place(player.master(), 20.3); // the master ran on while the click's task drew the page
    await movesMade();
    expect([panelVideos(1)[1]?.currentTime, player.media.isPlaying(panelVideos(1)[1])]).toEqual([inStep(20.3), true]);
  });

  it('moves the new clip to the paused master time while stopped and leaves it paused', async () => {
    const player = await openPlayer();
    await player.startMedia();
    await click(button('Stop'));
    player.media.place(player.master(), 8.25);
    await click(panelButton(1, 'next clip'));
    expect([panelVideos(1)[1]?.currentTime, player.media.isPlaying(panelVideos(1)[1])]).toEqual([8.25, false]);
  });
});

describe('LoopPlayerPage controls', () => {
  it('mutes a track on the first click and unmutes it on the second, with the icon to match', async () => {
    const player = await openPlayer();
    const elf = button('Elf');
    expect(elf.querySelector('.tabler-icon-volume')).not.toBeNull();
    await click(elf);
    expect(player.master().muted).toBe(true);
    expect(elf.querySelector('.tabler-icon-volume-off')).not.toBeNull();
    expect(player.media.tracks().map((audio) => audio.muted)).toEqual([true, false, false]);
    await click(elf);
    expect(player.master().muted).toBe(false);
    expect(elf.querySelector('.tabler-icon-volume')).not.toBeNull();
  });

  it('Stop pauses every panel\'s clip and the tracks; Play resumes only the shown panels, from where they were', async () => {
    const player = await openPlayer();
    await player.startMedia();
    await setPanelCount(2);
    await click(button('Stop'));
    expect([1, 2, 3, 4].flatMap(panelVideos).some(player.media.isPlaying)).toBe(false);
    expect(player.media.tracks().some(player.media.isPlaying)).toBe(false);
    expect(button('Play').querySelector('.tabler-icon-player-play')).not.toBeNull();
    const seeks = player.media.seeks.mock.calls.length;

    await click(button('Play'));
    expect([1, 2, 3, 4].flatMap(panelVideos).filter(player.media.isPlaying)).toEqual([panelVideos(1)[0], panelVideos(2)[1]]);
    expect(player.media.tracks().every(player.media.isPlaying)).toBe(true);
    expect(player.media.seeks).toHaveBeenCalledTimes(seeks);
    expect(button('Stop').querySelector('.tabler-icon-player-pause')).not.toBeNull();
  });

  it.each([
    { name: 'while playing pauses the clips and tracks first', stopFirst: false, pausedOnPage: 7 },
    { name: 'while stopped leaves at once', stopFirst: true, pausedOnPage: 0 },
  ])('Back $name and hands the language to the selection page', async ({ stopFirst, pausedOnPage }) => {
    const player = await openPlayer();
    await player.startMedia();
    if (stopFirst) {
      await click(button('Stop'));
    }
    const firstClip = panelVideos(1)[0]!;
    const stillOnPage: boolean[] = [];
    const pause = vi.mocked(HTMLMediaElement.prototype.pause);
    const recordedPause = pause.getMockImplementation();
    pause.mockImplementation(function (this: HTMLMediaElement) {
      stillOnPage.push(firstClip.isConnected);
      recordedPause?.call(this);
    });

    await click(button('Back Select Vidoes'));
    expect(stillOnPage.filter(Boolean)).toHaveLength(pausedOnPage);
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/selectvideo', state: { lang: 'en' } });
  });
});

describe('LoopPlayerPage leaving', () => {
  it('takes every source away, then releases every object URL and timer, and silences the tracks', async () => {
    const player = await openPlayer();
    await player.startMedia();
    const tracks = player.media.tracks();
    const videos = [1, 2, 3, 4].flatMap(panelVideos);
    await click(button('Back Select Vidoes'));
    // The elements let go of their sources one per task, and the object URLs go after them.
    expect(tracks.some(player.media.isPlaying)).toBe(false);
    await act(() => vi.runAllTimersAsync());
    expect(player.urls.revoke.mock.calls.map(([url]) => url).sort()).toEqual([...player.urls.made()].sort());
    expect(vi.getTimerCount()).toBe(0);
    expect(tracks.some(player.media.isPlaying)).toBe(false);
    expect([...videos, ...tracks].filter((element) => element.hasAttribute('src'))).toEqual([]);
    // A track that becomes playable after the page is gone stays silent.
    tracks.forEach((audio) => audio.dispatchEvent(new Event('canplaythrough')));
    expect(tracks.some(player.media.isPlaying)).toBe(false);
  });

  it('revokes the URL of a fetch that finishes after the page was left, and gives out no source', async () => {
    stubMediaElements();
    const urls = stubObjectUrls();
    const requests = holdDataFiles();
    const view = renderPage(<LoopPlayerPage />, '/decrypt', { lang: 'en', index: '01' });
    await waitFor(() => expect(requests).toHaveLength(1));
    await act(() => requests[0]!.respond());
    await waitFor(() => expect(requests).toHaveLength(2));
    await act(() => requests[1]!.respond());
    await waitFor(() => expect(requests).toHaveLength(8));

    view.unmount();
    await act(async () => {
      for (const request of requests.slice(2)) await request.respond();
    });
    await waitFor(() => expect(urls.made()).toHaveLength(6));
    await waitFor(() => expect(urls.revoke).toHaveBeenCalledTimes(6));
    expect(requests).toHaveLength(8);
  });
});

describe('LoopPlayerPage failures', () => {
  it('leaves a clip whose fetch failed without a source in every panel and logs its path', async () => {
    const failure = new TypeError('Failed to fetch');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const player = await openPlayer({ files: { '/videos/01/0103.mp4': failure } });
    expect(error.mock.calls).toEqual([['Error decrypting ./videos/01/0103.mp4:', failure]]);
    for (const panel of [1, 2, 3, 4]) {
      expect(panelVideos(panel).map((video) => video.hasAttribute('src'))).toEqual([true, true, false, true, true, true]);
    }
    expect(player.urls.made()).toHaveLength(8);
    await player.startMedia();
    expect(player.media.tracks().every(player.media.isPlaying)).toBe(true);
  });

  it('without a master track: no clip is put in step, and switching records second 0 once and never fires', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const player = await openPlayer({ files: { '/audio/01/01_velmara.mp3': new TypeError('Failed to fetch') } });
    await player.startMedia();
    expect(player.media.tracks()).toHaveLength(2);
    await tick(); // as during loading: the master exists and stands at 0

    await click(randomSwitch(1));
    const random = vi.spyOn(Math, 'random');
    for (let i = 0; i < 40; i++) {
      await tick();
    }
    expect(shownClip(1)).toBe(1);
    expect(random).not.toHaveBeenCalled();

    await click(panelButton(1, 'next clip'));
    await setPanelCount(2);
    expect(shownClip(1)).toBe(2);
    expect(player.media.seeks).not.toHaveBeenCalled();
    expect(player.media.isPlaying(panelVideos(1)[0])).toBe(true);
    expect(player.media.isPlaying(panelVideos(1)[1])).toBe(false);
  });

  it('shows empty labels for a language that "languages" lacks, with the Back and switch fallbacks', async () => {
    await openPlayer({ state: { lang: 'fr', index: '01' } });
    const sideBarButtons = screen.getAllByRole('button').filter((element) => !element.closest('[data-panel]'));
    expect(sideBarButtons.map((element) => element.textContent)).toEqual(['', '', '', '', '', '', '動画選択に戻る']);
    expect(within(shownBlock(1)).getByText('ランダム切替：')).toBeInTheDocument();
    await click(button('動画選択に戻る'));
    expect(arrivedAt(screen.getByTestId('arrived')).state).toEqual({ lang: 'fr' });
  });

  it('before the catalogue arrives: no clip blocks or track buttons, the count changes, Play changes nothing', async () => {
    stubMediaElements();
    const requests = holdDataFiles();
    renderPage(<LoopPlayerPage />, '/decrypt', { lang: 'en', index: '01' });
    await waitFor(() => expect(requests).toHaveLength(1));
    await act(() => requests[0]!.respond());
    await waitFor(() => expect(requests).toHaveLength(2));

    expect(document.querySelectorAll('[data-clip]')).toHaveLength(0);
    expect(screen.queryByRole('button', { name: 'Elf' })).toBeNull();
    await click(button('more panels'));
    expect(screen.getByTestId('panel-count')).toHaveTextContent('2');
    await click(button('Play'));
    expect(button('Play')).toBeInTheDocument();
    await click(button('Back Select Vidoes'));
    expect(arrivedAt(screen.getByTestId('arrived'))).toEqual({ pathname: '/selectvideo', state: { lang: 'en' } });
  });

  it('stops before the media when files.json fails: no overlay, no source, Back still works', async () => {
    const unhandled = collectUnhandledRejections();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const media = stubMediaElements();
    serveDataFiles({ '/json/files.json': new TypeError('Failed to fetch') });
    renderPage(<LoopPlayerPage />, '/decrypt', { lang: 'en', index: '01' });
    await waitFor(() => expect(unhandled).toEqual([new Error('Failed to load json file')]));
    expect(overlay()).toBeNull();
    expect(media.tracks()).toHaveLength(0);
    await click(button('Back Select Vidoes'));
    expect(arrivedAt(screen.getByTestId('arrived')).pathname).toBe('/selectvideo');
  });
});
