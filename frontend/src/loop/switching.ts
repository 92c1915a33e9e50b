/** The number of panels a loop player has, shown or not. */
export const PANEL_COUNT = 4;

/** Seconds of a track's minute at which panels with their random switch ON move. */
const FIRING_SECONDS_OF_MINUTE = [0, 15, 30, 45];

export type Direction = 'prev' | 'next';

/** The clip a panel shows after one step, wrapping round at either end. */
export function steppedClip(clip: number, direction: Direction, clipCount: number): number {
  return direction === 'prev' ? (clip - 1 + clipCount) % clipCount : (clip + 1) % clipCount;
}

/**
 * The whole master second at which switching fires for master time `t`, or null when it
 * does not: the second must fall on a quarter minute and differ from the one that fired last.
 * The track runs 96 ms past 60 s, so second 60 counts as a quarter minute too.
 */
export function firingSecond(t: number, lastSwitchSecond: number | null): number | null {
  const second = Math.floor(t);
  if (!FIRING_SECONDS_OF_MINUTE.includes(second % 60) || second === lastSwitchSecond) {
    return null;
  }
  return second;
}

export interface PanelSelection {
  /** Current clip of each of the four panels. */
  panelClip: readonly number[];
  /** How many panels are shown, 1 to 4. */
  panelCount: number;
  /** Random switch of each of the four panels. */
  randomOn: readonly boolean[];
  clipCount: number;
}

/** Clip indices that no shown panel is showing, in ascending order. */
export function freeClips(selection: PanelSelection): number[] {
  const inUse = new Set(selection.panelClip.slice(0, selection.panelCount));
  return Array.from({ length: selection.clipCount }, (_, clip) => clip).filter((clip) => !inUse.has(clip));
}

/**
 * The panels' clips after one firing: each shown panel whose switch is ON takes a free
 * clip, chosen with `random()` in [0, 1). The free clips are taken once for the whole
 * firing, so two panels may land on the same clip; with no free clip a panel keeps its own.
 */
export function pickRandomClips(selection: PanelSelection, random: () => number): number[] {
  const free = freeClips(selection);
  return selection.panelClip.map((clip, panel) => {
    const switches = panel < selection.panelCount && selection.randomOn[panel] === true;
    if (!switches || free.length === 0) {
      return clip;
    }
    return free[Math.floor(random() * free.length)] ?? clip;
  });
}

export interface TickOutcome {
  lastSwitchSecond: number;
  panelClip: number[];
}

/** One tick of the switching timer at master time `t`; null when the tick does nothing. */
export function switchingTick(
  t: number,
  lastSwitchSecond: number | null,
  selection: PanelSelection,
  random: () => number,
): TickOutcome | null {
  const second = firingSecond(t, lastSwitchSecond);
  if (second === null) {
    return null;
  }
  return { lastSwitchSecond: second, panelClip: pickRandomClips(selection, random) };
}
