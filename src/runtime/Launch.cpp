#include "runtime/Launch.hpp"

#include <filesystem>
#include <iostream>

#include "host/HostLog.hpp"
#include "host/PlatformValues.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileScope.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/ProcessInfo.hpp"
#include "platform/foundation/SandboxDirectories.hpp"
#include "platform/ui/Application.hpp"
#include "runtime/AppTemplate.hpp"
#include "runtime/AgentRegistration.hpp"
#include "runtime/Backends.hpp"
#include "runtime/DebianPackage.hpp"
#include "runtime/FolderWatch.hpp"
#include "runtime/PageReload.hpp"
#include "runtime/Desktop.hpp"
#include "runtime/FileScopeConfig.hpp"
#include "runtime/PlatformLog.hpp"
#include "runtime/PluginRegistry.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/RuntimeFiles.hpp"
#include "runtime/RuntimeBridge.hpp"
#include "runtime/Version.hpp"
#include "runtime/WindowProgram.hpp"
#include "runtime/transport/DevServerTransport.hpp"
#include "runtime/transport/StdioTransport.hpp"

namespace tideway::runtime {

namespace dispatch = platform::dispatch;
namespace foundation = platform::foundation;
namespace fs = std::filesystem;
using Command = CommandLine::Command;
using host::HostLog;

namespace {

void endSoon(int status) {
  dispatch::DispatchQueue::main().async([status] { platform::ui::Application::shared().terminate(status); });
}

// A launch that cannot go on says why where the person who started it looks.
void say(const std::string& text) { std::cerr << "tideway: " << text << "\n"; }

std::optional<CommandLine> readCommandLine() {
  std::string error;
  auto commandLine = parseCommandLine(foundation::ProcessInfo::arguments(), error);
  if (!commandLine) {
    std::cerr << "tideway: " << error << "\n\n" << usageText();
    return std::nullopt;
  }
  if (commandLine->logLevel) HostLog::setLevel(*HostLog::levelFromName(*commandLine->logLevel));
  if (commandLine->logFormat == "json") HostLog::setFormat(HostLog::Format::json);
  return commandLine;
}

// run APP_DIR and install-desktop: the folder must exist (it is made absolute); its tideway.json is the
// configuration unless --config names another.
bool findAppFolder(CommandLine& commandLine) {
  std::error_code failure;
  const auto folder = fs::canonical(*commandLine.appDirectory, failure);
  if (failure || !fs::is_directory(folder, failure)) {
    say(*commandLine.appDirectory + " is not a folder");
    return false;
  }
  commandLine.appDirectory = folder.string();
  commandLine.configPath = appConfigPath(commandLine);
  return true;
}

// serve: the same, as the person named the folder.
bool findServedFolder(CommandLine& commandLine) {
  std::error_code failure;
  if (!fs::is_directory(*commandLine.appDirectory, failure)) {
    say("serve: " + *commandLine.appDirectory + " is not a folder");
    return false;
  }
  commandLine.configPath = appConfigPath(commandLine);
  return true;
}

std::optional<RuntimeConfig> configFor(const CommandLine& commandLine, std::string& error) {
  if (!commandLine.configPath) return defaultConfig();
  return loadConfig(*commandLine.configPath, error);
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

// install-desktop and bundle: the application's folder and configuration; nothing, and why said, when
// either cannot be had.
std::optional<RuntimeConfig> appFolderConfig(CommandLine& commandLine) {
  if (!findAppFolder(commandLine)) return std::nullopt;
  std::string error;
  auto config = configFor(commandLine, error);
  if (!config) say(error);
  return config;
}

// The window's commands belong to the window program; this one hands them over when it has no window.
int handOver(const std::string& whenMissing) {
  std::string error;
  handOverToProgram(RuntimeFiles::kWindowProgramName, foundation::ProcessInfo::arguments(), error);
  say(whenMissing + " (" + error + ")");
  return 2;
}

// The delivery agent shows the application's notifications while it is closed: it learns of the
// application from its registration and starts at login from its autostart entry.
int registerWithAgent(const CommandLine& commandLine, const RuntimeConfig& config, const std::string& executable) {
  std::string error;
  std::optional<std::string> configFile;
  if (commandLine.configPath) configFile = fs::absolute(*commandLine.configPath).string();
  auto registration =
      writeRegistration({config.appId, *commandLine.appDirectory, configFile, config.containerPath}, error);
  auto autostart = registration ? Desktop::shared()->installAgentAutostart(executable, error) : std::nullopt;
  if (!autostart) {
    say(error);
    return 1;
  }
  std::cout << "tideway: installed " << *registration << "\n"
            << "tideway: installed " << *autostart << "\n"
            << std::flush;
  return 0;
}

int installDesktop(CommandLine commandLine) {
  Desktop* desktop = Desktop::shared();
  if (!desktop) return handOver("this build has no desktop support");
  auto config = appFolderConfig(commandLine);
  if (!config) return 2;
  std::string error;
  DesktopEntry entry{config->appId, applicationDisplayName(*config), frontDoorProgram(foundation::ProcessInfo::arguments()),
                     *commandLine.appDirectory, urlSchemes(*config)};
  entry.comment = config->description;
  entry.categories = config->categories;
  entry.iconFile = config->iconPath;
  auto file = desktop->installEntry(entry, error);
  if (!file) {
    say(error);
    return 1;
  }
  std::cout << "tideway: installed " << *file << "\n" << std::flush;
  return registerWithAgent(commandLine, *config, entry.executable);
}

int createApp(const CommandLine& commandLine) {
  const std::string& folder = *commandLine.appDirectory;
  const NewApp app{folder, commandLine.newAppId.value_or(defaultAppId(folder)),
                   commandLine.newAppName.value_or(defaultAppName(folder))};
  std::string error;
  if (!runtime::createApp(app, error)) {
    say(error);
    return 2;
  }
  std::cout << "tideway: created " << app.name << " (" << app.appId << ") in " << folder << "\n\n"
            << "  tideway dev " << folder << "             run it in a window; the page reloads on every change\n"
            << "  tideway dev " << folder << " --browser   the same in a browser\n"
            << "  tideway bundle " << folder << " --deb    make a Debian package of it\n"
            << std::flush;
  return 0;
}

int bundleApp(CommandLine commandLine) {
  auto config = appFolderConfig(commandLine);
  if (!config) return 2;
  std::string error;
  const std::string out = commandLine.outDirectory.value_or(fs::current_path().string());
  auto package = buildDebianPackage({*config, commandLine.configPath, *commandLine.appDirectory, urlSchemes(*config), out}, error);
  if (!package) {
    say(error);
    return 1;
  }
  std::cout << "tideway: wrote " << *package << "\n" << std::flush;
  return 0;
}

// The commands that do their job and end, with their exit status; nothing for a session's command.
std::optional<int> runCommandThatEnds(const CommandLine& commandLine) {
  switch (commandLine.command) {
    case Command::help:
      std::cout << usageText() << std::flush;
      return 0;
    case Command::version:
      std::cout << "tideway " << kVersion << "\n" << std::flush;
      return 0;
    case Command::installDesktop:
      return installDesktop(commandLine);
    case Command::create:
      return createApp(commandLine);
    case Command::bundle:
      return bundleApp(commandLine);
    case Command::runWindow:
      if (!Desktop::shared()) {
        return handOver(commandLine.dev ? "this build has no desktop window; use dev APP_DIR --browser"
                                        : "this build has no desktop window; use run --stdio or serve");
      }
      return std::nullopt;
    case Command::agent: {
      // The agent is a program of its own, so that a session loads none of it.
      std::string error;
      handOverToProgram(kAgentProgramName, foundation::ProcessInfo::arguments(), error);
      say("this build has no delivery agent (" + error + ")");
      return 2;
    }
    case Command::runStdio:
    case Command::serve:
      return std::nullopt;
  }
  return std::nullopt;
}

// The plugins and their methods with return kinds, as a page's greeting lists them.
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

}  // namespace

std::unique_ptr<Launch> Launch::begin(std::weak_ptr<platform::ui::ViewController> host) {
  forwardPlatformLog();
  auto commandLine = readCommandLine();
  std::optional<int> status = commandLine ? runCommandThatEnds(*commandLine) : 2;
  if (!status) {
    auto launch = std::unique_ptr<Launch>(new Launch(std::move(*commandLine), std::move(host)));
    if (launch->openSession()) return launch;
    status = 2;
  }
  endSoon(*status);
  return nullptr;
}

Launch::Launch(CommandLine commandLine, std::weak_ptr<platform::ui::ViewController> host)
    : commandLine_(std::move(commandLine)), host_(std::move(host)) {}

Launch::~Launch() {
  watch_.reset();
  reload_.reset();
  if (transport_) transport_->stop();
  transport_.reset();
  dispatch::Clock::shared().discardPendingTimers();
  if (runtime_) runtime_->shutdown();
  dispatch::DispatchQueue::main().drainMain();
  backends_.reset();
  runtime_.reset();
}

bool Launch::openSession() {
  if (!loadConfiguration() || !setUpPlatform() || !makeTransport()) return false;
  makeRuntime();
  if (!installBackends()) return false;
  addPlugins();
  start();
  if (commandLine_.dev) watchForChanges();
  return true;
}

// --config FILE, else the application folder's tideway.json (serve, run APP_DIR), else the defaults;
// then what the command line says instead.
bool Launch::loadConfiguration() {
  if (commandLine_.command == Command::runWindow && !findAppFolder(commandLine_)) return false;
  if (commandLine_.command == Command::serve && !findServedFolder(commandLine_)) return false;
  std::string error;
  auto config = configFor(commandLine_, error);
  if (!config) {
    HostLog::error(error);
    return false;
  }
  for (const auto& warning : config->warnings) HostLog::warning(warning);
  config_ = std::move(*config);
  if (commandLine_.containerPath) config_.containerPath = *commandLine_.containerPath;
  if (commandLine_.worldPath) config_.bluetooth.set("world", *commandLine_.worldPath);
  // In the window, native UI is drawn by the desktop unless the configuration says otherwise.
  if (commandLine_.command == Command::runWindow && !config_.ui.getString("presenter")) config_.ui.set("presenter", "desktop");
  return true;
}

// The clock, the application's container, its bundle and the files it may reach.
bool Launch::setUpPlatform() {
  auto& clock = dispatch::Clock::shared();
  if (commandLine_.virtualClock) clock.useManual(clock.now());
  std::string error;
  if (!foundation::prepareContainer(config_.containerPath, &error)) {
    HostLog::error("cannot prepare the container: " + error);
    return false;
  }
  foundation::setContainerPath(config_.containerPath);
  std::optional<foundation::Dictionary> info;
  if (config_.bundleInfo) info = host::toPlatformDictionary(*config_.bundleInfo);
  foundation::Bundle::main().configure(std::move(info), config_.localizations, config_.resourcesPath);
  foundation::Bundle::main().setStringTables(config_.stringTables);
  foundation::FileScope::setCurrent(fileScopeOf(config_, commandLine_.appDirectory.value_or("")));
  return true;
}

// The transport the command asks for, and the host bridge for the origin its pages come from.
bool Launch::makeTransport() {
  switch (commandLine_.command) {
    case Command::runStdio: return makeStdio();
    case Command::serve: return makeDevServer();
    case Command::runWindow: return openWindow();
    default: return false;
  }
}

bool Launch::makeStdio() {
  // From here on standard output carries protocol lines only.
  transport_ = std::make_unique<transport::StdioTransport>(commandLine_.virtualClock, config_.bridge);
  makeBridge(kAppOrigin, {});
  return true;
}

bool Launch::makeDevServer() {
  std::string error;
  auto server = transport::DevServerTransport::listen(
      {*commandLine_.appDirectory, commandLine_.port, commandLine_.virtualClock, config_.bridge, commandLine_.dev}, error);
  if (!server) {
    say(error);
    return false;
  }
  makeBridge(server->origin(), *commandLine_.appDirectory);
  transport_ = std::move(server);
  return true;
}

bool Launch::openWindow() {
  makeBridge(kAppOrigin, *commandLine_.appDirectory);
  WebWindowOptions options;
  options.appId = config_.appId;
  options.appDirectory = *commandLine_.appDirectory;
  options.title = applicationDisplayName(config_);
  options.window = config_.window;
  options.dataPath = config_.containerPath + "/Library";
  options.bridge = bridge_.get();
  options.dev = commandLine_.dev;
  std::string error;
  transport_ = Desktop::shared()->openWindow(options, error);
  if (!transport_) HostLog::error(error);
  return transport_ != nullptr;
}

void Launch::makeBridge(std::string webOrigin, std::string webFolder) {
  host::HostConfiguration hostConfig{config_.appId, config_.containerPath, config_.resourcesPath, std::move(webOrigin)};
  bridge_ = std::make_unique<RuntimeBridge>(std::move(hostConfig), host_, std::move(webFolder));
}

// The runtime answers through the transport; what the simulated platform reports goes the same way.
void Launch::makeRuntime() {
  runtime_ = std::make_unique<Runtime>(transport_->sink());
  simulation_.setReporter([runtime = runtime_.get()](json::JsonObject report) { runtime->sendSim(std::move(report)); });
  runtime_->setSimulationControl(&simulation_);
}

bool Launch::installBackends() {
  try {
    backends_ = std::make_unique<Backends>(HostEnvironment{config_, commandLine_, *bridge_, simulation_});
  } catch (const BackendError& error) {
    HostLog::error(error.what());
    return false;
  }
  return true;
}

// Every registered plugin class, created once, with its settings block; then their load hooks.
void Launch::addPlugins() {
  registerBuiltInPlugins();
  auto& registry = PluginRegistry::shared();
  for (const auto& className : registry.classNames()) {
    auto plugin = registry.create(className);
    if (!plugin) continue;
    pluginNames_.push_back(plugin->jsName());
    host::PluginSettings settings(config_.plugins.getObject(plugin->jsName()).value_or(json::JsonObject{}));
    runtime_->addPlugin(std::move(plugin), bridge_.get(), std::move(settings));
  }
  runtime_->loadPlugins();
}

// The web application's messages are taken once the launch has finished.
void Launch::start() {
  dispatch::DispatchQueue::main().async(
      [transport = transport_.get(), runtime = runtime_.get(), plugins = describePlugins(*runtime_, pluginNames_)]() mutable {
        transport->start(*runtime, std::move(plugins));
      });
}

// tideway dev: a change under the application's folder loads the page again; the session goes on.
void Launch::watchForChanges() {
  reload_ = std::make_unique<PageReload>([transport = transport_.get()](std::vector<std::string> changed) {
    std::string files;
    for (const auto& file : changed) files += (files.empty() ? "" : ", ") + file;
    HostLog::info("reloading the page: " + files + " changed");
    transport->reloadPage();
  });
  std::string error;
  watch_ = FolderWatch::start(*commandLine_.appDirectory, [reload = reload_.get()](const std::string& path) { reload->changed(path); }, error);
  if (!watch_) {
    HostLog::warning(error + "; the page will not reload by itself");
    return;
  }
  // Said after the address the transport prints as it starts.
  dispatch::DispatchQueue::main().async([folder = *commandLine_.appDirectory] {
    std::cout << "Tideway reloads the page when a file under " << folder << " changes\n" << std::flush;
  });
}

}  // namespace tideway::runtime
