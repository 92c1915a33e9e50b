// A small W3C WebDriver client over fetch, enough to drive the program through WebKitWebDriver.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body, timeoutMs = 60000) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const payload = await response.json();
  if (!response.ok || (payload.value && payload.value.error)) {
    const { error, message } = payload.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error}: ${message}`);
  }
  return payload.value;
}

// `env`: the environment of the driver and so of the program it starts; the test's own by default.
export async function startDriver(env = process.env) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "ignore", "pipe"] });
  // The driver passes on what the program prints, the page's console among it (an automated
  // program writes its console to standard output): kept for the test and shown as before.
  let output = "";
  child.stderr.on("data", (chunk) => {
    output += chunk;
    process.stderr.write(chunk);
  });
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; attempt < 100; attempt++) {
    try {
      await request(base, "GET", "/status", undefined, 1000);
      return { base, child, output: () => output, stop: () => child.kill() };
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  child.kill();
  throw new Error("WebKitWebDriver did not start");
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(driver, binary, args = []) {
    const capabilities = {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
    };
    const value = await request(driver.base, "POST", "/session", { capabilities }, 60000);
    return new Session(driver.base, value.sessionId);
  }

  call(method, path, body, timeoutMs) {
    return request(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  // Runs an async function body; its result is what the returned promise resolves with.
  executeAsync(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;
    return this.call("POST", "/execute/async", { script, args }, 120000).then((result) => {
      if (!result.ok) throw new Error(result.error);
      return result.value;
    });
  }

  navigate(url) {
    return this.call("POST", "/url", { url });
  }

  title() {
    return this.call("GET", "/title");
  }

  url() {
    return this.call("GET", "/url");
  }

  async screenshot() {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }

  async find(selector) {
    const value = await this.call("POST", "/element", { using: "css selector", value: selector });
    return value[ELEMENT];
  }

  async findByText(selector, text) {
    const value = await this.call("POST", "/element", {
      using: "xpath",
      value: `//${selector}[normalize-space(.)=${JSON.stringify(text)}]`,
    });
    return value[ELEMENT];
  }

  click(element) {
    return this.call("POST", `/element/${element}/click`, {});
  }

  async waitFor(predicateBody, { timeoutMs = 30000, intervalMs = 100, args = [] } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      last = await this.execute(predicateBody, args);
      if (last) return last;
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
    throw new Error(`timed out waiting for: ${predicateBody} (last: ${JSON.stringify(last)})`);
  }

  delete() {
    return this.call("DELETE", "", undefined, 30000).catch(() => {});
  }
}
