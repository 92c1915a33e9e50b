// The program's web process as the kernel sees it: its threads, open files and resident memory,
// read from /proc.
import { readdirSync, readFileSync, readlinkSync } from "node:fs";

function readProcess(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    const field = (key) => status.match(new RegExp(`^${key}:\\s+(.*)$`, "m"))?.[1] ?? "";
    const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ");
    return { pid: Number(pid), ppid: Number(field("PPid")), rssKiB: parseInt(field("VmRSS"), 10) || 0, threads: Number(field("Threads")), cmdline };
  } catch {
    return null; // gone meanwhile
  }
}

// Processor seconds a process has used so far, user and system (/proc counts them in ticks of 1/100 s).
export function cpuSeconds(pid) {
  try {
    const afterName = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(afterName[11]) + Number(afterName[12])) / 100;
  } catch {
    return NaN; // gone meanwhile
  }
}

export function processes() {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(readProcess)
    .filter(Boolean);
}

// The web process of the program that this script started (through WebKitWebDriver), or undefined:
// the WebKitWebProcess among this process's descendants.
export function webProcess() {
  const all = processes();
  const mine = new Set([process.pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of all) {
      if (mine.has(p.ppid) && !mine.has(p.pid)) {
        mine.add(p.pid);
        grew = true;
      }
    }
  }
  return all.find((p) => mine.has(p.pid) && p.cmdline.includes("WebKitWebProcess"));
}

// Threads, open file descriptors and resident memory of a process now; null once it is gone.
export function usage(pid) {
  const now = readProcess(pid);
  if (!now) return null;
  let fds = 0;
  try {
    fds = readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return null;
  }
  return { threads: now.threads, fds, rssMiB: now.rssKiB / 1024 };
}

// What a process's open file descriptors point at, counted by kind ("socket", "anon_inode:[eventfd]",
// "/memfd:...", a path), most first.
export function openFileKinds(pid) {
  const counts = new Map();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    let target;
    try {
      target = readlinkSync(`/proc/${pid}/fd/${fd}`).replace(/:\[\d+\]$/, "").replace(/ \(deleted\)$/, "");
    } catch {
      continue; // closed meanwhile
    }
    counts.set(target, (counts.get(target) ?? 0) + 1);
  }
  return [...counts].sort((a, b) => b[1] - a[1]);
}

// "<id> <name>" of each of a process's threads `ids` that still runs.
export function threadNames(pid, ids) {
  return ids.flatMap((id) => {
    try {
      return [`${id} ${readFileSync(`/proc/${pid}/task/${id}/comm`, "utf8").trim()}`];
    } catch {
      return []; // ended meanwhile
    }
  });
}

// Thread ids of a process's media pipeline threads: GStreamer names each streaming thread
// "<element>:<pad>" (cut to 15 characters), e.g. "qtdemux0:sink", "multiqueue3:sr", "webkitwebsrc12:".
export function pipelineThreadIds(pid) {
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  return tasks.filter((task) => {
    try {
      return /^[\w.-]+:\w*$/.test(readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim());
    } catch {
      return false; // ended meanwhile
    }
  });
}

// Closes a program opened with openApp, and ends its web process `web` if that is still there
// two seconds later; says so when it had to.
export async function closeAppAndWebProcess(app, web) {
  await app.close().catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 2000));
  if (web && usage(web.pid)) {
    process.kill(web.pid, "SIGKILL");
    console.log(`web process ${web.pid} outlived the program; ended it`);
  }
}
