// The bridge inside Tideway's own window (`tideway run APP_DIR`), shaped like a WebSocket so that
// createClient can use it as its socket class. The window gives each of the application's pages
// `window.__tidewayNative`: post(text) hands one message to Tideway (the promise carries Tideway's
// greeting when the message is the page's "hello"), onMessage(fn) hears every message Tideway sends.

// True in a page of Tideway's window.
export function inTidewayWindow() {
  return typeof globalThis.__tidewayNative === "object" && globalThis.__tidewayNative !== null;
}

export class WebKitSocket {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSED = 3;

  // The address is not used: there is one bridge, the window's. `native` is for tests.
  constructor(url, native = globalThis.__tidewayNative) {
    this.url = url;
    this.readyState = WebKitSocket.CONNECTING;
    this.onopen = null;
    this.onmessage = null;
    this.onclose = null;
    this.onerror = null;
    this.native = native;
    native.onMessage((text) => this.#receive(text));
    queueMicrotask(() => {
      if (this.readyState !== WebKitSocket.CONNECTING) return;
      this.readyState = WebKitSocket.OPEN;
      this.onopen?.({});
    });
  }

  send(text) {
    if (this.readyState !== WebKitSocket.OPEN) throw new Error("The bridge is not open.");
    this.native.post(text).then(
      (reply) => {
        if (typeof reply === "string") this.#receive(reply);
      },
      (error) => {
        // Tideway refused the message (a page it does not trust): nothing more will work.
        this.onerror?.({ error });
        this.close(4401, String(error?.message ?? error));
      },
    );
  }

  close(code = 1000, reason = "") {
    if (this.readyState === WebKitSocket.CLOSED) return;
    this.readyState = WebKitSocket.CLOSED;
    this.onclose?.({ code, reason, wasClean: code === 1000 });
  }

  #receive(text) {
    if (this.readyState === WebKitSocket.OPEN) this.onmessage?.({ data: text });
  }
}
