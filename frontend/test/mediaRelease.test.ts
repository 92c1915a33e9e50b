import { describe, expect, it } from 'vitest';
import { pipelineAtRest, releaseMediaElements } from '../src/loop/mediaRelease';

const { NETWORK_EMPTY, NETWORK_IDLE, NETWORK_LOADING, NETWORK_NO_SOURCE, HAVE_NOTHING, HAVE_METADATA, HAVE_ENOUGH_DATA } = HTMLMediaElement;

interface PipelineState {
  networkState: number;
  readyState: number;
  seeking: boolean;
  error: MediaError | null;
}

const AT_REST: PipelineState = { networkState: NETWORK_IDLE, readyState: HAVE_ENOUGH_DATA, seeking: false, error: null };
const READING_HEADER: PipelineState = { ...AT_REST, networkState: NETWORK_LOADING, readyState: HAVE_NOTHING };

/** A media element whose pipeline state the test sets; its pause and load calls go to `log`. */
function element(name: string, state: Partial<PipelineState>, log: string[], withSource = true) {
  const video = document.createElement('video');
  if (withSource) {
    video.setAttribute('src', `blob:test/${name}`);
  }
  const current = { ...AT_REST, ...state };
  for (const key of Object.keys(current) as Array<keyof PipelineState>) {
    Object.defineProperty(video, key, { get: () => current[key] });
  }
  video.pause = () => log.push(`pause ${name}`);
  video.load = () => log.push(`load ${name}${video.hasAttribute('src') ? ' with its source' : ''}`);
  return {
    video,
    /** The pipeline moves on and the element says so. */
    moves: (next: Partial<PipelineState>, event: string) => {
      Object.assign(current, next);
      video.dispatchEvent(new Event(event));
    },
  };
}

/** Turns that end only when the test lets them; each start is logged. */
function heldTurns(log: string[]) {
  const waiting: Array<() => void> = [];
  return {
    turn: () => {
      log.push('turn');
      return new Promise<void>((resolve) => waiting.push(resolve));
    },
    endTurn: async () => {
      waiting.shift()?.();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
  };
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe('pipelineAtRest', () => {
  it.each([
    { name: 'knows its streams', state: { readyState: HAVE_METADATA }, atRest: true },
    { name: 'can play through', state: {}, atRest: true },
    { name: 'is reading its header', state: READING_HEADER, atRest: false },
    { name: 'is seeking', state: { seeking: true }, atRest: false },
    { name: 'failed while reading its header', state: { ...READING_HEADER, error: {} as MediaError }, atRest: true },
    { name: 'has not started loading', state: { networkState: NETWORK_EMPTY, readyState: HAVE_NOTHING }, atRest: true },
    { name: 'found no source', state: { networkState: NETWORK_NO_SOURCE, readyState: HAVE_NOTHING }, atRest: true },
  ])('an element that $name is at rest: $atRest', ({ state, atRest }) => {
    expect(pipelineAtRest(element('a', state, []).video)).toBe(atRest);
  });
});

describe('releaseMediaElements', () => {
  it('pauses every element first, then reloads each without its source, one per turn', async () => {
    const log: string[] = [];
    const { turn, endTurn } = heldTurns(log);
    const videos = ['a', 'b', 'c'].map((name) => element(name, {}, log).video);
    let done = false;
    const release = releaseMediaElements(videos, turn).then(() => (done = true));

    await settle();
    expect(log).toEqual(['pause a', 'pause b', 'pause c', 'load a', 'turn']);
    await endTurn();
    expect(log.slice(5)).toEqual(['load b', 'turn']);
    await endTurn();
    await endTurn();
    await release;
    expect(log.slice(7)).toEqual(['load c', 'turn']);
    expect(done).toBe(true);
    expect(videos.some((video) => video.hasAttribute('src'))).toBe(false);
  });

  it('reloads an element that is reading its header or seeking only once it is at rest, the others before it', async () => {
    const log: string[] = [];
    const reading = element('reading', READING_HEADER, log);
    const seeking = element('seeking', { seeking: true }, log);
    const failing = element('failing', READING_HEADER, log);
    const resting = element('resting', {}, log);
    const release = releaseMediaElements([reading.video, seeking.video, failing.video, resting.video], settle);

    await settle();
    expect(log).toEqual(['pause reading', 'pause seeking', 'pause failing', 'pause resting', 'load resting']);
    seeking.moves({ seeking: false }, 'seeked');
    await settle();
    failing.moves({ error: {} as MediaError }, 'error');
    await settle();
    reading.moves({ readyState: HAVE_METADATA }, 'loadedmetadata');
    await release;
    expect(log.slice(4)).toEqual(['load resting', 'load seeking', 'load failing', 'load reading']);
  });

  it('leaves alone an element that was never given a source', async () => {
    const log: string[] = [];
    const unused = element('unused', { networkState: NETWORK_EMPTY, readyState: HAVE_NOTHING }, log, false);
    await releaseMediaElements([unused.video, element('used', {}, log).video], settle);
    expect(log).toEqual(['pause used', 'load used']);
  });
});
