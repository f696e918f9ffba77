// Helpers of the web tests: start `tideway serve` and talk to it like a page would.
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import WebSocket from "ws";

export const TESTHOST = process.env.TIDEWAY_TESTHOST;
export const BINARY = process.env.TIDEWAY_BINARY;
export const SOURCE_DIR = process.env.TIDEWAY_SOURCE_DIR;

export function temporaryDirectory(prefix = "tideway-web-") {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Starts `binary serve appDir --port 0 ...args` (or another command that serves, `dev ... --browser`) and
// resolves once it printed the address to open.
export function startServer(binary, appDir, args = [], { command = "serve" } = {}) {
  const child = spawn(binary, [command, appDir, "--port", "0", ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  return new Promise((resolve, reject) => {
    let stdout = "";
    const timer = setTimeout(() => reject(new Error(`tideway serve printed no address\n${stderr}`)), 20000);
    child.once("exit", (code) => reject(new Error(`tideway serve exited with ${code}\n${stderr}`)));
    child.stdout.on("data", (chunk) => {
      stdout += chunk;
      const match = stdout.match(/(http:\/\/127\.0\.0\.1:(\d+)\/)#tideway-token=([0-9a-f]+)/);
      if (!match) return;
      clearTimeout(timer);
      child.removeAllListeners("exit");
      const port = Number(match[2]);
      resolve({
        pageURL: match[0],
        base: match[1],
        port,
        token: match[3],
        origin: `http://127.0.0.1:${port}`,
        socketURL: `ws://127.0.0.1:${port}/_tideway/socket`,
        stderr: () => stderr,
        stop: () =>
          new Promise((done) => {
            if (child.exitCode !== null) return done(child.exitCode);
            child.once("exit", (code, signal) => done(code ?? signal));
            child.kill("SIGTERM");
          }),
      });
    });
  });
}

// A WebSocket to the bridge. Resolves with {socket, messages, closed} once open, or with {status} when
// the server refused the upgrade.
export function openSocket(server, { origin = server.origin, headers = {}, url = server.socketURL } = {}) {
  return new Promise((resolve, reject) => {
    const options = { headers, maxPayload: 256 * 1024 * 1024 };
    if (origin !== null) options.origin = origin; // null: send none
    const socket = new WebSocket(url, options);
    const messages = [];
    const watchers = new Set();
    let closedResolve;
    const closed = new Promise((done) => (closedResolve = done));
    socket.on("message", (data) => {
      messages.push(JSON.parse(data.toString()));
      for (const watcher of [...watchers]) watcher();
    });
    socket.on("close", (code, reason) => closedResolve({ code, reason: reason.toString() }));
    socket.on("unexpected-response", (request, response) => {
      resolve({ status: response.statusCode });
      request.destroy();
    });
    socket.on("open", () => resolve({ socket, messages, closed, watchers }));
    socket.on("error", (error) => {
      if (!/Unexpected server response/.test(error.message)) reject(error);
    });
  });
}

// Resolves with what `predicate(messages)` yields once it yields something, checking as messages arrive.
export function waitFor(connection, predicate, what = "a message") {
  return new Promise((resolve, reject) => {
    const watcher = () => {
      const found = predicate(connection.messages);
      if (!found) return;
      forget();
      resolve(found);
    };
    // Only a guard against a hang: a message that never comes fails the test instead of stalling it.
    watcher.timer = setTimeout(() => {
      forget();
      reject(new Error(`no ${what}; got ${JSON.stringify(connection.messages).slice(0, 500)}`));
    }, 20000);
    const forget = () => {
      clearTimeout(watcher.timer);
      connection.watchers.delete(watcher);
    };
    connection.watchers.add(watcher);
    watcher();
  });
}

// Gives up every wait still open on the connection (they never settle).
export function stopWaiting(connection) {
  for (const watcher of connection.watchers) clearTimeout(watcher.timer);
  connection.watchers.clear();
}

// A connected, authenticated page: resolves after the server's greeting.
export async function openPage(server) {
  const connection = await openSocket(server);
  connection.socket.send(JSON.stringify({ type: "hello", token: server.token }));
  await waitFor(connection, (messages) => messages.find((m) => m.type === "hello"), "the greeting");
  return connection;
}

// Sends a call and resolves with its (last) result.
export async function call(connection, id, plugin, method, options = {}) {
  connection.socket.send(JSON.stringify({ type: "call", id, plugin, method, options }));
  return waitFor(connection, (messages) => messages.find((m) => m.type === "result" && m.id === id && !m.keepAlive), `result ${id}`);
}
