import { vi } from 'vitest';
import filesJson from '../public/json/files.json?raw';
import textJson from '../public/json/text.json?raw';
import type { TextFile } from '../src/text/textFile';

/** The shipped data files, by URL path on the page's origin. */
export const DATA_FILES: Readonly<Record<string, string>> = {
  '/json/text.json': textJson,
  '/json/files.json': filesJson,
};

export const TEXT: TextFile = JSON.parse(textJson) as TextFile;

/** What the origin answers for a path it does not hold: the page document. */
const PAGE_DOCUMENT = '<!doctype html><html lang="en"><body><div id="root"></div></body></html>';

export interface HeldRequest {
  path: string;
  respond(body?: string): Promise<void>;
  fail(reason?: unknown): Promise<void>;
}

function requestPath(input: RequestInfo | URL): string {
  const url = input instanceof Request ? input.url : String(input);
  return new URL(url, window.location.href).pathname;
}

function fileBody(path: string): string {
  return DATA_FILES[path] ?? PAGE_DOCUMENT;
}

/**
 * Answers every fetch at once from the shipped data files. An override replaces a file's
 * body, or makes its request fail when it is an Error.
 */
export function serveDataFiles(overrides: Record<string, string | Error> = {}) {
  const fetchMock = vi.fn(async (input: RequestInfo | URL) => {
    const path = requestPath(input);
    const override = overrides[path];
    if (override instanceof Error) {
      throw override;
    }
    return new Response(override ?? fileBody(path));
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

/** Holds every fetch until the test answers it, so tests can choose the order of arrival. */
export function holdDataFiles(): HeldRequest[] {
  const requests: HeldRequest[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(
      (input: RequestInfo | URL) =>
        new Promise<Response>((resolve, reject) => {
          const path = requestPath(input);
          requests.push({
            path,
            respond: async (body = fileBody(path)) => {
              resolve(new Response(body));
              await Promise.resolve();
            },
            fail: async (reason = new TypeError('Failed to fetch')) => {
              reject(reason);
              await Promise.resolve();
            },
          });
        }),
    ),
  );
  return requests;
}
