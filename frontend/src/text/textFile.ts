/** A UI string as [English, Japanese]; a language's column is its position in `languages`. */
export type TextPair = readonly string[];

export interface Tile {
  path: string;
  title: TextPair;
  index: string;
}

export interface TextFile {
  languages: string[];
  strings: {
    top: TextPair[];
    player: TextPair[];
    mainplayer: TextPair[];
    select: TextPair[];
  };
  param: {
    select: Tile[];
  };
}

export type Language = string;

export const DEFAULT_LANGUAGE: Language = 'ja';

export function languageColumn(text: TextFile, lang: Language): number {
  return text.languages.indexOf(lang);
}

/** A group of pairs reduced to one language column; a missing column reads as ''. */
export function textsInColumn(pairs: readonly TextPair[], column: number): string[] {
  return pairs.map((pair) => pair[column] ?? '');
}

export function textsInLanguage(text: TextFile, pairs: readonly TextPair[], lang: Language): string[] {
  return textsInColumn(pairs, languageColumn(text, lang));
}

/** The text at `position`, or `fallback` while that text is missing or empty. */
export function textOr(texts: readonly string[], position: number, fallback: string): string {
  return texts[position] || fallback;
}
