export interface MediaFile {
  path: string;
}

export interface TrackFile extends MediaFile {
  /** Position of the track's label in the player's strings. */
  index: number;
}

export type LoopSetEntry = [clips: MediaFile[], tracks: TrackFile[]];
export type MainVideoEntry = [videos: MediaFile[]];

/** files.json: catalogue entries keyed by set id ("01".."04" loop sets, "10"/"20" main videos). */
export type MediaCatalogue = Record<string, LoopSetEntry | MainVideoEntry>;

function catalogueEntry(catalogue: MediaCatalogue, setId: string): LoopSetEntry | MainVideoEntry {
  const entry = Object.hasOwn(catalogue, setId) ? catalogue[setId] : undefined;
  if (!entry) {
    throw new Error(`files.json has no entry for set "${setId}"`);
  }
  return entry;
}

/** The resource-relative path of a main video. */
export function mainVideoPath(catalogue: MediaCatalogue, setId: string): string {
  const [videos] = catalogueEntry(catalogue, setId);
  const first = videos[0];
  if (!first) {
    throw new Error(`files.json lists no video for set "${setId}"`);
  }
  return first.path;
}

/** The clip and track lists of a loop set. */
export function loopSetMedia(catalogue: MediaCatalogue, setId: string): { clips: MediaFile[]; tracks: TrackFile[] } {
  const [clips, tracks = []] = catalogueEntry(catalogue, setId) as LoopSetEntry;
  return { clips, tracks };
}
