import { resume } from './mediaLoading';

/*
 * Putting a clip in step with the master track. A media element completes a move some time
 * after it is asked (the web view decodes from the last key frame up to the new position), and
 * a playing clip stands still meanwhile while the master runs on. So a playing clip is moved a
 * little ahead of the master, by about as long as recent moves took; once it has landed it
 * waits, paused, for the master to catch up, or is moved again if it landed behind.
 */

/** How close to the master a landed clip counts as in step, in seconds. */
export const IN_STEP_WITHIN_S = 0.02;
/** The lead of a visit's first move, before any move has been timed, in seconds. */
export const FIRST_MOVE_LEAD_S = 0.25;
/** Added to the longest recent move, so that a move lands ahead rather than behind. */
const LEAD_MARGIN_S = 0.04;
const MOVES_TIMED = 4;
/** Moves made for one alignment before a clip that keeps landing behind is left as it is. */
export const MOVES_PER_ALIGNMENT = 3;

/**
 * Seconds by which a clip runs ahead of the master (negative: behind). Both loop, so the
 * difference is taken on the master's loop: a clip that has just wrapped round is a little
 * ahead, not a whole pass behind.
 */
export function aheadOfMaster(clipTime: number, masterTime: number, loopLength: number): number {
  const difference = clipTime - masterTime;
  if (!(loopLength > 0) || !Number.isFinite(loopLength)) {
    return difference;
  }
  return difference - loopLength * Math.round(difference / loopLength);
}

/**
 * Where a clip belongs when the master stands at `masterPosition`, which may run past the end
 * of the master's loop: the position on the loop, or the clip's start while the master is in
 * the part of its loop that is longer than the clip.
 */
export function clipPositionFor(masterPosition: number, masterLength: number, clipLength: number): number {
  const onLoop = masterLength > 0 && Number.isFinite(masterLength) ? masterPosition % masterLength : masterPosition;
  return onLoop < clipLength || !(clipLength > 0) ? onLoop : 0;
}

export type Landing = { kind: 'play-on' } | { kind: 'hold'; ms: number } | { kind: 'move-again' };

/** What to do with a playing clip that has landed `ahead` seconds ahead of the master after `movesMade` moves. */
export function landingAction(ahead: number, movesMade: number): Landing {
  if (Math.abs(ahead) <= IN_STEP_WITHIN_S) {
    return { kind: 'play-on' };
  }
  if (ahead > 0) {
    return { kind: 'hold', ms: Math.round(ahead * 1000) };
  }
  return movesMade < MOVES_PER_ALIGNMENT ? { kind: 'move-again' } : { kind: 'play-on' };
}

/** The lead for the next move: the longest of the last few moves, in master seconds, plus a margin. */
export class MoveLead {
  private readonly timed: number[] = [];

  seconds(): number {
    return this.timed.length === 0 ? FIRST_MOVE_LEAD_S : Math.max(...this.timed) + LEAD_MARGIN_S;
  }

  record(moveSeconds: number): void {
    if (Number.isFinite(moveSeconds) && moveSeconds >= 0) {
      this.timed.push(moveSeconds);
      this.timed.splice(0, this.timed.length - MOVES_TIMED);
    }
  }
}

/** Seconds the master ran from `from` to `to`, across a wrap of its loop. */
function masterElapsed(from: number, to: number, loopLength: number): number {
  return to >= from || !Number.isFinite(loopLength) ? to - from : to + loopLength - from;
}

function after(ms: number, signal: AbortSignal, run: () => void): void {
  const timer = setTimeout(run, ms);
  signal.addEventListener('abort', () => clearTimeout(timer), { once: true });
}

/**
 * Runs `run` now if the element knows its streams, else once it does: an element moved before
 * that stands still for good on this web view, though it reports that it plays.
 */
function whenMovable(video: HTMLMediaElement, signal: AbortSignal, run: () => void): void {
  if (video.readyState >= HTMLMediaElement.HAVE_METADATA) {
    run();
  } else {
    video.addEventListener('loadedmetadata', run, { once: true, signal });
  }
}

/**
 * The panels' reactions, each run in a task of its own: a media element's position holds still
 * within a task, so only a task that starts after the change reads where the master is now.
 * A panel's reaction that has not run yet gives way to a newer one of the same panel.
 */
export class PanelReactions {
  private readonly waiting = new Map<number, ReturnType<typeof setTimeout>>();

  run(panel: number, reaction: () => void): void {
    clearTimeout(this.waiting.get(panel));
    this.waiting.set(
      panel,
      setTimeout(() => {
        this.waiting.delete(panel);
        reaction();
      }, 0),
    );
  }

  cancelAll(): void {
    this.waiting.forEach((timer) => clearTimeout(timer));
    this.waiting.clear();
  }
}

export interface AlignmentSources {
  /** The master track's element, once it exists. */
  master: () => HTMLMediaElement | undefined;
  /** Whether the page is playing now. */
  playing: () => boolean;
}

/** Puts clips in step with the master; at most one alignment per element is under way. */
export class ClipAligner {
  private readonly underWay = new Map<HTMLMediaElement, AbortController>();
  private readonly lead = new MoveLead();

  constructor(private readonly sources: AlignmentSources) {}

  /**
   * Moves the clip to the master's position and, while playing, starts it: now, or once the
   * element can be moved. A playing clip is then held or moved again until it runs with the
   * master.
   */
  align(video: HTMLVideoElement): void {
    const alignment = this.restart(video);
    whenMovable(video, alignment.signal, () => this.move(video, alignment.signal, 1));
  }

  /** Pauses a clip and ends its alignment. */
  pause(video: HTMLMediaElement): void {
    this.underWay.get(video)?.abort();
    this.underWay.delete(video);
    video.pause();
  }

  /** Ends every alignment under way; the clips stay where they are. */
  cancelAll(): void {
    this.underWay.forEach((alignment) => alignment.abort());
    this.underWay.clear();
  }

  private restart(video: HTMLMediaElement): AbortController {
    this.underWay.get(video)?.abort();
    const alignment = new AbortController();
    this.underWay.set(video, alignment);
    return alignment;
  }

  private move(video: HTMLVideoElement, signal: AbortSignal, movesMade: number): void {
    const master = this.sources.master();
    const t = master?.currentTime ?? 0;
    if (!master || t === 0) {
      return;
    }
    const playing = this.sources.playing();
    const lead = playing ? this.lead.seconds() : 0;
    video.currentTime = clipPositionFor(t + lead, master.duration, video.duration);
    if (!playing) {
      return;
    }
    resume(video);
    video.addEventListener('seeked', () => this.land(video, master, t, signal, movesMade), { once: true, signal });
  }

  private land(video: HTMLVideoElement, master: HTMLMediaElement, movedAt: number, signal: AbortSignal, movesMade: number): void {
    if (!this.sources.playing()) {
      return;
    }
    const t = master.currentTime;
    this.lead.record(masterElapsed(movedAt, t, master.duration));
    const action = landingAction(aheadOfMaster(video.currentTime, t, master.duration), movesMade);
    if (action.kind === 'hold') {
      video.pause();
      after(action.ms, signal, () => this.sources.playing() && resume(video));
    } else if (action.kind === 'move-again') {
      this.move(video, signal, movesMade + 1);
    }
  }
}
