import { shellInternals, type InvokeArgs } from './internals';

/**
 * Calls a native command. Resolves with the command's reply; rejects with the error value
 * the shell reports (usually a string), never wrapped.
 */
export async function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  return (await shellInternals().invoke(cmd, args)) as T;
}

/** The local-file URL under which the web view can load an absolute file path. */
export function convertFileSrc(filePath: string, protocol = 'asset'): string {
  return shellInternals().convertFileSrc(filePath, protocol);
}
