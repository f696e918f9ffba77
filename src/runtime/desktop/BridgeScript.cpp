#include "runtime/desktop/BridgeScript.hpp"

#include "json/Json.hpp"
#include "json/JsonText.hpp"

namespace tideway::runtime::desktop {

namespace {

// Runs before any script of the page. The handler and the secret are captured here, so that what the
// page does to `window.webkit` later changes nothing, and no other frame learns the secret.
constexpr std::string_view kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.tideway;
  const secret = "@SECRET@";
  const receivers = [];
  const report = (error) => (globalThis.reportError ? globalThis.reportError(error) : console.error(error));
  Object.defineProperty(window, "__tidewayNative", {
    value: Object.freeze({
      post(text) {
        return handler.postMessage(secret + "\n" + String(text));
      },
      onMessage(fn) {
        if (typeof fn !== "function") throw new TypeError("onMessage needs a function");
        receivers.push(fn);
      },
    }),
  });
  Object.defineProperty(window, "__tidewayDeliver", {
    value: (lines) => {
      for (const line of lines) {
        for (const fn of receivers) {
          try {
            fn(line);
          } catch (error) {
            report(error);
          }
        }
      }
    },
  });
})();
)JS";

}  // namespace

std::string bridgeScript(std::string_view secret) {
  std::string script(kBridgeScript);
  const std::string marker = "@SECRET@";
  script.replace(script.find(marker), marker.size(), secret);
  return script;
}

std::string deliveryScript(const std::vector<std::string>& lines) {
  std::string script = "window.__tidewayDeliver && window.__tidewayDeliver([";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) script += ',';
    script += json::toJsonText(json::JsonValue(lines[i]));  // a JSON string is a JavaScript string literal
  }
  script += "]);";
  return script;
}

}  // namespace tideway::runtime::desktop
