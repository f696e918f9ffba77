#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tideway::runtime::desktop {

// The script the web view runs at the start of each of the application's top-level documents: it gives
// the page `window.__tidewayNative` with post(text) (one message of the bridge to Tideway; a promise
// that settles when it has been taken, with Tideway's greeting for "hello") and onMessage(fn) (each
// message Tideway sends, as text). Only this script knows the launch's secret, which every message
// must carry.
std::string bridgeScript(std::string_view secret);

// A script that hands `lines` (messages of the bridge, JSON text) to the page, in order.
std::string deliveryScript(const std::vector<std::string>& lines);

// The name of the page's message handler.
inline constexpr const char* kMessageHandlerName = "tideway";

}  // namespace tideway::runtime::desktop
