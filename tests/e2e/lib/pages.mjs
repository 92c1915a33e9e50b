// Walking the front end's pages in the real program: the data the pages show, buttons found by
// their text, the history entries a click pushes, and the X side (keys, pointer, windows).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const publicJson = join(dirname(fileURLToPath(import.meta.url)), "../../../frontend/public/json");
export const text = JSON.parse(readFileSync(join(publicJson, "text.json"), "utf8"));
export const files = JSON.parse(readFileSync(join(publicJson, "files.json"), "utf8"));

// Column of a language in the [en, ja] pairs of text.json.
export const column = (lang) => text.languages.indexOf(lang);
export const strings = (group, lang) => text.strings[group].map((pair) => pair[column(lang)]);

export const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

// Top-level windows that are mapped: a context menu shows up as one more.
export function visibleWindows() {
  try {
    return xdotool("search", "--onlyvisible", "--maxdepth", "1", "").split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

export const path = (session) => session.execute("return location.pathname;");

// The page's outermost element (the fade-in wrapper) once it is fully shown. Right after a click
// that navigates, the old page's wrapper is fully shown too: leave it with leavePage first.
export function waitForShownPage(session, pathname) {
  return session.waitFor(
    `const page = document.querySelector("#root > div > div");
     return location.pathname === arguments[0] && !!page && getComputedStyle(page).opacity === "1";`,
    { args: [pathname] },
  );
}

export async function clickButton(session, label) {
  await session.click(await session.findByText("button", label));
}

export const buttonTexts = (session) =>
  session.execute(`return [...document.querySelectorAll("button")].map((b) => b.textContent);`);

export const titleTexts = (session) =>
  session.execute(`return [...document.querySelectorAll("h1, h2")].map((h) => h.textContent);`);

// Records every pushState/replaceState from now on (the router's and the back lock's).
export function recordHistory(session) {
  return session.execute(`
    window.__historyCalls = [];
    for (const kind of ["pushState", "replaceState"]) {
      const original = History.prototype[kind];
      history[kind] = function (state, title, url) {
        window.__historyCalls.push({ kind, state, url: String(new URL(url ?? location.href, location.href).pathname) });
        return original.apply(this, arguments);
      };
    }`);
}

export const historyCalls = (session) => session.execute("return window.__historyCalls;");

// The selection page in a language, reached from the start page as a user would.
export async function openSelection(session, lang) {
  await showTop(session);
  await clickButton(session, lang === "en" ? "English" : "日本語");
  await session.waitFor(`return [...document.querySelectorAll("button")].some((b) => b.textContent === arguments[0]);`, {
    args: [strings("top", lang)[0]],
  });
  await leavePage(session, () => clickButton(session, strings("top", lang)[0]));
  await waitForShownPage(session, "/selectvideo");
  await session.waitFor(`return document.querySelectorAll("#root img").length === 6;`);
}

// Runs a click that leads to another page and waits until the page it left is gone. The location
// changes at once, yet the next page renders later (under load, long after): until then the old
// page, its buttons and its fully shown wrapper are still there to be read and clicked.
export async function leavePage(session, click) {
  await session.execute(`window.__leftPage = document.querySelector("#root > div > div");`);
  await click();
  await session.waitFor("return !window.__leftPage.isConnected;");
}

// The Back button: the last button of the side bar, the first column of the page's full-height row.
export const sideBarBack = `[...document.querySelector("#root div[style*='height: 100vh']").firstElementChild.querySelectorAll("button")].at(-1)`;

// Back to the start page through the pages' own Back buttons.
export async function showTop(session) {
  for (let steps = 0; steps < 3 && (await path(session)) !== "/"; steps++) {
    await leavePage(session, () => session.execute(`${sideBarBack}.click();`));
  }
  await waitForShownPage(session, "/");
}

// Centre of the first element matching a selector, in screen coordinates.
export function screenPoint(session, selector) {
  return session.execute(
    `const box = document.querySelector(arguments[0]).getBoundingClientRect();
     return [Math.round(screenX + box.left + box.width / 2), Math.round(screenY + box.top + box.height / 2)];`,
    [selector],
  );
}
