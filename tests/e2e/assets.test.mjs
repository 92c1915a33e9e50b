// The in-process origin in the real program: page fetches get the embedded assets with the
// right types, and paths that name no asset get the page document.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openApp } from "./lib/app.mjs";

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

// Fetches each path from the page and reports status, type, size and the first bytes.
const fetchAll = (paths, headers = {}) =>
  app.session.executeAsync(
    `const answers = [];
     for (const path of args[0]) {
       const response = await fetch(path, { headers: args[1] });
       const bytes = new Uint8Array(await response.arrayBuffer());
       answers.push({
         path,
         status: response.status,
         type: response.headers.get("content-type"),
         size: bytes.length,
         head: String.fromCharCode(...bytes.subarray(0, 16)),
       });
     }
     return answers;`,
    [paths, headers],
  );

test("page fetches get the assets with their types", async () => {
  const answers = await fetchAll([
    "./json/files.json",
    "./json/text.json?lang=en#top",
    "./json%2Ffiles.json",
    "/assets/index-cG2l4EA6.js",
    "/assets/index-BGzaT4Bu.css",
  ]);
  assert.deepEqual(
    answers.map(({ path, status, type }) => ({ path, status, type })),
    [
      { path: "./json/files.json", status: 200, type: "application/json" },
      { path: "./json/text.json?lang=en#top", status: 200, type: "application/json" },
      { path: "./json%2Ffiles.json", status: 200, type: "application/json" },
      { path: "/assets/index-cG2l4EA6.js", status: 200, type: "text/javascript" },
      { path: "/assets/index-BGzaT4Bu.css", status: 200, type: "text/css" },
    ],
  );
});

test("every clip and track of the catalogue and the tiles come from the table with their types", async () => {
  const catalogue = await app.session.executeAsync(`return await (await fetch("./json/files.json")).json();`);
  const media = Object.values(catalogue)
    .flatMap((set) => set.flat())
    .map((entry) => entry.path)
    .filter((path) => path.startsWith("./videos/") || path.startsWith("./audio/"));
  const tiles = ["./img/01.jpg", "./img/04.jpg", "./img/Part1.jpg"];
  const answers = await fetchAll([...media, ...tiles]);
  for (const { path, status, type, head } of answers) {
    assert.equal(status, 200, path);
    if (path.endsWith(".mp4")) {
      assert.equal(type, "video/mp4", path);
      assert.equal(head.slice(4, 12), "ftypmp42", path);
    } else if (path.endsWith(".mp3")) {
      assert.equal(type, "audio/mpeg", path);
      assert.equal(head.slice(0, 3), "ID3", path);
    } else {
      assert.equal(type, "image/jpeg", path);
    }
  }
  assert.equal(answers.filter(({ path }) => path.endsWith(".mp4")).length, 40);
  assert.equal(answers.filter(({ path }) => path.endsWith(".mp3")).length, 12);
});

test("routes, unknown paths and a Range header get whole answers", async () => {
  const page = await fetchAll(["/"]);
  const answers = await fetchAll(["/selectvideo", "/mainvideoplayer", "/videos/01/0107.mp4", "/JSON/FILES.JSON"]);
  for (const answer of answers) {
    assert.equal(answer.status, 200, answer.path);
    assert.equal(answer.type, "text/html", answer.path);
    assert.equal(answer.size, page[0].size, answer.path);
  }
  const [ranged] = await fetchAll(["./json/files.json"], { Range: "bytes=0-1" });
  const [whole] = await fetchAll(["./json/files.json"]);
  assert.equal(ranged.status, 200);
  assert.equal(ranged.size, whole.size);
});
