// The X side of window tests: openbox on the test's display, and the geometry of the screen,
// its work area and a window's frame as the X server has them.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { sleep } from "./app.mjs";

export const x = (command, ...args) => execFileSync(command, args, { encoding: "utf8" });

// The numbers of a property as xprop prints it ("NAME(TYPE) = 1, 2, 3"); none when it is not set.
function propertyNumbers(text) {
  const [, values] = text.split(" = ");
  return values ? values.split(",").map(Number) : [];
}

export function screenSize() {
  const info = x("xwininfo", "-root");
  const read = (label) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info)[1]);
  return { width: read("Width"), height: read("Height") };
}

// The work area of the current desktop; undefined before a window manager has set it.
export function workArea() {
  const [left, top, width, height] = propertyNumbers(x("xprop", "-root", "_NET_WORKAREA"));
  return width === undefined ? undefined : { x: left, y: top, width, height };
}

// The rectangle of a window's frame, its client area and the decorations around it as the
// window manager announces them, and whether those include a border; undefined while the window
// manager has not framed the window yet.
export function frameOf(id) {
  const [left, right, top, bottom] = propertyNumbers(x("xprop", "-id", id, "_NET_FRAME_EXTENTS"));
  if (bottom === undefined) return undefined;
  const info = x("xwininfo", "-id", id);
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    rect: {
      x: read("Absolute upper-left X") - left,
      y: read("Absolute upper-left Y") - top,
      width: read("Width") + left + right,
      height: read("Height") + top + bottom,
    },
    bordered: left > 0 && right > 0 && bottom > 0,
  };
}

export const sameRect = (a, b) =>
  !!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

// Calls `read` until `done` accepts its value or `timeoutMs` pass; returns the last value read.
export async function pollUntil(read, done, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let value = read();
  while (!done(value) && Date.now() < deadline) {
    await sleep(100);
    value = read();
  }
  return value;
}

function configWithMargins({ top, bottom, left, right }) {
  const config = readFileSync("/etc/xdg/openbox/rc.xml", "utf8").replace(
    /<margins>[\s\S]*?<\/margins>/,
    `<margins><top>${top}</top><bottom>${bottom}</bottom><left>${left}</left><right>${right}</right></margins>`,
  );
  const path = join(mkdtempSync(join(tmpdir(), "openbox-")), "rc.xml");
  writeFileSync(path, config);
  return path;
}

function windowManagerAnnounced() {
  return /window id # 0x/.test(x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"));
}

// Starts openbox, with screen margins that stand for panels if given, and returns once it manages
// the screen: it takes over window placement before it announces itself and sets the work area.
export async function startWindowManager(margins) {
  const screen = screenSize();
  const expected = margins
    ? { x: margins.left, y: margins.top, width: screen.width - margins.left - margins.right,
        height: screen.height - margins.top - margins.bottom }
    : { x: 0, y: 0, ...screen };
  const args = ["--sm-disable", ...(margins ? ["--config-file", configWithMargins(margins)] : [])];
  const child = spawn("openbox", args, { stdio: "ignore" });
  const area = await pollUntil(() => windowManagerAnnounced() && workArea(), (found) => sameRect(found, expected));
  if (!sameRect(area, expected)) {
    child.kill();
    throw new Error(`openbox did not set the work area ${JSON.stringify(expected)}, found ${JSON.stringify(area)}`);
  }
  return {
    workArea: expected,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill();
        await once(child, "exit");
      }
      // The next window manager's announcement must not be mistaken for this one's.
      x("xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK");
      x("xprop", "-root", "-remove", "_NET_WORKAREA");
    },
  };
}
