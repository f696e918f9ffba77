// A 16 MiB readFile in Tideway's window beside a bare WebKitGTK page that echoes 16 MiB through a script
// message's reply value (the page sends the text, the handler returns it), each timed in its page, best
// of five. Target: the window's readFile within 1.5x of the bare echo. Exits non-zero when it is missed.
// Needs a display and a session bus:
//
//   xvfb-run -a dbus-run-session -- build/bench_window
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "WholeProcess.hpp"
#include "support/TidewayProcess.hpp"

namespace {

namespace fs = std::filesystem;
// 16777216 bytes. Both page scripts spell out the same size themselves, so the three must change
// together.
constexpr std::size_t kBytes = 16 << 20;

// The page keeps its fastest round and sends it as a last message starting with "done ". That
// message is not awaited, because the handler ends the main loop instead of replying.
const char* const kEchoPage = R"(<!doctype html><script>
(async () => {
  const text = "x".repeat(16 * 1024 * 1024);
  let best = 1e9;
  for (let i = 0; i < 5; ++i) {
    const start = performance.now();
    const back = await window.webkit.messageHandlers.echo.postMessage(text);
    if (back.length !== text.length) throw new Error("wrong echo");
    best = Math.min(best, performance.now() - start);
  }
  window.webkit.messageHandlers.echo.postMessage("done " + best);
})();
</script>)";

const char* const kReadPage = R"(<!doctype html><script type="module" src="main.js"></script>)";
// The data comes back as base64, four characters for every three bytes begun: 16777216 bytes give
// 5592406 groups, or 22369624 characters. Waiting for ready first keeps start-up out of the
// timing.
const char* const kReadScript = R"(import { Tideway } from "/_tideway/tideway.js";
const { Filesystem } = Tideway.Plugins;
await Tideway.ready();
let best = 1e9;
for (let i = 0; i < 5; ++i) {
  const start = performance.now();
  const { data } = await Filesystem.readFile({ path: "big.bin", directory: "DOCUMENTS" });
  if (data.length !== 4 * Math.ceil(16 * 1024 * 1024 / 3)) throw new Error("wrong size " + data.length);
  best = Math.min(best, performance.now() - start);
}
console.log("tideway-bench " + best);
)";

// The bare page: its handler returns what it was sent.
double bareEcho() {
  struct State {
    // Stays -1 until the page reports, which main counts as a miss.
    double milliseconds = -1;
  } state;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered below, so no message can arrive with nobody
  // listening.
  g_signal_connect(content, "script-message-with-reply-received::echo",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     gchar* text = jsc_value_to_string(value);
                     // The echoed text is all "x", so it can't be mistaken for the closing
                     // message. Skipping five characters turns "done 41.5" into 41.5.
                     if (g_str_has_prefix(text, "done ")) {
                       static_cast<State*>(data)->milliseconds = std::atof(text + 5);
                       gtk_main_quit();
                     } else {
                       JSCValue* echo = jsc_value_new_string(jsc_value_get_context(value), text);
                       webkit_script_message_reply_return_value(reply, echo);
                       g_object_unref(echo);
                     }
                     g_free(text);
                     // TRUE tells WebKit the message was dealt with here, including the closing
                     // one that gets no reply.
                     return TRUE;
                   }),
                   &state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // The page is loaded from memory; the address only serves as its base URI, and nothing has to
  // listen there.
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kEchoPage, "http://127.0.0.1/");
  // Runs until the closing message quits the loop, so the state on this stack frame outlives every
  // use the handler makes of it.
  gtk_main();
  gtk_widget_destroy(window);
  g_object_unref(content);
  return state.milliseconds;
}

// Tideway's window on an application whose page reads the file; its console line carries the figure.
std::optional<double> windowReadFile(const std::string& dir) {
  const std::string app = dir + "/app", container = dir + "/container";
  fs::create_directories(app);
  fs::create_directories(container + "/Documents");
  std::ofstream(app + "/index.html") << kReadPage;  // the window's policy allows no inline script
  std::ofstream(app + "/main.js") << kReadScript;
  std::ofstream(app + "/tideway.json") << R"({"appId": "org.tideway.bench", "window": {"title": "bench"}})";
  // The script asks for big.bin in DOCUMENTS, which is this folder of the container. The file must
  // be in place before the process starts.
  tideway::bench::writeDataFile(container + "/Documents/big.bin", kBytes);
  tideway::testing::TidewayProcess process(TIDEWAY_BINARY,
                                           {"run", app, "--container", container, "--log-level", "debug"});
  std::optional<double> milliseconds;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Waits up to about two minutes for the figure on standard output, in steps of five seconds. A
  // step without a line also looks at standard error, and finding the marker there ends the loop
  // so that it is parsed below.
  while (!milliseconds && std::chrono::steady_clock::now() < until) {
    auto line = process.readLine(std::chrono::seconds(5));
    if (!line) {
      if (process.errorText().find("tideway-bench ") != std::string::npos) break;
      continue;
    }
    // The 14 is the length of "tideway-bench " and must follow the text the script logs:
    // "tideway-bench 52.3" gives 52.3. The trailing space keeps the marker from matching the
    // temporary folder's name, which goes on with "-window".
    if (const auto at = line->find("tideway-bench "); at != std::string::npos) milliseconds = std::atof(line->c_str() + at + 14);
  }
  // Standard error is searched once more after the loop, which covers both the early break and a
  // figure that came just before the deadline.
  if (!milliseconds) {
    const std::string& errors = process.errorText();
    if (const auto at = errors.find("tideway-bench "); at != std::string::npos) milliseconds = std::atof(errors.c_str() + at + 14);
  }
  return milliseconds;
}

}  // namespace

// Exits with 0 when the target is met, 1 when it is missed or the window gave no figure, and 2
// without a display.
int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run it as xvfb-run -a dbus-run-session -- %s\n", argv[0]);
    return 2;
  }
  const std::string dir = tideway::testing::makeTemporaryDirectory("tideway-bench-window");
  const double echo = bareEcho();
  const auto read = windowReadFile(dir);
  // The window's process object was local to windowReadFile and is already gone, so the folder can
  // be removed.
  fs::remove_all(dir);
  std::printf("16 MiB through the window's bridge, best of 5, timed in the page\n");
  std::printf("  bare WebKitGTK page, 16 MiB echoed through a reply value   %7.1f ms\n", echo);
  if (!read) {
    std::printf("  Tideway's window: readFile gave no figure\n");
    return 1;
  }
  std::printf("  Tideway's window, readFile of 16 MiB                        %7.1f ms  %.2fx (target <= 1.5)\n", *read,
              *read / echo);
  // The limit scales with this run's own echo: an echo of 40 ms allows a readFile of up to 60 ms.
  const bool met = echo > 0 && *read <= 1.5 * echo;
  if (!met) std::printf("the target was missed\n");
  return met ? 0 : 1;
}
