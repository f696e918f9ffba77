// The web bridge from a page in headless Chromium: round trips of a no-op call through `tideway serve`
// beside the same page's round trips to a bare WebSocket echo server (same library, same one network
// thread), and a 16 MiB readFile through the bridge; the same call and read over the stdio bridge beside.
//
//   node bench/web/bridge.mjs [round-trips]        (after scripts/build; TIDEWAY_BUILD_DIR to change)
//
// Target: the median round trip through Tideway within 2x of the echo's. Exits non-zero when missed.
// The page's clock is coarsened to 0.1 ms, so each sample is a batch of sequential round trips, divided.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { launchBrowser } from "../../tests/web/browser.mjs";
import { startServer, temporaryDirectory } from "../../tests/web/support.mjs";

const root = resolve(fileURLToPath(new URL("../..", import.meta.url)));
const build = resolve(root, process.env.TIDEWAY_BUILD_DIR ?? "build");
const testhost = join(build, "tideway-testhost");
const echoBinary = join(build, "bench_websocket_echo");
const roundTrips = Number(process.argv[2] ?? 20000);
const BATCH = 50;
const FILE_BYTES = 16 * 1024 * 1024;
const FILE_RUNS = 5;

const PAGE = `<!doctype html><meta charset="utf-8"><title>bench</title>
<script type="module">
import { Tideway } from "/_tideway/tideway.js";
const message = JSON.stringify({ type: "call", id: "0123456789ab-1", plugin: "Probe", method: "noop", options: {} });
window.bench = {
  async echoBatch(socket, n) {
    const start = performance.now();
    for (let i = 0; i < n; i++) {
      const answered = new Promise((resolve) => (socket.onmessage = resolve));
      socket.send(message);
      await answered;
    }
    return (performance.now() - start) / n;
  },
  async bridgeBatch(n) {
    const start = performance.now();
    for (let i = 0; i < n; i++) await Tideway.Plugins.Probe.noop();
    return (performance.now() - start) / n;
  },
  async roundTrips(echoURL, samples, batch) {
    const socket = new WebSocket(echoURL);
    await new Promise((resolve) => (socket.onopen = resolve));
    await Tideway.ready();
    const echo = [], bridge = [];
    for (let i = 0; i < 20; i++) { await this.echoBatch(socket, batch); await this.bridgeBatch(batch); } // warm-up
    for (let i = 0; i < samples; i++) {
      echo.push(await this.echoBatch(socket, batch));
      bridge.push(await this.bridgeBatch(batch));
    }
    socket.close();
    return { echo, bridge };
  },
  async readFile(runs) {
    if (!(await Tideway.isPluginAvailable("Filesystem"))) return null;
    const times = [];
    let size = 0;
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      const { data } = await Tideway.Plugins.Filesystem.readFile({ path: "big.bin", directory: "DOCUMENTS" });
      times.push(performance.now() - start);
      size = data.length;
    }
    return { times, size };
  },
};
document.body.dataset.ready = "true";
</script>`;

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const us = (ms) => `${(ms * 1000).toFixed(1)} µs`;

function startEcho() {
  const child = spawn(echoBinary, [], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.once("error", reject);
    createInterface({ input: child.stdout }).once("line", (port) => resolve({ child, url: `ws://127.0.0.1:${port}` }));
  });
}

// The stdio bridge from node: a no-op call's round trip, and the same 16 MiB readFile.
async function stdioFigures(container, samples) {
  const child = spawn(testhost, ["run", "--stdio", "--container", container], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = new Map();
  lines.on("line", (line) => {
    const id = JSON.parse(line).id;
    waiting.get(id)?.(line);
    waiting.delete(id);
  });
  let next = 0;
  const call = (plugin, method, options = {}) => {
    const id = String(next++);
    const answered = new Promise((resolve) => waiting.set(id, resolve));
    child.stdin.write(JSON.stringify({ type: "call", id, plugin, method, options }) + "\n");
    return answered;
  };
  const batch = async (n) => {
    const start = performance.now();
    for (let i = 0; i < n; i++) await call("Probe", "noop");
    return (performance.now() - start) / n;
  };
  for (let i = 0; i < 20; i++) await batch(BATCH);
  const noop = [];
  for (let i = 0; i < samples; i++) noop.push(await batch(BATCH));
  const file = [];
  const probe = JSON.parse(await call("Filesystem", "readFile", { path: "big.bin", directory: "DOCUMENTS" }));
  if (probe.ok) {
    for (let i = 0; i < FILE_RUNS; i++) {
      const start = performance.now();
      await call("Filesystem", "readFile", { path: "big.bin", directory: "DOCUMENTS" });
      file.push(performance.now() - start);
    }
  }
  child.stdin.end();
  await new Promise((resolve) => child.once("exit", resolve));
  return { noop, file };
}

const work = temporaryDirectory("tideway-bench-web-");
const app = join(work, "app");
const container = join(work, "container");
mkdirSync(app);
mkdirSync(join(container, "Documents"), { recursive: true });
writeFileSync(join(app, "index.html"), PAGE);
writeFileSync(join(container, "Documents", "big.bin"), randomBytes(FILE_BYTES));

const echo = await startEcho();
const server = await startServer(testhost, app, ["--container", container]);
const browser = await launchBrowser();
let missed = false;
try {
  const page = await browser.newPage();
  await page.goto(server.pageURL);
  await page.locator("body[data-ready=true]").waitFor({ state: "attached" });
  const samples = Math.max(1, Math.floor(roundTrips / BATCH));
  const trips = await page.evaluate(([url, n, batch]) => window.bench.roundTrips(url, n, batch), [echo.url, samples, BATCH]);
  const file = await page.evaluate((runs) => window.bench.readFile(runs), FILE_RUNS);
  await page.close();
  const stdio = await stdioFigures(container, samples);

  const echoMedian = quantile(trips.echo, 0.5);
  const bridgeMedian = quantile(trips.bridge, 0.5);
  const ratio = bridgeMedian / echoMedian;
  console.log(`round trips from headless Chromium (${samples} batches of ${BATCH}, per round trip):`);
  console.log(`  bare WebSocket echo   median ${us(echoMedian)}   p99 ${us(quantile(trips.echo, 0.99))}`);
  console.log(`  Tideway web bridge    median ${us(bridgeMedian)}   p99 ${us(quantile(trips.bridge, 0.99))}   (${ratio.toFixed(2)}x the echo; target within 2x)`);
  console.log(`  Tideway stdio bridge  median ${us(quantile(stdio.noop, 0.5))}   p99 ${us(quantile(stdio.noop, 0.99))}   (node client over pipes)`);
  const mib = FILE_BYTES / (1024 * 1024);
  if (file) {
    const web = quantile(file.times, 0.5);
    console.log(`16 MiB readFile (Base64, ${(file.size / 1048576).toFixed(1)} MiB of text), median of ${FILE_RUNS}:`);
    console.log(`  web bridge  ${web.toFixed(1)} ms   ${(mib / (web / 1000)).toFixed(0)} MiB/s`);
    if (stdio.file.length) {
      const pipe = quantile(stdio.file, 0.5);
      console.log(`  stdio       ${pipe.toFixed(1)} ms   ${(mib / (pipe / 1000)).toFixed(0)} MiB/s`);
    }
  } else {
    console.log("16 MiB readFile: skipped, this build has no Filesystem plugin");
  }
  missed = !(ratio <= 2);
  if (missed) console.log("MISSED: the web bridge's median round trip is not within 2x of the echo's");
} finally {
  await browser.close();
  await server.stop();
  echo.child.kill();
}
process.exit(missed ? 1 : 0);
