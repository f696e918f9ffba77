// From nothing to a running application, as a new user goes: `tideway create` writes an application whose
// code type-checks against the client's types, `tideway dev --browser` serves it to a real browser, the page
// reloads when one of its files changes (not for an editor's scratch files) while the runtime goes on, and
// the page's errors reach the terminal with their place in the code. Also: the client is an npm package of
// the runtime's version.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { appendFileSync, existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import ts from "typescript";

import { launchBrowser } from "./browser.mjs";
import { BINARY, SOURCE_DIR, startServer, temporaryDirectory } from "./support.mjs";

const root = temporaryDirectory("tideway-ship-");
const app = join(root, "hello-app");

let server;
let browser;
let page;
let loads = 0;

before(async () => {
  execFileSync(BINARY, ["create", app, "--name", "Hello <App>"]);
  server = await startServer(BINARY, app, ["--browser", "--container", join(root, "container")], { command: "dev" });
  browser = await launchBrowser();
  page = await browser.newPage();
  page.on("load", () => loads++);
  await page.goto(server.pageURL);
  await page.waitForFunction(() => document.querySelector("#info")?.textContent.includes("Hello <App>"));
});

after(async () => {
  await browser?.close();
  assert.equal(await server?.stop(), 0, server?.stderr());
});

// Resolves once the dev server's standard error shows a line that matches.
async function logLine(pattern) {
  await new Promise((resolve, reject) => {
    const started = Date.now();
    const look = () => {
      if (pattern.test(server.stderr())) return resolve();
      if (Date.now() - started > 20000) return reject(new Error(`no log line ${pattern}\n${server.stderr()}`));
      setTimeout(look, 20);
    };
    look();
  });
  return server.stderr().split("\n").find((line) => pattern.test(line));
}

test("create writes the application's files and refuses a folder that is not empty", () => {
  for (const file of ["index.html", "app.js", "style.css", "tideway.json", "icon.svg", "tsconfig.json", "jsconfig.json", "README.md"]) {
    assert.ok(existsSync(join(app, file)), file);
  }
  const config = JSON.parse(readFileSync(join(app, "tideway.json"), "utf8"));
  assert.equal(config.appId, "org.example.hello-app");
  assert.equal(config.bundle.CFBundleDisplayName, "Hello <App>");
  assert.match(readFileSync(join(app, "index.html"), "utf8"), /<title>Hello &lt;App&gt;<\/title>/);
  assert.match(readFileSync(join(app, "index.html"), "utf8"), /rel="icon" href="icon.svg"/);

  assert.doesNotMatch(server.stderr(), /unknown key|warning/, "the configuration create writes is the schema's");

  const again = spawnSync(BINARY, ["create", app]);
  assert.equal(again.status, 2);
  assert.match(String(again.stderr), /not empty/);
  const badId = spawnSync(BINARY, ["create", join(root, "other"), "--id", "org/evil"]);
  assert.equal(badId.status, 2);
  assert.match(String(badId.stderr), /cannot be an application id/);
});

test("the created application type-checks through its tsconfig.json and jsconfig.json, and a misspelt plugin does not", () => {
  for (const configName of ["tsconfig.json", "jsconfig.json"]) {
    const file = ts.readConfigFile(join(app, configName), ts.sys.readFile);
    const parsed = ts.parseJsonConfigFileContent(file.config, ts.sys, app);
    const program = ts.createProgram(parsed.fileNames, { ...parsed.options, noEmit: true });
    const diagnostics = ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
    assert.deepEqual(diagnostics, [], configName);
  }
  const misspelt = join(root, "misspelt");
  execFileSync(BINARY, ["create", misspelt]);
  writeFileSync(join(misspelt, "app.js"), readFileSync(join(misspelt, "app.js"), "utf8").replace("const { Filesystem, App }", "const { Filesytem: Filesystem, App }"));
  const file = ts.readConfigFile(join(misspelt, "tsconfig.json"), ts.sys.readFile);
  const parsed = ts.parseJsonConfigFileContent(file.config, ts.sys, misspelt);
  const diagnostics = ts.getPreEmitDiagnostics(ts.createProgram(parsed.fileNames, parsed.options));
  assert.ok(diagnostics.some((d) => /Filesytem/.test(ts.flattenDiagnosticMessageText(d.messageText, "\n"))));
});

test("the page works: a note written to Documents and read back", async () => {
  await page.fill("#note", "hello from the test");
  await page.click("#save");
  await page.waitForFunction(() => document.querySelector("#status").textContent.startsWith("Saved"));
  await page.fill("#note", "");
  await page.click("#load");
  await page.waitForFunction(() => document.querySelector("#note").value === "hello from the test");
});

test("a changed file reloads the page once; editor scratch files do not; the runtime goes on", async () => {
  await page.evaluate(() => (window.beforeReload = true));
  const before = loads;
  for (const scratch of [".app.js.swp", "app.js~", "#app.js#", "4913", ".#app.js"]) writeFileSync(join(app, scratch), "x");
  appendFileSync(join(app, "style.css"), "\nbody { outline: 0; }\n");
  const line = await logLine(/reloading the page: /);
  assert.match(line, /reloading the page: style\.css changed$/);
  await page.waitForFunction(() => window.beforeReload === undefined && document.querySelector("#info")?.textContent !== "");
  assert.equal(loads, before + 1);
  // The file the runtime wrote before is still there for the new page.
  await page.click("#load");
  await page.waitForFunction(() => document.querySelector("#note").value === "hello from the test");
});

test("the page's errors are printed on the terminal with their place in the code", async () => {
  const source = readFileSync(join(app, "app.js"), "utf8");
  const lines = source.split("\n").length;
  appendFileSync(join(app, "app.js"), 'console.error("dev-test said", 42);\nsetTimeout(() => { throw new Error("dev-test boom"); });\n');
  const thrown = await logLine(/dev-test boom/);
  assert.match(thrown, new RegExp(`error +page: app\\.js:${lines + 1}:\\d+: .*dev-test boom`));
  const said = await logLine(/dev-test said 42/);
  assert.match(said, new RegExp(`error +page: app\\.js:${lines}:\\d+: dev-test said 42`));
});

test("a syntax error in the page's module is reported, and fixing it reloads the page", async () => {
  const good = readFileSync(join(app, "app.js"), "utf8");
  writeFileSync(join(app, "app.js"), good + "\nconst = 1;\n");
  const broken = await logLine(/page: app\.js:\d+:\d+: .*SyntaxError/);
  assert.match(broken, new RegExp(`app\\.js:${good.split("\n").length + 1}:`));
  const loadsBefore = loads;
  writeFileSync(join(app, "app.js"), good);
  await page.waitForFunction(() => document.querySelector("#info")?.textContent.includes("Hello <App>"));
  assert.ok(loads > loadsBefore);
});

test("the JS client is an npm package of the runtime's version", () => {
  const manifest = JSON.parse(readFileSync(join(SOURCE_DIR, "web/package.json"), "utf8"));
  const runtimeVersion = execFileSync(BINARY, ["--version"], { encoding: "utf8" }).trim().replace(/^tideway /, "");
  assert.equal(manifest.version, runtimeVersion);
  assert.equal(manifest.exports["."].types, "./tideway.d.ts");
  const packed = JSON.parse(execFileSync("npm", ["pack", "--dry-run", "--json"], { cwd: join(SOURCE_DIR, "web"), encoding: "utf8" }));
  const files = packed[0].files.map((f) => f.path).sort();
  for (const file of ["package.json", "tideway.js", "tideway.d.ts", "webkit.js", "overlay.js", "filesystem.d.ts"]) assert.ok(files.includes(file), file);
});
