// Draws the plugins' native UI in the page: the alerts and sheets the simulated presenter reports
// ("ui.presented" / "ui.updated" / "ui.dismissed"), the notification permission prompt
// ("notifications.authorizationPrompt") and the notifications shown while the application is in the
// foreground ("notification.presented"), and sends the person's choice back ("ui.tap",
// "notifications.authorization", "notification.respond"). Everything lives in one shadow root, so the application's styles and the
// overlay's do not meet.

const STYLE = `
  :host { all: initial; }
  .layer { position: fixed; inset: 0; pointer-events: none; z-index: 2147483000;
           font: 15px/1.35 system-ui, -apple-system, "Segoe UI", sans-serif; color: #111; }
  .backdrop { position: absolute; inset: 0; background: rgba(0, 0, 0, 0.35); pointer-events: auto; }
  .alert { position: absolute; left: 50%; top: 50%; transform: translate(-50%, -50%); width: min(300px, 86vw);
           background: rgba(248, 248, 250, 0.97); border-radius: 14px; overflow: hidden; pointer-events: auto;
           box-shadow: 0 10px 40px rgba(0, 0, 0, 0.3); text-align: center; }
  .alert h2 { font-size: 17px; margin: 18px 16px 4px; }
  .alert p { margin: 0 16px 14px; font-size: 13px; }
  .alert .actions { display: flex; flex-direction: column; border-top: 1px solid #d0d0d6; }
  .alert .actions button + button { border-top: 1px solid #d0d0d6; }
  .sheet { position: absolute; left: 0; right: 0; bottom: 0; height: 50vh; max-width: 640px; margin: 0 auto;
           background: rgba(246, 246, 248, 0.97); border-radius: 14px 14px 0 0; pointer-events: auto;
           display: flex; flex-direction: column; box-shadow: 0 -6px 30px rgba(0, 0, 0, 0.25); }
  .sheet header { display: flex; align-items: center; justify-content: center; gap: 8px; margin: 10px 30px 0;
                  height: 30px; }
  .sheet h2 { font-size: 22px; margin: 0; }
  .spinner { width: 18px; height: 18px; border-radius: 50%; border: 2px solid #c4c4cc; border-top-color: #555;
             animation: spin 0.8s linear infinite; }
  @keyframes spin { to { transform: rotate(360deg); } }
  .sheet ul { list-style: none; margin: 10px; padding: 0; overflow-y: auto; flex: 1; }
  .sheet li button { color: #0a64d8; }
  .sheet .actions button { color: #d70015; height: 40px; margin-bottom: 10px; }
  button { all: unset; box-sizing: border-box; display: block; width: 100%; padding: 11px 12px; cursor: pointer;
           color: #0a64d8; font-size: 17px; text-align: center; }
  button:hover { background: rgba(0, 0, 0, 0.05); }
  button.cancel { font-weight: 600; }
  .banners { position: absolute; top: 8px; left: 0; right: 0; display: flex; flex-direction: column;
             align-items: center; gap: 8px; }
  .banner { width: min(420px, 94vw); background: rgba(250, 250, 252, 0.98); border-radius: 14px; pointer-events: auto;
            box-shadow: 0 6px 24px rgba(0, 0, 0, 0.22); overflow: hidden; }
  .banner .content { all: unset; box-sizing: border-box; display: block; width: 100%; padding: 10px 14px;
                     cursor: pointer; }
  .banner strong { display: block; }
  .banner .close { all: unset; position: absolute; right: 10px; top: 6px; cursor: pointer; font-size: 18px;
                   color: #777; }
  .banner { position: relative; }
  .banner .actions { display: flex; border-top: 1px solid #d8d8de; }
  .banner .actions button { font-size: 15px; padding: 8px; }
  .banner .actions button + button { border-left: 1px solid #d8d8de; }
  .banner .reply input { all: unset; flex: 1; padding: 8px 12px; font-size: 15px; }
  .banner .reply button { width: auto; }
`;

function element(tag, attributes = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "text") node.textContent = value;
    else if (key === "onclick") node.addEventListener("click", value);
    else node.setAttribute(key, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

// client: a Tideway client (createClient). Returns a handle whose remove() takes the overlay away.
export function installOverlay(client, { root = document.body } = {}) {
  const host = element("tideway-overlay");
  const shadow = host.attachShadow({ mode: "open" });
  const layer = element("div", { class: "layer" });
  const banners = element("div", { class: "banners" });
  shadow.append(element("style", { text: STYLE }), layer);
  layer.append(banners);
  root.append(host);

  const presentations = new Map(); // number -> { kind, title, message, actions, rows, node }

  function tap(number, choice) {
    client.simulate({ op: "ui.tap", presentation: number, ...choice });
  }

  function render(number) {
    const presentation = presentations.get(number);
    const { kind, title, message, actions = [], rows } = presentation;
    let node;
    if (kind === "sheet") {
      node = element("div", { class: "sheet", role: "dialog", "aria-modal": "true" }, [
        element("header", {}, [element("h2", { text: title ?? "" }), element("div", { class: "spinner" })]),
        message ? element("p", { text: message }) : null,
        element(
          "ul",
          {},
          (rows ?? []).map((row, index) =>
            element("li", {}, [element("button", { text: row, "data-row": index, onclick: () => tap(number, { index }) })]),
          ),
        ),
        element(
          "div",
          { class: "actions" },
          actions.map((action) => element("button", { text: action, class: "cancel", onclick: () => tap(number, { action }) })),
        ),
      ]);
    } else {
      // An alert: its actions by position, since two devices may carry the same name.
      node = element("div", { class: "alert", role: "alertdialog", "aria-modal": "true" }, [
        element("h2", { text: title ?? "" }),
        message ? element("p", { text: message }) : null,
        element(
          "div",
          { class: "actions" },
          actions.map((action, index) =>
            element("button", { text: action, "data-action": index, onclick: () => tap(number, { index }) }),
          ),
        ),
      ]);
    }
    const wrapper = element("div", { class: "presentation", "data-presentation": number, "data-kind": kind }, [
      element("div", { class: "backdrop" }),
      node,
    ]);
    if (presentation.node) presentation.node.replaceWith(wrapper);
    else layer.insertBefore(wrapper, banners);
    presentation.node = wrapper;
  }

  // The notification permission prompt: the person's answer goes back as notifications.authorization.
  function showAuthorizationPrompt() {
    const answer = (choice) => {
      client.simulate({ op: "notifications.authorization", answer: choice });
      wrapper.remove();
    };
    const wrapper = element("div", { class: "presentation", "data-kind": "authorization" }, [
      element("div", { class: "backdrop" }),
      element("div", { class: "alert", role: "alertdialog", "aria-modal": "true" }, [
        element("h2", { text: `“${document.title || "This application"}” would like to send you notifications` }),
        element("p", { text: "Notifications may include alerts, sounds and icon badges." }),
        element("div", { class: "actions" }, [
          element("button", { text: "Don’t Allow", "data-answer": "deny", onclick: () => answer("deny") }),
          element("button", { text: "Allow", class: "cancel", "data-answer": "allow", onclick: () => answer("allow") }),
        ]),
      ]),
    ]);
    layer.insertBefore(wrapper, banners);
  }

  function showNotification(report) {
    const options = report.options ?? ["banner"];
    if (!options.includes("banner")) return;
    const respond = (action, text) => {
      client.simulate({ op: "notification.respond", identifier: report.identifier, action, ...(text === undefined ? {} : { text }) });
      banner.remove();
    };
    // A text-input action asks for its text in the banner first.
    const ask = (action) => {
      const field = element("input", { placeholder: action.textInput.placeholder ?? "", "aria-label": action.title ?? action.id });
      const send = element("button", { text: action.textInput.buttonTitle ?? "Send", onclick: () => respond(action.id, field.value) });
      banner.querySelector(".actions").replaceWith(element("div", { class: "actions reply" }, [field, send]));
      field.focus();
    };
    // Actions may come as ids or as {id, title, textInput}.
    const actions = (report.actions ?? []).map((action) => (typeof action === "string" ? { id: action, title: action } : action));
    const banner = element("div", { class: "banner", role: "status", "data-identifier": report.identifier }, [
      element("button", { class: "content", onclick: () => respond("tap") }, [
        element("strong", { text: report.title ?? "" }),
        element("span", { text: report.body ?? "" }),
      ]),
      element("button", { class: "close", text: "×", "aria-label": "Dismiss", onclick: () => respond("dismiss") }),
      actions.length
        ? element(
            "div",
            { class: "actions" },
            actions.map((action) =>
              element("button", {
                text: action.title ?? action.id,
                "data-action": action.id,
                onclick: () => (action.textInput ? ask(action) : respond(action.id)),
              }),
            ),
          )
        : null,
    ]);
    banners.append(banner);
  }

  const subscription = client.onSim((report) => {
    switch (report.op) {
      case "ui.presented":
        presentations.set(report.presentation, { ...report });
        render(report.presentation);
        break;
      case "ui.updated": {
        const presentation = presentations.get(report.presentation);
        if (!presentation) return;
        Object.assign(presentation, report);
        render(report.presentation);
        break;
      }
      case "ui.dismissed":
        presentations.get(report.presentation)?.node?.remove();
        presentations.delete(report.presentation);
        break;
      case "notification.presented":
        showNotification(report);
        break;
      case "notifications.authorizationPrompt":
        showAuthorizationPrompt();
        break;
    }
  });

  return {
    remove() {
      subscription.remove();
      host.remove();
    },
  };
}
