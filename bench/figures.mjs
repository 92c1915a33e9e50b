// What the loop benchmarks share: the builds they compare and how they sum up their readings.
import { resolve } from "node:path";

// The launchers to compare, from LAUNCHERS="label=/path,label=/path" (default: this build's).
export const launchersToCompare = () =>
  (process.env.LAUNCHERS ?? `current=${resolve("build/default/bin/quillorent-launcher")}`)
    .split(",")
    .map((entry) => entry.split("="))
    .map(([label, path]) => ({ label, path: resolve(path) }));

// The lower median of the finite values; NaN when there are none.
export function median(values) {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  return sorted.length === 0 ? NaN : sorted[Math.floor((sorted.length - 1) / 2)];
}
