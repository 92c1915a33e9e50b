import { useEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import type { MediaFile } from '../text/mediaCatalogue';
import type { LoopMediaElements } from './mediaLoading';
import { switchingTick } from './switching';

export const SWITCHING_TICK_MS = 500;

interface RandomSwitchingInputs {
  clips: readonly MediaFile[];
  panelClip: readonly number[];
  panelCount: number;
  randomOn: readonly boolean[];
}

/**
 * Polls the master every 500 ms and moves the shown panels whose switch is ON at the
 * quarter-minute marks. The timer starts afresh whenever one of its inputs changes, so each
 * tick works on current values; it stops when the page is left.
 */
export function useRandomSwitching(
  { clips, panelClip, panelCount, randomOn }: RandomSwitchingInputs,
  media: LoopMediaElements,
  setPanelClip: Dispatch<SetStateAction<number[]>>,
): void {
  const lastSwitchSecond = useRef<number | null>(null);

  useEffect(() => {
    const timer = setInterval(() => {
      const master = media.trackAudios[0];
      if (!master) {
        return;
      }
      const selection = { panelClip, panelCount, randomOn, clipCount: clips.length };
      const outcome = switchingTick(master.currentTime, lastSwitchSecond.current, selection, Math.random);
      if (!outcome) {
        return;
      }
      lastSwitchSecond.current = outcome.lastSwitchSecond;
      if (outcome.panelClip.some((clip, panel) => clip !== panelClip[panel])) {
        setPanelClip(outcome.panelClip);
      }
    }, SWITCHING_TICK_MS);
    return () => clearInterval(timer);
  }, [...randomOn, clips, ...panelClip, panelCount]);
}
