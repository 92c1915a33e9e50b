// The program installed like a desktop application: the tree that `cmake --install` writes, the
// installed program's window, and the .deb and .rpm that CPack makes from the same install rules.
// Run by run.sh, which installs into PREFIX; needs an X server, and root for the .deb install.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, lstatSync, readFileSync, readdirSync, readlinkSync, realpathSync, statSync } from "node:fs";
import { join, normalize } from "node:path";
import { before, test } from "node:test";
import { sleep } from "../e2e/lib/app.mjs";
import { files } from "../e2e/lib/pages.mjs";

const prefix = process.env.PREFIX;
const work = process.env.WORK;
const buildDir = process.env.BUILD_DIR;

const packageName = "quillorentv1";
const identifier = "com.quillorentv1-sample.app";
const appDir = `lib/${packageName}`;
const executable = `${appDir}/QuillorentV1-Sample`;
const desktopEntryPath = `share/applications/${identifier}.desktop`;
const iconSizes = ["32x32", "128x128", "256x256"];
const iconPath = (size) => `share/icons/hicolor/${size}/apps/${packageName}.png`;
// The main videos under the resource directory, where the front end's player asks for them.
const mainVideos = ["10", "20"].map((index) => normalize(join(appDir, files[index][0][0].path)));

// Every file and link of an install, relative to its prefix.
const installedFiles = [
  `bin/${packageName}`,
  executable,
  ...mainVideos,
  desktopEntryPath,
  ...iconSizes.map(iconPath),
  `share/doc/${packageName}/copyright`,
].sort();
const underUsr = (paths) => paths.map((path) => `/usr/${path}`).sort();

const run = (command, ...args) => execFileSync(command, args, { encoding: "utf8", maxBuffer: 64 << 20 });

// Files and links below a folder (no folders), relative to it, sorted.
function filesUnder(root, folder = "") {
  return readdirSync(join(root, folder), { withFileTypes: true })
    .flatMap((entry) => {
      const path = join(folder, entry.name);
      return entry.isDirectory() ? filesUnder(root, path) : [path];
    })
    .sort();
}

function readDesktopEntry(path) {
  const lines = readFileSync(path, "utf8").split("\n");
  assert.equal(lines[0], "[Desktop Entry]");
  return Object.fromEntries(lines.slice(1).filter((line) => line.includes("=")).map((line) => line.split(/=(.*)/s, 2)));
}

// Width x height from a PNG's header chunk.
function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.toString("latin1", 12, 16), "IHDR", `${path} is a PNG`);
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

async function waitForWindowOf(pid, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const id = run("xdotool", "search", "--onlyvisible", "--pid", String(pid)).trim().split("\n")[0];
      if (id) return id;
    } catch {
      // not mapped yet
    }
    await sleep(200);
  }
  throw new Error(`process ${pid} showed no window`);
}

// Starts the menu entry's command line as a desktop would, from a folder outside the build tree,
// and reports the program's executable and its window's class and title.
async function startFromMenuEntry(entry, path) {
  assert.doesNotMatch(entry.Exec, /%|"|'|\\/, "the command line has no field codes or quoting to expand");
  const child = spawn("sh", ["-c", `exec ${entry.Exec}`], { cwd: work, env: { ...process.env, PATH: path }, stdio: "ignore" });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  try {
    const id = await Promise.race([
      waitForWindowOf(child.pid),
      exited.then((status) => Promise.reject(new Error(`the program ended before it showed a window: ${JSON.stringify(status)}`))),
    ]);
    const property = (name) => run("xprop", "-id", id, name).trim();
    return {
      executable: realpathSync(`/proc/${child.pid}/exe`),
      windowClass: property("WM_CLASS"),
      title: property("WM_NAME"),
    };
  } finally {
    child.kill("SIGTERM");
    await exited;
  }
}

function checkStartedWindow(started, entry, expectedExecutable) {
  assert.deepEqual(started, {
    executable: expectedExecutable,
    windowClass: `WM_CLASS(STRING) = "${entry.StartupWMClass}", "${entry.StartupWMClass}"`,
    title: 'WM_NAME(STRING) = "App-Sample"',
  });
}

test("cmake --install writes the program, its main videos, menu entry, icons and copyright, and nothing else", () => {
  assert.deepEqual(filesUnder(prefix), installedFiles);

  const link = join(prefix, "bin", packageName);
  assert.ok(lstatSync(link).isSymbolicLink());
  assert.ok(!readlinkSync(link).startsWith("/"), "a relative link, valid wherever the tree is unpacked");
  assert.equal(realpathSync(link), join(prefix, executable));
  assert.ok(statSync(join(prefix, executable)).mode & 0o111, "the program is executable");

  for (const size of iconSizes) assert.equal(pngSize(join(prefix, iconPath(size))), size, `icon in ${size}`);
});

test("the menu entry is valid and names the installed command, the icon and the window class", () => {
  const path = join(prefix, desktopEntryPath);
  run("desktop-file-validate", path);
  const entry = readDesktopEntry(path);
  assert.deepEqual(
    {
      Type: entry.Type,
      Name: entry.Name,
      Exec: entry.Exec,
      Icon: entry.Icon,
      Categories: entry.Categories,
      StartupWMClass: entry.StartupWMClass,
    },
    {
      Type: "Application",
      Name: "QuillorentV1-Sample",
      Exec: packageName,
      Icon: packageName,
      Categories: "AudioVideo;Video;Player;",
      StartupWMClass: identifier,
    },
  );
  assert.ok(existsSync(join(prefix, "bin", entry.Exec)));
});

test("the installed program, started by the menu entry's command outside the build tree, shows its window with the entry's window class", async () => {
  const entry = readDesktopEntry(join(prefix, desktopEntryPath));
  const started = await startFromMenuEntry(entry, `${join(prefix, "bin")}:${process.env.PATH}`);
  checkStartedWindow(started, entry, join(prefix, executable));
});

const packages = join(work ?? "", "packages");
const deb = join(packages, `${packageName}_1.0.0-1_${run("dpkg", "--print-architecture").trim()}.deb`);
const rpm = join(packages, `${packageName}-1.0.0-1.${run("uname", "-m").trim()}.rpm`);

before(() => {
  run("cpack", "--config", join(buildDir, "CPackConfig.cmake"), "-B", packages);
});

// "name (>= 1.2)" -> { name, relation, version }; alternatives are not used by this package.
function parseDepends(field) {
  return field.split(",").map((item) => {
    const [, name, relation, version] = /^\s*([^\s(|]+)\s*(?:\((\S+)\s+([^)]+)\))?\s*$/.exec(item);
    return { name, relation, version };
  });
}

const relationOperator = { ">=": "ge", "<=": "le", ">>": "gt", "<<": "lt", "=": "eq" };

function installedVersion(name) {
  try {
    const [status, version] = run("dpkg-query", "-W", "-f=${db:Status-Status}\t${Version}", name).split("\t");
    return status === "installed" ? version : null;
  } catch {
    return null;
  }
}

test(".deb: quillorentv1 1.0.0-1 with the installed files under /usr, depending on the linked libraries and the media plugins", () => {
  const field = (name) => run("dpkg-deb", "--field", deb, name).trim();
  assert.deepEqual([field("Package"), field("Version"), field("Section")], [packageName, "1.0.0-1", "video"]);

  const contents = run("dpkg-deb", "--contents", deb).trim().split("\n");
  const entries = contents.filter((line) => !line.startsWith("d")).map((line) => line.split(/\s+/).slice(5).join(" ").replace(/^\./, ""));
  assert.deepEqual(
    entries.map((entry) => entry.replace(/ -> .*/, "")).sort(),
    [...underUsr(installedFiles), `/usr/share/doc/${packageName}/changelog.Debian.gz`].sort(),
  );
  assert.ok(entries.includes(`/usr/bin/${packageName} -> ../${executable}`), "the command links to the program");

  const depends = parseDepends(field("Depends"));
  const names = depends.map((dependency) => dependency.name);
  for (const needed of [
    "libwebkit2gtk-4.1-0", "libgtk-3-0", "libsoup-3.0-0", "libglib2.0-0", "libbrotli1", "libx11-6", "libc6",
    "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav",
  ]) {
    assert.ok(names.includes(needed), `depends on ${needed}: ${names.join(", ")}`);
  }
  assert.deepEqual(names.filter((name) => /-dev$|-dbg$|^gstreamer1\.0-gl$/.test(name)), [], "no build-only or unneeded packages");
  // Every dependency is a package of this system's release, in a version it has.
  for (const { name, relation, version } of depends) {
    const installed = installedVersion(name);
    assert.ok(installed, `${name} is a package installed here`);
    if (relation) run("dpkg", "--compare-versions", installed, relationOperator[relation], version);
  }
});

// The lintian warnings that stay, each explained in the README.
const acceptedLintianWarnings = ["initial-upload-closes-no-bugs", "no-manual-page"];

test(".deb: lintian reports no error and no warning beyond the explained ones", () => {
  let report;
  try {
    report = run("lintian", "--fail-on", "error,warning", deb);
  } catch (error) {
    report = error.stdout;
  }
  const tags = report.split("\n").filter((line) => /^[EW]: /.test(line)).map((line) => line.split(" ").slice(0, 3).join(" "));
  assert.deepEqual(
    tags.filter((tag) => !acceptedLintianWarnings.some((accepted) => tag === `W: ${packageName}: ${accepted}`)),
    [],
    report,
  );
});

test(".deb: installed with dpkg, the program starts from the menu entry's command, and removing the package removes every file it installed", async () => {
  assert.equal(installedVersion(packageName), null, `${packageName} is already installed on this machine; remove it before the test`);
  const dpkgFrontend = (...args) => run("apt-get", "-o", "DPkg::Lock::Timeout=600", "-y", "-q", ...args);
  dpkgFrontend("install", "--no-install-recommends", deb);
  let owned;
  try {
    assert.equal(installedVersion(packageName), "1.0.0-1");
    owned = run("dpkg-query", "-L", packageName).trim().split("\n");
    const ownedFiles = owned.filter((path) => !lstatSync(path).isDirectory()).sort();
    assert.deepEqual(ownedFiles, [...underUsr(installedFiles), `/usr/share/doc/${packageName}/changelog.Debian.gz`].sort());

    const entry = readDesktopEntry(`/usr/${desktopEntryPath}`);
    const started = await startFromMenuEntry(entry, process.env.PATH);
    checkStartedWindow(started, entry, `/usr/${executable}`);
  } finally {
    dpkgFrontend("remove", packageName);
  }
  assert.equal(installedVersion(packageName), null);
  assert.deepEqual(owned.filter((path) => existsSync(path) && !lstatSync(path).isDirectory()), [], "no file of the package is left");
  for (const folder of [`/usr/${appDir}`, `/usr/share/doc/${packageName}`]) assert.ok(!existsSync(folder), `${folder} is gone`);
});

test(".rpm: quillorentv1 1.0.0, release 1, epoch 0, with the same files and the linked libraries as requirements", () => {
  const info = Object.fromEntries(
    run("rpm", "-qip", rpm).split("\n").map((line) => /^(\w[\w ]*?)\s*: (.*)$/.exec(line)).filter(Boolean).map((match) => [match[1], match[2]]),
  );
  assert.deepEqual([info.Name, info.Version, info.Release, info.Epoch], [packageName, "1.0.0", "1", "0"]);

  const listed = run("rpm", "-qlp", rpm).trim().split("\n");
  const modes = run("rpm", "-qp", "--qf", "[%{FILEMODES:perms} %{FILENAMES}\\n]", rpm).trim().split("\n");
  const folders = modes.filter((line) => line.startsWith("d")).map((line) => line.split(" ")[1]);
  assert.deepEqual(listed.filter((path) => !folders.includes(path)).sort(), underUsr(installedFiles));
  // It owns only its own folders, not the system's shared ones.
  assert.deepEqual(folders.filter((folder) => !folder.startsWith(`/usr/${appDir}`) && folder !== `/usr/share/doc/${packageName}`), []);

  const requires = run("rpm", "-qp", "--requires", rpm);
  for (const library of ["libwebkit2gtk-4.1.so.0()(64bit)", "libgtk-3.so.0()(64bit)", "libsoup-3.0.so.0()(64bit)"]) {
    assert.ok(requires.includes(library), `requires ${library}`);
  }
});
