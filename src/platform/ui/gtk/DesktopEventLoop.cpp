#include "platform/ui/gtk/DesktopEventLoop.hpp"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/ProcessInfo.hpp"
#include "platform/ui/gtk/MainQueueSource.hpp"
#include "platform/ui/gtk/WindowLifecycle.hpp"

namespace tideway::platform::ui::gtk {

namespace {

GtkApplication* runningApplication = nullptr;

// The URL a launch argument stands for: itself when it is a URI, a file URL for a path.
std::string uriOfArgument(const std::string& argument) {
  GFile* file = g_file_new_for_commandline_arg(argument.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string text = uri ? uri : argument;
  g_free(uri);
  g_object_unref(file);
  return text;
}

void presentMainWindow() {
  if (GtkWindow* window = WindowLifecycle::mainWindow()) gtk_window_present(window);
}

// URLs the desktop opens the application with reach its delegate, as on a phone.
void openURLs(const std::vector<std::string>& uris) {
  Application& application = Application::shared();
  for (const auto& uri : uris) {
    auto url = foundation::URL::fromString(uri);
    ApplicationDelegate* delegate = application.delegate();
    if (!url) {
      std::fprintf(stderr, "tideway: cannot open %s: not a URL\n", uri.c_str());
    } else if (delegate) {
      delegate->open(application, *url, {});
    }
  }
}

void onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer) {
  std::vector<std::string> uris;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    uris.emplace_back(uri);
    g_free(uri);
  }
  openURLs(uris);
  presentMainWindow();
}

void onActivate(GApplication*, gpointer) { presentMainWindow(); }

// Main thread. A launch that fails ends before the loop has started: the loop then does not start.
bool loopRunning = false;
bool quitBeforeRunning = false;

gboolean quitRunningApplication(gpointer) {
  if (!loopRunning) {
    quitBeforeRunning = true;
  } else if (runningApplication) {
    g_application_quit(G_APPLICATION(runningApplication));
  }
  return G_SOURCE_REMOVE;
}

// Application::terminate may come from any thread; the quit happens on the main context.
void stopLoop() { g_main_context_invoke(nullptr, quitRunningApplication, nullptr); }

// The program name, then the arguments, for g_application_run.
int runApplication(GApplication* application, const std::vector<std::string>& arguments) {
  const auto& process = foundation::ProcessInfo::arguments();
  std::vector<char*> argv{const_cast<char*>(process.empty() ? "tideway" : process[0].c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return g_application_run(application, static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace

DesktopEventLoop::DesktopEventLoop(Options options) : options_(std::move(options)) {}

DesktopEventLoop::~DesktopEventLoop() {
  detachMainQueue();
  if (runningApplication == application_) runningApplication = nullptr;
  if (application_) g_object_unref(application_);
}

GtkApplication* DesktopEventLoop::application() { return runningApplication; }

bool DesktopEventLoop::claimLaunch(int& exitStatus) {
  // The desktop matches windows to the application's entry by this name.
  g_set_prgname(options_.applicationId.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "tideway: cannot open a window: no display (DISPLAY or WAYLAND_DISPLAY)\n");
    exitStatus = 2;
    return false;
  }
  const bool unique = g_application_id_is_valid(options_.applicationId.c_str());
  if (!unique) {
    std::fprintf(stderr, "tideway: \"%s\" is not a desktop application id; other launches cannot find this one\n",
                 options_.applicationId.c_str());
  }
  GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
  if (!unique) flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  application_ = gtk_application_new(unique ? options_.applicationId.c_str() : nullptr, flags);
  g_signal_connect(application_, "open", G_CALLBACK(onOpen), nullptr);
  g_signal_connect(application_, "activate", G_CALLBACK(onActivate), nullptr);

  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    std::fprintf(stderr, "tideway: cannot start the application: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
    exitStatus = 1;
    return false;
  }
  std::vector<std::string> uris;
  for (const auto& url : options_.urls) uris.push_back(uriOfArgument(url));
  if (g_application_get_is_remote(G_APPLICATION(application_))) {
    // The instance that runs gets the URLs (or just comes to the front); this launch ends.
    exitStatus = runApplication(G_APPLICATION(application_), uris);
    return false;
  }
  options_.urls = std::move(uris);
  runningApplication = application_;
  attachMainQueue(stopLoop);
  return true;
}

void DesktopEventLoop::run(Application& application) {
  application.finishLaunching();
  if (!options_.urls.empty()) dispatch::DispatchQueue::main().async([uris = options_.urls] { openURLs(uris); });
  // Held until terminate, so that the loop outlives a launch that never got to show a window.
  g_application_hold(G_APPLICATION(application_));
  loopRunning = true;
  if (!quitBeforeRunning) runApplication(G_APPLICATION(application_), {});
  loopRunning = false;
  g_application_release(G_APPLICATION(application_));
}

}  // namespace tideway::platform::ui::gtk
