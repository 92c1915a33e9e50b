import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  aheadOfMaster,
  ClipAligner,
  clipPositionFor,
  fellOutOfStep,
  FIRST_MOVE_LEAD_S,
  HOLD_LOOK_MS,
  landingAction,
  LOOK_AGAIN_AFTER_MS,
  type Look,
  MOVES_PER_ALIGNMENT,
  MoveLead,
  moveSeconds,
  PanelReactions,
} from '../src/loop/alignment';
import { stubMediaElements } from './loopMedia';

const MASTER_LENGTH = 60.096;
const CLIP_LENGTH = 60.032;

describe('aheadOfMaster', () => {
  it.each([
    { clip: 10.3, master: 10, ahead: 0.3 },
    { clip: 9.8, master: 10, ahead: -0.2 },
    { clip: 0.05, master: 60.05, ahead: 0.096 }, // the clip has wrapped round, the master not yet
    { clip: 59.95, master: 0.05, ahead: -0.196 }, // the master has wrapped round, the clip not yet
    { clip: 12, master: 11, loop: Number.NaN, ahead: 1 }, // length unknown: plain difference
  ])('clip $clip, master $master: $ahead', ({ clip, master, loop = MASTER_LENGTH, ahead }) => {
    expect(aheadOfMaster(clip, master, loop)).toBeCloseTo(ahead, 9);
  });
});

describe('clipPositionFor', () => {
  it.each([
    { master: 12.5, position: 12.5 },
    { master: 60.2, position: 60.2 - MASTER_LENGTH }, // past the master's loop: its next pass
    { master: 60.05, position: 0 }, // in the master's last 64 ms, which the clip does not have
    { master: 70, masterLength: Number.NaN, clipLength: Number.NaN, position: 70 }, // lengths unknown
  ])('master at $master: clip at $position', ({ master, masterLength = MASTER_LENGTH, clipLength = CLIP_LENGTH, position }) => {
    expect(clipPositionFor(master, masterLength, clipLength)).toBeCloseTo(position, 9);
  });
});

describe('landingAction', () => {
  it.each([
    { ahead: 0.02, moves: 1, action: { kind: 'play-on' } },
    { ahead: -0.07, moves: 1, action: { kind: 'play-on' } },
    { ahead: 0.1234, moves: 1, action: { kind: 'wait', ms: 123 } },
    { ahead: 0.3, moves: MOVES_PER_ALIGNMENT, action: { kind: 'wait', ms: 300 } },
    { ahead: -0.08, moves: 1, action: { kind: 'move-again' } },
    { ahead: -0.08, moves: MOVES_PER_ALIGNMENT, action: { kind: 'play-on' } },
  ])('$ahead s ahead after $moves moves: $action.kind', ({ ahead, moves, action }) => {
    expect(landingAction(ahead, moves)).toEqual(action);
  });
});

describe('moveSeconds', () => {
  it.each([
    { name: 'heard as it lands', askedAt: 10, target: 10.25, masterNow: 10.1, clipNow: 10.25, took: 0.1 },
    { name: 'heard 0.5 s after it landed', askedAt: 10, target: 10.25, masterNow: 10.6, clipNow: 10.75, took: 0.1 },
    { name: 'the master wrapped round meanwhile', askedAt: 60, target: 0.154, masterNow: 0.004, clipNow: 0.154, took: 0.1 },
  ])('$name: $took s', ({ askedAt, target, masterNow, clipNow, took }) => {
    expect(moveSeconds({ askedAt, target }, masterNow, clipNow, MASTER_LENGTH)).toBeCloseTo(took, 9);
  });
});

describe('fellOutOfStep', () => {
  const look = (at: number, master: number, ahead: number, playing = true): Look => ({ at, master, ahead, playing });
  it.each([
    { name: 'in step at both looks', previous: look(0, 10, 0.03), now: look(1000, 11, -0.05), fell: false },
    { name: 'behind at both looks', previous: look(0, 10, -0.2), now: look(1000, 11, -0.2), fell: true },
    { name: 'ahead at both looks', previous: look(0, 10, 0.08), now: look(1000, 11, 0.3), fell: true },
    { name: 'out of step at the second look only', previous: look(0, 10, 0), now: look(1000, 11, -0.5), fell: false },
    { name: 'the page stood still at the first look', previous: look(0, 10, -0.2, false), now: look(1000, 11, -0.2), fell: false },
    { name: 'the master jumped ahead of the page clock', previous: look(0, 10, -0.2), now: look(1000, 11.15, -0.2), fell: false },
    { name: 'the master stood still', previous: look(0, 10, -0.2), now: look(430, 10, -0.2), fell: false },
    { name: 'the master wrapped round between the looks', previous: look(0, 59.8, -0.2), now: look(1000, 0.7, -0.2), fell: false },
  ])('$name: $fell', ({ previous, now, fell }) => {
    expect(fellOutOfStep(previous, now)).toBe(fell);
  });
});

describe('MoveLead', () => {
  it('starts at the first lead, then follows the lower median of the last four moves with a margin', () => {
    const lead = new MoveLead();
    expect(lead.seconds()).toBe(FIRST_MOVE_LEAD_S);
    lead.record(0.9); // made while the page stood still
    expect(lead.seconds()).toBeCloseTo(0.94, 9);
    for (const move of [0.3, Number.NaN, -1, 0.12, 0.11]) {
      lead.record(move);
    }
    expect(lead.seconds()).toBeCloseTo(0.16, 9); // of 0.9, 0.3, 0.12 and 0.11: the long one does not lead
    lead.record(0.2);
    lead.record(0.25); // the 0.9 s and 0.3 s moves are now five and six moves old
    expect(lead.seconds()).toBeCloseTo(0.16, 9);
    lead.record(0.22);
    expect(lead.seconds()).toBeCloseTo(0.24, 9); // of 0.11, 0.2, 0.25 and 0.22
  });
});

describe('PanelReactions', () => {
  it('runs each reaction in a task of its own, in order; a newer one of a panel replaces its reaction that has not run', () => {
    vi.useFakeTimers();
    const reactions = new PanelReactions();
    const ran: string[] = [];
    reactions.run(0, () => ran.push('panel 1, first'));
    reactions.run(1, () => ran.push('panel 2'));
    reactions.run(0, () => ran.push('panel 1, second'));
    expect(ran).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(ran).toEqual(['panel 2', 'panel 1, second']);

    reactions.run(2, () => ran.push('panel 3'));
    reactions.cancelAll();
    vi.advanceTimersByTime(1000);
    expect(ran).toHaveLength(2);
    vi.useRealTimers();
  });
});

describe('ClipAligner', () => {
  let media: ReturnType<typeof stubMediaElements>;
  let master: HTMLAudioElement;
  let clip: HTMLVideoElement;
  let playing: boolean;
  let aligner: ClipAligner;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    media = stubMediaElements();
    master = document.createElement('audio');
    clip = document.createElement('video');
    media.setReadyState(clip, HTMLMediaElement.HAVE_ENOUGH_DATA);
    media.place(master, 10);
    void master.play();
    playing = true;
    aligner = new ClipAligner({ master: () => master, playing: () => playing });
  });
  afterEach(() => {
    aligner.cancelAll();
    vi.useRealTimers();
  });

  /** The page hears that the clip has landed when the master stands at `masterAt` and the clip has played `clipRan` from its target. */
  const land = (masterAt: number, clipRan = 0) => {
    media.place(master, masterAt);
    media.place(clip, clip.currentTime + clipRan);
    clip.dispatchEvent(new Event('seeked'));
  };

  /** `ms` pass on the page's clock; the master runs on, and the clip too if it plays and `clipRuns`. */
  const pass = (ms: number, clipRuns = true) => {
    media.place(master, master.currentTime + ms / 1000);
    if (clipRuns && media.isPlaying(clip)) {
      media.place(clip, clip.currentTime + ms / 1000);
    }
    vi.advanceTimersByTime(ms);
  };

  /** Aligns the clip and lets its move land in step, then lets the look a little later see it in step. */
  const alignInStep = () => {
    aligner.align(clip);
    land(10 + FIRST_MOVE_LEAD_S); // the move took as long as its lead: in step
    pass(LOOK_AGAIN_AFTER_MS);
  };

  it('moves a playing clip ahead of the master by the lead at once, and starts it', () => {
    aligner.align(clip);
    expect([clip.currentTime, media.isPlaying(clip)]).toEqual([10 + FIRST_MOVE_LEAD_S, true]);
  });

  it('lets a clip that landed ahead wait for the master, then plays it', () => {
    aligner.align(clip);
    land(10.1); // the move took 0.1 s: the clip stands 0.15 s ahead
    expect(media.isPlaying(clip)).toBe(false);
    media.place(master, 10.249);
    vi.advanceTimersByTime(149);
    expect(media.isPlaying(clip)).toBe(false);
    media.place(master, 10.25);
    vi.advanceTimersByTime(1);
    expect(media.isPlaying(clip)).toBe(true);
    expect(media.seeks).toHaveBeenCalledTimes(1);
  });

  it('moves a clip that landed behind again, with leads learnt apart from first and from later moves', () => {
    aligner.align(clip);
    land(10.45, 0.05); // played 0.05 s from its target when the page heard: the first move took 0.4 s, 0.15 s behind
    expect(clip.currentTime).toBeCloseTo(10.45 + FIRST_MOVE_LEAD_S, 9); // no later move has been timed yet
    expect(media.isPlaying(clip)).toBe(true);
    land(10.55); // this move took 0.1 s: 0.15 s ahead
    expect(media.isPlaying(clip)).toBe(false);
    media.place(master, 10.7);
    vi.advanceTimersByTime(150);
    expect(media.isPlaying(clip)).toBe(true);

    const other = document.createElement('video');
    media.setReadyState(other, HTMLMediaElement.HAVE_ENOUGH_DATA);
    aligner.align(other);
    expect(other.currentTime).toBeCloseTo(10.7 + 0.4 + 0.04, 9); // a first move: the lead of the 0.4 s first move
    aligner.align(clip);
    expect(clip.currentTime).toBeCloseTo(10.7 + 0.1 + 0.04, 9); // a later move: the lead of the 0.1 s later move
  });

  it('moves a clip whose wait ended late again, and plays one that is only a little behind', () => {
    aligner.align(clip);
    land(10.1); // 0.15 s ahead: it waits 150 ms
    media.place(master, 10.5); // the page was busy: the wait ends 250 ms late
    vi.advanceTimersByTime(150);
    expect([media.seeks.mock.calls.length, clip.currentTime, media.isPlaying(clip)]).toEqual([2, 10.5 + FIRST_MOVE_LEAD_S, true]);
    land(10.815); // the second move took 0.315 s: 0.065 s behind
    expect([media.isPlaying(clip), media.seeks.mock.calls.length]).toEqual([true, 2]);
  });

  it('looks once more at a clip that plays on after its wait, moves it again if it stalled, and then only holds it', () => {
    aligner.align(clip);
    land(10.1); // 0.15 s ahead: it waits 150 ms
    media.place(master, 10.25);
    vi.advanceTimersByTime(150);
    expect(media.isPlaying(clip)).toBe(true);
    media.place(master, 10.5); // it took the clip a while to play again: still at 10.25
    vi.advanceTimersByTime(LOOK_AGAIN_AFTER_MS);
    expect(media.seeks).toHaveBeenCalledTimes(2);
    land(10.5 + FIRST_MOVE_LEAD_S + 0.01); // in step, 10 ms behind
    media.place(clip, 10.9);
    media.place(master, 10.9);
    vi.advanceTimersByTime(LOOK_AGAIN_AFTER_MS);
    pass(HOLD_LOOK_MS * 5);
    expect([media.isPlaying(clip), media.seeks.mock.calls.length]).toEqual([true, 2]);
  });

  it('holds a clip that plays on: aligns it anew once it is out of step at two looks in a row', () => {
    alignInStep();
    const seeksInStep = media.seeks.mock.calls.length;
    pass(HOLD_LOOK_MS * 3);
    expect(media.seeks).toHaveBeenCalledTimes(seeksInStep); // in step at every look

    pass(HOLD_LOOK_MS, false); // the clip stalls for a second while the master runs on
    expect(media.seeks).toHaveBeenCalledTimes(seeksInStep); // out of step at one look only
    pass(HOLD_LOOK_MS);
    expect(media.seeks).toHaveBeenCalledTimes(seeksInStep + 1);
    expect(clip.currentTime).toBeGreaterThan(master.currentTime); // moved ahead of the master again
  });

  it('does not realign a held clip while the master reports its position in jumps', () => {
    alignInStep();
    const seeksInStep = media.seeks.mock.calls.length;
    let trueMaster = master.currentTime;
    for (let look = 0; look < 4; look++) {
      trueMaster += HOLD_LOOK_MS / 1000;
      media.place(clip, clip.currentTime + HOLD_LOOK_MS / 1000); // in step with where the master really is
      media.place(master, trueMaster + (look % 2 === 0 ? -0.5 : 0.5)); // read stuck, then after a jump
      vi.advanceTimersByTime(HOLD_LOOK_MS);
    }
    expect(media.seeks).toHaveBeenCalledTimes(seeksInStep);
  });

  it('aligns anew a clip that was left behind after its last move, once it is still behind a second later', () => {
    aligner.align(clip);
    for (let move = 1; move <= MOVES_PER_ALIGNMENT; move++) {
      land(master.currentTime + 5 * move); // each move takes longer than the lead learnt from the one before
    }
    pass(LOOK_AGAIN_AFTER_MS);
    expect(media.seeks).toHaveBeenCalledTimes(MOVES_PER_ALIGNMENT);
    pass(HOLD_LOOK_MS);
    expect(media.seeks).toHaveBeenCalledTimes(MOVES_PER_ALIGNMENT + 1);
    expect(clip.currentTime).toBeGreaterThan(master.currentTime);
  });

  it('holds a clip moved while stopped, and aligns it once it lags after Play', () => {
    playing = false;
    master.pause();
    aligner.align(clip);
    pass(HOLD_LOOK_MS * 3, false);
    expect(media.seeks).toHaveBeenCalledTimes(1);

    playing = true;
    void master.play();
    void clip.play(); // Play starts the clip where it stands, but its element starts late
    pass(HOLD_LOOK_MS, false);
    pass(HOLD_LOOK_MS, false);
    expect(media.seeks).toHaveBeenCalledTimes(2);
    expect(clip.currentTime).toBeGreaterThan(master.currentTime);
  });

  it('leaves a clip that keeps landing behind playing after its last move', () => {
    aligner.align(clip);
    for (let move = 1; move <= MOVES_PER_ALIGNMENT; move++) {
      land(master.currentTime + 5 * move); // each move takes longer than the lead learnt from the one before
    }
    expect([media.isPlaying(clip), media.seeks.mock.calls.length]).toEqual([true, MOVES_PER_ALIGNMENT]);
  });

  it('moves an element that does not know its streams yet only once it does', () => {
    media.setReadyState(clip, HTMLMediaElement.HAVE_NOTHING);
    aligner.align(clip);
    vi.advanceTimersByTime(100);
    expect([media.seeks.mock.calls.length, media.isPlaying(clip)]).toEqual([0, false]);
    media.place(master, 11);
    clip.dispatchEvent(new Event('loadedmetadata'));
    expect([clip.currentTime, media.isPlaying(clip)]).toEqual([11 + FIRST_MOVE_LEAD_S, true]);
  });

  it('while stopped moves the clip to the master without a lead and neither starts it nor lets it wait', () => {
    playing = false;
    aligner.align(clip);
    land(10);
    vi.advanceTimersByTime(1000);
    expect([clip.currentTime, media.isPlaying(clip), media.seeks.mock.calls.length]).toEqual([10, false, 1]);
  });

  it.each([
    { name: 'pausing the clip', end: (aligner: ClipAligner, clip: HTMLVideoElement) => aligner.pause(clip) },
    { name: 'ending every alignment', end: (aligner: ClipAligner) => aligner.cancelAll() },
    { name: 'a newer alignment that stops short', end: (aligner: ClipAligner, clip: HTMLVideoElement) => aligner.align(clip) },
  ])('$name ends a wait: the clip is not started again by it', ({ end }) => {
    aligner.align(clip);
    land(10.1);
    end(aligner, clip);
    const starts = media.plays.mock.calls.length;
    vi.advanceTimersByTime(1000);
    expect(media.plays).toHaveBeenCalledTimes(starts);
  });

  it('does nothing once the master has gone back to 0 or when there is none', () => {
    media.place(master, 0);
    aligner.align(clip);
    const orphan = new ClipAligner({ master: () => undefined, playing: () => true });
    orphan.align(clip);
    expect([media.seeks.mock.calls.length, media.isPlaying(clip)]).toEqual([0, false]);
  });
});
