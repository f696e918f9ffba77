#include "runtime/HostViewController.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/HostLog.hpp"
#include "host/PlatformValues.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileScope.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/ProcessInfo.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/ApplicationMain.hpp"
#include "runtime/Backends.hpp"
#include "runtime/CommandLine.hpp"
#include "runtime/Desktop.hpp"
#include "runtime/FileScopeConfig.hpp"
#include "runtime/PluginRegistry.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/RuntimeConfig.hpp"
#include "runtime/SimulationControl.hpp"
#include "runtime/StdioTransport.hpp"
#include "runtime/WebServerTransport.hpp"

namespace tideway::runtime {

namespace dispatch = platform::dispatch;
namespace foundation = platform::foundation;
namespace ui = platform::ui;

struct HostViewController::Session {
  CommandLine commandLine;
  RuntimeConfig config;
  std::unique_ptr<StdioTransport> transport;
  std::unique_ptr<WebServerTransport> webServer;  // tideway serve
  std::unique_ptr<WebWindow> window;              // tideway run APP_DIR
  std::unique_ptr<RuntimeBridge> bridge;
  SimulationControl simulation;
  std::unique_ptr<Runtime> runtime;
  std::unique_ptr<Backends> backends;

  ~Session() {
    window.reset();
    if (webServer) webServer->stop();
    if (transport) transport->join();
    dispatch::Clock::shared().discardPendingTimers();
    if (runtime) runtime->shutdown();
    dispatch::DispatchQueue::main().drainMain();
    backends.reset();
    runtime.reset();
  }
};

namespace {

// The platform layer's lines join the host's log, under its level and sink.
void forwardPlatformLog() {
  foundation::Log::setSink([](foundation::Log::Level level, std::string_view line) {
    switch (level) {
      case foundation::Log::Level::debug: host::HostLog::debug(line); break;
      case foundation::Log::Level::info: host::HostLog::info(line); break;
      case foundation::Log::Level::warning: host::HostLog::warning(line); break;
      case foundation::Log::Level::error: host::HostLog::error(line); break;
    }
  });
}

void terminateSoon(int status) {
  dispatch::DispatchQueue::main().async([status] { ui::Application::shared().terminate(status); });
}

// The plugins and their methods with return kinds, as the web server tells a page when it connects.
json::JsonArray describePlugins(const Runtime& runtime, const std::vector<std::string>& jsNames) {
  json::JsonArray plugins;
  for (const auto& jsName : jsNames) {
    auto plugin = runtime.plugin(jsName);
    if (!plugin) continue;
    json::JsonArray methods;
    for (const auto& method : plugin->pluginMethods()) {
      const char* kind = method.returnType == host::PluginReturnType::callback ? "callback" : "promise";
      methods.push_back(json::JsonObject{{"name", method.name}, {"returnType", kind}});
    }
    plugins.push_back(json::JsonObject{{"name", jsName}, {"methods", std::move(methods)}});
  }
  return plugins;
}

// serve: the web application's folder must exist, and its tideway.json is the configuration unless
// --config names another.
bool prepareServe(CommandLine& commandLine, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  if (!fs::is_directory(*commandLine.appDirectory, failure)) {
    error = "serve: " + *commandLine.appDirectory + " is not a folder";
    return false;
  }
  const fs::path config = fs::path(*commandLine.appDirectory) / "tideway.json";
  if (!commandLine.configPath && fs::is_regular_file(config, failure)) commandLine.configPath = config.string();
  return true;
}

// run APP_DIR and install-desktop: the folder must exist; its tideway.json is the configuration unless
// --config names another.
bool prepareAppDirectory(CommandLine& commandLine, std::string& error) {
  std::error_code failure;
  const auto folder = std::filesystem::canonical(*commandLine.appDirectory, failure);
  if (failure || !std::filesystem::is_directory(folder, failure)) {
    error = *commandLine.appDirectory + " is not a folder";
    return false;
  }
  commandLine.appDirectory = folder.string();
  commandLine.configPath = appConfigPath(commandLine);
  return true;
}

std::optional<RuntimeConfig> configFor(const CommandLine& commandLine, std::string& error) {
  if (!commandLine.configPath) return defaultConfig();
  return loadConfig(*commandLine.configPath, error);
}

std::string displayName(const RuntimeConfig& config) {
  if (config.bundleInfo) {
    if (auto name = config.bundleInfo->getString("CFBundleDisplayName"); name && !name->empty()) return *name;
  }
  return config.appId;
}

// The URL schemes the bundle declares, as a phone's bundle does: CFBundleURLTypes[].CFBundleURLSchemes[].
std::vector<std::string> urlSchemes(const RuntimeConfig& config) {
  std::vector<std::string> schemes;
  if (!config.bundleInfo) return schemes;
  for (const auto& type : config.bundleInfo->getArray("CFBundleURLTypes").value_or(json::JsonArray{})) {
    const auto* entry = type.asObject();
    if (!entry) continue;
    for (const auto& scheme : entry->getArray("CFBundleURLSchemes").value_or(json::JsonArray{})) {
      if (const auto* text = scheme.asString()) schemes.push_back(*text);
    }
  }
  return schemes;
}

std::unique_ptr<WebWindow> openWindow(const CommandLine& commandLine, const RuntimeConfig& config,
                                      const RuntimeBridge& bridge, std::string& error) {
  Desktop* desktop = Desktop::shared();
  if (!desktop) {
    error = "this build has no desktop window; use run --stdio or serve";
    return nullptr;
  }
  WebWindowOptions options;
  options.appId = config.appId;
  options.appDirectory = *commandLine.appDirectory;
  options.title = displayName(config);
  options.window = config.window;
  options.dataPath = config.containerPath + "/Library";
  options.bridge = &bridge;
  return desktop->openWindow(options, error);
}

int installDesktopEntry(CommandLine commandLine) {
  std::string error;
  Desktop* desktop = Desktop::shared();
  if (!desktop) {
    std::cerr << "tideway: this build has no desktop support\n";
    return 2;
  }
  if (!prepareAppDirectory(commandLine, error)) {
    std::cerr << "tideway: " << error << "\n";
    return 2;
  }
  auto config = configFor(commandLine, error);
  if (!config) {
    std::cerr << "tideway: " << error << "\n";
    return 2;
  }
  std::error_code failure;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", failure);
  DesktopEntry entry{config->appId, displayName(*config), executable.string(), *commandLine.appDirectory,
                     urlSchemes(*config)};
  auto file = desktop->installEntry(entry, error);
  if (!file) {
    std::cerr << "tideway: " << error << "\n";
    return 1;
  }
  std::cout << "tideway: installed " << *file << "\n" << std::flush;
  return 0;
}

}  // namespace

HostViewController::HostViewController() = default;

HostViewController::~HostViewController() {
  foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void HostViewController::registerAsMainInterface() {
  ui::ClassRegistry::registerMainInterface([] { return std::make_shared<HostViewController>(); });
}

void HostViewController::viewDidLoad() {
  // The session ends when the application terminates, whoever still holds this controller then (a
  // plugin's presenter, say): the transport, the plugins and the backends go first.
  foundation::NotificationCenter::defaultCenter().addObserver(
      this, [this](const foundation::Notification&) { session_.reset(); }, ui::kWillTerminateNotification);

  forwardPlatformLog();
  auto session = std::make_unique<Session>();
  std::string error;
  auto commandLine = parseCommandLine(foundation::ProcessInfo::arguments(), error);
  if (!commandLine) {
    std::cerr << "tideway: " << error << "\n\n" << usageText();
    terminateSoon(2);
    return;
  }
  session->commandLine = *commandLine;
  if (commandLine->command == CommandLine::Command::help) {
    std::cout << usageText() << std::flush;
    terminateSoon(0);
    return;
  }
  if (commandLine->command == CommandLine::Command::version) {
    std::cout << "tideway 0.1.0\n" << std::flush;
    terminateSoon(0);
    return;
  }
  if (commandLine->command == CommandLine::Command::installDesktop) {
    terminateSoon(installDesktopEntry(*commandLine));
    return;
  }

  const bool serve = commandLine->command == CommandLine::Command::serve;
  const bool inWindow = commandLine->command == CommandLine::Command::runWindow;
  if (inWindow) {
    if (!prepareAppDirectory(*commandLine, error)) {
      std::cerr << "tideway: " << error << "\n";
      terminateSoon(2);
      return;
    }
    session->commandLine = *commandLine;
  } else if (serve) {
    if (!prepareServe(*commandLine, error)) {
      std::cerr << "tideway: " << error << "\n";
      terminateSoon(2);
      return;
    }
    session->commandLine = *commandLine;
    session->webServer = std::make_unique<WebServerTransport>(
        WebServerTransport::Options{*commandLine->appDirectory, commandLine->port, commandLine->virtualClock});
    if (!session->webServer->listen(error)) {
      std::cerr << "tideway: " << error << "\n";
      terminateSoon(2);
      return;
    }
  } else {
    // From here on standard output carries protocol lines only.
    session->transport = std::make_unique<StdioTransport>();
  }
  if (commandLine->logLevel) host::HostLog::setLevel(*host::HostLog::levelFromName(*commandLine->logLevel));

  if (commandLine->configPath) {
    auto loaded = loadConfig(*commandLine->configPath, error);
    if (!loaded) {
      host::HostLog::error(error);
      terminateSoon(2);
      return;
    }
    session->config = std::move(*loaded);
  } else {
    session->config = defaultConfig();
  }
  RuntimeConfig& config = session->config;
  if (commandLine->containerPath) config.containerPath = *commandLine->containerPath;
  if (commandLine->worldPath) config.bluetooth.set("world", *commandLine->worldPath);
  if (inWindow && !config.ui.getString("presenter")) config.ui.set("presenter", "desktop");

  if (commandLine->virtualClock) dispatch::Clock::shared().useManual(dispatch::Clock::shared().now());

  if (!foundation::prepareContainer(config.containerPath, &error)) {
    host::HostLog::error("cannot prepare the container: " + error);
    terminateSoon(2);
    return;
  }
  foundation::setContainerPath(config.containerPath);
  std::optional<foundation::Dictionary> info;
  if (config.bundleInfo) info = host::toPlatformDictionary(*config.bundleInfo);
  foundation::Bundle::main().configure(std::move(info), config.localizations, config.resourcesPath);
  foundation::Bundle::main().setStringTables(config.stringTables);

  const std::string webFolder = inWindow || serve ? *commandLine->appDirectory : std::string();
  foundation::FileScope::setCurrent(fileScopeOf(config, webFolder));

  const std::string webOrigin =
      serve ? "http://127.0.0.1:" + std::to_string(session->webServer->port()) : std::string("tideway://localhost");
  host::HostConfiguration hostConfig{config.appId, config.containerPath, config.resourcesPath, webOrigin};
  session->bridge = std::make_unique<RuntimeBridge>(hostConfig, weak_from_this(), webFolder);
  if (inWindow) {
    session->window = openWindow(*commandLine, config, *session->bridge, error);
    if (!session->window) {
      host::HostLog::error(error);
      terminateSoon(2);
      return;
    }
  }
  session->runtime = std::make_unique<Runtime>(inWindow ? session->window->sink()
                                               : serve  ? session->webServer->sink()
                                                        : session->transport->sink());
  Runtime& runtime = *session->runtime;
  session->simulation.setReporter([&runtime](json::JsonObject report) { runtime.sendSim(std::move(report)); });
  runtime.setSimulationControl(&session->simulation);

  session->backends = std::make_unique<Backends>(
      HostEnvironment{config, session->commandLine, runtime, *session->bridge, session->simulation});
  if (!session->backends->failure().empty()) {
    host::HostLog::error(session->backends->failure());
    terminateSoon(2);
    return;
  }

  registerBuiltInPlugins();
  std::vector<std::string> jsNames;
  for (const auto& className : PluginRegistry::shared().classNames()) {
    auto plugin = PluginRegistry::shared().create(className);
    if (!plugin) continue;
    jsNames.push_back(plugin->jsName());
    host::PluginSettings settings(config.plugins.getObject(plugin->jsName()).value_or(json::JsonObject{}));
    runtime.addPlugin(std::move(plugin), session->bridge.get(), std::move(settings));
  }
  runtime.loadPlugins();

  // The web application's messages are taken once the launch has finished.
  if (inWindow) {
    dispatch::DispatchQueue::main().async(
        [window = session->window.get(), &runtime, plugins = describePlugins(runtime, jsNames)] {
          window->start(runtime, plugins);
        });
    session_ = std::move(session);
    return;
  }
  if (serve) {
    dispatch::DispatchQueue::main().async([server = session->webServer.get(), &runtime,
                                           plugins = describePlugins(runtime, jsNames),
                                           directory = *commandLine->appDirectory] {
      server->start(runtime, plugins, [] { terminateSoon(0); });
      std::cout << "Tideway serves " << directory << " at " << server->pageURL() << std::endl;
    });
    session_ = std::move(session);
    return;
  }
  const bool lockstep = commandLine->virtualClock;
  dispatch::DispatchQueue::main().async([transport = session->transport.get(), &runtime, lockstep] {
    transport->start(runtime, lockstep, [&runtime, lockstep] {
      if (lockstep) {
        for (const auto& open : runtime.openCalls()) host::HostLog::warning("call still open at end of input: " + open);
      }
      terminateSoon(0);
    });
  });
  session_ = std::move(session);
}

}  // namespace tideway::runtime
