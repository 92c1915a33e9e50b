/**
 * Loads a data file from the page's own origin. Every route is one segment deep, so the
 * relative URL always reaches "/json/<name>". Nothing is cached: every call fetches anew.
 */
export async function loadJson<T>(name: string): Promise<T> {
  try {
    const response = await fetch(`./json/${name}`);
    return (await response.json()) as T;
  } catch (error) {
    console.error('json の読み込み中にエラーが発生しました:', error);
    throw new Error('Failed to load json file');
  }
}
