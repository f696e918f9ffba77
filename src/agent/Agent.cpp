/*
 * Keeps one ServedApplication running per application id, either for the single application given
 * in the options or for those registered in a folder. In the folder case a change to a .json file
 * there runs readRegistrations(), which compares the folder with served_ and stops, keeps or
 * starts applications to match. Work on served_ runs on the agent's serial queue, and the served
 * applications share one bus connection, launcher and report callback.
 */
#include "agent/Agent.hpp"

#include <filesystem>
#include <set>

#include "agent/ApplicationLauncher.hpp"
#include "platform/dbus/Connection.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/usernotifications/embedded/FolderWatch.hpp"
#include "runtime/AgentRegistration.hpp"
#include "runtime/RuntimeConfig.hpp"

namespace tideway::agent {

namespace fs = std::filesystem;
namespace foundation = platform::foundation;

std::optional<ServedApplicationInfo> applicationFromConfiguration(const std::optional<std::string>& configPath,
                                                                  const std::optional<std::string>& containerPath,
                                                                  std::string& error) {
  std::optional<runtime::RuntimeConfig> config = runtime::defaultConfig();
  if (configPath) config = runtime::loadConfig(*configPath, error);
  if (!config) return std::nullopt;
  return ServedApplicationInfo{config->appId, runtime::applicationDisplayName(*config),
                               containerPath.value_or(config->containerPath)};
}

std::unique_ptr<Agent> Agent::make(Options options, std::shared_ptr<ApplicationLauncher> launcher, std::string& error) {
  auto bus = platform::dbus::Connection::open(platform::dbus::Bus::session, error);
  if (!bus) {
    error = "the agent needs the session bus: " + error;
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<Agent>(new Agent(std::move(options), std::move(bus), std::move(launcher)));
}

Agent::Agent(Options options, std::shared_ptr<platform::dbus::Connection> bus, std::shared_ptr<ApplicationLauncher> launcher)
    : options_(std::move(options)),
      bus_(std::move(bus)),
      launcher_(std::move(launcher)),
      queue_(platform::dispatch::DispatchQueue::makeSerial("agent")) {}

Agent::~Agent() { stop(); }

void Agent::start() {
  queue_->sync([&] {
    if (options_.application) return serve(*options_.application);
    std::error_code ignored;
    fs::create_directories(options_.registrationFolder, ignored);
    // The watch is made before the first read, so a file registered between the two steps is not
    // missed. Its callback holds a bare `this`, so the watch must go before the agent does; stop()
    // sees to that first.
    registrations_ = platform::usernotifications::embedded::FolderWatch::make(
        options_.registrationFolder, queue_, [this](const std::string& name) {
          if (fs::path(name).extension() == ".json") readRegistrations();
        });
    readRegistrations();
  });
}

void Agent::stop() {
  queue_->sync([&] {
    registrations_.reset();
    // Each is stopped explicitly because someone else may still hold a shared pointer to it, and
    // clearing the map would then not end it.
    for (auto& [key, served] : served_) served->stop();
    served_.clear();
  });
}

void Agent::serve(const ServedApplicationInfo& info) {
  auto served = ServedApplication::make(info, bus_, launcher_, options_.report);
  served->start();
  served_[info.appId] = std::move(served);
}

// An application registered again (another container, say) is served anew.
void Agent::readRegistrations() {
  std::map<std::string, ServedApplicationInfo> registered;
  for (const auto& file : runtime::registrationFiles(options_.registrationFolder)) {
    std::string error;
    auto registration = runtime::readRegistration(file, error);
    if (!registration) {
      foundation::Log::warning("agent: " + error);
      continue;
    }
    // Without a configuration file the id doubles as the display name.
    std::optional<ServedApplicationInfo> info =
        ServedApplicationInfo{registration->appId, registration->appId, registration->containerPath};
    if (registration->configPath) info = applicationFromConfiguration(registration->configPath, registration->containerPath, error);
    if (!info) {
      foundation::Log::warning("agent: " + registration->appId + ": " + error);
      continue;
    }
    // emplace keeps the first entry, so when two files name the same id the later one is ignored.
    registered.emplace(info->appId, std::move(*info));
  }
  // Serving A in /x and B in /y, with A in /x, B in /z and C in /w registered, A is kept and
  // struck from `registered`, B is stopped, and the loop at the end serves B and C. An application
  // whose file could not be read is missing from `registered` and is stopped too.
  for (auto it = served_.begin(); it != served_.end();) {
    const auto now = registered.find(it->first);
    if (now != registered.end() && now->second.containerPath == it->second->info().containerPath) {
      registered.erase(now);
      ++it;
      continue;
    }
    it->second->stop();
    it = served_.erase(it);
  }
  for (const auto& [appId, info] : registered) serve(info);
}

}  // namespace tideway::agent
