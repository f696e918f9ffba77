// Debian's Chromium driven by playwright-core, with the flags this project's machines need: no
// background traffic (the network is closed), no GPU. Playwright adds --no-sandbox itself.
import { accessSync, constants } from "node:fs";
import { delimiter, join } from "node:path";

import { chromium } from "playwright-core";

// The chromium to drive: $TIDEWAY_CHROMIUM, else the first `chromium` on PATH.
export function chromiumPath() {
  if (process.env.TIDEWAY_CHROMIUM) return process.env.TIDEWAY_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(dir, "chromium");
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error("no chromium on PATH (scripts/bootstrap installs Debian's; or set TIDEWAY_CHROMIUM)");
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}
