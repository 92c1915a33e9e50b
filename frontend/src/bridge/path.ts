import { invoke } from './core';

/** Numbers of the shell's well-known base directories that the front end asks for. */
export const BaseDirectory = {
  Resource: 11,
} as const;

export function resolveDirectory(directory: number): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory });
}

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}
