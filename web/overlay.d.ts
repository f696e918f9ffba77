import type { TidewayClient } from "./tideway.js";

/** Draws the plugins' native UI (alerts, sheets, foreground notifications) in the page. */
export declare function installOverlay(client: TidewayClient, options?: { root?: Element }): { remove(): void };
