// The pages in the real program: the start page's languages, the selection page, every
// navigation with the state it hands on, the pages' Back buttons, the back lock and the title
// sizes. The tests run in order on one program, each starting from where it needs to be.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp, saveScreenshot } from "./lib/app.mjs";
import {
  buttonTexts,
  clickButton,
  historyCalls,
  leavePage,
  openSelection,
  path,
  recordHistory,
  showTop,
  sideBarBack,
  strings,
  text,
  titleTexts,
  waitForShownPage,
} from "./lib/pages.mjs";

let app;
let session;
before(async () => {
  app = await openApp();
  session = app.session;
});
after(async () => {
  await app?.close();
});

const FALLBACK_LINE_3 = "with Quillorent";
const LANGUAGE_CARD = ["表示言語設定 / Display Languages", "日本語", "English"];

const topTitles = (lang) => [3, 4, 5].map((entry) => strings("top", lang)[entry]);

const languageCard = () =>
  session.execute(`const card = [...document.querySelectorAll("p")].find((p) => p.textContent.includes("Display"));
    const box = card.closest("div[class*='Card']");
    return [card.textContent, ...[...box.querySelectorAll("button")].map((b) => b.textContent)];`);

// What the selection page shows: side-bar label, headings, and per tile its picture, its
// alternative text and its caption (null where there is none).
const selectionContent = () =>
  session.execute(`return {
    back: ${sideBarBack}.textContent,
    headings: [...document.querySelectorAll("h1")].map((h) => h.textContent),
    tiles: [...document.querySelectorAll("#root img")].map((img) => ({
      src: img.getAttribute("src"),
      alt: img.alt,
      caption: img.nextElementSibling ? img.nextElementSibling.textContent : null,
      loaded: img.complete && img.naturalWidth > 0,
    })),
  };`);

test("the start page opens in Japanese at /", async () => {
  assert.equal(await path(session), "/");
  await session.waitFor("return document.querySelector('h2')?.textContent === arguments[0];", {
    args: [topTitles("ja")[2]],
  });
  assert.deepEqual(await titleTexts(session), topTitles("ja"));
  assert.notEqual(topTitles("ja")[2], FALLBACK_LINE_3);
  assert.deepEqual(await languageCard(), LANGUAGE_CARD);
  assert.ok((await buttonTexts(session)).includes("開始"));
  await waitForShownPage(session, "/");
  await saveScreenshot(session, "pages-top-ja");
});

test("English then Start opens the selection page in English", async () => {
  await clickButton(session, "English");
  await session.waitFor("return document.querySelector('h2')?.textContent === arguments[0];", {
    args: [topTitles("en")[2]],
  });
  assert.deepEqual(await titleTexts(session), topTitles("en"));
  assert.ok((await buttonTexts(session)).includes(strings("top", "en")[0]));
  assert.deepEqual(await languageCard(), LANGUAGE_CARD, "the language card does not follow the language");
  await saveScreenshot(session, "pages-top-en");

  await recordHistory(session);
  await clickButton(session, "Start");
  await waitForShownPage(session, "/selectvideo");
  await session.waitFor(`return [...document.querySelectorAll("#root img")].filter((i) => i.complete && i.naturalWidth > 0).length === 6;`);
  const [navigation, lock] = await historyCalls(session);
  assert.deepEqual({ ...navigation, state: navigation.state.usr }, { kind: "pushState", url: "/selectvideo", state: { lang: "en" } });
  assert.deepEqual(lock, { kind: "pushState", url: "/selectvideo", state: null }, "the back lock's copy");

  const [backLabel, mainHeading, loopHeading] = strings("select", "en");
  assert.deepEqual(await selectionContent(), {
    back: backLabel,
    headings: [mainHeading, loopHeading],
    tiles: text.param.select.map((tile, position) => ({
      src: tile.path,
      alt: tile.title[0],
      caption: position < 2 ? null : tile.title[0],
      loaded: true,
    })),
  });
  await saveScreenshot(session, "pages-select-en");
});

test("the selection page's Back opens the start page in Japanese, title line 3 growing from its fallback", async () => {
  assert.equal(await path(session), "/selectvideo");
  // Every change of the title lines from the first render of the new start page on.
  await session.execute(`
    window.__titles = [];
    new MutationObserver(() => {
      const titles = [...document.querySelectorAll("h1, h2")].map((h) => h.textContent);
      if (titles.length && JSON.stringify(titles) !== JSON.stringify(window.__titles.at(-1))) window.__titles.push(titles);
    }).observe(document.getElementById("root"), { subtree: true, childList: true, characterData: true });`);
  await recordHistory(session);
  await clickButton(session, strings("select", "en")[0]);
  await waitForShownPage(session, "/");
  await session.waitFor("return JSON.stringify(window.__titles.at(-1)) === arguments[0];", {
    args: [JSON.stringify(topTitles("ja"))],
  });
  const seen = await session.execute("return window.__titles;");
  const [ja1, ja2, ja3] = topTitles("ja");
  assert.deepEqual(seen, [[ja1, ja2, FALLBACK_LINE_3], [ja1, ja2, ja3]]);
  assert.ok(ja3.length > FALLBACK_LINE_3.length);
  assert.ok((await buttonTexts(session)).includes("開始"));
  const [navigation] = await historyCalls(session);
  assert.equal(navigation.url, "/");
  assert.equal(navigation.state.usr ?? null, null, "Back passes no navigation state");
});

// Every tile from the selection page in alternating languages: where it leads, the state it
// hands on, and the way back.
async function clickTile(position) {
  const picture = await session.execute("return document.querySelectorAll('#root img')[arguments[0]];", [position]);
  await session.click(Object.values(picture)[0]);
}

const tileCases = text.param.select.map((tile, position) => ({
  position,
  index: tile.index,
  route: position < 2 ? "/mainvideoplayer" : "/decrypt",
  lang: position % 2 === 0 ? "en" : "ja",
}));

test("tile positions 1 and 5 are the second main video and the fourth loop set", () => {
  assert.deepEqual(
    [tileCases[1], tileCases[5]].map(({ route, index }) => ({ route, index })),
    [
      { route: "/mainvideoplayer", index: "20" },
      { route: "/decrypt", index: "04" },
    ],
  );
});

for (const { position, index, route, lang } of tileCases.filter((tile) => tile.route === "/mainvideoplayer")) {
  test(`tile ${position} (${lang}) opens ${route} with index "${index}", and its Back returns to the selection`, async () => {
    await openSelection(session, lang);
    await recordHistory(session);
    await clickTile(position);
    await waitForShownPage(session, route);
    const calls = await historyCalls(session);
    assert.deepEqual(
      calls.map(({ kind, url, state }) => ({ kind, url, state: state && state.usr })),
      [
        { kind: "pushState", url: route, state: { lang, index } },
        { kind: "pushState", url: route, state: null },
      ],
    );

    if (route === "/mainvideoplayer") {
      await session.waitFor(`return ${sideBarBack}.textContent === arguments[0];`, { args: [strings("mainplayer", lang)[0]] });
    }
    await recordHistory(session);
    await leavePage(session, () => session.execute(`${sideBarBack}.click();`));
    await waitForShownPage(session, "/selectvideo");
    const [back] = await historyCalls(session);
    assert.equal(back.url, "/selectvideo");
    if (route === "/mainvideoplayer") {
      // The main player passes its language back; the selection page shows it.
      assert.deepEqual(back.state.usr, { lang });
      await session.waitFor("return document.querySelector('h1')?.textContent === arguments[0];", {
        args: [strings("select", lang)[1]],
      });
    }
  });
}

// Marks the page's element, steps back once and waits for the back lock's forward step.
async function backStepKeeps(pathname) {
  const before = await session.execute(`
    window.__page = document.querySelector("#root > div > div");
    window.__popstates = 0;
    if (!window.__popstateCounter) {
      window.__popstateCounter = () => window.__popstates++;
      addEventListener("popstate", window.__popstateCounter);
    }
    const shown = { length: history.length, text: window.__page.innerText, src: document.querySelector("video")?.src ?? null };
    history.back();
    return shown;`);
  // The back step and the back lock's step forward.
  await session.waitFor("return window.__popstates === 2;");
  const afterStep = await session.execute(`return {
    path: location.pathname,
    same: document.querySelector("#root > div > div") === window.__page && window.__page.isConnected,
    length: history.length,
    text: window.__page.innerText,
    src: document.querySelector("video")?.src ?? null,
  };`);
  assert.deepEqual(afterStep, { path: pathname, same: true, length: before.length, text: before.text, src: before.src });
}

test("a back step keeps the start, selection and main video pages as they were", async () => {
  await showTop(session);
  await clickButton(session, "English");
  await session.waitFor("return document.querySelector('h2')?.textContent === arguments[0];", { args: [topTitles("en")[2]] });
  await backStepKeeps("/");

  await clickButton(session, "Start");
  await waitForShownPage(session, "/selectvideo");
  await session.waitFor(`return ${sideBarBack}.textContent === arguments[0];`, { args: [strings("select", "en")[0]] });
  await backStepKeeps("/selectvideo");

  await clickTile(0);
  await waitForShownPage(session, "/mainvideoplayer");
  await session.waitFor("return !!document.querySelector('video')?.src;");
  await backStepKeeps("/mainvideoplayer");
});

test("the title lines take the clamp's sizes at 1920 and 1280 px wide", async () => {
  await showTop(session);
  // clamp(24px, 5vw, 128px), clamp(32px, 4vw, 90px), clamp(24px, 4vw, 64px)
  const cases = [
    { width: 1920, height: 1080, sizes: [96, 76.8, 64] },
    { width: 1280, height: 720, sizes: [64, 51.2, 51.2] },
  ];
  for (const { width, height, sizes } of cases) {
    await session.call("POST", "/window/rect", { width, height });
    await session.waitFor("return innerWidth === arguments[0];", { args: [width] });
    const measured = await session.execute(`return [...document.querySelectorAll("h1, h2")].map((h) => [h.tagName, getComputedStyle(h).fontSize]);`);
    assert.deepEqual(measured.map(([tag]) => tag), ["H1", "H1", "H2"]);
    // WebKit reports single-precision values: 76.8 comes back as "76.800003px".
    measured.forEach(([, size], line) => {
      assert.ok(Math.abs(parseFloat(size) - sizes[line]) < 0.001, `line ${line + 1} at ${width} px: ${size}, expected ${sizes[line]}px`);
    });
  }
});

test("no page logged an error or a warning but the start-up's refused third registration", () => {
  assert.deepEqual(app.consoleProblems(), ["CONSOLE JS ERROR Unhandled Promise Rejection: HotKey already registerd: Control+R"]);
});
