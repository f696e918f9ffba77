// The web server's guards: every request a page of another site, a rebound host name or a local process
// without the launch token could make is refused, and nothing it sends reaches a plugin.
//
// Each attempt that gets as far as a socket asks the Probe plugin to emit a retained "attack" event. Had
// any call reached the plugin, the event would wait in the runtime until someone listens; at the end a
// genuine page listens and must receive none (a retained "control" event shows that the check would see one).
import assert from "node:assert/strict";
import { mkdirSync, symlinkSync, writeFileSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { call, openPage, openSocket, startServer, stopWaiting, TESTHOST, temporaryDirectory, waitFor } from "./support.mjs";

// The server answers an oversized message with "too big" (1009) and ends the connection; when the peer is
// still sending the rest, the ending can overtake the close frame (1006).
const TOO_BIG = [1009, 1006];

const attack = (n) => JSON.stringify({ type: "call", id: `attack-${n}`, plugin: "Probe", method: "emit", options: { event: "attack", retain: true } });

let server;
let other; // a second launch, for its token
let root;

before(async () => {
  root = temporaryDirectory();
  const app = join(root, "app");
  mkdirSync(join(app, "sub"), { recursive: true });
  writeFileSync(join(app, "index.html"), "<!doctype html><title>app</title>");
  writeFileSync(join(app, "sub", "page.html"), "<p>sub</p>");
  writeFileSync(join(root, "secret.txt"), "outside the application");
  symlinkSync(join(root, "secret.txt"), join(app, "link.txt"));
  symlinkSync(root, join(app, "up"));
  symlinkSync(join(app, "index.html"), join(app, "inside-link.html"));
  const args = ["--container", join(root, "container")]; // the real clock: messages go straight from the network thread
  server = await startServer(TESTHOST, app, args);
  other = await startServer(TESTHOST, app, ["--container", join(root, "container2"), "--virtual-clock"]);
});

after(async () => {
  // A clean exit also means the sanitizers (when built with them) found nothing.
  assert.equal(await server?.stop(), 0, server?.stderr());
  assert.equal(await other?.stop(), 0, other?.stderr());
});

function get(path, headers = {}, method = "GET") {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: "127.0.0.1", port: server.port, path, method, headers }, (response) => {
      let body = "";
      response.on("data", (chunk) => (body += chunk));
      response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    request.on("error", reject);
    request.end();
  });
}

test("HTTP: the application's files are served, and only to the server's own host", async () => {
  const ok = await get("/");
  assert.equal(ok.status, 200);
  assert.match(ok.headers["content-type"], /^text\/html/);
  assert.equal((await get("/sub/page.html")).body, "<p>sub</p>");
  assert.equal((await get("/inside-link.html")).status, 200, "a link that stays inside is fine");
  assert.match((await get("/_tideway/tideway.js")).body, /export function createClient/);
  assert.equal((await get("/missing.html")).status, 404);
  for (const host of [`[::1]:${server.port}`, `localhost:${server.port}`]) {
    assert.equal((await get("/", { Host: host })).status, 200, host);
  }

  const refused = [
    ["another host name (DNS rebinding)", "/", { Host: `attacker.example:${server.port}` }],
    ["the right name on another port", "/", { Host: `127.0.0.1:${server.port + 1}` }],
    ["a host without the port", "/", { Host: "127.0.0.1" }],
    ["dot-dot", "/../secret.txt", {}],
    ["escaped dot-dot", "/%2e%2e/secret.txt", {}],
    ["dot-dot below a folder", "/sub/%2E%2E/%2e%2e/secret.txt", {}],
    ["a link out of the folder", "/link.txt", {}],
    ["a folder link out of the folder", "/up/secret.txt", {}],
    ["a NUL byte", "/index.html%00.png", {}],
    ["a malformed escape", "/%zz", {}],
  ];
  for (const [what, path, headers] of refused) {
    const response = await get(path, headers);
    assert.equal(response.status, 403, what);
    assert.doesNotMatch(response.body, /outside the application/, what);
  }
});

test("HTTP: no CORS for any origin, no methods but GET and HEAD", async () => {
  for (const [method, headers] of [
    ["GET", { Origin: "http://attacker.example" }],
    ["OPTIONS", { Origin: "http://attacker.example", "Access-Control-Request-Method": "GET" }],
  ]) {
    const response = await get("/", headers, method);
    assert.equal(response.headers["access-control-allow-origin"], undefined, method);
    assert.equal(response.headers["access-control-allow-credentials"], undefined, method);
  }
  assert.equal((await get("/", {}, "OPTIONS")).status, 405);
  assert.equal((await get("/", {}, "POST")).status, 405);
  const head = await get("/", {}, "HEAD");
  assert.equal(head.status, 200);
  assert.equal(head.body, "");
});

test("the socket's guards: each refused, and no call reaches a plugin", async () => {
  const port = server.port;
  const upgrades = [
    ["a missing Origin", { origin: null }],
    ['the Origin "null"', { origin: "null" }],
    ["a page of another site", { origin: "http://attacker.example" }],
    ["the right origin on another port", { origin: `http://127.0.0.1:${port + 1}` }],
    ["https instead of http", { origin: `https://127.0.0.1:${port}` }],
    ["localhost while the Host is 127.0.0.1", { origin: `http://localhost:${port}` }],
    ["a rebound host name", { origin: `http://attacker.example:${port}`, headers: { Host: `attacker.example:${port}` } }],
  ];
  for (const [what, options] of upgrades) {
    const result = await openSocket(server, options);
    assert.equal(result.status, 403, what);
  }

  const helloThen = (first) => async (connection) => {
    connection.socket.send(first);
    connection.socket.send(attack(1));
  };
  const sockets = [
    ["no token: a call first", async (c) => c.socket.send(attack(0)), 4401],
    ["a wrong token", helloThen(JSON.stringify({ type: "hello", token: "0".repeat(64) })), 4401],
    ["the token in capitals", helloThen(JSON.stringify({ type: "hello", token: server.token.toUpperCase() })), 4401],
    ["a prefix of the token", helloThen(JSON.stringify({ type: "hello", token: server.token.slice(0, 32) })), 4401],
    ["the token of another launch", helloThen(JSON.stringify({ type: "hello", token: other.token })), 4401],
    ["the token as a number", helloThen(JSON.stringify({ type: "hello", token: 1 })), 4401],
    ["a hello that is not JSON", helloThen(`{"type":"hello","token":"${server.token}"`), 4401],
    ["an oversized first message", helloThen(JSON.stringify({ type: "hello", token: server.token, pad: "x".repeat(8192) })), TOO_BIG],
    ["a binary first message", async (c) => c.socket.send(Buffer.from(JSON.stringify({ type: "hello", token: server.token }))), 1003],
  ];
  for (const [what, act, code] of sockets) {
    const connection = await openSocket(server);
    await act(connection);
    // Refused means closed; an answer instead shows at once that the attempt got through.
    const answered = waitFor(connection, (messages) => messages.length > 0 && { answered: messages });
    const outcome = await Promise.race([connection.closed, answered]);
    stopWaiting(connection);
    assert.deepEqual(connection.messages, [], `${what}: nothing answered`);
    assert.ok([code].flat().includes(outcome.code), `${what}: closed with ${outcome.code}`);
  }

  // With the token, a message over the size limit ends the socket without reaching the runtime.
  const page = await openPage(server);
  const oversized = JSON.stringify({ type: "call", id: "big", plugin: "Probe", method: "emit", options: { event: "attack", retain: true, pad: "x".repeat(64 * 1024 * 1024) } });
  page.socket.send(oversized);
  assert.ok(TOO_BIG.includes((await page.closed).code));
  assert.equal(page.messages.filter((m) => m.type === "result").length, 0);

  // A genuine page: no attack event was retained, while a control event is.
  const check = await openPage(server);
  await call(check, "control", "Probe", "emit", { event: "control", retain: true });
  check.socket.send(JSON.stringify({ type: "listen", plugin: "Probe", event: "attack" }));
  check.socket.send(JSON.stringify({ type: "listen", plugin: "Probe", event: "control" }));
  await call(check, "sync", "Probe", "noop");
  const events = check.messages.filter((m) => m.type === "event").map((m) => m.event);
  assert.deepEqual(events, ["control"]);
  check.socket.close();
  await check.closed;
});

test("one page at a time: a page with the token takes over, and the one before learns why", async () => {
  const first = await openPage(server);
  const greeting = first.messages.find((m) => m.type === "hello");
  assert.ok(greeting.plugins.some((plugin) => plugin.name === "Probe"));
  const second = await openPage(server);
  assert.deepEqual(await first.closed, { code: 4409, reason: "The application was opened in another page." });
  const result = await call(second, "1", "Probe", "echo", { at: { $date: "2026-12-20T08:30:00.000Z" } });
  assert.deepEqual(result, { type: "result", id: "1", ok: true, data: { at: "2026-12-20T08:30:00.000Z" } });
  second.socket.close();
  await second.closed;
});

test("listeners end with the page: a retained event waits for the next page", async () => {
  const first = await openPage(server);
  first.socket.send(JSON.stringify({ type: "listen", plugin: "Probe", event: "later" }));
  await call(first, "1", "Probe", "noop");
  first.socket.close();
  await first.closed;

  // Nobody listens now, so the retained event waits; without retention it would be lost.
  const emitter = await openPage(server);
  await call(emitter, "2", "Probe", "emit", { event: "later", retain: true, data: { n: 1 } });
  emitter.socket.send(JSON.stringify({ type: "listen", plugin: "Probe", event: "later" }));
  const event = await waitFor(emitter, (messages) => messages.find((m) => m.type === "event"), "the retained event");
  assert.deepEqual(event, { type: "event", plugin: "Probe", event: "later", data: { n: 1 } });
  emitter.socket.close();
  await emitter.closed;
});
