import { describe, expect, it } from 'vitest';
import { controlsAbove, panelContainerStyle } from '../src/loop/panelLayout';
import { firingSecond, pickRandomClips, steppedClip, type PanelSelection } from '../src/loop/switching';
import { switchesClearedAbove } from '../src/loop/useMasterSync';

/** A random source that hands out the given values in turn. */
const sequence = (...values: number[]) => {
  let next = 0;
  return () => values[next++ % values.length] ?? 0;
};

describe('firingSecond', () => {
  it.each([
    { t: 0, last: null, fires: 0 },
    { t: 0.35, last: 0, fires: null },
    { t: 14.99, last: 0, fires: null },
    { t: 15.05, last: 0, fires: 15 },
    { t: 15.55, last: 15, fires: null },
    { t: 29.999, last: 15, fires: null },
    { t: 45.05, last: 30, fires: 45 },
    { t: 60.05, last: 45, fires: 60 },
    { t: 0.454, last: 60, fires: 0 },
    { t: 0.2, last: 45, fires: 0 },
    { t: 16, last: 0, fires: null },
  ])('master time $t after second $last fires $fires', ({ t, last, fires }) => {
    expect(firingSecond(t, last)).toBe(fires);
  });
});

describe('pickRandomClips', () => {
  const fourOfSix: PanelSelection = { panelClip: [0, 1, 2, 3], panelCount: 4, randomOn: [true, true, true, true], clipCount: 6 };

  it('picks only among the clips no shown panel showed when the tick began, the same one for several panels if drawn', () => {
    expect(pickRandomClips(fourOfSix, sequence(0, 0.5, 0.99, 0.49))).toEqual([4, 5, 5, 4]);
    expect(pickRandomClips(fourOfSix, sequence(0))).toEqual([4, 4, 4, 4]);
  });

  it.each<{ name: string; selection: PanelSelection; expected: number[] }>([
    {
      name: 'panels with the switch OFF keep their clip',
      selection: { ...fourOfSix, randomOn: [false, true, false, false] },
      expected: [0, 4, 2, 3],
    },
    {
      name: 'hidden panels neither pick nor hold a clip in use',
      selection: { panelClip: [0, 1, 2, 3], panelCount: 1, randomOn: [true, true, false, false], clipCount: 6 },
      expected: [1, 1, 2, 3],
    },
    {
      name: 'with no free clip every panel keeps its own',
      selection: { panelClip: [0, 1, 2, 3], panelCount: 4, randomOn: [true, true, true, true], clipCount: 4 },
      expected: [0, 1, 2, 3],
    },
  ])('$name', ({ selection, expected }) => {
    expect(pickRandomClips(selection, sequence(0))).toEqual(expected);
  });
});

describe('steppedClip', () => {
  it.each([
    { clip: 0, direction: 'prev', expected: 5 },
    { clip: 5, direction: 'next', expected: 0 },
    { clip: 2, direction: 'prev', expected: 1 },
    { clip: 2, direction: 'next', expected: 3 },
  ] as const)('$direction from index $clip of 6 gives index $expected', ({ clip, direction, expected }) => {
    expect(steppedClip(clip, direction, 6)).toBe(expected);
  });
});

describe('switchesClearedAbove', () => {
  it('turns OFF the switches of hidden panels and keeps the same list when none was ON', () => {
    expect(switchesClearedAbove([true, true, true, false], 2)).toEqual([true, true, false, false]);
    const unchanged = [true, false, false, false];
    expect(switchesClearedAbove(unchanged, 1)).toBe(unchanged);
  });
});

describe('panel layout', () => {
  const shown = (extra: object = {}) => ({ position: 'relative', width: '100%', ...extra });
  const hidden = (extra: object = {}) => shown({ display: 'none', ...extra });

  it.each([
    { count: 1, styles: [shown({ width: '150%', left: '25%' }), hidden(), hidden({ marginLeft: '0%' }), hidden()], above: [false, false, false, false] },
    { count: 2, styles: [shown({ left: '0%' }), shown(), hidden({ marginLeft: '0%' }), hidden()], above: [false, false, false, false] },
    { count: 3, styles: [shown({ left: '0%' }), shown(), shown({ marginLeft: '50%' }), hidden()], above: [true, true, false, false] },
    { count: 4, styles: [shown({ left: '0%' }), shown(), shown({ marginLeft: '0%' }), shown()], above: [true, true, false, false] },
  ])('with $count panels', ({ count, styles, above }) => {
    expect([0, 1, 2, 3].map((panel) => panelContainerStyle(panel, count))).toEqual(styles);
    expect([0, 1, 2, 3].map((panel) => controlsAbove(panel, count))).toEqual(above);
  });
});
