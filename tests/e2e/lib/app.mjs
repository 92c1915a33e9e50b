// Starting the real program for a test: under WebDriver, or plain for exit-code checks.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Session, startDriver } from "./webdriver.mjs";

export const launcher = process.env.APP_LAUNCHER;
export const screenshotDir = process.env.SCREENSHOT_DIR ?? "screenshots";

// Opens the program under WebDriver and waits until its first page has rendered. `env`: the
// program's environment, the test's own by default; `args`: further launcher switches, e.g.
// ["--native-events"].
export async function openApp({ env, args = [] } = {}) {
  if (!launcher) throw new Error("APP_LAUNCHER is not set");
  const driver = await startDriver(env);
  try {
    const session = await Session.create(driver, launcher, ["--automation", ...args]);
    await session.waitFor("return document.readyState === 'complete' && !!window.__WEBSHELL_INTERNALS__;");
    return {
      session,
      // The page's console so far, one message a line, e.g. "CONSOLE JS ERROR Unhandled Promise Rejection: …".
      consoleMessages: () =>
        driver
          .output()
          .split("\n")
          .map((line) => /CONSOLE .*/.exec(line)?.[0])
          .filter(Boolean),
      // Everything the program wrote to its standard error so far, through the driver.
      programOutput: () => driver.output(),
      // Only the errors and warnings among them.
      consoleProblems: () =>
        driver
          .output()
          .split("\n")
          .map((line) => /CONSOLE (?:\w+ )?(?:ERROR|WARN\w*) .*/.exec(line)?.[0])
          .filter(Boolean),
      async close() {
        await session.delete();
        driver.stop();
      },
    };
  } catch (error) {
    driver.stop();
    throw error;
  }
}

// Calls a command through the page's script interface: { ok, value } with the answer or the
// rejection's value.
export function invokeCommand(session, cmd, args) {
  return session.executeAsync(
    `try { return { ok: true, value: await window.__WEBSHELL_INTERNALS__.invoke(args[0], args[1]) }; }
     catch (error) { return { ok: false, value: error }; }`,
    [cmd, args],
  );
}

// Posts a raw message to the bridge's handler, as a page could without the script interface,
// and returns the answer's envelope.
export function postBridgeMessage(session, message) {
  return session.executeAsync(
    `return JSON.parse(await window.webkit.messageHandlers.webshell.postMessage(args[0]));`,
    [message],
  );
}

export async function saveScreenshot(session, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  writeFileSync(path, await session.screenshot());
  return path;
}

// Runs the launcher without WebDriver and collects its exit code and standard error.
export function runLauncher(args, { env = {}, onStart } = {}) {
  return new Promise((resolve) => {
    const child = spawn(launcher, args, { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("exit", (code, signal) => resolve({ code, signal, stderr }));
    // A launcher that cannot be started at all ends the run too, with the reason.
    child.on("error", (error) => resolve({ code: null, signal: null, stderr: `${stderr}${error}` }));
    if (onStart) onStart(child);
  });
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
