import { vi, onTestFinished } from 'vitest';

/**
 * Media elements as the tests drive them: jsdom plays nothing, so play/pause/load are
 * recorded here, and the position is a plain value that a test sets and the page reads. An
 * element that has been told to load knows its streams at once (ready state "enough data")
 * unless a test says otherwise.
 */
export function stubMediaElements() {
  const positions = new WeakMap<HTMLMediaElement, number>();
  const running = new Set<HTMLMediaElement>();
  const loaded: HTMLMediaElement[] = [];
  const media = HTMLMediaElement.prototype;
  const plays = vi.spyOn(media, 'play').mockImplementation(function (this: HTMLMediaElement) {
    running.add(this);
    return Promise.resolve();
  });
  const pauses = vi.spyOn(media, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    running.delete(this);
  });
  const loads = vi.spyOn(media, 'load').mockImplementation(function (this: HTMLMediaElement) {
    if (!loaded.includes(this)) {
      loaded.push(this);
    }
  });
  const seeks = vi.spyOn(media, 'currentTime', 'set').mockImplementation(function (this: HTMLMediaElement, t: number) {
    positions.set(this, t);
  });
  const reads = vi.spyOn(media, 'currentTime', 'get').mockImplementation(function (this: HTMLMediaElement) {
    return positions.get(this) ?? 0;
  });
  const readiness = new WeakMap<HTMLMediaElement, number>();
  const readyStates = vi.spyOn(media, 'readyState', 'get').mockImplementation(function (this: HTMLMediaElement) {
    return readiness.get(this) ?? (loaded.includes(this) ? HTMLMediaElement.HAVE_ENOUGH_DATA : HTMLMediaElement.HAVE_NOTHING);
  });
  // A spy on a prototype accessor outlives the test unless restored here.
  const spies = [plays, pauses, loads, seeks, reads, readyStates];
  spies.forEach((spy) => spy.mockClear());
  onTestFinished(() => spies.forEach((spy) => spy.mockRestore()));

  return {
    plays,
    seeks,
    isPlaying: (element: HTMLMediaElement | undefined) => element !== undefined && running.has(element),
    /** Puts an element at a position without going through the page's seek. */
    place: (element: HTMLMediaElement, t: number) => positions.set(element, t),
    /** Sets the ready state that an element reports. */
    setReadyState: (element: HTMLMediaElement, state: number) => readiness.set(element, state),
    /** The track elements that have been given a source, in catalogue order. */
    tracks: () => loaded.filter((element): element is HTMLAudioElement => element instanceof HTMLAudioElement),
  };
}

/** Object URLs as plain names "blob:test/<n>", with every creation and release recorded. */
export function stubObjectUrls() {
  const originals = {
    create: Object.getOwnPropertyDescriptor(URL, 'createObjectURL'),
    revoke: Object.getOwnPropertyDescriptor(URL, 'revokeObjectURL'),
  };
  let made = 0;
  const create = vi.fn((_blob: Blob) => `blob:test/${++made}`);
  const revoke = vi.fn((_url: string) => {});
  Object.defineProperty(URL, 'createObjectURL', { configurable: true, writable: true, value: create });
  Object.defineProperty(URL, 'revokeObjectURL', { configurable: true, writable: true, value: revoke });
  onTestFinished(() => {
    for (const [name, descriptor] of [['createObjectURL', originals.create], ['revokeObjectURL', originals.revoke]] as const) {
      if (descriptor) {
        Object.defineProperty(URL, name, descriptor);
      } else {
        delete (URL as unknown as Record<string, unknown>)[name];
      }
    }
  });
  return { create, revoke, made: () => create.mock.results.map((result) => result.value as string) };
}
