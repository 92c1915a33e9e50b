// The window under a window manager, on whatever screen the test runs (larger or smaller than
// its 1920x1080 normal size): its frame covers the work area exactly, also when panels take part
// of the screen; it offers no resize action, keeps its minimum size hint, and closing it ends
// the process with exit code 0.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { runLauncher, sleep } from "./lib/app.mjs";
import { frameOf, pollUntil, sameRect, screenSize, startWindowManager, x } from "./lib/windowManager.mjs";

async function waitForWindow(title, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const ids = x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`).trim().split("\n");
      if (ids[0]) return ids[0];
    } catch {
      // not mapped yet
    }
    await sleep(200);
  }
  throw new Error(`no window titled ${title}`);
}

const layouts = [
  { name: "the whole screen", margins: undefined },
  // Screen margins of the window manager stand for panels along the top and the sides.
  { name: "the work area that panels leave", margins: { top: 24, bottom: 0, left: 40, right: 16 } },
];

// Whatever happens in a test, its window manager must not outlive the file.
let windowManager;
after(() => windowManager?.stop());

for (const { name, margins } of layouts) {
  test(`covers ${name}, without a resize action, keeps its minimum size, and closing it exits with 0`, async () => {
    windowManager = await startWindowManager(margins);
    const screen = screenSize();
    let observed;
    let failure;
    try {
      const exit = runLauncher([], {
        onStart: (child) => observe(child).catch((error) => {
          // Without a window to close the program would run on: end it and report why.
          failure = error;
          child.kill("SIGKILL");
        }),
      });
      async function observe(child) {
        const id = await waitForWindow("App-Sample");
        // The window manager maximizes the window shortly after it is mapped, drops the
        // maximized state once the resize action is gone, and the window then settles on the
        // work area by itself. openbox draws a border only around a window it does not keep
        // maximized, so a maximized geometry that it is about to leave is not taken for the end.
        const read = () => ({
          frame: frameOf(id),
          state: x("xprop", "-id", id, "_NET_WM_STATE"),
          actions: x("xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS"),
        });
        const settled = ({ frame, state, actions }) =>
          frame?.bordered && sameRect(frame.rect, windowManager.workArea) && !/MAXIMIZED/.test(state) &&
          !/_NET_WM_ACTION_RESIZE/.test(actions);
        const { frame, actions } = await pollUntil(read, settled);
        observed = { frame: frame?.rect, actions, hints: x("xprop", "-id", id, "WM_NORMAL_HINTS") };
        x("xdotool", "windowactivate", "--sync", id);
        x("xdotool", "key", "--clearmodifiers", "alt+F4");
        // A window that does not close would keep the test waiting: give it 30 s.
        setTimeout(() => child.kill("SIGKILL"), 30000).unref();
      }
      const { code, signal, stderr } = await exit;
      assert.equal(failure, undefined, String(failure));
      assert.ok(observed, "the window was observed before it closed");
      const { frame } = observed;
      assert.deepEqual(frame, windowManager.workArea,
        `the frame covers the work area of the ${screen.width}x${screen.height} screen`);
      assert.ok(frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= screen.width &&
        frame.y + frame.height <= screen.height, `the frame ${JSON.stringify(frame)} lies on the screen`);
      assert.match(observed.hints, /minimum size: 1280 by 720/);
      assert.doesNotMatch(observed.actions, /_NET_WM_ACTION_RESIZE/);
      assert.match(observed.actions, /_NET_WM_ACTION_CLOSE/);
      assert.equal(code, 0, `signal ${signal}; ${stderr}`);
    } finally {
      await windowManager.stop();
    }
  });
}
