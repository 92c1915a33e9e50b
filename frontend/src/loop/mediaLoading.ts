import type { MediaFile } from '../text/mediaCatalogue';

/** The media elements of one visit: per panel one video per clip, and one audio per track. */
export interface LoopMediaElements {
  panelVideos: HTMLVideoElement[][];
  trackAudios: HTMLAudioElement[];
}

/**
 * Fetches a file whole and names its body with a new object URL. Whatever body arrives is
 * used, whatever the status; a failed request or read is logged and gives no URL.
 */
export async function fetchAsObjectUrl(path: string): Promise<string | undefined> {
  try {
    const response = await fetch(path);
    return URL.createObjectURL(await response.blob());
  } catch (error) {
    console.error(`Error decrypting ${path}:`, error);
    return undefined;
  }
}

/** Object URLs of all files, fetched at once; a failed file leaves an empty place. */
export function fetchAllAsObjectUrls(files: readonly MediaFile[], keep: (url: string) => string): Promise<Array<string | undefined>> {
  return Promise.all(
    files.map(async (file) => {
      const url = await fetchAsObjectUrl(file.path);
      return url === undefined ? undefined : keep(url);
    }),
  );
}

function setSource(element: HTMLMediaElement, url: string): void {
  element.src = url;
  element.load();
}

function requestPlay(element: HTMLMediaElement, warning: string): void {
  element.play().catch((error: unknown) => console.warn(warning, error));
}

/** Starts the first clip of the first panel once, on its first `canplaythrough`. */
function startOnFirstCanPlayThrough(video: HTMLVideoElement, leaving: AbortSignal): void {
  video.addEventListener(
    'canplaythrough',
    () => {
      console.log('hugahuga (first time only)');
      requestPlay(video, 'video play error');
    },
    { once: true, signal: leaving },
  );
}

/**
 * Gives every clip element its source, panel by panel; the first clip of panel 1 starts itself
 * unless the page is left (`leaving` aborted) before it can play.
 */
export function attachClipSources(
  panelVideos: readonly HTMLVideoElement[][],
  clipUrls: ReadonlyArray<string | undefined>,
  leaving: AbortSignal,
): void {
  panelVideos.forEach((videos, panel) => {
    videos.forEach((video, clip) => {
      const url = clipUrls[clip];
      if (url === undefined) {
        return;
      }
      if (panel === 0 && clip === 0) {
        startOnFirstCanPlayThrough(video, leaving);
      }
      setSource(video, url);
    });
  });
}

/** Gives every track element its source; a track starts each time it can play through, until the page is left. */
export function attachTrackSources(
  trackAudios: readonly HTMLAudioElement[],
  trackUrls: ReadonlyArray<string | undefined>,
  leaving: AbortSignal,
): void {
  trackAudios.forEach((audio, track) => {
    const url = trackUrls[track];
    if (url === undefined) {
      return;
    }
    audio.src = url;
    audio.addEventListener('canplaythrough', () => requestPlay(audio, 'audio play error'), { signal: leaving });
    audio.load();
    audio.loop = true;
  });
}

/** Asks an element to play; the outcome is neither awaited nor reported. */
export function resume(element: HTMLMediaElement | undefined): void {
  element?.play()?.catch(() => {});
}
