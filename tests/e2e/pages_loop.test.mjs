// The loop-set tiles in the real program: each opens the loop player with its state, and the
// player's Back returns to the selection page. The loop player itself is tested elsewhere.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp } from "./lib/app.mjs";
import { historyCalls, openSelection, recordHistory, sideBarBack, text, waitForShownPage } from "./lib/pages.mjs";

let app;
let session;
before(async () => {
  app = await openApp();
  session = app.session;
});
after(async () => {
  await app?.close();
});

const loopTiles = text.param.select
  .map((tile, position) => ({ position, index: tile.index, lang: position % 2 === 0 ? "en" : "ja" }))
  .slice(2, 6);

for (const { position, index, lang } of loopTiles) {
  test(`tile ${position} (${lang}) opens /decrypt with index "${index}", and its Back returns to the selection`, async () => {
    await openSelection(session, lang);
    await recordHistory(session);
    const picture = await session.execute("return document.querySelectorAll('#root img')[arguments[0]];", [position]);
    await session.click(Object.values(picture)[0]);
    await waitForShownPage(session, "/decrypt");
    const calls = await historyCalls(session);
    assert.deepEqual(
      calls.map(({ kind, url, state }) => ({ kind, url, state: state && state.usr })),
      [
        { kind: "pushState", url: "/decrypt", state: { lang, index } },
        { kind: "pushState", url: "/decrypt", state: null },
      ],
    );
    // Leaves once the set has loaded, as a viewer would.
    await session.waitFor("return !document.querySelector('.mantine-LoadingOverlay-root');", { timeoutMs: 60000 });
    await recordHistory(session);
    await session.execute(`${sideBarBack}.click();`);
    await waitForShownPage(session, "/selectvideo");
    const [back] = await historyCalls(session);
    assert.equal(back.url, "/selectvideo");
  });
}
