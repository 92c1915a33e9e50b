import { useEffect, useState } from 'react';
import { useLoadSequence } from '../frame/useLoadSequence';
import type { MediaFile, TrackFile } from '../text/mediaCatalogue';
import {
  attachClipSources,
  attachTrackSources,
  fetchAllAsObjectUrls,
  type LoopMediaElements,
} from './mediaLoading';
import { releaseMediaElements } from './mediaRelease';
import { ObjectUrlKeeper } from './objectUrls';
import { PANEL_COUNT } from './switching';

export interface LoopSet {
  clips: MediaFile[];
  tracks: TrackFile[];
}

interface LoopMediaCallbacks {
  setLoading: (loading: boolean) => void;
  setPlaying: (playing: boolean) => void;
}

function emptyElements(): LoopMediaElements {
  return { panelVideos: Array.from({ length: PANEL_COUNT }, () => []), trackAudios: [] };
}

/**
 * The media elements of one visit. Once the set's clip elements are drawn, the tracks get
 * their audio elements and the whole set loads into memory under the overlay, clips first,
 * then tracks; then everything starts by itself. Leaving the page stops every element at once;
 * the elements then let go of their pipelines one by one, and after them every object URL is
 * released, also those of fetches that finish later.
 */
export function useLoopMedia(loopSet: LoopSet | null, { setLoading, setPlaying }: LoopMediaCallbacks): LoopMediaElements {
  // Held beside the state: filling in elements redraws nothing.
  const [media] = useState(emptyElements);
  const [objectUrls] = useState(() => new ObjectUrlKeeper());
  const [leaving] = useState(() => new AbortController());

  useLoadSequence(async (step) => {
    if (!loopSet) {
      return;
    }
    media.trackAudios = loopSet.tracks.map(() => document.createElement('audio'));

    setLoading(true);
    const keep = (url: string) => objectUrls.keep(url);
    const clipUrls = await step(fetchAllAsObjectUrls(loopSet.clips, keep));
    const trackUrls = await step(fetchAllAsObjectUrls(loopSet.tracks, keep));
    setLoading(false);

    attachClipSources(media.panelVideos, clipUrls, leaving.signal);
    attachTrackSources(media.trackAudios, trackUrls, leaving.signal);
    setPlaying(true);
  }, [loopSet]);

  useEffect(
    () => () => {
      const { panelVideos, trackAudios } = media;
      leaving.abort();
      void releaseMediaElements([...panelVideos.flat(), ...trackAudios]).then(() => objectUrls.releaseAll());
    },
    [],
  );

  return media;
}
