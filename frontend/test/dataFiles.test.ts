import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { LoopSetEntry, MainVideoEntry, MediaCatalogue } from '../src/text/mediaCatalogue';
import { languageColumn, textsInLanguage, type TextFile } from '../src/text/textFile';

function rawDataFile(name: string): Buffer {
  return readFileSync(join(import.meta.dirname, '../public/json', name));
}

const catalogue = JSON.parse(rawDataFile('files.json').toString('utf8')) as MediaCatalogue;
const text = JSON.parse(rawDataFile('text.json').toString('utf8')) as TextFile;

describe.each(['files.json', 'text.json'])('%s encoding', (name) => {
  it('is UTF-8 without a byte-order mark, with CRLF line ends only', () => {
    const bytes = rawDataFile(name);
    expect([...bytes.subarray(0, 3)]).not.toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder('utf-8', { fatal: true }).decode(bytes)).toBeTruthy();
    const source = bytes.toString('utf8');
    expect(source).toContain('\r\n');
    expect(source.replaceAll('\r\n', '')).not.toMatch(/[\r\n]/);
  });
});

describe('files.json', () => {
  const loopSets = { '01': 6, '02': 10, '03': 8, '04': 16 };

  it('lists the sets in order in the file: four loop sets, then the two main videos', () => {
    // Parsed objects put integer-like keys ("10", "20") first, so the order is read off the text.
    const setIds = [...rawDataFile('files.json').toString('utf8').matchAll(/"(\d{2})"\s*:/g)].map((match) => match[1]);
    expect(setIds).toEqual(['01', '02', '03', '04', '10', '20']);
    expect(Object.keys(catalogue).sort()).toEqual(setIds);
  });

  it.each(Object.entries(loopSets))('names the %s clips and tracks after the set id', (setId, clipCount) => {
    const [clips, tracks] = catalogue[setId] as LoopSetEntry;
    expect(clips).toEqual(
      Array.from({ length: clipCount }, (_, clip) => ({
        path: `./videos/${setId}/${setId}${String(clip + 1).padStart(2, '0')}.mp4`,
      })),
    );
    expect(tracks).toEqual([
      { path: `./audio/${setId}/${setId}_velmara.mp3`, index: 0 },
      { path: `./audio/${setId}/${setId}_sg.mp3`, index: 1 },
      { path: `./audio/${setId}/${setId}_efe.mp3`, index: 2 },
    ]);
  });

  it.each([
    ['10', './a052d2db-1b5a-12a8-b135-3d9361855cf8/6fa236f7-f91f-c287-f663-92caf3718d0b/27511fa2-4769-7d24-a2db-0f20fff8981c.dat'],
    ['20', './a052d2db-1b5a-12a8-b135-3d9361855cf8/ed61cde3-bb28-e95e-107b-046dc7f31b49/1d031223-6cea-2b02-09a0-d9e013fde916.dat'],
  ])('holds main video %s as one list with one path and no track list', (setId, path) => {
    expect(catalogue[setId] as MainVideoEntry).toEqual([[{ path }]]);
  });
});

describe('text.json', () => {
  it('has its keys and groups in order, every entry an [en, ja] pair of strings', () => {
    expect(Object.keys(text)).toEqual(['languages', 'strings', 'param']);
    expect(text.languages).toEqual(['en', 'ja']);
    expect(Object.keys(text.strings)).toEqual(['top', 'player', 'mainplayer', 'select']);
    expect(Object.keys(text.param)).toEqual(['select']);
    const pairs = [...Object.values(text.strings).flat(), ...text.param.select.map((tile) => tile.title)];
    for (const pair of pairs) {
      expect(pair).toEqual([expect.any(String), expect.any(String)]);
    }
  });

  it.each([
    ['top', 0, 'Start', '開始'],
    ['top', 1, 'Exit', '終了'],
    ['top', 2, 'Languages', '言語設定'],
    ['top', 5, 'with Quillorent - Sample -', 'with Quillorent - 体験版 -'],
    ['player', 0, 'Elf', expect.stringMatching(/\S/)],
    ['player', 1, 'SlimeGirl', 'スライム娘'],
    ['player', 2, 'Effects', '効果音'],
    ['player', 3, 'Play', '再生'],
    ['player', 4, 'Stop', '一時停止'],
    ['player', 5, 'Back Select Vidoes', '動画選択に戻る'],
    ['player', 6, 'Rndom Switch\uff1a', 'ランダム切替\uff1a'],
    ['mainplayer', 0, 'Back Select Vidoes', '動画選択に戻る'],
    ['select', 0, 'Back Top', 'Topに戻る'],
    ['select', 1, 'Main video(Part1\u30fbPart2)', '本編動画(前編・後編)'],
    ['select', 2, 'Loop Animation videos(Quillorent)', 'ループアニメーション(Quillorent)'],
  ] as const)('strings.%s[%i] reads %j / %j', (group, position, en, ja) => {
    expect(text.strings[group][position]).toEqual([en, ja]);
  });

  it('has exactly the strings each page uses', () => {
    expect(Object.values(text.strings).map((group) => group.length)).toEqual([6, 7, 1, 3]);
    expect(text.strings.top.slice(3, 5).flat().every((title) => title.trim() !== '')).toBe(true);
  });

  it('lists six tiles: two main videos without titles, then the four loop sets with captions', () => {
    expect(text.param.select.map(({ path, index }) => [path, index])).toEqual([
      ['./img/Part1.jpg', '10'],
      ['./img/Part2.jpg', '20'],
      ['./img/01.jpg', '01'],
      ['./img/02.jpg', '02'],
      ['./img/03.jpg', '03'],
      ['./img/04.jpg', '04'],
    ]);
    expect(text.param.select.map((tile) => Object.keys(tile))).toEqual(Array(6).fill(['path', 'title', 'index']));
    const titles = text.param.select.map((tile) => tile.title);
    expect(titles.slice(0, 2)).toEqual([['', ''], ['', '']]);
    expect(titles.slice(2).flat().every((caption) => caption.trim() !== '')).toBe(true);
  });

  it('selects a track label by the track\'s numeric index in either language', () => {
    const [, tracks] = catalogue['01'] as LoopSetEntry;
    const effects = tracks[2]!.index;
    expect(textsInLanguage(text, text.strings.player, 'en')[effects]).toBe('Effects');
    expect(textsInLanguage(text, text.strings.player, 'ja')[effects]).toBe('効果音');
  });

  it('reads an unknown language as missing texts', () => {
    expect(languageColumn(text, 'fr')).toBe(-1);
    expect(textsInLanguage(text, text.strings.select, 'fr')).toEqual(['', '', '']);
  });
});
