// The script interface that the native shell injects into every page of its own origin.
export interface WebShellInternals {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(filePath: string, protocol?: string): string;
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

declare global {
  interface Window {
    __WEBSHELL_INTERNALS__?: WebShellInternals;
  }
}

export function shellInternals(): WebShellInternals {
  const internals = window.__WEBSHELL_INTERNALS__;
  if (!internals) {
    throw new Error('The web-view shell interface is not available on this page');
  }
  return internals;
}
