// The demo application in a real browser against `tideway serve examples/demo` on the virtual clock: one
// flow per plugin through the page's own buttons, the device chooser picked in the overlay, a download's
// progress bar at 100 %, a foreground notification's action tapped in its banner, and screenshots.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser } from "./browser.mjs";
import { BINARY, SOURCE_DIR, startServer, temporaryDirectory } from "./support.mjs";

const artifacts = process.env.TIDEWAY_ARTIFACT_DIR ?? temporaryDirectory("tideway-e2e-");
mkdirSync(artifacts, { recursive: true });

let server;
let browser;
let page;
let plugins;
const pageErrors = [];

before(async () => {
  server = await startServer(BINARY, join(SOURCE_DIR, "examples/demo"), ["--container", temporaryDirectory(), "--virtual-clock"]);
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 900, height: 900 } });
  page.on("pageerror", (error) => pageErrors.push(error.message));
  await page.goto(server.pageURL);
  await page.locator("body[data-ready=true]").waitFor();
  plugins = await page.evaluate(async () => (await Tideway.ready()).plugins.map((p) => p.name));
});

after(async () => {
  await browser?.close();
  assert.equal(await server?.stop(), 0, server?.stderr());
});

const advance = (seconds) => page.evaluate((s) => Tideway.simulate({ op: "clock.advance", seconds: s }), seconds);
const text = (selector) => page.locator(selector).textContent();
const waitForText = (selector, pattern) =>
  page.waitForFunction(
    ([s, source]) => new RegExp(source).test(document.querySelector(s)?.textContent ?? ""),
    [selector, pattern.source],
  );

async function openTab(name) {
  await page.click(`[role=tab][data-tab=${name}]`);
}

// A plugin that is not in this build: its tab says so, and the flow is skipped.
async function needs(t, plugin, tab) {
  if (plugins.includes(plugin)) return true;
  await openTab(tab);
  assert.match(await text(`#${tab} .missing`), /not in this build/);
  assert.ok(await page.locator(`#${tab}.unavailable .missing`).isVisible());
  t.skip(`${plugin} is not in this build yet`);
  return false;
}

test("the page loads over the bridge, with the token taken out of the address", async () => {
  assert.equal(await text("#connection"), "open");
  assert.ok(!page.url().includes("tideway-token"), page.url());
  assert.ok(plugins.includes("App"), plugins.join());
});

test("Bluetooth: initialize, filtered scan, chooser, connect, live heart rate, disconnect", async (t) => {
  if (!(await needs(t, "BluetoothLe", "bluetooth"))) return;
  await openTab("bluetooth");
  await page.click("#ble-initialize");
  await waitForText("#ble-status", /Bluetooth is on/);

  await page.click("#ble-scan");
  await waitForText("#ble-status", /scanning/);
  await advance(1);
  await waitForText("#ble-results", /HRM-1/);
  assert.doesNotMatch(await text("#ble-results"), /Beacon/, "the service filter holds back other peripherals");
  await page.click("#ble-stop-scan");
  await waitForText("#ble-status", /scan stopped/);

  await page.click("#ble-choose");
  const sheet = page.locator("tideway-overlay .sheet");
  await sheet.waitFor();
  await advance(1);
  const row = page.locator("tideway-overlay .sheet li button", { hasText: "HRM-1" });
  await row.waitFor();
  await page.screenshot({ path: join(artifacts, "bluetooth-chooser.png") });
  await row.click();
  await sheet.waitFor({ state: "detached" });
  await waitForText("#ble-device", /HRM-1 \(3F2504E0-4F89-11D3-9A0C-0305E82C3301\)/);

  await page.click("#ble-connect");
  await advance(1);
  await waitForText("#ble-device", /connected to HRM-1|not|fail|timeout/i);
  assert.match(await text("#ble-device"), /^connected to HRM-1$/);
  await advance(1);
  await waitForText("#ble-heart-rate", /^\d+$/);
  const first = Number(await text("#ble-heart-rate"));
  await advance(1);
  await page.waitForFunction((before) => document.querySelector("#ble-heart-rate").textContent !== String(before), first);
  assert.ok([72, 74, 80, 76].includes(Number(await text("#ble-heart-rate"))));
  await page.screenshot({ path: join(artifacts, "bluetooth-heart-rate.png") });

  await page.click("#ble-disconnect");
  await advance(1);
  await waitForText("#ble-device", /disconnected/);
  assert.equal(await text("#ble-heart-rate"), "--");
});

test("Files: write and read, list Documents, download to 100 %, chunked read of 4 MiB", async (t) => {
  if (!(await needs(t, "Filesystem", "files"))) return;
  await openTab("files");
  await page.fill("#files-name", "note.txt");
  await page.fill("#files-text", "Grüße from the browser");
  await page.click("#files-write");
  await waitForText("#files-content", /wrote note.txt/);
  await page.click("#files-read");
  await waitForText("#files-content", /^Grüße from the browser$/);

  await page.click("#files-download");
  await waitForText("#files-download-status", /saved to/);
  assert.equal(await page.locator("#files-download-progress").evaluate((bar) => bar.value), 100);

  await page.click("#files-list");
  await waitForText("#files-listing", /note.txt/);
  assert.match(await text("#files-listing"), /downloads\s+folder/);

  await page.click("#files-chunked");
  await waitForText("#files-chunked-status", /done/);
  assert.match(await text("#files-chunked-status"), /^16 chunks, 4194304 bytes: done$/);
  assert.equal(await page.locator("#files-chunked-progress").evaluate((bar) => bar.value), 100);
  await page.screenshot({ path: join(artifacts, "files.png") });
});

test("Notifications: permission prompt, schedule in 10 s, list it, a banner in the foreground, its action", async (t) => {
  if (!(await needs(t, "LocalNotifications", "notifications"))) return;
  await openTab("notifications");
  await page.click("#notes-permission");
  const prompt = page.locator("tideway-overlay [data-kind=authorization]");
  await prompt.locator("button[data-answer=allow]").click();
  await prompt.waitFor({ state: "detached" });
  await waitForText("#notes-permission-status", /^granted$/);
  await page.click("#notes-schedule");
  await waitForText("#notes-log", /scheduled #1/);
  await page.click("#notes-refresh");
  await waitForText("#notes-pending", /#1 Tea is ready/);

  // The page's 10 s are counted from its own clock, which ran on while the virtual one stood still.
  await advance(120);
  const banner = page.locator("tideway-overlay .banner", { hasText: "Tea is ready" });
  await banner.waitFor();
  await page.screenshot({ path: join(artifacts, "notification-banner.png") });
  await banner.locator("button[data-action=snooze]").click();
  await waitForText("#notes-log", /action "snooze" on #1/);
  assert.match(await text("#notes-log"), /shown: #1 Tea is ready/);
  await page.click("#notes-refresh");
  await waitForText("#notes-delivered", /#1 Tea is ready/);
});

test("App: state changes and opened URLs in the log", async (t) => {
  if (!(await needs(t, "App", "app"))) return;
  await openTab("app");
  await waitForText("#app-info", /Tideway Demo/);
  await page.click("#app-background");
  await waitForText("#app-log", /pause/);
  await page.click("#app-foreground");
  await waitForText("#app-log", /resume[\s\S]*isActive=true/);
  await page.click("#app-open-url");
  await waitForText("#app-log", /appUrlOpen demo:\/\/item\/4/);
  const log = await page.locator("#app-log li").allTextContents();
  assert.deepEqual(
    log.map((line) => line.replace(/^\S+ /, "")),
    ["appStateChange isActive=false", "pause", "resume", "appStateChange isActive=true", "appUrlOpen demo://item/4"],
  );
  await page.screenshot({ path: join(artifacts, "app.png") });
});

test("no errors in the page", () => {
  assert.deepEqual(pageErrors, []);
});
