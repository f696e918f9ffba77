// The TypeScript declarations of web/: they compile in strict mode for real use, catch misuse, and declare
// exactly the methods (with their return kinds) that the runtime's plugins offer.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import ts from "typescript";

import { BINARY, openPage, startServer, temporaryDirectory } from "./support.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const usage = join(here, "types-usage.ts");
const declarations = join(here, "../../web/tideway.d.ts");
const interfaces = { BluetoothLe: "BluetoothLePlugin", LocalNotifications: "LocalNotificationsPlugin", Filesystem: "FilesystemPlugin", App: "AppPlugin" };

let server;
before(async () => {
  const root = temporaryDirectory();
  mkdirSync(join(root, "app"));
  server = await startServer(BINARY, join(root, "app"), ["--container", join(root, "container"), "--virtual-clock"]);
});
after(async () => assert.equal(await server?.stop(), 0, server?.stderr()));

const options = { strict: true, noEmit: true, target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, moduleResolution: ts.ModuleResolutionKind.Bundler, lib: ["lib.es2022.d.ts", "lib.dom.d.ts"], skipLibCheck: false };

test("the declarations compile for real use, and misuse does not", () => {
  const program = ts.createProgram([usage, declarations], options);
  const diagnostics = ts.getPreEmitDiagnostics(program).map((d) => ts.flattenDiagnosticMessageText(d.messageText, "\n"));
  assert.deepEqual(diagnostics, []);
});

test("each plugin the runtime hosts is declared with exactly its methods and their return kinds", async () => {
  const page = await openPage(server);
  const hosted = page.messages.find((m) => m.type === "hello").plugins;
  page.socket.close();

  const program = ts.createProgram([declarations], options);
  const checker = program.getTypeChecker();
  const declared = new Map();
  for (const file of program.getSourceFiles()) {
    ts.forEachChild(file, (node) => {
      if (ts.isInterfaceDeclaration(node) && Object.values(interfaces).includes(node.name.text)) {
        declared.set(node.name.text, checker.getTypeAtLocation(node));
      }
    });
  }
  let compared = 0;
  for (const plugin of hosted) {
    const type = declared.get(interfaces[plugin.name]);
    if (!type) continue; // not one of the four (a test plugin)
    compared++;
    const methods = checker
      .getPropertiesOfType(type)
      .filter((symbol) => !["addListener", "removeAllListeners"].includes(symbol.name))
      .map((symbol) => {
        const signature = checker.getSignaturesOfType(checker.getTypeOfSymbol(symbol), ts.SignatureKind.Call)[0];
        const takesCallback = signature.parameters.length === 2;
        return `${symbol.name}:${takesCallback ? "callback" : "promise"}`;
      });
    const runtime = plugin.methods.map((m) => `${m.name}:${m.returnType}`);
    assert.deepEqual(methods.sort(), runtime.sort(), plugin.name);
  }
  assert.ok(compared > 0, "the runtime hosts at least one of the four plugins");
});
